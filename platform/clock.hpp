// The steady clock the waits are measured on.
#pragma once

namespace platform {

// Nanoseconds on a clock that never goes back; only differences count.
long long now_ns();

// Returns once now_ns() has reached `deadline`, however often the wait is
// interrupted on the way.
void sleep_until_ns(long long deadline);

}  // namespace platform
