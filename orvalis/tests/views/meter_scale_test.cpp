/*
 * Pins down how raw meter readings become labels, lit bar segments, colours and button widths. The
 * cases sit on both sides of each threshold and past full scale, where results must clamp.
 */
#include "gui/view/meter_scale.hpp"

#include <gtest/gtest.h>

namespace orvalis {
namespace {

// The scales differ by kind. SWR rises by 1.0 for 60 counts up to 120, ALC is a percentage of 120,
// and power reaches 100 W at 212, so 106 reads 50 W. For S, 120 is where the dB part begins.
TEST(MeterLabel, EveryKindInOperatorUnits) {
    struct Case {
        MeterKind kind;
        uint8_t value;
        const char *text;
    } cases[] = {
        {MeterKind::S, 0, "S0"},         {MeterKind::S, 12, "S0"},        {MeterKind::S, 13, "S1"},
        {MeterKind::S, 119, "S9"},       {MeterKind::S, 120, "S9 +0dB"},  {MeterKind::S, 122, "S9 +1dB"},
        {MeterKind::S, 241, "S9 +60dB"}, {MeterKind::S, 255, "S9 +67dB"}, {MeterKind::Swr, 0, "1.0"},
        {MeterKind::Swr, 3, "1.0"},      {MeterKind::Swr, 9, "1.1"},      {MeterKind::Swr, 60, "2.0"},
        {MeterKind::Swr, 120, "3.0"},    {MeterKind::Swr, 121, ">3.0"},   {MeterKind::Swr, 255, ">3.0"},
        {MeterKind::Alc, 0, "0%"},       {MeterKind::Alc, 60, "50%"},     {MeterKind::Alc, 119, "99%"},
        {MeterKind::Alc, 120, "100%"},   {MeterKind::Alc, 255, "100%"},   {MeterKind::Comp, 105, "13dB"},
        {MeterKind::Comp, 202, "25dB"},  {MeterKind::Comp, 255, "25dB"},  {MeterKind::Po, 1, "0W"},
        {MeterKind::Po, 106, "50W"},     {MeterKind::Po, 212, "100W"},    {MeterKind::Po, 213, "100W"},
        {MeterKind::Po, 255, "100W"},
    };
    // The casts to int make a failure print numbers, since a uint8_t would be streamed as a
    // character.
    for (const auto &c : cases)
        EXPECT_EQ(meter_value_label(c.value, c.kind), c.text) << int(c.kind) << " " << int(c.value);
}

// The bar has 60 segments and a fraction is not cut off: 3 * 60 / 241 = 0.75 lights one, and 119
// gives 29.6, which lights 30.
TEST(MeterBar, LitSegmentsOfTheSMeter) {
    struct Case {
        uint8_t value;
        int lit;
    } cases[] = {{0, 0}, {3, 1}, {119, 30}, {147, 37}, {203, 51}, {239, 60}, {241, 60}, {255, 60}};
    for (const auto &c : cases)
        EXPECT_EQ(meter_lit_segments(c.value, 241), c.lit) << int(c.value);
    EXPECT_EQ(meter_lit_segments(255, 120), 60); // above full scale clamps
    EXPECT_EQ(meter_lit_segments(60, 120), 30);
}

// Segments 0 to 35 are green, 36 to 49 yellow and 50 to 59 red; the flag picks the bright or the
// dim shade.
TEST(MeterBar, ThreeBandsWhateverTheMeter) {
    EXPECT_EQ(meter_segment_colour(0, true), IM_COL32(0, 230, 118, 255));
    EXPECT_EQ(meter_segment_colour(35, false), IM_COL32(10, 45, 25, 255));
    EXPECT_EQ(meter_segment_colour(36, true), IM_COL32(255, 215, 0, 255));
    EXPECT_EQ(meter_segment_colour(49, false), IM_COL32(55, 45, 10, 255));
    EXPECT_EQ(meter_segment_colour(50, true), IM_COL32(255, 40, 40, 255));
    EXPECT_EQ(meter_segment_colour(59, false), IM_COL32(55, 15, 15, 255));
}

TEST(MeterColour, SMeterRampGreenYellowRed) {
    EXPECT_EQ(s_meter_colour(0), IM_COL32(0, 230, 118, 255));
    EXPECT_EQ(s_meter_colour(241), IM_COL32(255, 0, 40, 255));
    EXPECT_EQ(s_meter_colour(255), IM_COL32(255, 0, 40, 255));
    // 121/241 is just past half scale: yellow.
    EXPECT_EQ(s_meter_colour(121), IM_COL32(255, 214, 0, 255));
    // A quarter of the way: t = 0.498 (truncated channels).
    EXPECT_EQ(s_meter_colour(60), IM_COL32(126, 222, 59, 255));
}

// At width 40 the three-button formula goes negative, (40 - 66) / 3 - 2, so the floor of 10 takes
// over.
TEST(MeteringLayout, ButtonsNeverNarrowerThanTenPoints) {
    EXPECT_FLOAT_EQ(metering_width_three(256), (256 - 66) / 3.0f - 2);
    EXPECT_FLOAT_EQ(metering_width_two(256), 125 - 2);
    EXPECT_FLOAT_EQ(metering_width_three(40), 10);
    EXPECT_FLOAT_EQ(metering_width_two(0), 10);
}

} // namespace
} // namespace orvalis
