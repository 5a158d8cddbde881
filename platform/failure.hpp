// How a program ends, every way but its normal road: it gives up with a
// message, a file it reads fails it, or standard output fails it. And the
// one exit path they all take, which the normal road takes too.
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

// True, and said, when the reads from `file` (on `name`) stopped at an
// error rather than at the end of the file.
bool read_failed(const std::ios& file, const char* name);

// Ends the process with status 1 when the reads from `file` stopped at an
// error, said as read_failed says it.
void fail_on_read_error(const std::ios& file, const char* name);

// A write to standard output failed with the errno value `err`: the program
// cannot talk to its user any more. Says "PROGRAM: write error: REASON" on
// standard error, but not for a reader that went away (a closed pipe, EPIPE),
// and ends the process with status 1.
[[noreturn]] void fail_on_write_error(int err);

// The one exit path, run at exit: everything written reaches its place, a
// write that fails there still makes the status 1, and the terminal is given
// back with its last line ended. The standard streams register it when they
// are set up.
void close_out();

}  // namespace platform
