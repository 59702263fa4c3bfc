/*
 * Hands each event to the desk and the proxies, and decides when the desk is asked to repaint. A
 * new report wakes the desk at once, while a repeat only leaves its time in unwoken_since_, until
 * another wake clears it or wake_if_late finds it due. The caller has to come back at late_wake_at
 * for that last case.
 */
#include "comm/broadcast.hpp"

namespace orvalis {

void EventBroadcast::send(const RadioEvent &e, std::optional<plat::Instant> repeat_at) {
    if (gui_.send(radio_event_clone(e))) {
        // The first waiting repeat sets the time: repeats at 0 and 150 ms are due a wake at 200
        // ms, not 350.
        if (!repeat_at)
            wake();
        else if (!unwoken_since_)
            unwoken_since_ = repeat_at;
    }
    for (const auto &p : proxies_)
        p.send(radio_event_clone(e));
}

void EventBroadcast::wake() {
    unwoken_since_.reset();
    repaint_.request();
}

void EventBroadcast::broadcast(const RadioEvent &e) {
    // Without this, a value equal to the one before the broadcast would count as a repeat and
    // delay its repaint.
    last_.fill(std::nullopt);
    last_meter_.fill(std::nullopt);
    send(e, std::nullopt);
}

bool EventBroadcast::repeats(const RadioEvent &e) {
    // A sweep is always new, and too long to compare.
    if (e.tag == RadioEventTag::ScopeLine) return false;
    if (e.tag == RadioEventTag::Meter) {
        auto &last = last_meter_[e.meter];
        // An empty slot equals no value, so a meter's first report is new, even at 0.
        if (last == e.value) return true;
        last = e.value;
        return false;
    }
    const auto tag = static_cast<size_t>(e.tag);
    if (tag >= last_.size()) return false;
    auto &last = last_[tag];
    if (last == e) return true;
    last = e;
    return false;
}

void EventBroadcast::report(const RadioEvent &e, plat::Instant now) {
    if (e.tag == RadioEventTag::Status) {
        broadcast(e);
        return;
    }
    send(e, repeats(e) ? std::optional(now) : std::nullopt);
}

void EventBroadcast::wake_if_late(plat::Instant now) {
    if (unwoken_since_ && now - *unwoken_since_ >= kRepeatWake) wake();
}

std::optional<plat::Instant> EventBroadcast::late_wake_at() const {
    if (!unwoken_since_) return std::nullopt;
    return *unwoken_since_ + kRepeatWake;
}

void EventBroadcast::to_desk_only(const RadioEvent &e) const {
    gui_.send(radio_event_clone(e));
    repaint_.request();
}

void EventBroadcast::answered(const RadioEvent &e) {
    // A refusal, or a late taking, changes what the desk shows.
    if (gui_.send(e) && (!e.flag || e.late)) wake();
    for (const auto &p : proxies_)
        p.send(e);
}

void EventBroadcast::written(const RadioCommand &c, uint64_t seq) {
    const RadioEvent e = RadioEvent::make_written(c, seq);
    // The desk's own command changes nothing it shows: it waits for a later wake.
    if (gui_.send(e) && c.origin != kDeskOrigin) wake();
    for (const auto &p : proxies_)
        p.send(e);
}

} // namespace orvalis
