#include "platform/clock.hpp"

#include <chrono>

#include <windows.h>

namespace platform {

long long now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Sleep takes milliseconds and may wake early or, by a tick of the system
// timer, late; the deadline on the steady clock keeps a pace from drifting.
// (An absolute clock_nanosleep does not wait under MinGW's thread library.)
void sleep_until_ns(long long deadline) {
    for (;;) {
        const long long left = deadline - now_ns();
        if (left <= 0) return;
        const long long ms = (left + 999999) / 1000000;
        ::Sleep(static_cast<DWORD>(ms > 0x7FFFFFFF ? 0x7FFFFFFF : ms));
    }
}

}  // namespace platform
