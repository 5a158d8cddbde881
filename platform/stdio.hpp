// The programs' standard streams: buffered, transcodable, and checked.
//
// std::cin, std::cout and std::cerr are given buffers of ours before main
// runs. Output to a terminal appears at every flush; output to a pipe or a
// file is written in large blocks, but always before the program reads
// input, waits, runs a console command or ends. A write to standard output
// that fails ends the program with status 1 (quietly when the reader has
// gone away, with "PROGRAM: write error: REASON" on standard error
// otherwise). Memory that runs out, at start or later, ends the program
// with "PROGRAM: out of memory" on standard error and status 1, the
// terminal given back.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>

namespace platform {

// Converts console text between the programs' bytes and the terminal's.
//
// Each writes into `out` from offset `at` on and returns the end of what it
// wrote. `out` is a buffer kept from call to call: it is grown when it lacks
// room, never shrunk, and not cleared, so a block costs no fill of its room
// first; what lies past the end returned is of no meaning.
class Codec {
public:
    virtual ~Codec() = default;
    // Program bytes to terminal bytes.
    virtual std::size_t encode(const char* bytes, std::size_t n, std::string& out, std::size_t at) = 0;
    // Terminal bytes to program bytes. An unfinished sequence at the end is
    // kept for the next call unless `end` is set.
    virtual std::size_t decode(const char* bytes, std::size_t n, std::string& out, std::size_t at, bool end) = 0;

protected:
    // Room for `n` bytes in `out` from `at` on. The buffer grows when it
    // must; what it held there is written over, never cleared first.
    static char* room(std::string& out, std::size_t at, std::size_t n) {
        if (out.size() < at + n) out.resize(at + n);
        return out.data() + at;
    }
};

// Installs the codec for all console text from now on (nullptr: bytes pass
// unchanged). Whatever was written before is flushed untranslated first.
// Also called when the terminal's codeset changed.
void set_console_codec(Codec* codec);

// Writes out everything buffered for standard output and standard error.
void flush_console();

// Sends one of the program's own control sequences (a colour, a clear) to
// standard output when it is a terminal, after everything written before,
// and as it is: all other text reaches a terminal with its control
// characters shown visibly (platform/visible.hpp).
void write_control_sequence(std::string_view sequence);

// The name the program was started under, for its messages.
const char* program_name();

bool stdout_is_terminal();
bool stdin_is_terminal();

// True when `stream` writes to a terminal: standard output or standard error
// on one. Files and strings never are.
bool is_terminal(const std::ostream& stream);

// A write to standard output failed with the errno value `err`: the program
// cannot talk to its user any more. Says "PROGRAM: write error: REASON" on
// standard error, but not for a reader that went away (a closed pipe, EPIPE),
// and ends the process with status 1.
[[noreturn]] void fail_on_write_error(int err);

// The one exit path, run at exit: everything written reaches its place, a
// write that fails there still makes the status 1, and the terminal is given
// back with its last line ended. A standard input that could not be read (a
// directory, an I/O error: said on standard error as "PROGRAM: standard
// input: REASON" when it failed, and taken for its end) makes the status 1
// too, whatever road the program ended on. The standard streams register it
// when they are set up.
void close_out();

}  // namespace platform
