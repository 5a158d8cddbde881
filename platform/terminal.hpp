// The one place that changes the terminal, and the one way it is given back.
//
// Whatever is changed (input modes for a key press, colours) is undone at
// normal exit, at exit(), and on SIGINT, SIGTERM and SIGHUP (restored, then
// the signal re-raised so the exit status stays the signal's).
#pragma once

#include <string_view>

namespace platform::terminal {

// Sets the sequence that resets the terminal's attributes at the end
// (written to standard output when it is a terminal).
void set_reset_sequence(std::string_view sequence);

// Writes `prompt`, then waits for one key on the terminal at standard input,
// read without echo and without waiting for Enter. Echo is off before the
// prompt shows, so a key pressed at once is not echoed either. With no
// terminal (or one that has gone away) it only writes the prompt and returns
// false.
bool wait_for_key(std::string_view prompt);

// Gives the terminal back as it was. Safe inside a signal handler.
void restore();

}  // namespace platform::terminal
