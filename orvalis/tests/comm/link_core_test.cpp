/*
 * Checks how long the link may sleep before its next piece of work, using a manual clock and no
 * port. Each case builds a fresh CoreRig, brings the core into a state through parsed replies,
 * polls and queued commands at chosen times, and then asks quiet_time for the wait. The answer has
 * to be the nearest deadline that applies, or the cap when none does. Times are offsets from t0,
 * and calls in a setup must follow the order a real turn makes them in.
 */
#include "comm/link_core.hpp"
#include "fakes.hpp"

#include <gtest/gtest.h>

namespace orvalis {
namespace {

using namespace std::chrono_literals;

// Far above every deadline: the link's own caps of 10 and 100 ms hide an
// error smaller than themselves.
constexpr plat::Duration kCap = 10s;

// A core whose state comes from the calls a link turn makes, at times counted
// from its start.
struct CoreRig : test::LinkRigBase {
    // Must stay ahead of core: members are initialised in the order declared, and core takes its
    // start time from here. The clock sits in the base and exists already.
    plat::Instant t0 = clock.now();
    LinkCore core{0x94, "", broadcast(), t0};

    // A bare acknowledgement is enough to count as a sign of life from the radio, without changing
    // any reported value.
    void answer(plat::Duration at) {
        core.parser.append(test::reply({0xFB}));
        core.parse(t0 + at);
    }
    void report_frequency(plat::Duration at) {
        core.parser.append(test::reply({0x03, 0x00, 0x00, 0x10, 0x07, 0x00}));
        core.parse(t0 + at);
    }
    // The frames are thrown away; what matters is that the core notes when each poll was last
    // made.
    void poll(plat::Duration at) { (void)core.poll_frames(t0 + at, ""); }
    // The radio answers at `at` and that turn polls.
    void active(plat::Duration at) {
        // The answer comes first, because a radio still held to be silent gets only the slow 03
        // polls.
        answer(at);
        poll(at);
    }
    // Turns 10 ms apart, as the thread makes them.
    void poll_turns(plat::Duration from, plat::Duration to) {
        for (plat::Duration t = from; t <= to; t += 10ms)
            poll(t);
    }
    // One command written at `at`, another waiting behind it.
    void command_written(plat::Duration at) {
        // The waiting entry matters as much as the times: without it no write is due and the
        // spacing sets no deadline.
        core.last_command = core.last_write = t0 + at;
        core.queue.push(RadioCommand::make(RadioCommandKind::SetAfGain, 10));
    }
};

TEST(LinkCore, QuietTimeEndsAtTheNextDeadline) {
    // `polling` says whether there is a port to poll, and `expect` is the wait counted from `at`.
    // With a command written at 1 s and 20 ms of spacing, a look at 1005 ms leaves 15 ms. Once the
    // spacing has passed the wait is 1 ms, not zero.
    const struct {
        const char *name;
        bool polling;
        std::function<void(CoreRig &)> setup;
        plat::Duration at;
        plat::Duration expect;
    } cases[] = {
        {"no port, silent radio: nothing due", false, [](CoreRig &) {}, 1s, kCap},
        {"no port: an active radio's polls and watchdog wait for one", false, [](CoreRig &r) { r.active(1s); }, 1010ms,
         kCap},
        {"queued command within its spacing", false, [](CoreRig &r) { r.command_written(1s); }, 1005ms, 15ms},
        {"queued command past its spacing: due now", false, [](CoreRig &r) { r.command_written(1s); }, 1030ms, 1ms},
        {"queued command before the next poll", true,
         [](CoreRig &r) {
             r.active(1s);
             r.command_written(1s);
         },
         1005ms, 15ms},
        {"waking: the window's end, not the overdue 03 poll", true, [](CoreRig &r) { r.core.start_wake(r.t0 + 1s); },
         3s, 3s},
        {"waking an active radio: no polls, no watchdog", true,
         [](CoreRig &r) {
             // The wake window lasts 5 s: begun at 2 s it ends at 7 s, which leaves 3 s at the 4 s
             // mark.
             r.active(1s);
             r.core.start_wake(r.t0 + 2s);
         },
         4s, 3s},
        {"active: the next meter", true, [](CoreRig &r) { r.active(1s); }, 1010ms, 30ms},
        {"active, scope on: the slower meter", true,
         [](CoreRig &r) {
             // With the scope on, meters come every 80 ms instead of 40, so the next is due at
             // 1080 ms.
             r.core.mem.scope = true;
             r.active(1s);
         },
         1010ms, 70ms},
        {"active, transmitting: the paused cycle does not count", true,
         [](CoreRig &r) {
             r.core.mem.transmit = true;
             r.active(1s);
         },
         1010ms, 30ms},
        {"active: the transmit state before the next meter", true,
         [](CoreRig &r) {
             // Meters fall at 1000, 1040, 1080 and 1120 ms, the next at 1160. The transmit state
             // is due at 1150 and wins.
             r.answer(1s);
             r.poll_turns(1s, 1140ms);
         },
         1145ms, 5ms},
        {"active: the cycle entry before the next meter", true,
         [](CoreRig &r) {
             // The last meter was at 1240 ms and the transmit state was polled at 1150, so the
             // cycle entry at 1250 is nearest.
             r.answer(1s);
             r.poll_turns(1s, 1240ms);
         },
         1245ms, 5ms},
        {"active, after a command: the end of the slow window", true,
         [](CoreRig &r) {
             // The slow window runs for 600 ms after a command: 1900 + 600 is 2500 ms.
             r.answer(2s);
             r.core.last_command = r.t0 + 1900ms;
             r.poll(2s);
         },
         2010ms, 490ms},
        {"active: the watchdog before the next poll", true,
         [](CoreRig &r) {
             // The watchdog ends 2.5 s after the answer, at 3500 ms, ahead of the meter due at
             // 3520.
             r.answer(1s);
             r.poll(3480ms);
         },
         3490ms, 10ms},
        {"a repeated report: the desk's late repaint", false,
         [](CoreRig &r) {
             r.report_frequency(1s);
             r.report_frequency(1050ms);
         },
         1100ms, 150ms},
        {"silent radio: the first 03 poll", true, [](CoreRig &) {}, 500ms, 1500ms},
        {"silent radio: 2 s after the last 03 poll", true, [](CoreRig &r) { r.poll(2s); }, 2300ms, 1700ms},
        {"after the watchdog: 2 s after its 03 poll", true,
         [](CoreRig &r) {
             // This poll falls just when the watchdog runs out, so it sends an 03 and the next is
             // due at 5500 ms.
             r.active(1s);
             r.poll(3500ms);
         },
         3600ms, 1900ms},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case, so no clock, queue or poll time carries over from the one
        // before.
        CoreRig rig;
        c.setup(rig);
        EXPECT_EQ(rig.core.quiet_time(rig.t0 + c.at, c.polling, kCap), c.expect);
    }
}

} // namespace
} // namespace orvalis
