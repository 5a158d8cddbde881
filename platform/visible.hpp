// Bytes from files or input never drive a terminal: there, their control
// characters show visibly; pipes get them as stored.
//
// What the standard streams send to a terminal goes through here (the
// program's own control sequences, colours and clearing, go round it). A
// control character that the terminal would act on is shown as `cat -v`
// and `less` show it:
// - C0 but the tab and the line feed, as a caret and a letter: ESC "^[",
//   BEL "^G", CR "^M", NUL "^@";
// - DEL as "^?";
// - C1, U+0080-U+009F as the terminal's codeset has them, as "<U+009B>":
//   in UTF-8 the two bytes C2 80-C2 9F, in ISO-8859 the bytes 0x80-0x9F.
//   Other codesets have no C1: their bytes 0x80-0x9F are letters and signs.
//   In Windows-1251 the byte 0x98 is no character at all: it is shown as
//   "?", as it is on a terminal that Windows-1251 text is transcoded for.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

class VisibleText {
public:
    // For a terminal of `codeset` (platform::terminal_codeset()).
    explicit VisibleText(std::string_view codeset);

    // The bytes [p, p + n) as the terminal is to get them: those bytes
    // themselves when they hold no control character (most text), else a
    // view of a buffer kept here until the next call. In UTF-8 a C2 at the
    // end, which a C1 may follow in the next piece, is kept for it.
    std::string_view shown(const char* p, std::size_t n);

    // The byte kept at the end of the last piece, given up: before the
    // program's own control sequences and at the end.
    std::string_view rest();

private:
    enum Kind : unsigned char { text, caret, c1, utf8_lead, no_character };

    const char* next_control(const char* p, const char* end) const {
        while (p < end && kind_[static_cast<unsigned char>(*p)] == text) ++p;
        return p;
    }
    void add_code_point(unsigned char c);

    Kind kind_[256];
    std::string shown_;
    bool held_ = false;
};

}  // namespace platform
