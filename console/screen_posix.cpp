#include "console/screen.hpp"

#include <cstdlib>
#include <cstring>
#include <string>

#include <term.h>

#include "platform/loaded_library.hpp"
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

bool load_terminfo() {
    const platform::LoadedLibrary library("libtinfo.so.6");
    return library.bind(ti.setupterm, "setupterm") && library.bind(ti.tigetstr, "tigetstr") &&
           library.bind(ti.tigetnum, "tigetnum") && library.bind(ti.tiparm, "tiparm") &&
           library.bind(ti.tputs, "tputs");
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

// Expands padding and sends a terminfo string to the terminal, as it is
// (the program's own: data never gets through as control characters).
void send(const std::string& sequence) {
    if (sequence.empty()) return;
    padded.clear();
    ti.tputs(sequence.c_str(), 1, collect);
    platform::write_control_sequence(padded);
}

}  // namespace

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

}  // namespace console
