// Runs the real program binaries the way users meet them: in a fresh
// directory, with standard input from a pipe or a pseudo-terminal, and
// hands back everything they wrote, byte for byte.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <termios.h>

#include "harness/screen.hpp"

namespace harness {

// Path of a built program, by name ("guestbook"; "guestbook.exe" for the
// Windows build).
std::filesystem::path program(std::string_view name);

// The source tree, for the tests of its scripts and documents.
std::filesystem::path source_tree();

// The programs under test are the Windows build, each started through an
// emulator (Wine). Standard output and error are then in the C run time's
// text mode: run() checks that every LF came as CR LF and hands back the
// text with LF alone, so console expectations are the same for both builds.
bool windows_build();

// The command line that starts `exe` with `args`. A program of the build
// under test starts through that build's emulator, when it has one (Wine for
// the Windows build, qemu-user for another architecture); this machine's own
// programs (a shell, strace, its own builds) start as they are. Every run of
// a program goes through here.
std::vector<std::string> command(const std::filesystem::path& exe, const std::vector<std::string>& args = {});

// The command that starts the built program `name`, as words quoted for a
// shell command line.
std::string shell_command(std::string_view name);

// The program name of the emulator ("qemu-s390x", "wine"), or "" when the
// programs under test run natively.
std::string emulator();

// Whether process `pid` runs the built program `name`: by /proc/PID/exe, or
// under an emulator (which that names) by its command line.
bool runs(int pid, std::string_view name);

// Skips the rest of a test on the Windows build, which lacks `what` ("a
// pseudo-terminal"), saying so.
#define HARNESS_NEEDS_LINUX(what)                                                                         \
    do {                                                                                                  \
        if (::harness::windows_build()) GTEST_SKIP() << "needs " what ", which only the Linux build has"; \
    } while (0)

// A text file as a program writes it in text mode: LF stored as CR LF on
// Windows, as it is elsewhere.
std::string text_file(std::string_view text);

// Console text of the Bulgarian programs, given in UTF-8: what a run under
// the harness's UTF-8 locale shows and types. A Windows program talks
// Windows-1251 to its console whatever the locale, so there it is those
// bytes.
std::string console(std::string_view utf8_text);

// UTF-8 text as Windows-1251 bytes (for file expectations), and back.
std::string cp1251(std::string_view utf8);
std::string utf8(std::string_view cp1251_bytes);

// The little-endian bytes of `v`, as record and sound files hold their
// integers: two (le16) or four (le32); a negative value as two's complement.
std::string le16(std::uint32_t v);
std::string le32(std::uint32_t v);

// A temporary working directory, removed when it goes.
class Dir {
public:
    Dir();
    // In the directory `under` instead (a tmpfs, say).
    explicit Dir(const std::filesystem::path& under);
    ~Dir();
    Dir(const Dir&) = delete;
    Dir& operator=(const Dir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }
    void write(std::string_view name, std::string_view bytes) const;
    std::optional<std::string> read(std::string_view name) const;  // nullopt if missing
    bool exists(std::string_view name) const;
    // Makes `name` a sparse file that holds `bytes` at byte `offset` and
    // nothing but a hole before them, so that it takes no disk space however
    // long. False when the file system refuses a file that long.
    bool write_at(std::string_view name, std::uint64_t offset, std::string_view bytes) const;
    // Up to `size` bytes of `name` from byte `offset`, and its length;
    // nullopt if missing.
    std::optional<std::string> read_at(std::string_view name, std::uint64_t offset, std::size_t size) const;
    std::optional<std::uint64_t> length(std::string_view name) const;

private:
    std::filesystem::path path_;
};

// Environment for a run. Starts from a small clean set: PATH, HOME,
// LC_ALL=C.UTF-8, FILEWORKS_WAIT_SCALE=0; TERM=dumb for pipes and
// xterm-256color for a pseudo-terminal; for the Windows build, Wine's
// prefix and settings. A value of nullopt removes a name.
using Env = std::map<std::string, std::optional<std::string>>;

// The whole environment of a run, as NAME=value strings: the clean set
// above with `env` applied, for a pipe run or (terminal) a pseudo-terminal.
std::vector<std::string> environment(const Env& env, bool terminal = false);

struct Outcome {
    std::string out;  // standard output (for a pseudo-terminal: all it showed)
    std::string err;  // standard error (empty for a pseudo-terminal)
    int status = -1;  // exit status, or -1 when ended by a signal
    int signal = 0;   // the signal that ended it, or 0
    bool timed_out = false;
};

// Runs `name` in `dir` with `input` on a pipe to standard input (closed
// after it), standard output and error on pipes. Killed after `timeout`.
Outcome run(std::string_view name, const Dir& dir, std::string_view input, const Env& env = {},
            std::chrono::seconds timeout = std::chrono::seconds(60));

// As run(), for a file of this machine that is not a built program (a
// script of the tree, a tool): `exe` with `args`.
Outcome run_file(const std::filesystem::path& exe, const std::vector<std::string>& args, const Dir& dir,
                 std::string_view input, const Env& env = {}, std::chrono::seconds timeout = std::chrono::seconds(60));

// Whether strace can trace a program here (it is installed, and tracing is
// allowed).
bool strace_usable();

// `env` for a program run under a tracer (strace): the leak checker of a
// sanitizer build, which cannot work there, turned off; the rest of the
// sanitizers still check.
Env under_tracer(Env env = {});

// As run(), under strace with `strace_args` added (such as "-e",
// "inject=flock:error=ENOLCK"), so that the program's system calls fail as
// told. strace's own report is thrown away.
Outcome run_under_strace(std::string_view name, const Dir& dir, std::string_view input,
                         const std::vector<std::string>& strace_args, const Env& env = {},
                         std::chrono::seconds timeout = std::chrono::seconds(60));

// Why signals sent through strace at a program's system calls cannot be
// tested here ("" when they can): strace is missing or cannot trace, or an
// emulator makes system calls of its own among the program's.
std::string why_no_call_signals();

// The names in `dir` other than `file`, in no order.
std::vector<std::string> names_beside(const Dir& dir, std::string_view file);

// Whether `name` is the new file that a kill can leave beside `file` when a
// program replaces it whole: its name, a dot and six letters or digits.
bool left_beside(std::string_view name, std::string_view file);

// A signal sent through strace as the program makes the Nth use of one
// system call: `call` ("write"), `signal` ("KILL", "TERM"); with `file` (a
// name in the run's directory), only the uses on that file count. The
// system delivers it once that use of the call is over. With `file_limit`,
// every file the program writes is limited to that many bytes (SIGXFSZ
// ignored), so that a write past it stops part of the way.
struct CallSignal {
    std::string call;
    std::string signal;
    std::string file = "";
    std::uint64_t file_limit = 0;
};

// Runs `name` once for each use of `at.call`, each time in a fresh
// directory that `prepare` fills, with `input` on standard input, signalled
// at the 1st use, the 2nd, and so on, until a run makes fewer uses and ends
// of itself (or after 1000). After each run `check` gets its directory, its
// outcome and N. Returns the number of runs that were signalled.
int signal_at_each_call(std::string_view name, const CallSignal& at, std::string_view input,
                        const std::function<void(const Dir&)>& prepare,
                        const std::function<void(const Dir&, const Outcome&, int)>& check);

// As run(), with `args` on the program's command line.
Outcome run_with_args(std::string_view name, const Dir& dir, const std::vector<std::string>& args,
                      std::string_view input, const Env& env = {},
                      std::chrono::seconds timeout = std::chrono::seconds(60));

// For a build for another system or architecture (Windows, arm64, s390x):
// runs this machine's own build of `name`, as run() does, so the two can be
// given each other's files. nullopt when there is none (the tests of this
// machine's build itself).
std::optional<Outcome> run_native(std::string_view name, const Dir& dir, std::string_view input, const Env& env = {},
                                  std::chrono::seconds timeout = std::chrono::seconds(60));

// As run(), with every file the program writes limited to `bytes` (a soft
// RLIMIT_FSIZE) and SIGXFSZ ignored: a write past the limit fails with EFBIG,
// as on a full disk, instead of killing the program. Only the program is
// limited, never the test. Throws when the limit cannot be set.
Outcome run_with_file_limit(std::string_view name, const Dir& dir, std::string_view input, std::uint64_t bytes,
                            const Env& env = {}, std::chrono::seconds timeout = std::chrono::seconds(60));

// As run_with_file_limit(), but with SIGXFSZ at its default, as a shell's
// `ulimit -f` leaves it: a program that does not ignore it itself dies of
// it at the first write past the limit.
Outcome run_at_file_limit(std::string_view name, const Dir& dir, std::string_view input, std::uint64_t bytes,
                          const Env& env = {}, std::chrono::seconds timeout = std::chrono::seconds(60));

// As run(), with the program's stack limited to `bytes` (a soft
// RLIMIT_STACK, as `ulimit -s` sets it). Throws when it cannot be set.
Outcome run_with_stack_limit(std::string_view name, const Dir& dir, std::string_view input, std::uint64_t bytes,
                             const Env& env = {}, std::chrono::seconds timeout = std::chrono::seconds(60));

// As run(), with the program's address space limited to `bytes` (a soft
// RLIMIT_AS, as `ulimit -v` sets it). Throws when it cannot be set.
Outcome run_with_memory_limit(std::string_view name, const Dir& dir, std::string_view input, std::uint64_t bytes,
                              const Env& env = {}, std::chrono::seconds timeout = std::chrono::seconds(60));

// As run(), but so that permission bits hold (a file of mode 0222 can be
// written and not read): root passes over them, so as root the directory is
// handed to the user nobody and the program runs as nobody, with no groups
// and no way back to root. nullopt when that cannot be arranged here: root
// cannot become nobody, or nobody cannot enter the directory or start the
// program. Not as root: a plain run.
std::optional<Outcome> run_as_nobody(std::string_view name, const Dir& dir, std::string_view input, const Env& env = {},
                                     std::chrono::seconds timeout = std::chrono::seconds(60));

// Whether the user nobody may access `path` as access() asks (`mode`: R_OK,
// W_OK, X_OK), asked as nobody; nullopt when the test cannot become nobody
// (it is not root, or the change is refused).
std::optional<bool> nobody_may(const std::filesystem::path& path, int mode);

// A file made append-only (chattr +a) for as long as this lives: it can be
// opened for appending only, and never cut. ok() is false when that cannot
// be arranged here (it needs root, and a file system that has the flag).
class AppendOnly {
public:
    explicit AppendOnly(const std::filesystem::path& file);
    ~AppendOnly() { release(); }
    AppendOnly(const AppendOnly&) = delete;
    AppendOnly& operator=(const AppendOnly&) = delete;
    bool ok() const { return set_; }
    // Takes the flag off again.
    void release();

private:
    std::filesystem::path file_;
    bool set_ = false;
};

// A program on a pseudo-terminal (standard input, output and error) of 80
// columns and 24 rows, driven expect-style.
class Pty {
public:
    // `args`: the program's command line (the real programs take none).
    Pty(std::string_view name, const Dir& dir, const Env& env = {}, const std::vector<std::string>& args = {});
    // The program run under strace with these arguments added, as
    // run_under_strace() runs it.
    struct UnderStrace {
        std::vector<std::string> strace_args;
    };
    Pty(const UnderStrace& traced, std::string_view name, const Dir& dir, const Env& env = {});
    // A file of this machine that is not a built program (a script of the
    // tree), as run_file() takes it.
    struct File {
        std::filesystem::path exe;
    };
    Pty(const File& file, const Dir& dir, const Env& env = {}, const std::vector<std::string>& args = {});
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    // Waits until `text` has appeared after what earlier expects consumed.
    // Returns false on timeout or when the program ended first.
    bool expect(std::string_view text, std::chrono::seconds timeout = std::chrono::seconds(30));
    void send(std::string_view keys);
    // A dialogue: for each step, waits for its prompt, then types its keys
    // (none: only waits). Returns the first prompt that never came, or "" when
    // every one did.
    struct Step {
        std::string_view prompt;
        std::string_view keys;
    };
    std::string answer(std::initializer_list<Step> steps);
    std::string answer(const std::vector<Step>& steps);
    void signal(int sig);
    // Waits for the end and returns everything shown since the start.
    Outcome wait(std::chrono::seconds timeout = std::chrono::seconds(60));
    // The end of a run through the pause: waits for `prompt`, presses a key
    // and waits for the end. When the prompt never comes the test fails and
    // the program is ended at once, rather than left to a key it never asks for.
    Outcome end_at_pause(std::string_view prompt = "Press any key to continue . . . ",
                         std::chrono::seconds timeout = std::chrono::seconds(60));
    // Everything shown so far.
    const std::string& shown() const { return shown_; }
    // The screen of a terminal that got everything shown so far.
    Screen screen() const { return Screen(shown_); }
    // Waits until the screen is as `wanted` says. Returns false on timeout
    // or when the program ended first and it never was.
    bool expect_screen(const std::function<bool(const Screen&)>& wanted,
                       std::chrono::seconds timeout = std::chrono::seconds(30));
    // The terminal's modes now (as the program left them, once it ended).
    termios modes() const;
    // The modes the terminal had before the program started.
    const termios& initial_modes() const { return initial_; }

private:
    void start(const std::filesystem::path& exe, const Dir& dir, const Env& env, const std::vector<std::string>& args);
    void pump(std::chrono::milliseconds budget);

    int master_ = -1;
    int slave_ = -1;
    int pid_ = -1;
    bool ended_ = false;
    int raw_status_ = 0;
    std::string shown_;
    std::size_t consumed_ = 0;
    termios initial_{};
};

}  // namespace harness
