#include "platform/room.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include <windows.h>

namespace platform {

std::int64_t room_to_grow(const char* name) {
    if (::GetFileAttributesA(name) == INVALID_FILE_ATTRIBUTES) return 0;
    // The free space of the file system the file is on: that of its
    // directory, which for a plain name is the current one.
    std::string directory = ".";
    if (const char* slash = std::strrchr(name, '\\'), *other = std::strrchr(name, '/'); slash || other) {
        const char* last = std::max(slash ? slash : name, other ? other : name);
        directory.assign(name, static_cast<std::size_t>(last - name) + 1);
    }
    wchar_t wide[MAX_PATH + 1];
    if (::MultiByteToWideChar(CP_ACP, 0, directory.c_str(), -1, wide, MAX_PATH + 1) == 0) return 0;
    ULARGE_INTEGER available{};
    if (!::GetDiskFreeSpaceExW(wide, &available, nullptr, nullptr)) return 0;
    // Windows has no limit on the size of a file a process writes. What may
    // be used less a cluster for the file's last, partly filled one (64 KiB,
    // the largest usual size) and 1/64 for the file system's own records.
    constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t cluster = 64 * 1024;
    std::int64_t room =
        available.QuadPart < static_cast<ULONGLONG>(most) ? static_cast<std::int64_t>(available.QuadPart) : most;
    room -= room / 64 + cluster;
    return std::max<std::int64_t>(room, 0);
}

}  // namespace platform
