// Console text put together in a fixed buffer and handed to its stream in
// one write.
//
// Each stream insertion goes through a sentry, the locale's facets and a
// virtual call, so a listing of a million records that writes each field
// through its own insertion spends most of its run there. Putting a
// record's lines together first and writing them at once gives the same
// bytes without that. Nothing is ever cut: a piece that does not fit sends
// what is buffered on first.
//
// A record of bounded size is best written through reserve() and commit():
// one check for room, then each piece copied through a local pointer with
// the append_* helpers, so nothing is re-read from the buffer between them.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string_view>

#include "platform/record.hpp"
#include "platform/stdio.hpp"

namespace platform {

// The append_* helpers write at `to`, which must have room, and return the
// end of what they wrote.
inline char* append(char* to, std::string_view piece) {
    std::memcpy(to, piece.data(), piece.size());
    return to + piece.size();
}

// At most 20 bytes: in decimal, with a minus sign if negative, as `<<`
// writes an integer with no width set. Numbers below 10000, most of those
// in records (ages, prices, counts), are written here without a call.
inline char* append_number(char* to, std::int64_t number) {
    if (number < 0 || number >= 10000) return std::to_chars(to, to + 20, number).ptr;
    const auto n = static_cast<unsigned>(number);
    const unsigned digits = n < 10 ? 1 : n < 100 ? 2 : n < 1000 ? 3 : 4;
    unsigned rest = n;
    for (unsigned i = digits; i-- > 0;) {
        to[i] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    }
    return to + digits;
}

// The text of a fixed-size field (platform::field_text): at most
// `field_size` bytes.
inline char* append_field(char* to, const char* field, std::size_t field_size) {
    return append(to, field_text(field, field_size));
}

// The same for a field whose size is known here: a short field is copied
// whole, as a fixed-size copy does it in a few moves, a long one sixteen
// bytes at a time, and the text's end is found eight bytes at a time; `to`
// needs room for all M bytes.
template <std::size_t M>
char* append_field(char* to, const char (&field)[M]) {
    if constexpr (M > 64) {
        // A long field: its text, sixteen bytes at a time.
        const std::size_t n = text_length(field, M);
        std::size_t k = 0;
        for (; k + 16 <= n || (k < n && k + 16 <= M); k += 16) std::memcpy(to + k, field + k, 16);
        for (; k < n; ++k) to[k] = field[k];
        return to + n;
    } else {
        std::memcpy(to, field, M);
        return to + text_length(field, M);
    }
}

template <std::size_t N>
class TextBuffer {
    static_assert(N >= 20, "room for any integer");

public:
    // Text for `stream`, shown record by record when that stream is a
    // terminal (see end_record).
    explicit TextBuffer(std::ostream& stream) : out_(stream), terminal_(is_terminal(stream)) {}
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;

    // Room for `n` bytes (at most N), sending what is buffered on first when
    // it is short of it. What is written there counts once commit() is given
    // its end.
    char* reserve(std::size_t n) {
        if (n > N - size_) write_out();
        return text_ + size_;
    }
    void commit(const char* end) { size_ = static_cast<std::size_t>(end - text_); }

    void put(std::string_view piece) {
        if (piece.size() > N - size_) {
            write_out();
            if (piece.size() > N) {
                out_.write(piece.data(), static_cast<std::streamsize>(piece.size()));
                return;
            }
        }
        commit(append(text_ + size_, piece));
    }

    void put_number(std::int64_t number) { commit(append_number(reserve(20), number)); }

    void put_blanks(std::size_t count) {
        while (count > 0) {
            if (size_ == N) write_out();
            const std::size_t n = count < N - size_ ? count : N - size_;
            std::memset(text_ + size_, ' ', n);
            size_ += n;
            count -= n;
        }
    }

    // A piece in a field of `width` columns, padded with blanks after it
    // (left) or before it (right), as std::setw with std::left or std::right
    // does; a longer piece is written whole.
    void put_left(std::string_view piece, std::size_t width) {
        put(piece);
        if (piece.size() < width) put_blanks(width - piece.size());
    }
    void put_right(std::string_view piece, std::size_t width) {
        if (piece.size() < width) put_blanks(width - piece.size());
        put(piece);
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
    std::ostream& out_;
    bool terminal_;
    std::size_t size_ = 0;
    char text_[N];
};

}  // namespace platform
