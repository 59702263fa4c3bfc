#pragma once
// The radio as a proxy responder shows it to its peer: what the link last
// reported, what the link wrote to it since, and what the peer itself set.
#include "comm/messages.hpp"
#include "platform/clock.hpp"

#include <array>
#include <map>
#include <optional>

namespace orvalis {

// How long a value set (by the peer, or written by the link for the desk or
// another peer) outweighs the link's reports of it: a report may come from a
// poll the radio answered before it took the set.
inline constexpr plat::Duration kPeerSetGuard = std::chrono::milliseconds(500);

// One VFO's frequency, mode, filter and data flag.
struct VfoValues {
    uint64_t frequency = 14'074'000;
    uint8_t mode = 1; // USB
    uint8_t filter = 1;
    bool data = false;
    friend bool operator==(const VfoValues &, const VfoValues &) = default;
};

struct EmulatedRadio {
    std::array<VfoValues, 2> vfos{}; // A, B
    uint8_t selected = 0;            // 0: VFO A, 1: VFO B
    // One-byte items by the tag the link reports them with: levels, raw
    // values, and flags as 0 or 1. None until the link reports one.
    std::array<std::optional<uint8_t>, kRadioEventTags> items{};
    // Meter values by sub-command.
    std::map<uint8_t, uint8_t> meters;
    // When each item was last set (Frequency, OperatingMode and ActiveVfo
    // included).
    std::array<std::optional<plat::Instant>, kRadioEventTags> peer_set{};

    // The selected VFO, and the other one.
    VfoValues &vfo() { return vfos[selected & 1]; }
    const VfoValues &vfo() const { return vfos[selected & 1]; }
    VfoValues &unselected() { return vfos[(selected & 1) ^ 1]; }
    const VfoValues &unselected() const { return vfos[(selected & 1) ^ 1]; }

    // Takes an event of the link: a report, unless its item was set less
    // than kPeerSetGuard before `now`, or a command the link wrote. Scope and
    // status events carry nothing shown.
    void take(const RadioEvent &e, plat::Instant now);
    // What `c` does to the radio, as set at `now`: the peer's own sets and
    // the commands the link wrote.
    void apply(const RadioCommand &c, plat::Instant now);
    // A meter as the radio reads it: the transmit meters read 0 in receive.
    std::optional<uint8_t> meter(uint8_t sub) const;

    void set_by_peer(RadioEventTag tag, plat::Instant now) { peer_set[static_cast<size_t>(tag)] = now; }
    std::optional<uint8_t> item(RadioEventTag tag) const { return items[static_cast<size_t>(tag)]; }
    void set_item(RadioEventTag tag, uint8_t v, plat::Instant now) {
        items[static_cast<size_t>(tag)] = v;
        set_by_peer(tag, now);
    }
};

} // namespace orvalis
