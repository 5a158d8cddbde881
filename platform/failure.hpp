// The one way a program gives up: it says why, leaves the message on the
// screen for its time and ends with exit status 1.
#pragma once

#include <ios>
#include <iostream>
#include <string_view>

namespace platform {

// Writes `message` to `out`, flushes the console, waits `ms` milliseconds
// (scaled as every wait; none for 0) so that the message can be read before
// a console window closes, and ends the process with status 1.
[[noreturn]] void fail(std::string_view message, int ms = 0, std::ostream& out = std::cout);

// Ends the process with status 1 when the reads from `file` (on `name`)
// stopped at an error rather than at the end of the file; read_failed says
// so on standard error.
void fail_on_read_error(const std::ios& file, const char* name);

}  // namespace platform
