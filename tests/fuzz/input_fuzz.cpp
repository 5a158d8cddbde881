// Fuzz target: the bounded word and line readers and the number prompt.
// Each is checked against a plain model of its rule, on every input:
//   get_word  leading white space skipped, at most size - 1 bytes kept, the
//             rest of the word dropped;
//   get_line  up to the line feed, at most size - 1 bytes kept, the CR of a
//             CR LF dropped (not that of a line cut short);
//   read_number  a decimal number in range, else the rest of the line
//             dropped and the prompt written again; end of input ends it.
// No byte is written outside the field. A word or line cut as UTF-8 text
// keeps what the cut at the byte keeps, short of it only by the bytes of
// the one character that does not fit whole (see check_utf8_cut).
//
// Input: byte 0 gives the field size (1 to 64, its low six bits) and the
// cut (bit 6: UTF-8), byte 1 the reader (and for lines, the size of the
// buffer's pieces), the rest is the stream.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <optional>
#include <sstream>
#include <streambuf>
#include <string>

#include "platform/input.hpp"
#include "platform/utf8.hpp"

namespace {

using platform::is_space;
bool digit(char c) { return c >= '0' && c <= '9'; }

struct Cursor {
    const std::string& s;
    std::size_t i = 0;
    bool end() const { return i >= s.size(); }
    char now() const { return s[i]; }
};

// What a reader keeps, cut at the byte, and the whole of what it read.
struct Kept {
    std::string text;
    std::string whole;
};

std::optional<Kept> model_word(Cursor& c, std::size_t size) {
    while (!c.end() && is_space(c.now())) ++c.i;
    if (c.end()) return std::nullopt;
    Kept w;
    while (!c.end() && !is_space(c.now())) {
        if (w.text.size() + 1 < size) w.text += c.now();
        w.whole += c.now();
        ++c.i;
    }
    return w;
}

std::optional<Kept> model_line(Cursor& c, std::size_t size) {
    if (c.end()) return std::nullopt;
    Kept line;
    while (!c.end() && c.now() != '\n') {
        if (line.text.size() + 1 < size) line.text += c.now();
        line.whole += c.now();
        ++c.i;
    }
    if (!c.end()) ++c.i;
    if (!line.text.empty() && line.text.size() == line.whole.size() && line.text.back() == '\r') line.text.pop_back();
    return line;
}

// One read_number: the value, or nullopt at the end of input; `prompts`
// counts the times the prompt is written.
template <class T>
std::optional<T> model_number(Cursor& c, int& prompts) {
    ++prompts;
    for (;;) {
        while (!c.end() && is_space(c.now())) ++c.i;
        if (c.end()) return std::nullopt;
        bool negative = false;
        if (c.now() == '+' || c.now() == '-') {
            negative = c.now() == '-';
            ++c.i;
        }
        bool any = false, over = false;
        unsigned long long magnitude = 0;
        const unsigned long long limit = negative ? static_cast<unsigned long long>(std::numeric_limits<T>::max()) + 1
                                                  : static_cast<unsigned long long>(std::numeric_limits<T>::max());
        while (!c.end() && digit(c.now())) {
            any = true;
            const unsigned d = static_cast<unsigned>(c.now() - '0');
            if (magnitude > (limit - d) / 10)
                over = true;
            else
                magnitude = magnitude * 10 + d;
            ++c.i;
        }
        if (any && !over) {
            if (negative) return magnitude == limit ? std::numeric_limits<T>::min() : -static_cast<T>(magnitude);
            return static_cast<T>(magnitude);
        }
        if (c.end()) return std::nullopt;
        while (!c.end() && c.now() != '\n') ++c.i;
        if (!c.end()) ++c.i;
        ++prompts;
    }
}

// Counts what is written to standard output: the prompt is one byte.
class Counter : public std::streambuf {
public:
    long written = 0;

protected:
    int_type overflow(int_type c) override {
        ++written;
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char*, std::streamsize n) override {
        written += n;
        return n;
    }
};

struct EndOfInput {};

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "mismatch: %s\n", what);
    std::abort();
}

constexpr std::size_t guard = 16;

void check_field(const char* field, std::size_t size, const std::string& expected) {
    if (std::memcmp(field, expected.data(), expected.size()) != 0 || field[expected.size()] != '\0') fail("field text");
    for (std::size_t k = size; k < size + guard; ++k)
        if (field[k] != 'Z') fail("written outside the field");
}

// A word or line of UTF-8 text (`whole`, with no NUL in it) cut to `room`
// bytes: the field holds its first L bytes, L at most three short of the
// room and short of it only where the byte at the room goes on a
// character. Of the characters the strict decoder finds in the whole, none
// is cut in two at L, none that fits before the room is dropped, and the one
// across the room is dropped whole.
void check_utf8_cut(const char* field, std::size_t room, const std::string& whole) {
    const std::size_t kept = std::strlen(field);
    if (kept > room || whole.compare(0, kept, field, kept) != 0) fail("UTF-8 cut: not a prefix");
    if (room - kept > 3) fail("UTF-8 cut: more than a character dropped");
    if (kept < room && !platform::utf8_continuation(whole[room])) fail("UTF-8 cut: short before a new character");
    for (std::size_t at = 0; at < whole.size();) {
        const std::size_t from = at;
        const bool character = platform::utf8_next(whole.data(), whole.size(), at) != platform::utf8_malformed;
        if (!character || at - from < 2) continue;
        if (from < kept && kept < at) fail("UTF-8 cut: a character cut in two");
        if (from >= kept && at <= room) fail("UTF-8 cut: a whole character dropped");
        if (from < room && room < at && kept > from) fail("UTF-8 cut: half a character kept");
    }
}

// The field read with the cut `rule`, against the model's `expected`.
void check_read(const char* field, std::size_t size, const Kept& expected, platform::Cut rule) {
    const bool cut = expected.whole.size() > size - 1;
    if (rule == platform::Cut::bytes || !cut) return check_field(field, size, expected.text);
    check_utf8_cut(field, size - 1, expected.whole);
    for (std::size_t k = size; k < size + guard; ++k)
        if (field[k] != 'Z') fail("written outside the field");
}

void words(const std::string& text, std::size_t size, platform::Cut rule) {
    std::istringstream in(text);
    Cursor c{text};
    for (;;) {
        char field[64 + guard];
        std::memset(field, 'Z', sizeof field);
        const bool got = platform::get_word(in, field, size, rule);
        const auto expected = model_word(c, size);
        if (got != expected.has_value()) fail("word read or not");
        if (!got) {
            if (field[0] != '\0') fail("field not emptied");
            return;
        }
        check_read(field, size, *expected, rule);
    }
}

// The text handed out in pieces of `piece` bytes, so a line crosses the
// ends of the buffer's blocks; a piece of 0 keeps no get area at all, a
// character at a time.
class Pieces : public std::streambuf {
public:
    Pieces(const std::string& text, std::size_t piece) : text_(text), piece_(piece) {}

protected:
    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        if (at_ >= text_.size()) return traits_type::eof();
        if (piece_ == 0) return traits_type::to_int_type(text_[at_]);
        const std::size_t n = std::min(piece_, text_.size() - at_);
        setg(text_.data() + at_, text_.data() + at_, text_.data() + at_ + n);
        at_ += n;
        return traits_type::to_int_type(*gptr());
    }
    int_type uflow() override {
        if (piece_ != 0) return std::streambuf::uflow();
        if (at_ >= text_.size()) return traits_type::eof();
        return traits_type::to_int_type(text_[at_++]);
    }

private:
    std::string text_;
    std::size_t piece_;
    std::size_t at_ = 0;
};

void lines(const std::string& text, std::size_t size, std::size_t piece, platform::Cut rule) {
    Pieces buffer(text, piece);
    std::istringstream whole(text);
    std::istream pieces(&buffer);
    std::istream& in = piece > 6 ? static_cast<std::istream&>(whole) : pieces;
    Cursor c{text};
    for (;;) {
        char field[64 + guard];
        std::memset(field, 'Z', sizeof field);
        const bool got = platform::get_line(in, field, size, rule);
        const auto expected = model_line(c, size);
        if (got != expected.has_value()) fail("line read or not");
        if (!got) return;
        check_read(field, size, *expected, rule);
    }
}

template <class T>
void numbers(const std::string& text) {
    std::istringstream in(text);
    Counter out;
    std::streambuf* old_in = std::cin.rdbuf(in.rdbuf());
    std::streambuf* old_out = std::cout.rdbuf(&out);
    std::cin.clear();
    Cursor c{text};
    int prompts = 0;
    for (;;) {
        platform::at_end_of_input([] { throw EndOfInput{}; });
        std::optional<T> got;
        try {
            got = platform::read_number<T>("?");
        } catch (const EndOfInput&) {
        }
        const auto expected = model_number<T>(c, prompts);
        if (got != expected) fail("number");
        if (out.written != prompts) fail("prompts written");
        if (!got) break;
    }
    std::cin.rdbuf(old_in);
    std::cout.rdbuf(old_out);
    std::cin.clear();
}

}  // namespace

// The entry point libFuzzer calls; it has no header to declare it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t field = 1 + data[0] % 64;
    const auto rule = data[0] & 0x40 ? platform::Cut::utf8 : platform::Cut::bytes;
    std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    // A field cut as UTF-8 is told by its NUL; a NUL inside the text is
    // left to the byte cut, which is checked byte for byte.
    if (rule == platform::Cut::utf8) std::replace(text.begin(), text.end(), '\0', '\x01');
    switch (data[1] % 4) {
        case 0: words(text, field, rule); break;
        case 1: lines(text, field, data[1] / 4 % 8, rule); break;
        case 2: numbers<std::int32_t>(text); break;
        default: numbers<std::int64_t>(text); break;
    }
    return 0;
}
