/*
 * Carries out the scripted backend: building a stream looks up its device, returns the failure set
 * there or gives the caller ownership of a new FakeStream. Each stream enters itself in the
 * backend's live_ list when constructed and leaves it when destroyed, so the list owns nothing and
 * the backend must outlive its streams. Builds and stream calls append to one shared log, which
 * shows their order across streams.
 */
#include "platform/testing/fake_audio.hpp"

#include <algorithm>

namespace plat::audio::testing {

namespace {
const char *tag(Direction d) {
    return d == Direction::Capture ? "in" : "out";
}
} // namespace

// play_error is the stream's own copy: changing the device's text later affects only streams built
// afterwards.
FakeStream::FakeStream(FakeBackend &owner, std::string id, Direction dir, StreamConfig cfg, InputCallback in,
                       OutputCallback out, ErrorCallback err, std::string play_error)
    : owner_(owner), id_(std::move(id)), dir_(dir), cfg_(cfg), in_(std::move(in)), out_(std::move(out)),
      err_(std::move(err)), play_error_(std::move(play_error)) {
    owner_.live_.push_back(this);
}

FakeStream::~FakeStream() {
    // Logged on destruction, so a test can see when the owner let the stream go.
    owner_.log.push_back(std::string("drop ") + tag(dir_) + " " + id_);
    auto &v = owner_.live_;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

Status FakeStream::play() {
    // Logged before the failure check: a refused play still appears in the log, while playing_
    // keeps its value.
    owner_.log.push_back(std::string("play ") + tag(dir_) + " " + id_);
    if (!play_error_.empty()) return make_error(play_error_);
    playing_ = true;
    return {};
}

Status FakeStream::pause() {
    owner_.log.push_back(std::string("pause ") + tag(dir_) + " " + id_);
    playing_ = false;
    return {};
}

// Ids are not checked for duplicates; with two devices of the same id and direction, lookups find
// the one added first. The returned reference lets the test set failures afterwards.
FakeDevice &FakeBackend::add(Direction dir, const std::string &id, const std::string &name,
                             std::optional<std::string> adapter, std::optional<std::string> detail, StreamConfig cfg) {
    FakeDevice d;
    d.device.id = id;
    d.device.direction = dir;
    // The description takes detail before adapter, the reverse of this method's parameters.
    d.device.description = DeviceDescription{name, std::move(detail), std::move(adapter)};
    d.config = cfg;
    devices.push_back(std::move(d));
    return devices.back();
}

FakeDevice &FakeBackend::add_unnamed(Direction dir, const std::string &id) {
    FakeDevice d;
    d.device.id = id;
    d.device.direction = dir;
    devices.push_back(std::move(d));
    return devices.back();
}

Result<std::vector<Device>> FakeBackend::list_devices() {
    // Counts failed listings as well.
    ++list_calls;
    if (!list_error.empty()) return make_error(list_error);
    std::vector<Device> out;
    for (const auto &d : devices)
        out.push_back(d.device);
    return out;
}

std::optional<Device> FakeBackend::default_device(Direction dir) {
    const std::string &want = dir == Direction::Capture ? default_capture_id : default_playback_id;
    // Direction must match too, as a capture and a playback device may share an id. An id that
    // matches no device gives no default.
    for (const auto &d : devices)
        if (d.device.direction == dir && d.device.id == want) return d.device;
    return std::nullopt;
}

FakeDevice *FakeBackend::find(const Device &d) {
    for (auto &x : devices)
        if (x.device.id == d.id && x.device.direction == d.direction) return &x;
    return nullptr;
}

// An unknown device is reported first, then a wrong direction, then the scripted error. The lookup
// uses the device's own direction, so dir needs its own check.
Result<StreamConfig> FakeBackend::default_stream_config(const Device &d, Direction dir) {
    FakeDevice *f = find(d);
    if (!f) return make_error("périphérique introuvable : " + d.id);
    if (d.direction != dir) return make_error("mauvais sens");
    if (!f->config_error.empty()) return make_error(f->config_error);
    return f->config;
}

Result<std::unique_ptr<Stream>> FakeBackend::build_input_stream(const Device &d, const StreamConfig &cfg,
                                                                InputCallback data, ErrorCallback error) {
    // Attempts are logged before any check, so failed builds show up too.
    log.push_back("build in " + d.id);
    FakeDevice *f = find(d);
    if (!f) return make_error("périphérique introuvable : " + d.id);
    if (!f->build_error.empty()) return make_error(f->build_error);
    // The stream runs with the caller's cfg, not the device's default one, and gets an empty
    // callback for the direction it does not serve.
    return std::unique_ptr<Stream>(std::make_unique<FakeStream>(*this, d.id, Direction::Capture, cfg, std::move(data),
                                                                OutputCallback{}, std::move(error), f->play_error));
}

Result<std::unique_ptr<Stream>> FakeBackend::build_output_stream(const Device &d, const StreamConfig &cfg,
                                                                 OutputCallback data, ErrorCallback error) {
    log.push_back("build out " + d.id);
    FakeDevice *f = find(d);
    if (!f) return make_error("périphérique introuvable : " + d.id);
    if (!f->build_error.empty()) return make_error(f->build_error);
    return std::unique_ptr<Stream>(std::make_unique<FakeStream>(*this, d.id, Direction::Playback, cfg, InputCallback{},
                                                                std::move(data), std::move(error), f->play_error));
}

// With several streams open on one device, the one built first is returned. The pointer is
// borrowed and dangles once the stream's owner destroys it.
FakeStream *FakeBackend::stream(Direction dir, const std::string &id) const {
    for (auto *s : live_)
        if (s->direction() == dir && s->id() == id) return s;
    return nullptr;
}

} // namespace plat::audio::testing
