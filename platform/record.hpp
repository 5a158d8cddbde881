// Pieces of the fixed-size binary records: little-endian integers and
// bounded text fields, the same on every host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <utility>

namespace platform {

inline void put_le32(unsigned char* at, std::int32_t value) {
    const auto v = static_cast<std::uint32_t>(value);
    at[0] = static_cast<unsigned char>(v);
    at[1] = static_cast<unsigned char>(v >> 8);
    at[2] = static_cast<unsigned char>(v >> 16);
    at[3] = static_cast<unsigned char>(v >> 24);
}

inline void put_le64(unsigned char* at, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

// The one little-endian reader: an integer of sizeof(T) bytes, of any
// type, signed as two's complement.
template <class T>
constexpr T get_le(const unsigned char* at) {
    // Written out byte by byte in one expression, which the compiler makes
    // one load on a little-endian host (a loop it kept as a loop).
    using U = std::make_unsigned_t<T>;
    return [at]<std::size_t... I>(std::index_sequence<I...>) {
        return static_cast<T>((static_cast<U>(static_cast<U>(at[I]) << (8 * I)) | ...));
    }
    (std::make_index_sequence<sizeof(T)>());
}

inline std::int32_t get_le32(const unsigned char* at) { return get_le<std::int32_t>(at); }

// The text of a field: up to its NUL, or the whole field when a foreign
// record holds none, never past it.
inline std::string_view field_text(const char* field, std::size_t size) {
    const void* nul = std::memchr(field, '\0', size);
    return {field, nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - field) : size};
}
template <std::size_t N>
std::string_view field_text(const char (&field)[N]) {
    return field_text(field, N);
}

// Copies a string into a field, cut to fit, with every byte after its NUL zero.
inline void set_field(char* field, std::size_t size, std::string_view text) {
    const std::size_t n = text.size() < size ? text.size() : size - 1;
    std::memcpy(field, text.data(), n);
    std::memset(field + n, 0, size - n);
}
template <std::size_t N>
void set_field(char (&field)[N], std::string_view text) {
    set_field(field, N, text);
}

}  // namespace platform
