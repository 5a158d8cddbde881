// Console text put together in a fixed buffer and handed to its stream in
// large pieces.
//
// Each stream insertion goes through a sentry, the locale's facets and a
// virtual call, so a listing of a million records that writes each field
// through its own insertion spends most of its run there. Putting a
// record's text together here first gives the same bytes without that.
//
// A record goes in through one put() of all its pieces: the buffer makes
// room for the most they can take, from the pieces themselves, and writes
// them one after the other. Nothing is ever cut.
#pragma once

#include <charconv>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/record.hpp"
#include "platform/stdio.hpp"

namespace platform {

// A piece in a field of `width` columns, padded with blanks after it (Left)
// or before it (Right), as std::setw with std::left or std::right pads it;
// a longer piece is written whole.
struct Left {
    std::string_view text;
    std::size_t width;
};
struct Right {
    std::string_view text;
    std::size_t width;
};

// The pieces put() takes, each with the most bytes it can take and the way
// it is written at `to`, which has that room; each gives the end of what it
// wrote.
namespace text_pieces {

// A string: its bytes.
inline std::size_t most(std::string_view text) { return text.size(); }
inline char* write(char* to, std::string_view text) {
    std::memcpy(to, text.data(), text.size());
    return to + text.size();
}

// A character array, a record's field: its text up to its NUL, or the whole
// array when it holds none (a foreign record), never past it
// (platform::field_text). Its bytes are copied at a fixed size, in a few
// moves and with no call, and only its text counted: the whole of an array
// of up to 64 bytes, the first 64 of a longer one, whose text is mostly
// shorter (the rest, when it is not, in a second copy). A literal is best
// given as a string ("..."sv), whose length is known while compiling.
template <std::size_t M>
constexpr std::size_t most(const char (&)[M]) {
    return M;
}
template <std::size_t M>
char* write(char* to, const char (&text)[M]) {
    const std::string_view shown = field_text(text);
    if constexpr (M > 64) {
        std::memcpy(to, text, 64);
        if (shown.size() > 64) std::memcpy(to + 64, text + 64, shown.size() - 64);
        return to + shown.size();
    } else {
        std::memcpy(to, text, M);
        return to + shown.size();
    }
}

// One character.
constexpr std::size_t most(char) { return 1; }
inline char* write(char* to, char c) {
    *to = c;
    return to + 1;
}

// An integer in decimal, with a minus sign if negative, as `<<` writes one
// with no width set, by std::to_chars. Numbers of up to eight digits, those
// of records (ages, prices, record numbers), are written here two digits at
// a time without a call: kept because the listings' figures in script/bench
// need it (a call to std::to_chars for each number was a tenth of the
// staffbook list, and took it over its bound).
template <class T>
concept Integer = std::integral<T> && !std::same_as<T, bool> && (sizeof(T) > 1);
template <Integer T>
constexpr std::size_t most(T) {
    return 20;
}
inline constexpr char digit_pairs[201] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";
// Made part of put() like the other pieces: a call for each of flightdesk's
// three numbers cost a thirtieth of its list's instructions.
template <Integer T>
[[gnu::always_inline]] inline char* write(char* to, T number) {
    if (number < 0 || number >= 100000000) return std::to_chars(to, to + 20, number).ptr;
    auto n = static_cast<std::uint32_t>(number);
    const unsigned digits = n < 100       ? (n < 10 ? 1 : 2)
                            : n < 10000   ? (n < 1000 ? 3 : 4)
                            : n < 1000000 ? (n < 100000 ? 5 : 6)
                                          : (n < 10000000 ? 7 : 8);
    char* const end = to + digits;
    char* at = end;
    for (; n >= 100; n /= 100) {
        at -= 2;
        std::memcpy(at, digit_pairs + n % 100 * 2, 2);
    }
    if (n >= 10) {
        std::memcpy(at - 2, digit_pairs + n * 2, 2);
    } else {
        at[-1] = static_cast<char>('0' + n);
    }
    return end;
}

inline std::size_t most(const Left& piece) { return piece.text.size() > piece.width ? piece.text.size() : piece.width; }
inline char* write(char* to, const Left& piece) {
    to = write(to, piece.text);
    if (piece.text.size() >= piece.width) return to;
    std::memset(to, ' ', piece.width - piece.text.size());
    return to + (piece.width - piece.text.size());
}
inline std::size_t most(const Right& piece) { return most(Left{piece.text, piece.width}); }
inline char* write(char* to, const Right& piece) {
    if (piece.text.size() < piece.width) {
        std::memset(to, ' ', piece.width - piece.text.size());
        to += piece.width - piece.text.size();
    }
    return write(to, piece.text);
}

}  // namespace text_pieces

template <std::size_t N>
class TextBuffer {
public:
    // Text for `stream`, shown record by record when that stream is a
    // terminal (see end_record).
    explicit TextBuffer(std::ostream& stream) : out_(stream), terminal_(is_terminal(stream)) {}
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;

    // Writes the pieces one after the other (see text_pieces: strings,
    // character arrays, characters, integers, Left and Right). What is
    // buffered is sent on first when they might not fit. Always made part of
    // its caller, where the sizes of the strings given are known, so that
    // each is copied in a few moves rather than by a call.
    template <class... Pieces>
    [[gnu::always_inline]] void put(const Pieces&... pieces) {
        using text_pieces::most, text_pieces::write;
        const std::size_t room = (most(pieces) + ...);
        if (room > N - size_) {
            write_out();
            if (room > N) {
                // More than the whole buffer (a long string among them):
                // each piece goes to the stream on its own.
                (write_alone(pieces), ...);
                return;
            }
        }
        char* to = text_ + size_;
        ((to = write(to, pieces)), ...);
        size_ = static_cast<std::size_t>(to - text_);
    }

    // Hands what is buffered to the stream.
    void write_out() {
        if (size_ > 0) out_.write(text_, static_cast<std::streamsize>(size_));
        size_ = 0;
    }

    // Hands what is buffered to the stream and flushes it.
    void finish() {
        write_out();
        out_.flush();
    }

    // One record of a listing is complete. A terminal shows it at once; a
    // pipe or a file gets the records in large blocks, which reads the same.
    void end_record() {
        if (terminal_) finish();
    }

private:
    template <class Piece>
    void write_alone(const Piece& piece) {
        std::string text(text_pieces::most(piece), '\0');
        text.resize(static_cast<std::size_t>(text_pieces::write(text.data(), piece) - text.data()));
        out_.write(text.data(), static_cast<std::streamsize>(text.size()));
    }

    std::ostream& out_;
    bool terminal_;
    std::size_t size_ = 0;
    // Off the stack, which may be small (`ulimit -s`); left unfilled, as
    // only what put() wrote is ever read.
    std::unique_ptr<char[]> text_owned_ = std::make_unique_for_overwrite<char[]>(N);
    char* const text_ = text_owned_.get();
};

}  // namespace platform
