// Opening and closing the programs' files, checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <ios>
#include <istream>
#include <optional>
#include <string_view>
#include <type_traits>

#include "platform/write_section.hpp"

namespace platform {

// Where a block that a file or standard input is read into starts: on a
// cache line, where the system copies a read at full speed.
inline constexpr std::size_t read_alignment = 64;

// True when `name` is missing or a regular file. A directory, FIFO or device
// under a data file's name is refused before it is opened: reading a
// directory fails only at the first read, and opening a FIFO can block.
bool usable_file_name(const char* name);

// Opens a text file for reading. On Windows its bytes are read as they are,
// but for the CR of each CR LF line end, which is dropped: a 0x1A byte is
// data, not the end of the file, as the C run time's text mode has it.
// Elsewhere it is a plain open.
void open_text_input(std::ifstream& file, const char* name, std::ios::openmode mode);

// Opens `file` on `name` with `mode`, but leaves it failed (and unopened) when
// the name holds something other than a regular file.
template <class Stream>
void open_file(Stream& file, const char* name, std::ios::openmode mode) {
    if (!usable_file_name(name)) {
        file.setstate(std::ios::failbit);
        return;
    }
    if constexpr (std::is_same_v<Stream, std::ifstream>) {
        if (!(mode & std::ios::binary)) {
            open_text_input(file, name, mode);
            return;
        }
    }
    file.open(name, mode);
}

// Closes a stream that was written to. False when any write, the flush or the
// close failed (a full disk, an I/O error): the data did not all arrive.
template <class Stream>
bool close_written(Stream& file) {
    // What the stream holds goes out whole before a signal ends the program.
    const WriteSection section;
    file.flush();
    const bool written = !file.fail();
    file.close();
    return written && !file.fail();
}

// The length of an open file, measured with the input position put back at
// its beginning; -1 when it cannot be had (a failing disk), errno saying why.
inline std::int64_t stream_length(std::istream& file) {
    file.seekg(0, std::ios::end);
    const std::streamoff length = file.tellg();
    file.seekg(0, std::ios::beg);
    if (length < 0 || !file) return -1;
    return static_cast<std::int64_t>(length);
}

// The file under a name: its device and number there (on Windows its
// volume and file id). Two names, or a name now and before, are the same
// file when these are equal.
struct FileId {
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    bool operator==(const FileId&) const = default;
};

// The file under `name` now, followed through symbolic links as an open
// follows them; false when there is none.
bool file_id(const char* name, FileId& id);

// Writes `bytes` to the text file `name`, held open in `file` across what
// the user types, and flushes them, signals held meanwhile. `id` is the file
// it was opened on: when the file under the name is another one now
// (replaced by a rename, as editors and sync tools save), `file` is opened
// again on that one, for appending, and `id` set to it, so the bytes go to
// the file under the name, as a shell's `>>` would put them. False when
// they could not be written.
template <class Stream>
bool write_followed(Stream& file, const char* name, FileId& id, std::string_view bytes) {
    const WriteSection section;
    FileId now;
    if (file_id(name, now) && now != id) {
        if (!close_written(file)) return false;
        open_file(file, name, std::ios::out | std::ios::app);
        if (!file.is_open()) return false;
        id = now;
    }
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file.flush());
}

// Record files: fixed-size records back to back, kept whole. Every write
// goes through the descriptor of the file's lock, at a fixed offset and in
// as many calls as it takes, never through a stream's buffer (whose close
// could write it again later); it is on the device before the lock is given
// up, and a write that cannot be made whole is undone. Signals are held
// meanwhile (platform/write_section.hpp).

// The one owner of a lock on a record file: taken on the file under the
// name, given back when it goes, on every path.
class RecordLock {
public:
    enum Use {
        append,  // exclusive; the file opened for appending, created if missing
        change,  // exclusive; opened for reading and writing
        read,    // shared: no append or change is half made while it is held
    };

    RecordLock() = default;
    RecordLock(const char* name, Use use) { take(name, use); }
    ~RecordLock() { release(); }
    RecordLock(const RecordLock&) = delete;
    RecordLock& operator=(const RecordLock&) = delete;

    // Opens `name` for `use` and locks it, waiting for others' locks, then
    // makes sure that what it locked is still the file under the name: one
    // replaced meanwhile (by a rename, as editors and sync tools save) is
    // left, and the file now under the name taken instead. An exclusive lock
    // holds signals off from then until it is given back. False, with errno
    // saying why, when it cannot be had; a lock held before is given back
    // first.
    bool take(const char* name, Use use);
    void release();
    bool held() const { return handle_ >= 0; }
    // The file's descriptor for files_system's calls.
    int handle() const { return handle_; }

private:
    int handle_ = -1;
    std::optional<WriteSection> section_;
};

// Appends `size` bytes of whole records (`record_size` bytes each) to the
// record file `name`, which the caller opened for appending in `file` (so
// that an open that fails is said at its own place). `file` is closed
// first, unwritten: the records go to the file under the name at the time
// of the append, even when it was replaced after `file` was opened. Under
// the lock, in this order: the measure, the cut of a partial record at the
// end (a torn write, a foreign file: the new records would be read askew
// after it), the write, the flush to the device (and of the directory when
// the file was empty: the append may have created it), the cut back to the
// length before when any of it failed. False when the records are not
// stored: then the file keeps its bytes (should even the cut back fail,
// that is said on standard error).
bool append_records(std::fstream& file, const char* name, const void* records, std::size_t size,
                    std::size_t record_size);

// What became of a change in place.
enum class Change {
    made,   // the new bytes are in the file, on the device
    kept,   // it could not be made: the file holds its bytes from before
    stale,  // the bytes to be replaced were no longer there (changed or
            // replaced by another program meanwhile): nothing was written
    torn,   // it failed and the old bytes could not be put back whole:
            // neither can be promised (errno says why)
};

// Replaces the bytes `before` at byte `offset` of the file `name` with
// `now`, checked under the lock to still be there. When the two differ in
// size, `before` runs to the end of the file and the file ends after `now`.
// Flushed to the device; a change that fails is undone, its old bytes and
// length put back and flushed.
Change change_in_place(const char* name, std::int64_t offset, std::string_view now, std::string_view before);

}  // namespace platform
