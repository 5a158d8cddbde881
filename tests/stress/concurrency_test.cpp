// Two programs at the same record file: appending at the same time, every
// record of both arrives whole, none is lost or torn, each program's own in
// the order it stored them, and a batch stays in one piece; a listing beside
// an append shows whole batches only. And a file replaced by another program
// (a rename, as editors and sync tools save) while the user types: what is
// written goes to the file under the name.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "stress/spawn.hpp"
#include "stress/stress.hpp"

namespace {

using namespace stress;

// Kept at 100000 or below, or the longest tag grows past the six characters both tests insist on.
constexpr int each = 10000;  // records appended by each of the two programs
// Does not divide 10000 evenly: 333 batches of 30 reach 9990, and the last one holds 10.
constexpr int batch = 30;    // flights registered at a time

// Names a record by its writer and its place in that writer's input, padded to a fixed width:
// tag('a', 42) is "a00042". The readers rebuild the same tag to tell whose record they see and
// whether it is the next one due.
std::string tag(char writer, int seq) {
    char text[16];
    std::snprintf(text, sizeof text, "%c%05d", writer, seq);
    return text;
}

// The text of a record's field, up to its NUL.
std::string field(const std::string& file, std::size_t at, std::size_t size) {
    const std::string f = file.substr(at, size);
    // With no NUL in the field, find gives npos and the whole field is kept.
    return f.substr(0, f.find('\0'));
}

// A flight as flightdesk stores it; its number and pilot are tagged with
// `writer` and `seq`, as typed_flight types them.
std::string flight_record(char writer, int seq) { return flight(tag(writer, seq), "Pilot " + tag(writer, seq)); }

// Runs both inputs at once in the same directory.
void run_both(const std::string& name, const harness::Dir& dir, const std::string& a, const std::string& b,
              harness::Outcome& oa, harness::Outcome& ob) {
    // Each thread assigns only its own outcome, so the two need no lock. The captures are
    // references, so both joins must come before this function returns.
    std::thread first([&] { oa = harness::run(name, dir, a, {}, std::chrono::seconds(600)); });
    std::thread second([&] { ob = harness::run(name, dir, b, {}, std::chrono::seconds(600)); });
    first.join();
    second.join();
}

TEST(flightdesk, TwoAppendingBatchesAtOnce) {
    if (!built("flightdesk")) GTEST_SKIP() << "flightdesk is not built yet";
    auto input = [](char writer) {
        std::string typed;
        for (int start = 0; start < each; start += batch) {
            // The last batch takes what is left: at start 9990, min(30, 10) gives 10.
            const int n = std::min(batch, each - start);
            typed += "1\n" + std::to_string(n) + "\n";
            for (int i = start; i < start + n; ++i)
                typed +=
                    "Mon\nPilot " + tag(writer, i) + "\n" + tag(writer, i) + "\n1\n2\n" + std::to_string(i) + "\n-1\n";
        }
        return typed + "4\n";
    };
    harness::Dir dir;
    harness::Outcome oa, ob;
    run_both("flightdesk", dir, input('a'), input('b'), oa, ob);
    EXPECT_EQ(check_end(oa, true), "");
    EXPECT_EQ(check_end(ob, true), "");
    const std::string file = dir.read("poleti.txt").value_or("");
    ASSERT_EQ(file.size(), 2u * each * 580) << "records lost or torn";
    int next[2] = {0, 0};
    int switches = 0;
    char previous = 0;
    for (std::size_t at = 0; at < file.size(); at += 580) {
        const std::size_t k = at / 580 + 1;
        ASSERT_EQ(malformed(airport_format, file.substr(at, 580)), "") << "record " << k;
        const std::string number = field(file, at + 10, 30);
        ASSERT_TRUE(number.size() == 6 && (number[0] == 'a' || number[0] == 'b')) << "record " << k << ": " << number;
        const int w = number[0] - 'a';
        ASSERT_EQ(number, tag(number[0], next[w])) << "record " << k << " out of order";
        // Both fields carry the same tag, so a record mixed from two flights is caught even when
        // each field looks well formed.
        ASSERT_EQ(field(file, at + 40, 30), "Pilot " + number) << "record " << k;
        // Inside a batch no record of the other program may stand.
        if (next[w] % batch != 0) {
            // Batches start at multiples of 30, the short last one included. Number 30 may follow
            // either writer, but 31 must stand right after a record of its own writer.
            ASSERT_EQ(number[0], previous) << "record " << k << ": a batch was split";
        }
        if (previous && previous != number[0]) ++switches;
        // Updated after both comparisons, which need the writer of the record before this one.
        previous = number[0];
        ++next[w];
    }
    EXPECT_EQ(next[0], each);
    EXPECT_EQ(next[1], each);
    std::printf("the two programs took turns %d times\n", switches);
}

std::string typed_flight(int k) { return "Mon\nPilot " + tag('c', k) + "\n" + tag('c', k) + "\n1\n2\n3\n4\n"; }

std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// A listing asked for just as a batch of 30 flights is appended by another
// flightdesk: it shows the flights from before the batch or all of them
// with the batch, never a part. The moment is steered at the append: the
// listing is asked for later after one that showed no batch, sooner after
// one that showed it. The file is emptied again between the rounds.
TEST(flightdesk, ListingsBesideAnAppendShowWholeBatches) {
    if (!built("flightdesk")) GTEST_SKIP() << "flightdesk is not built yet";
    using Clock = std::chrono::steady_clock;
    Rng rng(seed());
    harness::Dir dir;
    Piped appender("flightdesk", dir);
    Piped lister("flightdesk", dir);
    ASSERT_TRUE(appender.expect("Your choice: "));
    ASSERT_TRUE(lister.expect("Your choice: "));
    std::string batch = "1\n30\n";
    for (int k = 0; k < 30; ++k) batch += typed_flight(k);
    batch.resize(batch.size() - 2);  // the last price sets the append off
    // The listing is asked for this long after the last price is typed
    // (before it, when negative).
    double offset_us = 0;
    int before = 0, after = 0, parts = 0;
    const int rounds = runs(150);
    for (int round = 0; round < rounds && parts < 3; ++round) {
        dir.write("poleti.txt", "");
        appender.send(batch);
        for (int k = 0; k < 30; ++k) ASSERT_TRUE(appender.expect("Second class ticket price: $ ")) << "round " << round;
        const double us = offset_us + static_cast<double>(rng.below(601)) / 100 - 3;
        Piped& first = us >= 0 ? appender : lister;
        Piped& second = us >= 0 ? lister : appender;
        first.send(&first == &appender ? "4\n" : "2\n");
        for (const auto until = Clock::now() + std::chrono::nanoseconds(static_cast<long long>(1000 * std::abs(us)));
             Clock::now() < until;) {
        }
        second.send(&second == &appender ? "4\n" : "2\n");
        std::string listing;
        ASSERT_TRUE(lister.expect(" List of flights \n")) << "round " << round;
        ASSERT_TRUE(lister.expect("Your choice: ", std::chrono::seconds(30), &listing)) << "round " << round;
        ASSERT_TRUE(appender.expect("Your choice: ")) << "round " << round;
        const std::size_t shown = count_of(listing, "\n Day: ");
        if (shown == 0) {
            ++before;
            offset_us += 2;
        } else if (shown == 30) {
            ++after;
            offset_us -= 2;
        } else {
            ++parts;
            ADD_FAILURE() << "round " << round << ": a listing showed " << shown << " flights of a batch of 30";
        }
    }
    appender.send("4\n");
    lister.send("4\n");
    EXPECT_EQ(check_end(appender.wait(run_bound), true), "");
    EXPECT_EQ(check_end(lister.wait(run_bound), true), "");
    std::printf("the listing came before the batch %d times, after it %d times\n", before, after);
}

// A record or text file held open while the user types is replaced by
// another file (renamed over it): what the program then writes goes to the
// file under the name, and the file it had open is left alone. A change in
// place checks that the bytes it replaces are still there: in a file
// replaced by a copy it is made; where they differ it is refused and said.
class Renamed : public ::testing::TestWithParam<std::string> {};

TEST_P(Renamed, FileReplacedWhileTheUserTypes) {
    namespace fs = std::filesystem;
    struct Case {
        std::string what;
        std::string file;
        std::string before;       // the file when the program starts
        std::string typed;        // before the file is replaced
        std::string ready;        // shown once it waits there
        std::string replacement;  // what is renamed over the file
        std::string rest;         // typed after that
        std::string after;        // the file under the name at the end
        int status;
        std::string shown;  // on the console after the replacement
        std::string err;    // standard error
    };
    std::vector<Case> cases;
    const std::string name = GetParam();
    if (name == "flightdesk") {
        const std::string first = "Mon\nPilot " + tag('c', 0) + "\n" + tag('c', 0) + "\n1\n2\n3\n4\n";
        const std::string second = "Mon\nPilot " + tag('c', 1) + "\n" + tag('c', 1) + "\n1\n2\n3\n4\n";
        cases.push_back({"a batch half typed", "poleti.txt", flight_record('a', 0), "1\n2\n" + first,
                         "Second class ticket price: $ \n Day of flight: ", flight_record('b', 0), second + "4\n",
                         flight_record('b', 0) + flight_record('c', 0) + flight_record('c', 1), 0, "Author:", ""});
    }
    if (name == "staffbook" || name == "staffbook2") {
        const std::string file = name == "staffbook" ? "test13.dat" : "tes13.dat";
        const std::string people = person("Ann", 40) + person("Bob", 20);
        cases.push_back({"a change, the file replaced by a copy", file, people, "5\nBob\n", "Enter new name:", people,
                         "Zed 1\n2\n6\n", person("Ann", 40) + person("Zed", 1), 0, " Name: Zed\n Age: 1\n", ""});
        const std::string other = person("Ann", 40) + person("Cid", 30);
        cases.push_back(
            {"a change, the record changed meanwhile", file, people, "5\nBob\n", "Enter new name:", other,
             "Zed 1\n2\n6\n", other, 0, "\n Error at writing the file!",
             name + ": " + file + ": record 2 was changed by another program meanwhile, and is left as it is\n"});
    }
    if (name == "linejot") {
        const std::string heading = harness::cp1251("\n Добавяне на 2 стринга във файла: \n");
        cases.push_back({"lines being typed", "symbol.txt", "", "a\n", ": : ", "other\n", "b\n$\nx\ny\n",
                         "other\na\nb\n$\n" + heading + "x\ny\n", 0, "other\na\nb\n$\n", ""});
    }
    if (name == "charpatch") {
        cases.push_back({"the new symbol being typed, the file replaced by a copy", "replace.txt", "", "abcde\n2\n",
                         "to replace: ", "abcde", "X\n", "abXde", 0, "The new string is: abXde", ""});
        cases.push_back({"the new symbol being typed, the string changed meanwhile", "replace.txt", "", "abcde\n2\n",
                         "to replace: ", "vwxyz", "X\n", "vwxyz", 1, "\n Error",
                         "charpatch: replace.txt: was changed by another program meanwhile, and is left as it is\n"});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(name + ": " + c.what);
        harness::Dir dir;
        if (!c.before.empty()) dir.write(c.file, c.before);
        Piped program(name, dir);
        program.send(c.typed);
        ASSERT_TRUE(program.expect(c.ready)) << "never got to \"" << c.ready << "\"";
        // The file the program has open stays reachable under another name.
        const fs::path held = dir / (c.file + ".held");
        fs::create_hard_link(dir / c.file, held);
        const std::string was = dir.read(c.file).value_or("");
        dir.write(c.file + ".new", c.replacement);
        fs::rename(dir / (c.file + ".new"), dir / c.file);
        program.send(c.rest);
        const auto o = program.wait(run_bound);
        EXPECT_EQ(check_end(o, false), "");
        EXPECT_EQ(o.status, c.status);
        EXPECT_NE(o.out.find(c.shown), std::string::npos) << "does not show " << escaped(c.shown) << "\n"
                                                          << escaped(o.out, 3000);
        EXPECT_EQ(o.err, c.err);
        EXPECT_EQ(escaped(dir.read(c.file).value_or(""), 2000), escaped(c.after, 2000));
        EXPECT_EQ(escaped(dir.read(c.file + ".held").value_or(""), 2000), escaped(was, 2000))
            << "the file replaced was written to";
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, Renamed,
                         ::testing::ValuesIn(built_among({"staffbook", "staffbook2", "flightdesk", "linejot",
                                                          "charpatch"})),
                         program_test_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Renamed);

}  // namespace
