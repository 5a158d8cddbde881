// The line a terminal's cursor stands on, followed from what reaches the
// terminal: the program's output and the lines the user types there, whose
// echo the terminal shows. A stop shows that line again when the program
// goes on (platform/terminal.hpp), and the program's end finishes it when the
// cursor was left inside it.
//
// Control sequences are scanned, not shown: a colour, a clear or a title is
// not the line. The cursor is followed to the start of a line, by a line
// feed, a carriage return, the cursor sent home (CSI H, CSI f, CSI G to the
// first column) or a full reset (ESC c), which is all the programs' own
// sequences do. A move to another column leaves the line unknown, as does
// a line longer than the room kept for it; such a line is never shown again
// in part.
//
// Plain data with no allocation: a signal handler may read it while the
// program writes (it sees at worst a line half updated).
#pragma once

#include <cstddef>
#include <string_view>

namespace platform::terminal {

// What one byte written to the terminal is, as the terminal takes it.
enum class Byte {
    text,       // shown at the cursor (a tab too): part of the line
    line_feed,  // the line ends; the cursor goes to the next one
    to_start,   // the cursor goes to the start of its line (CR)
    home,       // the cursor goes to the start of a line, away from this one
    elsewhere,  // the cursor goes to a column it cannot be followed to
    control,    // a control character that moves nothing (a bell, a NUL)
    sequence,   // part of an escape or control sequence, or of a string
};

// Splits the bytes written to a terminal into text and controls: ECMA-48's
// escape sequences, control sequences (CSI) with their parameters, and the
// control strings (OSC, DCS, ...) up to their terminator. A control
// character inside a sequence acts as it does outside it, as terminals have
// it; an ESC there starts a new sequence.
class Scanner {
public:
    Byte next(unsigned char c);

private:
    Byte control(unsigned char c);

    enum class State { ground, escape, intermediate, csi, string };
    State state_ = State::ground;
    // Of a CSI: the parameter being read, the first one, and that one after
    // it (a column) is beyond the first column. An empty one counts as 0.
    unsigned parameter_ = 0;
    unsigned parameter_index_ = 0;
    unsigned first_parameter_ = 0;
    bool past_first_column_ = false;
};

class Line {
public:
    static constexpr std::size_t room = 512;

    // Output the terminal got, in the order it got it.
    void written(const char* bytes, std::size_t n);
    // A line (or the part of one that came before the end of input) that
    // the user typed and the terminal echoed.
    void typed(const char* bytes, std::size_t n) { written(bytes, n); }

    // The line the cursor is on, from its start to the cursor; `whole` is
    // false when it cannot be shown again as it is.
    std::string_view current(bool& whole) const {
        if (!at_start_) return text(at_, whole);
        whole = true;
        return {};
    }
    // The last line before it that had anything on it.
    std::string_view previous(bool& whole) const { return text(1 - at_, whole); }
    // The cursor stands past the start of its line.
    bool mid_line() const { return !at_start_ && (length_[at_] > 0 || !whole_[at_]); }

private:
    std::string_view text(int which, bool& whole) const {
        whole = whole_[which];
        return {lines_[which], length_[which]};
    }
    void afresh() {
        length_[at_] = 0;
        whole_[at_] = true;
    }

    Scanner scanner_;
    char lines_[2][room] = {};
    std::size_t length_[2] = {0, 0};
    bool whole_[2] = {true, true};
    int at_ = 0;
    // After a carriage return: the cursor is at the start of the line it
    // shows, which the next text writes over.
    bool at_start_ = false;
};

}  // namespace platform::terminal
