// The README's commands work as written: each `script/...` line of its
// examples names a script of the tree, with presets, programs and ctest
// options that exist and filters that select (or leave out) some test; and
// each command given with sudo is given as root too, whose Debian has none.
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

// The lines of the README's indented examples, without a "$ " prompt and
// without their comment.
std::vector<std::string> example_lines() {
    std::ifstream in(harness::source_tree() / "README.md");
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) {
        if (!line.starts_with("    ")) continue;
        line = line.substr(4);
        if (line.starts_with("$ ")) line = line.substr(2);
        if (const auto hash = line.find(" #"); hash != std::string::npos) line = line.substr(0, hash);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        if (!line.empty()) out.push_back(line);
    }
    return out;
}

// A command line as the shell splits it (single quotes only, as the README
// writes them).
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    std::string word;
    bool quoted = false, any = false;
    for (const char c : line) {
        if (c == '\'') {
            quoted = !quoted;
            any = true;
        } else if (c == ' ' && !quoted) {
            if (any) out.push_back(word);
            word.clear();
            any = false;
        } else {
            word += c;
            any = true;
        }
    }
    if (any) out.push_back(word);
    return out;
}

std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// How many tests ctest selects in this build with `args`; -1 when it refuses
// them. ctest runs on a copy of the build's lists of tests, since even a
// listing writes its log into the build tree (where script/test reads the
// reasons of the skipped tests).
int selected(const std::vector<std::string>& args) {
    const harness::Dir copy;
    const fs::path build = FILEWORKS_BUILD_DIR;
    for (auto it = fs::recursive_directory_iterator(build); it != fs::recursive_directory_iterator(); ++it) {
        if (it->is_directory() && (it->path().filename() == "Testing" || it->path().filename() == "test-output")) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->path().filename() != "CTestTestfile.cmake") continue;
        const fs::path to = copy / fs::relative(it->path(), build).string();
        fs::create_directories(to.parent_path());
        fs::copy_file(it->path(), to);
    }
    std::vector<std::string> all{"ctest", "--test-dir", copy.path().string(), "-N"};
    all.insert(all.end(), args.begin(), args.end());
    const auto o = harness::run_file("/usr/bin/env", all, copy, "");
    const auto at = o.out.rfind("Total Tests: ");
    if (o.status != 0 || at == std::string::npos || !o.err.empty()) return -1;
    return std::stoi(o.out.substr(at + 13));
}

TEST(Readme, EveryScriptCommandNamesWhatThereIs) {
    const std::string presets = read(harness::source_tree() / "CMakePresets.json");
    const std::string programs = read(harness::source_tree() / "programs.txt");
    const int all = selected({});
    ASSERT_GT(all, 0);
    int checked = 0;
    for (const auto& line : example_lines()) {
        if (!line.starts_with("script/")) continue;
        SCOPED_TRACE(line);
        ++checked;
        const auto w = words(line);
        const fs::path script = harness::source_tree() / w[0];
        ASSERT_TRUE(fs::is_regular_file(script)) << w[0] << " is not in the tree";
        EXPECT_NE(fs::status(script).permissions() & fs::perms::owner_exec, fs::perms::none) << w[0];
        if (w[0] == "script/run" && w.size() > 1) {
            EXPECT_NE(programs.find("\n" + w[1] + " "), std::string::npos) << w[1] << " is no program";
        }
        if (w[0] != "script/test") continue;
        std::size_t i = 1;
        for (; i < w.size() && !w[i].starts_with("-"); ++i)
            EXPECT_NE(presets.find("\"name\": \"" + w[i] + "\""), std::string::npos) << w[i] << " is no preset";
        const std::vector<std::string> filter(w.begin() + static_cast<std::ptrdiff_t>(i), w.end());
        if (filter.empty()) continue;
        const int chosen = selected(filter);
        ASSERT_GE(chosen, 0) << "ctest refuses the options";
        EXPECT_GT(chosen, 0) << "the filter selects no test";
        // A filter that leaves tests out must leave some out.
        if (filter[0] == "-E" || filter[0] == "-LE" || filter[0] == "--label-exclude") {
            EXPECT_LT(chosen, all) << "the filter leaves no test out";
        }
    }
    EXPECT_GT(checked, 5) << "the README's examples were not found";
}

TEST(Readme, EveryCommandWithSudoIsGivenAsRootToo) {
    const auto lines = example_lines();
    const std::set<std::string> given(lines.begin(), lines.end());
    for (const auto& line : lines) {
        if (!line.starts_with("sudo ")) continue;
        EXPECT_TRUE(given.count(line.substr(5))) << "\"" << line << "\" is not given as root, without sudo";
    }
}

}  // namespace
