// System calls that fail: a session of each record program and of linejot
// runs under strace, which makes one call fail (an error, or SIGKILL at that
// call) at its Nth use, for every N the session makes of that call. After
// each run the record file lies on the record grid (or is untouched), every
// record stored before is there byte for byte (a record changed in place
// wholly old or wholly new), every record and change the program went on
// from is in the file, no change it called failed is, and the run ended by
// itself with status 0 or 1 (or by the SIGKILL it was sent).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "stress/stress.hpp"

namespace {

using namespace stress;

const char* const calls[] = {"write", "writev",    "pwrite64", "read",       "pread64",   "openat", "close",
                             "flock", "ftruncate", "fstat",    "newfstatat", "fdatasync", "fsync"};
const char* const faults[] = {"error=ENOSPC", "error=EIO",    "error=EINTR",
                              "error=ENOLCK", "error=EACCES", "signal=SIGKILL"};

std::string quoted(const std::string& s) { return "'" + s + "'"; }

struct Traced {
    std::string out, err;
    int status = -1;  // 124: it hung; 128 + N: ended by signal N
};

std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs `name` in `dir` on `input`; `inject` is strace's injection, empty
// for a plain run, or with "count" set it counts the calls instead.
Traced run(const harness::Dir& dir, const std::string& name, const std::string& input, const std::string& trace) {
    dir.write(".input", input);
    std::string env = "env -i PATH=/usr/bin:/bin LC_ALL=C.UTF-8 TERM=dumb FILEWORKS_WAIT_SCALE=0 ";
    const std::string line = "cd " + quoted(dir.path().string()) + " && " + env + "timeout 20 strace -f -qq " + trace +
                             " " + harness::shell_command(name) + " < .input > .out 2> .err; echo $? > .status";
    Traced r;
    if (std::system(line.c_str()) != 0) return r;
    r.out = slurp(dir / ".out");
    r.err = slurp(dir / ".err");
    r.status = std::atoi(slurp(dir / ".status").c_str());
    return r;
}

// For each call, the first and last use a plain session makes of it once the
// program runs: the dynamic loader's own calls, before the C library sets
// the main thread up, are not the program's.
struct Uses {
    std::string call;
    int first, last;
};
std::vector<Uses> call_uses(const harness::Dir& dir, const std::string& name, const std::string& input) {
    std::vector<Uses> uses;
    for (const char* call : calls) {
        run(dir, name, input, std::string("-o .trace -e trace=set_robust_list,") + call);
        std::ifstream trace(dir / ".trace");
        int n = 0, loader = 0;
        // Each line is a process id, blanks and the call.
        auto is = [](const std::string& line, const std::string& what) {
            const auto at = line.find_first_not_of(' ', line.find(' '));
            return at != std::string::npos && line.compare(at, what.size() + 1, what + "(") == 0;
        };
        for (std::string l; std::getline(trace, l);) {
            if (is(l, "set_robust_list")) loader = n;
            if (is(l, call)) ++n;
        }
        uses.push_back({call, loader + 1, n});
    }
    return uses;
}

struct Session {
    const char* program;
    const char* file;
    std::size_t record_size;  // 0: a text file
    std::string before;       // the file before the run
    std::string input;
    // For each record the session appends: the text the program writes just
    // before storing it, and the record's bytes.
    std::vector<std::pair<std::string, std::string>> appends;
    const char* went_on;  // what follows a stored record
    // A record the session changes in place: its number from 0, the text the
    // program writes just before storing it, and its new bytes.
    struct Change {
        std::size_t index;
        std::string asked;
        std::string record;
    };
    std::vector<Change> changes = {};
};

std::string person(const std::string& name, int age) {
    std::string r(name);
    r.resize(20, '\0');
    for (int i = 0; i < 4; ++i) r += static_cast<char>(static_cast<unsigned>(age) >> (8 * i) & 0xFF);
    return r;
}

std::string flight(const std::string& day, const std::string& pilot, const std::string& number, int p1, int p2) {
    std::string r(580, '\0');
    r.replace(0, day.size(), day);
    r.replace(10, number.size(), number);
    r.replace(40, pilot.size(), pilot);
    r.replace(70, 2, "10");
    r.replace(320, 2, "20");
    for (int i = 0; i < 4; ++i) {
        r[572 + i] = static_cast<char>(static_cast<unsigned>(p1) >> (8 * i) & 0xFF);
        r[576 + i] = static_cast<char>(static_cast<unsigned>(p2) >> (8 * i) & 0xFF);
    }
    return r;
}

std::vector<Session> sessions() {
    const std::string staff = person("old", 40) + person("older", 50);
    const std::string staff_input = "1\nann 20\n2\n1\nbob 31\n3\n2\n4\n6\n";
    std::vector<Session> all;
    for (const char* tail : {"", "partial..."}) {
        all.push_back({"staffbook",
                       "test13.dat",
                       24,
                       staff + tail,
                       staff_input,
                       {{"enter the age of ann: ", person("ann", 20)}, {"enter the age of bob: ", person("bob", 31)}},
                       "\n*******************  MENU"});
        all.push_back({"staffbook2",
                       "tes13.dat",
                       24,
                       staff + tail,
                       staff_input,
                       {{"enter the age of ann: ", person("ann", 20)}, {"enter the age of bob: ", person("bob", 31)}},
                       "\n*******************  MENU"});
    }
    // A change in place, then an append and a listing: the changed record is
    // wholly new or wholly old, and new when the program went on as stored.
    for (const char* tail : {"", "partial..."}) {
        for (const char* program : {"staffbook", "staffbook2"}) {
            all.push_back({program,
                           program == std::string("staffbook") ? "test13.dat" : "tes13.dat",
                           24,
                           staff + tail,
                           "5\nolder\nnew\n33\n1\nann 20\n2\n6\n",
                           {{"enter the age of ann: ", person("ann", 20)}},
                           "\n*******************  MENU",
                           {{1, "Enter new age:", person("new", 33)}}});
        }
    }
    const std::string flights = flight("Mon", "Old Pilot", "OP1", 5, 6);
    all.push_back({"flightdesk",
                   "poleti.txt",
                   580,
                   flights,
                   "1\n1\nTue\nNew Pilot\nNP2\n10\n20\n100\n200\n2\n3\nNew\n4\n",
                   {{"Second class ticket price: $ ", flight("Tue", "New Pilot", "NP2", 100, 200)}},
                   "\n *** Quelmo"});
    all.push_back({"linejot", "symbol.txt", 0, "", "first line\nsecond\n$\nthird\nfourth\n", {}, ""});
    return all;
}

// Empty when the run and the file are sound, else what is wrong.
std::string check(const Session& s, const Traced& r, const std::string& after, bool killed_on_purpose) {
    if (r.status == 124) return "hung";
    const bool by_kill = r.status == 128 + 9;
    if (!(r.status == 0 || r.status == 1 || (by_kill && killed_on_purpose)))
        return "status " + std::to_string(r.status) + ", stderr: " + escaped(r.err);
    if (s.record_size == 0) {
        // linejot: what it showed as the file's content is what the file held.
        const std::string heading = "Съдържанието на файла е: \n";
        const std::string next_prompt = "\nВъведете стринг";
        const auto at = r.out.find(heading);
        if (r.status == 0 && at != std::string::npos) {
            const auto start = at + heading.size();
            const auto end = r.out.find(next_prompt, start);
            const std::string shown = r.out.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (after.compare(0, shown.size(), shown) != 0)
                return "shown " + escaped(shown) + " but the file holds " + escaped(after);
        }
        return {};
    }
    const std::size_t kept = s.before.size() - s.before.size() % s.record_size;
    if (after.size() < kept) return "records stored before are gone";
    // Nothing appended: whatever followed the whole records is as it was
    // (a partial tail too).
    const bool nothing_appended = after.compare(kept, std::string::npos, s.before, kept) == 0;
    if (!nothing_appended && after.size() % s.record_size != 0)
        return "file off the record grid: " + std::to_string(after.size()) + " bytes";
    for (std::size_t at = 0; at < kept; at += s.record_size) {
        const std::string was = s.before.substr(at, s.record_size);
        const std::string now = after.substr(at, s.record_size);
        if (now == was) continue;
        const auto change = std::find_if(s.changes.begin(), s.changes.end(),
                                         [&](const Session::Change& c) { return c.index * s.record_size == at; });
        if (change == s.changes.end() || now != change->record)
            return "record " + std::to_string(at / s.record_size + 1) + " changed to " + escaped(now);
    }
    // A change the program went on from as stored is in the file; one it
    // said it could not make is not.
    for (const auto& c : s.changes) {
        const auto p = r.out.find(c.asked);
        if (p == std::string::npos) continue;
        const auto next = r.out.find(s.went_on, p);
        if (next == std::string::npos) continue;
        const bool refused = r.out.substr(p, next - p).find("Error") != std::string::npos;
        const bool made = after.compare(c.index * s.record_size, s.record_size, c.record) == 0;
        if (refused && made) return "a change told as failed was made";
        if (!refused && !made) return "a change the program went on from is not in the file";
    }
    // The new records, in order: each one either stored or not; one the
    // program went on from must be there.
    // Nothing stored leaves the file as it was; anything stored comes after
    // the whole records, a partial tail cut off first.
    std::size_t at = nothing_appended ? after.size() : kept;
    std::size_t from = 0;
    for (const auto& [asked, record] : s.appends) {
        const bool stored_here = after.compare(at, record.size(), record) == 0;
        const auto p = r.out.find(asked, from);
        bool announced = false;
        if (p != std::string::npos) {
            from = p + asked.size();
            const auto next = r.out.find(s.went_on, from);
            announced = next != std::string::npos && r.out.substr(from, next - from).find("Error") == std::string::npos;
        }
        if (announced && !stored_here) return "announced but not stored: " + escaped(record.substr(0, 12));
        if (stored_here) at += record.size();
    }
    if (at != after.size()) return "bytes in the file that no append stored";
    return {};
}

// One test a program: the sessions that store data, and the read errors of
// the programs that only read theirs back.
class SystemCallFaults : public ::testing::TestWithParam<std::string> {};
class ReadFaults : public ::testing::TestWithParam<std::string> {};

TEST_P(SystemCallFaults, EveryCallOfASessionFailsOnce) {
#ifdef FILEWORKS_SANITIZED
    GTEST_SKIP() << "the sanitizers' own calls would be failed too; run under the default preset";
#endif
    if (!harness::emulator().empty())
        GTEST_SKIP() << "the emulator's own calls (" << harness::emulator() << ") would be failed too; run natively";
    if (!harness::strace_usable()) GTEST_SKIP() << "strace is missing or cannot trace here";
    bool any = false;
    for (const Session& s : sessions()) {
        if (s.program != GetParam()) continue;
        any = true;
        SCOPED_TRACE(s.program + std::string(s.changes.empty() ? "" : ", a change") +
                     std::string(s.before.size() % 24 ? " (partial tail)" : ""));
        harness::Dir dir;
        dir.write(s.file, s.before);
        for (const auto& [call, first, last] : call_uses(dir, s.program, s.input)) {
            for (int n = first; n <= last; ++n) {
                for (const char* fault : faults) {
                    harness::Dir run_dir;
                    if (!s.before.empty()) run_dir.write(s.file, s.before);
                    const std::string inject = "-o /dev/null -e trace=" + call + " -e inject=" + call + ":" + fault +
                                               ":when=" + std::to_string(n);
                    const Traced r = run(run_dir, s.program, s.input, inject);
                    const std::string after = run_dir.read(s.file).value_or("");
                    const std::string fault_text =
                        check(s, r, after, std::string(fault).find("SIGKILL") != std::string::npos);
                    EXPECT_EQ(fault_text, "") << call << " call " << n << ": " << fault;
                }
            }
        }
    }
    if (!any) GTEST_SKIP() << "no session of " << GetParam();
}

// A read error in any program that reads a data file is said on standard
// error as "PROGRAM: FILE: REASON", and the run ends with status 1, never as
// a shorter file.
TEST_P(ReadFaults, ReadErrorsOfTheOtherProgramsEndWithStatusOne) {
    if (!harness::strace_usable()) GTEST_SKIP() << "strace is missing or cannot trace here";
    struct Case {
        const char* what;  // the program
        const char* file;
        std::string content;  // "" leaves the file to the program
        std::string input;
    };
    const Case cases[] = {
        {"hellohex", "test1.txt", "", ""},
        {"tokensplit", "test2.txt", "", ""},
        {"rawdoubles", "test2A.txt", "", ""},
        {"charpatch", "replace.txt", "", "abc\n1\nx\n"},
        {"balancelist", "clients.dat", "100 Ann 24.5\n200 Bob -3\n", ""},
        {"agecount", "names.txt", "Ann 1990\nBob 2000\n", ""},
        {"agelist", "names1.txt", "Ann 1990\nBob 2000\n", ""},
        {"tunemenu", "Menu.txt", "1. one\n2. two\n3. end\n", "3\n"},
    };
    for (const auto& c : cases) {
        if (GetParam() != c.what) continue;
        SCOPED_TRACE(c.what);
        harness::Dir dir;
        if (!c.content.empty()) dir.write(c.file, c.content);
        const auto o = harness::run_under_strace(
            c.what, dir, c.input, {"-P", (dir / c.file).string(), "-e", "trace=read", "-e", "inject=read:error=EIO"});
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.err, std::string(c.what) + ": " + c.file + ": Input/output error\n");
        if (!c.content.empty()) {
            EXPECT_EQ(dir.read(c.file), c.content);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, SystemCallFaults,
                         ::testing::ValuesIn(built_among({"staffbook", "staffbook2", "flightdesk", "linejot"})),
                         program_test_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(SystemCallFaults);
INSTANTIATE_TEST_SUITE_P(Programs, ReadFaults,
                         ::testing::ValuesIn(built_among({"hellohex", "tokensplit", "rawdoubles", "charpatch",
                                                          "balancelist", "agecount", "agelist", "tunemenu"})),
                         program_test_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ReadFaults);

}  // namespace
