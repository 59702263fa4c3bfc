/*
 * Matches the radio's replies to written requests by their order and turns each command's outcome
 * into Answered events. Entries join the back of owed_, one per frame written, and leave only
 * through close_front, whether an answer, the time limit or fail_all ends them. A set's entry
 * holds just the sequence number of a shared record in pending_, which counts the frames still
 * owed and outlives a time-out, so that a late FB can still be reported. The scans rely on entries
 * standing in the order of their times.
 */
#include "comm/answer_ledger.hpp"

#include <algorithm>

namespace orvalis {
namespace {

constexpr uint8_t kAck = 0xFB;
constexpr uint8_t kNak = 0xFA;

// Command onwards, without FD; empty for a frame too short to have one.
std::span<const uint8_t> body_of(std::span<const uint8_t> f) {
    if (f.size() < 6) return {};
    return f.subspan(4, f.size() - 5);
}

} // namespace

void answer_each(const RadioCommand &c, const std::vector<RadioCommand> &absorbed, uint64_t seq, bool taken,
                 const AnswerSink &sink, bool late) {
    sink(RadioEvent::make_answered(c, seq, taken, false, late));
    for (const RadioCommand &m : absorbed)
        sink(RadioEvent::make_answered(m, seq, taken, true, late));
}

void AnswerLedger::command(const RadioCommand &c, uint64_t seq, std::vector<RadioCommand> absorbed, size_t frames,
                           size_t frames_written, plat::Instant now, const AnswerSink &sink) {
    // With nothing on the line no FB or FA can come, so a pending record would never be closed.
    if (frames_written == 0) {
        answer_each(c, absorbed, seq, false, sink);
        return;
    }
    // With one of two frames written, taken starts false, and even an FB for that frame ends in a
    // refusal.
    Pending p{c, std::move(absorbed), frames_written, frames_written == frames};
    for (size_t i = 0; i < frames_written; ++i)
        owed_.push_back(Owed{true, {}, seq, now});
    pending_.emplace(seq, std::move(p));
}

void AnswerLedger::read(std::span<const uint8_t> frame, plat::Instant now) {
    const auto body = body_of(frame);
    if (body.empty()) return;
    owed_.push_back(Owed{false, Bytes(body.begin(), body.end()), 0, now});
}

void AnswerLedger::close_front(bool taken, const AnswerSink &sink) {
    const Owed o = std::move(owed_.front());
    owed_.pop_front();
    if (!o.set) return;
    auto it = pending_.find(o.seq);
    if (it == pending_.end()) return;
    Pending &p = it->second;
    // One FA refuses the whole command: FB then FA leaves taken false.
    p.taken = p.taken && taken;
    if (--p.frames_left > 0) return;
    const Pending done = std::move(p);
    pending_.erase(it);
    // Refused already: only a late taking of every frame is news.
    if (!done.told)
        answer_each(done.command, done.absorbed, o.seq, done.taken, sink);
    else if (done.taken)
        answer_each(done.command, done.absorbed, o.seq, true, sink, true);
}

void AnswerLedger::settle(std::span<const uint8_t> frame, const AnswerSink &sink) {
    // Only what the radio sends this controller answers it; its reports to
    // every controller (00) answer nobody.
    if (frame.size() < 6 || frame[2] != kControllerAddress) return;
    const auto body = body_of(frame);
    const bool ack = body.size() == 1 && body[0] == kAck;
    const bool nak = body.size() == 1 && body[0] == kNak;
    auto answers = [&](const Owed &o) {
        if (nak) return true;
        if (ack) return o.set;
        // A read is matched by prefix: a request 14 01 is answered by a body that begins 14 01.
        return !o.set && body.size() >= o.head.size() && std::equal(o.head.begin(), o.head.end(), body.begin());
    };
    // With a read and then a set owed, FB passes over the read: the read closes as failed, then
    // the set as taken.
    const auto hit = std::find_if(owed_.begin(), owed_.end(), answers);
    if (hit == owed_.end()) return;
    // Those asked before it got no answer, and never will.
    for (auto n = std::distance(owed_.begin(), hit); n > 0; --n)
        close_front(false, sink);
    close_front(!nak, sink);
}

void AnswerLedger::expire(plat::Instant now, const AnswerSink &sink) {
    // An entry not yet marked late stays here even past the longer limit, so the loop below
    // reports it first.
    while (!owed_.empty() && owed_.front().late && now - owed_.front().at >= kLateAnswerTime)
        close_front(false, sink);
    // In the order written: the late ones lead.
    for (Owed &o : owed_) {
        if (o.late) continue;
        if (now - o.at < kAnswerTime) break;
        o.late = true;
        if (!o.set) continue;
        auto it = pending_.find(o.seq);
        // Several frames share one record, so told keeps a two-frame command from being refused
        // twice.
        if (it == pending_.end() || it->second.told) continue;
        it->second.told = true;
        answer_each(it->second.command, it->second.absorbed, o.seq, false, sink);
    }
}

void AnswerLedger::fail_all(const AnswerSink &sink) {
    while (!owed_.empty())
        close_front(false, sink);
}

std::optional<plat::Instant> AnswerLedger::next_expiry() const {
    if (owed_.empty()) return std::nullopt;
    std::optional<plat::Instant> next;
    if (owed_.front().late) next = owed_.front().at + kLateAnswerTime;
    const auto first = std::find_if(owed_.begin(), owed_.end(), [](const Owed &o) { return !o.late; });
    // A late front asked at 0 s gives 3 s; a newer entry asked at 0.5 s gives 1.5 s and wins.
    if (first != owed_.end() && (!next || first->at + kAnswerTime < *next)) next = first->at + kAnswerTime;
    return next;
}

} // namespace orvalis
