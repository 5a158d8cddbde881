// Text and data files written whole, and lines appended whole.
//
// A file that a program writes whole is never emptied and written again in
// place, where a kill or a power cut in between would leave it empty or
// half written. The new bytes go to a new file beside it, named after it
// ("test1.txt.Ab3xYz": the name, a dot and six letters or digits), which is
// flushed to the device, given the old file's permissions, and renamed over
// the name; then the directory is flushed. At every instant the name holds
// the old file or the new one, whole. A name that is a symbolic link keeps
// its link: the file it points to is the one replaced, in its own
// directory (on Windows the name itself is replaced, its attributes kept).
// Only a kill or a power cut between the new file's creation and
// its rename can leave it behind; every failure removes it.
//
// An append goes to the end of the file in one write, its length measured
// before; should it fail part of the way (a full disk, a file size limit),
// the part written is cut off again.
//
// Signals are held for both meanwhile (platform/write_section.hpp).
#pragma once

#include <string_view>

namespace platform {

// How the bytes are stored: in text mode each LF as the platform's line end
// (CR LF on Windows), in binary mode as they are.
enum class StoreMode { text, binary };

// Whether a file written whole could go under `name` now, as an open for
// output would find: the name is missing in a directory that takes new
// files, or holds a regular file that may be written. False, errno saying
// why, for a directory, a FIFO or a device under the name, a file that may
// not be written, a directory that may not be written to.
bool can_replace(const char* name);

// Stores `bytes` as the whole content of the file `name`, as above. True
// when it is stored and on the device. False when it could not be (the
// checks of can_replace, a full disk, a failed flush or rename): the name
// then holds its file from before, untouched. Where the directory takes no
// new file but the file itself may be written, it is written in place, and
// then a kill in the middle can leave it part written. (Should only the
// last step fail, the directory's flush, the new file is under the name but
// may be lost to a power cut: that too is said as false.)
bool replace_file(const char* name, std::string_view bytes, StoreMode mode);

// Appends `bytes` to the file `name` as it is under the name now, created
// if missing, in one write: whole, or not at all. False when they could not
// all be written; the file then ends as it did before.
bool append_whole(const char* name, std::string_view bytes, StoreMode mode);

}  // namespace platform
