// The command line of all thirteen programs: --help (or -h, and on Windows
// /?), --version, and any other argument, each answered without a file
// opened or input read.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/harness.hpp"

namespace {

namespace fs = std::filesystem;
using harness::Dir;

struct Program {
    const char* name;
    std::vector<std::string> files;  // what it reads or writes in its directory
    bool reads_input = false;        // before its pause: its help names the end of input
};

// What each program of the build's list (programs.txt) uses.
const Program programs[] = {
    {"guestbook", {"text.txt"}, true},
    {"staffbook", {"test13.dat"}, true},
    {"staffbook2", {"tes13.dat"}, true},
    {"flightdesk", {"poleti.txt"}, true},
    {"tunemenu", {"Menu.txt", "Simpson.txt", "Vurko.txt", "Simpsons.wav", "Vurko.wav"}, true},
    {"hellohex", {"test1.txt"}},
    {"linejot", {"symbol.txt"}, true},
    {"charpatch", {"replace.txt"}, true},
    {"tokensplit", {"test2.txt"}},
    {"balancelist", {"clients.dat"}},
    {"agecount", {"names.txt"}},
    {"agelist", {"names1.txt"}},
    {"rawdoubles", {"test2A.txt"}},
};

// Answers that would make any of the programs do its work, store something
// and end, were they read.
const char* const session = "1\n1\nIvan 25\n2\n3\n4\n6\n$\na\nb\nabc\n1\nx\n";

// Every data file under its name, holding a line no program writes.
std::map<std::string, std::string> seed(const Dir& dir, const Program& p) {
    std::map<std::string, std::string> files;
    for (const auto& f : p.files) {
        files[f] = "untouched " + f + "\n";
        dir.write(f, files[f]);
    }
    return files;
}

// The directory holds exactly the seeded files, byte for byte.
void expect_untouched(const Dir& dir, const std::map<std::string, std::string>& files) {
    std::map<std::string, std::string> now;
    for (const auto& e : fs::directory_iterator(dir.path())) {
        const auto name = e.path().filename().string();
        now[name] = dir.read(name).value_or("");
    }
    EXPECT_EQ(now, files);
}

// The program of that name in the table above; one missing there gets an
// entry with no name, which fails its tests.
const Program& listed(const std::string& name) {
    for (const auto& p : programs)
        if (p.name == name) return p;
    static const Program missing{"", {}};
    return missing;
}

// One test a program of the build's list, named after it.
class CommandLine : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        if (p.name != GetParam()) FAIL() << GetParam() << " has no entry in this test's table";
        if (!fs::exists(harness::program(p.name))) GTEST_SKIP() << p.name << " is not built";
    }
    const Program& p = listed(GetParam());
};

const std::string build_list[] = {FILEWORKS_PROGRAMS};

INSTANTIATE_TEST_SUITE_P(Programs, CommandLine, ::testing::ValuesIn(build_list),
                         [](const auto& info) { return info.param; });

// The ways of asking for help: -h as --help, and on Windows /? as its
// console programs take it.
std::vector<std::string> help_options() {
    std::vector<std::string> options = {"-h"};
    if (harness::windows_build()) options.push_back("/?");
    return options;
}

TEST_P(CommandLine, HelpSaysWhatTheProgramDoesItsFilesAndHowToEndIt) {
    Dir dir;
    const auto files = seed(dir, p);
    const auto o = harness::run_with_args(p.name, dir, {"--help"}, session);
    for (const auto& option : help_options()) {
        SCOPED_TRACE(option);
        const auto same = harness::run_with_args(p.name, dir, {option}, session);
        EXPECT_EQ(same.status, 0);
        EXPECT_EQ(same.out, o.out);
        EXPECT_EQ(same.err, "");
    }
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "");
    const std::string name = p.name;
    EXPECT_EQ(o.out.rfind("Usage: " + name + "\n", 0), 0u) << o.out;
    // The Windows zip has no manual pages but a README.txt; its console ends
    // input with Ctrl-Z, then Enter.
    const bool windows = harness::windows_build();
    const std::string see = windows ? "See README.txt beside the programs.\n" : "See " + name + "(1).\n";
    ASSERT_GE(o.out.size(), see.size());
    EXPECT_EQ(o.out.substr(o.out.size() - see.size()), see) << o.out;
    for (const auto& f : p.files) EXPECT_NE(o.out.find(f), std::string::npos) << f << " not named:\n" << o.out;
    EXPECT_NE(o.out.find("\nTo end: "), std::string::npos) << o.out;
    if (p.reads_input) {
        EXPECT_NE(o.out.find(windows ? "Ctrl-Z, then Enter" : "Ctrl-D"), std::string::npos) << o.out;
    }
    EXPECT_EQ(o.out.find(windows ? "Ctrl-D" : "Ctrl-Z"), std::string::npos) << o.out;
    // A few lines, each fitting an 80-column terminal, and plain ASCII.
    std::size_t lines = 0, width = 0;
    for (const char ch : o.out) {
        EXPECT_TRUE(ch == '\n' || (ch >= ' ' && ch <= '~')) << "byte " << int(static_cast<unsigned char>(ch));
        if (ch == '\n') {
            ++lines;
            EXPECT_LE(width, 79u) << o.out;
            width = 0;
        } else {
            ++width;
        }
    }
    EXPECT_LE(lines, 10u) << o.out;
    expect_untouched(dir, files);
}

TEST_P(CommandLine, VersionNamesTheProgramAndTheSuite) {
    Dir dir;
    const auto files = seed(dir, p);
    const auto o = harness::run_with_args(p.name, dir, {"--version"}, session);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.out, std::string(p.name) + " (fileworks) " FILEWORKS_VERSION "\n");
    expect_untouched(dir, files);
}

// Anything but a lone --help (-h) or --version: a two-line message on
// standard error, status 2, and nothing run.
TEST_P(CommandLine, AnyOtherArgumentIsRefusedWithStatusTwo) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* named;  // the argument the message names
    };
    std::vector<Case> cases = {
        {"a word", {"x"}, "x"},
        {"a short option", {"-v"}, "-v"},
        {"a short option in capitals", {"-H"}, "-H"},
        {"-h and a word", {"-h", "extra"}, "extra"},
        {"--help and -h", {"--help", "-h"}, "-h"},
        {"an option in capitals", {"--HELP"}, "--HELP"},
        {"an abbreviated option", {"--he"}, "--he"},
        {"an option with a value", {"--help=yes"}, "--help=yes"},
        {"the end of options", {"--"}, "--"},
        {"an empty argument", {""}, ""},
        {"a blank and a quote", {"it's here"}, "it's here"},
        {"--help and a word", {"--help", "extra"}, "extra"},
        {"a word and --help", {"extra", "--help"}, "extra"},
        {"--help twice", {"--help", "--help"}, "--help"},
        {"--version and --help", {"--version", "--help"}, "--help"},
        {"a data file's name", {"data.txt"}, "data.txt"},
    };
    // Only Windows programs take /? for help.
    if (!harness::windows_build()) cases.push_back({"the Windows way of asking for help", {"/?"}, "/?"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Dir dir;
        const auto files = seed(dir, p);
        const auto o = harness::run_with_args(p.name, dir, c.args, session);
        EXPECT_EQ(o.status, 2);
        EXPECT_EQ(o.out, "");
        const std::string name = p.name;
        EXPECT_EQ(o.err, name + ": unexpected argument '" + c.named + "'\nTry '" + name + " --help'.\n");
        expect_untouched(dir, files);
    }
}

// What --help says does not depend on where or how the program is run: not on
// the locale of a Bulgarian program, nor on a terminal.
TEST_P(CommandLine, HelpAndRefusalAreTheSameOnATerminal) {
    HARNESS_NEEDS_LINUX("a pseudo-terminal");
    Dir dir;
    const auto files = seed(dir, p);
    const auto piped = harness::run_with_args(p.name, dir, {"--help"}, "");
    harness::Pty help(p.name, dir, {}, {"--help"});
    const auto shown = help.wait();
    EXPECT_EQ(shown.status, 0);
    std::string want;
    for (const char ch : piped.out) want += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    EXPECT_EQ(shown.out, want);
    EXPECT_EQ(help.modes().c_lflag, help.initial_modes().c_lflag);

    harness::Pty stray(p.name, dir, {}, {"-x"});
    const auto refused = stray.wait();
    EXPECT_EQ(refused.status, 2);
    const std::string name = p.name;
    EXPECT_EQ(refused.out, name + ": unexpected argument '-x'\r\nTry '" + name + " --help'.\r\n");
    expect_untouched(dir, files);
}

}  // namespace
