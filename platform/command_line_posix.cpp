#include <string>
#include <string_view>

#include "platform/command_line.hpp"

namespace platform {

std::string_view end_of_input_keys() { return "Ctrl-D"; }

std::string see_also(std::string_view program) { return "See " + std::string(program) + "(1)."; }

std::string_view system_help_option() { return {}; }

}  // namespace platform
