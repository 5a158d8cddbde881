#include "platform/terminal.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>

#include <termios.h>
#include <unistd.h>

#include "platform/stdio.hpp"


namespace platform::terminal {
namespace {

// Plain data only: restore() runs inside signal handlers.
volatile sig_atomic_t modes_saved = 0;
termios saved_modes;
char reset_sequence[64];
volatile sig_atomic_t reset_length = 0;
bool handlers_installed = false;

void on_signal(int sig) {
    restore();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void install_handlers() {
    if (handlers_installed) return;
    handlers_installed = true;
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old {};
        sigaction(sig, nullptr, &old);
        if (old.sa_handler == SIG_IGN) continue;  // e.g. under nohup
        struct sigaction act {};
        act.sa_handler = on_signal;
        sigemptyset(&act.sa_mask);
        sigaction(sig, &act, nullptr);
    }
}

bool save_modes() {
    if (modes_saved) return true;
    if (::isatty(0) != 1 || tcgetattr(0, &saved_modes) != 0) return false;
    modes_saved = 1;
    install_handlers();
    return true;
}

}  // namespace

void set_reset_sequence(std::string_view sequence) {
    if (sequence.size() >= sizeof reset_sequence) return;
    install_handlers();
    reset_length = 0;
    std::memcpy(reset_sequence, sequence.data(), sequence.size());
    reset_length = static_cast<sig_atomic_t>(sequence.size());
}

bool wait_for_key(std::string_view prompt) {
    auto show = [prompt] {
        std::cout << prompt;
        flush_console();
    };
    if (!save_modes()) {
        show();
        return false;
    }
    termios raw = saved_modes;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    const bool keyed = tcsetattr(0, TCSANOW, &raw) == 0;
    show();
    if (!keyed) return false;
    // One key may be several bytes (an arrow key); they arrive together.
    char key[32];
    ssize_t r;
    do {
        r = ::read(0, key, sizeof key);
    } while (r < 0 && errno == EINTR);
    tcsetattr(0, TCSANOW, &saved_modes);
    return r > 0;
}

void restore() {
    if (modes_saved) tcsetattr(0, TCSANOW, &saved_modes);
    if (reset_length > 0 && ::isatty(1) == 1) {
        const char* p = reset_sequence;
        auto n = static_cast<size_t>(reset_length);
        while (n > 0) {
            const ssize_t w = ::write(1, p, n);
            if (w <= 0) break;
            p += w;
            n -= static_cast<size_t>(w);
        }
    }
}

}  // namespace platform::terminal
