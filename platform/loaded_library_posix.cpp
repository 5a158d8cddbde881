#include "platform/loaded_library.hpp"

#include <dlfcn.h>

namespace platform {

// RTLD_LOCAL: the library's names serve only the functions bound from it and
// never stand in for the program's own.
LoadedLibrary::LoadedLibrary(const char* file) : handle_(::dlopen(file, RTLD_NOW | RTLD_LOCAL)) {
    if (handle_) return;
    const char* why = ::dlerror();
    error_ = why ? why : file;
}

void* LoadedLibrary::symbol(const char* name) const { return handle_ ? ::dlsym(handle_, name) : nullptr; }

}  // namespace platform
