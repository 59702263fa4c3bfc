#pragma once
// The keyer's playback: an output stream on a playback device and the queue
// it plays from. Appending a decoder starts its sound at once; dropping the
// playback silences the device at once and releases it.
#include "gui/keyer/audio_file.hpp"
#include "platform/audio.hpp"
#include "platform/clock.hpp"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace orvalis {

struct KeyerPlayback {
    struct Queue {
        std::mutex m;
        std::unique_ptr<AudioDecoder> current;
        float volume = 1.0f;
        std::atomic<bool> ended{false}; // the stream has been given the sample's last samples
    };
    // What the stream reported when it failed (its device gone), from its own thread.
    struct Fault {
        mutable std::mutex m;
        std::optional<std::string> text;
    };

    uint32_t rate() const { return config.sample_rate; }
    uint16_t channels() const { return config.channels; }
    // Plays the decoder from its start, in place of what played before.
    void append(std::unique_ptr<AudioDecoder> decoder);
    // The server's words once the stream has failed: it plays no more.
    std::optional<std::string> failure() const;
    // The stream has been given the whole sample; it may still hold some.
    bool ended() const { return queue->ended.load(); }
    // How long the stream holds what it is given, when the server has told.
    std::optional<std::chrono::microseconds> latency() const { return stream->latency(); }

    plat::audio::StreamConfig config;
    std::optional<double> sample_seconds;  // the playing time the appended file tells
    std::optional<plat::Instant> tail_end; // when what the stream held of the sample's end has played
    std::shared_ptr<Queue> queue;
    std::shared_ptr<Fault> fault = std::make_shared<Fault>();
    std::unique_ptr<plat::audio::Stream> stream; // released first, with the device
    ~KeyerPlayback() { stream.reset(); }
};

// An output on the device, or on the system's default output without one;
// the device's own format, or 48 kHz stereo float when that cannot open.
plat::Result<std::shared_ptr<KeyerPlayback>> open_keyer_output(const std::optional<plat::audio::Device> &device);

} // namespace orvalis
