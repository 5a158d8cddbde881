// Console services seen from outside: a test-only driver program runs the
// commands on pipes and on a real pseudo-terminal.
#include <algorithm>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "harness/harness.hpp"

namespace {

using harness::Dir;
using harness::Env;
using harness::Pty;

const std::string kBg = "\xC7\xE4\xF0\xE0\xE2\xE5\xE9, \xF1\xE2\xFF\xF2! \xA8\xB8 \xB9";  // Здравей, свят! Ёё №

bool have_cp1251_locale() {
    const char* old = std::setlocale(LC_ALL, nullptr);
    const std::string saved = old ? old : "C";
    const bool ok = std::setlocale(LC_ALL, "bg_BG.CP1251") != nullptr;
    std::setlocale(LC_ALL, saved.c_str());
    return ok;
}

// A shell command line that runs the driver with `args`.
std::string driver_line(const std::string& args) { return harness::shell_command("console_driver") + " " + args; }

// Runs a shell command line; gives what it wrote, and its status in `status`.
std::string shell(const std::string& line, int* status = nullptr) {
    FILE* p = popen(line.c_str(), "r");
    if (!p) return "popen failed";
    std::string out;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int raw = pclose(p);
    if (status) *status = raw;
    return out;
}

TEST(ConsoleText, Windows1251IsTranscodedOnlyAfterChcpAndOnlyForOtherCodesets) {
    HARNESS_NEEDS_LINUX("transcoding for the terminal's codeset");
    struct Case {
        const char* what;
        const char* locale;
        std::string after_chcp;
    };
    const Case cases[] = {
        {"a UTF-8 terminal", "C.UTF-8", "Здравей, свят! Ёё №"},
        {"the C locale, which counts as UTF-8", "C", "Здравей, свят! Ёё №"},
        {"a Windows-1251 terminal", "bg_BG.CP1251", kBg},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.locale == std::string_view("bg_BG.CP1251") && !have_cp1251_locale()) continue;
        const std::string cmd = "LC_ALL=" + std::string(c.locale) + " " + driver_line("@bg 'chcp 1251' @bg");
        int status = -1;
        const std::string out = shell(cmd, &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(out, kBg + "\nstatus=0\n" + c.after_chcp + "\n");
    }
    if (!have_cp1251_locale()) GTEST_SKIP() << "bg_BG.CP1251 locale not generated; run script/bootstrap";
}

TEST(ConsoleText, TypedTextReachesTheProgramAsWindows1251) {
    HARNESS_NEEDS_LINUX("transcoding for the terminal's codeset");
    struct Case {
        const char* what;
        const char* locale;
        std::string typed;
        std::string bytes;
    };
    const Case cases[] = {
        {"Cyrillic", "C.UTF-8", "Жаба\n", "read: c6 e0 e1 e0\n"},
        {"a character with no Windows-1251 form", "C.UTF-8", "a中b\n", "read: 61 3f 62\n"},
        {"bytes that are not UTF-8 at all", "C.UTF-8",
         "a\xff"
         "b\n",
         "read: 61 3f 62\n"},
        {"a character cut short by the end of input", "C.UTF-8", "\xd0", "read: 3f\n"},
        {"a sign and CR LF", "C.UTF-8", "№1\r\n", "read: b9 31\n"},
        // Longer text is taken sixteen bytes at a time where it is ASCII and
        // Cyrillic letters, and character by character where it is not.
        {"a line of letters and ASCII", "C.UTF-8", "Жаба и куче, жаба и куче!\n",
         "read: c6 e0 e1 e0 20 e8 20 ea f3 f7 e5 2c 20 e6 e0 e1 e0 20 e8 20 ea f3 f7 e5 21\n"},
        {"a letter cut after sixteen bytes", "C.UTF-8", "abcdefghijklmnoжabcdefghijklmnopq\n",
         "read: 61 62 63 64 65 66 67 68 69 6a 6b 6c 6d 6e 6f e6 61 62 63 64 65 66 67 68 69 6a 6b 6c 6d 6e 6f 70 71\n"},
        {"a letter's first byte ending sixteen bytes, with no second", "C.UTF-8",
         "abcdefghijklmno\xd1"
         "\x7f"
         "xyzxyzxyzxyzxyz\n",
         "read: 61 62 63 64 65 66 67 68 69 6a 6b 6c 6d 6e 6f 3f 7f 78 79 7a 78 79 7a 78 79 7a 78 79 7a 78 79 7a\n"},
        {"other Cyrillic letters and signs among the letters", "C.UTF-8", "Ёжик, ёжик, Ђура, №5 и «тук»\n",
         "read: a8 e6 e8 ea 2c 20 b8 e6 e8 ea 2c 20 80 f3 f0 e0 2c 20 b9 35 20 e8 20 ab f2 f3 ea bb\n"},
        {"a stray continuation byte among letters", "C.UTF-8",
         "жабажабажаба\x80"
         "жабажаба\n",
         "read: e6 e0 e1 e0 e6 e0 e1 e0 e6 e0 e1 e0 3f e6 e0 e1 e0 e6 e0 e1 e0\n"},
        {"a first byte followed by another", "C.UTF-8",
         "жабажаба\xd0"
         "ажабажаба\n",
         "read: e6 e0 e1 e0 e6 e0 e1 e0 3f e0 e6 e0 e1 e0 e6 e0 e1 e0\n"},
        {"a Windows-1251 terminal", "bg_BG.CP1251", "\xc6\xe0\n", "read: c6 e0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.locale == std::string_view("bg_BG.CP1251") && !have_cp1251_locale()) continue;
        Dir dir;
        dir.write("typed", c.typed);
        const std::string out = shell("cd '" + dir.path().string() + "' && LC_ALL=" + c.locale + " " +
                                      driver_line("'chcp 1251' @read < typed"));
        EXPECT_EQ(out, "status=0\n" + c.bytes);
    }
}

// A character whose bytes come in two reads (a slow pipe, a terminal) still
// arrives as one.
TEST(ConsoleText, CharacterSplitBetweenTwoReadsArrivesWhole) {
    HARNESS_NEEDS_LINUX("transcoding for the terminal's codeset");
    const std::string out = shell("{ printf '\\320'; sleep 0.3; printf '\\226\\320\\260\\n'; } | LC_ALL=C.UTF-8 " +
                                  driver_line("'chcp 1251' @read"));
    EXPECT_EQ(out, "status=0\nread: c6 e0\n");
}

TEST(ConsoleCommands, PipedOutputGetsNoControlSequencesAndUnknownTextDoesNothing) {
    if (harness::windows_build()) GTEST_SKIP() << "starts the driver from a shell line, not through Wine";
    Dir dir;
    const std::string out = shell("cd '" + dir.path().string() + "' && TERM=xterm-256color " +
                                  driver_line("'color 0E' cls 'cls & touch x' 'CHCP 1251' 'Pause' 'format c:'"));
    EXPECT_EQ(out,
              "status=0\nstatus=0\nstatus=1\nstatus=0\n"
              "Press any key to continue . . . \nstatus=0\nstatus=1\n");
    EXPECT_FALSE(dir.exists("x"));
}

using Args = std::vector<std::string>;

std::unique_ptr<Pty> driver_pty(const Dir& dir, const Args& args, const Env& env = {}) {
    return std::make_unique<Pty>("console_driver", dir, env, args);
}

// The console commands as the screen shows them: "cls" clears it, with the
// cursor at its top-left corner; "color 0E" paints what follows light yellow
// (palette colour 11) on black, and the end takes the colours off again.
// Without colour, or on a dumb terminal, nothing is sent at all. A terminal
// of eight colours gets yellow made bright by bold; one of sixteen its own
// light yellow, and no bold. NO_COLOR set but empty leaves colour on.
TEST(ConsoleCommands, EffectsOnARealTerminal) {
    HARNESS_NEEDS_LINUX("a pseudo-terminal");
    const harness::Colour yellow = harness::Colour::palette(11), black = harness::Colour::palette(0);
    const harness::Colour plain;
    // A terminal type of sixteen colours, of the test's own: none such comes
    // with the system's terminfo.
    Dir terminfo;
    terminfo.write("16.src", "fileworks-16color|sixteen colours,\n\tcolors#16, pairs#256, use=xterm-256color,\n");
    int tic_status = 0;
    const std::string tic =
        shell("tic -o '" + terminfo.path().string() + "' '" + (terminfo / "16.src").string() + "' 2>&1", &tic_status);
    ASSERT_EQ(tic_status, 0) << tic;
    const Env sixteen = {{"TERMINFO", terminfo.path().string()}, {"TERM", "fileworks-16color"}};
    // Windows-1251 bytes on a UTF-8 terminal, before "chcp 1251": no
    // character of them is shown as meant.
    const std::string raw = harness::Screen(harness::cp1251("Здравей, свят! Ёё №")).row(0) + "\n";
    struct Case {
        const char* what;
        Args args;
        Env env;
        std::string screen;      // the rows shown at the end
        harness::Colour fg, bg;  // of the text of the last command's status
        bool sequences = true;   // whether any control sequence was sent
        bool bold = false;       // of that text
    };
    const Case cases[] = {
        {"cls", {"@bg", "cls"}, {}, "status=0\n", plain, plain},
        {"color", {"color 0E"}, {}, "status=0\n", yellow, black},
        {"color with NO_COLOR", {"color 0E"}, {{"NO_COLOR", "1"}}, "status=0\n", plain, plain, false},
        {"color with NO_COLOR set but empty", {"color 0E"}, {{"NO_COLOR", ""}}, "status=0\n", yellow, black},
        {"color on a terminal of 16 colours", {"color 0E"}, sixteen, "status=0\n", yellow, black},
        {"color on a terminal of 8 colours",
         {"color 0E"},
         {{"TERM", "xterm-color"}},
         "status=0\n",
         harness::Colour::palette(3),
         black,
         true,
         true},
        {"cls and color on a dumb terminal",
         {"@bg", "cls", "color 0E"},
         {{"TERM", "dumb"}},
         raw + "status=0\nstatus=0\n",
         plain,
         plain,
         false},
        {"chcp", {"@bg", "chcp 1251", "@bg"}, {}, raw + "status=0\nЗдравей, свят! Ёё №\n", plain, plain, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Dir dir;
        auto pty = driver_pty(dir, c.args, c.env);
        const auto o = pty->wait();
        EXPECT_EQ(o.status, 0) << c.args[0];
        const harness::Screen screen = pty->screen();
        EXPECT_EQ(screen.text(), c.screen);
        const int last = screen.cursor().row - 1;
        EXPECT_EQ(screen.cell(last, 0).foreground, c.fg) << screen.cell(last, 0).foreground.name();
        EXPECT_EQ(screen.cell(last, 0).background, c.bg) << screen.cell(last, 0).background.name();
        EXPECT_EQ(screen.cell(last, 0).bold, c.bold);
        EXPECT_EQ(harness::end_faults(screen), "");
        EXPECT_EQ(o.out.find('\x1b') != std::string::npos, c.sequences) << o.out;
    }
}

// The character read last can be put back even when the next read has
// already replaced the text it came from: a terminal hands over one line
// per read, and the line end of the first is put back after the second is
// read. Bytes as they are, and through the Windows-1251 codec.
TEST(ConsoleText, LineEndPutBackAfterTheNextLineIsRead) {
    HARNESS_NEEDS_LINUX("a pseudo-terminal");
    for (const Args& args : {Args{"@unget"}, Args{"chcp 1251", "@unget"}}) {
        SCOPED_TRACE(args.front());
        Dir dir;
        auto pty = driver_pty(dir, args);
        pty->send("a\n");
        ASSERT_TRUE(pty->expect("line: a\r\n")) << pty->shown();
        pty->send("b\n");
        EXPECT_TRUE(pty->expect("unget: 0a 62\r\n")) << pty->shown();
        const auto o = pty->wait();
        EXPECT_EQ(o.status, 0);
    }
}

TEST(ConsoleCommands, PauseWaitsForOneKeyOnATerminalWithoutEcho) {
    HARNESS_NEEDS_LINUX("a pseudo-terminal");
    Dir dir;
    auto pty = driver_pty(dir, {"pause", "@read"});
    ASSERT_TRUE(pty->expect("Press any key to continue . . . "));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(pty->shown().find("status=0"), std::string::npos) << "pause returned without a key";
    pty->send("q");
    ASSERT_TRUE(pty->expect("status=0"));
    pty->send("line\n");
    const auto o = pty->wait();
    EXPECT_EQ(o.status, 0);
    // The key is not echoed and not read as input afterwards.
    EXPECT_NE(o.out.find("Press any key to continue . . . \r\nstatus=0"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("read: 6c 69 6e 65"), std::string::npos) << o.out;
}

TEST(ConsoleCommands, PauseOnAPipeReturnsAtOnce) {
    if (harness::windows_build()) GTEST_SKIP() << "starts the driver from a shell line, not through Wine";
    const std::string out = shell(driver_line("pause pause < /dev/null"));
    EXPECT_EQ(out, "Press any key to continue . . . \nstatus=0\nPress any key to continue . . . \nstatus=0\n");
}

bool same_modes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag && a.c_cflag == b.c_cflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

TEST(ConsoleCommands, TerminalIsGivenBackAfterCtrlCAndSignals) {
    HARNESS_NEEDS_LINUX("a pseudo-terminal");
    struct Case {
        const char* what;
        Args args;
        std::string ready;
        int sig;  // 0: type Ctrl-C
    };
    const Case cases[] = {
        {"Ctrl-C at the pause", {"color 0E", "pause"}, "Press any key", 0},
        {"SIGTERM at the pause", {"color 0E", "pause"}, "Press any key", SIGTERM},
        {"SIGHUP at the pause", {"color 0E", "pause"}, "Press any key", SIGHUP},
        {"SIGQUIT at the pause", {"color 0E", "pause"}, "Press any key", SIGQUIT},
        {"Ctrl-C in a wait", {"color 0E", "@wait"}, "waiting", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Dir dir;
        auto pty = driver_pty(dir, c.args, {{"FILEWORKS_WAIT_SCALE", "1"}});
        ASSERT_TRUE(pty->expect(c.ready)) << c.args[1];
        if (c.sig)
            pty->signal(c.sig);
        else
            pty->send("\x03");
        const auto o = pty->wait();
        EXPECT_EQ(o.signal, c.sig ? c.sig : SIGINT) << c.args[1];
        EXPECT_TRUE(same_modes(pty->modes(), pty->initial_modes())) << c.args[1];
        EXPECT_EQ(pty->screen().pen(), "") << c.args[1] << ": colours not reset";
    }
}

// A shell with job control on the terminal, as a user has it: the program
// runs as its job, in a process group of its own.
std::unique_ptr<Pty> job_shell(const Dir& dir, const std::string& script) {
    return std::make_unique<Pty>("/bin/bash", dir, Env{{"FILEWORKS_WAIT_SCALE", "1"}},
                                 std::vector<std::string>{"--norc", "--noprofile", "-m", "-c", script});
}

TEST(ConsoleCommands, PauseWithOutputElsewhereNeitherWaitsNorTouchesTheTerminal) {
    HARNESS_NEEDS_LINUX("a pseudo-terminal");
    // Standard input is the terminal, standard output a file or a pipe
    // (`program | less`): nobody sees the prompt, so nothing is awaited.
    const char* const targets[] = {"> out.txt", "| cat > out.txt"};
    for (const char* target : targets) {
        SCOPED_TRACE(target);
        Dir dir;
        auto pty = job_shell(
            dir, "stty -g > before; " + driver_line("pause pause ") + target + "; stty -g > after; echo done");
        ASSERT_TRUE(pty->expect("done", std::chrono::seconds(20))) << pty->shown();
        pty->wait();
        EXPECT_EQ(dir.read("out.txt"),
                  "Press any key to continue . . . \nstatus=0\nPress any key to continue . . . \nstatus=0\n");
        EXPECT_EQ(dir.read("before"), dir.read("after"));
    }
}

TEST(ConsoleCommands, CtrlZGivesTheTerminalBackAndFgTakesItAgain) {
    HARNESS_NEEDS_LINUX("a pseudo-terminal");
    Dir dir;
    // The shell waits for a line before fg, so that the screen is seen as
    // the stop left it.
    auto pty = job_shell(dir, driver_line("'color 0E' pause") +
                                  "; echo stopped=$?; stty -a > modes; echo measured; read go; fg; echo ended=$?");
    ASSERT_TRUE(pty->expect("Press any key")) << pty->shown();
    pty->send("\x1a");
    ASSERT_TRUE(pty->expect("stopped=148")) << pty->shown();
    ASSERT_TRUE(pty->expect("measured")) << pty->shown();
    // Colours reset before the stop, and the shell has echo and lines again.
    EXPECT_EQ(pty->screen().pen(), "") << pty->shown();
    const auto modes = dir.read("modes").value_or("");
    EXPECT_NE(modes.find(" icanon"), std::string::npos) << modes;
    EXPECT_NE(modes.find(" echo "), std::string::npos) << modes;
    EXPECT_EQ(modes.find("-icanon"), std::string::npos) << modes;
    pty->send("\n");
    // fg: the colour is back on, and the pause waits for its key again, read
    // without echo and without Enter. The colour comes before the pause's
    // line is shown again, so once that line is there the pen is final.
    const std::string yellow_on_black = "foreground palette 11, background palette 0";
    pty->expect_screen([&](const harness::Screen& screen) {
        if (screen.pen() == yellow_on_black) return true;
        const auto lines = screen.lines();
        const auto measured = std::find(lines.begin(), lines.end(), "measured");
        return std::any_of(measured, lines.end(),
                           [](const std::string& line) { return line.starts_with("Press any key"); });
    });
    ASSERT_EQ(pty->screen().pen(), yellow_on_black) << pty->shown();
    pty->send("x");
    ASSERT_TRUE(pty->expect("ended=0")) << pty->shown();
    const auto o = pty->wait();
    // What came once the program had the terminal again: before it, fg
    // echoes the job's command line, which holds whatever the build
    // directory's path holds.
    const std::string colour = "\x1b[93m\x1b[40m";
    const std::string after_fg = o.out.substr(o.out.find(colour, o.out.find("stopped=148")) + colour.size());
    EXPECT_EQ(after_fg.find('x'), std::string::npos) << after_fg;
    EXPECT_TRUE(same_modes(pty->modes(), pty->initial_modes()));
}

std::string hex_run(const std::string& byte, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += " " + byte;
    return out;
}

TEST(ConsoleInput, HouseRulesForWordsNumbersAndEndOfInput) {
    if (harness::windows_build()) GTEST_SKIP() << "starts the driver from a shell line, not through Wine";
    struct Case {
        const char* what;
        std::string args;
        std::string typed;
        std::string out;
    };
    const Case cases[] = {
        {"a word cut to its field, the rest dropped", "@word @word", "abcdefghijklmnop next\n",
         "[abcdefghi]\n[next]\n"},
        {"a number asked again until one is read", "@number", "abc\n12x\n", "n? n? number=12\n"},
        {"a number beyond 32 bits asked again", "@number", "99999999999\n-7\n", "n? n? number=-7\n"},
        {"the end of input for a number", "@number", "", "n? "},
        {"a number at the end of input, then the end", "@number @number", "5", "n? number=5\nn? "},
        {"the end of input for a word", "@word", "   \n  ", ""},
        {"lines ending in CR LF and at the end of input", "@read @read", "ab\r\ncd", "read: 61 62\nread: 63 64\n"},
        // A line cut at the field keeps a CR that was not its line end.
        {"a CR inside a line cut at its field", "@read", std::string(78, 'a') + "\rbc\n",
         "read:" + hex_run("61", 78) + " 0d\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Dir dir;
        dir.write("typed", c.typed);
        const std::string out =
            shell("cd '" + dir.path().string() + "' && " + driver_line(c.args + " < typed; echo \"[$?]\""));
        EXPECT_EQ(out, c.out + "[0]\n");
    }
}

// A word or line cut to its field in UTF-8 keeps its characters whole; after
// "chcp 1251" the program reads Windows-1251, one byte a letter, and in
// another codeset bytes are cut as bytes.
TEST(ConsoleInput, CutsKeepUtf8CharactersWhole) {
    if (harness::windows_build()) GTEST_SKIP() << "starts the driver from a shell line, not through Wine";
    struct Case {
        const char* what;
        const char* locale;
        std::string args;
        std::string typed;
        std::string out;
    };
    const Case cases[] = {
        {"a word in UTF-8", "C.UTF-8", "@word", "Александрина\n", "[Алек]\n"},
        {"a word after chcp 1251", "C.UTF-8", "'chcp 1251' @word", "Александрина\n", "status=0\n[Александр]\n"},
        {"a word in KOI8-R", "ru_RU.KOI8-R", "@word", "Александрина\n", "[Алек\xD1]\n"},
        {"a line in UTF-8", "C.UTF-8", "@read", std::string(78, 'a') + "жz\n", "read:" + hex_run("61", 78) + "\n"},
        {"a line filled to its last byte", "C.UTF-8", "@read", std::string(77, 'a') + "жz\n",
         "read:" + hex_run("61", 77) + " d0 b6\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Dir dir;
        dir.write("typed", c.typed);
        const std::string out = shell("cd '" + dir.path().string() + "' && LC_ALL=" + c.locale + " " +
                                      driver_line(c.args + " < typed; echo \"[$?]\""));
        EXPECT_EQ(out, c.out + "[0]\n");
    }
}

TEST(ConsoleOutput, ClosedOrFullStandardOutput) {
    if (harness::windows_build()) GTEST_SKIP() << "starts the driver from a shell line, not through Wine";
    std::string many;
    for (int i = 0; i < 30000; ++i) many += " @bg";
    // A reader that goes away ends the program quietly, not by a signal.
    Dir dir;
    dir.write("closed.sh", driver_line(many) + " 2>err | head -c 10 >/dev/null; echo ${PIPESTATUS[0]}; cat err\n");
    EXPECT_EQ(shell("cd '" + dir.path().string() + "' && bash closed.sh"), "1\n");
    // A full disk is reported and the status says so.
    EXPECT_EQ(shell(driver_line("@bg >/dev/full 2>&1 </dev/null; echo $?") + " 2>&1"), "1\n");
    EXPECT_EQ(shell("{ " + driver_line("@bg >/dev/full; echo $?") + "; } 2>&1"),
              "console_driver: write error: No space left on device\n1\n");
}

}  // namespace
