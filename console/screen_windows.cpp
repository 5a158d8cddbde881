#include "console/screen.hpp"

#include <cstdlib>

#include <windows.h>

#include "platform/stdio.hpp"
#include "platform/windows_console.hpp"

namespace console {

void light_yellow_on_black() {
    const char* no_color = std::getenv("NO_COLOR");
    if (no_color && *no_color) return;
    platform::flush_console();
    // Background 0 (black), foreground E (light yellow), for what is written
    // from now on and for every cell already there; given back at the end.
    platform::windows_console::paint(FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_INTENSITY);
}

// As cmd's own cls: the whole buffer, what has scrolled off the window too,
// is scrolled out and filled with blanks of the attributes of new text, and
// the cursor goes home. A console that takes no scroll beyond its buffer
// (Wine's) has every cell filled instead. Where the console reads control
// sequences, a terminal in front of it (Windows Terminal) is also told to
// drop the lines it keeps of its own.
void clear_window() {
    platform::flush_console();
    const HANDLE out = platform::windows_console::standard(STD_OUTPUT_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!out || !::GetConsoleScreenBufferInfo(out, &info)) return;
    const SMALL_RECT buffer{0, 0, static_cast<SHORT>(info.dwSize.X - 1), static_cast<SHORT>(info.dwSize.Y - 1)};
    CHAR_INFO blank{};
    blank.Char.AsciiChar = ' ';
    blank.Attributes = info.wAttributes;
    if (!::ScrollConsoleScreenBufferA(out, &buffer, nullptr, COORD{0, static_cast<SHORT>(-info.dwSize.Y)}, &blank)) {
        const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
        DWORD done = 0;
        ::FillConsoleOutputCharacterA(out, ' ', cells, COORD{0, 0}, &done);
        ::FillConsoleOutputAttribute(out, info.wAttributes, cells, COORD{0, 0}, &done);
    }
    ::SetConsoleCursorPosition(out, COORD{0, 0});
    DWORD mode = 0;
    if (::GetConsoleMode(out, &mode) && (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
        static constexpr char clear_scrollback[] = "\x1b[3J";
        DWORD done = 0;
        ::WriteConsoleA(out, clear_scrollback, sizeof clear_scrollback - 1, &done, nullptr);
    }
}

}  // namespace console
