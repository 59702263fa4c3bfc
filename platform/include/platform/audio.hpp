#pragma once
// Sound devices and streams. The desk talks to one process-wide Backend: the
// sound server's (PulseAudio, or PipeWire through its PulseAudio service)
// unless a test installs another. Nothing here throws; failures are values
// carrying the server's own text.
#include "platform/result.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace plat::audio {

enum class Direction : uint8_t { Capture, Playback };
enum class SampleFormat : uint8_t { F32, I16, U16, Other };

// What the backend reports of a device: the name the system's sound settings
// show, and optional texts that tell equal names apart.
struct DeviceDescription {
    std::string name;
    std::optional<std::string> detail;
    std::optional<std::string> adapter;
};

// One device of one direction, as listed by the backend.
struct Device {
    std::string id; // the backend's own key (the server's device name)
    Direction direction = Direction::Playback;
    std::optional<DeviceDescription> description; // none: the device has no name
};

// The device's direction.
inline Direction device_data_flow(const Device &d) {
    return d.direction;
}
// Its description; a failure when the device has no name.
Result<DeviceDescription> device_name(const Device &d);
// The bare name, with the same failure.
Result<std::string> device_name_copy(const Device &d);

// What a stream asks of the server for its buffering. Playback: how much
// the server keeps queued ahead of the device and how much it asks for at a
// time; capture: how much it hands over at a time (request unused).
struct StreamTiming {
    std::chrono::microseconds buffer{40'000};
    std::chrono::microseconds request{20'000};
    bool variable_rate = false; // playback: set_rate may nudge it while it plays
};

struct StreamConfig {
    StreamConfig() = default;
    StreamConfig(uint16_t c, uint32_t rate, SampleFormat f) : channels(c), sample_rate(rate), format(f) {}
    uint16_t channels = 2;
    uint32_t sample_rate = 48000;
    SampleFormat format = SampleFormat::F32;
    StreamTiming timing;
};

// Data callbacks get interleaved samples in the stream's format and run on
// the stream's own thread: capture callbacks read a buffer; playback ones
// fill theirs from its start and return how many samples they filled. What
// a playback leaves unfilled is not played: the server asks for it again
// soon, playing what it still holds meanwhile.
template <class T> using InputFn = std::function<void(std::span<const T>)>;
template <class T> using OutputFn = std::function<size_t(std::span<T>)>;
using InputCallback = std::variant<InputFn<float>, InputFn<int16_t>, InputFn<uint16_t>>;
using OutputCallback = std::variant<OutputFn<float>, OutputFn<int16_t>, OutputFn<uint16_t>>;
// Called on the stream's thread with the server's text when the stream fails.
using ErrorCallback = std::function<void(const std::string &)>;

// Counts the server reported while the stream ran.
struct StreamStats {
    uint64_t underruns = 0;
    uint64_t overruns = 0;
};

// A built stream starts paused. Destroying it stops it, waits for its thread
// to end and releases both callbacks with what they own.
class Stream {
public:
    virtual ~Stream() = default;
    virtual Status play() = 0;
    virtual Status pause() = 0;
    virtual StreamStats stats() const = 0;
    // A playback built with variable_rate: takes its samples at `hz` from now
    // on, the server converting to the device's own rate. Callable from any
    // thread, its own data callback included; never waits for the server.
    virtual Status set_rate(uint32_t hz) = 0;
    // A playback: keeps `ahead` queued at the server from now on (the
    // buffer of its StreamTiming), asked for as much at a time as it was
    // built with. Callable from any thread, its own data callback included;
    // never waits for the server.
    virtual Status set_buffer(std::chrono::microseconds ahead) = 0;
    // Playback: how long a sample given now waits before the device plays
    // it; capture: how long a sample waited before it was handed over. None
    // while the server has not told it yet.
    virtual std::optional<std::chrono::microseconds> latency() const = 0;
};

class Backend {
public:
    virtual ~Backend() = default;
    // Every device of both directions in the server's order.
    virtual Result<std::vector<Device>> list_devices() = 0;
    virtual std::optional<Device> default_device(Direction dir) = 0;
    // The device's own channel count (at most two), rate and format; a
    // failure when the device is not of that direction or is gone.
    virtual Result<StreamConfig> default_stream_config(const Device &d, Direction dir) = 0;
    virtual Result<std::unique_ptr<Stream>> build_input_stream(const Device &d, const StreamConfig &cfg,
                                                               InputCallback data, ErrorCallback error) = 0;
    virtual Result<std::unique_ptr<Stream>> build_output_stream(const Device &d, const StreamConfig &cfg,
                                                                OutputCallback data, ErrorCallback error) = 0;
};

// The process-wide backend (the sound server's until replaced).
Backend &backend();
// Replaces it; nullptr puts the sound server's back. GUI thread only.
void set_backend(std::shared_ptr<Backend> b);

// The sound server's backend. Its device list is read again only after the
// server has reported a change, so listing costs nothing in between.
std::shared_ptr<Backend> make_pulse_backend();

// Index of the variant alternative a format takes; none for Other.
std::optional<size_t> format_index(SampleFormat f);

} // namespace plat::audio
