#include <string>

#include <windows.h>

#include "platform/codeset.hpp"

namespace platform {

// Asked each time: "chcp 1251" changes the console's code page.
std::string terminal_codeset() {
    UINT page = ::GetConsoleCP();  // 0 without a console
    if (page == 0) page = ::GetACP();
    if (page == CP_UTF8) return "UTF-8";
    return "CP" + std::to_string(page);
}

}  // namespace platform
