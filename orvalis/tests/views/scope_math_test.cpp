#include "gui/view/scope_math.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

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

TEST(ScopeCurve, LinearLightPremultiply) {
    EXPECT_EQ(linear_premultiply(0, 40), 0);
    EXPECT_EQ(linear_premultiply(255, 255), 255);
    EXPECT_EQ(linear_premultiply(255, 40), 110);
    // The selectable button's halo of the Dark theme: (0, 230, 118) at alpha 35.
    EXPECT_EQ(linear_premultiply(230, 35), 93);
    EXPECT_EQ(linear_premultiply(118, 35), 44);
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

// Channels of a packed colour within 2 of (r, g, b) and exactly alpha a.
::testing::AssertionResult near_colour(ImU32 c, int r, int g, int b, int a) {
    const int cr = c & 0xFF, cg = (c >> 8) & 0xFF, cb = (c >> 16) & 0xFF, ca = c >> 24;
    if (std::abs(cr - r) <= 2 && std::abs(cg - g) <= 2 && std::abs(cb - b) <= 2 && ca == a)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << cr << ", " << cg << ", " << cb << ", " << ca << ")";
}

TEST(Colours, PremultipliedBackToTheWrittenColour) {
    EXPECT_TRUE(near_colour(premultiplied(88, 88, 88, 25), 255, 255, 255, 25));    // white at 25
    EXPECT_TRUE(near_colour(premultiplied(0, 86, 40, 30), 0, 230, 118, 30));       // green centre line
    EXPECT_TRUE(near_colour(premultiplied(196, 180, 43, 140), 255, 235, 59, 140)); // yellow cursor
    EXPECT_TRUE(near_colour(premultiplied(0, 93, 44, 35), 0, 230, 118, 35));
    EXPECT_EQ(premultiplied(10, 20, 30, 0), IM_COL32(0, 0, 0, 0));
    EXPECT_EQ(premultiplied(0, 0, 0, 255), IM_COL32(0, 0, 0, 255));
    EXPECT_EQ(premultiplied(200, 100, 50, 255), IM_COL32(200, 100, 50, 255));
    for (int c = 0; c < 256; c += 5) {
        const auto p = linear_premultiply(static_cast<uint8_t>(c), 60);
        EXPECT_TRUE(near_colour(premultiplied(p, p, p, 60), c, c, c, 60)) << c;
    }
}

} // namespace
} // namespace orvalis
