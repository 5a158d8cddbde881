// What the standard streams ask of the system. platform/stdio.cpp builds
// the buffers on these; stdio_posix.cpp and stdio_windows.cpp give them.
#pragma once

#include <cstddef>

namespace platform::stdio_system {

// Readies the standard descriptors before the buffers take them.
void prepare();

// True when descriptor fd (0, 1 or 2) is a terminal.
bool is_terminal(int fd);

// Writes all n bytes to descriptor fd (1 or 2), `terminal` as is_terminal
// said of it. False when they could not all be written, with an errno value
// in err: EPIPE when the reader has gone away.
bool write_all(int fd, bool terminal, const char* p, std::size_t n, int& err);

// Reads the next piece of standard input into `to`, at most `room` bytes,
// and returns how many came: at least one, or 0 at the end of input, which
// stays ended. When it ended because standard input cannot be read (a
// directory, an I/O error), `err` is set to an errno value saying why.
std::size_t read_input(char* to, std::size_t room, int& err);

}  // namespace platform::stdio_system
