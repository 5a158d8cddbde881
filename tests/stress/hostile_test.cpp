// Many runs of every program with hostile input and hostile data files. Each
// run must end by itself, with status 0 or 1 and no sanitizer report, and
// leave every data file as a program may leave it: records whole and
// well-formed, everything stored before still there, read-only files and
// things that are no regular files untouched.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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

INSTANTIATE_TEST_SUITE_P(Programs, Hostile, ::testing::ValuesIn(built_program_names()), program_test_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Hostile);

}  // namespace
