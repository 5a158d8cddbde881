// The POSIX half of platform/sound.hpp, the sound player on SDL: one thread
// of ours that reads each sound while it plays and queues it for the one
// audio device. It alone uses its two helpers: the library
// (sound_posix_sdl) and the WAV files (sound_posix_wav).
#include "platform/sound.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <SDL.h>
#include <pthread.h>
#include <unistd.h>

#include "platform/sound_posix_sdl.hpp"
#include "platform/sound_posix_wav.hpp"
#include "platform/stdio.hpp"

namespace platform {
namespace {

using namespace sdl_sound;

// What the device is asked for. It may take its own rate, sample format and
// buffer size instead; every sound is converted to what it took. Samples
// are floats, the format SDL's streams convert through.
// A new sound reaches the device at its next buffer, so a buffer is short:
// 512 frames, about 12 ms. It must be a power of two, as SDL 2 asks: for a
// driver that takes only powers of two (its dummy driver among them) SDL
// 2.26 rounds any other count up after it has sized its own buffer for the
// count asked, and then fills that buffer with the larger count every
// period (640 frames asked, 1024 written: 8 KiB into a block of 5 KiB).
constexpr int device_rate = 44100;
constexpr SDL_AudioFormat device_format = AUDIO_F32SYS;
constexpr Uint8 device_channels = 2;
constexpr Uint16 device_frames = 512;
static_assert((device_frames & (device_frames - 1)) == 0, "SDL needs a power of two");

// A sound is read from its file while it plays: about this much of it waits
// in the device's queue, topped up this often. A long sound takes no more
// memory than a short one.
constexpr Uint32 queued_ms = 1000;
constexpr auto top_up_every = std::chrono::milliseconds(100);

// A piece of a sound read and converted at once: a tenth of a second, so the
// first piece reaches the device at once, but at most this many bytes.
constexpr std::uint32_t piece_most_bytes = 32 * 1024;

// At exit, a start still under way (a sound server that does not answer) is
// given this long; then the program ends without it.
constexpr auto exit_grace = std::chrono::seconds(2);

// On a terminal, the first start that asks for the device waits this long
// at most for its answer, so that a line saying there is none comes before
// what the program shows next rather than somewhere inside it.
constexpr auto answer_wait = std::chrono::milliseconds(500);

// All audio work is done by one thread of ours, so a start never holds up
// the caller. Made on the first start and never freed: the exit handler and
// the thread still use it while the program ends.
struct Player {
    std::mutex lock;
    std::condition_variable wake;   // a start is pending, or the program ends
    std::condition_variable ended;  // the thread has finished
    std::condition_variable heard;  // a start was taken up, or the device answered
    std::string next;               // the file of the pending start
    bool pending = false;
    bool ending = false;
    bool done = false;
    unsigned long long starts = 0;  // asked for so far
    unsigned long long taken = 0;   // of those, taken up and past the device's answer
    bool answered = false;          // the device has been asked for, whatever it said
    pthread_t thread{};

    // The thread's own.
    bool tried_device = false;
    SDL_AudioDeviceID device = 0;
    SDL_AudioSpec obtained{};  // what the device took
    Sound sound;               // the one being read
    bool replacing = false;    // its first piece is still to come
    std::vector<Uint8> raw;    // a piece as read
    std::vector<Uint8> wide;   // as handed to the stream, when it had to be widened
    std::vector<Uint8> out;    // as converted for the device
};

Player* player = nullptr;

// Says once, on standard error, that there is no device to play on, and
// why. One write of its own: the main thread's streams are left alone.
void say_no_device(std::string why) {
    while (!why.empty() && (why.back() == '\n' || why.back() == '\r')) why.pop_back();
    if (why.empty()) why = "unknown reason";
    const std::string line = std::string(program_name()) + ": no sound device: " + why + "\n";
    [[maybe_unused]] const ssize_t written = ::write(2, line.data(), line.size());
}

// Loads SDL and opens the one device, on the first start only: when there is
// none, that is said once and later starts stay silent without asking again.
bool open_device(Player& p) {
    if (p.tried_device) return p.device != 0;
    p.tried_device = true;
    std::string why;
    FILE* const own_stderr = stderr;
    if (FILE* devnull = null_stderr()) stderr = devnull;
    if (load_sdl(why)) {
        silence_alsa();
        sdl.LogSetOutputFunction(quiet_sdl, nullptr);
        sdl.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        // The name a sound server shows for the stream (the environment
        // still has the last word).
        sdl.SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, program_invocation_short_name);
        if (sdl.InitSubSystem(SDL_INIT_AUDIO) == 0) {
            SDL_AudioSpec want{};
            want.freq = device_rate;
            want.format = device_format;
            want.channels = device_channels;
            want.samples = device_frames;
            // The device keeps its own buffer size: held to ours, SDL would
            // put a stream of its own between the queue and the device, one
            // more buffer for each sound to wait through.
            p.device = sdl.OpenAudioDevice(
                nullptr, 0, &want, &p.obtained,
                SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_FORMAT_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
            if (p.device == 0) {
                why = sdl.GetError();
                sdl.QuitSubSystem(SDL_INIT_AUDIO);
            }
        } else {
            why = sdl.GetError();
        }
    }
    stderr = own_stderr;
    if (p.device == 0) say_no_device(why);
    const std::lock_guard hold(p.lock);
    p.answered = true;
    p.heard.notify_all();
    return p.device != 0;
}

// Hands converted bytes to the device. The first piece of a sound, under the
// device's lock, takes the place of the old sound in one step, with no gap
// of silence between them; the later pieces queue up behind it.
bool queue(Player& p, const Uint8* bytes, std::size_t size) {
    if (p.replacing) {
        sdl.LockAudioDevice(p.device);
        sdl.ClearQueuedAudio(p.device);
    }
    const bool queued = sdl.QueueAudio(p.device, bytes, static_cast<Uint32>(size)) == 0;
    if (p.replacing) {
        sdl.UnlockAudioDevice(p.device);
        sdl.PauseAudioDevice(p.device, 0);
        p.replacing = false;
    }
    return queued;
}

// Passes on what the stream has converted, cut to the sound's own length.
bool pass_on(Player& p) {
    Sound& s = p.sound;
    const int ready = sdl.AudioStreamAvailable(s.stream);
    if (ready <= 0) return true;
    p.out.resize(static_cast<std::size_t>(ready));
    const int got = sdl.AudioStreamGet(s.stream, p.out.data(), ready);
    const std::uint64_t n = std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max(got, 0)), s.left);
    s.left -= n;
    return n == 0 || queue(p, p.out.data(), static_cast<std::size_t>(n));
}

// The samples of `n` bytes of the sound, read and made ready for the stream;
// nullptr when the file can no longer be read.
const Uint8* next_samples(Player& p, std::uint64_t n, std::size_t& size) {
    Sound& s = p.sound;
    size = static_cast<std::size_t>(n);
    if (s.decoded) return s.decoded + s.at;
    p.raw.resize(size);
    if (!read_at(s.file, s.start + s.at, p.raw.data(), size)) return nullptr;
    if (s.coding == Coding::plain) return p.raw.data();
    if (s.coding == Coding::pcm24) {
        // The 24 bits become the top of a 32-bit sample.
        p.wide.resize(size / 3 * 4);
        for (std::size_t i = 0, o = 0; i < size; i += 3, o += 4) {
            p.wide[o] = 0;
            std::memcpy(&p.wide[o + 1], &p.raw[i], 3);
        }
    } else {
        p.wide.resize(size * 2);
        for (std::size_t i = 0; i < size; ++i) {
            const Sint16 v = s.coding == Coding::a_law ? from_a_law(p.raw[i]) : from_mu_law(p.raw[i]);
            std::memcpy(&p.wide[i * 2], &v, 2);
        }
    }
    size = p.wide.size();
    return p.wide.data();
}

// Reads, converts and queues the next piece of the sound. After the last one
// the stream gives up what it still holds, and the sound is done with.
void next_piece(Player& p) {
    Sound& s = p.sound;
    const std::uint64_t n = std::min<std::uint64_t>(s.piece_bytes, s.end - s.at);
    bool good = true;
    if (n > 0) {
        std::size_t size = 0;
        const Uint8* samples = next_samples(p, n, size);
        good = samples && sdl.AudioStreamPut(s.stream, samples, static_cast<int>(size)) == 0 && pass_on(p);
        s.at += n;
    }
    if (good && s.at < s.end) return;
    if (good && s.resampled) {
        // A resampling stream keeps the last few hundred frames back even
        // when flushed (SDL 2.26); silence after the sound pushes them out,
        // and what is handed on is cut to the sound's own length.
        const std::size_t bytes = std::size_t{4096} * s.channels * (SDL_AUDIO_BITSIZE(s.format) / 8u);
        p.raw.assign(bytes, s.format == AUDIO_U8 ? 0x80 : 0);
        good = sdl.AudioStreamPut(s.stream, p.raw.data(), static_cast<int>(bytes)) == 0;
    }
    if (good && sdl.AudioStreamFlush(s.stream) == 0) pass_on(p);
    // Nothing of it could be played: the old sound still stops.
    if (p.replacing) sdl.ClearQueuedAudio(p.device);
    p.replacing = false;
    close_sound(s);
}

// Keeps about a second of the sound queued.
void top_up(Player& p) {
    if (!p.sound.reading) return;
    const Uint32 per_second =
        static_cast<Uint32>(p.obtained.freq) * p.obtained.channels * (SDL_AUDIO_BITSIZE(p.obtained.format) / 8u);
    const Uint32 target = per_second / 1000 * queued_ms;
    while (p.sound.reading && sdl.GetQueuedAudioSize(p.device) < target) next_piece(p);
}

// The platform's default sound, for a file that cannot be played: the
// terminal bell, and only on a terminal.
void ring_bell() {
    if (!stdout_is_terminal()) return;
    [[maybe_unused]] const ssize_t written = ::write(1, "\a", 1);
}

// One start, in the player's thread: the sound still being read goes (what
// is queued of it plays on until the new one replaces it).
void start(Player& p, const std::string& name) {
    close_sound(p.sound);
    Sound& s = p.sound;
    if (!open_wav(name.c_str(), s)) {
        close_sound(s);
        // The default sound takes the place of the one playing.
        if (p.device != 0) sdl.ClearQueuedAudio(p.device);
        ring_bell();
        return;
    }
    if (!open_device(p)) {
        close_sound(s);
        return;
    }
    if (s.coding == Coding::compressed && !decode_whole(s)) {
        close_sound(s);
        sdl.ClearQueuedAudio(p.device);
        ring_bell();
        return;
    }
    s.stream =
        sdl.NewAudioStream(s.format, s.channels, s.rate, p.obtained.format, p.obtained.channels, p.obtained.freq);
    if (!s.stream) {
        // SDL cannot convert it (too many channels): the old sound still stops.
        close_sound(s);
        sdl.ClearQueuedAudio(p.device);
        return;
    }
    s.reading = true;
    s.resampled = s.rate != p.obtained.freq;
    if (s.resampled) {
        const std::uint64_t frames =
            s.end / s.frame_bytes * static_cast<std::uint64_t>(p.obtained.freq) / static_cast<std::uint64_t>(s.rate);
        s.left = frames * (SDL_AUDIO_BITSIZE(p.obtained.format) / 8u) * p.obtained.channels;
    }
    const std::uint32_t tenth = std::max(static_cast<std::uint32_t>(s.rate) / 10, 1u);
    s.piece_bytes = std::max(std::min(tenth, piece_most_bytes / s.frame_bytes), 1u) * s.frame_bytes;
    p.replacing = true;
    next_piece(p);
}

// At the end, a start made just before it only checks its file: a sound
// that cannot be played still rings.
void last_start(const std::string& name) {
    Sound s;
    const bool playable = open_wav(name.c_str(), s);
    close_sound(s);
    if (!playable) ring_bell();
}

void* run(void*) {
    Player& p = *player;
    std::unique_lock hold(p.lock);
    for (;;) {
        const auto called = [&] { return p.pending || p.ending; };
        if (p.sound.reading) {
            p.wake.wait_for(hold, top_up_every, called);
        } else {
            p.wake.wait(hold, called);
        }
        if (p.ending) break;
        // Starts that came while the last one was under way: only the
        // newest counts, each one replaces the one before.
        const bool begin = p.pending;
        const std::string name = std::move(p.next);
        const unsigned long long asked = p.starts;
        p.pending = false;
        hold.unlock();
        if (begin) start(p, name);
        top_up(p);
        hold.lock();
        p.taken = asked;
        p.heard.notify_all();
    }
    const bool begin = p.pending;
    const std::string name = std::move(p.next);
    hold.unlock();
    if (begin) last_start(name);
    // Closing the device stops SDL's audio thread: a sound still playing
    // ends with the program, at once.
    if (p.tried_device && sdl.Quit) {
        close_sound(p.sound);
        if (p.device != 0) sdl.CloseAudioDevice(p.device);
        sdl.Quit();
        sdl.TLSCleanup();
    }
    hold.lock();
    p.done = true;
    p.ended.notify_all();
    return nullptr;
}

void stop_at_exit() {
    Player& p = *player;
    std::unique_lock hold(p.lock);
    p.ending = true;
    p.wake.notify_all();
    if (!p.ended.wait_for(hold, exit_grace, [&] { return p.done; })) return;
    hold.unlock();
    pthread_join(p.thread, nullptr);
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
        const bool started = pthread_create(&player->thread, nullptr, run, nullptr) == 0;
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        if (!started) {
            // No thread to play on: the program carries on without sound.
            player->ending = true;
            return;
        }
        std::atexit(stop_at_exit);
    }
    std::unique_lock hold(player->lock);
    if (player->ending) return;
    player->next = wav_file_name ? wav_file_name : "";
    player->pending = true;
    const unsigned long long mine = ++player->starts;
    player->wake.notify_one();
    // What comes on standard error (that there is no device) shows on the
    // terminal before what the program shows next, when the answer comes
    // in time. A pipe or a file is never held up.
    if (!player->answered && ::isatty(2) == 1)
        player->heard.wait_for(hold, answer_wait, [&] { return player->answered || player->taken >= mine; });
}

}  // namespace platform
