// hellohex, tokensplit and rawdoubles: each writes its file, reads it back
// and pauses. Their normal road, the roads they share when the file fails
// them, and the pause at a terminal, are tested once for all three, each
// test named after its program.
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "harness/harness.hpp"
#include "harness/output.hpp"

namespace {

using harness::Dir;

struct Program {
    const char* name;
    const char* file;
    std::string writing;             // what is shown once the file is open for output
    std::string written;             // the file's bytes once written (Linux)
    std::uint64_t cut_at;            // a file size limit the write does not fit in
    std::vector<const char*> shown;  // what the terminal shows before the pause
    std::string read_back;           // what the normal road shows after `writing`
    bool text_mode = false;          // the file is written in text mode (CR LF on Windows)
};

// Tests are named after the program they run.
void PrintTo(const Program& p, std::ostream* os) { *os << p.name; }

const Program programs[] = {
    // The 64 shown is the 100 read back, in hex.
    {"hellohex",
     "test1.txt",
     "\nWrite data to file test1.txt ...\n",
     "Hello!\n100 64\n",
     5,
     {"Hello! 100 64"},
     "\nRead data from file test1.txt "
     "\n The content of file is: \n"
     "Hello! 100 64\n"
     "Press any key to continue . . . \n",
     true},
    // One line per pass: each character that ends a run is seen again by the
    // next pass, every other character gives an empty line, and the pass that
    // finds the end of the file gives the last one.
    {"tokensplit",
     "test2.txt",
     "\nWrite data to file test2.txt ...\n",
     "123this is a test23Hello there!99sdf\n",
     10,
     {"String: sdf"},
     "\nRead data from file test2.txt: \n"
     "Integer: 123\n"
     "String: this\n"
     "\n"
     "String: is\n"
     "\n"
     "String: a\n"
     "\n"
     "String: test\n"
     "Integer: 23\n"
     "String: Hello\n"
     "\n"
     "String: there\n"
     "\n"
     "Integer: 99\n"
     "String: sdf\n"
     "\n"
     "\n"
     "Press any key to continue . . . \n"},
    // 1.1, 2.2, 3.3, 4.4 as IEEE 754 binary64, least significant byte first.
    {"rawdoubles",
     "test2A.txt",
     "\nWrite data to file test2A.txt ...\n",
     std::string("\x9A\x99\x99\x99\x99\x99\xF1\x3F"
                 "\x9A\x99\x99\x99\x99\x99\x01\x40"
                 "\x66\x66\x66\x66\x66\x66\x0A\x40"
                 "\x9A\x99\x99\x99\x99\x99\x11\x40",
                 32),
     12,
     {"1.1 2.2 3.3 4.4 ", "32 characters read"},
     "\nRead data from file test2A.txt: \n"
     "1.1 2.2 3.3 4.4 \n"
     "32 characters read\n"
     "\n"
     "Press any key to continue . . . \n"},
};

class WrittenFile : public ::testing::TestWithParam<Program> {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(harness::program(p.name))) GTEST_SKIP() << p.name << " is not built";
    }
    const Program& p = GetParam();
    Dir dir;
};

INSTANTIATE_TEST_SUITE_P(Programs, WrittenFile, ::testing::ValuesIn(programs),
                         [](const auto& info) { return std::string(info.param.name); });

// Whatever the file held before, it is emptied and written afresh, and read
// back as written; a second run gives the same file and the same output.
TEST_P(WrittenFile, WritesItsFileAfreshWhateverItHeld) {
    const std::string stored = p.text_mode ? harness::text_file(p.written) : p.written;
    struct Case {
        const char* what;
        std::optional<std::string> before;
    };
    const Case cases[] = {
        {"no file yet", std::nullopt},
        {"an empty file", std::string()},
        {"a shorter file", std::string("\n\n\n")},
        {"a file of another word and number", std::string("Other 5 5\n")},
        {"a longer file of words and numbers",
         std::string("999999999999999999999 words and more words than the program writes\n\n\n\n\n")},
        {"a longer file of other bytes", std::string(100, '\xEE')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Dir in;
        if (c.before) in.write(p.file, *c.before);
        for (int run = 1; run <= 2; ++run) {
            SCOPED_TRACE(testing::Message() << "run " << run);
            const auto o = harness::run(p.name, in, "");
            EXPECT_EQ(o.status, 0);
            EXPECT_OUTPUT(o.out, p.writing + p.read_back);
            EXPECT_EQ(o.err, "");
            EXPECT_EQ(in.read(p.file), stored);
        }
    }
}

// Nothing is announced before the file is open; no pause on failure. A
// directory under the file's name; as a user without root rights, a
// read-only file, left as it was, and a read-only directory.
TEST_P(WrittenFile, UnopenableOutputFileEndsWithStatusOne) {
    ASSERT_TRUE(std::filesystem::create_directory(dir / p.file));
    const auto o = harness::run(p.name, dir, "");
    EXPECT_EQ(o.status, 1);
    EXPECT_OUTPUT(o.out, "Cannot open output file.\n");
    HARNESS_NEEDS_LINUX("running as nobody");
    for (const bool read_only_file : {true, false}) {
        SCOPED_TRACE(read_only_file ? "a read-only file" : "a read-only directory");
        Dir in;
        if (read_only_file) {
            in.write(p.file, "kept\n");
            ASSERT_EQ(chmod((in / p.file).c_str(), 0444), 0);
        } else {
            ASSERT_EQ(chmod(in.path().c_str(), 0555), 0);
        }
        const auto refused = harness::run_as_nobody(p.name, in, "");
        if (!refused) GTEST_SKIP() << "cannot run without root rights here";
        EXPECT_EQ(refused->status, 1) << refused->err;
        EXPECT_EQ(refused->out, "Cannot open output file.\n");
        EXPECT_EQ(in.read(p.file), read_only_file ? std::optional<std::string>("kept\n") : std::nullopt);
    }
}

// A file that may be written but not read: the data is written, then the
// second opening fails.
TEST_P(WrittenFile, UnreadableFileEndsAfterWritingWithStatusOne) {
    HARNESS_NEEDS_LINUX("running as nobody");
    dir.write(p.file, "");
    chmod((dir / p.file).c_str(), 0222);
    const auto o = harness::run_as_nobody(p.name, dir, "");
    if (!o) GTEST_SKIP() << "cannot run without root rights here";
    EXPECT_EQ(o->status, 1) << o->err;
    EXPECT_EQ(o->out, p.writing + "Cannot open input file.\n");
    EXPECT_EQ(dir.read(p.file), p.written);
}

// What a file held before the run.
const std::string old_bytes = "old bytes\n";

// A write that does not all arrive (a file size limit, as a full disk would
// set) is reported, not read back as if the data were there; the file keeps
// its old bytes, and nothing is left beside it.
TEST_P(WrittenFile, FailedWriteIsReportedWithStatusOne) {
    HARNESS_NEEDS_LINUX("a file size limit");
    dir.write(p.file, old_bytes);
    const auto o = harness::run_with_file_limit(p.name, dir, "", p.cut_at);
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_EQ(o.signal, 0);
    EXPECT_OUTPUT(o.out, p.writing + "Cannot write output file.\n");
    EXPECT_EQ(dir.read(p.file), old_bytes);
    EXPECT_EQ(harness::names_beside(dir, p.file), std::vector<std::string>{});
}

// A flush to the device or a rename that fails: the write is reported, the
// old file stays under the name, and the new one is removed.
TEST_P(WrittenFile, FailedFlushOrRenameKeepsTheOldFile) {
    HARNESS_NEEDS_LINUX("system calls failed through strace");
    if (const auto why = harness::why_no_call_signals(); !why.empty()) GTEST_SKIP() << why;
    for (const char* inject : {"fsync:error=EIO", "rename:error=EXDEV", "rename:error=ENOSPC"}) {
        SCOPED_TRACE(inject);
        Dir here;
        here.write(p.file, old_bytes);
        const auto o = harness::run_under_strace(p.name, here, "", {"-e", std::string("inject=") + inject});
        EXPECT_EQ(o.status, 1) << o.err;
        EXPECT_OUTPUT(o.out, p.writing + "Cannot write output file.\n");
        EXPECT_EQ(here.read(p.file), old_bytes);
        EXPECT_EQ(harness::names_beside(here, p.file), std::vector<std::string>{});
    }
}

// SIGKILL at each system call that makes the file, one run for each: the
// name then holds the old file or the new one, whole, never an empty or
// partly written one. A kill between the new file's making and its rename
// leaves that file beside it, under its documented name, and the next run
// is not troubled by it.
TEST_P(WrittenFile, KillAtEachSystemCallLeavesTheOldFileOrTheNew) {
    HARNESS_NEEDS_LINUX("system calls signalled through strace");
    if (const auto why = harness::why_no_call_signals(); !why.empty()) GTEST_SKIP() << why;
    for (const char* call : {"openat", "write", "fchmod", "fsync", "close", "rename"}) {
        SCOPED_TRACE(call);
        int old_kept = 0, new_made = 0;
        const int killed = harness::signal_at_each_call(
            p.name, {call, "KILL"}, "", [&](const Dir& d) { d.write(p.file, old_bytes); },
            [&](const Dir& d, const harness::Outcome& o, int nth) {
                const auto bytes = d.read(p.file);
                EXPECT_TRUE(bytes == old_bytes || bytes == p.written) << "killed at use " << nth;
                for (const auto& name : harness::names_beside(d, p.file))
                    EXPECT_TRUE(harness::left_beside(name, p.file)) << name;
                if (o.signal != SIGKILL) {
                    EXPECT_EQ(o.status, 0) << o.err;
                    return;
                }
                ++(bytes == old_bytes ? old_kept : new_made);
                const auto next = harness::run(p.name, d, "");
                EXPECT_EQ(next.status, 0) << "the run after the kill at use " << nth;
                EXPECT_EQ(d.read(p.file), p.written);
            });
        EXPECT_GT(killed, 0);
        std::printf("%s, killed at %s: %d times the old file, %d times the new\n", p.name, call, old_kept, new_made);
    }
}

// SIGTERM at the Nth write, flush or rename, one run for each N: one that
// comes while the file is replaced takes effect only once it is, so every
// run ends with the old file or the new one under the name (the new one
// after the signal at its own write) and nothing left beside it.
TEST_P(WrittenFile, TermDuringTheWriteTakesEffectOnceTheFileIsReplaced) {
    HARNESS_NEEDS_LINUX("system calls signalled through strace");
    if (const auto why = harness::why_no_call_signals(); !why.empty()) GTEST_SKIP() << why;
    for (const char* call : {"write", "fsync", "rename"}) {
        SCOPED_TRACE(call);
        int replaced = 0;
        const int signalled = harness::signal_at_each_call(
            p.name, {call, "TERM"}, "", [&](const Dir& d) { d.write(p.file, old_bytes); },
            [&](const Dir& d, const harness::Outcome& o, int nth) {
                EXPECT_TRUE(o.signal == SIGTERM || (o.signal == 0 && o.status == 0)) << "signalled at use " << nth;
                const auto bytes = d.read(p.file);
                EXPECT_TRUE(bytes == old_bytes || bytes == p.written) << "signalled at use " << nth;
                EXPECT_EQ(harness::names_beside(d, p.file), std::vector<std::string>{}) << "signalled at use " << nth;
                if (o.signal == SIGTERM && bytes == p.written) ++replaced;
            });
        EXPECT_GT(signalled, 0);
        EXPECT_GT(replaced, 0) << "no signal came while the file was replaced";
    }
}

// The file's permissions stay as they were, and a name that is a symbolic
// link stays a link: the file it points to is the one written.
TEST_P(WrittenFile, PermissionsAndSymbolicLinkAreKept) {
    HARNESS_NEEDS_LINUX("permission bits and symbolic links");
    dir.write(p.file, old_bytes);
    ASSERT_EQ(chmod((dir / p.file).c_str(), 0640), 0);
    auto o = harness::run(p.name, dir, "");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(dir.read(p.file), p.written);
    EXPECT_EQ(std::filesystem::status(dir / p.file).permissions(), std::filesystem::perms::owner_read |
                                                                       std::filesystem::perms::owner_write |
                                                                       std::filesystem::perms::group_read);

    Dir linked;
    std::filesystem::create_directory(linked / "real");
    linked.write("real/data", old_bytes);
    std::filesystem::create_symlink("real/data", linked / p.file);
    o = harness::run(p.name, linked, "");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(std::filesystem::is_symlink(linked / p.file));
    EXPECT_EQ(linked.read("real/data"), p.written);
    EXPECT_EQ(harness::names_beside(linked, p.file), std::vector<std::string>{"real"});
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(linked / "real"), {}), 1);
}

// At a terminal what was read back is shown before the pause waits for a key.
TEST_P(WrittenFile, TerminalPauseWaitsForAKey) {
    HARNESS_NEEDS_LINUX("a pseudo-terminal");
    harness::Pty pty(p.name, dir);
    for (const char* text : p.shown) ASSERT_TRUE(pty.expect(text)) << text;
    const auto o = pty.end_at_pause();
    EXPECT_FALSE(o.timed_out);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(dir.read(p.file), p.written);
}

}  // namespace
