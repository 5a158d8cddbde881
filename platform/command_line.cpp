#include "platform/command_line.hpp"

#include <cstdlib>
#include <iostream>

namespace platform {
namespace {

// A help text with this system's keys in place of each end_of_input_mark.
void put_help_text(std::string_view text) {
    for (auto at = text.find(end_of_input_mark); at != std::string_view::npos; at = text.find(end_of_input_mark)) {
        std::cout << text.substr(0, at) << end_of_input_keys();
        text.remove_prefix(at + end_of_input_mark.size());
    }
    std::cout << text;
}

bool asks_for_help(std::string_view argument) {
    return argument == "--help" || argument == "-h" ||
           (!system_help_option().empty() && argument == system_help_option());
}

[[noreturn]] void help(std::string_view program, std::string_view text) {
    std::cout << "Usage: " << program << '\n';
    put_help_text(text);
    std::cout << "The files are in the current directory. The program takes no arguments.\n"
              << see_also(program) << '\n';
    std::exit(0);
}

}  // namespace

void command_line(int argc, char** argv, std::string_view program, std::string_view help_text) {
    if (argc < 2) return;
    const std::string_view first = argv[1];
    if (argc == 2 && asks_for_help(first)) help(program, help_text);
    if (argc == 2 && first == "--version") {
        std::cout << program << " (fileworks) " << FILEWORKS_VERSION << '\n';
        std::exit(0);
    }
    // The argument named is the first one that is not an option we know; an
    // option we know is honoured only alone ("--help --version" names the
    // second).
    std::string_view stray = argv[2 < argc ? 2 : 1];
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (!asks_for_help(a) && a != "--version") {
            stray = a;
            break;
        }
    }
    std::cerr << program << ": unexpected argument '" << stray << "'\n"
              << "Try '" << program << " --help'.\n";
    std::exit(2);
}

}  // namespace platform
