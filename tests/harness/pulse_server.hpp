// A sound server of a test's own that speaks PulseAudio's protocol, for the
// sound where users hear it: PulseAudio itself, or PipeWire with its
// PulseAudio service, as current desktops have it.
//
// It is started in a temporary directory of its own, which holds its
// runtime directory, sockets, configuration, state and logs, with a null
// sink (a sound card that plays into nothing, and whose monitor records what
// it played), and it is stopped when the object goes. Programs reach it only
// through the environment it hands out, so a user's own server is never
// touched. It runs as the user the tests run as: as root too, PulseAudio as
// `pulseaudio -n` with its modules on the command line, PipeWire with
// configuration files of its own, which load no device of the machine.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "harness/harness.hpp"

namespace harness {

class PulseServer {
public:
    enum class Kind {
        pulseaudio,  // pulseaudio
        // pipewire with pipewire-pulse, and wireplumber, the session manager
        // that links each stream to the sink: PipeWire links none by itself
        pipewire,
    };
    // The kind by its name ("pulseaudio", "pipewire"), as the tests name their
    // devices.
    static Kind kind(const std::string& name);

    explicit PulseServer(Kind kind = Kind::pulseaudio);
    ~PulseServer();
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    // False when the server could not be started (a program of it is not
    // installed, or it did not come up); why() says what happened.
    bool ok() const { return !servers_.empty(); }
    const std::string& why() const { return why_; }

    // What a program needs to play on this server: SDL's pulseaudio driver,
    // the server's socket, and the sanitizers told of a leak of SDL's own.
    Env env() const;

    // Records what the sink plays into `file`, as raw 32-bit float stereo
    // frames at 44100 Hz in this build's byte order (as the players play
    // them), from now until the server goes; returns once the
    // recording runs. The recording goes on through silence, at the pace of
    // playback.
    bool record(const std::filesystem::path& file);

    // The number of streams playing on the server now; -1 when it cannot be
    // asked.
    int streams() const;

private:
    bool start_pulseaudio();
    bool start_pipewire();
    // Starts one program of the server and waits until it is `ready`.
    bool start_server(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                      const std::string& log_name, const std::function<bool()>& ready);
    // What pactl prints when asked `args` of this server; nullopt when it fails.
    std::optional<std::string> pactl(const std::vector<std::string>& args) const;

    Dir dir_;
    std::string socket_;
    std::vector<pid_t> servers_;  // in the order started; stopped the other way round
    pid_t recorder_ = -1;
    std::string why_;
};

}  // namespace harness
