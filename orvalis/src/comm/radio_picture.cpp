#include "comm/radio_picture.hpp"

#include "comm/radio_items.hpp"

#include <utility>

namespace orvalis {
namespace {

using K = RadioCommandKind;
using T = RadioEventTag;

constexpr uint8_t kMeterSubs[] = {kMeterSquelch, kMeterS, kMeterPo, kMeterSwr, kMeterAlc, kMeterComp};

// The slot of a polled meter; none for another sub-command.
std::optional<size_t> meter_slot(uint8_t sub) {
    for (size_t i = 0; i < std::size(kMeterSubs); ++i)
        if (kMeterSubs[i] == sub) return i;
    return std::nullopt;
}

constexpr bool is_transmit_meter(uint8_t sub) {
    return sub >= kMeterPo && sub <= kMeterComp;
}

// What a report or a write of the selected VFO's values touches: the VFO
// operations change all three.
constexpr T kVfoItems[] = {T::ActiveVfo, T::Frequency, T::OperatingMode};

} // namespace

void RadioPicture::mark_written(RadioEventTag tag, plat::Instant now) {
    const auto i = static_cast<size_t>(tag);
    written_at[i] = now;
    known.set(i);
}

bool RadioPicture::held_back(RadioEventTag tag, plat::Instant now) const {
    const auto &at = written_at[static_cast<size_t>(tag)];
    return at && now - *at < kWrittenGuard;
}

// The transmit meters read 0 from the end of a transmission on, as the
// radio reads them, and the next one starts from 0; the S-meter keeps its
// last receive reading for the return to receive.
void RadioPicture::set_transmit(bool on) {
    if (on == ptt) return;
    ptt = on;
    if (on) return;
    for (size_t i = 0; i < std::size(kMeterSubs); ++i)
        if (is_transmit_meter(kMeterSubs[i]) && meter_readings[i]) meter_readings[i] = 0;
}

void RadioPicture::confirm() {
    confirmed = active();
    frequency_since = mode_since = data_since = false;
}

void RadioPicture::selected_reported(bool b) {
    if (b != vfo_b()) {
        // The radio switched by itself since the last report of its VFO: what
        // came since was the VFO it switched to, the other one had not moved.
        VfoValues &from = active(), &to = vfos[b ? 1 : 0];
        if (frequency_since) {
            to.frequency = from.frequency;
            from.frequency = confirmed.frequency;
        }
        if (mode_since) {
            to.mode = from.mode;
            to.filter = from.filter;
            from.mode = confirmed.mode;
            from.filter = confirmed.filter;
        }
        if (data_since) {
            to.is_data_mode = from.is_data_mode;
            from.is_data_mode = confirmed.is_data_mode;
        }
        active_vfo = b ? 1 : 0;
    }
    confirm();
}

bool RadioPicture::take(const RadioEvent &e, plat::Instant now, std::optional<uint8_t> own) {
    if (e.tag == T::Written) {
        if (own && e.command.origin == *own)
            guard(e.command, now);
        else
            apply(e.command, now);
        return true;
    }
    if (held_back(e.tag, now)) return false;
    switch (e.tag) {
    case T::Frequency:
        active().frequency = e.frequency;
        frequency_since = true;
        break;
    case T::OperatingMode:
        if (!is_mode_code(e.mode)) return false;
        active().mode = static_cast<Mode>(e.mode);
        active().filter = e.filter;
        // Without the flag in the reply the VFO keeps its own.
        if (e.data_reported) {
            active().is_data_mode = e.data;
            data_since = true;
        }
        mode_since = true;
        break;
    case T::ActiveVfo: selected_reported(e.flag); break;
    case T::Meter:
        if (const auto slot = meter_slot(e.meter)) meter_readings[*slot] = e.value;
        return true;
    case T::Transmit: set_transmit(e.flag); break;
    case T::ScopeLine:
    case T::ScopeSpan:
    case T::Status:
    case T::PortError: return true;
    default: {
        const RadioItem *it = radio_item(e.tag);
        if (!it) return true;
        if (it->on)
            this->*it->on = e.flag;
        else
            this->*it->byte = e.value;
        break;
    }
    }
    known.set(static_cast<size_t>(e.tag));
    return true;
}

void RadioPicture::guard(const RadioCommand &c, plat::Instant now) {
    switch (c.kind) {
    case K::SetFrequency: mark_written(T::Frequency, now); return;
    case K::SetMode:
    case K::SetDataMode: mark_written(T::OperatingMode, now); return;
    case K::SelectVfo:
    case K::SwapVfo:
    case K::EqualizeVfo:
        for (T t : kVfoItems)
            mark_written(t, now);
        return;
    default: break;
    }
    // The other VFO is never reported: nothing to hold back for it.
    if (const RadioItem *it = radio_item(c.kind)) mark_written(it->tag, now);
}

void RadioPicture::apply(const RadioCommand &c, plat::Instant now) {
    switch (c.kind) {
    case K::SetFrequency: active().frequency = c.frequency(); break;
    case K::SetMode:
        active().mode = static_cast<Mode>(c.mode());
        active().filter = c.filter();
        break;
    case K::SetDataMode:
        active().is_data_mode = c.on();
        if (c.on() && is_filter_code(c.b)) active().filter = c.b;
        break;
    case K::SelectVfo:
        active_vfo = c.a ? 1 : 0;
        confirm();
        break;
    case K::SwapVfo:
        std::swap(vfos[0], vfos[1]);
        confirm();
        break;
    case K::EqualizeVfo:
        other() = active();
        confirm();
        break;
    case K::SetUnselectedFrequency: other().frequency = c.frequency(); break;
    case K::SetUnselectedMode: other() = {other().frequency, static_cast<Mode>(c.mode()), c.filter(), c.data()}; break;
    case K::SetPtt: set_transmit(c.on()); break;
    default:
        if (const RadioItem *it = radio_item(c.kind)) {
            if (it->on)
                this->*it->on = c.on();
            else
                this->*it->byte = c.a;
        }
        break;
    }
    guard(c, now);
}

std::optional<uint8_t> RadioPicture::meter(uint8_t sub) const {
    const auto slot = meter_slot(sub);
    if (!slot) return std::nullopt;
    // Out of its phase a meter reads 0, polled or not: the link stops polling
    // it, and a late reply may still bring the other phase's value.
    if (sub != kMeterSquelch && known.test(static_cast<size_t>(T::Transmit)) && is_transmit_meter(sub) != ptt) return 0;
    return meter_readings[*slot];
}

std::optional<uint8_t> RadioPicture::item(RadioEventTag tag) const {
    const RadioItem *it = radio_item(tag);
    if (!it || !known.test(static_cast<size_t>(tag))) return std::nullopt;
    if (it->on) return this->*it->on ? 1 : 0;
    return this->*it->byte;
}

} // namespace orvalis
