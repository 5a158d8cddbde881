/*
 * Rewrites control bytes through a 256-entry table that the constructor fills for the codeset.
 * shown() looks for the next byte not marked text, copies the run before it and appends the
 * visible form, until the piece ends. held_ carries a trailing C2 into the next call, so pieces
 * must come in stream order.
 */
#include "platform/visible.hpp"

#include "platform/codeset.hpp"

namespace platform {

namespace {

constexpr char utf8_c1_lead = '\xC2';

}  // namespace

VisibleText::VisibleText(std::string_view codeset) {
    const std::string key = codeset_key(codeset);
    for (int c = 0; c < 256; ++c) kind_[c] = text;
    for (int c = 0; c < 0x20; ++c) kind_[c] = caret;
    kind_[0x09] = text;  // tab
    kind_[0x0A] = text;  // line feed
    kind_[0x7F] = caret;
    if (key == "UTF8") {
        // Only C2 is marked: 0x80-0x9F also occur inside other characters, such as D0 90, and must
        // pass unchanged.
        kind_[0xC2] = utf8_lead;
    } else if (key.starts_with("ISO8859")) {
        for (int c = 0x80; c < 0xA0; ++c) kind_[c] = c1;
    } else if (key == "CP1251" || key == "WINDOWS1251") {
        kind_[0x98] = no_character;
    }
}

void VisibleText::add_code_point(unsigned char c) {
    static constexpr char hex[] = "0123456789ABCDEF";
    shown_ += "<U+00";
    shown_ += hex[c >> 4];
    shown_ += hex[c & 0xF];
    shown_ += '>';
}

std::string_view VisibleText::shown(const char* p, std::size_t n) {
    const char* const end = p + n;
    const char* s = p;
    if (!held_) {
        s = next_control(p, end);
        if (s == end) return {p, n};
    }
    shown_.clear();
    if (held_) {
        // An empty piece decides nothing, so the C2 stays held.
        if (p == end) return {};
        held_ = false;
        const auto c = static_cast<unsigned char>(*p);
        if (c >= 0x80 && c < 0xA0) {
            add_code_point(c);
            ++p;
        } else {
            shown_ += utf8_c1_lead;
        }
        // A byte that completed no C1 is still at p and is classified here like any other.
        s = next_control(p, end);
    }
    for (;;) {
        shown_.append(p, s);
        if (s == end) break;
        const auto c = static_cast<unsigned char>(*s++);
        switch (kind_[c]) {
            case caret:
                shown_ += '^';
                // Flipping bit 6 gives the sign: 0x1B becomes 0x5B '[', 0x7F becomes 0x3F '?'.
                shown_ += static_cast<char>(c ^ 0x40);
                break;
            case c1: add_code_point(c); break;
            case utf8_lead:
                if (s == end) {
                    held_ = true;
                } else if (const auto next = static_cast<unsigned char>(*s); next >= 0x80 && next < 0xA0) {
                    add_code_point(next);
                    ++s;
                } else {
                    shown_ += utf8_c1_lead;
                }
                break;
            case no_character: shown_ += '?'; break;
            case text: break;
        }
        p = s;
        s = next_control(p, end);
    }
    return shown_;
}

std::string_view VisibleText::rest() {
    if (!held_) return {};
    held_ = false;
    // Views the constant, not shown_, so a later shown() leaves it valid.
    return {&utf8_c1_lead, 1};
}

}  // namespace platform
