// charpatch: stores a typed string in "replace.txt", replaces the character
// at a typed position in place in the file, and shows the string read back.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "console/console.hpp"
#include "platform/command_line.hpp"
#include "platform/failure.hpp"
#include "platform/files.hpp"
#include "platform/input.hpp"
#include "platform/utf8.hpp"

// What --help says (platform/command_line.hpp).
constexpr std::string_view help_text =
    "Stores a typed string in a file and replaces one character of it in place.\n"
    "Files: replace.txt (emptied, written, changed, read).\n"
    "To end: three answers, then a key at the pause; or {end of input}.\n";

namespace {

// A failure of the file is shown this long before the program ends.
constexpr int error_wait_ms = 3000;

// The typed string is cut to 49 bytes; replacing one of its characters by a
// longer one (UTF-8, below) makes it at most three bytes longer.
constexpr std::size_t typed_size = 50;
constexpr std::size_t patched_size = typed_size + 3;

// Where the character at `pos` starts in `text` (`length` bytes), its size in
// `size`. In UTF-8 text a position counts characters of one to four bytes;
// in any other codeset, bytes. A position outside the text is left outside
// it (negative, or past its end), so the read there fails as it does for
// bytes.
std::int64_t character_at(const char* text, std::size_t length, std::int32_t pos, bool utf8, std::size_t& size) {
    size = 1;
    if (!utf8 || pos < 0) return pos;
    std::size_t at = 0;
    for (std::int32_t k = 0; at < length; ++k) {
        size = platform::utf8_size(text + at, length - at);
        if (k == pos) return static_cast<std::int64_t>(at);
        at += size;
    }
    size = 1;
    return static_cast<std::int64_t>(length);
}

// The end of input ends the program on its normal closing road; the file
// keeps what it held.
[[noreturn]] void closing_road() {
    std::cout << '\n';
    console::command("pause");
    std::exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    platform::command_line(argc, argv, "charpatch", help_text);
    char simvoli[patched_size];
    // The character at the position and the one typed to replace it: one
    // byte each, or in UTF-8 text up to four.
    char symbol[4] = {};
    char fresh[4] = {};
    std::int32_t pos;
    std::fstream fp;
    // A failure of fp stays in force across closing and opening again, so a
    // patch that could not be made ends in the error exit. open() clears the
    // stream's own state, so the failure is kept here.
    bool fp_failed = false;
    platform::at_end_of_input(closing_road);

    std::cout << "\n\t Program for replace symbol in string. \n\n"
              << "Please enter a string: ";
    // A longer line is cut to 49 bytes (in UTF-8 text to the whole characters
    // within them) and its rest dropped; a line cut short by the end of
    // input (no Enter) is not stored.
    platform::read_typed_line(simvoli, typed_size);
    const std::size_t length = std::strlen(simvoli);
    const bool utf8 = platform::typed_cut() == platform::Cut::utf8;
    console::command("cls");

    // The string is written whole: a journal of an earlier patch, left by a
    // run that was stopped, must never be rolled back onto it.
    platform::discard_journal("replace.txt");
    platform::open_file(fp, "replace.txt", std::ios::out | std::ios::binary);
    if (!fp) platform::fail(" \n Error", error_wait_ms);
    fp.write(simvoli, static_cast<std::streamsize>(length));
    if (!platform::close_written(fp)) platform::fail(" \n Error", error_wait_ms);

    std::cout << "  Your input string is: " << simvoli << std::endl;
    // A non-number is asked for again.
    pos = platform::read_number<std::int32_t>("\n Which position do you want to change? ");

    platform::open_file(fp, "replace.txt", std::ios::in | std::ios::out | std::ios::binary);
    if (!fp) platform::fail("\n Error", error_wait_ms);
    // A position outside the string fails the positioning or the read.
    std::size_t size;
    const std::int64_t at = character_at(simvoli, length, pos, utf8, size);
    fp.seekg(at, std::ios::beg);
    const bool found = static_cast<bool>(fp.read(symbol, static_cast<std::streamsize>(size)));
    platform::fail_on_read_error(fp, "replace.txt");
    // With no character read there is nothing to show but that fact.
    std::cout << "\n The symbol at position " << pos << " is: ";
    if (found)
        std::cout.write(symbol, static_cast<std::streamsize>(size));
    else
        std::cout << "(none)";

    std::cout << "\n Enter a new symbol to replace: ";
    const std::size_t fresh_size = platform::read_character(fresh);
    // The patch goes to the file under the name now, through its lock, and
    // only over the character that was read (the file may have been
    // replaced or changed while the user typed); fp, never written, writes
    // nothing when it closes. A character of another size moves the rest of
    // the string: it is written again after the new one, and the file cut
    // to the new length. A patch that fails is undone; a failed read before
    // it (a position outside the string) makes none.
    fp.close();
    std::size_t patched = length;
    if (!found) {
        fp_failed = true;
    } else {
        const auto start = static_cast<std::size_t>(at);
        std::string now(fresh, fresh_size);
        std::string_view before(simvoli + start, size);
        if (fresh_size != size) {
            now.append(simvoli + start + size, length - start - size);
            before = std::string_view(simvoli + start, length - start);
            patched = length - size + fresh_size;
        }
        platform::RecordFile file("replace.txt");
        const platform::ChangeResult result = file.open(platform::RecordFile::change)
                                                  ? platform::change_in_place(file, at, now, before)
                                                  : platform::ChangeResult{platform::Change::undone, errno};
        platform::report_change(file, "", result);
        if (result.change != platform::Change::made) fp_failed = true;
    }

    platform::open_file(fp, "replace.txt", std::ios::in | std::ios::binary);
    if (!fp || fp_failed) platform::fail("\n Error", error_wait_ms);
    fp.read(simvoli, static_cast<std::streamsize>(patched));
    platform::fail_on_read_error(fp, "replace.txt");
    if (!fp) platform::fail("\n Error", error_wait_ms);
    fp.close();
    simvoli[patched] = '\0';

    std::cout << "\n The new string is: " << simvoli << std::endl << std::endl;
    console::command("pause");
    return 0;
}
