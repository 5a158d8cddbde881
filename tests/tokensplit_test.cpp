// tokensplit: numbers and texts written back to back to "test2.txt", then
// split into integers and words with one character of look-ahead.
#include <filesystem>
#include <string>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "harness/harness.hpp"

namespace {

using harness::Dir;

const std::string file_bytes = "123this is a test23Hello there!99sdf\n";
const std::string writing = "\nWrite data to file test2.txt ...\n";
// One line per pass: each character that ends a run is seen again by the
// next pass, every other character gives an empty line, and the pass that
// finds the end of the file gives the last one.
const std::string normal_console = writing +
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
                                   "Press any key to continue . . . \n";

TEST(Tokensplit, WritesTheFileAndSplitsItPassByPass) {
    const struct {
        const char* what;
        const char* before;  // nullptr: no file
    } cases[] = {
        {"no file", nullptr},
        {"a longer file", "999999999999999999999 words and more words than the program writes\n\n\n\n\n"},
    };
    for (const auto& c : cases) {
        Dir dir;
        if (c.before) dir.write("test2.txt", c.before);
        for (int run = 1; run <= 2; ++run) {
            const auto o = harness::run("tokensplit", dir, "");
            EXPECT_EQ(o.status, 0) << c.what << ", run " << run;
            EXPECT_EQ(o.out, normal_console) << c.what << ", run " << run;
            EXPECT_EQ(dir.read("test2.txt"), file_bytes) << c.what << ", run " << run;
        }
    }
}

TEST(Tokensplit, UnopenableOutputFileEndsWithStatusOne) {
    Dir dir;
    std::filesystem::create_directory(dir / "test2.txt");
    const auto o = harness::run("tokensplit", dir, "");
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "Cannot open output file.\n");
}

// A file that may be written but not read: written, then not opened again.
TEST(Tokensplit, UnreadableFileEndsAfterWritingWithStatusOne) {
    HARNESS_NEEDS_LINUX("running as nobody");
    Dir dir;
    dir.write("test2.txt", "");
    chmod((dir / "test2.txt").c_str(), 0222);
    const auto o = harness::run_as_nobody("tokensplit", dir, "");
    if (!o) GTEST_SKIP() << "cannot run without root rights here";
    EXPECT_EQ(o->status, 1) << o->err;
    EXPECT_EQ(o->out, writing + "Cannot open input file.\n");
    EXPECT_EQ(dir.read("test2.txt"), file_bytes);
}

// A full disk is reported, not scanned as if the data were there.
TEST(Tokensplit, FailedWriteIsReportedWithStatusOne) {
    HARNESS_NEEDS_LINUX("a file size limit");
    Dir dir;
    const auto o = harness::run_with_file_limit("tokensplit", dir, "", 10);
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_EQ(o.out, writing + "Cannot write output file.\n");
}

TEST(Tokensplit, TerminalPauseWaitsForAKey) {
    HARNESS_NEEDS_LINUX("a pseudo-terminal");
    Dir dir;
    harness::Pty pty("tokensplit", dir);
    ASSERT_TRUE(pty.expect("String: sdf"));
    ASSERT_TRUE(pty.expect("Press any key to continue . . . "));
    pty.send("x");
    const auto o = pty.wait();
    EXPECT_FALSE(o.timed_out);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(dir.read("test2.txt"), file_bytes);
}

}  // namespace
