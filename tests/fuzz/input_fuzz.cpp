// Fuzz target: the bounded word and line readers and the number prompt.
// Each is checked against a plain model of its rule, on every input:
//   get_word  leading white space skipped, at most size - 1 bytes kept, the
//             rest of the word dropped;
//   get_line  up to the line feed, at most size - 1 bytes kept, the CR of a
//             CR LF dropped (not that of a line cut short);
//   read_number  a decimal number in range, else the rest of the line
//             dropped and the prompt written again; end of input ends it.
// No byte is written outside the field.
//
// Input: byte 0 gives the field size (1 to 64), byte 1 the reader (and for
// lines, the size of the buffer's pieces), the rest is the stream.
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

namespace {

using platform::is_space;
bool digit(char c) { return c >= '0' && c <= '9'; }

struct Cursor {
    const std::string& s;
    std::size_t i = 0;
    bool end() const { return i >= s.size(); }
    char now() const { return s[i]; }
};

std::optional<std::string> model_word(Cursor& c, std::size_t size) {
    while (!c.end() && is_space(c.now())) ++c.i;
    if (c.end()) return std::nullopt;
    std::string w;
    while (!c.end() && !is_space(c.now())) {
        if (w.size() + 1 < size) w += c.now();
        ++c.i;
    }
    return w;
}

std::optional<std::string> model_line(Cursor& c, std::size_t size) {
    if (c.end()) return std::nullopt;
    std::string line;
    std::size_t total = 0;
    while (!c.end() && c.now() != '\n') {
        ++total;
        if (line.size() + 1 < size) line += c.now();
        ++c.i;
    }
    if (!c.end()) ++c.i;
    if (!line.empty() && line.size() == total && line.back() == '\r') line.pop_back();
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

void words(const std::string& text, std::size_t size) {
    std::istringstream in(text);
    Cursor c{text};
    for (;;) {
        char field[64 + guard];
        std::memset(field, 'Z', sizeof field);
        const bool got = platform::get_word(in, field, size);
        const auto expected = model_word(c, size);
        if (got != expected.has_value()) fail("word read or not");
        if (!got) {
            if (field[0] != '\0') fail("field not emptied");
            return;
        }
        check_field(field, size, *expected);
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

void lines(const std::string& text, std::size_t size, std::size_t piece) {
    Pieces buffer(text, piece);
    std::istringstream whole(text);
    std::istream pieces(&buffer);
    std::istream& in = piece > 6 ? static_cast<std::istream&>(whole) : pieces;
    Cursor c{text};
    for (;;) {
        char field[64 + guard];
        std::memset(field, 'Z', sizeof field);
        const bool got = platform::get_line(in, field, size);
        const auto expected = model_line(c, size);
        if (got != expected.has_value()) fail("line read or not");
        if (!got) return;
        check_field(field, size, *expected);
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
    const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    switch (data[1] % 4) {
        case 0: words(text, field); break;
        case 1: lines(text, field, data[1] / 4 % 8); break;
        case 2: numbers<std::int32_t>(text); break;
        default: numbers<std::int64_t>(text); break;
    }
    return 0;
}
