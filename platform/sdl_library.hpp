// The SDL library of the sound player, loaded when the first sound starts.
//
// Only SDL's declarations are compiled in: the library itself (with the
// fifty or so libraries it brings along) is loaded at run time, so a run
// that plays nothing never pays for it.
#pragma once

#include <cstdio>
#include <string>

#include <SDL.h>

namespace platform::sdl_sound {

// The SDL functions used, looked up when the library is loaded.
#define FILEWORKS_SDL_FUNCTIONS(F) \
    F(SetHint)                     \
    F(GetError)                    \
    F(LogSetOutputFunction)        \
    F(InitSubSystem)               \
    F(QuitSubSystem)               \
    F(Quit)                        \
    F(TLSCleanup)                  \
    F(OpenAudioDevice)             \
    F(CloseAudioDevice)            \
    F(PauseAudioDevice)            \
    F(LockAudioDevice)             \
    F(UnlockAudioDevice)           \
    F(QueueAudio)                  \
    F(ClearQueuedAudio)            \
    F(GetQueuedAudioSize)          \
    F(NewAudioStream)              \
    F(AudioStreamPut)              \
    F(AudioStreamGet)              \
    F(AudioStreamAvailable)        \
    F(AudioStreamFlush)            \
    F(FreeAudioStream)             \
    F(RWFromFP)                    \
    F(LoadWAV_RW)                  \
    F(FreeWAV)

struct Sdl {
#define FILEWORKS_SDL_POINTER(name) decltype(&SDL_##name) name = nullptr;
    FILEWORKS_SDL_FUNCTIONS(FILEWORKS_SDL_POINTER)
#undef FILEWORKS_SDL_POINTER
};

// The functions, once load_sdl() has found them all.
extern Sdl sdl;

// Loads SDL and finds its functions. False when it is not installed (or too
// old), with `why` saying which: then there is no audio device, as on a
// machine without a sound card. It is never unloaded: its threads and
// handlers live until the end.
bool load_sdl(std::string& why);

// Keeps ALSA's complaints about failed probes off standard error.
void silence_alsa();

// An SDL log output that says nothing.
void quiet_sdl(void*, int, SDL_LogPriority, const char*);

// A C stdio stream on /dev/null, for the libraries that write to stderr
// while a device is sought; nullptr when it cannot be opened.
FILE* null_stderr();

}  // namespace platform::sdl_sound
