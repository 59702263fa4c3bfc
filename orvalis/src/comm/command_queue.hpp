#pragma once
// The link's first-in first-out command queue with coalescing.
#include "comm/messages.hpp"

#include <deque>
#include <vector>

namespace orvalis {

class CommandQueue {
public:
    // Moves every waiting command to the back of the queue without blocking;
    // returns how many came.
    size_t drain(plat::Receiver<RadioCommand> &rx);
    void push(const RadioCommand &c);
    // Keeps only the newest entry of each coalesced kind between two VFO
    // barriers (SelectVfo, SwapVfo, EqualizeVfo), each at its own place. The
    // entries it drops go with the one that took their place, whose answer
    // is theirs.
    void coalesce();
    bool empty() const { return q_.empty(); }
    size_t size() const { return q_.size(); }
    const RadioCommand &front() const { return q_.front(); }
    RadioCommand pop();
    // The front entry with the entries it took the place of, oldest first.
    RadioCommand pop(std::vector<RadioCommand> &absorbed);
    const std::deque<RadioCommand> &entries() const { return q_; }
    // Takes the ReadItem entries out, oldest first.
    std::vector<RadioCommand> take_reads();

private:
    std::deque<RadioCommand> q_;
    std::deque<std::vector<RadioCommand>> absorbed_; // one list per entry of q_
};

} // namespace orvalis
