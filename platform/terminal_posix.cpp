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

// Plain data only: the signal handlers read and write it.
volatile sig_atomic_t modes_saved = 0;
termios saved_modes;
// Set while a key is awaited with the modes below in force.
volatile sig_atomic_t keyed_modes_on = 0;
termios keyed_modes;
char reset_sequence[64];
volatile sig_atomic_t reset_length = 0;
char colour_sequence[64];
volatile sig_atomic_t colour_length = 0;
bool handlers_installed = false;

void write_sequence(const char* p, size_t n) {
    if (n == 0 || ::isatty(1) != 1) return;
    while (n > 0) {
        const ssize_t w = ::write(1, p, n);
        if (w <= 0) break;
        p += w;
        n -= static_cast<size_t>(w);
    }
}

// Only the foreground process group may change the terminal: one stopped
// or continued in the background leaves it to whoever has it.
bool in_foreground() {
    for (int fd : {0, 1}) {
        const pid_t group = ::tcgetpgrp(fd);
        if (group != -1) return group == ::getpgrp();
    }
    return false;
}

void handle(int sig, void (*handler)(int), int flags) {
    struct sigaction act {};
    act.sa_handler = handler;
    act.sa_flags = flags;
    sigemptyset(&act.sa_mask);
    for (int stop : {SIGTSTP, SIGTTIN, SIGTTOU}) sigaddset(&act.sa_mask, stop);
    sigaction(sig, &act, nullptr);
}

void on_signal(int sig) {
    restore();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// Job control: the terminal is given back before the program stops, and
// taken again, as it was, when it goes on in the foreground.
void on_stop(int sig) {
    const int saved_errno = errno;
    if (in_foreground()) restore();
    handle(sig, SIG_DFL, 0);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, sig);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    std::raise(sig);  // stopped here until continued
    sigprocmask(SIG_BLOCK, &stop, nullptr);
    handle(sig, on_stop, SA_RESTART);
    if (in_foreground()) {
        if (keyed_modes_on) tcsetattr(0, TCSANOW, &keyed_modes);
        write_sequence(colour_sequence, static_cast<size_t>(colour_length));
    }
    errno = saved_errno;
}

void install_handlers() {
    if (handlers_installed) return;
    handlers_installed = true;
    auto ignored = [](int sig) {
        struct sigaction old {};
        sigaction(sig, nullptr, &old);
        return old.sa_handler == SIG_IGN;  // e.g. under nohup
    };
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        if (!ignored(sig)) handle(sig, on_signal, 0);
    for (int sig : {SIGTSTP, SIGTTIN, SIGTTOU})
        if (!ignored(sig)) handle(sig, on_stop, SA_RESTART);
}

bool save_modes() {
    if (modes_saved) return true;
    if (::isatty(0) != 1 || tcgetattr(0, &saved_modes) != 0) return false;
    modes_saved = 1;
    install_handlers();
    return true;
}

bool set_sequence(std::string_view sequence, char* to, size_t room, volatile sig_atomic_t& length) {
    if (sequence.size() >= room) return false;
    install_handlers();
    length = 0;
    std::memcpy(to, sequence.data(), sequence.size());
    length = static_cast<sig_atomic_t>(sequence.size());
    return true;
}

}  // namespace

void set_reset_sequence(std::string_view sequence) {
    set_sequence(sequence, reset_sequence, sizeof reset_sequence, reset_length);
}

void set_colour_sequence(std::string_view sequence) {
    set_sequence(sequence, colour_sequence, sizeof colour_sequence, colour_length);
}

bool wait_for_key(std::string_view prompt) {
    auto show = [prompt] {
        std::cout << prompt;
        flush_console();
    };
    // A key is awaited only where the prompt is seen: output into a pipe or
    // a file (`program | less`) has nobody at the terminal to answer it, and
    // the terminal may belong to the reader of the pipe.
    if (!stdout_is_terminal() || !save_modes()) {
        show();
        return false;
    }
    keyed_modes = saved_modes;
    keyed_modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    keyed_modes.c_cc[VMIN] = 1;
    keyed_modes.c_cc[VTIME] = 0;
    keyed_modes_on = 1;
    const bool keyed = tcsetattr(0, TCSANOW, &keyed_modes) == 0;
    show();
    if (!keyed) {
        keyed_modes_on = 0;
        return false;
    }
    // One key may be several bytes (an arrow key); they arrive together.
    char key[32];
    ssize_t r;
    do {
        r = ::read(0, key, sizeof key);
    } while (r < 0 && errno == EINTR);
    keyed_modes_on = 0;
    tcsetattr(0, TCSANOW, &saved_modes);
    return r > 0;
}

void restore() {
    if (modes_saved && keyed_modes_on) tcsetattr(0, TCSANOW, &saved_modes);
    write_sequence(reset_sequence, static_cast<size_t>(reset_length));
}

}  // namespace platform::terminal
