// UTF-8 characters in typed text: how many bytes one takes, and where a cut
// to a field falls so that none is cut in two.
#pragma once

#include <cstddef>

namespace platform {

// True for the bytes that go on a character begun before them.
inline bool utf8_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The bytes a character takes by its first byte: 2 to 4 for a lead byte,
// otherwise 1 (ASCII, or a byte that begins no character, taken alone).
inline std::size_t utf8_lead_size(char c) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0xC2 && b <= 0xDF) return 2;
    if (b >= 0xE0 && b <= 0xEF) return 3;
    if (b >= 0xF0 && b <= 0xF4) return 4;
    return 1;
}

// The bytes of the character at the start of `text` (`n` > 0 bytes there):
// those its lead byte announces when they all follow it, otherwise 1.
inline std::size_t utf8_size(const char* text, std::size_t n) {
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
inline std::size_t utf8_cut(const char* stored, std::size_t room, char next) {
    if (!utf8_continuation(next)) return room;
    // The character's lead byte lies at most three bytes back.
    for (std::size_t back = 1; back <= 3 && back <= room; ++back) {
        const char c = stored[room - back];
        if (utf8_continuation(c)) continue;
        return utf8_lead_size(c) > back ? room - back : room;
    }
    return room;
}

}  // namespace platform
