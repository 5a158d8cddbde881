#include "platform/replace.hpp"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

#include <windows.h>

#include "platform/files.hpp"
#include "platform/system_error_windows.hpp"
#include "platform/write_section.hpp"

namespace platform {
namespace {

// The bytes as the file holds them: in text mode each LF as CR LF, as the C
// run time's text mode writes it.
std::string stored(std::string_view bytes, StoreMode mode) {
    if (mode == StoreMode::binary) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 16);
    for (char c : bytes) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// Writes all of `bytes` at the handle's position; `written` counts what
// arrived. False, errno set, when not all did.
bool write_all(HANDLE h, const std::string& bytes, std::size_t& written) {
    written = 0;
    while (written < bytes.size()) {
        const std::size_t left = bytes.size() - written;
        const DWORD chunk = left > (1u << 20) ? 1u << 20 : static_cast<DWORD>(left);
        DWORD done = 0;
        if (!::WriteFile(h, bytes.data() + written, chunk, &done, nullptr) || done == 0) {
            if (done == 0 && ::GetLastError() == ERROR_SUCCESS) ::SetLastError(ERROR_DISK_FULL);
            set_errno_from_system();
            return false;
        }
        written += done;
    }
    return true;
}

// Writes all of `bytes` to the new or emptied file `h`, flushes them to the
// device and closes it. False, errno set, when any of it failed.
bool written_flushed_closed(HANDLE h, const std::string& bytes) {
    std::size_t written;
    bool done = write_all(h, bytes, written);
    if (done && !::FlushFileBuffers(h)) {
        set_errno_from_system();
        done = false;
    }
    ::CloseHandle(h);
    return done;
}

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A name beside `name` that no file has, made and opened: the name, a dot
// and six letters or digits.
HANDLE new_file_beside(const char* name, std::string& temp) {
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::uint64_t seed = ::GetTickCount64() ^ (std::uint64_t{::GetCurrentProcessId()} << 20);
    for (int turn = 0; turn < 100; ++turn) {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        temp = std::string(name) + ".";
        std::uint64_t v = seed >> 16;
        for (int k = 0; k < 6; ++k, v /= 36) temp += digits[v % 36];
        const HANDLE h =
            ::CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_FILE_EXISTS) return h;
    }
    ::SetLastError(ERROR_FILE_EXISTS);
    return INVALID_HANDLE_VALUE;
}

// The old way, where no new file can be made beside it: emptied and written.
bool written_in_place(const char* name, const std::string& bytes) {
    const HANDLE h =
        ::CreateFileA(name, GENERIC_WRITE, share_all, nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        set_errno_from_system();
        return false;
    }
    return written_flushed_closed(h, bytes);
}

}  // namespace

bool can_replace(const char* name) {
    const DWORD attributes = ::GetFileAttributesA(name);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD why = ::GetLastError();
        // Missing: whether the directory takes a new file shows at its making.
        if (why == ERROR_FILE_NOT_FOUND) return true;
        set_errno_from_system();
        return false;
    }
    if (!usable_file_name(name)) {
        errno = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? EISDIR : EINVAL;
        return false;
    }
    if (attributes & FILE_ATTRIBUTE_READONLY) {
        errno = EACCES;
        return false;
    }
    const HANDLE h =
        ::CreateFileA(name, GENERIC_WRITE, share_all, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        set_errno_from_system();
        return false;
    }
    ::CloseHandle(h);
    return true;
}

bool replace_file(const char* name, std::string_view bytes, StoreMode mode) {
    const WriteSection section;
    if (!can_replace(name)) return false;
    const DWORD old_attributes = ::GetFileAttributesA(name);
    const bool existed = old_attributes != INVALID_FILE_ATTRIBUTES;
    const std::string data = stored(bytes, mode);

    std::string temp;
    const HANDLE h = new_file_beside(name, temp);
    if (h == INVALID_HANDLE_VALUE) {
        if (existed && ::GetLastError() == ERROR_ACCESS_DENIED) return written_in_place(name, data);
        set_errno_from_system();
        return false;
    }
    bool done = written_flushed_closed(h, data);
    // The old file's attributes (hidden, not indexed) stay; its access
    // rights are those the directory gives a new file.
    constexpr DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_ARCHIVE;
    if (done && existed && (old_attributes & kept) != 0) ::SetFileAttributesA(temp.c_str(), old_attributes & kept);
    // On the device before the move returns.
    if (done && !::MoveFileExA(temp.c_str(), name, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        set_errno_from_system();
        done = false;
    }
    if (!done) {
        const int why = errno;
        ::DeleteFileA(temp.c_str());
        errno = why;
    }
    return done;
}

bool append_whole(const char* name, std::string_view bytes, StoreMode mode) {
    const WriteSection section;
    if (!usable_file_name(name)) {
        errno = EINVAL;
        return false;
    }
    const HANDLE h =
        ::CreateFileA(name, GENERIC_WRITE, share_all, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        set_errno_from_system();
        return false;
    }
    LARGE_INTEGER before{};
    LARGE_INTEGER zero{};
    if (::GetFileType(h) != FILE_TYPE_DISK || !::SetFilePointerEx(h, zero, &before, FILE_END)) {
        ::CloseHandle(h);
        errno = EINVAL;
        return false;
    }
    std::size_t written;
    const bool done = write_all(h, stored(bytes, mode), written);
    if (!done && written > 0) {
        // The part written is cut off again, only when it still ends the
        // file: nobody else's append came after it.
        const int why = errno;
        LARGE_INTEGER size{};
        if (::GetFileSizeEx(h, &size) && size.QuadPart == before.QuadPart + static_cast<LONGLONG>(written) &&
            ::SetFilePointerEx(h, before, nullptr, FILE_BEGIN))
            ::SetEndOfFile(h);
        errno = why;
    }
    ::CloseHandle(h);
    return done;
}

}  // namespace platform
