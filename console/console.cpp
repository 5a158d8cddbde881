#include "console/console.hpp"

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include <dlfcn.h>
#include <term.h>

#include "console/transcode.hpp"
#include "platform/stdio.hpp"
#include "platform/terminal.hpp"

namespace console {
namespace {

// The terminfo library is loaded only when a program first clears the
// screen or sets colours on a terminal: most runs never do, and a library
// less to load makes every start quicker. Without it, nothing is sent.
struct Terminfo {
    decltype(&::setupterm) setupterm = nullptr;
    decltype(&::tigetstr) tigetstr = nullptr;
    decltype(&::tigetnum) tigetnum = nullptr;
    decltype(&::tiparm) tiparm = nullptr;
    decltype(&::tputs) tputs = nullptr;
};
Terminfo ti;

template <class F>
bool find(void* library, const char* name, F& to) {
    to = reinterpret_cast<F>(dlsym(library, name));
    return to != nullptr;
}

bool load_terminfo() {
    void* library = dlopen("libtinfo.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!library) return false;
    return find(library, "setupterm", ti.setupterm) && find(library, "tigetstr", ti.tigetstr) &&
           find(library, "tigetnum", ti.tigetnum) && find(library, "tiparm", ti.tiparm) &&
           find(library, "tputs", ti.tputs);
}

// Terminal control only for a real terminal that names its type: piped or
// redirected output never receives control sequences.
bool terminfo_ready() {
    static const bool ready = [] {
        if (!platform::stdout_is_terminal()) return false;
        const char* term = std::getenv("TERM");
        if (!term || !*term || std::strcmp(term, "dumb") == 0) return false;
        if (!load_terminfo()) return false;
        int status = 0;
        return ti.setupterm(nullptr, 1, &status) == 0;
    }();
    return ready;
}

std::string capability(const char* name) {
    const char* s = ti.tigetstr(const_cast<char*>(name));
    if (s == nullptr || s == reinterpret_cast<const char*>(-1)) return {};
    return s;
}

std::string padded;
int collect(int c) {
    padded += static_cast<char>(c);
    return c;
}

// Expands padding and sends a terminfo string to the terminal.
void send(const std::string& sequence) {
    if (sequence.empty()) return;
    padded.clear();
    ti.tputs(sequence.c_str(), 1, collect);
    std::cout << padded;
    platform::flush_console();
}

void light_yellow_on_black() {
    if (!terminfo_ready()) return;
    const char* no_color = std::getenv("NO_COLOR");
    if (no_color && *no_color) return;
    const int colours = ti.tigetnum(const_cast<char*>("colors"));
    const std::string setaf = capability("setaf");
    const std::string setab = capability("setab");
    if (colours < 8 || setaf.empty() || setab.empty()) return;
    std::string sequence;
    if (colours < 16) sequence += capability("bold");  // bright yellow on an 8-colour terminal
    sequence += ti.tiparm(setaf.c_str(), colours >= 16 ? 11 : 3);
    sequence += ti.tiparm(setab.c_str(), 0);
    platform::terminal::set_reset_sequence(capability("sgr0") + capability("op"));
    send(sequence);
    platform::terminal::set_colour_sequence(padded);
}

void clear_window() {
    if (!terminfo_ready()) return;
    send(capability("clear"));
}

void pause_for_key() {
    // With no terminal there is no key to press: scripted runs go on.
    platform::terminal::wait_for_key("Press any key to continue . . . ");
    std::cout << '\n';
    platform::flush_console();
}

}  // namespace

int command(std::string_view text) {
    platform::flush_console();
    std::string name;
    for (char c : text) name += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (name == "chcp 1251") {
        use_windows_1251();
        return 0;
    }
    if (name == "color 0e") {
        light_yellow_on_black();
        return 0;
    }
    if (name == "cls") {
        clear_window();
        return 0;
    }
    if (name == "pause") {
        pause_for_key();
        return 0;
    }
    return 1;
}

}  // namespace console
