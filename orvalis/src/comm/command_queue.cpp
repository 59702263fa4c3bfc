/*
 * Holds the commands waiting for the radio and merges those that a newer one of the same kind
 * replaces. q_ and absorbed_ run in parallel, so whatever adds, removes or reorders entries must
 * do the same to both. pop hands out a command with those it replaced, so that its answer can be
 * given for them too.
 */
#include "comm/command_queue.hpp"

#include <array>
#include <bitset>

namespace orvalis {
namespace {

bool is_vfo_barrier(RadioCommandKind k) {
    return k == RadioCommandKind::SelectVfo || k == RadioCommandKind::SwapVfo || k == RadioCommandKind::EqualizeVfo;
}

} // namespace

void CommandQueue::push(const RadioCommand &c) {
    q_.push_back(c);
    absorbed_.emplace_back();
}

size_t CommandQueue::drain(plat::Receiver<RadioCommand> &rx) {
    size_t n = 0;
    RadioCommand c;
    while (rx.try_recv(c) == plat::RecvStatus::Value) {
        push(c);
        ++n;
    }
    return n;
}

void CommandQueue::coalesce() {
    if (q_.size() < 2) return;
    // From the back: an entry is superseded when its kind was already seen
    // after it and before the next barrier; the newest of the kind takes it.
    std::bitset<kRadioCommandKinds> seen;
    std::array<size_t, kRadioCommandKinds> survivor{}; // index in `kept`, counted from its back
    std::deque<RadioCommand> kept;
    std::deque<std::vector<RadioCommand>> kept_absorbed;
    for (size_t i = q_.size(); i-- > 0;) {
        const RadioCommand &c = q_[i];
        const auto k = static_cast<size_t>(c.kind);
        if (is_vfo_barrier(c.kind)) {
            // Commands on either side of a barrier may act on different VFOs: frequency 1,
            // SelectVfo, frequency 2, frequency 3 becomes frequency 1, SelectVfo, frequency 3.
            seen.reset();
        } else if (k < kRadioCommandKinds && command_is_coalesced(c.kind)) {
            if (seen.test(k)) {
                // push_front shifts indices but not the distance from the back: survivor 0 with
                // three entries kept is index 2.
                auto &into = kept_absorbed[kept.size() - 1 - survivor[k]];
                // Oldest first: this one and what it had taken already.
                std::vector<RadioCommand> mine = std::move(absorbed_[i]);
                mine.push_back(c);
                // The scan meets older entries later, so they go in front: of three, the newest
                // takes the second, then the first before it.
                into.insert(into.begin(), mine.begin(), mine.end());
                continue;
            }
            seen.set(k);
            survivor[k] = kept.size();
        }
        kept.push_front(c);
        kept_absorbed.push_front(std::move(absorbed_[i]));
    }
    q_.swap(kept);
    absorbed_.swap(kept_absorbed);
}

std::vector<RadioCommand> CommandQueue::take_reads() {
    std::vector<RadioCommand> reads;
    for (size_t i = 0; i < q_.size();) {
        if (q_[i].kind != RadioCommandKind::ReadItem) {
            ++i;
            continue;
        }
        reads.push_back(q_[i]);
        q_.erase(q_.begin() + static_cast<std::ptrdiff_t>(i));
        absorbed_.erase(absorbed_.begin() + static_cast<std::ptrdiff_t>(i));
    }
    return reads;
}

RadioCommand CommandQueue::pop() {
    std::vector<RadioCommand> absorbed;
    return pop(absorbed);
}

RadioCommand CommandQueue::pop(std::vector<RadioCommand> &absorbed) {
    // The queue must not be empty here; callers check empty() first.
    RadioCommand c = q_.front();
    q_.pop_front();
    absorbed = std::move(absorbed_.front());
    absorbed_.pop_front();
    return c;
}

} // namespace orvalis
