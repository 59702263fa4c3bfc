#include "comm/broadcast.hpp"

namespace orvalis {

void EventBroadcast::broadcast(const RadioEvent &e) const {
    if (gui_.send(radio_event_clone(e))) repaint_.request();
    for (const auto &p : proxies_)
        p.send(radio_event_clone(e));
}

void EventBroadcast::to_desk_only(const RadioEvent &e) const {
    gui_.send(radio_event_clone(e));
    repaint_.request();
}

} // namespace orvalis
