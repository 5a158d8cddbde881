// A sparse record file past 4 GB: record numbers and positions beyond 32
// bits are found, and an append lands after the last record.
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "stress/spawn.hpp"
#include "stress/stress.hpp"

namespace {

using namespace stress;

// Each program is given a file whose last record lies beyond 4 GiB, is typed an entry that appends
// one more, and is then judged by its output and by the file's end. The test runs once per program
// name and picks the case of that name from its table. Only the last two records are read back, so
// the gigabytes before them are never walked.
class HugeFiles : public ::testing::TestWithParam<std::string> {};

TEST_P(HugeFiles, RecordsPastFourGigabytes) {
    struct Case {
        std::string program, file;
        std::uint64_t size, count;  // 64 bits: their product passes 4 GiB
        std::string typed;
        std::vector<std::string> shown;
        std::string last;  // the first bytes of the record appended
    };
    const std::uint64_t staff = 200000000;  // 4.8 GB of 24-byte records
    const std::uint64_t flights = 8000000;  // 4.64 GB of 580-byte records
    const Case cases[] = {
        {"staffbook",
         "test13.dat",
         24,
         staff,
         "3\n200000000\n1\nnew\n5\n3\n200000001\n6\n",
         {"from 1 to 200000000: ", "Name: last\n Age: 77", "from 1 to 200000001: ", "Name: new\n Age: 5"},
         "new"},
        {"staffbook2", "tes13.dat", 24, staff, "1\nnew\n5\n6\n", {}, "new"},
        {"flightdesk", "poleti.txt", 580, flights, "1\n1\nMon\nAnn\nF1\n1\n2\n3\n4\n4\n", {}, "Mon"},
    };
    for (const auto& c : cases) {
        if (c.program != GetParam()) continue;
        harness::Dir dir;
        {
            // The inner scope closes the stream, and so flushes it, before the program opens the
            // file.
            std::ofstream f(dir / c.file, std::ios::binary);
            // Seeking past the end and writing one record leaves a hole: for 24-byte records the
            // write starts at 24 * 199999999 = 4799999976, above 2^32 = 4294967296.
            f.seekp(static_cast<std::streamoff>(c.size * (c.count - 1)));
            std::string last(static_cast<std::size_t>(c.size), '\0');
            last.replace(0, 4, "last");
            if (c.size == 24) last[20] = 77;
            f.write(last.data(), static_cast<std::streamsize>(last.size()));
            if (!f) GTEST_SKIP() << "no sparse file of 5 GB can be made here";
        }
        const auto o = harness::run(c.program, dir, c.typed, {}, run_bound);
        EXPECT_EQ(check_end(o, true), "") << c.program;
        for (const auto& s : c.shown)
            EXPECT_NE(o.out.find(s), std::string::npos) << c.program << " does not show " << s;
        std::ifstream f(dir / c.file, std::ios::binary | std::ios::ate);
        const auto length = static_cast<std::uint64_t>(f.tellg());
        // Exactly one record more: 24 * 200000001 = 4800000024 bytes. A position cut to 32 bits
        // would land inside the hole and leave the length unchanged.
        EXPECT_EQ(length, c.size * (c.count + 1)) << c.program;
        // Two records: the old last one, which must still be there, then the appended one.
        std::string tail(static_cast<std::size_t>(2 * c.size), '\0');
        f.seekg(static_cast<std::streamoff>(length - tail.size()));
        f.read(tail.data(), static_cast<std::streamsize>(tail.size()));
        const RecordFormat& format = c.size == 24 ? person_format : airport_format;
        EXPECT_EQ(tail.substr(0, 4), "last") << c.program;
        EXPECT_EQ(malformed(format, tail.substr(static_cast<std::size_t>(c.size))), "") << c.program;
        EXPECT_EQ(tail.substr(static_cast<std::size_t>(c.size), c.last.size()), c.last) << c.program;
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, HugeFiles,
                         ::testing::ValuesIn(built_among({"staffbook", "staffbook2", "flightdesk"})),
                         program_test_name);
// Without this, GoogleTest reports a failure when none of the three programs is built and the list
// is empty.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(HugeFiles);

}  // namespace
