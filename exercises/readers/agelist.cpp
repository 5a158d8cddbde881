// agelist: reads names and birth years from "names1.txt" and prints a table
// of each person's name and age in 2018.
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
    "Prints the age in 2018 of each person in a file of names and birth years,\n"
    "as a table, in Bulgarian.\n"
    "Files: names1.txt (read, Windows-1251).\n"
    "To end: a key at the pause; it asks for nothing before.\n";

using console::cp1251;

constexpr std::int32_t max_people = 20;
constexpr std::size_t name_size = 15;

std::ifstream people;

namespace {

// Reads up to max_people pairs of name and year from people, whole pairs
// only; a name longer than its row is cut to fit and the rest of it dropped.
std::int32_t readfile(char names[][name_size], std::int32_t years[]) {
    const std::int32_t count = platform::get_pairs(people, names, years, max_people);
    platform::fail_on_read_error(people, "names1.txt");
    people.close();
    return count;
}

void printAll(const char names[][name_size], const std::int32_t years[], std::int32_t count) {
    constexpr std::int32_t this_year = 2018;
    std::cout << cp1251(" Име \t Възраст \n");
    for (std::int32_t i = 0; i < count; ++i) {
        // Wide enough for any year a 32-bit entry can hold.
        const std::int64_t age = std::int64_t{this_year} - years[i];
        std::cout << names[i] << "\t" << age << "\n";
    }
}

}  // namespace

int main(int argc, char** argv) {
    platform::command_line(argc, argv, "agelist", help_text);
    console::command("chcp 1251");

    char names[max_people][name_size];
    std::int32_t year[max_people];

    platform::open_file(people, "names1.txt", std::ios::in);
    if (!people) platform::fail(cp1251(" Файлът не е намерен! \n"));
    const std::int32_t numPeople = readfile(names, year);
    printAll(names, year, numPeople);

    console::command("pause");
    return 0;
}
