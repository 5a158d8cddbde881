#include "console/transcode.hpp"

#include <cerrno>
#include <cstring>
#include <string>

#include <iconv.h>

#include "console/cp1251.hpp"
#include "console/utf8_codec.hpp"
#include "platform/codeset.hpp"
#include "platform/input.hpp"
#include "platform/record.hpp"
#include "platform/stdio.hpp"

namespace console {
namespace {

bool is_windows_1251(const std::string& codeset) {
    const std::string n = platform::codeset_key(codeset);
    return n == "CP1251" || n == "WINDOWS1251";
}

// A terminal of any other codeset, through iconv. Output goes by way of
// UCS-4LE, which glibc has built in. Typed text comes back as UTF-32LE,
// which refuses code points past U+10FFFF as utf8_next does (UCS-4 would
// take them as one character).
class IconvCodec final : public platform::Codec {
public:
    explicit IconvCodec(const std::string& codeset)
        : to_terminal_(iconv_open(codeset.c_str(), "UCS-4LE")),
          from_terminal_(iconv_open("UTF-32LE", codeset.c_str())) {
        if (!usable()) return;
        for (int b = 0; b < 256; ++b) {
            const std::string form = terminal_form(static_cast<unsigned char>(b));
            std::memcpy(forms_[b], form.data(), form.size());
            form_sizes_[b] = static_cast<unsigned char>(form.size());
            if (form.size() > widest_) widest_ = form.size();
        }
    }
    ~IconvCodec() override {
        if (to_terminal_ != none) iconv_close(to_terminal_);
        if (from_terminal_ != none) iconv_close(from_terminal_);
    }

    bool usable() const { return to_terminal_ != none && from_terminal_ != none; }

    // Each byte's form is copied at a fixed size into room made for the
    // widest.
    std::size_t encode(const char* bytes, std::size_t n, std::string& out, std::size_t at) override {
        char* const start = room(out, at, n * widest_ + form_room);
        char* o = start;
        for (std::size_t i = 0; i < n; ++i) {
            const auto b = static_cast<unsigned char>(bytes[i]);
            std::memcpy(o, forms_[b], form_room);
            o += form_sizes_[b];
        }
        return at + static_cast<std::size_t>(o - start);
    }

    std::size_t decode(const char* bytes, std::size_t n, std::string& out, std::size_t at, bool end) override {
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
    // The terminal's form of a Windows-1251 byte; "?" where it has none.
    std::string terminal_form(unsigned char byte) {
        const char32_t cp = cp1251_code_point(byte);
        if (cp == 0 && byte != 0) return "?";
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

    // UTF-32LE units to Windows-1251 bytes, "?" for a character it lacks.
    static std::size_t emit(const char* units, std::size_t len, std::string& out, std::size_t at) {
        char* o = room(out, at, len / 4);
        for (std::size_t i = 0; i + 4 <= len; i += 4) {
            const int b = cp1251_byte(platform::get_le<char32_t>(reinterpret_cast<const unsigned char*>(units + i)));
            *o++ = b < 0 ? '?' : static_cast<char>(b);
        }
        return at + len / 4;
    }

    // The most bytes one character takes in any terminal codeset.
    static constexpr std::size_t form_room = 16;
    inline static const iconv_t none = reinterpret_cast<iconv_t>(-1);

    iconv_t to_terminal_;
    iconv_t from_terminal_;
    char forms_[256][form_room] = {};
    unsigned char form_sizes_[256] = {};
    std::size_t widest_ = 1;
    std::string pending_;
};

// The codec for a terminal of `codeset`; nullptr when the system cannot
// convert between it and Unicode.
std::unique_ptr<platform::Codec> make_codec(const std::string& codeset) {
    if (platform::codeset_key(codeset) == "UTF8") return make_utf8_codec();
    auto made = std::make_unique<IconvCodec>(codeset);
    if (!made->usable()) return nullptr;
    return made;
}

}  // namespace

void use_windows_1251() {
    // Never freed: the console's last flush, at exit, still uses it.
    static platform::Codec* codec = nullptr;
    platform::typed_text_is_windows_1251();
    if (codec) return;
    const std::string codeset = platform::terminal_codeset();
    if (is_windows_1251(codeset)) return;
    codec = make_codec(codeset).release();
    if (codec) platform::set_console_codec(codec);
}

std::unique_ptr<platform::Codec> make_windows_1251_codec(const char* codeset) { return make_codec(codeset); }

}  // namespace console
