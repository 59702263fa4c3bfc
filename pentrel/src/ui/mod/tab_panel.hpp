#pragma once
// The central panel: warning banner, tab selector, heading of the selected
// tab and its body. Rows of the memory table and of the band edges grid
// only record what was clicked; the panel runs it once the table is drawn.
#include "ui/app/config_app.hpp"
#include "ui/mod/config_tab.hpp"
#include "ui/mod/style.hpp"

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace pentrel::ui {

struct TabTexts {
    const char *selector;
    const char *title;
    const char *description;
};
TabTexts tab_texts(ConfigTab tab);

struct PendingMemoryActions {
    std::optional<uint16_t> read;             // channel number
    std::optional<uint16_t> write_and_select; // channel number
    std::optional<uint16_t> select;           // channel number
    std::optional<size_t> clear;              // index into ConfigApp.memories
};

struct PendingBandEdgeActions {
    std::optional<uint8_t> read;  // slot
    std::optional<uint8_t> write; // slot
    std::optional<size_t> clear;  // index into ConfigApp.band_edges
};

// Settings of the striped grids the panel places around the tab bodies.
struct GridStyle {
    float spacing_x, spacing_y; // between cells
    float min_column_width;
};
constexpr GridStyle kMemoryGrid{8, 4, 50};
constexpr GridStyle kBandEdgesGrid{12, 5, 60};
constexpr GridStyle kCwGrid{10, 8, 60};
constexpr GridStyle kRttyGrid{10, 8, 60};
constexpr GridStyle kDecoderGrid{20, 8, 0};
constexpr GridStyle kVoiceGrid{12, 8, 70};
constexpr GridStyle kPresetGrid{20, 10, 160};
// Opens a striped table with the grid's cell spacing; pair with ImGui::EndTable.
// The body sets its columns up, none narrower than min_column_width.
bool begin_striped_grid(const char *id, int columns, const GridStyle &style, ImGuiTableFlags extra = 0);
// Closes it keeping its whole width in the layout, so that a frame drawn
// around it encloses its rows (ImGui counts only the fitted columns).
void end_striped_grid();
// The header row of an open grid: one strong heading-coloured name per
// column, every column kept at least the grid's minimum width.
void grid_headers(std::span<const char *const> names, const GridStyle &style);
// One three-cell row of a settings grid: the plain label, what `control`
// draws, and the explanation, grey 11-point text unless `look` is given.
constexpr TextStyle kExplanationStyle{Face::Plain, 11.0f, colour::secondary};
void setting_row(std::string_view name, const std::function<void()> &control, std::string_view explanation,
                 const TextStyle &look = kExplanationStyle);

// The read-all and write-all buttons of a tab's toolbar, the write one in
// the warning colour, both enabled while the radio can be exchanged with.
// The caller places the read button; the write one wraps beside it.
struct ToolbarExchange {
    const char *face;
    const char *hint;
    void (*action)(ConfigApp &);
};
void toolbar_exchange_pair(ConfigApp &app, const ToolbarExchange &read, const ToolbarExchange &write);

void show_tab_panel(ConfigApp &app);
void show_warning_banner(const ConfigApp &app);
void show_tab_selector(ConfigTab &selected);
void show_section_heading(const TabTexts &texts);

} // namespace pentrel::ui
