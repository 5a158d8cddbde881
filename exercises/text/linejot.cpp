// linejot: stores typed lines in "symbol.txt" up to a line that begins with
// "$", shows the file as read back character by character, then appends a
// heading and two more typed lines.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string_view>

#include "console/console.hpp"
#include "console/cp1251.hpp"
#include "platform/files.hpp"
#include "platform/input.hpp"

using console::cp1251;

int main() {
    std::ofstream fp;
    char str[80];
    char ch;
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

    platform::open_file(fp, "symbol.txt", std::ios::out | std::ios::trunc);
    if (!fp) give_up(cannot_open);
    std::cout << std::endl << cp1251("Запиши стринга във файла и $ за стоп") << std::endl;

    // A longer line is cut to 79 characters and its rest dropped. The end of
    // input ends the phase: the lines typed so far stay in the file, a line
    // cut short by it (no Enter) is not stored.
    do {
        std::cout << ": ";
        if (!platform::get_line(std::cin, str, sizeof str) || std::cin.eof()) break;
        fp << str << std::endl;
        if (!fp) give_up(cannot_write);
    } while (str[0] != '$');
    if (!platform::close_written(fp)) give_up(cannot_write);

    platform::open_file(fp1, "symbol.txt", std::ios::in);
    if (!fp1) give_up(cannot_open);
    fp1.unsetf(std::ios_base::skipws);
    std::cout << cp1251("\n Съдържанието на файла е: \n");
    while (fp1 >> ch) std::cout << ch;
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
