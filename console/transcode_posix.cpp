#include "console/transcode.hpp"

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <iconv.h>

// The x86-64 processors of nearly all machines can decode UTF-8 sixteen
// bytes at a time; elsewhere the words do it alone.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define CONSOLE_LETTER_WINDOWS 1
#include <tmmintrin.h>
#endif

#include "console/cp1251.hpp"
#include "platform/codeset.hpp"
#include "platform/record.hpp"
#include "platform/stdio.hpp"

namespace console {
namespace {

// Room for `n` bytes in `out` from `at` on. The buffer grows when it must;
// what it held there is written over, never cleared first.
char* room(std::string& out, std::size_t at, std::size_t n) {
    if (out.size() < at + n) out.resize(at + n);
    return out.data() + at;
}

#ifdef CONSOLE_LETTER_WINDOWS
// For each set of lanes of eight, the lanes in order, and how many: the
// pattern that packs them together with one byte shuffle.
struct Packings {
    unsigned char lanes[256][8];
    unsigned char count[256];
};
constexpr Packings make_packings() {
    Packings p{};
    for (int set = 0; set < 256; ++set) {
        int k = 0;
        for (int lane = 0; lane < 8; ++lane)
            if (set >> lane & 1) p.lanes[set][k++] = static_cast<unsigned char>(lane);
        p.count[set] = static_cast<unsigned char>(k);
        for (; k < 8; ++k) p.lanes[set][k] = 0x80;  // a lane left empty
    }
    return p;
}
constexpr Packings packings = make_packings();

// Sixteen bytes of UTF-8 decoded at once, when they are ASCII and the
// Cyrillic letters U+0410-U+044F (D0 90-BF, D1 80-8F), whose Windows-1251
// bytes are their second byte plus 0x30 or 0x70: typed Bulgarian and
// Russian text. A letter in the last lane takes its second byte from the
// next window, which then starts with that byte (`carried`); lane 0 may be
// one only then. Anything else, a malformed byte included, is false with
// nothing written, and goes the way of every character. The text comes out
// through two shuffles that pack the lanes kept, eight lanes each.
__attribute__((target("ssse3"))) inline bool letter_window(const unsigned char* at, char*& o, unsigned& carried) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1));
    const __m128i is_cont = _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(char(0xC0))), _mm_set1_epi8(char(0x80)));
    const __m128i is_lead = _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(char(0xFE))), _mm_set1_epi8(char(0xD0)));
    const auto high = static_cast<unsigned>(_mm_movemask_epi8(v));
    const auto cont = static_cast<unsigned>(_mm_movemask_epi8(is_cont));
    const auto lead = static_cast<unsigned>(_mm_movemask_epi8(is_lead));
    // Each lead's next byte, that of the last lane included, a continuation.
    const auto cont_after = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(next, _mm_set1_epi8(char(0xC0))), _mm_set1_epi8(char(0x80)))));
    // A continuation byte plus 0x30 after D0, plus 0x70 after D1, comes to
    // 0xC0-0xFF for a letter and below 0xC0 (past 0xFF, wrapped round) for
    // any other character.
    const __m128i add = _mm_add_epi8(_mm_set1_epi8(0x30), _mm_slli_epi16(_mm_and_si128(v, _mm_set1_epi8(1)), 6));
    const __m128i letter = _mm_add_epi8(next, add);
    const auto in_range = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(letter, _mm_set1_epi8(char(0xC0))), letter)));
    if (high != (lead | cont) || (((lead << 1) | carried) & 0xFFFF) != cont || (in_range & cont_after & lead) != lead)
        return false;
    const __m128i text = _mm_or_si128(_mm_and_si128(is_lead, letter), _mm_andnot_si128(is_lead, v));
    const unsigned kept = ~cont & 0xFFFF;
    const unsigned low = kept & 0xFF, up = kept >> 8;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o),
                     _mm_shuffle_epi8(text, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(packings.lanes[low]))));
    o += packings.count[low];
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o),
                     _mm_shuffle_epi8(_mm_srli_si128(text, 8),
                                      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(packings.lanes[up]))));
    o += packings.count[up];
    carried = lead >> 15;
    return true;
}

// Whether this processor has the byte shuffle letter_window needs.
bool has_letter_windows() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3");
}
#endif

bool is_windows_1251(const std::string& codeset) {
    const std::string n = platform::codeset_key(codeset);
    return n == "CP1251" || n == "WINDOWS1251";
}

class Windows1251Codec final : public platform::Codec {
public:
    explicit Windows1251Codec(const std::string& codeset) : utf8_(platform::codeset_key(codeset) == "UTF8") {
        // UTF-8 is written and read here; other codesets go through iconv.
        // Output goes by way of UCS-4LE, which glibc has built in. Typed text
        // comes back as UTF-32LE, which refuses code points past U+10FFFF as
        // our own decoder does (UCS-4 would take them as one character).
        if (!utf8_) {
            to_terminal_ = iconv_open(codeset.c_str(), "UCS-4LE");
            from_terminal_ = iconv_open("UTF-32LE", codeset.c_str());
            if (!usable()) return;
        }
        for (int b = 0; b < 256; ++b) {
            const std::string form = encode_code_point(cp1251_code_point(static_cast<unsigned char>(b)), b);
            std::memcpy(forms_[b], form.data(), form.size());
            form_sizes_[b] = static_cast<unsigned char>(form.size());
            if (form.size() > widest_) widest_ = form.size();
            if (b < 0x80) ascii_same_ = ascii_same_ && form == std::string(1, static_cast<char>(b));
            if (form.size() <= 3) {
                unsigned char packed[4] = {};
                std::memcpy(packed, form.data(), form.size());
                packed[3] = static_cast<unsigned char>(form.size());
                std::memcpy(&short_forms_[b], packed, 4);
            }
        }
        // The inverse table in one pass over the bytes.
        for (short& b : low_bytes_) b = -1;
        for (int b = 0; b < 256; ++b) {
            const char32_t cp = cp1251_code_point(static_cast<unsigned char>(b));
            if (cp < low_size && (cp != 0 || b == 0)) low_bytes_[cp] = static_cast<short>(b);
        }
        for (char32_t cp = 0; cp < low_size; ++cp)
            low_chars_[cp] = low_bytes_[cp] < 0 ? '?' : static_cast<char>(low_bytes_[cp]);
    }
    ~Windows1251Codec() override {
        if (to_terminal_ != none) iconv_close(to_terminal_);
        if (from_terminal_ != none) iconv_close(from_terminal_);
    }

    bool usable() const { return utf8_ || (to_terminal_ != none && from_terminal_ != none); }

    // Where the terminal writes ASCII as itself and no character takes more
    // than three bytes (UTF-8 among them), eight bytes are taken at a time
    // and each half of them that is all ASCII is stored as it is: in mixed
    // text a run of ASCII is seldom eight bytes long, often four. The other
    // bytes are looked up in short_forms_, one load, one store of four bytes
    // and one add each, with no branch on how long the run of them is. The
    // rest is looked up byte by byte, each form copied at a fixed size into
    // room made for the widest.
    std::size_t encode(const char* bytes, std::size_t n, std::string& out, std::size_t at) override {
        char* const start = room(out, at, n * widest_ + form_room);
        char* o = start;
        const auto* b = reinterpret_cast<const unsigned char*>(bytes);
        std::size_t i = 0;
        if (ascii_same_ && widest_ <= 3) {
            for (; n - i >= 8; i += 8) {
                const std::uint64_t w = platform::word_at(b + i);
                for (int half = 0; half < 2; ++half) {
                    const auto four = static_cast<std::uint32_t>(w >> (32 * half));
                    if ((four & 0x80808080u) == 0) {
                        std::memcpy(o, b + i + 4 * half, 4);
                        o += 4;
                        continue;
                    }
                    for (int k = 0; k < 4; ++k) {
                        const std::uint32_t form = short_forms_[four >> (8 * k) & 0xFF];
                        std::memcpy(o, &form, 4);
                        o += short_size(form);
                    }
                }
            }
        }
        for (; i < n; ++i) {
            if (b[i] < 0x80 && ascii_same_) {
                *o++ = static_cast<char>(b[i]);
            } else {
                std::memcpy(o, forms_[b[i]], form_room);
                o += form_sizes_[b[i]];
            }
        }
        return at + static_cast<std::size_t>(o - start);
    }

    std::size_t decode(const char* bytes, std::size_t n, std::string& out, std::size_t at, bool end) override {
        if (utf8_) return decode_utf8(bytes, n, out, at, end);
        pending_.append(bytes ? bytes : "", bytes ? n : 0);
        char* inp = pending_.data();
        std::size_t inleft = pending_.size();
        while (inleft > 0) {
            char units[4096];
            char* outp = units;
            std::size_t outleft = sizeof units;
            const std::size_t r = iconv(from_terminal_, &inp, &inleft, &outp, &outleft);
            at = emit(units, static_cast<std::size_t>(outp - units), out, at);
            if (r != static_cast<std::size_t>(-1)) continue;
            if (errno == E2BIG) continue;
            if (errno == EINVAL && !end) break;  // an unfinished character: wait for the rest
            // Bytes that are no character of the terminal's codeset.
            *room(out, at++, 1) = '?';
            ++inp;
            --inleft;
            iconv(from_terminal_, nullptr, nullptr, nullptr, nullptr);
        }
        pending_.erase(0, pending_.size() - inleft);
        return at;
    }

private:
    // UTF-8, the terminal of nearly everyone, is decoded here rather than by
    // iconv, a call per block and a table search per character: typed text
    // and piped input arrive as fast as they are read. Malformed bytes come
    // out as iconv gives them: one "?" for each byte that starts no character.
    std::size_t decode_utf8(const char* bytes, std::size_t n, std::string& out, std::size_t at, bool end) {
        const char* p = bytes ? bytes : "";
        std::size_t size = bytes ? n : 0;
        if (!pending_.empty()) {
            // A character cut by the last block: the bytes kept of it are
            // joined with the first few of this block, which hold the rest
            // of any character they begin, and decoded on their own up to
            // where they are used; the block goes on from there.
            char joined[8];
            const std::size_t kept = pending_.size();
            const std::size_t taken = size < 4 ? size : 4;
            std::memcpy(joined, pending_.data(), kept);
            std::memcpy(joined + kept, p, taken);
            pending_.clear();
            char* const start = room(out, at, kept + size + 8);
            char* o = start;
            std::size_t i = 0;
            while (i < kept) {
                const char32_t cp = utf8_next(joined, kept + taken, i, !end);
                if (cp == utf8_unfinished) {
                    // Still cut: this block is too short to finish it.
                    pending_.assign(joined + i, kept + taken - i);
                    return at + static_cast<std::size_t>(o - start);
                }
                const int b = cp == utf8_malformed ? -1 : byte_of(cp);
                *o++ = b < 0 ? '?' : static_cast<char>(b);
            }
            at += static_cast<std::size_t>(o - start);
            p += i - kept;
            size -= i - kept;
        }
        const auto* first = reinterpret_cast<const unsigned char*>(p);
        return decode_utf8_bytes(first, first + size, out, at, end);
    }

    // Each character gives one byte, each malformed byte one "?": the text
    // never grows, so it is written into room made for all of it at once.
    // Most of it goes by words (see decode_words), the last bytes one
    // character at a time.
    std::size_t decode_utf8_bytes(const unsigned char* first, const unsigned char* e, std::string& out, std::size_t at,
                                  bool end) {
        const auto* s = reinterpret_cast<const char*>(first);
        const auto n = static_cast<std::size_t>(e - first);
        char* const start = room(out, at, n + 8);
        char* o = start;
#ifdef CONSOLE_LETTER_WINDOWS
        std::size_t i = letter_windows_ ? decode_windows(first, n, o) : decode_words<false>(first, n, o);
#else
        std::size_t i = decode_words<false>(first, n, o);
#endif
        while (i < n) {
            if (first[i] < 0x80) {
                *o++ = s[i++];
                continue;
            }
            const char32_t cp = utf8_next(s, n, i, !end);
            if (cp == utf8_unfinished) {
                pending_.assign(s + i, n - i);  // the rest comes with the next block
                break;
            }
            const int b = cp == utf8_malformed ? -1 : byte_of(cp);
            *o++ = b < 0 ? '?' : static_cast<char>(b);
        }
        return at + static_cast<std::size_t>(o - start);
    }

    // All but the last few of n bytes, up to a character's end; returns
    // where it stopped. ASCII goes eight bytes at a time (all eight stored,
    // the pointer moved past the ASCII among them), a run of two-byte
    // characters through a table. With `Windows`, sixteen bytes at a time
    // where they are ASCII and Cyrillic letters only (see letter_window),
    // and the words take only the bytes that are not.
    template <bool Windows>
    [[gnu::always_inline]] std::size_t decode_words(const unsigned char* first, std::size_t n, char*& o) const {
        const auto* s = reinterpret_cast<const char*>(first);
        std::size_t i = 0;
        [[maybe_unused]] unsigned carried = 0;
        constexpr std::uint64_t highs = 0x8080808080808080u;
        while (n - i >= 8) {
#ifdef CONSOLE_LETTER_WINDOWS
            if constexpr (Windows) {
                if (n - i >= 17 && letter_window(first + i, o, carried)) {
                    i += 16;
                    continue;
                }
                if (carried) {  // the continuation byte the last window took
                    i += carried;
                    carried = 0;
                    continue;
                }
            }
#endif
            const std::uint64_t w = platform::word_at(first + i);
            std::memcpy(o, s + i, 8);
            const std::size_t ascii = static_cast<std::size_t>(std::countr_zero(w & highs)) / 8;
            o += ascii;
            i += ascii;
            if (ascii == 8) continue;
            // Four bytes left hold any character whole, so none is unfinished.
            while (n - i >= 4 && first[i] >= 0x80) {
                const unsigned b0 = first[i], b1 = first[i + 1];
                if (b0 >= 0xC2 && b0 <= 0xDF && (b1 & 0xC0) == 0x80) {
                    *o++ = low_chars_[(b0 & 0x1F) << 6 | (b1 & 0x3F)];
                    i += 2;
                } else {
                    const char32_t cp = utf8_next(s, n, i, true);
                    const int b = cp == utf8_malformed ? -1 : byte_of(cp);
                    *o++ = b < 0 ? '?' : static_cast<char>(b);
                }
            }
        }
        return i + carried;
    }

#ifdef CONSOLE_LETTER_WINDOWS
    __attribute__((target("ssse3"))) std::size_t decode_windows(const unsigned char* first, std::size_t n,
                                                                char*& o) const {
        return decode_words<true>(first, n, o);
    }
#endif

    std::string encode_code_point(char32_t cp, int byte) {
        if (cp == 0 && byte != 0) return "?";
        if (utf8_) return utf8_form(cp);
        unsigned char unit[4] = {static_cast<unsigned char>(cp), static_cast<unsigned char>(cp >> 8),
                                 static_cast<unsigned char>(cp >> 16), static_cast<unsigned char>(cp >> 24)};
        char* inp = reinterpret_cast<char*>(unit);
        std::size_t inleft = 4;
        char buf[form_room];
        char* outp = buf;
        std::size_t outleft = sizeof buf;
        iconv(to_terminal_, nullptr, nullptr, nullptr, nullptr);
        if (iconv(to_terminal_, &inp, &inleft, &outp, &outleft) == static_cast<std::size_t>(-1)) return "?";
        return std::string(buf, static_cast<std::size_t>(outp - buf));
    }

    // The UTF-8 form of a code point of the Basic Multilingual Plane, where
    // every Windows-1251 character lies.
    static std::string utf8_form(char32_t cp) {
        std::string form;
        if (cp < 0x80) {
            form += static_cast<char>(cp);
        } else if (cp < 0x800) {
            form += static_cast<char>(0xC0 | cp >> 6);
            form += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            form += static_cast<char>(0xE0 | cp >> 12);
            form += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            form += static_cast<char>(0x80 | (cp & 0x3F));
        }
        return form;
    }

    std::size_t emit(const char* units, std::size_t len, std::string& out, std::size_t at) const {
        char* o = room(out, at, len / 4);
        for (std::size_t i = 0; i + 4 <= len; i += 4) {
            const auto cp = platform::get_le<char32_t>(reinterpret_cast<const unsigned char*>(units + i));
            const int b = byte_of(cp);
            *o++ = b < 0 ? '?' : static_cast<char>(b);
        }
        return at + len / 4;
    }

    int byte_of(char32_t cp) const { return cp < low_size ? low_bytes_[cp] : cp1251_byte(cp); }

    // The size of a form in short_forms_: its fourth byte.
    static std::size_t short_size(std::uint32_t form) {
        return std::endian::native == std::endian::little ? form >> 24 : form & 0xFF;
    }

    // The Windows-1251 bytes of the code points below U+0800 (those of two
    // UTF-8 bytes or one), -1 where there is none.
    static constexpr char32_t low_size = 0x800;

    // The most bytes one character takes in any terminal codeset.
    static constexpr std::size_t form_room = 16;
    inline static const iconv_t none = reinterpret_cast<iconv_t>(-1);

    bool utf8_;
#ifdef CONSOLE_LETTER_WINDOWS
    bool letter_windows_ = has_letter_windows();
#endif
    bool ascii_same_ = true;
    iconv_t to_terminal_ = none;
    iconv_t from_terminal_ = none;
    char forms_[256][form_room] = {};
    unsigned char form_sizes_[256] = {};
    // The same for forms of up to three bytes, each in four bytes as they
    // lie in memory: the form, then its size in the fourth.
    std::uint32_t short_forms_[256] = {};
    std::size_t widest_ = 1;
    short low_bytes_[low_size] = {};
    char low_chars_[low_size] = {};  // the same, with "?" for none
    std::string pending_;
};

}  // namespace

void use_windows_1251() {
    static Windows1251Codec* codec = nullptr;
    if (codec) return;
    const std::string codeset = platform::terminal_codeset();
    if (is_windows_1251(codeset)) return;
    auto* made = new Windows1251Codec(codeset);
    if (!made->usable()) {
        delete made;
        return;
    }
    codec = made;
    platform::set_console_codec(codec);
}

std::unique_ptr<platform::Codec> make_windows_1251_codec(const char* codeset) {
    auto made = std::make_unique<Windows1251Codec>(codeset);
    if (!made->usable()) return nullptr;
    return made;
}

}  // namespace console
