// agecount, agelist and balancelist: each shows what it reads from its data
// file, then pauses. Their roads when the file cannot be read, and the pause
// at a terminal, are tested once for all three, each test named after its
// program.
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "harness/harness.hpp"
#include "harness/output.hpp"

namespace {

struct Program {
    const char* name;
    const char* file;
    std::string sound_file;          // one good line, for the file that cannot be read
    std::string not_read;            // the console when the file cannot be read (UTF-8)
    std::optional<std::string> err;  // standard error then, where it is checked
    int status;                      // the exit status then
    std::string terminal_file;       // a file for the terminal run (UTF-8), and
    std::string shown;               // what it shows of it before the pause
};

// Tests are named after the program they run.
void PrintTo(const Program& p, std::ostream* os) { *os << p.name; }

const Program programs[] = {
    // The missing file is said, and the run ends normally with the pause.
    {"agecount", "names.txt", "Ivan 1990\n", " Файлът не е намерен! \n\nPress any key to continue . . . \n",
     std::nullopt, 0, "Мария 1985\n", "Мария е роден през 1985 и е на 33 години."},
    // No pause on failure.
    {"agelist", "names1.txt", "Ivan 1990\n", " Файлът не е намерен! \n", std::nullopt, 1, "Мария 1985\n", "Мария\t33"},
    {"balancelist", "clients.dat", "1 Ana 2.5\n", "", "File could not be opened\n", 1, "305 Elena 78.5\n",
     "305       Elena          78.50"},
};

class DataFile : public ::testing::TestWithParam<Program> {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(harness::program(p.name))) GTEST_SKIP() << p.name << " is not built";
    }
    void expect_not_read(const harness::Outcome& o) const {
        EXPECT_OUTPUT(o.out, harness::console(p.not_read));
        if (p.err) {
            EXPECT_EQ(o.err, *p.err);
        }
        EXPECT_EQ(o.status, p.status);
    }
    const Program& p = GetParam();
};

INSTANTIATE_TEST_SUITE_P(Programs, DataFile, ::testing::ValuesIn(programs),
                         [](const auto& info) { return std::string(info.param.name); });

// Neither a missing file nor a directory under its name is read.
TEST_P(DataFile, NoFileToReadIsTold) {
    harness::Dir missing;
    harness::Dir directory;
    ASSERT_EQ(mkdir((directory / p.file).c_str(), 0755), 0);
    for (const harness::Dir* dir : {&missing, &directory}) {
        SCOPED_TRACE(dir == &missing ? "no file" : "a directory");
        expect_not_read(harness::run(p.name, *dir, ""));
    }
}

TEST_P(DataFile, UnreadableFileIsTold) {
    HARNESS_NEEDS_LINUX("running as nobody");
    harness::Dir dir;
    dir.write(p.file, p.sound_file);
    ASSERT_EQ(chmod((dir / p.file).c_str(), 0), 0);
    const auto o = harness::run_as_nobody(p.name, dir, "");
    if (!o) GTEST_SKIP() << "cannot run without root rights here";
    expect_not_read(*o);
}

// At a terminal what was read shows before the pause waits for a key.
TEST_P(DataFile, WhatWasReadShowsBeforeThePauseWaitsForAKey) {
    HARNESS_NEEDS_LINUX("a pseudo-terminal");
    harness::Dir dir;
    dir.write(p.file, harness::cp1251(p.terminal_file));
    harness::Pty pty(p.name, dir);
    ASSERT_TRUE(pty.expect(p.shown));
    const auto o = pty.end_at_pause();
    EXPECT_FALSE(o.timed_out);
    EXPECT_EQ(o.status, 0);
}

}  // namespace
