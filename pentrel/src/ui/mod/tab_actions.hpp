#pragma once
// The row actions of the memory table and of the band edges grid, run by
// the central panel after the table is drawn, in the order read, write,
// select, clear. Each exchange holds the frame until it ends.
#include "civ/exchange.hpp"
#include "ui/app/config_app.hpp"
#include "ui/mod/tab_panel.hpp"

#include <functional>
#include <string>

namespace pentrel::ui {

void run_memory_actions(ConfigApp &app, const PendingMemoryActions &pending);
void run_band_edge_actions(ConfigApp &app, const PendingBandEdgeActions &pending);

// The free slot at list position `index`: "Slot {:02} (Libre)", 0 Hz to
// 0 Hz, off, slot index + 1.
BandEdge free_band_edge(size_t index);

// A tab's block write, `write` being told where to name each record it will
// not send: each such record is an ERR line "{tag} Non écrit : {text}". The
// closing line is "{tag} {done}" (INFO) once the radio has taken every
// record, else the WARN "{tag} {partial} avec N écriture(s) en échec sur M.".
void journal_block_write(ConfigApp &app, const std::string &tag, const std::string &done, const std::string &partial,
                         const std::function<Tally(const Refusals &)> &write);
// A tab's block read: "{tag} {done}" (INFO) once the radio gave every item,
// else the WARN "{tag} {partial} avec N lecture(s) en échec sur M.".
void journal_block_read(ConfigApp &app, const std::string &tag, const std::string &done, const std::string &partial,
                        const std::function<Tally()> &read);

} // namespace pentrel::ui
