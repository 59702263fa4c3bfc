#pragma once
// Spectrum scope and waterfall state of the desk: the smoothed curve, the
// raw history and the RGBA picture with its texture bookkeeping.
#include "common/desk_types.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace orvalis {

inline constexpr size_t kDefaultWaterfallWidth = 475;
inline constexpr size_t kDefaultWaterfallHeight = 100;
// Larger stored pictures are refused at start (16 Mi pixels, 64 MiB).
inline constexpr uint64_t kMaxWaterfallPixels = 16ull << 20;
inline constexpr uint32_t kOpaqueBlack = 0xFF000000u;
inline constexpr size_t kWaterfallWhole = SIZE_MAX;

using ScopeRow = std::vector<uint8_t>;

struct ScopeState {
    // GUI texture id of the uploaded picture; none until the first upload.
    std::optional<uint64_t> waterfall_texture_handle;
    std::vector<uint8_t> spectrum_smoothed = std::vector<uint8_t>(kDefaultWaterfallWidth, 0);
    // The picture's rows as a ring, red in bits 0-7, alpha in bits 24-31:
    // row waterfall_head holds the newest line and the rows after it, wrapping
    // round, the older ones; a new line overwrites the oldest row, so nothing
    // moves. waterfall_row gives a row by its age.
    std::vector<uint32_t> waterfall_pixels =
        std::vector<uint32_t>(kDefaultWaterfallWidth * kDefaultWaterfallHeight, kOpaqueBlack);
    size_t waterfall_head = 0;
    // How many of the newest rows changed since the last upload, or
    // kWaterfallWhole when the whole picture must go; 0 once uploaded.
    size_t waterfall_fresh_rows = kWaterfallWhole;
    size_t scope_waterfall_width = kDefaultWaterfallWidth;
    size_t scope_waterfall_height = kDefaultWaterfallHeight;
    std::deque<ScopeRow> waterfall_history; // newest first
    std::optional<float> scope_cursor;
    uint32_t scope_span = 50000;
    float scope_waterfall_offset = 25.0f;
    float scope_waterfall_gain = 1.0f;
    WaterfallPalette scope_waterfall_palette = palette::kRainbow;
    bool scope_show_window = false;
    bool scope_enabled = false;

    // The picture must be uploaded.
    bool waterfall_dirty() const { return waterfall_fresh_rows != 0; }
};

// A black picture and a zero curve of the given size; the history is kept.
void reset_waterfall_picture(ScopeState &s, size_t width, size_t height);

// The picture row of the given age (0 the newest); null past the picture.
const uint32_t *waterfall_row(const ScopeState &s, size_t age);

} // namespace orvalis
