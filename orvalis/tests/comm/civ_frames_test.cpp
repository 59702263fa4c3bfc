/*
 * Pins down, byte for byte, how radio commands become CI-V frames and how the small encoders
 * beneath them behave at their limits. Most command tests follow one path: a RadioCommand and a
 * LinkMemory go into command_frames, which returns an empty optional or a first frame, sometimes a
 * second one and a pause. LinkMemory is both input and output of that call, so earlier commands
 * can change later frames and the order of calls matters wherever one memory is reused. The
 * remaining tests call the BCD, frame, event-copy, RC-28 word and frequency-range helpers
 * directly.
 */
#include "comm/command_table.hpp"
#include "comm/messages.hpp"

#include <gtest/gtest.h>

namespace orvalis {
namespace {

using K = RadioCommandKind;

// One row of the command table test. The expected bytes leave out the header and the end byte,
// which the loop checks separately, and an empty second body asserts that no second frame exists.
struct FrameCase {
    const char *name;
    RadioCommand cmd;
    Bytes first;  // between E0 and FD
    Bytes second; // empty: one frame
};

// Drops the four header bytes (FE FE, radio, E0) and the closing FD, so FE FE 94 E0 07 B0 FD gives
// 07 B0. The frame must hold at least five bytes, or the two iterators would cross.
Bytes body_of(const Bytes &frame) {
    return Bytes(frame.begin() + 4, frame.end() - 1);
}

// Every kind of the command table, each with the radio at 94h and a fresh link memory.
TEST(CommandTable, EveryKindWritesItsFrames) {
    // Levels travel as four BCD digits, high pair first: 255 is 02 55. Frequencies run the other
    // way, low pair first: 14,074,000 Hz is 00 40 07 14 00. Switch values differ by kind: 2 gives
    // 00 for SetPtt and SetSplit, which look at bit 0, but 01 for SelectVfo, which takes any
    // non-zero value.
    const FrameCase cases[] = {
        {"SetFrequency", RadioCommand::set_frequency(14'074'000), {0x05, 0x00, 0x40, 0x07, 0x14, 0x00}, {}},
        {"SetMode", RadioCommand::set_mode(Mode::Usb, 2), {0x06, 0x01, 0x02}, {}},
        {"SetDataMode on", RadioCommand::flag(K::SetDataMode, true), {0x1A, 0x06, 0x01, 0x01}, {}},
        {"SetDataMode off", RadioCommand::flag(K::SetDataMode, false), {0x1A, 0x06, 0x00, 0x00}, {}},
        {"SetPtt on", RadioCommand::make(K::SetPtt, 1), {0x1C, 0x00, 0x01}, {}},
        {"SetPtt bit 0 only", RadioCommand::make(K::SetPtt, 2), {0x1C, 0x00, 0x00}, {}},
        {"SelectVfo A", RadioCommand::make(K::SelectVfo, 0), {0x07, 0x00}, {}},
        {"SelectVfo any non-zero", RadioCommand::make(K::SelectVfo, 2), {0x07, 0x01}, {}},
        {"SwapVfo", RadioCommand::make(K::SwapVfo), {0x07, 0xB0}, {}},
        {"EqualizeVfo", RadioCommand::make(K::EqualizeVfo), {0x07, 0xA0}, {}},
        {"SetSplit bit 0 only", RadioCommand::make(K::SetSplit, 2), {0x0F, 0x00}, {}},
        {"SetSplit on", RadioCommand::make(K::SetSplit, 1), {0x0F, 0x01}, {}},
        {"SetAfGain 255", RadioCommand::make(K::SetAfGain, 255), {0x14, 0x01, 0x02, 0x55}, {}},
        {"SetAfGain 0", RadioCommand::make(K::SetAfGain, 0), {0x14, 0x01, 0x00, 0x00}, {}},
        {"SetAfGain 99", RadioCommand::make(K::SetAfGain, 99), {0x14, 0x01, 0x00, 0x99}, {}},
        {"SetRfGain", RadioCommand::make(K::SetRfGain, 128), {0x14, 0x02, 0x01, 0x28}, {}},
        {"SetSquelch", RadioCommand::make(K::SetSquelch, 10), {0x14, 0x03, 0x00, 0x10}, {}},
        {"SetMicGain", RadioCommand::make(K::SetMicGain, 50), {0x14, 0x0B, 0x00, 0x50}, {}},
        {"SetRfPower", RadioCommand::make(K::SetRfPower, 200), {0x14, 0x0A, 0x02, 0x00}, {}},
        {"SetCompLevel", RadioCommand::make(K::SetCompLevel, 101), {0x14, 0x0E, 0x01, 0x01}, {}},
        {"SetMonitorLevel", RadioCommand::make(K::SetMonitorLevel, 7), {0x14, 0x15, 0x00, 0x07}, {}},
        {"SetPreamp AMP2", RadioCommand::make(K::SetPreamp, 2), {0x16, 0x02, 0x02}, {}},
        {"SetAttenuator on", RadioCommand::make(K::SetAttenuator, 1), {0x11, 0x20}, {}},
        {"SetAttenuator off", RadioCommand::make(K::SetAttenuator, 0), {0x11, 0x00}, {}},
        {"SetAgc slow", RadioCommand::make(K::SetAgc, 3), {0x16, 0x12, 0x03}, {}},
        {"SetTuner", RadioCommand::make(K::SetTuner, 1), {0x1C, 0x01, 0x01}, {}},
        {"SetNoiseBlanker", RadioCommand::make(K::SetNoiseBlanker, 3), {0x16, 0x22, 0x01}, {}},
        {"SetNoiseReduction", RadioCommand::make(K::SetNoiseReduction, 0), {0x16, 0x40, 0x00}, {}},
        {"SetNbLevel", RadioCommand::make(K::SetNbLevel, 64), {0x14, 0x12, 0x00, 0x64}, {}},
        {"SetNrLevel", RadioCommand::make(K::SetNrLevel, 255), {0x14, 0x06, 0x02, 0x55}, {}},
        {"SetScopeEnabled on", RadioCommand::make(K::SetScopeEnabled, 1), {0x27, 0x10, 0x01}, {0x27, 0x11, 0x01}},
        {"SetScopeEnabled off", RadioCommand::make(K::SetScopeEnabled, 0), {0x27, 0x10, 0x00}, {0x27, 0x11, 0x00}},
        {"SetScopeSpan 5 kHz",
         RadioCommand::set_scope_span(5'000),
         {0x27, 0x14, 0x00, 0x00},
         {0x27, 0x15, 0x00, 0x00, 0x25, 0x00, 0x00, 0x00}},
        {"SetPower off", RadioCommand::make(K::SetPower, 0), {0x18, 0x00}, {}},
        {"SetUsbRxLevel", RadioCommand::make(K::SetUsbRxLevel, 128), {0x1A, 0x05, 0x00, 0x60, 0x01, 0x28}, {}},
        {"SetUsbTxLevel", RadioCommand::make(K::SetUsbTxLevel, 255), {0x1A, 0x05, 0x00, 0x65, 0x02, 0x55}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new memory for each row keeps the rows independent. With a shared one, the filter 2 of
        // the SetMode row would carry into "SetDataMode on", which expects filter 1.
        LinkMemory mem;
        auto f = command_frames(c.cmd, mem, 0x94);
        // Must stop the test on failure, since the lines below dereference the optional.
        ASSERT_TRUE(f.has_value());
        EXPECT_EQ(f->first[0], 0xFE);
        EXPECT_EQ(f->first[1], 0xFE);
        EXPECT_EQ(f->first[2], 0x94);
        EXPECT_EQ(f->first[3], 0xE0);
        EXPECT_EQ(f->first.back(), 0xFD);
        EXPECT_EQ(body_of(f->first), c.first);
        // Checked both ways, so a second frame that is missing or not wanted fails the row.
        if (c.second.empty()) {
            EXPECT_FALSE(f->second.has_value());
        } else {
            ASSERT_TRUE(f->second.has_value());
            EXPECT_EQ(body_of(*f->second), c.second);
        }
    }
}

// The same memory serves two radios here: the address comes from the argument alone and changes
// only the third byte.
TEST(CommandTable, WholeFrameForTheRadioAddress) {
    LinkMemory mem;
    auto f = command_frames(RadioCommand::set_frequency(14'074'000), mem, 0x94);
    EXPECT_EQ(f->first, (Bytes{0xFE, 0xFE, 0x94, 0xE0, 0x05, 0x00, 0x40, 0x07, 0x14, 0x00, 0xFD}));
    auto g = command_frames(RadioCommand::make(K::SetAfGain, 255), mem, 0xA4);
    EXPECT_EQ(g->first, (Bytes{0xFE, 0xFE, 0xA4, 0xE0, 0x14, 0x01, 0x02, 0x55, 0xFD}));
}

// Both give an empty optional rather than an empty frame, so callers have to test the result
// before using it. Power off, by contrast, does have a frame, 18 00.
TEST(CommandTable, PowerOnAndStopHaveNoFrame) {
    LinkMemory mem;
    EXPECT_FALSE(command_frames(RadioCommand::make(K::SetPower, 1), mem, 0x94));
    EXPECT_FALSE(command_frames(RadioCommand::stop(), mem, 0x94));
}

TEST(CommandTable, ScopePausesAndSpans) {
    LinkMemory mem;
    auto on = command_frames(RadioCommand::make(K::SetScopeEnabled, 1), mem, 0x94);
    EXPECT_EQ(on->pause, std::chrono::milliseconds(20));
    // Building the frames is enough to update the memory; nothing has been sent at this point.
    EXPECT_TRUE(mem.scope);
    auto span = command_frames(RadioCommand::set_scope_span(100'000), mem, 0x94);
    EXPECT_EQ(span->pause, std::chrono::milliseconds(25));

    // The radio is given half of the full span, as low-pair-first BCD after a leading 00: 50,000
    // becomes 25,000, hence 00 50 02 00 00. A width outside the known set, such as 12,345 or -1,
    // falls back to the bytes for 10,000.
    const std::pair<int32_t, Bytes> spans[] = {
        {5'000, {0x00, 0x00, 0x25, 0x00, 0x00, 0x00}},     {20'000, {0x00, 0x00, 0x00, 0x01, 0x00, 0x00}},
        {50'000, {0x00, 0x00, 0x50, 0x02, 0x00, 0x00}},    {100'000, {0x00, 0x00, 0x00, 0x05, 0x00, 0x00}},
        {200'000, {0x00, 0x00, 0x00, 0x10, 0x00, 0x00}},   {500'000, {0x00, 0x00, 0x00, 0x25, 0x00, 0x00}},
        {1'000'000, {0x00, 0x00, 0x00, 0x50, 0x00, 0x00}}, {10'000, {0x00, 0x00, 0x50, 0x00, 0x00, 0x00}},
        {12'345, {0x00, 0x00, 0x50, 0x00, 0x00, 0x00}},    {-1, {0x00, 0x00, 0x50, 0x00, 0x00, 0x00}},
    };
    for (const auto &[full, bytes] : spans) {
        SCOPED_TRACE(full);
        auto f = command_frames(RadioCommand::set_scope_span(full), mem, 0x94);
        // Skips the four header bytes and the command pair 27 15, leaving the leading 00 and the
        // five BCD bytes.
        Bytes tail(f->second->begin() + 6, f->second->end() - 1);
        EXPECT_EQ(tail, bytes);
    }
}

TEST(CommandTable, LinkMemoryFollowsCommands) {
    LinkMemory mem;
    auto d1 = command_frames(RadioCommand::flag(K::SetDataMode, true), mem, 0x94);
    EXPECT_EQ(body_of(d1->first), (Bytes{0x1A, 0x06, 0x01, 0x01})) << "no SetMode seen: filter 1";
    // Called only for its effect on the memory: filter 2 is now remembered and shows up in the
    // next data mode frame.
    command_frames(RadioCommand::set_mode(Mode::Usb, 2), mem, 0x94);
    auto d2 = command_frames(RadioCommand::flag(K::SetDataMode, true), mem, 0x94);
    EXPECT_EQ(body_of(d2->first), (Bytes{0x1A, 0x06, 0x01, 0x02}));
    EXPECT_TRUE(mem.data_flag);
    // Switching off sends filter 00 even though filter 2 is remembered.
    auto off = command_frames(RadioCommand::flag(K::SetDataMode, false), mem, 0x94);
    EXPECT_EQ(body_of(off->first), (Bytes{0x1A, 0x06, 0x00, 0x00}));
    EXPECT_FALSE(mem.data_flag);
    command_frames(RadioCommand::make(K::SetPtt, 1), mem, 0x94);
    EXPECT_TRUE(mem.transmit);
    command_frames(RadioCommand::make(K::SetPtt, 0), mem, 0x94);
    EXPECT_FALSE(mem.transmit);
}

TEST(CivHelpers, FrequencyBcd) {
    // Five bytes hold ten digits, so 12,345,678,901 loses its leading 1 and is encoded as
    // 2,345,678,901.
    const std::pair<uint64_t, std::array<uint8_t, 5>> cases[] = {
        {0, {0x00, 0x00, 0x00, 0x00, 0x00}},
        {14'074'000, {0x00, 0x40, 0x07, 0x14, 0x00}},
        {1'300'000'000, {0x00, 0x00, 0x00, 0x00, 0x13}},
        {9'876'543'210, {0x10, 0x32, 0x54, 0x76, 0x98}},
        {12'345'678'901, {0x01, 0x89, 0x67, 0x45, 0x23}}, // above ten digits: modulo 10^10
    };
    for (const auto &[hz, bcd] : cases) {
        EXPECT_EQ(freq_to_bcd(hz), bcd) << hz;
        EXPECT_EQ(bcd_to_freq(bcd), hz % 10'000'000'000ULL) << hz;
    }
}

TEST(CivHelpers, BcdToLevel) {
    // Digits are not validated: FF counts as 15 * 10 + 15 = 165. Longer input is read as one
    // number and capped at 255, so 09 99 gives 255, and so does the last row, whose value of 10^10
    // no longer fits in 32 bits.
    const std::pair<Bytes, int> cases[] = {
        {{0x45}, 45},
        {{0xFF}, 165},
        {{0x00, 0x99}, 99},
        {{0x09, 0x99}, 255},
        {{0x02, 0x55}, 255},
        {{0x02, 0x56}, 255},
        {{0x01, 0x28}, 128},
        {{0x00, 0x00, 0x00, 0x01, 0x28}, 128},
        {{0x01, 0x00, 0x00, 0x00, 0x00, 0x00}, 255},
    };
    for (const auto &[bytes, v] : cases)
        EXPECT_EQ(bcd_to_level(bytes), v);
}

TEST(CivHelpers, LevelPairRoundTrip) {
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would never
    // end.
    for (int a = 0; a <= 255; ++a) {
        auto p = level_pair(static_cast<uint8_t>(a));
        EXPECT_EQ(bcd_to_level(p), a);
    }
    // The round trip alone would accept any encoding that bcd_to_level can undo, so one pair is
    // fixed by its bytes.
    EXPECT_EQ(level_pair(128), (std::array<uint8_t, 2>{0x01, 0x28}));
}

// With nullopt the sub-command byte is left out altogether, and the data follows the command
// directly. The second call shows the reverse, a sub-command with no data.
TEST(CivHelpers, BuildFrameWithAndWithoutSubCommand) {
    const uint8_t data[] = {0x01, 0x02};
    EXPECT_EQ(build_civ_frame(0x94, 0x06, std::nullopt, data), (Bytes{0xFE, 0xFE, 0x94, 0xE0, 0x06, 0x01, 0x02, 0xFD}));
    EXPECT_EQ(build_civ_frame(0x98, 0x07, 0xB0), (Bytes{0xFE, 0xFE, 0x98, 0xE0, 0x07, 0xB0, 0xFD}));
}

// Changing the copy must leave the source as it was, for the scope bytes and for the status text
// alike.
TEST(RadioEvents, CloneOwnsItsBytes) {
    RadioEvent line = RadioEvent::make_scope_line(Bytes(475, 0x10));
    RadioEvent copy = radio_event_clone(line);
    copy.line[0] = 0x99;
    EXPECT_EQ(line.line[0], 0x10);
    EXPECT_EQ(copy.line.size(), 475u);
    RadioEvent st = RadioEvent::make_status("Liaison serveur perdue.");
    RadioEvent st2 = radio_event_clone(st);
    st2.text += "!";
    EXPECT_EQ(st.text, "Liaison serveur perdue.");
}

// The low byte of an event is its tag. Rotation keeps a signed 16-bit step count in the upper
// half, so -2 is FFFE there and must come back negative. Button flags take one byte each above the
// tag.
TEST(Rc28Words, EncodingsAndLedMask) {
    EXPECT_EQ(rc28_connected_event(true), 0x100u);
    EXPECT_EQ(rc28_connected_event(false), 0u);
    EXPECT_EQ(rc28_rotate_event(3), 0x00030001u);
    EXPECT_EQ(rc28_rotate_event(-2), 0xFFFE0001u);
    EXPECT_EQ(rc28_event_steps(0xFFFE0001u), -2);
    EXPECT_EQ(rc28_buttons_event(true, false, false), 0x00000102u);
    EXPECT_EQ(rc28_buttons_event(false, true, true), 0x01010002u);
    EXPECT_EQ(rc28_event_tag(0x01010002u), Rc28EventTag::Buttons);
    EXPECT_EQ(rc28_make_state(true, true), 0x01000001u);
    // The LED mask is inverted: a set state byte clears a bit. No byte set gives 0F, all four give
    // 00, and the two set here leave 06.
    EXPECT_EQ(rc28_led_mask(0x01000001u), 0x06);
    EXPECT_EQ(rc28_led_mask(0), 0x0F);
    EXPECT_EQ(rc28_led_mask(0x01010101u), 0x00);
}

// The upper limit depends on the radio's address. The lower limit of 30,000 Hz is itself in range,
// while 29,999 is refused even for a radio with the higher ceiling.
TEST(FrequencyBounds, ByRadioAddress) {
    EXPECT_EQ(max_frequency_for_address(kAddrIc7300), 74'800'000u);
    EXPECT_EQ(max_frequency_for_address(kAddrIc7610), 74'800'000u);
    EXPECT_EQ(max_frequency_for_address(kAddrIc705), 1'300'000'000u);
    EXPECT_EQ(max_frequency_for_address(kAddrIc9700), 1'300'000'000u);
    EXPECT_EQ(max_frequency_for_address(kAddrIc7100), 1'300'000'000u);
    EXPECT_FALSE(frequency_in_range(29'999, kAddrIc705));
    EXPECT_TRUE(frequency_in_range(30'000, kAddrIc7300));
}

} // namespace
} // namespace orvalis
