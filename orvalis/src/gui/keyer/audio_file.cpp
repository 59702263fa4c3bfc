/*
 * Opens a path as a regular file and decodes its best audio stream into interleaved float samples
 * at the caller's rate and channel count. AudioDecoder::open sets up the demuxer, decoder and
 * resampler in that order, each from what the one before found, then decodes a first chunk, so
 * success means there is sound. read drains the pending buffer and calls fill when it is used up;
 * fill pulls packets through the decoder and hands the frames to convert. The buffer, its position
 * and the end flags carry over between calls without a lock, so one thread at a time may read.
 */
#include "gui/keyer/audio_file.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace orvalis {

namespace {

std::string av_text(int err) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, buf, sizeof buf);
    return buf;
}

std::string not_regular_text(unsigned mode) {
    const char *kind = S_ISDIR(mode)                    ? "dossier"
                       : S_ISFIFO(mode)                 ? "tube nommé"
                       : S_ISCHR(mode) || S_ISBLK(mode) ? "périphérique"
                                                        : "fichier spécial";
    return std::string("pas un fichier ordinaire (") + kind + ")";
}

} // namespace

plat::Result<int> open_regular_file(const std::string &path) {
    // Opened without waiting (a named pipe would wait for a writer), then
    // taken only when it is a regular file: a device or a pipe never ends.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return plat::make_error(std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // close may overwrite errno, so the cause is kept before it runs.
        const int err = errno;
        ::close(fd);
        return plat::make_error(std::strerror(err));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return plat::make_error(not_regular_text(st.st_mode));
    }
    // Ownership of the descriptor passes to the caller. O_NONBLOCK stays set on it, which changes
    // nothing for a regular file.
    return fd;
}

plat::Status check_readable(const std::string &path) {
    auto fd = open_regular_file(path);
    if (!fd) return fd.error();
    ::close(*fd);
    return {};
}

struct AudioDecoder::Impl {
    AVFormatContext *fmt = nullptr;
    AVCodecContext *codec = nullptr;
    SwrContext *swr = nullptr;
    AVPacket *packet = nullptr;
    AVFrame *frame = nullptr;
    int stream = -1;
    uint16_t channels = 2;
    std::vector<float> pending;
    // Counts floats, not frames, and never exceeds pending.size(); equal to it means everything
    // has been handed out.
    size_t pending_at = 0;
    bool input_done = false; // every packet sent and the decoder flushed
    bool over = false;       // nothing more will come

    // The FFmpeg free functions accept null pointers, so an open that fails half way releases just
    // what it had made.
    ~Impl() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        swr_free(&swr);
        avcodec_free_context(&codec);
        avformat_close_input(&fmt);
    }

    // Converts what the resampler holds for `in` (nullptr: its tail).
    void convert(const uint8_t **in, int in_samples) {
        // An upper bound, in samples per channel. The buffer grows by that much and is then cut to
        // what came out: with 2 channels, room 1100 and got 1024, it grows by 2200 floats and
        // keeps 2048. A negative got keeps none.
        const int room = swr_get_out_samples(swr, in_samples);
        if (room <= 0) return;
        const size_t at = pending.size();
        pending.resize(at + size_t(room) * channels);
        uint8_t *out = reinterpret_cast<uint8_t *>(pending.data() + at);
        const int got = swr_convert(swr, &out, room, in, in_samples);
        pending.resize(at + size_t(std::max(got, 0)) * channels);
    }

    // Decodes until some samples are pending or the file is over.
    void fill() {
        pending.clear();
        pending_at = 0;
        // Loops because a decoded frame may give no output yet while the resampler holds its
        // samples back.
        while (pending.empty() && !over) {
            const int r = avcodec_receive_frame(codec, frame);
            if (r == 0) {
                convert(const_cast<const uint8_t **>(frame->extended_data), frame->nb_samples);
                av_frame_unref(frame);
                continue;
            }
            // The decoder is drained, but the resampler may still hold a tail. Setting over here
            // loses nothing, since read looks at it only once pending is used up.
            if (r == AVERROR_EOF) {
                convert(nullptr, 0);
                over = true;
                break;
            }
            if (r != AVERROR(EAGAIN)) {
                over = true;
                break;
            }
            // A flushed decoder that still asks for input will get none; without this exit the
            // loop would never end.
            if (input_done) {
                over = true;
                break;
            }
            const int rd = av_read_frame(fmt, packet);
            // A read error ends the input just as the end of the file does. The null packet puts
            // the decoder in draining mode, so the frames it still holds come out on the next
            // rounds.
            if (rd < 0) {
                avcodec_send_packet(codec, nullptr);
                input_done = true;
                continue;
            }
            // A damaged packet is passed over; the decoder goes on with the next.
            if (packet->stream_index == stream) (void)avcodec_send_packet(codec, packet);
            // The one packet is reused, so its data is released each time, including packets of
            // other streams.
            av_packet_unref(packet);
        }
    }
};

AudioDecoder::AudioDecoder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
AudioDecoder::~AudioDecoder() = default;

plat::Result<std::unique_ptr<AudioDecoder>> AudioDecoder::open(const std::string &path, uint32_t rate,
                                                               uint16_t channels) {
    if (channels == 0 || rate == 0) return plat::make_error("format de sortie invalide");
    // Failures come back as values; the libraries' own remarks would only
    // clutter the desk's console.
    av_log_set_level(AV_LOG_QUIET);
    auto d = std::make_unique<Impl>();
    d->channels = channels;
    if (int e = avformat_open_input(&d->fmt, path.c_str(), nullptr, nullptr); e < 0)
        return plat::make_error(av_text(e));
    if (int e = avformat_find_stream_info(d->fmt, nullptr); e < 0) return plat::make_error(av_text(e));
    const AVCodec *dec = nullptr;
    d->stream = av_find_best_stream(d->fmt, AVMEDIA_TYPE_AUDIO, -1, -1, &dec, 0);
    if (d->stream < 0 || !dec) return plat::make_error(av_text(d->stream < 0 ? d->stream : AVERROR_DECODER_NOT_FOUND));
    d->codec = avcodec_alloc_context3(dec);
    if (!d->codec) return plat::make_error(av_text(AVERROR(ENOMEM)));
    if (int e = avcodec_parameters_to_context(d->codec, d->fmt->streams[d->stream]->codecpar); e < 0)
        return plat::make_error(av_text(e));
    if (int e = avcodec_open2(d->codec, dec, nullptr); e < 0) return plat::make_error(av_text(e));
    AVChannelLayout out_layout;
    av_channel_layout_default(&out_layout, channels);
    AVChannelLayout in_layout;
    // Some files tell a channel count but no speaker order; the resampler needs a full layout, so
    // the usual one for that count stands in.
    if (d->codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&in_layout, d->codec->ch_layout.nb_channels);
    else
        av_channel_layout_copy(&in_layout, &d->codec->ch_layout);
    // AV_SAMPLE_FMT_FLT is the packed format: all channels share one plane, which is why convert
    // passes a single output pointer.
    int e = swr_alloc_set_opts2(&d->swr, &out_layout, AV_SAMPLE_FMT_FLT, int(rate), &in_layout, d->codec->sample_fmt,
                                d->codec->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&in_layout);
    av_channel_layout_uninit(&out_layout);
    if (e < 0) return plat::make_error(av_text(e));
    // A mono recording plays at its own level on every channel (the
    // resampler's own mix lowers it by 3 dB).
    if (d->codec->ch_layout.nb_channels == 1) {
        // One gain per output channel for the single input, so stereo gets {1.0, 1.0}. The matrix
        // must be set before swr_init, which would otherwise build its own.
        const std::vector<double> each(channels, 1.0);
        swr_set_matrix(d->swr, each.data(), 1);
    }
    if ((e = swr_init(d->swr)) < 0) return plat::make_error(av_text(e));
    d->packet = av_packet_alloc();
    d->frame = av_frame_alloc();
    if (!d->packet || !d->frame) return plat::make_error(av_text(AVERROR(ENOMEM)));
    // The chunk decoded here stays pending and is the first that read returns.
    d->fill();
    if (d->pending.empty()) return plat::make_error("aucune trame audio décodable");
    return std::unique_ptr<AudioDecoder>(new AudioDecoder(std::move(d)));
}

size_t AudioDecoder::read(std::span<float> out) {
    auto &d = *impl_;
    size_t n = 0;
    // One call may span several fills: for 4096 floats with 3000 pending it copies 3000, refills,
    // then copies up to 1096 more. It returns short only when the decoder is over.
    while (n < out.size()) {
        if (d.pending_at == d.pending.size()) {
            if (d.over) break;
            d.fill();
            continue;
        }
        const size_t take = std::min(out.size() - n, d.pending.size() - d.pending_at);
        std::copy_n(d.pending.begin() + long(d.pending_at), take, out.begin() + long(n));
        d.pending_at += take;
        n += take;
    }
    return n;
}

std::optional<double> AudioDecoder::duration() const {
    const auto &d = *impl_;
    // The container counts in AV_TIME_BASE units, so 12500000 gives 12.5 s. Failing that, the
    // stream counts in its own time base: 600000 ticks of 1/48000 also give 12.5 s.
    if (d.fmt->duration != AV_NOPTS_VALUE && d.fmt->duration > 0) return double(d.fmt->duration) / AV_TIME_BASE;
    const AVStream *s = d.fmt->streams[d.stream];
    if (s->duration != AV_NOPTS_VALUE && s->duration > 0) return double(s->duration) * av_q2d(s->time_base);
    return std::nullopt;
}

} // namespace orvalis
