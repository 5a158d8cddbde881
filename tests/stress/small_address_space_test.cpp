// Memory running out at a terminal: the message on a line of its own, the
// terminal given back.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "stress/spawn.hpp"
#include "stress/stress.hpp"

namespace {

using namespace stress;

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

}  // namespace
