#pragma once
// An RX bridge under a steady tone on the sound server, for the long runs of
// the tests and the benchmarks: a codec null sink at its own rate and
// channel count, 48 kHz stereo speakers of its own, a tone player into the
// codec (silent until switched on), and recorders on both monitors that
// watch the tone as it comes.
#include "gui/app/app.hpp"
#include "gui/app/audio/sample_queue.hpp"
#include "platform/result.hpp"
#include "platform/testing/pulse_peers.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace orvalis::test {

struct ToneBridge {
    ToneBridge(const char *w, uint32_t r, int c) : what(w), rate(r), channels(c) {}
    const char *what;
    uint32_t rate;
    int channels;
    std::unique_ptr<plat::audio::testing::NullSink> codec, speakers;
    std::unique_ptr<plat::audio::testing::TonePlayer> tone;
    std::unique_ptr<plat::audio::testing::Recorder> in, out;
    std::unique_ptr<App> app;
    std::shared_ptr<BridgeCounts> counts;

    // The codec and the speakers, named "Codec_<tag>" and "Enceintes_<tag>".
    bool make_sinks(const std::string &tag);
    // Once the sound backend lists the speakers: the tone and the recorders.
    bool make_peers();
    // Both monitors brought half a second: a new null sink renders nothing
    // until its first long block has passed.
    bool rendering() const;
    // The desk's RX bridge from the codec's monitor to the speakers.
    plat::Status start();
};

} // namespace orvalis::test
