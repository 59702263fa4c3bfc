#pragma once
// The link's first-in first-out command queue with coalescing.
#include "comm/messages.hpp"

#include <deque>

namespace orvalis {

class CommandQueue {
public:
    // Moves every waiting command to the back of the queue without blocking;
    // returns how many came.
    size_t drain(plat::Receiver<RadioCommand> &rx);
    void push(const RadioCommand &c) { q_.push_back(c); }
    // Keeps only the newest entry of each coalesced kind between two VFO
    // barriers (SelectVfo, SwapVfo, EqualizeVfo), each at its own place.
    void coalesce();
    bool empty() const { return q_.empty(); }
    size_t size() const { return q_.size(); }
    const RadioCommand &front() const { return q_.front(); }
    RadioCommand pop();
    const std::deque<RadioCommand> &entries() const { return q_; }

private:
    std::deque<RadioCommand> q_;
};

} // namespace orvalis
