#include "platform/sound_posix_wav.hpp"

#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.hpp"
#include "platform/record.hpp"
#include "platform/sound_posix_sdl.hpp"

namespace platform::sdl_sound {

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

namespace {

// The format of the samples as given in the "fmt " chunk, checked as SDL's
// WAV loader checks it. False for what SDL does not play.
bool take_format(const unsigned char* fmt, std::uint32_t size, Sound& s) {
    if (size < 16) return false;
    std::uint16_t tag = get_le<std::uint16_t>(fmt);
    const std::uint16_t channels = get_le<std::uint16_t>(fmt + 2);
    const std::uint32_t rate = get_le<std::uint32_t>(fmt + 4);
    const std::uint16_t block_align = get_le<std::uint16_t>(fmt + 12);
    const std::uint16_t bits = get_le<std::uint16_t>(fmt + 14);
    if (tag == 0xFFFE) {
        // WAVE_FORMAT_EXTENSIBLE: the real tag leads the sub-format GUID,
        // whose rest is the same for every standard format.
        static constexpr unsigned char guid_rest[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        if (size < 40 || std::memcmp(fmt + 26, guid_rest, sizeof guid_rest) != 0) return false;
        tag = get_le<std::uint16_t>(fmt + 24);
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
            if (bits == 8)
                s.format = AUDIO_U8;
            else if (bits == 16)
                s.format = AUDIO_S16LSB;
            else if (bits == 24 || bits == 32)
                s.format = AUDIO_S32LSB;
            else
                return false;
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
        default: return false;
    }
}

}  // namespace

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
        const std::uint32_t length = get_le<std::uint32_t>(head + 4);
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

}  // namespace platform::sdl_sound
