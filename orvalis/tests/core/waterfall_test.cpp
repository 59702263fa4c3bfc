#include "gui/scope/waterfall.hpp"

#include <gtest/gtest.h>

#include <array>

namespace orvalis {
namespace {

struct Rgb {
    int r, g, b;
    friend bool operator==(const Rgb &, const Rgb &) = default;
};

std::ostream &operator<<(std::ostream &os, const Rgb &c) {
    return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

Rgb rgb(uint32_t w) {
    EXPECT_EQ(w >> 24, 0xFFu) << "opaque";
    return {static_cast<int>(w & 0xFF), static_cast<int>((w >> 8) & 0xFF), static_cast<int>((w >> 16) & 0xFF)};
}

ScopeState plain(WaterfallPalette p, float offset = 0, float gain = 1) {
    ScopeState s;
    s.scope_waterfall_palette = p;
    s.scope_waterfall_offset = offset;
    s.scope_waterfall_gain = gain;
    return s;
}

TEST(Palette, ColoursOfTheScale) {
    struct Case {
        WaterfallPalette palette;
        uint8_t byte;
        Rgb colour;
    };
    const std::vector<Case> cases{
        // Bottom of every palette.
        {palette::kRainbow, 0, {0, 0, 0}},
        {palette::kViridis, 0, {68, 1, 84}},
        {palette::kIce, 0, {0, 0, 50}},
        {palette::kMagma, 0, {0, 0, 4}},
        {palette::kPlasma, 0, {13, 8, 135}},
        // Full scale at 160 and above.
        {palette::kRainbow, 160, {255, 0, 0}},
        {palette::kRainbow, 255, {255, 0, 0}},
        {palette::kIce, 160, {180, 240, 255}},
        {palette::kGrayscale, 200, {255, 255, 255}},
        {palette::kMagma, 160, {252, 252, 191}},
        {palette::kInferno, 160, {252, 254, 164}},
        {palette::kPlasma, 160, {240, 248, 33}},
        {palette::kViridis, 160, {253, 231, 37}}, // (1 - 0.75) x 4 is exactly 1
        // v = 0.2 exactly starts the second segment.
        {palette::kInferno, 32, {31, 11, 72}},
        {palette::kRainbow, 32, {0, 0, 64}},
        // Rainbow around its piece bounds.
        {palette::kRainbow, 79, {0, 195, 161}},
        {palette::kRainbow, 80, {0, 200, 164}},
        {palette::kRainbow, 127, {249, 253, 3}},
        {palette::kRainbow, 128, {255, 255, 0}},
        // Magma: v = 0.6 and 0.7.
        {palette::kMagma, 96, {148, 41, 112}},
        {palette::kMagma, 112, {184, 62, 91}},
        // A stored palette above 6 colours as grayscale.
        {9, 80, {127, 127, 127}},
        {palette::kGrayscale, 80, {127, 127, 127}},
    };
    for (const auto &c : cases) {
        const auto s = plain(c.palette);
        EXPECT_EQ(rgb(palette_color(s, c.byte)), c.colour) << "palette " << int(c.palette) << " byte " << int(c.byte);
    }
}

TEST(Palette, ThresholdAndContrast) {
    // Below the threshold is the bottom of the scale; a gain of 0 colours all with the first stop.
    EXPECT_EQ(rgb(palette_color(plain(palette::kViridis, 50), 40)), (Rgb{68, 1, 84}));
    for (int b : {0, 100, 255})
        EXPECT_EQ(rgb(palette_color(plain(palette::kViridis, 0, 0), b)), (Rgb{68, 1, 84}));
    // Gain 2 reaches full scale at byte 80.
    EXPECT_EQ(rgb(palette_color(plain(palette::kGrayscale, 0, 2), 80)), (Rgb{255, 255, 255}));
    // Magma's blue falls steadily from 112 to 70 across its fourth segment.
    const auto s = plain(palette::kMagma);
    int last = 113;
    for (int b = 96; b < 128; ++b) {
        const int blue = rgb(palette_color(s, b)).b;
        EXPECT_LE(blue, last) << b;
        last = blue;
    }
    EXPECT_EQ(rgb(palette_color(s, 128)).b, 70);
}

TEST(ApplyScopeLine, SmoothsInsertsScrollsAndColours) {
    ScopeState s = plain(palette::kGrayscale);
    s.spectrum_smoothed = {0, 255, 255, 100};
    s.waterfall_pixels.assign(4 * 100, kOpaqueBlack);
    s.scope_waterfall_width = 4;
    s.waterfall_dirty = false;
    const std::vector<uint8_t> first{255, 255, 0, 200};
    apply_scope_line(s, first);
    EXPECT_EQ(s.spectrum_smoothed, (std::vector<uint8_t>{64, 255, 191, 125}));
    ASSERT_EQ(s.waterfall_history.size(), 1u);
    EXPECT_EQ(rgb(s.waterfall_pixels[0]), (Rgb{255, 255, 255}));
    EXPECT_EQ(rgb(s.waterfall_pixels[2]), (Rgb{0, 0, 0}));
    EXPECT_TRUE(s.waterfall_dirty);

    // Lines of 150 rounds: the history keeps the newest 100, picture row 0 the newest.
    for (int i = 0; i < 150; ++i)
        apply_scope_line(s, std::vector<uint8_t>(4, static_cast<uint8_t>(i)));
    ASSERT_EQ(s.waterfall_history.size(), 100u);
    EXPECT_EQ(s.waterfall_history.front(), std::vector<uint8_t>(4, 149));
    EXPECT_EQ(s.waterfall_history.back(), std::vector<uint8_t>(4, 50));
    EXPECT_EQ(s.waterfall_pixels[0], palette_color(s, 149));
    EXPECT_EQ(s.waterfall_pixels[4 * 99], palette_color(s, 50));

    // An empty line changes nothing.
    const auto before = s.waterfall_pixels;
    s.waterfall_dirty = false;
    apply_scope_line(s, {});
    EXPECT_EQ(s.waterfall_pixels, before);
    EXPECT_FALSE(s.waterfall_dirty);
}

TEST(ApplyScopeLine, LongerHistoryKeepsItsLengthAndANewWidthRestarts) {
    ScopeState s = plain(palette::kGrayscale);
    s.scope_waterfall_height = 3;
    reset_waterfall_picture(s, 475, 3);
    for (int i = 0; i < 5; ++i)
        s.waterfall_history.push_back(ScopeRow(475, 1));
    apply_scope_line(s, std::vector<uint8_t>(475, 7));
    EXPECT_EQ(s.waterfall_history.size(), 5u) << "one row in, one out";

    std::vector<uint8_t> wide(689, 160);
    apply_scope_line(s, wide);
    EXPECT_EQ(s.scope_waterfall_width, 689u);
    EXPECT_EQ(s.waterfall_pixels.size(), 689u * 3);
    ASSERT_EQ(s.waterfall_history.size(), 1u);
    EXPECT_EQ(s.spectrum_smoothed, wide) << "a curve of another length becomes a copy";
    EXPECT_EQ(rgb(s.waterfall_pixels[688]), (Rgb{255, 255, 255}));
    for (size_t i = 689; i < s.waterfall_pixels.size(); ++i)
        ASSERT_EQ(s.waterfall_pixels[i], kOpaqueBlack);

    // A height of 1 only recolours row 0.
    ScopeState one = plain(palette::kGrayscale);
    reset_waterfall_picture(one, 2, 1);
    apply_scope_line(one, std::vector<uint8_t>{160, 0});
    apply_scope_line(one, std::vector<uint8_t>{0, 160});
    EXPECT_EQ(rgb(one.waterfall_pixels[1]), (Rgb{255, 255, 255}));
    EXPECT_EQ(one.waterfall_history.size(), 1u);
}

TEST(WaterfallFill, RowsOfAnotherLengthAndMissingRowsAreBlack) {
    ScopeState s = plain(palette::kGrayscale);
    reset_waterfall_picture(s, 3, 4);
    s.waterfall_history = {ScopeRow{160, 160, 160}, ScopeRow{160, 160}, ScopeRow{80, 80, 80}};
    s.waterfall_dirty = false;
    waterfall_fill_pixels(s);
    EXPECT_TRUE(s.waterfall_dirty);
    EXPECT_EQ(rgb(s.waterfall_pixels[0]), (Rgb{255, 255, 255}));
    EXPECT_EQ(s.waterfall_pixels[3], kOpaqueBlack);
    EXPECT_EQ(rgb(s.waterfall_pixels[6]), (Rgb{127, 127, 127}));
    EXPECT_EQ(s.waterfall_pixels[9], kOpaqueBlack);

    // Recolouring after a palette change keeps the history.
    s.scope_waterfall_palette = palette::kRainbow;
    waterfall_fill_pixels(s);
    EXPECT_EQ(rgb(s.waterfall_pixels[0]), (Rgb{255, 0, 0}));
    EXPECT_EQ(s.waterfall_history.size(), 3u);
}

} // namespace
} // namespace orvalis
