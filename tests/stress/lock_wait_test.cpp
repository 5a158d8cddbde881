// A record file replaced (renamed over) while a program waits for its lock:
// the program must notice, once the lock is its own, that what it locked is
// no longer the file under the name, and write to the file under the name.
// The test holds the lock itself, sees the program wait on it (in
// /proc/locks), renames another file over the name, then lets go.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "stress/spawn.hpp"
#include "stress/stress.hpp"

namespace {

using namespace stress;

// True when some process waits in /proc/locks for a lock on the file with
// inode `inode` (a line "N: -> FLOCK ... MAJ:MIN:INODE ...").
bool someone_waits_on(ino_t inode) {
    std::ifstream locks("/proc/locks");
    const std::string tail = ":" + std::to_string(inode) + " ";
    for (std::string line; std::getline(locks, line);)
        if (line.find("->") != std::string::npos && line.find(tail) != std::string::npos) return true;
    return false;
}

class LockWait : public ::testing::TestWithParam<std::string> {};

TEST_P(LockWait, FileReplacedWhileTheProgramWaitsForTheLock) {
    HARNESS_NEEDS_LINUX("/proc/locks");
    namespace fs = std::filesystem;
    struct Case {
        std::string what, file, before;
        std::string typed, ready;  // typed before the lock is taken, and shown then
        std::string last;          // typed then: the program now asks for the lock
        std::string replacement, rest, after;
    };
    const std::string name = GetParam();
    std::vector<Case> cases;
    if (name == "flightdesk") {
        cases.push_back({"a batch", "poleti.txt", flight("A0", "Ann"), "1\n1\nMon\nAnn\nC0\n1\n2\n3\n",
                         "Second class ticket price: $ ", "4\n", flight("B0", "Ann"), "4\n",
                         flight("B0", "Ann") + flight("C0", "Ann")});
    } else {
        const std::string file = name == "staffbook" ? "test13.dat" : "tes13.dat";
        const std::string people = person("Ann", 40) + person("Bob", 20);
        cases.push_back({"an append", file, people, "1\nCid\n", "enter the age of Cid: ", "3\n", person("Dan", 50),
                         "6\n", person("Dan", 50) + person("Cid", 3)});
        cases.push_back({"a change, the file replaced by a copy", file, people, "5\nBob\nZed\n",
                         "Enter new age:", "1\n", people, "6\n", person("Ann", 40) + person("Zed", 1)});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(name + ": " + c.what);
        harness::Dir dir;
        dir.write(c.file, c.before);
        const fs::path path = dir / c.file;
        Piped program(name, dir);
        program.send(c.typed);
        ASSERT_TRUE(program.expect(c.ready)) << "never got to \"" << c.ready << "\"";
        const int held = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(held, 0);
        ASSERT_EQ(::flock(held, LOCK_EX), 0);
        struct stat st {};
        ASSERT_EQ(::fstat(held, &st), 0);
        program.send(c.last);
        // The program waits for the lock: nothing else ends this loop but
        // that, or the program's end (which the run's bound catches too).
        const auto until = std::chrono::steady_clock::now() + run_bound;
        while (!someone_waits_on(st.st_ino) && std::chrono::steady_clock::now() < until) ::usleep(10000);
        ASSERT_TRUE(someone_waits_on(st.st_ino)) << "the program never waited for the lock";
        fs::create_hard_link(path, dir / (c.file + ".held"));
        dir.write(c.file + ".new", c.replacement);
        fs::rename(dir / (c.file + ".new"), path);
        ::flock(held, LOCK_UN);
        ::close(held);
        program.send(c.rest);
        const auto o = program.wait(run_bound);
        EXPECT_EQ(check_end(o, false), "");
        EXPECT_EQ(o.err, "");
        EXPECT_EQ(escaped(dir.read(c.file).value_or(""), 2000), escaped(c.after, 2000));
        EXPECT_EQ(escaped(dir.read(c.file + ".held").value_or(""), 2000), escaped(c.before, 2000))
            << "the file replaced was written to";
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, LockWait,
                         ::testing::ValuesIn(built_among({"staffbook", "staffbook2", "flightdesk"})),
                         program_test_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(LockWait);

}  // namespace
