#include "platform/failure.hpp"

#include <cstdlib>

#include "platform/wait.hpp"

namespace platform {

void fail(std::string_view message, int ms, std::ostream& out) {
    out << message;
    wait_ms(ms);
    std::exit(1);
}

}  // namespace platform
