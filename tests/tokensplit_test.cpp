// tokensplit: numbers and texts written back to back to "test2.txt", then
// split into integers and words with one character of look-ahead.
#include <string>

#include <gtest/gtest.h>

#include "harness/harness.hpp"
#include "harness/output.hpp"

namespace {

using harness::Dir;

const std::string file_bytes = "123this is a test23Hello there!99sdf\n";
const std::string writing = "\nWrite data to file test2.txt ...\n";

// The file as it is read back may differ from what was written (another
// program changed it meanwhile): each run of digits or letters is cut to
// 79 characters, the rest of it dropped, and an integer is shown without
// its leading zeros, but a zero stays "0". strace makes the rename of the
// new file over the name report success without making it, so the name
// keeps the bytes the test put there, and the program's own stay in the new
// file beside it.
TEST(tokensplit, AFileChangedBeforeItIsReadIsSplitAsItIs) {
    HARNESS_NEEDS_LINUX("system calls changed through strace");
    if (const auto why = harness::why_no_call_signals(); !why.empty()) GTEST_SKIP() << why;
    std::string digits;
    for (int i = 0; i < 200; ++i) digits += static_cast<char>('1' + i % 9);
    const std::string letters(200, 'w');
    struct Case {
        std::string file, split;
    };
    const Case cases[] = {
        {"0\n", "Integer: 0\n\n\n"},
        {"000 007 100", "Integer: 0\n\nInteger: 7\n\nInteger: 100\n"},
        {digits.substr(0, 79) + " " + digits.substr(0, 80) + " " + digits + "x",
         "Integer: " + digits.substr(0, 79) + "\n\nInteger: " + digits.substr(0, 79) +
             "\n\nInteger: " + digits.substr(0, 79) + "\nString: x\n"},
        {letters.substr(0, 79) + " " + letters.substr(0, 80) + " " + letters + "7",
         "String: " + letters.substr(0, 79) + "\n\nString: " + letters.substr(0, 79) +
             "\n\nString: " + letters.substr(0, 79) + "\nInteger: 7\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        Dir dir;
        dir.write("test2.txt", c.file);
        const auto o =
            harness::run_under_strace("tokensplit", dir, "", {"-e", "trace=rename", "-e", "inject=rename:retval=0"});
        EXPECT_EQ(o.status, 0);
        EXPECT_OUTPUT(o.out,
                      writing + "\nRead data from file test2.txt: \n" + c.split + "Press any key to continue . . . \n");
        EXPECT_EQ(dir.read("test2.txt"), c.file);
        const auto beside = harness::names_beside(dir, "test2.txt");
        ASSERT_EQ(beside.size(), 1u);
        EXPECT_EQ(dir.read(beside[0]), file_bytes);
    }
}

}  // namespace
