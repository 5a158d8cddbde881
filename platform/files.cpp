#include "platform/files.hpp"

#include <cerrno>
#include <fstream>
#include <string>

#include "platform/failure.hpp"
#include "platform/files_system.hpp"

// The lock and the steps of a change to a record file, in their order. The
// system's half (the lock itself, the writes at an offset, the flush to the
// device) is files_system's.
namespace platform {
namespace {

// Cuts a partial record off the end of the locked file, so the next record
// starts on the record grid instead of being read askew ever after. A file on
// the grid is not cut (an append-only file takes appends). Returns the file's
// length afterwards, or -1 when it cannot be measured or cut.
std::int64_t cut_to_whole_records(int lock, std::size_t record_size) {
    if (record_size == 0) return -1;
    const std::int64_t size = files_system::length_of(lock);
    if (size < 0) return -1;
    const std::int64_t whole = size - size % static_cast<std::int64_t>(record_size);
    if (whole != size && !files_system::set_length(lock, whole)) return -1;
    return whole;
}

// Undoes an append that failed: cuts the locked file back to `length`, the
// length it had before, so no torn record is left behind. The lock keeps
// every other append out, so the file is no shorter than it was: the cut
// never lengthens it. False when the cut could not be made.
bool cut_back(int lock, std::int64_t length) {
    const std::int64_t size = files_system::length_of(lock);
    if (size >= 0 && size <= length) return true;
    return files_system::set_length(lock, length) && files_system::sync_records(lock);
}

}  // namespace

bool RecordLock::take(const char* name, Use use) {
    release();
    handle_ = files_system::lock_records(name, use);
    // Held off from the moment the lock is ours: the wait for it may be long
    // and stays open to Ctrl-C.
    if (handle_ >= 0 && use != read) section_.emplace();
    return handle_ >= 0;
}

void RecordLock::release() {
    if (handle_ >= 0) files_system::unlock_records(handle_);
    handle_ = -1;
    // A signal held meanwhile takes effect here, once the lock is given back.
    section_.reset();
}

bool append_records(std::fstream& file, const char* name, const void* records, std::size_t size,
                    std::size_t record_size) {
    file.close();
    RecordLock lock(name, RecordLock::append);
    if (!lock.held()) return false;
    const int h = lock.handle();
    // Written after a partial record, or with no lock against another
    // program's cut, the records would be read askew or cut into later.
    const std::int64_t before = cut_to_whole_records(h, record_size);
    if (before < 0) return false;
    const bool stored = files_system::write_at(h, before, records, size) && files_system::sync_records(h) &&
                        (before > 0 || files_system::sync_directory(name));
    // A full disk can take the first bytes of a record and refuse the rest,
    // and data that did not reach the device may be gone after a power cut:
    // either way the records are not stored, and no piece of them stays.
    if (!stored && !cut_back(h, before))
        report_file_error(name, "the records written in part could not be cut off again", errno != 0 ? errno : EIO);
    return stored;
}

Change change_in_place(const char* name, std::int64_t offset, std::string_view now, std::string_view before) {
    RecordLock lock(name, RecordLock::change);
    if (!lock.held()) return Change::kept;
    const int h = lock.handle();
    const auto old_size = static_cast<std::int64_t>(before.size());
    const auto new_size = static_cast<std::int64_t>(now.size());
    const std::int64_t length = files_system::length_of(h);
    if (length < 0) return Change::kept;
    // The bytes to replace must be those the caller read: the file may have
    // been replaced, or the record changed, since.
    const bool resized = new_size != old_size;
    if (resized ? length != offset + old_size : length < offset + old_size) return Change::stale;
    std::string held(before.size(), '\0');
    const std::int64_t got = files_system::read_at(h, offset, held.data(), held.size());
    if (got < 0) return Change::kept;
    if (got != old_size || held != before) return Change::stale;

    const bool made = files_system::write_at(h, offset, now.data(), now.size()) &&
                      (new_size >= old_size || files_system::set_length(h, offset + new_size)) &&
                      files_system::sync_records(h);
    if (made) return Change::made;
    // A write can stop part of the way (a file size limit, a full disk), and
    // bytes that did not reach the device may or may not survive a power
    // cut: the old bytes go back, as far as they can.
    const int why = errno;
    files_system::write_at(h, offset, before.data(), before.size());
    bool restored = (!resized || files_system::set_length(h, length)) && files_system::sync_records(h);
    if (restored) {
        // What the file holds now, as every reader will see it.
        restored = files_system::length_of(h) == length &&
                   files_system::read_at(h, offset, held.data(), held.size()) == old_size && held == before;
    }
    errno = restored ? why : (errno != 0 ? errno : why);
    return restored ? Change::kept : Change::torn;
}

}  // namespace platform
