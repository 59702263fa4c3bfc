#pragma once
// Real peers on the shared sound server for end-to-end tests: a null sink of
// the test's own (unloaded at the end), a tone player (pacat) and a recorder
// (parec) that the test stops itself. Tones are judged by their frequency
// and level, never by their bytes.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace plat::audio::testing {

// Frequency (from interpolated zero crossings) and RMS level of a mono signal.
struct ToneFacts {
    double frequency = 0;
    double rms = 0;
};
ToneFacts analyse_tone(std::span<const float> mono, double sample_rate);
// Whether the tone is there: frequency within 2 %, RMS within 25 % of want_rms.
bool is_tone(const ToneFacts &t, double want_hz, double want_rms);

// True when pactl reaches a sound server.
bool sound_server_up();

// Lines of `pactl list short sinks` / `sources`: the server names, in order.
std::vector<std::string> pactl_short_names(const char *what);
// Description lines of `pactl list sinks` / `sources`, in order.
std::vector<std::string> pactl_descriptions(const char *what);

// A null sink named after the process and a counter, with the description
// given (and the monitor "Monitor of <description>").
class NullSink {
public:
    explicit NullSink(const std::string &description, uint32_t rate = 48000, int channels = 2);
    ~NullSink();
    NullSink(const NullSink &) = delete;
    NullSink &operator=(const NullSink &) = delete;
    bool ok() const { return module_ >= 0; }
    const std::string &name() const { return name_; }
    std::string monitor() const { return name_ + ".monitor"; }
    const std::string &description() const { return description_; }
    // Unloads it now (as unplugging the device would); true when it went.
    bool unload();

private:
    std::string name_, description_;
    long module_ = -1;
};

// Where a tone played and where it broke off, followed sample by sample: a
// gap is a run of at least min_gap samples below 0.05 with the tone (above
// 0.1) on both sides of it, which the ear hears as a click.
class ToneWatch {
public:
    explicit ToneWatch(size_t min_gap = 12) : min_gap_(min_gap) {}
    void feed(std::span<const float> x, size_t first_index);
    std::optional<size_t> first() const { return first_; } // index of the tone's first sample
    std::optional<size_t> last() const { return last_; }   // and of its last one so far
    size_t gaps() const { return gaps_; }

private:
    size_t min_gap_;
    std::optional<size_t> first_, last_;
    size_t quiet_ = 0, gaps_ = 0;
};

// A child process with its standard input or output on a pipe; killed (by
// its own id, or its process group's when it leads one) and reaped when the
// object goes.
class Child {
public:
    // to_child: the pipe is the child's stdin, else its stdout. own_group:
    // the child leads a process group of its own, which stop() ends whole.
    Child(const std::vector<std::string> &argv, bool to_child, bool own_group = false);
    ~Child();
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;
    bool ok() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    int fd() const { return fd_; }
    // Kills and reaps the child, so that the pipe's other end sees it go;
    // the pipe itself is closed with the object.
    void stop();

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    bool group_ = false;
};

// This process's PulseAudio server (PULSE_SERVER) while it lives: set by
// use(), then given back as it was.
class ServerChoice {
public:
    ServerChoice() = default;
    ~ServerChoice();
    ServerChoice(const ServerChoice &) = delete;
    ServerChoice &operator=(const ServerChoice &) = delete;
    // Points PULSE_SERVER at the socket; true once a server answers there,
    // asked only after the socket exists so that no refused connection is printed.
    bool use(const std::string &socket);

private:
    bool set_ = false;
    std::optional<std::string> caller_; // what it was before
};

// A sound server of the caller's own, which it may stop and resume as a
// stalled server would: started in a folder of its own, and made this
// process's server (PULSE_SERVER, so that pactl, pacat, parec and the
// backend installed afterwards reach it) until the object goes, which gives
// the process back the server it had. Ended by its own id then; one left
// behind by a crash ends itself once idle.
class PrivateSoundServer {
public:
    PrivateSoundServer();
    ~PrivateSoundServer();
    PrivateSoundServer(const PrivateSoundServer &) = delete;
    PrivateSoundServer &operator=(const PrivateSoundServer &) = delete;
    // True once it answers.
    bool ok() const { return up_; }
    // SIGSTOP and SIGCONT to the server's own process.
    void stall();
    void resume();

private:
    std::string dir_;
    std::unique_ptr<Child> daemon_;
    ServerChoice server_;
    bool up_ = false;
};

// PipeWire with its PulseAudio service and its session manager, headless,
// in a runtime folder of its own with a D-Bus session of its own, made this
// process's PulseAudio server (PULSE_SERVER) until the object goes, which
// gives the process back the server it had and ends them all.
class PrivatePipeWire {
public:
    PrivatePipeWire();
    ~PrivatePipeWire();
    PrivatePipeWire(const PrivatePipeWire &) = delete;
    PrivatePipeWire &operator=(const PrivatePipeWire &) = delete;
    // True when pipewire, pipewire-pulse, wireplumber and dbus-run-session are on PATH.
    static bool installed();
    bool ok() const { return up_; }

private:
    std::string dir_;
    std::unique_ptr<Child> session_;
    ServerChoice server_;
    bool up_ = false;
};

// Marks in a tone, for telling its delay: every `every` of tone, its level
// goes to `level` for `length`. None by default.
struct ToneMarks {
    std::chrono::milliseconds every{0}, length{0};
    float level = 0;
};

// Plays a sine on a sink, mono float at `rate` (48 kHz unless told: play at
// the sink's own rate, which an idle sink would otherwise switch to the
// player's), until it is destroyed; on() switches between the tone and
// silence, which `playing` chooses at the start.
class TonePlayer {
public:
    TonePlayer(const std::string &sink, double hz, float amplitude, bool playing = true, int rate = 48000,
               ToneMarks marks = {});
    ~TonePlayer();
    bool ok() const { return child_.ok(); }
    void on(bool tone) { tone_ = tone; }
    // Instant the tone was last switched from silence into the pipe.
    std::optional<std::chrono::steady_clock::time_point> onset() const;

private:
    Child child_;
    double hz_;
    float amplitude_;
    int rate_;
    ToneMarks marks_;
    std::atomic<bool> tone_;
    std::atomic<bool> stop_{false};
    mutable std::mutex m_;
    std::optional<std::chrono::steady_clock::time_point> onset_;
    std::thread writer_;
};

// Records a source (a sink's monitor), mono float at 48 kHz unless told
// (record at the sink's own rate, which an idle sink would otherwise switch
// to the recorder's), and watches the tone in it as it comes; keep false
// keeps only the watch (long runs).
class Recorder {
public:
    explicit Recorder(const std::string &source, bool keep = true, int rate = 48000);
    ~Recorder();
    bool ok() const { return child_.ok(); }
    double rate() const { return rate_; } // samples per second
    // The last `seconds` of what arrived so far.
    std::vector<float> last(double seconds) const;
    size_t received() const;
    // Waits until the last 0.2 s hold the tone (true) or the deadline passes.
    bool wait_for_tone(double hz, double rms, std::chrono::milliseconds deadline) const;
    // Waits until the last 0.2 s are silent (RMS below 0.01).
    bool wait_for_silence(std::chrono::milliseconds deadline) const;
    // Instant the first sample above `level` arrived after `from` samples, if any.
    std::optional<std::chrono::steady_clock::time_point> first_above(float level, size_t from) const;
    // Index of the first sample above `level` after `from` samples, if any.
    std::optional<size_t> index_above(float level, size_t from) const;
    // When sample `index` was at the source: the instant of the read that
    // brought it, less the samples after it in that read.
    std::optional<std::chrono::steady_clock::time_point> time_of(size_t index) const;
    // When sample `index` was at the source, told by the soonest of the reads
    // within a second of it: a read comes after its samples by the source's
    // buffering and by however long parec and this recorder waited to run
    // (a loaded machine), never before them, and the samples come at the
    // source's steady rate.
    std::optional<std::chrono::steady_clock::time_point> source_time(size_t index) const;
    // The tone from now on: a watch started afresh.
    void watch_from_now();
    ToneWatch watch() const;

private:
    struct Read {
        size_t end;
        std::chrono::steady_clock::time_point at;
    };
    Child child_;
    bool keep_;
    double rate_;
    std::atomic<bool> stop_{false};
    mutable std::mutex m_;
    std::vector<float> samples_;
    std::vector<std::chrono::steady_clock::time_point> chunk_times_; // arrival of each 480-sample chunk
    std::vector<Read> reads_;
    size_t count_ = 0;
    ToneWatch watch_;
    std::thread reader_;
};

} // namespace plat::audio::testing
