// agelist: the ages of the people in "names1.txt" as a table.
#include <fstream>
#include <iterator>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "harness/harness.hpp"
#include "harness/output.hpp"

namespace {

const std::string heading = " Име \t Възраст \n";
const std::string closing = "Press any key to continue . . . \n";
const std::string not_found = " Файлът не е намерен! \n";

// Pairs P01 1901, P02 1902, ... one per line, and their rows.
std::string pairs(int n) {
    std::string file;
    for (int i = 1; i <= n; ++i)
        file += "P" + std::string(i < 10 ? "0" : "") + std::to_string(i) + " " + std::to_string(1900 + i) + "\n";
    return file;
}

std::string rows(int n) {
    std::string text;
    for (int i = 1; i <= n; ++i)
        text += "P" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "\t" + std::to_string(118 - i) + "\n";
    return text;
}

struct Case {
    const char* what;
    std::string file;  // UTF-8 here, stored as Windows-1251
    std::string rows;
};

TEST(agelist, OneRowPerPairReadInFull) {
    const Case cases[] = {
        {"the two people of the example", "Иван 1990\nМария 1985\n", "Иван\t28\nМария\t33\n"},
        {"an empty file", "", ""},
        {"only white space", "  \n\t\n", ""},
        {"last year with no line end", "Иван 1990\nМария 1985", "Иван\t28\nМария\t33\n"},
        {"a last name with no year and no line end", "Иван 1990\nМария", "Иван\t28\n"},
        {"a last name with no year, then a line end", "Иван 1990\nМария\n\n", "Иван\t28\n"},
        {"pairs over several lines and on one line", "Иван\n1990 Мария\t1985\n", "Иван\t28\nМария\t33\n"},
        {"Windows line ends", "Иван 1990\r\nМария 1985\r\n", "Иван\t28\nМария\t33\n"},
        {"years on and after 2018", "Петър 2018\nЕлена 2020\n", "Петър\t0\nЕлена\t-2\n"},
        {"the ends of the year range", "Стар -2147483648\nМлад 2147483647\n", "Стар\t2147485666\nМлад\t-2147481629\n"},
        {"a year that is not a number stops the reading", "Иван 1990\nМария около1985\nПетър 1970\n", "Иван\t28\n"},
        {"a year beyond 32 bits stops the reading", "Иван 1990\nМария 99999999999\nПетър 1970\n", "Иван\t28\n"},
        {"a name of 17 letters is cut to 14, the rest of it dropped", "Константинополски 1990\nМария 1985\n",
         "Константинопол\t28\nМария\t33\n"},
        {"a name of exactly 14 letters", "Константинопол 1990\n", "Константинопол\t28\n"},
        {"exactly 20 pairs", pairs(20), rows(20)},
        {"only the first 20 of 23 pairs", pairs(23), rows(20)},
        {"a broken 21st pair is never read", pairs(20) + "Лош година\n", rows(20)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        harness::Dir dir;
        const std::string file = harness::cp1251(c.file);
        dir.write("names1.txt", file);
        const auto o = harness::run("agelist", dir, "");
        EXPECT_OUTPUT(o.out, harness::console(heading + c.rows + closing));
        EXPECT_EQ(o.err, "");
        EXPECT_EQ(o.status, 0);
        EXPECT_OUTPUT(dir.read("names1.txt"), file);
    }
}

// On a Windows-1251 console the program's own bytes arrive untouched.
TEST(agelist, Windows1251ConsoleGetsTheBytesAsTheyAre) {
    const harness::Env cp1251_console{{"LC_ALL", "bg_BG.CP1251"}};
    harness::Dir dir;
    dir.write("names1.txt", harness::cp1251("Иван 1990\n"));
    auto o = harness::run("agelist", dir, "", cp1251_console);
    EXPECT_OUTPUT(o.out, harness::cp1251(heading + "Иван\t28\n" + closing));
    EXPECT_EQ(o.status, 0);

    harness::Dir missing;
    o = harness::run("agelist", missing, "", cp1251_console);
    EXPECT_OUTPUT(o.out, harness::cp1251(not_found));
    EXPECT_EQ(o.status, 1);
}

// The sample is what a newcomer sees first: on a terminal with its tab stops
// at every 8 columns, each age must start in the column of the heading's
// tab, so no name may reach column 8.
TEST(agelist, SampleColumnsLineUpAtATabStopOfEight) {
    std::ifstream sample(FILEWORKS_SAMPLES_DIR "/agelist/names1.txt", std::ios::binary);
    ASSERT_TRUE(sample);
    harness::Dir dir;
    dir.write("names1.txt", std::string(std::istreambuf_iterator<char>(sample), {}));
    const auto o = harness::run("agelist", dir, "");
    ASSERT_EQ(o.status, 0);
    // Columns are counted in the UTF-8 form of the text (the Windows build's
    // console text is Windows-1251).
    const std::string out = harness::windows_build() ? harness::utf8(o.out) : o.out;
    ASSERT_EQ(out.rfind(heading, 0), 0u) << out;
    std::size_t rows = 0, at = heading.size();
    while (at < out.size() && out.compare(at, closing.size(), closing) != 0) {
        const auto end = out.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        const std::string row = out.substr(at, end - at);
        const auto tab = row.find('\t');
        ASSERT_NE(tab, std::string::npos) << row;
        std::size_t columns = 0;  // characters, not bytes: the console text is UTF-8 here
        for (std::size_t i = 0; i < tab; ++i) columns += (static_cast<unsigned char>(row[i]) & 0xC0) != 0x80;
        EXPECT_LT(columns, 8u) << row;
        ++rows;
        at = end + 1;
    }
    EXPECT_GE(rows, 5u);
}

}  // namespace
