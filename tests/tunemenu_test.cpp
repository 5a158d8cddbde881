// tunemenu: the menu from "Menu.txt", a sound started in the background and
// the matching text shown a line at a time, run as the user meets it. The
// sound is heard through SDL's disk driver, which writes what the device
// plays to a file, and through a PulseAudio server of the test's own, as on
// most desktops.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "harness/harness.hpp"
#include "harness/output.hpp"
#include "harness/pulse_server.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string prompt = "\n\t Choose bewtween 1 and 3. ";
const std::string unable = "Unable to open file";
const std::string credits = "\n\t Author : the fileworks project, tune menu \n\n";
const std::string pause_text = "Press any key to continue . . . \n";
const std::string ending = prompt + credits + pause_text;

using Files = std::vector<std::pair<std::string, std::string>>;

void put(const harness::Dir& dir, const Files& files) {
    for (const auto& [name, bytes] : files) dir.write(name, bytes);
}

// ---------------------------------------------------------------- WAV files

using harness::le16;
using harness::le32;

struct Format {
    std::uint16_t tag;  // 1 PCM, 3 float, 6 A-law, 7 mu-law, 0x11 IMA ADPCM, 2 MS ADPCM
    std::uint16_t channels;
    std::uint32_t rate;
    std::uint16_t bits;
    std::uint16_t block_align;
    std::uint32_t frames_per_block = 1;
    std::string extension = {};  // after cbSize, for the compressed formats
};

// `other_chunks` come between the format and the samples.
std::string wav(const Format& f, const std::string& data, const std::string& other_chunks = {}) {
    std::string fmt = le16(f.tag) + le16(f.channels) + le32(f.rate) +
                      le32(f.rate / f.frames_per_block * f.block_align) + le16(f.block_align) + le16(f.bits);
    if (f.tag != 1) fmt += le16(static_cast<std::uint32_t>(f.extension.size())) + f.extension;
    std::string body = "WAVE";
    body += "fmt " + le32(static_cast<std::uint32_t>(fmt.size())) + fmt;
    if (f.frames_per_block > 1) {
        const auto frames = static_cast<std::uint32_t>(data.size() / f.block_align * f.frames_per_block);
        body += "fact" + le32(4) + le32(frames);
    }
    body += other_chunks;
    body += "data" + le32(static_cast<std::uint32_t>(data.size())) + data;
    if (data.size() % 2) body += '\0';
    return "RIFF" + le32(static_cast<std::uint32_t>(body.size())) + body;
}

// 8-bit PCM, one channel at 44100 Hz (the rate the device is asked for).
std::string u8_wav(const std::string& samples) { return wav({1, 1, 44100, 8, 1}, samples); }

// What an unsigned 8-bit sample becomes on the 16-bit device.
double device_level(double unit) { return unit * 32767.0; }
double u8_level(int v) { return device_level((v - 128) / 128.0); }

// ------------------------------------------------------ what the device got

// A frame's samples on the scale of 16-bit ones.
struct Frame {
    double left;
    double right;
};

// The frames the disk driver has written so far: float stereo, as the player
// opens its device.
std::vector<Frame> played(const fs::path& raw) {
    std::vector<Frame> frames;
    const auto bytes = [&] {
        std::error_code ec;
        const auto n = fs::file_size(raw, ec);
        return ec ? std::uintmax_t(0) : n;
    }();
    if (bytes < 8) return frames;
    std::string all(static_cast<std::size_t>(bytes), '\0');
    FILE* f = std::fopen(raw.c_str(), "rb");
    if (!f) return frames;
    const std::size_t got = std::fread(all.data(), 1, all.size(), f);
    std::fclose(f);
    for (std::size_t at = 0; at + 8 <= got; at += 8) {
        float l, r;
        std::memcpy(&l, all.data() + at, 4);
        std::memcpy(&r, all.data() + at + 4, 4);
        frames.push_back({l * 32768.0, r * 32768.0});
    }
    return frames;
}

bool near(const Frame& f, double level, double tolerance) {
    return std::abs(f.left - level) <= tolerance && std::abs(f.right - level) <= tolerance;
}

long count_near(const std::vector<Frame>& frames, double level, double tolerance) {
    return std::count_if(frames.begin(), frames.end(), [&](const Frame& f) { return near(f, level, tolerance); });
}

bool silent(const Frame& f) { return f.left == 0 && f.right == 0; }

// Reads the device's output until `done` holds for it (the driver writes at
// the pace of real playback). False after a generous while.
template <class Done>
bool heard(const fs::path& raw, Done done, std::chrono::seconds limit = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done(played(raw))) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// The sound has played out: frames of it were heard, followed by silence.
bool ended_after(const std::vector<Frame>& frames, long sound_frames) {
    constexpr std::size_t quiet = 4096;
    if (frames.size() < quiet) return false;
    const bool tail_silent = std::all_of(frames.end() - quiet, frames.end(), silent);
    const long loud = std::count_if(frames.begin(), frames.end(), [](const Frame& f) { return !silent(f); });
    return tail_silent && loud >= sound_frames;
}

harness::Env disk_audio(const harness::Dir& dir) {
    return {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", (dir / "device.raw").string()}};
}

// Where a test hears the sound, both as float stereo frames at 44100 Hz in
// the build's byte order: the file of SDL's disk driver, or a recording of
// the sink of a sound server of the test's own, PulseAudio or PipeWire's
// PulseAudio service, played to through SDL's pulseaudio driver.
class Speaker {
public:
    Speaker(const std::string& kind, const harness::Dir& dir) : raw_(dir / "device.raw") {
        if (kind == "disk") {
            env_ = disk_audio(dir);
            return;
        }
        server_.emplace(harness::PulseServer::kind(kind));
        if (!server_->ok() || !server_->record(raw_)) {
            why_ = server_->why();
            return;
        }
        env_ = server_->env();
    }
    // Empty when the sound can be heard, else why not.
    const std::string& why() const { return why_; }
    const harness::Env& env() const { return env_; }
    const fs::path& raw() const { return raw_; }
    // The server, which plays on after a program has ended; none for the
    // disk driver, whose file simply ends with the program.
    const harness::PulseServer* server() const { return server_ ? &*server_ : nullptr; }

private:
    fs::path raw_;
    harness::Env env_;
    std::optional<harness::PulseServer> server_;
    std::string why_;
};

// The sound tests, run on either.
class Sound : public ::testing::TestWithParam<std::string> {};
INSTANTIATE_TEST_SUITE_P(tunemenu, Sound, ::testing::Values("disk", "pulseaudio", "pipewire"),
                         [](const auto& info) { return info.param; });

// The running program whose working directory is `dir`; -1 when none is.
int running_in(const harness::Dir& dir) {
    std::error_code ec;
    const fs::path where = fs::canonical(dir.path(), ec);
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code gone;
        if (fs::read_symlink(entry.path() / "cwd", gone) != where || gone) continue;
        if (harness::runs(std::stoi(pid), "tunemenu")) return std::stoi(pid);
    }
    return -1;
}

std::string proc_file(int pid, const char* name) {
    std::string all;
    if (FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/" + name).c_str(), "r")) {
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) all.append(buf, n);
        std::fclose(f);
    }
    return all;
}

bool sdl_loaded(int pid) { return proc_file(pid, "maps").find("libSDL2") != std::string::npos; }

// The most memory the process has had resident so far, in KiB.
long peak_kib(int pid) {
    const std::string status = proc_file(pid, "status");
    const auto at = status.find("VmHWM:");
    return at == std::string::npos ? -1 : std::atol(status.c_str() + at + 6);
}

// Waits until the terminal has shown `text`, wherever after the start: for
// what the sound's own thread writes (the bell, a message), which may come
// before or after what the test waited for last.
bool shows(harness::Pty& pty, const std::string& text) {
    return pty.shown().find(text) != std::string::npos || pty.expect(text);
}

// Ends a run on a terminal through choice 3 and the pause.
harness::Outcome finish(harness::Pty& pty) {
    pty.send("3\n");
    return pty.end_at_pause("Press any key", 15s);
}

// ------------------------------------------------------------ the console

TEST(tunemenu, MenuPromptAndTimedDisplays) {
    struct Case {
        const char* what;
        Files files;
        std::string input;
        std::string out;
        bool directories = false;  // "Simpson.txt" and "Vurko.txt" are directories
    };
    const std::string menu = "1 tune\n2 tune\n3 exit\n";
    const std::string simpson = "The town\n\nat noon\n";  // an empty line too
    const std::string vurko = "Vurko\n";
    const Files both = {{"Menu.txt", menu}, {"Simpson.txt", simpson}, {"Vurko.txt", vurko}};
    const std::string long_line(100000, 'w');
    const std::string bytes = std::string("\x80\xC0\xFF\t\x01", 5) + std::string(1, '\0') + "end";
    const Case cases[] = {
        {"menu on the first pass only; each choice shows its whole text again", both, "1\n2\n1\n2\n3\n",
         menu + prompt + simpson + prompt + vurko + prompt + simpson + prompt + vurko + ending},
        {"3 at once: credits and pause", both, "3\n", menu + ending},
        {"0, 4 and -1 only bring the prompt back", both, "0\n4\n-1\n3\n", menu + prompt + prompt + prompt + ending},
        {"non-numbers are asked again", both, "abc\n\n  x2\n2\n3\n", menu + prompt + prompt + prompt + vurko + ending},
        {"end of input at the prompt takes the closing road", both, "", menu + prompt + credits + pause_text},
        {"end of input after a display", both, "2", menu + prompt + vurko + prompt + credits + pause_text},
        {"no menu file: no menu and no word of it", {{"Vurko.txt", vurko}}, "2\n3\n", prompt + vurko + ending},
        {"missing display files", {{"Menu.txt", menu}}, "1\n2\n3\n", menu + prompt + unable + prompt + unable + ending},
        {"a directory is no display file",
         {{"Menu.txt", menu}},
         "1\n2\n3\n",
         menu + prompt + unable + prompt + unable + ending,
         true},
        // Both builds alike: only the CR right before each LF goes, so a
        // line ending in CR CR LF keeps one CR.
        {"CR LF line ends count once; a CR elsewhere stays",
         {{"Menu.txt", "m1\r\nm2\r\nm3\r\r\n"}, {"Simpson.txt", "a\r\n\r\nb\r\r\nc\rd\r\n"}, {"Vurko.txt", "v\rw\r"}},
         "1\n2\n3\n",
         "m1\nm2\nm3\r\n" + prompt + "a\n\nb\r\nc\rd\n" + prompt + "v\rw\r\n" + ending},
        {"a last line without a line end is shown",
         {{"Menu.txt", "only menu"}, {"Simpson.txt", "x\ny"}, {"Vurko.txt", "\n\nz"}},
         "1\n2\n3\n",
         "only menu\n" + prompt + "x\ny\n" + prompt + "\n\nz\n" + ending},
        {"empty files show nothing",
         {{"Menu.txt", ""}, {"Simpson.txt", ""}, {"Vurko.txt", ""}},
         "1\n2\n3\n",
         prompt + prompt + ending},
        {"bytes pass unchanged, lines of any length",
         {{"Simpson.txt", bytes + "\n" + long_line}},
         "1\n3\n",
         prompt + bytes + "\n" + long_line + "\n" + ending},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        harness::Dir dir;
        put(dir, c.files);
        if (c.directories) {
            fs::create_directory(dir / "Simpson.txt");
            fs::create_directory(dir / "Vurko.txt");
        }
        const auto o = harness::run("tunemenu", dir, c.input);
        EXPECT_EQ(o.status, 0);
        EXPECT_OUTPUT(o.out, c.out);
        EXPECT_EQ(o.err, "");
        // Nothing is written, nothing created.
        for (const auto& [name, content] : c.files) EXPECT_EQ(dir.read(name), content) << name;
        std::size_t entries = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
        EXPECT_EQ(entries, c.files.size() + (c.directories ? 2 : 0));
    }
}

TEST(tunemenu, ReadOnlySimpsonIsRefusedReadOnlyVurkoIsShown) {
    HARNESS_NEEDS_LINUX("running as nobody");
    harness::Dir dir;
    put(dir, {{"Simpson.txt", "s\n"}, {"Vurko.txt", "v\n"}});
    fs::permissions(dir / "Simpson.txt", fs::perms(0444));
    fs::permissions(dir / "Vurko.txt", fs::perms(0444));
    const auto o = harness::run_as_nobody("tunemenu", dir, "1\n2\n3\n");
    if (!o) GTEST_SKIP() << "root opens a read-only file for writing, and cannot run as another user here";
    EXPECT_EQ(o->status, 0);
    EXPECT_EQ(o->out, prompt + unable + prompt + "v\n" + ending);
    EXPECT_EQ(o->err, "");
    EXPECT_OUTPUT(dir.read("Simpson.txt"), "s\n");
}

TEST(tunemenu, EachLineIsOnTheScreenBeforeItsWait) {
    HARNESS_NEEDS_LINUX("a pseudo-terminal");
    harness::Dir dir;
    put(dir, {{"Menu.txt", "menu\n"}, {"Simpson.txt", "first\nsecond\n"}, {"Vurko.txt", "only\n"}});
    // 150 ms a line become 150 s: the first line must show long before.
    harness::Pty pty("tunemenu", dir, {{"FILEWORKS_WAIT_SCALE", "1000"}});
    ASSERT_TRUE(pty.expect("menu\r\n"));
    ASSERT_TRUE(pty.expect("Choose bewtween 1 and 3. "));
    pty.send("1\n");
    EXPECT_TRUE(pty.expect("first\r\n"));
    EXPECT_EQ(pty.shown().find("second"), std::string::npos);
}

TEST(tunemenu, EveryLineIsFollowedByItsWait) {
    // Five lines (an empty one, the last without a line end) at a tenth of
    // the pace: no run can be shorter than five waits.
    harness::Dir dir;
    put(dir, {{"Simpson.txt", "a\n\nb\nc\nd"}, {"Vurko.txt", "a\n\nb\nc\nd"}});
    for (const auto& [choice, ms] : {std::pair{"1", 150}, std::pair{"2", 700}}) {
        SCOPED_TRACE(choice);
        const auto begun = std::chrono::steady_clock::now();
        const auto o = harness::run("tunemenu", dir, std::string(choice) + "\n3\n", {{"FILEWORKS_WAIT_SCALE", "0.1"}});
        const auto took = std::chrono::steady_clock::now() - begun;
        EXPECT_OUTPUT(o.out, prompt + "a\n\nb\nc\nd\n" + ending);
        EXPECT_GE(took, std::chrono::milliseconds(5 * ms / 10));
    }
}

// An I/O error while the menu or a display file is read is said, and the
// program ends with status 1 at once: a text is never shown shorter than
// it is, as if it had ended.
TEST(tunemenu, ReadErrorOfATextEndsWithStatusOne) {
    HARNESS_NEEDS_LINUX("system calls failed through strace");
    if (!harness::strace_usable()) GTEST_SKIP() << "strace is missing or cannot trace here";
    struct Case {
        std::string file, typed, out;
    };
    const Case cases[] = {
        {"Menu.txt", "3\n", ""},
        {"Simpson.txt", "1\n3\n", "menu\n" + prompt},
        {"Vurko.txt", "2\n3\n", "menu\n" + prompt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        harness::Dir dir;
        put(dir, {{"Menu.txt", "menu\n"}, {"Simpson.txt", "s1\ns2\n"}, {"Vurko.txt", "v1\nv2\n"}});
        const auto o = harness::run_under_strace(
            "tunemenu", dir, c.typed,
            {"-P", (dir / c.file).string(), "-e", "trace=read", "-e", "inject=read:error=EIO"},
            {{"SDL_AUDIODRIVER", "dummy"}});
        EXPECT_EQ(o.status, 1);
        EXPECT_OUTPUT(o.out, c.out);
        EXPECT_EQ(o.err, "tunemenu: " + c.file + ": Input/output error\n");
    }
}

// Each display keeps its own pace, neither slower nor faster: the moments
// its waits end, as the program asks the system for them (the deadlines of
// clock_nanosleep, seen through strace), lie exactly one step apart, 150 ms
// or 700 ms scaled. A wait that a busy machine made late only puts the
// next deadline later, never earlier.
TEST(tunemenu, EachDisplayKeepsItsPaceExactly) {
    HARNESS_NEEDS_LINUX("system calls seen through strace");
    if (!harness::strace_usable()) GTEST_SKIP() << "strace is missing or cannot trace here";
    const std::string text = "a\n\nb\nc\nd\ne\n";
    for (const auto& [choice, ms] : {std::pair{"1", 150}, std::pair{"2", 700}}) {
        SCOPED_TRACE(choice);
        harness::Dir dir;
        put(dir, {{"Simpson.txt", text}, {"Vurko.txt", text}});
        // The last -o given is the one strace writes to.
        const auto o = harness::run_under_strace("tunemenu", dir, std::string(choice) + "\n3\n",
                                                 {"-o", (dir / ".trace").string(), "-e", "trace=clock_nanosleep"},
                                                 {{"FILEWORKS_WAIT_SCALE", "0.5"}, {"SDL_AUDIODRIVER", "dummy"}});
        EXPECT_OUTPUT(o.out, prompt + text + ending);
        std::vector<long long> deadlines;
        const std::string trace = dir.read(".trace").value_or("");
        const std::regex absolute(R"(TIMER_ABSTIME, \{tv_sec=(\d+), tv_nsec=(\d+)\})");
        for (std::sregex_iterator m(trace.begin(), trace.end(), absolute), end; m != end; ++m) {
            const long long at = std::stoll((*m)[1]) * 1000000000LL + std::stoll((*m)[2]);
            // A sleep started again after a signal has the same deadline.
            if (deadlines.empty() || deadlines.back() != at) deadlines.push_back(at);
        }
        ASSERT_EQ(deadlines.size(), 6u) << trace;
        const long long step = ms * 1000000LL / 2;
        long long steadiest = deadlines[1] - deadlines[0];
        for (std::size_t i = 1; i < deadlines.size(); ++i) {
            EXPECT_GE(deadlines[i] - deadlines[i - 1], step);
            steadiest = std::min(steadiest, deadlines[i] - deadlines[i - 1]);
        }
        EXPECT_EQ(steadiest, step);
    }
}

TEST(tunemenu, EndOfInputOnATerminalTakesTheClosingRoad) {
    HARNESS_NEEDS_LINUX("a pseudo-terminal");
    harness::Dir dir;
    put(dir, {{"Vurko.txt", "v\n"}});
    harness::Pty pty("tunemenu", dir, {{"SDL_AUDIODRIVER", "dummy"}});
    ASSERT_EQ(pty.answer({
                  {"Choose bewtween 1 and 3. ", "2\n"},
                  {"v\r\n", ""},
                  {"Choose bewtween 1 and 3. ", "\x04"},
                  {"Author : the fileworks project, tune menu", ""},
              }),
              "");
    const auto o = pty.end_at_pause("Press any key", 15s);
    EXPECT_FALSE(o.timed_out);
    EXPECT_EQ(o.status, 0);
}

// -------------------------------------------------------------- the sound

// A sound whose every sample tells its place: sample i of a 16-bit one is
// the i-th of the values -32767 to -1 and 1 to 32767 (no silence), round and
// round.
constexpr long place_cycle = 65534;
int placed_sample(long i) {
    const long k = i % place_cycle;
    return static_cast<int>(k < 32767 ? k - 32767 : k - 32766);
}

// The places in such a sound of the frames heard, each after the last: -1
// for a frame that is none of its samples, or not the same in both channels.
// Silence is left out: a server that was not fed in time (a busy machine)
// plays silence meanwhile and then goes on where it was.
std::vector<long> places(const std::vector<Frame>& frames) {
    std::vector<long> out;
    long next = 0;
    for (const Frame& f : frames) {
        if (silent(f)) continue;
        const long v = std::lround(f.left);
        if (f.left != static_cast<double>(v) || f.right != f.left || v == 0 || v < -32767 || v > 32767) {
            out.push_back(-1);
            continue;
        }
        const long k = v < 0 ? v + 32767 : v + 32766;
        long at = next - next % place_cycle + k;
        if (at < next) at += place_cycle;
        out.push_back(at);
        next = at + 1;
    }
    return out;
}

TEST_P(Sound, IsConvertedToTheDeviceFormat) {
    HARNESS_NEEDS_LINUX("a pseudo-terminal");
    harness::Dir dir;
    const Speaker speaker(GetParam(), dir);
    ASSERT_EQ(speaker.why(), "");
    // 16-bit mono becomes float stereo: every sample in both channels, in
    // order, scaled. Three seconds: far more than is queued at once, so it
    // is read from the file piece by piece while it plays.
    constexpr long frames = 3 * 44100;
    std::string samples;
    for (long i = 0; i < frames; ++i) samples += le16(static_cast<std::uint16_t>(placed_sample(i)));
    put(dir, {{"Simpsons.wav", wav({1, 1, 44100, 16, 2}, samples)}, {"Simpson.txt", "s\n"}});
    harness::Pty pty("tunemenu", dir, speaker.env());
    ASSERT_EQ(pty.answer({
                  {"Choose bewtween 1 and 3. ", "1\n"},
                  {"s\r\n", ""},
                  {"Choose bewtween 1 and 3. ", ""},
              }),
              "");
    ASSERT_TRUE(heard(speaker.raw(), [&](const auto& f) { return ended_after(f, frames); }));
    const auto o = finish(pty);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out.find('\a'), std::string::npos);
    EXPECT_EQ(o.out.find("CRITICAL"), std::string::npos);  // SDL's note on the disk driver

    // Every sample of the sound was heard, once, in its place.
    const auto at = places(played(speaker.raw()));
    ASSERT_EQ(static_cast<long>(at.size()), frames);
    for (long i = 0; i < frames; ++i) ASSERT_EQ(at[static_cast<std::size_t>(i)], i) << "frame " << i << " heard";
}

TEST_P(Sound, NewStartReplacesTheSoundStillPlaying) {
    HARNESS_NEEDS_LINUX("a pseudo-terminal");
    harness::Dir dir;
    const Speaker speaker(GetParam(), dir);
    ASSERT_EQ(speaker.why(), "");
    constexpr long long_frames = 44100 * 30;  // 30 s: far longer than the test
    constexpr long short_frames = 11025;
    const double a = u8_level(200);
    const double b = u8_level(60);
    put(dir, {{"Simpsons.wav", u8_wav(std::string(long_frames, char(200)))},
              {"Vurko.wav", u8_wav(std::string(short_frames, char(60)))},
              {"Simpson.txt", "s\n"},
              {"Vurko.txt", "v\n"}});
    const auto& raw = speaker.raw();
    harness::Pty pty("tunemenu", dir, speaker.env());
    ASSERT_TRUE(pty.expect("Choose bewtween 1 and 3. "));
    pty.send("1\n");
    ASSERT_TRUE(pty.expect("Choose bewtween 1 and 3. "));
    ASSERT_TRUE(heard(raw, [&](const auto& f) { return count_near(f, a, 1) >= 4096; }));
    pty.send("2\n");
    ASSERT_TRUE(pty.expect("Choose bewtween 1 and 3. "));
    ASSERT_TRUE(
        heard(raw, [&](const auto& f) { return count_near(f, b, 1) >= short_frames && ended_after(f, short_frames); }));

    // The long sound was cut off where the short one began, which played
    // whole, and it did not come back.
    const auto got = played(raw);
    const auto first_b = std::find_if(got.begin(), got.end(), [&](const Frame& f) { return near(f, b, 1); });
    EXPECT_LT(count_near(got, a, 1), long_frames);
    EXPECT_TRUE(std::none_of(first_b, got.end(), [&](const Frame& f) { return near(f, a, 1); }));
    EXPECT_EQ(count_near(got, b, 1), short_frames);
    EXPECT_TRUE(std::all_of(first_b, got.end(), [&](const Frame& f) { return near(f, b, 1) || silent(f); }));

    // The program ends at once while the long sound plays again.
    pty.send("1\n");
    ASSERT_TRUE(pty.expect("Choose bewtween 1 and 3. "));
    const auto before = played(raw).size();
    ASSERT_TRUE(heard(raw, [&](const auto& f) { return f.size() > before && near(f.back(), a, 1); }));
    const auto o = finish(pty);
    EXPECT_FALSE(o.timed_out);
    EXPECT_EQ(o.status, 0);
    if (const auto* server = speaker.server()) {
        // And the sound with it: the server plays nothing of it any more.
        // The recording lags a little behind what the sink plays, so its
        // silence is looked for a second past where it stood at the end.
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (server->streams() != 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
        EXPECT_EQ(server->streams(), 0);
        const std::size_t at_end = played(raw).size() + 44100;
        ASSERT_TRUE(heard(raw, [&](const auto& f) { return f.size() > at_end + 44100; }));
        const auto after = played(raw);
        EXPECT_TRUE(std::all_of(after.begin() + static_cast<long>(at_end), after.end(), silent));
    }
}

TEST_P(Sound, AMissingWavPlaysNothing) {
    HARNESS_NEEDS_LINUX("a pseudo-terminal");
    harness::Dir dir;
    const Speaker speaker(GetParam(), dir);
    ASSERT_EQ(speaker.why(), "");
    // "Simpsons.wav" is missing: choosing 1 plays nothing (on a terminal the
    // bell rings instead); choosing 2 then plays "Vurko.wav", and only it.
    constexpr long frames = 11025;
    const double b = u8_level(60);
    put(dir, {{"Vurko.wav", u8_wav(std::string(frames, char(60)))}, {"Simpson.txt", "s\n"}, {"Vurko.txt", "v\n"}});
    harness::Pty pty("tunemenu", dir, speaker.env());
    ASSERT_EQ(pty.answer({
                  {"Choose bewtween 1 and 3. ", "1\n"},
                  {"s\r\n", ""},
                  {"Choose bewtween 1 and 3. ", ""},
              }),
              "");
    // Its start is over once the bell has rung.
    ASSERT_TRUE(shows(pty, "\a"));
    if (const auto* server = speaker.server()) {
        EXPECT_EQ(server->streams(), 0);
    }
    pty.send("2\n");
    ASSERT_TRUE(pty.expect("Choose bewtween 1 and 3. "));
    ASSERT_TRUE(heard(speaker.raw(), [&](const auto& f) { return ended_after(f, frames); }));
    const auto o = finish(pty);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(std::count(o.out.begin(), o.out.end(), '\a'), 1);
    const auto got = played(speaker.raw());
    EXPECT_EQ(std::count_if(got.begin(), got.end(), [](const Frame& f) { return !silent(f); }), frames);
    EXPECT_EQ(count_near(got, b, 1), frames);
}

TEST(tunemenu, EveryKindOfWavIsPlayedAtItsLength) {
    HARNESS_NEEDS_LINUX("a pseudo-terminal");
    // Each sound is one steady level: after conversion to 16-bit stereo at
    // 44100 Hz the device must hold that level for as long as the sound lasts.
    struct Case {
        const char* what;
        Format format;
        std::string data;
        double level;  // in the device's samples
        long frames;   // at the sound's own rate
        std::string other_chunks = {};
        std::size_t cut = 0;  // bytes missing at the end of the file
    };
    const auto repeat = [](const std::string& frame, long n) {
        std::string s;
        for (long i = 0; i < n; ++i) s += frame;
        return s;
    };
    auto f32 = [](float v) {
        std::uint32_t bits;
        std::memcpy(&bits, &v, 4);
        return le32(bits);
    };
    // IMA ADPCM: a block header (first sample, step index 0) and nibbles of
    // 0, which at the smallest step leave the sample as it is.
    const std::string ima_block = le16(0x1800) + std::string(1, '\0') + std::string(1, '\0') + std::string(252, '\0');
    // MS ADPCM with the first of the standard coefficient pairs (256, 0): the
    // two header samples and then nibbles of 0 keep the level.
    std::string ms_coefficients;
    for (const auto& [c1, c2] : {std::pair{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}})
        ms_coefficients += le16(static_cast<std::uint16_t>(c1)) + le16(static_cast<std::uint16_t>(c2));
    const std::string ms_block = std::string(1, '\0') + le16(16) + le16(0xE000) + le16(0xE000) + std::string(249, '\0');
    const Case cases[] = {
        {"8-bit, 11025 Hz", {1, 1, 11025, 8, 1}, std::string(5000, char(0xE0)), u8_level(0xE0), 5000},
        {"16-bit stereo, 22050 Hz, 3 s (resampled piece by piece)",
         {1, 2, 22050, 16, 4},
         repeat(le16(10000) + le16(10000), 3 * 22050),
         device_level(10000 / 32768.0),
         3 * 22050},
        {"24-bit, 48000 Hz",
         {1, 1, 48000, 24, 3},
         repeat(std::string("\x00\x00\x30", 3), 12000),
         device_level(0.375),
         12000},
        {"32-bit stereo, 8000 Hz",
         {1, 2, 8000, 32, 8},
         repeat(le32(0xC0000000u) + le32(0xC0000000u), 3000),
         device_level(-0.5),
         3000},
        {"float, 44100 Hz", {3, 1, 44100, 32, 4}, repeat(f32(0.25f), 15000), device_level(0.25), 15000},
        // G.711: the mu-law byte 0x9F stands for 8316, the A-law byte 0x25
        // for -16896.
        {"mu-law, 8000 Hz", {7, 1, 8000, 8, 1}, std::string(3000, char(0x9F)), device_level(8316 / 32768.0), 3000},
        {"A-law, 8000 Hz", {6, 1, 8000, 8, 1}, std::string(3000, char(0x25)), device_level(-16896 / 32768.0), 3000},
        {"IMA ADPCM, 22050 Hz",
         {0x11, 1, 22050, 4, 256, 505, le16(505)},
         repeat(ima_block, 20),
         device_level(0x1800 / 32768.0),
         20 * 505},
        {"MS ADPCM, 22050 Hz",
         {2, 1, 22050, 4, 256, 500, le16(500) + le16(7) + ms_coefficients},
         repeat(ms_block, 20),
         device_level(-0x2000 / 32768.0),
         20 * 500},
        {"six channels, 44100 Hz", {1, 6, 44100, 16, 12}, repeat(repeat(le16(8000), 6), 10000), 0, 10000},
        {"extensible 16-bit stereo, 48000 Hz, after a chunk of odd size",
         {0xFFFE, 2, 48000, 16, 4, 1,
          le16(16) + le32(3) + std::string("\x01\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 16)},
         repeat(le16(12000) + le16(12000), 12000),
         device_level(12000 / 32768.0),
         12000,
         "LIST" + le32(5) + "INFOx" + std::string(1, '\0')},
        {"16-bit, 44100 Hz, the file cut short: what there is plays",
         {1, 1, 44100, 16, 2},
         repeat(le16(6000), 20000),
         device_level(6000 / 32768.0),
         12000,
         {},
         8000 * 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        harness::Dir dir;
        const std::string file = wav(c.format, c.data, c.other_chunks);
        put(dir, {{"Vurko.wav", file.substr(0, file.size() - c.cut)}, {"Vurko.txt", "v\n"}});
        const auto raw = dir / "device.raw";
        harness::Pty pty("tunemenu", dir, disk_audio(dir));
        ASSERT_TRUE(pty.expect("Choose bewtween 1 and 3. "));
        pty.send("2\n");
        ASSERT_TRUE(pty.expect("Choose bewtween 1 and 3. "));
        // In 64 bits: three seconds at 22050 Hz times 44100 pass a 32-bit long.
        const auto expected = static_cast<long>(std::int64_t{c.frames} * 44100 / c.format.rate);
        ASSERT_TRUE(heard(raw, [&](const auto& f) { return ended_after(f, expected * 95 / 100); }));
        const auto o = finish(pty);
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.out.find('\a'), std::string::npos);

        const auto got = played(raw);
        if (c.level == 0) {
            // Mixed down to two channels by SDL's own weights: some steady
            // level, the same in both.
            const auto first = std::find_if(got.begin(), got.end(), [](const Frame& f) { return !silent(f); });
            ASSERT_NE(first, got.end());
            EXPECT_EQ(first[expected / 2].left, first[expected / 2].right);
            EXPECT_GT(first[expected / 2].left, 1000);
            const long held = count_near(got, first[expected / 2].left, 2);
            EXPECT_NEAR(held, expected, expected / 20.0);
            continue;
        }
        const long held = count_near(got, c.level, 2 + std::abs(c.level) / 100);
        EXPECT_NEAR(held, expected, expected / 20.0) << "level " << c.level;
    }
}

TEST(tunemenu, TheAudioLibraryIsLoadedWithTheFirstSound) {
    HARNESS_NEEDS_LINUX("a pseudo-terminal");
    // A run that plays nothing never loads SDL and the many libraries it
    // brings along.
    harness::Dir dir;
    put(dir, {{"Menu.txt", "menu\n"}, {"Simpsons.wav", u8_wav(std::string(4410, char(200)))}, {"Simpson.txt", "s\n"}});
    harness::Pty pty("tunemenu", dir, disk_audio(dir));
    ASSERT_TRUE(pty.expect("Choose bewtween 1 and 3. "));
    const int pid = running_in(dir);
    ASSERT_GT(pid, 0);
    EXPECT_FALSE(sdl_loaded(pid));
    pty.send("1\n");
    ASSERT_TRUE(pty.expect("Choose bewtween 1 and 3. "));
    ASSERT_TRUE(heard(dir / "device.raw", [&](const auto& f) { return count_near(f, u8_level(200), 1) > 0; }));
    EXPECT_TRUE(sdl_loaded(pid));
    EXPECT_EQ(finish(pty).status, 0);
}

TEST(tunemenu, ALongSoundIsReadWhileItPlays) {
    HARNESS_NEEDS_LINUX("a pseudo-terminal");
    // Two minutes of sound (5 MiB in the file, 20 MiB for the device) take
    // no more memory than a second of it: only about a second is read
    // ahead of what is heard.
    long peak[2] = {};
    const long lengths[2] = {1, 120};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(lengths[i]);
        harness::Dir dir;
        put(dir, {{"Simpsons.wav", u8_wav(std::string(44100 * lengths[i], char(200)))}, {"Simpson.txt", "s\n"}});
        harness::Pty pty("tunemenu", dir, disk_audio(dir));
        ASSERT_TRUE(pty.expect("Choose bewtween 1 and 3. "));
        const int pid = running_in(dir);
        ASSERT_GT(pid, 0);
        pty.send("1\n");
        ASSERT_TRUE(pty.expect("Choose bewtween 1 and 3. "));
        // Most of a second heard: the long sound has been topped up a few
        // times by now.
        ASSERT_TRUE(heard(dir / "device.raw", [&](const auto& f) { return count_near(f, u8_level(200), 1) > 40000; }));
        peak[i] = peak_kib(pid);
        EXPECT_EQ(finish(pty).status, 0);
    }
    ASSERT_GT(peak[0], 0);
    EXPECT_LT(peak[1] - peak[0], 4096) << peak[0] << " KiB against " << peak[1] << " KiB";
}

// ------------------------------------------- no sound to play, no device

TEST(tunemenu, UnplayableSoundRingsTheBellOnATerminalOnly) {
    HARNESS_NEEDS_LINUX("a pseudo-terminal");
    struct Case {
        const char* what;
        void (*make)(const harness::Dir&);
    };
    const Case cases[] = {
        {"missing", [](const harness::Dir&) {}},
        {"a directory", [](const harness::Dir& d) { fs::create_directory(d / "Simpsons.wav"); }},
        {"a FIFO, never opened",
         [](const harness::Dir& d) { ASSERT_EQ(mkfifo((d / "Simpsons.wav").c_str(), 0644), 0); }},
        {"no WAV", [](const harness::Dir& d) { d.write("Simpsons.wav", "just some text\n"); }},
        {"cut short",
         [](const harness::Dir& d) { d.write("Simpsons.wav", u8_wav(std::string(100, 'x')).substr(0, 30)); }},
        {"a coding SDL does not play (MP3)",
         [](const harness::Dir& d) {
             d.write("Simpsons.wav", wav({0x55, 1, 44100, 0, 1}, std::string(100, 'x')));
         }},
        {"no samples chunk", [](const harness::Dir& d) { d.write("Simpsons.wav", u8_wav("").substr(0, 36)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        harness::Dir dir;
        put(dir, {{"Simpson.txt", "s\n"}});
        c.make(dir);
        {
            harness::Pty pty("tunemenu", dir, {{"SDL_AUDIODRIVER", "dummy"}});
            ASSERT_EQ(pty.answer({
                          {"Choose bewtween 1 and 3. ", "1\n"},
                          {"s\r\n", ""},
                          {"Choose bewtween 1 and 3. ", ""},
                      }),
                      "");
            // The bell comes from the sound's own thread, at any point of
            // the display, but always before the program has ended.
            const auto o = finish(pty);
            EXPECT_EQ(o.status, 0);
            EXPECT_EQ(std::count(o.out.begin(), o.out.end(), '\a'), 1);
        }
        const auto o = harness::run("tunemenu", dir, "1\n3\n", {{"SDL_AUDIODRIVER", "dummy"}});
        EXPECT_EQ(o.status, 0);
        EXPECT_OUTPUT(o.out, prompt + "s\n" + ending);
        EXPECT_EQ(o.err, "");
    }
}

// What the program says, once, when it has no audio device: one line on
// standard error; empty when `err` holds no such line. The line's count is
// in `lines`.
std::string no_device_line(const std::string& err, int& lines) {
    static const std::string lead = "tunemenu: no sound device: ";
    lines = 0;
    std::string line;
    for (auto at = err.find(lead); at != std::string::npos; at = err.find(lead, at + 1)) {
        ++lines;
        line = err.substr(at, err.find('\n', at) - at + 1);
    }
    return line;
}

TEST(tunemenu, WithoutAnAudioDeviceTheProgramSaysSoOnceAndCarriesOnSilently) {
    HARNESS_NEEDS_LINUX("a pseudo-terminal");
    // Each driver fails here in its own way (no sound card, no server, no
    // such device or driver). The audio libraries' own complaints stay off
    // standard error; the program says once why it has no device, at the
    // first choice that would play: not at choice 1, whose sound is
    // missing, but at choice 2. The sound is silence, in case a driver does
    // find a device. Without the SDL library (here one that does not load)
    // there is no device either, even where the disk driver would give one.
    // On a terminal the text waits for the device's answer, at most half a
    // second: where that comes at once here (no server, no such driver, no
    // library), the line is on the screen before the text, in its own row.
    struct Driver {
        const char* name;
        bool answers_at_once;
    };
    const Driver drivers[] = {
        {nullptr, false}, {"alsa", false},     {"pulseaudio", true},     {"sndio", false},
        {"dsp", false},   {"pipewire", false}, {"no-such-driver", true}, {"disk, no SDL library", true}};
    for (const auto& [driver, answers_at_once] : drivers) {
        SCOPED_TRACE(driver ? driver : "SDL's choice");
        harness::Dir dir;
        put(dir, {{"Vurko.wav", u8_wav(std::string(4410, char(128)))}, {"Simpson.txt", "s\n"}, {"Vurko.txt", "v\n"}});
        // No sound server but the missing one named here: a user's own is
        // never reached.
        harness::Env env = {{"AUDIODEV", "fileworks-no-such-device"},
                            {"PULSE_SERVER", "unix:" + (dir / "no-server").string()}};
        if (driver) env["SDL_AUDIODRIVER"] = driver;
        const bool no_library = driver && std::strchr(driver, ',');
        if (no_library) {
            fs::create_directory(dir / "lib");
            dir.write("lib/libSDL2-2.0.so.0", "no library\n");
            env = disk_audio(dir);
            env["LD_LIBRARY_PATH"] = (dir / "lib").string();
        }
        // sndio loses a little memory of ALSA's when it gives up; in a
        // sanitizer build that is not the program's leak.
        dir.write("leaks.supp", "leak:snd_output_stdio_attach\n");
        const char* lsan = std::getenv("LSAN_OPTIONS");
        env["LSAN_OPTIONS"] =
            std::string(lsan ? lsan : "") + ":print_suppressions=0:suppressions=" + (dir / "leaks.supp").string();

        // On a terminal: the line comes with the second choice, once. Both
        // come from the sound's own thread, before the display when the
        // answer comes in time. The bell rings before the first choice's
        // text: its start is over at once, and it said nothing.
        harness::Pty pty("tunemenu", dir, env);
        ASSERT_EQ(pty.answer({
                      {"Choose bewtween 1 and 3. ", "1\n"},
                      {"s\r\n", ""},
                      {"Choose bewtween 1 and 3. ", ""},
                  }),
                  "");
        const std::string& first = pty.shown();
        EXPECT_LT(first.find("\a"), first.find("s\r\n")) << harness::Screen(first).text();
        EXPECT_EQ(pty.shown().find("no sound device"), std::string::npos);
        pty.send("2\n");
        ASSERT_TRUE(pty.expect("v\r\n"));
        ASSERT_TRUE(pty.expect("Choose bewtween 1 and 3. "));
        ASSERT_TRUE(shows(pty, "tunemenu: no sound device: "));
        pty.send("2\n");
        ASSERT_TRUE(pty.expect("v\r\n"));
        ASSERT_TRUE(pty.expect("Choose bewtween 1 and 3. "));
        const auto t = finish(pty);
        EXPECT_EQ(t.status, 0);
        if (no_library) {
            EXPECT_FALSE(dir.exists("device.raw"));
        }
        if (answers_at_once) {
            // On the screen: the typed choice, the line (in as many rows as
            // it takes), then the text.
            const auto rows = harness::Screen(t.out).lines();
            const auto chosen = std::find(rows.begin(), rows.end(), "         Choose bewtween 1 and 3. 2");
            const auto text = std::find(chosen, rows.end(), "v");
            ASSERT_LT(text, rows.end()) << harness::Screen(t.out).text();
            std::string between;
            for (auto row = chosen + 1; row < text; ++row) {
                // A row the line wrapped out of is full: its blanks count.
                if (!between.empty()) between.resize(harness::Screen::columns * (row - chosen - 1), ' ');
                between += *row;
            }
            int count = 0;
            std::string said = no_device_line(t.out, count);
            said.erase(said.find_last_not_of("\r\n") + 1);
            EXPECT_EQ(between, said) << harness::Screen(t.out).text();
        }
        // The terminal shows the typed answers, the program's text and that
        // line, no more; the bell rang for the missing sound. (The key for
        // the pause may be echoed when it comes before the pause has turned
        // the echo off.)
        std::string shown = t.out;
        std::erase(shown, '\r');
        int lines = 0;
        const std::string line = no_device_line(shown, lines);
        EXPECT_EQ(lines, 1) << shown;
        EXPECT_GT(line.size(), std::string("tunemenu: no sound device: \n").size()) << "no reason given";
        if (const auto at = shown.find(line); at != std::string::npos) shown.erase(at, line.size());
        EXPECT_EQ(std::count(shown.begin(), shown.end(), '\a'), 1);
        std::erase(shown, '\a');
        if (const auto at = shown.rfind(". . . x"); at != std::string::npos) shown.erase(at + 6, 1);
        EXPECT_EQ(shown,
                  prompt + "1\ns\n" + prompt + "2\nv\n" + prompt + "2\nv\n" + prompt + "3\n" + credits + pause_text);

        // Through pipes: the same line on standard error, and nothing else,
        // unless the program ended before its sound was started at all.
        const auto o = harness::run("tunemenu", dir, "1\n2\n1\n2\n3\n", env);
        EXPECT_EQ(o.status, 0);
        EXPECT_OUTPUT(o.out, prompt + "s\n" + prompt + "v\n" + prompt + "s\n" + prompt + "v\n" + ending);
        if (!o.err.empty()) {
            EXPECT_EQ(o.err, line);
        }
    }
}

}  // namespace
