// Console text in Windows-1251 on a terminal that speaks something else.
#pragma once

#include <memory>

#include "platform/stdio.hpp"

namespace console {

// From now on console text is Windows-1251: when the terminal's codeset (from
// the user's locale) differs, what the program writes is transcoded to it and
// what the user types is transcoded from it. A character with no form on the
// other side arrives as "?". Files are never touched.
void use_windows_1251();

// The codec that use_windows_1251() installs for a terminal of `codeset`
// ("UTF-8", "KOI8-R", ...), on its own: for tests. nullptr when the system
// cannot convert between that codeset and Unicode.
std::unique_ptr<platform::Codec> make_windows_1251_codec(const char* codeset);

}  // namespace console
