/*
 * Turns spectrum bytes into colour words and keeps them as a picture that scrolls by moving a
 * ring's head instead of its rows. apply_scope_line smooths the curve, stores the raw bytes in the
 * history, steps waterfall_head back and colours one row. Because the history holds bytes and not
 * colours, waterfall_fill_pixels can rebuild the picture under other settings.
 * waterfall_fresh_rows carries the amount of change to waterfall_upload_plan, and waterfall_bands
 * maps the ring back to age order for drawing. The height comes from reset_waterfall_picture,
 * while the width also follows the lines that arrive.
 */
#include "gui/scope/waterfall.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace orvalis {

namespace {

struct Rgb {
    float r, g, b;
};

// A palette of equally wide segments with a colour at each segment's ends. segments segments use
// segments - 1 bounds and segments + 1 stops; kViridis has 4, so its last bound and last stop are
// padding that interpolate does not read.
struct StopPalette {
    int segments;
    // Reciprocal of a segment's width, which stretches the distance from the segment's lower bound
    // to 0..1.
    float k;
    std::array<float, 4> bounds;
    std::array<Rgb, 6> stops;
};

constexpr StopPalette kViridis{
    4,
    4.0f,
    {0.25f, 0.5f, 0.75f, 0},
    {{{68, 1, 84}, {59, 82, 139}, {33, 145, 140}, {94, 201, 98}, {253, 231, 37}, {0, 0, 0}}}};
constexpr StopPalette kMagma{
    5,
    5.0f,
    {0.2f, 0.4f, 0.6f, 0.8f},
    {{{0, 0, 4}, {28, 16, 68}, {87, 22, 116}, {148, 41, 112}, {221, 85, 70}, {252, 253, 191}}}};
constexpr StopPalette kInferno{
    5,
    5.0f,
    {0.2f, 0.4f, 0.6f, 0.8f},
    {{{0, 0, 4}, {31, 11, 72}, {87, 16, 110}, {143, 37, 98}, {221, 80, 41}, {252, 255, 164}}}};
constexpr StopPalette kPlasma{
    5,
    5.0f,
    {0.2f, 0.4f, 0.6f, 0.8f},
    {{{13, 8, 135}, {84, 2, 163}, {141, 12, 163}, {190, 52, 133}, {240, 114, 82}, {240, 249, 33}}}};

// Drops the fraction instead of rounding, so 127.5 gives 127. The clamp comes first because
// converting a negative or too large float would not give a valid byte.
uint32_t channel(float c) {
    c = std::clamp(c, 0.0f, 255.0f);
    return static_cast<uint32_t>(c);
}

// Red goes in the lowest byte, green in the next, blue in the third.
uint32_t word(float r, float g, float b) {
    return channel(r) | channel(g) << 8 | channel(b) << 16 | kOpaqueBlack;
}

// The last bound not above v selects the segment. With kViridis and v = 0.6 that is segment 2 from
// 0.5, t = 0.1 * 4 = 0.4, and red is 33 + 61 * 0.4 = 57.4, stored as 57. At v = 1 the segment
// stays the last one and t is about 1, so seg + 1 is still a used stop.
uint32_t interpolate(const StopPalette &p, float v) {
    int seg = 0;
    float lower = 0.0f;
    for (int i = 0; i < p.segments - 1; ++i) {
        if (v >= p.bounds[i]) {
            seg = i + 1;
            lower = p.bounds[i];
        }
    }
    const float t = (v - lower) * p.k;
    const Rgb &a = p.stops[seg];
    const Rgb &b = p.stops[seg + 1];
    return word(a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t);
}

// Four ramps that meet at 0.2, 0.5 and 0.8: black to dark blue, on to green, on to yellow, then
// yellow to red. The factor 3.33 stands for 1 / 0.3, so the middle ramps end at 0.999 of their
// range, a step of about one level before the next ramp starts.
uint32_t rainbow(float v) {
    if (v < 0.2f) return word(0, 0, (v * 5.0f) * 64.0f);
    if (v < 0.5f) {
        const float d = (v - 0.2f) * 3.33f;
        return word(0, 200.0f * d, 64.0f + static_cast<float>(static_cast<int>(100.0f * d)));
    }
    if (v < 0.8f) {
        const float t = (v - 0.5f) * 3.33f;
        return word(255.0f * t, 200.0f + static_cast<float>(static_cast<int>(55.0f * t)), 164.0f - 164.0f * t);
    }
    return word(255, ((v - 0.8f) * -5.0f) * 255.0f + 255.0f, 0);
}

void colour_row(const ScopeState &s, const uint8_t *bytes, size_t n, uint32_t *out) {
    for (size_t i = 0; i < n; ++i)
        out[i] = palette_color(s, bytes[i]);
}

// Whatever changed, the next upload sends the whole picture.
void mark_whole(ScopeState &s) {
    s.waterfall_fresh_rows = kWaterfallWhole;
}

void mark_new_row(ScopeState &s) {
    // A pending whole upload must stay pending: counting on from kWaterfallWhole would lose the
    // mark.
    if (s.waterfall_fresh_rows != kWaterfallWhole) ++s.waterfall_fresh_rows;
}

} // namespace

// Leaves the history alone, so waterfall_fill_pixels can paint the rows that still fit the new
// width. The curve restarts from 0 and climbs over several lines: a first byte of 100 gives (0 +
// 100 + 2) / 4 = 25.
void reset_waterfall_picture(ScopeState &s, size_t width, size_t height) {
    s.scope_waterfall_width = width;
    s.scope_waterfall_height = height;
    s.waterfall_pixels.assign(width * height, kOpaqueBlack);
    s.waterfall_head = 0;
    s.spectrum_smoothed.assign(width, 0);
    mark_whole(s);
}

// Age 0 is the newest row. With a height of 5 and the head at 3, age 4 is ring row 7 % 5 = 2. An
// age beyond the picture, or a pixel buffer that does not match the size, gives nullptr.
const uint32_t *waterfall_row(const ScopeState &s, size_t age) {
    const size_t w = s.scope_waterfall_width, h = s.scope_waterfall_height;
    if (age >= h || s.waterfall_pixels.size() != w * h) return nullptr;
    return s.waterfall_pixels.data() + ((s.waterfall_head + age) % h) * w;
}

uint32_t palette_color_at(WaterfallPalette p, float v) {
    switch (p) {
    case palette::kRainbow: return rainbow(v);
    case palette::kViridis: return interpolate(kViridis, v);
    case palette::kIce: return word((v * v) * 180.0f, 240.0f * v, v * 205.0f + 50.0f);
    case palette::kMagma: return interpolate(kMagma, v);
    case palette::kInferno: return interpolate(kInferno, v);
    case palette::kPlasma: return interpolate(kPlasma, v);
    default: return word(255.0f * v, 255.0f * v, 255.0f * v);
    }
}

uint32_t palette_color(const ScopeState &s, uint8_t value) {
    // With an offset of 40 and a gain of 1, a value of 120 gives 80 / 160 = 0.5.
    float v = ((static_cast<float>(value) - s.scope_waterfall_offset) * s.scope_waterfall_gain) / 160.0f;
    // NaN (from a NaN threshold or contrast) colours as the bottom of the scale.
    v = (v > 0.0f) ? std::min(v, 1.0f) : 0.0f;
    return palette_color_at(s.scope_waterfall_palette, v);
}

void waterfall_fill_pixels(ScopeState &s) {
    const size_t w = s.scope_waterfall_width, h = s.scope_waterfall_height;
    // Marked before the size check, so the request for a full upload stands even when nothing can
    // be painted.
    mark_whole(s);
    if (w == 0 || h == 0 || s.waterfall_pixels.size() != w * h) return;
    for (size_t r = 0; r < h; ++r) {
        // Cannot be null here, as r < h and the buffer size was checked above. The head stays
        // where it is: each row is painted at the ring position that its age has now.
        uint32_t *row = const_cast<uint32_t *>(waterfall_row(s, r));
        if (r < s.waterfall_history.size() && s.waterfall_history[r].size() == w)
            colour_row(s, s.waterfall_history[r].data(), w, row);
        else
            std::fill(row, row + w, kOpaqueBlack);
    }
}

void apply_scope_line(ScopeState &s, std::span<const uint8_t> line) {
    const size_t n = line.size();
    const size_t h = s.scope_waterfall_height;
    if (n == 0) return;
    // The picture, the head and the history change width together, since rows of two widths cannot
    // share one ring. This comes before the smoothing and also runs for a height of 0.
    if (n != s.scope_waterfall_width) {
        s.waterfall_pixels.assign(n * h, kOpaqueBlack);
        s.waterfall_head = 0;
        s.scope_waterfall_width = n;
        s.waterfall_history.clear();
        mark_whole(s);
    }
    // Without a curve of this length there is nothing to blend with, so the line is taken as it
    // is.
    if (s.spectrum_smoothed.size() != n) {
        s.spectrum_smoothed.assign(line.begin(), line.end());
    } else {
        // Three parts old to one part new, with 2 added to round: 100 followed by 200 gives 502 /
        // 4 = 125. The largest sum, 1022, gives 255 and still fits the byte.
        for (size_t i = 0; i < n; ++i)
            s.spectrum_smoothed[i] = static_cast<uint8_t>((s.spectrum_smoothed[i] * 3u + line[i] + 2u) / 4u);
    }
    // A height of 0 keeps no history and no picture.
    if (h == 0) {
        // The curve has already been updated. Returning here also keeps the modulo below from
        // dividing by 0.
        mark_new_row(s);
        return;
    }
    // Read before the insertion, so a history of h rows grows to h + 1 and drops back to h.
    const bool full = s.waterfall_history.size() >= h;
    s.waterfall_history.emplace_front(line.begin(), line.end());
    if (full) s.waterfall_history.pop_back();
    // The oldest row becomes the newest: every other row ages by one in place.
    s.waterfall_head = (s.waterfall_head + h - 1) % h;
    // Needs a picture of n * h words, as the restart above or reset_waterfall_picture leaves it.
    colour_row(s, line.data(), n, s.waterfall_pixels.data() + s.waterfall_head * n);
    mark_new_row(s);
}

size_t waterfall_texture_height(const ScopeState &s) {
    return s.scope_waterfall_height == 0 ? 0 : s.scope_waterfall_height + 1;
}

// The fresh rows start at the head and may wrap. With h = 8, head = 6 and k = 3 the ranges are
// rows 6-7, row 0, and row 8 as the copy of row 0. That is the most that can arise, and it fills
// the three slots.
WaterfallUpload waterfall_upload_plan(const ScopeState &s) {
    WaterfallUpload plan;
    const size_t h = s.scope_waterfall_height;
    const size_t k = s.waterfall_fresh_rows;
    if (!s.waterfall_dirty() || h == 0) return plan;
    // At k = h every row is new. The mark kWaterfallWhole relies on being at least h to end up
    // here.
    if (k >= h) {
        plan.whole = true;
        return plan;
    }
    auto add = [&plan](size_t first, size_t count) {
        if (count == 0) return;
        // With no range yet this refers to slot 0 merely to be a valid reference; the count test
        // below keeps it from being used.
        RowRange &last = plan.ranges[plan.count > 0 ? plan.count - 1 : 0];
        if (plan.count > 0 && last.first + last.count == first)
            last.count += count;
        else
            plan.ranges[plan.count++] = {first, count};
    };
    const size_t head = s.waterfall_head % h;
    const size_t before_end = std::min(k, h - head);
    add(head, before_end);
    add(0, k - before_end);
    if (head == 0 || k > before_end) add(h, 1); // row 0 changed: its copy below the ring too
    return plan;
}

// With height 5 and head 3, ages 0 to 2 lie in texture rows 3, 4 and 5 (the copy of row 0), and
// ages 3 and 4 in rows 1 and 2. The second band therefore runs over y 0.1 to 0.5 with v from 3.5/6
// to 5.5/6, and the third over y 0.5 to 0.9 with v from 0.5/6 to 2.5/6.
WaterfallBands waterfall_bands(size_t head, size_t height) {
    WaterfallBands out;
    if (height == 0) return out;
    const size_t h = height;
    head %= h;
    const float hf = static_cast<float>(h);
    const float rows = hf + 1; // the texture's rows
    // Age a (a texel centre at a + 0.5 of h) shows texture row r at v = (r + 0.5) / rows.
    auto v_of = [rows](float texture_row) { return (texture_row + 0.5f) / rows; };
    auto y_of = [hf](float age) { return (age + 0.5f) / hf; };
    auto add = [&out](float top, float bottom, float v_top, float v_bottom) {
        // Drops bands without height; at height 1 the newest row is also the oldest and just the
        // two edge bands remain.
        if (bottom > top) out.band[out.count++] = {top, bottom, v_top, v_bottom};
    };
    // Above the newest row's centre and below the oldest's, the edge row alone.
    const float newest = static_cast<float>(head);
    const float oldest = static_cast<float>((head + h - 1) % h);
    add(0, y_of(0), v_of(newest), v_of(newest));
    // Ages 0 .. h - head run down the texture from the head into the copy of row 0.
    const float seam = static_cast<float>(std::min(h - 1, h - head));
    // For a head of 0 or 1 this band reaches the oldest row, because seam is then h - 1, and no
    // band for older rows is needed.
    add(y_of(0), y_of(seam), v_of(newest), v_of(newest + seam));
    // The older rows, from texture row 0 on.
    if (head >= 2) add(y_of(seam), y_of(hf - 1), v_of(0), v_of(static_cast<float>(head - 1)));
    add(y_of(hf - 1), 1, v_of(oldest), v_of(oldest));
    return out;
}

} // namespace orvalis
