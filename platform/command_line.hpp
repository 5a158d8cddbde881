// The command line every program shares. The programs take no arguments, so
// a mistyped one must not start a run that empties a data file:
//
//   PROGRAM --help     a few lines on what it does, its files and how to
//                      end it, on standard output; status 0
//   PROGRAM --version  "PROGRAM (fileworks) VERSION"; status 0
//   anything else      "PROGRAM: unexpected argument 'X'" and
//                      "Try 'PROGRAM --help'." on standard error; status 2
//
// In each of these cases no file is opened and no input is read. With no
// argument the call returns and the program runs as usual.
#pragma once

#include <string_view>

namespace platform {

// Called first thing in main, with main's own arguments and the program's
// name ("guestbook"). Returns only when there is no argument.
void command_line(int argc, char** argv, std::string_view program);

}  // namespace platform
