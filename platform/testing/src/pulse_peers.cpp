/*
 * Lets tests drive PulseAudio from outside: pactl, pacat and parec run as child processes, null
 * sinks are loaded and unloaded, private servers are started, and recorded sound is measured. A
 * child process is tied to one end of a pipe; a playing thread writes samples into it, and a
 * recording thread reads them out. The recorder keeps counts, read times and samples under one
 * mutex, and the waits for tone or silence poll copies of them. Private servers point PULSE_SERVER
 * at their own socket, so the process environment is shared state. Both audio threads end in a
 * fixed order: stop flag, child, join.
 */
#include "platform/testing/pulse_peers.hpp"

#include "platform/sys.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace plat::audio::testing {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The frequency is measured between the first and last rising crossing, so broken periods at
// either end do not bias it. With fewer than two samples or two crossings it keeps its initial
// value.
ToneFacts analyse_tone(std::span<const float> x, double rate) {
    ToneFacts t;
    if (x.size() < 2) return t;
    double sum = 0;
    for (float v : x)
        sum += double(v) * v;
    t.rms = std::sqrt(sum / double(x.size()));
    // Rising zero crossings, placed between samples by interpolation.
    std::optional<double> first;
    double last = 0;
    size_t crossings = 0;
    for (size_t i = 1; i < x.size(); ++i) {
        if (x[i - 1] < 0 && x[i] >= 0) {
            // For samples -0.1 and 0.3 the crossing lies 0.1 / 0.4 = 0.25 of a step after i - 1.
            // The test above makes the divisor positive.
            const double at = double(i - 1) + double(-x[i - 1]) / double(x[i] - x[i - 1]);
            if (!first) first = at;
            last = at;
            ++crossings;
        }
    }
    // N crossings enclose N - 1 periods: 201 crossings over 9600 samples at 48000 Hz give 200 *
    // 48000 / 9600 = 1000 Hz.
    if (crossings >= 2) t.frequency = double(crossings - 1) * rate / (last - *first);
    return t;
}

// Pitch must be within 2 % and level within 25 %: for 1000 Hz at rms 0.354 that admits 980 to 1020
// Hz and about 0.265 to 0.442.
bool is_tone(const ToneFacts &t, double hz, double rms) {
    return std::abs(t.frequency - hz) <= 0.02 * hz && std::abs(t.rms - rms) <= 0.25 * rms;
}

namespace {

// A failed start, a non-zero exit and a command that printed nothing all give the empty string, so
// callers cannot tell them apart.
std::string pactl(const std::vector<std::string> &args) {
    std::vector<std::string> argv = {"pactl"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = plat::run_process(argv);
    if (!r || r->exit_code != 0) return {};
    return r->out;
}

std::vector<std::string> lines_of(const std::string &s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

} // namespace

bool sound_server_up() {
    auto r = plat::run_process({"pactl", "info"});
    return r && r->exit_code == 0;
}

std::vector<std::string> pactl_short_names(const char *what) {
    std::vector<std::string> names;
    for (const auto &l : lines_of(pactl({"list", "short", what}))) {
        const auto a = l.find('\t');
        if (a == std::string::npos) continue;
        const auto b = l.find('\t', a + 1);
        // The name is the second tab-separated column: in "7\tsink\tx" a is 1 and b is 6, so four
        // characters are taken from position 2. Without a second tab the rest of the line is the
        // name.
        names.push_back(l.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1));
    }
    return names;
}

std::vector<std::string> pactl_descriptions(const char *what) {
    std::vector<std::string> out;
    const std::string key = "Description: ";
    for (const auto &l : lines_of(pactl({"list", what}))) {
        const auto p = l.find(key);
        // The key must be the first thing on the line after indentation; the same words inside a
        // property's value do not count.
        if (p != std::string::npos && l.find_first_not_of(" \t") == p) out.push_back(l.substr(p + key.size()));
    }
    return out;
}

NullSink::NullSink(const std::string &description, uint32_t rate, int channels) : description_(description) {
    static std::atomic<int> counter{0};
    // The process id keeps parallel test processes apart, the counter keeps sinks within one
    // process apart.
    name_ = "i18t_" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
    const std::string out = pactl({"load-module", "module-null-sink", "sink_name=" + name_,
                                   "sink_properties=device.description=" + description, "rate=" + std::to_string(rate),
                                   "channels=" + std::to_string(channels)});
    // pactl prints the new module's index, which unload() needs later. When loading fails module_
    // is left as it was.
    if (!out.empty()) module_ = std::strtol(out.c_str(), nullptr, 10);
}

NullSink::~NullSink() {
    unload();
}

bool NullSink::unload() {
    if (module_ < 0) return false;
    const bool ok = plat::run_process({"pactl", "unload-module", std::to_string(module_)}).ok();
    // Reset even if pactl failed, so the destructor does not try a second time after an explicit
    // unload.
    module_ = -1;
    return ok;
}

// Below 0.05 a sample is quiet, above 0.1 it is tone and moves the first and last marks; between
// the two it only ends a quiet run. The run length lives in a member, so a gap may span several
// calls.
void ToneWatch::feed(std::span<const float> x, size_t first_index) {
    for (size_t i = 0; i < x.size(); ++i) {
        const float a = std::abs(x[i]);
        if (a < 0.05f) {
            if (first_) ++quiet_;
            continue;
        }
        if (a > 0.1f) {
            if (!first_) first_ = first_index + i;
            last_ = first_index + i;
        }
        // A gap is counted when sound returns, so silence at the end is not one. The minimum
        // length keeps the few near-zero samples at each zero crossing of a sine from counting.
        if (quiet_ >= min_gap_) ++gaps_;
        quiet_ = 0;
    }
}

Child::Child(const std::vector<std::string> &argv, bool to_child, bool own_group) : group_(own_group) {
    int p[2];
    // Close-on-exec keeps both ends out of unrelated children, which would otherwise hold the pipe
    // open. The dup2 in the spawn actions clears the flag on the copy the child needs.
    if (pipe2(p, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (to_child) {
        posix_spawn_file_actions_adddup2(&fa, p[0], 0);
    } else {
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&fa, p[1], 1);
    }
    std::vector<char *> args;
    for (const auto &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    if (own_group) {
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        // Group 0 means a new group whose id is the child's own pid; stop() relies on that when it
        // signals the negative pid.
        posix_spawnattr_setpgroup(&attr, 0);
    }
    pid_t pid = -1;
    const int e = posix_spawnp(&pid, args[0], &fa, &attr, args.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    // The parent must drop the child's end: while it held it, a dead child would give neither end
    // of file on read nor EPIPE on write.
    close(to_child ? p[0] : p[1]);
    fd_ = to_child ? p[1] : p[0];
    if (e == 0) pid_ = pid;
}

Child::~Child() {
    stop();
    if (fd_ >= 0) close(fd_);
}

// Kills and reaps, and does nothing when called again. The descriptor stays open until the
// destructor, so a thread still using it cannot meet a reused number.
void Child::stop() {
    if (pid_ <= 0) return;
    // Not SIGTERM: pacat and parec take it in their main loop, which never
    // comes back from a write to a pipe nobody reads any more.
    kill(group_ ? -pid_ : pid_, SIGKILL);
    int st = 0;
    while (waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
    }
    // Once reaped, the pid may be given to another process, so it must not be signalled again.
    pid_ = -1;
}

ServerChoice::~ServerChoice() {
    if (!set_) return;
    // An empty optional means the variable was not set at all, which differs from set to an empty
    // string.
    if (caller_)
        setenv("PULSE_SERVER", caller_->c_str(), 1);
    else
        unsetenv("PULSE_SERVER");
}

bool ServerChoice::use(const std::string &socket) {
    // Only the first call saves the caller's value; a later one would save our own socket in its
    // place.
    if (!set_) {
        if (const char *had = std::getenv("PULSE_SERVER")) caller_ = had;
        set_ = true;
    }
    setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
    std::error_code ec;
    // Allows 200 * 50 ms = 10 s of sleep, plus the time pactl takes. The socket file can exist
    // before the server answers, so both are checked.
    for (int i = 0; i < 200; ++i) {
        if (std::filesystem::exists(socket, ec) && sound_server_up()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

PrivateSoundServer::PrivateSoundServer() {
    char tmpl[] = "/tmp/private-pulse-XXXXXX";
    if (!mkdtemp(tmpl)) return;
    dir_ = tmpl;
    const std::string socket = dir_ + "/native";
    // Its runtime files, cookie and log stay in its own folder; nothing of
    // the server the caller had is touched. env hands over its own id.
    daemon_ = std::make_unique<Child>(
        std::vector<std::string>{"env", "-u", "PULSE_SERVER", "XDG_RUNTIME_DIR=" + dir_, "HOME=" + dir_, "pulseaudio",
                                 "--daemonize=no", "--exit-idle-time=20", "--use-pid-file=no", "-n",
                                 "--log-target=file:" + dir_ + "/log",
                                 "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket},
        true);
    if (!daemon_->ok()) return;
    up_ = server_.use(socket);
}

PrivateSoundServer::~PrivateSoundServer() {
    // The daemon ends before its folder is deleted, as its log and socket are in there.
    // PULSE_SERVER is restored after this body, when the members are destroyed.
    if (daemon_) {
        resume();
        daemon_->stop();
    }
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

// The socket and open connections remain while the daemon is stopped, but nothing is answered
// until resume().
void PrivateSoundServer::stall() {
    if (daemon_ && daemon_->ok()) kill(daemon_->pid(), SIGSTOP);
}

void PrivateSoundServer::resume() {
    if (daemon_ && daemon_->ok()) kill(daemon_->pid(), SIGCONT);
}

bool PrivatePipeWire::installed() {
    for (const char *exe : {"pipewire", "pipewire-pulse", "wireplumber", "dbus-run-session"}) {
        auto r = plat::run_process({"sh", "-c", std::string("command -v ") + exe});
        if (!r || r->exit_code != 0) return false;
    }
    return true;
}

PrivatePipeWire::PrivatePipeWire() {
    char tmpl[] = "/tmp/private-pipewire-XXXXXX";
    if (!mkdtemp(tmpl)) return;
    dir_ = tmpl;
    // pipewire-pulse puts its socket at pulse/native below XDG_RUNTIME_DIR, which is set to this
    // folder. The shell's final wait keeps the session alive while its background jobs run.
    const std::string socket = dir_ + "/pulse/native";
    // The session manager and the PulseAudio service come once PipeWire runs;
    // all of them in one process group, ended together.
    session_ = std::make_unique<Child>(
        std::vector<std::string>{"env", "-u", "PULSE_SERVER", "-u", "DBUS_SESSION_BUS_ADDRESS",
                                 "XDG_RUNTIME_DIR=" + dir_, "HOME=" + dir_, "dbus-run-session", "--", "sh", "-c",
                                 "pipewire & sleep 0.5; wireplumber & pipewire-pulse & wait"},
        true, true);
    if (!session_->ok()) return;
    up_ = server_.use(socket);
}

PrivatePipeWire::~PrivatePipeWire() {
    if (session_) session_->stop();
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

TonePlayer::TonePlayer(const std::string &sink, double hz, float amplitude, bool playing, int rate, ToneMarks marks)
    : child_({"pacat", "--playback", "--raw", "--device=" + sink, "--format=float32le",
              "--rate=" + std::to_string(rate), "--channels=1", "--latency-msec=20"},
             true),
      hz_(hz), amplitude_(amplitude), rate_(rate), marks_(marks), tone_(playing) {
    if (!child_.ok()) return;
    // Holds for the whole process. When pacat is gone, write then fails with EPIPE and the thread
    // returns, instead of the signal ending the tests.
    signal(SIGPIPE, SIG_IGN);
    writer_ = std::thread([this] {
        std::vector<float> buf(480);
        double phase = 0;
        bool was_on = false;
        const auto samples = [&](std::chrono::milliseconds d) { return uint64_t(d.count()) * uint64_t(rate_) / 1000; };
        const uint64_t every = samples(marks_.every), length = samples(marks_.length);
        uint64_t played = 0; // samples of tone
        while (!stop_) {
            const bool on = tone_;
            if (on && !was_on) {
                std::lock_guard lk(m_);
                // The time the first buffer of tone is made, not when it is heard. Each switch
                // from off to on overwrites it.
                onset_ = Clock::now();
            }
            was_on = on;
            for (float &v : buf) {
                // The first length samples of each period of every samples take the mark level:
                // with 48000 and 4800, samples 0 to 4799, then 48000 to 52799. A zero period means
                // no marks and is tested before the modulo. Silence does not advance the count.
                const float level = on && every && played++ % every < length ? marks_.level : amplitude_;
                v = on ? level * float(std::sin(phase)) : 0.0f;
                phase += 2 * M_PI * hz_ / double(rate_);
                if (phase > 2 * M_PI) phase -= 2 * M_PI;
            }
            // pacat takes what it plays, so the pipe paces this loop.
            const char *p = reinterpret_cast<const char *>(buf.data());
            size_t left = buf.size() * sizeof(float);
            // A pipe may accept part of the buffer; the rest is sent in order, so that no float is
            // cut.
            while (left && !stop_) {
                const ssize_t n = write(child_.fd(), p, left);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) return;
                p += n;
                left -= size_t(n);
            }
        }
    });
}

TonePlayer::~TonePlayer() {
    stop_ = true;
    // The child goes first so that a write blocked on a full pipe returns.
    child_.stop();
    if (writer_.joinable()) writer_.join();
}

std::optional<Clock::time_point> TonePlayer::onset() const {
    std::lock_guard lk(m_);
    return onset_;
}

Recorder::Recorder(const std::string &source, bool keep, int rate)
    : child_({"parec", "--raw", "--device=" + source, "--format=float32le", "--rate=" + std::to_string(rate),
              "--channels=1", "--latency-msec=10"},
             false),
      keep_(keep), rate_(rate) {
    if (!child_.ok()) return;
    reader_ = std::thread([this] {
        std::vector<char> buf(480 * sizeof(float));
        std::vector<char> carry;
        while (!stop_) {
            const ssize_t n = read(child_.fd(), buf.data(), buf.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            // A read can end inside a float, so the odd bytes wait for the next one: 1001 bytes
            // give 250 samples and leave one byte.
            carry.insert(carry.end(), buf.begin(), buf.begin() + n);
            const size_t whole = carry.size() / sizeof(float);
            std::vector<float> got(whole);
            std::memcpy(got.data(), carry.data(), whole * sizeof(float));
            carry.erase(carry.begin(), carry.begin() + long(whole * sizeof(float)));
            // Taken before the lock, so waiting for a reader of the data does not make the samples
            // look late.
            const auto now = Clock::now();
            std::lock_guard lk(m_);
            // Must come before count_ grows, because count_ is the stream index of the first
            // sample in got.
            watch_.feed(got, count_);
            if (!got.empty()) {
                count_ += got.size();
                reads_.push_back({count_, now});
            }
            if (!keep_) continue;
            for (float v : got) {
                // One time for each 480 samples, so the time for sample i is at i / 480;
                // first_above() depends on this.
                if (samples_.size() % 480 == 0) chunk_times_.push_back(now);
                samples_.push_back(v);
            }
        }
    });
}

Recorder::~Recorder() {
    stop_ = true;
    child_.stop();
    if (reader_.joinable()) reader_.join();
}

// Returns fewer samples while the recording is still short, and none when samples are not kept;
// callers compare the size.
std::vector<float> Recorder::last(double seconds) const {
    std::lock_guard lk(m_);
    const size_t n = std::min(samples_.size(), size_t(seconds * rate_));
    return {samples_.end() - long(n), samples_.end()};
}

size_t Recorder::received() const {
    std::lock_guard lk(m_);
    return count_;
}

// Finds the read that brought the sample and counts back from its last one. With reads ending at
// 480 and 960, index 700 is in the second, 259 samples or about 5.4 ms at 48000 Hz before its
// time.
std::optional<Clock::time_point> Recorder::time_of(size_t index) const {
    std::lock_guard lk(m_);
    const auto it =
        std::upper_bound(reads_.begin(), reads_.end(), index, [](size_t i, const Read &r) { return i < r.end; });
    if (it == reads_.end()) return std::nullopt;
    const double after = double(it->end - 1 - index) / rate_;
    return it->at - std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(after));
}

std::optional<Clock::time_point> Recorder::source_time(size_t index) const {
    std::lock_guard lk(m_);
    std::optional<Clock::time_point> soonest;
    const double near = rate_;
    for (const auto &r : reads_) {
        const double after = double(r.end) - 1 - double(index); // samples the read brought after it
        if (std::abs(after) > near) continue;
        const auto at =
            r.at - std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(after / rate_));
        // Each read within a second of the index gives an estimate, and a late delivery can only
        // push its own one later, so the earliest is the least delayed.
        if (!soonest || at < *soonest) soonest = at;
    }
    return soonest;
}

void Recorder::watch_from_now() {
    std::lock_guard lk(m_);
    // Later samples still arrive with their stream index, so positions stay comparable with those
    // from before the reset.
    watch_ = ToneWatch();
}

ToneWatch Recorder::watch() const {
    std::lock_guard lk(m_);
    return watch_;
}

bool Recorder::wait_for_tone(double hz, double rms, std::chrono::milliseconds deadline) const {
    const auto end = Clock::now() + deadline;
    while (Clock::now() < end) {
        const auto w = last(0.2);
        // A full 0.2 s window is required, so success means the tone filled it. This needs a
        // recorder that keeps its samples.
        if (w.size() == size_t(0.2 * rate_) && is_tone(analyse_tone(w, rate_), hz, rms)) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

bool Recorder::wait_for_silence(std::chrono::milliseconds deadline) const {
    const auto end = Clock::now() + deadline;
    while (Clock::now() < end) {
        const auto w = last(0.2);
        // The size check keeps a recording that has not begun from passing as silence.
        if (w.size() == size_t(0.2 * rate_) && analyse_tone(w, rate_).rms < 0.01) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

std::optional<size_t> Recorder::index_above(float level, size_t from) const {
    std::lock_guard lk(m_);
    for (size_t i = from; i < samples_.size(); ++i)
        if (std::abs(samples_[i]) > level) return i;
    return std::nullopt;
}

std::optional<Clock::time_point> Recorder::first_above(float level, size_t from) const {
    std::lock_guard lk(m_);
    // The result is when the block of 480 holding the sample began to arrive, so it can be
    // slightly early.
    for (size_t i = from; i < samples_.size(); ++i)
        if (std::abs(samples_[i]) > level) return chunk_times_[i / 480];
    return std::nullopt;
}

} // namespace plat::audio::testing
