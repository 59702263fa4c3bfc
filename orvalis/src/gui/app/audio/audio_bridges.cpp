#include "gui/app/audio/audio_bridges.hpp"

#include "common/text_util.hpp"
#include "gui/app/app.hpp"
#include "gui/app/audio/audio_devices.hpp"
#include "gui/app/audio/audio_samples.hpp"
#include "gui/app/audio/sample_queue.hpp"
#include "gui/app/desk_services.hpp"

#include <chrono>

namespace orvalis {

namespace audio = plat::audio;

namespace {

struct BridgeTexts {
    const char *no_capture, *no_playback;
    const char *capture_config, *playback_config;
    const char *capture_format, *playback_format;
    const char *capture_build, *playback_build;
    const char *capture_start, *playback_start;
    const char *capture_error, *playback_error;
    const char *started, *stopped, *start_failed;
};

constexpr BridgeTexts kRx{
    "Périphérique de réception audio RX introuvable",
    "Périphérique d'écoute audio PC introuvable",
    "Erreur format entrée RX : ",
    "Erreur format sortie PC : ",
    "Format d'entrée RX non géré",
    "Format d'écoute PC non géré",
    "Échec d'ouverture flux capture RX : ",
    "Échec d'ouverture flux écoute PC : ",
    "Échec démarrage capture RX : ",
    "Échec démarrage écoute PC : ",
    "Erreur flux capture RX : ",
    "Erreur flux écoute PC : ",
    "Pont audio d'écoute RX activé (Transceiver -> Haut-parleurs PC)",
    "Pont audio d'écoute RX désactivé",
    "Échec de l'activation du retour d'écoute RX : ",
};

constexpr BridgeTexts kTx{
    "Microphone d'entrée PC introuvable",
    "Carte son Icom d'émission TX introuvable",
    "Erreur format entrée micro : ",
    "Erreur format sortie TX : ",
    "Format d'entrée micro non géré",
    "Format d'émission TX non géré",
    "Échec d'ouverture flux capture micro : ",
    "Échec d'ouverture flux émission TX : ",
    "Échec démarrage capture micro : ",
    "Échec démarrage émission TX : ",
    "Erreur flux capture micro : ",
    "Erreur flux émission TX : ",
    "Pont audio d'émission TX activé (Micro PC -> Icom TX USB)",
    "Pont audio d'émission TX désactivé",
    "Échec de l'activation du pont d'émission TX : ",
};

// The stream thread's registration, tried on its first callback and
// reported again when the thread ends.
struct ThreadRegistration {
    bool tried = false;
    bool held = false;
    ~ThreadRegistration() {
        if (held) desk_notice(kAudioThreadReleased);
    }
};
thread_local ThreadRegistration t_registration;

void register_stream_thread() {
    if (t_registration.tried) return;
    t_registration.tried = true;
    t_registration.held = enable_mmcss_pro_audio();
}

template <class T> audio::InputFn<T> input_callback(std::shared_ptr<SampleQueue> q, plat::Duration room_wait) {
    const auto wait = std::chrono::duration_cast<std::chrono::steady_clock::duration>(room_wait);
    return [q = std::move(q), wait](std::span<const T> buf) {
        register_stream_thread();
        std::optional<std::chrono::steady_clock::time_point> deadline;
        for (const T x : buf) {
            const float v = to_queue(x);
            if (q->try_push(v)) continue;
            if (!q->receiver_alive()) return;
            if (!deadline) deadline = std::chrono::steady_clock::now() + wait;
            if (!q->wait_for_room(*deadline) || !q->try_push(v)) return;
        }
    };
}

template <class T> audio::OutputFn<T> output_callback(std::shared_ptr<SampleReceiver> rx) {
    return [rx = std::move(rx)](std::span<T> buf) {
        register_stream_thread();
        for (T &out : buf) {
            const auto v = rx->try_pop();
            out = v ? from_queue<T>(*v) : playback_silence<T>();
        }
    };
}

std::optional<audio::InputCallback> input_for(audio::SampleFormat f, std::shared_ptr<SampleQueue> q,
                                              plat::Duration room_wait) {
    return callback_for<audio::InputCallback>(
        f, [&](auto t) { return input_callback<decltype(t)>(std::move(q), room_wait); });
}

std::optional<audio::OutputCallback> output_for(audio::SampleFormat f, std::shared_ptr<SampleReceiver> rx) {
    return callback_for<audio::OutputCallback>(f, [&](auto t) { return output_callback<decltype(t)>(std::move(rx)); });
}

// "Par défaut" or a blank setting is the system default of that direction.
std::optional<audio::Device> resolve(const std::string &setting, audio::Direction dir) {
    if (trim_ws(setting).empty() || setting == kSystemDefaultDevice) return audio::backend().default_device(dir);
    return find_audio_device(devices_of(dir), setting);
}

plat::Error failure(const char *text) {
    return plat::make_error(text);
}
plat::Error failure(const char *prefix, const std::string &detail) {
    return plat::make_error(prefix + detail);
}

plat::Status start_bridge(std::shared_ptr<AudioBridge> &slot, const std::string &capture_setting,
                          const std::string &playback_setting, const BridgeTexts &t) {
    auto &be = audio::backend();
    const auto capture = resolve(capture_setting, audio::Direction::Capture);
    const auto playback = resolve(playback_setting, audio::Direction::Playback);
    if (!capture) return failure(t.no_capture);
    if (!playback) return failure(t.no_playback);
    const auto ccfg = be.default_stream_config(*capture, audio::Direction::Capture);
    if (!ccfg) return failure(t.capture_config, ccfg.error().text);
    auto pcfg = be.default_stream_config(*playback, audio::Direction::Playback);
    if (!pcfg) return failure(t.playback_config, pcfg.error().text);
    // The playback runs at the capture's rate and channel count, in its own
    // device's sample format: the sound server converts to the device's own
    // rate and channels, so the sound keeps its pitch and its pace.
    pcfg->sample_rate = ccfg->sample_rate;
    pcfg->channels = ccfg->channels;

    auto queue = std::make_shared<SampleQueue>(kBridgeQueueSamples);
    auto in = input_for(ccfg->format, queue, desk_services().bridge_room_wait);
    if (!in) return failure(t.capture_format);
    const char *capture_error = t.capture_error, *playback_error = t.playback_error;
    auto cs = be.build_input_stream(*capture, *ccfg, std::move(*in),
                                    [capture_error](const std::string &e) { desk_error(capture_error + e); });
    if (!cs) return failure(t.capture_build, cs.error().text);
    auto out = output_for(pcfg->format, std::make_shared<SampleReceiver>(queue));
    if (!out) return failure(t.playback_format);
    auto ps = be.build_output_stream(*playback, *pcfg, std::move(*out),
                                     [playback_error](const std::string &e) { desk_error(playback_error + e); });
    if (!ps) return failure(t.playback_build, ps.error().text);
    auto bridge = std::make_shared<AudioBridge>(std::move(*cs), std::move(*ps));
    bridge->queue = std::move(queue);
    if (auto st = bridge->capture_stream->play(); !st) return failure(t.capture_start, st.error().text);
    if (auto st = bridge->playback_stream->play(); !st) return failure(t.playback_start, st.error().text);
    slot = std::move(bridge); // any old bridge goes here, playback first, with no line
    desk_notice(t.started);
    return {};
}

void stop_bridge(std::shared_ptr<AudioBridge> &slot, const BridgeTexts &t) {
    std::shared_ptr<AudioBridge> bridge = std::move(slot);
    slot.reset();
    if (!bridge) return;
    (void)bridge->capture_stream->pause();
    (void)bridge->playback_stream->pause();
    desk_notice(t.stopped);
    bridge.reset();
}

template <class Start, class Stop>
void keep_running_while(bool should, std::shared_ptr<AudioBridge> &slot, App &app, Start start, Stop stop,
                        const char *failed) {
    if (!should) {
        if (slot) stop(app);
        return;
    }
    if (slot) return;
    if (auto st = start(app); !st) desk_error(failed + st.error().text);
}

} // namespace

AudioBridge::~AudioBridge() {
    // The playback callback holds the queue's taking end: releasing it first
    // wakes a capture callback that waits for room.
    playback_stream.reset();
    capture_stream.reset();
}

plat::Status start_rx_bridge(App &app) {
    return start_bridge(app.audio.rx_bridge, app.audio.audio_input_device, app.audio.audio_monitor_device, kRx);
}

plat::Status start_tx_bridge(App &app) {
    return start_bridge(app.audio.tx_bridge, app.audio.audio_mic_device, app.audio.audio_output_device, kTx);
}

void stop_rx_bridge(App &app) {
    stop_bridge(app.audio.rx_bridge, kRx);
}
void stop_tx_bridge(App &app) {
    stop_bridge(app.audio.tx_bridge, kTx);
}

void update_audio_bridges(App &app) {
    const auto &l = app.link;
    const auto &r = app.radio;
    const bool linked = l.link_open && l.radio_alive;
    keep_running_while(linked && app.audio.rx_audio_monitor && !r.ptt, app.audio.rx_bridge, app, start_rx_bridge,
                       stop_rx_bridge, kRx.start_failed);
    keep_running_while(linked && r.is_data_mode && r.ptt, app.audio.tx_bridge, app, start_tx_bridge, stop_tx_bridge,
                       kTx.start_failed);
}

bool enable_mmcss_pro_audio() {
    const plat::Status st = desk_services().raise_audio_thread();
    if (st) {
        desk_notice(kAudioThreadRegistered);
        return true;
    }
    desk_error(std::string(kAudioThreadRefused) + st.error().text);
    return false;
}

} // namespace orvalis
