// What the record files ask of the system. platform/files.cpp makes the
// RecordFile, the journal, the appends and the changes of platform/files.hpp
// out of these; files_posix.cpp and files_windows.cpp give them. A file is a
// descriptor (on Windows one of the C run time's, over the system's handle).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/files.hpp"

namespace platform::files_system {

// Opens `name` for `use`, never waiting (a FIFO put under the name); -1,
// with errno set, when it cannot be opened, and EISDIR or EINVAL when it
// holds no regular file.
int open_records(const char* name, RecordFile::Use use);
void close_file(int file);

// Waits for the lock on the open file, exclusive or shared; false, errno
// set, when it cannot be had.
bool lock_file(int file, bool exclusive);
void unlock_file(int file);

// True when the file under `name` now is the one open in `file`.
bool names_file(const char* name, int file);

// The journal beside a record file: created (or emptied) for reading and
// writing, or opened to be read; -1, errno set (ENOENT: there is none).
int create_journal(const char* name);
int open_journal(const char* name);
// Removes it; true when it is gone (or was never there).
bool remove_journal(const char* name);

// The length of the open file; -1 when it cannot be had.
std::int64_t length_of(int file);

// Sets the open file's length: cuts it, or grows it with zeros.
bool set_length(int file, std::int64_t length);

// Writes all `size` bytes at byte `offset`, a short write carried on from
// where it stopped; false, errno set, when they could not all be written.
// A file open for appending writes at the end whatever the offset (it may
// take appends only), which under the lock is where the offset points.
bool write_at(int file, std::int64_t offset, const void* bytes, std::size_t size);

// Reads up to `size` bytes at byte `offset`: how many were read (fewer at
// the end of the file), or -1, errno set.
std::int64_t read_at(int file, std::int64_t offset, void* bytes, std::size_t size);

// Flushes the open file's data to the device; false when that failed.
bool sync_file(int file);

// Flushes the directory that holds `name` to the device, so that a file just
// created or removed there is so after a power cut; false when that failed.
bool sync_directory(const char* name);

}  // namespace platform::files_system
