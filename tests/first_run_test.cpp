// What a newcomer meets first: script/bootstrap installs for script/run only
// what building and running need, and for script/test the test bench too;
// an install says one line and keeps the package manager's words in its log,
// shown when it fails; script/run shows the build only when it builds
// something or fails. The scripts run in a copy of the tree's scripts, with
// the package manager, the build tool and the program stood in for by small
// scripts on PATH, so nothing is installed or built here.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/harness.hpp"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// A copy of the scripts and programs.txt, and a directory of stand-ins that
// goes in front of PATH.
struct Tree {
    harness::Dir dir;
    fs::path stubs = dir / "stubs";

    Tree() {
        fs::create_directories(dir / "script");
        fs::create_directories(stubs);
        for (const char* script : {"bootstrap", "run"})
            fs::copy_file(harness::source_tree() / "script" / script, dir / "script" / script);
        fs::copy_file(harness::source_tree() / "programs.txt", dir / "programs.txt");
    }
    void stub_file(const fs::path& file, const std::string& body) const {
        fs::create_directories(file.parent_path());
        dir.write(fs::relative(file, dir.path()).string(), "#!/bin/sh\n" + body);
        fs::permissions(file, fs::perms::owner_all, fs::perm_options::add);
    }
    void stub(const std::string& tool, const std::string& body) const { stub_file(stubs / tool, body); }
    harness::Env env() const { return {{"PATH", stubs.string() + ":" + std::getenv("PATH")}, {"PWD", std::nullopt}}; }
    fs::path script(const char* name) const { return dir / "script" / name; }
};

// The packages script/bootstrap names for `args`. The package manager is
// stood in for, so that a bootstrap that took --list for a package would
// install nothing.
std::vector<std::string> bootstrap_list(const std::vector<std::string>& args) {
    const Tree tree;
    tree.stub("dpkg", "exit 1\n");
    tree.stub("apt-get", "exit 1\n");
    tree.stub("sudo", "exit 1\n");
    std::vector<std::string> all{"--list"};
    all.insert(all.end(), args.begin(), args.end());
    const auto o = harness::run_file(tree.script("bootstrap"), all, tree.dir, "", tree.env());
    EXPECT_EQ(o.status, 0) << o.err;
    return words(o.out);
}

TEST(FirstRun, RunInstallsOnlyWhatBuildingNeedsAndTestAddsTheBench) {
    const auto run = bootstrap_list({});
    const auto test = bootstrap_list({"tests"});
    ASSERT_FALSE(run.empty());
    for (const auto& p : run)
        EXPECT_NE(std::find(test.begin(), test.end(), p), test.end()) << p << " is installed for script/run only";
    for (const char* bench : {"clang", "clang-format", "strace", "pulseaudio", "pipewire", "pipewire-pulse",
                              "wireplumber", "libgtest-dev", "libvterm-dev"}) {
        EXPECT_EQ(std::find(run.begin(), run.end(), bench), run.end()) << bench << " is installed for script/run";
        EXPECT_NE(std::find(test.begin(), test.end(), bench), test.end()) << bench << " is not installed for the tests";
    }
}

// The README names both sets as script/bootstrap has them.
TEST(FirstRun, TheReadmeListsWhatEachInstalls) {
    std::ifstream in(harness::source_tree() / "README.md");
    std::ostringstream text;
    text << in.rdbuf();
    const std::string readme = text.str();
    // The words of the first code span after `lead`.
    const auto listed = [&](const std::string& lead) {
        const auto at = readme.find(lead);
        EXPECT_NE(at, std::string::npos) << "the README has no \"" << lead << "\"";
        if (at == std::string::npos) return std::vector<std::string>{};
        const auto open = readme.find('`', at + lead.size());
        const auto close = readme.find('`', open + 1);
        return words(readme.substr(open + 1, close - open - 1));
    };
    const auto run = bootstrap_list({});
    EXPECT_EQ(listed("`script/run` installs what building and running the programs needs:"), run);
    auto bench = bootstrap_list({"tests"});
    bench.erase(bench.begin(), bench.begin() + static_cast<std::ptrdiff_t>(run.size()));
    EXPECT_EQ(listed("adds the test bench:"), bench);
}

// The run's packages are enough: the build configures without GoogleTest,
// leaving the tests out and saying so.
TEST(FirstRun, TheProgramsConfigureWithoutTheTestBench) {
    const harness::Dir build;
    const auto o = harness::run_file("/usr/bin/env",
                                     {"cmake", "-S", harness::source_tree().string(), "-B", build.path().string(), "-G",
                                      "Ninja", "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON"},
                                     build, "", {}, std::chrono::seconds(300));
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_NE(o.out.find("the tests are not built"), std::string::npos) << o.out;
    EXPECT_TRUE(fs::exists(build / "build.ninja"));
}

// Every package missing, and an apt-get that talks a lot: the install says
// one line; the rest is in the log, which a failure shows.
TEST(FirstRun, AnInstallSaysOneLineAndShowsItsLogWhenItFails) {
    struct Case {
        const char* what;
        int apt_status;
    };
    for (const Case& c : {Case{"succeeds", 0}, Case{"fails", 100}}) {
        SCOPED_TRACE(c.what);
        const Tree tree;
        tree.stub("dpkg", "exit 1\n");
        tree.stub("sudo", "exec \"$@\"\n");
        tree.stub("apt-get",
                  "for i in $(seq 1 300); do echo \"Unpacking package$i ...\"; echo \"Setting up package$i ...\"; "
                  "done\n" +
                      std::string(c.apt_status ? "echo 'E: Unable to locate package scdoc' >&2\n" : "") + "exit " +
                      std::to_string(c.apt_status) + "\n");
        const auto o = harness::run_file(tree.script("bootstrap"), {}, tree.dir, "", tree.env());
        const auto log = tree.dir.read("build/bootstrap.log");
        ASSERT_TRUE(log);
        EXPECT_NE(log->find("Setting up package300 ..."), std::string::npos);
        EXPECT_EQ(o.out, "");
        const std::string line = "installing " + [] {
            std::string all;
            for (const auto& p : bootstrap_list({})) all += (all.empty() ? "" : " ") + p;
            return all;
        }() + " (the log is build/bootstrap.log)\n";
        if (c.apt_status == 0) {
            EXPECT_EQ(o.status, 0);
            EXPECT_EQ(o.err, line);
        } else {
            EXPECT_EQ(o.status, 1);
            EXPECT_EQ(o.err, line + *log + "script/bootstrap: the install failed; the log is build/bootstrap.log\n");
            EXPECT_NE(log->find("E: Unable to locate package scdoc"), std::string::npos);
        }
    }
}

// script/run with a build that has nothing to do, one that builds, and one
// that fails; at a terminal and into a pipe. What comes before the program's
// own line is the build's.
TEST(FirstRun, RunShowsTheBuildOnlyWhenItBuildsOrFails) {
    HARNESS_NEEDS_LINUX("a pseudo-terminal");
    struct Case {
        const char* build;
        std::string output;  // what the build tool says
        int status;
    };
    const std::string globs = "[0/2] Re-checking globbed directories...\n";
    const Case cases[] = {
        {"with nothing to do", globs + "ninja: no work to do.\n", 0},
        {"that builds", globs + "[1/2] Building CXX object hellohex.o\n[2/2] Linking CXX executable bin/hellohex\n", 0},
        {"that fails",
         globs + "[1/2] Building CXX object hellohex.o\nFAILED: hellohex.o\nhellohex.cpp:1: error: boom\n", 1},
    };
    const std::string program = "hellohex starts\n";
    for (const Case& c : cases) {
        for (const bool terminal : {true, false}) {
            SCOPED_TRACE(std::string("a build ") + c.build + (terminal ? ", at a terminal" : ", into a pipe"));
            const Tree tree;
            tree.stub("dpkg", "exit 0\n");
            tree.stub("cmake", "case $1 in --build) ;; *) echo '-- Configuring done'; exit 0 ;; esac\nprintf '%s' '" +
                                   c.output + "'\nexit " + std::to_string(c.status) + "\n");
            tree.stub_file(tree.dir / "build" / "default" / "bin" / "hellohex", "echo 'hellohex starts'\n");
            if (terminal) {
                harness::Pty pty(harness::Pty::File{tree.script("run")}, tree.dir, tree.env(), {"hellohex"});
                const auto o = pty.wait();
                ASSERT_FALSE(o.timed_out);
                const harness::Screen screen(o.out);
                const auto lines = screen.lines();
                if (c.status) {
                    EXPECT_EQ(o.status, 1);
                    EXPECT_NE(o.out.find("error: boom"), std::string::npos) << o.out;
                    EXPECT_EQ(o.out.find("hellohex starts"), std::string::npos) << o.out;
                } else if (c.output.find("no work") != std::string::npos) {
                    EXPECT_EQ(o.status, 0);
                    EXPECT_EQ(o.out, "hellohex starts\r\n");
                } else {
                    EXPECT_EQ(o.status, 0);
                    // The progress on one line, then the program.
                    EXPECT_EQ(lines, (std::vector<std::string>{"[2/2] Linking CXX executable bin/hellohex",
                                                               "hellohex starts"}))
                        << o.out;
                }
            } else {
                const auto o = harness::run_file(tree.script("run"), {"hellohex"}, tree.dir, "", tree.env());
                if (c.status) {
                    EXPECT_EQ(o.status, 1);
                    EXPECT_EQ(o.out, "");
                    EXPECT_NE(o.err.find("error: boom"), std::string::npos) << o.err;
                } else {
                    EXPECT_EQ(o.status, 0);
                    EXPECT_EQ(o.out, program);
                    EXPECT_EQ(o.err, "");
                }
            }
        }
    }
}

}  // namespace
