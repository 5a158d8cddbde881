#include "platform/files.hpp"

#include <sys/stat.h>

namespace platform {

bool usable_file_name(const char* name) {
    struct stat st {};
    if (::stat(name, &st) != 0) return true;  // missing: the open decides
    return S_ISREG(st.st_mode);
}

}  // namespace platform
