#include "platform/replace.hpp"

#include <cerrno>
#include <cstddef>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/interrupted_posix.hpp"
#include "platform/write_section.hpp"

namespace platform {
namespace {

// Writes all of `bytes` to `fd`, a short write carried on from where it
// stopped; `written` counts what arrived. False, errno set, when not all did.
bool write_all(int fd, std::string_view bytes, std::size_t& written) {
    written = 0;
    while (written < bytes.size()) {
        const ssize_t w = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            if (w == 0) errno = ENOSPC;
            return false;
        }
        written += static_cast<std::size_t>(w);
    }
    return true;
}

// A file system that cannot flush this kind of file says EINVAL: there is
// nothing to wait for, and the data is as safe as it gets there.
bool synced(int fd) {
    return again_if_interrupted([fd] { return ::fsync(fd); }) == 0 || errno == EINVAL;
}

// The file that `name` stands for, its symbolic links followed as an open
// follows them, so that the link stays and its file is replaced. A link
// that cannot be read is left for the open to refuse.
std::string followed(const char* name) {
    std::string path(name);
    // As many links in a row as the system itself follows.
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::string target(4096, '\0');
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return path;
        target.resize(static_cast<std::size_t>(n));
        const auto slash = path.rfind('/');
        if (target[0] != '/' && slash != std::string::npos) target = path.substr(0, slash + 1) + target;
        path = target;
    }
    return path;
}

std::string directory_of(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Flushes the directory that holds `path`, so that the rename into it is
// found after a power cut.
bool directory_synced(const std::string& path) {
    const int fd = ::open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool done = synced(fd);
    ::close(fd);
    return done;
}

// The permissions a new file gets from an open: all the user's umask allows.
mode_t new_file_mode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

bool can_replace_path(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) return false;
        return ::faccessat(AT_FDCWD, directory_of(path).c_str(), W_OK | X_OK, AT_EACCESS) == 0;
    }
    if (!S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    // Opened without cutting it, and never blocking: only to ask.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// The old way, where no new file can be made beside it: emptied and written.
bool written_in_place(const std::string& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    std::size_t written;
    bool done = write_all(fd, bytes, written) && synced(fd);
    const int why = errno;
    if (::close(fd) != 0) done = false;
    if (!done) errno = why;
    return done;
}

}  // namespace

bool can_replace(const char* name) { return can_replace_path(followed(name)); }

bool replace_file(const char* name, std::string_view bytes, [[maybe_unused]] StoreMode mode) {
    const WriteSection section;
    const std::string path = followed(name);
    if (!can_replace_path(path)) return false;
    struct stat old {};
    const bool existed = ::stat(path.c_str(), &old) == 0;

    std::string temp = path + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        if (existed && (errno == EACCES || errno == EPERM)) return written_in_place(path, bytes);
        return false;
    }
    std::size_t written;
    bool done = write_all(fd, bytes, written);
    if (done && existed && (old.st_uid != ::geteuid() || old.st_gid != ::getegid())) {
        // The owner and group stay where the system allows it (root, or a
        // group of the user's own); otherwise the file becomes the user's.
        if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
        }
    }
    // After the owner: a change of owner takes the set-user-ID bits off.
    done = done && ::fchmod(fd, existed ? old.st_mode & 07777 : new_file_mode()) == 0 && synced(fd);
    int why = errno;
    if (::close(fd) != 0 && done) {
        done = false;
        why = errno;
    }
    if (done && ::rename(temp.c_str(), path.c_str()) != 0) {
        done = false;
        why = errno;
    }
    if (!done) {
        ::unlink(temp.c_str());
        errno = why;
        return false;
    }
    return directory_synced(path);
}

bool append_whole(const char* name, std::string_view bytes, [[maybe_unused]] StoreMode mode) {
    const WriteSection section;
    const int fd = ::open(name, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    struct stat st {};
    const bool stated = again_if_interrupted([&] { return ::fstat(fd, &st); }) == 0;
    if (!stated || !S_ISREG(st.st_mode)) {
        const int why = stated ? EINVAL : errno;
        ::close(fd);
        errno = why;
        return false;
    }
    const off_t before = st.st_size;
    std::size_t written;
    bool done = write_all(fd, bytes, written);
    if (!done) {
        // Only when the file ends with this write's part, nobody else's
        // append after it, is the part cut off.
        const int why = errno;
        if (written > 0 && ::fstat(fd, &st) == 0 && st.st_size == before + static_cast<off_t>(written))
            again_if_interrupted([&] { return ::ftruncate(fd, before); });
        errno = why;
    }
    if (::close(fd) != 0) done = false;
    return done;
}

}  // namespace platform
