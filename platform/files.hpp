// Opening and closing the programs' files, checked.
#pragma once

#include <fstream>
#include <ios>

namespace platform {

// True when `name` is missing or a regular file. A directory, FIFO or device
// under a data file's name is refused before it is opened: reading a
// directory fails only at the first read, and opening a FIFO can block.
bool usable_file_name(const char* name);

// Opens `file` on `name` with `mode`, but leaves it failed (and unopened) when
// the name holds something other than a regular file.
template <class Stream>
void open_file(Stream& file, const char* name, std::ios::openmode mode) {
    if (!usable_file_name(name)) {
        file.setstate(std::ios::failbit);
        return;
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

}  // namespace platform
