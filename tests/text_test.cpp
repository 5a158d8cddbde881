// Windows-1251 literals made while compiling, the one double output rule, and
// where a word cut to its field ends in UTF-8 text.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>
#include <iconv.h>

#include "console/cp1251.hpp"
#include "console/number.hpp"
#include "platform/utf8.hpp"

namespace {

TEST(Cp1251Literal, CyrillicAlphabetMapsToC0ThroughFF) {
    constexpr auto upper = console::cp1251("АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ");
    constexpr auto lower = console::cp1251("абвгдежзийклмнопрстуфхцчшщъыьэюя");
    ASSERT_EQ(upper.size, 32u);
    ASSERT_EQ(lower.size, 32u);
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(static_cast<unsigned char>(upper.bytes[i]), 0xC0 + i);
        EXPECT_EQ(static_cast<unsigned char>(lower.bytes[i]), 0xE0 + i);
    }
}

TEST(Cp1251Literal, SpecialLettersAsciiAndEscapes) {
    struct Case {
        const char* what;
        std::string made;
        std::string expected;
    };
    const Case cases[] = {
        {"Ё, ё and №", std::string(console::cp1251("Ёё№")), "\xA8\xB8\xB9"},
        {"escapes and Cyrillic", std::string(console::cp1251("\n \t Избор: ")), "\n \t \xC8\xE7\xE1\xEE\xF0: "},
        {"ASCII", std::string(console::cp1251("Menu 1-4 ~!@#$%^&*()")), "Menu 1-4 ~!@#$%^&*()"},
        {"nothing", std::string(console::cp1251("")), ""},
        {"quotes and the euro", std::string(console::cp1251("«€»")), "\xAB\x88\xBB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(std::string(c.made), c.expected);
    }
}

// The table agrees with the system's own converter for every byte.
TEST(Cp1251Literal, TableAgreesWithIconv) {
    iconv_t cd = iconv_open("UTF-32LE", "CP1251");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    for (int b = 0; b < 256; ++b) {
        char in = static_cast<char>(b);
        unsigned char out[4] = {};
        char* inp = &in;
        char* outp = reinterpret_cast<char*>(out);
        std::size_t inleft = 1, outleft = 4;
        const bool ok = iconv(cd, &inp, &inleft, &outp, &outleft) != static_cast<std::size_t>(-1);
        const char32_t cp = ok ? char32_t(out[0]) | char32_t(out[1]) << 8 | char32_t(out[2]) << 16 : 0;
        EXPECT_EQ(console::cp1251_code_point(static_cast<unsigned char>(b)), cp) << "byte " << b;
        if (ok) {
            EXPECT_EQ(console::cp1251_byte(cp), b);
        }
    }
    iconv_close(cd);
}

TEST(DoubleText, DefaultNotationSixDigitsThreeDigitExponent) {
    struct Case {
        const char* what;
        double value;
        const char* text;
    };
    const Case cases[] = {
        {"zero", 0.0, "0"},
        {"a whole number", 600.0, "600"},
        {"the largest of six digits", 999999.0, "999999"},
        {"a million, in exponent notation", 1000000.0, "1e+006"},
        {"seven digits rounded to six", 1234567.0, "1.23457e+006"},
        {"a large power of ten", 1e10, "1e+010"},
        {"the smallest fixed fraction", 0.0001, "0.0001"},
        {"a smaller fraction, in exponent notation", 0.00001, "1e-005"},
        {"a small fraction with digits", 1.5e-7, "1.5e-007"},
        {"a negative whole number", -500.0, "-500"},
        {"a negative number rounded to six digits", -1234567.0, "-1.23457e+006"},
        {"1.1", 1.1, "1.1"},
        {"4.4", 4.4, "4.4"},
        {"a fraction rounded to six digits", 12345.678, "12345.7"},
        {"an exponent of three digits", 1e100, "1e+100"},
        {"a negative exponent of three digits", 1e-300, "1e-300"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(console::double_text(c.value), c.text);
    }
}

// A word of `text` cut to `room` bytes keeps what utf8_cut says: the cut
// never falls inside a character, and bytes that are no character are cut
// as bytes.
TEST(Utf8Cut, FallsAfterTheLastWholeCharacter) {
    struct Case {
        const char* what;
        std::string text;
        std::size_t room;
        std::string kept;
    };
    const Case cases[] = {
        {"ASCII", "abcdefgh", 5, "abcde"},
        {"a two-byte letter cut after its first byte", "Александрина", 19, "Александр"},
        {"two-byte letters ending at the cut", "Александрина", 18, "Александр"},
        {"a three-byte sign after one byte", "ab€cd", 3, "ab"},
        {"a three-byte sign after two bytes", "ab€cd", 4, "ab"},
        {"a three-byte sign ending at the cut", "ab€cd", 5, "ab€"},
        {"a four-byte sign after three bytes", "a😀b", 4, "a"},
        {"a four-byte sign ending at the cut", "a😀b", 5, "a😀"},
        {"the first character cut", "жаба", 1, ""},
        {"a stray continuation byte after a letter", "ж\x80\x80x", 3, "ж\x80"},
        {"continuation bytes with no lead", "a\x80\x80\x80\x80", 3, "a\x80\x80"},
        {"a lead byte that starts nothing", "ab\xC0\x80", 3, "ab\xC0"},
        {"a first byte before ASCII", "ab\xD0x", 3, "ab\xD0"},
        {"Windows-1251 letters", "\xC6\xE0\xE1\xE0", 3, "\xC6\xE0\xE1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_LT(c.room, c.text.size());
        const std::size_t kept = platform::utf8_cut(c.text.data(), c.room, c.text[c.room]);
        EXPECT_EQ(c.text.substr(0, kept), c.kept);
    }
}

TEST(Utf8Cut, CharacterSizes) {
    struct Case {
        std::string text;
        std::size_t size;
    };
    const Case cases[] = {
        {"a", 1},    {"ж", 2},        {"€", 3},
        {"😀", 4},    {"\xD0", 1},     {"\xE2\x82x", 1},
        {"\x80", 1}, {"\xC0\x80", 1}, {"\xF5\x80\x80\x80", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::utf8_size(c.text.data(), c.text.size()), c.size) << c.text;
}

}  // namespace
