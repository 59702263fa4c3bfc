/*
 * Checks how waiting commands are thinned out before they are sent. Commands go into a
 * CommandQueue by push or, from a channel, by drain; coalesce then drops a value command when a
 * newer one of the same kind follows, unless a VFO command stands between them. The tests compare
 * the entries left, and their order, with what the radio must still receive. Coalescing is a
 * separate call after filling, so a queue that is only drained keeps everything.
 */
#include "comm/command_queue.hpp"

#include <gtest/gtest.h>

namespace orvalis {
namespace {

using K = RadioCommandKind;

// Runs one whole batch through a fresh queue and copies the entries out, as the queue ends with
// this function.
std::vector<RadioCommand> coalesced(std::initializer_list<RadioCommand> in) {
    CommandQueue q;
    for (const auto &c : in)
        q.push(c);
    q.coalesce();
    return {q.entries().begin(), q.entries().end()};
}

TEST(Coalescing, KeepsOnlyTheNewestOfACoalescedKindAtItsPlace) {
    auto out = coalesced({RadioCommand::make(K::SetAfGain, 10), RadioCommand::set_mode(Mode::Usb, 1),
                          RadioCommand::make(K::SetAfGain, 20), RadioCommand::make(K::SetAfGain, 30)});
    // Gains 10 and 20 go, and 30 stays where it was queued, behind the mode. The survivor does not
    // move up to the place of the first.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].kind, K::SetMode);
    EXPECT_EQ(out[1], RadioCommand::make(K::SetAfGain, 30));
}

TEST(Coalescing, OtherKindsAreNeverMerged) {
    auto out = coalesced({RadioCommand::make(K::SetPtt, 1), RadioCommand::make(K::SetPtt, 0),
                          RadioCommand::set_mode(Mode::Usb, 1), RadioCommand::set_mode(Mode::Lsb, 2)});
    // Pressing and releasing PTT are both needed: merged to the newest, the transmission would
    // never happen.
    EXPECT_EQ(out.size(), 4u);
}

TEST(Coalescing, EveryCoalescedKind) {
    // The list is checked from both sides: each kind here must merge, and the count below shows
    // that no other kind does.
    const K kinds[] = {
        K::SetFrequency, K::SetUnselectedFrequency, K::SetAfGain,       K::SetRfGain,  K::SetSquelch, K::SetMicGain,
        K::SetRfPower,   K::SetCompLevel,           K::SetMonitorLevel, K::SetNbLevel, K::SetNrLevel, K::SetUsbRxLevel,
        K::SetUsbTxLevel};
    for (K k : kinds) {
        auto out = coalesced({RadioCommand::make(k, 1), RadioCommand::make(k, 2)});
        ASSERT_EQ(out.size(), 1u) << static_cast<int>(k);
        EXPECT_EQ(out[0].a, 2);
    }
    int merged = 0;
    for (int k = 0; k < kRadioCommandKinds; ++k)
        merged += command_is_coalesced(static_cast<K>(k));
    // Equals the length of the list above, so making another kind coalesced fails here until it is
    // added there.
    EXPECT_EQ(merged, 13);
}

TEST(Coalescing, VfoCommandsAreBarriers) {
    auto out = coalesced({RadioCommand::make(K::SelectVfo, 0), RadioCommand::set_frequency(14'074'000),
                          RadioCommand::make(K::SelectVfo, 1), RadioCommand::set_frequency(7'074'000),
                          RadioCommand::make(K::SwapVfo), RadioCommand::make(K::SetAfGain, 1),
                          RadioCommand::make(K::EqualizeVfo), RadioCommand::make(K::SetAfGain, 2),
                          RadioCommand::make(K::SetAfGain, 3)});
    // Nine go in and only gain 2 is dropped, for gain 3 right behind it. Gain 1 stays because
    // EqualizeVfo comes before the next gain. Each frequency belongs to the VFO selected ahead of
    // it, so merging across SelectVfo would tune the wrong one.
    ASSERT_EQ(out.size(), 8u);
    EXPECT_EQ(out[1].frequency(), 14'074'000u);
    EXPECT_EQ(out[3].frequency(), 7'074'000u);
    EXPECT_EQ(out[5].a, 1);
    EXPECT_EQ(out[7].a, 3);
}

// The desk's state push after the first report: VFO A's frequency must survive.
TEST(Coalescing, StatePushKeepsBothVfoFrequencies) {
    CommandQueue q;
    // VFO A is selected, set up, left for VFO B and selected again at the end, so the same kinds
    // occur twice with a barrier between them.
    const RadioCommand push[] = {
        RadioCommand::make(K::SelectVfo, 0),
        RadioCommand::set_frequency(14'074'000),
        RadioCommand::set_mode(Mode::Usb, 1),
        RadioCommand::flag(K::SetDataMode, false),
        RadioCommand::make(K::SelectVfo, 1),
        RadioCommand::set_frequency(7'074'000),
        RadioCommand::set_mode(Mode::Lsb, 2),
        RadioCommand::flag(K::SetDataMode, true),
        RadioCommand::make(K::SelectVfo, 0),
        RadioCommand::flag(K::SetSplit, false),
        RadioCommand::make(K::SetAfGain, 100),
        RadioCommand::make(K::SetRfGain, 200),
        RadioCommand::make(K::SetSquelch, 0),
        RadioCommand::make(K::SetMicGain, 50),
        RadioCommand::make(K::SetRfPower, 100),
        RadioCommand::make(K::SetCompLevel, 5),
        RadioCommand::make(K::SetMonitorLevel, 10),
        RadioCommand::make(K::SetPreamp, 1),
        RadioCommand::make(K::SetAttenuator, 0),
        RadioCommand::make(K::SetAgc, 2),
        RadioCommand::flag(K::SetTuner, false),
        RadioCommand::flag(K::SetNoiseBlanker, false),
        RadioCommand::flag(K::SetNoiseReduction, false),
        RadioCommand::make(K::SetNbLevel, 5),
        RadioCommand::make(K::SetNrLevel, 5),
        RadioCommand::flag(K::SetScopeEnabled, true),
        RadioCommand::set_scope_span(50'000),
        RadioCommand::make(K::SetUsbRxLevel, 128),
        RadioCommand::make(K::SetUsbTxLevel, 128),
        RadioCommand::flag(K::SetPtt, false),
    };
    for (const auto &c : push)
        q.push(c);
    // Follows the last SelectVfo 0 and so belongs to VFO A again. It may not replace the 7'074'000
    // meant for VFO B.
    q.push(RadioCommand::set_frequency(14'074'100)); // the next frame's frequency push
    q.coalesce();
    std::vector<uint64_t> freqs;
    for (const auto &c : q.entries())
        if (c.kind == K::SetFrequency) freqs.push_back(c.frequency());
    EXPECT_EQ(freqs, (std::vector<uint64_t>{14'074'000, 7'074'000, 14'074'100}));
    // The 30 pushed commands and the extra frequency: nothing here may be merged.
    EXPECT_EQ(q.size(), 31u);
}

TEST(CommandQueue, DrainTakesEverythingWaiting) {
    auto [tx, rx] = plat::unbounded_channel<RadioCommand>();
    tx.send(RadioCommand::make(K::SetPtt, 1));
    tx.send(RadioCommand::stop());
    CommandQueue q;
    // The count returned includes Stop, which is queued like the others and keeps its place behind
    // the PTT command.
    EXPECT_EQ(q.drain(rx), 2u);
    EXPECT_EQ(q.pop().kind, K::SetPtt);
    EXPECT_EQ(q.pop().kind, K::Stop);
    EXPECT_TRUE(q.empty());
}

} // namespace
} // namespace orvalis
