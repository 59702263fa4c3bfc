/*
 * Encodes a sine tone with FFmpeg and sets up a keyer memory that plays one. The path's extension
 * picks the container, whose default audio codec picks the encoder. Samples go to the encoder
 * frame by frame, and drain moves the finished packets into the file after each one.
 */
#include "tone_files.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <cmath>
#include <memory>

namespace orvalis::test {

namespace {

// Owns the FFmpeg objects, so that each early return frees whatever was made so far; the file is
// closed before the context that holds it is freed.
struct Output {
    AVFormatContext *fmt = nullptr;
    AVCodecContext *enc = nullptr;
    AVFrame *frame = nullptr;
    AVPacket *pkt = nullptr;
    ~Output() {
        av_packet_free(&pkt);
        av_frame_free(&frame);
        avcodec_free_context(&enc);
        if (fmt) {
            if (fmt->pb) avio_closep(&fmt->pb);
            avformat_free_context(fmt);
        }
    }
};

bool drain(Output &o, AVStream *st) {
    for (;;) {
        const int r = avcodec_receive_packet(o.enc, o.pkt);
        // EAGAIN means the encoder wants more input and EOF that it is flushed; both end a drain
        // normally.
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
        if (r < 0) return false;
        // The encoder counts in samples, but writing the header may have given the stream another
        // time base.
        av_packet_rescale_ts(o.pkt, o.enc->time_base, st->time_base);
        o.pkt->stream_index = st->index;
        if (av_interleaved_write_frame(o.fmt, o.pkt) < 0) return false;
    }
}

} // namespace

bool write_tone_file(const std::string &path, double seconds, double hz, int rate, int channels) {
    Output o;
    if (avformat_alloc_output_context2(&o.fmt, nullptr, nullptr, path.c_str()) < 0 || !o.fmt) return false;
    const AVCodecID id = o.fmt->oformat->audio_codec;
    const AVCodec *codec = avcodec_find_encoder(id);
    if (!codec) return false;
    AVStream *st = avformat_new_stream(o.fmt, nullptr);
    o.enc = avcodec_alloc_context3(codec);
    if (!st || !o.enc) return false;
    o.enc->sample_rate = rate;
    av_channel_layout_default(&o.enc->ch_layout, channels);
    o.enc->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    o.enc->bit_rate = 128000;
    o.enc->time_base = {1, rate};
    if (avcodec_open2(o.enc, codec, nullptr) < 0) return false;
    if (avcodec_parameters_from_context(st->codecpar, o.enc) < 0) return false;
    st->time_base = o.enc->time_base;
    if (avio_open(&o.fmt->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return false;
    if (avformat_write_header(o.fmt, nullptr) < 0) return false;

    // PCM encoders report 0, as they take any length, so 1024 is used for them.
    const int frame_size = o.enc->frame_size > 0 ? o.enc->frame_size : 1024;
    o.frame = av_frame_alloc();
    o.pkt = av_packet_alloc();
    if (!o.frame || !o.pkt) return false;
    const int64_t total = std::llround(seconds * rate);
    for (int64_t at = 0; at < total; at += frame_size) {
        // The last frame may be short: 2 s at 44100 Hz is 88200 samples, which makes 76 frames of
        // 1152 and one of 648.
        o.frame->nb_samples = int(std::min<int64_t>(frame_size, total - at));
        o.frame->format = o.enc->sample_fmt;
        av_channel_layout_copy(&o.frame->ch_layout, &o.enc->ch_layout);
        o.frame->sample_rate = rate;
        if (av_frame_get_buffer(o.frame, 0) < 0) return false;
        const bool planar = av_sample_fmt_is_planar(o.enc->sample_fmt);
        for (int i = 0; i < o.frame->nb_samples; ++i) {
            // The phase comes from the position in the whole tone, so the sine runs on without a
            // jump between frames. Half amplitude peaks near 16383 in 16 bits.
            const double v = 0.5 * std::sin(2 * M_PI * hz * double(at + i) / rate);
            for (int c = 0; c < channels; ++c) {
                // Planar formats keep one buffer per channel; packed ones interleave, so sample 3
                // of channel 1 in stereo is at index 7.
                const int plane = planar ? c : 0, idx = planar ? i : i * channels + c;
                switch (o.enc->sample_fmt) {
                case AV_SAMPLE_FMT_S16:
                case AV_SAMPLE_FMT_S16P:
                    reinterpret_cast<int16_t *>(o.frame->data[plane])[idx] = int16_t(v * 32767);
                    break;
                case AV_SAMPLE_FMT_S32:
                case AV_SAMPLE_FMT_S32P:
                    reinterpret_cast<int32_t *>(o.frame->data[plane])[idx] = int32_t(v * 2147483647.0);
                    break;
                default: reinterpret_cast<float *>(o.frame->data[plane])[idx] = float(v); break;
                }
            }
        }
        o.frame->pts = at;
        if (avcodec_send_frame(o.enc, o.frame) < 0 || !drain(o, st)) return false;
        // Drops the buffer and resets the fields, which is why each pass fills them in again.
        av_frame_unref(o.frame);
    }
    // A null frame flushes the encoder; without it the packets it still holds would be missing
    // from the end.
    if (avcodec_send_frame(o.enc, nullptr) < 0 || !drain(o, st)) return false;
    return av_write_trailer(o.fmt) >= 0;
}

bool set_up_beacon(KeyerState &keyer, const std::string &device) {
    // Written first, so that a failure leaves the keyer as it was.
    if (!write_tone_file("balise.mp3", 2.0, 700)) return false;
    keyer.keyer_chosen_device = device;
    KeyerMemory &m = keyer.memories[0];
    m.mp3path = "balise.mp3";
    m.duration = 2.0f;
    m.interval = 3.0f;
    m.datamode = true;
    return true;
}

} // namespace orvalis::test
