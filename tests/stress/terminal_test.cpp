// The terminal's type comes from the user: odd, missing or overlong names
// give no control sequences, never a fault.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "stress/spawn.hpp"
#include "stress/stress.hpp"

namespace {

using namespace stress;

// Runs each built program from a short list on a pseudo-terminal, once per TERM value and each
// time in a new directory. It types the program's full script, then checks that the run ended by
// itself with status 0, restored the terminal modes and left the screen's pen plain.
class Terminal : public ::testing::TestWithParam<std::string> {};

TEST_P(Terminal, OddTerminalTypes) {
    const std::vector<std::string> types = {
        "", "dumb", "vt100", "linux", "no-such-terminal", "../../../../etc/passwd", std::string(5000, 'x')};
    const std::string name = GetParam();
    for (const auto& type : types) {
        harness::Dir dir;
        harness::Pty pty(name, dir, {{"TERM", type}});
        const std::string what = name + " with TERM=" + escaped(type, 40);
        pty.send(program(name).script);
        // The key goes out only when the prompt has shown up. Without the prompt the test goes
        // straight to wait, where run_bound limits a hang.
        if (pty.expect("Press any key")) pty.send("q");
        const auto o = pty.wait(run_bound);
        EXPECT_TRUE(!o.timed_out && o.signal == 0 && o.status == 0) << what << ": status " << o.status;
        EXPECT_TRUE(same_modes(pty.modes(), pty.initial_modes())) << what << ": terminal modes not given back";
        EXPECT_EQ(pty.screen().pen(), "") << what;
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, Terminal,
                         ::testing::ValuesIn(built_among({"guestbook", "linejot", "charpatch", "agecount"})),
                         program_test_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Terminal);

}  // namespace
