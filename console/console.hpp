// Console services: the fixed console commands the programs ask for.
#pragma once

#include <string_view>

namespace console {

// Runs one of the fixed commands: "chcp 1251", "color 0E", "cls", "pause"
// (command names in any case). No shell is started; any other text does
// nothing and returns a nonzero status. Standard output is flushed first.
int command(std::string_view text);

}  // namespace console
