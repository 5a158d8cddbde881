// probe: the measurements the benchmark cannot take with a stopwatch alone.
//
//   probe rss INPUT -- COMMAND [ARG...]
//       Runs COMMAND with standard input from INPUT and its output thrown
//       away; prints its peak resident memory in KiB.
//   probe pace CHOICE PERIOD_MS LINES -- COMMAND [ARG...]
//       Drives a menu program through pipes: waits for its prompt, answers
//       CHOICE, and notes when each of the LINES shown lines arrives and when
//       the prompt comes back. Prints "total_ms ideal_ms worst_ms last_ms":
//       the time from the first line to the prompt, LINES times the period,
//       and the worst and the last deviation of a line from its ideal time.
//   probe sound DEVICE_FILE -- COMMAND [ARG...]
//       Drives the tune menu: answers 1 at the prompt and notes when the first
//       sample that is not silence arrives in DEVICE_FILE (the file that SDL's
//       disk audio driver writes). Prints the milliseconds in between.
//   probe second DEVICE_FILE -- COMMAND [ARG...]
//       The same for a second sound started while the first plays: answers
//       1, and once the first sound is heard and the prompt is back, answers
//       2 and notes when the first sample of the level of make_data's
//       quiet-wav (5000) arrives. Prints the milliseconds in between.
//   probe sound|second --recording FILE -- COMMAND [ARG...]
//       The same, with FILE a recording that goes on meanwhile (parec of a
//       sound server's sink, float samples): it is watched from its end on
//       instead of being removed first.
//   probe times RUNS WARMUP shell|exec wall|cpu COMMAND_A COMMAND_B
//       Runs A and B in turn, A B A B ..., RUNS times each after WARMUP runs
//       of each not counted, so that a machine that slows down or speeds up
//       meanwhile slows both alike. Each command is a shell line (shell), or
//       words split at blanks and run directly (exec), with standard input
//       from /dev/null and its output thrown away. Each run is timed from
//       start to exit (wall), or by the processor time it and the processes
//       it waited for used, in user and kernel mode (cpu): for work that
//       keeps a processor busy, what a busy machine's other work adds to
//       the wall time (waiting for a processor) is left out. Prints "A_ms
//       B_ms RATIO": the median time of each, and the median of the ratios
//       A/B of each pair of runs, which decides the figure.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr std::string_view prompt = "Choose bewtween 1 and 3. ";

[[noreturn]] void die(const char* what) {
    std::fprintf(stderr, "probe: %s: %s\n", what, std::strerror(errno));
    std::exit(1);
}

[[noreturn]] void usage() {
    std::fputs(
        "usage: probe rss INPUT -- COMMAND...\n"
        "       probe pace CHOICE PERIOD_MS LINES -- COMMAND...\n"
        "       probe sound DEVICE_FILE -- COMMAND...\n"
        "       probe second DEVICE_FILE -- COMMAND...\n"
        "       probe sound|second --recording FILE -- COMMAND...\n"
        "       probe times RUNS WARMUP shell|exec wall|cpu COMMAND_A COMMAND_B\n",
        stderr);
    std::exit(2);
}

double now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

struct Child {
    pid_t pid = -1;
    int in = -1;   // our end of its standard input
    int out = -1;  // our end of its standard output
};

// Starts argv with pipes on standard input and output; standard error is
// thrown away.
Child spawn(char** argv) {
    int to[2];
    int from[2];
    if (pipe2(to, O_CLOEXEC) != 0 || pipe2(from, O_CLOEXEC) != 0) die("pipe");
    const pid_t pid = fork();
    if (pid < 0) die("fork");
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(to[0], 0);
        dup2(from[1], 1);
        if (null >= 0) dup2(null, 2);
        execvp(argv[0], argv);
        _exit(127);
    }
    close(to[0]);
    close(from[1]);
    return {pid, to[1], from[0]};
}

void send(const Child& c, std::string_view text) {
    if (write(c.in, text.data(), text.size()) != static_cast<ssize_t>(text.size())) die("write");
}

// Reads what the child writes until `text` has arrived; returns when it did.
void await(const Child& c, std::string& seen, std::string_view text) {
    char buf[65536];
    while (seen.find(text) == std::string::npos) {
        const ssize_t r = read(c.out, buf, sizeof buf);
        if (r <= 0) {
            std::fprintf(stderr, "probe: the program ended before \"%.*s\"\n", static_cast<int>(text.size()),
                         text.data());
            std::exit(1);
        }
        seen.append(buf, static_cast<std::size_t>(r));
    }
}

int finish(Child& c) {
    send(c, "3\n");
    close(c.in);
    char buf[65536];
    while (read(c.out, buf, sizeof buf) > 0) {
    }
    close(c.out);
    int status = 0;
    waitpid(c.pid, &status, 0);
    return status;
}

int rss(int argc, char** argv) {
    if (argc < 5 || std::strcmp(argv[3], "--") != 0) usage();
    const pid_t pid = fork();
    if (pid < 0) die("fork");
    if (pid == 0) {
        const int in = open(argv[2], O_RDONLY);
        const int null = open("/dev/null", O_WRONLY);
        if (in < 0 || null < 0) _exit(126);
        dup2(in, 0);
        dup2(null, 1);
        dup2(null, 2);
        execvp(argv[4], argv + 4);
        _exit(127);
    }
    int status = 0;
    rusage use{};
    if (wait4(pid, &status, 0, &use) < 0) die("wait4");
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) {
        std::fprintf(stderr, "probe: %s ended with status %d\n", argv[4], status);
        return 1;
    }
    std::printf("%ld\n", use.ru_maxrss);
    return 0;
}

int pace(int argc, char** argv) {
    if (argc < 7 || std::strcmp(argv[5], "--") != 0) usage();
    const std::string choice = std::string(argv[2]) + "\n";
    const double period = std::atof(argv[3]);
    const long lines = std::atol(argv[4]);
    Child c = spawn(argv + 6);
    std::string seen;
    await(c, seen, prompt);
    seen.clear();
    send(c, choice);

    // Each line is written out before its wait begins, so the moment its
    // line feed arrives is the moment it was shown.
    std::vector<double> at;
    double back = -1;
    char buf[65536];
    while (back < 0) {
        const ssize_t r = read(c.out, buf, sizeof buf);
        const double t = now_ms();
        if (r <= 0) {
            std::fputs("probe: the program ended during the display\n", stderr);
            return 1;
        }
        for (ssize_t i = 0; i < r; ++i) {
            if (static_cast<long>(at.size()) < lines) {
                if (buf[i] == '\n') at.push_back(t);
            } else {
                seen += buf[i];
            }
        }
        if (seen.find(prompt) != std::string::npos) back = t;
    }
    finish(c);
    if (static_cast<long>(at.size()) != lines) {
        std::fprintf(stderr, "probe: %zu lines shown, %ld expected\n", at.size(), lines);
        return 1;
    }
    double worst = 0;
    double last = 0;
    at.push_back(back);  // the prompt comes when the last line's wait is over
    for (std::size_t i = 1; i < at.size(); ++i) {
        const double dev = at[i] - (at[0] + period * static_cast<double>(i));
        if (std::fabs(dev) > std::fabs(worst)) worst = dev;
        last = dev;
    }
    std::printf("%.1f %.1f %.3f %.3f\n", back - at[0], period * static_cast<double>(lines), worst, last);
    return 0;
}

// The first byte of a sample that is not silence (signed samples: zero).
bool sounding(int fd, off_t& checked) {
    char buf[65536];
    for (;;) {
        const ssize_t r = pread(fd, buf, sizeof buf, checked);
        if (r <= 0) return false;
        for (ssize_t i = 0; i < r; ++i)
            if (buf[i] != 0) return true;
        checked += r;
    }
}

// Where a sound probe listens: the device file, and from which byte on.
struct Device {
    const char* file = nullptr;
    off_t from = 0;
};

// Starts the program of a sound probe (probe MODE [--recording] FILE --
// COMMAND...), with no device file left from a run before (or from the end
// of a recording), and waits for its prompt.
Child start_at_prompt(int argc, char** argv, std::string& seen, Device& device) {
    const bool recording = argc > 2 && std::strcmp(argv[2], "--recording") == 0;
    const int at = recording ? 3 : 2;
    if (argc < at + 3 || std::strcmp(argv[at + 1], "--") != 0) usage();
    device.file = argv[at];
    if (!recording) unlink(device.file);
    Child c = spawn(argv + at + 2);
    await(c, seen, prompt);
    seen.clear();
    struct stat st {};
    if (recording && stat(device.file, &st) == 0) device.from = st.st_size & ~off_t{3};
    return c;
}

// Watches the device file, opened as soon as it is there, until `heard`
// finds the sound in it from `checked` on: the time it was heard, or -1
// when 10 s have passed without it.
double listen(const char* device, int& fd, off_t& checked, bool (*heard)(int, off_t&), long nap_ns) {
    const double start = now_ms();
    while (now_ms() - start < 10000) {
        if (fd < 0) fd = open(device, O_RDONLY);
        if (fd >= 0 && heard(fd, checked)) return now_ms();
        timespec nap{0, nap_ns};
        nanosleep(&nap, nullptr);
    }
    return -1;
}

int sound(int argc, char** argv) {
    std::string seen;
    Device device;
    Child c = start_at_prompt(argc, argv, seen, device);
    const double start = now_ms();
    send(c, "1\n");
    int fd = -1;
    off_t checked = device.from;
    const double heard = listen(device.file, fd, checked, sounding, 100000);  // every 0.1 ms
    // Let the display go on to its prompt, then leave.
    await(c, seen, prompt);
    finish(c);
    if (fd >= 0) close(fd);
    if (heard < 0) {
        std::fputs("probe: no sound reached the device within 10 s\n", stderr);
        return 1;
    }
    std::printf("%.3f\n", heard - start);
    return 0;
}

// A sample of the quiet wave, from the 4-byte grid at `checked` on: a
// 16-bit sample of its level, or a float one, as the device took either.
bool quiet_sounding(int fd, off_t& checked) {
    constexpr int level = 5000;
    constexpr float float_level = level / 32768.0f;
    unsigned char buf[65536];
    for (;;) {
        const ssize_t r = pread(fd, buf, sizeof buf, checked);
        if (r < 4) return false;
        const ssize_t whole = r & ~ssize_t{3};
        for (ssize_t i = 0; i < whole; i += 2) {
            const auto v = static_cast<short>(buf[i] | buf[i + 1] << 8);
            if (v == level || v == -level) return true;
            if (i % 4 != 0) continue;
            float f;
            std::memcpy(&f, buf + i, 4);
            if (f == float_level || f == -float_level) return true;
        }
        checked += whole;
    }
}

int second(int argc, char** argv) {
    std::string seen;
    Device device;
    Child c = start_at_prompt(argc, argv, seen, device);
    send(c, "1\n");
    await(c, seen, prompt);
    seen.clear();
    int fd = -1;
    off_t checked = device.from;
    if (listen(device.file, fd, checked, sounding, 1000000) < 0) {  // every 1 ms
        std::fputs("probe: the first sound did not reach the device\n", stderr);
        if (fd >= 0) close(fd);
        return 1;
    }
    // Whatever the device has taken so far is of the first sound.
    struct stat st {};
    fstat(fd, &st);
    checked = st.st_size & ~off_t{3};
    const double start = now_ms();
    send(c, "2\n");
    const double heard = listen(device.file, fd, checked, quiet_sounding, 100000);  // every 0.1 ms
    await(c, seen, prompt);
    finish(c);
    close(fd);
    if (heard < 0) {
        std::fputs("probe: the second sound did not reach the device within 10 s\n", stderr);
        return 1;
    }
    std::printf("%.3f\n", heard - start);
    return 0;
}

double ms_of(const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; }

// The time of one run of `words` in ms, its wall time or its processor
// time; -1 when it failed.
double timed_run(const std::vector<std::string>& words, bool cpu) {
    std::vector<char*> argv;
    for (const auto& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    const double start = now_ms();
    const pid_t pid = fork();
    if (pid < 0) die("fork");
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        if (null < 0) _exit(126);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage use{};
    if (wait4(pid, &status, 0, &use) < 0) die("wait4");
    const double end = now_ms();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return cpu ? ms_of(use.ru_utime) + ms_of(use.ru_stime) : end - start;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

int times(int argc, char** argv) {
    if (argc != 8) usage();
    const long runs = std::atol(argv[2]);
    const long warmup = std::atol(argv[3]);
    const std::string_view mode = argv[4];
    const std::string_view clock = argv[5];
    if (runs < 1 || warmup < 0 || (mode != "shell" && mode != "exec") || (clock != "wall" && clock != "cpu")) usage();
    const bool cpu = clock == "cpu";
    std::vector<std::string> command[2];
    for (int k = 0; k < 2; ++k) {
        if (mode == "shell") {
            command[k] = {"/bin/sh", "-c", argv[6 + k]};
        } else {
            std::istringstream words(argv[6 + k]);
            for (std::string w; words >> w;) command[k].push_back(w);
            if (command[k].empty()) usage();
        }
    }
    std::vector<double> ms[2];
    std::vector<double> ratios;
    for (long i = 0; i < warmup + runs; ++i) {
        double t[2];
        for (int k = 0; k < 2; ++k) {
            t[k] = timed_run(command[k], cpu);
            if (t[k] < 0) {
                std::fprintf(stderr, "probe: failed: %s\n", argv[6 + k]);
                return 1;
            }
        }
        if (i < warmup) continue;
        ms[0].push_back(t[0]);
        ms[1].push_back(t[1]);
        ratios.push_back(t[0] / t[1]);
    }
    std::printf("%.3f %.3f %.4f\n", median(ms[0]), median(ms[1]), median(ratios));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    if (argc < 2) usage();
    const std::string_view what = argv[1];
    if (what == "rss") return rss(argc, argv);
    if (what == "pace") return pace(argc, argv);
    if (what == "sound") return sound(argc, argv);
    if (what == "second") return second(argc, argv);
    if (what == "times") return times(argc, argv);
    usage();
}
