#include "platform/input.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>

#include "platform/codeset.hpp"
#include "platform/utf8.hpp"

namespace platform {
namespace {

void (*closing)() = nullptr;

// Whether typed text is UTF-8: -1 until asked, as the locale is read only
// then.
int typed_utf8 = -1;

// A piece taken at once stays within what gbump moves.
constexpr std::size_t piece_most = std::numeric_limits<int>::max() - 1;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// get_number_word_number's record of the usual shape, read from the text
// ahead in `sb`: a number of at most nine digits, a word, a number of
// digits with or without a fraction, each one ending before that text
// does. Then the stream's own extraction would read the same values:
// from_chars and the stream's strtod both round correctly. False, with
// nothing read, for anything else.
bool scan_plain_record(std::streambuf& sb, std::int32_t& number, char* word, std::size_t size, double& value) {
    const std::string_view ahead = StreamText::ahead(sb);
    const char* p = ahead.data();
    const char* const e = p + ahead.size();
    while (p < e && is_space(*p)) ++p;
    const char* const number_at = p;
    if (p < e && *p == '-') ++p;
    const char* const digits = p;
    while (p < e && is_digit(*p)) ++p;
    if (p == digits || p - digits > 9 || p == e) return false;
    std::from_chars(number_at, p, number);
    while (p < e && is_space(*p)) ++p;
    const char* const word_at = p;
    while (p < e && !is_space(*p)) ++p;
    if (p == word_at || p == e) return false;
    const std::size_t kept = std::min(static_cast<std::size_t>(p - word_at), size - 1);
    while (p < e && is_space(*p)) ++p;
    const char* const value_at = p;
    if (p < e && *p == '-') ++p;
    const char* const whole = p;
    while (p < e && is_digit(*p)) ++p;
    if (p == whole) return false;
    if (p < e && *p == '.') {
        const char* const fraction = ++p;
        while (p < e && is_digit(*p)) ++p;
        if (p == fraction) return false;
    }
    if (p == e || !is_space(*p)) return false;
    std::from_chars(value_at, p, value);
    std::memcpy(word, word_at, kept);
    word[kept] = '\0';
    StreamText::take(sb, static_cast<std::size_t>(p - ahead.data()));
    return true;
}

}  // namespace

Cut typed_cut() {
    if (typed_utf8 < 0) typed_utf8 = terminal_codeset() == "UTF-8" ? 1 : 0;
    return typed_utf8 == 1 ? Cut::utf8 : Cut::bytes;
}

void typed_text_is_windows_1251() { typed_utf8 = 0; }

void at_end_of_input(void (*closing_road)()) { closing = closing_road; }

void end_of_input() {
    if (closing) {
        auto road = closing;
        closing = nullptr;  // a closing road that reads again must not loop
        road();
    }
    std::exit(0);
}

bool get_word(std::istream& in, char* field, std::size_t size, Cut rule) {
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
            if (n > 0 && rule == Cut::utf8) n = utf8_cut(field, n, static_cast<char>(c));
        }
        c = sb->snextc();
    }
    if (size > 0) field[n] = '\0';
    if (c == eof) in.setstate(std::ios::eofbit);
    return true;
}

bool get_number_word_number(std::istream& in, std::int32_t& number, char* word, std::size_t size, double& value) {
    if (in.good() && size > 0 && scan_plain_record(*in.rdbuf(), number, word, size, value)) return true;
    in >> number;
    get_word(in, word, size);
    in >> value;
    return !in.fail();
}

bool get_line(std::istream& in, char* field, std::size_t size, Cut rule) {
    // The line is taken from the stream buffer's text ahead a piece at a
    // time, one memchr for the line end and one copy per piece, rather than
    // through the stream's getline with its count and state bookkeeping per
    // line. What the stream's sentry does for a read that keeps white space,
    // here where it costs no call: the tied stream flushed, a failed stream
    // left.
    if (in.good() && in.tie()) in.tie()->flush();
    if (!in.good()) {
        in.setstate(std::ios::failbit);
        if (size > 0) field[0] = '\0';
        return false;
    }
    std::streambuf& sb = *in.rdbuf();
    constexpr auto eof = std::char_traits<char>::eof();
    const std::size_t room = size > 0 ? size - 1 : 0;
    std::size_t stored = 0;
    bool ended = false;  // by its line end, which is consumed
    bool at_end = false;
    bool cut = false;
    char after_cut = 0;  // the first byte cut off
    for (;;) {
        std::string_view ahead = StreamText::ahead(sb);
        char one = 0;
        if (ahead.empty()) {
            const int c = sb.sgetc();
            if (c == eof) {
                at_end = true;
                break;
            }
            ahead = StreamText::ahead(sb);
            if (ahead.empty()) {
                // A buffer that keeps no get area: a character at a time.
                one = static_cast<char>(c);
                ahead = {&one, 1};
            }
        }
        const auto take = [&](std::size_t n) {
            if (ahead.data() == &one) {
                sb.sbumpc();
            } else {
                StreamText::take(sb, n);
            }
        };
        if (stored == room) {
            // The field is full: the line ends here or is cut.
            if (ahead[0] == '\n') {
                take(1);
                ended = true;
            } else {
                cut = true;
                after_cut = ahead[0];
            }
            break;
        }
        const std::size_t n = std::min({ahead.size(), room - stored, piece_most});
        const auto* line_end = static_cast<const char*>(std::memchr(ahead.data(), '\n', n));
        const std::size_t k = line_end ? static_cast<std::size_t>(line_end - ahead.data()) : n;
        std::memcpy(field + stored, ahead.data(), k);
        stored += k;
        if (line_end) {
            take(k + 1);
            ended = true;
            break;
        }
        take(k);
    }
    if (cut && stored > 0 && rule == Cut::utf8) stored = utf8_cut(field, stored, after_cut);
    if (size > 0) field[stored] = '\0';
    if (cut) {
        // The rest of an over-long line, its line end included, is dropped;
        // a CR of it stays in the field as it was stored.
        in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
        return true;
    }
    if (at_end) in.setstate(stored == 0 && !ended ? std::ios::eofbit | std::ios::failbit : std::ios::eofbit);
    if (stored == 0 && !ended) return false;  // nothing before the end of input: no line at all
    if (stored > 0 && field[stored - 1] == '\r') field[stored - 1] = '\0';  // the CR of a CR LF line end
    return true;
}

bool get_typed_line(std::istream& in, char* field, std::size_t size, Cut rule) {
    return get_line(in, field, size, rule) && !in.eof();
}

void read_word(char* field, std::size_t size) {
    if (!get_word(std::cin, field, size, typed_cut())) end_of_input();
}

void read_line(char* field, std::size_t size) {
    if (!get_line(std::cin, field, size, typed_cut())) end_of_input();
}

void read_typed_line(char* field, std::size_t size) {
    if (!get_typed_line(std::cin, field, size, typed_cut())) end_of_input();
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
    if (typed_cut() != Cut::utf8) return n;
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
