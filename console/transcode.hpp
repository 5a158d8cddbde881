// Console text in Windows-1251 on a terminal that speaks something else.
#pragma once

namespace console {

// From now on console text is Windows-1251: when the terminal's codeset (from
// the user's locale) differs, what the program writes is transcoded to it and
// what the user types is transcoded from it. A character with no form on the
// other side arrives as "?". Files are never touched.
void use_windows_1251();

}  // namespace console
