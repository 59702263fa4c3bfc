#pragma once
// The row actions of the memory table and of the band edges grid, run by
// the central panel after the table is drawn, in the order read, write,
// select, clear. Each exchange holds the frame until it ends.
#include "ui/app/config_app.hpp"
#include "ui/mod/tab_panel.hpp"

namespace pentrel::ui {

void run_memory_actions(ConfigApp &app, const PendingMemoryActions &pending);
void run_band_edge_actions(ConfigApp &app, const PendingBandEdgeActions &pending);

// The free slot at list position `index`: "Slot {:02} (Libre)", 0 Hz to
// 0 Hz, off, slot index + 1.
BandEdge free_band_edge(size_t index);

// A slot or channel number on at least two digits: "07", "30".
std::string two_digits(unsigned n);

} // namespace pentrel::ui
