// rawdoubles: four doubles written to "test2A.txt" as raw little-endian
// bytes and read back.
#include <optional>
#include <string>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "harness/harness.hpp"

namespace {

const std::string written = "\nWrite data to file test2A.txt ...\n";
const std::string normal_road = written +
                                "\nRead data from file test2A.txt: \n"
                                "1.1 2.2 3.3 4.4 \n"
                                "32 characters read\n"
                                "\n"
                                "Press any key to continue . . . \n";

// 1.1, 2.2, 3.3, 4.4 as IEEE 754 binary64, least significant byte first.
const std::string image(
    "\x9A\x99\x99\x99\x99\x99\xF1\x3F"
    "\x9A\x99\x99\x99\x99\x99\x01\x40"
    "\x66\x66\x66\x66\x66\x66\x0A\x40"
    "\x9A\x99\x99\x99\x99\x99\x11\x40",
    32);

TEST(rawdoubles, WritesTheThirtyTwoBytesAndReadsThemBack) {
    struct Case {
        const char* what;
        std::optional<std::string> before;
    };
    const Case cases[] = {
        {"no file yet", std::nullopt},
        {"a longer file is replaced", std::string(100, '\xEE')},
        {"a shorter file is replaced", std::string("\n\n\n")},
        {"an empty file is replaced", std::string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        harness::Dir dir;
        if (c.before) dir.write("test2A.txt", *c.before);
        const auto o = harness::run("rawdoubles", dir, "");
        EXPECT_EQ(o.out, normal_road);
        EXPECT_EQ(o.err, "");
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(dir.read("test2A.txt"), image);
    }
}

TEST(rawdoubles, SecondRunGivesTheSameFileAndOutput) {
    harness::Dir dir;
    for (int run = 0; run < 2; ++run) {
        const auto o = harness::run("rawdoubles", dir, "");
        EXPECT_EQ(o.out, normal_road);
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(dir.read("test2A.txt"), image);
    }
}

TEST(rawdoubles, ReadOnlyDirectoryEndsWithStatusOne) {
    HARNESS_NEEDS_LINUX("running as nobody");
    harness::Dir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
    const auto o = harness::run_as_nobody("rawdoubles", dir, "");
    if (!o) GTEST_SKIP() << "cannot run without root rights here";
    EXPECT_EQ(o->out, "Cannot open output file.\n");
    EXPECT_EQ(o->status, 1);
}

// A file that may be written but not read.
TEST(rawdoubles, FileThatCannotBeReadBackEndsWithStatusOne) {
    HARNESS_NEEDS_LINUX("running as nobody");
    harness::Dir dir;
    dir.write("test2A.txt", "");
    ASSERT_EQ(chmod((dir / "test2A.txt").c_str(), 0222), 0);
    const auto o = harness::run_as_nobody("rawdoubles", dir, "");
    if (!o) GTEST_SKIP() << "cannot run without root rights here";
    EXPECT_EQ(o->out, written + "Cannot open input file.\n");
    EXPECT_EQ(o->status, 1);
}

}  // namespace
