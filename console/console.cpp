#include "console/console.hpp"

#include <iostream>
#include <string>

#include "console/screen.hpp"
#include "console/transcode.hpp"
#include "platform/stdio.hpp"
#include "platform/terminal.hpp"

namespace console {
namespace {

void pause_for_key() {
    // With no terminal there is no key to press: scripted runs go on.
    platform::terminal::wait_for_key("Press any key to continue . . . ");
    std::cout << '\n';
    platform::flush_console();
}

}  // namespace

int command(std::string_view text) {
    platform::flush_console();
    std::string name;
    for (char c : text) name += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (name == "chcp 1251") {
        use_windows_1251();
        return 0;
    }
    if (name == "color 0e") {
        light_yellow_on_black();
        return 0;
    }
    if (name == "cls") {
        clear_window();
        return 0;
    }
    if (name == "pause") {
        pause_for_key();
        return 0;
    }
    return 1;
}

}  // namespace console
