// tunemenu's sound started and ended at every point of its way: choices 1,
// 2 and 3 in quick succession with no waits, on each kind of audio device a
// user may have: SDL's dummy and disk drivers, a PulseAudio server and a
// PipeWire server with its PulseAudio service, each of the test's own,
// through SDL's pulseaudio driver, and ALSA's null device. The
// texts shown between the choices are of random length, so that the end
// comes before the first sound starts, while SDL loads or opens its device,
// while the first sound plays or the second takes its place. Every run must
// end with status 0, show what it should, say nothing on standard error and
// leave no sanitizer report (most useful under the asan preset).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "harness/pulse_server.hpp"
#include "stress/stress.hpp"

namespace {

using namespace stress;

const std::string prompt = "\n\t Choose bewtween 1 and 3. ";
const std::string ending = "\n\t Author : the fileworks project, tune menu \n\nPress any key to continue . . . \n";

std::string le32(std::uint32_t v) {
    return {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char((v >> 24) & 0xFF)};
}

// Half a second of 8-bit mono at 44100 Hz, at one level.
std::string wav(char level) {
    const std::string samples(22050, level);
    const std::string fmt =
        std::string("\x01\x00\x01\x00", 4) + le32(44100) + le32(44100) + std::string("\x01\x00\x08\x00", 4);
    const std::string body =
        "WAVEfmt " + le32(16) + fmt + "data" + le32(static_cast<std::uint32_t>(samples.size())) + samples;
    return "RIFF" + le32(static_cast<std::uint32_t>(body.size())) + body;
}

// From none to thirty thousand lines, as many of each order of size.
std::string text(Rng& rng, const char* name) {
    long lines = 3;
    for (int digits = static_cast<int>(rng.between(0, 4)); digits > 0; --digits) lines *= 10;
    lines = static_cast<long>(rng.between(0, lines));
    std::string out;
    for (long i = 0; i < lines; ++i) out += std::string(name) + " line " + std::to_string(i) + "\n";
    return out;
}

class QuickChoices : public ::testing::TestWithParam<std::string> {};

TEST_P(QuickChoices, EndAtAnyPointOfTheSound) {
    if (!built("tunemenu")) GTEST_SKIP() << "tunemenu is not built yet";
    const std::string& device = GetParam();
    std::optional<harness::PulseServer> server;
    harness::Env env;
    if (device == "pulseaudio" || device == "pipewire") {
        server.emplace(harness::PulseServer::kind(device));
        ASSERT_TRUE(server->ok()) << server->why();
        env = server->env();
    } else if (device == "alsa-null") {
        env = {{"SDL_AUDIODRIVER", "alsa"}, {"AUDIODEV", "null"}};
    } else {
        env = {{"SDL_AUDIODRIVER", device}, {"SDL_DISKAUDIOFILE", "/dev/null"}};
    }
    Rng rng(seed());
    const int n = runs(200);
    const auto only = only_case();
    for (int i = 0; i < n; ++i) {
        const std::string simpson = text(rng, "Simpson");
        const std::string vurko = text(rng, "Vurko");
        if (only && *only != i) continue;
        harness::Dir dir;
        dir.write("Menu.txt", "menu\n");
        dir.write("Simpson.txt", simpson);
        dir.write("Vurko.txt", vurko);
        dir.write("Simpsons.wav", wav(char(200)));
        dir.write("Vurko.wav", wav(char(60)));
        const auto o = harness::run("tunemenu", dir, "1\n2\n3\n", env, run_bound);
        std::string fault = check_end(o, true);
        if (fault.empty() && o.out != "menu\n" + prompt + simpson + prompt + vurko + prompt + ending)
            fault = "wrong output";
        if (fault.empty() && !o.err.empty()) fault = "standard error: " + escaped(o.err);
        if (!fault.empty()) {
            keep("tunemenu-sound-" + device + "-" + std::to_string(i), "1\n2\n3\n");
            FAIL() << "case " << i << " on " << device << " (Simpson.txt of "
                   << std::count(simpson.begin(), simpson.end(), '\n') << " lines, Vurko.txt of "
                   << std::count(vurko.begin(), vurko.end(), '\n') << "): " << fault
                   << "\n  repeat: FILEWORKS_STRESS_SEED=" << seed() << " FILEWORKS_STRESS_CASE=" << i;
        }
    }
    // No sound outlives its program on the server.
    if (server) {
        int left = server->streams();
        for (int wait = 0; left > 0 && wait < 1500; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            left = server->streams();
        }
        EXPECT_EQ(left, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(tunemenu, QuickChoices,
                         ::testing::Values("dummy", "disk", "pulseaudio", "pipewire", "alsa-null"),
                         [](const auto& info) {
                             std::string name = info.param;
                             std::erase(name, '-');
                             return name;
                         });

}  // namespace
