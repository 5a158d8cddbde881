// The one way a program tells that a file could not be read.
#include <cerrno>
#include <cstring>
#include <iostream>

#include "platform/files.hpp"
#include "platform/stdio.hpp"

namespace platform {

void report_read_error(const char* name) {
    const int err = errno != 0 ? errno : EIO;
    std::cerr << program_name() << ": " << name << ": " << std::strerror(err) << std::endl;
}

bool read_failed(const std::ios& file, const char* name) {
    if (!file.bad()) return false;
    report_read_error(name);
    return true;
}

}  // namespace platform
