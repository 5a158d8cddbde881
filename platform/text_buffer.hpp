// Console text put together in a fixed buffer and handed to its stream in
// one write.
//
// A stream insertion costs a few hundred instructions (a sentry, the
// locale's facets, a virtual call), so a listing of a million records that
// writes each field through its own insertion spends most of its run there.
// Putting a record's lines together first and writing them at once gives
// the same bytes for a fraction of that. Nothing is ever cut: a piece that
// does not fit sends what is buffered on first.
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

template <std::size_t N>
struct TextBuffer {
    static_assert(N >= 20, "room for any integer");
    std::ostream& out;
    char text[N];
    std::size_t size = 0;

    explicit TextBuffer(std::ostream& stream) : out(stream) {}
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;

    void put(std::string_view piece) {
        if (piece.size() > N - size) {
            write_out();
            if (piece.size() > N) {
                out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
                return;
            }
        }
        std::memcpy(text + size, piece.data(), piece.size());
        size += piece.size();
    }

    // In decimal, with a minus sign if negative: what `<<` writes for an
    // integer with no width set.
    void put_number(std::int64_t number) {
        if (N - size < 20) write_out();
        size = static_cast<std::size_t>(std::to_chars(text + size, text + N, number).ptr - text);
    }

    // The text of a fixed-size field: up to its NUL, or the whole field when
    // it holds none (platform::field_text), copied as it is scanned.
    void put_field(const char* field, std::size_t field_size) {
        if (field_size > N - size) {
            write_out();
            if (field_size > N) {
                put(field_text(field, field_size));
                return;
            }
        }
        char* to = text + size;
        for (std::size_t i = 0; i < field_size && field[i] != '\0'; ++i) *to++ = field[i];
        size = static_cast<std::size_t>(to - text);
    }
    template <std::size_t M>
    void put_field(const char (&field)[M]) { put_field(field, M); }

    void put_blanks(std::size_t count) {
        while (count > 0) {
            if (size == N) write_out();
            const std::size_t n = count < N - size ? count : N - size;
            std::memset(text + size, ' ', n);
            size += n;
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
        if (size > 0) out.write(text, static_cast<std::streamsize>(size));
        size = 0;
    }

    // Hands what is buffered to the stream and flushes it.
    void finish() {
        write_out();
        out.flush();
    }

    // One record of a listing is complete. A terminal shows it at once; a
    // pipe or a file gets the records in large blocks, which reads the same.
    void end_record() {
        if (stdout_is_terminal()) finish();
    }
};

}  // namespace platform
