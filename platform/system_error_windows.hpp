// The Windows halves' one translation of the system's last error into the
// errno value the programs' messages give.
#pragma once

#include <cerrno>

#include <windows.h>

namespace platform {

inline void set_errno_from_system() {
    switch (::GetLastError()) {
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: errno = ENOSPC; break;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: errno = EACCES; break;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: errno = ENOENT; break;
        case ERROR_FILE_TOO_LARGE: errno = EFBIG; break;
        default: errno = EIO; break;
    }
}

}  // namespace platform
