// The line push policy of platform/input.hpp, apart from the reading rules
// so that those can be built alone (the fuzz target), without the standard
// streams and the file system.
#include <cstddef>
#include <cstdint>

#include "platform/input.hpp"
#include "platform/room.hpp"
#include "platform/stdio.hpp"

namespace platform {

// The room is measured, not promised: within a mebibyte of it every line
// is pushed.
constexpr std::int64_t within_reach = 1 << 20;

LinePush::LinePush(const char* name) : typed_(stdin_is_terminal()), room_(room_to_grow(name)) {}

bool LinePush::due(std::size_t size) {
    room_ -= static_cast<std::int64_t>(size);
    return typed_ || room_ < within_reach;
}

}  // namespace platform
