// tunemenu: shows the menu in "Menu.txt"; choice 1 or 2 starts a sound and,
// while it plays, shows the matching text a line at a time at a steady pace.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <istream>
#include <string>
#include <string_view>

#include "console/console.hpp"
#include "platform/command_line.hpp"
#include "platform/failure.hpp"
#include "platform/files.hpp"
#include "platform/input.hpp"
#include "platform/sound.hpp"
#include "platform/wait.hpp"

// What --help says (platform/command_line.hpp).
constexpr std::string_view help_text =
    "A tune menu: plays a sound and scrolls its text a line at a time.\n"
    "Files: Menu.txt, Simpson.txt, Vurko.txt, Simpsons.wav, Vurko.wav (read).\n"
    "To end: choice 3 at the menu, then a key at the pause; or {end of input}.\n";

namespace {

// One line of a text file: up to the next LF, which is consumed; a CR before
// it (a file from Windows) is dropped, and a last line without LF counts.
// The files are read in binary mode on every system, so this is the one
// place a CR goes: a line ending in CR CR LF keeps its first CR, as text
// mode on Windows has it.
bool readLine(std::istream& in, std::string& line) {
    if (!std::getline(in, line)) return false;
    if (!in.eof() && !line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

// The two timed displays are one operation with its own file, open mode and
// pace. Each line is on the screen before its wait, and every line, the last
// and empty ones too, is followed by one.
void scrollFile(const char* name, std::ios::openmode mode, int ms) {
    std::ifstream text;
    platform::open_file(text, name, mode);
    if (!text.is_open()) {
        std::cout << "Unable to open file";
        return;
    }
    platform::Pace pace(ms);
    std::string line;
    while (readLine(text, line)) {
        std::cout << line << '\n';
        pace.wait();
    }
    platform::fail_on_read_error(text, name);
    text.close();
}

// Opened for reading and writing: the file must exist and be writable, but
// it is never written.
void scrollFirstFile() { scrollFile("Simpson.txt", std::ios::in | std::ios::out | std::ios::binary, 150); }

void scrollSecondFile() { scrollFile("Vurko.txt", std::ios::in | std::ios::binary, 700); }

void credits() {
    std::cout << "\n\t Author : the fileworks project, tune menu \n\n";
    console::command("pause");
}

// End of input takes the normal way out.
[[noreturn]] void closing_road() {
    credits();
    std::exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    platform::command_line(argc, argv, "tunemenu", help_text);
    platform::at_end_of_input(closing_road);
    std::int32_t choice = 0;
    std::string line;
    std::ifstream menu;
    platform::open_file(menu, "Menu.txt", std::ios::in | std::ios::binary);  // missing: no menu, and no word about it

    do {
        // Shown on the first pass only: the file is closed after it.
        if (menu.is_open()) {
            while (readLine(menu, line)) std::cout << line << '\n';
            platform::fail_on_read_error(menu, "Menu.txt");
            menu.close();
        }
        choice = platform::read_number<std::int32_t>("\n\t Choose bewtween 1 and 3. ");
        if (choice == 1) {
            platform::play_sound("Simpsons.wav");
            scrollFirstFile();
        } else if (choice == 2) {
            platform::play_sound("Vurko.wav");
            scrollSecondFile();
        }
    } while (choice != 3);

    credits();
    return 0;
}
