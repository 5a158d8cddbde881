// Windows-1251 text made at compile time from UTF-8 source literals.
//
// Sources are UTF-8; the Bulgarian programs must write Windows-1251 bytes.
// cp1251("...") converts a literal while compiling, the same under every
// compiler, and refuses to compile a character that Windows-1251 lacks.
#pragma once

#include <cstddef>
#include <ostream>
#include <string_view>

#include "platform/utf8.hpp"

namespace console {

// Code points of the bytes 0x80-0xBF; 0x98 has none (0). The bytes
// 0xC0-0xFF are the Cyrillic letters А-я, U+0410-U+044F, in order.
inline constexpr char32_t cp1251_high[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
};
inline constexpr unsigned char cp1251_first_letter = 0xC0;
inline constexpr char32_t cp1251_letters = 0x0410;  // А, the code point of 0xC0

// The code point a Windows-1251 byte stands for; 0 for the byte 0x98.
constexpr char32_t cp1251_code_point(unsigned char byte) {
    if (byte < 0x80) return char32_t(byte);
    if (byte >= cp1251_first_letter) return cp1251_letters + (byte - cp1251_first_letter);
    return cp1251_high[byte - 0x80];
}

// The Windows-1251 byte of a code point, or -1 when it has none.
constexpr int cp1251_byte(char32_t cp) {
    if (cp < 0x80) return int(cp);
    if (cp >= cp1251_letters && cp < cp1251_letters + (0x100 - cp1251_first_letter))
        return cp1251_first_letter + int(cp - cp1251_letters);
    for (int i = 0; i < 64; ++i)
        if (cp1251_high[i] == cp && cp != 0) return 0x80 + i;
    return -1;
}

template <std::size_t N>
struct Cp1251Text {
    char bytes[N]{};
    std::size_t size = 0;

    constexpr std::string_view view() const { return {bytes, size}; }
    constexpr operator std::string_view() const { return view(); }
    constexpr const char* c_str() const { return bytes; }
};

// Never defined: reaching it while compiling makes the literal an error.
void literal_has_a_character_that_windows_1251_lacks();

template <std::size_t N>
consteval Cp1251Text<N> cp1251(const char (&utf8)[N]) {
    Cp1251Text<N> text;
    std::size_t i = 0;
    while (i + 1 < N) {
        const char32_t cp = platform::utf8_next(utf8, N - 1, i);
        const int byte = cp == platform::utf8_malformed ? -1 : cp1251_byte(cp);
        if (byte < 0) literal_has_a_character_that_windows_1251_lacks();
        text.bytes[text.size++] = static_cast<char>(byte);
    }
    return text;
}

template <std::size_t N>
std::ostream& operator<<(std::ostream& os, const Cp1251Text<N>& text) {
    return os.write(text.bytes, static_cast<std::streamsize>(text.size));
}

}  // namespace console
