// Test-only program: runs the console commands named on its command line, in
// order, so the tests can watch each effect on a real pseudo-terminal.
//   @bg     writes a Bulgarian line (Windows-1251 bytes)
//   @read   reads one line and writes its bytes in hex
//   @word   reads one word into a 10-byte field and writes it in brackets
//   @number reads a number with the re-asking prompt "n? "
//   @wait   waits 60 seconds (scaled)
//   @unget  reads a line, then looks at the next one, puts back the line end
//           before it and writes the two characters read again in hex
//   other   runs it as a console command and writes its status
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "console/console.hpp"
#include "console/cp1251.hpp"
#include "platform/input.hpp"
#include "platform/wait.hpp"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "@bg") {
            std::cout << console::cp1251("Здравей, свят! Ёё №") << '\n';
        } else if (arg == "@read") {
            char line[80];
            if (!platform::get_line(std::cin, line, sizeof line, platform::typed_cut())) {
                std::cout << "read: end\n";
                continue;
            }
            std::cout << "read:";
            for (const char* p = line; *p; ++p) {
                char hex[4];
                std::snprintf(hex, sizeof hex, " %02x", static_cast<unsigned char>(*p));
                std::cout << hex;
            }
            std::cout << '\n';
        } else if (arg == "@word") {
            char word[10];
            platform::read_word(word);
            std::cout << '[' << word << "]\n";
        } else if (arg == "@number") {
            const std::int32_t n = platform::read_number<std::int32_t>("n? ");
            std::cout << "number=" << n << '\n';
        } else if (arg == "@unget") {
            std::string line;
            std::getline(std::cin, line);
            std::cout << "line: " << line << std::endl;
            std::cin.peek();  // the next line, read into the place of this one
            std::cin.unget();
            const int end = std::cin.get(), next = std::cin.get();
            if (!std::cin) {
                std::cout << "unget: failed\n";
                continue;
            }
            char hex[16];
            std::snprintf(hex, sizeof hex, "unget: %02x %02x", end, next);
            std::cout << hex << '\n';
        } else if (arg == "@wait") {
            std::cout << "waiting" << std::endl;
            platform::wait_ms(60000);
        } else {
            const int status = console::command(arg);
            std::cout << "status=" << status << std::endl;
        }
    }
    return 0;
}
