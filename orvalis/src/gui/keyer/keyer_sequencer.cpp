#include "gui/keyer/keyer_sequencer.hpp"

#include "common/text_util.hpp"
#include "gui/app/app.hpp"
#include "gui/app/audio/audio_devices.hpp"
#include "gui/app/desk_services.hpp"
#include "gui/app/link_control.hpp"
#include "gui/app/translations.hpp"
#include "gui/keyer/keyer_player.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <utility>

namespace orvalis {

namespace {

using K = RadioCommandKind;

// Into the desk's picture of the radio, and to the radio while the link runs.
void keyer_edit(App &app, const RadioCommand &c, plat::Instant now) {
    edit_radio(app, c, now);
    if (app.link.link_open) send_command(app, c);
}

std::string seconds_text(float s) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", static_cast<double>(s));
    return buf;
}

} // namespace

// The next sample, prepared by an audio job: opening its output waits on the
// sound server, up to its time-outs when it does not answer, and the frame
// must never wait. Done, it holds the output opened and the file decoded,
// ready to play, or why not, as the status key and the failure's own words.
struct KeyerPreparation {
    struct Failure {
        const char *key;
        std::string text;
    };
    KeyerPreparation(std::string device_, std::string path_) : device(std::move(device_)), path(std::move(path_)) {}
    const std::string device, path; // what it prepares
    std::mutex m;
    bool done = false;
    std::shared_ptr<KeyerPlayback> output;
    std::unique_ptr<AudioDecoder> decoder;
    std::optional<Failure> failed;

    // Always ends done, whatever it met: the loop waits until it is.
    void prepare() {
        std::shared_ptr<KeyerPlayback> out;
        std::unique_ptr<AudioDecoder> dec;
        std::optional<Failure> why;
        try {
            why = open_and_decode(out, dec);
        } catch (const std::exception &e) {
            why = Failure{"status_error_soundcard_init", e.what()};
        }
        std::lock_guard lk(m);
        if (!why) {
            output = std::move(out);
            decoder = std::move(dec);
        }
        failed = std::move(why);
        done = true;
    }

private:
    std::optional<Failure> open_and_decode(std::shared_ptr<KeyerPlayback> &out, std::unique_ptr<AudioDecoder> &dec) {
        auto o = open_keyer_output(find_device_by_stored_name(device));
        if (!o) return Failure{"status_error_soundcard_init", o.error().text};
        if (auto st = check_readable(path); !st) return Failure{"status_error_audio_not_found", st.error().text};
        auto d = AudioDecoder::open(path, (*o)->rate(), (*o)->channels());
        if (!d) return Failure{"status_error_mp3_decode", d.error().text};
        out = std::move(*o);
        dec = std::move(*d);
        return std::nullopt;
    }
};

namespace {

// The next sample once prepared, or none while it still is: asked for at the
// first call, handed over at the first one after it is done. One prepared
// for another file or device (changed meanwhile) is let go and asked again.
std::shared_ptr<KeyerPreparation> prepared_sample(KeyerState &k, const KeyerMemory &m) {
    if (k.preparing && (k.preparing->path != m.mp3path || k.preparing->device != k.keyer_chosen_device))
        k.preparing.reset();
    if (!k.preparing) {
        k.preparing = std::make_shared<KeyerPreparation>(k.keyer_chosen_device, m.mp3path);
        desk_services().run_audio_job([job = k.preparing] { job->prepare(); });
    }
    {
        std::lock_guard lk(k.preparing->m);
        if (!k.preparing->done) return nullptr;
    }
    return std::exchange(k.preparing, nullptr);
}

// Keys the radio only once the sample is ready to play: a transmission
// without its sound would put a dead carrier on the air. Until then the loop
// waits where it is, the radio as it was; a sample that cannot play stops
// the loop, with the reason in the status.
bool begin_transmission(App &app, const KeyerMemory &m, plat::Instant now) {
    auto &k = app.keyer;
    std::shared_ptr<KeyerPreparation> ready;
    if (!trim_ws(m.mp3path).empty()) {
        ready = prepared_sample(k, m);
        if (!ready) return true;
        if (const auto &failed = ready->failed) {
            const bool keyed_before = k.state != 0;
            k.playback.reset();
            if (keyed_before)
                stop_keyer_loop(app, now); // DATA off again, as any stop does
            else
                k.running = false;
            k.state = 0;
            k.status = std::string(tr(app.lists.language, failed->key)) + ": " + failed->text;
            return false;
        }
        k.status.reset();
    }
    k.phase_length = keyer_seconds(m.duration).value_or(plat::Duration::zero());
    k.state = 1;
    k.phase_start = now;
    if (m.datamode) keyer_edit(app, RadioCommand::set_data_mode(true, app.radio.active().filter), now);
    keyer_edit(app, RadioCommand::flag(K::SetPtt, true), now);
    if (ready) {
        ready->output->append(std::move(ready->decoder));
        k.playback = std::move(ready->output);
    }
    return true;
}

// The end of a sample that ends with its transmission (its duration set
// from the sample's playing time, as the upload does) reaches the device
// only as long after the stream was given it as the stream holds:
// transmit-off waits for that, up to kTailMost past the duration (a stream
// that stalled plays late). A sample that ends well before is over by then;
// a longer one is cut at the duration.
constexpr auto kTailMost = std::chrono::seconds(1);
constexpr double kTailNear = 0.5;                             // seconds before the duration's end
constexpr auto kTailUnknown = std::chrono::milliseconds(100); // a latency the server has not told yet
constexpr double kFitsWithin = 0.005;                         // seconds of rounding in a stored duration

bool tail_played(KeyerState &k, const KeyerMemory &m, plat::Instant now) {
    KeyerPlayback *p = k.playback.get();
    if (!p || !p->sample_seconds) return true;
    const double sample = *p->sample_seconds, duration = m.duration;
    if (sample > duration + kFitsWithin || sample <= duration - kTailNear) return true;
    if (now - (k.phase_start + k.phase_length) >= kTailMost) return true;
    if (!p->ended()) return false;
    if (!p->tail_end) p->tail_end = now + p->latency().value_or(kTailUnknown);
    return now >= *p->tail_end;
}

} // namespace

std::optional<plat::Duration> keyer_seconds(float seconds) {
    const double s = seconds;
    if (!std::isfinite(s) || s < 0) return std::nullopt;
    const double ns = std::round(s * 1e9);
    // The largest count a duration holds, kept clear of rounding at the edge.
    if (ns >= 9.2e18) return std::nullopt;
    return std::chrono::duration_cast<plat::Duration>(std::chrono::nanoseconds(static_cast<int64_t>(ns)));
}

std::optional<std::string> keyer_memory_fault(float duration, float interval) {
    if (!keyer_seconds(duration)) return "Durée d'émission invalide : " + seconds_text(duration) + " s";
    if (!keyer_seconds(interval)) return "Intervalle de réception invalide : " + seconds_text(interval) + " s";
    return std::nullopt;
}

bool keyer_step(App &app, plat::Instant now) {
    auto &k = app.keyer;
    if (!k.running) return false;
    // Keyed without the radio, the desk would key it at the next connect:
    // the loop ends with the link, or when the radio stops answering.
    if (!radio_answers(app)) {
        stop_keyer_loop(app, now);
        k.status = kKeyerNeedsRadio;
        return false;
    }
    if (k.selected >= k.memories.size()) k.selected = 0;
    const KeyerMemory m = k.memories[k.selected];
    const plat::Duration elapsed = now > k.phase_start ? now - k.phase_start : plat::Duration::zero();
    const bool over = elapsed >= k.phase_length;
    switch (k.state) {
    case 0:
        if (auto fault = keyer_memory_fault(m.duration, m.interval)) {
            k.running = false;
            k.status = *fault;
            return false;
        }
        if (!begin_transmission(app, m, now)) return false;
        break;
    case 1:
        if (!app.radio.ptt) {
            stop_keyer_loop(app, now);
            return false;
        }
        // DATA asked for and not held by the radio (it refused the frame, or
        // left DATA since): the sample would not reach the air.
        if (m.datamode && !app.radio.active().is_data_mode) {
            stop_keyer_loop(app, now);
            k.status = tr(app.lists.language, "status_error_data_mode_off");
            return false;
        }
        // The sample's device went: the carrier would go on without it.
        if (const auto lost = k.playback ? k.playback->failure() : std::nullopt) {
            stop_keyer_loop(app, now);
            k.status = std::string(tr(app.lists.language, "status_error_soundcard_lost")) + ": " + *lost;
            return false;
        }
        if (over && tail_played(k, m, now)) {
            k.playback.reset();
            k.phase_length = keyer_seconds(m.interval).value_or(plat::Duration::zero());
            k.state = 2;
            k.phase_start = now;
            keyer_edit(app, RadioCommand::flag(K::SetPtt, false), now);
        }
        break;
    default:
        if (app.radio.ptt) {
            stop_keyer_loop(app, now);
            return false;
        }
        if (over && !begin_transmission(app, m, now)) return false;
        break;
    }
    return true;
}

void stop_keyer_loop(App &app, plat::Instant now) {
    auto &k = app.keyer;
    k.running = false;
    k.state = 0;
    k.preparing.reset(); // a sample still being prepared is released once it is
    k.playback.reset();
    keyer_edit(app, RadioCommand::flag(K::SetPtt, false), now);
    keyer_edit(app, RadioCommand::set_data_mode(false, 0), now);
}

bool keyer_drop_stale_notice(App &app) {
    auto &k = app.keyer;
    if (k.status != kKeyerNeedsRadio || !radio_answers(app)) return false;
    k.status.reset();
    return true;
}

void start_keyer_loop(App &app) {
    auto &k = app.keyer;
    if (!radio_answers(app)) {
        k.status = kKeyerNeedsRadio;
        return;
    }
    keyer_drop_stale_notice(app);
    k.running = true;
    k.state = 0;
}

} // namespace orvalis
