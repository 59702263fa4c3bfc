#include "comm/poll_schedule.hpp"

#include <algorithm>
#include <array>

namespace orvalis {
namespace {

using std::chrono::milliseconds;

// clang-format off
const std::array<Bytes, kPollCycleLength> kCycle{{
    {0x03},             // operating frequency
    {0x04},             // mode and filter
    {0x0F},             // split
    {0x14, 0x01},       // AF gain
    {0x14, 0x02},       // RF gain
    {0x14, 0x03},       // squelch
    {0x14, 0x0A},       // RF power
    {0x14, 0x0B},       // microphone gain
    {0x14, 0x0E},       // compressor level
    {0x14, 0x15},       // monitor level
    {0x16, 0x02},       // preamp
    {0x11},             // attenuator
    {0x16, 0x12},       // AGC
    {0x1C, 0x01},       // tuner
    {0x1A, 0x05, 0x00, 0x60}, // USB MOD level
    {0x1A, 0x05, 0x00, 0x65}, // USB AF level
    {0x16, 0x22},       // noise blanker
    {0x16, 0x40},       // noise reduction
    {0x14, 0x12},       // NB level
    {0x14, 0x06},       // NR level
    {0x27, 0x15},       // scope span
}};
const std::array<Bytes, 4> kTxMeters{{{0x15, 0x11}, {0x15, 0x12}, {0x15, 0x13}, {0x15, 0x14}}}; // Po, SWR, ALC, COMP
const Bytes kSMeter{0x15, 0x02};
const Bytes kSquelchStatus{0x15, 0x01};
const Bytes kTxState{0x1C, 0x00};
// clang-format on

constexpr size_t kSpanEntry = kPollCycleLength - 1; // polled at three times the cycle interval

} // namespace

PollIntervals poll_intervals(plat::Instant now, plat::Instant last_command, bool scope_on) {
    if (now - last_command < milliseconds(600)) return {milliseconds(800), milliseconds(1000), milliseconds(1500)};
    if (scope_on) return {milliseconds(80), milliseconds(250), milliseconds(500)};
    return {milliseconds(40), milliseconds(150), milliseconds(250)};
}

std::vector<Bytes> PollSchedule::active_polls(plat::Instant now, plat::Instant last_command, bool transmit,
                                              bool scope_on) {
    std::vector<Bytes> out;
    const PollIntervals iv = poll_intervals(now, last_command, scope_on);
    if (now - last_meter_ >= iv.meter) {
        if (transmit) {
            out.push_back(kTxMeters[tx_meter_index_]);
            tx_meter_index_ = (tx_meter_index_ + 1) % kTxMeters.size();
        } else {
            out.push_back(rx_toggle_ ? kSMeter : kSquelchStatus);
            rx_toggle_ = !rx_toggle_;
        }
        last_meter_ = now;
    }
    if (now - last_tx_state_ >= iv.tx_state) {
        out.push_back(kTxState);
        last_tx_state_ = now;
    }
    if (transmit) return out; // the cycle pauses while transmitting
    const plat::Duration cycle = cycle_index_ == kSpanEntry ? iv.cycle * 3 : iv.cycle;
    if (now - last_cycle_ >= cycle) {
        out.push_back(kCycle[cycle_index_]);
        cycle_index_ = (cycle_index_ + 1) % kPollCycleLength;
        last_cycle_ = now;
    }
    return out;
}

plat::Instant PollSchedule::next_active_poll(plat::Instant now, plat::Instant last_command, bool transmit,
                                             bool scope_on) const {
    const PollIntervals iv = poll_intervals(now, last_command, scope_on);
    plat::Instant next = std::min(last_meter_ + iv.meter, last_tx_state_ + iv.tx_state);
    if (!transmit) next = std::min(next, last_cycle_ + (cycle_index_ == kSpanEntry ? iv.cycle * 3 : iv.cycle));
    // The intervals shorten when the slow window after a command ends.
    const plat::Instant window_end = last_command + milliseconds(600);
    if (window_end > now) next = std::min(next, window_end);
    return next;
}

bool PollSchedule::inactive_poll_due(plat::Instant now) {
    if (now - last_cycle_ < std::chrono::seconds(2)) return false;
    last_cycle_ = now;
    return true;
}

} // namespace orvalis
