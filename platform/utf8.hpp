// UTF-8, the one place the tree reads and writes it: how many bytes a
// character takes, where a cut to a field falls so that none is cut in two,
// the decoder of literals and typed text, and the encoder of code points.
// All usable while compiling.
#pragma once

#include <cstddef>

namespace platform {

// True for the bytes that go on a character begun before them.
constexpr bool utf8_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The bytes a character takes by its first byte: 2 to 4 for a lead byte,
// otherwise 1 (ASCII, or a byte that begins no character, taken alone).
constexpr std::size_t utf8_lead_size(char c) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0xC2 && b <= 0xDF) return 2;
    if (b >= 0xE0 && b <= 0xEF) return 3;
    if (b >= 0xF0 && b <= 0xF4) return 4;
    return 1;
}

// The bytes of the character at the start of `text` (`n` > 0 bytes there):
// those its lead byte announces when they all follow it, otherwise 1.
constexpr std::size_t utf8_size(const char* text, std::size_t n) {
    const std::size_t size = utf8_lead_size(text[0]);
    if (size > n) return 1;
    for (std::size_t k = 1; k < size; ++k)
        if (!utf8_continuation(text[k])) return 1;
    return size;
}

// The house rule's cut of a word or line longer than its field, for UTF-8
// text: of the `room` bytes stored, how many stay, `next` being the first
// byte cut off. All of them, unless the cut falls inside a character: then
// it falls before that character, so no half of one is stored.
constexpr std::size_t utf8_cut(const char* stored, std::size_t room, char next) {
    if (!utf8_continuation(next)) return room;
    // The character's lead byte lies at most three bytes back.
    for (std::size_t back = 1; back <= 3 && back <= room; ++back) {
        const char c = stored[room - back];
        if (utf8_continuation(c)) continue;
        return utf8_lead_size(c) > back ? room - back : room;
    }
    return room;
}

// What utf8_next gives for bytes that are no character, and for bytes that
// end inside one when more are to come.
inline constexpr char32_t utf8_malformed = 0xFFFFFFFF;
inline constexpr char32_t utf8_unfinished = 0xFFFFFFFE;

// Decodes the UTF-8 character at s[i] (n bytes available) and advances i
// past it. The one decoder of the tree, for literals at compile time and
// for typed text alike, and strict: an overlong form, a surrogate, a code
// point beyond U+10FFFF, a lone continuation byte or a missing one is
// utf8_malformed, and advances i by one byte only, so each byte that starts
// no character is counted on its own. When the bytes end inside what may
// still be a character and `more_to_come` is set, the result is
// utf8_unfinished and i stays where it was.
constexpr char32_t utf8_next(const char* s, std::size_t n, std::size_t& i, bool more_to_come = false) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    // Two bytes, Cyrillic among them, the most common case by far.
    if (b0 >= 0xC2 && b0 <= 0xDF && i + 1 < n && utf8_continuation(s[i + 1])) {
        const char32_t cp = char32_t(b0 & 0x1F) << 6 | (static_cast<unsigned char>(s[i + 1]) & 0x3F);
        i += 2;
        return cp;
    }
    // A lead byte's size says how many bits it carries and the least code
    // point of that size (anything less is an overlong form).
    const std::size_t len = utf8_lead_size(s[i]);
    if (len == 1) {
        ++i;
        return utf8_malformed;
    }
    constexpr char32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
    char32_t cp = b0 & (0x7F >> len);
    const std::size_t have = n - i;
    std::size_t k = 1;
    for (; k < len && k < have && utf8_continuation(s[i + k]); ++k)
        cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    if (k == have && k < len && more_to_come) return utf8_unfinished;
    if (k < len || cp < least[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return utf8_malformed;
    }
    i += len;
    return cp;
}

// The most bytes utf8_encode writes.
inline constexpr std::size_t utf8_most = 4;

// Writes the UTF-8 form of the code point `cp` (at most U+10FFFF, no
// surrogate) at `to`, which has room for utf8_most bytes; returns how many
// bytes it took.
constexpr std::size_t utf8_encode(char32_t cp, char* to) {
    if (cp < 0x80) {
        to[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        to[0] = static_cast<char>(0xC0 | cp >> 6);
        to[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        to[0] = static_cast<char>(0xE0 | cp >> 12);
        to[1] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        to[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    to[0] = static_cast<char>(0xF0 | cp >> 18);
    to[1] = static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    to[2] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    to[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

}  // namespace platform
