#include "console/console.hpp"

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include <term.h>

#include "console/transcode.hpp"
#include "platform/stdio.hpp"
#include "platform/terminal.hpp"

namespace console {
namespace {

// Terminal control only for a real terminal that names its type: piped or
// redirected output never receives control sequences.
bool terminfo_ready() {
    static const bool ready = [] {
        if (!platform::stdout_is_terminal()) return false;
        const char* term = std::getenv("TERM");
        if (!term || !*term || std::strcmp(term, "dumb") == 0) return false;
        int status = 0;
        return setupterm(nullptr, 1, &status) == 0;
    }();
    return ready;
}

std::string capability(const char* name) {
    const char* s = tigetstr(const_cast<char*>(name));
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
    tputs(sequence.c_str(), 1, collect);
    std::cout << padded;
    platform::flush_console();
}

void light_yellow_on_black() {
    if (!terminfo_ready()) return;
    const char* no_color = std::getenv("NO_COLOR");
    if (no_color && *no_color) return;
    const int colours = tigetnum(const_cast<char*>("colors"));
    const std::string setaf = capability("setaf");
    const std::string setab = capability("setab");
    if (colours < 8 || setaf.empty() || setab.empty()) return;
    std::string sequence;
    if (colours < 16) sequence += capability("bold");  // bright yellow on an 8-colour terminal
    sequence += tiparm(setaf.c_str(), colours >= 16 ? 11 : 3);
    sequence += tiparm(setab.c_str(), 0);
    platform::terminal::set_reset_sequence(capability("sgr0") + capability("op"));
    send(sequence);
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
