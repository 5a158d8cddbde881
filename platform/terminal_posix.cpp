#include "platform/terminal.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <termios.h>
#include <unistd.h>

#include "platform/coverage.hpp"
#include "platform/terminal_line.hpp"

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

// The line the terminal's cursor is on, for a stop to show it again and the
// end to finish it. Written as output goes out and typed lines come in, read
// by the stop handler only while the program waits for input: a stop while
// the prompt itself goes out shows at worst a part of it.
Line line;
volatile sig_atomic_t waiting_for_input = 0;
// Set when the program went on after a stop before it waited (between its
// prompt and its read): the line is shown when it comes to wait, unless
// more output came first.
volatile sig_atomic_t show_at_wait = 0;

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
    coverage::save();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// The line the program waits at; when that is still empty (a prompt that
// ended with its line end), the last line that had text, with its line end.
// A line that cannot be shown as it was is not shown at all.
void show_line_again() {
    bool whole = false;
    const std::string_view now = line.current(whole);
    if (!now.empty() || !whole) {
        if (whole) write_sequence(now.data(), now.size());
        return;
    }
    const std::string_view last = line.previous(whole);
    if (!last.empty() && whole) {
        write_sequence(last.data(), last.size());
        write_sequence("\n", 1);
    }
}

// Job control: the terminal is given back before the program stops, and
// taken again, as it was, when it goes on in the foreground, where it shows
// the line it waits at again.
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
        if (waiting_for_input)
            show_line_again();
        else
            show_at_wait = 1;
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

bool wait_for_key(void (*show)()) {
    // A key is awaited only where the prompt is seen: output into a pipe or
    // a file (`program | less`) has nobody at the terminal to answer it, and
    // the terminal may belong to the reader of the pipe.
    if (::isatty(1) != 1 || !save_modes()) {
        show();
        return false;
    }
    keyed_modes = saved_modes;
    keyed_modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    keyed_modes.c_cc[VMIN] = 1;
    keyed_modes.c_cc[VTIME] = 0;
    keyed_modes_on = 1;
    const bool keyed = tcsetattr(0, TCSANOW, &keyed_modes) == 0;
    // Waiting from before the prompt shows, as standard input does.
    awaiting_input(keyed);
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
    awaiting_input(false);
    keyed_modes_on = 0;
    tcsetattr(0, TCSANOW, &saved_modes);
    return r > 0;
}

void restore() {
    if (modes_saved && keyed_modes_on) tcsetattr(0, TCSANOW, &saved_modes);
    write_sequence(reset_sequence, static_cast<size_t>(reset_length));
}

void shown(const char* bytes, std::size_t n) {
    // The stop handler shows the line again; it is there before the line is.
    install_handlers();
    show_at_wait = 0;
    line.written(bytes, n);
}

void typed(const char* bytes, std::size_t n) {
    // What is typed shows on the terminal only where it echoes it.
    termios modes{};
    if (::isatty(1) != 1 || tcgetattr(0, &modes) != 0 || (modes.c_lflag & ECHO) == 0) return;
    // Not waiting while the line changes: a stop now shows it once it is whole.
    const bool waiting = waiting_for_input != 0;
    waiting_for_input = 0;
    line.typed(bytes, n);
    awaiting_input(waiting);
}

void end_line() {
    if (line.mid_line()) write_sequence("\n", 1);
}

void awaiting_input(bool waiting) {
    waiting_for_input = waiting ? 1 : 0;
    if (waiting && show_at_wait) {
        show_at_wait = 0;
        show_line_again();
    }
}

}  // namespace platform::terminal
