#pragma once
// What the bridges' long benchmarks share: the desk's lines as a benchmark
// wants them, and a run on each sound server there is.
#include "gui/app/desk_services.hpp"
#include "platform/sys.hpp"
#include "platform/testing/pulse_peers.hpp"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace bench {

template <class P> bool wait_until(P pred, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pred();
}

// Notices dropped, errors on standard error, stream threads raised as the
// desk raises them where it has the rights.
inline void bridge_desk_services() {
    auto &s = orvalis::desk_services();
    s.notice = [](std::string_view) {};
    s.error_line = [](std::string_view l) { std::fprintf(stderr, "%.*s\n", int(l.size()), l.data()); };
    s.raise_audio_thread = [] { return plat::raise_current_thread_for_audio(); };
}

// run(server name) on a PulseAudio daemon of the benchmark's own and, where
// it is installed, on PipeWire with its PulseAudio service (headless, in a
// runtime folder and a D-Bus session of its own), as `which` says (pulse,
// pipewire or both); each made the process's server while it runs. Returns
// how many could not be set up.
template <class Run> int on_sound_servers(const std::string &which, Run run) {
    using namespace plat::audio::testing;
    int failed = 0;
    if (which == "both" || which == "pulse") {
        PrivateSoundServer server;
        if (!server.ok() || !run("PulseAudio")) {
            std::fprintf(stderr, "PulseAudio: not set up\n");
            ++failed;
        }
    }
    if (which == "both" || which == "pipewire") {
        if (!PrivatePipeWire::installed()) {
            std::printf("PipeWire: not installed (pipewire, pipewire-pulse, wireplumber)\n");
        } else {
            PrivatePipeWire server;
            if (!server.ok() || !run("PipeWire (PulseAudio service)")) {
                std::fprintf(stderr, "PipeWire: not set up\n");
                ++failed;
            }
        }
    }
    return failed;
}

} // namespace bench
