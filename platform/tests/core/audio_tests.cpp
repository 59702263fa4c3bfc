// The sound server's backend against the shared PulseAudio daemon: the lists
// follow the server (pactl), streams carry a tone end to end, and a device
// that goes fails its stream through the error callback. A private server
// of a test's own gives the process its server back when it goes.
#include "platform/audio.hpp"
#include "platform/sys.hpp"
#include "platform/testing/pulse_peers.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using namespace plat::audio;
using namespace plat::audio::testing;

// The condition is tried once more after the deadline, so a change during the last sleep still
// counts, and even a zero limit tests it once.
template <class P> bool eventually(P pred, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return pred();
}

class PulseBackendTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test goes on without a
    // server.
    void SetUp() override { ASSERT_TRUE(sound_server_up()) << "no sound server (XDG_RUNTIME_DIR?)"; }

    // A failed listing looks like an empty one, which makes a polling caller simply try again. The
    // backend's order is kept, as it is compared with pactl's.
    std::vector<std::string> ids(Direction dir) {
        std::vector<std::string> out;
        auto all = be->list_devices();
        if (all)
            for (const auto &d : *all)
                if (d.direction == dir) out.push_back(d.id);
        return out;
    }
    // A device without a description is left out, which makes the list shorter than pactl's and so
    // shows up in the comparison.
    std::vector<std::string> names(Direction dir) {
        std::vector<std::string> out;
        auto all = be->list_devices();
        if (all)
            for (const auto &d : *all)
                if (d.direction == dir && d.description) out.push_back(d.description->name);
        return out;
    }
    // Hands out a copy, which stays usable after the list is gone. Callers that dereference the
    // result directly first wait until the device is listed.
    std::optional<Device> device(Direction dir, const std::string &id) {
        auto all = be->list_devices();
        if (all)
            for (const auto &d : *all)
                if (d.direction == dir && d.id == id) return d;
        return std::nullopt;
    }

    std::shared_ptr<Backend> be = make_pulse_backend();
};

TEST_F(PulseBackendTest, ListsFollowTheServer) {
    // Other tests may load sinks meanwhile: compare once both sides agree.
    EXPECT_TRUE(eventually([&] {
        // Whole vectors are compared, so order and duplicates count as well as names. The four
        // pairs must agree within a single try.
        return ids(Direction::Playback) == pactl_short_names("sinks") &&
               ids(Direction::Capture) == pactl_short_names("sources") &&
               names(Direction::Playback) == pactl_descriptions("sinks") &&
               names(Direction::Capture) == pactl_descriptions("sources");
    }));

    // The name has an underscore because it goes unquoted into the sink's property list, where a
    // space would end the value.
    NullSink sink("Banc_Essai");
    ASSERT_TRUE(sink.ok());
    EXPECT_TRUE(eventually([&] { return device(Direction::Playback, sink.name()).has_value(); }));
    const auto mon = device(Direction::Capture, sink.monitor());
    // Must be fatal, since the next line dereferences the result.
    ASSERT_TRUE(mon);
    EXPECT_EQ(device_name_copy(*mon).value(), "Monitor of Banc_Essai");
    EXPECT_EQ(device(Direction::Playback, sink.name())->description->name, "Banc_Essai");
    ASSERT_TRUE(sink.unload());
    // The return of unload() only says that pactl succeeded; this checks that the backend's own
    // list drops the sink too.
    EXPECT_TRUE(eventually([&] { return !device(Direction::Playback, sink.name()).has_value(); }));
}

TEST_F(PulseBackendTest, DefaultsAndDeviceConfigs) {
    auto r = plat::run_process({"pactl", "get-default-sink"});
    ASSERT_TRUE(r && r->exit_code == 0);
    // pactl ends the name with a newline, which must go before the comparison. Without one, find
    // returns npos and the whole output is kept.
    std::string want = r->out.substr(0, r->out.find('\n'));
    const auto def = be->default_device(Direction::Playback);
    ASSERT_TRUE(def);
    EXPECT_EQ(def->id, want);

    // Rates and channel counts other than 48000 Hz stereo, so that a fixed answer from the backend
    // cannot pass.
    NullSink mono("Mono_Float", 22050, 1);
    NullSink six("Six_Canaux", 96000, 6);
    ASSERT_TRUE(mono.ok() && six.ok());
    // Waiting for the second sink is enough: the first was loaded before it, as each constructor
    // waits for pactl to finish.
    ASSERT_TRUE(eventually([&] { return device(Direction::Playback, six.name()).has_value(); }));
    const auto m = be->default_stream_config(*device(Direction::Playback, mono.name()), Direction::Playback);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->channels, 1);
    EXPECT_EQ(m->sample_rate, 22050u);
    EXPECT_EQ(m->format, SampleFormat::I16); // null sinks hold s16le
    // The six channels are capped while the rate of 96000 passes through unchanged, so the two
    // values are checked apart.
    const auto s = be->default_stream_config(*device(Direction::Capture, six.monitor()), Direction::Capture);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->channels, 2); // at most two
    EXPECT_EQ(s->sample_rate, 96000u);
    // A sink asked for a capture configuration must be refused, not answered with its playback
    // one.
    EXPECT_FALSE(be->default_stream_config(*device(Direction::Playback, six.name()), Direction::Capture));
}

// Plays a 1 kHz tone through an output stream of the backend and records the
// sink's monitor through an input stream of it.
TEST_F(PulseBackendTest, StreamsCarryATone) {
    NullSink sink("Boucle_Essai");
    ASSERT_TRUE(sink.ok());
    ASSERT_TRUE(eventually([&] { return device(Direction::Capture, sink.monitor()).has_value(); }));
    const Device out_dev = *device(Direction::Playback, sink.name());
    const Device in_dev = *device(Direction::Capture, sink.monitor());

    // Lives outside the callback so that the sine goes on smoothly from one buffer to the next. It
    // is declared before the stream, which is therefore destroyed first and never calls into a
    // dead variable.
    std::atomic<double> phase{0};
    const StreamConfig out_cfg{1, 48000, SampleFormat::F32};
    auto out = be->build_output_stream(out_dev, out_cfg, OutputFn<float>([&](std::span<float> buf) {
                                           double p = phase;
                                           for (float &v : buf) {
                                               v = 0.5f * float(std::sin(p));
                                               // At 48000 Hz one period of 1 kHz is 48 samples.
                                               p += 2 * M_PI * 1000.0 / 48000.0;
                                           }
                                           phase = std::fmod(p, 2 * M_PI);
                                           return buf.size();
                                       }),
                                       nullptr);
    ASSERT_TRUE(out) << out.error().text;

    // The input callback appends while the test polls, so both take this lock. Like the buffer it
    // guards, it is declared before the input stream and outlives it.
    std::mutex m;
    std::vector<int16_t> got;
    const auto in_cfg = be->default_stream_config(in_dev, Direction::Capture);
    ASSERT_TRUE(in_cfg);
    // The callback below takes int16_t and a build with a mismatched format is refused, so the
    // format is settled first.
    ASSERT_EQ(in_cfg->format, SampleFormat::I16);
    auto in = be->build_input_stream(in_dev, *in_cfg, InputFn<int16_t>([&](std::span<const int16_t> buf) {
                                         std::lock_guard lk(m);
                                         got.insert(got.end(), buf.begin(), buf.end());
                                     }),
                                     nullptr);
    ASSERT_TRUE(in) << in.error().text;
    // Capture starts before playback, so the recording is already running when the tone arrives.
    ASSERT_TRUE((*in)->play());
    ASSERT_TRUE((*out)->play());
    const auto playing_since = std::chrono::steady_clock::now();

    const size_t ch = in_cfg->channels;
    const double rate = in_cfg->sample_rate;
    EXPECT_TRUE(eventually([&] {
        std::lock_guard lk(m);
        // Looks at the newest 0.2 s only, so silence from before the tone drops out as polling
        // goes on. At 48000 Hz that is 9600 frames, each of ch samples.
        const size_t frames = size_t(0.2 * rate);
        if (got.size() < frames * ch) return false;
        std::vector<float> left;
        // Samples are interleaved; stepping by ch takes one channel, as both together would
        // distort the measured frequency.
        for (size_t i = got.size() - frames * ch; i < got.size(); i += ch)
            left.push_back(float(got[i]) / 32767.0f);
        // A sine with peak 0.5 has an rms of 0.5 / sqrt(2), about 0.354.
        return is_tone(analyse_tone(left, rate), 1000, 0.5 / std::sqrt(2.0));
    }));
    // A busy machine can starve the 40 ms buffer now and then; a stream that
    // runs dry all the time is a fault.
    const auto played = std::chrono::steady_clock::now() - playing_since;
    // The division drops fractions: after 1.1 s it gives 4, so five underruns are allowed.
    EXPECT_LE((*out)->stats().underruns, 1 + uint64_t(played / std::chrono::milliseconds(250)));
    EXPECT_TRUE((*out)->pause());
    EXPECT_TRUE((*in)->pause());
}

TEST_F(PulseBackendTest, AStalledFeedIsCountedAsAnUnderrun) {
    NullSink sink("Trou_Essai");
    ASSERT_TRUE(sink.ok());
    ASSERT_TRUE(eventually([&] { return device(Direction::Playback, sink.name()).has_value(); }));
    std::atomic<int> calls{0};
    auto out = be->build_output_stream(*device(Direction::Playback, sink.name()), {1, 48000, SampleFormat::F32},
                                       OutputFn<float>([&](std::span<float> b) {
                                           // The level is of no interest here, only the timing:
                                           // the tenth call alone is held up, the others return a
                                           // full buffer at once.
                                           std::fill(b.begin(), b.end(), 0.25f);
                                           // once playing, one refill far later than the buffer lasts
                                           if (++calls == 10)
                                               std::this_thread::sleep_for(std::chrono::milliseconds(400));
                                           return b.size();
                                       }),
                                       nullptr);
    ASSERT_TRUE(out) << out.error().text;
    ASSERT_TRUE((*out)->play());
    // Polled because the stall happens on a later refill, some time after play() has returned.
    EXPECT_TRUE(eventually([&] { return (*out)->stats().underruns >= 1; }));
    EXPECT_TRUE((*out)->pause());
}

// A playback that fills half of each buffer it is given plays a whole tone:
// the server asks again for the rest. One that fills nothing until the
// server has run dry is offered its buffer again, and its tone comes back.
TEST_F(PulseBackendTest, WhatAPlaybackLeavesUnfilledIsAskedForAgain) {
    NullSink sink("Reste_Essai");
    ASSERT_TRUE(sink.ok());
    ASSERT_TRUE(eventually([&] { return device(Direction::Playback, sink.name()).has_value(); }));
    // Atomic because the test flips it while the stream's callback reads it.
    std::atomic<bool> hold{false};
    double phase = 0; // the stream's thread alone
    StreamConfig cfg{1, 48000, SampleFormat::F32};
    cfg.timing = {std::chrono::milliseconds(30), std::chrono::milliseconds(10), false};
    auto out = be->build_output_stream(*device(Direction::Playback, sink.name()), cfg,
                                       OutputFn<float>([&](std::span<float> b) -> size_t {
                                           if (hold) return 0;
                                           // Rounded up so that a buffer of one sample still gets
                                           // one: 480 gives 240, 1 gives 1. Zero is left to mean
                                           // that nothing was filled.
                                           const size_t n = (b.size() + 1) / 2;
                                           for (float &v : b.first(n)) {
                                               v = 0.5f * float(std::sin(phase));
                                               // Advances only for samples really delivered, so the
                                               // halves join into one unbroken sine if the
                                               // remainder is asked for.
                                               phase = std::fmod(phase + 2 * M_PI * 1000.0 / 48000.0, 2 * M_PI);
                                           }
                                           return n;
                                       }),
                                       nullptr);
    ASSERT_TRUE(out) << out.error().text;
    // Records through parec rather than the backend, so what is heard does not depend on the code
    // under test.
    Recorder rec(sink.monitor());
    ASSERT_TRUE(rec.ok());
    ASSERT_TRUE((*out)->play());
    const double rms = 0.5 / std::sqrt(2.0);
    // Shows that half-filled buffers still make a full tone: gaps left in place would upset the
    // level or the frequency.
    EXPECT_TRUE(rec.wait_for_tone(1000, rms, 10s));
    hold = true;
    // The hold is lifted only after an underrun has been counted, so the server has really run dry
    // by then.
    EXPECT_TRUE(eventually([&] { return (*out)->stats().underruns >= 1; }));
    // Needs 0.2 s of quiet, so a tone found afterwards cannot be a remnant of the first one.
    EXPECT_TRUE(rec.wait_for_silence(10s));
    hold = false;
    EXPECT_TRUE(rec.wait_for_tone(1000, rms, 10s)) << "the playback was not asked again";
    EXPECT_TRUE((*out)->pause());
}

TEST_F(PulseBackendTest, UnpluggedDeviceFailsItsStreams) {
    NullSink sink("Debranche");
    ASSERT_TRUE(sink.ok());
    ASSERT_TRUE(eventually([&] { return device(Direction::Capture, sink.monitor()).has_value(); }));
    std::mutex m;
    std::vector<std::string> errors;
    // Shared by both streams, whose errors may come at the same time, hence the lock.
    auto note = [&](const std::string &e) {
        std::lock_guard lk(m);
        errors.push_back(e);
    };
    auto out =
        be->build_output_stream(*device(Direction::Playback, sink.name()), {2, 48000, SampleFormat::F32},
                                OutputFn<float>([](std::span<float> b) {
                                    std::fill(b.begin(), b.end(), 0.f);
                                    return b.size();
                                }),
                                note);
    auto in = be->build_input_stream(*device(Direction::Capture, sink.monitor()), {2, 48000, SampleFormat::F32},
                                     InputFn<float>([](std::span<const float>) {}), note);
    ASSERT_TRUE(out && in);
    ASSERT_TRUE((*out)->play() && (*in)->play());
    // Unloading the sink takes its monitor along, so this one step removes the device of both
    // streams.
    ASSERT_TRUE(sink.unload());
    EXPECT_TRUE(eventually([&] {
        std::lock_guard lk(m);
        // One report from each stream; a stream that failed silently would leave the count at one
        // until the limit.
        return errors.size() == 2;
    }));
    for (const auto &e : errors)
        EXPECT_FALSE(e.empty());
    EXPECT_FALSE((*out)->play()); // a failed stream refuses, it does not crash
    // Destroys both streams while their device is already gone, which must work as well.
    out->reset();
    in->reset();
}

TEST_F(PulseBackendTest, RefusedBuilds) {
    NullSink sink("Refus");
    ASSERT_TRUE(sink.ok());
    ASSERT_TRUE(eventually([&] { return device(Direction::Playback, sink.name()).has_value(); }));
    const Device dev = *device(Direction::Playback, sink.name());
    // Leaves the buffer untouched, which does not matter as the builds that use it are expected to
    // fail.
    auto silent = OutputFn<float>([](std::span<float> b) { return b.size(); });
    // A callback of another format than the stream's, a format the server
    // lacks, a device of the other direction, and a device that has gone.
    EXPECT_FALSE(be->build_output_stream(dev, {2, 48000, SampleFormat::I16}, silent, nullptr));
    // Callback and configuration agree here, unlike in the case above, so the sample format alone
    // is the reason for refusal.
    EXPECT_FALSE(be->build_output_stream(dev, {2, 48000, SampleFormat::U16},
                                         OutputFn<uint16_t>([](std::span<uint16_t> b) { return b.size(); }), nullptr));
    // The device is a sink, so its id names nothing that can be recorded from.
    EXPECT_FALSE(be->build_input_stream(dev, {2, 48000, SampleFormat::F32},
                                        InputFn<float>([](std::span<const float>) {}), nullptr));
    Device gone = dev;
    // Everything but the id is taken from a device that exists, so the missing sink is what fails
    // the build. The error must carry a text as well.
    gone.id = "i18t_absent_sink";
    auto r = be->build_output_stream(gone, {2, 48000, SampleFormat::F32}, silent, nullptr);
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().text.empty());
}

// A server of a test's own reaches the test while it lives; then the
// process has the server it had before again, whether it named one or not.
TEST(PrivateSoundServer, GivesTheProcessBackTheServerItHad) {
    const char *had = std::getenv("PULSE_SERVER");
    // Copied into a string at once, because the later setenv and unsetenv calls may invalidate the
    // pointer from getenv.
    const std::optional<std::string> before = had ? std::optional<std::string>(had) : std::nullopt;
    // Two rounds: a caller that named a server and one that named none. The named socket need not
    // exist, as nothing connects to it.
    for (const std::optional<std::string> &caller :
         {std::optional<std::string>("unix:/tmp/the-callers-own/native"), std::optional<std::string>()}) {
        SCOPED_TRACE(caller.value_or("none named"));
        if (caller)
            setenv("PULSE_SERVER", caller->c_str(), 1);
        else
            unsetenv("PULSE_SERVER");
        {
            // The inner scope ends this server before the variable is read again, so the check
            // below sees what its destructor left.
            PrivateSoundServer own;
            ASSERT_TRUE(own.ok());
            const char *now = std::getenv("PULSE_SERVER");
            ASSERT_NE(now, nullptr);
            EXPECT_NE(std::optional<std::string>(now), caller);
        }
        const char *after = std::getenv("PULSE_SERVER");
        // Comparing optionals tells an unset variable from an empty one, so the second round
        // passes only if it was really removed.
        EXPECT_EQ(after ? std::optional<std::string>(after) : std::nullopt, caller);
    }
    // Puts back what the test run started with, for the tests that follow in the same process.
    if (before)
        setenv("PULSE_SERVER", before->c_str(), 1);
    else
        unsetenv("PULSE_SERVER");
}

} // namespace
