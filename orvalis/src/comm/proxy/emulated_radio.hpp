#pragma once
// The radio as a proxy responder shows it to its peer: what the link last
// reported, and what the peer itself set since.
#include "comm/messages.hpp"
#include "platform/clock.hpp"

#include <array>
#include <map>
#include <optional>

namespace orvalis {

// How long a value the peer set outweighs the link's reports of it: a report
// may come from a poll the radio answered before it took the set.
inline constexpr plat::Duration kPeerSetGuard = std::chrono::milliseconds(500);

struct EmulatedRadio {
    uint64_t frequency = 14'074'000;
    uint8_t mode = 1; // USB
    uint8_t filter = 1;
    bool data = false;
    // One-byte items by the tag the link reports them with: levels, raw
    // values, and flags as 0 or 1. None until the link reports one.
    std::array<std::optional<uint8_t>, kRadioEventTags> items{};
    // Meter values by sub-command.
    std::map<uint8_t, uint8_t> meters;
    // When the peer last set each item (Frequency and OperatingMode included).
    std::array<std::optional<plat::Instant>, kRadioEventTags> peer_set{};

    // Takes a report of the link, unless the peer set that item less than
    // kPeerSetGuard before `now`. Scope and status events carry nothing shown.
    void take(const RadioEvent &e, plat::Instant now);
    // Marks an item as set by the peer at `now`.
    void set_by_peer(RadioEventTag tag, plat::Instant now) { peer_set[static_cast<size_t>(tag)] = now; }
    std::optional<uint8_t> item(RadioEventTag tag) const { return items[static_cast<size_t>(tag)]; }
    void set_item(RadioEventTag tag, uint8_t v, plat::Instant now) {
        items[static_cast<size_t>(tag)] = v;
        set_by_peer(tag, now);
    }
};

} // namespace orvalis
