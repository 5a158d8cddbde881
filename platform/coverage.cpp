#include "platform/coverage.hpp"

#ifdef FILEWORKS_COVERAGE

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

// GCC's run-time library for --coverage.
extern "C" void __gcov_dump(void);

namespace platform::coverage {
namespace {

// This run's name among the runs: its process id, and the time it started,
// as a process id may come again in a long test run.
char run[4096];
char errors[4096 + 8];
char whole[4096 + 8];

void name_run() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    std::snprintf(run, sizeof run, "%s/%d-%lld%09ld", FILEWORKS_COVERAGE_RUNS, static_cast<int>(::getpid()),
                  static_cast<long long>(now.tv_sec), static_cast<long>(now.tv_nsec));
    std::snprintf(errors, sizeof errors, "%s.errors", run);
    std::snprintf(whole, sizeof whole, "%s.whole", run);
}

// The counters of each run go to FILEWORKS_COVERAGE_RUNS/RUN/ and the
// complaints of GCC's run-time library to RUN.errors, not beside the objects
// and onto standard error: a run as another user (nobody) could not write
// those files, and a run whose file calls are failed or limited on purpose
// must not change what the tests see, nor spoil the counters of other runs.
// script/coverage merges the runs that left RUN.whole.
__attribute__((constructor(101))) void start() {
    // Sticky and open to all, like /tmp, for runs as other users.
    if (::mkdir(FILEWORKS_COVERAGE_RUNS, 01777) == 0) ::chmod(FILEWORKS_COVERAGE_RUNS, 01777);
    name_run();
    ::setenv("GCOV_PREFIX", run, 1);
    ::setenv("GCOV_ERROR_FILE", errors, 1);
    // Registered before every other exit handler, so it runs after them all.
    std::atexit(save);
}

// Lifts the limit on file sizes that a test may have set (`ulimit -f`): the
// limit is the program's, not its counters'. False when one stays, as only
// a privilege this machine may not give raises the hard limit.
bool lift_file_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
    if (limit.rlim_cur == RLIM_INFINITY) return true;
    limit.rlim_cur = limit.rlim_max;
    return ::setrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur == RLIM_INFINITY;
}

}  // namespace

void save() {
    // No signal handler may run in the middle of the files.
    sigset_t all, before;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &before);
    std::signal(SIGXFSZ, SIG_IGN);
    const bool unlimited = lift_file_limit();
    __gcov_dump();  // once: a later call writes nothing
    // The mark that the files are whole: a run killed while it wrote them
    // (a test's SIGKILL), or held to a file size, leaves none, and its torn
    // files are not merged.
    if (unlimited) {
        const int fd = ::open(whole, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) ::close(fd);
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace platform::coverage

#endif
