// staffbook, staffbook2: a file of people, each a name and an age, kept as
// fixed-size binary records that are appended, listed, read by record
// number, filtered by age and changed in place.
//
// One source, two builds: STAFFBOOK_BUILD=1 gives staffbook, 2 gives
// staffbook2. They differ only in the constants below.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ios>
#include <iostream>
#include <string>
#include <string_view>

#include "console/console.hpp"
#include "platform/command_line.hpp"
#include "platform/failure.hpp"
#include "platform/files.hpp"
#include "platform/input.hpp"
#include "platform/record.hpp"
#include "platform/text_buffer.hpp"

using namespace std::string_view_literals;

#if STAFFBOOK_BUILD == 1
constexpr bool second_build = false;
#elif STAFFBOOK_BUILD == 2
constexpr bool second_build = true;
#else
#error "STAFFBOOK_BUILD must be 1 (staffbook) or 2 (staffbook2)"
#endif

// The four things the two builds do differently (the fourth is the end of
// the program, in end_program).
constexpr const char* data_file = second_build ? "tes13.dat" : "test13.dat";
constexpr std::string_view new_name_prompt = second_build ? "\n Enter new name: " : "\n Enter new name:";
constexpr std::string_view new_age_prompt = second_build ? "\n Enter new age: " : "\n Enter new age:";

// The name and what --help says (platform/command_line.hpp).
constexpr std::string_view program_name = second_build ? "staffbook2" : "staffbook";
constexpr std::string_view help_text =
    second_build ? "A file of people, each a name and an age, kept as 24-byte records: add,\n"
                   "list, show by number, list those under 30, change in place.\n"
                   "Files: tes13.dat (read, appended and changed).\n"
                   "To end: choice 6 at the menu, then a key at the pause; or {end of input}.\n"
                 : "A file of people, each a name and an age, kept as 24-byte records: add,\n"
                   "list, show by number, list those under 30, change in place.\n"
                   "Files: test13.dat (read, appended and changed).\n"
                   "To end: choice 6 at the menu; or {end of input}.\n";

// The record as it lies in the file, on every host: the name in bytes 0-19,
// NUL-terminated, then the age as a little-endian signed 32-bit integer.
constexpr std::size_t name_size = 20;
constexpr std::size_t age_offset = 20;
constexpr std::size_t record_size = 24;
static_assert(age_offset == name_size && age_offset + 4 == record_size, "a record is 24 bytes with no gaps");

struct person {
    char name[name_size];
    std::int32_t age;
};
static_assert(sizeof(person::name) == name_size);
static_assert(sizeof(person) == record_size && offsetof(person, age) == age_offset, "person mirrors the record layout");
static_assert(sizeof(std::streamoff) >= 8, "positions in files of any length need 64 bits");

namespace {

// The 24 file bytes of a person; the bytes after the name's NUL are zeros,
// so nothing else from memory reaches the file.
void encode(const person& p, unsigned char (&image)[record_size]) {
    platform::set_field(reinterpret_cast<char*>(image), name_size, platform::field_text(p.name));
    platform::put_le32(image + age_offset, p.age);
}

void decode(const unsigned char (&image)[record_size], person& p) {
    std::memcpy(p.name, image, name_size);
    p.age = platform::get_le32(image + age_offset);
}

// The listings read the file in blocks of records: one read of 96 KiB
// instead of one call per 24 bytes.
constexpr std::size_t block_records = 4096;
using record_block = unsigned char[block_records][record_size];

// Reads the block of at most `most` records at byte `offset` under a short
// shared lock, given back before any of it is shown: a reader stopped (or
// a pager nobody reads) holds no append back. Gives the number of whole
// records read, 0 at the end of the file; read_error (errno saying why) or
// not_vouched_for (said already) when the file cannot be read. A partial
// record at the end (1 to 23 bytes) is not counted.
constexpr std::int64_t read_error = -1;
constexpr std::int64_t not_vouched_for = -2;
std::int64_t read_block(platform::RecordFile& file, record_block& block, std::int64_t offset, std::int64_t most) {
    const std::size_t records = most < std::int64_t{block_records} ? static_cast<std::size_t>(most) : block_records;
    if (!file.share()) return not_vouched_for;
    const std::int64_t got = file.read_at(offset, block, records * record_size);
    const int why = errno;
    file.unlock();
    errno = why;
    return got < 0 ? read_error : got / static_cast<std::int64_t>(record_size);
}

// The persons an operation shows are put together here and reach standard
// output in large pieces rather than two lines at a time.
using shown_text = platform::TextBuffer<65536>;

// The steps every reading operation begins with: open the data file
// (saying `error` when it cannot be), to change it where `to_change` asks
// and it can be, else to read it; measure it under a shared lock, which
// first rolls back an append or change left half made, so that no append or
// change is half made in what is measured; and say so when it is empty or
// cannot be measured. False when there is nothing to read.
bool open_measured(platform::RecordFile& file, const char* error, std::int64_t& length, bool to_change = false) {
    if (!(to_change && file.open(platform::RecordFile::change)) && !file.open(platform::RecordFile::read)) {
        std::cout << error;
        return false;
    }
    if (!file.share()) return false;
    length = file.length();
    if (length < 0) platform::report_read_error(data_file);
    file.unlock();
    if (length < 0) return false;
    if (length != 0) return true;
    std::cout << "\n The file is empty!!! \n";
    return false;
}

// Shows the whole records from byte `offset` on, up to `most` of them
// (those there were when the file was measured), whose age `shown_if` lets
// through, reading the file a block at a time. A read error ends the list
// and is said after the persons read before it. A template, so the test
// and the showing are compiled into the loop rather than called per record.
//
// The one place a person is written, straight from the record's file bytes.
// The name is shown bounded: a foreign record may hold no NUL in it.
template <class ShownIf>
void show_persons(platform::RecordFile& file, ShownIf shown_if, std::int64_t offset, std::int64_t most) {
    // Off the stack, which may be small (`ulimit -s`).
    alignas(platform::read_alignment) static record_block block;
    shown_text shown(std::cout);
    int failed = 0;
    while (most > 0) {
        const std::int64_t n = read_block(file, block, offset, most);
        if (n == read_error) failed = errno != 0 ? errno : EIO;
        if (n <= 0) break;
        most -= n;
        offset += n * static_cast<std::int64_t>(record_size);
        for (std::int64_t i = 0; i < n; ++i) {
            const std::int32_t age = platform::get_le32(block[i] + age_offset);
            if (!shown_if(age)) continue;
            const auto& name = reinterpret_cast<const char(&)[name_size]>(block[i]);
            shown.put(" Name: "sv, name, "\n Age: "sv, age, '\n');
            shown.end_record();
        }
    }
    shown.finish();
    if (failed != 0) {
        errno = failed;
        platform::report_read_error(data_file);
    }
}

void write_to_text_file(person p_Data) {
    platform::RecordFile file(data_file);
    if (!file.open(platform::RecordFile::append)) {
        std::cout << "\n Error at opening the file for write!";
        return;
    }
    // One write of the whole record under the lock: two programs appending
    // at once never tear or interleave a record. Stored means on the device,
    // on the 24-byte grid; otherwise the file keeps its bytes.
    unsigned char image[record_size];
    encode(p_Data, image);
    if (!platform::append_records(file, image, record_size, record_size)) std::cout << "\n Error at writing the file!";
}

void read_from_text_file() {
    std::cout << "\n\n --- Searching in the file ---" << std::endl;
    platform::RecordFile file(data_file);
    std::int64_t length = 0;
    if (!open_measured(file, "\n Error at opening the file for searching!", length)) return;
    show_persons(
        file, [](std::int32_t) { return true; }, 0, length / static_cast<std::int64_t>(record_size));
}

void search_from_text_file() {
    std::cout << "\n\n --- Searching in the file ---" << std::endl;
    platform::RecordFile file(data_file);
    std::int64_t length = 0;
    // No lock is held while the user types: it would hold every append back.
    if (!open_measured(file, "\n Error at opening the file for searching!", length)) return;
    const std::int64_t records = length / static_cast<std::int64_t>(record_size);
    const std::string prompt = "\n Choose a number of record\n from 1 to " + std::to_string(records) + ": ";
    const auto numb = platform::read_number<std::int64_t>(prompt);
    if (numb < 1 || numb > records) {
        std::cout << "\n The number must to be between 1 and " << records << std::endl;
        return;
    }
    show_persons(
        file, [](std::int32_t) { return true; }, (numb - 1) * static_cast<std::int64_t>(record_size), 1);
}

void search_less_than_30() {
    std::cout << "\n\n --- Information for persons under 30 years ---"
              << "\n\n";
    platform::RecordFile file(data_file);
    std::int64_t length = 0;
    if (!open_measured(file, "\n Error at opening the file for information!", length)) return;
    // A signed comparison: negative ages are under 30 too.
    show_persons(
        file, [](std::int32_t age) { return age <= 29; }, 0, length / static_cast<std::int64_t>(record_size));
}

void search_name_from_text_file() {
    bool flag = false;
    // One descriptor for the scan and the changes: opened to change the
    // file, or only to read it when it cannot be written, which is said at
    // the first match.
    platform::RecordFile file(data_file);
    std::int64_t length = 0;
    if (!open_measured(file, "\n Error at opening the file for read!", length, true)) return;

    // As long as a stored name (19 bytes and the NUL), so every stored name
    // can be asked for.
    char change_name[name_size];
    std::cout << "\n Enter a name for change: ";
    platform::read_word(change_name);

    // The scan reads a block at a time, each under a short shared lock, and
    // waits for what the user types with no lock held: each change checks
    // under its own lock that the record is still as read
    // (platform::change_in_place).
    alignas(platform::read_alignment) static record_block block;
    std::int64_t offset = 0;
    bool scanned = true;
    for (;;) {
        const std::int64_t n = read_block(file, block, offset, std::int64_t{block_records});
        if (n == read_error) platform::report_read_error(data_file);
        if (n < 0) scanned = false;
        if (n <= 0) break;
        std::int64_t i = 0;
        for (; i < n; ++i) {
            const unsigned char(&image)[record_size] = block[i];
            person p_Data;
            decode(image, p_Data);
            if (platform::field_text(p_Data.name) != platform::field_text(change_name)) continue;
            flag = true;
            // A file that can be read but not written: say so before asking
            // for a new name and age that could not be stored.
            if (file.use() != platform::RecordFile::change) {
                std::cout << "\n Error at opening the file for change!";
                break;
            }
            const std::int64_t pos = offset + i * static_cast<std::int64_t>(record_size);
            person buf{};
            std::cout << new_name_prompt;
            platform::read_word(buf.name);
            buf.age = platform::read_number<std::int32_t>(new_age_prompt);
            // Exactly the 24 bytes of the matched record, on the device
            // before the next prompt; a change that fails leaves the old
            // record whole, and what could not be promised is said on
            // standard error.
            unsigned char changed[record_size];
            encode(buf, changed);
            const auto result =
                platform::change_in_place(file, pos, {reinterpret_cast<const char*>(changed), record_size},
                                          {reinterpret_cast<const char*>(image), record_size});
            if (result.change == platform::Change::made) continue;
            platform::report_change(file, "record " + std::to_string(pos / static_cast<std::int64_t>(record_size) + 1),
                                    result);
            std::cout << "\n Error at writing the file!";
            break;
        }
        if (i < n) break;
        offset += n * static_cast<std::int64_t>(record_size);
    }
    if (!scanned) return;
    if (!flag) std::cout << "\n Name " << platform::field_text(change_name) << " is not unavailable!!!";
}

int menu() {
    std::cout << '\n' << std::flush;
    std::cout << "\n*******************  MENU   ****************************"
              << "\n* 1. Enter or add person!   ****************************"
              << "\n* 2. Display a list of persons!   **********************"
              << "\n* 3. Enter a number of records!   **********************"
              << "\n* 4. Information for persons under 30 years!   *********"
              << "\n* 5. Changing a name of person!   **********************"
              << "\n* 6. End program!   ************************************";
    int iz = 0;
    do {
        iz = platform::read_number<std::int32_t>("\n\n Please enter your choice - from  1 to 6: ");
        std::cout << "\n Your choice is: " << iz;
    } while (iz <= 0 || iz > 6);
    return iz;
}

void end_program() {
    std::cout << "\n\t\t *** End of the progran! *** \n\n";
    if constexpr (second_build) {
        const int status = console::command("Pause");
        std::cout << status << '\n' << std::flush;
    }
}

// End of input ends the program as choice 6 does; a person or a change
// being entered is not stored.
[[noreturn]] void closing_road() {
    end_program();
    std::exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    platform::command_line(argc, argv, program_name, help_text);
    platform::at_end_of_input(closing_road);
    person p{};
    int izbor = 0;
    do {
        izbor = menu();
        switch (izbor) {
            case 1: {
                std::cout << "\n Please, enter a name: ";
                platform::read_word(p.name);
                std::string prompt = "\n Please, enter the age of ";
                prompt += platform::field_text(p.name);
                prompt += ": ";
                p.age = platform::read_number<std::int32_t>(prompt);
                write_to_text_file(p);
                break;
            }
            case 2: read_from_text_file(); break;
            case 3: search_from_text_file(); break;
            case 4: search_less_than_30(); break;
            case 5: search_name_from_text_file(); break;
            case 6: end_program(); break;
        }
    } while (izbor != 6);
    return 0;
}
