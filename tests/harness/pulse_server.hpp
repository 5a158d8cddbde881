// A PulseAudio server of a test's own, for the sound where users hear it.
//
// It is started in a temporary directory of its own, which holds its
// runtime directory, socket, state and log, with a null sink (a sound card
// that plays into nothing, and whose monitor records what it played), and
// it is stopped when the object goes. Programs reach it only through the
// environment it hands out, so a user's own server is never touched. It
// runs as the user the tests run as: as root too, as `pulseaudio -n` with
// its modules on the command line.
#pragma once

#include <filesystem>
#include <string>

#include <sys/types.h>

#include "harness/harness.hpp"

namespace harness {

class PulseServer {
public:
    PulseServer();
    ~PulseServer();
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    // False when the server could not be started (pulseaudio is not
    // installed, or it did not come up); why() says what happened.
    bool ok() const { return server_ > 0; }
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
    Dir dir_;
    std::string socket_;
    pid_t server_ = -1;
    pid_t recorder_ = -1;
    std::string why_;
};

}  // namespace harness
