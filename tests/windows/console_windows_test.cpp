// The console half of the Windows build on a real console: the code pages
// of "chcp 1251", the attributes of "color 0E", "cls", line feeds, and the
// console given back at the end. Ends with status 77 (skipped) when standard output is no
// console, as under a test runner's pipe.
#include <cstdio>
#include <iostream>
#include <string>

#include <windows.h>

#include "console/console.hpp"
#include "platform/stdio.hpp"
#include "platform/terminal.hpp"

namespace {

int failures = 0;

void check(bool ok, const std::string& what) {
    if (!ok) ++failures;
    std::cout << (ok ? "ok: " : "FAILED: ") << what << '\n';
}

WORD attribute_at(HANDLE out, SHORT x, SHORT y) {
    WORD attribute = 0;
    DWORD read = 0;
    ::ReadConsoleOutputAttribute(out, &attribute, 1, COORD{x, y}, &read);
    return attribute;
}

}  // namespace

int main() {
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (!::GetConsoleMode(out, &mode)) {
        std::cout << "no console on standard output: skipped\n";
        return 77;
    }
    check(platform::stdout_is_terminal(), "standard output is found to be the console");
    const UINT output_cp = ::GetConsoleOutputCP();
    const UINT input_cp = ::GetConsoleCP();
    CONSOLE_SCREEN_BUFFER_INFO before{};
    ::GetConsoleScreenBufferInfo(out, &before);

    check(console::command("chcp 1251") == 0, "chcp 1251 returns 0");
    check(::GetConsoleOutputCP() == 1251, "output code page 1251");
    check(::GetConsoleCP() == 1251, "input code page 1251");

    check(console::command("color 0E") == 0, "color 0E returns 0");
    CONSOLE_SCREEN_BUFFER_INFO info{};
    ::GetConsoleScreenBufferInfo(out, &info);
    check(info.wAttributes == 0x0E, "new text is light yellow on black");
    const auto last_x = static_cast<SHORT>(info.dwSize.X - 1);
    const auto last_y = static_cast<SHORT>(info.dwSize.Y - 1);
    check(attribute_at(out, 0, 0) == 0x0E && attribute_at(out, last_x, last_y) == 0x0E,
          "the whole window is light yellow on black");

    std::cout << "some text to clear" << std::flush;
    check(console::command("cls") == 0, "cls returns 0");
    ::GetConsoleScreenBufferInfo(out, &info);
    char cells[18] = {};
    DWORD read = 0;
    ::ReadConsoleOutputCharacterA(out, cells, sizeof cells, COORD{0, 0}, &read);
    // The checks below write again; what cls left is taken first.
    const bool cleared = read == sizeof cells && std::string(cells, sizeof cells) == std::string(sizeof cells, ' ');
    const bool home = info.dwCursorPosition.X == 0 && info.dwCursorPosition.Y == 0;
    check(cleared, "cls clears the window");
    check(home, "cls puts the cursor at the top-left corner");

    // Each line starts at the left edge even where the console's own return
    // at a line feed is off (a real console honours the mode; Wine, which
    // ignores it, passes either way).
    DWORD output_mode = 0;
    ::GetConsoleMode(out, &output_mode);
    ::SetConsoleMode(out, output_mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING | DISABLE_NEWLINE_AUTO_RETURN);
    std::cout << "ab\ncd" << std::flush;
    ::GetConsoleScreenBufferInfo(out, &info);
    char next_line[2] = {};
    ::ReadConsoleOutputCharacterA(out, next_line, sizeof next_line, COORD{0, info.dwCursorPosition.Y}, &read);
    ::SetConsoleMode(out, output_mode);
    check(info.dwCursorPosition.X == 2 && std::string(next_line, sizeof next_line) == "cd",
          "a line feed starts the next line at its left edge");

    // Text with control characters in it, as stored names may hold, shows
    // them visibly and drives nothing, with VT processing on: no title, no
    // clear, no hidden text. 0x98, no character of Windows-1251, shows as
    // "?".
    ::SetConsoleMode(out, output_mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    std::cout << "\n\x1b]2;owned\a\x1b[2J\x1b[8m\x7f\x98 after" << std::flush;
    ::GetConsoleScreenBufferInfo(out, &info);
    const std::string visible = "^[]2;owned^G^[[2J^[[8m^?? after";
    std::string data_cells(visible.size(), '\0');
    ::ReadConsoleOutputCharacterA(out, data_cells.data(), static_cast<DWORD>(data_cells.size()),
                                  COORD{0, info.dwCursorPosition.Y}, &read);
    ::SetConsoleMode(out, output_mode);
    check(data_cells == visible && info.dwCursorPosition.X == static_cast<SHORT>(visible.size()),
          "control characters in text show visibly: \"" + data_cells + "\"");

    platform::terminal::restore();
    ::GetConsoleScreenBufferInfo(out, &info);
    check(::GetConsoleOutputCP() == output_cp && ::GetConsoleCP() == input_cp, "code pages given back");
    check(info.wAttributes == before.wAttributes, "attributes of new text given back");
    check(attribute_at(out, 0, 0) == before.wAttributes && attribute_at(out, last_x, last_y) == before.wAttributes,
          "attributes of the painted cells given back");
    return failures == 0 ? 0 : 1;
}
