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

namespace files_system {

int lock_records(const char* name) {
    // Opened for appending: an append-only file refuses any other write.
    const int fd = ::open(name, O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) return -1;
    if (again_if_interrupted([fd] { return ::flock(fd, LOCK_EX); }) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void unlock_records(int lock) {
    if (lock < 0) return;
    // Closing releases the lock too, but the unlock says so even should the
    // close fail without closing.
    ::flock(lock, LOCK_UN);
    ::close(lock);
}

std::int64_t cut_to_whole_records(int lock, std::size_t record_size) {
    struct stat st {};
    if (lock < 0 || record_size == 0) return -1;
    if (again_if_interrupted([&] { return ::fstat(lock, &st); }) != 0 || !S_ISREG(st.st_mode)) return -1;
    const auto size = static_cast<std::int64_t>(st.st_size);
    const std::int64_t whole = size - size % static_cast<std::int64_t>(record_size);
    if (whole != size && again_if_interrupted([&] { return ::ftruncate(lock, whole); }) != 0) return -1;
    return whole;
}

void cut_back(int lock, std::int64_t length) {
    if (lock < 0 || length < 0) return;
    // The lock keeps every other append out, so the file is no shorter than
    // it was: the cut never lengthens it. Whatever was measured or written,
    // it is made.
    if (again_if_interrupted([&] { return ::ftruncate(lock, static_cast<off_t>(length)); }) == 0) synced(lock);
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
