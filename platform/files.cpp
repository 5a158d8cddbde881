#include "platform/files.hpp"

#include <fstream>

#include "platform/files_system.hpp"

// The steps of a change to a record file, in their order. The system's half
// (the lock, the cut, the flush to the device) is files_system's.
namespace platform {

bool append_records(std::fstream& file, const char* name, const void* records, std::size_t size,
                    std::size_t record_size) {
    const int lock = files_system::lock_records(name);
    const std::int64_t before = files_system::cut_to_whole_records(lock, record_size);
    if (before < 0) {
        // Written after a partial record, or with no lock against another
        // program's cut, the records would be read askew or cut into later.
        file.close();
        files_system::unlock_records(lock);
        return false;
    }
    file.write(static_cast<const char*>(records), static_cast<std::streamsize>(size));
    const bool stored =
        close_written(file) && files_system::sync_records(lock) && (before > 0 || files_system::sync_directory(name));
    // A full disk can take the first bytes of a record and refuse the rest,
    // and data that did not reach the device may be gone after a power cut:
    // either way the records are not stored, and no piece of them stays.
    if (!stored) files_system::cut_back(lock, before);
    files_system::unlock_records(lock);
    return stored;
}

bool change_in_place(std::fstream& file, const char* name, std::int64_t offset, const void* record, const void* before,
                     std::size_t size) {
    auto put = [&](const void* bytes) {
        file.seekp(static_cast<std::streamoff>(offset), std::ios::beg);
        file.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
        return static_cast<bool>(file.flush());
    };
    // The lock orders the change with appends, and is the way to the
    // device's flush.
    const int lock = files_system::lock_records(name);
    if (lock < 0) return false;
    bool changed = put(record);
    if (changed && !files_system::sync_records(lock)) {
        // The new bytes may or may not survive a power cut: the old ones are
        // put back, as far as they can be.
        changed = false;
        if (put(before)) files_system::sync_records(lock);
    }
    files_system::unlock_records(lock);
    return changed;
}

}  // namespace platform
