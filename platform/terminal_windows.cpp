#include "platform/terminal.hpp"

#include <atomic>

#include <conio.h>
#include <windows.h>

#include "platform/windows_console.hpp"

namespace platform {

namespace windows_console {

bool is_console(HANDLE h) {
    DWORD mode = 0;
    return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode);
}

HANDLE standard(DWORD which) {
    const HANDLE h = ::GetStdHandle(which);
    return is_console(h) ? h : nullptr;
}

}  // namespace windows_console

namespace terminal {
namespace {

using windows_console::standard;

// What the program changed on the console, with how it was before. Each
// flag is set once what it guards is saved: restore() also runs on the
// thread the system starts for Ctrl-C and Ctrl-Break.
struct Found {
    std::atomic<bool> code_pages = false;
    UINT output_cp = 0;
    UINT input_cp = 0;
    std::atomic<bool> painted = false;
    WORD attributes = 0;  // of new text, before the paint
    WORD paint = 0;
    bool input = false;
    DWORD input_mode = 0;
};
Found found;

// Ctrl-C at the pause, where the key is read raw and comes as this code.
constexpr int ctrl_c = 3;

// Ctrl-C and Ctrl-Break end the program as the system's own handler does,
// with its status, once a write in progress has ended and the console is
// given back. The main thread may be in a read that the key has cut short:
// it never goes on to a closing road.
[[noreturn]] void end_by_break() {
    windows_console::finish_writes();
    restore();
    ::ExitProcess(STATUS_CONTROL_C_EXIT);
}

// A closing window, a log-off or a shutdown goes on to the system's handler,
// once a write in progress has ended.
BOOL WINAPI on_break(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) end_by_break();
    windows_console::finish_writes();
    restore();
    return FALSE;
}

// The input mode, which a key read at the pause changes while it waits; and
// the handler, for every run: a program whose handles are all redirected
// still gets Ctrl-C from the console it was started in.
struct Save {
    Save() {
        found.input = ::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &found.input_mode);
        ::SetConsoleCtrlHandler(on_break, TRUE);
    }
} const save;

// Every cell that still has the painted attributes gets back those of new
// text from before the paint, a block of cells at a time.
void give_back_cells(HANDLE out) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(out, &info) || info.dwSize.X <= 0 || info.dwSize.Y <= 0) return;
    const auto width = static_cast<DWORD>(info.dwSize.X);
    const DWORD total = width * static_cast<DWORD>(info.dwSize.Y);
    WORD cells[8192];
    for (DWORD at = 0; at < total;) {
        const COORD from{static_cast<SHORT>(at % width), static_cast<SHORT>(at / width)};
        const DWORD want = total - at < DWORD{8192} ? total - at : DWORD{8192};
        DWORD got = 0;
        if (!::ReadConsoleOutputAttribute(out, cells, want, from, &got) || got == 0) return;
        bool changed = false;
        for (DWORD i = 0; i < got; ++i) {
            if (cells[i] == found.paint) {
                cells[i] = found.attributes;
                changed = true;
            }
        }
        DWORD put = 0;
        if (changed) ::WriteConsoleOutputAttribute(out, cells, got, from, &put);
        at += got;
    }
}

}  // namespace

// The console's colours are set through its own interface, not sequences.
void set_reset_sequence(std::string_view) {}
void set_colour_sequence(std::string_view) {}

bool wait_for_key(void (*show)()) {
    show();
    if (!standard(STD_INPUT_HANDLE) || !standard(STD_OUTPUT_HANDLE)) return false;
    const int key = _getch();
    if (key == ctrl_c) end_by_break();
    // A function or arrow key comes as two codes, 0 or 0xE0 first.
    if (key == 0 || key == 0xE0) _getch();
    return true;
}

// A Windows console has no stop to go on from; its last line is left as the
// program wrote it.
void shown(const char*, std::size_t) {}
void awaiting_input(bool) {}
void typed(const char*, std::size_t) {}
void end_line() {}

void restore() {
    if (found.code_pages) {
        if (::GetConsoleOutputCP() != found.output_cp) ::SetConsoleOutputCP(found.output_cp);
        if (::GetConsoleCP() != found.input_cp) ::SetConsoleCP(found.input_cp);
    }
    if (found.painted) {
        if (const HANDLE out = standard(STD_OUTPUT_HANDLE)) {
            ::SetConsoleTextAttribute(out, found.attributes);
            give_back_cells(out);
        }
    }
    if (found.input) ::SetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), found.input_mode);
}

}  // namespace terminal

namespace windows_console {

void set_code_pages(UINT code_page) {
    if (!standard(STD_INPUT_HANDLE) && !standard(STD_OUTPUT_HANDLE) && !standard(STD_ERROR_HANDLE)) return;
    auto& found = terminal::found;
    if (!found.code_pages) {
        found.output_cp = ::GetConsoleOutputCP();
        found.input_cp = ::GetConsoleCP();
        found.code_pages = true;
    }
    ::SetConsoleOutputCP(code_page);
    ::SetConsoleCP(code_page);
}

void paint(WORD attributes) {
    const HANDLE out = standard(STD_OUTPUT_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!out || !::GetConsoleScreenBufferInfo(out, &info)) return;
    auto& found = terminal::found;
    if (!found.painted) found.attributes = info.wAttributes;
    found.paint = attributes;
    found.painted = true;
    ::SetConsoleTextAttribute(out, attributes);
    const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
    DWORD done = 0;
    ::FillConsoleOutputAttribute(out, attributes, cells, COORD{0, 0}, &done);
}

}  // namespace windows_console
}  // namespace platform
