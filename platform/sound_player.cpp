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

// SDL's declarations only: the library itself (with the fifty or so
// libraries it brings along) is loaded when the first sound starts, so a run
// that plays nothing never pays for it.
#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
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

// ------------------------------------------------------------------- SDL

// The SDL functions used, looked up when the library is loaded.
#define FILEWORKS_SDL_FUNCTIONS(F)                                                                          \
    F(SetHint)                                                                                              \
    F(LogSetOutputFunction)                                                                                 \
    F(InitSubSystem)                                                                                        \
    F(QuitSubSystem)                                                                                        \
    F(Quit)                                                                                                 \
    F(TLSCleanup)                                                                                           \
    F(OpenAudioDevice)                                                                                      \
    F(CloseAudioDevice)                                                                                     \
    F(PauseAudioDevice)                                                                                     \
    F(LockAudioDevice)                                                                                      \
    F(UnlockAudioDevice)                                                                                    \
    F(QueueAudio)                                                                                           \
    F(ClearQueuedAudio)                                                                                     \
    F(GetQueuedAudioSize)                                                                                   \
    F(NewAudioStream)                                                                                       \
    F(AudioStreamPut)                                                                                       \
    F(AudioStreamGet)                                                                                       \
    F(AudioStreamAvailable)                                                                                 \
    F(AudioStreamFlush)                                                                                     \
    F(FreeAudioStream)                                                                                      \
    F(RWFromFP)                                                                                             \
    F(LoadWAV_RW)                                                                                           \
    F(FreeWAV)

struct Sdl {
#define FILEWORKS_SDL_POINTER(name) decltype(&SDL_##name) name = nullptr;
    FILEWORKS_SDL_FUNCTIONS(FILEWORKS_SDL_POINTER)
#undef FILEWORKS_SDL_POINTER
};

Sdl sdl;

// Loads SDL and finds its functions. False when it is not installed (or too
// old): then there is no audio device, as on a machine without a sound card.
// It is never unloaded: its threads and handlers live until the end.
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
// descriptor 2 itself), so pointing stderr at /dev/null while SDL is loaded
// and opens the device silences those libraries only. It is never closed: a
// library may have kept the pointer.
FILE* null_stderr() {
    static FILE* const devnull = std::fopen("/dev/null", "we");
    return devnull;
}

// ------------------------------------------------------------ WAV files

// How the samples of a WAV are stored, and what is done to them before
// SDL's audio stream converts them to the device's format.
enum class Coding {
    plain,       // PCM of 8, 16 or 32 bits, 32-bit float: handed on as they are
    pcm24,       // 24-bit PCM: widened to 32 bits
    a_law,       // G.711 A-law and mu-law: decoded to 16 bits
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

std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t le32(const unsigned char* p) { return le16(p) | static_cast<std::uint32_t>(le16(p + 2)) << 16; }

// Reads `n` bytes at `offset`; false when the file has fewer.
bool read_at(int file, std::uint64_t offset, void* into, std::size_t n) {
    auto* to = static_cast<unsigned char*>(into);
    while (n > 0) {
        const ssize_t got = ::pread(file, to, n, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        to += got;
        offset += static_cast<std::uint64_t>(got);
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

// The format of the samples as given in the "fmt " chunk, checked as SDL's
// WAV loader checks it. False for what SDL does not play.
bool take_format(const unsigned char* fmt, std::uint32_t size, Sound& s) {
    if (size < 16) return false;
    std::uint16_t tag = le16(fmt);
    const std::uint16_t channels = le16(fmt + 2);
    const std::uint32_t rate = le32(fmt + 4);
    const std::uint16_t block_align = le16(fmt + 12);
    const std::uint16_t bits = le16(fmt + 14);
    if (tag == 0xFFFE) {
        // WAVE_FORMAT_EXTENSIBLE: the real tag leads the sub-format GUID,
        // whose rest is the same for every standard format.
        static constexpr unsigned char guid_rest[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        if (size < 40 || std::memcmp(fmt + 26, guid_rest, sizeof guid_rest) != 0) return false;
        tag = le16(fmt + 24);
    }
    if (channels == 0 || channels > 255 || rate == 0 || rate > std::uint32_t{INT32_MAX}) return false;
    s.channels = static_cast<Uint8>(channels);
    s.rate = static_cast<int>(rate);
    const auto whole = [&](unsigned sample_bytes) {
        s.frame_bytes = sample_bytes * channels;
        return block_align == s.frame_bytes;
    };
    switch (tag) {
        case 1:  // PCM
            s.coding = bits == 24 ? Coding::pcm24 : Coding::plain;
            if (bits == 8) s.format = AUDIO_U8;
            else if (bits == 16) s.format = AUDIO_S16LSB;
            else if (bits == 24 || bits == 32) s.format = AUDIO_S32LSB;
            else return false;
            return whole(bits / 8u);
        case 3:  // IEEE float
            s.coding = Coding::plain;
            s.format = AUDIO_F32LSB;
            return bits == 32 && whole(4);
        case 6:  // A-law
        case 7:  // mu-law
            s.coding = tag == 6 ? Coding::a_law : Coding::mu_law;
            s.format = AUDIO_S16SYS;
            return bits == 8 && whole(1);
        case 2:     // MS ADPCM
        case 0x11:  // IMA ADPCM
            s.coding = Coding::compressed;
            return true;  // SDL's loader checks the rest
        default:
            return false;
    }
}

// Opens a WAV file and finds its samples. False for a name that is missing,
// not a regular file (a FIFO is never opened, as that could block), or not a
// WAV that SDL would play.
bool open_wav(const char* name, Sound& s) {
    if (!usable_file_name(name)) return false;
    s.file = ::open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st {};
    if (s.file < 0 || ::fstat(s.file, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    unsigned char riff[12];
    if (!read_at(s.file, 0, riff, sizeof riff) || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "WAVE", 4) != 0)
        return false;
    // The chunks in any order; the sample data may be cut short, and then
    // what there is of it plays.
    bool have_format = false;
    bool have_data = false;
    for (std::uint64_t at = 12; at + 8 <= size && !(have_format && have_data);) {
        unsigned char head[8];
        if (!read_at(s.file, at, head, sizeof head)) return false;
        const std::uint32_t length = le32(head + 4);
        const std::uint64_t body = at + 8;
        if (std::memcmp(head, "fmt ", 4) == 0 && !have_format) {
            unsigned char fmt[40] = {};
            const std::uint32_t n = std::min<std::uint32_t>(length, sizeof fmt);
            if (!read_at(s.file, body, fmt, n) || !take_format(fmt, n, s)) return false;
            have_format = true;
        } else if (std::memcmp(head, "data", 4) == 0 && !have_data) {
            s.start = body;
            s.end = std::min<std::uint64_t>(length, size - body);
            have_data = true;
        }
        at = body + length + (length & 1);
    }
    if (!have_format || !have_data) return false;
    if (s.coding != Coding::compressed) s.end -= s.end % s.frame_bytes;
    return true;
}

// A compressed sound is decoded whole by SDL's WAV loader, which also
// decides whether it plays at all. False when it does not.
bool decode_whole(Sound& s) {
    if (::lseek(s.file, 0, SEEK_SET) != 0) return false;
    FILE* const stream = ::fdopen(s.file, "rb");
    if (!stream) return false;
    s.file = -1;  // the stream owns it now
    SDL_RWops* const source = sdl.RWFromFP(stream, SDL_TRUE);
    if (!source) {
        std::fclose(stream);
        return false;
    }
    SDL_AudioSpec loaded{};
    if (!sdl.LoadWAV_RW(source, 1, &loaded, &s.decoded, &s.decoded_bytes)) return false;  // closes the file
    s.format = loaded.format;
    s.channels = loaded.channels;
    s.rate = loaded.freq;
    s.frame_bytes = SDL_AUDIO_BITSIZE(loaded.format) / 8u * loaded.channels;
    s.start = 0;
    s.end = s.decoded_bytes - s.decoded_bytes % s.frame_bytes;
    return s.frame_bytes != 0;
}

// G.711 to 16-bit linear samples.
Sint16 from_mu_law(unsigned char byte) {
    const unsigned u = ~byte & 0xFFu;
    const int t = static_cast<int>((((u & 0x0F) << 3) + 0x84) << ((u & 0x70) >> 4));
    return static_cast<Sint16>((u & 0x80) ? 0x84 - t : t - 0x84);
}
Sint16 from_a_law(unsigned char byte) {
    const unsigned a = byte ^ 0x55u;
    const unsigned segment = (a & 0x70) >> 4;
    int t = static_cast<int>((a & 0x0F) << 4);
    t = segment == 0 ? t + 8 : (t + 0x108) << (segment - 1);
    return static_cast<Sint16>((a & 0x80) ? t : -t);
}

void close_sound(Sound& s) {
    if (s.stream) sdl.FreeAudioStream(s.stream);
    if (s.decoded) sdl.FreeWAV(s.decoded);
    if (s.file >= 0) ::close(s.file);
    s = Sound{};
}

// ---------------------------------------------------------------- player

// All audio work is done by one thread of ours, so a start never holds up
// the caller. Made on the first start and never freed: the exit handler and
// the thread still use it while the program ends.
struct Player {
    std::mutex lock;
    std::condition_variable wake;   // a start is pending, or the program ends
    std::condition_variable ended;  // the thread has finished
    std::string next;               // the file of the pending start
    bool pending = false;
    bool ending = false;
    bool done = false;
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

// Loads SDL and opens the one device, on the first start only: when there is
// none, later starts stay silent without asking again.
bool open_device(Player& p) {
    if (p.tried_device) return p.device != 0;
    p.tried_device = true;
    FILE* const own_stderr = stderr;
    if (FILE* devnull = null_stderr()) stderr = devnull;
    if (load_sdl()) {
        silence_alsa();
        sdl.LogSetOutputFunction(quiet_sdl, nullptr);
        sdl.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        // The name a sound server shows for the stream (the environment
        // still has the last word).
        sdl.SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, program_invocation_short_name);
        if (sdl.InitSubSystem(SDL_INIT_AUDIO) == 0) {
            SDL_AudioSpec want{};
            want.freq = device_rate;
            want.format = AUDIO_S16SYS;
            want.channels = device_channels;
            want.samples = device_frames;
            // The device keeps its own buffer size: held to ours, SDL would
            // put one more buffer between the queue and the device, and a
            // sound would start up to two buffers (46 ms) late.
            p.device = sdl.OpenAudioDevice(nullptr, 0, &want, &p.obtained,
                                           SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_FORMAT_CHANGE |
                                               SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
            if (p.device == 0) sdl.QuitSubSystem(SDL_INIT_AUDIO);
        }
    }
    stderr = own_stderr;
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
    const Uint32 per_second = static_cast<Uint32>(p.obtained.freq) * p.obtained.channels *
                              (SDL_AUDIO_BITSIZE(p.obtained.format) / 8u);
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
    s.stream = sdl.NewAudioStream(s.format, s.channels, s.rate, p.obtained.format, p.obtained.channels,
                                  p.obtained.freq);
    if (!s.stream) {
        // SDL cannot convert it (too many channels): the old sound still stops.
        close_sound(s);
        sdl.ClearQueuedAudio(p.device);
        return;
    }
    s.reading = true;
    s.resampled = s.rate != p.obtained.freq;
    if (s.resampled) {
        const std::uint64_t frames = s.end / s.frame_bytes * static_cast<std::uint64_t>(p.obtained.freq) /
                                     static_cast<std::uint64_t>(s.rate);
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
        p.pending = false;
        hold.unlock();
        if (begin) start(p, name);
        top_up(p);
        hold.lock();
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
    std::lock_guard hold(player->lock);
    if (player->ending) return;
    player->next = wav_file_name ? wav_file_name : "";
    player->pending = true;
    player->wake.notify_one();
}

}  // namespace platform
