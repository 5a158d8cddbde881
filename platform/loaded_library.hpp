// A shared library loaded at run time, its functions bound by name.
//
// Code that needs a large library seldom (terminfo for colours, SDL for
// sound) compiles against its declarations only and loads it on first use,
// so that a run which never needs it never pays for loading it. Only the
// POSIX build loads libraries this way: the Windows build uses none of them.
#pragma once

#include <string>

namespace platform {

class LoadedLibrary {
public:
    // Loads the library `file` (its soname). When it is not installed the
    // object stays empty and binds nothing. A loaded library is never
    // unloaded: the functions taken from it, the threads and handlers it
    // starts, live until the program ends.
    explicit LoadedLibrary(const char* file);

    bool loaded() const { return handle_ != nullptr; }

    // Why the library could not be loaded (the loader's own words); empty
    // when it was.
    const std::string& error() const { return error_; }

    // Points `to` at the library's function `name`; false, with `to` null,
    // when the library or the function is missing.
    template <class Function>
    bool bind(Function*& to, const char* name) const {
        to = reinterpret_cast<Function*>(symbol(name));
        return to != nullptr;
    }

private:
    void* symbol(const char* name) const;

    void* handle_;
    std::string error_;
};

}  // namespace platform
