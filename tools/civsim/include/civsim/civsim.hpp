#pragma once
// A simulated IC-7300 answering CI-V on a pseudo-terminal.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace civsim {

using Bytes = std::vector<uint8_t>;
using TimePoint = std::chrono::steady_clock::time_point;

struct Options {
    uint8_t address = 0x94;
    bool echo = false;             // echo every received frame back, as a CI-V bus does
    bool silent = false;           // powered off: nothing answers until a wake-up
    int reply_delay_ms = 0;        // delay before each reply
    int scope_rate_hz = 20;        // sweeps per second while the scope is on
    int scope_points = 475;        // points per sweep
    std::set<uint8_t> fa_commands; // commands answered with FA
    std::string symlink;           // optional symlink to the device path
    std::string log_path;          // optional file of every frame received and sent, time-stamped
    int wake_preamble = 150;       // FE bytes (frame preamble included) that must lead 18 01 to wake a silent radio
};

struct RadioState {
    uint64_t freq_a = 14074000;
    uint64_t freq_b = 7074000;
    uint8_t mode_a = 1, filter_a = 1; // USB FIL1
    uint8_t mode_b = 1, filter_b = 1;
    bool data_a = false, data_b = false;
    bool vfo_b = false;       // VFO B selected
    bool memory_mode = false; // a memory channel chosen on the front panel; 07 alone goes back to VFO mode
    bool split = false;
    std::map<uint8_t, int> levels;    // 14 xx sub-command -> 0..255
    uint8_t preamp = 0;               // 16 02
    uint8_t att = 0;                  // 11 (00 or 20)
    uint8_t agc = 2;                  // 16 12
    bool tuner = false;               // 1C 01
    bool nb = false;                  // 16 22
    bool nr = false;                  // 16 40
    bool auto_notch = false;          // 16 41
    bool tx = false;                  // 1C 00
    bool scope_on = false;            // 27 10
    bool scope_out = false;           // 27 11 (data output)
    uint32_t scope_half_span = 25000; // Hz
    uint8_t scope_mode = 0;           // 27 14: 00 centre, 01 fixed
    std::map<uint8_t, int> meters;    // 15 xx -> 0..255 held fixed; absent: a plausible changing value
    int usb_rx_level = 128;           // 1A 05 00 60
    int usb_tx_level = 128;           // 1A 05 00 65
    std::string cw_sent;              // 17: the last CW text sent (empty once stopped)
    uint16_t repeater_tone = 885;     // 1B 00, tenths of Hz
    uint16_t tsql_tone = 885;         // 1B 01, tenths of Hz
    uint8_t voice_memory = 0;         // 28 00: the voice memory last sent (0: stopped)
    bool powered = true;
    uint64_t &freq() { return vfo_b ? freq_b : freq_a; }
    uint64_t freq() const { return vfo_b ? freq_b : freq_a; }
};

struct ReceivedFrame {
    TimePoint at;
    Bytes bytes;         // FE FE <to> <from> ... FD (a longer run of FE before <to> counted in fe_count)
    size_t fe_count = 2; // FE bytes that led the frame (a wake-up preamble gives more than 2)
};

// A handler sees the body of a request addressed to the radio (command,
// sub-command and data, without FE FE, addresses and FD) and may answer with
// the body of a reply (command onwards; FB / FA for acknowledgements).
// Handlers run on the simulator thread under the state lock.
using Handler = std::function<std::optional<Bytes>(const Bytes &body, RadioState &state)>;

class Simulator {
public:
    explicit Simulator(Options opt = {});
    ~Simulator();
    Simulator(const Simulator &) = delete;
    Simulator &operator=(const Simulator &) = delete;

    // Opens the pseudo-terminal pair and starts serving. False with a text on failure.
    bool start(std::string *error = nullptr);
    void stop();
    // Between a start that succeeded and the stop: the device is served.
    bool running() const;
    // Path of the device the controller opens.
    std::string device_path() const;

    RadioState state() const;
    void update_state(const std::function<void(RadioState &)> &fn);

    std::vector<ReceivedFrame> received() const;
    void clear_received();

    void set_silent(bool on);
    void set_echo(bool on);
    void set_reply_delay_ms(int ms);
    void set_fa(uint8_t command, bool on);
    // Bytes sent to the controller as they are (noise, unsolicited frames).
    void inject(const Bytes &bytes);
    // Handlers run before the built-in command table, last added first.
    void add_handler(Handler h);
    // Number of complete scope sweeps sent since start.
    uint64_t sweeps_sent() const;
    // Bytes taken from the controller since start, and whether answers to
    // them are still to be written: with both, a test knows when the radio
    // has caught up with what was sent to it.
    uint64_t bytes_taken() const;
    bool owes_answers() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace civsim
