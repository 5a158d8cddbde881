// make_data: writes the benchmark's input files, the same bytes on every run.
//
//   make_data staff N FILE     N person records of 24 bytes (name, little-endian age)
//   make_data flights N FILE   N flight records of 580 bytes; every fourth pilot is "Ivanov"
//   make_data clients N FILE   N lines "account name balance" for the balance list
//   make_data names N FILE     N lines "name year", the names in Windows-1251
//   make_data lines N FILE     N lines of mixed Latin and Cyrillic text (UTF-8), none starting with '$'
//   make_data guests N FILE    a guest register session: 50 tourists, then N reports, then the exit
//   make_data wav SECONDS FILE a 44.1 kHz 16-bit stereo square wave that starts loud at its first sample
//   make_data quiet-wav SECONDS FILE  the same at a level of its own (5000), told apart at the device
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void usage() {
    std::fputs("usage: make_data staff|flights|clients|names|lines|guests|wav|quiet-wav COUNT FILE\n", stderr);
    std::exit(2);
}

// Output in big blocks; a failed write is fatal, the data would be wrong.
struct Out {
    std::FILE* f;
    std::string buf;
    explicit Out(const char* name) : f(std::fopen(name, "wb")) {
        if (!f) {
            std::perror(name);
            std::exit(1);
        }
    }
    void put(std::string_view s) {
        buf += s;
        if (buf.size() >= (1u << 20)) flush();
    }
    void bytes(const void* p, std::size_t n) { put({static_cast<const char*>(p), n}); }
    void le16(std::uint16_t v) {
        const unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
        bytes(b, 2);
    }
    void le32(std::uint32_t v) {
        const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                    static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
        bytes(b, 4);
    }
    void flush() {
        if (!buf.empty() && std::fwrite(buf.data(), 1, buf.size(), f) != buf.size()) fail();
        buf.clear();
    }
    void close() {
        flush();
        if (std::fclose(f) != 0) fail();
    }
    [[noreturn]] static void fail() {
        std::perror("make_data: write");
        std::exit(1);
    }
};

// A small deterministic generator, so every run measures the same data.
std::uint32_t state = 12345;
std::uint32_t next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

std::string num(long long v) { return std::to_string(v); }

void field(char* at, std::size_t size, std::string_view text) {
    std::memset(at, 0, size);
    std::memcpy(at, text.data(), text.size() < size ? text.size() : size - 1);
}

void put_le32(unsigned char* at, std::int32_t value) {
    const auto v = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(v >> (8 * i));
}

void staff(long long n, Out& out) {
    for (long long i = 0; i < n; ++i) {
        unsigned char rec[24];
        field(reinterpret_cast<char*>(rec), 20, "Person" + num(i + 1));
        put_le32(rec + 20, static_cast<std::int32_t>(18 + next() % 50));
        out.bytes(rec, sizeof rec);
    }
}

void flights(long long n, Out& out) {
    static const char* const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char* const pilots[] = {"Ivanov", "Petrov Georgiev", "Dimitrova", "Stoyanov"};
    for (long long i = 0; i < n; ++i) {
        unsigned char rec[580] = {};
        char* c = reinterpret_cast<char*>(rec);
        field(c + 0, 10, days[i % 7]);
        field(c + 10, 30, "FB" + num(1000 + i % 9000));
        field(c + 40, 30, pilots[i % 4]);
        field(c + 70, 250, num(next() % 40));
        field(c + 320, 250, num(next() % 180));
        put_le32(rec + 572, static_cast<std::int32_t>(400 + next() % 900));
        put_le32(rec + 576, static_cast<std::int32_t>(90 + next() % 300));
        out.bytes(rec, sizeof rec);
    }
}

void clients(long long n, Out& out) {
    static const char* const names[] = {"Elena", "Petar", "Margarita", "Ivan", "Internationalization", "Dimitar"};
    for (long long i = 0; i < n; ++i) {
        const long long cents = static_cast<long long>(next() % 2000000) - 300000;
        std::string line = num(100 + i) + " " + names[i % 6] + " " + (cents < 0 ? "-" : "") +
                           num(std::llabs(cents) / 100) + "." + (std::llabs(cents) % 100 < 10 ? "0" : "") +
                           num(std::llabs(cents) % 100) + "\n";
        out.put(line);
    }
}

// Windows-1251 bytes of a few Bulgarian names.
void names(long long n, Out& out) {
    static const char* const list[] = {"\xC8\xE2\xE0\xED", "\xCC\xE0\xF0\xE8\xFF", "\xCF\xE5\xF2\xFA\xF0", "Georgi",
                                       "\xC5\xEB\xE5\xED\xE0"};
    for (long long i = 0; i < n; ++i) out.put(std::string(list[i % 5]) + " " + num(1940 + next() % 80) + "\n");
}

void lines(long long n, Out& out) {
    for (long long i = 0; i < n; ++i)
        out.put("Line " + num(i + 1) + ": \xD1\x82\xD0\xB5\xD0\xBA\xD1\x81\xD1\x82 text, \xD1\x80\xD0\xB5\xD0\xB4 " +
                num(next() % 100000) + "\n");
}

void guests(long long n, Out& out) {
    out.put("1\n50\n");
    for (int i = 0; i < 50; ++i)
        out.put("Guest" + num(i) + "\nFamily" + num(i) + "\nBulgaria\n" + num(1 + i % 9) + "\n" + num(40 + i * 7) +
                "\n");
    for (long long i = 0; i < n; ++i) out.put("3\n");
    out.put("4\n");
}

// The level of the quiet wave, which bench/probe looks for.
constexpr std::uint16_t quiet_level = 5000;

void wav(long long seconds, std::uint16_t level, Out& out) {
    const std::uint32_t rate = 44100;
    const std::uint32_t frames = static_cast<std::uint32_t>(seconds) * rate;
    const std::uint32_t data = frames * 4;
    out.put("RIFF");
    out.le32(36 + data);
    out.put("WAVEfmt ");
    out.le32(16);
    out.le16(1);  // PCM
    out.le16(2);
    out.le32(rate);
    out.le32(rate * 4);
    out.le16(4);
    out.le16(16);
    out.put("data");
    out.le32(data);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const std::uint16_t v = (i / 50) % 2 ? static_cast<std::uint16_t>(-level) : level;  // 441 Hz
        out.le16(v);
        out.le16(v);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) usage();
    const std::string_view kind = argv[1];
    char* end = nullptr;
    const long long n = std::strtoll(argv[2], &end, 10);
    if (*end || n < 0) usage();
    Out out(argv[3]);
    if (kind == "staff")
        staff(n, out);
    else if (kind == "flights")
        flights(n, out);
    else if (kind == "clients")
        clients(n, out);
    else if (kind == "names")
        names(n, out);
    else if (kind == "lines")
        lines(n, out);
    else if (kind == "guests")
        guests(n, out);
    else if (kind == "wav")
        wav(n, 12000, out);
    else if (kind == "quiet-wav")
        wav(n, quiet_level, out);
    else
        usage();
    out.close();
    return 0;
}
