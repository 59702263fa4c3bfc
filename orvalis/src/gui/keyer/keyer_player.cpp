/*
 * Plays a decoder through an audio output stream. open_keyer_output tries the device's own format,
 * then a fixed one; the stream's callback pulls samples from the shared queue, and append swaps a
 * new decoder into it. The callbacks hold their own shared pointers to the queue and the fault, so
 * neither depends on the playback object's lifetime.
 */
#include "gui/keyer/keyer_player.hpp"

#include "gui/app/audio/audio_samples.hpp"

#include <vector>

namespace orvalis {

namespace audio = plat::audio;

namespace {

template <class T> audio::OutputFn<T> player(std::shared_ptr<KeyerPlayback::Queue> q) {
    return [q = std::move(q), scratch = std::vector<float>()](std::span<T> out) mutable {
        // Zeroed first, so whatever is not read plays as silence: a missed lock, no decoder, or
        // the part after the sample's end.
        scratch.assign(out.size(), 0.0f);
        float volume = 1.0f;
        {
            // The GUI thread holds the lock only to put a new sound in place.
            std::unique_lock lk(q->m, std::try_to_lock);
            // Only a short read marks the end. A sample that exactly fills the buffer is marked at
            // the next callback, which reads 0.
            if (lk && q->current && q->current->read(scratch) < scratch.size()) q->ended = true;
            volume = q->volume;
        }
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = from_queue<T>(scratch[i] * volume);
        return out.size();
    };
}

std::optional<audio::OutputCallback> player_for(audio::SampleFormat f, std::shared_ptr<KeyerPlayback::Queue> q) {
    return callback_for<audio::OutputCallback>(f, [&](auto t) { return player<decltype(t)>(std::move(q)); });
}

plat::Result<std::unique_ptr<audio::Stream>> open_stream(const audio::Device &dev, const audio::StreamConfig &cfg,
                                                         const KeyerPlayback &p) {
    auto cb = player_for(cfg.format, p.queue);
    if (!cb) return plat::make_error("format d'échantillons non géré");
    auto s = audio::backend().build_output_stream(dev, cfg, std::move(*cb), [f = p.fault](const std::string &text) {
        std::lock_guard lk(f->m);
        // The first failure is kept; later ones do not replace it.
        if (!f->text) f->text = text;
    });
    if (!s) return s.error();
    if (auto st = (*s)->play(); !st) return st.error();
    return std::move(*s);
}

} // namespace

void KeyerPlayback::append(std::unique_ptr<AudioDecoder> decoder) {
    // Declared outside the locked block so that the old decoder is freed after the lock is
    // released, and the callback does not miss its turn meanwhile.
    std::unique_ptr<AudioDecoder> old;
    sample_seconds = decoder ? decoder->duration() : std::nullopt;
    tail_end.reset();
    {
        std::lock_guard lk(queue->m);
        old = std::move(queue->current);
        queue->current = std::move(decoder);
        // Cleared under the same lock as the swap, so a callback that finished the old decoder
        // cannot mark the new one as ended.
        queue->ended = false;
    }
}

std::optional<std::string> KeyerPlayback::failure() const {
    std::lock_guard lk(fault->m);
    return fault->text;
}

plat::Result<std::shared_ptr<KeyerPlayback>> open_keyer_output(const std::optional<audio::Device> &device) {
    auto &be = audio::backend();
    const auto dev = device ? device : be.default_device(audio::Direction::Playback);
    if (!dev) return plat::make_error("aucune sortie son par défaut");
    auto p = std::make_shared<KeyerPlayback>();
    p->queue = std::make_shared<KeyerPlayback::Queue>();
    const audio::StreamConfig fallback{2, 48000, audio::SampleFormat::F32};
    const auto own = be.default_stream_config(*dev, audio::Direction::Playback);
    plat::Error first = plat::make_error("");
    if (own) {
        auto s = open_stream(*dev, *own, *p);
        if (s) {
            p->config = *own;
            p->stream = std::move(*s);
            return p;
        }
        first = s.error();
    }
    auto s = open_stream(*dev, fallback, *p);
    // When both attempts fail, the error from the device's own format is the one reported.
    if (!s) return own ? first : s.error();
    p->config = fallback;
    p->stream = std::move(*s);
    return p;
}

} // namespace orvalis
