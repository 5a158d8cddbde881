// The POSIX halves' one way of making a call again when a signal's handler
// interrupted it.
#pragma once

#include <cerrno>

namespace platform {

// Makes `call` until it returns 0 or fails with something other than EINTR.
template <class Call>
int again_if_interrupted(Call call) {
    int r;
    do {
        r = call();
    } while (r != 0 && errno == EINTR);
    return r;
}

}  // namespace platform
