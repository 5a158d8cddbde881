// The WAV files of the sound player (sound_posix.cpp): what is in one, and
// its samples read a piece at a time while it plays.
#pragma once

#include <cstddef>
#include <cstdint>

#include <SDL.h>

namespace platform::sdl_sound {

// How the samples of a WAV are stored, and what is done to them before
// SDL's audio stream converts them to the device's format.
enum class Coding {
    plain,  // PCM of 8, 16 or 32 bits, 32-bit float: handed on as they are
    pcm24,  // 24-bit PCM: widened to 32 bits
    a_law,  // G.711 A-law and mu-law: decoded to 16 bits
    mu_law,
    compressed,  // IMA or MS ADPCM: decoded whole by SDL's WAV loader
};

// One sound, read a piece at a time while it plays.
struct Sound {
    bool reading = false;  // pieces of it are still to come
    int file = -1;
    Uint8* decoded = nullptr;  // or SDL's decoded copy of a compressed sound
    Uint32 decoded_bytes = 0;
    Coding coding = Coding::plain;
    SDL_AudioFormat format = 0;  // of the samples handed to the stream
    Uint8 channels = 0;
    int rate = 0;
    std::uint32_t frame_bytes = 0;  // one frame as stored
    std::uint64_t start = 0;        // where the samples are in the file
    std::uint64_t at = 0;           // bytes of them read so far
    std::uint64_t end = 0;          // of whole frames
    std::uint32_t piece_bytes = 0;
    SDL_AudioStream* stream = nullptr;
    bool resampled = false;
    std::uint64_t left = UINT64_MAX;  // device bytes still to hand on
};

// Reads `n` bytes at `offset`; false when the file has fewer.
bool read_at(int file, std::uint64_t offset, void* into, std::size_t n);

// Opens a WAV file and finds its samples. False for a name that is missing,
// not a regular file (a FIFO is never opened, as that could block), or not a
// WAV that SDL would play.
bool open_wav(const char* name, Sound& s);

// A compressed sound is decoded whole by SDL's WAV loader, which also
// decides whether it plays at all. False when it does not.
bool decode_whole(Sound& s);

// G.711 to 16-bit linear samples.
Sint16 from_mu_law(unsigned char byte);
Sint16 from_a_law(unsigned char byte);

// Gives back the file, the decoded copy and the stream of a sound.
void close_sound(Sound& s);

}  // namespace platform::sdl_sound
