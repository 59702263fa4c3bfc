#pragma once
// What the link wrote and the radio still owes an answer to. The radio
// answers in the order it was asked: a set with FB or FA, a read with its
// data or FA. An answer settles the oldest request it can answer, and every
// request before that one was dropped by the radio. A request unanswered for
// kAnswerTime has failed, but stays owed as late: its answer, should it still
// come, settles it and never a request written after it.
#include "comm/messages.hpp"
#include "platform/clock.hpp"

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace orvalis {

// A CAT program asking through a proxy port waits about a second for an
// answer (three tries of a second each for this model): a radio, or a bridge
// over a slow network, that answers within that time gets its verdict to it.
inline constexpr plat::Duration kAnswerTime = std::chrono::milliseconds(1000);
// A late answer still settles its request until then; after it the request
// was dropped by the radio, and an answer is another request's.
inline constexpr plat::Duration kLateAnswerTime = std::chrono::seconds(3);

// Gets each command's Answered event (the command's own, then one for each
// command it took the place of).
using AnswerSink = std::function<void(const RadioEvent &)>;

class AnswerLedger {
public:
    // `frames_written` of the command's `frames` went out at `now`; each is
    // owed FB or FA. A command of which any frame failed to go out is
    // refused, as soon as nothing more is owed for it.
    void command(const RadioCommand &c, uint64_t seq, std::vector<RadioCommand> absorbed, size_t frames,
                 size_t frames_written, plat::Instant now, const AnswerSink &sink);
    // A read frame (FE FE .. FD) went out at `now`: owed its data or FA.
    void read(std::span<const uint8_t> frame, plat::Instant now);
    // A frame the radio sent to this controller: settles what it answers. A
    // command already refused for want of an answer that the radio took late
    // after all is answered again, taken and late.
    void settle(std::span<const uint8_t> frame, const AnswerSink &sink);
    // What was asked kAnswerTime before `now` or earlier has failed; what was
    // asked kLateAnswerTime before it is no longer owed.
    void expire(plat::Instant now, const AnswerSink &sink);
    // Everything owed has failed (the port is gone, the link ends).
    void fail_all(const AnswerSink &sink);
    // When expire next has something to do.
    std::optional<plat::Instant> next_expiry() const;

private:
    struct Owed {
        bool set;      // owed FB or FA; else a read owed its data or FA
        Bytes head;    // a read: the request body, which its answer starts with
        uint64_t seq;  // a set: the command it belongs to
        plat::Instant at;
        bool late = false; // unanswered in time, and told so
    };
    struct Pending {
        RadioCommand command;
        std::vector<RadioCommand> absorbed;
        size_t frames_left;
        bool taken;
        bool told = false; // refused already for want of an answer
    };
    // The oldest owed entry ends: taken or not; its command is answered once
    // none of its frames is owed any more.
    void close_front(bool taken, const AnswerSink &sink);

    std::deque<Owed> owed_;
    std::map<uint64_t, Pending> pending_;
};

// The answer to `c`, the `seq`-th command written (0: none went out), then
// the same for each command it took the place of.
void answer_each(const RadioCommand &c, const std::vector<RadioCommand> &absorbed, uint64_t seq, bool taken,
                 const AnswerSink &sink, bool late = false);

} // namespace orvalis
