// How much more a file can surely take.
//
// A writer that must report a failed write as the piece that failed (a line
// that does not fit on a full disk) has to push every piece to the file at
// once, one write call each. Far from any limit that cannot fail for want of
// room, so the pieces may wait in the stream's buffer and go out in blocks;
// this says how far the limit is.
#pragma once

#include <cstdint>

namespace platform {

// The bytes that can surely still be added to the file `name`: the least of
// the room under the process's file size limit and the free space of its
// file system, less a margin for the file system's own blocks. 0 when either
// cannot be known. Others writing to the same file system meanwhile can take
// some of it, so a writer still checks every write and its close.
std::int64_t room_to_grow(const char* name);

}  // namespace platform
