// agecount: the age of each person in "names.txt" told as a sentence.
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "harness/harness.hpp"
#include "harness/output.hpp"

namespace {

const std::string heading =
    "\n Данните са прочетени от файла... \n "
    "\n Пресмятане на навършени години през 2018: \n";
const std::string closing = "\nPress any key to continue . . . \n";
const std::string not_found = " Файлът не е намерен! \n";

std::string line(const std::string& name, const std::string& year, const std::string& age) {
    return name + " е роден през " + year + " и е на " + age + " години. \n";
}

// Pairs P01 1901, P02 1902, ... one per line.
std::string pairs(int n) {
    std::string file;
    for (int i = 1; i <= n; ++i)
        file += "P" + std::string(i < 10 ? "0" : "") + std::to_string(i) + " " + std::to_string(1900 + i) + "\n";
    return file;
}

std::string sentences(int n) {
    std::string text;
    for (int i = 1; i <= n; ++i)
        text += line("P" + std::string(i < 10 ? "0" : "") + std::to_string(i), std::to_string(1900 + i),
                     std::to_string(118 - i));
    return text;
}

struct Case {
    const char* what;
    std::string file;  // UTF-8 here, stored as Windows-1251
    std::string lines;
};

TEST(agecount, OneSentencePerPairReadInFull) {
    const Case cases[] = {
        {"the two people of the example", "Иван 1990\nМария 1985\n",
         line("Иван", "1990", "28") + line("Мария", "1985", "33")},
        {"an empty file", "", ""},
        {"only white space", "  \n\t\n", ""},
        {"last year with no line end", "Иван 1990\nМария 1985",
         line("Иван", "1990", "28") + line("Мария", "1985", "33")},
        {"a last name with no year and no line end", "Иван 1990\nМария", line("Иван", "1990", "28")},
        {"a last name with no year, then a line end", "Иван 1990\nМария\n\n", line("Иван", "1990", "28")},
        {"pairs over several lines and on one line", "Иван\n1990 Мария\t1985\n",
         line("Иван", "1990", "28") + line("Мария", "1985", "33")},
        {"Windows line ends", "Иван 1990\r\nМария 1985\r\n", line("Иван", "1990", "28") + line("Мария", "1985", "33")},
        {"years on and after 2018", "Петър 2018\nЕлена 2020\n",
         line("Петър", "2018", "0") + line("Елена", "2020", "-2")},
        {"the ends of the year range", "Стар -2147483648\nМлад 2147483647\n",
         line("Стар", "-2147483648", "2147485666") + line("Млад", "2147483647", "-2147481629")},
        {"a year that is not a number stops the reading", "Иван 1990\nМария около1985\nПетър 1970\n",
         line("Иван", "1990", "28")},
        {"a year beyond 32 bits stops the reading", "Иван 1990\nМария 99999999999\nПетър 1970\n",
         line("Иван", "1990", "28")},
        {"a name of 17 letters is cut to 14, the rest of it dropped", "Константинополски 1990\nМария 1985\n",
         line("Константинопол", "1990", "28") + line("Мария", "1985", "33")},
        {"a name of exactly 14 letters", "Константинопол 1990\n", line("Константинопол", "1990", "28")},
        {"exactly 20 pairs", pairs(20), sentences(20)},
        {"only the first 20 of 23 pairs", pairs(23), sentences(20)},
        {"a broken 21st pair is never read", pairs(20) + "Лош година\n", sentences(20)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        harness::Dir dir;
        const std::string file = harness::cp1251(c.file);
        dir.write("names.txt", file);
        const auto o = harness::run("agecount", dir, "");
        EXPECT_OUTPUT(o.out, harness::console(heading + c.lines + closing));
        EXPECT_EQ(o.err, "");
        EXPECT_EQ(o.status, 0);
        EXPECT_OUTPUT(dir.read("names.txt"), file);
    }
}

// On a Windows-1251 console the program's own bytes arrive untouched.
TEST(agecount, Windows1251ConsoleGetsTheBytesAsTheyAre) {
    const harness::Env cp1251_console{{"LC_ALL", "bg_BG.CP1251"}};
    harness::Dir dir;
    dir.write("names.txt", harness::cp1251("Иван 1990\n"));
    auto o = harness::run("agecount", dir, "", cp1251_console);
    EXPECT_OUTPUT(o.out, harness::cp1251(heading + line("Иван", "1990", "28") + closing));
    EXPECT_EQ(o.status, 0);

    harness::Dir missing;
    o = harness::run("agecount", missing, "", cp1251_console);
    EXPECT_OUTPUT(o.out, harness::cp1251(not_found + closing));
}

}  // namespace
