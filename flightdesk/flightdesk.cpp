// flightdesk: the flight register of an airport. Flights are registered in
// batches and kept in "poleti.txt" as fixed-size binary records; they can be
// listed, or tracked by pilot.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string_view>
#include <type_traits>

#include "platform/command_line.hpp"
#include "platform/failure.hpp"
#include "platform/files.hpp"
#include "platform/input.hpp"
#include "platform/record.hpp"
#include "platform/text_buffer.hpp"
#include "platform/wait.hpp"

// What --help says (platform/command_line.hpp).
constexpr std::string_view help_text =
    "The flight register of an airport, kept as 580-byte records: register a\n"
    "batch of flights, list them all, find a pilot's flights.\n"
    "Files: poleti.txt (read and appended).\n"
    "To end: choice 4 at the menu, then a wait of 3 seconds; or {end of input}.\n";

// One flight, laid out exactly as it is stored: the record is its own file
// image. The prices are kept as their little-endian bytes so the file is the
// same on every host; the gap keeps them where the format puts them.
struct airport {
    char day[10];
    char flightnum[30];
    char Pilotname[30];
    char passangers1[250];
    char passangers2[250];
    unsigned char gap[2];
    unsigned char ticketprice1[4];
    unsigned char ticketprice2[4];
};

static_assert(std::is_standard_layout_v<airport> && std::is_trivially_copyable_v<airport>);
static_assert(sizeof(airport) == 580);
static_assert(offsetof(airport, day) == 0);
static_assert(offsetof(airport, flightnum) == 10);
static_assert(offsetof(airport, Pilotname) == 40);
static_assert(offsetof(airport, passangers1) == 70);
static_assert(offsetof(airport, passangers2) == 320);
static_assert(offsetof(airport, gap) == 570);
static_assert(offsetof(airport, ticketprice1) == 572);
static_assert(offsetof(airport, ticketprice2) == 576);

using namespace std::string_view_literals;

constexpr std::int32_t batch_max = 30;

const char Name[11] = "poleti.txt";
// The program's one owner of the flight file: each operation opens it for
// its use and closes it before returning.
platform::RecordFile fp(Name);

namespace {

// A failure of the file is shown this long before the program ends.
constexpr int error_wait_ms = 2000;

void credits() {
    std::cout << "\n\t Author: the fileworks project, flight register \n";
    platform::wait_ms(3000);
}

// End of input ends the program as choice 4 does; a batch being entered is
// not stored.
[[noreturn]] void closing_road() {
    credits();
    std::exit(0);
}

// The character after the day is dropped (normally the line end that followed
// it, or the blank before a name typed on the same line); the rest of that line
// is the pilot's name.
void read_pilotname(airport& flight) {
    platform::drop_char();
    platform::read_line(flight.Pilotname);
}

void create(airport* st) {
    std::int32_t n = 0;
    do {
        n = platform::read_number<std::int32_t>("\n How many flights do you want to register? : ");
    } while (n <= 0 || n > batch_max);

    if (!fp.open(platform::RecordFile::append)) platform::fail("\n Error: File does not exist!", error_wait_ms);

    for (std::int32_t i = 0; i < n; ++i) {
        airport& flight = st[i];
        flight = airport{};  // the gap and every byte after a field's NUL are stored as zeros
        platform::discard_line();
        std::cout << "\n Day of flight: ";
        platform::read_word(flight.day);
        std::cout << "\n Pilot name: ";
        read_pilotname(flight);
        std::cout << "\n Flight number: ";
        platform::read_word(flight.flightnum);
        std::cout << "\n Number of passangers first class: ";
        platform::read_word(flight.passangers1);
        std::cout << "\n Number of passangers second class: ";
        platform::read_word(flight.passangers2);
        platform::put_le32(flight.ticketprice1, platform::read_number<std::int32_t>("\n First class ticket price: $ "));
        platform::put_le32(flight.ticketprice2,
                           platform::read_number<std::int32_t>("\n Second class ticket price: $ "));
    }

    // The batch goes to the file under the name now (it may have been
    // replaced while the batch was typed), starts at the end of its last
    // whole record (a damaged file may end in part of one), and reaches the
    // device whole, or is not stored.
    if (!platform::append_records(fp, st, static_cast<std::size_t>(n) * sizeof(airport), sizeof(airport)))
        platform::fail("\n Error: The flights could not be written!", error_wait_ms);
    fp.close();
}

// The flights the list or the search shows are put together here and reach
// standard output in large pieces rather than thirteen insertions each.
using shown_text = platform::TextBuffer<65536>;

// Writes one flight's block, numbered by its place in the file. The list and
// the search layouts differ only in where two blanks stand.
void write_flight(const airport& s, std::int64_t number, bool search, shown_text& shown) {
    shown.put(number, "\n Day: "sv, s.day, search ? "\n Pilot Name: "sv : " \n Pilot Name: "sv, s.Pilotname,
              "\n Flight Number: "sv, s.flightnum,
              search ? " \n 1st Class Passangers: "sv : "\n 1st Class Passangers: "sv, s.passangers1,
              "\n 2nd Class Passangers:"sv, s.passangers2, " \n 1st Class Ticket Price:$ "sv,
              platform::get_le32(s.ticketprice1), "\n Second class ticket price:$ "sv,
              platform::get_le32(s.ticketprice2), '\n');
    shown.end_record();
}

// The list and the search read the file in blocks of flights: one read of
// 145 KiB instead of one call per record.
constexpr std::int64_t block_flights = 256;
using flight_block = airport[block_flights];

// Opens the file for reading and hands every whole record, with its record
// number, to `each`, reading a block at a time. The records are copied into
// the working area while it has room: the file may hold any number of
// batches, and each block written needs only its own record. The file is
// measured under a shared lock, which first rolls back a batch left half
// appended, so only whole batches are read; each block is read under a
// short one of its own, given back before it is shown, so a listing that is
// stopped or not read holds no append back. False when the file could not
// be read to its end: a read error (errno saying why) is left for the
// caller to say, after the flights read before it; `said` when it was said.
template <class Each>
bool read_flights(airport* st, bool& said, Each each) {
    said = true;
    if (!fp.open(platform::RecordFile::read)) platform::fail("\n Error: File does not exist!", error_wait_ms);
    if (!fp.share()) return false;
    const std::int64_t length = fp.length();
    fp.unlock();
    said = false;
    if (length < 0) return false;
    const std::int64_t n = length / static_cast<std::int64_t>(sizeof(airport));
    // Off the stack, which may be small (`ulimit -s`).
    alignas(platform::read_alignment) static flight_block block;
    for (std::int64_t i = 0; i < n;) {
        const std::int64_t left = n - i;
        const std::int64_t want = left < block_flights ? left : block_flights;
        said = true;
        if (!fp.share()) return false;
        said = false;
        const std::int64_t bytes = fp.read_at(i * static_cast<std::int64_t>(sizeof(airport)), block,
                                              static_cast<std::size_t>(want) * sizeof(airport));
        const int why = errno;
        fp.unlock();
        errno = why;
        if (bytes < 0) return false;
        const std::int64_t got = bytes / static_cast<std::int64_t>(sizeof(airport));
        if (got == 0) break;  // the file ended early
        for (std::int64_t j = 0; j < got; ++j, ++i) {
            if (i < batch_max) st[i] = block[j];
            each(block[j], i + 1);
        }
    }
    return true;
}

// Says the read error that ended a listing, once what was read before it
// is shown.
void say_read_error(bool read, bool said, int why) {
    if (read || said) return;
    errno = why != 0 ? why : EIO;
    platform::report_read_error(Name);
}

void output(airport* st) {
    std::cout << "\n List of flights \n";
    shown_text shown(std::cout);
    bool said = false;
    const bool read =
        read_flights(st, said, [&](const airport& s, std::int64_t number) { write_flight(s, number, false, shown); });
    const int why = errno;
    shown.finish();
    say_read_error(read, said, why);
    fp.close();
}

void searchname(airport* st) {
    std::int64_t k = 0;
    // As wide as Pilotname, so every single-word name that can be stored can
    // also be asked for.
    char name[sizeof(airport::Pilotname)];
    std::cout << "\n Search for pilot: ";
    platform::read_word(name);
    shown_text shown(std::cout);
    bool said = false;
    const bool read = read_flights(st, said, [&](const airport& s, std::int64_t number) {
        if (platform::field_text(s.Pilotname) == platform::field_text(name)) {
            write_flight(s, number, true, shown);
            ++k;
        }
    });
    const int why = errno;
    shown.finish();
    say_read_error(read, said, why);
    if (read && k == 0) std::cout << "\n No such flight";
    fp.close();
}

}  // namespace

int main(int argc, char** argv) {
    platform::command_line(argc, argv, "flightdesk", help_text);
    airport st[batch_max];
    std::int32_t ch = 0;
    platform::at_end_of_input(closing_road);
    do {
        std::cout << "\n *** Quelmo Airport Flight Schedule ***"
                  << "\n 1.Register a flight"
                  << "\n 2.List all flights"
                  << "\n 3.Track a pilot's flight"
                  << "\n 4.Exit";
        do {
            ch = platform::read_number<std::int32_t>("\n\n Your choice: ");
        } while (ch <= 0 || ch > 4);
        switch (ch) {
            case 1: create(st); break;
            case 2: output(st); break;
            case 3: searchname(st); break;
            default: break;
        }
    } while (ch != 4);
    credits();
    return 0;
}
