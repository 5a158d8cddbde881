// charpatch: stores a typed string in "replace.txt", replaces the character
// at a typed position in place in the file, and shows the string read back.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>

#include "console/console.hpp"
#include "platform/command_line.hpp"
#include "platform/failure.hpp"
#include "platform/files.hpp"
#include "platform/input.hpp"

namespace {

// A failure of the file is shown this long before the program ends.
constexpr int error_wait_ms = 3000;

// The end of input ends the program on its normal closing road; the file
// keeps what it held.
[[noreturn]] void closing_road() {
    std::cout << '\n';
    console::command("pause");
    std::exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    platform::command_line(argc, argv, "charpatch");
    char simvoli[50];
    char symbol = '\0';
    std::int32_t pos;
    std::fstream fp;
    // A failure of fp stays in force across closing and opening again, so a
    // patch that could not be made ends in the error exit. open() clears the
    // stream's own state, so the failure is kept here.
    bool fp_failed = false;
    platform::at_end_of_input(closing_road);

    std::cout << "\n\t Program for replace symbol in string. \n\n"
              << "Please enter a string: ";
    // A longer line is cut to 49 characters and its rest dropped; a line cut
    // short by the end of input (no Enter) is not stored.
    platform::read_typed_line(simvoli);
    const std::size_t length = std::strlen(simvoli);
    console::command("cls");

    platform::open_file(fp, "replace.txt", std::ios::out | std::ios::binary);
    if (!fp) platform::fail(" \n Error", error_wait_ms);
    fp.write(simvoli, static_cast<std::streamsize>(length));
    if (!platform::close_written(fp)) platform::fail(" \n Error", error_wait_ms);

    std::cout << "  Your input string is: " << simvoli << std::endl;
    // A non-number is asked for again.
    pos = platform::read_number<std::int32_t>("\n Which position do you want to change? ");

    platform::open_file(fp, "replace.txt", std::ios::in | std::ios::out | std::ios::binary);
    if (!fp) platform::fail("\n Error", error_wait_ms);
    // A position outside the string fails the positioning or the read.
    fp.seekg(pos, std::ios::beg);
    const bool found = static_cast<bool>(fp.get(symbol));
    platform::fail_on_read_error(fp, "replace.txt");
    // With no character read there is nothing to show but that fact.
    std::cout << "\n The symbol at position " << pos << " is: ";
    if (found)
        std::cout << symbol;
    else
        std::cout << "(none)";

    std::cout << "\n Enter a new symbol to replace: ";
    symbol = platform::read_char();
    // A failed stream neither moves nor writes: the file stays unchanged.
    fp.seekg(-1, std::ios::cur);
    fp.put(symbol);
    if (!platform::close_written(fp)) fp_failed = true;

    platform::open_file(fp, "replace.txt", std::ios::in | std::ios::binary);
    if (!fp || fp_failed) platform::fail("\n Error", error_wait_ms);
    fp.read(simvoli, static_cast<std::streamsize>(length));
    platform::fail_on_read_error(fp, "replace.txt");
    if (!fp) platform::fail("\n Error", error_wait_ms);
    fp.close();

    std::cout << "\n The new string is: " << simvoli << std::endl << std::endl;
    console::command("pause");
    return 0;
}
