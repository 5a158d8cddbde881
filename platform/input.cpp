#include "platform/input.hpp"

#include <cstdlib>
#include <iostream>
#include <limits>

namespace platform {
namespace {

void (*closing)() = nullptr;

bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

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
    constexpr auto eof = std::char_traits<char>::eof();
    int c = sb->sgetc();
    while (c != eof && !is_space(c)) {
        if (n + 1 < size) field[n++] = static_cast<char>(c);
        c = sb->snextc();
    }
    if (size > 0) field[n] = '\0';
    if (c == eof) in.setstate(std::ios::eofbit);
    return true;
}

bool get_line(std::istream& in, char* field, std::size_t size) {
    // The stream's own getline scans its buffer for the line end at once,
    // rather than a call per character.
    in.getline(field, static_cast<std::streamsize>(size));
    const std::streamsize got = in.gcount();
    // Failed with nothing at the end of input: no line at all. Failed
    // otherwise: the field is full and the line goes on; its rest is dropped.
    const bool cut = in.fail() && !in.eof();
    if (!cut && got == 0) return false;
    if (cut) {
        in.clear();
        in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
        return true;
    }
    // The CR of a CR LF line end; a line cut short keeps what it stored.
    auto n = static_cast<std::size_t>(in.eof() ? got : got - 1);
    if (n > 0 && field[n - 1] == '\r') field[--n] = '\0';
    return true;
}

bool get_typed_line(std::istream& in, char* field, std::size_t size) { return get_line(in, field, size) && !in.eof(); }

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
