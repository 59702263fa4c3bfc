#include "civsim/civsim.hpp"

#include "air.hpp"
#include "wire.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <pty.h>
#include <random>
#include <string_view>
#include <sys/eventfd.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace civsim {
namespace {

using wire::put_freq;
using wire::to_bcd;

constexpr uint8_t kPreamble = 0xFE;
constexpr uint8_t kEnd = 0xFD;
constexpr uint8_t kOk = 0xFB;
constexpr uint8_t kNg = 0xFA;

// CI-V command codes the radio knows.
constexpr uint8_t C_RD_FREQ = 0x03;  // read operating frequency
constexpr uint8_t C_RD_MODE = 0x04;  // read mode and filter
constexpr uint8_t C_SET_FREQ = 0x05; // set operating frequency
constexpr uint8_t C_SET_MODE = 0x06; // set mode and filter
constexpr uint8_t C_SET_VFO = 0x07;  // VFO select, A=B, swap
constexpr uint8_t C_CTL_SPLT = 0x0F; // split
constexpr uint8_t C_CTL_ATT = 0x11;  // attenuator
constexpr uint8_t C_CTL_LVL = 0x14;  // levels
constexpr uint8_t C_RD_SQSM = 0x15;  // meters
constexpr uint8_t C_CTL_FUNC = 0x16; // switches
constexpr uint8_t C_SEND_CW = 0x17;  // send CW text
constexpr uint8_t C_SET_PWR = 0x18;  // power off / on
constexpr uint8_t C_RD_TRXID = 0x19; // transceiver ID
constexpr uint8_t C_CTL_MEM = 0x1A;  // menu items and data mode
constexpr uint8_t C_SET_TONE = 0x1B; // repeater and TSQL tones
constexpr uint8_t C_CTL_PTT = 0x1C;  // transmit and tuner
constexpr uint8_t C_SEL_FREQ = 0x25; // selected (00) / unselected (01) VFO frequency
constexpr uint8_t C_SEL_MODE = 0x26; // selected (00) / unselected (01) VFO mode, data and filter
constexpr uint8_t C_CTL_SCP = 0x27;  // scope control and data
constexpr uint8_t C_VOICE_TX = 0x28; // voice memory on the air

constexpr uint32_t kMinFreq = 30000;
constexpr uint32_t kMaxFreq = 74800000;

constexpr size_t kInputLimit = 4096;     // assembly buffer bound
constexpr size_t kHistoryLimit = 100000; // received frames kept
constexpr size_t kOutputLimit = 1 << 20; // bytes queued for the controller
constexpr int kHangupPollMs = 20;        // retry period while no controller holds the device

// 14 xx levels the radio knows, with their values at power-up.
constexpr std::pair<uint8_t, int> kLevels[] = {
    {0x01, 128}, // AF gain
    {0x02, 255}, // RF gain
    {0x03, 0},   // squelch
    {0x06, 128}, // NR level
    {0x07, 128}, // twin PBT inner
    {0x08, 128}, // twin PBT outer
    {0x09, 128}, // CW pitch
    {0x0A, 255}, // RF power
    {0x0B, 128}, // mic gain
    {0x0C, 128}, // key speed
    {0x0D, 128}, // notch position
    {0x0E, 0},   // compressor level
    {0x0F, 128}, // break-in delay
    {0x12, 128}, // NB level
    {0x15, 128}, // monitor level
    {0x16, 128}, // VOX gain
    {0x17, 128}, // anti-VOX gain
    {0x19, 128}, // LCD brightness
};

// Scope half spans of the centre mode.
constexpr uint32_t kHalfSpans[] = {2500, 5000, 10000, 25000, 50000, 100000, 250000, 500000};

bool known_level(uint8_t sub) {
    return std::any_of(std::begin(kLevels), std::end(kLevels), [&](auto &l) { return l.first == sub; });
}

std::optional<unsigned> from_bcd(uint8_t b) {
    unsigned hi = b >> 4, lo = b & 0x0F;
    if (hi > 9 || lo > 9) return std::nullopt;
    return hi * 10 + lo;
}

// Five BCD bytes, lowest digit pair first; nullopt on a non-decimal nibble.
std::optional<uint64_t> read_freq(const Bytes &b, size_t at) {
    if (at + 5 > b.size()) return std::nullopt;
    uint64_t hz = 0, weight = 1;
    for (size_t i = 0; i < 5; ++i) {
        auto d = from_bcd(b[at + i]);
        if (!d) return std::nullopt;
        hz += *d * weight;
        weight *= 100;
    }
    return hz;
}

// The operating modes 06 and 26 accept (06 and 09 are none of the radio's).
bool known_mode(uint8_t mode) {
    static constexpr uint8_t modes[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x07, 0x08};
    return std::find(std::begin(modes), std::end(modes), mode) != std::end(modes);
}

// Tunes one VFO, `freq` its frequency; false, leaving it, for a frequency
// the radio does not cover.
bool tune(uint64_t &freq, std::optional<uint64_t> hz) {
    if (!hz || *hz < kMinFreq || *hz > kMaxFreq) return false;
    freq = *hz;
    return true;
}

void put_level(Bytes &out, int v) {
    v = std::clamp(v, 0, 255);
    out.push_back(static_cast<uint8_t>(v / 100));
    out.push_back(to_bcd(static_cast<unsigned>(v % 100)));
}

// Two BCD bytes 0000..0255.
std::optional<int> read_level(const Bytes &b, size_t at) {
    if (at + 2 != b.size()) return std::nullopt;
    auto hi = from_bcd(b[at]), lo = from_bcd(b[at + 1]);
    if (!hi || !lo) return std::nullopt;
    int v = static_cast<int>(*hi * 100 + *lo);
    if (v > 255) return std::nullopt;
    return v;
}

Bytes ok() {
    return {kOk};
}
Bytes ng() {
    return {kNg};
}

Bytes frame(uint8_t to, uint8_t from, const Bytes &body) {
    Bytes f;
    f.reserve(body.size() + 5);
    f.push_back(kPreamble);
    f.push_back(kPreamble);
    f.push_back(to);
    f.push_back(from);
    for (uint8_t b : body)
        f.push_back(b);
    f.push_back(kEnd);
    return f;
}

void set_raw(int fd) {
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) return;
    cfmakeraw(&tio);
    tcsetattr(fd, TCSANOW, &tio);
}

struct Out {
    Bytes bytes;
    size_t off = 0;
    bool ends_sweep = false;
    bool answers = false; // the answer to a request, counted in `owed` until written
};

struct Delayed {
    TimePoint due;
    Bytes bytes;
};

} // namespace

struct Simulator::Impl {
    // Guarded by m: everything the controller's frames and the public API touch.
    mutable std::mutex m;
    Options opt;
    RadioState state;
    std::vector<Handler> handlers;
    std::deque<ReceivedFrame> received;

    // Bytes from inject(), handed to the server thread.
    std::mutex inject_m;
    std::deque<Bytes> injected;

    int master = -1;
    int wake_fd = -1;
    std::string device;
    std::string link;
    std::thread thread;
    std::atomic<bool> running{false};
    std::atomic<uint64_t> sweeps{0};
    std::atomic<uint64_t> taken{0}; // bytes read from the device
    std::atomic<int> owed{0};       // answers queued or delayed, not yet written

    // Owned by the server thread.
    FILE *log = nullptr; // --log: every frame received and sent
    bool log_unflushed = false;
    Bytes in;
    std::deque<Out> out;
    size_t out_bytes = 0;
    std::deque<Delayed> delayed;
    TimePoint next_sweep{};
    std::mt19937 rng{7300};
    TimePoint started = std::chrono::steady_clock::now();

    void wake() {
        if (wake_fd < 0) return;
        uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wake_fd, &one, sizeof one);
    }

    void run();
    void log_frame(const char *direction, const Bytes &bytes, size_t fe_count = 2);
    void take_input();
    void parse_frames(TimePoint now);
    void handle_frame(const Bytes &f, size_t fe_count, TimePoint now);
    std::optional<Bytes> answer(const Bytes &body, RadioState &s);
    std::optional<Bytes> answer_level(const Bytes &body, RadioState &s);
    std::optional<Bytes> answer_meter(const Bytes &body, const RadioState &s);
    std::optional<Bytes> answer_switch(const Bytes &body, RadioState &s);
    std::optional<Bytes> answer_menu(const Bytes &body, RadioState &s);
    std::optional<Bytes> answer_ptt(const Bytes &body, RadioState &s);
    std::optional<Bytes> answer_scope(const Bytes &body, RadioState &s);
    std::optional<Bytes> answer_vfo(const Bytes &body, RadioState &s);
    std::optional<Bytes> answer_selected(const Bytes &body, RadioState &s);
    std::optional<Bytes> answer_cw(const Bytes &body, RadioState &s);
    std::optional<Bytes> answer_tone(const Bytes &body, RadioState &s);
    std::optional<Bytes> answer_voice(const Bytes &body, RadioState &s);
    void log_note(const std::string &text);
    int meter_value(uint8_t sub, const RadioState &s);
    void queue_out(Bytes b, bool ends_sweep = false, bool answers = false);
    void queue_sweep(const RadioState &s, uint8_t address);
    void flush_out();
    void drop_out();
};

void Simulator::Impl::queue_out(Bytes b, bool ends_sweep, bool answers) {
    if (b.empty()) return;
    // A controller that stops reading must not make the radio grow without end.
    if (out_bytes + b.size() > kOutputLimit) return;
    out_bytes += b.size();
    if (answers) ++owed;
    out.push_back(Out{std::move(b), 0, ends_sweep, answers});
}

void Simulator::Impl::drop_out() {
    // Keep a frame already begun so the controller never sees half of one.
    while (out.size() > (out.empty() || out.front().off == 0 ? 0u : 1u)) {
        out_bytes -= out.back().bytes.size();
        if (out.back().answers) --owed;
        out.pop_back();
    }
}

void Simulator::Impl::flush_out() {
    while (!out.empty()) {
        Out &o = out.front();
        ssize_t n = ::write(master, o.bytes.data() + o.off, o.bytes.size() - o.off);
        if (n < 0) {
            if (errno == EINTR) continue;
            return; // EAGAIN: the rest goes when the device has room; EIO: nobody holds the device
        }
        o.off += static_cast<size_t>(n);
        if (o.off < o.bytes.size()) return;
        log_frame("TX", o.bytes);
        if (o.ends_sweep) ++sweeps;
        if (o.answers) --owed;
        out_bytes -= o.bytes.size();
        out.pop_front();
    }
}

// One line per frame: local date and time to the millisecond, direction, bytes in hex.
void Simulator::Impl::log_frame(const char *direction, const Bytes &bytes, size_t fe_count) {
    if (!log) return;
    const auto now = std::chrono::system_clock::now();
    const std::time_t secs = std::chrono::system_clock::to_time_t(now);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    localtime_r(&secs, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
    std::fprintf(log, "%s.%03d %s", stamp, static_cast<int>(ms), direction);
    for (uint8_t b : bytes)
        std::fprintf(log, " %02X", b);
    if (fe_count > 2) std::fprintf(log, " (préambule de %zu FE)", fe_count);
    std::fputc('\n', log);
    log_unflushed = true;
}

// A line of its own in the log for what the radio did beyond the frame.
void Simulator::Impl::log_note(const std::string &text) {
    if (!log) return;
    std::fprintf(log, "   %s\n", text.c_str());
    log_unflushed = true;
}

void Simulator::Impl::take_input() {
    uint8_t buf[1024];
    for (;;) {
        ssize_t n = ::read(master, buf, sizeof buf);
        if (n > 0) {
            in.insert(in.end(), buf, buf + n);
            parse_frames(std::chrono::steady_clock::now());
            taken += static_cast<uint64_t>(n); // after its answers are counted as owed
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return;
    }
}

// Cuts FE FE <to> <from> ... FD frames out of the input. A FE inside a frame
// starts a new one (a frame cut short by the controller); bytes outside frames
// are dropped; the buffer never holds more than kInputLimit bytes.
void Simulator::Impl::parse_frames(TimePoint now) {
    size_t pos = 0;
    for (;;) {
        size_t start = pos;
        while (start + 1 < in.size() && !(in[start] == kPreamble && in[start + 1] == kPreamble))
            ++start;
        if (start + 1 >= in.size()) {
            // No pair yet: keep a lone trailing FE, which may open the next frame.
            pos = (!in.empty() && in.back() == kPreamble) ? in.size() - 1 : in.size();
            break;
        }
        size_t body = start;
        while (body < in.size() && in[body] == kPreamble)
            ++body;
        size_t end = body;
        while (end < in.size() && in[end] != kEnd && in[end] != kPreamble)
            ++end;
        if (end >= in.size()) {
            pos = start; // incomplete
            if (in.size() - start > kInputLimit) pos = body;
            break;
        }
        if (in[end] == kPreamble) {
            pos = end;
            continue;
        }
        Bytes f{kPreamble, kPreamble};
        f.insert(f.end(), in.begin() + static_cast<std::ptrdiff_t>(body),
                 in.begin() + static_cast<std::ptrdiff_t>(end) + 1);
        pos = end + 1;
        log_frame("RX", f, body - start);
        handle_frame(f, body - start, now);
    }
    in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(std::min(pos, in.size())));
    if (in.size() > kInputLimit) in.erase(in.begin(), in.end() - static_cast<std::ptrdiff_t>(kInputLimit));
}

void Simulator::Impl::handle_frame(const Bytes &f, size_t fe_count, TimePoint now) {
    std::unique_lock lk(m);
    received.push_back(ReceivedFrame{now, f, fe_count});
    while (received.size() > kHistoryLimit)
        received.pop_front();

    // FE FE to from cmd FD is the shortest request.
    if (f.size() < 6) return;
    uint8_t to = f[2], from = f[3];
    if (to != opt.address || from == opt.address) return;
    Bytes body(f.begin() + 4, f.end() - 1);

    if (!state.powered) {
        // Only a power-on behind a long enough preamble reaches a radio that is off.
        bool power_on = body.size() == 2 && body[0] == C_SET_PWR && body[1] == 0x01;
        if (!power_on || fe_count < static_cast<size_t>(std::max(opt.wake_preamble, 2))) return;
        state.powered = true;
    }
    if (opt.echo) queue_out(f);

    std::optional<Bytes> reply;
    if (opt.fa_commands.count(body[0])) {
        reply = ng();
    } else {
        try {
            for (auto it = handlers.rbegin(); it != handlers.rend() && !reply; ++it) {
                if (*it) reply = (*it)(body, state);
            }
        } catch (...) {
            reply = ng(); // a failing handler refuses the request instead of ending the server thread
        }
        if (!reply) reply = answer(body, state);
    }
    if (!reply || reply->empty()) return;
    Bytes out_frame = frame(from, opt.address, *reply);
    int delay = opt.reply_delay_ms;
    lk.unlock();
    if (delay > 0 || !delayed.empty()) {
        ++owed;
        delayed.push_back(Delayed{now + std::chrono::milliseconds(std::max(delay, 0)), std::move(out_frame)});
    } else {
        queue_out(std::move(out_frame), false, true);
    }
}

// The radio's answer to one request body; nullopt sends nothing.
std::optional<Bytes> Simulator::Impl::answer(const Bytes &body, RadioState &s) {
    const size_t n = body.size();
    switch (body[0]) {
    case C_RD_FREQ: {
        if (n != 1) return ng();
        Bytes r{C_RD_FREQ};
        put_freq(r, s.freq());
        return r;
    }
    case C_RD_MODE:
        if (n != 1) return ng();
        return Bytes{C_RD_MODE, s.vfo_b ? s.mode_b : s.mode_a, s.vfo_b ? s.filter_b : s.filter_a};
    case C_SET_FREQ: return tune(s.freq(), n == 6 ? read_freq(body, 1) : std::nullopt) ? ok() : ng();
    case C_SET_MODE: {
        if (n < 2 || n > 3 || !known_mode(body[1])) return ng();
        if (n == 3 && (body[2] < 1 || body[2] > 3)) return ng();
        (s.vfo_b ? s.mode_b : s.mode_a) = body[1];
        if (n == 3) (s.vfo_b ? s.filter_b : s.filter_a) = body[2];
        return ok();
    }
    case C_SEL_FREQ:
    case C_SEL_MODE: return answer_selected(body, s);
    case C_SET_VFO: return answer_vfo(body, s);
    case C_CTL_SPLT:
        if (n == 1) return Bytes{C_CTL_SPLT, static_cast<uint8_t>(s.split ? 1 : 0)};
        if (n != 2 || body[1] > 1) return ng();
        s.split = body[1] == 1;
        return ok();
    case C_CTL_ATT:
        if (n == 1) return Bytes{C_CTL_ATT, s.att};
        if (n != 2 || (body[1] != 0x00 && body[1] != 0x20)) return ng();
        s.att = body[1];
        return ok();
    case C_CTL_LVL: return answer_level(body, s);
    case C_RD_SQSM: return answer_meter(body, s);
    case C_CTL_FUNC: return answer_switch(body, s);
    case C_SET_PWR:
        if (n != 2 || body[1] > 1) return ng();
        if (body[1] == 0) {
            s.powered = false; // off at once: nothing answers any more
            s.tx = false;
            return std::nullopt;
        }
        return ok();
    case C_RD_TRXID: // 19 00: the model's code, whatever address the radio is set to
        if (n != 2 || body[1] != 0x00) return ng();
        return Bytes{C_RD_TRXID, 0x00, 0x94};
    case C_CTL_MEM: return answer_menu(body, s);
    case C_CTL_PTT: return answer_ptt(body, s);
    case C_CTL_SCP: return answer_scope(body, s);
    case C_SEND_CW: return answer_cw(body, s);
    case C_SET_TONE: return answer_tone(body, s);
    case C_VOICE_TX: return answer_voice(body, s);
    default: return ng();
    }
}

// 25 and 26 read and set the selected VFO (00) or the unselected one (01).
std::optional<Bytes> Simulator::Impl::answer_selected(const Bytes &body, RadioState &s) {
    const size_t n = body.size();
    if (n < 2 || body[1] > 0x01) return ng();
    const bool b = s.vfo_b != (body[1] == 0x01);
    if (body[0] == C_SEL_FREQ) {
        uint64_t &freq = b ? s.freq_b : s.freq_a;
        if (n == 2) {
            Bytes r{C_SEL_FREQ, body[1]};
            put_freq(r, freq);
            return r;
        }
        return tune(freq, n == 7 ? read_freq(body, 2) : std::nullopt) ? ok() : ng();
    }
    uint8_t &mode = b ? s.mode_b : s.mode_a;
    uint8_t &filter = b ? s.filter_b : s.filter_a;
    bool &data = b ? s.data_b : s.data_a;
    if (n == 2) return Bytes{C_SEL_MODE, body[1], mode, static_cast<uint8_t>(data ? 1 : 0), filter};
    // 26 0x <mode> [<data 00/01> [<filter 1..3>]]
    if (n > 5 || !known_mode(body[2])) return ng();
    if (n >= 4 && body[3] > 0x01) return ng();
    if (n == 5 && (body[4] < 1 || body[4] > 3)) return ng();
    mode = body[2];
    if (n >= 4) data = body[3] == 0x01;
    if (n == 5) filter = body[4];
    return ok();
}

// 17 <text>: up to 30 characters sent in CW; 17 FF stops the sending.
std::optional<Bytes> Simulator::Impl::answer_cw(const Bytes &body, RadioState &s) {
    const size_t n = body.size();
    if (n < 2 || n > 31) return ng();
    if (n == 2 && body[1] == 0xFF) {
        s.cw_sent.clear();
        log_note("CW arrêté");
        return ok();
    }
    static constexpr std::string_view kSigns =
        "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz/?.-,:'()=+\"@ ^";
    std::string text(body.begin() + 1, body.end());
    if (text.find_first_not_of(kSigns) != std::string::npos) return ng();
    s.cw_sent = text;
    log_note("CW : " + text);
    return ok();
}

// 1B 00 (repeater tone) and 1B 01 (TSQL tone): 00 <hundreds, tens> <units, tenths> in BCD.
std::optional<Bytes> Simulator::Impl::answer_tone(const Bytes &body, RadioState &s) {
    const size_t n = body.size();
    if (n < 2 || body[1] > 0x01) return ng();
    uint16_t &tone = body[1] == 0x00 ? s.repeater_tone : s.tsql_tone;
    if (n == 2) return Bytes{C_SET_TONE, body[1], 0x00, to_bcd(tone / 100u), to_bcd(tone % 100u)};
    if (n != 5 || body[2] != 0x00) return ng();
    const auto hi = from_bcd(body[3]), lo = from_bcd(body[4]);
    if (!hi || !lo) return ng();
    const unsigned tenths = *hi * 100 + *lo;
    if (tenths < 670 || tenths > 2541) return ng(); // 67.0 to 254.1 Hz
    tone = static_cast<uint16_t>(tenths);
    log_note(std::string(body[1] == 0x00 ? "Tonalité répéteur" : "Tonalité TSQL") + " : " +
             std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " Hz");
    return ok();
}

// 28 00 <nn>: voice memory nn (1 to 8) on the air; 00 stops it.
std::optional<Bytes> Simulator::Impl::answer_voice(const Bytes &body, RadioState &s) {
    if (body.size() != 3 || body[1] != 0x00) return ng();
    const auto m = from_bcd(body[2]);
    if (!m || *m > 8) return ng();
    s.voice_memory = static_cast<uint8_t>(*m);
    log_note(*m == 0 ? std::string("Mémoire vocale arrêtée") : "Mémoire vocale " + std::to_string(*m) + " émise");
    return ok();
}

std::optional<Bytes> Simulator::Impl::answer_vfo(const Bytes &body, RadioState &s) {
    // 07 alone selects VFO mode, leaving the memory channel the operator chose;
    // it tells nothing of the VFO selected.
    if (body.size() == 1) {
        s.memory_mode = false;
        return ok();
    }
    if (body.size() != 2) return ng();
    switch (body[1]) {
    case 0x00: s.vfo_b = false; return ok();
    case 0x01: s.vfo_b = true; return ok();
    case 0xA0: // A=B: the other VFO takes the selected one's settings
        if (s.vfo_b) {
            s.freq_a = s.freq_b, s.mode_a = s.mode_b, s.filter_a = s.filter_b, s.data_a = s.data_b;
        } else {
            s.freq_b = s.freq_a, s.mode_b = s.mode_a, s.filter_b = s.filter_a, s.data_b = s.data_a;
        }
        return ok();
    case 0xB0:
        std::swap(s.freq_a, s.freq_b);
        std::swap(s.mode_a, s.mode_b);
        std::swap(s.filter_a, s.filter_b);
        std::swap(s.data_a, s.data_b);
        return ok();
    default: return ng();
    }
}

std::optional<Bytes> Simulator::Impl::answer_level(const Bytes &body, RadioState &s) {
    if (body.size() < 2 || !known_level(body[1])) return ng();
    uint8_t sub = body[1];
    if (body.size() == 2) {
        Bytes r{C_CTL_LVL, sub};
        auto it = s.levels.find(sub);
        put_level(r, it == s.levels.end() ? 128 : it->second);
        return r;
    }
    auto v = read_level(body, 2);
    if (!v) return ng();
    s.levels[sub] = *v;
    return ok();
}

int Simulator::Impl::meter_value(uint8_t sub, const RadioState &s) {
    if (auto it = s.meters.find(sub); it != s.meters.end()) return std::clamp(it->second, 0, 255);
    double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    int jitter = static_cast<int>(rng() % 7) - 3;
    auto level = [&](uint8_t l) {
        auto it = s.levels.find(l);
        return it == s.levels.end() ? 128 : it->second;
    };
    const uint8_t mode = s.vfo_b ? s.mode_b : s.mode_a;
    const bool data = s.vfo_b ? s.data_b : s.data_a;
    // A voice comes and goes; CW, RTTY, FM and data send a steady carrier.
    const bool voice = !data && (mode == 0x00 || mode == 0x01 || mode == 0x02);
    const double envelope = voice ? 0.3 + 0.7 * std::abs(std::sin(t * 2.1) * std::sin(t * 0.55 + 1.0)) : 1.0;
    switch (sub) {
    case 0x02: { // S-meter: the station heard at the dial over a noise floor near S1 (S9 is 120)
        if (s.tx) return 0;
        const double heard = air::received_level(s.freq(), mode, t);
        const int noise = 12 + jitter;
        return std::clamp(std::max(noise, static_cast<int>((heard - 20) * 1.7) + jitter), 0, 241);
    }
    case 0x11: { // Po follows the power setting (213 is full power); AM sends a quarter of it as carrier
        if (!s.tx) return 0;
        const double po = level(0x0A) * 213.0 / 255 * envelope * (mode == 0x02 ? 0.25 : 1.0);
        return std::clamp(static_cast<int>(po) + (po > 0 ? jitter : 0), 0, 255);
    }
    case 0x12: return s.tx ? std::clamp(air::swr_meter(s.freq(), s.tuner) + jitter / 2, 0, 255) : 0;
    case 0x13: // ALC: the microphone in voice, the USB audio in data; none on a keyed carrier
        if (!s.tx) return 0;
        if (voice) return std::clamp(static_cast<int>(envelope * level(0x0B) / 2), 0, 120);
        return data ? std::clamp(s.usb_tx_level / 4, 0, 120) : 0;
    case 0x14: // COMP: speech compression follows the compressor level
        return s.tx && voice ? std::clamp(static_cast<int>(envelope * level(0x0E) * 150 / 255), 0, 241) : 0;
    case 0x15: return std::clamp(s.tx ? 13 * 255 / 16 + jitter : 13 * 255 / 16, 0, 255); // Vd 13.8 V
    case 0x16: return s.tx ? std::clamp(level(0x0A) * 3 / 4 + jitter, 0, 255) : 10;      // Id
    default: return 0;
    }
}

std::optional<Bytes> Simulator::Impl::answer_meter(const Bytes &body, const RadioState &s) {
    if (body.size() != 2) return ng();
    uint8_t sub = body[1];
    if (sub == 0x01) { // squelch status: open while the squelch is at zero
        auto it = s.levels.find(0x03);
        bool open = it == s.levels.end() || it->second == 0;
        return Bytes{C_RD_SQSM, sub, static_cast<uint8_t>(open ? 1 : 0)};
    }
    if (sub < 0x02 || (sub > 0x02 && sub < 0x11) || sub > 0x16) return ng();
    Bytes r{C_RD_SQSM, sub};
    put_level(r, meter_value(sub, s));
    return r;
}

std::optional<Bytes> Simulator::Impl::answer_switch(const Bytes &body, RadioState &s) {
    if (body.size() < 2 || body.size() > 3) return ng();
    uint8_t sub = body[1];
    uint8_t lo = 0, hi = 1;
    uint8_t cur = 0;
    switch (sub) {
    case 0x02: hi = 2, cur = s.preamp; break;
    case 0x12: lo = 1, hi = 3, cur = s.agc; break;
    case 0x22: cur = s.nb ? 1 : 0; break;
    case 0x40: cur = s.nr ? 1 : 0; break;
    case 0x41: cur = s.auto_notch ? 1 : 0; break;
    default: return ng();
    }
    if (body.size() == 2) return Bytes{C_CTL_FUNC, sub, cur};
    uint8_t v = body[2];
    if (v < lo || v > hi) return ng();
    switch (sub) {
    case 0x02: s.preamp = v; break;
    case 0x12: s.agc = v; break;
    case 0x22: s.nb = v == 1; break;
    case 0x40: s.nr = v == 1; break;
    case 0x41: s.auto_notch = v == 1; break;
    }
    return ok();
}

std::optional<Bytes> Simulator::Impl::answer_menu(const Bytes &body, RadioState &s) {
    const size_t n = body.size();
    if (n >= 2 && body[1] == 0x06) { // data mode: 1A 06 <data> <filter>
        bool &data = s.vfo_b ? s.data_b : s.data_a;
        uint8_t &filter = s.vfo_b ? s.filter_b : s.filter_a;
        if (n == 2) return Bytes{C_CTL_MEM, 0x06, static_cast<uint8_t>(data ? 1 : 0), data ? filter : uint8_t{0}};
        if (n > 4 || body[2] > 1) return ng();
        uint8_t f = n == 4 ? body[3] : 0;
        if (f > 3 || (body[2] == 0 && f != 0)) return ng();
        data = body[2] == 1;
        if (data && f) filter = f;
        return ok();
    }
    if (n >= 4 && body[1] == 0x05 && body[2] == 0x00 && (body[3] == 0x60 || body[3] == 0x65)) {
        int &level = body[3] == 0x60 ? s.usb_rx_level : s.usb_tx_level;
        if (n == 4) {
            Bytes r{C_CTL_MEM, 0x05, 0x00, body[3]};
            put_level(r, level);
            return r;
        }
        auto v = read_level(body, 4);
        if (!v) return ng();
        level = *v;
        return ok();
    }
    return ng();
}

std::optional<Bytes> Simulator::Impl::answer_ptt(const Bytes &body, RadioState &s) {
    if (body.size() < 2 || body.size() > 3 || body[1] > 0x01) return ng();
    if (body[1] == 0x00) {
        if (body.size() == 2) return Bytes{C_CTL_PTT, 0x00, static_cast<uint8_t>(s.tx ? 1 : 0)};
        if (body[2] > 1) return ng();
        s.tx = body[2] == 1;
        return ok();
    }
    if (body.size() == 2) return Bytes{C_CTL_PTT, 0x01, static_cast<uint8_t>(s.tuner ? 1 : 0)};
    if (body[2] > 2) return ng(); // 02 starts a tune, which leaves the tuner on
    s.tuner = body[2] != 0;
    return ok();
}

std::optional<Bytes> Simulator::Impl::answer_scope(const Bytes &body, RadioState &s) {
    const size_t n = body.size();
    if (n < 2) return ng();
    uint8_t sub = body[1];
    switch (sub) {
    case 0x10:   // scope on/off
    case 0x11: { // waveform output on/off
        bool &flag = sub == 0x10 ? s.scope_on : s.scope_out;
        if (n == 2) return Bytes{C_CTL_SCP, sub, static_cast<uint8_t>(flag ? 1 : 0)};
        if (n != 3 || body[2] > 1) return ng();
        flag = body[2] == 1;
        return ok();
    }
    case 0x14: // centre / fixed: 27 14 <main> [<mode>]
        if (n == 2 || (n == 3 && body[2] == 0x00)) return Bytes{C_CTL_SCP, 0x14, 0x00, s.scope_mode};
        if (n != 4 || body[2] != 0x00 || body[3] > 0x03) return ng();
        s.scope_mode = body[3];
        return ok();
    case 0x15: { // centre span: 27 15 <main> [<half span, 5 BCD bytes>]
        if (n == 2 || (n == 3 && body[2] == 0x00)) {
            Bytes r{C_CTL_SCP, 0x15, 0x00};
            put_freq(r, s.scope_half_span);
            return r;
        }
        if (n != 8 || body[2] != 0x00) return ng();
        auto hz = read_freq(body, 3);
        if (!hz || std::find(std::begin(kHalfSpans), std::end(kHalfSpans), *hz) == std::end(kHalfSpans)) return ng();
        s.scope_half_span = static_cast<uint32_t>(*hz);
        return ok();
    }
    default: return ng();
    }
}

// One sweep: the header division 01 (mode, centre or lower edge, half span or
// upper edge) and data divisions 02..11 carrying the points.
void Simulator::Impl::queue_sweep(const RadioState &s, uint8_t address) {
    const int points = std::clamp(opt.scope_points, 10, 2000);
    constexpr int divisions = 10; // 02..11, numbered in BCD
    int chunk = (points * 2 + 18) / 19;
    while (chunk > 1 && chunk * (divisions - 1) >= points)
        --chunk;

    auto head = [&](unsigned division) {
        return Bytes{C_CTL_SCP, 0x00, 0x00, to_bcd(division), to_bcd(divisions + 1)};
    };
    Bytes h = head(1);
    bool fixed = s.scope_mode == 0x01;
    h.push_back(fixed ? 0x01 : 0x00);
    uint64_t f = s.freq();
    put_freq(h, fixed ? (f > s.scope_half_span ? f - s.scope_half_span : 0) : f);
    put_freq(h, fixed ? f + s.scope_half_span : s.scope_half_span);
    h.push_back(0x00); // in range
    queue_out(frame(0xE0, address, h));

    // The noise floor and the stations on the air; point i stands for the
    // lower edge + i x span / points, as the desk draws it. Amplitudes stay 0..160.
    double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const double span = 2.0 * s.scope_half_span, lower = static_cast<double>(f) - s.scope_half_span;
    const double bin = span / points;
    std::vector<uint8_t> pts(static_cast<size_t>(points));
    for (int i = 0; i < points; ++i) {
        const double noise = 25 + static_cast<double>(rng() % 15);
        const double signal = air::scope_level(lower + i * bin, bin, t) + static_cast<double>(rng() % 7) - 3;
        pts[static_cast<size_t>(i)] = static_cast<uint8_t>(std::clamp(std::max(noise, signal), 0.0, 160.0));
    }
    int at = 0;
    for (int d = 0; d < divisions; ++d) {
        int len = d + 1 < divisions ? chunk : points - at;
        Bytes b = head(static_cast<unsigned>(d + 2));
        b.insert(b.end(), pts.begin() + at, pts.begin() + at + len);
        at += len;
        queue_out(frame(0xE0, address, b), d + 1 == divisions);
    }
}

void Simulator::Impl::run() {
    bool hangup = false;
    while (running) {
        auto now = std::chrono::steady_clock::now();
        bool streaming;
        int rate;
        {
            std::lock_guard lk(m);
            streaming = state.powered && state.scope_on && state.scope_out;
            rate = std::clamp(opt.scope_rate_hz, 1, 1000);
        }
        auto period = std::chrono::nanoseconds(1000000000LL / rate);

        int timeout = hangup ? kHangupPollMs : 200;
        auto until = [&](TimePoint t) {
            auto ms = std::chrono::ceil<std::chrono::milliseconds>(t - now).count();
            timeout = std::min<int>(timeout, static_cast<int>(std::max<int64_t>(ms, 0)));
        };
        if (!delayed.empty()) until(delayed.front().due);
        if (streaming && !hangup) until(next_sweep);

        pollfd fds[2] = {{wake_fd, POLLIN, 0}, {master, static_cast<short>(POLLIN | (out.empty() ? 0 : POLLOUT)), 0}};
        int r = ::poll(fds, hangup ? 1 : 2, timeout);
        if (r < 0 && errno != EINTR) break;
        if (fds[0].revents & POLLIN) {
            uint64_t v;
            [[maybe_unused]] auto n = ::read(wake_fd, &v, sizeof v);
        }
        if (!running) break;

        if (hangup) {
            // Nobody holds the device: look again whether a controller opened it.
            pollfd p{master, POLLIN, 0};
            ::poll(&p, 1, 0);
            hangup = (p.revents & POLLHUP) && !(p.revents & POLLIN);
        } else if (fds[1].revents & POLLIN) {
            take_input();
        } else if (fds[1].revents & POLLHUP) {
            hangup = true;
        }

        {
            std::lock_guard lk(inject_m);
            while (!injected.empty()) {
                queue_out(std::move(injected.front()));
                injected.pop_front();
            }
        }
        now = std::chrono::steady_clock::now();
        while (!delayed.empty() && delayed.front().due <= now) {
            queue_out(std::move(delayed.front().bytes), false, true);
            --owed; // owed now by its place in the output, if it found room there
            delayed.pop_front();
        }
        {
            // The frames just handled may have switched the scope.
            std::lock_guard lk(m);
            streaming = state.powered && state.scope_on && state.scope_out;
        }
        if (streaming && !hangup && now >= next_sweep) {
            // Skip a sweep rather than pile them up behind a slow reader.
            if (out_bytes < 4096) {
                std::lock_guard lk(m);
                queue_sweep(state, opt.address);
            }
            next_sweep += period;
            if (next_sweep < now) next_sweep = now + period;
        } else if (!streaming) {
            next_sweep = now;
        }
        if (hangup) {
            drop_out(); // a radio talking to a closed port is heard by nobody
        } else {
            flush_out();
        }
        if (log_unflushed) {
            std::fflush(log); // a reader of the file sees each turn's frames at once
            log_unflushed = false;
        }
    }
}

Simulator::Simulator(Options opt) : impl_(std::make_unique<Impl>()) {
    impl_->opt = std::move(opt);
    impl_->state.powered = !impl_->opt.silent;
    for (auto &[sub, v] : kLevels)
        impl_->state.levels.emplace(sub, v);
}

Simulator::~Simulator() {
    stop();
}

bool Simulator::start(std::string *error) {
    auto fail = [&](const std::string &text) {
        if (error) *error = text;
        stop();
        return false;
    };
    if (impl_->thread.joinable()) return fail("simulateur déjà démarré");
    int master = -1, slave = -1;
    char name[256] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0)
        return fail(std::string("openpty : ") + std::strerror(errno));
    set_raw(slave);
    // The controller opens the device by its path; holding the slave here
    // would keep its exclusive-use flag alive after the controller has gone.
    ::close(slave);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    impl_->master = master;
    impl_->device = name;
    impl_->wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (impl_->wake_fd < 0) return fail(std::string("eventfd : ") + std::strerror(errno));

    if (!impl_->opt.log_path.empty()) {
        impl_->log = std::fopen(impl_->opt.log_path.c_str(), "w");
        if (!impl_->log) return fail("journal " + impl_->opt.log_path + " : " + std::strerror(errno));
    }
    if (!impl_->opt.symlink.empty()) {
        namespace fs = std::filesystem;
        std::error_code ec;
        fs::path link = impl_->opt.symlink;
        if (fs::is_symlink(fs::symlink_status(link, ec))) fs::remove(link, ec);
        fs::create_symlink(impl_->device, link, ec);
        if (ec) return fail("lien " + link.string() + " : " + ec.message());
        impl_->link = link.string();
    }
    impl_->running = true;
    impl_->next_sweep = std::chrono::steady_clock::now();
    impl_->thread = std::thread([this] { impl_->run(); });
    return true;
}

void Simulator::stop() {
    if (!impl_) return;
    impl_->running = false;
    impl_->wake();
    if (impl_->thread.joinable()) impl_->thread.join();
    if (!impl_->link.empty()) {
        std::error_code ec;
        if (std::filesystem::read_symlink(impl_->link, ec) == impl_->device) std::filesystem::remove(impl_->link, ec);
        impl_->link.clear();
    }
    if (impl_->master >= 0) ::close(impl_->master);
    if (impl_->wake_fd >= 0) ::close(impl_->wake_fd);
    if (impl_->log) std::fclose(impl_->log);
    impl_->log = nullptr;
    impl_->master = impl_->wake_fd = -1;
}

std::string Simulator::device_path() const {
    return impl_->device;
}

RadioState Simulator::state() const {
    std::lock_guard lk(impl_->m);
    return impl_->state;
}

void Simulator::update_state(const std::function<void(RadioState &)> &fn) {
    {
        std::lock_guard lk(impl_->m);
        fn(impl_->state);
    }
    impl_->wake();
}

std::vector<ReceivedFrame> Simulator::received() const {
    std::lock_guard lk(impl_->m);
    return {impl_->received.begin(), impl_->received.end()};
}

void Simulator::clear_received() {
    std::lock_guard lk(impl_->m);
    impl_->received.clear();
}

void Simulator::set_silent(bool on) {
    {
        std::lock_guard lk(impl_->m);
        impl_->state.powered = !on;
        if (on) impl_->state.tx = false;
    }
    impl_->wake();
}

void Simulator::set_echo(bool on) {
    std::lock_guard lk(impl_->m);
    impl_->opt.echo = on;
}

void Simulator::set_reply_delay_ms(int ms) {
    std::lock_guard lk(impl_->m);
    impl_->opt.reply_delay_ms = std::max(ms, 0);
}

void Simulator::set_fa(uint8_t command, bool on) {
    std::lock_guard lk(impl_->m);
    if (on) {
        impl_->opt.fa_commands.insert(command);
    } else {
        impl_->opt.fa_commands.erase(command);
    }
}

void Simulator::inject(const Bytes &bytes) {
    if (bytes.empty()) return;
    {
        std::lock_guard lk(impl_->inject_m);
        impl_->injected.push_back(bytes);
    }
    impl_->wake();
}

void Simulator::add_handler(Handler h) {
    std::lock_guard lk(impl_->m);
    impl_->handlers.push_back(std::move(h));
}

uint64_t Simulator::sweeps_sent() const {
    return impl_->sweeps.load();
}

uint64_t Simulator::bytes_taken() const {
    return impl_->taken.load();
}

bool Simulator::owes_answers() const {
    return impl_->owed.load() > 0;
}

bool Simulator::running() const {
    return impl_->running.load();
}

} // namespace civsim
