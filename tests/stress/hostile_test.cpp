// Many runs of every program with hostile input and hostile data files. Each
// run must end by itself, with status 0 or 1 and no sanitizer report, and
// leave every data file as a program may leave it: records whole and
// well-formed, everything stored before still there, read-only files and
// things that are no regular files untouched. And a hostile setting: a small
// stack, a standard input that cannot be read.
#include <cstdint>
#include <cstdlib>
#include <fstream>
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

struct Case {
    std::string label;  // how to find it again
    std::string input;
    std::vector<Variant> variants;  // one per file of the program
    harness::Env env;
};

std::string describe(const Program& p, const Case& c) {
    std::string out = p.name + ", " + c.label + "\n  files:";
    for (std::size_t i = 0; i < p.files.size(); ++i)
        out += " \"" + p.files[i].name + "\" " + variant_name(c.variants[i]) + (i + 1 < p.files.size() ? "," : "");
    for (const auto& [name, value] : c.env) out += "\n  " + name + "=" + value.value_or("(unset)");
    out += "\n  typed: " + escaped(c.input);
    return out;
}

struct Ran {
    harness::Outcome outcome;
    std::vector<Snapshot> after;
    std::string fault;  // empty when the run is sound
};

// Plants the files, runs the program, checks the run and every file.
Ran run_case(const Program& p, const Case& c, Rng& rng, bool must_succeed, const harness::Dir* in = nullptr) {
    harness::Dir own;
    const harness::Dir& dir = in ? *in : own;
    std::vector<Snapshot> before;
    for (std::size_t i = 0; i < p.files.size(); ++i) {
        if (!in) plant(dir, p.files[i], c.variants[i], rng);
        before.push_back(snapshot(dir, p.files[i].name));
    }
    Ran r;
    r.outcome = harness::run(p.name, dir, c.input, c.env, run_bound);
    r.fault = check_end(r.outcome, must_succeed);
    for (std::size_t i = 0; i < p.files.size(); ++i) {
        r.after.push_back(snapshot(dir, p.files[i].name));
        const auto why = check_file(p, p.files[i], before[i], r.after.back(), r.outcome.status == 0);
        if (!why.empty()) r.fault += (r.fault.empty() ? "" : "; ") + why;
    }
    if (!r.fault.empty()) keep(p.name + "-" + c.label, c.input);
    return r;
}

Variant random_variant(Rng& rng) {
    static const std::vector<Variant> mix = {
        Variant::missing,   Variant::missing,   Variant::good,      Variant::good,     Variant::good,
        Variant::empty,     Variant::truncated, Variant::truncated, Variant::foreign,  Variant::huge,
        Variant::directory, Variant::fifo,      Variant::device,    Variant::link_loop};
    return rng.pick(mix);
}

class Hostile : public ::testing::TestWithParam<std::string> {
protected:
    const Program& subject() const { return program(GetParam()); }
    // A few failures of one kind tell all; the rest would only repeat them.
    static constexpr int enough_failures = 3;
};

std::uint64_t name_seed(const std::string& name) {
    std::uint64_t h = 1469598103934665603ULL;
    for (char c : name) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    return h;
}

TEST_P(Hostile, RandomSessionsAndFiles) {
    const Program& p = subject();
    const int count = runs(100);
    int failures = 0;
    for (long k = 0; k < count && failures < enough_failures; ++k) {
        if (only_case() && *only_case() != k) continue;
        Rng rng(seed() ^ name_seed(p.name) ^ (static_cast<std::uint64_t>(k) * 0x9E3779B97F4A7C15ULL));
        Case c;
        c.label = "random case " + std::to_string(k) + " of seed " + std::to_string(seed());
        for (std::size_t i = 0; i < p.files.size(); ++i) c.variants.push_back(random_variant(rng));
        c.input = p.session(rng);
        c.env = environment(p, rng);
        const Ran r = run_case(p, c, rng, false);
        if (!r.fault.empty()) {
            ++failures;
            ADD_FAILURE() << describe(p, c) << "\n  fault: " << r.fault
                          << "\n  repeat with FILEWORKS_STRESS_SEED=" << seed() << " FILEWORKS_STRESS_CASE=" << k;
        }
    }
}

// Every kind of file under every name the program uses, with its full
// session and with a random one.
TEST_P(Hostile, EveryKindOfDataFile) {
    const Program& p = subject();
    const std::vector<Variant> all = {Variant::missing, Variant::good,     Variant::empty,     Variant::truncated,
                                      Variant::foreign, Variant::huge,     Variant::directory, Variant::fifo,
                                      Variant::device,  Variant::link_loop};
    int failures = 0;
    long k = 0;
    for (std::size_t f = 0; f < p.files.size(); ++f) {
        for (Variant v : all) {
            for (int session = 0; session < 2 && failures < enough_failures; ++session, ++k) {
                if (only_case() && *only_case() != k) continue;
                Rng rng(seed() ^ name_seed(p.name) ^ (static_cast<std::uint64_t>(k) << 20));
                Case c;
                c.label = "file case " + std::to_string(k) + " of seed " + std::to_string(seed());
                // The other files are plausible, so the run gets to this one.
                c.variants.assign(p.files.size(), Variant::good);
                c.variants[f] = v;
                c.input = session == 0 ? p.script : p.session(rng);
                const Ran r = run_case(p, c, rng, false);
                if (!r.fault.empty()) {
                    ++failures;
                    ADD_FAILURE() << describe(p, c) << "\n  fault: " << r.fault
                                  << "\n  repeat with FILEWORKS_STRESS_SEED=" << seed()
                                  << " FILEWORKS_STRESS_CASE=" << k;
                }
            }
        }
    }
}

// The full session cut at every byte: end of input in the middle of every
// prompt. Each run must take the normal closing road (status 0), keep what
// was stored, and store no half-typed record or batch.
// True when `got` holds the first records of `full`. The last of them may
// differ in its numbers: a number cut short by the end of input ("9" of "99")
// is still a number typed.
bool beginning_of(const RecordFormat& format, const std::string& full, const std::string& got) {
    if (got.size() > full.size()) return false;
    if (got.size() < format.size) return full.compare(0, got.size(), got) == 0;
    const std::size_t last = got.size() - format.size;
    if (full.compare(0, last, got, 0, last) != 0) return false;
    for (const auto& field : format.fields)
        if (full.compare(last + field.offset, field.size, got, last + field.offset, field.size) != 0) return false;
    return true;
}

TEST_P(Hostile, InputCutAtEveryPosition) {
    const Program& p = subject();
    const std::string& script = p.script;
    // The same plausible files for every cut.
    harness::Dir seed_dir;
    {
        Rng rng(seed() ^ name_seed(p.name));
        for (const auto& f : p.files)
            if (f.role != Role::written) plant(seed_dir, f, Variant::good, rng);
    }
    auto fresh_dir = [&](harness::Dir& dir) {
        for (const auto& f : p.files)
            if (auto bytes = seed_dir.read(f.name)) dir.write(f.name, *bytes);
    };
    // The files after the whole session: a cut run may have stored only a
    // beginning of what it stores.
    std::vector<Snapshot> full;
    {
        harness::Dir dir;
        fresh_dir(dir);
        for (const auto& f : p.files) full.push_back(snapshot(dir, f.name));
        harness::run(p.name, dir, script, {}, run_bound);
        for (std::size_t i = 0; i < p.files.size(); ++i) full[i] = snapshot(dir, p.files[i].name);
    }
    int failures = 0;
    std::vector<std::size_t> last_size(p.files.size(), 0);
    for (std::size_t cut = 0; cut <= script.size() && failures < enough_failures; ++cut) {
        if (only_case() && static_cast<std::size_t>(*only_case()) != cut) continue;
        Rng rng(cut);
        Case c;
        c.label = "input cut after " + std::to_string(cut) + " bytes";
        c.input = script.substr(0, cut);
        c.variants.assign(p.files.size(), Variant::good);
        harness::Dir dir;
        fresh_dir(dir);
        Ran r = run_case(p, c, rng, true, &dir);
        for (std::size_t i = 0; i < p.files.size() && r.fault.empty(); ++i) {
            const FileSpec& f = p.files[i];
            if (f.role != Role::records) continue;
            const std::string& got = r.after[i].bytes;
            if (got.size() < last_size[i])
                r.fault = "\"" + f.name + "\" is shorter than after a shorter input";
            else if (!p.changes_in_place && !beginning_of(*f.format, full[i].bytes, got))
                r.fault = "\"" + f.name + "\" holds records the whole session does not store";
            last_size[i] = got.size();
        }
        if (!r.fault.empty()) {
            ++failures;
            ADD_FAILURE() << describe(p, c) << "\n  fault: " << r.fault << "\n  shown: " << escaped(r.outcome.out, 2000)
                          << "\n  repeat with FILEWORKS_STRESS_CASE=" << cut;
        }
    }
}

// A sparse record file past 4 GB: record numbers and positions beyond 32
// bits are found, and an append lands after the last record.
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
            std::ofstream f(dir / c.file, std::ios::binary);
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
        EXPECT_EQ(length, c.size * (c.count + 1)) << c.program;
        std::string tail(static_cast<std::size_t>(2 * c.size), '\0');
        f.seekg(static_cast<std::streamoff>(length - tail.size()));
        f.read(tail.data(), static_cast<std::streamsize>(tail.size()));
        const RecordFormat& format = c.size == 24 ? person_format : airport_format;
        EXPECT_EQ(tail.substr(0, 4), "last") << c.program;
        EXPECT_EQ(malformed(format, tail.substr(static_cast<std::size_t>(c.size))), "") << c.program;
        EXPECT_EQ(tail.substr(static_cast<std::size_t>(c.size), c.last.size()), c.last) << c.program;
    }
}

// Under a small stack (`ulimit -s 128`) every program does exactly what it
// does without the limit: its full session, with huge data files, so that
// the listings read and show their large blocks.
class Limits : public ::testing::TestWithParam<std::string> {};

TEST_P(Limits, SmallStack) {
    const Program& p = program(GetParam());
    Rng rng(seed() ^ name_seed(p.name));
    harness::Dir plain, limited;
    for (const auto& f : p.files) {
        if (f.role == Role::written) continue;
        plant(plain, f, Variant::huge, rng);
        limited.write(f.name, plain.read(f.name).value_or(""));
    }
    const harness::Env env = {{"SDL_AUDIODRIVER", "dummy"}};
    const auto expected = harness::run(p.name, plain, p.script, env, run_bound);
    const auto o = harness::run_with_stack_limit(p.name, limited, p.script, 128 * 1024, env, run_bound);
    EXPECT_EQ(check_end(o, false), "") << p.name;
    EXPECT_EQ(o.status, expected.status) << p.name;
    EXPECT_TRUE(o.out == expected.out) << p.name << ": the output differs from a run without the limit";
    for (const auto& f : p.files)
        EXPECT_TRUE(snapshot(limited, f.name) == snapshot(plain, f.name)) << p.name << ": \"" << f.name << "\" differs";
}

// Under a small address space (`ulimit -v`), lowered step by step from
// room enough down to where the system cannot even load the program: each
// run is the run without the limit, or says "PROGRAM: out of memory" on
// standard error after a part of that run's output and ends with status 1,
// never with a signal. Coarse steps find the edge, fine ones cross it.
TEST_P(Limits, SmallAddressSpace) {
#ifdef FILEWORKS_SANITIZED
    GTEST_SKIP() << "the sanitizers reserve more address space than any limit here leaves";
#endif
    if (!harness::emulator().empty())
        GTEST_SKIP() << "the emulator (" << harness::emulator() << ") needs more address space than the program";
    const Program& p = program(GetParam());
    const harness::Env env = {{"SDL_AUDIODRIVER", "dummy"}};
    harness::Dir plain;
    const auto expected = harness::run(p.name, plain, p.script, env, run_bound);
    const std::string said = p.name + ": out of memory\n";
    constexpr std::uint64_t kib = 1024;
    int ran_out = 0;
    bool loaded = true;
    std::uint64_t limit = 64 * 1024 * kib;
    for (std::uint64_t step = 256 * kib; loaded && limit > step;) {
        harness::Dir dir;
        const auto o = harness::run_with_memory_limit(p.name, dir, p.script, limit, env, run_bound);
        // The dynamic loader's own failure: no program has begun to run.
        const bool unloaded = o.status == 127 && o.out.empty();
        const bool as_without =
            o.signal == 0 && o.status == expected.status && o.out == expected.out && o.err == expected.err;
        if (unloaded && step == 4 * kib) {
            loaded = false;
            break;
        }
        if (!as_without && step > 4 * kib) {
            // The edge: back up and cross it a page at a time.
            limit += step;
            step = 4 * kib;
            limit -= step;
            continue;
        }
        limit -= step;
        if (as_without) continue;
        ++ran_out;
        EXPECT_EQ(check_end(o, false), "") << p.name << " at " << (limit + step) / kib << " KiB";
        EXPECT_EQ(o.status, 1) << p.name << " at " << (limit + step) / kib << " KiB";
        EXPECT_TRUE(o.err.size() >= said.size() && o.err.compare(o.err.size() - said.size(), said.size(), said) == 0)
            << p.name << " at " << (limit + step) / kib << " KiB: " << escaped(o.err, 500);
        EXPECT_TRUE(expected.out.compare(0, o.out.size(), o.out) == 0)
            << p.name << " at " << (limit + step) / kib << " KiB: not the start of the run without the limit";
        if (::testing::Test::HasFailure()) break;
    }
    EXPECT_FALSE(loaded) << p.name << ": still loaded at " << limit / kib << " KiB";
    EXPECT_GT(ran_out, 0) << p.name << ": memory never ran out before the program could not be loaded";
}

// At a terminal too: guestbook, whose colours and pause change the
// terminal, under limits from above the edge of the run without a terminal
// down to where it cannot be loaded. Where memory ran out, the message
// stands on a line of its own and the terminal is given back as it was.
TEST(SmallAddressSpace, TerminalIsGivenBack) {
    HARNESS_NEEDS_LINUX("a pseudo-terminal");
#ifdef FILEWORKS_SANITIZED
    GTEST_SKIP() << "the sanitizers reserve more address space than any limit here leaves";
#endif
    if (!harness::emulator().empty())
        GTEST_SKIP() << "the emulator (" << harness::emulator() << ") needs more address space than the program";
    constexpr std::uint64_t kib = 1024;
    // The edge of the run without a terminal, in coarse steps.
    std::uint64_t limit = 64 * 1024 * kib;
    for (;; limit -= 256 * kib) {
        harness::Dir dir;
        ASSERT_GT(limit, 256 * kib);
        if (harness::run_with_memory_limit("guestbook", dir, "4\n", limit).status != 0) break;
    }
    int ran_out = 0;
    for (limit += 512 * kib;; limit -= 16 * kib) {
        SCOPED_TRACE(std::to_string(limit / kib) + " KiB");
        ASSERT_GT(limit, 16 * kib);
        harness::Dir dir;
        harness::Pty pty(
            "/bin/sh", dir, {},
            {"-c", "ulimit -v " + std::to_string(limit / kib) + " && exec " + harness::shell_command("guestbook")});
        harness::Outcome o;
        if (pty.expect(harness::console("Избор: "))) {
            pty.send("4\n");
            o = pty.end_at_pause();
        } else {
            o = pty.wait();
        }
        if (o.status == 127 && o.out.find("out of memory") == std::string::npos) break;
        EXPECT_EQ(o.signal, 0) << escaped(o.out, 500);
        EXPECT_TRUE(same_modes(pty.modes(), pty.initial_modes()));
        EXPECT_EQ(pty.screen().pen(), "") << "colours not reset";
        if (o.status == 0) continue;
        ++ran_out;
        EXPECT_EQ(o.status, 1);
        const std::string said = "guestbook: out of memory\r\n";
        const auto at = o.out.rfind(said);
        EXPECT_TRUE(at != std::string::npos && at + said.size() == o.out.size() && (at == 0 || o.out[at - 1] == '\n'))
            << escaped(o.out, 500);
        if (::testing::Test::HasFailure()) break;
    }
    EXPECT_GT(ran_out, 0) << "memory never ran out before guestbook could not be loaded";
}

// A standard input that cannot be read is told as "PROGRAM: standard input:
// REASON"; the program takes its closing road as at the end of input,
// keeps all it stored, and ends with status 1. A directory, from the start;
// and an I/O error (EIO) after part of a session.
class StandardInput : public ::testing::TestWithParam<std::string> {};

TEST_P(StandardInput, UnreadableStandardInput) {
    const Program& p = program(GetParam());
    {
        SCOPED_TRACE("a directory");
        harness::Dir dir, empty_input;
        const auto expected = harness::run(p.name, empty_input, "", {}, run_bound);
        const int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        Piped program(p.name, dir, fd);
        ::close(fd);
        const auto o = program.wait(run_bound);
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
    for (const auto& word : harness::command(harness::program(p.name))) args.push_back(word);
    const char* options = std::getenv("ASAN_OPTIONS");
    const harness::Env env = {
        {"ASAN_OPTIONS", std::string(options && *options ? std::string(options) + ":" : "") + "detect_leaks=0"}};
    Piped program("/usr/bin/strace", dir, fd, env, args);
    ::close(fd);
    const auto o = program.wait(run_bound);
    EXPECT_EQ(check_end(o, false), "") << p.name;
    EXPECT_EQ(o.status, 1) << p.name;
    EXPECT_EQ(o.err, p.name + ": standard input: Input/output error\n");
    const std::string file = dir.read(c.file).value_or("");
    if (p.name == "flightdesk") {
        EXPECT_EQ(file.size(), 580u) << p.name << ": the flight stored is gone";
    } else {
        EXPECT_EQ(escaped(file), escaped(c.stored)) << p.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, Hostile, ::testing::ValuesIn(built_program_names()), program_test_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Hostile);
INSTANTIATE_TEST_SUITE_P(Programs, HugeFiles,
                         ::testing::ValuesIn(built_among({"staffbook", "staffbook2", "flightdesk"})),
                         program_test_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(HugeFiles);
INSTANTIATE_TEST_SUITE_P(Programs, Limits, ::testing::ValuesIn(built_program_names()), program_test_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Limits);
INSTANTIATE_TEST_SUITE_P(Programs, StandardInput,
                         ::testing::ValuesIn(built_among({"guestbook", "staffbook", "staffbook2", "flightdesk",
                                                          "tunemenu", "linejot", "charpatch"})),
                         program_test_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(StandardInput);

}  // namespace
