#pragma once
// The scope edges tab: 13 bands of three fixed edge pairs of the spectrum
// scope (27 1E), read and written all at once or one pair at a time.
#include "ui/app/config_app.hpp"
#include "ui/mod/style.hpp"

#include <string>

namespace pentrel::ui {

// Toolbar actions, each with its closing INFO line; the reset needs no port.
void read_all_scope_edges(ConfigApp &app);
void write_all_scope_edges(ConfigApp &app);
void reset_scope_edges(ConfigApp &app);

// Row actions on edge `edge` (1..3) of the first band numbered `band`: the
// journal says read or written only when the exchange worked, else gives
// the reason.
void read_one_scope_edge(ConfigApp &app, uint8_t band, uint8_t edge);
void write_one_scope_edge(ConfigApp &app, uint8_t band, uint8_t edge);

// The grid's Span and Cohérence cells.
struct CellText {
    std::string text;
    Rgb colour;
};
CellText scope_span(const ScopeEdge &e);
CellText scope_coherence(const ScopeEdge &e);

} // namespace pentrel::ui
