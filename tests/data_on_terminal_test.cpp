// Text from files and from the keyboard, shown back by the programs: on a
// terminal its control characters show visibly ("^[", "^G", "^?",
// "<U+009B>") and drive nothing; through a pipe the stored bytes arrive as
// they are.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/harness.hpp"

namespace {

// A window title, a clear, hidden text after it, DEL, and a C1 (CSI) in
// UTF-8: what a name may hold.
const std::string title = "\x1b]2;owned\a";
const std::string clear = "\x1b[2J";
const std::string hidden = "\x1b[8m";
const std::string del = "\x7f";
const std::string csi = "\xc2\x9b";
const std::string stored = title + clear + hidden + del;  // 19 bytes, a staffbook name's room
const std::string shown = "^[]2;owned^G^[[2J^[[8m^?";

// Bytes that only data can have brought to the terminal: the programs' own
// sequences (colours, a clear) have none of them.
const std::vector<std::string> never_raw = {"\x1b]", hidden, del, csi};

struct Case {
    std::string what;
    std::string program;
    std::map<std::string, std::string> files;  // planted before the run
    std::string store;                         // typed through a pipe first, to store the data
    std::string typed;                         // then typed at the terminal, and through a pipe
    bool pause;                                // the run ends at the pause
    std::vector<std::string> lines;            // each within a line of the screen at the terminal
    std::string piped;                         // what the pipe's output holds
    harness::Env env = {};                     // the locale, where not UTF-8
};

// DEL typed at a terminal erases; after Ctrl-V it is typed as it is.
std::string at_terminal(const std::string& keys) {
    std::string out;
    for (char c : keys) {
        if (c == '\x7f') out += '\x16';
        out += c;
    }
    return out;
}

// Two names, each within the 14 bytes the readers keep of one.
const std::string names = title + clear + " 1990\n" + hidden + del + "x 1991\n";
const std::vector<std::string> names_shown = {"^[]2;owned^G^[[2J", "^[[8m^?x"};

std::vector<Case> cases() {
    return {
        {"stored names listed",
         "staffbook",
         {},
         "1\n" + stored + "\n5\n1\nab" + csi + "cd\n6\n6\n",
         "2\n6\n",
         false,
         {" Name: " + shown, " Name: ab<U+009B>cd"},
         " Name: " + stored + "\n Age: 5\n Name: ab" + csi + "cd\n"},
        // Signs whose UTF-8 lead byte is a C1's (C2) are text, shown as they are.
        {"a stored name of signs after U+009F listed",
         "staffbook",
         {},
         "1\nx\xc2\xb0\xc2\xab\xc2\xa0\xc2\xbby\n7\n6\n",
         "2\n6\n",
         false,
         {" Name: x°«\u00a0»y"},
         " Name: x\xc2\xb0\xc2\xab\xc2\xa0\xc2\xbby\n Age: 7\n"},
        {"a stored name listed",
         "staffbook2",
         {},
         "1\n" + stored + "\n5\n6\n",
         "2\n6\n",
         true,
         {" Name: " + shown},
         " Name: " + stored + "\n"},
        {"a stored pilot listed",
         "flightdesk",
         {},
         "1\n1\nMon\n" + stored + csi + "\nF1\n1\n2\n3\n4\n4\n",
         "2\n4\n",
         false,
         {" Pilot Name: " + shown + "<U+009B>"},
         " Pilot Name: " + stored + csi + "\n"},
        {"a display's line",
         "tunemenu",
         {{"Simpson.txt", "one\n" + stored + csi + "\nthree\n"}},
         "",
         "1\n3\n",
         true,
         {shown + "<U+009B>"},
         "one\n" + stored + csi + "\nthree\n"},
        {"a stored account name",
         "balancelist",
         {{"clients.dat", "1 " + stored + " 2.5\n"}},
         "",
         "",
         true,
         {"1         " + shown + "   2.50"},
         "1         " + stored + "   2.50\n"},
        {"stored names", "agecount", {{"names.txt", names}}, "", "", true, names_shown, title + clear},
        {"stored names", "agelist", {{"names1.txt", names}}, "", "", true, names_shown, title + clear},
        {"typed names listed",
         "guestbook",
         {},
         "",
         "1\n1\n" + clear + hidden + "\n" + title.substr(0, 5) + "\a\nx" + del + "\n3\n50\n4\n",
         true,
         {"[1]  ^[[2J^[[8m ^[]2;o^G, x^?, 3"},
         clear + hidden + " " + title.substr(0, 5) + "\a, x" + del + ", 3"},
        {"a typed line stored and read back",
         "linejot",
         {},
         "",
         stored + "\n$\nd\ne\n",
         true,
         {shown},
         "\n" + stored + "\n"},
        {"a C1 in ISO-8859-1",
         "staffbook",
         {},
         "1\nab\x9b"
         "cd\n6\n6\n",
         "2\n6\n",
         false,
         {" Name: ab<U+009B>cd"},
         " Name: ab\x9b"
         "cd\n",
         {{"LC_ALL", "en_US.ISO-8859-1"}}},
        {"0x98, no character of Windows-1251, at a terminal that speaks it",
         "agecount",
         {{"names.txt",
           "a\x98"
           "b 1990\n"}},
         "",
         "",
         true,
         {"a?b "},
         "a\x98"
         "b ",
         {{"LC_ALL", "bg_BG.CP1251"}}},
        {"a typed string",
         "charpatch",
         {},
         "",
         stored + "\n1\nx\n",
         true,
         {"  Your input string is: " + shown},
         "  Your input string is: " + stored + "\n"},
    };
}

void plant(const harness::Dir& dir, const Case& c) {
    for (const auto& [name, bytes] : c.files) dir.write(name, bytes);
    if (c.store.empty()) return;
    const auto o = harness::run(c.program, dir, c.store, c.env);
    ASSERT_EQ(o.status, 0) << o.err;
}

TEST(DataOnTerminal, ControlCharactersShowVisibly) {
    HARNESS_NEEDS_LINUX("a pseudo-terminal");
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.program + ", " + c.what);
        harness::Dir dir;
        plant(dir, c);
        harness::Pty pty(c.program, dir, c.env);
        pty.send(at_terminal(c.typed));
        const auto o = c.pause ? pty.end_at_pause() : pty.wait();
        EXPECT_EQ(o.status, 0);
        for (const auto& raw : never_raw)
            EXPECT_EQ(o.out.find(raw), std::string::npos) << "sent as it is: " << testing::PrintToString(raw);
        const auto lines = pty.screen().lines();
        for (const auto& wanted : c.lines) {
            bool found = false;
            for (const auto& line : lines) found = found || line.find(wanted) != std::string::npos;
            EXPECT_TRUE(found) << "no line holds \"" << wanted << "\"; the screen:\n" << pty.screen().text();
        }
    }
}

TEST(DataOnTerminal, PipesGetTheStoredBytes) {
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.program + ", " + c.what);
        harness::Dir dir;
        plant(dir, c);
        const auto o = harness::run(c.program, dir, c.typed, c.env);
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_NE(o.out.find(c.piped), std::string::npos) << testing::PrintToString(o.out);
    }
}

}  // namespace
