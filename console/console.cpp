#include "console/console.hpp"

#include <iostream>
#include <string>

#include "console/screen.hpp"
#include "console/transcode.hpp"
#include "platform/stdio.hpp"
#include "platform/terminal.hpp"

namespace console {
namespace {

void show_pause_prompt() {
    std::cout << "Press any key to continue . . . ";
    platform::flush_console();
}

void pause_for_key() {
    // With no terminal there is no key to press: scripted runs go on.
    platform::terminal::wait_for_key(show_pause_prompt);
    std::cout << '\n';
    platform::flush_console();
}

// The commands the programs run, by their lower-case names.
struct Command {
    std::string_view name;
    void (*run)();
};
const Command commands[] = {
    {"chcp 1251", use_windows_1251},
    {"color 0e", light_yellow_on_black},
    {"cls", clear_window},
    {"pause", pause_for_key},
};

}  // namespace

int command(std::string_view text) {
    platform::flush_console();
    std::string name;
    for (char c : text) name += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    for (const Command& c : commands) {
        if (name == c.name) {
            c.run();
            return 0;
        }
    }
    return 1;
}

}  // namespace console
