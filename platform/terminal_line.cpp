#include "platform/terminal_line.hpp"

namespace platform::terminal {

namespace {

constexpr unsigned char esc = 0x1B;

// A parameter is kept only as far as it tells a first column from others.
constexpr unsigned parameter_most = 1000;

}  // namespace

Byte Scanner::control(unsigned char c) {
    switch (c) {
        // A vertical tab and a form feed move down as a line feed does.
        case '\n':
        case '\v':
        case '\f': return Byte::line_feed;
        case '\r': return Byte::to_start;
        case '\t': return Byte::text;
        case '\b': return Byte::elsewhere;
        default: return Byte::control;
    }
}

Byte Scanner::next(unsigned char c) {
    if (state_ != State::ground) {
        if (c == esc) {
            state_ = State::escape;
            return Byte::sequence;
        }
        // CAN and SUB cancel a sequence.
        if (c == 0x18 || c == 0x1A) {
            state_ = State::ground;
            return Byte::control;
        }
    }
    switch (state_) {
        case State::ground:
            if (c == esc) {
                state_ = State::escape;
                return Byte::sequence;
            }
            return c < 0x20 || c == 0x7F ? control(c) : Byte::text;
        case State::escape:
            if (c < 0x20) return control(c);
            if (c == '[') {
                state_ = State::csi;
                parameter_ = 0;
                parameter_index_ = 0;
                first_parameter_ = 0;
                past_first_column_ = false;
                return Byte::sequence;
            }
            if (c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_') {
                state_ = State::string;
                return Byte::sequence;
            }
            if (c <= 0x2F) {
                state_ = State::intermediate;
                return Byte::sequence;
            }
            state_ = State::ground;
            if (c == 0x7F) return Byte::control;
            if (c > 0x7F) return Byte::text;
            switch (c) {
                // A full reset; the next line, at its start.
                case 'c': return Byte::home;
                case 'E': return Byte::line_feed;
                // Restore the cursor, up or down a line in the same column.
                case '8':
                case 'M':
                case 'D': return Byte::elsewhere;
                default: return Byte::sequence;
            }
        case State::intermediate:
            if (c < 0x20) return control(c);
            if (c <= 0x2F) return Byte::sequence;
            state_ = State::ground;
            if (c == 0x7F) return Byte::control;
            return c > 0x7F ? Byte::text : Byte::sequence;
        case State::csi: {
            if (c < 0x20) return control(c);
            if (c >= '0' && c <= '9') {
                if (parameter_ < parameter_most) parameter_ = parameter_ * 10 + (c - '0');
                return Byte::sequence;
            }
            const bool parameter_ends = c == ';' || c == ':' || (c >= 0x40 && c <= 0x7E);
            if (parameter_ends) {
                if (parameter_index_ == 0) first_parameter_ = parameter_;
                if (parameter_index_ >= 1 && parameter_ > 1) past_first_column_ = true;
                ++parameter_index_;
                parameter_ = 0;
            }
            if (c < 0x40) return Byte::sequence;  // parameters, private marks, intermediates
            state_ = State::ground;
            if (c == 0x7F) return Byte::control;
            if (c > 0x7F) return Byte::text;
            switch (c) {
                // To a row and a column, the first unless told.
                case 'H':
                case 'f': return past_first_column_ ? Byte::elsewhere : Byte::home;
                // To the next or an earlier line, at its start.
                case 'E':
                case 'F': return Byte::home;
                // To a column of this line: the first one is its start.
                case 'G':
                case '`': return first_parameter_ <= 1 ? Byte::to_start : Byte::elsewhere;
                // Up, down, forward or back, or to a row in the same column.
                case 'A':
                case 'B':
                case 'C':
                case 'D':
                case 'd':
                case 'e': return Byte::elsewhere;
                default: return Byte::sequence;
            }
        }
        case State::string:
            if (c == 0x07) state_ = State::ground;  // BEL ends an OSC as ST does
            return Byte::sequence;
    }
    return Byte::sequence;
}

void Line::written(const char* bytes, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) {
        switch (scanner_.next(static_cast<unsigned char>(bytes[k]))) {
            case Byte::text:
                // After a carriage return the text writes over the line.
                if (at_start_) afresh();
                at_start_ = false;
                if (length_[at_] < room)
                    lines_[at_][length_[at_]++] = bytes[k];
                else
                    whole_[at_] = false;
                break;
            case Byte::line_feed:
                // The last line that had anything on it stays the previous one.
                if (length_[at_] > 0 || !whole_[at_]) at_ = 1 - at_;
                afresh();
                at_start_ = false;
                break;
            case Byte::to_start: at_start_ = true; break;
            case Byte::home:
                afresh();
                at_start_ = false;
                break;
            case Byte::elsewhere:
                at_start_ = false;
                whole_[at_] = false;
                break;
            case Byte::control:
            case Byte::sequence: break;
        }
    }
}

}  // namespace platform::terminal
