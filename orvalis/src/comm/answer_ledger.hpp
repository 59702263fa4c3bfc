#pragma once
// What the link wrote and the radio still owes an answer to. The radio
// answers in the order it was asked: a set with FB or FA, a read with its
// data or FA. An answer settles the oldest request it can answer, and every
// request before that one was dropped by the radio; a request unanswered for
// kAnswerTime failed.
#include "comm/messages.hpp"
#include "platform/clock.hpp"

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace orvalis {

// Long enough for a radio that answers 200 ms late and for a bridge over a
// slow network; short enough that a CAT program asking through a proxy port
// hears the answer before it gives up on its own (about a second).
inline constexpr plat::Duration kAnswerTime = std::chrono::milliseconds(800);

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
    // A frame the radio sent to this controller: settles what it answers.
    void settle(std::span<const uint8_t> frame, const AnswerSink &sink);
    // Everything asked before now - kAnswerTime has failed.
    void expire(plat::Instant now, const AnswerSink &sink);
    // Everything owed has failed (the port is gone, the link ends).
    void fail_all(const AnswerSink &sink);
    // When expire next has something to fail.
    std::optional<plat::Instant> next_expiry() const;

private:
    struct Owed {
        bool set;      // owed FB or FA; else a read owed its data or FA
        Bytes head;    // a read: the request body, which its answer starts with
        uint64_t seq;  // a set: the command it belongs to
        plat::Instant at;
    };
    struct Pending {
        RadioCommand command;
        std::vector<RadioCommand> absorbed;
        size_t frames_left;
        bool taken;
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
                 const AnswerSink &sink);

} // namespace orvalis
