#include "console/screen.hpp"

#include <cstdlib>

#include <windows.h>

#include "platform/stdio.hpp"

namespace console {
namespace {

// The console behind standard output, or nullptr when it is redirected.
HANDLE console_output(CONSOLE_SCREEN_BUFFER_INFO& info) {
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (!::GetConsoleMode(out, &mode) || !::GetConsoleScreenBufferInfo(out, &info)) return nullptr;
    return out;
}

DWORD cells(const CONSOLE_SCREEN_BUFFER_INFO& info) {
    return static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
}

}  // namespace

void light_yellow_on_black() {
    const char* no_color = std::getenv("NO_COLOR");
    if (no_color && *no_color) return;
    platform::flush_console();
    CONSOLE_SCREEN_BUFFER_INFO info{};
    const HANDLE out = console_output(info);
    if (!out) return;
    // Background 0 (black), foreground E (light yellow), for what is written
    // from now on and for every cell already there.
    constexpr WORD light_yellow = FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_INTENSITY;
    ::SetConsoleTextAttribute(out, light_yellow);
    DWORD done = 0;
    ::FillConsoleOutputAttribute(out, light_yellow, cells(info), COORD{0, 0}, &done);
}

void clear_window() {
    platform::flush_console();
    CONSOLE_SCREEN_BUFFER_INFO info{};
    const HANDLE out = console_output(info);
    if (!out) return;
    DWORD done = 0;
    ::FillConsoleOutputCharacterA(out, ' ', cells(info), COORD{0, 0}, &done);
    ::FillConsoleOutputAttribute(out, info.wAttributes, cells(info), COORD{0, 0}, &done);
    ::SetConsoleCursorPosition(out, COORD{0, 0});
}

}  // namespace console
