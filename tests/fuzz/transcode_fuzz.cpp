// Fuzz target: the Windows-1251 console transcoders, both ways.
//   to the terminal  every program byte becomes the UTF-8 of its character
//                    ("?" for 0x98, which has none), however the text is cut
//                    into blocks;
//   from the terminal  typed UTF-8 becomes the Windows-1251 bytes of its
//                    characters, one "?" for each byte that starts no
//                    character and for each character Windows-1251 lacks; a
//                    character cut between two blocks is joined again. The
//                    UTF-8 decoder of our own must agree with iconv's, for
//                    every cut into blocks;
//   a Windows-1251 text sent to the terminal and typed back is the same text.
// Another codeset (ISO-8859-5) goes through iconv both ways without fault.
//
// Input: byte 0 seeds the cuts into blocks, the rest is the text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "console/cp1251.hpp"
#include "console/transcode.hpp"
#include "platform/stdio.hpp"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "mismatch: %s\n", what);
    std::abort();
}

// Made once: a codec keeps nothing from one text to the next once the end
// of input has been decoded.
platform::Codec& codec(const char* codeset) {
    static std::map<std::string, std::unique_ptr<platform::Codec>> made;
    auto& c = made[codeset];
    if (!c) c = console::make_windows_1251_codec(codeset);
    if (!c) fail(codeset);
    return *c;
}

// Cuts of a text into blocks, from a small seed: the same cuts each time.
class Cuts {
public:
    explicit Cuts(std::uint8_t seed) : state_(seed * 2654435761u + 1) {}
    std::size_t next(std::size_t left) {
        state_ = state_ * 1103515245u + 12345u;
        const std::size_t most = (state_ >> 16) % 4 == 0 ? 64 : 5;
        const std::size_t n = 1 + (state_ >> 8) % most;
        return n < left ? n : left;
    }

private:
    std::uint32_t state_;
};

// Each block is converted into one buffer kept from block to block, as the
// console's are, what it held before left in it, and from an offset of the
// block's own: the bytes before that offset must stay as they were.
class Scratch {
public:
    template <class Convert>
    void into(std::string& out, std::size_t offset, Convert convert) {
        if (buffer_.size() < offset) buffer_.resize(offset, '#');
        const std::string before = buffer_.substr(0, offset);
        const std::size_t end = convert(buffer_, offset);
        if (end < offset || end > buffer_.size()) fail("end outside the buffer");
        if (buffer_.compare(0, offset, before) != 0) fail("written before the offset");
        out.append(buffer_, offset, end - offset);
    }

private:
    std::string buffer_ = std::string(80, '#');
};

std::string encode_in_blocks(platform::Codec& codec, const std::string& text, std::uint8_t seed) {
    std::string out;
    Scratch scratch;
    Cuts cuts(seed);
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t n = cuts.next(text.size() - at);
        scratch.into(out, at % 3,
                     [&](std::string& b, std::size_t o) { return codec.encode(text.data() + at, n, b, o); });
        at += n;
    }
    return out;
}

std::string decode_in_blocks(platform::Codec& codec, const std::string& text, std::uint8_t seed) {
    std::string out;
    Scratch scratch;
    Cuts cuts(seed);
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t n = cuts.next(text.size() - at);
        scratch.into(out, at % 3,
                     [&](std::string& b, std::size_t o) { return codec.decode(text.data() + at, n, b, o, false); });
        at += n;
    }
    // The end of input.
    scratch.into(out, 1, [&](std::string& b, std::size_t o) { return codec.decode(nullptr, 0, b, o, true); });
    return out;
}

std::string utf8_of(const std::string& cp1251) {
    std::string out;
    for (char ch : cp1251) {
        const auto b = static_cast<unsigned char>(ch);
        const char32_t cp = console::cp1251_code_point(b);
        if (cp == 0 && b != 0) {
            out += '?';
        } else if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

}  // namespace

// The entry point libFuzzer calls; it has no header to declare it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t seed = data[0];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    // To the terminal.
    {
        platform::Codec& utf8 = codec("UTF-8");
        const std::string whole = encode_in_blocks(utf8, text, seed);
        if (whole != utf8_of(text)) fail("encode to UTF-8");
        // And typed back.
        std::string back = decode_in_blocks(utf8, whole, static_cast<std::uint8_t>(seed + 1));
        std::string expected = text;
        for (auto& c : expected)
            if (static_cast<unsigned char>(c) == 0x98) c = '?';
        if (back != expected) fail("round trip");
    }

    // From the terminal: our UTF-8 decoder against iconv's (the same codeset
    // under a name that is not taken for UTF-8 itself).
    {
        const std::string a = decode_in_blocks(codec("UTF-8"), text, seed);
        const std::string b = decode_in_blocks(codec("ISO-10646/UTF8/"), text, static_cast<std::uint8_t>(seed ^ 0x5A));
        if (a != b) fail("UTF-8 decoders disagree");
        if (a.size() > text.size()) fail("decoded text longer than typed");
        std::string at_once;
        at_once.resize(codec("UTF-8").decode(text.data(), text.size(), at_once, 0, true));
        if (at_once != a) fail("decoding depends on the cut into blocks");
    }

    // Another codeset, through iconv.
    {
        platform::Codec& other = codec("ISO-8859-5");
        const std::string out = encode_in_blocks(other, text, seed);
        const std::string back = decode_in_blocks(other, out, seed);
        if (back.size() > out.size()) fail("ISO-8859-5 decoded text longer than typed");
    }
    return 0;
}
