#include "platform/files.hpp"
#include "platform/files_system.hpp"

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// Record files pass 2 GiB and 4 GiB: the sizes and positions of the calls
// below must hold their lengths (cmake/large_files.cmake asks for 64 bits on
// 32-bit hosts).
static_assert(sizeof(off_t) >= 8, "off_t must have 64 bits: build with _FILE_OFFSET_BITS=64");

namespace platform {
namespace {

// A call interrupted by a signal is made again.
template <class Call>
int again_if_interrupted(Call call) {
    int r;
    do {
        r = call();
    } while (r != 0 && errno == EINTR);
    return r;
}

// Closes `fd`, which could not be locked, with errno `err`; -1.
int given_up(int fd, int err) {
    ::close(fd);
    errno = err;
    return -1;
}

// A file system that cannot sync this kind of file says EINVAL: there is
// nothing to wait for, and the data is as safe as it gets there.
bool synced(int fd) {
    return again_if_interrupted([fd] { return ::fdatasync(fd); }) == 0 || errno == EINVAL;
}

}  // namespace

bool usable_file_name(const char* name) {
    struct stat st {};
    if (::stat(name, &st) != 0) return true;  // missing: the open decides
    return S_ISREG(st.st_mode);
}

void open_text_input(std::ifstream& file, const char* name, std::ios::openmode mode) { file.open(name, mode); }

bool file_id(const char* name, FileId& id) {
    struct stat st {};
    if (::stat(name, &st) != 0) return false;
    id = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    return true;
}

namespace files_system {

int lock_records(const char* name, RecordLock::Use use) {
    // Opened for appending only, to append: an append-only file refuses
    // any other write. Never blocking on a FIFO put under the name.
    const int flags = (use == RecordLock::read     ? O_RDONLY
                       : use == RecordLock::change ? O_RDWR
                                                   : O_WRONLY | O_APPEND | O_CREAT) |
                      O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    // Each turn finds the name's file replaced while it waited for the lock;
    // a name that never stays put for as long as that is given up on.
    for (int turn = 0; turn < 100; ++turn) {
        const int fd = ::open(name, flags, 0666);
        if (fd < 0) return -1;
        struct stat st {};
        if (again_if_interrupted([&] { return ::fstat(fd, &st); }) != 0) return given_up(fd, errno);
        if (!S_ISREG(st.st_mode)) return given_up(fd, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
        if (again_if_interrupted([fd, use] { return ::flock(fd, use == RecordLock::read ? LOCK_SH : LOCK_EX); }) != 0)
            return given_up(fd, errno);
        const FileId held{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
        FileId named;
        if (platform::file_id(name, named) && named == held) return fd;
        ::close(fd);
    }
    errno = EAGAIN;
    return -1;
}

void unlock_records(int lock) {
    if (lock < 0) return;
    // Closing releases the lock too, but the unlock says so even should the
    // close fail without closing. Every write went straight to the file:
    // nothing is left for the close to write.
    ::flock(lock, LOCK_UN);
    ::close(lock);
}

std::int64_t length_of(int lock) {
    struct stat st {};
    if (lock < 0 || again_if_interrupted([&] { return ::fstat(lock, &st); }) != 0) return -1;
    if (!S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    return static_cast<std::int64_t>(st.st_size);
}

bool set_length(int lock, std::int64_t length) {
    return lock >= 0 && length >= 0 &&
           again_if_interrupted([&] { return ::ftruncate(lock, static_cast<off_t>(length)); }) == 0;
}

bool write_at(int lock, std::int64_t offset, const void* bytes, std::size_t size) {
    const char* p = static_cast<const char*>(bytes);
    while (size > 0) {
        const ssize_t w = ::pwrite(lock, p, size, static_cast<off_t>(offset));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            if (w == 0) errno = ENOSPC;
            return false;
        }
        p += w;
        size -= static_cast<std::size_t>(w);
        offset += w;
    }
    return true;
}

std::int64_t read_at(int lock, std::int64_t offset, void* bytes, std::size_t size) {
    char* p = static_cast<char*>(bytes);
    std::size_t got = 0;
    while (got < size) {
        const ssize_t r = ::pread(lock, p + got, size - got, static_cast<off_t>(offset) + static_cast<off_t>(got));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    return static_cast<std::int64_t>(got);
}

bool sync_records(int lock) { return lock >= 0 && synced(lock); }

bool sync_directory(const char* name) {
    const std::string path(name);
    const auto slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool done = again_if_interrupted([fd] { return ::fsync(fd); }) == 0 || errno == EINVAL;
    ::close(fd);
    return done;
}

}  // namespace files_system

}  // namespace platform
