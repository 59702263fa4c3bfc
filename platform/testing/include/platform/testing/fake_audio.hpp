#pragma once
// A sound backend for tests: devices, defaults and failures are set by the
// test, and streams run no thread: the test feeds capture buffers and pulls
// playback buffers itself. Every backend call that touches a stream is logged
// in order ("build in <id>", "play out <id>", "pause in <id>", "drop out <id>").
#include "platform/audio.hpp"

#include <atomic>
#include <deque>
#include <string>
#include <vector>

namespace plat::audio::testing {

struct FakeDevice {
    Device device;
    StreamConfig config;
    std::string config_error; // non-empty: default_stream_config fails with it
    std::string build_error;  // non-empty: building a stream on it fails
    std::string play_error;   // non-empty: play fails
};

class FakeBackend;

class FakeStream final : public Stream {
public:
    FakeStream(FakeBackend &owner, std::string id, Direction dir, StreamConfig cfg, InputCallback in,
               OutputCallback out, ErrorCallback err, std::string play_error);
    ~FakeStream() override;
    Status play() override;
    Status pause() override;
    StreamStats stats() const override { return {underruns_.load(), 0}; }
    // Rates asked for are kept in order; a stream built without variable_rate refuses them.
    Status set_rate(uint32_t hz) override {
        if (!cfg_.timing.variable_rate) return make_error("flux à débit fixe");
        rates_.push_back(hz);
        return {};
    }
    // So are the buffers asked for; a capture refuses them.
    Status set_buffer(std::chrono::microseconds ahead) override {
        if (dir_ != Direction::Playback) return make_error("flux de capture");
        buffers_.push_back(ahead);
        return {};
    }
    std::optional<std::chrono::microseconds> latency() const override { return latency_; }
    const std::vector<uint32_t> &rates() const { return rates_; }
    const std::vector<std::chrono::microseconds> &buffers() const { return buffers_; }
    // What the server keeps ahead now: the last buffer asked for, else the one built with.
    std::chrono::microseconds buffer() const { return buffers_.empty() ? cfg_.timing.buffer : buffers_.back(); }
    // The server ran the playback dry: counted in stats().
    void underflow() { ++underruns_; }
    void set_latency(std::optional<std::chrono::microseconds> l) { latency_ = l; }

    // Capture: hands one buffer to the data callback (its format must be the stream's).
    template <class T> void feed(const std::vector<T> &samples) {
        if (auto *fn = std::get_if<InputFn<T>>(&in_)) (*fn)(std::span<const T>(samples));
    }
    // Playback: asks the data callback to fill n samples; what it filled,
    // the rest being the server's to ask for again.
    template <class T> std::vector<T> pull(size_t n) {
        std::vector<T> buf(n, T{});
        if (auto *fn = std::get_if<OutputFn<T>>(&out_)) buf.resize(std::min(n, (*fn)(std::span<T>(buf))));
        return buf;
    }
    void fail(const std::string &text) {
        if (err_) err_(text);
    }
    bool playing() const { return playing_; }
    const StreamConfig &config() const { return cfg_; }
    const std::string &id() const { return id_; }
    Direction direction() const { return dir_; }

private:
    FakeBackend &owner_;
    std::string id_;
    Direction dir_;
    StreamConfig cfg_;
    InputCallback in_;
    OutputCallback out_;
    ErrorCallback err_;
    std::string play_error_;
    bool playing_ = false;
    std::vector<uint32_t> rates_;
    std::vector<std::chrono::microseconds> buffers_;
    std::atomic<uint64_t> underruns_{0};
    std::optional<std::chrono::microseconds> latency_;
};

class FakeBackend final : public Backend {
public:
    // Adds a device with a description (adapter and detail optional) and returns it.
    FakeDevice &add(Direction dir, const std::string &id, const std::string &name,
                    std::optional<std::string> adapter = std::nullopt, std::optional<std::string> detail = std::nullopt,
                    StreamConfig cfg = {});
    // Adds a device whose description fails.
    FakeDevice &add_unnamed(Direction dir, const std::string &id);

    Result<std::vector<Device>> list_devices() override;
    std::optional<Device> default_device(Direction dir) override;
    Result<StreamConfig> default_stream_config(const Device &d, Direction dir) override;
    Result<std::unique_ptr<Stream>> build_input_stream(const Device &d, const StreamConfig &cfg, InputCallback data,
                                                       ErrorCallback error) override;
    Result<std::unique_ptr<Stream>> build_output_stream(const Device &d, const StreamConfig &cfg, OutputCallback data,
                                                        ErrorCallback error) override;

    // The live stream on a device, or nullptr.
    FakeStream *stream(Direction dir, const std::string &id) const;
    size_t live_streams() const { return live_.size(); }

    std::deque<FakeDevice> devices;  // references stay valid as devices are added
    std::string list_error;          // non-empty: list_devices fails with it
    std::string default_capture_id;  // empty: no default capture device
    std::string default_playback_id; // empty: no default playback device
    std::vector<std::string> log;
    size_t list_calls = 0;

private:
    friend class FakeStream;
    FakeDevice *find(const Device &d);
    std::vector<FakeStream *> live_;
};

} // namespace plat::audio::testing
