// Every program under small limits: of its stack, where it does exactly what
// it does without one, and of its address space, where running out of
// memory is said and ends it with status 1.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "stress/spawn.hpp"
#include "stress/stress.hpp"

namespace {

using namespace stress;

class Limits : public ::testing::TestWithParam<std::string> {};

// Under a small stack (`ulimit -s 128`) every program does exactly what it
// does without the limit: its full session, with huge data files, so that
// the listings read and show their large blocks.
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

INSTANTIATE_TEST_SUITE_P(Programs, Limits, ::testing::ValuesIn(built_program_names()), program_test_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Limits);

}  // namespace
