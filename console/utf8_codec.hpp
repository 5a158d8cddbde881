// Windows-1251 console text on a UTF-8 terminal, the terminal of nearly
// everyone: converted here both ways, the same on every system, rather than
// by iconv with a call per block and a table search per character.
#pragma once

#include <memory>

#include "platform/stdio.hpp"

namespace console {

// The program's bytes go out as the UTF-8 of their characters ("?" for
// 0x98, which stands for none); typed UTF-8 comes back as the Windows-1251
// bytes of its characters, with one "?" for each character Windows-1251
// lacks and, as iconv gives them, for each byte that starts no character.
// A character cut between two blocks is joined again.
std::unique_ptr<platform::Codec> make_utf8_codec();

}  // namespace console
