#include "platform/files.hpp"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <streambuf>

#include <io.h>
#include <windows.h>

#include "platform/crlf.hpp"
#include "platform/files_system.hpp"
#include "platform/put_back.hpp"
#include "platform/system_error_windows.hpp"

namespace platform {
namespace {

// A text file's bytes with the CR of each CR LF dropped, read from the
// stream's own file buffer (opened in binary mode), each block after its
// put-back slot, buf_[0]. Owned by the stream: freed when the stream goes.
class TextLines final : public std::streambuf {
public:
    explicit TextLines(std::streambuf* file) : file_(file) { reset(); }

    void reset() {
        cr_held_ = false;
        setg(buf_, buf_ + 1, buf_ + 1);
    }

protected:
    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        const PutBack put_back(eback(), gptr());
        char* const first = buf_ + 1;
        char* to = first;
        if (cr_held_) *to++ = '\r';
        const std::streamsize got = file_->sgetn(to, static_cast<std::streamsize>(buf_ + sizeof buf_ - to));
        char* end = to + (got > 0 ? got : 0);
        // A CR at the end of what was read waits for the next byte, unless
        // the file ends there.
        const bool more = end > first && end[-1] == '\r' && file_->sgetc() != traits_type::eof();
        end = join_crlf(first, end, more, cr_held_);
        setg(put_back.begin(first), first, end);
        if (end == first) return cr_held_ ? underflow() : traits_type::eof();
        return traits_type::to_int_type(*gptr());
    }

private:
    std::streambuf* file_;
    bool cr_held_ = false;
    char buf_[1 + 4096];
};

int text_lines_slot() {
    static const int slot = std::ios_base::xalloc();
    return slot;
}

void on_stream_event(std::ios_base::event event, std::ios_base& stream, int slot) {
    if (event != std::ios_base::erase_event) return;
    delete static_cast<TextLines*>(stream.pword(slot));
    stream.pword(slot) = nullptr;
}

HANDLE handle_of(int lock) { return lock < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(_get_osfhandle(lock)); }

// The lock is on one byte far beyond the end of any record file: the
// system's locks keep other handles from the bytes they cover, and the
// program's own streams must still read the records.
constexpr DWORD lock_offset_high = 0x7FFFFFFF;
constexpr DWORD lock_offset_low = 0xFFFFFFFE;

OVERLAPPED at_lock() {
    OVERLAPPED at{};
    at.Offset = lock_offset_low;
    at.OffsetHigh = lock_offset_high;
    return at;
}

OVERLAPPED at_offset(std::int64_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    return at;
}

bool id_of(HANDLE h, FileId& id) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h, &info)) return false;
    id = {info.dwVolumeSerialNumber, (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
    return true;
}

}  // namespace

bool usable_file_name(const char* name) {
    const DWORD attributes = ::GetFileAttributesA(name);
    if (attributes == INVALID_FILE_ATTRIBUTES) return true;  // missing: the open decides
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) return false;
    // A device name (NUL, CON, COM1) may pass for a file: its type tells.
    const HANDLE h = ::CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return true;
    const DWORD type = ::GetFileType(h);
    ::CloseHandle(h);
    return type == FILE_TYPE_DISK;
}

CheckedName::CheckedName(const char* name, std::ios::openmode) : path_(name) {
    usable_ = usable_file_name(name);
    if (!usable_) errno = EINVAL;
}

CheckedName::~CheckedName() = default;

void open_text_input(std::ifstream& file, const char* name, std::ios::openmode mode) {
    file.open(name, mode | std::ios::binary);
    if (!file.is_open()) return;
    const int slot = text_lines_slot();
    auto* lines = static_cast<TextLines*>(file.pword(slot));
    if (lines) {
        lines->reset();  // the same stream opened again
    } else {
        lines = new TextLines(file.rdbuf());
        file.pword(slot) = lines;
        file.register_callback(on_stream_event, slot);
    }
    static_cast<std::ios&>(file).rdbuf(lines);
}

bool file_id(const char* name, FileId& id) {
    const HANDLE h = ::CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool known = id_of(h, id);
    ::CloseHandle(h);
    return known;
}

namespace files_system {

namespace {

// The C run time's descriptor over the system's handle `h`, which it then
// owns; -1, the handle closed, when there is none to be had.
int descriptor_of(HANDLE h) {
    const int file = _open_osfhandle(reinterpret_cast<intptr_t>(h), 0);
    if (file < 0) {
        ::CloseHandle(h);
        errno = EMFILE;
    }
    return file;
}

int opened(const char* name, DWORD access, DWORD disposition) {
    const HANDLE h = ::CreateFileA(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        set_errno_from_system();
        return -1;
    }
    if (::GetFileType(h) != FILE_TYPE_DISK) {
        ::CloseHandle(h);
        errno = EINVAL;
        return -1;
    }
    return descriptor_of(h);
}

}  // namespace

int open_records(const char* name, RecordFile::Use use) {
    const DWORD access = use == RecordFile::read ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
    return opened(name, access, use == RecordFile::append ? OPEN_ALWAYS : OPEN_EXISTING);
}

void close_file(int file) {
    if (file >= 0) _close(file);
}

bool lock_file(int file, bool exclusive) {
    const HANDLE h = handle_of(file);
    OVERLAPPED at = at_lock();
    if (h != INVALID_HANDLE_VALUE && ::LockFileEx(h, exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0, 0, 1, 0, &at))
        return true;
    set_errno_from_system();
    return false;
}

void unlock_file(int file) {
    const HANDLE h = handle_of(file);
    if (h == INVALID_HANDLE_VALUE) return;
    OVERLAPPED at = at_lock();
    ::UnlockFileEx(h, 0, 1, 0, &at);
}

bool names_file(const char* name, int file) {
    FileId held, named;
    return id_of(handle_of(file), held) && platform::file_id(name, named) && held == named;
}

int create_journal(const char* name) { return opened(name, GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS); }

int open_journal(const char* name) { return opened(name, GENERIC_READ, OPEN_EXISTING); }

bool remove_journal(const char* name) {
    if (::DeleteFileA(name)) return true;
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;
    set_errno_from_system();
    return false;
}

std::int64_t length_of(int file) {
    const HANDLE h = handle_of(file);
    LARGE_INTEGER size{};
    if (h == INVALID_HANDLE_VALUE || ::GetFileType(h) != FILE_TYPE_DISK || !::GetFileSizeEx(h, &size)) {
        errno = EIO;
        return -1;
    }
    return size.QuadPart;
}

// Through the system's own interface rather than the C run time's.
bool set_length(int file, std::int64_t length) {
    const HANDLE h = handle_of(file);
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = length;
    if (h != INVALID_HANDLE_VALUE && length >= 0 &&
        ::SetFileInformationByHandle(h, FileEndOfFileInfo, &end, sizeof end))
        return true;
    set_errno_from_system();
    return false;
}

bool write_at(int file, std::int64_t offset, const void* bytes, std::size_t size) {
    const HANDLE h = handle_of(file);
    const char* p = static_cast<const char*>(bytes);
    while (size > 0) {
        const DWORD chunk = size > (1u << 20) ? 1u << 20 : static_cast<DWORD>(size);
        OVERLAPPED at = at_offset(offset);
        DWORD done = 0;
        if (!::WriteFile(h, p, chunk, &done, &at) || done == 0) {
            if (done == 0 && ::GetLastError() == ERROR_SUCCESS) ::SetLastError(ERROR_DISK_FULL);
            set_errno_from_system();
            return false;
        }
        p += done;
        size -= done;
        offset += done;
    }
    return true;
}

std::int64_t read_at(int file, std::int64_t offset, void* bytes, std::size_t size) {
    const HANDLE h = handle_of(file);
    char* p = static_cast<char*>(bytes);
    std::size_t got = 0;
    while (got < size) {
        const std::size_t left = size - got;
        const DWORD chunk = left > (1u << 20) ? 1u << 20 : static_cast<DWORD>(left);
        OVERLAPPED at = at_offset(offset + static_cast<std::int64_t>(got));
        DWORD done = 0;
        if (!::ReadFile(h, p + got, chunk, &done, &at)) {
            if (::GetLastError() == ERROR_HANDLE_EOF) break;
            set_errno_from_system();
            return -1;
        }
        if (done == 0) break;
        got += done;
    }
    return static_cast<std::int64_t>(got);
}

bool sync_file(int file) {
    const HANDLE h = handle_of(file);
    if (h != INVALID_HANDLE_VALUE && ::FlushFileBuffers(h)) return true;
    set_errno_from_system();
    return false;
}

// NTFS keeps the names in a directory in its journal, which the system
// writes through; a directory itself cannot be flushed by a program.
bool sync_directory(const char*) { return true; }

}  // namespace files_system

}  // namespace platform
