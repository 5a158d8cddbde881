// Opening and closing the programs' files, checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <ios>
#include <type_traits>

namespace platform {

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
    file.flush();
    const bool written = !file.fail();
    file.close();
    return written && !file.fail();
}

// Record files. An append is made while holding an exclusive lock on the
// file, so that a partial record at its end (a torn write, a foreign file)
// can be cut off without cutting into another program's append in flight.

// Locks the file `name` for an append; -1 when it cannot be had.
int lock_records(const char* name);
void unlock_records(int lock);

// Cuts a partial record off the end of the locked file, so the next record
// starts on the record grid instead of being read askew ever after. Returns
// the file's length afterwards, or -1 when it cannot be had.
std::int64_t cut_to_whole_records(int lock, std::size_t record_size);

// Undoes an append that failed: cuts the locked file back to `length`, the
// length it had before, so no torn record is left behind.
void cut_back(int lock, std::int64_t length);

}  // namespace platform
