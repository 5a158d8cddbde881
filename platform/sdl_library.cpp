#include "platform/sdl_library.hpp"

#include <dlfcn.h>

namespace platform::sdl_sound {

Sdl sdl;

bool load_sdl() {
    void* const library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!library) return false;
    bool all = true;
#define FILEWORKS_SDL_FIND(name)                                                       \
    sdl.name = reinterpret_cast<decltype(sdl.name)>(dlsym(library, "SDL_" #name)); \
    all = all && sdl.name != nullptr;
    FILEWORKS_SDL_FUNCTIONS(FILEWORKS_SDL_FIND)
#undef FILEWORKS_SDL_FIND
    if (!all) sdl = Sdl{};
    return all;
}

// ALSA reports each failed probe (no sound card, an unknown device name) as
// lines on standard error, at the opening and later from the audio thread.
// Its handler is set in the one copy of the library that SDL loads too; our
// handle keeps it loaded, so the handler outlives SDL's own loading.
namespace {

void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

void silence_alsa() {
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!alsa) return;  // no ALSA here, nothing to silence
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"))) set(quiet_alsa);
}

void quiet_sdl(void*, int, SDL_LogPriority, const char*) {}

// The other libraries met while a device is sought (sound server clients,
// sndio) write their complaints to C stdio's stderr. The program's own
// standard error does not pass through that FILE (platform/stdio writes to
// descriptor 2 itself), so pointing stderr at /dev/null while SDL is loaded
// and opens the device silences those libraries only. It is never closed: a
// library may have kept the pointer.
FILE* null_stderr() {
    static FILE* const devnull = std::fopen("/dev/null", "we");
    return devnull;
}

}  // namespace platform::sdl_sound
