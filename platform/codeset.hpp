// The codeset of the user's terminal: what typed text arrives in and what
// console text is transcoded to.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// "UTF-8" for UTF-8 however it is spelt, and for the C and POSIX locales and
// plain ASCII, which count as UTF-8 (what terminals speak today); otherwise
// the codeset's own name ("KOI8-R", "CP1251"). On Linux it comes from the
// locale settings (LC_ALL, LC_CTYPE, LANG); on Windows from the console's
// input code page, or without a console from the system's ANSI code page.
std::string terminal_codeset();

// A codeset's name without '-' and '_', in capitals ("UTF8", "CP1251"), so
// that names spelt differently compare equal.
std::string codeset_key(std::string_view name);

}  // namespace platform
