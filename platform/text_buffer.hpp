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

#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/record.hpp"
#include "platform/stdio.hpp"

namespace platform {

// The append_* helpers write at `to`, which must have room, and return the
// end of what they wrote.
inline char* append(char* to, std::string_view piece) {
    std::memcpy(to, piece.data(), piece.size());
    return to + piece.size();
}

// "00" to "99": two digits are written as one two-byte copy.
inline constexpr char digit_pairs[201] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// At most 20 bytes: in decimal, with a minus sign if negative, as `<<`
// writes an integer with no width set. Numbers of up to eight digits, those
// in records (ages, prices, counts, record numbers), are written here two
// digits at a time, without a call.
inline char* append_number(char* to, std::int64_t number) {
    if (number < 0 || number >= 100000000) return std::to_chars(to, to + 20, number).ptr;
    auto n = static_cast<std::uint32_t>(number);
    const unsigned digits = n < 100       ? (n < 10 ? 1 : 2)
                            : n < 10000   ? (n < 1000 ? 3 : 4)
                            : n < 1000000 ? (n < 100000 ? 5 : 6)
                                          : (n < 10000000 ? 7 : 8);
    char* const end = to + digits;
    char* at = end;
    while (n >= 100) {
        at -= 2;
        std::memcpy(at, digit_pairs + n % 100 * 2, 2);
        n /= 100;
    }
    if (n >= 10) {
        std::memcpy(at - 2, digit_pairs + n * 2, 2);
    } else {
        at[-1] = static_cast<char>('0' + n);
    }
    return end;
}

// The text of a fixed-size field (platform::field_text): at most
// `field_size` bytes.
inline char* append_field(char* to, const char* field, std::size_t field_size) {
    return append(to, field_text(field, field_size));
}

// Where the first zero byte lies among the eight at `at`: 0 to 7, or 8 when
// there is none.
inline std::size_t zero_in_word(const char* at) {
    return static_cast<std::size_t>(std::countr_zero(zero_marks(word_at(at)))) / 8;
}

// The zero bytes among the sixteen at `at`, as bits 0 to 15: one compare
// of all sixteen where the processor has one.
inline std::uint64_t zeros_in_16(const char* at) {
#if defined(__SSE2__)
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())));
#else
    std::uint64_t zeros = 0;
    for (int i = 0; i < 16; ++i) zeros |= std::uint64_t{at[i] == '\0'} << i;
    return zeros;
#endif
}

// The length of the text in a field of at least eight bytes whose size is
// known here. Up to 64 bytes, the zero bytes of the whole field are marked
// sixteen at a time (the last sixteen read where the field ends) and the
// first taken, with no branch on where it lies; a field of eight to fifteen
// bytes is looked at eight bytes at a time the same way.
template <std::size_t M>
std::size_t field_length(const char* field) {
    static_assert(M >= 8);
    if constexpr (M >= 16 && M <= 64) {
        std::uint64_t zeros = M < 64 ? std::uint64_t{1} << (M % 64) : 0;  // none: the whole field
        for (std::size_t k = 0; k + 16 <= M; k += 16) zeros |= zeros_in_16(field + k) << k;
        if constexpr (M % 16 != 0) zeros |= zeros_in_16(field + M - 16) << (M - 16);
        return static_cast<std::size_t>(std::countr_zero(zeros));
    } else {
        for (std::size_t k = 0; k + 8 <= M; k += 8)
            if (const std::size_t z = zero_in_word(field + k); z < 8) return k + z;
        if constexpr (M % 8 != 0) {
            if (const std::size_t z = zero_in_word(field + M - 8); z < 8) return M - 8 + z;
        }
        return M;
    }
}

// The same for a field whose size is known here: a short field is copied
// whole, as a fixed-size copy does it in a few moves; a long one, whose text
// is mostly short, has its first sixteen bytes copied and looked at first,
// then the rest sixteen bytes at a time. `to` needs room for all M bytes.
template <std::size_t M>
char* append_field(char* to, const char (&field)[M]) {
    if constexpr (M > 64) {
        std::memcpy(to, field, 16);
        if (const std::uint64_t zeros = zeros_in_16(field)) return to + std::countr_zero(zeros);
        const std::size_t n = text_length(field, M);
        std::size_t k = 16;
        for (; k + 16 <= n || (k < n && k + 16 <= M); k += 16) std::memcpy(to + k, field + k, 16);
        for (; k < n; ++k) to[k] = field[k];
        return to + n;
    } else if constexpr (M >= 8) {
        std::memcpy(to, field, M);
        return to + field_length<M>(field);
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

    // The most bytes one reserve() gives.
    static constexpr std::size_t room = N;

    // True when each record is shown as it ends (see end_record).
    bool each_record_shown() const { return terminal_; }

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
