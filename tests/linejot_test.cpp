// linejot: typed lines into "symbol.txt" up to a "$" line, the file read
// back, then a heading and two more lines appended.
#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "harness/harness.hpp"
#include "harness/output.hpp"

namespace {

using harness::cp1251;
using harness::Dir;

// Console texts as they arrive at a UTF-8 terminal.
const std::string banner = "\nЗапиши стринга във файла и $ за стоп\n";
const std::string content = "\n Съдържанието на файла е: \n";
const std::string ask = "\nВъведете стринг\n";
const std::string pause = "Press any key to continue . . . \n";
const std::string cannot_open = "\nФайлът не може да се отвори\n";
const std::string cannot_write = "\nФайлът не може да се запише\n";
// The heading appended to the file, as Windows-1251 bytes.
const std::string heading = cp1251("\n Добавяне на 2 стринга във файла: \n");

std::string prompts(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += ": ";
    return s;
}

struct Case {
    const char* what;
    std::string typed;
    int lines;             // lines read in the first phase
    std::string first;     // the file after the first phase, as the console shows it
    std::string appended;  // the lines of the third phase in the file
};

TEST(linejot, StoresShowsAndAppendsTypedLines) {
    const std::string a79(79, 'a');
    const Case cases[] = {
        {"three lines", "one\ntwo\n$\nx\ny\n", 3, "one\ntwo\n$\n", "x\ny\n"},
        {"dollar at once", "$\nx\ny\n", 1, "$\n", "x\ny\n"},
        {"only the first character counts", "a$b\n$ and more\nx\ny\n", 2, "a$b\n$ and more\n", "x\ny\n"},
        {"empty lines are lines", "\n$\n\n\n", 2, "\n$\n", "\n\n"},
        {"a line of 79 is kept whole", a79 + "\n$\nx\ny\n", 2, a79 + "\n$\n", "x\ny\n"},
        // The rest of a longer line does not become the next line.
        {"a longer line is cut to 79", a79 + "bbbbbbbbbbbbbbbbbbbbbb\n$\nx\n" + a79 + "ccc\n", 2, a79 + "\n$\n",
         "x\n" + a79 + "\n"},
        {"blanks are kept", "  two  blanks  \n$\n x \ny\n", 2, "  two  blanks  \n$\n", " x \ny\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Dir dir;
        const auto o = harness::run("linejot", dir, harness::console(c.typed));
        EXPECT_EQ(o.status, 0);
        EXPECT_OUTPUT(o.out, harness::console(banner + prompts(c.lines) + content + c.first + ask + ask + pause));
        EXPECT_OUTPUT(dir.read("symbol.txt"), harness::text_file(c.first + heading + c.appended));
    }
}

// Typed Cyrillic reaches the file as Windows-1251 bytes and is shown again as
// the terminal's characters; with a Windows-1251 terminal the bytes pass as
// they are.
TEST(linejot, CyrillicLinesAreStoredAsWindows1251) {
    {
        Dir dir;
        const auto o = harness::run("linejot", dir, harness::console("Здравей, свят\n$\nЁж\nя\n"));
        EXPECT_EQ(o.status, 0);
        EXPECT_OUTPUT(o.out,
                      harness::console(banner + prompts(2) + content + "Здравей, свят\n$\n" + ask + ask + pause));
        EXPECT_EQ(dir.read("symbol.txt"),
                  harness::text_file(cp1251("Здравей, свят\n$\n") + heading + cp1251("Ёж\nя\n")));
    }
    {
        Dir dir;
        const auto o = harness::run("linejot", dir, cp1251("Здравей\n$\nЁж\nя\n"), {{"LC_ALL", "bg_BG.CP1251"}});
        EXPECT_EQ(o.status, 0);
        EXPECT_OUTPUT(o.out, cp1251(banner + prompts(2) + content + "Здравей\n$\n" + ask + ask + pause));
        EXPECT_OUTPUT(dir.read("symbol.txt"), harness::text_file(cp1251("Здравей\n$\n") + heading + cp1251("Ёж\nя\n")));
    }
}

// A typed character that Windows-1251 lacks arrives as "?", and the rest of
// its line after it: those just outside the Cyrillic letters А-я as well
// as those within and at their ends.
TEST(linejot, TypedCharacterWindows1251LacksIsStoredAsAQuestionMark) {
    HARNESS_NEEDS_LINUX("a UTF-8 terminal codeset");
    Dir dir;
    const auto o = harness::run("linejot", dir, "Ѐ a\nѐ b\nА я c\nЏ ђ\n$\nѐx\ny\n");
    EXPECT_EQ(o.status, 0);
    EXPECT_OUTPUT(o.out, banner + prompts(5) + content + "? a\n? b\nА я c\nЏ ђ\n$\n" + ask + ask + pause);
    EXPECT_EQ(dir.read("symbol.txt"), "? a\n? b\n" + cp1251("А я c\nЏ ђ\n$\n") + heading + "?x\ny\n");
}

TEST(linejot, ExistingFileIsEmptiedFirst) {
    Dir dir;
    dir.write("symbol.txt", "old line one\nold line two\n");
    const auto o = harness::run("linejot", dir, harness::console("new\n$\nx\ny\n"));
    EXPECT_EQ(o.status, 0);
    EXPECT_OUTPUT(o.out, harness::console(banner + prompts(2) + content + "new\n$\n" + ask + ask + pause));
    EXPECT_OUTPUT(dir.read("symbol.txt"), harness::text_file("new\n$\n" + heading + "x\ny\n"));
}

// The end of input ends the phase it falls in and the program goes on to its
// normal end: nothing typed is lost, a line without its Enter is not stored,
// and a phase never waits for lines that cannot come.
TEST(linejot, EndOfInputEndsThePhaseAndTheProgramNormally) {
    struct Case {
        const char* what;
        std::string typed;
        std::string console;
        std::string file;
    };
    const Case cases[] = {
        {"nothing typed", "", banner + prompts(1) + content + ask + pause, heading},
        {"no dollar line", "one\ntwo\n", banner + prompts(3) + content + "one\ntwo\n" + ask + pause,
         "one\ntwo\n" + heading},
        {"a half line in the first phase", "one\ntw", banner + prompts(2) + content + "one\n" + ask + pause,
         "one\n" + heading},
        {"one line in the third phase", "$\nx\n", banner + prompts(1) + content + "$\n" + ask + ask + pause,
         "$\n" + heading + "x\n"},
        {"a half line in the third phase", "$\nx\ny", banner + prompts(1) + content + "$\n" + ask + ask + pause,
         "$\n" + heading + "x\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Dir dir;
        const auto o = harness::run("linejot", dir, harness::console(c.typed));
        EXPECT_FALSE(o.timed_out);
        EXPECT_EQ(o.status, 0);
        EXPECT_OUTPUT(o.out, harness::console(c.console));
        EXPECT_OUTPUT(dir.read("symbol.txt"), harness::text_file(c.file));
    }
}

TEST(linejot, UnopenableFileEndsAtOnceWithStatusOne) {
    Dir dir;
    std::filesystem::create_directory(dir / "symbol.txt");
    const auto o = harness::run("linejot", dir, harness::console("one\n$\nx\ny\n"));
    EXPECT_EQ(o.status, 1);
    EXPECT_OUTPUT(o.out, harness::console(cannot_open));
}

// A file that may be written but not read: the lines are stored, the read
// back cannot open it.
TEST(linejot, UnreadableFileEndsAfterTheFirstPhaseWithStatusOne) {
    HARNESS_NEEDS_LINUX("running as nobody");
    Dir dir;
    dir.write("symbol.txt", "");
    chmod((dir / "symbol.txt").c_str(), 0222);
    const auto o = harness::run_as_nobody("linejot", dir, "one\n$\nx\ny\n");
    if (!o) GTEST_SKIP() << "cannot run without root rights here";
    EXPECT_EQ(o->status, 1) << o->err;
    EXPECT_EQ(o->out, banner + prompts(2) + cannot_open);
    EXPECT_OUTPUT(dir.read("symbol.txt"), harness::text_file("one\n$\n"));
}

// A read error in the read-back is said on standard error and ends the run
// with status 1: the file is never shown shorter than it is.
TEST(linejot, ReadErrorInTheReadBackEndsWithStatusOne) {
    HARNESS_NEEDS_LINUX("system calls failed through strace");
    if (!harness::strace_usable()) GTEST_SKIP() << "strace is missing or cannot trace here";
    Dir dir;
    const auto o = harness::run_under_strace(
        "linejot", dir, "one\n$\nx\ny\n",
        {"-P", (dir / "symbol.txt").string(), "-e", "trace=read", "-e", "inject=read:error=EIO"});
    EXPECT_EQ(o.status, 1);
    EXPECT_OUTPUT(o.out, banner + prompts(2) + content);
    EXPECT_EQ(o.err, "linejot: symbol.txt: Input/output error\n");
    EXPECT_OUTPUT(dir.read("symbol.txt"), "one\n$\n");
}

// A full disk is reported as soon as a line cannot be stored, in either
// phase, and none of that line stays in the file.
TEST(linejot, FailedWriteIsReportedWithStatusOne) {
    HARNESS_NEEDS_LINUX("a file size limit");
    {
        Dir dir;
        const auto o = harness::run_with_file_limit("linejot", dir, "one\ntwo\n$\nx\ny\n", 6);
        EXPECT_EQ(o.status, 1) << o.err;
        EXPECT_OUTPUT(o.out, harness::console(banner + prompts(2) + cannot_write));
        // The line that did not fit is not left in part.
        EXPECT_EQ(dir.read("symbol.txt"), "one\n");
    }
    {
        Dir dir;
        const auto o = harness::run_with_file_limit("linejot", dir, "$\nx\ny\n", 10);
        EXPECT_EQ(o.status, 1) << o.err;
        EXPECT_OUTPUT(o.out, harness::console(banner + prompts(1) + content + "$\n" + ask + cannot_write));
        EXPECT_EQ(dir.read("symbol.txt"), "$\n");
    }
}

// Many lines: stored in blocks, shown again byte for byte; and near a file
// size limit, where every line is pushed to the file at its line end, the
// line that does not fit is still the one reported, and none of it stays.
TEST(linejot, ManyLinesAndALimitFarIntoTheFile) {
    std::string typed;
    for (int i = 0; i < 300000; ++i) typed += "line " + std::to_string(1000000 + i).substr(1) + "\n";  // 12 bytes
    const std::string lines = typed + "$\n";
    {
        Dir dir;
        const auto o = harness::run("linejot", dir, harness::console(lines + "x\ny\n"), {}, std::chrono::seconds(300));
        EXPECT_EQ(o.status, 0);
        EXPECT_TRUE(o.out == harness::console(banner + prompts(300001) + content + lines + ask + ask + pause))
            << "console output of " << o.out.size() << " bytes differs";
        EXPECT_TRUE(dir.read("symbol.txt") == harness::text_file(lines + heading + "x\ny\n")) << "symbol.txt differs";
    }
    HARNESS_NEEDS_LINUX("a file size limit");
    {
        // Room for 250 000 lines and half of the next one.
        Dir dir;
        const auto o = harness::run_with_file_limit("linejot", dir, lines + "x\ny\n", 250000 * 12 + 6, {},
                                                    std::chrono::seconds(300));
        EXPECT_EQ(o.status, 1) << o.err;
        EXPECT_TRUE(o.out == banner + prompts(250001) + cannot_write)
            << "console output of " << o.out.size() << " bytes differs: " << o.out.substr(o.out.size() - 100);
        // The line that did not fit is not left in part.
        EXPECT_TRUE(dir.read("symbol.txt") == typed.substr(0, 250000 * 12)) << "symbol.txt differs";
    }
}

// Lines from a pipe are held in a block of 128 KiB before they are written:
// lines that fill it to its last byte, and a line whose line end would be
// the byte after it, are stored whole and in order (the sanitizer build
// sees any byte written past the block).
TEST(linejot, LinesThatFillTheHeldBlockToItsLastByte) {
    std::string full;
    for (int i = 0; i < 1638; ++i) full += std::string(79, static_cast<char>('a' + i % 26)) + "\n";  // 131040 bytes
    for (const std::size_t last : {31u, 32u}) {  // the line end at byte 131072, then one past it
        SCOPED_TRACE(last);
        const std::string lines = full + std::string(last, 'z') + "\n$\n";
        Dir dir;
        const auto o = harness::run("linejot", dir, lines + "x\ny\n", {}, std::chrono::seconds(300));
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.err, "");
        EXPECT_TRUE(dir.read("symbol.txt") == harness::text_file(lines + heading + "x\ny\n")) << "symbol.txt differs";
    }
}

// At a terminal each line is in the file as soon as it is typed, so closing
// the window in the middle loses none of them.
TEST(linejot, TerminalLinesAreStoredAsTheyAreTyped) {
    HARNESS_NEEDS_LINUX("a pseudo-terminal");
    Dir dir;
    harness::Pty pty("linejot", dir);
    ASSERT_EQ(pty.answer({
                  {"$ за стоп", ""},
                  {": ", "първи\n"},
                  {": ", ""},
              }),
              "");
    EXPECT_OUTPUT(dir.read("symbol.txt"), harness::text_file(cp1251("първи\n")));
    pty.send("втори\n");
    ASSERT_TRUE(pty.expect(": "));
    EXPECT_OUTPUT(dir.read("symbol.txt"), harness::text_file(cp1251("първи\nвтори\n")));
    pty.signal(SIGHUP);
    const auto o = pty.wait();
    EXPECT_FALSE(o.timed_out);
    EXPECT_OUTPUT(dir.read("symbol.txt"), harness::text_file(cp1251("първи\nвтори\n")));
}

// At a terminal Ctrl-D ends the first phase; the pause then waits for a key.
TEST(linejot, TerminalEndOfInputThenPause) {
    HARNESS_NEEDS_LINUX("a pseudo-terminal");
    Dir dir;
    harness::Pty pty("linejot", dir);
    ASSERT_EQ(pty.answer({
                  {"$ за стоп", ""},
                  {": ", "първи ред\n"},
                  {": ", "\x04"},
                  {"Съдържанието на файла е:", ""},
                  {"първи ред", ""},
                  {"Въведете стринг", ""},
              }),
              "");
    const auto o = pty.end_at_pause();
    EXPECT_FALSE(o.timed_out);
    EXPECT_EQ(o.status, 0);
    EXPECT_OUTPUT(dir.read("symbol.txt"), harness::text_file(cp1251("първи ред\n") + heading));
}

// SIGKILL at each system call that writes "symbol.txt", one run for each:
// the file then holds its old bytes, nothing (it is emptied at the start),
// or the lines up to a whole block, never part of a line.
TEST(linejot, KillAtEachSystemCallLeavesWholeLines) {
    HARNESS_NEEDS_LINUX("system calls signalled through strace");
    if (const auto why = harness::why_no_call_signals(); !why.empty()) GTEST_SKIP() << why;
    const std::string old = "old lines\n";
    const std::vector<std::string> states = {old, "", "a\nb\n$\n", "a\nb\n$\n" + heading + "x\n",
                                             "a\nb\n$\n" + heading + "x\ny\n"};
    for (const char* call : {"openat", "write", "close"}) {
        SCOPED_TRACE(call);
        const int killed = harness::signal_at_each_call(
            "linejot", {call, "KILL"}, "a\nb\n$\nx\ny\n", [&](const Dir& d) { d.write("symbol.txt", old); },
            [&](const Dir& d, const harness::Outcome& o, int nth) {
                const std::string file = d.read("symbol.txt").value_or("(missing)");
                EXPECT_NE(std::find(states.begin(), states.end(), file), states.end())
                    << "killed at use " << nth << ": " << file.size() << " bytes";
                EXPECT_EQ(harness::names_beside(d, "symbol.txt"), std::vector<std::string>{});
                if (o.signal == 0) {
                    EXPECT_EQ(file, states.back());
                }
            });
        EXPECT_GT(killed, 0);
    }
}

// SIGTERM at the Nth write to "symbol.txt", one run for each N, with a file
// size limit that a line crosses, in either phase: the signal takes effect
// once that write is over, and the one that stops part of the way is cut
// off again first, so the file never ends with part of a line.
TEST(linejot, TermAtEachWriteTakesEffectOnceNoPartOfALineIsLeft) {
    HARNESS_NEEDS_LINUX("system calls signalled through strace");
    if (const auto why = harness::why_no_call_signals(); !why.empty()) GTEST_SKIP() << why;
    struct Case {
        std::string typed;
        std::uint64_t limit;
        std::vector<std::string> states;  // what the file may hold
    };
    const Case cases[] = {
        {"one\ntwo\n$\nx\ny\n", 6, {"one\n"}},
        {"$\nx\ny\n", 10, {"$\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const int signalled = harness::signal_at_each_call(
            "linejot", {"write", "TERM", "symbol.txt", c.limit}, c.typed, [](const Dir&) {},
            [&](const Dir& d, const harness::Outcome& o, int nth) {
                const std::string file = d.read("symbol.txt").value_or("(missing)");
                EXPECT_NE(std::find(c.states.begin(), c.states.end(), file), c.states.end())
                    << "signalled at write " << nth << ": " << file;
                EXPECT_TRUE(o.signal == SIGTERM || (o.signal == 0 && o.status == 1)) << "signalled at write " << nth;
            });
        EXPECT_GE(signalled, 2);
    }
}

}  // namespace
