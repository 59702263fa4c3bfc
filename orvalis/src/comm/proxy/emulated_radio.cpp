#include "comm/proxy/emulated_radio.hpp"

namespace orvalis {

void EmulatedRadio::take(const RadioEvent &e, plat::Instant now) {
    using T = RadioEventTag;
    const auto idx = static_cast<size_t>(e.tag);
    if (idx >= peer_set.size()) return;
    if (peer_set[idx] && now - *peer_set[idx] < kPeerSetGuard) return;
    switch (e.tag) {
    case T::Frequency: frequency = e.frequency; break;
    case T::OperatingMode:
        filter = e.filter;
        mode = e.mode;
        data = e.data;
        break;
    case T::Meter: meters[e.meter] = e.value; break;
    case T::ActiveVfo:
    case T::Split:
    case T::Transmit:
    case T::Attenuator:
    case T::Tuner:
    case T::NoiseBlanker:
    case T::NoiseReduction: items[idx] = e.flag ? 1 : 0; break;
    case T::ScopeLine:
    case T::ScopeSpan:
    case T::Status: break;
    default: items[idx] = e.value; break;
    }
}

} // namespace orvalis
