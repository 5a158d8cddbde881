#include "console/utf8_codec.hpp"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "console/cp1251.hpp"
#include "platform/utf8.hpp"

namespace console {
namespace {

// The UTF-8 form of a Windows-1251 byte, of at most three bytes (every
// Windows-1251 character lies in the Basic Multilingual Plane), then its
// size.
struct Form {
    char bytes[3];
    unsigned char size;
};
static_assert(sizeof(Form) == 4);

constexpr Form utf8_form(unsigned char byte) {
    const char32_t cp = cp1251_code_point(byte);
    if (cp == 0 && byte != 0) return {{'?'}, 1};
    char bytes[platform::utf8_most] = {};
    const std::size_t size = platform::utf8_encode(cp, bytes);
    return {{bytes[0], bytes[1], bytes[2]}, static_cast<unsigned char>(size)};
}

struct Forms {
    Form of[256];
};

constexpr Forms make_forms() {
    Forms forms{};
    for (int b = 0; b < 256; ++b) forms.of[b] = utf8_form(static_cast<unsigned char>(b));
    return forms;
}

constexpr Forms forms = make_forms();

// The Windows-1251 byte of a character utf8_next gave: "?" for bytes that
// are no character, and for a character that Windows-1251 lacks.
inline char byte_of(char32_t cp) {
    const int b = cp == platform::utf8_malformed ? -1 : cp1251_byte(cp);
    return b < 0 ? '?' : static_cast<char>(b);
}

// Runs of ASCII, most of any text, go eight bytes at a time, both ways: all
// eight are copied, and the ends moved past those that are ASCII, as many
// as this gives, the first high bit in the order of the bytes in memory.
// Kept because linejot's figure in script/bench needs it (a character at a
// time, the codec was two fifths of its run); everything else goes a
// character at a time.
inline std::size_t ascii_bytes(const char* at) {
    std::uint64_t w;
    std::memcpy(&w, at, 8);
    constexpr std::uint64_t highs = 0x8080808080808080u;
    const int zeros =
        std::endian::native == std::endian::little ? std::countr_zero(w & highs) : std::countl_zero(w & highs);
    return static_cast<std::size_t>(zeros) / 8;
}

class Utf8Codec final : public platform::Codec {
public:
    // Each form is copied whole, with its size after it, in one move of
    // four bytes, and the end moved by its size: no branch on how long it
    // is. The next form is written over the size.
    std::size_t encode(const char* bytes, std::size_t n, std::string& out, std::size_t at) override {
        char* const start = room(out, at, 3 * n + 8);
        char* o = start;
        for (std::size_t i = 0; i < n;) {
            if (n - i >= 8 && static_cast<unsigned char>(bytes[i]) < 0x80) {
                std::memcpy(o, bytes + i, 8);
                const std::size_t ascii = ascii_bytes(bytes + i);
                o += ascii;
                i += ascii;
                continue;
            }
            const Form& form = forms.of[static_cast<unsigned char>(bytes[i++])];
            std::memcpy(o, &form, sizeof form);
            o += form.size;
        }
        return at + static_cast<std::size_t>(o - start);
    }

    // Each character gives one byte and each malformed byte one "?": the
    // text never grows, so it is written into room made for all of it.
    std::size_t decode(const char* bytes, std::size_t n, std::string& out, std::size_t at, bool end) override {
        const char* const s = bytes ? bytes : "";
        if (!bytes) n = 0;
        char* const start = room(out, at, kept_ + n + 8);
        char* o = start;
        std::size_t i = 0;
        if (kept_ > 0) {
            // A character cut by the last block: the bytes kept of it are
            // joined with the first few of this block, which hold the rest of
            // any character they begin, and decoded on their own up to where
            // they are used; the block goes on from there.
            char joined[8];
            const std::size_t taken = n < 4 ? n : 4;
            std::memcpy(joined, kept_bytes_, kept_);
            std::memcpy(joined + kept_, s, taken);
            std::size_t j = 0;
            while (j < kept_) {
                const char32_t cp = platform::utf8_next(joined, kept_ + taken, j, !end);
                if (cp == platform::utf8_unfinished) {
                    keep(joined + j, kept_ + taken - j);  // still cut: this block is too short to finish it
                    return at + static_cast<std::size_t>(o - start);
                }
                *o++ = byte_of(cp);
            }
            i = j - kept_;
            kept_ = 0;
        }
        while (i < n) {
            const auto b0 = static_cast<unsigned char>(s[i]);
            if (b0 < 0x80) {
                if (n - i < 8) {
                    *o++ = s[i++];
                    continue;
                }
                std::memcpy(o, s + i, 8);
                const std::size_t ascii = ascii_bytes(s + i);
                o += ascii;
                i += ascii;
                continue;
            }
            const char32_t cp = platform::utf8_next(s, n, i, !end);
            if (cp == platform::utf8_unfinished) {
                keep(s + i, n - i);  // the rest comes with the next block
                break;
            }
            *o++ = byte_of(cp);
        }
        return at + static_cast<std::size_t>(o - start);
    }

private:
    // The first bytes of an unfinished character: fewer than four.
    void keep(const char* first, std::size_t n) {
        std::memcpy(kept_bytes_, first, n);
        kept_ = n;
    }

    char kept_bytes_[4] = {};
    std::size_t kept_ = 0;
};

}  // namespace

std::unique_ptr<platform::Codec> make_utf8_codec() { return std::make_unique<Utf8Codec>(); }

}  // namespace console
