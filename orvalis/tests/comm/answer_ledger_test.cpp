/*
 * Replays scripted exchanges against an answer ledger and compares the verdicts it reports, in
 * order, with those expected. Each script is a list of steps that run() turns into ledger calls:
 * commands and reads written, frames from the radio, time passing, the link's end. One sink
 * collects the verdicts, so a case also fails when a verdict comes twice, is missing or comes out
 * of order. Time is a plain variable that only a waiting step moves, which lets the limits be
 * checked to the millisecond. The last test checks the step before the ledger: how the command
 * queue gathers the tickets of merged commands.
 */
#include "comm/answer_ledger.hpp"
#include "comm/command_queue.hpp"
#include "fakes.hpp"

#include <gtest/gtest.h>

#include <variant>

namespace orvalis {
namespace {

using K = RadioCommandKind;
using namespace std::chrono_literals;

// What the link does and what the radio sends, in order.
struct Set {
    uint32_t ticket;
    // With fewer written than frames, the command cannot be taken whole: {1, 2, 1} is refused
    // although its one written frame gets an FB, and {1, 1, 0} is refused with no answer from the
    // radio at all.
    size_t frames = 1;
    size_t written = 1;
    std::vector<uint32_t> absorbed = {};
};
struct Read {
    Bytes body;
};
struct Radio {
    Bytes frame;
};
struct Wait {
    plat::Duration d;
};
struct LinkGone {};
using Step = std::variant<Set, Read, Radio, Wait, LinkGone>;

// An answer as the tests name it: the ticket, taken or not, merged or not,
// late or not.
struct Verdict {
    uint32_t ticket;
    bool taken;
    bool merged = false;
    bool late = false;
    // EXPECT_EQ on the verdict lists needs this comparison, and it covers all four fields: a late
    // or merged answer does not pass for a plain one.
    friend bool operator==(const Verdict &, const Verdict &) = default;
    friend std::ostream &operator<<(std::ostream &o, const Verdict &v) {
        return o << "#" << v.ticket << (v.taken ? " taken" : " refused") << (v.merged ? " (merged)" : "")
                 << (v.late ? " (late)" : "");
    }
};

// Kind and value are the same for each ticket, so the tests can tell commands apart by ticket
// alone.
RadioCommand numbered(uint32_t ticket) {
    RadioCommand c = RadioCommand::make(K::SetAfGain, 1);
    c.ticket = ticket;
    return c;
}

std::vector<Verdict> run(const std::vector<Step> &steps) {
    AnswerLedger ledger;
    std::vector<Verdict> out;
    const AnswerSink sink = [&](const RadioEvent &e) {
        EXPECT_EQ(e.tag, RadioEventTag::Answered);
        out.push_back({e.command.ticket, e.flag, e.merged, e.late});
    };
    // Moved by Wait steps only; the other steps happen at the same instant as the step before
    // them.
    plat::Instant now{};
    uint64_t seq = 0;
    for (const Step &s : steps) {
        if (const auto *c = std::get_if<Set>(&s)) {
            std::vector<RadioCommand> absorbed;
            for (uint32_t t : c->absorbed)
                absorbed.push_back(numbered(t));
            // The sink is handed over here too, because a command of which nothing went out is
            // answered within this very call.
            ledger.command(numbered(c->ticket), ++seq, absorbed, c->frames, c->written, now, sink);
        } else if (const auto *r = std::get_if<Read>(&s)) {
            // The body's first byte goes in as the command and the rest as data, with no
            // subcommand given apart, so a body must hold at least one byte. No sink is passed: a
            // read takes its place in the order but yields no verdict, which is why the expected
            // lists name sets only.
            ledger.read(build_civ_frame(0x94, r->body[0], std::nullopt, std::span(r->body).subspan(1)), now);
        } else if (const auto *f = std::get_if<Radio>(&s)) {
            ledger.settle(f->frame, sink);
        } else if (const auto *w = std::get_if<Wait>(&s)) {
            // The clock moves before the check, so a wait of exactly kAnswerTime already refuses
            // the command, while one of 1 ms less leaves it open for the FB that follows.
            now += w->d;
            ledger.expire(now, sink);
        } else {
            // LinkGone is the one alternative left. A new kind of step needs its own branch above,
            // or it would end the link here.
            ledger.fail_all(sink);
        }
    }
    return out;
}

const Bytes kAck = test::reply({0xFB});
const Bytes kNak = test::reply({0xFA});

// A ticket can appear twice in an expected list: refused when its time is up, then taken late.
// With Set 1, a wait of kAnswerTime, Set 2, FB and FA, the wait gives {1, refused}, the FB {1,
// taken, late} and the FA {2, refused}. Merged tickets follow the command that replaced them, in
// both rounds. In the three-second cases the waits add up to 2999 ms, where ticket 1 still takes
// the FB, and to 3000 ms, where ticket 2 does.
TEST(AnswerLedger, EachCommandIsAnsweredAsTheRadioAnsweredItInOrder) {
    const struct {
        const char *name;
        std::vector<Step> steps;
        std::vector<Verdict> expect;
    } cases[] = {
        {"FB takes", {Set{1}, Radio{kAck}}, {{1, true}}},
        {"FA refuses", {Set{1}, Radio{kNak}}, {{1, false}}},
        {"answers in the order written", {Set{1}, Set{2}, Radio{kNak}, Radio{kAck}}, {{1, false}, {2, true}}},
        {"a read's data settles the read, not the set after it",
         {Read{{0x03}}, Set{1}, Radio{test::reply({0x03, 0x00, 0x40, 0x07, 0x14, 0x00})}, Radio{kAck}},
         {{1, true}}},
        {"an FB settles no read: the read before it was dropped",
         {Read{{0x14, 0x01}}, Set{1}, Radio{kAck}},
         {{1, true}}},
        {"FA answers a read first", {Read{{0x03}}, Set{1}, Radio{kNak}, Radio{kAck}}, {{1, true}}},
        {"a later answer means the earlier request was dropped",
         {Set{1}, Read{{0x03}}, Radio{test::reply({0x03, 0x00, 0x40, 0x07, 0x14, 0x00})}},
         {{1, false}}},
        {"two frames: taken only when both are", {Set{1, 2, 2}, Radio{kAck}, Radio{kAck}}, {{1, true}}},
        {"two frames: the first refused", {Set{1, 2, 2}, Radio{kNak}, Radio{kAck}}, {{1, false}}},
        {"the second frame never went out", {Set{1, 2, 1}, Radio{kAck}}, {{1, false}}},
        {"nothing went out: refused at once", {Set{1, 1, 0}}, {{1, false}}},
        {"what it took the place of gets its answer",
         {Set{3, 1, 1, {1, 2}}, Radio{kAck}},
         {{3, true}, {1, true, true}, {2, true, true}}},
        {"unanswered in time", {Set{1}, Wait{kAnswerTime}}, {{1, false}}},
        {"answered just in time", {Set{1}, Wait{kAnswerTime - 1ms}, Radio{kAck}}, {{1, true}}},
        // Refused when its time is up, the set stays owed: its late FB is its
        // own, never the next set's, and tells that the radio took it.
        {"a late FB settles its own set, never the next",
         {Set{1}, Wait{kAnswerTime}, Set{2}, Radio{kAck}, Radio{kNak}},
         {{1, false}, {1, true, false, true}, {2, false}}},
        {"a late FA only confirms the refusal",
         {Set{1}, Wait{kAnswerTime}, Set{2}, Radio{kNak}, Radio{kAck}},
         {{1, false}, {2, true}}},
        {"no longer owed once the radio has surely dropped it",
         {Set{1}, Wait{kAnswerTime}, Wait{kLateAnswerTime - kAnswerTime}, Set{2}, Radio{kAck}},
         {{1, false}, {2, true}}},
        // Three seconds after it was written, as a CAT program's three tries
        // of a second each: until then an FB is its own, from then on the
        // next set's.
        {"still owed until three seconds",
         {Set{1}, Wait{1s}, Wait{1999ms}, Set{2}, Radio{kAck}, Radio{kNak}},
         {{1, false}, {1, true, false, true}, {2, false}}},
        {"dropped at three seconds", {Set{1}, Wait{1s}, Wait{2s}, Set{2}, Radio{kAck}}, {{1, false}, {2, true}}},
        {"a read answered since says the late set was dropped",
         {Set{1}, Wait{kAnswerTime}, Read{{0x03}}, Radio{test::reply({0x03, 0x00, 0x40, 0x07, 0x14, 0x00})}, Set{2},
          Radio{kAck}},
         {{1, false}, {2, true}}},
        {"a late read answer settles the read, not a later one",
         {Read{{0x03}}, Wait{kAnswerTime}, Set{1}, Radio{test::reply({0x03, 0x00, 0x40, 0x07, 0x14, 0x00})},
          Radio{kAck}},
         {{1, true}}},
        {"two frames taken late", {Set{1, 2, 2}, Wait{kAnswerTime}, Radio{kAck}, Radio{kAck}},
         {{1, false}, {1, true, false, true}}},
        {"two frames, one refused late", {Set{1, 2, 2}, Wait{kAnswerTime}, Radio{kAck}, Radio{kNak}}, {{1, false}}},
        {"what it took the place of is taken late with it",
         {Set{3, 1, 1, {1}}, Wait{kAnswerTime}, Radio{kAck}},
         {{3, false}, {1, false, true}, {3, true, false, true}, {1, true, true, true}}},
        {"the link ends", {Set{1}, Read{{0x03}}, Set{2}, LinkGone{}}, {{1, false}, {2, false}}},
        // Neither a report to every controller, nor another controller's
        // answer, nor the echo of our own frame answers us.
        {"transceive, other controller, echo",
         {Set{1},
          Radio{{0xFE, 0xFE, 0x00, 0x94, 0xFB, 0xFD}},
          Radio{{0xFE, 0xFE, 0xE1, 0x94, 0xFB, 0xFD}},
          Radio{{0xFE, 0xFE, 0x94, 0xE0, 0x14, 0x01, 0x00, 0x01, 0xFD}},
          Radio{kNak}},
         {{1, false}}},
        {"an answer nothing is owed for", {Radio{kAck}, Set{1}, Radio{kAck}}, {{1, true}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.steps), c.expect);
    }
}

// Entries the queue drops go with the one that took their place, oldest
// first, so that their askers get its answer.
TEST(AnswerLedger, TheQueueKeepsWhatEachEntryTookThePlaceOf) {
    auto cmd = [](K k, uint8_t v, uint32_t ticket) {
        RadioCommand c = RadioCommand::make(k, v);
        c.ticket = ticket;
        return c;
    };
    CommandQueue q;
    q.push(cmd(K::SetAfGain, 10, 1));
    q.push(cmd(K::SetPtt, 1, 2));
    q.push(cmd(K::SetAfGain, 20, 3));
    // Ticket 3 takes the place of 1 here, across the PTT command between them.
    q.coalesce();
    q.push(cmd(K::SetAfGain, 30, 4));
    q.push(cmd(K::SelectVfo, 1, 5));
    q.push(cmd(K::SetAfGain, 40, 6));
    // Ticket 4 now replaces 3 and must inherit 1 from it, hence {1, 3}. Ticket 6 does not replace
    // 4, since the VFO selection between them may change what the later level applies to.
    q.coalesce();
    std::vector<std::pair<uint32_t, std::vector<uint32_t>>> got;
    while (!q.empty()) {
        // A new vector for each pop, so that the tickets read below belong to this entry alone.
        std::vector<RadioCommand> absorbed;
        const RadioCommand c = q.pop(absorbed);
        std::vector<uint32_t> tickets;
        for (const auto &a : absorbed)
            tickets.push_back(a.ticket);
        got.emplace_back(c.ticket, tickets);
    }
    const std::vector<std::pair<uint32_t, std::vector<uint32_t>>> want = {
        {2, {}}, {4, {1, 3}}, {5, {}}, {6, {}}};
    EXPECT_EQ(got, want);
}

} // namespace
} // namespace orvalis
