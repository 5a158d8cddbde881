#include "harness/pulse_server.hpp"

#include <bit>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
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

// The PipeWire daemon: the graph, with the null sink as its one device, at
// the players' rate, so the monitor records their samples as they were
// played. No device of the machine, no message bus, no real-time threads.
// The graph runs in cycles of 2048 frames (46 ms), as PipeWire's own
// settings for a virtual machine have it run in longer cycles: a stream
// that has not delivered a cycle's samples in time gets silence in their
// place and its late samples are dropped, and at the few milliseconds a
// small player's buffer would set, a busy machine makes that happen often.
constexpr const char* pipewire_conf = R"(
context.properties = {
    core.daemon = true
    core.name = pipewire-0
    default.clock.rate = 44100
    default.clock.allowed-rates = [ 44100 ]
    default.clock.quantum = 2048
    default.clock.min-quantum = 2048
    default.clock.max-quantum = 2048
    support.dbus = false
}
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.* = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-spa-node-factory }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-access }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-link-factory }
]
context.objects = [
    { factory = metadata args = { metadata.name = default } }
    { factory = spa-node-factory
      args = { factory.name = support.node.driver node.name = Dummy-Driver
               node.group = pipewire.dummy priority.driver = 20000 } }
    { factory = adapter
      args = { factory.name = support.null-audio-sink node.name = fileworks
               media.class = Audio/Sink audio.rate = 44100 audio.position = [ FL FR ] } }
]
)";

// Its PulseAudio service, on a socket of the test's own (SOCKET), asking
// its clients for samples in the graph's cycles.
constexpr const char* pipewire_pulse_conf = R"(
context.properties = {
    support.dbus = false
}
pulse.properties = {
    pulse.min.req = 2048/44100
    pulse.min.frag = 2048/44100
    pulse.min.quantum = 2048/44100
}
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.* = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-protocol-pulse args = { server.address = [ "unix:SOCKET" ] } }
]
)";

// The session manager, with only what links streams: the default sink
// chosen (the null sink, the only one) and every stream linked to it, the
// recorder's to its monitor. No device monitors, no stored settings.
constexpr const char* wireplumber_conf = R"(
context.properties = {
    log.level = 2
    wireplumber.script-engine = lua-scripting
    support.dbus = false
}
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.* = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-client-device }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-session-manager }
]
wireplumber.components = [
    { name = libwireplumber-module-lua-scripting, type = module }
    { name = fileworks.lua, type = config/lua }
]
)";
constexpr const char* wireplumber_lua = R"(
local policy = { ["move"] = false, ["follow"] = true }
components = {
  { "libwireplumber-module-metadata", type = "module" },
  { "libwireplumber-module-default-nodes", type = "module", args = { ["use-persistent-storage"] = false } },
  { "libwireplumber-module-si-node", type = "module" },
  { "libwireplumber-module-si-audio-adapter", type = "module" },
  { "libwireplumber-module-si-standard-link", type = "module" },
  { "libwireplumber-module-si-audio-endpoint", type = "module" },
  { "libwireplumber-module-default-nodes-api", type = "module" },
  { "create-item.lua", type = "script/lua", args = policy },
  { "policy-node.lua", type = "script/lua", args = policy },
}
)";

}  // namespace

PulseServer::Kind PulseServer::kind(const std::string& name) {
    return name == "pipewire" ? Kind::pipewire : Kind::pulseaudio;
}

PulseServer::PulseServer(Kind kind) : socket_((dir_ / "native").string()) {
    for (const char* sub : {"run", "home", "state", "config"}) fs::create_directory(dir_ / sub);
    fs::permissions(dir_ / "run", fs::perms::owner_all, fs::perm_options::replace);
    if (!(kind == Kind::pipewire ? start_pipewire() : start_pulseaudio())) {
        for (auto pid = servers_.rbegin(); pid != servers_.rend(); ++pid) stop(*pid);
        servers_.clear();
        return;
    }
    // SDL's pulseaudio driver leaves a request of its device watch
    // (pa_context_get_sink_info_by_index) unfreed when it is shut down (SDL
    // 2.26): that is not the program's leak. The sanitizer's record of it
    // ends in the client library's allocator (the library keeps no frame
    // pointers), so the library is named.
    dir_.write("leaks.supp", "leak:libpulse.so.0\n");
}

bool PulseServer::start_server(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                               const std::string& log_name, const std::function<bool()>& ready) {
    const fs::path log = dir_ / log_name;
    const pid_t pid = start(argv, env, log);
    if (pid < 0) {
        why_ = std::string("fork: ") + std::strerror(errno);
        return false;
    }
    servers_.push_back(pid);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!ready()) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            servers_.pop_back();
            why_ = WIFEXITED(status) && WEXITSTATUS(status) == 127
                       ? argv[0] + " is not installed (script/bootstrap installs it)"
                       : argv[0] + " ended at its start:\n" + tail(log);
            return false;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            why_ = argv[0] + " did not come up within 30 s:\n" + tail(log);
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

bool PulseServer::start_pulseaudio() {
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
    return start_server(argv, env, "pulseaudio.log", [this] { return accepts(socket_); });
}

bool PulseServer::start_pipewire() {
    // Every program of it finds the others, and keeps what it writes, in
    // the test's directory, and reads only the configuration given here.
    const fs::path config = dir_ / "config";
    fs::create_directory(config / "wireplumber");
    std::string pulse_conf = pipewire_pulse_conf;
    pulse_conf.replace(pulse_conf.find("SOCKET"), 6, socket_);
    dir_.write("config/pipewire.conf", pipewire_conf);
    dir_.write("config/pipewire-pulse.conf", pulse_conf);
    dir_.write("config/wireplumber/wireplumber.conf", wireplumber_conf);
    dir_.write("config/wireplumber/fileworks.lua", wireplumber_lua);
    const std::vector<std::string> env = {
        "PATH=" + search_path(),
        "HOME=" + (dir_ / "home").string(),
        "XDG_RUNTIME_DIR=" + (dir_ / "run").string(),
        "PIPEWIRE_RUNTIME_DIR=" + (dir_ / "run").string(),
        "XDG_CONFIG_HOME=" + config.string(),
        "XDG_STATE_HOME=" + (dir_ / "state").string(),
        "PIPEWIRE_CONFIG_DIR=" + config.string(),
        "WIREPLUMBER_CONFIG_DIR=" + (config / "wireplumber").string(),
        "PIPEWIRE_LOG_SYSTEMD=false",
    };
    const std::string graph = (dir_ / "run" / "pipewire-0").string();
    // The session manager is at work once it has made the null sink the
    // default: from then on every new stream is linked.
    return start_server({"pipewire", "-c", (config / "pipewire.conf").string()}, env, "pipewire.log",
                        [&] { return accepts(graph); }) &&
           start_server({"pipewire-pulse", "-c", (config / "pipewire-pulse.conf").string()}, env, "pipewire-pulse.log",
                        [this] { return accepts(socket_); }) &&
           start_server({"wireplumber", "-c", (config / "wireplumber" / "wireplumber.conf").string()}, env,
                        "wireplumber.log", [this] { return pactl({"get-default-sink"}) == std::string(sink) + "\n"; });
}

PulseServer::~PulseServer() {
    stop(recorder_);
    for (auto pid = servers_.rbegin(); pid != servers_.rend(); ++pid) stop(*pid);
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

std::optional<std::string> PulseServer::pactl(const std::vector<std::string>& args) const {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
    std::vector<std::string> argv = {"pactl", "--server=unix:" + socket_};
    argv.insert(argv.end(), args.begin(), args.end());
    const pid_t pid =
        start(argv, {"PATH=" + search_path(), "HOME=" + (dir_ / "home").string()}, dir_ / "pactl.log", out[1]);
    close(out[1]);
    std::string printed;
    char buf[4096];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        printed.append(buf, static_cast<std::size_t>(n));
    }
    close(out[0]);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return printed;
}

int PulseServer::streams() const {
    if (!ok()) return -1;
    const auto listed = pactl({"list", "short", "sink-inputs"});
    if (!listed) return -1;
    int lines = 0;
    for (char c : *listed) lines += c == '\n';
    return lines;
}

}  // namespace harness
