#include "harness/pulse_server.hpp"

#include <bit>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace harness {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* sink = "fileworks";

// The players' samples: floats in this build's byte order (AUDIO_F32SYS),
// the order the tests read the recording in. Named outright: the server and
// parec are this machine's own programs, whose native order is not the
// build's on a big-endian build run under qemu.
constexpr const char* sample_format = std::endian::native == std::endian::big ? "float32be" : "float32le";

// Starts `argv` (found on PATH) with `env`, standard input from /dev/null
// and its output into `log`. It gets SIGTERM should the test end first, so
// that no server outlives a test that was killed.
// Everything is made ready before the fork: the child only makes calls that
// are safe between fork and exec.
pid_t start(const std::vector<std::string>& argv, const std::vector<std::string>& env, const fs::path& log,
            int out_fd = -1) {
    std::vector<char*> args, vars;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    for (const auto& e : env) vars.push_back(const_cast<char*>(e.c_str()));
    args.push_back(nullptr);
    vars.push_back(nullptr);
    const pid_t pid = fork();
    if (pid != 0) return pid;
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (in < 0 || out < 0) _exit(126);
    dup2(in, 0);
    dup2(out_fd >= 0 ? out_fd : out, 1);
    dup2(out, 2);
    execvpe(args[0], args.data(), vars.data());
    _exit(127);
}

// Whether `pid` has ended (and is reaped).
bool ended(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == pid;
}

// Ends `pid`: SIGTERM, and SIGKILL when it has not gone after a while.
void stop(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 500; ++i) {
        if (ended(pid)) return;
        std::this_thread::sleep_for(10ms);
    }
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
}

std::string search_path() {
    const char* path = std::getenv("PATH");
    return path ? path : "/usr/bin:/bin";
}

bool accepts(const std::string& socket_path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (socket_path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, socket_path.c_str(), socket_path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

std::string tail(const fs::path& log) {
    FILE* f = std::fopen(log.c_str(), "r");
    if (!f) return "(no log)";
    std::string all;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) all.append(buf, n);
    std::fclose(f);
    return all.size() > 2000 ? all.substr(all.size() - 2000) : all;
}

}  // namespace

PulseServer::PulseServer() : socket_((dir_ / "native").string()) {
    for (const char* sub : {"run", "home", "state", "config"}) fs::create_directory(dir_ / sub);
    fs::permissions(dir_ / "run", fs::perms::owner_all, fs::perm_options::replace);
    // Only what the server needs, all of it in its own directory: no
    // desktop, no message bus, no configuration of a user.
    const std::vector<std::string> env = {
        "PATH=" + search_path(),
        "HOME=" + (dir_ / "home").string(),
        "XDG_RUNTIME_DIR=" + (dir_ / "run").string(),
        "PULSE_RUNTIME_PATH=" + (dir_ / "run").string(),
        "PULSE_STATE_PATH=" + (dir_ / "state").string(),
        "XDG_CONFIG_HOME=" + (dir_ / "config").string(),
    };
    const std::vector<std::string> argv = {
        "pulseaudio",
        "-n",  // no default script: only the modules below
        "--daemonize=no",
        "--use-pid-file=no",
        "--exit-idle-time=-1",
        "--disallow-exit=yes",
        // Samples go over the socket, not through shared memory: a
        // big-endian client under qemu (the s390x build) cannot share it
        // with this machine's little-endian server, which reads the
        // counters of its ring buffer in the other byte order (the client's
        // connection dies before its stream starts, or libpulse crashes).
        "--disable-shm=yes",
        "--no-cpu-limit=yes",
        "--realtime=no",
        "--high-priority=no",
        "--log-target=stderr",
        // The players' device format, so that the monitor records their
        // samples as they were played. Without rewinds: a sink that rewinds
        // (to play data that came late after it ran short) cannot take back
        // what its monitor has already recorded, so the recording would
        // skip frames that were played, and a stream's end would wait for
        // the null sink's next two-second block.
        std::string("-Lmodule-null-sink sink_name=") + sink + " format=" + sample_format +
            " rate=44100 channels=2 norewinds=1",
        "-Lmodule-native-protocol-unix auth-anonymous=1 socket=" + socket_,
    };
    const fs::path log = dir_ / "pulseaudio.log";
    server_ = start(argv, env, log);
    if (server_ < 0) {
        why_ = std::string("fork: ") + std::strerror(errno);
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!accepts(socket_)) {
        int status = 0;
        if (waitpid(server_, &status, WNOHANG) == server_) {
            server_ = -1;
            why_ = WIFEXITED(status) && WEXITSTATUS(status) == 127
                       ? "pulseaudio is not installed (script/bootstrap installs it)"
                       : "pulseaudio ended at its start:\n" + tail(log);
            return;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            stop(server_);
            server_ = -1;
            why_ = "pulseaudio did not come up within 30 s:\n" + tail(log);
            return;
        }
        std::this_thread::sleep_for(10ms);
    }
    // SDL's pulseaudio driver leaves a request of its device watch
    // (pa_context_get_sink_info_by_index) unfreed when it is shut down (SDL
    // 2.26): that is not the program's leak. The sanitizer's record of it
    // ends in the client library's allocator (the library keeps no frame
    // pointers), so the library is named.
    dir_.write("leaks.supp", "leak:libpulse.so.0\n");
}

PulseServer::~PulseServer() {
    stop(recorder_);
    stop(server_);
}

Env PulseServer::env() const {
    const char* lsan = std::getenv("LSAN_OPTIONS");
    return {
        {"SDL_AUDIODRIVER", "pulseaudio"},
        {"PULSE_SERVER", "unix:" + socket_},
        {"LSAN_OPTIONS",
         std::string(lsan ? lsan : "") + ":print_suppressions=0:suppressions=" + (dir_ / "leaks.supp").string()},
    };
}

bool PulseServer::record(const fs::path& file) {
    if (!ok() || recorder_ > 0) return false;
    const std::vector<std::string> env = {
        "PATH=" + search_path(),
        "HOME=" + (dir_ / "home").string(),
        "XDG_RUNTIME_DIR=" + (dir_ / "run").string(),
    };
    // A short latency: by default the recorder holds back about two seconds.
    const std::string format = std::string("--format=") + sample_format;
    const std::vector<std::string> argv = {"parec",
                                           "--server=unix:" + socket_,
                                           std::string("--device=") + sink + ".monitor",
                                           "--raw",
                                           format,
                                           "--rate=44100",
                                           "--channels=2",
                                           "--latency-msec=10",
                                           file.string()};
    const fs::path log = dir_ / "parec.log";
    recorder_ = start(argv, env, log);
    if (recorder_ < 0) return false;
    // It runs once the first silence has arrived.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    for (;;) {
        std::error_code ec;
        if (fs::file_size(file, ec) >= 4096 && !ec) return true;
        if (ended(recorder_) || std::chrono::steady_clock::now() > deadline) {
            recorder_ = -1;
            why_ = "parec did not record:\n" + tail(log);
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
}

int PulseServer::streams() const {
    if (!ok()) return -1;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return -1;
    const pid_t pid = start({"pactl", "--server=unix:" + socket_, "list", "short", "sink-inputs"},
                            {"PATH=" + search_path(), "HOME=" + (dir_ / "home").string()}, dir_ / "pactl.log", out[1]);
    close(out[1]);
    std::string listed;
    char buf[4096];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        listed.append(buf, static_cast<std::size_t>(n));
    }
    close(out[0]);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    int lines = 0;
    for (char c : listed) lines += c == '\n';
    return lines;
}

}  // namespace harness
