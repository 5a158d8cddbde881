// staffbook, staffbook2: a file of people, each a name and an age, kept as
// fixed-size binary records that are appended, listed, read by record
// number, filtered by age and changed in place.
//
// One source, two builds: STAFFBOOK_BUILD=1 gives staffbook, 2 gives
// staffbook2. They differ only in the constants below.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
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

// Reads the next block, of at most `most` records; gives the number of
// whole records in it, 0 at the end of the file or on a read error. A
// partial record at the end (1 to 23 bytes) is not counted.
std::size_t read_block(std::istream& file, record_block& block, std::int64_t most) {
    if (!file.good()) return 0;
    const std::size_t records = most < std::int64_t{block_records} ? static_cast<std::size_t>(most) : block_records;
    file.read(reinterpret_cast<char*>(block), static_cast<std::streamsize>(records * record_size));
    return static_cast<std::size_t>(file.gcount()) / record_size;
}

// The persons an operation shows are put together here and reach standard
// output in large pieces rather than two lines at a time.
using shown_text = platform::TextBuffer<65536>;

// The steps every reading operation begins with: open the data file for
// reading (saying `error` when it cannot be), take a shared lock on it, so
// that no append or change is half made while it is read, take its length
// with the input position back at the beginning, and say so when it is
// empty or cannot be measured. False when there is nothing to read. A lock
// that cannot be had (a file system without locks) does not keep the file
// from being read.
bool open_measured(std::fstream& t_file, platform::RecordLock& shared, const char* error, std::int64_t& length) {
    platform::open_file(t_file, data_file, std::ios::in | std::ios::binary);
    if (!t_file.is_open()) {
        std::cout << error;
        return false;
    }
    shared.take(data_file, platform::RecordLock::read);
    length = platform::stream_length(t_file);
    if (length < 0) {
        platform::report_read_error(data_file);
        return false;
    }
    if (length != 0) return true;
    std::cout << "\n The file is empty!!! \n";
    return false;
}

// Shows the whole records from the input position on, up to `most` of them
// (those there were when the file was measured),
// whose age `shown_if` lets through, reading the file a block at a time. A
// read error ends the list and is said after the persons read before it. A
// template, so the test and the showing are compiled into the loop rather
// than called per record.
//
// The one place a person is written, straight from the record's file bytes.
// The name is shown bounded: a foreign record may hold no NUL in it.
template <class ShownIf>
void show_persons(std::fstream& t_file, ShownIf shown_if, std::int64_t most) {
    // Off the stack, which may be small (`ulimit -s`).
    alignas(platform::read_alignment) static record_block block;
    shown_text shown(std::cout);
    while (const std::size_t n = read_block(t_file, block, most)) {
        most -= static_cast<std::int64_t>(n);
        for (std::size_t i = 0; i < n; ++i) {
            const std::int32_t age = platform::get_le32(block[i] + age_offset);
            if (!shown_if(age)) continue;
            const auto& name = reinterpret_cast<const char(&)[name_size]>(block[i]);
            shown.put(" Name: "sv, name, "\n Age: "sv, age, '\n');
            shown.end_record();
        }
    }
    shown.finish();
    platform::read_failed(t_file, data_file);
}

void write_to_text_file(person p_Data) {
    std::fstream t_file;
    platform::open_file(t_file, data_file, std::ios::out | std::ios::app | std::ios::binary);
    if (!t_file.is_open()) {
        std::cout << "\n Error at opening the file for write!";
        return;
    }
    // Append mode and one write of the whole record: two programs appending
    // at once never tear or interleave a record. Stored means on the device,
    // on the 24-byte grid; otherwise the file keeps its bytes.
    unsigned char image[record_size];
    encode(p_Data, image);
    if (!platform::append_records(t_file, data_file, image, record_size, record_size))
        std::cout << "\n Error at writing the file!";
}

void read_from_text_file() {
    std::cout << "\n\n --- Searching in the file ---" << std::endl;
    std::fstream t_file;
    platform::RecordLock shared;
    std::int64_t length = 0;
    if (!open_measured(t_file, shared, "\n Error at opening the file for searching!", length)) return;
    show_persons(
        t_file, [](std::int32_t) { return true; }, length / static_cast<std::int64_t>(record_size));
    t_file.close();
}

void search_from_text_file() {
    std::cout << "\n\n --- Searching in the file ---" << std::endl;
    std::fstream t_file;
    platform::RecordLock shared;
    std::int64_t length = 0;
    if (!open_measured(t_file, shared, "\n Error at opening the file for searching!", length)) return;
    // No lock is held while the user types: it would hold every append back.
    shared.release();
    const std::int64_t records = length / static_cast<std::int64_t>(record_size);
    const std::string prompt = "\n Choose a number of record\n from 1 to " + std::to_string(records) + ": ";
    const auto numb = platform::read_number<std::int64_t>(prompt);
    if (numb < 1 || numb > records) {
        std::cout << "\n The number must to be between 1 and " << records << std::endl;
        return;
    }
    shared.take(data_file, platform::RecordLock::read);
    t_file.seekg(static_cast<std::streamoff>((numb - 1) * static_cast<std::int64_t>(record_size)), std::ios::beg);
    show_persons(
        t_file, [](std::int32_t) { return true; }, 1);
    t_file.close();
}

void search_less_than_30() {
    std::cout << "\n\n --- Information for persons under 30 years ---"
              << "\n\n";
    std::fstream t_file;
    platform::RecordLock shared;
    std::int64_t length = 0;
    if (!open_measured(t_file, shared, "\n Error at opening the file for information!", length)) return;
    // A signed comparison: negative ages are under 30 too.
    show_persons(
        t_file, [](std::int32_t age) { return age <= 29; }, length / static_cast<std::int64_t>(record_size));
    t_file.close();
}

void search_name_from_text_file() {
    bool flag = false;
    std::fstream t_file;
    platform::RecordLock shared;
    std::int64_t length = 0;
    if (!open_measured(t_file, shared, "\n Error at opening the file for read!", length)) return;
    // The scan waits for what the user types: no lock is held meanwhile, and
    // each change checks under its own that the record is still as read.
    shared.release();

    // As long as a stored name (19 bytes and the NUL), so every stored name
    // can be asked for.
    char change_name[name_size];
    std::cout << "\n Enter a name for change: ";
    platform::read_word(change_name);

    // The scan reads through t_file only. t_2 tells whether the file can be
    // written at all; the change itself goes through the file's lock
    // (platform::change_in_place), to the record just read, which always
    // lies behind the scan. t_2 is never written, so its close writes
    // nothing late.
    std::fstream t_2;
    platform::open_file(t_2, data_file, std::ios::in | std::ios::out | std::ios::binary);
    unsigned char image[record_size];
    person p_Data;
    while (t_file.read(reinterpret_cast<char*>(image), record_size)) {
        decode(image, p_Data);
        if (platform::field_text(p_Data.name) != platform::field_text(change_name)) continue;
        flag = true;
        // A file that can be read but not written: say so before asking for
        // a new name and age that could not be stored.
        if (!t_2.is_open()) {
            std::cout << "\n Error at opening the file for change!";
            break;
        }
        const std::int64_t pos = static_cast<std::int64_t>(t_file.tellg()) - static_cast<std::int64_t>(record_size);
        if (pos < 0) {
            platform::report_read_error(data_file);
            break;
        }
        person buf{};
        std::cout << new_name_prompt;
        platform::read_word(buf.name);
        buf.age = platform::read_number<std::int32_t>(new_age_prompt);
        // Exactly the 24 bytes of the matched record, on the device before
        // the next prompt; a change that fails leaves the old record whole,
        // and what could not be promised is said on standard error.
        unsigned char changed[record_size];
        encode(buf, changed);
        const auto change =
            platform::change_in_place(data_file, pos, {reinterpret_cast<const char*>(changed), record_size},
                                      {reinterpret_cast<const char*>(image), record_size});
        if (change == platform::Change::made) continue;
        const std::string record = "record " + std::to_string(pos / static_cast<std::int64_t>(record_size) + 1);
        if (change == platform::Change::stale)
            platform::report_file_error(data_file,
                                        record + " was changed by another program meanwhile, and is left as it is");
        if (change == platform::Change::torn)
            platform::report_file_error(data_file, record + " may hold part of the change", errno);
        std::cout << "\n Error at writing the file!";
        break;
    }
    if (platform::read_failed(t_file, data_file)) return;
    if (!flag) std::cout << "\n Name " << platform::field_text(change_name) << " is not unavailable!!!";
    t_2.close();
    t_file.close();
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
