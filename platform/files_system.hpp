// What the record files ask of the system. platform/files.cpp makes the
// appends and changes of platform/files.hpp out of these; files_posix.cpp
// and files_windows.cpp give them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::files_system {

// Locks the file `name` for a change; -1 when it cannot be had.
int lock_records(const char* name);
void unlock_records(int lock);

// Cuts a partial record off the end of the locked file, so the next record
// starts on the record grid instead of being read askew ever after. A file on
// the grid is not cut (an append-only file takes appends). Returns the file's
// length afterwards, or -1 when it cannot be measured or cut.
std::int64_t cut_to_whole_records(int lock, std::size_t record_size);

// Undoes an append that failed: cuts the locked file back to `length`, the
// length it had before, so no torn record is left behind.
void cut_back(int lock, std::int64_t length);

// Flushes the locked file's data to the device; false when that failed.
bool sync_records(int lock);

// Flushes the directory that holds `name` to the device, so that a file just
// created there is found after a power cut; false when that failed.
bool sync_directory(const char* name);

}  // namespace platform::files_system
