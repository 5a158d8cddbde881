// The text pieces the programs share: Windows-1251 literals made while
// compiling, the one double output rule, where a word cut to its field ends
// in UTF-8 text, the UTF-8 console codec, the text buffer of the listings,
// the line reader and the CR LF joiner.
#include <charconv>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iomanip>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <iconv.h>

#include "console/cp1251.hpp"
#include "console/number.hpp"
#include "console/utf8_codec.hpp"
#include "platform/crlf.hpp"
#include "platform/input.hpp"
#include "platform/text_buffer.hpp"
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

// The readers cut as their caller says: at the byte, or after the last
// whole UTF-8 character; a word or line that fits is the same either way.
TEST(Utf8Cut, ReadersCutAsTheirCallerSays) {
    struct Case {
        const char* what;
        platform::Cut rule;
        std::string word, line;
    };
    const std::string name = "Александрина";  // 24 bytes
    const Case cases[] = {
        {"at the byte", platform::Cut::bytes, name.substr(0, 19), name.substr(0, 19)},
        {"as UTF-8", platform::Cut::utf8, "Александр", "Александр"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::istringstream in(name + " next\n" + name + "\nжаба\n");
        char field[20];
        ASSERT_TRUE(platform::get_word(in, field, sizeof field, c.rule));
        EXPECT_EQ(std::string(field), c.word);
        ASSERT_TRUE(platform::get_word(in, field, sizeof field, c.rule));
        EXPECT_EQ(std::string(field), "next");
        in.ignore(1);
        ASSERT_TRUE(platform::get_line(in, field, sizeof field, c.rule));
        EXPECT_EQ(std::string(field), c.line);
        ASSERT_TRUE(platform::get_line(in, field, sizeof field, c.rule));
        EXPECT_EQ(std::string(field), "жаба");
    }
}

// The UTF-8 codec's edges, as iconv has them: typed text becomes the
// Windows-1251 bytes of its characters, with one "?" for each character
// Windows-1251 lacks and for each byte that starts no character; however the
// text is cut into two blocks, it decodes the same.
std::string decode(platform::Codec& codec, const std::string& typed, std::size_t cut) {
    std::string buffer, out;
    const std::size_t first = codec.decode(typed.data(), cut, buffer, 0, false);
    out.append(buffer, 0, first);
    const std::size_t second = codec.decode(typed.data() + cut, typed.size() - cut, buffer, 0, false);
    out.append(buffer, 0, second);
    const std::size_t last = codec.decode(nullptr, 0, buffer, 0, true);
    out.append(buffer, 0, last);
    return out;
}

TEST(Utf8Codec, TypedTextBecomesWindows1251) {
    struct Case {
        const char* what;
        std::string typed, bytes;
    };
    const Case cases[] = {
        {"ASCII", "abc 1-4\t~", "abc 1-4\t~"},
        {"a NUL among the text", std::string("a\0b", 3), std::string("a\0b", 3)},
        {"Cyrillic letters", "Жаба", "\xC6\xE0\xE1\xE0"},
        {"other Windows-1251 letters and signs", "Ёё№Ђ€\u00A0«»", "\xA8\xB8\xB9\x80\x88\xA0\xAB\xBB"},
        {"a character Windows-1251 lacks, of two, three and four bytes", "a\u0100b中c😀", "a?b?c?"},
        {"U+0098, the code point of the byte that stands for none", "\u0098", "?"},
        {"a lone continuation byte and bytes that never start one",
         "\x80"
         "a\xFE\xFF",
         "?a??"},
        {"a first byte followed by no continuation",
         "\xD0"
         "a\xE2\x82"
         "b",
         "?a??b"},
        {"overlong forms", "\xC0\x80\xE0\x80\x80", "?????"},
        {"a surrogate", "\xED\xA0\x80", "???"},
        {"a code point past U+10FFFF", "\xF4\x90\x80\x80", "????"},
        {"a character cut short by the end of input", "ab\xE2\x82", "ab??"},
        // Runs of ASCII go eight bytes at a time; a run cut by a letter
        // within the eight, or longer than them, and a first byte left
        // with no continuation after one.
        {"letters among runs of ASCII", "Жаба и куче, жаба и куче! A line of text",
         "\xC6\xE0\xE1\xE0 \xE8 \xEA\xF3\xF7\xE5, \xE6\xE0\xE1\xE0 \xE8 \xEA\xF3\xF7\xE5! A line of text"},
        {"a letter after fifteen bytes of ASCII", "abcdefghijklmnoжabcdefghijklmnopq",
         "abcdefghijklmno\xE6"
         "abcdefghijklmnopq"},
        {"a first byte after a run of ASCII, with no continuation", "abcdefghijklmno\xD1\x7Fxyzxyzxyz",
         "abcdefghijklmno?\x7Fxyzxyzxyz"},
    };
    const auto codec = console::make_utf8_codec();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (std::size_t cut = 0; cut <= c.typed.size(); ++cut) {
            SCOPED_TRACE("cut after byte " + std::to_string(cut));
            EXPECT_EQ(decode(*codec, c.typed, cut), c.bytes);
        }
    }
}

TEST(Utf8Codec, ProgramBytesBecomeUtf8) {
    struct Case {
        const char* what;
        std::string bytes, shown;
    };
    const Case cases[] = {
        {"ASCII and NUL", std::string("a\0~", 3), std::string("a\0~", 3)},
        {"Cyrillic letters, the first and the last", "\xC0\xC6\xE0\xFF", "АЖая"},
        {"signs of two and three bytes", "\x80\x88\xB9\xA0", "Ђ€№\u00A0"},
        {"0x98, which stands for no character",
         "a\x98"
         "b",
         "a?b"},
        {"letters among runs of ASCII, eight bytes at a time", "Hello, \xC6\xE0\xE1\xE0 and a longer run\x98!",
         "Hello, Жаба and a longer run?!"},
    };
    const auto codec = console::make_utf8_codec();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string buffer(3, '#');  // what a buffer held before is written over
        buffer.resize(codec->encode(c.bytes.data(), c.bytes.size(), buffer, 0));
        EXPECT_EQ(buffer, c.shown);
    }
}

// The text buffer writes what the stream's own insertions would: each piece
// as `<<` writes it, fields as far as their NUL, and Left and Right as
// std::setw pads. The buffer is small, so pieces also cross its end and
// outgrow it.
TEST(TextBuffer, PiecesAreWrittenAsTheStreamWritesThem) {
    using Buffer = platform::TextBuffer<64>;
    struct Case {
        const char* what;
        std::function<void(Buffer&)> put;
        std::function<void(std::ostream&)> expected;
    };
    static const char field[6] = {'a', 'b', '\0', 'c', 'd', '\0'};
    static const char full[4] = {'w', 'x', 'y', 'z'};
    static char long_field[70] = {};
    std::memset(long_field, 'L', 66);
    static char long_full[70];
    std::memset(long_full, 'F', sizeof long_full);
    const std::string long_text(100, 's');
    const Case cases[] = {
        {"left and right of a shorter text",
         [](Buffer& b) {
             b.put(platform::Left{"ab", 5}, platform::Right{"cd", 4}, '|');
         },
         [](std::ostream& o) { o << std::left << std::setw(5) << "ab" << std::right << std::setw(4) << "cd" << '|'; }},
        {"left and right of a text as wide or wider",
         [](Buffer& b) {
             b.put(platform::Left{"abc", 3}, platform::Right{"defgh", 2}, platform::Left{"", 0});
         },
         [](std::ostream& o) { o << std::left << std::setw(3) << "abc" << std::right << std::setw(2) << "defgh"; }},
        {"left of nothing",
         [](Buffer& b) {
             b.put(platform::Left{"", 3}, '|');
         },
         [](std::ostream& o) { o << std::left << std::setw(3) << "" << '|'; }},
        {"integers of every length, about the edge of eight digits",
         [](Buffer& b) {
             for (std::int64_t n = 1; n <= 1000000000; n *= 10) b.put(n - 1, ' ', n, ' ');
             b.put(std::int32_t{99999999}, ' ', std::int32_t{100000000}, ' ', std::int64_t{-99999999});
         },
         [](std::ostream& o) {
             for (std::int64_t n = 1; n <= 1000000000; n *= 10) o << n - 1 << ' ' << n << ' ';
             o << 99999999 << ' ' << 100000000 << ' ' << -99999999;
         }},
        {"integers at their edges",
         [](Buffer& b) {
             b.put(0, ' ', -1, ' ', std::numeric_limits<std::int32_t>::min());
             b.put(' ', std::numeric_limits<std::int32_t>::max(), ' ', std::numeric_limits<std::int64_t>::min());
             b.put(' ', std::numeric_limits<std::int64_t>::max(), ' ', std::uint16_t{65535});
         },
         [](std::ostream& o) {
             o << 0 << ' ' << -1 << ' ' << std::numeric_limits<std::int32_t>::min() << ' '
               << std::numeric_limits<std::int32_t>::max() << ' ' << std::numeric_limits<std::int64_t>::min() << ' '
               << std::numeric_limits<std::int64_t>::max() << ' ' << std::uint16_t{65535};
         }},
        {"fields up to their NUL, or whole", [](Buffer& b) { b.put(field, '|', full, '|'); },
         [](std::ostream& o) { o << "ab|wxyz|"; }},
        {"long fields, with text past the first 64 bytes", [](Buffer& b) { b.put(long_field, '|', long_full); },
         [](std::ostream& o) { o << std::string(66, 'L') << '|' << std::string(70, 'F'); }},
        {"a string longer than the whole buffer, among others", [&long_text](Buffer& b) { b.put("a", long_text, 'b'); },
         [&long_text](std::ostream& o) { o << "a" << long_text << 'b'; }},
        {"many records across the buffer's end",
         [](Buffer& b) {
             for (int i = 0; i < 50; ++i) b.put(" Name: ", full, "\n Age: ", i, '\n');
         },
         [](std::ostream& o) {
             for (int i = 0; i < 50; ++i) o << " Name: wxyz\n Age: " << i << '\n';
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::ostringstream got, expected;
        {
            Buffer buffer(got);
            c.put(buffer);
            buffer.finish();
        }
        c.expected(expected);
        EXPECT_EQ(got.str(), expected.str());
    }
}

// The number piece, written two digits at a time up to eight digits and by
// std::to_chars beyond, writes what std::to_chars writes: every value from
// 0 to 1 000 000, so every pair of digits in every place of up to seven,
// and about the edge of each width (a power of ten, one less, one more, and
// their negatives) and at the ends of each type the listings use.
template <class T>
void expect_numbers_as_to_chars(std::vector<T> values) {
    const auto most = static_cast<std::uint64_t>(std::numeric_limits<T>::max());
    for (std::uint64_t p = 1; p <= most / 10; p *= 10) {
        for (const std::uint64_t n : {p - 1, p, p + 1, 2 * p - 1, 10 * p - 1, 10 * p}) {
            values.push_back(static_cast<T>(n));
            if constexpr (std::numeric_limits<T>::is_signed) values.push_back(static_cast<T>(-static_cast<T>(n)));
        }
    }
    for (const T n : {std::numeric_limits<T>::min(), static_cast<T>(std::numeric_limits<T>::min() + 1),
                      static_cast<T>(std::numeric_limits<T>::max() - 1), std::numeric_limits<T>::max()})
        values.push_back(n);
    for (const T n : values) {
        char got[24], want[24];
        const char* const got_end = platform::text_pieces::write(got, n);
        const char* const want_end = std::to_chars(want, want + sizeof want, n).ptr;
        ASSERT_EQ(std::string_view(got, static_cast<std::size_t>(got_end - got)),
                  std::string_view(want, static_cast<std::size_t>(want_end - want)))
            << "the number " << +n;
    }
}

TEST(TextBuffer, NumbersAreWrittenAsToCharsWritesThem) {
    std::vector<std::int32_t> every;
    for (std::int32_t n = 0; n <= 1000000; ++n) every.push_back(n);
    expect_numbers_as_to_chars<std::int32_t>(every);
    expect_numbers_as_to_chars<std::int64_t>({});
    expect_numbers_as_to_chars<std::int16_t>({});
    expect_numbers_as_to_chars<std::uint16_t>({});
    expect_numbers_as_to_chars<std::uint32_t>({});
    expect_numbers_as_to_chars<std::uint64_t>({});
}

// A stream buffer that keeps no get area hands out its text a character at
// a time; the line reader reads the same lines from it as from one that
// holds the whole text.
class OneAtATime : public std::streambuf {
public:
    explicit OneAtATime(std::string text) : text_(std::move(text)) {}

protected:
    int_type underflow() override {
        return at_ < text_.size() ? traits_type::to_int_type(text_[at_]) : traits_type::eof();
    }
    int_type uflow() override {
        return at_ < text_.size() ? traits_type::to_int_type(text_[at_++]) : traits_type::eof();
    }

private:
    std::string text_;
    std::size_t at_ = 0;
};

TEST(LineReader, LinesAreTheSameWithOrWithoutTextAhead) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> lines;  // in a field of 5 bytes
    };
    const Case cases[] = {
        {"lines that fit, an empty one among them", "ab\n\nabcd\n", {"ab", "", "abcd"}},
        {"CR LF line ends", "ab\r\nabc\r\n", {"ab", "abc"}},
        {"an over-long line, cut and its rest dropped", "abcdefg\nx\n", {"abcd", "x"}},
        {"a line that fills the field but for its CR", "abcd\r\nx\n", {"abcd", "x"}},
        {"a last line with no line end", "ab\ncd", {"ab", "cd"}},
        {"a NUL in a line", std::string("a\0b\nc\n", 6), {"a", "c"}},
        {"nothing", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OneAtATime one(c.text);
        std::istringstream whole_text(c.text);
        std::istream one_at_a_time(&one);
        for (std::istream* in : {static_cast<std::istream*>(&whole_text), &one_at_a_time}) {
            SCOPED_TRACE(in == &whole_text ? "text ahead" : "a character at a time");
            std::vector<std::string> lines;
            char field[5];
            while (platform::get_line(*in, field, sizeof field)) lines.emplace_back(field);
            EXPECT_EQ(lines, c.lines);
            EXPECT_TRUE(in->eof());
        }
    }
}

TEST(CrLf, EachCrLfIsReadAsLf) {
    struct Case {
        const char* what;
        std::string bytes;
        bool more;
        std::string kept;
        bool held;
    };
    const Case cases[] = {
        {"CR LF and lone CRs", "a\r\nb\rc\r\r\n", false, "a\nb\rc\r\n", false},
        {"a CR at the end, more to come", "a\r", true, "a", true},
        {"a CR at the end of the text", "a\r", false, "a\r", false},
        {"nothing but a CR, more to come", "\r", true, "", true},
        {"no CR", "abc\n", true, "abc\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = c.bytes;
        bool held = !c.held;
        char* end = platform::join_crlf(bytes.data(), bytes.data() + bytes.size(), c.more, held);
        EXPECT_EQ(std::string(bytes.data(), end), c.kept);
        EXPECT_EQ(held, c.held);
    }
}

}  // namespace
