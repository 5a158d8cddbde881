// Every program's main road at a terminal, seen on the screen: the pictures
// of the main screens in docs/screens/ are what the programs show (each is
// drawn again from the real program and compared byte for byte;
// script/screenshots draws them afresh), and the road's normal end leaves
// its last line above a fresh one (its own empty lines between), with the
// terminal's attributes reset.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/main_screens.hpp"
#include "harness/output.hpp"

namespace {

std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& m : harness::main_screens()) out.push_back(m.program);
    return out;
}

class MainScreen : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(harness::program(GetParam()))) GTEST_SKIP() << GetParam() << " is not built";
    }
    const harness::MainScreen& m = harness::main_screen(GetParam());
};

TEST_P(MainScreen, PictureInTheTreeIsWhatTheProgramShows) {
    HARNESS_NEEDS_LINUX("a pseudo-terminal");
    const harness::Dir dir;
    harness::Pty pty = harness::start_main_road(m, dir);
    ASSERT_EQ(pty.answer(m.steps), "") << pty.shown();
    const harness::Screen screen = pty.screen();
    const auto file = harness::main_screen_file(m.program);
    std::ifstream in(file, std::ios::binary);
    ASSERT_TRUE(in) << file << " is missing: script/screenshots " << m.program;
    std::ostringstream kept;
    kept << in.rdbuf();
    EXPECT_OUTPUT(screen.svg(m.program), kept.str())
        << file << " is not what " << m.program << " shows; if the change is meant, draw it again: script/screenshots "
        << m.program;
}

// The size of the terminal most open at: 80 columns of 9 pixels and 24
// rows of 18.
TEST_P(MainScreen, PictureIsOfATerminalOf80By24) {
    std::ifstream in(harness::main_screen_file(m.program), std::ios::binary);
    std::string head;
    std::getline(in, head);
    EXPECT_NE(head.find(" viewBox=\"0 0 720 432\" "), std::string::npos) << head;
}

TEST_P(MainScreen, NormalEndLeavesAFreshLineAndTheAttributesReset) {
    HARNESS_NEEDS_LINUX("a pseudo-terminal");
    const harness::Dir dir;
    harness::Pty pty = harness::start_main_road(m, dir);
    ASSERT_EQ(pty.answer(m.steps), "") << pty.shown();
    ASSERT_EQ(pty.answer(m.ending), "") << pty.shown();
    const auto o = pty.wait();
    EXPECT_FALSE(o.timed_out);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(harness::end_faults(pty.screen(), m.last_line), "");
}

// staffbook's list of its six samples fits under its heading at 24 rows.
TEST(MainScreens, StaffbookListKeepsItsHeading) {
    HARNESS_NEEDS_LINUX("a pseudo-terminal");
    for (const char* program : {"staffbook", "staffbook2"}) {
        SCOPED_TRACE(program);
        const harness::Dir dir;
        const auto& m = harness::main_screen(program);
        harness::Pty pty = harness::start_main_road(m, dir);
        ASSERT_EQ(pty.answer(m.steps), "") << pty.shown();
        const harness::Screen screen = pty.screen();
        bool heading = false;
        for (int r = 0; r < harness::Screen::rows; ++r)
            heading = heading || screen.row(r) == " --- Searching in the file ---";
        EXPECT_TRUE(heading) << screen.text();
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, MainScreen, ::testing::ValuesIn(names()),
                         [](const auto& info) { return info.param; });

}  // namespace
