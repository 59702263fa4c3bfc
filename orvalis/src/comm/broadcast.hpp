#pragma once
// One event to the desk and to every proxy responder, each its own copy.
#include "comm/messages.hpp"

#include <vector>

namespace orvalis {

class EventBroadcast {
public:
    EventBroadcast(plat::Sender<RadioEvent> gui, plat::RepaintHandle repaint)
        : gui_(std::move(gui)), repaint_(std::move(repaint)) {}
    void add_proxy(plat::Sender<RadioEvent> s) { proxies_.push_back(std::move(s)); }
    // The desk first (a repaint only when that send succeeds), then each proxy
    // in opening order; failed sends are dropped.
    void broadcast(const RadioEvent &e) const;
    // The desk alone, with a repaint whatever the send gives.
    void to_desk_only(const RadioEvent &e) const;
    void drop_proxies() { proxies_.clear(); }

private:
    plat::Sender<RadioEvent> gui_;
    plat::RepaintHandle repaint_;
    std::vector<plat::Sender<RadioEvent>> proxies_;
};

} // namespace orvalis
