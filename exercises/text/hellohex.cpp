// hellohex: writes a greeting and the number 100 in decimal and in hex to
// "test1.txt", reads the word and the number back and shows them.
#include <cstdint>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string_view>

#include "console/console.hpp"
#include "platform/command_line.hpp"
#include "platform/failure.hpp"
#include "platform/files.hpp"
#include "platform/input.hpp"
#include "platform/replace.hpp"

// What --help says (platform/command_line.hpp).
constexpr std::string_view help_text =
    "Writes a greeting and 100 in decimal and hex to a file and reads them back.\n"
    "Files: test1.txt (replaced whole, read).\n"
    "To end: a key at the pause; it asks for nothing before.\n";

int main(int argc, char** argv) {
    platform::command_line(argc, argv, "hellohex", help_text);
    std::ostringstream fout;
    std::ifstream fin;
    char str[80];
    std::int32_t i = 0;

    // The file is replaced whole (platform/replace.hpp): a kill or a full
    // disk leaves the old one, and a write that failed is said.
    if (!platform::can_replace("test1.txt")) platform::fail("Cannot open output file.\n");
    std::cout << "\nWrite data to file test1.txt ...\n";
    fout << "Hello!\n" << 100 << ' ' << std::hex << 100 << '\n';
    if (!platform::replace_file("test1.txt", fout.str(), platform::StoreMode::text))
        platform::fail("Cannot write output file.\n");

    platform::open_file(fin, "test1.txt", std::ios::in);
    if (!fin) platform::fail("Cannot open input file.\n");
    std::cout << "\nRead data from file test1.txt ";
    std::cout << "\n The content of file is: \n";

    // The file may have been changed by someone else in between: the word is
    // cut to fit str, and nothing is shown that could not be read.
    if (!platform::get_word(fin, str, sizeof str) || !(fin >> i)) {
        platform::fail_on_read_error(fin, "test1.txt");
        platform::fail("Cannot read input file.\n");
    }
    std::cout << str << ' ' << i << ' ' << std::hex << i << std::endl;

    fin.close();
    console::command("pause");
    return 0;
}
