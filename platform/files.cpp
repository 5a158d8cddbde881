#include "platform/files.hpp"

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/failure.hpp"
#include "platform/files_system.hpp"
#include "platform/record.hpp"

// The record file, its journal and the steps of a change to it, in their
// order. The system's half (the opens, the lock, the writes at an offset,
// the flush to the device) is files_system's.
namespace platform {
namespace {

namespace fs = files_system;

// The journal: what puts the file back as it was before one append or
// change. Little-endian on every host:
//   8 bytes  "FWJOURN1"
//   8 bytes  the file's length before
//   8 bytes  the offset of the bytes replaced (the length, for an append)
//   8 bytes  how many bytes were replaced (0 for an append), then those bytes
//   8 bytes  the FNV-1a check sum of all of the above
// A journal that is short, or whose sum is wrong, was torn while it was
// written: the file itself was not touched yet.
constexpr char journal_magic[8] = {'F', 'W', 'J', 'O', 'U', 'R', 'N', '1'};
constexpr std::size_t journal_head = 32;

std::uint64_t check_sum(const unsigned char* bytes, std::size_t size) {
    std::uint64_t sum = 0xcbf29ce484222325u;
    for (std::size_t i = 0; i < size; ++i) sum = (sum ^ bytes[i]) * 0x100000001b3u;
    return sum;
}

struct Undo {
    std::int64_t length = 0;
    std::int64_t offset = 0;
    std::string bytes;
};

std::string journal_image(const Undo& undo) {
    std::string image(journal_head + undo.bytes.size() + 8, '\0');
    auto* at = reinterpret_cast<unsigned char*>(image.data());
    std::memcpy(at, journal_magic, sizeof journal_magic);
    put_le64(at + 8, static_cast<std::uint64_t>(undo.length));
    put_le64(at + 16, static_cast<std::uint64_t>(undo.offset));
    put_le64(at + 24, undo.bytes.size());
    std::memcpy(at + journal_head, undo.bytes.data(), undo.bytes.size());
    const std::size_t summed = journal_head + undo.bytes.size();
    put_le64(at + summed, check_sum(at, summed));
    return image;
}

// What the journal read says; false when it is torn (or foreign).
bool read_undo(const std::string& image, Undo& undo) {
    if (image.size() < journal_head + 8) return false;
    const auto* at = reinterpret_cast<const unsigned char*>(image.data());
    if (std::memcmp(at, journal_magic, sizeof journal_magic) != 0) return false;
    const auto length = get_le<std::int64_t>(at + 8);
    const auto offset = get_le<std::int64_t>(at + 16);
    const auto count = get_le<std::uint64_t>(at + 24);
    if (count != image.size() - journal_head - 8) return false;
    const std::size_t summed = journal_head + static_cast<std::size_t>(count);
    if (get_le<std::uint64_t>(at + summed) != check_sum(at, summed)) return false;
    // The bytes replaced lay within the file.
    if (length < 0 || offset < 0 || offset > length || static_cast<std::uint64_t>(length - offset) < count)
        return false;
    undo.length = length;
    undo.offset = offset;
    undo.bytes.assign(image, journal_head, static_cast<std::size_t>(count));
    return true;
}

// The whole journal of `name`; false, errno set (ENOENT: none), when it
// cannot be read.
bool read_journal(const std::string& journal, std::string& image) {
    const int j = fs::open_journal(journal.c_str());
    if (j < 0) return false;
    const std::int64_t size = fs::length_of(j);
    bool read = size >= 0;
    if (read) {
        image.assign(static_cast<std::size_t>(size), '\0');
        read = fs::read_at(j, 0, image.data(), image.size()) == size;
    }
    const int why = errno;
    fs::close_file(j);
    errno = why;
    return read;
}

// The journal's removal, on the device: the commit of an append or change,
// or the end of a roll back.
bool commit(const char* name, const std::string& journal) {
    return fs::remove_journal(journal.c_str()) && fs::sync_directory(name);
}

// Puts the undo on the device beside the file, the journal and its name in
// the directory, before the file's first byte is written. False, errno set,
// when it could not be: nothing was written to the file, and no journal is
// left to roll back.
bool write_journal(const char* name, const std::string& journal, const Undo& undo) {
    const int j = fs::create_journal(journal.c_str());
    if (j < 0) return false;
    const std::string image = journal_image(undo);
    bool written = fs::write_at(j, 0, image.data(), image.size()) && fs::sync_file(j);
    const int why = errno;
    fs::close_file(j);
    written = written && fs::sync_directory(name);
    if (!written) {
        fs::remove_journal(journal.c_str());
        errno = why != 0 ? why : EIO;
    }
    return written;
}

// Puts the file open to change back as the journal says: the bytes
// replaced, then the length before, flushed to the device. True when the
// file, read back, is as it was, however the calls fared: a write can stop
// part of the way (a file size limit) and still have put back all that
// differed. A flush that fails is not waited on: a device that refuses it
// can promise nothing either way, and the file as read is whole.
bool roll_back(int file, const Undo& undo) {
    fs::write_at(file, undo.offset, undo.bytes.data(), undo.bytes.size());
    const bool cut = fs::set_length(file, undo.length);
    const int why = errno;
    fs::sync_file(file);
    std::string held(undo.bytes.size(), '\0');
    const bool restored =
        fs::length_of(file) == undo.length &&
        fs::read_at(file, undo.offset, held.data(), held.size()) == static_cast<std::int64_t>(held.size()) &&
        held == undo.bytes;
    errno = cut ? EIO : why;
    return restored;
}

// Cuts a partial record off the end of the locked file, so the next record
// starts on the record grid instead of being read askew ever after. A file on
// the grid is not cut (an append-only file takes appends). Returns the file's
// length afterwards, or -1 when it cannot be measured or cut.
std::int64_t cut_to_whole_records(int file, std::size_t record_size) {
    if (record_size == 0) return -1;
    const std::int64_t size = fs::length_of(file);
    if (size < 0) return -1;
    const std::int64_t whole = size - size % static_cast<std::int64_t>(record_size);
    if (whole != size && !(fs::set_length(file, whole) && fs::sync_file(file))) return -1;
    return whole;
}

// Undoes an append that failed: cuts the locked file back to `length`, the
// length it had before, so no torn record is left behind. The lock keeps
// every other append out, so the file is no shorter than it was: the cut
// never lengthens it. False when the cut could not be made; a flush that
// fails after it is not waited on, as roll_back says.
bool cut_back(int file, std::int64_t length) {
    const std::int64_t size = fs::length_of(file);
    if ((size < 0 || size > length) && !fs::set_length(file, length)) return false;
    fs::sync_file(file);
    return true;
}

}  // namespace

std::string journal_name(const char* name) { return std::string(name) + "-journal"; }

void discard_journal(const char* name) {
    const std::string journal = journal_name(name);
    // The directory is flushed only when a journal was there to drop: a
    // flush at every start would cost a disk's round trip for nothing.
    const int there = fs::open_journal(journal.c_str());
    if (there < 0 && errno == ENOENT) return;
    if (there >= 0) fs::close_file(there);
    if (fs::remove_journal(journal.c_str())) fs::sync_directory(name);
}

bool RecordFile::open(Use use) {
    close();
    use_ = use;
    handle_ = fs::open_records(name_, use);
    return handle_ >= 0;
}

void RecordFile::unlock() {
    if (locked_) fs::unlock_file(handle_);
    locked_ = false;
    exclusive_ = false;
    // A signal held meanwhile takes effect here, once the lock is given back.
    section_.reset();
}

void RecordFile::close() {
    unlock();
    if (handle_ >= 0) fs::close_file(handle_);
    handle_ = -1;
}

bool RecordFile::lock() { return take(use_ != read, true); }

bool RecordFile::share() { return take(false, false); }

bool RecordFile::take(bool exclusive, bool follow) {
    unlock();
    // Each turn finds the name's file replaced while it waited for the lock,
    // or a journal left behind; a name that never stays put for as long as
    // that is given up on.
    bool drop_tried = false;
    for (int turn = 0; turn < 100; ++turn) {
        if (handle_ < 0 && !open(use_)) return false;
        if (fs::lock_file(handle_, exclusive)) {
            locked_ = true;
            exclusive_ = exclusive;
            // Held off from the moment the lock is ours: the wait for it may
            // be long and stays open to Ctrl-C.
            if (exclusive) section_.emplace();
        } else if (exclusive) {
            return false;
        }
        if (follow && !fs::names_file(name_, handle_)) {
            close();
            continue;
        }
        if (recovered(drop_tried)) return true;
        if (errno != EAGAIN) return false;
    }
    errno = EAGAIN;
    return false;
}

// True when no journal is left beside the locked file to roll back, rolled
// back if need be. A journal is rolled back only under an exclusive lock,
// through a descriptor that may write anywhere in the file: when this one is
// not that, another one does it, and false with EAGAIN asks for the lock
// again. False, said, when it cannot be rolled back. A torn journal is
// dropped by a reader too, so that no run leaves one behind; `drop_tried`
// says that was tried once already.
bool RecordFile::recovered(bool& drop_tried) {
    const std::string journal = journal_name(name_);
    std::string image;
    if (!read_journal(journal, image)) {
        if (errno == ENOENT) return true;
        report_file_error(journal.c_str(), "cannot be read, so the file cannot be vouched for", errno);
        return false;
    }
    Undo undo;
    // A journal is of this file only if the file is still as long as the
    // operation left it at the least (an append never shortens it, a change
    // never below its offset): one left beside a file removed and made anew
    // since is not rolled back onto it.
    const std::int64_t now = fs::length_of(handle_);
    const bool whole = read_undo(image, undo);
    if (!whole || (now >= 0 && now < (undo.bytes.empty() ? undo.length : undo.offset))) {
        // Torn while it was written, before the file was touched, or not of
        // this file: there is nothing to undo, only the journal to remove.
        if (exclusive_) {
            if (commit(name_, journal)) return true;
            report_file_error(journal.c_str(), "is torn and cannot be removed", errno);
            return false;
        }
        // A reader removes it under the exclusive lock, as a writer would;
        // where it may not (a file it may only read), the file is as the
        // journal found it all the same, and is read.
        if (drop_tried) return true;
        drop_tried = true;
        unlock();
        RecordFile dropper(name_);
        if (dropper.open(change)) dropper.lock();
        dropper.close();
        errno = EAGAIN;
        return false;
    }
    if (exclusive_ && (use_ == change || undo.bytes.empty())) {
        if (roll_back(handle_, undo) && commit(name_, journal)) return true;
        report_file_error(name_, "was left half written, and cannot be put back here", errno);
        return false;
    }
    unlock();
    RecordFile fixer(name_);
    if (!fixer.open(change)) {
        report_file_error(name_, "was left half written, and cannot be put back here", errno);
        return false;
    }
    if (!fixer.lock()) return false;
    fixer.close();
    errno = EAGAIN;
    return false;
}

std::int64_t RecordFile::length() const { return fs::length_of(handle_); }

std::int64_t RecordFile::read_at(std::int64_t offset, void* bytes, std::size_t size) const {
    return fs::read_at(handle_, offset, bytes, size);
}

bool append_records(RecordFile& file, const void* records, std::size_t size, std::size_t record_size) {
    if (!file.lock()) return false;
    const int h = file.handle();
    const char* name = file.name();
    const std::string journal = journal_name(name);
    // Written after a partial record, or with no lock against another
    // program's cut, the records would be read askew or cut into later.
    const std::int64_t before = cut_to_whole_records(h, record_size);
    if (before < 0) return false;
    Undo undo;
    undo.length = before;
    undo.offset = before;
    if (!write_journal(name, journal, undo)) return false;
    if (fs::write_at(h, before, records, size) && fs::sync_file(h) && commit(name, journal)) {
        file.unlock();
        return true;
    }
    // A full disk can take the first bytes of a record and refuse the rest,
    // and data that did not reach the device may be gone after a power cut:
    // either way the records are not stored, and no piece of them stays.
    const int why = errno;
    if (!cut_back(h, before) || !commit(name, journal))
        report_file_error(name, "the records written in part could not be cut off again", errno != 0 ? errno : EIO);
    errno = why;
    return false;
}

ChangeResult change_in_place(RecordFile& file, std::int64_t offset, std::string_view now, std::string_view before) {
    if (!file.lock()) return {Change::undone, errno};
    const int h = file.handle();
    const char* name = file.name();
    const auto old_size = static_cast<std::int64_t>(before.size());
    const auto new_size = static_cast<std::int64_t>(now.size());
    const std::int64_t length = fs::length_of(h);
    if (length < 0) return {Change::undone, errno};
    // The bytes to replace must be those the caller read: the file may have
    // been replaced, or the record changed, since.
    const bool resized = new_size != old_size;
    if (resized ? length != offset + old_size : length < offset + old_size) return {Change::stale};
    std::string held(before.size(), '\0');
    const std::int64_t got = fs::read_at(h, offset, held.data(), held.size());
    if (got < 0) return {Change::undone, errno};
    if (got != old_size || held != before) return {Change::stale};

    const std::string journal = journal_name(name);
    const Undo undo{length, offset, std::string(before)};
    if (!write_journal(name, journal, undo)) return {Change::undone, errno};
    const bool written = fs::write_at(h, offset, now.data(), now.size()) &&
                         (new_size >= old_size || fs::set_length(h, offset + new_size)) && fs::sync_file(h);
    if (written && commit(name, journal)) {
        file.unlock();
        return {Change::made};
    }
    // A write can stop part of the way (a file size limit, a full disk), and
    // bytes that did not reach the device may or may not survive a power
    // cut: the old bytes go back, as the journal has them.
    const int why = errno != 0 ? errno : EIO;
    // A commit that failed may have removed the journal all the same: it is
    // put back first, or a kill while the old bytes go back would leave the
    // record part old, part new, with nothing left to undo it.
    if (written && !write_journal(name, journal, undo)) return {Change::torn, errno != 0 ? errno : why};
    const bool restored = roll_back(h, undo);
    if (!restored) return {Change::torn, errno != 0 ? errno : why};
    // Left in place, the journal would only put back what is there already.
    commit(name, journal);
    return {Change::undone, why};
}

void report_change(const RecordFile& file, std::string_view what, const ChangeResult& result) {
    const std::string subject = what.empty() ? std::string() : std::string(what) + " ";
    if (result.change == Change::stale)
        report_file_error(file.name(), subject + "was changed by another program meanwhile, and is left as it is");
    if (result.change == Change::torn)
        report_file_error(file.name(), subject + "may hold part of the change", result.reason);
}

}  // namespace platform
