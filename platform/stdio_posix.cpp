#include <cerrno>
#include <csignal>
#include <cstddef>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "platform/stdio.hpp"
#include "platform/stdio_system.hpp"

namespace platform {

namespace stdio_system {

// A standard descriptor closed at start (`program >&-`) would be taken by the
// first file the program opens, and console text would be written into its
// data file. Each closed one is held by /dev/null opened the other way
// round, so using it still fails as on a closed descriptor.
void prepare() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int held = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        if (held >= 0 && held != fd) {
            ::dup2(held, fd);
            ::close(held);
        }
    }
    // A closed pipe shows up as a failed write, not as a signal that kills
    // the program halfway through a file operation; and so does a write
    // past the file size limit (`ulimit -f`), which then fails with EFBIG,
    // as on a full disk.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

bool is_terminal(int fd) { return ::isatty(fd) == 1; }

bool write_all(int fd, bool, const char* p, std::size_t n, int& err) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w > 0) {
            p += w;
            n -= static_cast<std::size_t>(w);
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        // A descriptor left non-blocking by whoever shares it waits here.
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd pfd{fd, POLLOUT, 0};
            ::poll(&pfd, 1, -1);
            continue;
        }
        err = w < 0 ? errno : EIO;
        return false;
    }
    return true;
}

std::size_t read_input(char* to, std::size_t room, int& err) {
    for (;;) {
        const ssize_t r = ::read(0, to, room);
        if (r > 0) return static_cast<std::size_t>(r);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd pfd{0, POLLIN, 0};
            ::poll(&pfd, 1, -1);
            continue;
        }
        // The end of input; or, told apart from it, an input that cannot be
        // read.
        if (r < 0) err = errno;
        return 0;
    }
}

}  // namespace stdio_system

const char* program_name() { return program_invocation_short_name; }

}  // namespace platform
