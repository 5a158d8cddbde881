// Runs of a program under conditions a root test process cannot make with
// permission bits alone: a disk that fills up, and a file that may be written
// but not read.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "harness/harness.hpp"

namespace limited {

// Runs `name` with every file it writes limited to `bytes`: a write beyond
// the limit fails with EFBIG, as on a full disk. SIGXFSZ is ignored (an
// ignored signal stays ignored in the program), so the write itself reports
// the failure.
inline harness::Outcome run_with_file_limit(std::string_view name, const harness::Dir& dir, std::string_view input,
                                            rlim_t bytes, const harness::Env& env = {}) {
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limit = saved;
    limit.rlim_cur = bytes;
    struct sigaction ignore {}, old {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old);
    setrlimit(RLIMIT_FSIZE, &limit);
    harness::Outcome outcome = harness::run(name, dir, input, env);
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &old, nullptr);
    return outcome;
}

namespace detail {

inline void put_text(std::string& to, const std::string& text) {
    const std::uint64_t n = text.size();
    to.append(reinterpret_cast<const char*>(&n), sizeof n);
    to += text;
}

inline bool get_text(std::string_view& from, std::string& text) {
    std::uint64_t n = 0;
    if (from.size() < sizeof n) return false;
    std::memcpy(&n, from.data(), sizeof n);
    from.remove_prefix(sizeof n);
    if (from.size() < n) return false;
    text.assign(from.substr(0, n));
    from.remove_prefix(n);
    return true;
}

}  // namespace detail

// The user "nobody": no rights beyond what permission bits give it.
inline constexpr uid_t nobody = 65534;

// Runs `name` without the rights of root, so that permission bits hold (a
// file with mode 0222 can be written but not read). Root hands the directory
// to the user nobody and runs the program as nobody. nullopt when root
// cannot change its user here.
inline std::optional<harness::Outcome> run_unprivileged(std::string_view name, const harness::Dir& dir,
                                                        std::string_view input, const harness::Env& env = {}) {
    if (geteuid() != 0) return harness::run(name, dir, input, env);
    if (chown(dir.path().c_str(), nobody, nobody) != 0) return std::nullopt;
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return std::nullopt;
    const pid_t pid = fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
        close(report[0]);
        if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0) _exit(77);
        const harness::Outcome o = harness::run(name, dir, input, env);
        std::string bytes;
        const std::int64_t numbers[] = {o.status, o.signal, o.timed_out ? 1 : 0};
        bytes.append(reinterpret_cast<const char*>(numbers), sizeof numbers);
        detail::put_text(bytes, o.out);
        detail::put_text(bytes, o.err);
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t w = write(report[1], bytes.data() + sent, bytes.size() - sent);
            if (w <= 0) _exit(1);
            sent += static_cast<std::size_t>(w);
        }
        _exit(0);
    }
    close(report[1]);
    std::string bytes;
    char buf[65536];
    ssize_t r;
    while ((r = read(report[0], buf, sizeof buf)) > 0) bytes.append(buf, static_cast<std::size_t>(r));
    close(report[0]);
    int raw = 0;
    waitpid(pid, &raw, 0);
    if (WIFEXITED(raw) && WEXITSTATUS(raw) == 77) return std::nullopt;
    harness::Outcome o;
    o.err = "the run as nobody broke down";
    std::string_view from = bytes;
    std::int64_t numbers[3] = {};
    if (!WIFEXITED(raw) || WEXITSTATUS(raw) != 0 || from.size() < sizeof numbers) return o;
    std::memcpy(numbers, from.data(), sizeof numbers);
    from.remove_prefix(sizeof numbers);
    o.status = static_cast<int>(numbers[0]);
    o.signal = static_cast<int>(numbers[1]);
    o.timed_out = numbers[2] != 0;
    if (!detail::get_text(from, o.out) || !detail::get_text(from, o.err)) o.status = -1;
    return o;
}

}  // namespace limited
