#include "console/utf8_codec.hpp"

#include <cstddef>
#include <cstring>
#include <string>

#include "console/cp1251.hpp"

namespace console {
namespace {

// The UTF-8 form of a Windows-1251 byte, of at most three bytes: every
// Windows-1251 character lies in the Basic Multilingual Plane.
struct Form {
    char bytes[3];
    unsigned char size;
};

constexpr Form utf8_form(unsigned char byte) {
    const char32_t cp = cp1251_code_point(byte);
    if (cp == 0 && byte != 0) return {{'?'}, 1};
    if (cp < 0x80) return {{static_cast<char>(cp)}, 1};
    if (cp < 0x800) return {{static_cast<char>(0xC0 | cp >> 6), static_cast<char>(0x80 | (cp & 0x3F))}, 2};
    return {{static_cast<char>(0xE0 | cp >> 12), static_cast<char>(0x80 | (cp >> 6 & 0x3F)),
             static_cast<char>(0x80 | (cp & 0x3F))},
            3};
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
    const int b = cp == utf8_malformed ? -1 : cp1251_byte(cp);
    return b < 0 ? '?' : static_cast<char>(b);
}

// Room for `n` bytes in `out` from `at` on. The buffer grows when it must;
// what it held there is written over, never cleared first.
char* room(std::string& out, std::size_t at, std::size_t n) {
    if (out.size() < at + n) out.resize(at + n);
    return out.data() + at;
}

class Utf8Codec final : public platform::Codec {
public:
    // Each form is copied at its fixed size of three bytes and the end moved
    // by its own size: no branch on how long it is.
    std::size_t encode(const char* bytes, std::size_t n, std::string& out, std::size_t at) override {
        char* const start = room(out, at, 3 * n);
        char* o = start;
        for (std::size_t i = 0; i < n; ++i) {
            const Form& form = forms.of[static_cast<unsigned char>(bytes[i])];
            std::memcpy(o, form.bytes, 3);
            o += form.size;
        }
        return at + static_cast<std::size_t>(o - start);
    }

    // Each character gives one byte and each malformed byte one "?": the
    // text never grows, so it is written into room made for all of it.
    std::size_t decode(const char* bytes, std::size_t n, std::string& out, std::size_t at, bool end) override {
        const char* const s = bytes ? bytes : "";
        if (!bytes) n = 0;
        char* const start = room(out, at, kept_ + n);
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
                const char32_t cp = utf8_next(joined, kept_ + taken, j, !end);
                if (cp == utf8_unfinished) {
                    keep(joined + j, kept_ + taken - j);  // still cut: this block is too short to finish it
                    return at + static_cast<std::size_t>(o - start);
                }
                *o++ = byte_of(cp);
            }
            i = j - kept_;
            kept_ = 0;
        }
        while (i < n) {
            if (static_cast<unsigned char>(s[i]) < 0x80) {
                *o++ = s[i++];
                continue;
            }
            const char32_t cp = utf8_next(s, n, i, !end);
            if (cp == utf8_unfinished) {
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
