/*
 * Tests the waterfall from signal bytes to the screen: a palette turns each byte into a colour,
 * apply_scope_line adds a line to the history and to a picture stored as a ring of rows, an upload
 * plan names the rows to send, and bands place the ring on the view in age order. Age 0 is the
 * newest row throughout. The fresh-row count links the steps: new lines raise it, and the tests
 * set it to 0 where the uploader would. Small models of the texture and its sampling stand in for
 * the GPU.
 */
#include "gui/scope/waterfall.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace orvalis {
namespace {

struct Rgb {
    int r, g, b;
    friend bool operator==(const Rgb &, const Rgb &) = default;
};

// Lets a failed comparison print the colour's components instead of raw bytes.
std::ostream &operator<<(std::ostream &os, const Rgb &c) {
    return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// Unpacks a pixel with red in the lowest byte, then green and blue, and expects the top byte,
// alpha, to be full on every colour it is given.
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
    // With offset 0 and gain 1 the position on the scale is v = byte / 160, capped at 1. Byte 80
    // is v = 0.5, which in grayscale gives 127.5, cut to 127.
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
        // The casts make the message show numbers; a uint8_t would be printed as a character.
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
    // One above the expected start of 112, so the first pass of the loop has something to compare
    // with.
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
    s.waterfall_fresh_rows = 0; // uploaded
    const std::vector<uint8_t> first{255, 255, 0, 200};
    apply_scope_line(s, first);
    // Each point moves a quarter of the way to the new value and is rounded: 0 towards 255 gives
    // 63.75, so 64; 255 towards 0 gives 191.25, so 191; 100 towards 200 gives 125.
    EXPECT_EQ(s.spectrum_smoothed, (std::vector<uint8_t>{64, 255, 191, 125}));
    ASSERT_EQ(s.waterfall_history.size(), 1u);
    EXPECT_EQ(rgb(waterfall_row(s, 0)[0]), (Rgb{255, 255, 255}));
    // The picture takes the raw line, not the smoothed curve: the smoothed value here is 191,
    // which would be white.
    EXPECT_EQ(rgb(waterfall_row(s, 0)[2]), (Rgb{0, 0, 0}));
    EXPECT_TRUE(s.waterfall_dirty());

    // Lines of 150 rounds: the history keeps the newest 100, picture row 0 the newest.
    for (int i = 0; i < 150; ++i)
        apply_scope_line(s, std::vector<uint8_t>(4, static_cast<uint8_t>(i)));
    ASSERT_EQ(s.waterfall_history.size(), 100u);
    EXPECT_EQ(s.waterfall_history.front(), std::vector<uint8_t>(4, 149));
    // The loop's last line has value 149, so the hundredth newest is 50; the earlier lines,
    // including the first one above, have dropped out.
    EXPECT_EQ(s.waterfall_history.back(), std::vector<uint8_t>(4, 50));
    for (size_t age = 0; age < 100; ++age)
        ASSERT_EQ(waterfall_row(s, age)[3], palette_color(s, static_cast<uint8_t>(149 - age))) << age;
    // An age past the last picture row gives a null pointer, which a caller has to check before
    // indexing.
    EXPECT_EQ(waterfall_row(s, 100), nullptr);

    // An empty line changes nothing.
    const auto before = s.waterfall_pixels;
    s.waterfall_fresh_rows = 0; // uploaded
    apply_scope_line(s, {});
    EXPECT_EQ(s.waterfall_pixels, before);
    EXPECT_FALSE(s.waterfall_dirty());
}

TEST(ApplyScopeLine, LongerHistoryKeepsItsLengthAndANewWidthRestarts) {
    ScopeState s = plain(palette::kGrayscale);
    s.scope_waterfall_height = 3;
    // The history is then filled with five rows for a picture of three, to show that its length is
    // not cut to the picture's height.
    reset_waterfall_picture(s, 475, 3);
    for (int i = 0; i < 5; ++i)
        s.waterfall_history.push_back(ScopeRow(475, 1));
    apply_scope_line(s, std::vector<uint8_t>(475, 7));
    EXPECT_EQ(s.waterfall_history.size(), 5u) << "one row in, one out";

    // 689 points instead of 475: the picture is rebuilt at the new width and the history starts
    // again with this line alone, since rows of the old width no longer fit.
    std::vector<uint8_t> wide(689, 160);
    apply_scope_line(s, wide);
    EXPECT_EQ(s.scope_waterfall_width, 689u);
    EXPECT_EQ(s.waterfall_pixels.size(), 689u * 3);
    ASSERT_EQ(s.waterfall_history.size(), 1u);
    EXPECT_EQ(s.spectrum_smoothed, wide) << "a curve of another length becomes a copy";
    EXPECT_EQ(rgb(waterfall_row(s, 0)[688]), (Rgb{255, 255, 255}));
    for (size_t age = 1; age < 3; ++age)
        for (size_t i = 0; i < 689; ++i)
            ASSERT_EQ(waterfall_row(s, age)[i], kOpaqueBlack);

    // A height of 1 only recolours row 0.
    ScopeState one = plain(palette::kGrayscale);
    reset_waterfall_picture(one, 2, 1);
    apply_scope_line(one, std::vector<uint8_t>{160, 0});
    apply_scope_line(one, std::vector<uint8_t>{0, 160});
    EXPECT_EQ(rgb(waterfall_row(one, 0)[1]), (Rgb{255, 255, 255}));
    // With a single row the second line replaces the first in the history as well.
    EXPECT_EQ(one.waterfall_history.size(), 1u);
}

TEST(WaterfallFill, RowsOfAnotherLengthAndMissingRowsAreBlack) {
    ScopeState s = plain(palette::kGrayscale);
    reset_waterfall_picture(s, 3, 4);
    // Newest first, for a picture 3 wide and 4 high. The second row has only two points and the
    // fourth is absent, so both must come out black without shifting the others.
    s.waterfall_history = {ScopeRow{160, 160, 160}, ScopeRow{160, 160}, ScopeRow{80, 80, 80}};
    s.waterfall_fresh_rows = 0; // uploaded
    waterfall_fill_pixels(s);
    EXPECT_TRUE(s.waterfall_dirty());
    // Pixels 0, 3, 6 and 9 are the first of each row; the ring has not moved since the reset, so
    // storage order is also age order.
    EXPECT_EQ(rgb(s.waterfall_pixels[0]), (Rgb{255, 255, 255}));
    EXPECT_EQ(s.waterfall_pixels[3], kOpaqueBlack);
    EXPECT_EQ(rgb(s.waterfall_pixels[6]), (Rgb{127, 127, 127}));
    EXPECT_EQ(s.waterfall_pixels[9], kOpaqueBlack);

    // Recolouring after a palette change keeps the history.
    s.scope_waterfall_palette = palette::kRainbow;
    waterfall_fill_pixels(s);
    // The same stored bytes turn from white to red, since 160 is full scale in both palettes.
    EXPECT_EQ(rgb(s.waterfall_pixels[0]), (Rgb{255, 0, 0}));
    EXPECT_EQ(s.waterfall_history.size(), 3u);
}

TEST(WaterfallFill, RecoloursInAgeOrderWhereverTheRingStands) {
    ScopeState s = plain(palette::kGrayscale);
    reset_waterfall_picture(s, 2, 3);
    // Five lines through three rows wrap the ring, leaving 200, 160 and 120 in the history.
    for (uint8_t b : {40, 80, 120, 160, 200})
        apply_scope_line(s, std::vector<uint8_t>(2, b));
    s.scope_waterfall_gain = 2;
    waterfall_fill_pixels(s);
    for (size_t age = 0; age < 3; ++age)
        EXPECT_EQ(waterfall_row(s, age)[0], palette_color(s, s.waterfall_history[age][0])) << age;
}

// The texture as the GPU holds it after the uploads so far: the ring's rows,
// then row 0 again.
struct TextureModel {
    // The texture has h + 1 rows: the extra one lets linear filtering blend ring row h - 1 with
    // row 0 across the end of the ring.
    size_t w = 0, h = 0;
    std::vector<uint32_t> rows;
    // Carries out a plan as the uploader would. A false result means a range ran past the h + 1
    // rows; it is checked before copying, so the model does not write outside its buffer.
    bool apply(const ScopeState &s) {
        const WaterfallUpload plan = waterfall_upload_plan(s);
        if (plan.whole) {
            rows.assign(s.waterfall_pixels.begin(), s.waterfall_pixels.end());
            rows.insert(rows.end(), s.waterfall_pixels.begin(), s.waterfall_pixels.begin() + w);
            return true;
        }
        for (size_t i = 0; i < plan.count; ++i) {
            const RowRange &r = plan.ranges[i];
            if (r.first + r.count > h + 1) return false;
            // Texture row h takes its pixels from picture row 0. With w = 3 and h = 5, row 5
            // copies pixels 0 to 2 into places 15 to 17.
            for (size_t t = r.first; t < r.first + r.count; ++t)
                std::copy_n(s.waterfall_pixels.data() + (t == h ? 0 : t) * w, w, rows.data() + t * w);
        }
        return true;
    }
    // Compares all h + 1 rows, so a stale copy of row 0 counts as a mismatch too.
    bool matches(const ScopeState &s) const {
        for (size_t t = 0; t <= h; ++t)
            if (!std::equal(rows.begin() + t * w, rows.begin() + (t + 1) * w,
                            s.waterfall_pixels.begin() + (t == h ? 0 : t) * w))
                return false;
        return true;
    }
};

TEST(WaterfallUpload, SendsOnlyTheNewRowsAndKeepsTheTextureEqualToThePicture) {
    struct Case {
        size_t height;
        std::vector<size_t> lines_between_uploads;
    };
    const std::vector<Case> cases{
        {1, {1, 1, 3}},
        {2, {1, 1, 1, 2}},
        {5, {1, 2, 3, 4, 1, 1, 1, 1, 4}},
        {5, {6}}, // more lines than rows: the whole picture
        {7, {3, 3, 3, 3, 2, 7, 1}},
    };
    for (const Case &c : cases) {
        ScopeState s = plain(palette::kGrayscale);
        reset_waterfall_picture(s, 3, c.height);
        TextureModel tex{3, c.height, {}};
        // A reset picture has to be sent whole, which also gives the model's empty buffer its full
        // size before any partial copy.
        ASSERT_TRUE(waterfall_upload_plan(s).whole) << "first upload";
        tex.apply(s);
        s.waterfall_fresh_rows = 0;
        uint8_t value = 0;
        for (size_t k : c.lines_between_uploads) {
            // The three bytes of a line differ and successive lines do not share values. They stay
            // far below 160, where grayscale still separates neighbours, so a misplaced row or
            // column shows up.
            for (size_t i = 0; i < k; ++i, value += 3)
                apply_scope_line(s, std::vector<uint8_t>{value, uint8_t(value + 1), uint8_t(value + 2)});
            const WaterfallUpload plan = waterfall_upload_plan(s);
            // As many new lines as rows leave nothing old to keep. With a height of 1, any new
            // line therefore means a whole upload.
            EXPECT_EQ(plan.whole, k >= c.height) << c.height << " / " << k;
            size_t sent = 0;
            for (size_t i = 0; i < plan.count; ++i)
                sent += plan.ranges[i].count;
            if (!plan.whole) {
                EXPECT_LE(sent, k + 1) << "the new rows and at most the copy of row 0";
            }
            ASSERT_TRUE(tex.apply(s)) << "a range past the texture";
            // The model lives on through all uploads of a case, so a row left out of one plan
            // remains wrong and is caught here.
            ASSERT_TRUE(tex.matches(s)) << c.height << " / " << k;
            s.waterfall_fresh_rows = 0;
        }
    }
}

// Where the view samples the texture at a height y of the view (0 top, 1 bottom).
std::optional<float> texture_row_at(const WaterfallBands &bands, size_t height, float y) {
    // Finds the band holding y, interpolates its texture coordinate and converts that to a row
    // number. On an edge shared by two bands the first one wins.
    for (size_t i = 0; i < bands.count; ++i) {
        const WaterfallBand &b = bands.band[i];
        if (y < b.top || y > b.bottom) continue;
        const float f = b.bottom > b.top ? (y - b.top) / (b.bottom - b.top) : 0;
        const float v = b.v_top + (b.v_bottom - b.v_top) * f;
        // Row centres lie at (row + 0.5) / (height + 1), so subtracting 0.5 makes a centre a whole
        // number. With height 3, v = 0.125 gives row 0; a result of 1.5 would be an even blend of
        // rows 1 and 2.
        return v * static_cast<float>(height + 1) - 0.5f;
    }
    return std::nullopt;
}

TEST(WaterfallBands, ShowTheRingInAgeOrderWithSmoothingAcrossTheSeam) {
    for (size_t h : {1, 2, 3, 5, 100}) {
        // Tries every position of the ring's start, including 0, where storage order and age order
        // agree.
        for (size_t head = 0; head < h; ++head) {
            const WaterfallBands bands = waterfall_bands(head, h);
            ASSERT_GT(bands.count, 0u);
            EXPECT_FLOAT_EQ(bands.band[0].top, 0.0f);
            EXPECT_FLOAT_EQ(bands.band[bands.count - 1].bottom, 1.0f);
            for (size_t i = 1; i < bands.count; ++i)
                EXPECT_FLOAT_EQ(bands.band[i].top, bands.band[i - 1].bottom) << "no gap, no overlap";
            // The age that a texture row holds (the last row is row 0 again).
            auto age_of = [&](float row) {
                const long r = std::lround(row);
                // Requires the sample to sit on a row centre, where filtering shows that row
                // unmixed; the small tolerance absorbs float rounding.
                EXPECT_NEAR(row, static_cast<float>(r), 2e-3f);
                const size_t ring = static_cast<size_t>(r) == h ? 0 : static_cast<size_t>(r);
                // Adding h first keeps the unsigned subtraction from going below zero. With h = 5
                // and head = 3, ring row 1 has age (1 + 5 - 3) % 5 = 3.
                return (ring + h - head) % h;
            };
            const float hf = static_cast<float>(h);
            for (size_t age = 0; age < h; ++age) {
                const auto centre = texture_row_at(bands, h, (static_cast<float>(age) + 0.5f) / hf);
                ASSERT_TRUE(centre);
                EXPECT_EQ(age_of(*centre), age) << h << " head " << head;
                // The oldest row has no next age to blend with.
                if (age + 1 == h) continue;
                // Halfway to the next age: halfway between the two rows that hold them.
                const auto mid = texture_row_at(bands, h, static_cast<float>(age + 1) / hf);
                ASSERT_TRUE(mid);
                // Half a row to either side must be the two neighbouring ages. With h = 5 and head
                // = 3, ages 1 and 2 sit in rows 4 and 0; their midpoint is 4.5, between row 4 and
                // row 5, the copy of row 0.
                EXPECT_EQ(age_of(*mid - 0.5f), age) << h << " head " << head;
                EXPECT_EQ(age_of(*mid + 0.5f), age + 1) << h << " head " << head;
            }
            // The edges show the newest and the oldest rows alone.
            EXPECT_EQ(age_of(*texture_row_at(bands, h, 0)), 0u);
            EXPECT_EQ(age_of(*texture_row_at(bands, h, 1)), h - 1);
        }
    }
}

} // namespace
} // namespace orvalis
