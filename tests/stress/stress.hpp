// The pieces every stress run shares: a seeded source of hostile input, the
// programs with their files and what each file must look like after any run,
// and the checks of a finished run.
//
// Settings from the environment (all optional):
//   FILEWORKS_STRESS_SEED  the seed of every generator (a fixed one by default)
//   FILEWORKS_STRESS_RUNS  runs per program where the normal run does a few
//   FILEWORKS_STRESS_CASE  run only this case number (to repeat a failure)
//   FILEWORKS_STRESS_HUGE  size in bytes of the "huge" data files
//   FILEWORKS_STRESS_KEEP  a directory where the input of each failed case is kept
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <termios.h>

#include "harness/harness.hpp"

namespace stress {

class Rng {
public:
    explicit Rng(std::uint64_t seed) : engine_(seed) {}
    // 0 to n - 1 (0 when n is 0).
    std::uint64_t below(std::uint64_t n) { return n == 0 ? 0 : engine_() % n; }
    // lo to hi, both included.
    std::int64_t between(std::int64_t lo, std::int64_t hi) {
        return lo + static_cast<std::int64_t>(below(static_cast<std::uint64_t>(hi - lo) + 1));
    }
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(engine_) < p; }
    template <class T>
    const T& pick(const std::vector<T>& from) {
        return from[below(from.size())];
    }
    char byte() { return static_cast<char>(engine_() & 0xFF); }

private:
    std::mt19937_64 engine_;
};

std::uint64_t seed();
int runs(int normal);
std::optional<long> only_case();
std::size_t huge_size();

// Hostile pieces of typed input and file content.
namespace hostile {
std::string bytes(Rng& rng, std::size_t max);  // any bytes, NUL included
std::string long_word(Rng& rng);               // 10 KB and more, no white space
std::string long_line(Rng& rng);               // 10 KB and more with blanks, no line feed
std::string number(Rng& rng);                  // at and past the 32- and 64-bit limits, signs, junk after
std::string high(Rng& rng);                    // NUL and bytes 0x80-0xFF among letters
std::string any(Rng& rng);                     // one of the above
std::string line_end(Rng& rng);                // mostly LF, else CR LF, CR, a blank, a tab
}  // namespace hostile

// Builds what a user types: each piece is a sensible answer most of the time
// and a hostile one otherwise, followed by a line end.
class Typing {
public:
    Typing(Rng& rng, double hostility) : rng_(rng), hostility_(hostility) {}
    void choice(const std::vector<int>& valid);
    void number(std::int64_t lo, std::int64_t hi);
    void word(const std::vector<std::string>& pool = {});
    void line();
    void exact(std::string_view text) { text_ += text; }
    void junk() { text_ += hostile::any(rng_) + hostile::line_end(rng_); }
    // Ends the session: the closing answer, nothing (end of input), or a cut
    // somewhere in the middle.
    std::string finish(std::string_view closing);
    Rng& rng() { return rng_; }

private:
    bool hostile_now() { return rng_.chance(hostility_); }
    void end() { text_ += rng_.chance(0.85) ? std::string("\n") : hostile::line_end(rng_); }
    Rng& rng_;
    double hostility_;
    std::string text_;
};

std::string plausible_word(Rng& rng, std::size_t max_length);

// A binary record format: text fields that must hold a NUL (a word field no
// white space before it), and bytes that must be zero, in every record a
// program writes.
struct RecordFormat {
    struct Field {
        std::size_t offset, size;
        bool word;  // read as one word: no white space in it
    };
    std::size_t size;
    std::vector<Field> fields;
    std::vector<std::size_t> zero_bytes;
};

extern const RecordFormat person_format;   // test13.dat, tes13.dat: 24 bytes
extern const RecordFormat airport_format;  // poleti.txt: 580 bytes

// Empty when the record is one a program could have written, else why not.
std::string malformed(const RecordFormat& format, std::string_view record);

enum class Role {
    records,  // binary records, appended (and in staffbook changed in place)
    written,  // written by the program
    read,     // only read: must never change
};

struct FileSpec {
    std::string name;
    Role role;
    const RecordFormat* format = nullptr;
    std::function<std::string(Rng&)> good;  // plausible content
    // For a written file: its exact bytes after a run that ended with status 0.
    std::optional<std::string> after_success;
};

struct Program {
    std::string name;
    bool bulgarian = false;
    bool changes_in_place = false;  // records may be rewritten whole
    std::vector<FileSpec> files;
    std::function<std::string(Rng&)> session;  // a random typed session
    std::string script;                        // one full session, cut at every position
};

// Every program of the system; those not built in this tree are left out.
const std::vector<Program>& programs();
std::vector<std::string> built_program_names();
bool built(std::string_view name);
// Of `names`, those built, in that order: the programs a suite that takes a
// program as its parameter runs, when its cases cover only these.
std::vector<std::string> built_among(const std::vector<std::string>& names);
// Names each test of such a suite after its program, so that ctest -R
// PROGRAM finds it.
std::string program_test_name(const ::testing::TestParamInfo<std::string>& info);
const Program& program(std::string_view name);

// What lies under a name in the working directory.
struct Snapshot {
    enum Kind { missing, regular, directory, fifo, other } kind = missing;
    std::string bytes;  // of a regular file
    bool operator==(const Snapshot&) const = default;
};
Snapshot snapshot(const harness::Dir& dir, const std::string& name);

// Checks one file after a run against what it held before; empty when all
// is well, else the fault.
std::string check_file(const Program& program, const FileSpec& file, const Snapshot& before, const Snapshot& after,
                       bool ended_normally);

// Checks the way a run ended: by itself, within the bound, status 0 or 1
// (only 0 when `must_succeed`), and no sanitizer report.
std::string check_end(const harness::Outcome& outcome, bool must_succeed);

// What can lie under a file's name before a run.
enum class Variant { missing, good, empty, truncated, foreign, huge, directory, fifo, device, link_loop };
const char* variant_name(Variant v);
void plant(const harness::Dir& dir, const FileSpec& file, Variant v, Rng& rng);

// Text for failure messages: bytes shown with C escapes, cut to `limit`.
std::string escaped(std::string_view bytes, std::size_t limit = 300);

// Keeps the input of a failed case under FILEWORKS_STRESS_KEEP, if set.
void keep(const std::string& label, std::string_view input);

// The environment of a run for this program: pipes speak UTF-8, and the
// Bulgarian programs are sometimes run under a Windows-1251 locale.
harness::Env environment(const Program& program, Rng& rng);

// The bytes of one person (staffbook) and of one flight (flightdesk), as the
// programs store them; the flight as typed "Mon", PILOT, NUMBER, 1, 2, 3, 4
// (flight(k) numbered "F" and k).
std::string person(const std::string& name, int age);
std::string flight(const std::string& number, const std::string& pilot = "Pilot");
std::string flight(int k);

// A seed of its own for each program's runs, from its name.
std::uint64_t name_seed(const std::string& name);

// Whether a terminal's modes are the same in all a program may change.
bool same_modes(const termios& a, const termios& b);

// How long a run may take before it counts as hung.
inline constexpr std::chrono::seconds run_bound{60};

}  // namespace stress
