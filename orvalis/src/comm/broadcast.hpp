#pragma once
// One event to the desk and to every proxy responder, each its own copy.
#include "comm/messages.hpp"
#include "platform/clock.hpp"

#include <array>
#include <optional>
#include <vector>

namespace orvalis {

// A report that repeats the last one of its kind reaches the desk without a
// repaint of its own, and gets one at the latest this long after: the desk
// takes it in its next frame, so a value its edit guard turned away still
// comes back in time.
inline constexpr plat::Duration kRepeatWake = std::chrono::milliseconds(200);

class EventBroadcast {
public:
    EventBroadcast(plat::Sender<RadioEvent> gui, plat::RepaintHandle repaint)
        : gui_(std::move(gui)), repaint_(std::move(repaint)) {}
    void add_proxy(plat::Sender<RadioEvent> s) { proxies_.push_back(std::move(s)); }
    // The desk first (a repaint only when that send succeeds), then each proxy
    // in opening order; failed sends are dropped. Reports after it are all
    // taken as new.
    void broadcast(const RadioEvent &e);
    // A radio report, received at `now`: the same as broadcast, but a repeat
    // of the last report of its kind (a meter: of its meter) leaves the
    // repaint to a later report or to wake_if_late.
    void report(const RadioEvent &e, plat::Instant now);
    // The repaint a repeat still waits for, once kRepeatWake has passed.
    void wake_if_late(plat::Instant now);
    // When wake_if_late has a repaint to give, if ever.
    std::optional<plat::Instant> late_wake_at() const;
    // The desk alone, with a repaint whatever the send gives.
    void to_desk_only(const RadioEvent &e) const;
    // Tells the desk and every proxy that the link wrote `c` to the radio,
    // its `seq`-th command; the desk is woken for a peer's command only.
    void written(const RadioCommand &c, uint64_t seq = 0);
    // The radio's answer to a command (an Answered event) to the desk and
    // every proxy; the desk is woken for a refusal, and for a late taking,
    // which it must show.
    void answered(const RadioEvent &e);
    void drop_proxies() { proxies_.clear(); }

private:
    // The desk's copy wakes it unless it is a repeat received at repeat_at.
    void send(const RadioEvent &e, std::optional<plat::Instant> repeat_at);
    bool repeats(const RadioEvent &e); // remembers e when it does not; never given a status
    void wake();

    plat::Sender<RadioEvent> gui_;
    plat::RepaintHandle repaint_;
    std::vector<plat::Sender<RadioEvent>> proxies_;
    std::array<std::optional<RadioEvent>, kRadioEventTags> last_{};
    std::array<std::optional<uint8_t>, 256> last_meter_{};
    std::optional<plat::Instant> unwoken_since_;
};

} // namespace orvalis
