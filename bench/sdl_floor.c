/* The memory floor of the tune menu's sound: Debian's SDL2 loaded (with the
 * fifty or so libraries it brings along) and its audio device opened as the
 * tune menu opens it, with nothing played. */
#include <SDL.h>
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

typedef int (*init_fn)(Uint32);
typedef SDL_AudioDeviceID (*open_fn)(const char*, int, const SDL_AudioSpec*, SDL_AudioSpec*, int);

int main(void) {
    void* sdl = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!sdl) {
        fprintf(stderr, "sdl_floor: %s\n", dlerror());
        return 1;
    }
    init_fn init;
    open_fn open_device;
    /* ISO C has no conversion from dlsym's object pointer to a function
     * pointer; POSIX guarantees that the bytes are the same. */
    void* found = dlsym(sdl, "SDL_InitSubSystem");
    memcpy(&init, &found, sizeof init);
    found = dlsym(sdl, "SDL_OpenAudioDevice");
    memcpy(&open_device, &found, sizeof open_device);
    if (!init || !open_device || init(SDL_INIT_AUDIO) != 0) {
        fputs("sdl_floor: no audio\n", stderr);
        return 1;
    }
    SDL_AudioSpec want = {0};
    SDL_AudioSpec got;
    want.freq = 44100;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = 512;
    if (open_device(NULL, 0, &want, &got, SDL_AUDIO_ALLOW_ANY_CHANGE) == 0) {
        fputs("sdl_floor: no audio device\n", stderr);
        return 1;
    }
    return 0;
}
