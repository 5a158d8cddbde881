#include "platform/sound.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <SDL.h>
#include <dlfcn.h>
#include <unistd.h>

#include "platform/files.hpp"
#include "platform/stdio.hpp"

namespace platform {
namespace {

// What the device is asked for. It may take its own rate and sample format
// instead; every sound is converted to what it took.
constexpr int device_rate = 44100;
constexpr Uint8 device_channels = 2;
constexpr Uint16 device_frames = 1024;  // per buffer, about 23 ms

// At exit, a start still under way (a huge file, a sound server that does
// not answer) is given this long; then the program ends without it.
constexpr auto exit_grace = std::chrono::seconds(2);

// All audio work is done by one thread of ours, so a start never holds up
// the caller. Made on the first start and never freed: the exit handler and
// the threads still use it while the program ends.
struct Player {
    std::mutex lock;
    std::condition_variable wake;  // a start is pending, or the program ends
    std::condition_variable idle;  // the thread has finished a start
    std::string next;              // the file of the pending start
    bool pending = false;
    bool busy = false;  // the thread is at work in SDL; nobody else calls it then
    bool ending = false;
    bool tried_device = false;
    SDL_AudioDeviceID device = 0;
    SDL_AudioSpec obtained{};  // what the device took
    SDL_Thread* thread = nullptr;
};

Player* player = nullptr;

// ALSA reports each failed probe (no sound card, an unknown device name) as
// lines on standard error, at the opening and later from the audio thread.
// Its handler is set in the one copy of the library that SDL loads too; our
// handle keeps it loaded, so the handler outlives SDL's own loading.
void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}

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
// descriptor 2 itself), so pointing stderr at /dev/null while SDL opens the
// device silences those libraries only. It is never closed: a library may
// have kept the pointer.
FILE* null_stderr() {
    static FILE* const devnull = std::fopen("/dev/null", "we");
    return devnull;
}

// Opens the one device, on the first start only: when there is none, later
// starts stay silent without asking again.
bool open_device(Player& p) {
    if (p.tried_device) return p.device != 0;
    p.tried_device = true;
    silence_alsa();
    SDL_LogSetOutputFunction(quiet_sdl, nullptr);
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The name a sound server shows for the stream (the environment still
    // has the last word).
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, program_invocation_short_name);
    FILE* const own_stderr = stderr;
    if (FILE* devnull = null_stderr()) stderr = devnull;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        SDL_AudioSpec want{};
        want.freq = device_rate;
        want.format = AUDIO_S16SYS;
        want.channels = device_channels;
        want.samples = device_frames;
        // The device keeps its own buffer size: held to ours, SDL would put
        // one more buffer between the queue and the device, and a sound would
        // start up to two buffers (46 ms) late.
        p.device = SDL_OpenAudioDevice(nullptr, 0, &want, &p.obtained,
                                       SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_FORMAT_CHANGE |
                                           SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
        if (p.device == 0) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    stderr = own_stderr;
    return p.device != 0;
}

// `frames` frames of silence in `format`: the middle value for unsigned
// samples, zero otherwise.
std::vector<Uint8> silence(SDL_AudioFormat format, Uint8 channels, Uint32 frames) {
    const Uint32 bytes = SDL_AUDIO_BITSIZE(format) / 8;
    std::vector<Uint8> out(std::size_t{frames} * channels * bytes, 0);
    if (!SDL_AUDIO_ISSIGNED(format)) {
        const std::size_t top = SDL_AUDIO_ISBIGENDIAN(format) ? 0 : bytes - 1;
        for (std::size_t at = top; at < out.size(); at += bytes) out[at] = 0x80;
    }
    return out;
}

// Converts the sound to the device's format a piece at a time and hands each
// converted piece to `take` at once: the first piece is a tenth of a second,
// so a long sound reaches the device as soon as a short one, and the rest
// follows while it plays. False when SDL cannot convert it or `take` refuses
// a piece.
template <class Take>
bool convert(const SDL_AudioSpec& from, const Uint8* data, Uint32 length, const SDL_AudioSpec& to, Take&& take) {
    SDL_AudioStream* stream =
        SDL_NewAudioStream(from.format, from.channels, from.freq, to.format, to.channels, to.freq);
    if (!stream) return false;
    // The stream takes whole frames, at most INT_MAX bytes at a time.
    const Uint32 frame = SDL_AUDIO_BITSIZE(from.format) / 8 * std::max<Uint32>(from.channels, 1);
    length -= length % frame;
    // A resampling stream keeps the last few hundred frames back even when
    // flushed (SDL 2.26); silence after the sound pushes them out, and what
    // is handed on is cut to the sound's own length again.
    const bool resampled = from.freq != to.freq;
    std::uint64_t left = UINT64_MAX;
    if (resampled) {
        const std::uint64_t frames = std::uint64_t{length / frame} * static_cast<std::uint64_t>(to.freq) /
                                     static_cast<std::uint64_t>(from.freq);
        left = frames * (SDL_AUDIO_BITSIZE(to.format) / 8) * to.channels;
    }
    std::vector<Uint8> piece_out;
    const auto pass_on = [&] {
        const int ready = SDL_AudioStreamAvailable(stream);
        if (ready <= 0) return true;
        piece_out.resize(static_cast<std::size_t>(ready));
        const int got = SDL_AudioStreamGet(stream, piece_out.data(), ready);
        const std::uint64_t n = std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max(got, 0)), left);
        left -= n;
        return n == 0 || take(piece_out.data(), static_cast<std::size_t>(n));
    };
    bool good = true;
    Uint32 piece = frame * std::max<Uint32>(static_cast<Uint32>(from.freq) / 10, 1);
    for (Uint32 at = 0; good && at < length; at += piece, piece = frame * 65536) {
        const Uint32 n = std::min(piece, length - at);
        good = SDL_AudioStreamPut(stream, data + at, static_cast<int>(n)) == 0 && pass_on();
    }
    if (good && resampled) {
        const std::vector<Uint8> pad = silence(from.format, from.channels, 4096);
        good = SDL_AudioStreamPut(stream, pad.data(), static_cast<int>(pad.size())) == 0;
    }
    good = good && SDL_AudioStreamFlush(stream) == 0 && pass_on();
    SDL_FreeAudioStream(stream);
    return good;
}

// The platform's default sound, for a file that cannot be played: the
// terminal bell, and only on a terminal.
void ring_bell() {
    if (!stdout_is_terminal()) return;
    [[maybe_unused]] const ssize_t written = ::write(1, "\a", 1);
}

// One start, in the player's thread.
void start(Player& p, const std::string& name) {
    SDL_AudioSpec wav{};
    Uint8* data = nullptr;
    Uint32 length = 0;
    // Opening a FIFO under the name would block; a directory is no sound.
    const bool loaded =
        usable_file_name(name.c_str()) && SDL_LoadWAV(name.c_str(), &wav, &data, &length) != nullptr;
    if (!loaded) {
        // The default sound takes the place of the one playing.
        if (p.device != 0) SDL_ClearQueuedAudio(p.device);
        ring_bell();
        return;
    }
    if (open_device(p)) {
        // With the first piece, under the device's lock, the old sound goes
        // and the new one comes in one step, with no gap of silence between
        // them; the later pieces queue up behind it.
        bool first = true;
        const auto queue = [&](const Uint8* bytes, std::size_t size) {
            if (first) {
                SDL_LockAudioDevice(p.device);
                SDL_ClearQueuedAudio(p.device);
            }
            constexpr std::size_t most = 1 << 20;
            bool queued = true;
            for (std::size_t at = 0; queued && at < size; at += most) {
                const std::size_t n = std::min(most, size - at);
                queued = SDL_QueueAudio(p.device, bytes + at, static_cast<Uint32>(n)) == 0;
            }
            if (first) {
                SDL_UnlockAudioDevice(p.device);
                SDL_PauseAudioDevice(p.device, 0);
                first = false;
            }
            return queued;
        };
        convert(wav, data, length, p.obtained, queue);
        // Nothing could be converted: the old sound still stops.
        if (first) SDL_ClearQueuedAudio(p.device);
    }
    SDL_FreeWAV(data);
}

// An SDL thread, so that SDL frees what it keeps for the thread at its end.
int run(void*) {
    Player& p = *player;
    std::unique_lock hold(p.lock);
    for (;;) {
        p.wake.wait(hold, [&] { return p.pending || p.ending; });
        if (!p.pending) return 0;
        // Starts that came while the last one was under way: only the
        // newest counts, each one replaces the one before.
        const std::string name = std::move(p.next);
        p.pending = false;
        p.busy = true;
        hold.unlock();
        start(p, name);
        hold.lock();
        p.busy = false;
        p.idle.notify_all();
    }
}

// At exit a start just made is still carried out (a missing file still
// rings), then the device is closed, which stops SDL's audio thread: a sound
// still playing ends with the program, at once.
void stop_at_exit() {
    Player& p = *player;
    std::unique_lock hold(p.lock);
    p.ending = true;
    p.wake.notify_all();
    if (!p.idle.wait_for(hold, exit_grace, [&] { return !p.busy && !p.pending; })) return;
    if (p.device != 0) SDL_CloseAudioDevice(p.device);
    p.device = 0;
    SDL_Quit();
    hold.unlock();
    SDL_WaitThread(p.thread, nullptr);
}

}  // namespace

void play_sound(const char* wav_file_name) {
    if (!player) {
        player = new Player;
        // The thread takes no signals: they stay with the main thread, whose
        // handlers give the terminal back.
        sigset_t all;
        sigset_t before;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &before);
        player->thread = SDL_CreateThread(run, "sound", nullptr);
        const bool started = player->thread != nullptr;
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        if (!started) {
            // No thread to play on: the program carries on without sound.
            player->ending = true;
            return;
        }
        std::atexit(stop_at_exit);
    }
    std::lock_guard hold(player->lock);
    if (player->ending) return;
    player->next = wav_file_name ? wav_file_name : "";
    player->pending = true;
    player->wake.notify_one();
}

}  // namespace platform
