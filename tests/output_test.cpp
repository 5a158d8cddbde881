// How a failing comparison of output reads: short, as text, the whole of
// both sides kept in a file it names.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "harness/harness.hpp"
#include "harness/output.hpp"

namespace {

// A long console of Windows-1251 text, with one character changed on one
// of its lines when `changed`.
std::string long_console(bool changed) {
    std::string text;
    for (int i = 0; i < 400; ++i) {
        text += harness::cp1251(i == 250 && changed ? " \t 4. Изход!" : " \t 4. Изход.");
        // Both sides get the same 300 stars there. The whole text passes 11,000 bytes, so a
        // message quoting it all would break the 2000-byte limit below.
        text += " " + std::string(i == 250 ? 300 : 10, '*') + " " + std::to_string(i) + "\n";
    }
    return text;
}

// Takes the word that holds the first `ending`, back to the space before it: "in /tmp/a.got" with
// ".got" gives "/tmp/a.got". A path with a space in it would come out cut; no match gives an empty
// string.
std::string file_named_after(const std::string& message, const std::string& ending) {
    const auto end = message.find(ending);
    if (end == std::string::npos) return {};
    const auto start = message.rfind(' ', end);
    return message.substr(start + 1, end + ending.size() - start - 1);
}

TEST(Output, ADifferenceIsShownShortAsTextWithTheWholeInAFile) {
    const std::string got = long_console(true);
    const std::string wanted = long_console(false);
    const auto result = harness::same_output("the console", got, wanted);
    ASSERT_FALSE(result);
    const std::string message = result.message();
    EXPECT_LT(message.size(), 2000u) << message;
    EXPECT_LT(std::count(message.begin(), message.end(), '\n'), 20) << message;
    EXPECT_NE(message.find("- 251:  \\t 4. Изход. ****"), std::string::npos) << message;
    EXPECT_NE(message.find("+ 251:  \\t 4. Изход! ****"), std::string::npos) << message;
    // Columns count from 1 in single-byte text: space, tab, space, "4. " and five letters fill 11,
    // so the mark is the 12th.
    EXPECT_NE(message.find("line 251, column 12"), std::string::npos) << message;
    for (const auto& [ending, bytes] : {std::pair{".got", got}, std::pair{".expected", wanted}}) {
        const std::string file = file_named_after(message, ending);
        ASSERT_FALSE(file.empty()) << message;
        std::ifstream in(file, std::ios::binary);
        std::ostringstream whole;
        whole << in.rdbuf();
        // Compared inside EXPECT_TRUE so that a failure does not print both texts whole.
        EXPECT_TRUE(whole.str() == bytes) << file << " does not hold the whole text";
    }
}

TEST(Output, AMissingOrUnwantedFileIsSaid) {
    // Absent on both sides counts as equal.
    EXPECT_TRUE(harness::same_file("a.txt", std::nullopt, std::nullopt));
    EXPECT_EQ(std::string(harness::same_file("a.txt", std::nullopt, "x").message()), "a.txt is missing");
    EXPECT_FALSE(harness::same_file("a.txt", "x", std::nullopt));
}

}  // namespace
