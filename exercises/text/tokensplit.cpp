// tokensplit: writes numbers and texts back to back to "test2.txt", then
// splits the file into integers and words with one character of look-ahead.
#include <cctype>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#include "console/console.hpp"
#include "platform/command_line.hpp"
#include "platform/failure.hpp"
#include "platform/files.hpp"
#include "platform/replace.hpp"

// What --help says (platform/command_line.hpp).
constexpr std::string_view help_text =
    "Writes numbers and words back to back to a file and splits them again.\n"
    "Files: test2.txt (replaced whole, read).\n"
    "To end: a key at the pause; it asks for nothing before.\n";

int main(int argc, char** argv) {
    platform::command_line(argc, argv, "tokensplit", help_text);
    std::ostringstream out;
    std::ifstream in;
    char ch;
    char str[80];
    char* p;

    // The file is replaced whole (platform/replace.hpp): a kill or a full
    // disk leaves the old one, and a write that failed is said.
    if (!platform::can_replace("test2.txt")) platform::fail("Cannot open output file.\n");
    std::cout << "\nWrite data to file test2.txt ...\n";
    out << 123 << "this is a test" << 23 << "Hello there!" << 99 << "sdf" << '\n';
    if (!platform::replace_file("test2.txt", out.str(), platform::StoreMode::binary))
        platform::fail("Cannot write output file.\n");

    platform::open_file(in, "test2.txt", std::ios::in | std::ios::binary);
    if (!in) platform::fail("Cannot open input file.\n");
    std::cout << "\nRead data from file test2.txt: \n";

    // Bytes are classified as unsigned char, so no negative value reaches the
    // tests; in the C locale the program runs in, bytes above 127 are neither
    // digits nor letters. A run longer than str is cut to 79 characters and
    // its rest read and dropped.
    auto is_digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    auto is_alpha = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; };
    char* const last = str + sizeof str - 1;
    do {
        p = str;
        // At the end of the file there is no character to look at: ch then
        // holds NUL, which is neither digit nor letter.
        const int next = in.peek();
        ch = next == std::char_traits<char>::eof() ? '\0' : static_cast<char>(next);
        if (is_digit(ch)) {
            char c;
            while (in.get(c) && is_digit(c))
                if (p < last) *p++ = c;
            if (in) in.putback(c);
            *p = '\0';
            // The value is printed from the digits themselves, leading zeros
            // dropped: a run too big for an int still shows its value, and
            // no conversion can overflow.
            const char* value = str;
            while (value[0] == '0' && value[1] != '\0') ++value;
            std::cout << "Integer: " << value;
        } else if (is_alpha(ch)) {
            char c;
            while (in.get(c) && is_alpha(c))
                if (p < last) *p++ = c;
            if (in) in.putback(c);
            *p = '\0';
            std::cout << "String: " << str;
        } else {
            in.get();
        }
        std::cout << '\n';
    } while (in.good());
    platform::fail_on_read_error(in, "test2.txt");

    in.close();
    console::command("pause");
    return 0;
}
