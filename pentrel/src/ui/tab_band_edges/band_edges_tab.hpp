#pragma once
// The band edges tab: the radio's 30 user band edges (1E 03), filled from
// the built-in table, read and written all at once from the toolbar, edited
// in the grid, whose row buttons only record what the panel then runs.
#include "ui/app/config_app.hpp"
#include "ui/mod/style.hpp"

#include <string>

namespace pentrel::ui {

// Toolbar actions. `region` 1..3 names the template's journal lines; all
// three load the one built-in table. Read and write all refuse without a
// port and journal each slot.
void apply_band_edge_template(ConfigApp &app, int region);
void read_all_band_edges(ConfigApp &app);
void write_all_band_edges(ConfigApp &app);
void clear_all_band_edges(ConfigApp &app);

// What the grid's Largeur and Cohérence cells show for an edge.
std::string band_edge_width_text(const BandEdge &edge);
struct CoherenceText {
    const char *text;
    Rgb colour;
};
CoherenceText band_edge_coherence(const BandEdge &edge);

} // namespace pentrel::ui
