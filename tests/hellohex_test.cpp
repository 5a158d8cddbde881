// hellohex: the greeting and 100 in two bases, written to "test1.txt" and
// read back.
#include <filesystem>
#include <string>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "harness/harness.hpp"

namespace {

using harness::Dir;

const std::string file_bytes = "Hello!\n100 64\n";
const std::string writing = "\nWrite data to file test1.txt ...\n";
const std::string normal_console = writing +
                                   "\nRead data from file test1.txt "
                                   "\n The content of file is: \n"
                                   "Hello! 100 64\n"
                                   "Press any key to continue . . . \n";

// Whatever the file held before, it is emptied and written afresh; the 64 on
// the console is the 100 read back, shown in hex.
TEST(hellohex, WritesAndReadsBackWhateverTheFileHeldBefore) {
    struct Case {
        const char* what;
        const char* before;  // nullptr: no file
    };
    const Case cases[] = {
        {"no file", nullptr},
        {"a longer file", "Goodbye!\n7 7\nand much more text than the program writes\n"},
        {"a file of another word and number", "Other 5 5\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Dir dir;
        if (c.before) dir.write("test1.txt", c.before);
        for (int run = 1; run <= 2; ++run) {
            SCOPED_TRACE(testing::Message() << "run " << run);
            const auto o = harness::run("hellohex", dir, "");
            EXPECT_EQ(o.status, 0);
            EXPECT_EQ(o.out, normal_console);
            EXPECT_EQ(dir.read("test1.txt"), harness::text_file(file_bytes));
        }
    }
}

TEST(hellohex, ReadOnlyFileIsNotOpenedForOutput) {
    HARNESS_NEEDS_LINUX("running as nobody");
    Dir dir;
    dir.write("test1.txt", "kept\n");
    chmod((dir / "test1.txt").c_str(), 0444);
    const auto o = harness::run_as_nobody("hellohex", dir, "");
    if (!o) GTEST_SKIP() << "cannot run without root rights here";
    EXPECT_EQ(o->status, 1) << o->err;
    EXPECT_EQ(o->out, "Cannot open output file.\n");
    EXPECT_EQ(dir.read("test1.txt"), "kept\n");
}

}  // namespace
