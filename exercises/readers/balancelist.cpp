// balancelist: prints the client accounts of "clients.dat" as a table of
// account number, name and balance.
#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <string_view>

#include "console/console.hpp"
#include "platform/command_line.hpp"
#include "platform/failure.hpp"
#include "platform/files.hpp"
#include "platform/input.hpp"
#include "platform/text_buffer.hpp"

// What --help says (platform/command_line.hpp).
constexpr std::string_view help_text =
    "Prints the client accounts of a file as an aligned table.\n"
    "Files: clients.dat (read).\n"
    "To end: a key at the pause; it asks for nothing before.\n";

namespace {

using row_text = platform::TextBuffer<65536>;

// One row: the account left-adjusted in 10 columns, the name left-adjusted
// in 13, the balance right-adjusted in 7 in fixed point with two decimals (a
// value wider than its column is written whole), then the line end. A
// terminal is shown each row as it is made. std::to_chars with a precision
// gives the same digits as the stream's fixed notation.
void outputLine(std::int32_t account, const char* name, double balance, row_text& rows) {
    char account_text[16];
    const char* account_end = std::to_chars(account_text, account_text + sizeof account_text, account).ptr;
    // Room for the widest double in fixed notation: 309 digits, a sign, the
    // point and two decimals.
    char balance_text[320];
    const char* balance_end =
        std::to_chars(balance_text, balance_text + sizeof balance_text, balance, std::chars_format::fixed, 2).ptr;
    rows.put(platform::Left{{account_text, static_cast<std::size_t>(account_end - account_text)}, 10},
             platform::Left{name, 13},
             platform::Right{{balance_text, static_cast<std::size_t>(balance_end - balance_text)}, 7}, '\n');
    rows.end_record();
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A record of the usual shape read straight from the file's buffered text,
// where it lies: an account of at most nine digits, a name, a balance of
// digits with or without a fraction, each one ending before the buffered
// text does. Then the stream's own extraction would read the same values:
// from_chars and the stream's strtod both round the balance correctly.
// False, with nothing read, for anything else; the stream then reads the
// record itself.
bool read_plain(std::filebuf& file, std::int32_t& account, char* name, std::size_t name_size, double& balance) {
    using platform::is_space;
    const std::string_view ahead = platform::StreamText::ahead(file);
    const char* p = ahead.data();
    const char* const e = p + ahead.size();
    while (p < e && is_space(*p)) ++p;
    const char* const account_at = p;
    if (p < e && *p == '-') ++p;
    const char* const digits = p;
    while (p < e && is_digit(*p)) ++p;
    if (p == digits || p - digits > 9 || p == e) return false;
    std::from_chars(account_at, p, account);
    while (p < e && is_space(*p)) ++p;
    const char* const word = p;
    while (p < e && !is_space(*p)) ++p;
    if (p == word || p == e) return false;
    const std::size_t kept = std::min(static_cast<std::size_t>(p - word), name_size - 1);
    while (p < e && is_space(*p)) ++p;
    const char* const balance_at = p;
    if (p < e && *p == '-') ++p;
    const char* const whole = p;
    while (p < e && is_digit(*p)) ++p;
    if (p == whole) return false;
    if (p < e && *p == '.') {
        const char* const fraction = ++p;
        while (p < e && is_digit(*p)) ++p;
        if (p == fraction) return false;
    }
    if (p == e || !is_space(*p)) return false;
    std::from_chars(balance_at, p, balance);
    std::memcpy(name, word, kept);
    name[kept] = '\0';
    platform::StreamText::take(file, static_cast<std::size_t>(p - ahead.data()));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    platform::command_line(argc, argv, "balancelist", help_text);
    std::filebuf buffer;
    alignas(platform::read_alignment) static char block[65536];
    buffer.pubsetbuf(block, sizeof block);
    platform::open_file(buffer, "clients.dat", std::ios::in);
    std::istream inClientFile(&buffer);
    if (!buffer.is_open()) platform::fail("File could not be opened\n", 0, std::cerr);

    std::cout << std::left << std::setw(10) << "Account" << std::setw(13) << "Name"
              << "Balance" << std::endl
              << std::fixed << std::showpoint;

    std::int32_t account;
    char name[30];
    double balance;
    row_text rows(std::cout);
    // A name longer than the field is cut to 29 characters and the rest of
    // the word dropped, so the balance after it is still read as the balance.
    // The first record that cannot be read whole ends the table. Parsing the
    // buffered text directly spares the stream's extraction, a third of the
    // run, for all but the records cut by the end of a buffer.
    while (true) {
        if (!read_plain(buffer, account, name, sizeof name, balance)) {
            inClientFile >> account;
            platform::get_word(inClientFile, name, sizeof name);
            inClientFile >> balance;
            if (!inClientFile) break;
        }
        outputLine(account, name, balance, rows);
    }
    rows.finish();
    platform::fail_on_read_error(inClientFile, "clients.dat");

    std::cout << std::endl;
    console::command("pause");
    return 0;
}
