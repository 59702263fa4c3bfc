#pragma once
// When the link asks the radio for what: meters, transmit state and the
// poll cycle, at intervals that depend on recent commands and the scope.
#include "comm/messages.hpp"
#include "platform/clock.hpp"

#include <vector>

namespace orvalis {

struct PollIntervals {
    plat::Duration meter;
    plat::Duration tx_state;
    plat::Duration cycle;
};

// Normal, normal with the scope on, and within 600 ms after a command.
PollIntervals poll_intervals(plat::Instant now, plat::Instant last_command, bool scope_on);

// No entry asks which VFO is selected: the bare 07 that would is, to the
// radio, "select VFO mode", which leaves a memory channel the operator chose.
inline constexpr size_t kPollCycleLength = 21;

class PollSchedule {
public:
    explicit PollSchedule(plat::Instant start) : last_meter_(start), last_tx_state_(start), last_cycle_(start) {}

    // The poll bodies (command onwards) due in this turn of an active link, in
    // write order; advances the schedule as if each was written.
    std::vector<Bytes> active_polls(plat::Instant now, plat::Instant last_command, bool transmit, bool scope_on);
    // 03 every 2 s while the radio is silent.
    bool inactive_poll_due(plat::Instant now);
    // When active_polls / inactive_poll_due next return something, for a
    // thread that sleeps until then (never later; may be earlier).
    plat::Instant next_active_poll(plat::Instant now, plat::Instant last_command, bool transmit, bool scope_on) const;
    plat::Instant next_inactive_poll() const { return last_cycle_ + std::chrono::seconds(2); }

    size_t cycle_index() const { return cycle_index_; }

private:
    plat::Instant last_meter_, last_tx_state_, last_cycle_;
    size_t cycle_index_ = 0;
    size_t tx_meter_index_ = 0;
    bool rx_toggle_ = false;
};

} // namespace orvalis
