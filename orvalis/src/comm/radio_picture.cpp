#include "comm/radio_picture.hpp"

#include "comm/radio_items.hpp"

#include <algorithm>
#include <utility>

namespace orvalis {
namespace {

using K = RadioCommandKind;
using T = RadioEventTag;
using S = PictureSlot;

constexpr uint8_t kMeterSubs[] = {kMeterSquelch, kMeterS, kMeterPo, kMeterSwr, kMeterAlc, kMeterComp};

// Commands and reports waiting for an answer are kept at most this many: an
// answer never comes for those of a link that ended.
constexpr size_t kWaitingLimit = 512;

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

constexpr size_t slot(S s) {
    return static_cast<size_t>(s);
}
constexpr size_t item_slot(T tag) {
    return slot(S::FirstItem) + static_cast<size_t>(tag);
}
// The frequency, mode, filter and data slots of VFO `b` (0 A, 1 B).
constexpr size_t frequency_slot(bool b) {
    return slot(b ? S::FrequencyB : S::FrequencyA);
}
constexpr size_t mode_slot(bool b) {
    return slot(b ? S::ModeB : S::ModeA);
}
constexpr size_t filter_slot(bool b) {
    return slot(b ? S::FilterB : S::FilterA);
}
constexpr size_t data_slot(bool b) {
    return slot(b ? S::DataB : S::DataA);
}
constexpr size_t kWholeVfos[] = {slot(S::FrequencyA), slot(S::FrequencyB), slot(S::ModeA), slot(S::ModeB),
                                 slot(S::FilterA),    slot(S::FilterB),    slot(S::DataA), slot(S::DataB),
                                 slot(S::Selected)};

// Calls f with each slot a report of `e` speaks of, VFO `b` selected; a VFO
// report speaks of the selection alone.
template <class F> void each_report_slot(const RadioEvent &e, bool b, F f) {
    switch (e.tag) {
    case T::Frequency: f(frequency_slot(b)); return;
    case T::OperatingMode:
        f(mode_slot(b));
        f(filter_slot(b));
        if (e.data_reported) f(data_slot(b));
        return;
    case T::ActiveVfo: f(slot(S::Selected)); return;
    default:
        if (radio_item(e.tag)) f(item_slot(e.tag));
        return;
    }
}

template <class Map> void keep_bounded(Map &m) {
    while (m.size() > kWaitingLimit)
        m.erase(m.begin());
}

} // namespace

bool take_report(RadioValues &v, const RadioEvent &e) {
    switch (e.tag) {
    case T::Frequency: v.active().frequency = e.frequency; return true;
    case T::OperatingMode:
        if (!is_mode_code(e.mode)) return false;
        v.active().mode = static_cast<Mode>(e.mode);
        v.active().filter = e.filter;
        if (e.data_reported) v.active().is_data_mode = e.data;
        return true;
    case T::ActiveVfo: v.active_vfo = e.flag ? 1 : 0; return true;
    default: break;
    }
    const RadioItem *it = radio_item(e.tag);
    if (!it) return false;
    if (it->on)
        v.*it->on = e.flag;
    else
        v.*it->byte = e.value;
    return true;
}

void apply_command(RadioValues &v, const RadioCommand &c) {
    switch (c.kind) {
    case K::SetFrequency: v.active().frequency = c.frequency(); break;
    case K::SetMode:
        v.active().mode = static_cast<Mode>(c.mode());
        v.active().filter = c.filter();
        break;
    case K::SetDataMode:
        v.active().is_data_mode = c.on();
        if (c.on() && is_filter_code(c.b)) v.active().filter = c.b;
        break;
    case K::SelectVfo: v.active_vfo = c.a ? 1 : 0; break;
    case K::SwapVfo: std::swap(v.vfos[0], v.vfos[1]); break;
    case K::EqualizeVfo: v.other() = v.active(); break;
    case K::SetUnselectedFrequency: v.other().frequency = c.frequency(); break;
    case K::SetUnselectedMode: v.other() = {v.other().frequency, static_cast<Mode>(c.mode()), c.filter(), c.data()}; break;
    default:
        if (const RadioItem *it = radio_item(c.kind)) {
            if (it->on)
                v.*it->on = c.on();
            else
                v.*it->byte = c.a;
        }
        break;
    }
}

void RadioPicture::mark_written(RadioEventTag tag, plat::Instant now) {
    const auto i = static_cast<size_t>(tag);
    written_at[i] = now;
    known.set(i);
}

bool RadioPicture::held_back(RadioEventTag tag, plat::Instant now) const {
    const auto &at = written_at[static_cast<size_t>(tag)];
    return at && now - *at < kWrittenGuard;
}

std::optional<plat::Instant> RadioPicture::guard_end(RadioEventTag tag, plat::Instant now) const {
    if (!held_back(tag, now)) return std::nullopt;
    return *written_at[static_cast<size_t>(tag)] + kWrittenGuard;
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

std::vector<size_t> RadioPicture::slots_of(const RadioCommand &c, const RadioValues &v) {
    const bool b = v.vfo_b();
    switch (c.kind) {
    case K::SetFrequency: return {frequency_slot(b)};
    case K::SetMode: return {mode_slot(b), filter_slot(b)};
    case K::SetDataMode:
        if (c.on() && is_filter_code(c.b)) return {data_slot(b), filter_slot(b)};
        return {data_slot(b)};
    case K::SelectVfo:
    case K::SwapVfo:
    case K::EqualizeVfo: return {std::begin(kWholeVfos), std::end(kWholeVfos)};
    case K::SetUnselectedFrequency: return {frequency_slot(!b)};
    case K::SetUnselectedMode: return {mode_slot(!b), filter_slot(!b), data_slot(!b)};
    default: break;
    }
    if (const RadioItem *it = radio_item(c.kind)) return {item_slot(it->tag)};
    return {};
}

RadioPicture::Waiting RadioPicture::stamp(const RadioCommand &c) {
    Waiting w;
    for (size_t s : slots_of(c, *this)) {
        bump(s);
        w.slots.emplace_back(s, changes_[s]);
    }
    return w;
}

void RadioPicture::sent(RadioCommand &c) {
    c.ticket = ++last_ticket_;
    Waiting w = stamp(c);
    if (w.slots.empty()) return;
    own_waiting_[c.ticket] = std::move(w);
    keep_bounded(own_waiting_);
}

void RadioPicture::bump_report(const RadioEvent &e) {
    // A VFO report may move every value shown.
    if (e.tag == T::ActiveVfo) {
        for (size_t s : kWholeVfos)
            bump(s);
        return;
    }
    each_report_slot(e, vfo_b(), [this](size_t s) { bump(s); });
}

// The radio's own word on one slot; a slot it never spoke of stays as it is
// until a read brings it.
void RadioPicture::put_back(size_t s, bool data_refused) {
    const RadioValues &said = radio_said;
    T tag;
    if (s >= slot(S::FirstItem)) {
        tag = static_cast<T>(s - slot(S::FirstItem));
    } else {
        switch (static_cast<S>(s)) {
        case S::FrequencyA:
        case S::FrequencyB: tag = T::Frequency; break;
        case S::ModeA:
        case S::ModeB:
        case S::FilterA:
        case S::FilterB:
        case S::DataA:
        case S::DataB: tag = T::OperatingMode; break;
        default: tag = T::ActiveVfo; break;
        }
    }
    written_at[static_cast<size_t>(tag)].reset();
    // A refused transmit the radio never told of leaves receive: the picture
    // says transmit only once the radio did.
    if (tag == T::Transmit && !said_known.test(s)) set_transmit(false);
    if (!said_known.test(s)) {
        // Nor does a refused DATA mode stay on, which no read brings back:
        // the picture says DATA only once the radio took it.
        if (data_refused && (s == data_slot(false) || s == data_slot(true)))
            vfos[s == data_slot(true) ? 1 : 0].is_data_mode = false;
        untold(tag);
        return;
    }
    bump(s);
    switch (static_cast<S>(std::min(s, slot(S::FirstItem)))) {
    case S::FrequencyA: vfos[0].frequency = said.vfos[0].frequency; return;
    case S::FrequencyB: vfos[1].frequency = said.vfos[1].frequency; return;
    case S::ModeA: vfos[0].mode = said.vfos[0].mode; return;
    case S::ModeB: vfos[1].mode = said.vfos[1].mode; return;
    case S::FilterA: vfos[0].filter = said.vfos[0].filter; return;
    case S::FilterB: vfos[1].filter = said.vfos[1].filter; return;
    case S::DataA: vfos[0].is_data_mode = said.vfos[0].is_data_mode; return;
    case S::DataB: vfos[1].is_data_mode = said.vfos[1].is_data_mode; return;
    case S::Selected:
        active_vfo = said.active_vfo;
        confirm();
        return;
    case S::FirstItem: break;
    }
    if (tag == T::Transmit) {
        set_transmit(said.ptt);
        return;
    }
    if (const RadioItem *it = radio_item(tag)) {
        if (it->on)
            this->*it->on = said.*it->on;
        else
            this->*it->byte = said.*it->byte;
    }
}

void RadioPicture::untold(RadioEventTag tag) {
    if (std::find(untold_.begin(), untold_.end(), tag) == untold_.end()) untold_.push_back(tag);
}

void RadioPicture::said_taken(const RadioCommand &c) {
    const auto swap_known = [this](size_t a, size_t b) {
        const bool at_a = said_known.test(a);
        said_known.set(a, said_known.test(b));
        said_known.set(b, at_a);
    };
    const auto copy_known = [this](size_t from, size_t to) { said_known.set(to, said_known.test(from)); };
    const bool b = radio_said.vfo_b();
    switch (c.kind) {
    case K::SelectVfo:
        // The reports before it told of the VFO selected then, and which one
        // that was only the radio's word on the selection says.
        if (!said_known.test(slot(S::Selected)))
            for (bool v : {false, true})
                for (size_t s : {frequency_slot(v), mode_slot(v), filter_slot(v), data_slot(v)})
                    said_known.reset(s);
        said_known.set(slot(S::Selected));
        break;
    case K::SwapVfo:
        swap_known(frequency_slot(false), frequency_slot(true));
        swap_known(mode_slot(false), mode_slot(true));
        swap_known(filter_slot(false), filter_slot(true));
        swap_known(data_slot(false), data_slot(true));
        break;
    case K::EqualizeVfo:
        copy_known(frequency_slot(b), frequency_slot(!b));
        copy_known(mode_slot(b), mode_slot(!b));
        copy_known(filter_slot(b), filter_slot(!b));
        copy_known(data_slot(b), data_slot(!b));
        break;
    default:
        for (size_t s : slots_of(c, radio_said))
            said_known.set(s);
        break;
    }
    apply_command(radio_said, c);
    if (c.kind != K::SelectVfo && c.kind != K::SwapVfo) return;
    // What the VFO now selected holds is what the radio tells next.
    const bool now_b = radio_said.vfo_b();
    if (!said_known.test(frequency_slot(now_b))) untold(T::Frequency);
    if (!said_known.test(mode_slot(now_b)) || !said_known.test(filter_slot(now_b))) untold(T::OperatingMode);
}

void RadioPicture::settle(const RadioEvent &e, std::optional<uint8_t> own) {
    const RadioCommand &c = e.command;
    if (e.flag && !e.merged) said_taken(c);
    const bool mine = own && c.origin == *own;
    if (!mine && e.merged) return;
    const std::pair<bool, uint64_t> key{mine, mine ? c.ticket : e.seq};
    if (e.late) {
        auto it = late_waiting_.find(key);
        if (it == late_waiting_.end()) return;
        const Waiting w = std::move(it->second);
        late_waiting_.erase(it);
        // The radio holds it after all: what nothing changed since its refusal
        // takes the radio's word again.
        if (e.flag)
            for (const auto &[s, count] : w.slots)
                if (changes_[s] == count) put_back(s);
        return;
    }
    std::optional<Waiting> w;
    if (mine) {
        if (auto it = own_waiting_.find(c.ticket); it != own_waiting_.end()) {
            w = std::move(it->second);
            own_waiting_.erase(it);
        }
    } else if (auto it = written_waiting_.find(e.seq); it != written_waiting_.end()) {
        w = std::move(it->second);
        written_waiting_.erase(it);
    }
    if (!w || e.flag) return;
    // Only what nothing changed since: a later command, or the radio's own
    // report, says more than the refusal of an older one.
    Waiting after;
    for (const auto &[s, count] : w->slots) {
        if (changes_[s] != count) continue;
        put_back(s, c.kind == K::SetDataMode || c.kind == K::SetUnselectedMode);
        after.slots.emplace_back(s, changes_[s]);
    }
    if (after.slots.empty()) return;
    late_waiting_[key] = std::move(after);
    keep_bounded(late_waiting_);
}

std::vector<RadioEventTag> RadioPicture::take_untold() {
    return std::exchange(untold_, {});
}

void RadioPicture::link_opened() {
    said_known.reset();
    radio_heard = false;
    untold_.clear();
    // The old link's writes get no answer now, and the new link counts its
    // own from 1 again.
    written_waiting_.clear();
    own_waiting_.clear();
    late_waiting_.clear();
}

bool RadioPicture::take(const RadioEvent &e, plat::Instant now, std::optional<uint8_t> own) {
    if (e.tag == T::Written) {
        if (own && e.command.origin == *own) {
            guard(e.command, now);
        } else {
            apply(e.command, now);
            Waiting w = stamp(e.command);
            if (!w.slots.empty()) {
                written_waiting_[e.seq] = std::move(w);
                keep_bounded(written_waiting_);
            }
        }
        return true;
    }
    if (e.tag == T::Answered) {
        if (e.flag) radio_heard = true;
        settle(e, own);
        return true;
    }
    if (e.tag == T::Status) {
        radio_heard = false;
        // A radio not heard may have been released since (a bridge unkeys
        // what a lost client keyed): its last word on transmit is no longer
        // its word, and no refusal puts it back.
        said_known.reset(item_slot(T::Transmit));
    }
    if (e.tag == T::PortError) return true;
    if (e.tag != T::Status) radio_heard = true;
    // The radio's word, whatever the picture holds back.
    if (e.tag != T::Meter && take_report(radio_said, e))
        each_report_slot(e, radio_said.vfo_b(), [this](size_t s) { said_known.set(s); });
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
    default:
        if (!take_report(*this, e)) return true;
        break;
    }
    bump_report(e);
    known.set(static_cast<size_t>(e.tag));
    return true;
}

std::vector<RadioEventTag> tags_guarded_by(const RadioCommand &c) {
    switch (c.kind) {
    case K::SetFrequency: return {T::Frequency};
    case K::SetMode:
    case K::SetDataMode: return {T::OperatingMode};
    case K::SelectVfo:
    case K::SwapVfo:
    case K::EqualizeVfo: return {std::begin(kVfoItems), std::end(kVfoItems)};
    default: break;
    }
    // The other VFO is never reported: nothing to hold back for it.
    if (const RadioItem *it = radio_item(c.kind)) return {it->tag};
    return {};
}

void RadioPicture::guard(const RadioCommand &c, plat::Instant now) {
    for (T t : tags_guarded_by(c))
        mark_written(t, now);
}

void RadioPicture::apply(const RadioCommand &c, plat::Instant now) {
    if (c.kind == K::SetPtt) {
        set_transmit(c.on());
    } else {
        apply_command(*this, c);
        if (c.kind == K::SelectVfo || c.kind == K::SwapVfo || c.kind == K::EqualizeVfo) confirm();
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

std::optional<uint64_t> RadioPicture::said_frequency(bool other) const {
    return said_frequency_of(radio_said.vfo_b() != other);
}

std::optional<VfoValues> RadioPicture::said_mode(bool other) const {
    return said_mode_of(radio_said.vfo_b() != other);
}

std::optional<uint64_t> RadioPicture::said_frequency_of(bool b) const {
    if (!said_known.test(frequency_slot(b))) return std::nullopt;
    return radio_said.vfos[b ? 1 : 0].frequency;
}

std::optional<VfoValues> RadioPicture::said_mode_of(bool b) const {
    if (!said_known.test(mode_slot(b)) || !said_known.test(filter_slot(b))) return std::nullopt;
    VfoValues v = radio_said.vfos[b ? 1 : 0];
    if (!said_known.test(data_slot(b))) v.is_data_mode = vfos[b ? 1 : 0].is_data_mode;
    return v;
}

std::optional<uint8_t> RadioPicture::said_item(RadioEventTag tag) const {
    const RadioItem *it = radio_item(tag);
    if (!it || !said_known.test(item_slot(tag))) return std::nullopt;
    if (it->on) return radio_said.*it->on ? 1 : 0;
    return radio_said.*it->byte;
}

std::optional<uint8_t> RadioPicture::item(RadioEventTag tag) const {
    const RadioItem *it = radio_item(tag);
    if (!it || !known.test(static_cast<size_t>(tag))) return std::nullopt;
    if (it->on) return this->*it->on ? 1 : 0;
    return this->*it->byte;
}

} // namespace orvalis
