#include "platform/failure.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/stdio.hpp"
#include "platform/wait.hpp"

namespace platform {

void fail(std::string_view message, int ms, std::ostream& out) {
    out << message;
    wait_ms(ms);
    std::exit(1);
}

void report_read_error(const char* name) {
    const int err = errno != 0 ? errno : EIO;
    std::cerr << program_name() << ": " << name << ": " << std::strerror(err) << std::endl;
}

void report_file_error(const char* name, std::string_view what, int err) {
    std::cerr << program_name() << ": " << name << ": " << what;
    if (err != 0) std::cerr << ": " << std::strerror(err);
    std::cerr << std::endl;
}

bool read_failed(const std::ios& file, const char* name) {
    if (!file.bad()) return false;
    report_read_error(name);
    return true;
}

void fail_on_read_error(const std::ios& file, const char* name) {
    if (read_failed(file, name)) std::exit(1);
}

}  // namespace platform
