// hellohex, tokensplit and rawdoubles: each writes its file, reads it back
// and pauses. The roads they share when the file fails them, and the pause at
// a terminal, are tested once for all three, each test named after its
// program.
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "harness/harness.hpp"

namespace {

using harness::Dir;

struct Program {
    const char* name;
    const char* file;
    std::string writing;             // what is shown once the file is open for output
    std::string written;             // the file's bytes once written (Linux)
    std::uint64_t cut_at;            // a file size limit the write does not fit in
    std::vector<const char*> shown;  // what the terminal shows before the pause
};

// Tests are named after the program they run.
void PrintTo(const Program& p, std::ostream* os) { *os << p.name; }

const Program programs[] = {
    {"hellohex", "test1.txt", "\nWrite data to file test1.txt ...\n", "Hello!\n100 64\n", 5, {"Hello! 100 64"}},
    {"tokensplit",
     "test2.txt",
     "\nWrite data to file test2.txt ...\n",
     "123this is a test23Hello there!99sdf\n",
     10,
     {"String: sdf"}},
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
     {"1.1 2.2 3.3 4.4 ", "32 characters read"}},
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

// Nothing is announced before the file is open; no pause on failure.
TEST_P(WrittenFile, UnopenableOutputFileEndsWithStatusOne) {
    ASSERT_TRUE(std::filesystem::create_directory(dir / p.file));
    const auto o = harness::run(p.name, dir, "");
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "Cannot open output file.\n");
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

// A write that does not all arrive (a file size limit, as a full disk would
// set) is reported, not read back as if the data were there.
TEST_P(WrittenFile, FailedWriteIsReportedWithStatusOne) {
    HARNESS_NEEDS_LINUX("a file size limit");
    const auto o = harness::run_with_file_limit(p.name, dir, "", p.cut_at);
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_EQ(o.signal, 0);
    EXPECT_EQ(o.out, p.writing + "Cannot write output file.\n");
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
