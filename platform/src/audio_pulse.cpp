// The sound server's backend over libpulse. Every stream has a main loop
// thread and a server connection of its own, so a capture callback that
// waits never holds up a playback, and the device list is watched on a
// further connection that never touches a stream.
#include "platform/audio.hpp"
#include "sample_carry.hpp"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>

namespace plat::audio {

namespace {

using namespace std::chrono_literals;

// The limit holds for each wait, not for a whole call: read_devices() finishes three operations
// one after the other, so a server that stops answering can hold it for up to 9 s.
constexpr pa_usec_t kServerWaitUsec = 3'000'000;          // connect, query or stream set-up
constexpr auto kReconnectPause = std::chrono::seconds(1); // between attempts while the server is away

std::string server_error(pa_context *c) {
    return pa_strerror(c ? pa_context_errno(c) : PA_ERR_UNKNOWN);
}

// A threaded main loop with its connection to the server. The loop lock is
// taken by the caller around every call into libpulse from outside the loop.
class Connection {
public:
    // Builds in steps and returns at the first failure. The destructor copes with each half-built
    // state: loop_ or ctx_ may still be null, and started_ tells whether the loop thread exists.
    static Result<std::unique_ptr<Connection>> open(const char *name) {
        auto c = std::unique_ptr<Connection>(new Connection);
        c->loop_ = pa_threaded_mainloop_new();
        if (!c->loop_) return make_error("boucle PulseAudio non créée");
        c->ctx_ = pa_context_new(pa_threaded_mainloop_get_api(c->loop_), name);
        if (!c->ctx_) return make_error("contexte PulseAudio non créé");
        // Set before the loop thread starts, so no state change is missed and no lock is needed
        // yet.
        pa_context_set_state_callback(c->ctx_, &Connection::on_state, c.get());
        if (pa_context_connect(c->ctx_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return make_error(server_error(c->ctx_));
        if (pa_threaded_mainloop_start(c->loop_) < 0) return make_error("boucle PulseAudio non démarrée");
        c->started_ = true;
        // Declared after c, so on an error return the lock is released before c is destroyed; the
        // destructor takes the same lock and then joins the loop thread.
        Lock lk(*c);
        // The wait also ends on a failed or terminated connection, so a refused connection is
        // reported at once instead of after the full time-out. The state is therefore read again
        // below.
        const bool ready = c->wait([&] {
            const auto st = pa_context_get_state(c->ctx_);
            return st == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(st);
        });
        if (!ready) return make_error("délai dépassé en attendant le serveur de son");
        if (pa_context_get_state(c->ctx_) != PA_CONTEXT_READY) return make_error(server_error(c->ctx_));
        return c;
    }

    ~Connection() {
        if (started_) {
            pa_threaded_mainloop_lock(loop_);
            closing_ = true;
        }
        if (ctx_) {
            // With the callback removed first, the disconnection made here does not reach
            // on_state() and is not taken for a lost server.
            pa_context_set_state_callback(ctx_, nullptr, nullptr);
            pa_context_disconnect(ctx_);
            pa_context_unref(ctx_);
        }
        if (started_) {
            // The lock has to be released before the stop, which waits for the loop thread to end;
            // that thread needs the lock to leave its loop.
            pa_threaded_mainloop_unlock(loop_);
            pa_threaded_mainloop_stop(loop_);
        }
        if (loop_) pa_threaded_mainloop_free(loop_);
    }

    struct Lock {
        explicit Lock(Connection &c) : c_(c) { pa_threaded_mainloop_lock(c_.loop_); }
        ~Lock() { pa_threaded_mainloop_unlock(c_.loop_); }
        Connection &c_;
    };

    // With the lock held: waits until done() or the server time-out; false
    // on the time-out.
    template <class P> bool wait(P done) {
        // Set on the loop thread and read here, both under the loop lock, so a plain bool is
        // enough.
        bool late = false;
        struct Alarm {
            pa_threaded_mainloop *loop;
            bool *late;
        } alarm{loop_, &late};
        pa_time_event *ev = pa_context_rttime_new(
            ctx_, pa_rtclock_now() + kServerWaitUsec,
            [](pa_mainloop_api *, pa_time_event *, const struct timeval *, void *u) {
                auto *a = static_cast<Alarm *>(u);
                *a->late = true;
                pa_threaded_mainloop_signal(a->loop, 0);
            },
            &alarm);
        // A signal wakes the waiter whatever it was sent for, so the condition is tested again
        // after each wake-up. Waiting releases the loop lock, which lets the loop thread run the
        // callbacks that make done() true.
        while (!done() && !late)
            pa_threaded_mainloop_wait(loop_);
        // The event points at alarm on this stack frame and has to be gone before the return.
        if (ev) pa_threaded_mainloop_get_api(loop_)->time_free(ev);
        // Asks done() again rather than returning !late: an answer that comes together with the
        // alarm still counts as success.
        return done();
    }

    // With the lock held: waits for an operation; cancels it on the time-out.
    bool finish(pa_operation *op) {
        if (!op) return false;
        // A lost connection cancels its pending operations, which also ends this wait. True
        // therefore means only that the operation is over; callers check the outcome themselves,
        // as cork() does with done.ok and read_devices() with pending.
        const bool ok = wait([&] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; });
        if (!ok) pa_operation_cancel(op);
        pa_operation_unref(op);
        return ok;
    }

    bool alive() const { return !failed_.load(); }
    void signal() { pa_threaded_mainloop_signal(loop_, 0); }
    pa_context *ctx() const { return ctx_; }
    pa_threaded_mainloop *loop() const { return loop_; }
    // Called on the loop thread when the connection fails after it was made.
    std::function<void(const std::string &)> on_lost;

private:
    Connection() = default;

    static void on_state(pa_context *c, void *u) {
        auto *self = static_cast<Connection *>(u);
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(c))) {
            // The exchange lets on_lost run once even if the state goes through several bad
            // values. While open() is still waiting on_lost is empty, and the failure comes back
            // as its result.
            const bool was = self->failed_.exchange(true);
            if (!was && !self->closing_ && self->on_lost) self->on_lost(server_error(c));
        }
        // Sent on good states too: open() sleeps in wait() until the state becomes ready.
        self->signal();
    }

    pa_threaded_mainloop *loop_ = nullptr;
    pa_context *ctx_ = nullptr;
    bool started_ = false;
    bool closing_ = false;
    std::atomic<bool> failed_{false};
};

SampleFormat format_of(pa_sample_format_t f) {
    // The server converts every other format; float keeps their range.
    return (f == PA_SAMPLE_S16LE || f == PA_SAMPLE_S16BE) ? SampleFormat::I16 : SampleFormat::F32;
}

// The native-endian formats, because the callbacks read and write the samples as plain int16_t or
// float. A device of the other byte order is left to the server's conversion.
pa_sample_format_t pa_format_of(SampleFormat f) {
    switch (f) {
    case SampleFormat::I16: return PA_SAMPLE_S16NE;
    case SampleFormat::F32: return PA_SAMPLE_FLOAT32NE;
    default: return PA_SAMPLE_INVALID; // the server has no 16-bit unsigned samples
    }
}

size_t sample_bytes(SampleFormat f) {
    return f == SampleFormat::F32 ? 4 : 2;
}

// The user's data callbacks run on the connection's loop thread with the loop lock held. play(),
// pause() and latency() take that lock and so must not be called from this stream's own callbacks;
// set_rate() and set_buffer() go through send(), which allows it.
class PulseStream final : public Stream {
public:
    // Checks the format, opens a connection, then connects the stream and waits until it is ready.
    // The stream starts corked and stays so until play().
    static Result<std::unique_ptr<Stream>> build(const std::string &device, Direction dir, const StreamConfig &cfg,
                                                 InputCallback in, OutputCallback out, ErrorCallback err) {
        const pa_sample_format_t pf = pa_format_of(cfg.format);
        pa_sample_spec ss{pf, cfg.sample_rate, static_cast<uint8_t>(cfg.channels)};
        if (pf == PA_SAMPLE_INVALID || !pa_sample_spec_valid(&ss)) return make_error("format d'échantillons refusé");
        // The callback variant holds its sample type as its index, which must be that of the
        // format: 0 for F32, 1 for I16. The later std::get calls and the casts of raw bytes rely
        // on this check.
        const size_t idx = dir == Direction::Capture ? in.index() : out.index();
        if (format_index(cfg.format) != idx) return make_error("rappel d'un autre format que le flux");

        auto conn = Connection::open(dir == Direction::Capture ? "orvalis capture" : "orvalis lecture");
        if (!conn) return conn.error();
        auto s = std::unique_ptr<PulseStream>(new PulseStream);
        s->conn_ = std::move(*conn);
        s->format_ = cfg.format;
        s->frame_bytes_ = sample_bytes(cfg.format) * cfg.channels;
        s->in_ = std::move(in);
        s->out_ = std::move(out);
        s->err_ = std::move(err);
        s->conn_->on_lost = [p = s.get()](const std::string &text) { p->report(text); };

        // Declared after s, so on an error return the lock is released before the stream's
        // destructor asks for it.
        Connection::Lock lk(*s->conn_);
        pa_channel_map map;
        pa_channel_map_init_extend(&map, ss.channels, PA_CHANNEL_MAP_DEFAULT);
        s->s_ = pa_stream_new(s->conn_->ctx(), dir == Direction::Capture ? "Capture" : "Lecture", &ss, &map);
        if (!s->s_) return make_error(server_error(s->conn_->ctx()));
        pa_stream_set_state_callback(s->s_, &PulseStream::on_state, s.get());
        pa_buffer_attr attr;
        // The largest value leaves a field to the server. Only the fields that matter for the
        // direction are replaced below: fragsize for capture, tlength and minreq for playback.
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.prebuf = static_cast<uint32_t>(-1);
        attr.minreq = static_cast<uint32_t>(-1);
        attr.tlength = static_cast<uint32_t>(-1);
        attr.fragsize = static_cast<uint32_t>(-1);
        // Bound to the chosen device: when it goes, the stream fails instead
        // of moving to another one. The buffering asked for is the latency
        // the server sets up (PipeWire's service otherwise takes its own
        // default quantum), and its timing is followed for latency().
        auto flags = PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE |
                     PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE;
        if (dir == Direction::Playback && cfg.timing.variable_rate) flags |= PA_STREAM_VARIABLE_RATE;
        // Has to come before the calls to bytes() below, which convert durations with spec_.
        s->spec_ = ss;
        int rc;
        if (dir == Direction::Capture) {
            attr.fragsize = s->bytes(cfg.timing.buffer);
            pa_stream_set_read_callback(s->s_, &PulseStream::on_read, s.get());
            rc = pa_stream_connect_record(s->s_, device.c_str(), &attr, static_cast<pa_stream_flags_t>(flags));
        } else {
            attr.tlength = s->bytes(cfg.timing.buffer);
            attr.minreq = s->bytes(cfg.timing.request);
            s->minreq_ = attr.minreq;
            // At least 1 ms, so that a very short request time does not make the repeated offer
            // spin the loop thread. A request of 200 µs gives 1000, one of 5 ms gives 5000.
            s->retry_usec_ = static_cast<pa_usec_t>(std::max<int64_t>(cfg.timing.request.count(), 1000));
            // Set before connecting, since even a corked playback can be asked for data to fill
            // its buffer; the output callback may thus run before play().
            pa_stream_set_write_callback(s->s_, &PulseStream::on_write, s.get());
            pa_stream_set_underflow_callback(s->s_, &PulseStream::on_underflow, s.get());
            pa_stream_set_overflow_callback(s->s_, &PulseStream::on_overflow, s.get());
            rc = pa_stream_connect_playback(s->s_, device.c_str(), &attr, static_cast<pa_stream_flags_t>(flags),
                                            nullptr, nullptr);
        }
        if (rc < 0) return make_error(server_error(s->conn_->ctx()));
        const bool settled = s->conn_->wait([&] {
            const auto st = pa_stream_get_state(s->s_);
            return st == PA_STREAM_READY || !PA_STREAM_IS_GOOD(st);
        });
        if (!settled) return make_error("délai dépassé à l'ouverture du flux");
        if (pa_stream_get_state(s->s_) != PA_STREAM_READY) return make_error(server_error(s->conn_->ctx()));
        // Set under the loop lock once set-up has succeeded. Until then on_state() does not report
        // a stream failure, which build() returns instead.
        s->ready_ = true;
        s->variable_rate_ = dir == Direction::Playback && cfg.timing.variable_rate;
        s->playback_ = dir == Direction::Playback;
        return std::unique_ptr<Stream>(std::move(s));
    }

    ~PulseStream() override {
        holding_ = true;
        if (conn_) {
            Connection::Lock lk(*conn_);
            // Between the unlock at the end of this block and the end of the connection, the
            // server may still fail and on_lost call report(); this flag keeps the error callback
            // from running then.
            closing_ = true;
            // The event carries a pointer to this stream, so it is freed while the loop still
            // exists and the lock is held.
            if (retry_) {
                pa_threaded_mainloop_get_api(conn_->loop())->time_free(retry_);
                retry_ = nullptr;
            }
            if (s_) {
                pa_stream_set_state_callback(s_, nullptr, nullptr);
                pa_stream_set_read_callback(s_, nullptr, nullptr);
                pa_stream_set_write_callback(s_, nullptr, nullptr);
                pa_stream_set_underflow_callback(s_, nullptr, nullptr);
                pa_stream_set_overflow_callback(s_, nullptr, nullptr);
                pa_stream_disconnect(s_);
                pa_stream_unref(s_);
                s_ = nullptr;
            }
        }
        // Done by hand because conn_ is the first member and would otherwise be destroyed last,
        // after the callbacks and buffers that the loop thread uses.
        conn_.reset(); // the loop thread has ended once this returns
    }

    Status play() override {
        auto st = cork(false);
        // Cleared only once the server has confirmed, so capture fragments that arrive before that
        // are still dropped, and a failed play() leaves the flag as it was.
        if (st) holding_ = false;
        return st;
    }
    Status pause() override {
        holding_ = true;
        return cork(true);
    }
    StreamStats stats() const override { return {underruns_.load(), overruns_.load()}; }

    Status set_rate(uint32_t hz) override {
        // The server accepts a new rate only on a stream connected with PA_STREAM_VARIABLE_RATE,
        // which build() sets for playback when the configuration asks for it.
        if (!variable_rate_) return make_error("flux à débit fixe");
        return send([&] { return pa_stream_update_sample_rate(s_, hz, nullptr, nullptr); });
    }

    // Success means that the request was sent, not that the server has applied it; see send().
    Status set_buffer(std::chrono::microseconds ahead) override {
        if (!playback_) return make_error("flux de capture");
        pa_buffer_attr attr;
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.tlength = bytes(ahead);
        attr.prebuf = static_cast<uint32_t>(-1);
        // The request replaces the whole set of attributes, so the minimum request chosen at the
        // opening is sent again; otherwise the server would pick its own.
        attr.minreq = minreq_;
        attr.fragsize = static_cast<uint32_t>(-1);
        return send([&] { return pa_stream_set_buffer_attr(s_, &attr, nullptr, nullptr); });
    }

    std::optional<std::chrono::microseconds> latency() const override {
        Connection::Lock lk(*conn_);
        if (closing_ || !conn_->alive() || pa_stream_get_state(s_) != PA_STREAM_READY) return std::nullopt;
        pa_usec_t usec = 0;
        int negative = 0;
        // This fails until the first timing information has come from the server, so a freshly
        // opened stream may have no latency to give.
        if (pa_stream_get_latency(s_, &usec, &negative) < 0) return std::nullopt;
        // A negative latency, possible on a capture stream, is given as zero.
        return std::chrono::microseconds(negative ? 0 : static_cast<int64_t>(usec));
    }

private:
    PulseStream() = default;

    // At least 1 µs, so a negative duration does not become a huge unsigned one. The result is
    // whole frames: 10 ms at 48000 Hz in stereo F32 is 480 frames of 8 bytes, 3840 bytes.
    // set_rate() leaves spec_ alone, so the rate used is that of the opening.
    uint32_t bytes(std::chrono::microseconds d) const {
        return static_cast<uint32_t>(pa_usec_to_bytes(static_cast<pa_usec_t>(std::max<int64_t>(d.count(), 1)), &spec_));
    }

    // Sends a request whose outcome nobody waits for. From the stream's own
    // callbacks the loop lock is already held.
    template <class Op> Status send(Op op) {
        // Taking the loop lock on the loop thread itself is not allowed by libpulse, so it is
        // taken only when the caller is on another thread.
        const bool own_thread = pa_threaded_mainloop_in_thread(conn_->loop());
        if (!own_thread) pa_threaded_mainloop_lock(conn_->loop());
        Status st;
        if (closing_ || !conn_->alive() || pa_stream_get_state(s_) != PA_STREAM_READY) {
            st = make_error(server_error(conn_->ctx()));
        } else if (pa_operation *o = op()) {
            // Dropping the reference does not cancel the request; libpulse keeps its own until the
            // answer comes.
            pa_operation_unref(o);
        } else {
            st = make_error(server_error(conn_->ctx()));
        }
        if (!own_thread) pa_threaded_mainloop_unlock(conn_->loop());
        return st;
    }

    Status cork(bool on) {
        Connection::Lock lk(*conn_);
        if (!conn_->alive() || pa_stream_get_state(s_) != PA_STREAM_READY)
            return make_error(server_error(conn_->ctx()));
        // Lives on this stack frame while the loop thread writes to it. finish() returns only when
        // the operation is over or cancelled, so the callback cannot run after the frame is gone.
        struct Done {
            Connection *c;
            int ok = 0;
        } done{conn_.get()};
        pa_operation *op = pa_stream_cork(
            s_, on ? 1 : 0,
            [](pa_stream *, int success, void *u) {
                auto *d = static_cast<Done *>(u);
                d->ok = success;
                d->c->signal();
            },
            &done);
        if (!conn_->finish(op)) return make_error("délai dépassé en attendant le serveur de son");
        if (!done.ok) return make_error(server_error(conn_->ctx()));
        return {};
    }

    // On the loop thread: the first failure goes to the error callback.
    void report(const std::string &text) {
        // A lost server can come here twice, through the connection's on_lost and through the
        // stream's own state. Both run on the loop thread, so plain flags are enough to let one
        // report through.
        if (closing_ || reported_) return;
        reported_ = true;
        if (err_) err_(text);
    }

    static void on_state(pa_stream *s, void *u) {
        auto *self = static_cast<PulseStream *>(u);
        const auto st = pa_stream_get_state(s);
        if (self->ready_ && !PA_STREAM_IS_GOOD(st)) self->report(server_error(pa_stream_get_context(s)));
        self->conn_->signal();
    }

    static void on_underflow(pa_stream *, void *u) { ++static_cast<PulseStream *>(u)->underruns_; }
    static void on_overflow(pa_stream *, void *u) { ++static_cast<PulseStream *>(u)->overruns_; }

    // Takes what was readable on entry and goes back to the loop, so that a
    // capture faster than its callback never keeps the loop lock; while a
    // pause or the release waits for that lock, fragments are dropped unseen.
    static void on_read(pa_stream *s, size_t readable, void *u) {
        auto *self = static_cast<PulseStream *>(u);
        size_t taken = 0;
        while (taken < readable) {
            const void *data = nullptr;
            size_t n = 0;
            // An empty buffer gives n == 0 and must not be dropped, hence the break before
            // pa_stream_drop().
            if (pa_stream_peek(s, &data, &n) < 0 || n == 0) break;
            // A null data with n above zero is a hole in the recording: nothing is delivered, but
            // it still has to be dropped to move on.
            if (data && !self->holding_.load()) self->deliver(static_cast<const uint8_t *>(data), n);
            pa_stream_drop(s);
            taken += n;
        }
    }

    // Hands whole samples to the callback; a sample split across two server
    // fragments waits in carry_ for its other bytes.
    void deliver(const uint8_t *p, size_t n) {
        // Fragments are cut by bytes, not by samples: 10 bytes of F32 are two samples and 2 bytes
        // left over.
        carry_.feed(p, n, sample_bytes(format_), [this](const uint8_t *q, size_t samples) { call_input(q, samples); });
    }

    void call_input(const uint8_t *p, size_t samples) {
        switch (in_.index()) {
        case 0: input_as<float>(p, samples); break;
        case 1: input_as<int16_t>(p, samples); break;
        case 2: input_as<uint16_t>(p, samples); break;
        }
    }

    template <class T> void input_as(const uint8_t *p, size_t samples) {
        auto &fn = std::get<InputFn<T>>(in_);
        // Without a callback the samples are discarded, while on_read() goes on emptying the
        // stream.
        if (!fn) return;
        // The bytes may start at an address that does not suit T; reading them in place through a
        // T pointer would then be undefined, so they are copied first.
        if (reinterpret_cast<uintptr_t>(p) % alignof(T) == 0) {
            fn(std::span<const T>(reinterpret_cast<const T *>(p), samples));
            return;
        }
        // A vector of float is aligned for each of the sample types. The + 1 makes up for the
        // division rounding down: 5 int16_t samples are 10 bytes, 10 / 4 + 1 = 3 floats, 12 bytes.
        // The capacity is kept from call to call, so allocations become rare.
        aligned_.resize(samples * sizeof(T) / sizeof(float) + 1);
        std::memcpy(aligned_.data(), p, samples * sizeof(T));
        fn(std::span<const T>(reinterpret_cast<const T *>(aligned_.data()), samples));
    }

    static void on_write(pa_stream *s, size_t nbytes, void *u) { static_cast<PulseStream *>(u)->write(s, nbytes); }

    // Writes the whole frames the callback filled. The server asks again for
    // the rest only as it plays on: one that ran dry waits, so the rest is
    // offered again a request's time later whatever it does.
    void write(pa_stream *s, size_t nbytes) {
        void *data = nullptr;
        size_t n = nbytes;
        // n goes in as the size wanted and comes back as the size of the buffer given, which may
        // be smaller.
        if (pa_stream_begin_write(s, &data, &n) < 0 || !data) return;
        // The server takes whole frames only. With 8-byte frames, room for 4100 bytes is used as
        // 4096.
        n -= n % frame_bytes_;
        if (n == 0) {
            // A begun write has to be either written or cancelled, also when there is no room for
            // one frame.
            pa_stream_cancel_write(s);
            return;
        }
        size_t filled = 0;
        switch (out_.index()) {
        case 0: filled = output_as<float>(data, n); break;
        case 1: filled = output_as<int16_t>(data, n); break;
        case 2: filled = output_as<uint16_t>(data, n); break;
        }
        // The callback counts samples and may stop inside a frame. In stereo F32, 5 samples are 20
        // bytes, of which 16 are written; the fifth sample is not kept for the next call, so a
        // callback should fill whole frames.
        filled -= filled % frame_bytes_;
        if (filled == 0)
            pa_stream_cancel_write(s);
        else
            pa_stream_write(s, data, filled, nullptr, 0, PA_SEEK_RELATIVE);
        if (filled < n) offer_again_later();
    }

    // How many bytes the callback filled, whole samples, at most `bytes`.
    template <class T> size_t output_as(void *data, size_t bytes) {
        std::span<T> buf(static_cast<T *>(data), bytes / sizeof(T));
        auto &fn = std::get<OutputFn<T>>(out_);
        // Without a callback the buffer is filled with zeros and counted as full, so the stream
        // keeps running and no repeated offer is armed.
        if (!fn) {
            std::fill(buf.begin(), buf.end(), T{});
            return bytes;
        }
        // The callback's count is limited to the room it was given, so a count too large never
        // makes the write run past the buffer.
        return std::min(fn(buf), buf.size()) * sizeof(T);
    }

    void offer_again_later() {
        const pa_usec_t at = pa_rtclock_now() + retry_usec_;
        // One event serves the whole life of the stream. Arming it again moves its time, so
        // several short writes in a row leave a single offer pending.
        if (retry_) {
            pa_context_rttime_restart(conn_->ctx(), retry_, at);
            return;
        }
        retry_ = pa_context_rttime_new(
            conn_->ctx(), at,
            [](pa_mainloop_api *, pa_time_event *, const struct timeval *, void *u) {
                auto *self = static_cast<PulseStream *>(u);
                // The stream may have failed since the event was armed; its writable size has a
                // meaning only while it is ready.
                if (self->closing_ || pa_stream_get_state(self->s_) != PA_STREAM_READY) return;
                const size_t writable = pa_stream_writable_size(self->s_);
                // The value -1 signals an error. With less than one frame of room nothing is armed
                // again: the server's next request goes through on_write(). Otherwise write() arms
                // a new offer itself if the callback falls short again.
                if (writable != static_cast<size_t>(-1) && writable >= self->frame_bytes_)
                    self->write(self->s_, writable);
            },
            this);
    }

    std::unique_ptr<Connection> conn_;
    pa_stream *s_ = nullptr;
    SampleFormat format_ = SampleFormat::F32;
    size_t frame_bytes_ = 4;
    InputCallback in_;
    OutputCallback out_;
    ErrorCallback err_;
    plat::detail::SampleCarry carry_;
    std::vector<float> aligned_;
    std::atomic<uint64_t> underruns_{0}, overruns_{0};
    std::atomic<bool> holding_{false}; // set before the loop lock is asked for by a pause or the release
    bool ready_ = false;
    pa_sample_spec spec_{};
    uint32_t minreq_ = static_cast<uint32_t>(-1);
    pa_usec_t retry_usec_ = 10'000;     // a request's time: when a short write is offered again
    pa_time_event *retry_ = nullptr;    // that offer, armed after a short write
    // This and playback_ are set before build() hands the stream out and do not change afterwards,
    // so they are read without the lock.
    bool variable_rate_ = false;
    bool playback_ = false;
    bool closing_ = false;
    bool reported_ = false;
};

struct DeviceFacts {
    Device device;
    pa_sample_spec spec{};
};

// Keeps a cached device list and refreshes it on demand. m_ guards the cache and the watching
// connection, and it is held during the server's waits, so one slow query holds up the other
// callers. Building a stream does not take it.
class PulseBackend final : public Backend {
public:
    Result<std::vector<Device>> list_devices() override {
        std::lock_guard lk(m_);
        if (auto st = refresh(); !st) return st.error();
        std::vector<Device> out;
        out.reserve(facts_.size());
        for (const auto &f : facts_)
            out.push_back(f.device);
        return out;
    }

    std::optional<Device> default_device(Direction dir) override {
        std::lock_guard lk(m_);
        // A server that cannot be reached and a missing default both give an empty result;
        // list_devices() is the call that returns the error text.
        if (!refresh()) return std::nullopt;
        const std::string &want = dir == Direction::Capture ? default_source_ : default_sink_;
        for (const auto &f : facts_)
            if (f.device.direction == dir && f.device.id == want) return f.device;
        return std::nullopt;
    }

    Result<StreamConfig> default_stream_config(const Device &d, Direction dir) override {
        if (d.direction != dir)
            return make_error(dir == Direction::Capture ? "ce périphérique n'est pas une entrée"
                                                        : "ce périphérique n'est pas une sortie");
        std::lock_guard lk(m_);
        if (auto st = refresh(); !st) return st.error();
        // Looked up again by id, since the caller's Device may be older than the list. At most two
        // channels are proposed: a 6-channel 24-bit sink at 48000 Hz gives 2 channels, 48000 Hz
        // and F32.
        for (const auto &f : facts_)
            if (f.device.direction == dir && f.device.id == d.id)
                return StreamConfig{static_cast<uint16_t>(std::min<uint8_t>(f.spec.channels, 2)), f.spec.rate,
                                    format_of(f.spec.format)};
        return make_error("périphérique introuvable : " + d.id);
    }

    Result<std::unique_ptr<Stream>> build_input_stream(const Device &d, const StreamConfig &cfg, InputCallback data,
                                                       ErrorCallback error) override {
        if (d.direction != Direction::Capture) return make_error("ce périphérique n'est pas une entrée");
        return PulseStream::build(d.id, Direction::Capture, cfg, std::move(data), OutputCallback{}, std::move(error));
    }

    Result<std::unique_ptr<Stream>> build_output_stream(const Device &d, const StreamConfig &cfg, OutputCallback data,
                                                        ErrorCallback error) override {
        if (d.direction != Direction::Playback) return make_error("ce périphérique n'est pas une sortie");
        return PulseStream::build(d.id, Direction::Playback, cfg, InputCallback{}, std::move(data), std::move(error));
    }

private:
    // With m_ held: a watching connection, and the list read again when the
    // server has reported a change since the last read.
    Status refresh() {
        // A failed connection does not recover, so it is dropped and a new one opened.
        if (watch_ && !watch_->alive()) watch_.reset();
        if (!watch_) {
            const auto now = std::chrono::steady_clock::now();
            // Repeats the last error instead of trying again, because an attempt may block for the
            // whole server time-out. The pause counts from the start of an attempt: after a
            // refusal at 0 s, a call at 0.4 s gets the stored text and one at 1.2 s connects.
            if (tried_ && now - last_try_ < kReconnectPause) return make_error(last_error_);
            tried_ = true;
            last_try_ = now;
            auto c = Connection::open("orvalis périphériques");
            if (!c) {
                last_error_ = c.error().text;
                return c.error();
            }
            watch_ = std::move(*c);
            Connection::Lock lk(*watch_);
            // The callback runs on the loop thread without m_, so it only raises an atomic flag;
            // the list itself is read later by the caller of refresh().
            pa_context_set_subscribe_callback(
                watch_->ctx(),
                [](pa_context *, pa_subscription_event_type_t, uint32_t, void *u) {
                    static_cast<std::atomic<bool> *>(u)->store(true);
                },
                &changed_);
            // The server events are needed as well: they announce a change of the default sink or
            // source, which the device events do not.
            const auto mask = static_cast<pa_subscription_mask_t>(
                PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER);
            auto *op = pa_context_subscribe(
                watch_->ctx(), mask, [](pa_context *, int, void *u) { static_cast<Connection *>(u)->signal(); },
                watch_.get());
            if (!watch_->finish(op)) {
                last_error_ = server_error(watch_->ctx());
                watch_.reset();
                return make_error(last_error_);
            }
            // Changes made before this connection subscribed were not reported to it, so the list
            // is read once in full.
            changed_ = true;
        }
        // Cleared before the read, not after it: a change reported during the read raises the flag
        // again and leads to another read on the next call.
        if (!changed_.exchange(false)) return {};
        if (auto st = read_devices(); !st) {
            // The flag was already cleared, so it is raised again; otherwise the next call would
            // take the old list for current.
            changed_ = true;
            return st;
        }
        return {};
    }

    // Filled by the callbacks on the loop thread while read_devices() waits, all under the loop
    // lock. pending counts the three answers still missing.
    struct Query {
        Connection *c = nullptr;
        std::vector<DeviceFacts> sinks, sources;
        std::string default_sink, default_source;
        int pending = 3;
    };

    static DeviceFacts facts_of(Direction dir, const char *name, const char *description, const pa_sample_spec &ss) {
        DeviceFacts f;
        // A null name becomes an empty id, because building a std::string from a null pointer is
        // undefined.
        f.device.id = name ? name : "";
        f.device.direction = dir;
        // A device without a description is listed by its server name.
        if (description && *description)
            f.device.description = DeviceDescription{description, std::nullopt, std::nullopt};
        else if (name && *name)
            f.device.description = DeviceDescription{name, std::nullopt, std::nullopt};
        f.spec = ss;
        return f;
    }

    Status read_devices() {
        // On this stack frame, with its address given to the three callbacks: each operation has
        // to be finished or cancelled before the return.
        Query q;
        q.c = watch_.get();
        Connection::Lock lk(*watch_);
        auto *ctx = watch_->ctx();
        pa_operation *ops[3] = {
            pa_context_get_server_info(
                ctx,
                [](pa_context *, const pa_server_info *i, void *u) {
                    auto *q = static_cast<Query *>(u);
                    if (i) {
                        q->default_sink = i->default_sink_name ? i->default_sink_name : "";
                        q->default_source = i->default_source_name ? i->default_source_name : "";
                    }
                    --q->pending;
                    q->c->signal();
                },
                &q),
            pa_context_get_sink_info_list(
                ctx,
                [](pa_context *, const pa_sink_info *i, int eol, void *u) {
                    auto *q = static_cast<Query *>(u);
                    // The server makes one call for each device with eol at zero, then a last one
                    // without a device that closes the list.
                    if (eol) {
                        --q->pending;
                        q->c->signal();
                    } else if (i) {
                        q->sinks.push_back(facts_of(Direction::Playback, i->name, i->description, i->sample_spec));
                    }
                },
                &q),
            pa_context_get_source_info_list(
                ctx,
                [](pa_context *, const pa_source_info *i, int eol, void *u) {
                    auto *q = static_cast<Query *>(u);
                    if (eol) {
                        --q->pending;
                        q->c->signal();
                    } else if (i) {
                        q->sources.push_back(facts_of(Direction::Capture, i->name, i->description, i->sample_spec));
                    }
                },
                &q),
        };
        bool ok = true;
        // finish() stands before && ok so that it runs for each operation, even after one has
        // failed. The other order would skip the rest and leave callbacks writing to a dead q.
        for (auto *op : ops)
            ok = watch_->finish(op) && ok;
        // finish() also returns true for an operation cancelled by a lost connection; its closing
        // call never came, and pending shows it.
        if (!ok || q.pending != 0) return make_error(server_error(ctx));
        // The cached list and the defaults are replaced only here, once the answers are in, so a
        // failed read leaves the previous ones whole. Sinks come before sources.
        facts_ = std::move(q.sinks);
        facts_.insert(facts_.end(), q.sources.begin(), q.sources.end());
        default_sink_ = std::move(q.default_sink);
        default_source_ = std::move(q.default_source);
        return {};
    }

    std::mutex m_;
    std::unique_ptr<Connection> watch_;
    std::atomic<bool> changed_{true};
    bool tried_ = false;
    std::chrono::steady_clock::time_point last_try_{};
    std::string last_error_;
    std::vector<DeviceFacts> facts_;
    std::string default_sink_, default_source_;
};

// Built on first use, so it does not depend on the order in which static objects of other files
// are initialised.
std::shared_ptr<Backend> &installed() {
    static std::shared_ptr<Backend> b;
    return b;
}

} // namespace

std::shared_ptr<Backend> make_pulse_backend() {
    return std::make_shared<PulseBackend>();
}

// Makes the PulseAudio backend at the first call if none was installed. The reference lasts only
// as long as some shared_ptr owns the backend, so it should not be kept across a set_backend().
Backend &backend() {
    auto &b = installed();
    if (!b) b = make_pulse_backend();
    return *b;
}

// Installing a null pointer makes the next backend() call create a new PulseAudio backend.
void set_backend(std::shared_ptr<Backend> b) {
    installed() = std::move(b);
}

// Gives the whole description, where device_name_copy() gives only its name. Both fail for a
// device that the server listed with neither a description nor a name.
Result<DeviceDescription> device_name(const Device &d) {
    if (!d.description) return make_error("périphérique sans nom");
    return *d.description;
}

Result<std::string> device_name_copy(const Device &d) {
    if (!d.description) return make_error("périphérique sans nom");
    return d.description->name;
}

// The numbers are the positions of the sample types in the callback variants. They have to match
// the switch cases in call_input() and write(), and build() compares them with the variant's
// index.
std::optional<size_t> format_index(SampleFormat f) {
    switch (f) {
    case SampleFormat::F32: return 0;
    case SampleFormat::I16: return 1;
    case SampleFormat::U16: return 2;
    default: return std::nullopt;
    }
}

} // namespace plat::audio
