// flightdesk: batches of flights appended to "poleti.txt" as 580-byte
// records, listed and searched by pilot, run as the user meets it.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/harness.hpp"

namespace {

const std::string menu =
    "\n *** Quelmo Airport Flight Schedule ***\n 1.Register a flight\n 2.List all flights"
    "\n 3.Track a pilot's flight\n 4.Exit";
const std::string choice = "\n\n Your choice: ";
const std::string count_prompt = "\n How many flights do you want to register? : ";
const std::string flight_prompts =
    "\n Day of flight: \n Pilot name: \n Flight number: \n Number of passangers first class: "
    "\n Number of passangers second class: \n First class ticket price: $ \n Second class ticket price: $ ";
const std::string credits = "\n\t Author: the fileworks project, flight register \n";
const std::string list_heading = "\n List of flights \n";
const std::string search_prompt = "\n Search for pilot: ";
const std::string no_file = "\n Error: File does not exist!";
const std::string no_match = "\n No such flight";

struct Flight {
    std::string day, pilot, number, first, second;
    std::int32_t price1 = 0, price2 = 0;
};

const Flight ann{"Mon", "Ann Lee", "FB101", "12", "many", 350, -20};
const Flight bo{"Tue", "Bo", "LZ-7", "0", "140", 0, 99};
const Flight cy{"Wed", "Cy", "W6", "3", "4", 2147483647, -2147483647 - 1};
const Flight di{"Thu", "Di Rossi", "X1", "1", "2", 5, 6};
const Flight ed{"Fri", "Bo", "Q9", "7", "8", 10, 11};
const Flight fay{"Sat", "Fay", "Z1", "1", "1", 1, 1};

// The stored image of a flight: fields cut to size with zeros after them, a
// zero gap, little-endian prices.
std::string image(const Flight& f) {
    std::string r(580, '\0');
    auto put = [&r](std::size_t at, std::size_t size, const std::string& text) {
        const std::size_t n = std::min(text.size(), size - 1);
        r.replace(at, n, text.substr(0, n));
    };
    put(0, 10, f.day);
    put(10, 30, f.number);
    put(40, 30, f.pilot);
    put(70, 250, f.first);
    put(320, 250, f.second);
    r.replace(572, 4, harness::le32(f.price1));
    r.replace(576, 4, harness::le32(f.price2));
    return r;
}

std::string typed(const Flight& f) {
    return f.day + "\n" + f.pilot + "\n" + f.number + "\n" + f.first + "\n" + f.second + "\n" +
           std::to_string(f.price1) + "\n" + std::to_string(f.price2) + "\n";
}

std::string list_block(long number, const Flight& f) {
    return std::to_string(number) + "\n Day: " + f.day + " \n Pilot Name: " + f.pilot +
           "\n Flight Number: " + f.number + "\n 1st Class Passangers: " + f.first +
           "\n 2nd Class Passangers:" + f.second + " \n 1st Class Ticket Price:$ " + std::to_string(f.price1) +
           "\n Second class ticket price:$ " + std::to_string(f.price2) + "\n";
}

std::string search_block(long number, const Flight& f) {
    return std::to_string(number) + "\n Day: " + f.day + "\n Pilot Name: " + f.pilot + "\n Flight Number: " + f.number +
           " \n 1st Class Passangers: " + f.first + "\n 2nd Class Passangers:" + f.second +
           " \n 1st Class Ticket Price:$ " + std::to_string(f.price1) + "\n Second class ticket price:$ " +
           std::to_string(f.price2) + "\n";
}

std::string repeat(const std::string& s, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += s;
    return out;
}

harness::Outcome run(const harness::Dir& dir, const std::string& input) {
    return harness::run("flightdesk", dir, input);
}

TEST(flightdesk, TwoBatchesAreStoredExactlyAndListedInOrder) {
    harness::Dir dir;
    const auto o =
        run(dir, "1\n2\n" + typed(ann) + typed(bo) + "1\n3\n" + typed(cy) + typed(di) + typed(ed) + "2\n4\n");
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(dir.read("poleti.txt"), image(ann) + image(bo) + image(cy) + image(di) + image(ed));
    EXPECT_EQ(o.out, menu + choice + count_prompt + repeat(flight_prompts, 2) + menu + choice + count_prompt +
                         repeat(flight_prompts, 3) + menu + choice + list_heading + list_block(1, ann) +
                         list_block(2, bo) + list_block(3, cy) + list_block(4, di) + list_block(5, ed) + menu + choice +
                         credits);
    EXPECT_EQ(o.err, "");
}

TEST(flightdesk, SearchShowsTheFilePositionsOfThePilotsFlights) {
    harness::Dir dir;
    dir.write("poleti.txt", image(ann) + image(bo) + image(cy) + image(di) + image(ed));
    const auto o = run(dir, "3\nBo\n3\nbo\n3\nAnn Lee\n4\n");
    EXPECT_EQ(o.status, 0);
    // Case counts, and a name with a blank cannot be asked for: the key is one
    // word, and the rest of its line then meets the menu as a refused choice.
    EXPECT_EQ(o.out, menu + choice + search_prompt + search_block(2, bo) + search_block(5, ed) + menu + choice +
                         search_prompt + no_match + menu + choice + search_prompt + no_match + menu + choice + choice +
                         credits);
}

// Single-word names of 10 to 29 characters are found; longer keys are cut
// to the field, as the stored names are.
TEST(flightdesk, SearchKeyIsAsWideAsThePilotName) {
    const Flight long_name{"Sat", "Konstantinopolski", "K1", "1", "1", 1, 1};
    const Flight longest{"Sun", std::string(29, 'z'), "K2", "1", "1", 2, 2};
    harness::Dir dir;
    dir.write("poleti.txt", image(ann) + image(long_name) + image(longest));
    const auto o = run(dir, "3\nKonstantinopolski\n3\nKonstantino\n3\n" + std::string(40, 'z') + "\n4\n");
    EXPECT_EQ(o.out, menu + choice + search_prompt + search_block(2, long_name) + menu + choice + search_prompt +
                         no_match + menu + choice + search_prompt + search_block(3, longest) + menu + choice + credits);
}

// What follows the day on its line, and the lines after it, become the
// pilot's name and the later fields.
TEST(flightdesk, PilotNameIsTheLineAfterOneDroppedCharacter) {
    struct Case {
        const char* what;
        std::string after_count;  // typed from the day to the flight number
        std::string day, pilot;
    };
    const Case cases[] = {
        {"the name on the next line", "Mon\nJohn Smith\nF1\n", "Mon", "John Smith"},
        {"the name after the day's blank", "Mon John Smith\nF1\n", "Mon", "John Smith"},
        {"a blank, then the line end", "Mon \nF1\n", "Mon", ""},
        {"an empty line", "Mon\n\nF1\n", "Mon", ""},
        {"only the first of two blanks dropped", "Mon  Two blanks \nF1\n", "Mon", " Two blanks "},
        {"a tab dropped", "Mon\tTabbed\nF1\n", "Mon", "Tabbed"},
        {"CR LF dropped as one", "Mon\r\nJohn\r\nF1\r\n", "Mon", "John"},
        {"a long name cut to its field", "Mon\n" + std::string(29, 'p') + "DROPPED part\nF1\n", "Mon",
         std::string(29, 'p')},
        {"blanks before the day", "   Mon\nJo\nF1\n", "Mon", "Jo"},
        {"a long day cut to its field", "Wednesday-and-more\nJo\nF1\n", "Wednesday", "Jo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        harness::Dir dir;
        const auto o = run(dir, "1\n1\n" + c.after_count + "5\n6\n7\n8\n4\n");
        const Flight expected{c.day, c.pilot, "F1", "5", "6", 7, 8};
        EXPECT_EQ(dir.read("poleti.txt"), image(expected));
        EXPECT_EQ(o.out, menu + choice + count_prompt + flight_prompts + menu + choice + credits);
    }
}

TEST(flightdesk, OverlongWordsAreCutToTheirFields) {
    const Flight wide{"Mon", "P", std::string(45, 'f'), std::string(300, '1'), std::string(260, '2'), 1, 2};
    harness::Dir dir;
    const auto o = run(dir, "1\n1\n" + typed(wide) + "2\n4\n");
    const Flight stored{"Mon", "P", std::string(29, 'f'), std::string(249, '1'), std::string(249, '2'), 1, 2};
    EXPECT_EQ(dir.read("poleti.txt"), image(stored));
    EXPECT_NE(o.out.find(list_block(1, stored) + menu), std::string::npos);
}

// Typed in a UTF-8 locale, words and the pilot's name longer than their
// fields are cut after the last whole character that fits, the search key
// (as wide as the pilot's name) too; in another codeset after the field's
// last byte.
TEST(flightdesk, LongFieldsAreCutAtAWholeCharacterInUtf8) {
    if (harness::windows_build()) GTEST_SKIP() << "the Windows programs read the system's code page, 1252 in Wine here";
    auto letters = [](int n) { return repeat("ж", n); };
    const Flight typed_flight{"Понеделник", "Петър Петров Петров", letters(15), letters(130), "a" + letters(130), 1, 2};
    const Flight konstantin{"Mon", "Константинопол", "P1", "1", "1", 3, 4};
    struct Case {
        const char* locale;
        Flight stored;
        std::string found;  // what the search for "Константинополски" shows
    };
    const Case cases[] = {
        {"C.UTF-8",
         {"Поне", "Петър Петров Пе", letters(14), letters(124), "a" + letters(124), 1, 2},
         search_block(1, konstantin)},
        {"ru_RU.KOI8-R",
         {typed_flight.day.substr(0, 9), typed_flight.pilot.substr(0, 29), typed_flight.number.substr(0, 29),
          typed_flight.first.substr(0, 249), typed_flight.second.substr(0, 249), 1, 2},
         no_match},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        harness::Dir dir;
        dir.write("poleti.txt", image(konstantin));
        const auto o = harness::run("flightdesk", dir, "1\n1\n" + typed(typed_flight) + "2\n3\nКонстантинополски\n4\n",
                                    {{"LC_ALL", c.locale}});
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(dir.read("poleti.txt"), image(konstantin) + image(c.stored));
        EXPECT_EQ(o.out, menu + choice + count_prompt + flight_prompts + menu + choice + list_heading +
                             list_block(1, konstantin) + list_block(2, c.stored) + menu + choice + search_prompt +
                             c.found + menu + choice + credits);
    }
}

TEST(flightdesk, RefusedCountsAndChoicesAreAskedAgain) {
    harness::Dir dir;
    const auto o = run(dir, "0\n5\n-1\nx\n99999999999\n1\n0\n31\n-1\nlots\n1\n" + typed(ann) + "4\n");
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, menu + repeat(choice, 6) + repeat(count_prompt, 5) + flight_prompts + menu + choice + credits);
    EXPECT_EQ(dir.read("poleti.txt"), image(ann));
}

TEST(flightdesk, NonNumberPriceAsksThePriceAgain) {
    harness::Dir dir;
    const auto o = run(dir, "1\n1\nMon\nAnn Lee\nFB101\n12\nmany\nfree\n350\ncheap too\n-20\n4\n");
    EXPECT_EQ(dir.read("poleti.txt"), image(ann));
    const std::string first = "\n First class ticket price: $ ", second = "\n Second class ticket price: $ ";
    const std::string words = flight_prompts.substr(0, flight_prompts.size() - first.size() - second.size());
    EXPECT_EQ(o.out, menu + choice + count_prompt + words + first + first + second + second + menu + choice + credits);
}

// Each flight starts on a fresh line: what was typed after the count or
// after the last price is dropped.
TEST(flightdesk, RestOfTheCountAndPriceLinesIsDropped) {
    harness::Dir dir;
    std::string first = typed(ann);
    first.insert(first.size() - 1, " dollars, and more");
    const auto o = run(dir, "1\n2 flights please\n" + first + typed(bo) + "4\n");
    EXPECT_EQ(o.out, menu + choice + count_prompt + repeat(flight_prompts, 2) + menu + choice + credits);
    EXPECT_EQ(dir.read("poleti.txt"), image(ann) + image(bo));
}

// Thirty flights in one batch, and files of more than thirty records from
// several batches.
TEST(flightdesk, MoreThanThirtyRecordsAreAllShownWithTheirNumbers) {
    harness::Dir dir;
    std::string batch = "1\n30\n";
    for (int i = 0; i < 30; ++i) batch += typed(bo);
    const auto first = run(dir, batch + "1\n5\n" + repeat(typed(ann), 4) + typed(fay) + "4\n");
    EXPECT_EQ(first.status, 0);
    ASSERT_EQ(dir.read("poleti.txt"), repeat(image(bo), 30) + repeat(image(ann), 4) + image(fay));

    const auto o = run(dir, "2\n3\nFay\n3\nBo\n4\n");
    std::string listed;
    for (int i = 1; i <= 30; ++i) listed += list_block(i, bo);
    for (int i = 31; i <= 34; ++i) listed += list_block(i, ann);
    listed += list_block(35, fay);
    std::string found;
    for (int i = 1; i <= 30; ++i) found += search_block(i, bo);
    EXPECT_EQ(o.out, menu + choice + list_heading + listed + menu + choice + search_prompt + search_block(35, fay) +
                         menu + choice + search_prompt + found + menu + choice + credits);
}

TEST(flightdesk, PartialTailIsNotShownAndNewBatchStartsAfterTheLastWholeRecord) {
    harness::Dir dir;
    dir.write("poleti.txt", image(ann) + image(bo) + image(cy).substr(0, 300));
    const auto o = run(dir, "2\n3\nCy\n4\n");
    EXPECT_EQ(o.out, menu + choice + list_heading + list_block(1, ann) + list_block(2, bo) + menu + choice +
                         search_prompt + no_match + menu + choice + credits);

    run(dir, "1\n1\n" + typed(di) + "4\n");
    EXPECT_EQ(dir.read("poleti.txt"), image(ann) + image(bo) + image(di));
}

// A sparse file past 4 GiB, of which no disk space is used: a batch
// registered after 7,500,000 flights lies at byte 7,500,000 x 580 =
// 4,350,000,000, whole, after the flights before it.
TEST(flightdesk, BatchAppendedPastFourGigabytes) {
    constexpr std::uint64_t count = 7'500'000;
    constexpr std::uint64_t last_at = (count - 1) * 580;
    harness::Dir dir;
    if (!dir.write_at("poleti.txt", last_at, image(fay)))
        GTEST_SKIP() << "the file system here refuses a file of " << last_at + 580 << " bytes";
    const auto o = run(dir, "1\n2\n" + typed(ann) + typed(bo) + "4\n");
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.out, menu + choice + count_prompt + repeat(flight_prompts, 2) + menu + choice + credits);
    EXPECT_EQ(dir.length("poleti.txt"), (count + 2) * 580);
    EXPECT_EQ(dir.read_at("poleti.txt", count * 580, 2 * 580), image(ann) + image(bo));
    EXPECT_EQ(dir.read_at("poleti.txt", last_at, 580), image(fay));
}

// The list and the search read the file many records at a time: every
// flight is shown once, with its number, on both sides of a block's edge, and
// a partial tail right after a full block is still left out.
TEST(flightdesk, ListAndSearchAcrossReadBlocks) {
    for (const int count : {127, 128, 129, 257}) {
        for (const std::size_t tail : {0, 300}) {
            SCOPED_TRACE(testing::Message() << count << " records and " << tail << " bytes");
            harness::Dir dir;
            std::string bytes;
            std::string listed;
            std::string found;
            for (int i = 1; i <= count; ++i) {
                Flight f = i % 3 == 0 ? bo : ann;
                f.number = "N" + std::to_string(i);
                f.price1 = i;
                bytes += image(f);
                listed += list_block(i, f);
                if (i % 3 == 0) found += search_block(i, f);
            }
            bytes += image(bo).substr(0, tail);
            dir.write("poleti.txt", bytes);
            const auto o = run(dir, "2\n3\nBo\n4\n");
            EXPECT_EQ(o.status, 0);
            EXPECT_EQ(o.out, menu + choice + list_heading + listed + menu + choice + search_prompt + found + menu +
                                 choice + credits);
        }
    }
}

TEST(flightdesk, EmptyFileListsOnlyTheHeading) {
    harness::Dir dir;
    dir.write("poleti.txt", "");
    const auto o = run(dir, "2\n3\nAnn\n4\n");
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, menu + choice + list_heading + menu + choice + search_prompt + no_match + menu + choice + credits);
}

// A record from elsewhere with no NUL in its fields is shown field by field,
// never past a field's end.
TEST(flightdesk, ForeignRecordIsShownBounded) {
    std::string r;
    for (int i = 0; i < 580; ++i) r += static_cast<char>('A' + i % 26);
    harness::Dir dir;
    dir.write("poleti.txt", r);
    const auto o = run(dir, "2\n4\n");
    auto price = [&r](std::size_t at) {
        std::uint32_t v = 0;
        for (int b = 3; b >= 0; --b) v = v << 8 | static_cast<unsigned char>(r[at + b]);
        return static_cast<std::int32_t>(v);
    };
    const Flight shown{r.substr(0, 10),    r.substr(40, 30), r.substr(10, 30), r.substr(70, 250),
                       r.substr(320, 250), price(572),       price(576)};
    EXPECT_EQ(o.out, menu + choice + list_heading + list_block(1, shown) + menu + choice + credits);
}

// Every length a field's text can have, from empty to filling the field but
// its NUL, lies elsewhere in the words the list looks at for the NUL.
TEST(flightdesk, FieldsOfEveryLengthAreListedWhole) {
    std::string file, shown;
    for (std::size_t n = 0; n < 30; ++n) {
        const Flight f{std::string(n % 10, 'd'),    std::string(n, 'p'),           std::string(29 - n, 'n'),
                       std::string(n * 8, '1'),     std::string(249 - n * 8, '2'), static_cast<std::int32_t>(n * 37),
                       static_cast<std::int32_t>(n)};
        file += image(f);
        shown += list_block(static_cast<long>(n + 1), f);
    }
    harness::Dir dir;
    dir.write("poleti.txt", file);
    const auto o = run(dir, "2\n4\n");
    EXPECT_EQ(o.out, menu + choice + list_heading + shown + menu + choice + credits);
}

TEST(flightdesk, MissingFileEndsWithStatusOne) {
    struct Case {
        const char* what;
        std::string input, out;
    };
    const Case cases[] = {
        {"the list", "2\n", menu + choice + list_heading + no_file},
        {"the search", "3\nAnn\n", menu + choice + search_prompt + no_file},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        harness::Dir dir;
        const auto o = run(dir, c.input + "4\n");
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.out, c.out);
        EXPECT_FALSE(dir.exists("poleti.txt"));
    }
}

// At a terminal the message, which has no line end of its own, is the last
// line: the cursor is left at the start of the next, where the shell's
// prompt comes. Its bytes into a pipe are the same as ever (above).
TEST(flightdesk, TerminalMissingFileLeavesAFreshLine) {
    HARNESS_NEEDS_LINUX("a pseudo-terminal");
    harness::Dir dir;
    harness::Pty pty("flightdesk", dir);
    ASSERT_TRUE(pty.expect("Your choice: "));
    pty.send("2\n");
    const auto o = pty.wait();
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(harness::end_faults(pty.screen(), " Error: File does not exist!"), "");
}

// Registration asks for no flight when the file cannot be opened.
// Root writes a read-only file all the same, so as root the program runs as
// the user nobody (Wine runs it as the user of the tests).
TEST(flightdesk, ReadOnlyFileEndsBeforeAnyFlightIsAsked) {
    harness::Dir dir;
    dir.write("poleti.txt", image(ann));
    std::filesystem::permissions(dir / "poleti.txt", std::filesystem::perms(0444));
    const std::string input = "1\n1\n" + typed(bo) + "4\n";
    std::optional<harness::Outcome> o;
    if (!harness::windows_build()) {
        o = harness::run_as_nobody("flightdesk", dir, input);
        if (!o) GTEST_SKIP() << "root writes a read-only file, and cannot run as the user nobody here";
    } else if (std::ofstream(dir / "poleti.txt", std::ios::app)) {
        GTEST_SKIP() << "the file stays writable to this user, whom Wine runs the program as";
    } else {
        o = run(dir, input);
    }
    EXPECT_EQ(o->status, 1);
    EXPECT_EQ(o->out, menu + choice + count_prompt + no_file);
    EXPECT_EQ(dir.read("poleti.txt"), image(ann));
}

TEST(flightdesk, DirectoryUnderTheFileNameIsRefused) {
    struct Case {
        const char* what;
        std::string input, out;
    };
    const Case cases[] = {
        {"the registration", "1\n1\n" + typed(bo), menu + choice + count_prompt + no_file},
        {"the list", "2\n", menu + choice + list_heading + no_file},
        {"the search", "3\nBo\n", menu + choice + search_prompt + no_file},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        harness::Dir dir;
        std::filesystem::create_directory(dir / "poleti.txt");
        const auto o = run(dir, c.input + "4\n");
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.out, c.out);
    }
}

// End of input anywhere in a batch stores nothing of it and takes the
// normal closing road.
TEST(flightdesk, EndOfInputMidBatchStoresNothingOfIt) {
    const std::string batch = "1\n2\n" + typed(bo) + typed(cy);
    const std::string cuts[] = {
        "",
        "1\n",
        "1\n2",
        "1\n2\n",
        "1\n2\nTue",
        "1\n2\nTue\n",
        "1\n2\nTue Bo",
        batch.substr(0, batch.size() - 1 - std::to_string(cy.price2).size()),
        "1\n2\n" + typed(bo) + "Wed\nC",
        "1\n2\n" + typed(bo) + "Wed\nCy\nW6\n3\n4\n2147483647\nfree\n",
    };
    for (const auto& cut : cuts) {
        harness::Dir dir;
        dir.write("poleti.txt", image(ann));
        const auto o = run(dir, cut);
        EXPECT_EQ(o.status, 0) << cut;
        EXPECT_FALSE(o.timed_out) << cut;
        EXPECT_EQ(dir.read("poleti.txt"), image(ann)) << cut;
        ASSERT_GE(o.out.size(), credits.size()) << cut;
        EXPECT_EQ(o.out.substr(o.out.size() - credits.size()), credits) << cut;
    }
}

// A batch whose last price arrives just before the end of input is whole.
TEST(flightdesk, EndOfInputAfterTheLastPriceStoresTheBatch) {
    harness::Dir dir;
    std::string input = "1\n1\n" + typed(ann);
    input.pop_back();
    const auto o = run(dir, input);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(dir.read("poleti.txt"), image(ann));
    EXPECT_EQ(o.out, menu + choice + count_prompt + flight_prompts + menu + choice + credits);
}

// A file that may grow no further than part of the batch: the failure is
// reported and the file cut back to what it held before.
TEST(flightdesk, FailedWriteLeavesNoTornRecord) {
    HARNESS_NEEDS_LINUX("a file size limit");
    harness::Dir dir;
    dir.write("poleti.txt", image(ann));
    const auto o = harness::run_with_file_limit("flightdesk", dir, "1\n2\n" + typed(bo) + typed(cy) + "4\n", 580 + 700);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out,
              menu + choice + count_prompt + repeat(flight_prompts, 2) + "\n Error: The flights could not be written!");
    EXPECT_EQ(dir.read("poleti.txt"), image(ann));
}

// strace fails every use of `call` on the flight file.
std::vector<std::string> fail_on(const harness::Dir& dir, const std::string& call, const std::string& error) {
    return {"-P", (dir / "poleti.txt").string(), "-e", "trace=" + call, "-e", "inject=" + call + ":error=" + error};
}

// A batch whose lock, measure or cut fails is not written at all; one whose
// write or flush to the device fails is cut back. Either way the program
// ends on its write-failure road and the file keeps its bytes.
TEST(flightdesk, BatchThatCannotBeStoredWholeIsRefused) {
    HARNESS_NEEDS_LINUX("system calls failed through strace");
    if (!harness::strace_usable()) GTEST_SKIP() << "strace is missing or cannot trace here";
    struct Case {
        const char* what;
        std::string call, error;
        std::string tail;
    };
    const Case cases[] = {
        {"the lock refused", "flock", "ENOLCK", ""},
        {"the cut of a partial tail fails", "ftruncate", "EIO", "partial"},
        {"the write fails", "pwrite64", "ENOSPC", ""},
        {"the flush to the device fails", "fdatasync", "EIO", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        harness::Dir dir;
        dir.write("poleti.txt", image(ann) + c.tail);
        const auto o = harness::run_under_strace("flightdesk", dir, "1\n2\n" + typed(bo) + typed(cy) + "4\n",
                                                 fail_on(dir, c.call, c.error));
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.out, menu + choice + count_prompt + repeat(flight_prompts, 2) +
                             "\n Error: The flights could not be written!");
        EXPECT_EQ(dir.read("poleti.txt"), image(ann) + c.tail);
    }
}

// A batch left half appended by a program stopped in the middle, with its
// journal (the file's length before, an FNV-1a sum; flightdesk(1), FILES):
// the next list, search or registration cuts it off first and removes the
// journal, so no flight of it is ever shown.
TEST(flightdesk, BatchLeftHalfAppendedIsCutOffBeforeAnyRead) {
    std::string journal = "FWJOURN1";
    for (const std::uint64_t v : {std::uint64_t{580}, std::uint64_t{580}, std::uint64_t{0}})
        for (int i = 0; i < 8; ++i) journal += static_cast<char>((v >> (8 * i)) & 0xFF);
    std::uint64_t sum = 0xcbf29ce484222325u;
    for (const unsigned char c : journal) sum = (sum ^ c) * 0x100000001b3u;
    for (int i = 0; i < 8; ++i) journal += static_cast<char>((sum >> (8 * i)) & 0xFF);
    struct Case {
        const char* what;
        std::string typed, out, after;
    };
    const Case cases[] = {
        {"a list", "2\n4\n", menu + choice + list_heading + list_block(1, ann) + menu + choice + credits, image(ann)},
        {"a search", "3\nBo\n4\n", menu + choice + search_prompt + no_match + menu + choice + credits, image(ann)},
        {"a registration", "1\n1\n" + typed(cy) + "4\n",
         menu + choice + count_prompt + flight_prompts + menu + choice + credits, image(ann) + image(cy)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        harness::Dir dir;
        dir.write("poleti.txt", image(ann) + image(bo) + image(ed).substr(0, 300));
        dir.write("poleti.txt-journal", journal);
        const auto o = run(dir, c.typed);
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.out, c.out);
        EXPECT_EQ(o.err, "");
        EXPECT_EQ(dir.read("poleti.txt"), c.after);
        EXPECT_FALSE(dir.read("poleti.txt-journal").has_value());
    }
}

// A read error is said on standard error, and the menu comes back; the
// search does not claim there is no such flight.
TEST(flightdesk, ReadErrorsAreToldAndTheMenuComesBack) {
    HARNESS_NEEDS_LINUX("system calls failed through strace");
    if (!harness::strace_usable()) GTEST_SKIP() << "strace is missing or cannot trace here";
    // The read of a block, and the measure (each operation's second fstat:
    // its first checks what it opened).
    for (const char* call : {"pread64", "newfstatat,statx"}) {
        SCOPED_TRACE(call);
        harness::Dir dir;
        dir.write("poleti.txt", image(ann) + image(bo));
        const auto o =
            harness::run_under_strace("flightdesk", dir, "2\n3\nBo\n4\n",
                                      fail_on(dir, call, std::string("EIO") + (call[0] == 'n' ? ":when=2+2" : "")));
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.out, menu + choice + list_heading + menu + choice + search_prompt + menu + choice + credits);
        EXPECT_EQ(o.err, repeat("flightdesk: poleti.txt: Input/output error\n", 2));
        EXPECT_EQ(dir.read("poleti.txt"), image(ann) + image(bo));
    }
}

// At a terminal, a day typed with a lone blank after it leaves the name
// empty and goes on at once; a name on the day's line is taken whole.
TEST(flightdesk, TerminalRegistrationAndList) {
    HARNESS_NEEDS_LINUX("a pseudo-terminal");
    harness::Dir dir;
    harness::Pty pty("flightdesk", dir);
    ASSERT_EQ(pty.answer({
                  {"Your choice: ", "1\n"},
                  {"register? : ", "2\n"},
                  {"Day of flight: ", "Mon \n"},
                  {"Flight number: ", "F1\n"},
                  {"first class: ", "1\n2\n3\n4\n"},
                  {"Day of flight: ", "Tue Ann Lee\n"},
                  {"Flight number: ", "F2\n5\n6\n7\n8\n"},
                  {"Your choice: ", "2\n"},
                  {"Second class ticket price:$ 8", ""},
                  {"Your choice: ", "4\n"},
              }),
              "");
    const auto o = pty.wait();
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(dir.read("poleti.txt"),
              image({"Mon", "", "F1", "1", "2", 3, 4}) + image({"Tue", "Ann Lee", "F2", "5", "6", 7, 8}));
    EXPECT_NE(o.out.find("Author: the fileworks project, flight register"), std::string::npos);
    EXPECT_EQ(o.out.find("Press any key"), std::string::npos);
}

// Ctrl-D at a terminal in the middle of a flight takes the closing road.
TEST(flightdesk, TerminalEndOfInputMidBatch) {
    HARNESS_NEEDS_LINUX("a pseudo-terminal");
    harness::Dir dir;
    harness::Pty pty("flightdesk", dir);
    ASSERT_EQ(pty.answer({
                  {"Your choice: ", "1\n1\n"},
                  {"Day of flight: ", "Mon\n"},
                  {"Pilot name: ", "\x04"},
                  {"Author: ", ""},
              }),
              "");
    const auto o = pty.wait();
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(dir.read("poleti.txt"), "");
}

// A record file written by one build reads back in the other: the programs
// built for Windows or for another architecture (arm64, big-endian s390x,
// 32-bit armhf and i386) and this machine's own write the same bytes, and
// each lists and searches the other's file as its own.
TEST(flightdesk, RecordFileOfOneBuildReadsBackInTheOther) {
    const std::string batches = "1\n2\n" + typed(ann) + typed(bo) + "1\n1\n" + typed(cy) + "4\n";
    harness::Dir tested, native;
    const auto written = run(tested, batches);
    const auto native_written = harness::run_native("flightdesk", native, batches);
    if (!native_written)
        GTEST_SKIP() << "needs both builds side by side, as the tests of the Windows and cross builds have them";
    ASSERT_EQ(written.status, 0);
    ASSERT_EQ(native_written->status, 0);
    const auto bytes = tested.read("poleti.txt");
    ASSERT_EQ(bytes, image(ann) + image(bo) + image(cy));
    ASSERT_EQ(native.read("poleti.txt"), bytes);

    const std::string list_and_search = "2\n3\nBo\n4\n";
    const auto native_reads = harness::run_native("flightdesk", tested, list_and_search);
    const auto tested_reads = run(native, list_and_search);
    EXPECT_EQ(tested_reads.out, native_reads->out);
    EXPECT_NE(tested_reads.out.find(list_block(3, cy)), std::string::npos) << tested_reads.out;
    EXPECT_NE(tested_reads.out.find(search_block(2, bo)), std::string::npos) << tested_reads.out;
}

}  // namespace
