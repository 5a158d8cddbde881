#include "harness/harness.hpp"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "console/cp1251.hpp"
#include "platform/utf8.hpp"

namespace harness {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path program(std::string_view name) {
    return fs::path(FILEWORKS_BIN_DIR) / (std::string(name) + FILEWORKS_PROGRAM_SUFFIX);
}

fs::path source_tree() { return FILEWORKS_SOURCE_DIR; }

bool windows_build() { return std::string_view(FILEWORKS_PROGRAM_SUFFIX) == ".exe"; }

namespace {

// The emulator's command, word by word; empty when there is none.
const std::vector<std::string>& emulator_words() {
    static const std::vector<std::string> words = [] {
        constexpr const char* given[] = {FILEWORKS_EMULATOR nullptr};
        std::vector<std::string> w;
        for (const char* word : given)
            if (word) w.emplace_back(word);
        return w;
    }();
    return words;
}

}  // namespace

std::vector<std::string> command(const fs::path& exe, const std::vector<std::string>& args) {
    std::vector<std::string> words;
    if (exe == fs::path(FILEWORKS_BIN_DIR) / exe.filename()) words = emulator_words();
    words.push_back(exe.string());
    words.insert(words.end(), args.begin(), args.end());
    return words;
}

std::string shell_command(std::string_view name) {
    std::string line;
    for (const auto& word : command(program(name))) {
        if (!line.empty()) line += ' ';
        line += '\'';
        for (char c : word) line += c == '\'' ? std::string("'\\''") : std::string(1, c);
        line += '\'';
    }
    return line;
}

std::string emulator() { return emulator_words().empty() ? "" : fs::path(emulator_words()[0]).filename().string(); }

bool runs(int pid, std::string_view name) {
    const fs::path proc = fs::path("/proc") / std::to_string(pid);
    const fs::path wanted = program(name).filename();
    std::error_code ec;
    const fs::path exe = fs::read_symlink(proc / "exe", ec);
    if (!ec && exe.filename() == wanted) return true;
    if (emulator_words().empty()) return false;
    // The emulator's words, then the program's path.
    std::ifstream cmdline(proc / "cmdline", std::ios::binary);
    std::vector<std::string> words;
    for (std::string word; std::getline(cmdline, word, '\0');) words.push_back(word);
    const std::size_t at = emulator_words().size();
    return words.size() > at && fs::path(words[at]).filename() == wanted;
}

std::string text_file(std::string_view text) {
    if (!windows_build()) return std::string(text);
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

std::string le16(std::uint32_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF)}; }
std::string le32(std::uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }

std::string console(std::string_view utf8_text) { return windows_build() ? cp1251(utf8_text) : std::string(utf8_text); }

std::string cp1251(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const char32_t cp = platform::utf8_next(text.data(), text.size(), i);
        const int b = cp == platform::utf8_malformed ? -1 : console::cp1251_byte(cp);
        if (b < 0) throw std::invalid_argument("no Windows-1251 form in test text");
        out += static_cast<char>(b);
    }
    return out;
}

std::string utf8(std::string_view bytes) {
    std::string out;
    for (char ch : bytes) {
        const auto byte = static_cast<unsigned char>(ch);
        const char32_t cp = console::cp1251_code_point(byte);
        if (cp == 0 && byte != 0) {
            out += '?';  // 0x98 stands for no character
            continue;
        }
        char form[platform::utf8_most];
        out.append(form, platform::utf8_encode(cp, form));
    }
    return out;
}

Dir::Dir() : Dir(fs::temp_directory_path()) {}

Dir::Dir(const fs::path& under) {
    std::string pattern = (under / "fileworks-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

Dir::~Dir() {
    std::error_code ec;
    // Tests may leave read-only things behind; make them removable first.
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

void Dir::write(std::string_view name, std::string_view bytes) const {
    std::ofstream f(path_ / name, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!f) throw std::runtime_error("cannot write test file");
}

std::optional<std::string> Dir::read(std::string_view name) const {
    std::ifstream f(path_ / name, std::ios::binary);
    if (!f) return std::nullopt;
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

bool Dir::exists(std::string_view name) const { return fs::exists(path_ / name); }

bool Dir::write_at(std::string_view name, std::uint64_t offset, std::string_view bytes) const {
    const int fd = open((path_ / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot make test file");
    const ssize_t wrote = pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    close(fd);
    return wrote == static_cast<ssize_t>(bytes.size());
}

std::optional<std::string> Dir::read_at(std::string_view name, std::uint64_t offset, std::size_t size) const {
    const int fd = open((path_ / name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string bytes(size, '\0');
    const ssize_t got = pread(fd, bytes.data(), size, static_cast<off_t>(offset));
    close(fd);
    bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return bytes;
}

std::optional<std::uint64_t> Dir::length(std::string_view name) const {
    struct stat st {};
    if (stat((path_ / name).c_str(), &st) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

std::vector<std::string> environment(const Env& env, bool terminal) {
    std::map<std::string, std::string> vars;
    if (const char* p = std::getenv("PATH")) vars["PATH"] = p;
    vars["HOME"] = "/nonexistent";
    vars["LC_ALL"] = "C.UTF-8";
    vars["FILEWORKS_WAIT_SCALE"] = "0";
    vars["TERM"] = terminal ? "xterm-256color" : "dumb";
    // Sanitizer builds must fail loudly, not hide their reports.
    for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* v = std::getenv(keep)) vars[keep] = v;
#ifdef FILEWORKS_WINEPREFIX
    // The prefix the test run prepared, quiet, without sound drivers.
    vars["WINEPREFIX"] = FILEWORKS_WINEPREFIX;
    vars["WINEDEBUG"] = "-all";
    vars["WINEDLLOVERRIDES"] = "winealsa.drv,winepulse.drv,wineoss.drv,winejack.drv=d";
#endif
    for (const auto& [name, value] : env) {
        if (value)
            vars[name] = *value;
        else
            vars.erase(name);
    }
    std::vector<std::string> out;
    for (const auto& [name, value] : vars) out.push_back(name + "=" + value);
    return out;
}

namespace {

// What the child of a run could not do before the program started, as it
// reports it through a pipe that closes unread when the program starts.
struct Refusal {
    enum Stage : int { none, setup, enter, start };
    int stage = none;
    int error = 0;  // errno of the failed step
};

void report_refusal(int fd, int stage) {
    if (fd < 0) return;
    const int why[2] = {stage, errno};
    [[maybe_unused]] const ssize_t ignored = write(fd, why, sizeof why);
}

[[noreturn]] void exec_in(const fs::path& exe, const Dir& dir, const std::vector<std::string>& env,
                          const std::vector<std::string>& args = {}, int report_fd = -1) {
    if (chdir(dir.path().c_str()) != 0) {
        report_refusal(report_fd, Refusal::enter);
        _exit(126);
    }
    std::vector<char*> envp;
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    std::vector<std::string> words = command(exe, args);
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    execve(argv[0], argv.data(), envp.data());
    report_refusal(report_fd, Refusal::start);
    _exit(127);
}

// Work for the child of a run between fork and exec: lowering a limit,
// changing the user. Returns 0, or the errno of the step that failed. It
// runs in the forked child, so it makes async-signal-safe calls only.
using ChildSetup = std::function<int()>;

// The child's set-up for a limit on `resource` (RLIMIT_FSIZE, RLIMIT_STACK)
// of `bytes`, SIGXFSZ ignored or at its default: errno when it fails.
ChildSetup limit_setup(int resource, std::uint64_t bytes, bool ignore_xfsz) {
    return [resource, bytes, ignore_xfsz] {
        rlimit limit{};
        if (getrlimit(resource, &limit) != 0) return errno;
        limit.rlim_cur = static_cast<rlim_t>(bytes);
        // An ignored signal stays ignored in the program it execs; one at
        // its default stays at the default.
        struct sigaction act {};
        act.sa_handler = ignore_xfsz ? SIG_IGN : SIG_DFL;
        if (sigaction(SIGXFSZ, &act, nullptr) != 0 || setrlimit(resource, &limit) != 0) return errno;
        return 0;
    };
}

constexpr uid_t nobody = 65534;

// Becomes the user nobody for good: no groups, and no way back to root.
int become_nobody() {
    if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0) return errno;
    if (setuid(0) == 0) return EPERM;  // root rights kept: permission bits would not hold
    return 0;
}

void set_nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

void fill(Outcome& o, int raw) {
    if (WIFEXITED(raw)) {
        o.status = WEXITSTATUS(raw);
    } else if (WIFSIGNALED(raw)) {
        o.status = -1;
        o.signal = WTERMSIG(raw);
    }
}

// run() with `setup` done in the child before the program starts. When the
// child could not get that far, `refusal` says why, no input is sent, and
// the outcome is the child's (status 126 or 127).
Outcome run_in(std::string_view name, const Dir& dir, std::string_view input, const Env& env,
               std::chrono::seconds timeout, const ChildSetup& setup, Refusal& refusal,
               const std::vector<std::string>& args = {}, const fs::path* native = nullptr) {
    // A program that ends before reading all its input must not take the
    // test down with SIGPIPE when the rest is written.
    ::signal(SIGPIPE, SIG_IGN);
    const auto exe = native ? *native : program(name);
    const auto vars = environment(env, false);
    int in[2], out[2], err[2], why[2];
    if (pipe(in) || pipe(out) || pipe(err) || pipe2(why, O_CLOEXEC)) throw std::runtime_error("pipe failed");
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1], why[0]}) close(fd);
        ::signal(SIGPIPE, SIG_DFL);
        if (setup) {
            if (const int e = setup(); e != 0) {
                errno = e;
                report_refusal(why[1], Refusal::setup);
                _exit(126);
            }
        }
        exec_in(exe, dir, vars, args, why[1]);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    close(why[1]);
    // Until the program starts (the pipe closes) or the child says why not.
    int got[2] = {};
    ssize_t r;
    while ((r = read(why[0], got, sizeof got)) < 0 && errno == EINTR) {
    }
    close(why[0]);
    if (r == static_cast<ssize_t>(sizeof got)) {
        refusal.stage = got[0];
        refusal.error = got[1];
    }
    set_nonblocking(in[1]);
    Outcome o;
    std::size_t sent = 0;
    int in_fd = in[1];
    if (input.empty() || refusal.stage != Refusal::none) {
        close(in_fd);
        in_fd = -1;
    }
    const auto deadline = Clock::now() + timeout;
    bool out_open = true, err_open = true;
    while (out_open || err_open) {
        std::vector<pollfd> fds;
        if (out_open) fds.push_back({out[0], POLLIN, 0});
        if (err_open) fds.push_back({err[0], POLLIN, 0});
        if (in_fd >= 0) fds.push_back({in_fd, POLLOUT, 0});
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            o.timed_out = true;
            kill(pid, SIGKILL);
            break;
        }
        if (poll(fds.data(), fds.size(), static_cast<int>(left)) < 0 && errno != EINTR) break;
        for (const auto& p : fds) {
            if (!p.revents) continue;
            if (p.fd == in_fd) {
                const ssize_t w = write(in_fd, input.data() + sent, input.size() - sent);
                if (w > 0) sent += static_cast<std::size_t>(w);
                if (w < 0 && errno != EAGAIN) sent = input.size();
                if (sent >= input.size()) {
                    close(in_fd);
                    in_fd = -1;
                }
                continue;
            }
            char buf[65536];
            const ssize_t r = read(p.fd, buf, sizeof buf);
            if (r > 0) {
                (p.fd == out[0] ? o.out : o.err).append(buf, static_cast<std::size_t>(r));
            } else if (r == 0 || errno != EAGAIN) {
                (p.fd == out[0] ? out_open : err_open) = false;
            }
        }
    }
    if (in_fd >= 0) close(in_fd);
    close(out[0]);
    close(err[0]);
    int raw = 0;
    waitpid(pid, &raw, 0);
    fill(o, raw);
    return o;
}

}  // namespace

namespace {

// Text-mode output of the Windows build back to LF alone. An LF that came
// without its CR is a fault of the program's text mode.
std::string without_crlf(const std::string& text, const char* stream, std::string_view name) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            if (i == 0 || text[i - 1] != '\r') {
                ADD_FAILURE() << name << ": LF without CR at byte " << i << " of standard " << stream;
            } else {
                out.pop_back();
            }
        }
        out += text[i];
    }
    return out;
}

// Wine's own words, never a program's: when a process ends while another of
// its threads (PlaySoundA's) still talks to the Wine server, Wine 8 may
// write "wine client error:ID: ..." on standard error as the process goes
// (see docs/windows.md). Those lines are left out of what the test
// compares, and shown in the test's own log, so that a run Wine spoiled in
// another way (a start that failed, an odd status) still says why.
std::string without_wine_exit_noise(std::string err, std::string_view name) {
    static constexpr std::string_view mark = "wine client error:";
    for (auto at = err.find(mark); at != std::string::npos; at = err.find(mark, at)) {
        const auto end = err.find('\n', at);
        const auto size = end == std::string::npos ? std::string::npos : end + 1 - at;
        std::cerr << name << ": left out of standard error: " << err.substr(at, size)
                  << (end == std::string::npos ? "\n" : "");
        err.erase(at, size);
    }
    return err;
}

Outcome text_mode_undone(Outcome o, std::string_view name) {
    if (!windows_build()) return o;
    o.out = without_crlf(o.out, "output", name);
    o.err = without_crlf(without_wine_exit_noise(std::move(o.err), name), "error", name);
    return o;
}

}  // namespace

Outcome run(std::string_view name, const Dir& dir, std::string_view input, const Env& env,
            std::chrono::seconds timeout) {
    Refusal refusal;
    return text_mode_undone(run_in(name, dir, input, env, timeout, {}, refusal), name);
}

namespace {
bool change_append_only(const fs::path& file, bool on) {
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? flags | FS_APPEND_FL : flags & ~FS_APPEND_FL;
        done = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    close(fd);
    return done;
}
}  // namespace

AppendOnly::AppendOnly(const fs::path& file) : file_(file), set_(change_append_only(file, true)) {}

void AppendOnly::release() {
    if (set_) change_append_only(file_, false);
    set_ = false;
}

Outcome run_file(const fs::path& exe, const std::vector<std::string>& args, const Dir& dir, std::string_view input,
                 const Env& env, std::chrono::seconds timeout) {
    Refusal refusal;
    return run_in(exe.filename().string(), dir, input, env, timeout, {}, refusal, args, &exe);
}

bool strace_usable() {
    static const bool usable = std::system("strace -qq -o /dev/null true >/dev/null 2>&1") == 0;
    return usable;
}

Env under_tracer(Env env) {
    if (!env.count("ASAN_OPTIONS")) {
        const char* options = std::getenv("ASAN_OPTIONS");
        env["ASAN_OPTIONS"] = std::string(options && *options ? std::string(options) + ":" : "") + "detect_leaks=0";
    }
    return env;
}

namespace {

const fs::path strace_path = "/usr/bin/strace";

// strace's arguments to run the built program `name` with `strace_args`.
std::vector<std::string> strace_command(std::string_view name, const std::vector<std::string>& strace_args) {
    std::vector<std::string> args{"-f", "-qq", "-o", "/dev/null"};
    args.insert(args.end(), strace_args.begin(), strace_args.end());
    const auto traced_command = command(program(name));
    args.insert(args.end(), traced_command.begin(), traced_command.end());
    return args;
}

// As run_under_strace(), with `setup` made in the child before strace starts
// (its limits hold for the program it traces).
Outcome traced_run(std::string_view name, const Dir& dir, std::string_view input,
                   const std::vector<std::string>& strace_args, const Env& env, std::chrono::seconds timeout,
                   const ChildSetup& setup) {
    Refusal refusal;
    Outcome o = run_in(strace_path.string(), dir, input, under_tracer(env), timeout, setup, refusal,
                       strace_command(name, strace_args));
    if (refusal.stage == Refusal::setup)
        throw std::runtime_error(std::string("cannot set the limit: ") + std::strerror(refusal.error));
    return o;
}

}  // namespace

Outcome run_under_strace(std::string_view name, const Dir& dir, std::string_view input,
                         const std::vector<std::string>& strace_args, const Env& env, std::chrono::seconds timeout) {
    return traced_run(name, dir, input, strace_args, env, timeout, {});
}

std::string why_no_call_signals() {
    if (!strace_usable()) return "strace is missing or cannot trace here";
    if (!emulator().empty()) return "an emulator makes system calls of its own among the program's";
    return "";
}

std::vector<std::string> names_beside(const Dir& dir, std::string_view file) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        if (entry.path().filename() != file) names.push_back(entry.path().filename().string());
    return names;
}

bool left_beside(std::string_view name, std::string_view file) {
    if (name.size() != file.size() + 7 || !name.starts_with(file) || name[file.size()] != '.') return false;
    for (std::size_t k = file.size() + 1; k < name.size(); ++k)
        if (!std::isalnum(static_cast<unsigned char>(name[k]))) return false;
    return true;
}

int signal_at_each_call(std::string_view name, const CallSignal& at, std::string_view input,
                        const std::function<void(const Dir&)>& prepare,
                        const std::function<void(const Dir&, const Outcome&, int)>& check) {
    for (int nth = 1; nth <= 1000; ++nth) {
        Dir dir;
        prepare(dir);
        std::vector<std::string> args;
        // A descriptor is matched by its full path.
        if (!at.file.empty()) args = {"-P", (dir / at.file).string()};
        args.insert(args.end(), {"-e", "trace=" + at.call, "-e",
                                 "inject=" + at.call + ":signal=" + at.signal + ":when=" + std::to_string(nth)});
        const Outcome o = traced_run(name, dir, input, args, {}, std::chrono::seconds(60),
                                     at.file_limit ? limit_setup(RLIMIT_FSIZE, at.file_limit, true) : ChildSetup{});
        check(dir, o, nth);
        if (o.signal == 0 || o.timed_out) return nth - 1;
    }
    return 1000;
}

Outcome run_with_args(std::string_view name, const Dir& dir, const std::vector<std::string>& args,
                      std::string_view input, const Env& env, std::chrono::seconds timeout) {
    Refusal refusal;
    return text_mode_undone(run_in(name, dir, input, env, timeout, {}, refusal, args), name);
}

std::optional<Outcome> run_native(std::string_view name, const Dir& dir, std::string_view input, const Env& env,
                                  std::chrono::seconds timeout) {
#ifdef FILEWORKS_NATIVE_BIN_DIR
    const fs::path exe = fs::path(FILEWORKS_NATIVE_BIN_DIR) / std::string(name);
    if (!fs::exists(exe)) return std::nullopt;
    Refusal refusal;
    return run_in(name, dir, input, env, timeout, {}, refusal, {}, &exe);
#else
    (void)name, (void)dir, (void)input, (void)env, (void)timeout;
    return std::nullopt;
#endif
}

namespace {

// run() with the soft limit `resource` lowered to `bytes`, and SIGXFSZ
// ignored or at its default.
Outcome run_limited(std::string_view name, const Dir& dir, std::string_view input, int resource, std::uint64_t bytes,
                    bool ignore_xfsz, const Env& env, std::chrono::seconds timeout) {
    Refusal refusal;
    Outcome o = run_in(name, dir, input, env, timeout, limit_setup(resource, bytes, ignore_xfsz), refusal);
    if (refusal.stage == Refusal::setup)
        throw std::runtime_error(std::string("cannot set the limit: ") + std::strerror(refusal.error));
    return text_mode_undone(o, name);
}

}  // namespace

Outcome run_with_file_limit(std::string_view name, const Dir& dir, std::string_view input, std::uint64_t bytes,
                            const Env& env, std::chrono::seconds timeout) {
    return run_limited(name, dir, input, RLIMIT_FSIZE, bytes, true, env, timeout);
}

Outcome run_at_file_limit(std::string_view name, const Dir& dir, std::string_view input, std::uint64_t bytes,
                          const Env& env, std::chrono::seconds timeout) {
    return run_limited(name, dir, input, RLIMIT_FSIZE, bytes, false, env, timeout);
}

Outcome run_with_stack_limit(std::string_view name, const Dir& dir, std::string_view input, std::uint64_t bytes,
                             const Env& env, std::chrono::seconds timeout) {
    return run_limited(name, dir, input, RLIMIT_STACK, bytes, false, env, timeout);
}

Outcome run_with_memory_limit(std::string_view name, const Dir& dir, std::string_view input, std::uint64_t bytes,
                              const Env& env, std::chrono::seconds timeout) {
    return run_limited(name, dir, input, RLIMIT_AS, bytes, false, env, timeout);
}

std::optional<Outcome> run_as_nobody(std::string_view name, const Dir& dir, std::string_view input, const Env& env,
                                     std::chrono::seconds timeout) {
    if (geteuid() != 0) return run(name, dir, input, env, timeout);
    if (chown(dir.path().c_str(), nobody, nobody) != 0) return std::nullopt;
    Refusal refusal;
    Outcome o = run_in(name, dir, input, env, timeout, become_nobody, refusal);
    if (refusal.stage == Refusal::setup) return std::nullopt;
    // Refused entry to the directory or to the program (a build tree under a
    // private home, say): nobody cannot be tried here. Other failures show.
    if (refusal.stage != Refusal::none && (refusal.error == EACCES || refusal.error == EPERM)) return std::nullopt;
    return text_mode_undone(o, name);
}

std::optional<bool> nobody_may(const fs::path& path, int mode) {
    if (geteuid() != 0) return std::nullopt;
    const std::string name = path.string();
    const pid_t pid = fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
        if (become_nobody() != 0) _exit(2);
        _exit(access(name.c_str(), mode) == 0 ? 0 : 1);
    }
    int raw = 0;
    while (waitpid(pid, &raw, 0) < 0)
        if (errno != EINTR) return std::nullopt;
    if (!WIFEXITED(raw) || WEXITSTATUS(raw) > 1) return std::nullopt;
    return WEXITSTATUS(raw) == 0;
}

Pty::Pty(std::string_view name, const Dir& dir, const Env& env, const std::vector<std::string>& args) {
    start(program(name), dir, env, args);
}

Pty::Pty(const UnderStrace& traced, std::string_view name, const Dir& dir, const Env& env) {
    start(strace_path, dir, under_tracer(env), strace_command(name, traced.strace_args));
}

Pty::Pty(const File& file, const Dir& dir, const Env& env, const std::vector<std::string>& args) {
    start(file.exe, dir, env, args);
}

void Pty::start(const fs::path& exe, const Dir& dir, const Env& env, const std::vector<std::string>& args) {
    const auto vars = environment(env, true);
    winsize ws{};
    ws.ws_row = Screen::rows;
    ws.ws_col = Screen::columns;
    if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) throw std::runtime_error("openpty failed");
    tcgetattr(slave_, &initial_);
    pid_ = fork();
    if (pid_ == 0) {
        setsid();
        ioctl(slave_, TIOCSCTTY, 0);
        dup2(slave_, 0);
        dup2(slave_, 1);
        dup2(slave_, 2);
        if (slave_ > 2) close(slave_);
        close(master_);
        ::signal(SIGPIPE, SIG_DFL);
        ::signal(SIGINT, SIG_DFL);
        exec_in(exe, dir, vars, args);
    }
    set_nonblocking(master_);
}

Pty::~Pty() {
    if (!ended_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
}

void Pty::pump(std::chrono::milliseconds budget) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(budget.count())) > 0) {
        char buf[65536];
        ssize_t r;
        while ((r = read(master_, buf, sizeof buf)) > 0) shown_.append(buf, static_cast<std::size_t>(r));
    }
    if (!ended_) {
        const pid_t w = waitpid(pid_, &raw_status_, WNOHANG);
        if (w == pid_) ended_ = true;
    }
}

bool Pty::expect(std::string_view text, std::chrono::seconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const auto at = shown_.find(text, consumed_);
        if (at != std::string::npos) {
            consumed_ = at + text.size();
            return true;
        }
        if (Clock::now() >= deadline) return false;
        if (ended_) {
            pump(std::chrono::milliseconds(0));
            if (shown_.find(text, consumed_) == std::string::npos) return false;
            continue;
        }
        pump(std::chrono::milliseconds(50));
    }
}

bool Pty::expect_screen(const std::function<bool(const Screen&)>& wanted, std::chrono::seconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (wanted(screen())) return true;
        if (Clock::now() >= deadline || ended_) {
            pump(std::chrono::milliseconds(0));
            return wanted(screen());
        }
        pump(std::chrono::milliseconds(50));
    }
}

void Pty::send(std::string_view keys) {
    std::size_t sent = 0;
    while (sent < keys.size()) {
        const ssize_t w = write(master_, keys.data() + sent, keys.size() - sent);
        if (w > 0) {
            sent += static_cast<std::size_t>(w);
        } else if (w < 0 && errno == EAGAIN) {
            pump(std::chrono::milliseconds(10));
        } else {
            break;
        }
    }
}

std::string Pty::answer(std::initializer_list<Step> steps) { return answer(std::vector<Step>(steps)); }

std::string Pty::answer(const std::vector<Step>& steps) {
    for (const Step& step : steps) {
        if (!expect(step.prompt)) return std::string(step.prompt);
        send(step.keys);
    }
    return {};
}

void Pty::signal(int sig) { kill(pid_, sig); }

Outcome Pty::wait(std::chrono::seconds timeout) {
    const auto deadline = Clock::now() + timeout;
    Outcome o;
    while (!ended_) {
        if (Clock::now() >= deadline) {
            o.timed_out = true;
            kill(pid_, SIGKILL);
            waitpid(pid_, &raw_status_, 0);
            ended_ = true;
            break;
        }
        pump(std::chrono::milliseconds(50));
    }
    pump(std::chrono::milliseconds(0));
    o.out = shown_;
    fill(o, raw_status_);
    return o;
}

Outcome Pty::end_at_pause(std::string_view prompt, std::chrono::seconds timeout) {
    if (!expect(prompt)) {
        ADD_FAILURE() << "the pause \"" << prompt << "\" never came; shown:\n" << shown_;
        return wait(std::chrono::seconds(0));
    }
    send("x");
    return wait(timeout);
}

termios Pty::modes() const {
    termios t{};
    tcgetattr(slave_, &t);
    return t;
}

}  // namespace harness
