// The Windows console, for the Windows halves of platform/ and console/.
//
// Whether a standard handle is the console is decided here alone, and the
// console's state (its code pages, its colours) is changed only through
// here: what is changed is saved first, whichever handles are the console,
// and platform::terminal::restore() gives it back at every exit.
#pragma once

#include <windows.h>

namespace platform::windows_console {

// True when `h` is a handle of the console: GetConsoleMode accepts it
// (_isatty is true for NUL as well).
bool is_console(HANDLE h);

// The console behind standard handle `which` (STD_INPUT_HANDLE, ...), or
// nullptr when that handle is redirected.
HANDLE standard(DWORD which);

// Switches the console's output and input code pages to `code_page` when
// standard input, output or error is the console; otherwise there is no
// console text to show and nothing is changed. The pages found are saved
// first.
void set_code_pages(UINT code_page);

// Sets the attributes of new text on standard output's console and paints
// every cell of its buffer with them; nothing when standard output is
// redirected. The attributes found are saved first; at the end the
// attributes of new text are given back, and so are those of every cell
// that still has the painted ones.
void paint(WORD attributes);

// Waits until the program is out of every write section
// (platform/write_section.hpp), and keeps it out of any other: the control
// handler's thread calls it before the program ends.
void finish_writes();

}  // namespace platform::windows_console
