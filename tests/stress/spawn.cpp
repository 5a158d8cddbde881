#include "stress/spawn.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace stress {
namespace {

using Clock = std::chrono::steady_clock;

// A file holding `input`, already unlinked, read from its start.
int input_file(std::string_view input) {
    char name[] = "/tmp/fileworks-stress-input-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    unlink(name);
    std::size_t sent = 0;
    while (sent < input.size()) {
        const ssize_t w = write(fd, input.data() + sent, input.size() - sent);
        if (w <= 0) throw std::runtime_error("cannot write the input file");
        sent += static_cast<std::size_t>(w);
    }
    lseek(fd, 0, SEEK_SET);
    return fd;
}

pid_t start(std::string_view name, const harness::Dir& dir, int in_fd, int out_fd, int err_fd, const harness::Env& env,
            const std::vector<int>& close_in_child, const std::vector<std::string>& args = {}) {
    std::vector<std::string> words = harness::command(harness::program(name), args);
    const auto vars = harness::environment(env);
    std::vector<char*> envp;
    for (const auto& e : vars) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const std::string where = dir.path().string();
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // -1: the descriptor is closed, as by `<&-` or `>&-`.
        const int wanted[3] = {in_fd, out_fd, err_fd};
        for (int fd = 0; fd < 3; ++fd) {
            if (wanted[fd] < 0)
                close(fd);
            else
                dup2(wanted[fd], fd);
        }
        for (int fd : close_in_child)
            if (fd > 2) close(fd);
        ::signal(SIGPIPE, SIG_DFL);
        if (chdir(where.c_str()) != 0) _exit(126);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    return pid;
}

void fill(harness::Outcome& o, int raw) {
    if (WIFEXITED(raw)) {
        o.status = WEXITSTATUS(raw);
    } else if (WIFSIGNALED(raw)) {
        o.status = -1;
        o.signal = WTERMSIG(raw);
    }
}

// Reads standard error (and, while `out` is open, standard output up to
// `keep` bytes, then closes it) until the program ends or the time is up.
harness::Outcome finish(pid_t pid, int err_fd, int out_fd, std::size_t keep, std::chrono::seconds timeout) {
    harness::Outcome o;
    const auto deadline = Clock::now() + timeout;
    bool err_open = true;
    int raw = 0;
    bool ended = false;
    while (!ended) {
        std::vector<pollfd> fds;
        if (err_open) fds.push_back({err_fd, POLLIN, 0});
        if (out_fd >= 0) fds.push_back({out_fd, POLLIN, 0});
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            o.timed_out = true;
            kill(pid, SIGKILL);
            waitpid(pid, &raw, 0);
            break;
        }
        if (!fds.empty()) {
            poll(fds.data(), fds.size(), static_cast<int>(std::min<long long>(left, 50)));
            for (const auto& p : fds) {
                if (!p.revents) continue;
                char buf[65536];
                const std::size_t want = p.fd == out_fd ? std::min(sizeof buf, keep - o.out.size()) : sizeof buf;
                const ssize_t r = read(p.fd, buf, want);
                if (r > 0) {
                    (p.fd == out_fd ? o.out : o.err).append(buf, static_cast<std::size_t>(r));
                } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
                    if (p.fd == err_fd) err_open = false;
                    if (p.fd == out_fd) {
                        close(out_fd);
                        out_fd = -1;
                    }
                }
                if (p.fd == out_fd && o.out.size() >= keep) {
                    // The reader goes away, as head does after its bytes.
                    close(out_fd);
                    out_fd = -1;
                }
            }
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (waitpid(pid, &raw, WNOHANG) == pid) ended = true;
    }
    if (out_fd >= 0) close(out_fd);
    // Whatever standard error still holds after the end.
    if (err_open) {
        fcntl(err_fd, F_SETFL, fcntl(err_fd, F_GETFL) | O_NONBLOCK);
        char buf[65536];
        ssize_t r;
        while ((r = read(err_fd, buf, sizeof buf)) > 0) o.err.append(buf, static_cast<std::size_t>(r));
    }
    close(err_fd);
    fill(o, raw);
    return o;
}

}  // namespace

harness::Outcome run_into(std::string_view name, const harness::Dir& dir, std::string_view input, int out_fd,
                          const harness::Env& env, std::chrono::seconds timeout) {
    const int in = input_file(input);
    int err[2];
    if (pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = start(name, dir, in, out_fd, err[1], env, {in, err[0], err[1]});
    close(in);
    close(err[1]);
    fcntl(err[0], F_SETFL, fcntl(err[0], F_GETFL) | O_NONBLOCK);
    return finish(pid, err[0], -1, 0, timeout);
}

harness::Outcome run_closed_output(std::string_view name, const harness::Dir& dir, std::string_view input,
                                   std::size_t keep, const harness::Env& env, std::chrono::seconds timeout) {
    const int in = input_file(input);
    int err[2], out[2];
    if (pipe2(err, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = start(name, dir, in, out[1], err[1], env, {in, err[0], err[1], out[0], out[1]});
    close(in);
    close(err[1]);
    close(out[1]);
    fcntl(err[0], F_SETFL, fcntl(err[0], F_GETFL) | O_NONBLOCK);
    fcntl(out[0], F_SETFL, fcntl(out[0], F_GETFL) | O_NONBLOCK);
    return finish(pid, err[0], out[0], keep, timeout);
}

harness::Outcome run_with_closed(std::string_view name, const harness::Dir& dir, std::string_view input, int closed,
                                 const harness::Env& env, std::chrono::seconds timeout) {
    const int in = input_file(input);
    int err[2], out[2];
    if (pipe2(err, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = start(name, dir, closed == 0 ? -1 : in, closed == 1 ? -1 : out[1], closed == 2 ? -1 : err[1], env,
                            {in, err[0], err[1], out[0], out[1]});
    close(in);
    close(err[1]);
    close(out[1]);
    fcntl(err[0], F_SETFL, fcntl(err[0], F_GETFL) | O_NONBLOCK);
    fcntl(out[0], F_SETFL, fcntl(out[0], F_GETFL) | O_NONBLOCK);
    return finish(pid, err[0], out[0], static_cast<std::size_t>(-1), timeout);
}

Piped::Piped(std::string_view name, const harness::Dir& dir, const harness::Env& env) : Piped(name, dir, -1, env) {}

Piped::Piped(std::string_view name, const harness::Dir& dir, int input_fd, const harness::Env& env,
             const std::vector<std::string>& args) {
    int in[2] = {-1, -1}, out[2], err[2];
    if ((input_fd < 0 && pipe2(in, O_CLOEXEC) != 0) || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    pid_ = start(name, dir, input_fd >= 0 ? input_fd : in[0], out[1], err[1], env,
                 {in[0], in[1], out[0], out[1], err[0], err[1], input_fd}, args);
    if (input_fd < 0) close(in[0]);
    close(out[1]);
    close(err[1]);
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
    if (in_ >= 0) fcntl(in_, F_SETFL, fcntl(in_, F_GETFL) | O_NONBLOCK);
    fcntl(out_, F_SETFL, fcntl(out_, F_GETFL) | O_NONBLOCK);
    fcntl(err_, F_SETFL, fcntl(err_, F_GETFL) | O_NONBLOCK);
}

Piped::~Piped() {
    if (!ended_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    for (int fd : {in_, out_, err_})
        if (fd >= 0) close(fd);
}

void Piped::pump(int wait_ms) {
    std::vector<pollfd> fds;
    if (out_ >= 0) fds.push_back({out_, POLLIN, 0});
    if (err_ >= 0) fds.push_back({err_, POLLIN, 0});
    if (!fds.empty() && poll(fds.data(), fds.size(), wait_ms) > 0) {
        for (const auto& p : fds) {
            if (!p.revents) continue;
            char buf[65536];
            ssize_t r;
            while ((r = read(p.fd, buf, sizeof buf)) > 0)
                (p.fd == out_ ? out_text_ : err_text_).append(buf, static_cast<std::size_t>(r));
            if (r == 0) {
                close(p.fd);
                (p.fd == out_ ? out_ : err_) = -1;
            }
        }
    } else if (fds.empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
    }
    if (!ended_ && waitpid(pid_, &raw_, WNOHANG) == pid_) ended_ = true;
}

void Piped::send(std::string_view text) {
    // What the program shows meanwhile is read, so that a program that
    // writes as it reads never waits on a full pipe while the test waits on
    // it.
    std::size_t sent = 0;
    while (in_ >= 0 && sent < text.size()) {
        const ssize_t w = write(in_, text.data() + sent, text.size() - sent);
        if (w > 0) {
            sent += static_cast<std::size_t>(w);
        } else if (w < 0 && errno == EAGAIN) {
            pollfd p{in_, POLLOUT, 0};
            poll(&p, 1, 0);
            pump(5);
            if (ended_) break;
        } else if (w < 0 && errno == EINTR) {
            continue;
        } else {
            break;  // the program has gone
        }
    }
}

bool Piped::expect(std::string_view text, std::chrono::seconds timeout, std::string* skipped) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const auto at = out_text_.find(text, consumed_);
        if (at != std::string::npos) {
            if (skipped) *skipped = out_text_.substr(consumed_, at - consumed_);
            consumed_ = at + text.size();
            return true;
        }
        if (Clock::now() >= deadline || (ended_ && out_ < 0)) return false;
        pump(20);
    }
}

void Piped::close_input() {
    if (in_ >= 0) close(in_);
    in_ = -1;
}

void Piped::signal(int sig) { kill(pid_, sig); }

harness::Outcome Piped::wait(std::chrono::seconds timeout) {
    close_input();
    const auto deadline = Clock::now() + timeout;
    harness::Outcome o;
    while (!ended_ || out_ >= 0 || err_ >= 0) {
        if (Clock::now() >= deadline) {
            o.timed_out = true;
            if (!ended_) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &raw_, 0);
                ended_ = true;
            }
            break;
        }
        pump(20);
    }
    o.out = out_text_;
    o.err = err_text_;
    fill(o, raw_);
    return o;
}

}  // namespace stress
