#include "platform/terminal.hpp"

#include <iostream>

#include <conio.h>
#include <windows.h>

#include "platform/stdio.hpp"

namespace platform::terminal {
namespace {

// The console as the program found it: code pages, the attributes of new
// text, the input mode. Plain data: restore() also runs on the thread the
// system starts for Ctrl-C and Ctrl-Break.
struct Found {
    bool output = false;
    UINT output_cp = 0;
    UINT input_cp = 0;
    WORD attributes = 0;
    bool input = false;
    DWORD input_mode = 0;
};
Found found;

BOOL WINAPI on_break(DWORD) {
    restore();
    return FALSE;  // on to the system's own handler, which ends the program
}

bool is_console(DWORD which) {
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(which), &mode);
}

struct Save {
    Save() {
        const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
        CONSOLE_SCREEN_BUFFER_INFO info{};
        DWORD mode = 0;
        if (::GetConsoleMode(out, &mode) && ::GetConsoleScreenBufferInfo(out, &info)) {
            found.output = true;
            found.attributes = info.wAttributes;
        }
        found.input = ::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &found.input_mode);
        if (found.output || found.input) {
            found.output_cp = ::GetConsoleOutputCP();
            found.input_cp = ::GetConsoleCP();
            ::SetConsoleCtrlHandler(on_break, TRUE);
        }
    }
} const save;

}  // namespace

// The console's colours are set through its own interface, not sequences.
void set_reset_sequence(std::string_view) {}
void set_colour_sequence(std::string_view) {}

bool wait_for_key(std::string_view prompt) {
    std::cout << prompt;
    flush_console();
    if (!is_console(STD_INPUT_HANDLE) || !is_console(STD_OUTPUT_HANDLE)) return false;
    // A function or arrow key comes as two codes, 0 or 0xE0 first.
    const int key = _getch();
    if (key == 0 || key == 0xE0) _getch();
    return true;
}

// A Windows console has no stop to go on from.
void shown(const char*, std::size_t) {}
void awaiting_input(bool) {}

void restore() {
    if (found.output_cp != 0 && ::GetConsoleOutputCP() != found.output_cp) ::SetConsoleOutputCP(found.output_cp);
    if (found.input_cp != 0 && ::GetConsoleCP() != found.input_cp) ::SetConsoleCP(found.input_cp);
    if (found.output) ::SetConsoleTextAttribute(::GetStdHandle(STD_OUTPUT_HANDLE), found.attributes);
    if (found.input) ::SetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), found.input_mode);
}

}  // namespace platform::terminal
