// Crashes: a program killed with SIGKILL, which nothing can hold off, in the
// middle of a change in place or an append. Whatever the moment, the next
// run of the program finds each record wholly old or wholly new and each
// batch wholly there or wholly absent, shows exactly that, still holds what
// was told as stored, and leaves nothing beside the file.
//
// Two ways to pick the moment: strace kills the program at the Nth use of a
// system call, for every call and every N the operation makes; and, on a
// tmpfs, SIGKILL at random moments while records that lie across a page's
// end are changed, where the kernel stops a write at the page's end.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/vfs.h>

#include "stress/spawn.hpp"
#include "stress/stress.hpp"

namespace {

using namespace stress;

std::string people(int count) {
    std::string out;
    for (int k = 0; k < count; ++k) out += person("p" + std::to_string(k), k);
    return out;
}

std::string typed_flight(const std::string& number) { return "Mon\nPilot\n" + number + "\n1\n2\n3\n4\n"; }

const char* data_file(const std::string& program) {
    return program == "staffbook" ? "test13.dat" : program == "staffbook2" ? "tes13.dat" : "poleti.txt";
}

// The listing a next run makes.
std::string listing_input(const std::string& program) { return program == "flightdesk" ? "2\n4\n" : "2\n6\n"; }

// One session that stores data twice. `states` are what the file may hold
// once the session is over or killed, in order: its bytes before, after
// the first operation, after both. Each operation is set off by the nth
// showing of its prompt (see told).
struct Session {
    std::string what;
    std::string program;
    std::string input;
    std::vector<std::string> states;
    struct Told {
        std::string prompt;
        int nth;
    };
    std::vector<Told> operations;
    int limit_kib = 0;  // a file size limit in KiB (bash's `ulimit -f`), 0 for none
};

std::vector<Session> sessions(const std::string& program) {
    std::vector<Session> out;
    if (program == "staffbook" || program == "staffbook2") {
        // 172 people: the 171st lies across the end of the first page.
        const std::string before = people(172);
        std::string first = before;
        first.replace(24, 24, person("ann", 11));
        std::string both = first;
        both.replace(170 * 24, 24, person("new", 77));
        const std::string typed = "5\np1\nann\n11\n5\np170\nnew\n77\n6\n";
        const std::vector<Session::Told> told = {{"Enter new age:", 1}, {"Enter new age:", 2}};
        out.push_back({"two changes, the second across a page's end", program, typed, {before, first, both}, told});
        // The limit at the page's end: the second change is written in
        // part, refused, and put back.
        out.push_back({"two changes, a file size limit inside the second", program, typed, {before, first}, told, 4});
    }
    if (program == "flightdesk") {
        const std::string before = flight("OLD");
        const std::string first = before + flight("A1");
        const std::string both = first + flight("B1") + flight("B2");
        const std::string typed =
            "1\n1\n" + typed_flight("A1") + "1\n2\n" + typed_flight("B1") + typed_flight("B2") + "4\n";
        const std::vector<Session::Told> told = {{"Second class ticket price: $ ", 1},
                                                 {"Second class ticket price: $ ", 3}};
        out.push_back({"a batch of one, then of two", program, typed, {before, first, both}, told});
        // The limit inside the second batch: it is written in part, refused
        // and cut back.
        out.push_back({"a batch of one, then of two, a file size limit inside the second",
                       program,
                       typed,
                       {before, first},
                       told,
                       2});
    }
    return out;
}

// Runs the session's program under strace with `trace` (its arguments), its
// input from a file and under the session's limit; standard output and
// error are pipes, which no limit cuts.
harness::Outcome traced(const harness::Dir& dir, const Session& s, const std::string& trace) {
    dir.write(".input", s.input);
    std::string line;
    if (s.limit_kib > 0) line += "ulimit -f " + std::to_string(s.limit_kib) + " && ";
    line += "exec strace -f -qq " + trace + " " + harness::shell_command(s.program) + " < .input";
    return harness::run_with_args("/bin/bash", dir, {"-c", line}, "", harness::under_tracer(), run_bound);
}

// Each call the session makes from its first use of the record file on,
// with the first and the last of its uses counted from the program's start
// (as strace's `when` counts them).
struct Uses {
    std::string call;
    int first, last;
};

std::vector<Uses> uses_of_the_file(const Session& s) {
    harness::Dir dir;
    dir.write(data_file(s.program), s.states.front());
    // The trace goes to standard error, a pipe: a file size limit would cut
    // a file of it short.
    const auto o = traced(dir, s, "-o /dev/stderr");
    std::map<std::string, int> seen;
    std::map<std::string, Uses> uses;
    std::vector<std::string> order;
    bool started = false, loaded = false;
    std::istringstream lines(o.err);
    const std::string named = std::string("\"") + data_file(s.program) + "\"";
    for (std::string l; std::getline(lines, l);) {
        // A process id, blanks, the call and its arguments.
        const auto at = l.find_first_not_of(' ', l.find(' '));
        if (l.empty() || l[0] < '0' || l[0] > '9' || at == std::string::npos) continue;
        const auto paren = l.find('(', at);
        if (paren == std::string::npos) continue;
        const std::string call = l.substr(at, paren - at);
        if (call.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") != std::string::npos) continue;
        // The dynamic loader's calls come before the C library sets the main
        // thread up.
        if (call == "set_robust_list") loaded = true;
        if (!loaded) continue;
        const int n = ++seen[call];
        if (!started && l.find(named) != std::string::npos) started = true;
        if (!started) continue;
        if (!uses.count(call)) {
            uses[call] = {call, n, n};
            order.push_back(call);
        }
        uses[call].last = n;
    }
    std::vector<Uses> out;
    for (const auto& call : order) out.push_back(uses[call]);
    return out;
}

// What the program's listing shows of each state, from a plain run.
std::vector<std::string> listings_of(const Session& s) {
    std::vector<std::string> out;
    for (const auto& state : s.states) {
        harness::Dir dir;
        dir.write(data_file(s.program), state);
        out.push_back(harness::run(s.program, dir, listing_input(s.program), {}, run_bound).out);
    }
    return out;
}

// The names in `dir` but the test's own (those starting with a dot).
std::vector<std::string> names_in(const harness::Dir& dir) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = e.path().filename().string();
        if (name[0] != '.') out.push_back(name);
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::size_t record_size(const std::string& program) { return program == "flightdesk" ? 580 : 24; }

// How `file` differs from each of `states`: its length, and the first record
// that is neither as it was nor as it was to become.
std::string unlike(const std::string& file, const std::vector<std::string>& states, std::size_t size) {
    std::string out = "the file holds " + std::to_string(file.size()) + " bytes (";
    std::vector<std::size_t> sizes;
    for (const auto& state : states)
        if (std::find(sizes.begin(), sizes.end(), state.size()) == sizes.end()) sizes.push_back(state.size());
    for (std::size_t size_was : sizes) out += (size_was == sizes.front() ? "" : " or ") + std::to_string(size_was);
    out += " expected)";
    for (std::size_t at = 0; at < file.size(); at += size) {
        const std::string record = file.substr(at, size);
        const bool known = std::any_of(states.begin(), states.end(), [&](const std::string& state) {
            return state.size() > at && state.compare(at, size, record) == 0;
        });
        if (!known)
            return out + "; record " + std::to_string(at / size + 1) +
                   " is neither old nor new: " + escaped(record, 48);
    }
    return out;
}

// What the program said of the operation set off after the nth `prompt`
// in `shown`, the last thing it shows before the operation: whatever it
// shows after that comes after the operation. Failed when that holds an
// error before the prompt comes again, stored when it holds anything else,
// nothing when it is empty (killed before, or before its output left it).
enum class Told { nothing, stored, failed };
Told told(const std::string& shown, const std::string& prompt, int nth) {
    std::size_t at = std::string::npos;
    for (int i = 0; i < nth; ++i) {
        at = shown.find(prompt, at == std::string::npos ? 0 : at + 1);
        if (at == std::string::npos) return Told::nothing;
    }
    const std::size_t from = at + prompt.size();
    const std::string after = shown.substr(from, shown.find(prompt, from) - from);
    if (after.find("Error") != std::string::npos) return Told::failed;
    return after.empty() ? Told::nothing : Told::stored;
}

// After a run that ended or was killed (`shown`: its standard output), the
// next run's listing: empty when all is well, else what is wrong.
std::string next_run_faults(const harness::Dir& dir, const Session& s, const std::string& shown,
                            const std::vector<std::string>& listings) {
    const std::string file = data_file(s.program);
    const auto next = harness::run(s.program, dir, listing_input(s.program), {}, run_bound);
    if (next.timed_out) return "the next run hung";
    if (next.signal != 0 || next.status != 0)
        return "the next run ended with status " + std::to_string(next.status) + ", signal " +
               std::to_string(next.signal) + ": " + escaped(next.err);
    const std::string after = dir.read(file).value_or("");
    const auto state = std::find(s.states.begin(), s.states.end(), after);
    if (state == s.states.end()) return "after the next run, " + unlike(after, s.states, record_size(s.program));
    const auto k = static_cast<std::size_t>(state - s.states.begin());
    if (next.out != listings[k]) return "the next run's listing is not that of the file: " + escaped(next.out, 3000);
    const auto names = names_in(dir);
    if (names != std::vector<std::string>{file}) {
        std::string list;
        for (const auto& n : names) list += " " + n;
        return "the next run left beside the file:" + list;
    }
    // What was told as stored is there; what was told as failed is not.
    for (std::size_t op = 0; op < s.operations.size(); ++op) {
        const Told t = told(shown, s.operations[op].prompt, s.operations[op].nth);
        if (t == Told::stored && k < op + 1)
            return "operation " + std::to_string(op + 1) + " was told as stored and is gone";
        if (t == Told::failed && k > op)
            return "operation " + std::to_string(op + 1) + " was told as failed and is there";
    }
    return {};
}

class Crash : public ::testing::TestWithParam<std::string> {};

// SIGKILL at every use of every call the session makes once it first names
// the record file, then the next run. Under a file size limit inside the
// second operation its write takes two calls, the first cut at the limit,
// as the kernel cuts a write at a page's end when a fatal signal comes:
// a kill between them leaves the record or the batch in part.
TEST_P(Crash, KillAtEachSystemCall) {
#ifdef FILEWORKS_SANITIZED
    GTEST_SKIP() << "the sanitizers' own calls would be killed at too; run under the default preset";
#endif
    HARNESS_NEEDS_LINUX("system calls killed at through strace");
    if (!harness::emulator().empty())
        GTEST_SKIP() << "the emulator's own calls (" << harness::emulator() << ") would be killed at too; run natively";
    if (!harness::strace_usable()) GTEST_SKIP() << "strace is missing or cannot trace here";
    for (const Session& s : sessions(GetParam())) {
        SCOPED_TRACE(s.program + ": " + s.what);
        const auto listings = listings_of(s);
        const auto uses = uses_of_the_file(s);
        ASSERT_FALSE(uses.empty()) << "the session never names " << data_file(s.program);
        int kills = 0, told_stored = 0, failures = 0;
        for (const auto& [call, first, last] : uses) {
            for (int n = first; n <= last && failures < 5; ++n) {
                harness::Dir dir;
                dir.write(data_file(s.program), s.states.front());
                const auto o = traced(dir, s,
                                      "-o /dev/null -e trace=" + call + " -e inject=" + call +
                                          ":signal=SIGKILL:when=" + std::to_string(n));
                const std::string where = call + " call " + std::to_string(n);
                if (o.timed_out) {
                    ++failures;
                    ADD_FAILURE() << where << ": the killed run hung";
                    continue;
                }
                if (o.signal == SIGKILL) ++kills;
                for (const auto& op : s.operations)
                    if (told(o.out, op.prompt, op.nth) == Told::stored) ++told_stored;
                const std::string fault = next_run_faults(dir, s, o.out, listings);
                if (!fault.empty()) {
                    ++failures;
                    ADD_FAILURE() << "SIGKILL at " << where << ": " << fault;
                }
            }
        }
        EXPECT_GT(kills, 0) << "no run was killed";
        std::printf("%s, %s: %d calls killed at, %d operations told as stored before the kill\n", s.program.c_str(),
                    s.what.c_str(), kills, told_stored);
    }
}

// Whether `path` lies on a tmpfs, where nothing below the page cache makes a
// record whole.
bool on_tmpfs(const std::filesystem::path& path) {
    struct statfs st {};
    constexpr long tmpfs_magic = 0x01021994;
    return statfs(path.c_str(), &st) == 0 && static_cast<long>(st.f_type) == tmpfs_magic;
}

// The records of a file of 1 MiB that lie across the end of a page of 4 KiB
// (170 of them), changed in one run on a tmpfs, four times over: they share
// a name (x0, then x1, ...), so that one scan of the file changes them all,
// one after the other, and each time their age is the number of the pass.
// SIGKILL comes at a random moment up to 7 ms after the program has its
// input, about the time the changes take here; then the next run lists the
// persons under 30, which only the changed records are. A bounded number of
// runs, and no bound on any time: on a slower machine the kills land among
// fewer of the changes.
TEST_P(Crash, ChangesAcrossPagesKilledOnATmpfs) {
    HARNESS_NEEDS_LINUX("a tmpfs at /dev/shm");
    const std::string program = GetParam();
    if (program == "flightdesk") GTEST_SKIP() << "flightdesk changes no record in place";
    if (!on_tmpfs("/dev/shm")) GTEST_SKIP() << "no tmpfs at /dev/shm to write on";
    using Clock = std::chrono::steady_clock;
    const std::string file = data_file(program);
    constexpr int count = (1 << 20) / 24;
    constexpr int passes = 4;
    std::string before;
    std::vector<int> crossing;
    for (int k = 0; k < count; ++k) {
        const bool across = (k * 24) / 4096 != (k * 24 + 23) / 4096;
        if (across) crossing.push_back(k);
        // The old ages are 30 and over.
        before += person(across ? "x0" : "p" + std::to_string(k), 1000 + k);
    }
    std::string typed;
    for (int pass = 1; pass <= passes; ++pass) {
        typed += "5\nx" + std::to_string(pass - 1) + "\n";
        for (std::size_t i = 0; i < crossing.size(); ++i)
            typed += "x" + std::to_string(pass) + "\n" + std::to_string(pass) + "\n";
    }
    typed += "6\n";
    Rng rng(seed());
    // Under the sanitizers or an emulator each run is slower, and there for
    // the checks of each path rather than for the rare torn write.
#ifdef FILEWORKS_SANITIZED
    const bool slower = true;
#else
    const bool slower = !harness::emulator().empty();
#endif
    const int runs = stress::runs(slower ? 150 : 500);
    int among = 0, failures = 0, done = 0;
    for (int run = 0; run < runs && failures < 3; ++run, ++done) {
        harness::Dir dir("/dev/shm");
        dir.write(file, before);
        Piped killed(program, dir);
        ASSERT_TRUE(killed.expect("from  1 to 6: ")) << "run " << run << ": the menu never came";
        killed.send(typed);
        const auto until = Clock::now() + std::chrono::microseconds(rng.below(7001));
        while (Clock::now() < until) {
        }
        killed.signal(SIGKILL);
        const auto o = killed.wait(run_bound);
        ASSERT_FALSE(o.timed_out) << "run " << run << ": hung";
        const auto next = harness::run(program, dir, "4\n6\n", {}, run_bound);
        ASSERT_FALSE(next.timed_out) << "run " << run << ": the next run hung";
        EXPECT_EQ(next.status, 0) << "run " << run << ": the next run: " << escaped(next.err);
        const std::string now = dir.read(file).value_or("");
        std::string fault;
        if (now.size() != before.size()) fault = "the file holds " + std::to_string(now.size()) + " bytes";
        // Each record as it was before or after one of the passes; those
        // changed are the persons under 30 the next run lists.
        std::string listed;
        std::vector<int> passes_seen;
        for (int k : crossing) {
            if (!fault.empty()) break;
            const auto at = static_cast<std::size_t>(k) * 24;
            const std::string record = now.substr(at, 24);
            int version = -1;
            for (int pass = 0; pass <= passes && version < 0; ++pass)
                if (record == person("x" + std::to_string(pass), pass == 0 ? 1000 + k : pass)) version = pass;
            if (version < 0) {
                fault = "record " + std::to_string(k + 1) + " (across the page end at byte " +
                        std::to_string((at + 23) / 4096 * 4096) + ") is none of its versions: " + escaped(record, 48);
            } else if (version > 0) {
                listed += " Name: x" + std::to_string(version) + "\n Age: " + std::to_string(version) + "\n";
            }
            if (std::find(passes_seen.begin(), passes_seen.end(), version) == passes_seen.end())
                passes_seen.push_back(version);
        }
        if (fault.empty() && now.compare(0, std::string::npos, before, 0, std::string::npos) != 0) {
            for (int k = 0; k < count && fault.empty(); ++k) {
                const auto at = static_cast<std::size_t>(k) * 24;
                const bool across = std::binary_search(crossing.begin(), crossing.end(), k);
                if (!across && now.compare(at, 24, before, at, 24) != 0)
                    fault = "record " + std::to_string(k + 1) + ", never changed, now holds " +
                            escaped(now.substr(at, 24), 48);
            }
        }
        if (fault.empty() && next.out.find(listed) == std::string::npos)
            fault = "the next run's list of persons under 30 is not that of the changed records in the file";
        if (!fault.empty()) {
            ++failures;
            ADD_FAILURE() << "run " << run << ": " << fault;
        }
        if (passes_seen.size() > 1) ++among;
    }
    std::printf("%s: %d of %d kills came among the changes\n", program.c_str(), among, done);
}

INSTANTIATE_TEST_SUITE_P(Programs, Crash, ::testing::ValuesIn(built_among({"staffbook", "staffbook2", "flightdesk"})),
                         program_test_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Crash);

}  // namespace
