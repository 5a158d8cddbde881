// Reading what the user types, with the rules every program shares.
//
// - A word longer than its field is cut to the field size minus one byte and
//   the rest of that word is dropped, so later prompts are not fed by it.
//   In UTF-8 text (Cut::utf8) the cut falls after the last whole character
//   that fits, never inside one. The caller says which text it reads: files
//   are cut at the byte, standard input as typed_cut() says.
// - A non-number where a number is asked: the stream is cleared, the rest of
//   the line dropped, and the same prompt asked again.
// - End of input (Ctrl-D, a closed pipe) takes the program's closing road,
//   registered with at_end_of_input(); without one the program ends with 0.
// - A typed line is one ended by Enter: a line that the end of input cuts
//   short is not taken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <streambuf>
#include <string_view>

namespace platform {

// White space, where a word ends: as isspace has it in the C locale.
constexpr bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The text a stream buffer has read ahead and not yet handed out (its get
// area), to be scanned where it lies rather than a character at a time;
// and `n` characters of it taken, as if read. A buffer that keeps no get
// area has nothing ahead.
//
// The get area's pointers are protected members of std::streambuf, and the
// buffers scanned are the library's (std::filebuf) or our own standard
// streams'. A class derived from std::streambuf may name them, and the
// member pointer it forms (&StreamText::gptr is &std::streambuf::gptr)
// applies to any stream buffer: the pointer-to-member loophole of the
// access rules, taken on purpose, since no public call hands out the get
// area and a copy a character at a time is what this avoids.
struct StreamText : std::streambuf {
    static std::string_view ahead(std::streambuf& sb) {
        const char* next = (sb.*&StreamText::gptr)();
        return {next, static_cast<std::size_t>((sb.*&StreamText::egptr)() - next)};
    }
    static void take(std::streambuf& sb, std::size_t n) { (sb.*&StreamText::gbump)(static_cast<int>(n)); }
};

// How a word or line longer than its field is cut.
enum class Cut {
    bytes,  // at the byte: files, and typed text in any codeset but UTF-8
    utf8,   // after the last whole UTF-8 character that fits
};

// How typed text on standard input is cut: Cut::utf8 while the terminal's
// codeset (platform/codeset.hpp) is UTF-8 and console text is not
// Windows-1251, Cut::bytes otherwise.
Cut typed_cut();

// From now on typed text arrives as Windows-1251 bytes ("chcp 1251"),
// transcoded from the terminal's codeset where that is another one.
void typed_text_is_windows_1251();

// The program's normal closing road, run when standard input ends. It should
// end the process; if it returns, the process ends with status 0.
void at_end_of_input(void (*closing_road)());

// Runs the closing road. Never returns.
[[noreturn]] void end_of_input();

// Stream level, for files and standard input alike. Each returns false when
// nothing could be read (the stream is then failed, as with >>).

// One word: leading white space skipped, reading stops before the next white
// space. At most size - 1 bytes are stored, NUL-terminated (fewer where a
// UTF-8 character would be cut, see above); the rest of an over-long word is
// read and dropped.
bool get_word(std::istream& in, char* field, std::size_t size, Cut rule = Cut::bytes);

// One line: at most size - 1 bytes stored, NUL-terminated, cut as a word is;
// the line end is consumed, a CR before it dropped, and the rest of an
// over-long line dropped.
// A last line without a line end is still a line.
bool get_line(std::istream& in, char* field, std::size_t size, Cut rule = Cut::bytes);

// One typed line: as get_line, but only a line ended by its line end
// (Enter) counts. A last line that the end of input cut short is false, with
// what it held left in the field.
bool get_typed_line(std::istream& in, char* field, std::size_t size, Cut rule = Cut::bytes);

// Up to `most` pairs of a word and a number, each word cut to its row of
// `names` as get_word does. Reading stops at the first pair that cannot be
// read whole (a number that is not one, a word with none after it), so only
// pairs read in full are counted; the count is returned.
template <std::size_t N>
std::int32_t get_pairs(std::istream& in, char (*names)[N], std::int32_t* numbers, std::int32_t most) {
    std::int32_t count = 0;
    get_word(in, names[0], N);
    while (in && count < most) {
        in >> numbers[count];
        if (!in) break;
        ++count;
        if (count < most) get_word(in, names[count], N);
    }
    return count;
}

// One record of a signed 32-bit integer, a word and a decimal number, as
// `in >> number`, get_word(in, word, size) and `in >> value` read it in the
// C locale: the same values, the same stream state after it. False when it
// could not be read whole (the stream is then failed). A record of the
// usual shape, all of it in the text the stream has read ahead, is scanned
// where it lies (StreamText) rather than through the stream's extraction,
// which costs a long table most of its run.
bool get_number_word_number(std::istream& in, std::int32_t& number, char* word, std::size_t size, double& value);

// Console level: standard input, cut as typed_cut() says; end of input
// takes the closing road.

void read_word(char* field, std::size_t size);
template <std::size_t N>
void read_word(char (&field)[N]) {
    read_word(field, N);
}

void read_line(char* field, std::size_t size);
template <std::size_t N>
void read_line(char (&field)[N]) {
    read_line(field, N);
}

void read_typed_line(char* field, std::size_t size);
template <std::size_t N>
void read_typed_line(char (&field)[N]) {
    read_typed_line(field, N);
}

// Drops one character, a CR LF line end counting as one.
void drop_char();

// One character, leading white space skipped.
char read_char();

// One typed character, leading white space skipped, into `bytes`: in UTF-8
// text (typed_cut()), all the bytes of one character (up to four),
// otherwise one byte. Returns how many.
std::size_t read_character(char (&bytes)[4]);

// Writes `prompt`, reads a decimal integer of type T. A non-number, or a
// number beyond T's range, clears the stream, drops the rest of the line and
// writes the prompt again.
template <class T>
T read_number(std::string_view prompt);

extern template std::int32_t read_number<std::int32_t>(std::string_view);
extern template std::int64_t read_number<std::int64_t>(std::string_view);

// Throws away what is left of the typed line, its line end included.
void discard_line();

// When typed lines written to a file are pushed out to it. A line goes to
// the file at its line end while a person types at a terminal (closing the
// window must not lose the lines typed) and once the file comes within
// reach of the room there is (a full disk, a file size limit), so a line
// that does not fit is reported as that line. Lines from a pipe, far from
// any limit, may wait in the stream's buffer and go out in blocks: a write
// per line was most of the run. A writer still checks every write and the
// close: someone else may fill the disk meanwhile.
class LinePush {
public:
    // For the file `name`, open and as it is before the first line.
    explicit LinePush(const char* name);
    // After a line of `size` bytes, its line end included, went into the
    // stream: true when the stream is to be flushed now.
    bool due(std::size_t size);

private:
    bool typed_;
    std::int64_t room_;
};

}  // namespace platform
