// guestbook end to end: the real program in a fresh directory, its console
// and "text.txt" compared byte for byte. Console text is written here in
// UTF-8 (the harness runs under a UTF-8 locale unless told otherwise);
// "text.txt" must hold Windows-1251 bytes.
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/harness.hpp"
#include "harness/output.hpp"

namespace {

using harness::cp1251;

const std::string kStart = "\n Програма за моделиране на виртуална информация с данни за туристи в хотел. \n";
const std::string kMenu =
    "\n \n \t *********************************************"
    "\n \t \t         МЕНЮ"
    "\n \t 1. Въвеждане на туристи."
    "\n \t 2. Извеждане на туристи и търсене на турист."
    "\n \t 3. Туристи заплатили сума над 500 лева."
    "\n \t 4. Изход."
    "\n \n \t *********************************************";
const std::string kChoice = "\n \t Избор: ";
const std::string kCount = "\n \t Въведете брой туристи: ";
const std::string kFields = "\t Име: \t Фамилия: \t Държава: \t Брой нощувки: \t Цена на нощувка: ";
const std::string kListPrompt =
    "\n \t За нова справка въведете 1.\n \t За да продължите с търсене на турист, въведете 2.\n \t Избор: ";
const std::string kSearch =
    "\n \t Търсене на турист.\n\n \t Въведете име: \n \t Въведете фамилия: \n \t Въведете държава: ";
const std::string kNoData = "\n\t Няма въведени данни за туристи!\n\n";
const std::string kEnd =
    "\n \t Край на програмата. \n\t Автор: проект Fileworks\n\n \tPress any key to continue . . . \n";
const std::string kError = "\t Грешка!\n";

// Tourist lines as they stand in "text.txt" (UTF-8 here).
const std::string kIvan = " Иван Петров, България, 3 нощувки по  50 лева.\n";
const std::string kMaria = " Мария Иванова, Гърция, 10 нощувки по  60 лева.\n";
const std::string kMariaTotal = " Мария Иванова, Гърция, 10 нощувки по  60 лева, общо:  600 лева.\n";
const std::string kIvanIn = "Иван\nПетров\nБългария\n3\n50\n";
const std::string kMariaIn = "Мария\nИванова\nГърция\n10\n60\n";

// The tourist line as the console shows it: one more blank before the end.
std::string shown(const std::string& line) { return line.substr(0, line.size() - 1) + " \n"; }

// "text.txt" as the program writes it in text mode, from UTF-8 here.
std::string file_text(const std::string& utf8) { return harness::text_file(cp1251(utf8)); }

// `fragments` (UTF-8) appear on the console `text` in this order.
void expect_in_order(const std::string& text, const std::vector<std::string>& fragments) {
    std::size_t at = 0;
    for (const auto& f : fragments) {
        const auto found = text.find(harness::console(f), at);
        // Missing: what the console holds there instead.
        if (found == std::string::npos) {
            const std::string there = text.substr(at, harness::console(f).size());
            FAIL() << "missing, or out of order, after byte " << at << ":\n"
                   << harness::same_output("the console there", there, harness::console(f)).message();
        }
        at = found + harness::console(f).size();
    }
}

// The whole console of the worked sequence: two tourists, a list, a search
// that finds one of them, and the 500-leva report.
const std::string kListSearchReportInput = "1\n2\n" + kIvanIn + kMariaIn + "2\n2\nМария\nИванова\nГърция\n3\n4\n";
const std::string kListSearchReportConsole =
    kStart + kMenu + kChoice + kCount + "\n \t Турист [1]\n" + kFields + "\n \t Турист [2]\n" + kFields +
    "\n\n\t Въведени туристи.\n\n" + "\t [1] " + shown(kIvan) + "\t [2] " + shown(kMaria) + kMenu + kChoice +
    "\n\t Списък на туристи.\n\n" + "\t [1] " + shown(kIvan) + "\t [2] " + shown(kMaria) + kListPrompt + kSearch +
    "\n \t Намерен е турист: Мария Иванова от Гърция\n \t Престой: 10 дена, заплатил общо 600 лева.\n" + kMenu +
    kChoice + "\n \t Туристи заплатили сума над 500 лева. \n" + "\t [2] " + shown(kMariaTotal) + kMenu + kChoice + kEnd;
const std::string kListSearchReportFile = "Въведени туристи.\n" + kIvan + kMaria + "Списък на туристи.\n" + kIvan +
                                          kMaria + kMariaTotal + "Туристи заплатили сума над 500 лева.\n";

TEST(guestbook, EntryThenEndWholeConsole) {
    harness::Dir dir;
    const auto r = harness::run("guestbook", dir, harness::console("1\n2\n" + kIvanIn + kMariaIn + "4\n"));
    EXPECT_EQ(r.status, 0);
    EXPECT_OUTPUT(r.out, harness::console(kStart + kMenu + kChoice + kCount + "\n \t Турист [1]\n" + kFields +
                                          "\n \t Турист [2]\n" + kFields + "\n\n\t Въведени туристи.\n\n" + "\t [1] " +
                                          shown(kIvan) + "\t [2] " + shown(kMaria) + kMenu + kChoice + kEnd));
    EXPECT_EQ(r.err, "");
    EXPECT_OUTPUT(dir.read("text.txt"), file_text("Въведени туристи.\n" + kIvan + kMaria));
}

TEST(guestbook, ListSearchAndReportWholeConsole) {
    harness::Dir dir;
    const auto r = harness::run("guestbook", dir, harness::console(kListSearchReportInput));
    EXPECT_EQ(r.status, 0);
    EXPECT_OUTPUT(r.out, harness::console(kListSearchReportConsole));
    EXPECT_OUTPUT(dir.read("text.txt"), file_text(kListSearchReportFile));
}

// Under a Windows-1251 locale nothing is transcoded: the console gets the
// program's own bytes and typed bytes arrive as they are.
TEST(guestbook, Windows1251ConsolePassesBytesThrough) {
    harness::Dir dir;
    const auto r = harness::run("guestbook", dir, cp1251(kListSearchReportInput), {{"LC_ALL", "bg_BG.CP1251"}});
    EXPECT_EQ(r.status, 0);
    EXPECT_OUTPUT(r.out, cp1251(kListSearchReportConsole));
    EXPECT_OUTPUT(dir.read("text.txt"), file_text(kListSearchReportFile));
}

struct Sequence {
    const char* what;
    std::optional<std::string> before;  // "text.txt" at start (UTF-8), if any
    std::string input;
    std::optional<std::string> file;   // "text.txt" at the end (UTF-8); nullopt: never created
    std::vector<std::string> console;  // fragments, in order
};

const std::string kTotalsIn =
    "1\n7\n"
    "A\nB\nC\n10\n50\n"          // 500: reported, the threshold is inclusive
    "D\nE\nF\n499\n1\n"          // 499: not reported
    "G\nH\nI\n1000000\n1\n"      // 1e+006
    "J\nK\nL\n999999\n1\n"       // 999999
    "M\nN\nO\n100000\n100000\n"  // beyond 32 bits: 1e+010
    "P\nQ\nR\n-3\n50\n"          // taken as typed: -150
    "S\nT\nU\n0\n70\n"           // 0
    "3\n2\n2\nG\nH\nI\n2\n2\nM\nN\nO\n4\n";

const std::string kTotalsEntry =
    "Въведени туристи.\n A B, C, 10 нощувки по  50 лева.\n D E, F, 499 нощувки по  1 лева.\n"
    " G H, I, 1000000 нощувки по  1 лева.\n J K, L, 999999 нощувки по  1 лева.\n"
    " M N, O, 100000 нощувки по  100000 лева.\n P Q, R, -3 нощувки по  50 лева.\n S T, U, 0 нощувки по  70 лева.\n";
const std::string kTotalsReport =
    " A B, C, 10 нощувки по  50 лева, общо:  500 лева.\n G H, I, 1000000 нощувки по  1 лева, общо:  1e+006 лева.\n"
    " J K, L, 999999 нощувки по  1 лева, общо:  999999 лева.\n"
    " M N, O, 100000 нощувки по  100000 лева, общо:  1e+010 лева.\nТуристи заплатили сума над 500 лева.\n";
const std::string kTotalsList =
    "Списък на туристи.\n A B, C, 10 нощувки по  50 лева.\n D E, F, 499 нощувки по  1 лева.\n"
    " G H, I, 1000000 нощувки по  1 лева.\n J K, L, 999999 нощувки по  1 лева.\n"
    " M N, O, 100000 нощувки по  100000 лева.\n P Q, R, -3 нощувки по  50 лева.\n S T, U, 0 нощувки по  70 лева.\n";

const Sequence kSequences[] = {
    {"TwoReportsOneEmptyThenList",
     std::nullopt,
     "1\n1\n" + kIvanIn + "3\n2\n2\nx\ny\nz\n4\n",
     "Въведени туристи.\n" + kIvan + "Туристи заплатили сума над 500 лева.\n Не са намерени такива туристи." +
         "Списък на туристи.\n" + kIvan,
     {"\n \t Туристи заплатили сума над 500 лева. \n\n \t Не са намерени такива туристи." + kMenu,
      kSearch + "\n \t Не е намерен такъв турист." + kMenu}},
    {"SecondEntryEmptiesTheFile",
     std::nullopt,
     "1\n2\n" + kIvanIn + kMariaIn + "1\n1\nПетър\nПетров\nБългария\n1\n20\n2\n2\nМария\nИванова\nГърция\n4\n",
     "Въведени туристи.\n Петър Петров, България, 1 нощувки по  20 лева.\nСписък на туристи.\n"
     " Петър Петров, България, 1 нощувки по  20 лева.\n",
     // Мария of the first group is still in memory but beyond the count.
     {"\n\t Списък на туристи.\n\n\t [1]  Петър Петров, България, 1 нощувки по  20 лева. \n" + kListPrompt,
      kSearch + "\n \t Не е намерен такъв турист." + kMenu}},
    {"AnswerOneAtTheListRunsAnEntryThenTheSearch",
     std::nullopt,
     "1\n1\n" + kIvanIn + "2\n1\n1\n" + kMariaIn + "Мария\nИванова\nГърция\n4\n",
     "Въведени туристи.\n" + kMaria,
     {kListPrompt + kCount + "\n \t Турист [1]\n" + kFields + "\n\n\t Въведени туристи.\n\n\t [1] " + shown(kMaria) +
          kSearch + "\n \t Намерен е турист: Мария Иванова от Гърция",
      kMenu}},
    {"AnswersOtherThanOneGoStraightToTheSearch",
     std::nullopt,
     "1\n1\n" + kIvanIn + "2\n0\nИван\nПетров\nБългария\n2\n7\nиван\nПетров\nБългария\n4\n",
     "Въведени туристи.\n" + kIvan + "Списък на туристи.\n" + kIvan + "Списък на туристи.\n" + kIvan,
     {kListPrompt + kSearch +
          "\n \t Намерен е турист: Иван Петров от България\n \t Престой: 3 дена, заплатил общо 150 лева.\n" + kMenu,
      // One letter's case differs: nothing found.
      kListPrompt + kSearch + "\n \t Не е намерен такъв турист." + kMenu}},
    {"TotalsThresholdAndNumberForms",
     std::nullopt,
     kTotalsIn,
     kTotalsEntry + kTotalsReport + kTotalsList + kTotalsList,
     {"\t [1]  A B, C, 10 нощувки по  50 лева, общо:  500 лева. \n"
      "\t [3]  G H, I, 1000000 нощувки по  1 лева, общо:  1e+006 лева. \n"
      "\t [4]  J K, L, 999999 нощувки по  1 лева, общо:  999999 лева. \n"
      "\t [5]  M N, O, 100000 нощувки по  100000 лева, общо:  1e+010 лева. \n" +
          kMenu,
      "\n \t Намерен е турист: G H от I\n \t Престой: 1000000 дена, заплатил общо 1e+006 лева.\n",
      "\n \t Намерен е турист: M N от O\n \t Престой: 100000 дена, заплатил общо 1e+010 лева.\n"}},
    {"SearchShowsEveryMatchInOrder",
     std::nullopt,
     "1\n3\nИван\nПетров\nБългария\n1\n10\nИван\nПетров\nГърция\n2\n10\nИван\nПетров\nБългария\n3\n10\n"
     "2\n2\nИван\nПетров\nБългария\n2\n2\nИван\nПетров\nРумъния\n4\n",
     [] {
         const std::string group =
             " Иван Петров, България, 1 нощувки по  10 лева.\n"
             " Иван Петров, Гърция, 2 нощувки по  10 лева.\n"
             " Иван Петров, България, 3 нощувки по  10 лева.\n";
         return "Въведени туристи.\n" + group + "Списък на туристи.\n" + group + "Списък на туристи.\n" + group;
     }(),
     {kSearch +
          "\n \t Намерен е турист: Иван Петров от България\n \t Престой: 1 дена, заплатил общо 10 лева.\n"
          "\n \t Намерен е турист: Иван Петров от България\n \t Престой: 3 дена, заплатил общо 30 лева.\n" +
          kMenu,
      kSearch + "\n \t Не е намерен такъв турист." + kMenu}},
    {"InputRules",
     std::nullopt,
     // junk at the menu; counts refused, junk at the count; two words at the
     // first name; over-long words cut to 9 bytes; junk at the nights; a word
     // after the price dropped with its line.
     "меню\n1\n0\n-1\n51\nпет\n1\nИван Петров\nКонстантинов\nВеликобритания\nтри\n3\n50 лева\n"
     // three words, over-long ones too, answer all three search prompts
     "2\n2\nИван Константинов Великобритания\n4\n",
     "Въведени туристи.\n Иван Константи, Великобри, 3 нощувки по  50 лева.\n"
     "Списък на туристи.\n Иван Константи, Великобри, 3 нощувки по  50 лева.\n",
     {kChoice + kChoice + kCount + kCount + kCount + kCount + kCount + "\n \t Турист [1]\n" +
          "\t Име: \t Фамилия: \t Държава: \t Брой нощувки: \t Брой нощувки: \t Цена на нощувка: \n",
      // The word after the price went with its line: one menu prompt.
      "\t [1]  Иван Константи, Великобри, 3 нощувки по  50 лева. \n" + kMenu + kChoice + "\n\t Списък на туристи.",
      kSearch + "\n \t Намерен е турист: Иван Константи от Великобри\n"}},
    {"MenuCountAndListPromptsLeaveTheRestOfTheLine",
     std::nullopt,
     "1 1 Иван\nПетров\nБългария\n3\n50\n2 2 Иван Петров България 4\n",
     "Въведени туристи.\n" + kIvan + "Списък на туристи.\n" + kIvan,
     {kChoice + kCount + "\n \t Турист [1]\n" + kFields + "\n",
      kListPrompt + kSearch + "\n \t Намерен е турист: Иван Петров от България\n", kMenu + kChoice + kEnd}},
    {"FiftyTourists",
     std::nullopt,
     [] {
         std::string in = "1\n50\n";
         for (int i = 0; i < 50; ++i) in += "И\nП\nБ\n" + std::to_string(i) + "\n2\n";
         return in + "4\n";
     }(),
     [] {
         std::string f = "Въведени туристи.\n";
         for (int i = 0; i < 50; ++i) f += " И П, Б, " + std::to_string(i) + " нощувки по  2 лева.\n";
         return f;
     }(),
     {"\n \t Турист [50]\n", "\t [50]  И П, Б, 49 нощувки по  2 лева. \n" + kMenu}},
    {"EmptyRegisterAnswersNoDataAndWritesNothing",
     std::nullopt,
     "2\n3\n4\n",
     std::nullopt,
     {kMenu + kChoice + kNoData + kNoData + kMenu + kChoice + kNoData + kMenu + kChoice + kEnd}},
    {"EndAtOnceLeavesAnEarlierFileUntouched",
     "Въведени туристи.\n стар запис\n",
     "4\n",
     "Въведени туристи.\n стар запис\n",
     {kStart + kMenu + kChoice + kEnd}},
};

TEST(guestbook, SequencesGiveTheirConsoleAndFile) {
    for (const Sequence& s : kSequences) {
        SCOPED_TRACE(s.what);
        harness::Dir dir;
        if (s.before) dir.write("text.txt", file_text(*s.before));
        const auto r = harness::run("guestbook", dir, harness::console(s.input));
        EXPECT_EQ(r.status, 0);
        EXPECT_FALSE(r.timed_out);
        EXPECT_OUTPUT_ENDS(r.out, harness::console(kEnd));
        expect_in_order(r.out, s.console);
        if (s.file)
            EXPECT_OUTPUT(dir.read("text.txt"), file_text(*s.file));
        else
            EXPECT_FALSE(dir.exists("text.txt"));
    }
}

// End of input (Ctrl-D, a closed pipe) at any prompt ends the run on the
// normal closing road, status 0. "text.txt" keeps what it held; a group
// being entered is not written.
struct Ending {
    const char* what;
    std::string input;
    std::string prompt;               // the console right before the closing text
    std::optional<std::string> file;  // UTF-8; nullopt: never created
};

const std::string kHeading = "Въведени туристи.\n";
const std::string kEntered = "1\n1\n" + kIvanIn;
const std::string kEntrySection = kHeading + kIvan;

const Ending kEndings[] = {
    {"Menu", "", kMenu + kChoice, std::nullopt},
    {"MenuAfterJunk", "x\n", kChoice + kChoice, std::nullopt},
    {"Count", "1\n", kCount, kHeading},
    {"FirstName", "1\n2\n", "\t Име: ", kHeading},
    {"FirstNameHalfTyped", "1\n1\nИв", "\t Фамилия: ", kHeading},
    {"FamilyName", "1\n1\nИван\n", "\t Фамилия: ", kHeading},
    {"Country", "1\n1\nИван\nПетров\n", "\t Държава: ", kHeading},
    {"Nights", "1\n1\nИван\nПетров\nБългария\n", "\t Брой нощувки: ", kHeading},
    {"NightsAfterJunk", "1\n1\nИван\nПетров\nБългария\nмного\n", "\t Брой нощувки: \t Брой нощувки: ", kHeading},
    {"Price", "1\n1\nИван\nПетров\nБългария\n3\n", "\t Цена на нощувка: ", kHeading},
    {"SecondTouristOfTheGroup", "1\n2\n" + kIvanIn, "\n \t Турист [2]\n\t Име: ", kHeading},
    // The last number of the group ends the input without a line end: the
    // group is whole, so it is written.
    {"LastPriceWithoutLineEnd", "1\n1\nИван\nПетров\nБългария\n3\n50", kMenu + kChoice, kEntrySection},
    {"MenuAfterAnEntry", kEntered, kMenu + kChoice, kEntrySection},
    {"ListPrompt", kEntered + "2\n", kListPrompt, kEntrySection + "Списък на туристи.\n" + kIvan},
    {"CountOfAnEntryFromTheList", kEntered + "2\n1\n", kListPrompt + kCount, kHeading},
    {"SearchFirstName", kEntered + "2\n2\n", "\n \t Въведете име: ", kEntrySection + "Списък на туристи.\n" + kIvan},
    {"SearchFamilyName", kEntered + "2\n2\nИван\n",
     "\n \t Въведете фамилия: ", kEntrySection + "Списък на туристи.\n" + kIvan},
    {"SearchCountry", kEntered + "2\n2\nИван Петров", kSearch, kEntrySection + "Списък на туристи.\n" + kIvan},
    {"MenuAfterReport", kEntered + "3\n", "\n \t Не са намерени такива туристи." + kMenu + kChoice,
     kEntrySection + "Туристи заплатили сума над 500 лева.\n Не са намерени такива туристи."},
};

TEST(guestbook, EndOfInputAtAnyPromptTakesTheClosingRoad) {
    for (const Ending& e : kEndings) {
        SCOPED_TRACE(e.what);
        harness::Dir dir;
        const auto r = harness::run("guestbook", dir, harness::console(e.input));
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.status, 0);
        EXPECT_OUTPUT_ENDS(r.out, harness::console(e.prompt + kEnd));
        if (e.file)
            EXPECT_OUTPUT(dir.read("text.txt"), file_text(*e.file));
        else
            EXPECT_FALSE(dir.exists("text.txt"));
    }
}

// "text.txt" cannot take what is written: "\t Грешка!", status 1, no closing
// text. A file size limit makes the writes fail after a given number of bytes
// (root is bound by it too); the failed write must not pass for success, and
// the piece that did not fit is not left in part: the file holds the pieces
// before it, or stays missing when the entry's heading failed.

struct Failure {
    const char* what;
    std::string input;
    std::optional<std::string> kept;  // what "text.txt" holds afterwards (UTF-8)
    std::size_t room;                 // bytes that fit
    std::string tail;                 // the console up to "\t Грешка!"
};

const std::string kWithTotal = "1\n1\n" + kMariaIn;
const std::string kMariaSection = kHeading + kMaria;

const Failure kFailures[] = {
    {"EntryHeading", "1\n", std::nullopt, 0, kMenu + kChoice},
    {"EntryTouristLine", kEntered, kHeading, cp1251(kEntrySection).size() - 5,
     "\n\n\t Въведени туристи.\n\n\t [1] " + shown(kIvan)},
    {"ListHeading", kEntered + "2\n", kEntrySection, cp1251(kEntrySection).size(),
     kMenu + kChoice + "\n\t Списък на туристи.\n\n"},
    {"ListTouristLine", kEntered + "2\n", kEntrySection + "Списък на туристи.\n",
     cp1251(kEntrySection + "Списък на туристи.\n").size() + 1, "\n\t Списък на туристи.\n\n\t [1] " + shown(kIvan)},
    {"ReportLineWithTotal", kWithTotal + "3\n", kMariaSection, cp1251(kMariaSection).size(),
     "\n \t Туристи заплатили сума над 500 лева. \n\t [1] " + shown(kMariaTotal)},
    {"ReportHeading", kEntered + "3\n", kEntrySection, cp1251(kEntrySection).size() + 3,
     "\n \t Туристи заплатили сума над 500 лева. \n\n \t Не са намерени такива туристи."},
    {"ReportNobodyFound", kEntered + "3\n", kEntrySection,
     cp1251(kEntrySection + "Туристи заплатили сума над 500 лева.\n").size() + 4,
     "\n \t Не са намерени такива туристи."},
};

TEST(guestbook, FailedWriteAtAnyPointTakesTheFileErrorRoad) {
    HARNESS_NEEDS_LINUX("a file size limit");
    for (const Failure& f : kFailures) {
        SCOPED_TRACE(f.what);
        harness::Dir dir;
        const auto r = harness::run_with_file_limit("guestbook", dir, f.input + "4\n", f.room);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.status, 1);
        EXPECT_OUTPUT_ENDS(r.out, f.tail + kError);
        EXPECT_EQ(r.out.find("Край на програмата"), std::string::npos);
        if (f.kept)
            EXPECT_OUTPUT(dir.read("text.txt"), cp1251(*f.kept));
        else
            EXPECT_FALSE(dir.exists("text.txt"));
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), f.kept ? 1 : 0)
            << "a new file left beside text.txt";
    }
}

// A directory under the name cannot be opened, even by root. The reports of
// an empty register do not touch the file; the entry does.
TEST(guestbook, DirectoryNamedTextTxtIsAFileError) {
    harness::Dir dir;
    std::filesystem::create_directory(dir / "text.txt");
    const auto r = harness::run("guestbook", dir, harness::console("3\n1\n1\n" + kIvanIn + "4\n"));
    EXPECT_EQ(r.status, 1);
    EXPECT_OUTPUT(r.out, harness::console(kStart + kMenu + kChoice + kNoData + kMenu + kChoice + kError));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "text.txt"));
}

// Every cell of the screen: light-yellow text on black (palette colours 11
// and 0 of xterm's 256), as "color 0E" paints the whole window; "" when so.
std::string not_yellow_on_black(const harness::Screen& screen) {
    for (int r = 0; r < harness::Screen::rows; ++r) {
        for (int c = 0; c < harness::Screen::columns; ++c) {
            const harness::Cell cell = screen.cell(r, c);
            if (cell.foreground != harness::Colour::palette(11) || cell.background != harness::Colour::palette(0))
                return "row " + std::to_string(r) + ", column " + std::to_string(c) + ": " + cell.foreground.name() +
                       " on " + cell.background.name();
        }
    }
    return "";
}

// At a terminal under a UTF-8 locale: the screen is cleared and painted
// light yellow on black, the menu stands at its top, Cyrillic is typed and
// shown as UTF-8, the file gets Windows-1251 bytes, and the pause waits for
// a key. At the end the colours are off again and the cursor stands at the
// start of a line, for the shell's prompt.
TEST(guestbook, TerminalTypesAndShowsCyrillic) {
    HARNESS_NEEDS_LINUX("a pseudo-terminal");
    harness::Dir dir;
    harness::Pty pty("guestbook", dir, {{"LC_ALL", "C.UTF-8"}});
    ASSERT_TRUE(pty.expect("Избор: "));
    const harness::Screen menu = pty.screen();
    EXPECT_OUTPUT(menu.text(),
                  "\n"
                  " Програма за моделиране на виртуална информация с данни за туристи в хотел.\n"
                  "\n"
                  "\n"
                  "         *********************************************\n"
                  "                         МЕНЮ\n"
                  "         1. Въвеждане на туристи.\n"
                  "         2. Извеждане на туристи и търсене на турист.\n"
                  "         3. Туристи заплатили сума над 500 лева.\n"
                  "         4. Изход.\n"
                  "\n"
                  "         *********************************************\n"
                  "         Избор:\n");
    EXPECT_EQ(menu.cursor(), (harness::Position{12, 16}));
    EXPECT_EQ(not_yellow_on_black(menu), "");
    EXPECT_EQ(menu.pen(), "foreground palette 11, background palette 0");
    ASSERT_EQ(pty.answer({
                  {"", "1\r"},
                  {"Въведете брой туристи: ", "1\r"},
                  {"Име: ", "Стоян Цанков\r"},
                  {"Фамилия: ", "Цветков\r"},
                  {"Държава: ", "Швейцария\r"},
                  {"Брой нощувки: ", "12\r"},
                  {"Цена на нощувка: ", "45\r"},
                  {"[1]  Стоян Цветков, Швейцария, 12 нощувки по  45 лева. ", ""},
                  {"Избор: ", "2\r"},
                  {"Избор: ", "2\r"},
                  {"Въведете име: ", "Стоян Цветков Швейцария\r"},
                  {"Намерен е турист: Стоян Цветков от Швейцария", ""},
                  {"Престой: 12 дена, заплатил общо 540 лева.", ""},
                  {"Избор: ", "4\r"},
              }),
              "");
    const auto r = pty.end_at_pause();
    EXPECT_EQ(r.status, 0);
    const harness::Screen end = pty.screen();
    // What was typed was echoed as typed, in the colours of the program.
    const auto lines = end.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "         Име: Стоян Цанков"), lines.end()) << end.text();
    EXPECT_EQ(harness::end_faults(end, " \tPress any key to continue . . . "), "");
    EXPECT_OUTPUT(dir.read("text.txt"),
                  cp1251("Въведени туристи.\n Стоян Цветков, Швейцария, 12 нощувки по  45 лева.\n"
                         "Списък на туристи.\n Стоян Цветков, Швейцария, 12 нощувки по  45 лева.\n"));
}

// "text.txt" taken away between two choices: the next writer that opens it
// fails, after its own console line.
TEST(guestbook, TerminalFileGoneBetweenChoices) {
    HARNESS_NEEDS_LINUX("a pseudo-terminal");
    harness::Dir dir;
    harness::Pty pty("guestbook", dir);
    ASSERT_EQ(pty.answer({
                  {"Избор: ", "1\r1\rМария\rИванова\rГърция\r10\r60\r"},
                  {"[1]  Мария Иванова, Гърция, 10 нощувки по  60 лева. ", ""},
                  {"Избор: ", ""},
              }),
              "");
    std::filesystem::remove(dir / "text.txt");
    std::filesystem::create_directory(dir / "text.txt");
    pty.send("3\r");
    ASSERT_TRUE(pty.expect("[1]  Мария Иванова, Гърция, 10 нощувки по  60 лева, общо:  600 лева. \r\n\t Грешка!\r\n"));
    const auto r = pty.wait();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.find("Край на програмата"), std::string::npos);
    // The error exit leaves the colours off and a fresh line.
    EXPECT_EQ(harness::end_faults(pty.screen(), "\t Грешка!"), "");
}

// Ctrl-C during the wait after a file error ends the program there, as at
// any other wait: the failed write is over, and nothing holds the signal.
TEST(guestbook, CtrlCDuringTheFileErrorWaitEndsTheProgram) {
    HARNESS_NEEDS_LINUX("a pseudo-terminal");
    harness::Dir dir;
    std::filesystem::create_directory(dir / "text.txt");
    harness::Pty pty("guestbook", dir, {{"FILEWORKS_WAIT_SCALE", "1"}});
    ASSERT_EQ(pty.answer({{"Избор: ", "1\r"}, {"Грешка!", ""}}), "");
    pty.send("\x03");
    const auto r = pty.wait();
    EXPECT_EQ(r.signal, SIGINT) << "status " << r.status;
}

// A run of two tourists and their list, and the pieces it writes to
// "text.txt", in order (UTF-8): the entry's heading, which replaces the
// file, then each tourist line and the list's heading, each appended.
const std::string kTwoAndAList = "1\n2\n" + kIvanIn + kMariaIn + "2\n2\nx\ny\nz\n4\n";
const std::vector<std::string> kTwoAndAListPieces = {kHeading, kIvan, kMaria, "Списък на туристи.\n", kIvan, kMaria};

// The first `n` pieces, as the file holds them.
std::string first_pieces(std::size_t n) {
    std::string text;
    for (std::size_t k = 0; k < n; ++k) text += kTwoAndAListPieces[k];
    return file_text(text);
}

const std::string kOldReport = "an old report\n";

// SIGKILL at each system call that writes "text.txt", one run for each: the
// file then holds its old report, or the new one up to a whole piece, never
// an empty file or part of a line. Only the new file of the entry, under
// its documented name, may be left beside it.
TEST(guestbook, KillAtEachSystemCallLeavesWholePieces) {
    HARNESS_NEEDS_LINUX("system calls signalled through strace");
    if (const auto why = harness::why_no_call_signals(); !why.empty()) GTEST_SKIP() << why;
    for (const char* call : {"openat", "write", "fchmod", "fsync", "close", "rename"}) {
        SCOPED_TRACE(call);
        const int killed = harness::signal_at_each_call(
            "guestbook", {call, "KILL"}, harness::console(kTwoAndAList),
            [](const harness::Dir& d) { d.write("text.txt", kOldReport); },
            [](const harness::Dir& d, const harness::Outcome& o, int nth) {
                const std::string file = d.read("text.txt").value_or("(missing)");
                bool whole = file == kOldReport;
                for (std::size_t n = 1; n <= kTwoAndAListPieces.size(); ++n) whole = whole || file == first_pieces(n);
                EXPECT_TRUE(whole) << "killed at use " << nth << ": " << cp1251(file).size() << " bytes";
                for (const auto& name : harness::names_beside(d, "text.txt"))
                    EXPECT_TRUE(harness::left_beside(name, "text.txt")) << name;
                if (o.signal == 0) {
                    EXPECT_EQ(file, first_pieces(kTwoAndAListPieces.size()));
                }
            });
        EXPECT_GT(killed, 0);
    }
}

// SIGTERM as the Nth piece is appended to "text.txt", one run for each N,
// with a file size limit that the list's heading crosses, or as the entry's
// file is renamed over the old one: it takes effect once that write is
// over, the piece that stopped part of the way cut off again first, and the
// rename made, so the file then holds whole pieces and nothing is left
// beside it.
TEST(guestbook, TermAtEachWriteOfTheFileTakesEffectOnceThePieceIsWhole) {
    HARNESS_NEEDS_LINUX("system calls signalled through strace");
    if (const auto why = harness::why_no_call_signals(); !why.empty()) GTEST_SKIP() << why;
    const auto prepare = [](const harness::Dir& d) { d.write("text.txt", kOldReport); };
    const int appends = harness::signal_at_each_call(
        "guestbook", {"write", "TERM", "text.txt", cp1251(kEntrySection).size() + 3},
        harness::console(kEntered + "2\n2\nx\ny\nz\n4\n"), prepare,
        [](const harness::Dir& d, const harness::Outcome& o, int nth) {
            EXPECT_TRUE(o.signal == SIGTERM || (o.signal == 0 && o.status == 1)) << "signalled at append " << nth;
            EXPECT_EQ(d.read("text.txt"), file_text(kEntrySection)) << "signalled at append " << nth;
        });
    EXPECT_GE(appends, 2);
    const int renames =
        harness::signal_at_each_call("guestbook", {"rename", "TERM"}, harness::console(kTwoAndAList), prepare,
                                     [](const harness::Dir& d, const harness::Outcome& o, int) {
                                         if (o.signal == 0) return;
                                         EXPECT_EQ(o.signal, SIGTERM);
                                         EXPECT_EQ(d.read("text.txt"), first_pieces(1));
                                         EXPECT_EQ(harness::names_beside(d, "text.txt"), std::vector<std::string>{});
                                     });
    EXPECT_EQ(renames, 1);
}

}  // namespace
