#include "platform/files.hpp"

#include <cstring>
#include <streambuf>

#include <io.h>
#include <windows.h>

#include "platform/crlf.hpp"
#include "platform/files_system.hpp"

namespace platform {
namespace {

// A text file's bytes with the CR of each CR LF dropped, read from the
// stream's own file buffer (opened in binary mode). Owned by the stream:
// freed when the stream goes.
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
        // The put-back slot: the last character read stays in buf_[0],
        // before the new ones, where the get area begins, so that it can be
        // handed back (unget, putback) after the refill. Nothing read yet:
        // no slot.
        const bool had = gptr() > eback();
        if (had) buf_[0] = gptr()[-1];
        char* const first = buf_ + 1;
        char* to = first;
        if (cr_held_) *to++ = '\r';
        const std::streamsize got = file_->sgetn(to, static_cast<std::streamsize>(buf_ + sizeof buf_ - to));
        char* end = to + (got > 0 ? got : 0);
        // A CR at the end of what was read waits for the next byte, unless
        // the file ends there.
        const bool more = end > first && end[-1] == '\r' && file_->sgetc() != traits_type::eof();
        end = join_crlf(first, end, more, cr_held_);
        setg(had ? buf_ : first, first, end);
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
// program's own stream must still write the records.
constexpr DWORD lock_offset_high = 0x7FFFFFFF;
constexpr DWORD lock_offset_low = 0xFFFFFFFE;

// Sets the end of the file to `length` bytes, through the system's own
// interface rather than the C run time's.
bool set_length(HANDLE h, std::int64_t length) {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = length;
    return ::SetFileInformationByHandle(h, FileEndOfFileInfo, &end, sizeof end);
}

std::int64_t length_of(HANDLE h) {
    LARGE_INTEGER size{};
    if (h == INVALID_HANDLE_VALUE || ::GetFileType(h) != FILE_TYPE_DISK || !::GetFileSizeEx(h, &size)) return -1;
    return size.QuadPart;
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

namespace files_system {

int lock_records(const char* name) {
    const HANDLE h =
        ::CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return -1;
    OVERLAPPED at{};
    at.Offset = lock_offset_low;
    at.OffsetHigh = lock_offset_high;
    if (!::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at)) {
        ::CloseHandle(h);
        return -1;
    }
    const int lock = _open_osfhandle(reinterpret_cast<intptr_t>(h), 0);
    if (lock < 0) {
        ::UnlockFileEx(h, 0, 1, 0, &at);
        ::CloseHandle(h);
    }
    return lock;
}

void unlock_records(int lock) {
    const HANDLE h = handle_of(lock);
    if (h == INVALID_HANDLE_VALUE) return;
    OVERLAPPED at{};
    at.Offset = lock_offset_low;
    at.OffsetHigh = lock_offset_high;
    ::UnlockFileEx(h, 0, 1, 0, &at);
    _close(lock);
}

std::int64_t cut_to_whole_records(int lock, std::size_t record_size) {
    const HANDLE h = handle_of(lock);
    const std::int64_t size = length_of(h);
    if (size < 0) return -1;
    const std::int64_t whole = size - size % static_cast<std::int64_t>(record_size);
    if (whole != size && !set_length(h, whole)) return -1;
    return whole;
}

bool sync_records(int lock) {
    const HANDLE h = handle_of(lock);
    return h != INVALID_HANDLE_VALUE && ::FlushFileBuffers(h);
}

// NTFS keeps the names in a directory in its journal, which the system
// writes through; a directory itself cannot be flushed by a program.
bool sync_directory(const char*) { return true; }

void cut_back(int lock, std::int64_t length) {
    const HANDLE h = handle_of(lock);
    const std::int64_t size = length_of(h);
    if (length < 0 || size <= length) return;
    set_length(h, length);
}

}  // namespace files_system

}  // namespace platform
