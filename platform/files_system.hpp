// What the record files ask of the system. platform/files.cpp makes the
// lock, the appends and the changes of platform/files.hpp out of these;
// files_posix.cpp and files_windows.cpp give them. A lock is a descriptor
// (on Windows one of the C run time's, over the system's handle).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/files.hpp"

namespace platform::files_system {

// Opens `name` for `use` and locks it (RecordLock::take says how); -1, with
// errno set, when it cannot be had. A name that holds no regular file is
// refused, and nothing waits on it (a FIFO).
int lock_records(const char* name, RecordLock::Use use);
void unlock_records(int lock);

// The length of the locked file; -1 when it cannot be had.
std::int64_t length_of(int lock);

// Sets the locked file's length: cuts it, or grows it with zeros.
bool set_length(int lock, std::int64_t length);

// Writes all `size` bytes at byte `offset`, a short write carried on from
// where it stopped; false, errno set, when they could not all be written.
// A lock for appending writes at the end whatever the offset (its file may
// take appends only), which under the lock is where the offset points.
bool write_at(int lock, std::int64_t offset, const void* bytes, std::size_t size);

// Reads up to `size` bytes at byte `offset`: how many were read (fewer at
// the end of the file), or -1, errno set.
std::int64_t read_at(int lock, std::int64_t offset, void* bytes, std::size_t size);

// Flushes the locked file's data to the device; false when that failed.
bool sync_records(int lock);

// Flushes the directory that holds `name` to the device, so that a file just
// created there is found after a power cut; false when that failed.
bool sync_directory(const char* name);

}  // namespace platform::files_system
