#include <string>
#include <string_view>

#include "platform/command_line.hpp"

namespace platform {

// At the console, Ctrl-Z on a line of its own ends the input once Enter
// sends the line.
std::string_view end_of_input_keys() { return "Ctrl-Z, then Enter"; }

// The zip has no manual pages; its README.txt lies beside the programs.
std::string see_also(std::string_view) { return "See README.txt beside the programs."; }

std::string_view system_help_option() { return "/?"; }

}  // namespace platform
