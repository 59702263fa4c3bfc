#pragma once
// RX and TX audio bridges between the radio's USB codec and the PC's devices.
#include "platform/audio.hpp"
#include "platform/clock.hpp"
#include "platform/result.hpp"

#include <memory>
#include <optional>

namespace orvalis {

struct App;
class SampleQueue;
struct BridgeCounts;
struct RateKnob;

// A running bridge: a capture stream and a playback stream joined by the
// bounded sample queue that their callbacks hold. Released playback first,
// so that a capture waiting for room is woken.
struct AudioBridge {
    AudioBridge(std::unique_ptr<plat::audio::Stream> capture, std::unique_ptr<plat::audio::Stream> playback)
        : capture_stream(std::move(capture)), playback_stream(std::move(playback)) {}
    ~AudioBridge();
    AudioBridge(const AudioBridge &) = delete;
    AudioBridge &operator=(const AudioBridge &) = delete;

    std::unique_ptr<plat::audio::Stream> capture_stream;
    std::unique_ptr<plat::audio::Stream> playback_stream;
    std::shared_ptr<SampleQueue> queue;   // the one both callbacks hold
    std::shared_ptr<BridgeCounts> counts; // what the callbacks did
    std::shared_ptr<RateKnob> knob;       // where the playback's rate is nudged
};

// RX: the radio's capture to the PC speakers; TX: the PC microphone to the
// radio's playback. Both streams run at the capture device's rate and channel
// count, each in its own device's sample format; the playback keeps a
// cushion in the queue and its rate follows the two devices' clocks; what it
// keeps ahead at the server and the cushion grow when a busy machine runs
// them dry and come back down after quiet minutes. A failure carries the
// text the desk prints and leaves the App unchanged; a success replaces any
// bridge of that direction. These wait for the sound server: the frame loop
// uses the calls below, which never do.
plat::Status start_rx_bridge(App &app);
plat::Status start_tx_bridge(App &app);

// The starts, releases and waits that follow go through
// desk_services().run_audio_job, which the desk runs on a thread of its own.
// Starts the RX bridge as the configuration window's switch does: it takes
// its place once started; a failure is dropped without a word.
void begin_rx_bridge(App &app);
// Takes the bridge out of the App and releases it, with the "désactivé" line;
// nothing at all without a bridge. A start in flight is dropped when it ends.
void stop_rx_bridge(App &app);
void stop_tx_bridge(App &app);

// Starts or stops each bridge so that it runs exactly while its condition
// holds. A failed start is printed once until its text changes or a start
// succeeds, and tried again a second later at the soonest. Returns when the
// frame should look again (a start in flight or a retry due), if it should.
std::optional<plat::Duration> update_audio_bridges(App &app);

inline constexpr const char *kAudioThreadRegistered =
    "Windows MMCSS: Thread associe a la classe \"Pro Audio\" avec succes.";
inline constexpr const char *kAudioThreadRefused = "Windows MMCSS: Echec de l'association (avrt.dll). Erreur: ";
inline constexpr const char *kAudioThreadReleased = "Windows MMCSS: Thread libere et sorti du mode multimedial.";

// Raises the calling stream thread for audio (desk_services().raise_audio_thread)
// and prints how it went; true when raised.
bool enable_mmcss_pro_audio();

} // namespace orvalis
