/*
 * Carries out the row actions that the memory and band edge tables recorded while being drawn, and
 * journals their results. Reads and writes look a record up by its channel or slot number,
 * exchange it with the radio and log success or the error text. Clears take a list position
 * instead and change only the local record. Two further helpers run a tab's block transfer and
 * append its closing line from the tally it returns.
 */
#include "ui/mod/tab_actions.hpp"

#include "civ/settings/band_registers.hpp"
#include "civ/settings/memory_channels.hpp"

namespace pentrel::ui {
namespace {

// Returns the first record with that number, or null, in which case the callers skip the action
// without a journal line. The pointer goes into `app.memories`, so it must not be kept across a
// change of that list.
MemoryChannel *find_channel(ConfigApp &app, uint16_t channel) {
    for (auto &m : app.memories)
        if (m.Channel == channel) return &m;
    return nullptr;
}

BandEdge *find_slot(ConfigApp &app, uint8_t slot) {
    for (auto &e : app.band_edges)
        if (e.Slot == slot) return &e;
    return nullptr;
}

} // namespace

void run_memory_actions(ConfigApp &app, const PendingMemoryActions &pending) {
    if (pending.read) {
        if (MemoryChannel *m = find_channel(app, *pending.read)) {
            const std::string ch = two_digits(m->Channel);
            // The record itself is handed to the read, and the success line is built from it
            // afterwards. Success also removes the connection warning; the other actions here
            // leave it alone.
            if (auto st = read_memory_channel(app.port.get(), app.civ_address, *m); st) {
                app.connection_warning.reset();
                app.log(LogKind::Info, "[CI-V 1A 00] Canal " + ch + " lu : " + m->Name + " (" +
                                           std::to_string(m->FrequencyHz) + " Hz)");
            } else {
                app.log(LogKind::Err, "[CI-V 1A 00] Erreur lecture canal " + ch + " : " + st.error().text);
            }
        }
    }
    if (pending.write_and_select) {
        if (MemoryChannel *m = find_channel(app, *pending.write_and_select)) {
            const std::string ch = two_digits(m->Channel);
            // Selection is tried only after a successful write, so the radio is not switched to a
            // channel whose write has just failed.
            if (auto st = write_memory_channel(app.port.get(), app.civ_address, *m); !st) {
                app.log(LogKind::Err, "[CI-V 1A 00] Erreur écriture canal " + ch + " : " + st.error().text);
            } else {
                // Written whatever the select gives; the line says whether it was selected too.
                app.log_outcome(select_memory_channel(app.port.get(), app.civ_address, m->Channel),
                                "[CI-V 1A 00] Canal " + ch +
                                    " écrit et sélectionné sur l'IC-7300 -> 🟢 ACK 0xFB (ACCEPTÉ)",
                                "[CI-V 08] Canal " + ch + " écrit mais non sélectionné");
            }
        }
    }
    // Uses the number directly without looking for a record, so a channel absent from the list can
    // be selected too. Without a port the request is dropped and nothing is logged.
    if (pending.select && app.port) {
        const std::string ch = std::to_string(*pending.select);
        app.log_outcome(select_memory_channel(app.port.get(), app.civ_address, *pending.select),
                        "Canal " + ch + " sélectionné sur le poste.", "[CI-V 08] Échec sélection canal " + ch);
    }
    // This is a position in the list, not a channel number: 0 clears the first record whatever its
    // channel. Nothing is sent to the radio.
    if (pending.clear && *pending.clear < app.memories.size()) {
        MemoryChannel &m = app.memories[*pending.clear];
        MemoryChannel empty; // no name, 0 Hz, USB FIL1, tones 88.5 Hz, simplex
        // The channel number is carried over so that later reads and writes still find the row.
        empty.Channel = m.Channel;
        empty.IsEmpty = 1;
        m = empty;
    }
}

void run_band_edge_actions(ConfigApp &app, const PendingBandEdgeActions &pending) {
    if (pending.read) {
        // The lookup goes by slot number, whereas the clear below goes by list position.
        if (BandEdge *e = find_slot(app, *pending.read)) {
            const std::string slot = two_digits(e->Slot);
            if (auto st = read_band_edge(app.port.get(), app.civ_address, *e); st) {
                app.log(LogKind::Info, "[CI-V 1E 03] Slot " + slot + " lu avec succès : " + e->Description + " (" +
                                           std::to_string(e->LowerHz) + " -> " + std::to_string(e->UpperHz) +
                                           " Hz) [Actif: " + (e->Enabled ? "ON" : "OFF") + "]");
            } else {
                app.log(LogKind::Err, "[CI-V 1E 03] Échec lecture Slot " + slot + " : " + st.error().text);
            }
        }
    }
    if (pending.write) {
        if (BandEdge *e = find_slot(app, *pending.write)) {
            const std::string slot = two_digits(e->Slot);
            if (auto st = write_band_edge(app.port.get(), app.civ_address, *e); st) {
                app.log(LogKind::Info, "[CI-V 1E 03] Slot " + slot + " écrit -> 🟢 ACK 0xFB (ACCEPTÉ) | " +
                                           e->Description + " (" + std::to_string(e->LowerHz) + " -> " +
                                           std::to_string(e->UpperHz) + " Hz)");
            } else {
                app.log(LogKind::Err, "[CI-V 1E 03] Slot " + slot + " -> 🔴 " + st.error().text);
            }
        }
    }
    // The new record's slot is derived from its position, so the list is expected to hold slot n
    // at position n - 1; otherwise a clear would change the row's slot number.
    if (pending.clear && *pending.clear < app.band_edges.size())
        app.band_edges[*pending.clear] = free_band_edge(*pending.clear);
}

void journal_block_write(ConfigApp &app, const std::string &tag, const std::string &done, const std::string &partial,
                         const std::function<Tally(const Refusals &)> &write) {
    // The callback logs each refused record while `write` is running, so those lines come before
    // the closing line, which needs the finished tally.
    const Tally t = write([&](std::string text) { app.log(LogKind::Err, tag + " Non écrit : " + text); });
    app.journal.push_back(block_closing_line(t, BlockWay::Write, tag, done, partial));
}

void journal_block_read(ConfigApp &app, const std::string &tag, const std::string &done, const std::string &partial,
                        const std::function<Tally()> &read) {
    app.journal.push_back(block_closing_line(read(), BlockWay::Read, tag, done, partial));
}

BandEdge free_band_edge(size_t index) {
    BandEdge e;
    // Position 0 becomes slot 1, described as "Slot 01 (Libre)". The slot is 8 bits wide, so
    // `index` must stay below 255.
    e.Slot = static_cast<uint8_t>(index + 1);
    e.Enabled = 0;
    e.Description = "Slot " + two_digits(static_cast<unsigned>(index + 1)) + " (Libre)";
    return e;
}

} // namespace pentrel::ui
