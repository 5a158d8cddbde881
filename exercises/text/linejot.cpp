// linejot: stores typed lines in "symbol.txt" up to a line that begins with
// "$", shows the file's content as read back, then appends a heading and two
// more typed lines.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string_view>

#include "console/console.hpp"
#include "console/cp1251.hpp"
#include "platform/command_line.hpp"
#include "platform/files.hpp"
#include "platform/input.hpp"
#include "platform/room.hpp"
#include "platform/stdio.hpp"

using console::cp1251;

int main(int argc, char** argv) {
    platform::command_line(argc, argv, "linejot");
    std::ofstream fp;
    char str[80];
    char block[65536];
    std::ifstream fp1;
    std::ofstream fp2;

    // Every file failure ends the program at once with its message.
    auto give_up = [](std::string_view message) {
        std::cout << std::endl << message << std::endl;
        std::exit(1);
    };
    constexpr auto cannot_open = cp1251("Файлът не може да се отвори");
    constexpr auto cannot_write = cp1251("Файлът не може да се запише");

    console::command("chcp 1251");
    console::command("cls");

    // Lines from a pipe reach the file in blocks as large as cat's.
    static char file_buffer[1 << 17];
    fp.rdbuf()->pubsetbuf(file_buffer, sizeof file_buffer);
    platform::open_file(fp, "symbol.txt", std::ios::out | std::ios::trunc);
    if (!fp) give_up(cannot_open);
    std::cout << std::endl << cp1251("Запиши стринга във файла и $ за стоп") << std::endl;

    // A line is pushed to the file at its line end while a person types at a
    // terminal (closing the window must not lose the lines typed) and once
    // the file comes within reach of the room there is (a full disk, a file
    // size limit), so a line that does not fit is reported as that line.
    // Lines from a pipe, far from any limit, go out in blocks: a write per
    // line was most of the run. Should a block fail all the same (someone
    // else filled the disk meanwhile), that is reported when it fails or at
    // the close, and the file is never shown as stored.
    const bool typed_at_terminal = platform::stdin_is_terminal();
    constexpr std::int64_t within_reach = 1 << 20;  // the room is measured, not promised
    std::int64_t room = platform::room_to_grow("symbol.txt");

    // A longer line is cut to 79 characters and its rest dropped. The end of
    // input ends the phase: the lines typed so far stay in the file, a line
    // cut short by it (no Enter) is not stored.
    // The prompt goes straight into standard output's buffer: an insertion
    // per line (its sentry, its virtual calls) was a tenth of the run, and
    // that stream never fails (a failed write ends the program).
    std::streambuf& shown = *std::cout.rdbuf();
    do {
        shown.sputc(':');
        shown.sputc(' ');
        if (!platform::get_line(std::cin, str, sizeof str) || std::cin.eof()) break;
        // The line and its line end in one piece, past the stream's
        // formatting: the length is known, and only a short write can fail.
        const std::size_t n = std::strlen(str);
        char line[sizeof str];
        std::memcpy(line, str, n);
        line[n] = '\n';
        if (fp.rdbuf()->sputn(line, static_cast<std::streamsize>(n + 1)) != static_cast<std::streamsize>(n + 1))
            fp.setstate(std::ios::badbit);
        room -= static_cast<std::int64_t>(n) + 1;
        if (typed_at_terminal || room < within_reach) fp.flush();
        if (!fp) give_up(cannot_write);
    } while (str[0] != '$');
    if (!platform::close_written(fp)) give_up(cannot_write);

    platform::open_file(fp1, "symbol.txt", std::ios::in);
    if (!fp1) give_up(cannot_open);
    std::cout << cp1251("\n Съдържанието на файла е: \n");
    // Every byte of the file as it is, blanks and line ends included, a block
    // at a time rather than through two formatted operations per character.
    while (fp1.read(block, sizeof block) || fp1.gcount() > 0) std::cout.write(block, fp1.gcount());
    if (platform::read_failed(fp1, "symbol.txt")) std::exit(1);
    fp1.close();

    platform::open_file(fp2, "symbol.txt", std::ios::app);
    if (!fp2) give_up(cannot_open);
    fp2 << cp1251("\n Добавяне на 2 стринга във файла: \n");
    for (int k = 0; k < 2; ++k) {
        std::cout << std::endl << cp1251("Въведете стринг") << std::endl;
        if (!platform::get_line(std::cin, str, sizeof str) || std::cin.eof()) break;
        fp2 << str << std::endl;
        if (!fp2) give_up(cannot_write);
    }
    if (!platform::close_written(fp2)) give_up(cannot_write);

    console::command("pause");
    return 0;
}
