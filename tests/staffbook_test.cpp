// staffbook and staffbook2: the person record file and its menu, run as
// users meet them, with the console and the data file compared byte for byte.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "harness/harness.hpp"
#include "harness/output.hpp"

namespace {

namespace fs = std::filesystem;

struct Build {
    const char* program;
    const char* file;        // its data file
    const char* other_file;  // the other build's, never touched
    const char* new_name;    // the prompts of the change
    const char* new_age;
    const char* ending;  // everything after choice 6 is echoed
};

// Tests are named after the program they run.
void PrintTo(const Build& b, std::ostream* os) { *os << b.program; }

const Build builds[] = {
    {"staffbook", "test13.dat", "tes13.dat",
     "\n Enter new name:", "\n Enter new age:", "\n\t\t *** End of the progran! *** \n\n"},
    {"staffbook2", "tes13.dat", "test13.dat", "\n Enter new name: ", "\n Enter new age: ",
     "\n\t\t *** End of the progran! *** \n\nPress any key to continue . . . \n0\n"},
};

const std::string prompt = "\n\n Please enter your choice - from  1 to 6: ";
const std::string menu =
    "\n"
    "\n*******************  MENU   ****************************"
    "\n* 1. Enter or add person!   ****************************"
    "\n* 2. Display a list of persons!   **********************"
    "\n* 3. Enter a number of records!   **********************"
    "\n* 4. Information for persons under 30 years!   *********"
    "\n* 5. Changing a name of person!   **********************"
    "\n* 6. End program!   ************************************" +
    prompt;
const std::string searching = "\n\n --- Searching in the file ---\n";
const std::string under_30 = "\n\n --- Information for persons under 30 years ---\n\n";
const std::string empty = "\n The file is empty!!! \n";
const std::string ask_change = "\n Enter a name for change: ";

std::string chosen(int n) { return menu + "\n Your choice is: " + std::to_string(n); }

using harness::le32;

// A record as the programs write it: the name zero-filled to 20 bytes.
std::string rec(std::string_view name, std::int32_t age) {
    std::string r(name);
    r.resize(20, '\0');
    return r + le32(age);
}

std::string shown(std::string_view name, std::int32_t age) {
    return " Name: " + std::string(name) + "\n Age: " + std::to_string(age) + "\n";
}

std::string pick(std::int64_t count) {
    return "\n Choose a number of record\n from 1 to " + std::to_string(count) + ": ";
}

std::string out_of_range(std::int64_t count) {
    return "\n The number must to be between 1 and " + std::to_string(count) + "\n";
}

class staffbook : public ::testing::TestWithParam<Build> {
protected:
    const Build& b = GetParam();
    harness::Dir dir;

    harness::Outcome run_with(std::string_view input) {
        auto o = harness::run(b.program, dir, input);
        EXPECT_FALSE(o.timed_out);
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.err, "");
        return o;
    }
    std::optional<std::string> data() const { return dir.read(b.file); }
};

INSTANTIATE_TEST_SUITE_P(Builds, staffbook, ::testing::ValuesIn(builds),
                         [](const auto& info) { return std::string(info.param.program); });

TEST_P(staffbook, WholeRunUsesItsOwnFileOnly) {
    dir.write(b.other_file, rec("Other", 1));
    const auto o = run_with("2\n1\nIvan 25\n2\n6\n");
    EXPECT_OUTPUT(o.out, chosen(2) + searching + "\n Error at opening the file for searching!" +  //
                             chosen(1) + "\n Please, enter a name: " + "\n Please, enter the age of Ivan: " +
                             chosen(2) + searching + shown("Ivan", 25) +  //
                             chosen(6) + b.ending);
    EXPECT_EQ(data(), rec("Ivan", 25));
    EXPECT_EQ(dir.read(b.other_file), rec("Other", 1));
}

TEST_P(staffbook, FileThatCannotBeOpened) {
    const std::string errors = chosen(2) + searching + "\n Error at opening the file for searching!" +  //
                               chosen(3) + searching + "\n Error at opening the file for searching!" +  //
                               chosen(4) + under_30 + "\n Error at opening the file for information!" + chosen(5) +
                               "\n Error at opening the file for read!" +  //
                               chosen(1) + "\n Please, enter a name: \n Please, enter the age of Ann: ";
    const std::string input = "2\n3\n4\n5\n1\nAnn 3\n6\n";

    // Missing: every reader says so, and the first person creates the file.
    auto o = run_with(input);
    EXPECT_OUTPUT(o.out, errors + chosen(6) + b.ending);
    EXPECT_EQ(data(), rec("Ann", 3));

    // A directory under the name is refused for writing too.
    fs::remove(dir / b.file);
    fs::create_directory(dir / b.file);
    o = run_with(input);
    EXPECT_OUTPUT(o.out, errors + "\n Error at opening the file for write!" + chosen(6) + b.ending);
    EXPECT_TRUE(fs::is_directory(dir / b.file));
}

TEST_P(staffbook, EmptyFileAsksNothing) {
    dir.write(b.file, "");
    const auto o = run_with("2\n3\n4\n5\n6\n");
    EXPECT_OUTPUT(o.out, chosen(2) + searching + empty + chosen(3) + searching + empty + chosen(4) + under_30 + empty +
                             chosen(5) + empty + chosen(6) + b.ending);
    EXPECT_EQ(data(), "");
}

TEST_P(staffbook, FileShorterThanOneRecordHoldsNone) {
    for (std::size_t size : {1, 4, 23}) {
        SCOPED_TRACE(size);
        const std::string bytes = rec("Ann", 5).substr(0, size);
        dir.write(b.file, bytes);
        const auto o = run_with("2\n3\n1\n3\n0\n4\n5\nAnn\n6\n");
        EXPECT_OUTPUT(o.out, chosen(2) + searching +                                             //
                                 chosen(3) + searching + pick(0) + out_of_range(0) +             //
                                 chosen(3) + searching + pick(0) + out_of_range(0) +             //
                                 chosen(4) + under_30 +                                          //
                                 chosen(5) + ask_change + "\n Name Ann is not unavailable!!!" +  //
                                 chosen(6) + b.ending);
        EXPECT_EQ(data(), bytes);
    }
}

TEST_P(staffbook, PartialTailIsNeitherCountedShownNorMatched) {
    const std::string bytes = rec("Ann", 40) + rec("Bob", 20) + rec("Cid", 10).substr(0, 12);
    dir.write(b.file, bytes);
    const auto o = run_with("2\n3\n3\n4\n5\nCid\n6\n");
    EXPECT_OUTPUT(o.out, chosen(2) + searching + shown("Ann", 40) + shown("Bob", 20) +  //
                             chosen(3) + searching + pick(2) + out_of_range(2) +        //
                             chosen(4) + under_30 + shown("Bob", 20) +                  //
                             chosen(5) + ask_change + "\n Name Cid is not unavailable!!!" + chosen(6) + b.ending);
    EXPECT_EQ(data(), bytes);
}

// The listings read the file thousands of records at a time: every record
// is shown once, in order, on both sides of a block's edge, and a partial
// tail right after a full block is still left out.
TEST_P(staffbook, ListingsAcrossReadBlocks) {
    for (const int count : {4095, 4096, 4097, 8193}) {
        for (const std::size_t tail : {0, 5}) {
            SCOPED_TRACE(testing::Message() << count << " records and " << tail << " bytes");
            std::string bytes;
            std::string all;
            std::string young;
            for (int i = 0; i < count; ++i) {
                const std::string name = "P" + std::to_string(i);
                const std::int32_t age = i % 60 - 10;
                bytes += rec(name, age);
                all += shown(name, age);
                if (age <= 29) young += shown(name, age);
            }
            bytes += rec("Tail", 1).substr(0, tail);
            dir.write(b.file, bytes);
            const auto o = run_with("2\n4\n6\n");
            EXPECT_OUTPUT(o.out, chosen(2) + searching + all + chosen(4) + under_30 + young + chosen(6) + b.ending);
        }
    }
}

TEST_P(staffbook, AppendAfterAPartialTailStartsOnTheRecordGrid) {
    dir.write(b.file, rec("Ann", 40) + rec("Cid", 10).substr(0, 12));
    const auto o = run_with("1\nDan 7\n6\n");
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(data(), rec("Ann", 40) + rec("Dan", 7));
}

TEST_P(staffbook, RecordNumberAnswers) {
    dir.write(b.file, rec("Ann", 40) + rec("Bob", 20) + rec("Cid", 10));
    struct Case {
        const char* what;
        const char* typed;
        std::string answer;
    };
    const Case cases[] = {
        {"the first", "1", pick(3) + shown("Ann", 40)},
        {"the last", "3", pick(3) + shown("Cid", 10)},
        {"zero", "0", pick(3) + out_of_range(3)},
        {"below zero", "-1", pick(3) + out_of_range(3)},
        {"one past the last", "4", pick(3) + out_of_range(3)},
        {"beyond 32 bits", "5000000000", pick(3) + out_of_range(3)},
        {"a word, then a number", "two\n2", pick(3) + pick(3) + shown("Bob", 20)},
        {"beyond 64 bits, then a number", "99999999999999999999\n2", pick(3) + pick(3) + shown("Bob", 20)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto o = run_with(std::string("3\n") + c.typed + "\n6\n");
        EXPECT_OUTPUT(o.out, chosen(3) + searching + c.answer + chosen(6) + b.ending);
    }
}

TEST_P(staffbook, MillionRecordsAndNumbersFarBeyond) {
    // A sparse file: a million records of zeros but the last.
    constexpr std::int64_t count = 1'000'000;
    {
        std::ofstream f(dir / b.file, std::ios::binary);
        f.seekp((count - 1) * 24);
        const std::string last = rec("Last", 99);
        f.write(last.data(), 24);
        ASSERT_TRUE(f.good());
    }
    ASSERT_EQ(fs::file_size(dir / b.file), std::uintmax_t(count * 24));
    const auto o = run_with("3\n1000000\n3\n1000001\n3\n9000000000000000000\n3\n1\n6\n");
    EXPECT_OUTPUT(o.out, chosen(3) + searching + pick(count) + shown("Last", 99) +        //
                             chosen(3) + searching + pick(count) + out_of_range(count) +  //
                             chosen(3) + searching + pick(count) + out_of_range(count) +  //
                             chosen(3) + searching + pick(count) + shown("", 0) +         //
                             chosen(6) + b.ending);
}

// A sparse file far past 4 GiB, of which no disk space is used: record
// 2,147,483,650 (past 2^31 records, at byte 51,539,607,576) is read by its
// number, a person appended after it becomes record 2,147,483,651 and is read
// back by its number. Only the roads that seek: a list would read 48 GiB.
TEST_P(staffbook, RecordsPastFourGigabytesAreReadAndAppendedByNumber) {
    constexpr std::int64_t count = 2'147'483'650;
    constexpr std::uint64_t last_at = (count - 1) * 24;
    if (!dir.write_at(b.file, last_at, rec("Far", 65)))
        GTEST_SKIP() << "the file system here refuses a file of " << last_at + 24 << " bytes";
    const auto o = run_with("3\n2147483650\n1\nNew 7\n3\n2147483651\n6\n");
    EXPECT_OUTPUT(o.out, chosen(3) + searching + pick(count) + shown("Far", 65) +                        //
                             chosen(1) + "\n Please, enter a name: \n Please, enter the age of New: " +  //
                             chosen(3) + searching + pick(count + 1) + shown("New", 7) + chosen(6) + b.ending);
    EXPECT_EQ(dir.length(b.file), last_at + 48);
    EXPECT_EQ(dir.read_at(b.file, last_at, 48), rec("Far", 65) + rec("New", 7));
}

TEST_P(staffbook, UnderThirtyIsSignedAndStrict) {
    dir.write(b.file, rec("Ann", 30) + rec("Bob", 29) + rec("Cid", 31) + rec("Dan", 0) + rec("Eve", -5) +
                          rec("Fay", INT32_MIN) + rec("Gus", INT32_MAX));
    const auto o = run_with("4\n6\n");
    EXPECT_OUTPUT(o.out, chosen(4) + under_30 + shown("Bob", 29) + shown("Dan", 0) + shown("Eve", -5) +
                             shown("Fay", INT32_MIN) + chosen(6) + b.ending);
}

TEST_P(staffbook, AppendWritesExactZeroFilledRecords) {
    dir.write(b.file, rec("Ann", 1));
    // A long name first, so a later short one would show any stale bytes; a
    // name and an age on one line; the rest of an over-long word dropped.
    const auto o = run_with("1\nAbcdefghijklmnopqrstuvwxyz 33\n1\nAl\nold\n-2\n1\nAl 7\n6\n");
    EXPECT_EQ(
        o.out,
        chosen(1) + "\n Please, enter a name: \n Please, enter the age of Abcdefghijklmnopqrs: " + chosen(1) +
            "\n Please, enter a name: " + "\n Please, enter the age of Al: " + "\n Please, enter the age of Al: " +  //
            chosen(1) + "\n Please, enter a name: \n Please, enter the age of Al: " + chosen(6) + b.ending);
    EXPECT_EQ(data(), rec("Ann", 1) + rec("Abcdefghijklmnopqrs", 33) + rec("Al", -2) + rec("Al", 7));
}

TEST_P(staffbook, ChangeRewritesEveryMatchInFileOrder) {
    // The first Ann holds junk after its NUL: the rewrite replaces all 24 bytes.
    std::string first = rec("Ann", 40);
    first.replace(4, 16, "JUNKJUNKJUNKJUNK");
    // Neither a name in another case nor one that only begins alike matches.
    const std::string others = rec("ann", 60) + rec("Annie", 70) + rec("An", 80);
    dir.write(b.file, first + rec("Bob", 20) + rec("Ann", 50) + others);
    const auto o = run_with("5\nAnn\nZed 1\nYan\nx\n2\n2\n6\n");
    EXPECT_OUTPUT(o.out, chosen(5) + ask_change + b.new_name + b.new_age + b.new_name + b.new_age + b.new_age +
                             chosen(2) + searching + shown("Zed", 1) + shown("Bob", 20) + shown("Yan", 2) +
                             shown("ann", 60) + shown("Annie", 70) + shown("An", 80) + chosen(6) + b.ending);
    EXPECT_EQ(data(), rec("Zed", 1) + rec("Bob", 20) + rec("Yan", 2) + others);
}

TEST_P(staffbook, EveryStoredNameCanBeChanged) {
    // 19 bytes, the longest name a record holds.
    dir.write(b.file, rec("Bob", 20) + rec("Abcdefghijklmnopqrs", 40));
    const auto o = run_with("5\nAbcdefghijklmnopqrs\nZed 1\n6\n");
    EXPECT_OUTPUT(o.out, chosen(5) + ask_change + b.new_name + b.new_age + chosen(6) + b.ending);
    EXPECT_EQ(data(), rec("Bob", 20) + rec("Zed", 1));
}

// Typed in a UTF-8 locale, a name longer than its field is cut after the
// last whole character that fits; in any other codeset after its 19th byte.
// The Windows programs take the system's code page, whatever the locale: in
// the tests' Wine, 1252, so they cut bytes.
TEST_P(staffbook, LongNamesAreCutAtAWholeCharacterInUtf8) {
    const std::string alexandrina = "Александрина";  // 24 bytes
    struct Case {
        const char* what;
        const char* locale;
        std::string typed;
        std::string stored;
    };
    const Case cases[] = {
        {"two-byte letters", "C.UTF-8", alexandrina, "Александр"},
        {"the C locale counts as UTF-8", "C", alexandrina, "Александр"},
        {"a three-byte sign across the cut", "en_US.utf8", "abcdefghijklmnopq€uro", "abcdefghijklmnopq"},
        {"a four-byte sign across the cut", "C.UTF-8", "abcdefghijklmnop😀", "abcdefghijklmnop"},
        {"a letter ending at the cut", "C.UTF-8", "abcdefghijklmnopqж!", "abcdefghijklmnopqж"},
        {"ASCII", "C.UTF-8", "Abcdefghijklmnopqrstuvwxyz", "Abcdefghijklmnopqrs"},
        {"KOI8-R: bytes", "ru_RU.KOI8-R", alexandrina, alexandrina.substr(0, 19)},
        {"Windows-1251: bytes", "bg_BG.CP1251", alexandrina, alexandrina.substr(0, 19)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(dir / b.file);
        const std::string stored = harness::windows_build() ? c.typed.substr(0, 19) : c.stored;
        const auto o = harness::run(b.program, dir, "1\n" + c.typed + " 30\n2\n6\n", {{"LC_ALL", c.locale}});
        EXPECT_EQ(o.status, 0);
        EXPECT_OUTPUT(o.out, chosen(1) + "\n Please, enter a name: \n Please, enter the age of " + stored + ": " +
                                 chosen(2) + searching + shown(stored, 30) + chosen(6) + b.ending);
        EXPECT_EQ(data(), rec(stored, 30));
    }
}

TEST_P(staffbook, ForeignRecordWithoutNulIsBounded) {
    const std::string foreign = std::string(20, 'X') + le32(7);
    dir.write(b.file, foreign + rec("Bob", 20));
    const auto o = run_with("2\n3\n1\n5\n" + std::string(20, 'X') + "\n6\n");
    const std::string x20(20, 'X');
    EXPECT_OUTPUT(o.out, chosen(2) + searching + shown(x20, 7) + shown("Bob", 20) +  //
                             chosen(3) + searching + pick(2) + shown(x20, 7) +       //
                             chosen(5) + ask_change + "\n Name " + std::string(19, 'X') + " is not unavailable!!!" +
                             chosen(6) + b.ending);
    EXPECT_EQ(data(), foreign + rec("Bob", 20));
}

TEST_P(staffbook, EndOfInputEndsAsChoiceSix) {
    const std::string two_anns = rec("Ann", 40) + rec("Ann", 50);
    struct Case {
        const char* what;
        const char* input;
        std::optional<std::string> file_after;  // nullopt: no file
    };
    const Case cases[] = {
        {"at the menu", "", std::nullopt},
        {"after a listing", "2\n", std::nullopt},
        {"before the name", "1\n", std::nullopt},
        {"before the age", "1\nIvan\n", std::nullopt},  // a person without an age is not stored
        {"inside the second name", "1\nIvan 3\n1\nPetar", rec("Ivan", 3)},
        {"inside the choice", "3", std::nullopt},
        {"after a word for a choice", "abc", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(dir / b.file);
        const auto o = run_with(c.input);
        EXPECT_TRUE(o.out.ends_with(b.ending)) << o.out;
        EXPECT_EQ(data(), c.file_after);
    }

    // In the middle of a change: the first match is stored, the second is not.
    dir.write(b.file, two_anns);
    auto o = run_with("5\nAnn\nZed 1\nYan\n");
    EXPECT_OUTPUT(o.out, chosen(5) + ask_change + b.new_name + b.new_age + b.new_name + b.new_age + b.ending);
    EXPECT_EQ(data(), rec("Zed", 1) + rec("Ann", 50));
    o = run_with("3\n");
    EXPECT_OUTPUT(o.out, chosen(3) + searching + pick(2) + b.ending);
}

TEST_P(staffbook, MenuAsksAgainForAChoiceOutOfRange) {
    const auto o = run_with("0\n7\n-1\nabc\n99999999999\n2\n6\n");
    const std::string again = "\n Your choice is: ";
    EXPECT_OUTPUT(o.out, chosen(0) + prompt + again + "7" + prompt + again + "-1" + prompt + prompt + prompt + again +
                             "2" + searching + "\n Error at opening the file for searching!" + chosen(6) + b.ending);
}

// Runs with the data file readable but not writable. File modes do that for
// an ordinary user; root passes over them, so as root the program runs as the
// user nobody, once nobody is seen to read the file and not write it. Returns
// why that could not be arranged, or nullopt after the run.
std::optional<std::string> run_unable_to_write(const Build& b, const harness::Dir& dir, std::string_view input,
                                               harness::Outcome& o) {
    if (harness::windows_build()) return std::string("needs running as nobody, which only the Linux build has");
    const fs::path file = dir / b.file;
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    if (geteuid() == 0) {
        fs::permissions(dir.path(), fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
        const auto may_read = harness::nobody_may(file, R_OK);
        const auto may_write = harness::nobody_may(file, W_OK);
        if (!may_read || !may_write) return std::string("cannot become the user nobody");
        if (!*may_read) return std::string("nobody cannot read the data file");
        if (*may_write) return std::string("nobody can still write the data file");
    }
    const auto run = harness::run_as_nobody(b.program, dir, input);
    if (!run) return std::string("nobody cannot run the program here");
    o = *run;
    return std::nullopt;
}

TEST_P(staffbook, ReadOnlyFileIsReportedAndKept) {
    const std::string bytes = rec("Ann", 40) + rec("Bob", 20);
    dir.write(b.file, bytes);
    harness::Outcome o;
    if (const auto why = run_unable_to_write(b, dir, "5\nBob\n5\nNobody\n1\nCid 3\n2\n6\n", o))
        GTEST_SKIP() << "a read-only data file cannot be arranged here: " << *why;
    EXPECT_EQ(o.status, 0);
    EXPECT_OUTPUT(o.out, chosen(5) + ask_change + "\n Error at opening the file for change!" +  //
                             chosen(5) + ask_change + "\n Name Nobody is not unavailable!!!" +  //
                             chosen(1) + "\n Please, enter a name: \n Please, enter the age of Cid: " +
                             "\n Error at opening the file for write!" +  //
                             chosen(2) + searching + shown("Ann", 40) + shown("Bob", 20) + chosen(6) + b.ending);
    EXPECT_EQ(data(), bytes);
}

// A full disk, as far as one process can tell: writes past the file size
// limit fail (the signal for it ignored, so the write just reports failure).
TEST_P(staffbook, FailedWritesAreReportedAndTheFileKept) {
    HARNESS_NEEDS_LINUX("a file size limit");
    const std::string bytes = rec("Ann", 40) + rec("Bob", 20);
    const std::string write_error = "\n Error at writing the file!";
    // No room at all, and room for part of a record only.
    for (std::uint64_t limit : {48, 58}) {
        SCOPED_TRACE(limit);
        dir.write(b.file, bytes);
        const auto o = harness::run_with_file_limit(b.program, dir, "1\nCid 3\n2\n6\n", limit);
        EXPECT_EQ(o.status, 0);
        EXPECT_OUTPUT(o.out, chosen(1) + "\n Please, enter a name: \n Please, enter the age of Cid: " + write_error +
                                 chosen(2) + searching + shown("Ann", 40) + shown("Bob", 20) + chosen(6) + b.ending);
        EXPECT_EQ(data(), bytes);
    }

    // A rewrite that cannot be stored is reported too.
    dir.write(b.file, bytes);
    const auto o = harness::run_with_file_limit(b.program, dir, "5\nBob\nZed 1\n6\n", 24);
    EXPECT_EQ(o.status, 0);
    EXPECT_OUTPUT(o.out, chosen(5) + ask_change + b.new_name + b.new_age + write_error + chosen(6) + b.ending);
    EXPECT_EQ(data(), bytes);
}

// strace fails the program's calls on the data file (-P): the Nth use of a
// call there, or every use. A call that names the file (openat) is matched
// by the name as the program gives it, one on a descriptor by the full path.
std::vector<std::string> fail_on(const std::string& file, const std::string& call, const std::string& error,
                                 int nth = 0) {
    std::string inject = "inject=" + call + ":error=" + error;
    if (nth > 0) inject += ":when=" + std::to_string(nth);
    return {"-P", file, "-e", "trace=" + call, "-e", inject};
}

// An append whose lock, measure, cut or journal fails is not made at all;
// one whose write, flush to the device or commit fails is cut back. Either
// way it is reported, the file keeps its bytes and no journal is left. (The
// records go through the file's one descriptor, never a stream's buffer.)
TEST_P(staffbook, AppendThatCannotBeMadeWholeIsRefused) {
    HARNESS_NEEDS_LINUX("system calls failed through strace");
    if (!harness::strace_usable()) GTEST_SKIP() << "strace is missing or cannot trace here";
    struct Case {
        const char* what;
        std::string call, error;
        int nth;  // 0: every use
        bool by_name;
        bool journal;  // the call on the journal rather than the data file
        bool partial_tail;
        bool tail_kept;  // the cut of the tail was not made either
    };
    const Case cases[] = {
        {"the lock refused", "flock", "ENOLCK", 0, false, false, false, false},
        // The first is the open's own check, the second the check that the
        // file is still the one under the name.
        {"the measure fails", "newfstatat,statx", "EIO", 3, false, false, true, true},
        {"the cut of a partial tail fails", "ftruncate", "EIO", 1, false, false, true, true},
        {"the journal cannot be made", "openat", "EACCES", 1, true, true, false, false},
        {"the journal cannot be written", "pwrite64", "ENOSPC", 1, false, true, true, false},
        {"the journal's flush fails", "fdatasync", "EIO", 1, false, true, false, false},
        {"the write fails", "pwrite64", "ENOSPC", 0, false, false, false, false},
        {"the flush to the device fails", "fdatasync", "EIO", 0, false, false, false, false},
        {"the flush after a cut fails", "fdatasync", "EIO", 0, false, false, true, false},
        {"the commit fails", "unlink,unlinkat", "EIO", 1, true, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string whole = rec("Ann", 40);
        const std::string bytes = whole + (c.partial_tail ? std::string("0123456789") : "");
        dir.write(b.file, bytes);
        const std::string name = std::string(b.file) + (c.journal ? "-journal" : "");
        const std::string file = c.by_name ? name : (dir / name).string();
        const auto o =
            harness::run_under_strace(b.program, dir, "1\nCid 3\n2\n6\n", fail_on(file, c.call, c.error, c.nth));
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_OUTPUT(o.out, chosen(1) + "\n Please, enter a name: \n Please, enter the age of Cid: " +
                                 "\n Error at writing the file!" + chosen(2) + searching + shown("Ann", 40) +
                                 chosen(6) + b.ending);
        // A partial tail cut off before the write is no record: the file is
        // cut back to its whole records.
        EXPECT_EQ(data(), c.tail_kept ? bytes : whole);
        EXPECT_FALSE(std::filesystem::exists(dir / (std::string(b.file) + "-journal")));
    }
}

// A change that fails part of the way is reported, and the record keeps its
// old bytes whole, as the listing after it shows; nothing of the change
// reaches the file later. The 43rd of 43 records lies across a file size
// limit of 1024 bytes: the first 16 bytes of it could be written, the rest
// not.
TEST_P(staffbook, ChangeThatFailsPartWayLeavesTheOldRecord) {
    HARNESS_NEEDS_LINUX("system calls failed through strace and a file size limit");
    std::string bytes;
    for (int k = 1; k <= 43; ++k) bytes += rec("p" + std::to_string(k), k);
    const std::string typed = "5\np43\nZed 1\n3\n43\n6\n";
    const std::string told = chosen(5) + ask_change + b.new_name + b.new_age + "\n Error at writing the file!" +
                             chosen(3) + searching + pick(43) + shown("p43", 43) + chosen(6) + b.ending;
    struct Case {
        const char* what;
        std::function<harness::Outcome()> run;
    };
    const std::string file = (dir / b.file).string();
    const bool strace = harness::strace_usable();
    const Case cases[] = {
        {"its write fails",
         [&] {
             return harness::run_under_strace(
                 b.program, dir, typed,
                 {"-P", file, "-e", "trace=write,pwrite64", "-e", "inject=write,pwrite64:error=EIO:when=1"});
         }},
        {"its flush to the device fails",
         [&] { return harness::run_under_strace(b.program, dir, typed, fail_on(file, "fdatasync", "EIO", 1)); }},
        {"a file size limit inside the record",
         [&] { return harness::run_with_file_limit(b.program, dir, typed, 1024); }},
        {"a file size limit inside the record, its signal at the default",
         [&] { return harness::run_at_file_limit(b.program, dir, typed, 1024); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!strace && std::string_view(c.what).find("limit") == std::string_view::npos) continue;
        dir.write(b.file, bytes);
        const auto o = c.run();
        EXPECT_EQ(o.signal, 0);
        EXPECT_EQ(o.status, 0);
        EXPECT_OUTPUT(o.out, told);
        EXPECT_EQ(data(), bytes);
    }
}

// A change whose flush fails and whose undo fails too is left half made:
// said on standard error as such, and the journal beside the file left.
// The next open of the file, a listing's, puts the old record back first,
// and removes the journal. Where the file cannot be written (a read-only
// file, as nobody), that is said and nothing is shown.
TEST_P(staffbook, ChangeLeftHalfMadeIsPutBackByTheNextOpen) {
    HARNESS_NEEDS_LINUX("system calls failed through strace");
    if (!harness::strace_usable()) GTEST_SKIP() << "strace is missing or cannot trace here";
    const std::string bytes = rec("Ann", 40) + rec("Bob", 20);
    const std::string file = (dir / b.file).string();
    const fs::path journal = dir / (std::string(b.file) + "-journal");
    const std::vector<std::string> torn = {"-P", file,
                                           "-e", "trace=fdatasync,pwrite64",
                                           "-e", "inject=fdatasync:error=EIO:when=1",
                                           "-e", "inject=pwrite64:error=EIO:when=2"};
    const std::string half_made =
        std::string(b.program) + ": " + b.file + ": record 2 may hold part of the change: Input/output error\n";
    dir.write(b.file, bytes);
    auto o = harness::run_under_strace(b.program, dir, "5\nBob\nZed 1\n6\n", torn);
    EXPECT_EQ(o.status, 0);
    EXPECT_OUTPUT(o.out, chosen(5) + ask_change + b.new_name + b.new_age + "\n Error at writing the file!" + chosen(6) +
                             b.ending);
    EXPECT_EQ(o.err, half_made);
    EXPECT_EQ(data(), rec("Ann", 40) + rec("Zed", 1));
    EXPECT_TRUE(fs::exists(journal)) << "the journal was not left for the next run";

    // The same again in one run: the listing after it puts the record back.
    o = harness::run(b.program, dir, "2\n6\n");
    EXPECT_OUTPUT(o.out, chosen(2) + searching + shown("Ann", 40) + shown("Bob", 20) + chosen(6) + b.ending);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(data(), bytes);
    EXPECT_FALSE(fs::exists(journal));

    dir.write(b.file, bytes);
    o = harness::run_under_strace(b.program, dir, "5\nBob\nZed 1\n3\n2\n6\n", torn);
    EXPECT_OUTPUT(o.out, chosen(5) + ask_change + b.new_name + b.new_age + "\n Error at writing the file!" + chosen(3) +
                             searching + pick(2) + shown("Bob", 20) + chosen(6) + b.ending);
    EXPECT_EQ(o.err, half_made);
    EXPECT_EQ(data(), bytes);
    EXPECT_FALSE(fs::exists(journal));

    // Left half made in a file that cannot be written here.
    dir.write(b.file, bytes);
    harness::run_under_strace(b.program, dir, "5\nBob\nZed 1\n6\n", torn);
    ASSERT_TRUE(fs::exists(journal));
    if (const auto why = run_unable_to_write(b, dir, "2\n6\n", o))
        GTEST_SKIP() << "a read-only data file cannot be arranged here: " << *why;
    EXPECT_OUTPUT(o.out, chosen(2) + searching + chosen(6) + b.ending);
    EXPECT_EQ(o.err, std::string(b.program) + ": " + b.file +
                         ": was left half written, and cannot be put back here: Permission denied\n");
    EXPECT_EQ(data(), rec("Ann", 40) + rec("Zed", 1));
    EXPECT_TRUE(fs::exists(journal));
}

// A journal as a program stopped in the middle of an append or a change
// leaves it beside the data file (its layout: staffbook(1), FILES): the
// length before, the offset and the bytes replaced, an FNV-1a sum.
std::string journal_of(std::uint64_t length, std::uint64_t offset, const std::string& bytes) {
    const auto le64 = [](std::uint64_t v) {
        std::string r;
        for (int i = 0; i < 8; ++i) r += static_cast<char>((v >> (8 * i)) & 0xFF);
        return r;
    };
    std::string j = "FWJOURN1" + le64(length) + le64(offset) + le64(bytes.size()) + bytes;
    std::uint64_t sum = 0xcbf29ce484222325u;
    for (const unsigned char c : j) sum = (sum ^ c) * 0x100000001b3u;
    return j + le64(sum);
}

// Whatever a program opens the file for, it first puts back what a program
// stopped in the middle left half made, and removes the journal: a change
// (record 2 half new), an append (half a record past the end). A torn
// journal is passed over and dropped, by a reader as by a writer.
TEST_P(staffbook, JournalLeftBehindIsRolledBackBeforeAnyRead) {
    const std::string people = rec("Ann", 40) + rec("Bob", 20);
    const std::string half_new = rec("Ann", 40) + rec("Zed", 1).substr(0, 12) + rec("Bob", 20).substr(12);
    struct Case {
        const char* what;
        std::string file, journal, typed, out, after;
        bool journal_left;
    };
    const std::string listed = chosen(2) + searching + shown("Ann", 40) + shown("Bob", 20);
    const Case cases[] = {
        {"a change, then a list", half_new, journal_of(48, 24, rec("Bob", 20)), "2\n6\n", listed + chosen(6) + b.ending,
         people, false},
        {"a change, then a record by number", half_new, journal_of(48, 24, rec("Bob", 20)), "3\n2\n6\n",
         chosen(3) + searching + pick(2) + shown("Bob", 20) + chosen(6) + b.ending, people, false},
        {"a change, then those under 30", half_new, journal_of(48, 24, rec("Bob", 20)), "4\n6\n",
         chosen(4) + under_30 + shown("Bob", 20) + chosen(6) + b.ending, people, false},
        {"a change, then a change", half_new, journal_of(48, 24, rec("Bob", 20)), "5\nBob\nCid 3\n6\n",
         chosen(5) + ask_change + b.new_name + b.new_age + chosen(6) + b.ending, rec("Ann", 40) + rec("Cid", 3), false},
        {"an append, then a list", people + rec("Cid", 3).substr(0, 10), journal_of(48, 48, ""), "2\n6\n",
         listed + chosen(6) + b.ending, people, false},
        {"an append, then an append", people + rec("Cid", 3).substr(0, 10), journal_of(48, 48, ""), "1\nDan 4\n6\n",
         chosen(1) + "\n Please, enter a name: \n Please, enter the age of Dan: " + chosen(6) + b.ending,
         people + rec("Dan", 4), false},
        {"a torn journal, then a list", people, journal_of(48, 24, rec("Bob", 20)).substr(0, 50), "2\n6\n",
         listed + chosen(6) + b.ending, people, false},
        {"a torn journal, then an append", people, journal_of(48, 24, rec("Bob", 20)).substr(0, 50), "1\nDan 4\n6\n",
         chosen(1) + "\n Please, enter a name: \n Please, enter the age of Dan: " + chosen(6) + b.ending,
         people + rec("Dan", 4), false},
    };
    const std::string journal = std::string(b.file) + "-journal";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dir.write(b.file, c.file);
        dir.write(journal, c.journal);
        const auto o = harness::run(b.program, dir, c.typed);
        EXPECT_EQ(o.status, 0);
        EXPECT_OUTPUT(o.out, c.out);
        EXPECT_EQ(o.err, "");
        EXPECT_EQ(data(), c.after);
        EXPECT_EQ(dir.read(journal).has_value(), c.journal_left);
        if (c.journal_left) fs::remove(dir / journal);
    }
}

// A journal that is not as a program of this build writes it (another
// layout's magic with a sum that fits it, bytes after its sum, cut inside
// its head) undoes nothing: the append after it drops it and leaves every
// record as it was.
TEST_P(staffbook, JournalNotAsWrittenIsNeverRolledBack) {
    const std::string people = rec("Ann", 40) + rec("Bob", 20);
    // Were it rolled back, record 2 would become Zed's.
    const std::string whole = journal_of(48, 24, rec("Zed", 1));
    std::string foreign = whole;
    foreign.replace(0, 8, "FWJOURN2");
    std::uint64_t sum = 0xcbf29ce484222325u;
    for (std::size_t i = 0; i + 8 < foreign.size(); ++i)
        sum = (sum ^ static_cast<unsigned char>(foreign[i])) * 0x100000001b3u;
    for (int i = 0; i < 8; ++i) foreign[foreign.size() - 8 + i] = static_cast<char>((sum >> (8 * i)) & 0xFF);
    const std::pair<const char*, std::string> journals[] = {
        {"another layout's", foreign},
        {"bytes after the sum", whole + std::string(2, '\0')},
        {"cut inside the head", whole.substr(0, 30)},
    };
    const std::string journal = std::string(b.file) + "-journal";
    for (const auto& [what, bytes] : journals) {
        SCOPED_TRACE(what);
        dir.write(b.file, people);
        dir.write(journal, bytes);
        const auto o = harness::run(b.program, dir, "1\nDan 4\n2\n6\n");
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.out, chosen(1) + "\n Please, enter a name: \n Please, enter the age of Dan: " + chosen(2) +
                             searching + shown("Ann", 40) + shown("Bob", 20) + shown("Dan", 4) + chosen(6) + b.ending);
        EXPECT_EQ(o.err, "");
        EXPECT_EQ(data(), people + rec("Dan", 4));
        EXPECT_FALSE(dir.read(journal).has_value());
    }
}

// A change whose measure or read of the record fails (EIO at each use of
// the data file in turn) is told as failed, or made: never taken for a
// change by another program, and the record is old or new.
TEST_P(staffbook, FailedMeasureOrReadIsNoChangeByAnotherProgram) {
    HARNESS_NEEDS_LINUX("system calls failed through strace");
    if (!harness::strace_usable()) GTEST_SKIP() << "strace is missing or cannot trace here";
    const std::string people = rec("Ann", 40) + rec("Bob", 20);
    for (const char* call : {"newfstatat,statx", "pread64"}) {
        for (int nth = 1; nth <= 8; ++nth) {
            SCOPED_TRACE(std::string(call) + " failed at use " + std::to_string(nth));
            dir.write(b.file, people);
            const auto o = harness::run_under_strace(b.program, dir, "5\nBob\nZed 1\n6\n",
                                                     fail_on((dir / b.file).string(), call, "EIO", nth));
            EXPECT_EQ(o.err.find("changed by another program"), std::string::npos) << o.err;
            EXPECT_TRUE(data() == people || data() == rec("Ann", 40) + rec("Zed", 1));
            EXPECT_FALSE(dir.read(std::string(b.file) + "-journal").has_value());
        }
    }
}

// In a directory that cannot be written the journal cannot be removed, so
// the program cannot vouch for the file: it says so and shows nothing,
// each time, and the journal stays for a run that can remove it.
TEST_P(staffbook, JournalInAReadOnlyDirectoryIsSaidAndNothingShown) {
    if (harness::windows_build()) GTEST_SKIP() << "needs permission bits, which only the Linux build has";
    const std::string people = rec("Ann", 40) + rec("Bob", 20);
    const std::string journal = std::string(b.file) + "-journal";
    dir.write(b.file, rec("Ann", 40) + rec("Zed", 1).substr(0, 12) + rec("Bob", 20).substr(12));
    dir.write(journal, journal_of(48, 24, rec("Bob", 20)));
    fs::permissions(dir / b.file,
                    fs::perms::all & ~(fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec));
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const auto o = harness::run_as_nobody(b.program, dir, "2\n2\n6\n");
    fs::permissions(dir.path(), fs::perms::owner_all, fs::perm_options::add);
    if (!o) GTEST_SKIP() << "cannot run as nobody here";
    EXPECT_EQ(o->out, chosen(2) + searching + chosen(2) + searching + chosen(6) + b.ending);
    const std::string said = std::string(b.program) + ": " + b.file +
                             ": was left half written, and cannot be put back here: Permission denied\n";
    EXPECT_EQ(o->err, said + said);
    EXPECT_TRUE(dir.read(journal).has_value());
    // A run that can remove it puts the file back.
    const auto next = harness::run(b.program, dir, "2\n6\n");
    EXPECT_OUTPUT(next.out, chosen(2) + searching + shown("Ann", 40) + shown("Bob", 20) + chosen(6) + b.ending);
    EXPECT_EQ(data(), people);
    EXPECT_FALSE(dir.read(journal).has_value());
}

// A journal left beside a file that was removed since is not rolled back
// onto the file made anew: the first append drops it.
TEST_P(staffbook, JournalOfAFileRemovedSinceIsDropped) {
    HARNESS_NEEDS_LINUX("system calls failed through strace");
    if (!harness::strace_usable()) GTEST_SKIP() << "strace is missing or cannot trace here";
    const fs::path journal = dir / (std::string(b.file) + "-journal");
    dir.write(b.file, rec("Ann", 40) + rec("Bob", 20));
    harness::run_under_strace(b.program, dir, "5\nBob\nZed 1\n6\n",
                              {"-P", (dir / b.file).string(), "-e", "trace=fdatasync,pwrite64", "-e",
                               "inject=fdatasync:error=EIO:when=1", "-e", "inject=pwrite64:error=EIO:when=2"});
    ASSERT_TRUE(fs::exists(journal));
    fs::remove(dir / b.file);
    const auto o = harness::run(b.program, dir, "1\nCid 3\n2\n6\n");
    EXPECT_EQ(o.err, "");
    EXPECT_OUTPUT(o.out, chosen(1) + "\n Please, enter a name: \n Please, enter the age of Cid: " + chosen(2) +
                             searching + shown("Cid", 3) + chosen(6) + b.ending);
    EXPECT_EQ(data(), rec("Cid", 3));
    EXPECT_FALSE(fs::exists(journal));
}

// A call of the record layer interrupted (EINTR, as a signal's handler
// leaves it) is made again, and a file system that cannot flush (EINVAL
// from fdatasync or a directory's fsync) holds the data as safe as it gets
// there: neither is a failure. Every other call of each kind fails so.
TEST_P(staffbook, InterruptedOrUnflushableCallsAreNoFailure) {
    HARNESS_NEEDS_LINUX("system calls failed through strace");
    if (!harness::strace_usable()) GTEST_SKIP() << "strace is missing or cannot trace here";
    struct Case {
        std::string call, error;
        bool on_directory;
    };
    const Case cases[] = {
        {"pwrite64", "EINTR:when=1+2", false},
        {"pread64", "EINTR:when=1+2", false},
        {"newfstatat,statx", "EINTR:when=1+2", false},
        {"flock", "EINTR:when=1+2", false},
        {"ftruncate", "EINTR:when=1+2", false},
        {"fdatasync", "EINTR:when=1+2", false},
        {"fdatasync", "EINVAL", false},
        {"fsync", "EINVAL", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call + " " + c.error);
        dir.write(b.file, rec("Ann", 40) + "0123456789");
        const std::string on = c.on_directory ? dir.path().string() : (dir / b.file).string();
        const auto o =
            harness::run_under_strace(b.program, dir, "1\nCid 3\n5\nAnn\nZed 1\n2\n6\n", fail_on(on, c.call, c.error));
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.err, "");
        EXPECT_OUTPUT(o.out, chosen(1) + "\n Please, enter a name: \n Please, enter the age of Cid: " + chosen(5) +
                                 ask_change + b.new_name + b.new_age + chosen(2) + searching + shown("Zed", 1) +
                                 shown("Cid", 3) + chosen(6) + b.ending);
        EXPECT_EQ(data(), rec("Zed", 1) + rec("Cid", 3));
        EXPECT_FALSE(fs::exists(dir / (std::string(b.file) + "-journal")));
    }
}

// An append-only file (chattr +a) can be appended to but never cut.
TEST_P(staffbook, AppendOnlyFileTakesAppendsOnlyOnTheGrid) {
    HARNESS_NEEDS_LINUX("an append-only file");
    struct Case {
        const char* what;
        std::string tail;
        bool stored;
    };
    const Case cases[] = {
        {"on the record grid", "", true},
        {"with a partial tail", "0123456789", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bytes = rec("Ann", 40) + c.tail;
        dir.write(b.file, bytes);
        harness::AppendOnly locked(dir / b.file);
        if (!locked.ok())
            GTEST_SKIP() << "no append-only file can be made here (needs root and a file system that has it)";
        const auto o = harness::run(b.program, dir, "1\nCid 3\n6\n");
        EXPECT_EQ(o.status, 0);
        EXPECT_OUTPUT(o.out, chosen(1) + "\n Please, enter a name: \n Please, enter the age of Cid: " +
                                 (c.stored ? "" : "\n Error at writing the file!") + chosen(6) + b.ending);
        locked.release();
        EXPECT_EQ(data(), c.stored ? bytes + rec("Cid", 3) : bytes);
    }
}

// A read error is said on standard error and the menu comes back: never an
// empty list, a range "from 1 to 0" or a name reported missing.
TEST_P(staffbook, ReadErrorsAreToldAndTheMenuComesBack) {
    HARNESS_NEEDS_LINUX("system calls failed through strace");
    if (!harness::strace_usable()) GTEST_SKIP() << "strace is missing or cannot trace here";
    const std::string told = std::string(b.program) + ": " + b.file + ": Input/output error\n";
    struct Case {
        const char* what;
        std::string call;
        std::string input, out;
        int told;
    };
    const Case cases[] = {
        {"reads fail", "pread64", "2\n3\n1\n4\n5\nAnn\n6\n",
         chosen(2) + searching + chosen(3) + searching + pick(2) + chosen(4) + under_30 + chosen(5) + ask_change +
             chosen(6) + b.ending,
         4},
        // Each operation's second fstat: its first checks what it opened.
        {"the measure fails", "newfstatat,statx", "2\n3\n4\n5\n6\n",
         chosen(2) + searching + chosen(3) + searching + chosen(4) + under_30 + chosen(5) + chosen(6) + b.ending, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bytes = rec("Ann", 40) + rec("Bob", 20);
        dir.write(b.file, bytes);
        const auto o = harness::run_under_strace(
            b.program, dir, c.input,
            fail_on((dir / b.file).string(), c.call, c.call == "pread64" ? "EIO" : "EIO:when=2+2"));
        EXPECT_EQ(o.status, 0);
        EXPECT_OUTPUT(o.out, c.out);
        std::string expected_err;
        for (int i = 0; i < c.told; ++i) expected_err += told;
        EXPECT_EQ(o.err, expected_err);
        EXPECT_EQ(data(), bytes);
    }
}

// Two programs appending to the same file at once: every record of both
// arrives whole, none is lost or torn, each program's own in the order it
// stored them, and neither is told of an error.
TEST_P(staffbook, TwoProgramsAppendingAtOnceNeverTearARecord) {
    constexpr int each = 10000;
    auto input = [](char who) {
        std::string in;
        for (int i = 0; i < each; ++i)
            in += "1\n" + std::string(1, who) + std::to_string(i) + " " + std::to_string(i) + "\n";
        return in + "6\n";
    };
    harness::Outcome runs[2];
    std::thread other([&] { runs[0] = harness::run(b.program, dir, input('A'), {}, std::chrono::seconds(600)); });
    runs[1] = harness::run(b.program, dir, input('B'), {}, std::chrono::seconds(600));
    other.join();
    for (const auto& o : runs) {
        EXPECT_FALSE(o.timed_out);
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.err, "");
        EXPECT_EQ(o.out.find("Error"), std::string::npos);
    }

    const auto file = data();
    ASSERT_TRUE(file);
    ASSERT_EQ(file->size(), std::size_t(2 * each * 24)) << "records lost or torn";
    int next[2] = {0, 0};  // each program's records arrive in its own order
    for (std::size_t at = 0; at < file->size(); at += 24) {
        const std::string r = file->substr(at, 24);
        const int who = r[0] == 'A' ? 0 : 1;
        ASSERT_TRUE(r[0] == 'A' || r[0] == 'B') << "record at byte " << at;
        const int i = next[who]++;
        ASSERT_EQ(r, rec(std::string(1, r[0]) + std::to_string(i), i)) << "record at byte " << at;
    }
    EXPECT_EQ(next[0], each);
    EXPECT_EQ(next[1], each);
}

TEST_P(staffbook, EndOfInputOnATerminal) {
    HARNESS_NEEDS_LINUX("a pseudo-terminal");
    harness::Pty pty(b.program, dir);
    ASSERT_TRUE(pty.expect("from  1 to 6: "));
    pty.send("\x04");
    ASSERT_TRUE(pty.expect("\t\t *** End of the progran! *** \r\n\r\n"));
    if (std::string_view(b.program) == "staffbook2") {
        // "Pause" still waits for a key, then shows its status.
        ASSERT_TRUE(pty.expect("Press any key to continue . . . "));
        pty.send("x");
        ASSERT_TRUE(pty.expect("\r\n0\r\n"));
    }
    const auto o = pty.wait();
    EXPECT_FALSE(o.timed_out);
    EXPECT_EQ(o.status, 0);
    EXPECT_FALSE(dir.exists(b.file));
}

// At a terminal the persons of a listing are shown as they are read.
TEST_P(staffbook, ListingOnATerminal) {
    HARNESS_NEEDS_LINUX("a pseudo-terminal");
    dir.write(b.file, rec("Ann", 40) + rec("Bob", 20));
    harness::Pty pty(b.program, dir);
    ASSERT_EQ(pty.answer({
                  {"from  1 to 6: ", "2\n"},
                  {" Name: Ann\r\n Age: 40\r\n Name: Bob\r\n Age: 20\r\n", ""},
                  {"from  1 to 6: ", "4\n"},
                  {" Name: Bob\r\n Age: 20\r\n", ""},
                  {"from  1 to 6: ", "6\n"},
              }),
              "");
    const auto o = std::string_view(b.program) == "staffbook2" ? pty.end_at_pause() : pty.wait();
    EXPECT_FALSE(o.timed_out);
    EXPECT_EQ(o.status, 0);
}

TEST(staffbook2, PausesForAKeyAfterChoiceSix) {
    HARNESS_NEEDS_LINUX("a pseudo-terminal");
    harness::Dir dir;
    harness::Pty pty("staffbook2", dir);
    ASSERT_EQ(pty.answer({
                  {"from  1 to 6: ", "1\nIvan 25\n"},
                  {"enter the age of Ivan: ", ""},
                  {"from  1 to 6: ", "6\n"},
              }),
              "");
    const auto o = pty.end_at_pause("*** End of the progran! *** \r\n\r\nPress any key to continue . . . ");
    EXPECT_EQ(o.status, 0);
    EXPECT_TRUE(o.out.ends_with("Press any key to continue . . . \r\n0\r\n")) << o.out;
    EXPECT_EQ(dir.read("tes13.dat"), rec("Ivan", 25));
}

// A record file written by one build reads back in the other: the programs
// built for Windows or for another architecture (arm64, big-endian s390x,
// 32-bit armhf and i386) and this machine's own write the same bytes, and
// each lists and changes the other's file as its own.
TEST(staffbook, RecordFileOfOneBuildReadsBackInTheOther) {
    const std::string appends = "1\nAnn 40\n1\nBob 20\n1\nCid -7\n6\n";
    harness::Dir tested, native;
    const auto written = harness::run("staffbook", tested, appends);
    const auto native_written = harness::run_native("staffbook", native, appends);
    if (!native_written)
        GTEST_SKIP() << "needs both builds side by side, as the tests of the Windows and cross builds have them";
    ASSERT_EQ(written.status, 0);
    ASSERT_EQ(native_written->status, 0);
    const auto bytes = tested.read("test13.dat");
    ASSERT_EQ(bytes, rec("Ann", 40) + rec("Bob", 20) + rec("Cid", -7));
    ASSERT_EQ(native.read("test13.dat"), bytes);

    // Each reads the other's file, after a change made in place by the other.
    harness::Dir read_natively, read_by_tested;
    read_natively.write("test13.dat", *bytes);
    read_by_tested.write("test13.dat", *bytes);
    const auto changed = harness::run("staffbook", read_natively, "5\nBob\nRob 20\n6\n");
    const auto native_changed = harness::run_native("staffbook", read_by_tested, "5\nBob\nRob 20\n6\n");
    ASSERT_EQ(changed.status, 0);
    ASSERT_EQ(native_changed->status, 0);
    const auto native_lists = harness::run_native("staffbook", read_natively, "2\n6\n");
    const auto tested_lists = harness::run("staffbook", read_by_tested, "2\n6\n");
    EXPECT_OUTPUT(tested_lists.out, native_lists->out);
    EXPECT_NE(tested_lists.out.find(shown("Rob", 20)), std::string::npos) << tested_lists.out;
    EXPECT_EQ(read_natively.read("test13.dat"), read_by_tested.read("test13.dat"));
    EXPECT_EQ(read_natively.read("test13.dat"), rec("Ann", 40) + rec("Rob", 20) + rec("Cid", -7));
}

}  // namespace
