#include "platform/input.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>

#include "platform/record.hpp"
#include "platform/stdio.hpp"
#include "platform/utf8.hpp"

namespace platform {
namespace {

void (*closing)() = nullptr;

// The get area of a stream buffer, reached from outside it: its protected
// members named through a class derived from it.
struct GetArea : std::streambuf {
    static const char* next(std::streambuf& sb) { return (sb.*&GetArea::gptr)(); }
    static std::size_t left(std::streambuf& sb) {
        return static_cast<std::size_t>((sb.*&GetArea::egptr)() - (sb.*&GetArea::gptr)());
    }
    static void skip(std::streambuf& sb, std::size_t n) { (sb.*&GetArea::gbump)(static_cast<int>(n)); }
};

// A block taken at once stays within what gbump moves.
constexpr std::size_t block_most = std::numeric_limits<int>::max() - 1;

bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Where the first line feed or NUL lies among the eight bytes at `at`: 0 to
// 7, or 8 when there is none. A line feed is a zero byte of the word with
// every byte turned by '\n'; the lowest mark of either is the first of both.
std::size_t line_end_or_nul(const char* at) {
    constexpr std::uint64_t line_feeds = 0x0101010101010101u * '\n';
    const std::uint64_t v = word_at(at);
    return static_cast<std::size_t>(std::countr_zero(zero_marks(v) | zero_marks(v ^ line_feeds))) / 8;
}

// A line whose line end the get area already holds, within the field's
// room, and no NUL before it: the usual typed line. One scan finds its end
// and so its length; the line is then copied once and consumed. False, with
// nothing consumed, for any other line, which takes the general way.
bool whole_line_in_buffer(std::streambuf& sb, char* field, std::size_t size, std::size_t& length) {
    const char* next = GetArea::next(sb);
    const std::size_t left = GetArea::left(sb);
    if (size == 0 || left > block_most) return false;
    std::size_t k = 0;
    for (;;) {
        if (left - k < 8) return false;
        const std::size_t z = line_end_or_nul(next + k);
        k += z;
        if (z < 8) break;
        if (k >= size) return false;
    }
    // The line end may be the byte after a full field (size - 1 bytes).
    if (k >= size || next[k] != '\n') return false;
    std::memcpy(field, next, k);
    GetArea::skip(sb, k + 1);
    if (k > 0 && next[k - 1] == '\r') --k;  // the CR of a CR LF line end
    field[k] = '\0';
    length = k;
    return true;
}

}  // namespace

void at_end_of_input(void (*closing_road)()) { closing = closing_road; }

void end_of_input() {
    if (closing) {
        auto road = closing;
        closing = nullptr;  // a closing road that reads again must not loop
        road();
    }
    std::exit(0);
}

bool get_word(std::istream& in, char* field, std::size_t size) {
    std::istream::sentry ok(in);  // skips leading white space
    if (!ok) {
        if (size > 0) field[0] = '\0';
        return false;
    }
    std::streambuf* sb = in.rdbuf();
    std::size_t n = 0;
    bool cut = false;
    constexpr auto eof = std::char_traits<char>::eof();
    int c = sb->sgetc();
    while (c != eof && !is_space(c)) {
        if (cut) {
            // the rest of an over-long word, dropped
        } else if (n + 1 < size) {
            field[n++] = static_cast<char>(c);
        } else {
            cut = true;
            if (n > 0 && typed_text_is_utf8(in)) n = utf8_cut(field, n, static_cast<char>(c));
        }
        c = sb->snextc();
    }
    if (size > 0) field[n] = '\0';
    if (c == eof) in.setstate(std::ios::eofbit);
    return true;
}

bool get_line(std::istream& in, char* field, std::size_t size) {
    std::size_t length;
    return get_line(in, field, size, length);
}

bool get_line(std::istream& in, char* field, std::size_t size, std::size_t& length) {
    // The line is taken from the stream buffer's get area a block at a time:
    // one scan for the line end and one copy per block rather than the
    // stream's getline with its count and state bookkeeping per line.
    // What the stream's sentry does for a read that keeps white space, here
    // where it costs no call: the tied stream flushed, a failed stream left.
    if (in.good() && in.tie()) in.tie()->flush();
    if (!in.good()) {
        in.setstate(std::ios::failbit);
        if (size > 0) field[0] = '\0';
        length = 0;
        return false;
    }
    std::streambuf& sb = *in.rdbuf();
    if (whole_line_in_buffer(sb, field, size, length)) return true;
    constexpr auto eof = std::char_traits<char>::eof();
    const std::size_t room = size > 0 ? size - 1 : 0;
    std::size_t stored = 0;
    bool ended = false;  // by its line end, which is consumed
    bool at_end = false;
    bool cut = false;
    char after_cut = 0;  // the first byte cut off
    for (;;) {
        const char* next = GetArea::next(sb);
        std::size_t left = GetArea::left(sb);
        if (left == 0) {
            const int c = sb.sgetc();
            if (c == eof) {
                at_end = true;
                break;
            }
            next = GetArea::next(sb);
            left = GetArea::left(sb);
            if (left == 0) {
                // A buffer that keeps no get area: a character at a time.
                if (c == '\n') {
                    sb.sbumpc();
                    ended = true;
                    break;
                }
                if (stored == room) {
                    cut = true;
                    after_cut = static_cast<char>(c);
                    break;
                }
                field[stored++] = static_cast<char>(c);
                sb.sbumpc();
                continue;
            }
        }
        if (stored == room) {
            // The field is full: the line ends here or is cut.
            if (*next == '\n') {
                GetArea::skip(sb, 1);
                ended = true;
            } else {
                cut = true;
                after_cut = *next;
            }
            break;
        }
        const std::size_t take = std::min({left, room - stored, block_most});
        if (const auto* end = static_cast<const char*>(std::memchr(next, '\n', take))) {
            const auto n = static_cast<std::size_t>(end - next);
            std::memcpy(field + stored, next, n);
            stored += n;
            GetArea::skip(sb, n + 1);
            ended = true;
            break;
        }
        std::memcpy(field + stored, next, take);
        stored += take;
        GetArea::skip(sb, take);
    }
    if (cut && stored > 0 && typed_text_is_utf8(in)) stored = utf8_cut(field, stored, after_cut);
    if (size > 0) field[stored] = '\0';
    // A NUL typed in the line ends its text.
    const auto* nul = stored > 0 ? static_cast<const char*>(std::memchr(field, '\0', stored)) : nullptr;
    length = nul ? static_cast<std::size_t>(nul - field) : stored;
    if (cut) {
        // The rest of an over-long line, its line end included, is dropped;
        // a CR of it stays in the field as it was stored.
        in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
        return true;
    }
    if (at_end) in.setstate(stored == 0 && !ended ? std::ios::eofbit | std::ios::failbit : std::ios::eofbit);
    if (stored == 0 && !ended) return false;  // nothing before the end of input: no line at all
    // The CR of a CR LF line end.
    if (stored > 0 && field[stored - 1] == '\r') {
        field[stored - 1] = '\0';
        if (length == stored) --length;
    }
    return true;
}

bool get_typed_line(std::istream& in, char* field, std::size_t size) { return get_line(in, field, size) && !in.eof(); }

bool get_typed_line(std::istream& in, char* field, std::size_t size, std::size_t& length) {
    return get_line(in, field, size, length) && !in.eof();
}

void read_word(char* field, std::size_t size) {
    if (!get_word(std::cin, field, size)) end_of_input();
}

void read_line(char* field, std::size_t size) {
    if (!get_line(std::cin, field, size)) end_of_input();
}

void read_typed_line(char* field, std::size_t size) {
    if (!get_typed_line(std::cin, field, size)) end_of_input();
}

void drop_char() {
    const int dropped = std::cin.get();
    if (dropped == std::char_traits<char>::eof()) end_of_input();
    if (dropped == '\r' && std::cin.peek() == '\n') std::cin.get();
}

char read_char() {
    char c;
    if (!(std::cin >> c)) end_of_input();
    return c;
}

std::size_t read_character(char (&bytes)[4]) {
    bytes[0] = read_char();
    std::size_t n = 1;
    if (!typed_text_is_utf8(std::cin)) return n;
    // Only the continuation bytes its lead byte announces belong to it.
    const std::size_t size = utf8_lead_size(bytes[0]);
    while (n < size) {
        const int c = std::cin.peek();
        if (c == std::char_traits<char>::eof() || !utf8_continuation(static_cast<char>(c))) break;
        bytes[n++] = static_cast<char>(std::cin.get());
    }
    return n;
}

template <class T>
T read_number(std::string_view prompt) {
    std::cout << prompt;
    for (;;) {
        T value{};
        if (std::cin >> value) return value;
        if (std::cin.eof()) end_of_input();
        std::cin.clear();
        discard_line();
        std::cout << prompt;
    }
}

template std::int32_t read_number<std::int32_t>(std::string_view);
template std::int64_t read_number<std::int64_t>(std::string_view);

void discard_line() { std::cin.ignore(std::numeric_limits<std::streamsize>::max(), '\n'); }

}  // namespace platform
