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

TEST(tokensplit, WritesTheFileAndSplitsItPassByPass) {
    struct Case {
        const char* what;
        const char* before;  // nullptr: no file
    };
    const Case cases[] = {
        {"no file", nullptr},
        {"a longer file", "999999999999999999999 words and more words than the program writes\n\n\n\n\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Dir dir;
        if (c.before) dir.write("test2.txt", c.before);
        for (int run = 1; run <= 2; ++run) {
            SCOPED_TRACE(testing::Message() << "run " << run);
            const auto o = harness::run("tokensplit", dir, "");
            EXPECT_EQ(o.status, 0);
            EXPECT_EQ(o.out, normal_console);
            EXPECT_EQ(dir.read("test2.txt"), file_bytes);
        }
    }
}

}  // namespace
