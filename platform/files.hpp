// Opening and closing the programs' files, checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <ios>
#include <istream>
#include <optional>
#include <string>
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

// A name opened for a stream's `mode` without waiting for anything (a FIFO
// put under the name) and checked to hold a regular file, created if the
// mode creates one. The stream then opens path(), which names the very file
// checked (on Windows, which has no FIFOs among files, the name itself), so
// nothing put under the name meanwhile is opened instead.
class CheckedName {
public:
    CheckedName(const char* name, std::ios::openmode mode);
    ~CheckedName();
    CheckedName(const CheckedName&) = delete;
    CheckedName& operator=(const CheckedName&) = delete;
    // False, errno saying why, when the name cannot be opened or holds
    // something other than a regular file.
    bool usable() const { return usable_; }
    const char* path() const { return path_; }

private:
    const char* path_;
    int handle_ = -1;
    bool usable_ = false;
    char own_[32] = {};
};

// Opens `file` (a stream, or a file buffer) on `name` with `mode`, never
// waiting on a FIFO, but leaves it failed (and unopened) when the name holds
// something other than a regular file.
template <class Stream>
void open_file(Stream& file, const char* name, std::ios::openmode mode) {
    const CheckedName checked(name, mode);
    if (!checked.usable()) {
        if constexpr (requires { file.setstate(std::ios::failbit); }) file.setstate(std::ios::failbit);
        return;
    }
    if constexpr (std::is_same_v<Stream, std::ifstream>) {
        if (!(mode & std::ios::binary)) {
            open_text_input(file, checked.path(), mode);
            return;
        }
    }
    file.open(checked.path(), mode);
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

// Record files: fixed-size records back to back, kept whole. Every read and
// write goes through the one descriptor of a RecordFile, at a fixed offset
// and in as many calls as it takes, never through a stream's buffer (whose
// close could write it again later). Each append and change is all or
// nothing, whatever stops the program: before its first byte, what undoes
// it goes to a journal beside the file (NAME-journal, with a check sum),
// which is on the device before the file is touched; the file is written
// and put on the device; the journal's removal is the commit. A journal
// left behind (a kill, a power cut) is rolled back by the next program to
// lock the file, before anything is read. Signals are held while an
// exclusive lock is (platform/write_section.hpp).

// The one owner of a record file's descriptor, and of its lock, for one
// operation: given back when it goes, on every path.
class RecordFile {
public:
    enum Use {
        append,  // written at the end only; created if missing
        change,  // read and written in place
        read,    // only read
    };

    explicit RecordFile(const char* name) : name_(name) {}
    ~RecordFile() { close(); }
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    // Opens the name for `use`, without waiting for anything (a FIFO put
    // under the name) and without a lock. False, errno saying why, when it
    // cannot be opened or holds no regular file (EISDIR, EINVAL): the
    // operation's own open message tells that. One opened before is closed.
    bool open(Use use);

    // Waits for the use's lock (exclusive to append or change, shared to
    // read), then makes sure that what it locked is still the file under
    // the name: one replaced meanwhile (by a rename, as editors and sync
    // tools save) is left, and the file now under the name opened and
    // locked instead. A journal left behind is rolled back first. False,
    // errno saying why, when the lock cannot be had or the file cannot be
    // vouched for (said on standard error). A shared lock that a file
    // system cannot give does not keep the file from being read.
    bool lock();

    // A short shared lock on the descriptor as it is, even one opened to
    // change it, for a block of a listing: no name followed, a journal
    // rolled back first as lock() does.
    bool share();

    void unlock();
    void close();

    bool is_open() const { return handle_ >= 0; }
    Use use() const { return use_; }
    const char* name() const { return name_; }
    int handle() const { return handle_; }

    // The file's length, and reads at an offset (how many bytes were read,
    // fewer at the end); -1, errno saying why, when they fail.
    std::int64_t length() const;
    std::int64_t read_at(std::int64_t offset, void* bytes, std::size_t size) const;

private:
    bool take(bool exclusive, bool follow);
    bool recovered(bool& drop_tried);

    const char* name_;
    Use use_ = read;
    int handle_ = -1;
    bool locked_ = false;
    bool exclusive_ = false;
    std::optional<WriteSection> section_;
};

// The journal of the record file `name`: NAME-journal.
std::string journal_name(const char* name);

// Forgets the journal of `name` before the file is written whole anew, so
// that an old one is never rolled back onto the new text.
void discard_journal(const char* name);

// Appends `size` bytes of whole records (`record_size` bytes each) to the
// record file that `file` has open for appending (so that an open that fails
// is said at its own place). Under the lock, which follows the name, so the
// records go to the file under the name at the time of the append, in this
// order: the measure, the cut of a partial record at the end (a torn write,
// a foreign file: the new records would be read askew after it), the
// journal, the write, the flush to the device, the commit. False when the
// records are not stored: then the file keeps its bytes (should even the cut
// back fail, that is said on standard error, and the journal left for the
// next run to undo it).
bool append_records(RecordFile& file, const void* records, std::size_t size, std::size_t record_size);

// What became of a change in place.
enum class Change {
    made,    // the new bytes are in the file, on the device
    undone,  // it failed, and the file holds its bytes from before
    stale,   // the bytes to be replaced were no longer there (changed or
             // replaced by another program meanwhile): nothing was written
    torn,    // it failed and the old bytes could not be put back whole:
             // neither can be promised (the journal is left, for the next
             // program to open the file to put them back)
};

struct ChangeResult {
    Change change;
    int reason = 0;  // the errno value of a failure
};

// Replaces the bytes `before` at byte `offset` of the file `file` has open
// to change with `now`, checked under the lock (which follows the name) to
// still be there. When the two differ in size, `before` runs to the end of
// the file and the file ends after `now`. All or nothing, on the device.
ChangeResult change_in_place(RecordFile& file, std::int64_t offset, std::string_view now, std::string_view before);

// The one place a change that was not made is told, on standard error, of
// `what` ("record 2"; empty for the whole file): nothing for one made or
// undone, which the program's own message tells.
void report_change(const RecordFile& file, std::string_view what, const ChangeResult& result);

}  // namespace platform
