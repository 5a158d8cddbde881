#include "platform/files.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

bool usable_file_name(const char* name) {
    struct stat st {};
    if (::stat(name, &st) != 0) return true;  // missing: the open decides
    return S_ISREG(st.st_mode);
}

void open_text_input(std::ifstream& file, const char* name, std::ios::openmode mode) { file.open(name, mode); }

int lock_records(const char* name) {
    const int fd = ::open(name, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(fd);
            return -1;
        }
    }
    return fd;
}

void unlock_records(int lock) {
    if (lock >= 0) ::close(lock);  // closing releases the lock
}

std::int64_t cut_to_whole_records(int lock, std::size_t record_size) {
    struct stat st {};
    if (lock < 0 || ::fstat(lock, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    const auto size = static_cast<std::int64_t>(st.st_size);
    const std::int64_t whole = size - size % static_cast<std::int64_t>(record_size);
    if (whole != size && ::ftruncate(lock, whole) != 0) return -1;
    return whole;
}

void cut_back(int lock, std::int64_t length) {
    struct stat st {};
    if (lock < 0 || length < 0 || ::fstat(lock, &st) != 0 || st.st_size <= length) return;
    [[maybe_unused]] const int ignored = ::ftruncate(lock, length);
}

}  // namespace platform
