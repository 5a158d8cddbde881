// How a program ends when it gives up: with a message, or when a file it
// reads fails it. (A failing standard output, and the one exit path that
// every way out takes, are the standard streams' own: platform/stdio.hpp.)
#pragma once

#include <ios>
#include <iostream>
#include <string_view>

namespace platform {

// Writes `message` to `out`, flushes the console, waits `ms` milliseconds
// (scaled as every wait; none for 0) so that the message can be read before
// a console window closes, and ends the process with status 1.
[[noreturn]] void fail(std::string_view message, int ms = 0, std::ostream& out = std::cout);

// Read errors. A read that stops short has met either the end of the file or
// an error (a failing disk); only an error leaves the stream bad. These say
// so on standard error as "PROGRAM: NAME: REASON", the reason from errno, so
// a damaged file is never shown as a shorter one.

// Says that reading `name` just failed.
void report_read_error(const char* name);

// Says "PROGRAM: NAME: WHAT" on standard error, or with `err` (an errno
// value) "PROGRAM: NAME: WHAT: REASON": what went wrong with the file `name`
// beyond what the program's own message tells.
void report_file_error(const char* name, std::string_view what, int err = 0);

// True, and said, when the reads from `file` (on `name`) stopped at an
// error rather than at the end of the file.
bool read_failed(const std::ios& file, const char* name);

// Ends the process with status 1 when the reads from `file` stopped at an
// error, said as read_failed says it.
void fail_on_read_error(const std::ios& file, const char* name);

}  // namespace platform
