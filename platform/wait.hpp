// Waits of a fixed number of milliseconds.
//
// The environment variable FILEWORKS_WAIT_SCALE multiplies every wait (a
// non-negative decimal factor; 0 skips the waits). Unset, the real wait is
// kept. Tests use it so they never sleep for seconds.
#pragma once

namespace platform {

// Flushes the console, then waits `ms` milliseconds (scaled).
void wait_ms(int ms);

// The factor from FILEWORKS_WAIT_SCALE (1 when unset or not a number).
double wait_scale();

}  // namespace platform

namespace platform {

// A steady pace for timed displays: each wait() ends `ms` (scaled) after the
// previous one ended, so the time spent writing between waits does not add
// up over many lines. Flushes the console before it waits.
class Pace {
public:
    explicit Pace(int ms);
    void wait();

private:
    long long step_ns_;
    long long next_ns_ = -1;
};

}  // namespace platform
