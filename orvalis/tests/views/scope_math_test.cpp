#include "gui/view/scope_math.hpp"

#include <gtest/gtest.h>

namespace orvalis {
namespace {

TEST(ScopeSpan, ClosedComboText) {
    EXPECT_EQ(span_text(5000), "±2.5 kHz");
    EXPECT_EQ(span_text(10000), "±5 kHz");
    EXPECT_EQ(span_text(20000), "±10 kHz");
    EXPECT_EQ(span_text(1'000'000), "±500 kHz");
    EXPECT_EQ(span_text(5500), "±2.8 kHz"); // a span the radio reported off the list
    for (const auto &e : kScopeSpans)
        EXPECT_EQ(span_text(e.full_span_hz).substr(0, 2), "±");
}

TEST(ScopeCursor, ClickAndCursorFrequencies) {
    struct Case {
        uint64_t f;
        uint32_t span;
        float x;
        uint64_t hz;
        const char *text;
    } cases[] = {
        {7'100'000, 100'000, 0.0f, 7'050'000, "7.050"},
        {7'100'000, 100'000, 1.0f, 7'150'000, "7.150"},
        {14'074'000, 10'000, 0.37f, 14'072'700, "14.0727"},
        {14'074'000, 200'000, 0.37f, 14'048'000, "14.048"},
        {14'074'000, 50'000, 0.5f, 14'074'000, "14.0740"},
        {14'074'050, 50'000, 0.5f, 14'074'100, "14.0741"}, // halves away from zero
        {14'074'499, 100'000, 0.5f, 14'074'000, "14.074"},
        {14'074'500, 100'000, 0.5f, 14'075'000, "14.075"},
        {30'000, 1'000'000, 0.0f, 0, "-0.470"}, // below zero: set_frequency clamps the 0
    };
    for (const auto &c : cases) {
        EXPECT_EQ(cursor_frequency_hz(c.f, c.span, c.x), c.hz) << c.f << " " << c.span << " " << c.x;
        EXPECT_EQ(cursor_mhz_text(c.f, c.span, c.x), c.text);
    }
}

TEST(ScopeCurve, SegmentColours) {
    EXPECT_EQ(spectrum_segment_colour(0), IM_COL32(0, 220, 80, 255));
    EXPECT_EQ(spectrum_segment_colour(24), IM_COL32(0, 220, 80, 255)); // at the 0.15 floor
    EXPECT_EQ(spectrum_segment_colour(160), IM_COL32(255, 30, 0, 255));
    EXPECT_EQ(spectrum_segment_colour(255), IM_COL32(255, 30, 0, 255));
    // a = 64: c is a hair above 0.5 through the single-precision divisor, so
    // the second piece starts and green truncates to 234.
    EXPECT_EQ(spectrum_segment_colour(64), IM_COL32(255, 234, 0, 255));
    // a = 44: c = 0.25 -> t = 0.5 (blue truncates from 39.99).
    EXPECT_EQ(spectrum_segment_colour(44), IM_COL32(127, 227, 39, 255));
}

TEST(ScopeCurve, FillIsTheSegmentColourFaded) {
    // Red (255, 30, 0) at alpha 40 in linear light is (110, 3, 0, 40)
    // premultiplied: the same light added with the alpha raised to 110.
    const ImU32 top = spectrum_fill_colour(160);
    EXPECT_EQ(top >> 24, 110u);
    EXPECT_EQ(top & 0xFF, 255u);
    EXPECT_EQ((top >> 16) & 0xFF, 0u);
    // Green (0, 220, 80) gives (0, 94, 29, 40) premultiplied.
    const ImU32 low = spectrum_fill_colour(0);
    EXPECT_EQ(low >> 24, 94u);
    EXPECT_EQ((low >> 8) & 0xFF, 255u);
    EXPECT_EQ(low & 0xFF, 0u);
}

TEST(ScopeCurve, PointsReadoutAndWheel) {
    EXPECT_FLOAT_EQ(spectrum_point_height(0, 80), 0);
    EXPECT_FLOAT_EQ(spectrum_point_height(80, 80), 40);
    EXPECT_FLOAT_EQ(spectrum_point_height(200, 80), 80);
    EXPECT_TRUE(readout_right_of_cursor(0.75f));
    EXPECT_FALSE(readout_right_of_cursor(0.8f));
    EXPECT_EQ(wheel_direction(0.1f), 1);
    EXPECT_EQ(wheel_direction(-3.0f), -1);
    EXPECT_EQ(wheel_direction(0.0f), 0);
}

} // namespace
} // namespace orvalis
