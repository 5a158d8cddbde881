// balancelist: "clients.dat" shown as an aligned table of accounts.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "harness/harness.hpp"
#include "harness/output.hpp"

namespace {

const std::string header = "Account   Name         Balance\n";
const std::string closing = "\nPress any key to continue . . . \n";

struct Case {
    const char* what;
    std::string file;
    std::string rows;
};

// The sample a newcomer meets first is a table whose columns line up: each
// row as wide as the heading's columns, every value within its own, with a
// blank after the account and the name.
TEST(balancelist, SampleIsAnAlignedTable) {
    std::ifstream sample(FILEWORKS_SAMPLES_DIR "/balancelist/clients.dat", std::ios::binary);
    ASSERT_TRUE(sample);
    harness::Dir dir;
    dir.write("clients.dat", std::string(std::istreambuf_iterator<char>(sample), {}));
    const auto o = harness::run("balancelist", dir, "");
    ASSERT_EQ(o.status, 0);
    ASSERT_EQ(o.out.rfind(header, 0), 0u) << o.out;
    ASSERT_GE(o.out.size(), header.size() + closing.size());
    ASSERT_EQ(o.out.substr(o.out.size() - closing.size()), closing) << o.out;
    std::istringstream rows(o.out.substr(header.size(), o.out.size() - header.size() - closing.size()));
    std::size_t count = 0;
    for (std::string row; std::getline(rows, row); ++count) {
        SCOPED_TRACE(row);
        ASSERT_EQ(row.size(), header.size() - 1);
        EXPECT_EQ(row[9], ' ');
        EXPECT_NE(row[10], ' ');
        EXPECT_EQ(row[22], ' ');
        EXPECT_NE(row[29], ' ');
    }
    EXPECT_GE(count, 5u);
}

TEST(balancelist, TableOfTheRecordsThatCouldBeRead) {
    const Case cases[] = {
        {"the three accounts of the example", "305 Elena 78.5\n412 Petar -3.1\n7 Margarita 12345.678\n",
         "305       Elena          78.50\n"
         "412       Petar          -3.10\n"
         "7         Margarita    12345.68\n"},
        {"an empty file", "", ""},
        {"only white space", " \n\t\n\n", ""},
        {"last record with no line end", "1 Ana 2.5\n2 Boris 3",
         "1         Ana             2.50\n2         Boris           3.00\n"},
        {"a record cut short by the end", "1 Ana 2.5\n2 Boris", "1         Ana             2.50\n"},
        {"an account number alone at the end", "1 Ana 2.5\n2\n", "1         Ana             2.50\n"},
        {"one record over several lines, two on one line", "305\nElena\n\n78.5 412 Petar\t-3.1\n",
         "305       Elena          78.50\n412       Petar          -3.10\n"},
        {"Windows line ends", "305 Elena 78.5\r\n412 Petar -3.1\r\n",
         "305       Elena          78.50\n412       Petar          -3.10\n"},
        {"whole and zero balances", "1 A 78\n2 B 0\n3 C -0.5\n4 D 1e3\n",
         "1         A              78.00\n2         B               0.00\n"
         "3         C              -0.50\n4         D            1000.00\n"},
        {"a name wider than its column is written whole", "9 Internationalization 5\n",
         "9         Internationalization   5.00\n"},
        {"leading zeros and a plus sign", "007 X 1\n+7 Y 2\n",
         "7         X               1.00\n7         Y               2.00\n"},
        {"the ends of the account range", "2147483647 Max 1\n-2147483648 Min 2\n",
         "2147483647Max             1.00\n-2147483648Min             2.00\n"},
        {"a word for an account number ends the table", "1 Ana 2.5\nx Boris 3\n4 Vera 5\n",
         "1         Ana             2.50\n"},
        {"a word for a balance ends the table", "1 Ana 2.5\n2 Boris many\n4 Vera 5\n",
         "1         Ana             2.50\n"},
        {"an account beyond 32 bits ends the table", "1 Ana 2.5\n2147483648 Boris 3\n4 Vera 5\n",
         "1         Ana             2.50\n"},
        {"a balance beyond a double ends the table", "1 Ana 2.5\n2 Boris 1e999\n4 Vera 5\n",
         "1         Ana             2.50\n"},
        {"a name of 40 letters is cut to 29, the rest of it dropped", "1 " + std::string(40, 'N') + " 2.5\n2 Boris 3\n",
         "1         " + std::string(29, 'N') + "   2.50\n2         Boris           3.00\n"},
        {"a name of exactly 29 letters", "1 " + std::string(29, 'M') + " 2.5\n",
         "1         " + std::string(29, 'M') + "   2.50\n"},
        {"names of 30 and 40 letters after the first record are cut to 29 as well",
         "1 Ana 2.5\n2 " + std::string(30, 'N') + " 3\n3 " + std::string(40, 'O') + " 4\n",
         "1         Ana             2.50\n2         " + std::string(29, 'N') + "   3.00\n3         " +
             std::string(29, 'O') + "   4.00\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        harness::Dir dir;
        dir.write("clients.dat", c.file);
        const auto o = harness::run("balancelist", dir, "");
        EXPECT_OUTPUT(o.out, header + c.rows + closing);
        EXPECT_EQ(o.err, "");
        EXPECT_EQ(o.status, 0);
        EXPECT_OUTPUT(dir.read("clients.dat"), c.file);
    }
}

// The balance is rounded to the nearest hundredth of its exact binary value,
// ties to even, as printf's fixed notation does; the widest doubles are
// written whole, and a negative balance that rounds to zero keeps its sign.
TEST(balancelist, BalancesRoundAsTheFixedNotationDoes) {
    const char* const balances[] = {"0.125",
                                    "0.375",
                                    "2.675",
                                    "1.005",
                                    "0.005",
                                    "-0.001",
                                    "-0",
                                    "9.995",
                                    "99999.995",
                                    "4.35",
                                    "1e22",
                                    "1e300",
                                    "-1.7976931348623157e308",
                                    "4.9e-324",
                                    "123456789012345678"};
    std::string file, rows;
    char line[400];
    int account = 1;
    for (const char* balance : balances) {
        file += std::to_string(account) + " B " + balance + "\n";
        std::snprintf(line, sizeof line, "%-10d%-13s%7.2f\n", account, "B", std::strtod(balance, nullptr));
        rows += line;
        ++account;
    }
    harness::Dir dir;
    dir.write("clients.dat", file);
    const auto o = harness::run("balancelist", dir, "");
    EXPECT_EQ(o.status, 0);
    EXPECT_OUTPUT(o.out, header + rows + closing);
}

// On a terminal each row is shown as soon as it is made, not held until the
// table is done: a run killed at the read that finds the end of the file
// has shown every row already.
TEST(balancelist, EachRowReachesATerminalAsItIsMade) {
    HARNESS_NEEDS_LINUX("a pseudo-terminal and strace");
    if (!harness::strace_usable()) GTEST_SKIP() << "strace is missing or cannot trace here";
    harness::Dir dir;
    dir.write("clients.dat", "305 Elena 78.5\n412 Petar -3.1\n7 Margarita 12345.678\n");
    const harness::Pty::UnderStrace killed_at_the_end{
        {"-P", (dir / "clients.dat").string(), "-e", "trace=read", "-e", "inject=read:signal=SIGKILL:when=2"}};
    harness::Pty pty(killed_at_the_end, "balancelist", dir);
    const auto o = pty.wait();
    EXPECT_EQ(o.signal, SIGKILL);
    EXPECT_OUTPUT(o.out,
                  "Account   Name         Balance\r\n"
                  "305       Elena          78.50\r\n"
                  "412       Petar          -3.10\r\n"
                  "7         Margarita    12345.68\r\n");
}

// A long file streams through whole, row for row.
TEST(balancelist, LongFileIsListedWhole) {
    std::string file, rows;
    char line[96];
    for (int i = 0; i < 200000; ++i) {
        const int account = i * 7 - 50000;
        const double balance = (i % 2 ? -1 : 1) * (i * 1.25);
        std::snprintf(line, sizeof line, "%d Client%d %.2f\n", account, i, balance);
        file += line;
        char name[16];
        std::snprintf(name, sizeof name, "Client%d", i);
        std::snprintf(line, sizeof line, "%-10d%-13s%7.2f\n", account, name, balance);
        rows += line;
    }
    harness::Dir dir;
    dir.write("clients.dat", file);
    const auto o = harness::run("balancelist", dir, "", {}, std::chrono::seconds(300));
    EXPECT_FALSE(o.timed_out);
    EXPECT_EQ(o.status, 0);
    EXPECT_TRUE(o.out == header + rows + closing) << "output of " << o.out.size() << " bytes differs";
}

}  // namespace
