// linejot: stores typed lines in "symbol.txt" up to a line that begins with
// "$", shows the file's content as read back, then appends a heading and two
// more typed lines.
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "console/console.hpp"
#include "console/cp1251.hpp"
#include "platform/command_line.hpp"
#include "platform/failure.hpp"
#include "platform/files.hpp"
#include "platform/input.hpp"
#include "platform/replace.hpp"

// What --help says (platform/command_line.hpp).
constexpr std::string_view help_text =
    "Collects typed lines in a file, shows the file, and appends two more\n"
    "lines, in Bulgarian.\n"
    "Files: symbol.txt (emptied, written, read, appended).\n"
    "To end: a line beginning with $, two more lines, then a key at the pause;\n"
    "or {end of input}.\n";

using console::cp1251;

// Every file failure ends the program at once with its message.
constexpr auto cannot_open = cp1251("\nФайлът не може да се отвори\n");
constexpr auto cannot_write = cp1251("\nФайлът не може да се запише\n");

int main(int argc, char** argv) {
    platform::command_line(argc, argv, "linejot", help_text);
    std::ofstream fp;
    char str[80] = {};
    // Off the stack, which may be small (`ulimit -s`): the typed lines not
    // yet written, and the file's bytes as they are read back.
    static char lines[1 << 17];
    alignas(platform::read_alignment) static char block[65536];
    std::size_t held = 0;
    std::ifstream fp1;
    std::ofstream fp2;

    console::command("chcp 1251");
    console::command("cls");

    platform::open_file(fp, "symbol.txt", std::ios::out | std::ios::trunc);
    if (!fp) platform::fail(cannot_open);
    // Emptied; every line is appended to it by name below.
    fp.close();
    std::cout << std::endl << cp1251("Запиши стринга във файла и $ за стоп") << std::endl;

    // Lines go to the file in blocks as large as cat's when they come from a
    // pipe, each block appended whole or not at all (platform/replace.hpp)
    // to the file under the name then (it may be replaced while the user
    // types). A block that fails is reported, and the file never shown as
    // stored.
    platform::LinePush push("symbol.txt");
    auto write_held = [&] {
        if (held > 0 && !platform::append_whole("symbol.txt", {lines, held}, platform::StoreMode::text))
            platform::fail(cannot_write);
        held = 0;
    };

    // A longer line is cut to 79 characters and its rest dropped. The end of
    // input ends the phase: the lines typed so far stay in the file, a line
    // cut short by it (no Enter) is not stored.
    do {
        std::cout << ": ";
        if (!platform::get_typed_line(std::cin, str, sizeof str)) break;
        // The line and its line end together: a NUL typed in the line ends
        // its text, whose end is where the line end goes.
        const std::size_t n = std::strlen(str);
        if (held + n + 1 > sizeof lines) write_held();
        std::memcpy(lines + held, str, n);
        lines[held + n] = '\n';
        held += n + 1;
        if (push.due(n + 1)) write_held();
    } while (str[0] != '$');
    write_held();

    platform::open_file(fp1, "symbol.txt", std::ios::in);
    if (!fp1) platform::fail(cannot_open);
    std::cout << cp1251("\n Съдържанието на файла е: \n");
    // Every byte of the file as it is, blanks and line ends included, a block
    // at a time rather than through two formatted operations per character.
    while (fp1.read(block, sizeof block) || fp1.gcount() > 0) std::cout.write(block, fp1.gcount());
    platform::fail_on_read_error(fp1, "symbol.txt");
    fp1.close();

    platform::open_file(fp2, "symbol.txt", std::ios::app);
    if (!fp2) platform::fail(cannot_open);
    fp2.close();
    // The heading goes to the file with the first line after it; each line
    // is appended whole as it is typed.
    std::string added(cp1251("\n Добавяне на 2 стринга във файла: \n"));
    for (int k = 0; k < 2; ++k) {
        std::cout << std::endl << cp1251("Въведете стринг") << std::endl;
        if (!platform::get_typed_line(std::cin, str, sizeof str)) break;
        added += str;
        added += '\n';
        if (!platform::append_whole("symbol.txt", added, platform::StoreMode::text)) platform::fail(cannot_write);
        added.clear();
    }
    if (!added.empty() && !platform::append_whole("symbol.txt", added, platform::StoreMode::text))
        platform::fail(cannot_write);

    console::command("pause");
    return 0;
}
