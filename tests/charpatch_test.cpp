// charpatch: a typed string stored in "replace.txt", one character of it
// replaced in place, the string read back.
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "harness/harness.hpp"
#include "harness/output.hpp"

namespace {

using harness::Dir;

const std::string intro = "\n\t Program for replace symbol in string. \n\nPlease enter a string: ";
const std::string ask_position = "\n Which position do you want to change? ";
const std::string ask_symbol = "\n Enter a new symbol to replace: ";
const std::string pause = "Press any key to continue . . . \n";

std::string shown_string(const std::string& s) { return "  Your input string is: " + s + "\n"; }
std::string found(const std::string& pos, const std::string& symbol) {
    return "\n The symbol at position " + pos + " is: " + symbol;
}

TEST(charpatch, ReplacesExactlyOneCharacterInPlace) {
    const std::string s49 = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLM";
    struct Case {
        const char* what;
        std::string typed;
        std::string string;  // as stored and shown
        std::string pos;     // as shown
        std::string before;  // the character found
        std::string after;   // the file and the new string
    };
    const Case cases[] = {
        {"middle", "abcde\n2\nX\n", "abcde", "2", "c", "abXde"},
        {"first", "abcde\n0\nZ\n", "abcde", "0", "a", "Zbcde"},
        {"last", "abcde\n4\nQ\n", "abcde", "4", "e", "abcdQ"},
        {"the number read is shown", "abcde\n02\nX\n", "abcde", "2", "c", "abXde"},
        {"blanks skipped, first character taken", "abcde\n1\n   XYZ\n", "abcde", "1", "b", "aXcde"},
        {"a blank can be replaced", "a b c\n1\n-\n", "a b c", "1", " ", "a-b c"},
        {"49 characters kept whole", s49 + "\n48\n!\n", s49, "48", "M", s49.substr(0, 48) + "!"},
        // The rest of a longer line does not become the position.
        {"a longer string is cut to 49", s49 + "NOPQ 7\n3\n#\n", s49, "3", "3", "012#" + s49.substr(4)},
        {"bytes above 127 are bytes", "\xC0\xC1\xC2\n1\n\xFF\n", "\xC0\xC1\xC2", "1", "\xC1", "\xC0\xFF\xC2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Dir dir;
        dir.write("replace.txt", "an older and longer content of the file");
        const auto o = harness::run("charpatch", dir, c.typed);
        EXPECT_EQ(o.status, 0);
        EXPECT_OUTPUT(o.out, intro + shown_string(c.string) + ask_position + found(c.pos, c.before) + ask_symbol +
                                 "\n The new string is: " + c.after + "\n\n" + pause);
        EXPECT_OUTPUT(dir.read("replace.txt"), c.after);
    }
}

// In a UTF-8 locale a position counts characters, and the symbol shown and
// the one typed are whole characters: one of another size moves the rest of
// the string, and the file holds the new string, valid UTF-8. In any other
// codeset a position counts bytes.
TEST(charpatch, InUtf8PositionsCountCharacters) {
    if (harness::windows_build()) GTEST_SKIP() << "the Windows programs read the system's code page, 1252 in Wine here";
    const std::string s49 = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLM";
    std::string letters25;  // 50 bytes
    for (int i = 0; i < 25; ++i) letters25 += "ж";
    struct Case {
        const char* what;
        const char* locale;
        std::string typed;
        std::string string;  // as stored and shown
        std::string pos;
        std::string before;  // the character found
        std::string after;   // the file and the new string
    };
    const Case cases[] = {
        {"a letter for a letter, in place", "C.UTF-8", "жаба\n2\nв\n", "жаба", "2", "б", "жава"},
        {"a letter for ASCII: longer", "C.UTF-8", "abcde\n1\nж\n", "abcde", "1", "b", "aжcde"},
        {"ASCII for a letter: shorter", "C.UTF-8", "жаба\n0\nZ\n", "жаба", "0", "ж", "Zаба"},
        {"the last letter", "C.UTF-8", "жаба\n3\nx\n", "жаба", "3", "а", "жабx"},
        {"three and four bytes", "C.UTF-8", "a€b😀c\n3\n€\n", "a€b😀c", "3", "😀", "a€b€c"},
        {"the C locale counts as UTF-8", "C", "жаба\n1\n€\n", "жаба", "1", "а", "ж€ба"},
        {"49 bytes, the last made two", "C.UTF-8", s49 + "\n48\nж\n", s49, "48", "M", s49.substr(0, 48) + "ж"},
        {"a string cut at a whole letter", "C.UTF-8", letters25 + "\n23\nя\n", letters25.substr(0, 48), "23", "ж",
         letters25.substr(0, 46) + "я"},
        {"KOI8-R: bytes", "ru_RU.KOI8-R", "жаба\n1\nX\n", "жаба", "1", "\xB6", "\xD0X\xD0\xB0\xD0\xB1\xD0\xB0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Dir dir;
        const auto o = harness::run("charpatch", dir, c.typed, {{"LC_ALL", c.locale}});
        EXPECT_EQ(o.status, 0);
        EXPECT_OUTPUT(o.out, intro + shown_string(c.string) + ask_position + found(c.pos, c.before) + ask_symbol +
                                 "\n The new string is: " + c.after + "\n\n" + pause);
        EXPECT_OUTPUT(dir.read("replace.txt"), c.after);
    }
    // Past the last character, though not past the last byte: no character.
    Dir dir;
    const auto o = harness::run("charpatch", dir, "жаба\n4\nX\n");
    EXPECT_EQ(o.status, 1);
    EXPECT_OUTPUT(o.out, intro + shown_string("жаба") + ask_position + found("4", "(none)") + ask_symbol + "\n Error");
    EXPECT_OUTPUT(dir.read("replace.txt"), "жаба");
}

// A position outside the string finds no character: "(none)" is shown, the
// file is left as it was, and the run ends in the error exit.
TEST(charpatch, PositionOutsideTheStringLeavesTheFileUnchanged) {
    struct Case {
        const char* what;
        std::string typed;
        std::string string;
        std::string pos;
    };
    const Case cases[] = {
        {"just past the end", "abcde\n5\nX\n", "abcde", "5"},
        {"before the start", "abcde\n-1\nX\n", "abcde", "-1"},
        {"the largest number", "abcde\n2147483647\nX\n", "abcde", "2147483647"},
        {"an empty string", "\n0\nX\n", "", "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Dir dir;
        const auto o = harness::run("charpatch", dir, c.typed);
        EXPECT_EQ(o.status, 1);
        EXPECT_OUTPUT(o.out,
                      intro + shown_string(c.string) + ask_position + found(c.pos, "(none)") + ask_symbol + "\n Error");
        EXPECT_OUTPUT(dir.read("replace.txt"), c.string);
    }
}

// At a terminal that error exit leaves the cursor at the start of the line
// after its message, where the shell's prompt comes.
TEST(charpatch, TerminalErrorExitLeavesAFreshLine) {
    HARNESS_NEEDS_LINUX("a pseudo-terminal");
    Dir dir;
    harness::Pty pty("charpatch", dir);
    ASSERT_EQ(pty.answer({{"enter a string: ", "abcde\n"}, {"change? ", "5\n"}, {"replace: ", "X\n"}}), "");
    const auto o = pty.wait();
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(harness::end_faults(pty.screen(), " Error"), "");
}

// A position that is not a number, or beyond a 32-bit number, is asked for
// again.
TEST(charpatch, NonNumberPositionIsAskedAgain) {
    Dir dir;
    const auto o = harness::run("charpatch", dir, "abcde\nthree\n99999999999\n3\nY\n");
    EXPECT_EQ(o.status, 0);
    EXPECT_OUTPUT(o.out, intro + shown_string("abcde") + ask_position + ask_position + ask_position + found("3", "d") +
                             ask_symbol + "\n The new string is: abcYe\n\n" + pause);
    EXPECT_OUTPUT(dir.read("replace.txt"), "abcYe");
}

// The end of input ends the run on its normal closing road (a line feed and
// the pause, status 0); the file keeps what was stored, unpatched.
TEST(charpatch, EndOfInputEndsNormallyWithTheFileUnpatched) {
    struct Case {
        const char* what;
        std::string typed;
        std::string console;
        std::optional<std::string> file;
    };
    const Case cases[] = {
        {"before the string", "", intro, std::nullopt},
        {"inside the string", "abc", intro, std::nullopt},
        {"before the position", "abc\n", intro + shown_string("abc") + ask_position, "abc"},
        {"before the symbol", "abc\n1\n", intro + shown_string("abc") + ask_position + found("1", "b") + ask_symbol,
         "abc"},
        {"before the symbol, outside", "abc\n7\n",
         intro + shown_string("abc") + ask_position + found("7", "(none)") + ask_symbol, "abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Dir dir;
        const auto o = harness::run("charpatch", dir, c.typed);
        EXPECT_FALSE(o.timed_out);
        EXPECT_EQ(o.status, 0);
        EXPECT_OUTPUT(o.out, c.console + "\n" + pause);
        EXPECT_OUTPUT(dir.read("replace.txt"), c.file);
    }
}

TEST(charpatch, UncreatableFileTakesTheErrorExit) {
    Dir dir;
    std::filesystem::create_directory(dir / "replace.txt");
    const auto o = harness::run("charpatch", dir, "abcde\n2\nX\n");
    EXPECT_EQ(o.status, 1);
    EXPECT_OUTPUT(o.out, intro + " \n Error");
}

// A file that may be written but not read: the string is stored, the opening
// for the patch fails.
TEST(charpatch, UnreadableFileTakesTheErrorExitBeforeThePatch) {
    HARNESS_NEEDS_LINUX("running as nobody");
    Dir dir;
    dir.write("replace.txt", "");
    chmod((dir / "replace.txt").c_str(), 0222);
    const auto o = harness::run_as_nobody("charpatch", dir, "abcde\n2\nX\n");
    if (!o) GTEST_SKIP() << "cannot run without root rights here";
    EXPECT_EQ(o->status, 1) << o->err;
    EXPECT_EQ(o->out, intro + shown_string("abcde") + ask_position + "\n Error");
    EXPECT_OUTPUT(dir.read("replace.txt"), "abcde");
}

// A full disk is reported at once, not shown as a stored string.
TEST(charpatch, FailedWriteTakesTheErrorExit) {
    HARNESS_NEEDS_LINUX("a file size limit");
    Dir dir;
    const auto o = harness::run_with_file_limit("charpatch", dir, "abcdef\n2\nX\n", 3);
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_OUTPUT(o.out, intro + " \n Error");
}

// A patch that fails part of the way is undone: a two-byte character in
// place of a one-byte one grows the file past a file size limit of 5 bytes
// (its signal ignored, or at the default), with one byte of it written; the
// file keeps the string as it was, and the error exit is taken.
TEST(charpatch, PatchThatFailsPartWayLeavesTheString) {
    HARNESS_NEEDS_LINUX("a file size limit");
    for (const bool ignored : {true, false}) {
        SCOPED_TRACE(ignored ? "SIGXFSZ ignored" : "SIGXFSZ at the default");
        Dir dir;
        const std::string typed = "abcde\n4\nЖ\n";
        const auto o = ignored ? harness::run_with_file_limit("charpatch", dir, typed, 5)
                               : harness::run_at_file_limit("charpatch", dir, typed, 5);
        EXPECT_EQ(o.signal, 0);
        EXPECT_EQ(o.status, 1) << o.err;
        EXPECT_OUTPUT(o.out, intro + shown_string("abcde") + ask_position + found("4", "e") + ask_symbol + "\n Error");
        EXPECT_OUTPUT(dir.read("replace.txt"), "abcde");
    }
}

// A patch of another size whose flush fails is undone, the length too; one
// whose undo fails as well is said to be left half made, and its journal
// left beside the file. A journal left by such a run is never rolled back
// onto the string the next run writes whole.
TEST(charpatch, PatchOfAnotherSizeThatFailsIsUndoneOrToldAsHalfMade) {
    HARNESS_NEEDS_LINUX("system calls failed through strace");
    if (!harness::strace_usable()) GTEST_SKIP() << "strace is missing or cannot trace here";
    struct Case {
        const char* what;
        std::vector<std::string> injected;
        std::string file, err;
        bool journal_left;
    };
    const Case cases[] = {
        {"its flush fails", {"-e", "inject=fdatasync:error=EIO:when=1"}, "abc", "", false},
        {"its flush and its undo fail",
         {"-e", "inject=fdatasync:error=EIO:when=1", "-e", "inject=pwrite64:error=EIO:when=2"},
         "ab\xd0",
         "charpatch: replace.txt: may hold part of the change: Input/output error\n",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Dir dir;
        std::vector<std::string> args = {"-P", (dir / "replace.txt").string(), "-e", "trace=fdatasync,pwrite64"};
        args.insert(args.end(), c.injected.begin(), c.injected.end());
        const auto o = harness::run_under_strace("charpatch", dir, "abc\n2\nЖ\n", args);
        EXPECT_EQ(o.status, 1);
        EXPECT_OUTPUT(o.out, intro + shown_string("abc") + ask_position + found("2", "c") + ask_symbol + "\n Error");
        EXPECT_EQ(o.err, c.err);
        EXPECT_EQ(dir.read("replace.txt"), c.file);
        EXPECT_EQ(std::filesystem::exists(dir / "replace.txt-journal"), c.journal_left);

        const auto next = harness::run("charpatch", dir, "xyz\n0\nQ\n");
        EXPECT_EQ(next.status, 0);
        EXPECT_EQ(dir.read("replace.txt"), "Qyz");
        EXPECT_FALSE(std::filesystem::exists(dir / "replace.txt-journal"));
    }
}

// At a terminal the screen is cleared once the string is typed: the rest
// of the dialogue stands at its top.
TEST(charpatch, TerminalRoadClearsTheScreenAfterTheString) {
    HARNESS_NEEDS_LINUX("a pseudo-terminal");
    Dir dir;
    harness::Pty pty("charpatch", dir);
    ASSERT_EQ(pty.answer({
                  {"Please enter a string: ", "abcde\n"},
                  {"change? ", "2\n"},
                  {"replace: ", "X\n"},
                  {"Press any key to continue . . . ", "x"},
              }),
              "");
    const auto o = pty.wait();
    EXPECT_FALSE(o.timed_out);
    EXPECT_EQ(o.status, 0);
    const harness::Screen screen = pty.screen();
    EXPECT_EQ(screen.text(),
              "  Your input string is: abcde\n"
              "\n"
              " Which position do you want to change? 2\n"
              "\n"
              " The symbol at position 2 is: c\n"
              " Enter a new symbol to replace: X\n"
              "\n"
              " The new string is: abXde\n"
              "\n"
              "Press any key to continue . . .\n");
    EXPECT_EQ(screen.cursor(), (harness::Position{10, 0}));
    EXPECT_OUTPUT(dir.read("replace.txt"), "abXde");
}

// SIGKILL at each system call that stores the string, one run for each: the
// file then holds the string it held before, the new one, or the new one
// patched, never an empty or partly written one. Only the new file, under
// its documented name, may be left beside it.
TEST(charpatch, KillAtEachSystemCallOfTheStoreLeavesAWholeString) {
    HARNESS_NEEDS_LINUX("system calls signalled through strace");
    if (const auto why = harness::why_no_call_signals(); !why.empty()) GTEST_SKIP() << why;
    const std::string old = "an older and longer content of the file";
    for (const char* call : {"openat", "write", "fchmod", "fsync", "close", "rename"}) {
        SCOPED_TRACE(call);
        const int killed = harness::signal_at_each_call(
            "charpatch", {call, "KILL"}, "abcde\n2\nX\n", [&](const Dir& d) { d.write("replace.txt", old); },
            [&](const Dir& d, const harness::Outcome& o, int nth) {
                const std::string file = d.read("replace.txt").value_or("(missing)");
                EXPECT_TRUE(file == old || file == "abcde" || file == "abXde")
                    << "killed at use " << nth << ": " << file;
                for (const auto& name : harness::names_beside(d, "replace.txt")) {
                    if (name.starts_with("replace.txt.")) {
                        EXPECT_TRUE(harness::left_beside(name, "replace.txt")) << name;
                    }
                }
                if (o.signal == 0) {
                    EXPECT_EQ(file, "abXde");
                }
            });
        EXPECT_GT(killed, 0);
    }
}

// A flush or a rename of the stored string that fails takes the error exit
// and keeps the old string, with nothing left beside it.
TEST(charpatch, FailedFlushOrRenameOfTheStoreKeepsTheOldString) {
    HARNESS_NEEDS_LINUX("system calls failed through strace");
    if (const auto why = harness::why_no_call_signals(); !why.empty()) GTEST_SKIP() << why;
    for (const char* inject : {"fsync:error=EIO:when=1", "rename:error=EXDEV"}) {
        SCOPED_TRACE(inject);
        Dir dir;
        dir.write("replace.txt", "old");
        const auto o =
            harness::run_under_strace("charpatch", dir, "abcde\n2\nX\n", {"-e", std::string("inject=") + inject});
        EXPECT_EQ(o.status, 1) << o.err;
        EXPECT_OUTPUT(o.out, intro + " \n Error");
        EXPECT_EQ(dir.read("replace.txt"), "old");
        EXPECT_EQ(harness::names_beside(dir, "replace.txt"), std::vector<std::string>{});
    }
}

// A close of the new string's file that fails (a network file system says
// there what it could not write) is a failed store too: the error exit, the
// old string kept, nothing left beside it. That close is the first after
// the first flush, as a traced run shows.
TEST(charpatch, FailedCloseOfTheNewStringKeepsTheOldString) {
    HARNESS_NEEDS_LINUX("system calls failed through strace");
    if (const auto why = harness::why_no_call_signals(); !why.empty()) GTEST_SKIP() << why;
    Dir traced, logs;
    traced.write("replace.txt", "old");
    const std::string trace = (logs / "trace").string();
    harness::run_under_strace("charpatch", traced, "abcde\n2\nX\n", {"-e", "trace=close,fsync", "-o", trace});
    int closes = 0;
    std::istringstream calls(logs.read("trace").value_or(""));
    for (std::string line; std::getline(calls, line) && line.find("fsync(") == std::string::npos;)
        closes += line.find("close(") != std::string::npos;
    ASSERT_GT(closes, 0) << "no trace";

    Dir dir;
    dir.write("replace.txt", "old");
    const auto o = harness::run_under_strace("charpatch", dir, "abcde\n2\nX\n",
                                             {"-e", "inject=close:error=EIO:when=" + std::to_string(closes + 1)});
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_EQ(o.out, intro + " \n Error");
    EXPECT_EQ(dir.read("replace.txt"), "old");
    EXPECT_EQ(harness::names_beside(dir, "replace.txt"), std::vector<std::string>{});
}

// A write of the new string interrupted before it wrote anything (EINTR, as
// a signal's handler leaves it) is made again: the run is as it is without.
// The first write is the greeting, the second the string's.
TEST(charpatch, InterruptedWriteOfTheNewStringIsMadeAgain) {
    HARNESS_NEEDS_LINUX("system calls failed through strace");
    if (const auto why = harness::why_no_call_signals(); !why.empty()) GTEST_SKIP() << why;
    Dir plain;
    const auto want = harness::run("charpatch", plain, "abcde\n2\nX\n");
    ASSERT_EQ(want.status, 0);
    Dir dir;
    const auto o =
        harness::run_under_strace("charpatch", dir, "abcde\n2\nX\n", {"-e", "inject=write:error=EINTR:when=2"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, want.out);
    EXPECT_EQ(dir.read("replace.txt"), "abXde");
    EXPECT_EQ(harness::names_beside(dir, "replace.txt"), std::vector<std::string>{});
}

}  // namespace
