// Two programs appending to the same record file at the same time: every
// record of both arrives whole, none is lost or torn, each program's own in
// the order it stored them, and a batch stays in one piece.
#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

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

TEST(staffbook, TwoAppendingAtOnce) {
    if (!built("staffbook")) GTEST_SKIP() << "staffbook is not built yet";
    auto input = [](char writer) {
        std::string typed;
        // The second value wraps at 100 so that it fits the single byte compared below: record 142
        // is typed with 42.
        for (int i = 0; i < each; ++i) typed += "1\n" + tag(writer, i) + "\n" + std::to_string(i % 100) + "\n";
        return typed + "6\n";
    };
    harness::Dir dir;
    harness::Outcome oa, ob;
    run_both("staffbook", dir, input('a'), input('b'), oa, ob);
    EXPECT_EQ(check_end(oa, true), "");
    EXPECT_EQ(check_end(ob, true), "");
    EXPECT_EQ(oa.out.find("Error"), std::string::npos);
    EXPECT_EQ(ob.out.find("Error"), std::string::npos);
    const std::string file = dir.read("test13.dat").value_or("");
    // 2 * 10000 * 24 = 480000 bytes. Stopping here on a mismatch means the loop below cuts only
    // whole records.
    ASSERT_EQ(file.size(), 2u * each * 24) << "records lost or torn";
    // For each writer, the sequence number due next, which is also how many of its records have
    // been seen.
    int next[2] = {0, 0};
    int switches = 0;
    for (std::size_t at = 0; at < file.size(); at += 24) {
        const std::string record = file.substr(at, 24);
        ASSERT_EQ(malformed(person_format, record), "") << "record " << at / 24 + 1;
        const std::string name = field(file, at, 20);
        // Must stop the test on failure, since the first letter becomes the index into next.
        ASSERT_TRUE(name.size() == 6 && (name[0] == 'a' || name[0] == 'b')) << "record " << at / 24 + 1 << ": " << name;
        const int w = name[0] - 'a';
        // A lost, repeated or swapped record shows at the first tag that differs from the one due.
        ASSERT_EQ(name, tag(name[0], next[w])) << "record " << at / 24 + 1 << " out of order";
        ASSERT_EQ(static_cast<unsigned char>(record[20]), next[w] % 100);
        // Only printed, not checked: how often the writers alternate is up to scheduling.
        if (at > 0 && file[at - 24] != name[0]) ++switches;
        ++next[w];
    }
    EXPECT_EQ(next[0], each);
    EXPECT_EQ(next[1], each);
    std::printf("the two programs took turns %d times\n", switches);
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

}  // namespace
