/*
 * Carries out the user's actions on the application record and turns its state into the texts
 * shown. Configuration actions replace or save app.config and report through the journal, while
 * link actions hand app.link to the serial functions. File dialogs take two stages: a choose
 * function stores the pending dialog in app.file_choice, then take_file_choice, polled by the
 * frame loop, collects the answer and runs the import or export. Replacing the configuration or
 * ending the link also drops the marks of refused typed values, which would otherwise outlive what
 * they were about.
 */
#include "ui/app/actions.hpp"

#include "csv_engine/set_file.hpp"
#include "platform/dialogs.hpp"
#include "ui/mod/widgets.hpp"

#include <filesystem>

namespace pentrel::ui {
namespace {

const std::vector<plat::FileFilter> &set_file_filter() {
    static const std::vector<plat::FileFilter> filter{{"Fichier Configuration IC-7300 (*.set)", {"set"}}};
    return filter;
}

std::string start_folder() {
    // The error_code overload keeps a working directory that cannot be resolved from throwing; the
    // dialog then starts from ".".
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    return ec ? std::string(".") : cwd.string();
}

// After an operation that may have opened the port.
void note_opened_port(ConfigApp &app) {
    // With no port open, the name and speed of the last one opened stay as they were. They are
    // kept apart from the current selection because the status line must name what was really
    // opened.
    if (!app.port) return;
    app.port_opened_name = app.port_name;
    app.port_opened_baud = app.baud_rate;
}

} // namespace

bool civ_buttons_enabled(const ConfigApp &app) {
    return app.port != nullptr && !app.busy;
}

void new_blank_configuration(ConfigApp &app) {
    app.config = default_radio_config(); // every part, a new last-saved stamp
    forget_typed_refusals();
    app.log(LogKind::Info, "Configuration réinitialisée aux valeurs constructeur.");
}

void import_configuration(ConfigApp &app, const std::string &path) {
    ImportNotes notes;
    // A failed read ends here with one error line and leaves the marks in place. A file read with
    // gaps is no failure: each kind of gap gets its own warning below, after the line announcing
    // the import.
    if (auto st = read_set_file(path, app.config, &notes); !st) {
        app.log(LogKind::Err, "Erreur import : " + st.error().text);
        return;
    }
    forget_typed_refusals();
    app.log(LogKind::Info, "Configuration importée depuis " + path);
    if (!notes.skipped.empty()) {
        std::string rows;
        // The separator goes before each item but the first, which the still empty string reveals.
        // Two rows give "A ligne 12 (3 cellule(s) sur 5) ; B ligne 14 (2 cellule(s) sur 4)", so
        // one journal line covers them however many there are.
        for (const SkippedRow &r : notes.skipped)
            rows += (rows.empty() ? "" : " ; ") + r.section + " ligne " + std::to_string(r.line) + " (" +
                    std::to_string(r.cells) + " cellule(s) sur " + std::to_string(r.needed) + ")";
        app.log(LogKind::Warn, "Import de " + path + " : " + std::to_string(notes.skipped.size()) +
                                   " ligne(s) ignorée(s), il leur manque des cellules, leurs valeurs restent "
                                   "celles d'avant : " +
                                   rows);
    }
    if (!notes.modes.empty()) {
        std::string cells;
        for (const ModeCellNote &m : notes.modes)
            cells += (cells.empty() ? "" : " ; ") + m.section + " ligne " + std::to_string(m.line) + " " + m.row +
                     " (« " + m.cell + " », reste en " + mode_name(m.kept) + ")";
        app.log(LogKind::Warn, "Import de " + path + " : " + std::to_string(notes.modes.size()) +
                                   " cellule(s) Mode hors plage (0 à 7), le mode d'avant est gardé, les autres "
                                   "valeurs de la ligne sont importées : " +
                                   cells);
    }
    if (!notes.keyer_texts.empty()) {
        std::string texts;
        for (const KeyerTextNote &t : notes.keyer_texts)
            texts += (texts.empty() ? "" : " ; ") + t.memory + " (" + t.how + ")";
        app.log(LogKind::Warn,
                "Import de " + path + " : " + std::to_string(notes.keyer_texts.size()) +
                    " texte(s) de manipulateur que l'IC-7300 ne recevra pas tel(s) qu'écrit(s) : " + texts);
    }
    if (!notes.strays.empty()) {
        std::string values;
        for (const StrayRow &r : notes.strays)
            values += (values.empty() ? "" : " ; ") + r.section + " " + r.row + " " +
                      frequency_role_text(r.stray.role) + " " + std::to_string(r.stray.hz) + " Hz";
        app.log(LogKind::Warn, "Import de " + path + " : " + std::to_string(notes.strays.size()) + " fréquence(s) " +
                                   kOutOfRadioRange +
                                   ", marquée(s) refusée(s) dans les onglets et jamais envoyée(s) : " + values);
    }
    // This return ends the function when no section is missing, so a report on another kind of
    // note has to go above it.
    if (notes.missing.empty()) return;
    std::string names;
    for (const std::string &name : notes.missing)
        names += (names.empty() ? "" : ", ") + name;
    app.log(LogKind::Warn, "Import partiel : " + std::to_string(notes.missing.size()) +
                               " section(s) absente(s) du fichier, laissée(s) inchangée(s) : " + names);
}

void export_configuration(ConfigApp &app, const std::string &path) {
    if (auto st = write_set_file(path, app.config); !st) {
        app.log(LogKind::Err, "Erreur export : " + st.error().text);
        return;
    }
    app.log(LogKind::Info, "Configuration exportée vers " + path);
}

void choose_import_path(ConfigApp &app) {
    // Assigning over a pending choice would drop the dialog still open, so a second request is
    // ignored. The flag stored with the dialog, true for import and false for export, is what
    // take_file_choice later goes by.
    if (app.file_choice) return;
    app.file_choice = PendingFileChoice{plat::FileDialog::open_file("", set_file_filter(), start_folder()), true};
}

void choose_export_path(ConfigApp &app) {
    if (app.file_choice) return;
    app.file_choice = PendingFileChoice{
        plat::FileDialog::save_file("", set_file_filter(), start_folder(), kDefaultSetFileName), false};
}

bool take_file_choice(ConfigApp &app) {
    if (!app.file_choice) return false;
    if (!app.file_choice->dialog.finished()) return true;
    // The choice is moved out and the slot emptied before any file work, so a new dialog can be
    // asked for whatever becomes of this one. A dialog that ended without a path does nothing
    // more.
    const PendingFileChoice done = std::move(*app.file_choice);
    app.file_choice.reset();
    if (const auto &path = done.dialog.answer()) {
        if (done.import)
            import_configuration(app, *path);
        else
            export_configuration(app, *path);
    }
    return false;
}

void clear_journal(ConfigApp &app) {
    app.journal.clear();
}

void connect(ConfigApp &app) {
    connect_port(app.link, app.open_port);
    note_opened_port(app);
}

void disconnect(ConfigApp &app) {
    disconnect_port(app.link);
    forget_typed_refusals();
}

void end_lost_link(ConfigApp &app) {
    // The marks go only when this call did end the link; otherwise the typed values still concern
    // the radio connected.
    if (pentrel::end_lost_link(app.link)) forget_typed_refusals();
}
void refresh_ports(ConfigApp &app) {
    refresh_port_list(app.link, app.list_ports);
}
void detect_radio_port(ConfigApp &app) {
    detect_cp210x_port(app.link, app.list_ports);
}
void sync_clock(ConfigApp &app) {
    sync_rtc(app.link);
}
void probe_radio_firmware(ConfigApp &app) {
    probe_firmware(app.link);
}

std::optional<uint8_t> parse_civ_address(std::string_view text) {
    // The order of the steps decides what is accepted. "0x 94" and "0x+94" both give 0x94, while "
    // 0x94" and "+0x94" are refused at the x, because the prefix is looked for only at the very
    // start.
    while (text.starts_with("0x"))
        text.remove_prefix(2);
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        unsigned d;
        if (c >= '0' && c <= '9')
            d = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            d = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            d = static_cast<unsigned>(c - 'A' + 10);
        else
            return std::nullopt;
        value = value * 16 + d;
        // Checked after each digit, so a long text cannot overflow value: "94" goes 9, then 148,
        // and passes; "194" goes 1, 25, 404, and is refused. Leading zeros are harmless, so "0094"
        // is accepted.
        if (value > 0xFF) return std::nullopt;
    }
    return static_cast<uint8_t>(value);
}

std::string civ_address_text(uint8_t address) {
    static constexpr char hex[] = "0123456789ABCDEF";
    // Both halves of the byte are written, so there are always two digits: 0x94 splits into 9 and
    // 4, and 5 gives "0x05". parse_civ_address reads the result back to the same byte.
    return std::string("0x") + hex[address >> 4] + hex[address & 0x0F];
}

std::string speed_text(uint32_t baud) {
    return std::to_string(baud) + " bps";
}

StatusLine status_line(const ConfigApp &app) {
    // Busy is tested before the port because a worker takes the port out of its slot while it
    // runs; the other order would show a transfer as a closed link.
    if (app.busy)
        return {"Transfert CI-V en cours : " + progress_caption(app.status_text, app.progress), colour::heading, true,
                true};
    if (app.port)
        return {"● Connecté sur " + app.port_opened_name + " à " + std::to_string(app.port_opened_baud) +
                    " bauds (DTR: ON, RTS: OFF, Pacing: 30ms)",
                colour::success};
    return {"○ Liaison série déconnectée (Sélectionnez un port COM)", colour::secondary};
}

std::string journal_count_text(const ConfigApp &app) {
    return "Entrées de journal: " + std::to_string(app.journal.size());
}

std::optional<std::string> latency_text(const ConfigApp &app) {
    if (!app.latency_ms) return std::nullopt;
    return "Latence: " + std::to_string(*app.latency_ms) + " ms";
}

Rgb latency_colour(uint64_t ms) {
    // The limit itself already counts as slow: 59 ms gets the success colour, 60 ms the warning
    // one.
    return ms < 60 ? colour::success : colour::warning;
}

} // namespace pentrel::ui
