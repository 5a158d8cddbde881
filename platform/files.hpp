// Opening and closing the programs' files, checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <ios>
#include <istream>
#include <type_traits>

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

// Record files: fixed-size records back to back. Every change is on the
// device before the program goes on (a power cut loses nothing it showed as
// stored), and an append that cannot be made whole is not made at all.

// Appends `size` bytes of whole records (`record_size` bytes each) to the
// record file `name`, open for appending in `file`, and closes `file`. Holds
// an exclusive lock on the file meanwhile, so that a partial record at its
// end (a torn write, a foreign file) can be cut off without cutting into
// another program's append in flight. In this order: the lock, the measure,
// the cut, the write, the checked close, the flush to the device (and of the
// directory when the file was empty: the append may have created it), the
// cut back to the length before when any of it failed, and the unlock. False
// when the records are not stored: then the file keeps its bytes.
bool append_records(std::fstream& file, const char* name, const void* records, std::size_t size,
                    std::size_t record_size);

// Writes `size` bytes over the record at byte `offset` of the record file
// `name`, open for reading and writing in `file`, and flushes them to the
// device. When that fails, the bytes it had (`before`) are put back as far as
// can be, and the result is false.
bool change_in_place(std::fstream& file, const char* name, std::int64_t offset, const void* record, const void* before,
                     std::size_t size);

}  // namespace platform
