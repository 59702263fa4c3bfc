/*
 * Checks how often the link polls the radio and in what order. The first test compares the three
 * intervals for an idle link, one with the scope on and one just after a command. The second steps
 * a schedule through simulated time and collects its slow cycle, so neither test sleeps.
 */
#include "comm/poll_schedule.hpp"

#include <gtest/gtest.h>

namespace orvalis {
namespace {

using namespace std::chrono_literals;

const plat::Instant kStart{};

TEST(PollSchedule, ThreeSpeeds) {
    // The rows at 599 ms and 600 ms pin the boundary: the slowdown after a command ends at exactly
    // 600 ms. Until then it outranks the scope, so 599 ms with the scope on still expects 800 ms
    // for the meter, not 80 ms.
    const struct {
        const char *name;
        plat::Duration since_command;
        bool scope;
        PollIntervals expect;
    } cases[] = {
        {"normal", 10s, false, {40ms, 150ms, 250ms}},
        {"normal, scope on", 10s, true, {80ms, 250ms, 500ms}},
        {"just after a command", 0ms, false, {800ms, 1000ms, 1500ms}},
        {"599 ms after a command, scope on", 599ms, true, {800ms, 1000ms, 1500ms}},
        {"600 ms after a command", 600ms, false, {40ms, 150ms, 250ms}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const plat::Instant now = kStart + 20s;
        const PollIntervals iv = poll_intervals(now, now - c.since_command, c.scope);
        EXPECT_EQ(iv.meter, c.expect.meter);
        EXPECT_EQ(iv.tx_state, c.expect.tx_state);
        EXPECT_EQ(iv.cycle, c.expect.cycle);
    }
}

// The entries in their order, then the cycle starts again. None asks for
// the VFO: 07 alone is "select VFO mode" to the radio.
TEST(PollSchedule, CycleEntriesInOrder) {
    // 21 different requests, then the first again to prove the wrap.
    const std::vector<Bytes> expect = {
        {0x03},
        {0x04},
        {0x0F},
        {0x14, 0x01},
        {0x14, 0x02},
        {0x14, 0x03},
        {0x14, 0x0A},
        {0x14, 0x0B},
        {0x14, 0x0E},
        {0x14, 0x15},
        {0x16, 0x02},
        {0x11},
        {0x16, 0x12},
        {0x1C, 0x01},
        {0x1A, 0x05, 0x00, 0x60},
        {0x1A, 0x05, 0x00, 0x65},
        {0x16, 0x22},
        {0x16, 0x40},
        {0x14, 0x12},
        {0x14, 0x06},
        {0x27, 0x15},
        {0x03},
    };
    PollSchedule s(kStart);
    std::vector<Bytes> cycle;
    // The 60 s cap ends the loop if the schedule stalls, so the comparison fails instead of
    // hanging.
    for (plat::Instant t = kStart; cycle.size() < expect.size() && t < kStart + 60s; t += 1ms)
        for (const Bytes &b : s.active_polls(t, kStart - 10s, false, false))
            if (b[0] != 0x15 && b != Bytes{0x1C, 0x00}) cycle.push_back(b);
    EXPECT_EQ(cycle, expect);
}

} // namespace
} // namespace orvalis
