/*
 * Builds a tone run in stages. make_sinks comes first, since the later stages read names from both
 * sinks; make_peers then attaches the tone and the recorders, which rendering reads, and start
 * joins the sinks with the app's bridge.
 */
#include "tone_bridge.hpp"

#include "gui/app/audio/audio_bridges.hpp"
#include "gui/app/audio/audio_devices.hpp"

#include <chrono>
#include <thread>

namespace orvalis::test {

using namespace plat::audio::testing;

bool ToneBridge::make_sinks(const std::string &tag) {
    codec = std::make_unique<NullSink>("Codec_" + tag, rate, channels);
    speakers = std::make_unique<NullSink>("Enceintes_" + tag);
    return codec->ok() && speakers->ok();
}

bool ToneBridge::make_peers() {
    const auto listed = [&] {
        return find_audio_device(devices_of(plat::audio::Direction::Playback), speakers->description()).has_value();
    };
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // A new sink may reach the backend's list late, so it is polled every 10 ms for at most 10 s.
    while (!listed()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    tone = std::make_unique<TonePlayer>(codec->name(), 1000, 0.5f, false, int(rate));
    in = std::make_unique<Recorder>(codec->monitor(), false, int(rate));
    out = std::make_unique<Recorder>(speakers->monitor(), false);
    return tone->ok() && in->ok() && out->ok();
}

bool ToneBridge::rendering() const {
    return in->received() > 24000 && out->received() > 24000;
}

plat::Status ToneBridge::start() {
    app = std::make_unique<App>();
    app->audio.audio_input_device = "Monitor of " + codec->description();
    app->audio.audio_monitor_device = speakers->description();
    auto st = start_rx_bridge(*app);
    // Shares ownership of the counts, so they stay readable through this struct even after the
    // bridge is gone.
    if (st) counts = app->audio.rx_bridge->counts;
    return st;
}

} // namespace orvalis::test
