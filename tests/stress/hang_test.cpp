// Hangs: nothing another program does to a data file, or to a program's
// reader, keeps a program waiting for ever. A FIFO put under the data file's
// name between the program's check of the name and its open is refused with
// the operation's open message, as a FIFO there from the start is. A listing
// whose output nobody reads, or which is stopped with SIGSTOP, holds no
// other copy's append back.
//
// The moments are made with strace and read off /proc, never waited for:
// the open is held at its entry (strace's delay_enter) while the test puts
// the FIFO in; the listing is seen blocked in its write to standard output.
// The bound on each run is a hang detector, not a measure of speed.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "stress/spawn.hpp"
#include "stress/stress.hpp"

namespace {

using namespace stress;
namespace fs = std::filesystem;

// A process as /proc shows it: its state letter, and the call it is in
// with its arguments (no call: -1).
struct Seen {
    char state = '?';
    long call = -1;
    std::vector<unsigned long> args;
};

Seen seen(int pid) {
    Seen s;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close != std::string::npos && close + 2 < line.size()) s.state = line[close + 2];
    std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
    std::string first;
    if (syscall >> first && first != "running") {
        s.call = std::strtol(first.c_str(), nullptr, 10);
        for (std::string a; syscall >> a;) s.args.push_back(std::strtoul(a.c_str(), nullptr, 16));
    }
    return s;
}

// The NUL-terminated text at `address` in the memory of process `pid`.
std::string text_at(int pid, unsigned long address) {
    const int fd = open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char text[256] = {};
    const ssize_t got = pread(fd, text, sizeof text - 1, static_cast<off_t>(address));
    ::close(fd);
    return got > 0 ? std::string(text) : std::string();
}

// The process of the built `program` that works in `dir`; -1 when there is
// none.
int process_in(const harness::Dir& dir, const std::string& program) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const int pid = std::stoi(name);
        std::error_code link_ec;
        if (fs::read_symlink(e.path() / "cwd", link_ec) != dir.path()) continue;
        if (harness::runs(pid, program)) return pid;
    }
    return -1;
}

// Waits until `program`, working in `dir`, is as `wanted` says; its process
// id, or -1 when that did not come within the bound (or it ended).
int wait_until(const harness::Dir& dir, const std::string& program, const std::function<bool(int, const Seen&)>& wanted,
               std::chrono::seconds bound = run_bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < deadline) {
        const int pid = process_in(dir, program);
        if (pid > 0 && wanted(pid, seen(pid))) return pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return -1;
}

// Standard error without strace's own words.
std::string program_err(const std::string& err) {
    std::istringstream lines(err);
    std::string out;
    for (std::string l; std::getline(lines, l);)
        if (l.find("strace: ") == std::string::npos) out += l + "\n";
    return out;
}

const char* data_file(const std::string& program) {
    if (program == "staffbook") return "test13.dat";
    if (program == "staffbook2") return "tes13.dat";
    if (program == "balancelist") return "clients.dat";
    return "poleti.txt";
}

class Hang : public ::testing::TestWithParam<std::string> {};

// A FIFO renamed over the data file while the program's open of it is held
// at its entry, after every check the program made of the name: the
// program says what it says of a FIFO there from the start, and goes on or
// ends as it does then.
TEST_P(Hang, FifoPutUnderTheNameBeforeItsOpen) {
    HARNESS_NEEDS_LINUX("a FIFO and strace");
    if (!harness::emulator().empty())
        GTEST_SKIP() << "under " << harness::emulator() << " the open seen is the emulator's; run natively";
    if (!harness::strace_usable()) GTEST_SKIP() << "strace is missing or cannot trace here";
    const std::string program = GetParam();
    const std::string file = data_file(program);
    struct Case {
        std::string what, input, content;
    };
    std::vector<Case> cases;
    if (program == "flightdesk") {
        const std::string flights = flight(1) + flight(2);
        cases = {{"the list", "2\n4\n", flights},
                 {"the search", "3\nPilot\n4\n", flights},
                 {"a batch", "1\n1\nMon\nPilot\nF3\n1\n2\n3\n4\n4\n", flights}};
    } else if (program == "balancelist") {
        cases = {{"the table", "", "100 Ann 24.5\n200 Bob -3\n"}};
    } else {
        const std::string people = person("ann", 20) + person("bob", 31);
        cases = {{"the list", "2\n6\n", people},
                 {"a record by number", "3\n1\n6\n", people},
                 {"the persons under 30", "4\n6\n", people},
                 {"an append", "1\ncid\n40\n6\n", people},
                 {"a change", "5\nann\nzed\n21\n6\n", people}};
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(program + ": " + c.what);
        // What the program does with a FIFO there from the start.
        harness::Dir fifo_dir;
        ASSERT_EQ(mkfifo((fifo_dir / file).c_str(), 0644), 0);
        const auto expected = harness::run(program, fifo_dir, c.input, {}, run_bound);
        ASSERT_FALSE(expected.timed_out) << "a FIFO there from the start hangs the program";
        // The open held for a second (then longer, should the test have
        // been too slow to put the FIFO in meanwhile).
        bool swapped = false;
        for (long delay_us = 1000000; !swapped && delay_us <= 16000000; delay_us *= 4) {
            harness::Dir dir;
            dir.write(file, c.content);
            std::vector<std::string> args = {"-f", "-qq",
                                             "-o", "/dev/null",
                                             "-P", file,
                                             "-e", "trace=openat",
                                             "-e", "inject=openat:delay_enter=" + std::to_string(delay_us) + ":when=1"};
            for (const auto& word : harness::command(harness::program(program))) args.push_back(word);
            Piped traced("/usr/bin/strace", dir, -1, harness::under_tracer(), args);
            traced.send(c.input);
            traced.close_input();
            auto held_at_open = [&](int pid, const Seen& s) {
                return s.state == 't' && s.call == SYS_openat && s.args.size() > 1 && text_at(pid, s.args[1]) == file;
            };
            const int pid = wait_until(dir, program, held_at_open);
            ASSERT_GT(pid, 0) << "the program never opened " << file;
            const Seen before = seen(pid);
            ASSERT_EQ(mkfifo((dir / ".fifo").c_str(), 0644), 0);
            ASSERT_EQ(std::rename((dir / ".fifo").c_str(), (dir / file).c_str()), 0);
            const Seen after = seen(pid);
            // Still held at the same entry: the open comes after the swap.
            swapped = after.state == 't' && after.call == before.call && after.args == before.args;
            const auto o = traced.wait(run_bound);
            if (!swapped) continue;
            ASSERT_FALSE(o.timed_out) << "the program hung on the FIFO";
            EXPECT_EQ(o.out, expected.out);
            EXPECT_EQ(program_err(o.err), expected.err);
            EXPECT_EQ(o.status, expected.status);
            EXPECT_EQ(o.signal, 0);
        }
        EXPECT_TRUE(swapped) << "the FIFO never went in while the open was held";
    }
}

// What a listing and an append are typed as, and a data file large enough
// that its listing fills a pipe many times over.
struct Lister {
    std::string listing, append, appended;
    std::string content;
};

Lister lister_of(const std::string& program) {
    Lister l;
    if (program == "flightdesk") {
        for (int k = 0; k < 2000; ++k) l.content += flight(k);
        l.listing = "2\n";
        l.append = "1\n1\nMon\nPilot\nF9999\n1\n2\n3\n4\n4\n";
        l.appended = flight(9999);
    } else {
        for (int k = 0; k < 40000; ++k) l.content += person("p" + std::to_string(k), k);
        l.listing = "2\n";
        l.append = "1\nann\n33\n6\n";
        l.appended = person("ann", 33);
    }
    return l;
}

// A listing into a pipe that nobody reads, seen blocked in its write to
// standard output; stopped there with SIGSTOP too (`stop`), its pipe then
// read empty. Meanwhile another copy appends, and must be done with it
// within the bound; the listing, read or let go on again, then ends.
void append_beside_a_listing(const std::string& program, bool stop) {
    const Lister l = lister_of(program);
    const std::string file = data_file(program);
    harness::Dir dir;
    dir.write(file, l.content);
    Piped lister(program, dir);
    lister.send(l.listing);
    const int pid = wait_until(dir, program, [](int, const Seen& s) {
        return s.state == 'S' && s.call == SYS_write && !s.args.empty() && s.args[0] == 1;
    });
    ASSERT_GT(pid, 0) << "the listing never filled its pipe";
    if (stop) {
        lister.signal(SIGSTOP);
        ASSERT_GT(wait_until(dir, program, [](int, const Seen& s) { return s.state == 'T'; }), 0)
            << "the listing did not stop";
        // What it wrote before the stop is read: the stop alone holds it.
        lister.expect("not shown by any program", std::chrono::seconds(1));
    }
    const auto appended = harness::run(program, dir, l.append, {}, run_bound);
    EXPECT_FALSE(appended.timed_out) << "the append waited on the listing";
    EXPECT_EQ(appended.status, 0);
    EXPECT_EQ(appended.out.find("Error"), std::string::npos) << escaped(appended.out, 2000);
    EXPECT_TRUE(dir.read(file) == l.content + l.appended) << "the file does not hold the records and the new one";
    if (stop) lister.signal(SIGCONT);
    const auto listed = lister.wait(run_bound);
    EXPECT_FALSE(listed.timed_out);
    EXPECT_EQ(listed.status, 0);
}

TEST_P(Hang, AppendBesideAListingIntoAPipeNobodyReads) {
    HARNESS_NEEDS_LINUX("/proc");
    if (GetParam() == "balancelist") GTEST_SKIP() << "balancelist's file takes no appends";
    if (!harness::emulator().empty())
        GTEST_SKIP() << "under " << harness::emulator() << " the calls seen are the emulator's; run natively";
    append_beside_a_listing(GetParam(), false);
}

TEST_P(Hang, AppendBesideAStoppedListing) {
    HARNESS_NEEDS_LINUX("/proc and SIGSTOP");
    if (GetParam() == "balancelist") GTEST_SKIP() << "balancelist's file takes no appends";
    if (!harness::emulator().empty())
        GTEST_SKIP() << "under " << harness::emulator() << " the calls seen are the emulator's; run natively";
    append_beside_a_listing(GetParam(), true);
}

INSTANTIATE_TEST_SUITE_P(Programs, Hang,
                         ::testing::ValuesIn(built_among({"staffbook", "staffbook2", "flightdesk", "balancelist"})),
                         program_test_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Hang);

}  // namespace
