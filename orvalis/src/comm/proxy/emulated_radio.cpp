/*
 * Keeps a running copy of the radio's state, fed by reports and by commands. take() passes a
 * written command to apply() and stores a report only when its tag was not set too recently.
 * apply() changes the copy and stamps the time in peer_set that take() checks.
 */
#include "comm/proxy/emulated_radio.hpp"

#include "comm/proxy/items.hpp"

#include <utility>

namespace orvalis {
namespace {

using K = RadioCommandKind;
using T = RadioEventTag;

constexpr bool is_transmit_meter(uint8_t sub) {
    return sub >= 0x11 && sub <= 0x14; // Po, SWR, ALC, COMP
}

} // namespace

void EmulatedRadio::take(const RadioEvent &e, plat::Instant now) {
    if (e.tag == T::Written) {
        apply(e.command, now);
        return;
    }
    const auto idx = static_cast<size_t>(e.tag);
    // peer_set and items have the same length, so this check covers both lookups.
    if (idx >= peer_set.size()) return;
    // After a set at 0 ms, a report at 499 ms is dropped and one at 500 ms is stored. A tag never
    // set holds nothing back.
    if (peer_set[idx] && now - *peer_set[idx] < kPeerSetGuard) return;
    switch (e.tag) {
    case T::Frequency: vfo().frequency = e.frequency; break;
    case T::OperatingMode:
        vfo().filter = e.filter;
        vfo().mode = e.mode;
        vfo().data = e.data;
        break;
    case T::ActiveVfo: selected = e.flag ? 1 : 0; break;
    case T::Meter: meters[e.meter] = e.value; break;
    case T::ScopeLine:
    case T::ScopeSpan:
    case T::Status: break;
    default: {
        const ProxyItem *it = proxy_item(e.tag);
        items[idx] = it && it->is_flag() ? (e.flag ? 1 : 0) : e.value;
        break;
    }
    }
}

void EmulatedRadio::apply(const RadioCommand &c, plat::Instant now) {
    // A VFO operation changes what the radio reports for the selected VFO.
    auto vfo_changed = [&] {
        // Reports are stored in whichever VFO is selected, so a late one from before the change
        // would overwrite the wrong values.
        set_by_peer(T::ActiveVfo, now);
        set_by_peer(T::Frequency, now);
        set_by_peer(T::OperatingMode, now);
    };
    switch (c.kind) {
    case K::SetFrequency:
        vfo().frequency = c.frequency();
        set_by_peer(T::Frequency, now);
        return;
    case K::SetMode:
        vfo().mode = c.mode();
        vfo().filter = c.filter();
        set_by_peer(T::OperatingMode, now);
        return;
    case K::SetDataMode:
        vfo().data = c.on();
        // Mode, filter and data share this tag, so reports of all three are held back.
        set_by_peer(T::OperatingMode, now);
        return;
    case K::SelectVfo:
        selected = c.a ? 1 : 0;
        vfo_changed();
        return;
    case K::SwapVfo:
        std::swap(vfos[0], vfos[1]);
        vfo_changed();
        return;
    case K::EqualizeVfo:
        unselected() = vfo();
        vfo_changed();
        return;
    default: break;
    }
    if (const ProxyItem *it = proxy_item(c.kind)) set_item(it->tag, it->is_flag() ? (c.on() ? 1 : 0) : c.a, now);
}

std::optional<uint8_t> EmulatedRadio::meter(uint8_t sub) const {
    // An unknown transmit state does not equal 0, so the stored value is then returned.
    if (is_transmit_meter(sub) && item(T::Transmit) == 0) return 0;
    const auto it = meters.find(sub);
    if (it == meters.end()) return std::nullopt;
    return it->second;
}

} // namespace orvalis
