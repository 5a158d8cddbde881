// A standard input that cannot be read is told as "PROGRAM: standard input:
// REASON"; the program takes its closing road as at the end of input,
// keeps all it stored, and ends with status 1. A directory, from the start;
// and an I/O error (EIO) after part of a session.
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "stress/spawn.hpp"
#include "stress/stress.hpp"

namespace {

using namespace stress;

class StandardInput : public ::testing::TestWithParam<std::string> {};

// Two parts share one test. The directory part runs for each program; the part with the I/O error
// needs an entry in `parts`, so tunemenu, which has none, returns after the first.
TEST_P(StandardInput, UnreadableStandardInput) {
    const Program& p = program(GetParam());
    {
        SCOPED_TRACE("a directory");
        harness::Dir dir, empty_input;
        // A run with empty input in a directory of its own gives the reference: the output and
        // files that the failed read must match.
        const auto expected = harness::run(p.name, empty_input, "", {}, run_bound);
        const int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        Piped program(p.name, dir, fd);
        ::close(fd);
        const auto o = program.wait(run_bound);
        // With false, status 0 and 1 both pass here; the exact status is the next check's
        // business.
        EXPECT_EQ(check_end(o, false), "") << p.name;
        EXPECT_EQ(o.status, 1) << p.name;
        EXPECT_EQ(o.err, p.name + ": standard input: Is a directory\n");
        EXPECT_TRUE(o.out == expected.out) << p.name << ": not the closing road of the end of input:\n"
                                           << escaped(o.out, 2000) << "\ninstead of\n"
                                           << escaped(expected.out, 2000);
        for (const auto& f : p.files)
            EXPECT_TRUE(snapshot(dir, f.name) == snapshot(empty_input, f.name)) << p.name << ": \"" << f.name << "\"";
    }
    struct Part {
        std::string typed;
        std::string file, stored;
    };
    const std::string tourist = harness::cp1251(" Иван Петров, България, 3 нощувки по  50 лева.\n");
    // For the staff programs `stored` is one whole record: "ann" and 17 zeros fill the 20-byte
    // name, and le32(20) brings it to 24 bytes.
    const std::map<std::string, Part> parts = {
        {"staffbook", {"1\nann\n20\n", "test13.dat", std::string("ann") + std::string(17, '\0') + harness::le32(20)}},
        {"staffbook2", {"1\nann\n20\n", "tes13.dat", std::string("ann") + std::string(17, '\0') + harness::le32(20)}},
        {"flightdesk", {"1\n1\nMon\nAnn\nF1\n1\n2\n3\n4\n", "poleti.txt", ""}},
        {"guestbook",
         {"1\n1\nИван\nПетров\nБългария\n3\n50\n", "text.txt", harness::cp1251("Въведени туристи.\n") + tourist}},
        {"linejot", {"a\n", "symbol.txt", "a\n" + harness::cp1251("\n Добавяне на 2 стринга във файла: \n")}},
        {"charpatch", {"abcde\n", "replace.txt", "abcde"}},
    };
    const auto part = parts.find(p.name);
    if (part == parts.end()) return;
    if (!harness::strace_usable()) GTEST_SKIP() << "strace is missing or cannot trace here";
    SCOPED_TRACE("an I/O error at the second read");
    const Part& c = part->second;
    harness::Dir dir;
    // The typed part goes through a named file, not a pipe, because strace's -P picks the reads to
    // fail by path.
    dir.write(".input", c.typed);
    const int fd = ::open((dir / ".input").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // strace fails the second read of standard input (its file): the first
    // has all the typed part. A tracer leaves no room for the leak checker.
    std::vector<std::string> args = {"-f", "-qq",
                                     "-o", "/dev/null",
                                     "-P", (dir / ".input").string(),
                                     "-e", "trace=read",
                                     "-e", "inject=read:error=EIO:when=2"};
    // The program's own command words must follow the strace options, since strace takes the first
    // word that is no option as the program to run.
    for (const auto& word : harness::command(harness::program(p.name))) args.push_back(word);
    // Options already set are kept in front: "a=1" becomes "a=1:detect_leaks=0".
    const char* options = std::getenv("ASAN_OPTIONS");
    const harness::Env env = {
        {"ASAN_OPTIONS", std::string(options && *options ? std::string(options) + ":" : "") + "detect_leaks=0"}};
    Piped program("/usr/bin/strace", dir, fd, env, args);
    ::close(fd);
    const auto o = program.wait(run_bound);
    EXPECT_EQ(check_end(o, false), "") << p.name;
    // strace ends with the status of the program it traces, so this still judges the program.
    EXPECT_EQ(o.status, 1) << p.name;
    // An exact match is possible because -qq and -o /dev/null keep strace's own lines out of
    // standard error.
    EXPECT_EQ(o.err, p.name + ": standard input: Input/output error\n");
    const std::string file = dir.read(c.file).value_or("");
    // `stored` is empty for this program, so the size alone is checked: 580 bytes are one record
    // of airport_format.
    if (p.name == "flightdesk") {
        EXPECT_EQ(file.size(), 580u) << p.name << ": the flight stored is gone";
    } else {
        EXPECT_EQ(escaped(file), escaped(c.stored)) << p.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, StandardInput,
                         ::testing::ValuesIn(built_among({"guestbook", "staffbook", "staffbook2", "flightdesk",
                                                          "tunemenu", "linejot", "charpatch"})),
                         program_test_name);
// The list above is empty when none of these programs is built, and GoogleTest would otherwise
// report the suite as a failure.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(StandardInput);

}  // namespace
