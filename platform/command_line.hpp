// The command line every program shares. The programs take no arguments, so
// a mistyped one must not start a run that empties a data file:
//
//   PROGRAM --help     a few lines on what it does, its files and how to
//   PROGRAM -h         end it, on standard output; status 0 (on Windows
//                      also PROGRAM /?)
//   PROGRAM --version  "PROGRAM (fileworks) VERSION"; status 0
//   anything else      "PROGRAM: unexpected argument 'X'" and
//                      "Try 'PROGRAM --help'." on standard error; status 2
//
// In each of these cases no file is opened and no input is read. With no
// argument the call returns and the program runs as usual.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Called first thing in main, with main's own arguments, the program's name
// ("guestbook") and its help text, a constant at the top of its source: what
// it does, the files it uses in the current directory and how to end it,
// lines of at most 79 columns, each ending in a line feed. Returns only when
// there is no argument.
void command_line(int argc, char** argv, std::string_view program, std::string_view help_text);

// In a help text, this stands for the keys that end input at this system's
// console, which the help printer puts in its place: "Ctrl-D", or on
// Windows "Ctrl-Z, then Enter".
inline constexpr std::string_view end_of_input_mark = "{end of input}";

// The system's half of the help (command_line_posix.cpp,
// command_line_windows.cpp): those keys, and the last line, which says
// where the program's full description is: its manual page, or on Windows
// the README.txt that comes with the programs.
std::string_view end_of_input_keys();
std::string see_also(std::string_view program);

// The system's own way of asking a program for help, taken as --help is:
// "/?" on Windows, where console programs take it; empty elsewhere.
std::string_view system_help_option();

}  // namespace platform
