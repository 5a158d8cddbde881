#include "platform/failure.hpp"

#include <cstdlib>

#include "platform/files.hpp"
#include "platform/wait.hpp"

namespace platform {

void fail(std::string_view message, int ms, std::ostream& out) {
    out << message;
    wait_ms(ms);
    std::exit(1);
}

void fail_on_read_error(const std::ios& file, const char* name) {
    if (read_failed(file, name)) std::exit(1);
}

}  // namespace platform
