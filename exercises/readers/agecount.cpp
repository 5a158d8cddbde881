// agecount: reads names and birth years from "names.txt" and tells, for each
// person, the age reached in 2018.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <string_view>

#include "console/console.hpp"
#include "console/cp1251.hpp"
#include "platform/command_line.hpp"
#include "platform/failure.hpp"
#include "platform/files.hpp"
#include "platform/input.hpp"

// What --help says (platform/command_line.hpp).
constexpr std::string_view help_text =
    "Tells the age in 2018 of each person in a file of names and birth years,\n"
    "as sentences, in Bulgarian.\n"
    "Files: names.txt (read, Windows-1251).\n"
    "To end: a key at the pause; it asks for nothing before.\n";

using console::cp1251;

constexpr std::int32_t max_people = 20;
constexpr std::size_t name_size = 15;

namespace {

// Reads up to max_people pairs of name and year, whole pairs only; a name
// longer than its row is cut to fit and the rest of it dropped.
std::int32_t readfile(std::ifstream& people, char names[][name_size], std::int32_t years[]) {
    const std::int32_t count = platform::get_pairs(people, names, years, max_people);
    platform::fail_on_read_error(people, "names.txt");
    people.close();
    std::cout << cp1251("\n Данните са прочетени от файла... \n ");
    return count;
}

void printAll(const char names[][name_size], const std::int32_t years[], std::int32_t count) {
    constexpr std::int32_t this_year = 2018;
    std::cout << cp1251("\n Пресмятане на навършени години през 2018: \n");
    for (std::int32_t i = 0; i < count; ++i) {
        // Wide enough for any year a 32-bit entry can hold.
        const std::int64_t age = std::int64_t{this_year} - years[i];
        std::cout << names[i] << cp1251(" е роден през ") << years[i] << cp1251(" и е на ") << age
                  << cp1251(" години. \n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    platform::command_line(argc, argv, "agecount", help_text);
    console::command("chcp 1251");
    console::command("cls");

    char people[max_people][name_size];
    std::int32_t year[max_people];

    std::ifstream names;
    platform::open_file(names, "names.txt", std::ios::in);
    if (!names) {
        std::cout << cp1251(" Файлът не е намерен! \n");
    } else {
        const std::int32_t numPeople = readfile(names, people, year);
        printAll(people, year, numPeople);
    }

    std::cout << std::endl;
    console::command("pause");
    return 0;
}
