#include "platform/command_line.hpp"

#include <cstdlib>
#include <iostream>

namespace platform {
namespace {

// What --help says: what the program does, the files it uses in the current
// directory, and how to end it ("{end of input}": see command_line.hpp).
struct Help {
    std::string_view program;
    std::string_view text;
};

constexpr Help helps[] = {
    {"guestbook",
     "A register of the tourists staying in a hotel, in Bulgarian: enter a group,\n"
     "list and search it, show who paid 500 leva or more.\n"
     "Files: text.txt (written: a copy of the entry, the list and the report).\n"
     "To end: choice 4 at the menu, or {end of input}.\n"},
    {"staffbook",
     "A file of people, each a name and an age, kept as 24-byte records: add,\n"
     "list, show by number, list those under 30, change in place.\n"
     "Files: test13.dat (read, appended and changed).\n"
     "To end: choice 6 at the menu, or {end of input}.\n"},
    {"staffbook2",
     "A file of people, each a name and an age, kept as 24-byte records: add,\n"
     "list, show by number, list those under 30, change in place.\n"
     "Files: tes13.dat (read, appended and changed).\n"
     "To end: choice 6 at the menu, then a key at the pause; or {end of input}.\n"},
    {"flightdesk",
     "The flight register of an airport, kept as 580-byte records: register a\n"
     "batch of flights, list them all, find a pilot's flights.\n"
     "Files: poleti.txt (read and appended).\n"
     "To end: choice 4 at the menu, or {end of input}.\n"},
    {"tunemenu",
     "A tune menu: plays a sound and scrolls its text a line at a time.\n"
     "Files: Menu.txt, Simpson.txt, Vurko.txt, Simpsons.wav, Vurko.wav (read).\n"
     "To end: choice 3, then a key at the pause; or {end of input}.\n"},
    {"hellohex",
     "Writes a greeting and 100 in decimal and hex to a file and reads them back.\n"
     "Files: test1.txt (emptied, written, read).\n"
     "To end: it runs by itself; press a key at the pause.\n"},
    {"linejot",
     "Collects typed lines in a file, shows the file, and appends two more\n"
     "lines, in Bulgarian.\n"
     "Files: symbol.txt (emptied, written, read, appended).\n"
     "To end: a line beginning with $, two more lines, then a key at the pause;\n"
     "or {end of input}.\n"},
    {"charpatch",
     "Stores a typed string in a file and replaces one character of it in place.\n"
     "Files: replace.txt (emptied, written, changed, read).\n"
     "To end: answer its three questions, then press a key at the pause;\n"
     "or {end of input}.\n"},
    {"tokensplit",
     "Writes numbers and words back to back to a file and splits them again.\n"
     "Files: test2.txt (emptied, written, read).\n"
     "To end: it runs by itself; press a key at the pause.\n"},
    {"balancelist",
     "Prints the client accounts of a file as an aligned table.\n"
     "Files: clients.dat (read).\n"
     "To end: it runs by itself; press a key at the pause.\n"},
    {"agecount",
     "Tells the age in 2018 of each person in a file of names and birth years,\n"
     "as sentences, in Bulgarian.\n"
     "Files: names.txt (read, Windows-1251).\n"
     "To end: it runs by itself; press a key at the pause.\n"},
    {"agelist",
     "Prints the age in 2018 of each person in a file of names and birth years,\n"
     "as a table, in Bulgarian.\n"
     "Files: names1.txt (read, Windows-1251).\n"
     "To end: it runs by itself; press a key at the pause.\n"},
    {"rawdoubles",
     "Writes four numbers as raw bytes to a file and reads them back.\n"
     "Files: test2A.txt (emptied, written, read).\n"
     "To end: it runs by itself; press a key at the pause.\n"},
};

// A help text with this system's keys in place of each end_of_input_mark.
void put_help_text(std::string_view text) {
    for (auto at = text.find(end_of_input_mark); at != std::string_view::npos; at = text.find(end_of_input_mark)) {
        std::cout << text.substr(0, at) << end_of_input_keys();
        text.remove_prefix(at + end_of_input_mark.size());
    }
    std::cout << text;
}

[[noreturn]] void help(std::string_view program) {
    std::cout << "Usage: " << program << '\n';
    for (const Help& h : helps) {
        if (h.program == program) put_help_text(h.text);
    }
    std::cout << "The files are in the current directory. The program takes no arguments.\n"
              << see_also(program) << '\n';
    std::exit(0);
}

}  // namespace

void command_line(int argc, char** argv, std::string_view program) {
    if (argc < 2) return;
    const std::string_view first = argv[1];
    if (argc == 2 && first == "--help") help(program);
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
        if (a != "--help" && a != "--version") {
            stray = a;
            break;
        }
    }
    std::cerr << program << ": unexpected argument '" << stray << "'\n"
              << "Try '" << program << " --help'.\n";
    std::exit(2);
}

}  // namespace platform
