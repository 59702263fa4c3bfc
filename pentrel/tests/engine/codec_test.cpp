/*
 * Checks the conversions between numbers and CI-V bytes, and the building and searching of frames,
 * on fixed values with no port involved. Most number tests run a table through the encoder, then
 * feed bytes to the decoder, including bytes the encoder would not produce. The decoders differ in
 * how they take bad digits: some read them as they are, some return nothing, others put a default
 * in their place. The last two tests cover whole frames, from assembly to picking the data out of
 * an answer.
 */
#include "serial_port/client/codec.hpp"

#include <gtest/gtest.h>

namespace pentrel {
namespace {

TEST(Codec, BcdByteBothWays) {
    struct Case {
        uint64_t value;
        uint8_t byte;
    };
    // Only the two lowest digits survive: 100 gives 00, and 2026 gives 26, which is how a year
    // loses its century.
    for (Case c : {Case{0, 0x00}, Case{7, 0x07}, Case{45, 0x45}, Case{99, 0x99}, Case{100, 0x00}, Case{2026, 0x26},
                   Case{56, 0x56}}) {
        EXPECT_EQ(to_bcd(c.value), c.byte) << c.value;
    }
    EXPECT_EQ(from_bcd(0x45), 45u);
    EXPECT_EQ(from_bcd(0x1A), 20u); // no digit check: 1 x 10 + 10
    EXPECT_EQ(from_bcd(0xFF), 165u);
    EXPECT_EQ(from_bcd_checked(0x99), 99u);
    // One bad digit is enough, whether in the low half (1A) or the high half (A0).
    EXPECT_FALSE(from_bcd_checked(0x1A));
    EXPECT_FALSE(from_bcd_checked(0xA0));
}

TEST(Codec, FrequencyFiveBytesLowestPairFirst) {
    struct Case {
        uint64_t hz;
        std::array<uint8_t, 5> bytes;
    };
    // 14074000 is padded to ten digits, 00 14 07 40 00, and the pairs are then sent in reverse: 00
    // 40 07 14 00.
    const Case cases[] = {
        {14074000, {0x00, 0x40, 0x07, 0x14, 0x00}},   {7100000, {0x00, 0x00, 0x10, 0x07, 0x00}},
        {135700, {0x00, 0x57, 0x13, 0x00, 0x00}},     {0, {0x00, 0x00, 0x00, 0x00, 0x00}},
        {9999999999, {0x99, 0x99, 0x99, 0x99, 0x99}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(hz_to_bcd5(c.hz), c.bytes) << c.hz;
        EXPECT_EQ(bcd5_value(c.bytes), c.hz) << c.hz;
        EXPECT_EQ(bcd5_to_hz(c.bytes), c.hz) << c.hz;
    }
    // Only the ten lowest digits go out.
    EXPECT_EQ(hz_to_bcd5(12345678901ull), (std::array<uint8_t, 5>{0x01, 0x89, 0x67, 0x45, 0x23}));
}

// Blank bytes need a rule of their own, because 20 is valid BCD and would read as a frequency of
// 2020202020 Hz. A single bad digit, as in 1A, zeroes the whole value and not just its pair.
TEST(Codec, Bcd5ToHzTreatsBlankErasedAndBadDigitsAsZero) {
    const std::array<uint8_t, 5> blank{0x20, 0x20, 0x20, 0x20, 0x20};
    const std::array<uint8_t, 5> erased{0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const std::array<uint8_t, 5> bad_nibble{0x00, 0x00, 0x1A, 0x07, 0x00};
    EXPECT_EQ(bcd5_to_hz(blank), 0u);
    EXPECT_EQ(bcd5_to_hz(erased), 0u);
    EXPECT_EQ(bcd5_to_hz(bad_nibble), 0u);
    EXPECT_EQ(bcd5_value(blank), 2020202020u); // the unchecked reading takes it as digits
    EXPECT_EQ(bcd5_to_hz(std::span<const uint8_t>(blank).first(4)), 0u);
}

TEST(Codec, TonesFallBackTo885OutsideTheValidRange) {
    struct Case {
        unsigned tenths;
        std::array<uint8_t, 3> bytes;
    };
    // Both ends of the range, 67.0 and 254.1 Hz, are kept. One tenth beyond either end gives 88.5
    // Hz, as does 0.
    const Case cases[] = {
        {885, {0x00, 0x08, 0x85}},  {670, {0x00, 0x06, 0x70}}, {2541, {0x00, 0x25, 0x41}}, {669, {0x00, 0x08, 0x85}},
        {2542, {0x00, 0x08, 0x85}}, {0, {0x00, 0x08, 0x85}},   {1318, {0x00, 0x13, 0x18}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(tone_bytes(c.tenths), c.bytes) << c.tenths;
    EXPECT_EQ(tone_from_bytes(0x08, 0x85), 885);
    EXPECT_EQ(tone_from_bytes(0x25, 0x41), 2541);
    EXPECT_EQ(tone_from_bytes(0x06, 0x50), 885); // 65.0 Hz is below the range
    EXPECT_EQ(tone_from_bytes(0x99, 0x99), 885);
}

TEST(Codec, LevelsAreFourBcdDigitsInTwoBytes) {
    struct Case {
        unsigned value;
        std::array<uint8_t, 2> bytes;
    };
    // 128 is written as the digits 01 28. A value above 255 is capped before encoding, so 300 goes
    // out as 02 55.
    for (Case c : {Case{0, {0x00, 0x00}}, Case{128, {0x01, 0x28}}, Case{255, {0x02, 0x55}}, Case{99, {0x00, 0x99}},
                   Case{300, {0x02, 0x55}}}) {
        EXPECT_EQ(level_bytes(c.value), c.bytes) << c.value;
    }
    EXPECT_EQ(level_from_bytes(0x01, 0x28), 128u);
    EXPECT_EQ(level_from_bytes(0x02, 0x55), 255u);
    EXPECT_EQ(level_from_bytes(0x02, 0x99), 255u); // capped
    // Unlike a frequency, a level loses only the bad byte: 0A 28 keeps the 28, and 01 F0 keeps the
    // 1 as 100.
    EXPECT_EQ(level_from_bytes(0x0A, 0x28), 28u);  // a byte that is not BCD counts 0
    EXPECT_EQ(level_from_bytes(0x01, 0xF0), 100u);
}

TEST(Codec, FramesAndHexText) {
    Bytes f = civ_frame(0x94, {0x1A, 0x05, 0x00, 0x92});
    EXPECT_EQ(f, (Bytes{0xFE, 0xFE, 0x94, 0xE0, 0x1A, 0x05, 0x00, 0x92, 0xFD}));
    EXPECT_EQ(hex_text(f), "FE FE 94 E0 1A 05 00 92 FD");
    EXPECT_EQ(hex_text(Bytes{}), "");
    EXPECT_EQ(hex_text(Bytes{0x0a}), "0A");
    EXPECT_EQ(civ_frame(0x94, {}), (Bytes{0xFE, 0xFE, 0x94, 0xE0, 0xFD}));
}

TEST(Codec, DataAfterStopsBeforeTheClosingFd) {
    const Bytes answer{0xFE, 0xFE, 0xE0, 0x94, 0x1A, 0x05, 0x00, 0x24, 0x50, 0xFD};
    auto d = data_after(answer, {0x1A, 0x05, 0x00, 0x24});
    ASSERT_TRUE(d);
    EXPECT_EQ(Bytes(d->begin(), d->end()), Bytes{0x50});

    // No data byte: the FD is never taken as the value.
    const Bytes empty{0xFE, 0xFE, 0xE0, 0x94, 0x1A, 0x05, 0x00, 0x24, 0xFD};
    auto e = data_after(empty, {0x1A, 0x05, 0x00, 0x24});
    // A match with nothing after it is a present but empty result, distinct from the no-match case
    // below, where the answer does not repeat the command.
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->empty());

    EXPECT_FALSE(data_after(Bytes{0xFE, 0xFE, 0xE0, 0x94, 0xFA, 0xFD}, {0x1A, 0x05}));
    EXPECT_TRUE(contains_nak(Bytes{0xFE, 0xFE, 0xE0, 0x94, 0xFA, 0xFD}));
    EXPECT_FALSE(contains_nak(Bytes{0xFE, 0xFE, 0xE0, 0x94, 0xFB, 0xFD}));
    // The index counts from the first FE, so 00 24 after FE FE E0 94 1A 05 is at 6.
    EXPECT_EQ(find_sequence(answer, {0x00, 0x24}), 6u);
    EXPECT_FALSE(find_sequence(answer, {0x24, 0x00}));
}

} // namespace
} // namespace pentrel
