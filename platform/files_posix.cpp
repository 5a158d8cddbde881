#include "platform/files.hpp"
#include "platform/files_system.hpp"
#include "platform/interrupted_posix.hpp"

#include <cerrno>
#include <cstdio>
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

// Closes `fd`, which could not be locked, with errno `err`; -1.
int given_up(int fd, int err) {
    ::close(fd);
    errno = err;
    return -1;
}

// Opens `name` with `flags`, never blocking, and keeps it only when it is a
// regular file: -1, errno saying why, otherwise (EINVAL, or EISDIR for a
// directory when `say_directory`).
int opened_regular(const char* name, int flags, bool say_directory) {
    const int fd = ::open(name, flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0) return -1;
    struct stat st {};
    if (again_if_interrupted([&] { return ::fstat(fd, &st); }) != 0) return given_up(fd, errno);
    if (!S_ISREG(st.st_mode)) return given_up(fd, say_directory && S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    return fd;
}

// A file system that cannot sync this kind of file says EINVAL: there is
// nothing to wait for, and the data is as safe as it gets there.
bool synced(int fd, bool data = true) {
    return again_if_interrupted([fd, data] { return data ? ::fdatasync(fd) : ::fsync(fd); }) == 0 || errno == EINVAL;
}

}  // namespace

bool usable_file_name(const char* name) {
    struct stat st {};
    if (::stat(name, &st) != 0) return true;  // missing: the open decides
    return S_ISREG(st.st_mode);
}

CheckedName::CheckedName(const char* name, std::ios::openmode mode) : path_(name) {
    const bool in = (mode & std::ios::in) != 0;
    const bool out = (mode & (std::ios::out | std::ios::app)) != 0;
    const bool creates = out && (!in || (mode & (std::ios::app | std::ios::trunc)) != 0);
    const int flags = (in && out ? O_RDWR
                       : out     ? O_WRONLY
                                 : O_RDONLY) |
                      (creates ? O_CREAT : 0) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    handle_ = ::open(name, flags, 0666);
    if (handle_ < 0) return;
    struct stat st {};
    if (again_if_interrupted([&] { return ::fstat(handle_, &st); }) != 0 || !S_ISREG(st.st_mode)) return;
    // The stream opens the file just checked, not what the name may hold
    // by then.
    std::snprintf(own_, sizeof own_, "/dev/fd/%d", handle_);
    path_ = own_;
    usable_ = true;
}

CheckedName::~CheckedName() {
    if (handle_ >= 0) ::close(handle_);
}

void open_text_input(std::ifstream& file, const char* name, std::ios::openmode mode) { file.open(name, mode); }

bool file_id(const char* name, FileId& id) {
    struct stat st {};
    if (::stat(name, &st) != 0) return false;
    id = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    return true;
}

namespace files_system {

int open_records(const char* name, RecordFile::Use use) {
    // Opened for appending only, to append: an append-only file refuses
    // any other write. Never blocking on a FIFO put under the name.
    return opened_regular(name,
                          use == RecordFile::read     ? O_RDONLY
                          : use == RecordFile::change ? O_RDWR
                                                      : O_WRONLY | O_APPEND | O_CREAT,
                          true);
}

void close_file(int file) {
    if (file >= 0) ::close(file);
}

bool lock_file(int file, bool exclusive) {
    return again_if_interrupted([file, exclusive] { return ::flock(file, exclusive ? LOCK_EX : LOCK_SH); }) == 0;
}

void unlock_file(int file) {
    // Closing releases the lock too, but the unlock says so even should the
    // close fail without closing. Every write went straight to the file:
    // nothing is left for the close to write.
    if (file >= 0) ::flock(file, LOCK_UN);
}

bool names_file(const char* name, int file) {
    struct stat st {};
    if (again_if_interrupted([&] { return ::fstat(file, &st); }) != 0) return false;
    const FileId held{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    FileId named;
    return platform::file_id(name, named) && named == held;
}

int create_journal(const char* name) { return opened_regular(name, O_RDWR | O_CREAT | O_TRUNC, false); }

int open_journal(const char* name) { return opened_regular(name, O_RDONLY, false); }

bool remove_journal(const char* name) { return ::unlink(name) == 0 || errno == ENOENT; }

std::int64_t length_of(int file) {
    struct stat st {};
    if (file < 0 || again_if_interrupted([&] { return ::fstat(file, &st); }) != 0) return -1;
    if (!S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    return static_cast<std::int64_t>(st.st_size);
}

bool set_length(int file, std::int64_t length) {
    return file >= 0 && length >= 0 &&
           again_if_interrupted([&] { return ::ftruncate(file, static_cast<off_t>(length)); }) == 0;
}

bool write_at(int file, std::int64_t offset, const void* bytes, std::size_t size) {
    const char* p = static_cast<const char*>(bytes);
    while (size > 0) {
        const ssize_t w = ::pwrite(file, p, size, static_cast<off_t>(offset));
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

std::int64_t read_at(int file, std::int64_t offset, void* bytes, std::size_t size) {
    char* p = static_cast<char*>(bytes);
    std::size_t got = 0;
    while (got < size) {
        const ssize_t r = ::pread(file, p + got, size - got, static_cast<off_t>(offset) + static_cast<off_t>(got));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    return static_cast<std::int64_t>(got);
}

bool sync_file(int file) { return file >= 0 && synced(file); }

bool sync_directory(const char* name) {
    const std::string path(name);
    const auto slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool done = synced(fd, false);
    ::close(fd);
    return done;
}

}  // namespace files_system

}  // namespace platform
