// The one place that changes the terminal, and the one way it is given back.
//
// Whatever is changed (input modes for a key press, colours) is undone at
// normal exit, at exit(), and on SIGINT, SIGTERM, SIGHUP and SIGQUIT
// (restored, then the signal re-raised so the exit status stays the
// signal's). A stop (Ctrl-Z, or a read or a change of the terminal from the
// background) gives the terminal back before the program stops; when it
// goes on in the foreground, it takes the terminal again as it was.
//
// On Windows the console is given back at normal exit, at exit(), and on
// Ctrl-C and Ctrl-Break, which then end the program as the system does,
// with status STATUS_CONTROL_C_EXIT: at a prompt and at the pause alike,
// and never through the closing road of the end of input.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform::terminal {

// Sets the sequence that resets the terminal's attributes at the end
// (written to standard output when it is a terminal).
void set_reset_sequence(std::string_view sequence);

// Sets the sequence that puts the program's colours on again when it goes on
// after a stop.
void set_colour_sequence(std::string_view sequence);

// Shows a prompt by calling `show_prompt`, which writes it to standard
// output and flushes it there, then waits for one key on the terminal at
// standard input, read without echo and without waiting for Enter. Echo is
// off before the prompt shows, so a key pressed at once is not echoed either.
// Unless both standard input and standard output are a terminal (or when it
// has gone away), it only shows the prompt and returns false, and leaves the
// terminal's modes alone.
bool wait_for_key(void (*show_prompt)());

// Gives the terminal back as it was. Safe inside a signal handler.
void restore();

// After a stop the program shows again the line it waits at (a menu's
// choice line, a field's prompt, the pause), so the user sees that it waits.
// For that, standard output tells here what it sent to the terminal, and
// standard input when it waits for what is typed.
void shown(const char* bytes, std::size_t n);
void awaiting_input(bool waiting);

}  // namespace platform::terminal
