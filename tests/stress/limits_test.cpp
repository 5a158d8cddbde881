// Under a small stack (`ulimit -s 128`) every program does exactly what it
// does without the limit: its full session, with huge data files, so that
// the listings read and show their large blocks.
#include <string>

#include <gtest/gtest.h>

#include "stress/spawn.hpp"
#include "stress/stress.hpp"

namespace {

using namespace stress;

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

INSTANTIATE_TEST_SUITE_P(Programs, Limits, ::testing::ValuesIn(built_program_names()), program_test_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Limits);

}  // namespace
