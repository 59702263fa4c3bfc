#pragma once
// What crosses the radio link: CI-V helpers, the commands the desk sends to a
// link thread, the events a link thread sends back, the RC-28 words and the
// configuration a link thread is started with.
#include "platform/channel.hpp"
#include "platform/repaint.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orvalis {

using Bytes = std::vector<uint8_t>;

// ---- CI-V addresses and helpers -------------------------------------------

inline constexpr uint8_t kControllerAddress = 0xE0;
inline constexpr uint8_t kAddrIc7300 = 0x94;
inline constexpr uint8_t kAddrIc705 = 0xA4;
inline constexpr uint8_t kAddrIc9700 = 0xA2;
inline constexpr uint8_t kAddrIc7100 = 0x88;
inline constexpr uint8_t kAddrIc7610 = 0x98;

inline constexpr uint64_t kMinFrequencyHz = 30'000;

// Highest frequency the radio at this CI-V address tunes: the VHF/UHF models
// reach 1.3 GHz, the HF models stop at 74.8 MHz.
constexpr uint64_t max_frequency_for_address(uint8_t address) {
    return (address == kAddrIc705 || address == kAddrIc9700 || address == kAddrIc7100) ? 1'300'000'000ULL
                                                                                       : 74'800'000ULL;
}
constexpr bool frequency_in_range(uint64_t hz, uint8_t address) {
    return hz >= kMinFrequencyHz && hz <= max_frequency_for_address(address);
}

// FE FE <address> E0 <command> [<sub-command>] <data> FD.
Bytes build_civ_frame(uint8_t address, uint8_t command, std::optional<uint8_t> sub, std::span<const uint8_t> data = {});
// Five packed BCD bytes, lowest digit pair first (the value is taken modulo 10^10).
std::array<uint8_t, 5> freq_to_bcd(uint64_t hz);
// Inverse of freq_to_bcd over exactly five bytes.
uint64_t bcd_to_freq(std::span<const uint8_t, 5> bytes);
// One byte: its two decimal digits (not clamped). Two or more: big-endian
// packed BCD clamped to 255. Never called with an empty span.
uint8_t bcd_to_level(std::span<const uint8_t> bytes);
// [a / 100, BCD(a mod 100)].
std::array<uint8_t, 2> level_pair(uint8_t level);
// True when every nibble is a decimal digit.
bool is_bcd(std::span<const uint8_t> bytes);
// Inverse of level_pair: none for bytes that are not BCD or lie above 255.
std::optional<uint8_t> level_from_pair(std::span<const uint8_t, 2> pair);

// ---- Commands: desk to link ------------------------------------------------

enum class RadioCommandKind : uint8_t {
    SetFrequency = 0,
    SetMode = 1,
    SetDataMode = 2,
    SetPtt = 3,
    SelectVfo = 4,
    SwapVfo = 5,
    EqualizeVfo = 6,
    SetSplit = 7,
    SetAfGain = 8,
    SetRfGain = 9,
    SetSquelch = 10,
    SetMicGain = 11,
    SetRfPower = 12,
    SetCompLevel = 13,
    SetMonitorLevel = 14,
    SetPreamp = 15,
    SetAttenuator = 16,
    SetAgc = 17,
    SetTuner = 18,
    SetNoiseBlanker = 19,
    SetNoiseReduction = 20,
    SetNbLevel = 21,
    SetNrLevel = 22,
    SetScopeEnabled = 23,
    SetScopeSpan = 24,
    SetPower = 25,
    SetUsbRxLevel = 26,
    SetUsbTxLevel = 27,
    Stop = 28,
    // 25 01 and 26 01: the VFO that is not selected, as a peer sets it.
    SetUnselectedFrequency = 29,
    SetUnselectedMode = 30,
    // a: the RadioEventTag of an item to read again from the radio.
    ReadItem = 31,
};
inline constexpr int kRadioCommandKinds = 32;

// Mode codes as the radio numbers them.
enum class Mode : uint8_t { Lsb = 0, Usb = 1, Am = 2, Cw = 3, Fm = 5 };
// One of the codes of Mode.
constexpr bool is_mode_code(uint8_t code) {
    return code <= 5 && code != 4;
}
// One of the radio's filters, FIL1 to FIL3.
constexpr bool is_filter_code(uint8_t filter) {
    return filter >= 1 && filter <= 3;
}

// The origin of the desk's own commands.
inline constexpr uint8_t kDeskOrigin = 0;

// a: flag, level, selector, small value, or the filter of SetMode and
// SetUnselectedMode; b: mode code of those two, or the filter SetDataMode on
// goes with (0: the link's last); c: full span of SetScopeSpan, or the data
// flag of SetUnselectedMode; d: frequency. origin: who asked, kDeskOrigin
// for the desk, else the proxy port whose peer did; ticket: the asker's own
// number for it. The link hands both back with what it wrote and with the
// radio's answer, so that each asker knows which of its requests was taken.
struct RadioCommand {
    RadioCommandKind kind = RadioCommandKind::Stop;
    uint8_t a = 0;
    uint8_t b = 0;
    uint8_t origin = 0;
    int32_t c = 0;
    uint64_t d = 0;
    uint32_t ticket = 0;

    // Any kind with its one-byte payload (flags, levels, selectors; 0 for none).
    static constexpr RadioCommand make(RadioCommandKind k, uint8_t value = 0) { return {k, value, 0, 0, 0, 0, 0}; }
    static constexpr RadioCommand flag(RadioCommandKind k, bool on) { return make(k, on ? 1 : 0); }
    static constexpr RadioCommand set_frequency(uint64_t hz) {
        return {RadioCommandKind::SetFrequency, 0, 0, 0, 0, hz, 0};
    }
    static constexpr RadioCommand set_mode(uint8_t mode, uint8_t filter) {
        return {RadioCommandKind::SetMode, filter, mode, 0, 0, 0, 0};
    }
    static constexpr RadioCommand set_mode(Mode mode, uint8_t filter) {
        return set_mode(static_cast<uint8_t>(mode), filter);
    }
    // Data on goes with `filter`, the one the radio holds.
    static constexpr RadioCommand set_data_mode(bool on, uint8_t filter) {
        return {RadioCommandKind::SetDataMode, static_cast<uint8_t>(on ? 1 : 0), on ? filter : uint8_t{0}, 0, 0, 0, 0};
    }
    static constexpr RadioCommand set_unselected_frequency(uint64_t hz) {
        return {RadioCommandKind::SetUnselectedFrequency, 0, 0, 0, 0, hz, 0};
    }
    static constexpr RadioCommand set_unselected_mode(uint8_t mode, uint8_t filter, bool data) {
        return {RadioCommandKind::SetUnselectedMode, filter, mode, 0, data ? 1 : 0, 0, 0};
    }
    static constexpr RadioCommand set_scope_span(int32_t full_span_hz) {
        return {RadioCommandKind::SetScopeSpan, 0, 0, 0, full_span_hz, 0, 0};
    }
    static constexpr RadioCommand stop() { return make(RadioCommandKind::Stop); }
    // `tag`: a RadioEventTag value.
    static constexpr RadioCommand read_item(uint8_t tag) { return make(RadioCommandKind::ReadItem, tag); }

    uint8_t filter() const { return a; }
    uint8_t mode() const { return b; }
    uint64_t frequency() const { return d; }
    int32_t span() const { return c; }
    bool data() const { return c != 0; }
    bool on() const { return (a & 1) != 0; }

    // The same request of the same asker, whatever number it was given.
    friend bool operator==(const RadioCommand &x, const RadioCommand &y) {
        return x.kind == y.kind && x.a == y.a && x.b == y.b && x.origin == y.origin && x.c == y.c && x.d == y.d;
    }
};
static_assert(sizeof(RadioCommand) == 24);

// Kinds of which only the newest queued entry survives.
bool command_is_coalesced(RadioCommandKind k);

// ---- Events: link to desk and proxy ports ----------------------------------

enum class RadioEventTag : uint8_t {
    Frequency = 0,
    OperatingMode = 1,
    ActiveVfo = 2,
    Split = 3,
    Meter = 4,
    Transmit = 5,
    AfGain = 6,
    RfGain = 7,
    Squelch = 8,
    RfPower = 9,
    MicGain = 10,
    CompLevel = 11,
    MonitorLevel = 12,
    Preamp = 13,
    Attenuator = 14,
    Agc = 15,
    Tuner = 16,
    NoiseBlanker = 17,
    NoiseReduction = 18,
    NbLevel = 19,
    NrLevel = 20,
    ScopeLine = 21,
    ScopeSpan = 22,
    UsbRxLevel = 23,
    UsbTxLevel = 24,
    Status = 25,
    // A command the link has written to the radio, whoever asked it: the
    // desk and every proxy responder keep their picture of the radio by it.
    Written = 26,
    // For the desk only: why the serial link cannot open the radio's port
    // (the text), or that it has opened it after all (empty). Sent when that
    // changes; the link goes on trying meanwhile.
    PortError = 27,
    // What the radio answered to a command the link took: flag set when it
    // took it (FB to every frame), clear when it refused it (FA), did not
    // answer in time, or the link could not write it. merged: the command
    // never went itself; a later one of its kind took its place in the queue
    // and this is that one's answer. late: the radio took it after all,
    // once it had been refused for want of an answer in time.
    Answered = 28,
};
inline constexpr int kRadioEventTags = 29;

// One tagged event; only the fields of its tag are meaningful:
//   Frequency: frequency.  OperatingMode: filter, mode, data.
//   ActiveVfo (true: VFO B), Split, Transmit, Attenuator, Tuner, NoiseBlanker,
//   NoiseReduction: flag.  Meter: meter (sub-command) and value.
//   levels, Preamp, Agc: value.  ScopeLine: line.  ScopeSpan: span.  Status: text.
//   Written: command and seq.  PortError: text.
//   Answered: command, seq (of the command written), flag (taken), merged, late.
struct RadioEvent {
    RadioEventTag tag = RadioEventTag::Status;
    uint64_t frequency = 0;
    uint8_t filter = 0;
    uint8_t mode = 0;
    bool data = false;
    // OperatingMode: the reply held the data flag (false: `data` is only the
    // link's last data command, which may have been for the other VFO).
    bool data_reported = true;
    bool flag = false;
    uint8_t meter = 0;
    uint8_t value = 0;
    uint32_t span = 0;
    Bytes line;
    std::string text;
    RadioCommand command;
    // Written and Answered: the link's count of the commands it wrote.
    uint64_t seq = 0;
    bool merged = false;
    bool late = false;

    static RadioEvent make_frequency(uint64_t hz);
    static RadioEvent make_operating_mode(uint8_t filter, uint8_t mode, bool data);
    static RadioEvent make_flag(RadioEventTag t, bool on);
    static RadioEvent make_value(RadioEventTag t, uint8_t value);
    static RadioEvent make_meter(uint8_t sub, uint8_t value);
    static RadioEvent make_scope_line(Bytes points);
    static RadioEvent make_scope_span(uint32_t full_span_hz);
    static RadioEvent make_status(std::string text);
    static RadioEvent make_written(const RadioCommand &c, uint64_t seq = 0);
    static RadioEvent make_answered(const RadioCommand &c, uint64_t seq, bool taken, bool merged = false,
                                    bool late = false);
    static RadioEvent make_port_error(std::string text);

    friend bool operator==(const RadioEvent &, const RadioEvent &) = default;
};

// An independent copy (ScopeLine bytes and Status text in new storage).
RadioEvent radio_event_clone(const RadioEvent &e);

// Status texts the link threads produce.
inline constexpr const char *kStatusPowerOff = "Radio hors tension (veille série active)";
inline constexpr const char *kStatusServerLost = "Liaison serveur perdue.";
// "Liaison série suspendue : {}" with the read error's text.
std::string status_serial_suspended(const std::string &error);
// "Impossible d'ouvrir le port {} : {}" with the port's name and the open error.
std::string port_open_failed(const std::string &port, const std::string &error);

// ---- RC-28 words -------------------------------------------------------------

// Knob to desk: byte 0 is the tag.
using Rc28Event = uint32_t;
// Desk to knob: bit 0 of byte n drives LED n (byte 0 transmit, byte 3 knob connected).
using Rc28State = uint32_t;

enum class Rc28EventTag : uint8_t { Connected = 0, Rotate = 1, Buttons = 2 };

constexpr Rc28Event rc28_connected_event(bool connected) {
    return connected ? 0x100u : 0u;
}
constexpr Rc28Event rc28_rotate_event(int16_t steps) {
    return (static_cast<uint32_t>(static_cast<uint16_t>(steps)) << 16) | 0x01u;
}
constexpr Rc28Event rc28_buttons_event(bool tx, bool f1, bool f2) {
    return 0x02u | (tx ? 0x100u : 0u) | (f1 ? 0x10000u : 0u) | (f2 ? 0x1000000u : 0u);
}
constexpr Rc28EventTag rc28_event_tag(Rc28Event e) {
    return static_cast<Rc28EventTag>(e & 0xFF);
}
constexpr uint8_t rc28_byte(uint32_t word, int n) {
    return static_cast<uint8_t>((word >> (8 * n)) & 0xFF);
}
constexpr bool rc28_event_connected(Rc28Event e) {
    return rc28_byte(e, 1) == 1;
}
constexpr int16_t rc28_event_steps(Rc28Event e) {
    return static_cast<int16_t>(static_cast<uint16_t>(e >> 16));
}
constexpr bool rc28_event_tx(Rc28Event e) {
    return rc28_byte(e, 1) == 1;
}
constexpr bool rc28_event_f1(Rc28Event e) {
    return rc28_byte(e, 2) == 1;
}
constexpr bool rc28_event_f2(Rc28Event e) {
    return rc28_byte(e, 3) == 1;
}

constexpr Rc28State rc28_make_state(bool transmit, bool knob_connected) {
    return (transmit ? 0x01u : 0u) | (knob_connected ? 0x01000000u : 0u);
}
// Active-low LED mask of the output report: 0Fh with bit n cleared when bit 0
// of state byte n is set.
constexpr uint8_t rc28_led_mask(Rc28State s) {
    uint8_t mask = 0x0F;
    for (int n = 0; n < 4; ++n)
        if (rc28_byte(s, n) & 1) mask = static_cast<uint8_t>(mask & ~(1u << n));
    return mask;
}

// ---- Link configuration ------------------------------------------------------

// State of the TCP bridge server, written by its thread, read by the GUI.
struct BridgeStatus {
    std::atomic<bool> listening{false};
    std::atomic<bool> client_connected{false};
    std::atomic<bool> bind_failed{false};
    // What the radio said through the bridge, for the server desk, which
    // gets no reports of its own: it answered within the watchdog's time; a
    // request has waited that long with nothing from it; it said it transmits.
    std::atomic<bool> radio_answers{false};
    std::atomic<bool> radio_silent{false};
    std::atomic<bool> radio_transmit{false};

    // Why the radio's port does not open, while it does not (else empty).
    void set_radio_error(std::string text) {
        std::lock_guard lk(m_);
        radio_error_ = std::move(text);
    }
    std::string radio_error() const {
        std::lock_guard lk(m_);
        return radio_error_;
    }
    // Why the listener does not bind, when bind_failed is set.
    void set_bind_error(std::string text) {
        std::lock_guard lk(m_);
        bind_error_ = std::move(text);
    }
    std::string bind_error() const {
        std::lock_guard lk(m_);
        return bind_error_;
    }

private:
    mutable std::mutex m_;
    std::string radio_error_;
    std::string bind_error_;
};

// Moved into a link thread at start. The TCP client link ignores server_mode
// and reads the server's address from port_name.
struct LinkConfig {
    plat::Sender<RadioCommand> command_sender;
    plat::Sender<RadioEvent> event_sender;
    plat::Receiver<RadioCommand> command_receiver;
    std::string port_name;                  // radio serial port, or the server's numeric address (Client)
    std::optional<std::string> proxy_ports; // names split by ';' and ','
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
    plat::RepaintHandle repaint;
    bool server_mode = false;
    uint16_t tcp_port = 0;
    uint32_t baud = 115200;
    uint8_t radio_address = kAddrIc7300;
    // Server mode: peers accepted besides loopback, private and link-local
    // addresses (addresses or CIDR ranges separated by ';' or ','; empty: none).
    std::string bridge_allowed_peers;
    // Server mode: published bridge state; keep a copy to read it from the GUI.
    std::shared_ptr<BridgeStatus> bridge_status = std::make_shared<BridgeStatus>();
};

} // namespace orvalis
