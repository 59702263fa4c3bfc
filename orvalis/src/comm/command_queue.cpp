#include "comm/command_queue.hpp"

#include <bitset>

namespace orvalis {
namespace {

bool is_vfo_barrier(RadioCommandKind k) {
    return k == RadioCommandKind::SelectVfo || k == RadioCommandKind::SwapVfo || k == RadioCommandKind::EqualizeVfo;
}

} // namespace

size_t CommandQueue::drain(plat::Receiver<RadioCommand> &rx) {
    size_t n = 0;
    RadioCommand c;
    while (rx.try_recv(c) == plat::RecvStatus::Value) {
        q_.push_back(c);
        ++n;
    }
    return n;
}

void CommandQueue::coalesce() {
    if (q_.size() < 2) return;
    // From the back: an entry is superseded when its kind was already seen
    // after it and before the next barrier.
    std::bitset<kRadioCommandKinds> seen;
    std::deque<RadioCommand> kept;
    for (auto it = q_.rbegin(); it != q_.rend(); ++it) {
        const auto k = static_cast<size_t>(it->kind);
        if (is_vfo_barrier(it->kind)) {
            seen.reset();
        } else if (k < kRadioCommandKinds && command_is_coalesced(it->kind)) {
            if (seen.test(k)) continue;
            seen.set(k);
        }
        kept.push_front(*it);
    }
    q_.swap(kept);
}

RadioCommand CommandQueue::pop() {
    RadioCommand c = q_.front();
    q_.pop_front();
    return c;
}

} // namespace orvalis
