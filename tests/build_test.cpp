// The build's own list of programs (programs.txt): a line the build cannot
// use stops the configuration, naming the line, rather than leaving that
// program and its tests out of a build that still succeeds.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "harness/harness.hpp"

namespace {

namespace fs = std::filesystem;

TEST(Build, ABadLineInTheProgramsListIsAConfigureErrorNamingIt) {
    struct Case {
        const char* what;
        std::string line;
        std::string error;
    };
    const Case cases[] = {
        {"a misspelled source", "guestbook    guestbook/guestbok.cpp",
         "programs.txt:5: guestbook's source guestbook/guestbok.cpp is not there"},
        {"a folder for a source", "guestbook    guestbook",
         "programs.txt:5: guestbook's source guestbook is not there"},
        {"no source", "guestbook", "programs.txt:5: not a name and a source: guestbook"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const harness::Dir tree;
        const fs::path source = harness::source_tree();
        for (const auto& entry : fs::directory_iterator(source)) {
            const auto name = entry.path().filename().string();
            // A copied build folder could bring a CMake cache that names the original tree, which
            // CMake refuses to use for another one.
            if (name == "build" || name == "run" || name == ".git") continue;
            fs::copy(entry.path(), tree / name, fs::copy_options::recursive);
        }
        std::ifstream in(source / "programs.txt");
        std::ostringstream list;
        int number = 0;
        for (std::string line; std::getline(in, line);) {
            if (++number == 5) {
                ASSERT_EQ(line, "guestbook    guestbook/guestbook.cpp")
                    << "line 5 of programs.txt is no longer guestbook's";
                line = c.line;
            }
            list << line << "\n";
        }
        tree.write("programs.txt", list.str());
        const auto o = harness::run_file("/usr/bin/env",
                                         {"cmake", "-S", tree.path().string(), "-B", (tree / "build").string(), "-G",
                                          "Ninja", "-DFILEWORKS_TESTS=OFF", "-DFILEWORKS_MAN=OFF"},
                                         tree, "", {}, std::chrono::seconds(300));
        // A failed status alone could have another cause, so the message is looked for as well.
        EXPECT_NE(o.status, 0);
        EXPECT_NE(o.err.find(c.error), std::string::npos) << o.err;
    }
}

}  // namespace
