#include "platform/wait.hpp"

#include <cmath>
#include <cstdlib>

#include "platform/clock.hpp"
#include "platform/stdio.hpp"

namespace platform {
namespace {

long long scaled_ns(int ms) {
    if (ms <= 0) return 0;
    return std::llround(static_cast<double>(ms) * 1e6 * wait_scale());
}

}  // namespace

double wait_scale() {
    static const double scale = [] {
        const char* text = std::getenv("FILEWORKS_WAIT_SCALE");
        if (!text || !*text) return 1.0;
        char* end = nullptr;
        const double v = std::strtod(text, &end);
        if (*end != '\0' || !(v >= 0) || v > 1000) return 1.0;
        return v;
    }();
    return scale;
}

void wait_ms(int ms) {
    flush_console();
    const long long ns = scaled_ns(ms);
    if (ns > 0) sleep_until_ns(now_ns() + ns);
}

Pace::Pace(int ms) : step_ns_(scaled_ns(ms)) {}

void Pace::wait() {
    flush_console();
    const long long now = now_ns();
    // The first wait starts the clock; a display that fell behind (a slow
    // terminal) picks up from now rather than rushing to catch up.
    if (next_ns_ < 0 || next_ns_ + step_ns_ < now) next_ns_ = now;
    next_ns_ += step_ns_;
    if (step_ns_ > 0) sleep_until_ns(next_ns_);
}

}  // namespace platform
