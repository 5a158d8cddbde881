#include "platform/room.hpp"

#include <algorithm>
#include <limits>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace platform {

std::int64_t room_to_grow(const char* name) {
    struct stat st {};
    struct statvfs fs {};
    if (::stat(name, &st) != 0 || ::statvfs(name, &fs) != 0) return 0;
    // The space an unprivileged writer may use; root may go further, into the
    // reserve, which is left out. One block more for the file's last, partly
    // filled block, and 1/64 for extent and indirect blocks.
    constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
    const auto block = static_cast<std::int64_t>(std::clamp<std::uint64_t>(fs.f_frsize, 1, 1 << 20));
    std::int64_t room =
        fs.f_bavail < static_cast<std::uint64_t>(most / block) ? static_cast<std::int64_t>(fs.f_bavail) * block : most;
    room -= room / 64 + block;
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        const auto allowed = static_cast<std::int64_t>(std::min<std::uint64_t>(limit.rlim_cur, most));
        room = std::min(room, allowed - static_cast<std::int64_t>(st.st_size));
    }
    return std::max<std::int64_t>(room, 0);
}

}  // namespace platform
