#include "platform/sdl_library.hpp"

#include "platform/loaded_library.hpp"

namespace platform::sdl_sound {

Sdl sdl;

bool load_sdl(std::string& why) {
    constexpr const char* file = "libSDL2-2.0.so.0";
    const LoadedLibrary library(file);
    if (!library.loaded()) {
        why = library.error();
        return false;
    }
    bool all = true;
#define FILEWORKS_SDL_BIND(name)                        \
    if (all && !library.bind(sdl.name, "SDL_" #name)) { \
        why = std::string(file) + " has no SDL_" #name; \
        all = false;                                    \
    }
    FILEWORKS_SDL_FUNCTIONS(FILEWORKS_SDL_BIND)
#undef FILEWORKS_SDL_BIND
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
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    int (*set_handler)(Handler) = nullptr;
    // Without ALSA there is nothing to silence.
    if (LoadedLibrary("libasound.so.2").bind(set_handler, "snd_lib_error_set_handler")) set_handler(quiet_alsa);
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
