// Whose answer each of the radio's frames is, when several sides share the
// radio through the bridge; the bridge's byte pieces; what the radio says of itself.
#include "comm/frames.hpp"
#include "comm/link_core.hpp"
#include "comm_network/answer_router.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvalis {
namespace {

using namespace std::chrono_literals;

// Between the preamble and FD: a request to the IC-7300 from controller E0.
Bytes ask(std::initializer_list<uint8_t> body, uint8_t controller = 0xE0) {
    // The destination comes first, then the sender: ask({0x03}) gives 94 E0 03. Preamble and FD
    // are left out because the router takes frames without them.
    Bytes f{0x94, controller};
    f.insert(f.end(), body);
    return f;
}
// The radio's frame to `dest`.
Bytes says(std::initializer_list<uint8_t> body, uint8_t dest = 0xE0) {
    // The addresses are the other way round from a request: says({0xFB}) gives E0 94 FB. A
    // destination of 0x00 makes it a report to every controller.
    Bytes f{dest, 0x94};
    f.insert(f.end(), body);
    return f;
}

// The same command byte can be a read or a set, and the length at which it turns into a set
// differs by command: 0F alone reads and 0F 01 sets, 14 01 still reads, and 1A 05 needs its two
// further bytes, 00 60, before any data makes it a set. 27 14 00 is a read as well, although it is
// longer than 27 14.
TEST(RequestKind, ByCommandAndLength) {
    using K = RequestKind;
    const struct {
        // From the command byte on, without the two addresses.
        Bytes body;
        K kind;
    } cases[] = {
        {{0x03}, K::Read},
        {{0x04}, K::Read},
        {{0x05, 0x00, 0x40, 0x07, 0x14, 0x00}, K::Set},
        {{0x06, 0x01, 0x01}, K::Set},
        {{0x0F}, K::Read},
        {{0x0F, 0x01}, K::Set},
        {{0x11}, K::Read},
        {{0x11, 0x20}, K::Set},
        {{0x14, 0x01}, K::Read},
        {{0x14, 0x01, 0x01, 0x28}, K::Set},
        {{0x15, 0x02}, K::Read},
        {{0x16, 0x02}, K::Read},
        {{0x16, 0x02, 0x01}, K::Set},
        {{0x1A, 0x05, 0x00, 0x60}, K::Read},
        {{0x1A, 0x05, 0x00, 0x60, 0x01, 0x28}, K::Set},
        {{0x1A, 0x06}, K::Read},
        {{0x1A, 0x06, 0x01, 0x01}, K::Set},
        {{0x1C, 0x00}, K::Read},
        {{0x1C, 0x00, 0x01}, K::Set},
        {{0x1C, 0x01, 0x02}, K::Set},
        {{0x25, 0x00}, K::Read},
        {{0x26, 0x00, 0x01, 0x00, 0x01}, K::Set},
        {{0x27, 0x11, 0x01}, K::Set},
        {{0x27, 0x14}, K::Read},
        {{0x27, 0x14, 0x00}, K::Read},
        {{0x27, 0x14, 0x00, 0x01}, K::Set},
        // Not in the table: the radio's answer tells.
        {{0x07, 0x00}, K::Either},
        {{0x07, 0xD2}, K::Either},
        {{0x18, 0x01}, K::Either},
        {{0x1A, 0x09}, K::Either},
        {{0x1C}, K::Either},
        {{}, K::Either},
    };
    for (const auto &c : cases)
        EXPECT_EQ(request_kind(c.body), c.kind) << ::testing::PrintToString(c.body);
}

// A copy of one piece from the splitter: all the bytes to hand on, preamble and FD included, and
// the frame between them.
struct Cut {
    Bytes bytes, frame;
    bool operator==(const Cut &) const = default;
};
// GoogleTest finds this by its name and uses it to show both byte strings when a comparison fails.
void PrintTo(const Cut &c, std::ostream *os) {
    *os << ::testing::PrintToString(c.bytes) << " / " << ::testing::PrintToString(c.frame);
}

// Only whole frames go on, each with the run of FE just before it; the rest
// of a side's bytes is dropped, and a piece left open past the cut is counted.
TEST(FrameSplitter, HandsOnWholeFramesWithTheirPreambleOnly) {
    const Bytes f{0xFE, 0xFE, 0x94, 0xE0, 0x03, 0xFD};
    const Bytes inner{0x94, 0xE0, 0x03};
    const Bytes on_inner{0x94, 0xE0, 0x18, 0x01};
    // The run of FE is far longer than the usual two and must stay whole, as the expected piece is
    // the entire 155 bytes.
    Bytes wake(150, 0xFE);
    wake.insert(wake.end(), {0x94, 0xE0, 0x18, 0x01, 0xFD});
    // The FE inside the noise is followed by 13, so it starts no preamble; these four bytes are
    // dropped and what remains equals the plain wake-up.
    Bytes noisy_wake{0x00, 0x13, 0xFE, 0x13};
    noisy_wake.insert(noisy_wake.end(), wake.begin(), wake.end());
    // The first frame stops after 1C without an FD. The new preamble discards it, and only the
    // second frame comes out.
    const Bytes cut_short{0xFE, 0xFE, 0x94, 0xE0, 0x1C, 0xFE, 0xFE, 0x94, 0xE0, 0x1C, 0x00, 0xFD};
    // Never closed by an FD and ten bytes longer than the cut, so it is counted as overlong and
    // the frame fed after it still comes out.
    Bytes open{0xFE, 0xFE, 0x94, 0xE0};
    open.resize(kAssemblyCut + 10, 0x13);
    // 10,000 bytes without an end but the last, in reads of 4,096.
    Bytes long_head{0xFE, 0xFE, 0x94, 0xE0, 0x05};
    long_head.resize(4096, 0x00);
    // 10,000 less the two reads of 4,096 leaves 1,808 bytes: 1,807 zeros here and the FD added
    // below. The expected pieces hold only the frame that follows, so nothing of the long one is
    // handed on, and its several reads add just one to the count.
    Bytes long_tail(10'000 - 2 * 4096 - 1, 0x00);
    long_tail.push_back(0xFD);
    const struct {
        const char *what;
        // Fed one after another to the same splitter, so a frame may begin in one and end in a
        // later one.
        std::vector<Bytes> feeds;
        std::vector<Cut> pieces;
        size_t overlong = 0;
    } cases[] = {
        {"one frame", {f}, {{f, inner}}},
        {"in three pieces", {{0xFE}, {0xFE, 0x94, 0xE0}, {0x03, 0xFD}}, {{f, inner}}},
        {"two in one",
         {{0xFE, 0xFE, 0x94, 0xE0, 0x03, 0xFD, 0xFE, 0xFE, 0x94, 0xE0, 0x04, 0xFD}},
         {{f, inner}, {{0xFE, 0xFE, 0x94, 0xE0, 0x04, 0xFD}, {0x94, 0xE0, 0x04}}}},
        {"a wake-up: the preamble goes with its frame", {wake}, {{wake, on_inner}}},
        {"a wake-up after noise: the noise goes, the preamble with its frame", {noisy_wake}, {{wake, on_inner}}},
        {"a wake-up's preamble read apart from its frame",
         {Bytes(150, 0xFE), {0xFE, 0xFE, 0x94, 0xE0, 0x18, 0x01, 0xFD}},
         {{[] {
               // 150 from the first read and the two that open the second: the preamble is joined
               // across the reads.
               Bytes b(152, 0xFE);
               b.insert(b.end(), {0x94, 0xE0, 0x18, 0x01, 0xFD});
               return b;
           }(),
           on_inner}}},
        {"cut short by the next: only the next",
         {cut_short},
         {{{0xFE, 0xFE, 0x94, 0xE0, 0x1C, 0x00, 0xFD}, {0x94, 0xE0, 0x1C, 0x00}}}},
        {"noise first", {{0x00, 0x13, 0xFE, 0xFE, 0x94, 0xE0, 0x03, 0xFD}}, {{f, inner}}},
        {"no frame before the end", {{0x13, 0xFE, 0x03, 0xFD}}, {}},
        {"an empty frame", {{0xFE, 0xFE, 0xFD}}, {{{0xFE, 0xFE, 0xFD}, {}}}},
        {"no end yet", {{0xFE, 0xFE, 0x94, 0xE0, 0x03}}, {}},
        {"noise with no preamble goes nowhere",
         {{0x13, 0x13}, {0x13, 0xFE}, {0xFE, 0x94, 0xE0, 0x03, 0xFD}},
         {{f, inner}}},
        {"a frame left open past the cut gives way to the next", {open, f}, {{f, inner}}, 1},
        {"a 10,000-byte piece goes whole, counted once", {long_head, Bytes(4096, 0x00), long_tail, f}, {{f, inner}}, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // One splitter per case, because it carries unfinished bytes from feed to feed.
        FrameSplitter s;
        std::vector<Cut> got;
        for (const Bytes &b : c.feeds)
            s.feed(b, [&](const FrameSplitter::Piece &p) {
                // Copied within the callback, so the comparison after the last feed does not
                // depend on how long the piece's data lives.
                got.push_back({Bytes(p.bytes.begin(), p.bytes.end()), Bytes(p.frame.begin(), p.frame.end())});
            });
        EXPECT_EQ(got, c.pieces);
        EXPECT_EQ(s.overlong(), c.overlong);
    }
}

// Sides A and B (and the bridge itself, none) ask in turn; the radio answers.
// Each step is a request written or a frame from the radio, and who gets it.
TEST(AnswerRouter, EachAnswerGoesToItsAsker) {
    // The order matters: the values index ids below, Bridge standing at kNoSide and A to C at the
    // three added sides. Radio lies past the end of that array, so it must not appear among a
    // step's receivers.
    enum Who { Bridge, A, B, C, Radio };
    struct Step {
        int ms;                   // since the start
        Who from;                 // a side that asks, or the radio
        Bytes frame;              // between the preamble and FD
        std::vector<Who> to = {}; // a frame from the radio: who gets it
    };
    const Bytes fb = says({0xFB}), fa = says({0xFA});
    // The frequency is BCD with the lowest digits first: 00 40 07 14 00 reads as 14,074,000 Hz.
    const Bytes freq = says({0x03, 0x00, 0x40, 0x07, 0x14, 0x00}), mode = says({0x04, 0x01, 0x01});
    const Bytes af_set = ask({0x14, 0x01, 0x01, 0x28}), freq_set = ask({0x05, 0x00, 0x50, 0x01, 0x07, 0x00});
    // The read's body, 1C 00, is also the start of the set's. A reply of 1C 00 01 therefore fits
    // both requests, and the case below expects it at the read, even though the set was written
    // earlier.
    const Bytes key = ask({0x1C, 0x00, 0x01}), ptt_read = ask({0x1C, 0x00});
    const Bytes report = says({0x00, 0x00, 0x50, 0x01, 0x07, 0x00}, 0x00);
    const struct {
        const char *what;
        // Times count from the start of the case, not from the step before. A request 1,900 ms old
        // still takes its FA, but one from 0 ms no longer claims the FB at 2,540 ms. Where a later
        // request is answered first, the ones it passed by are closed, so the next frame that
        // would have suited them goes to nobody. An echo leaves the request owed: the real answer
        // still follows to the same side.
        std::vector<Step> steps;
    } cases[] = {
        {"a set and a read, answered in order",
         {{0, A, af_set}, {1, B, ask({0x03})}, {40, Radio, fb, {A}}, {41, Radio, freq, {B}}}},
        {"two reads of one item",
         {{0, A, ask({0x03})}, {1, B, ask({0x03})}, {40, Radio, freq, {A}}, {41, Radio, freq, {B}}}},
        {"two sets: FB to the first, FA to the second",
         {{0, A, af_set}, {1, B, freq_set}, {40, Radio, fb, {A}}, {41, Radio, fa, {B}}}},
        {"FA refuses a read as well",
         {{0, A, ask({0x04})}, {1, B, af_set}, {40, Radio, fa, {A}}, {41, Radio, fb, {B}}}},
        {"FB passes a read by, which then got no answer",
         {{0, A, ask({0x04})}, {1, B, af_set}, {40, Radio, fb, {B}}, {41, Radio, mode, {}}}},
        {"a read's data passes a set by, which then got no answer",
         {{0, A, af_set}, {1, B, ask({0x04})}, {40, Radio, mode, {B}}, {41, Radio, fb, {}}}},
        {"a transmit reply that a transmit set's body starts is the read's",
         {{0, A, key}, {1, B, ptt_read}, {40, Radio, says({0x1C, 0x00, 0x01}), {B}}}},
        {"data answers the read it starts with",
         {{0, A, ask({0x14, 0x01})}, {1, B, ask({0x14, 0x02})}, {40, Radio, says({0x14, 0x02, 0x01, 0x00}), {B}}}},
        {"a late answer settles the late request, not the next",
         {{0, A, freq_set}, {1500, B, af_set}, {1900, Radio, fa, {A}}, {1910, Radio, fb, {B}}}},
        {"a request given up on is another's no more", {{0, A, freq_set}, {2500, B, af_set}, {2540, Radio, fb, {B}}}},
        {"reports go to every side", {{0, A, af_set}, {1, Radio, report, {A, B, C}}, {2, Radio, fb, {A}}}},
        {"the bridge's own request is answered to nobody",
         {{0, Bridge, ask({0x1C, 0x00, 0x00})}, {1, A, af_set}, {40, Radio, fb, {}}, {41, Radio, fb, {A}}}},
        {"an answer owed to nobody goes nowhere", {{0, Radio, fb, {}}, {1, Radio, freq, {}}}},
        {"the scope's waveform goes to those who asked for it",
         {{0, B, ask({0x27, 0x11, 0x01})},
          {40, Radio, fb, {B}},
          {60, Radio, says({0x27, 0x00, 0x00, 0x01, 0x11}), {B}},
          {70, B, ask({0x27, 0x11, 0x00})},
          {80, Radio, fb, {B}},
          {90, Radio, says({0x27, 0x00, 0x00, 0x01, 0x11}), {}}}},
        {"an echo goes to its sender, the answer after it too",
         {{0, A, af_set},
          {1, B, ask({0x03})},
          {2, Radio, af_set, {A}},
          {3, Radio, ask({0x03}), {B}},
          {40, Radio, fb, {A}},
          {41, Radio, freq, {B}}}},
        {"an answer to another controller address is that controller's",
         {{0, A, af_set}, {1, B, ask({0x14, 0x01, 0x01, 0x28}, 0xE1)}, {40, Radio, says({0xFB}, 0xE1), {B}}}},
        {"an FB for a command not in the table is its own, not a later set's",
         {{0, A, ask({0x07, 0x00})}, {1, B, af_set}, {40, Radio, fb, {A}}, {41, Radio, fb, {B}}}},
        {"one request from two sides, echoed: each echo to its sender",
         {{0, A, ask({0x03})},
          {1, B, ask({0x03})},
          {2, Radio, ask({0x03}), {A}},
          {3, Radio, ask({0x03}), {B}},
          {40, Radio, freq, {A}},
          {41, Radio, freq, {B}}}},
        {"to every controller: owed nothing", {{0, A, {0x00, 0xE0, 0x03}}, {40, Radio, fb, {}}}},
        {"frames too short", {{0, A, {0x94, 0xE0}}, {1, Radio, {0xE0}, {}}, {2, Radio, fb, {}}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        AnswerRouter r;
        // Elements of a braced list are evaluated left to right, so A is the first side added. C
        // asks for nothing in any case and is there to show that reports reach idle sides too.
        const SideId ids[] = {kNoSide, r.add_side(), r.add_side(), r.add_side()};
        const plat::Instant t0{};
        for (const Step &s : c.steps) {
            const plat::Instant now = t0 + std::chrono::milliseconds(s.ms);
            // Requests only enter the order of what is owed; their receiver list stays empty and
            // is not looked at.
            if (s.from != Radio) {
                r.wrote(ids[s.from], s.frame, now);
                continue;
            }
            std::vector<SideId> want;
            for (Who w : s.to)
                want.push_back(ids[w]);
            // Compared as a list, so a report must name the sides in the order they were added,
            // and an empty list demands that nobody gets the frame.
            EXPECT_EQ(r.route(s.frame, now).to, want) << "at " << s.ms << " ms";
        }
    }
}

// A side that goes (a client that disconnects, a proxy pair lost) keeps its
// place in the order; what it was owed goes to nobody, never to the side
// that comes after it.
TEST(AnswerRouter, AGoneSidesAnswersGoToNobody) {
    AnswerRouter r;
    const SideId a = r.add_side();
    // One instant for the whole test: nothing can grow too old, so only the removal and the clear
    // below explain the results.
    const plat::Instant t{};
    r.wrote(a, ask({0x1C, 0x00, 0x01}), t);
    r.remove_side(a);
    // Added after the removal on purpose: if the new side took over what the old one was owed, the
    // first FB below would reach it.
    const SideId next = r.add_side();
    r.wrote(next, ask({0x14, 0x01, 0x01, 0x28}), t);
    // The first FB uses up the gone side's request without reaching anyone; only then is the
    // second one the new side's. Dropping the request at the removal would shift each later answer
    // by one.
    EXPECT_TRUE(r.route(says({0xFB}), t).to.empty());
    EXPECT_EQ(r.route(says({0xFB}), t).to, std::vector{next});
    EXPECT_EQ(r.route(says({0x00, 0x00, 0x50, 0x01, 0x07, 0x00}, 0x00), t).to, std::vector{next});
    // The radio's port closes: nothing owed any more.
    r.wrote(next, ask({0x03}), t);
    // Without this the read just written would still be owed, and the frequency below would go to
    // its side.
    r.clear();
    EXPECT_EQ(r.owed(), 0u);
    EXPECT_TRUE(r.route(says({0x03, 0x00, 0x40, 0x07, 0x14, 0x00}), t).to.empty());
}

// The desk shows what the radio said: transmit from its transmit read's
// answer or a transmit set it took; answering while it talks; silent once a
// request waited the watchdog's time.
TEST(RadioHeard, WhatTheRadioSaidOfItself) {
    AnswerRouter r;
    RadioHeard h;
    const SideId a = r.add_side();
    plat::Instant now{};
    // The router goes first, because an FB or FA does not say what it answers; the settled request
    // tells whether it concerned transmit. The time is captured by reference, so later calls see
    // the clock as moved below.
    const auto heard = [&](const Bytes &f) { h.heard(f, r.route(f, now).settled, now); };
    // Before anything is heard or asked the radio counts neither as answering nor as silent: the
    // two are not opposites.
    EXPECT_FALSE(h.answers(now));
    EXPECT_FALSE(h.silent(now));

    r.wrote(a, ask({0x1C, 0x00, 0x01}), now);
    h.asked(now);
    heard(says({0xFA}));
    EXPECT_FALSE(h.transmit()) << "refused";
    EXPECT_TRUE(h.answers(now));
    r.wrote(a, ask({0x1C, 0x00, 0x01}), now);
    heard(says({0xFB}));
    EXPECT_TRUE(h.transmit()) << "taken";
    r.wrote(a, ask({0x1C, 0x00}), now);
    heard(says({0x1C, 0x00, 0x00}));
    EXPECT_FALSE(h.transmit()) << "read";
    r.wrote(a, ask({0x1C, 0x00}), now);
    heard(says({0x1C, 0x00, 0x01}));
    EXPECT_TRUE(h.transmit());
    // The FB is delivered to no side, yet it still settles this request, and that is enough to
    // change the transmit state.
    r.wrote(kNoSide, ask({0x1C, 0x00, 0x00}), now);
    heard(says({0xFB}));
    EXPECT_FALSE(h.transmit()) << "the bridge's own receive, taken";

    // The last frame was heard at time zero. One millisecond short of the limit still counts as
    // answering; the limit itself no longer does.
    now += kWatchdog - 1ms;
    EXPECT_TRUE(h.answers(now));
    now += 1ms;
    EXPECT_FALSE(h.answers(now)) << "nothing heard for the watchdog's time";
    EXPECT_FALSE(h.silent(now)) << "nor asked";
    // The wait starts here, at kWatchdog, so silence is due at twice that. The second request
    // comes 1 ms before, and would put it off if it started the wait again.
    h.asked(now);
    now += kWatchdog - 1ms;
    EXPECT_FALSE(h.silent(now));
    h.asked(now); // a request after the first does not start the wait again
    now += 1ms;
    EXPECT_TRUE(h.silent(now));
    // No request is owed in the router at this point, so nothing is settled; hearing any frame is
    // enough to end the silence.
    heard(says({0xFB}));
    EXPECT_FALSE(h.silent(now));
    EXPECT_TRUE(h.answers(now));
    // Takes effect at once, although the last frame was heard at this same instant.
    h.port_closed();
    EXPECT_FALSE(h.answers(now));
}

} // namespace
} // namespace orvalis
