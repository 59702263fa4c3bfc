/*
 * Draws the DSP filter tab and runs its toolbar actions on the one filter set held in
 * app.dsp_filters. Profiles, the factory reset and the bank editors change that copy alone; the
 * read fills it from the radio and the write sends it, both over app.port. Member pointers tie
 * each profile and editor to its bank, so the same code serves all of them. During a transfer a
 * journal object logs failed exchanges and keeps the count that decides the closing line.
 */
#include "ui/tab_dsp/dsp_tab.hpp"

#include "civ/dsp_filters/presets_and_filters.hpp"
#include "ui/app/actions.hpp"
#include "ui/mod/tab_bodies.hpp"
#include "ui/mod/tab_panel.hpp"

#include <algorithm>
#include <cstdio>

namespace pentrel::ui {
namespace {

using namespace std::chrono_literals;

// The four values are FIL1, FIL2 and FIL3 in Hz, then the shape code, 0 for sharp and 1 for soft:
// {3000, 2700, 2400, 1} is 3.0, 2.7 and 2.4 kHz soft. The tooltip spells out the same numbers and
// has to change with them.
constexpr DspProfile kProfiles[] = {
    {"📻 SSB DX / Contest",
     "FIL1: 2.4 kHz Sharp, FIL2: 2.1 kHz Sharp, FIL3: 1.8 kHz Sharp",
     &DspFilterSet::SSB,
     {2400, 2100, 1800, 0},
     "Profil DSP 'SSB DX / Contest' appliqué."},
    {"🎧 SSB Hi-Fi / Écoute",
     "FIL1: 3.0 kHz Soft, FIL2: 2.7 kHz Soft, FIL3: 2.4 kHz Soft",
     &DspFilterSet::SSB,
     {3000, 2700, 2400, 1},
     "Profil DSP 'SSB Hi-Fi' appliqué."},
    {"⚡ CW Contest Sélectif",
     "FIL1: 500 Hz Sharp, FIL2: 300 Hz Sharp, FIL3: 150 Hz Sharp",
     &DspFilterSet::CW,
     {500, 300, 150, 0},
     "Profil DSP 'CW Contest Sélectif' appliqué."},
};

// The two numbers bound the sliders in Hz, and the upper one also sets their step: 2700 gives 50
// Hz, 3600 gives 100 Hz, 10000 and 15000 give 1000 Hz. The last flag decides whether the shape
// combo is drawn.
constexpr FilterBankEditor kEditors[] = {
    {"SSB (Bande Latérale)", &DspFilterSet::SSB, 50, 3600, true},
    {"CW (Télégraphie)", &DspFilterSet::CW, 50, 3600, true},
    {"RTTY (Radiotélétype FSK)", &DspFilterSet::RTTY, 50, 2700, true},
    {"AM (Modulation d'Amplitude)", &DspFilterSet::AM, 200, 10000, false},
    {"FM (Modulation de Fréquence)", &DspFilterSet::FM, 7000, 15000, false},
};

constexpr Choice kShapeFaces[] = {{0, "Pente : SHARP (Raide)"}};
constexpr Choice kShapeList[] = {{0, "SHARP (Raide / DX)"}, {1, "SOFT (Douce / Confort)"}};

constexpr const char *kRead = "📥 Lire DSP (1A 03)";
constexpr const char *kWrite = "📤 Écrire DSP";
constexpr const char *kReset = "🔄 Réinitialiser usine";
constexpr const char *kProfilesLabel = "🎛️ Profils types :";

constexpr GridStyle kBankGrid{12, 6, 0};
constexpr float kEditorGap = 4.0f;
constexpr float kFrameMargin = 6.0f;
constexpr float kShapeComboWidth = 160.0f;

void separator_in_row() {
    wrap_beside(1.0f);
    vertical_separator();
}

// The face is measured first because the row may have to wrap before the button is placed. The
// action runs inside the drawing call, on the frame of the click.
void toolbar_button(const char *face, const ButtonLook &look, void (*action)(ConfigApp &), ConfigApp &app) {
    wrap_beside(button_width(face));
    if (button(face, look)) action(app);
}

} // namespace

const ChoiceTexts filter_shape_choices{kShapeFaces, "Pente : SOFT (Douce)", kShapeList};

std::span<const DspProfile> dsp_profiles() {
    return kProfiles;
}

void apply_dsp_profile(ConfigApp &app, const DspProfile &profile) {
    // The assignment replaces the chosen bank whole, shape included; the other banks keep their
    // values.
    app.dsp_filters.*profile.bank = profile.values;
    app.log(LogKind::Info, profile.journal);
}

namespace {

// The filter sequence's report, journaled: each exchange that failed is an
// error line with its frames, and counted for the closing line.
struct DspJournal {
    ConfigApp &app;
    unsigned failed = 0;
    DspReport report;
    explicit DspJournal(ConfigApp &a) : app(a) {
        // The callback holds this object's address, so a journal must not be copied or moved while
        // its report is in use.
        report.failed = [this](std::string text) {
            ++failed;
            app.log(LogKind::Err, std::move(text));
        };
    }
    // The closing line: INFO when everything went, else WARN with the count
    // of exchanges that failed and of the widths not exchanged.
    void close(const char *head, const char *not_done) {
        if (failed == 0) {
            app.log(LogKind::Info, std::string(head) + " ---");
            return;
        }
        // With 2 failed exchanges and 1 width missed in a read, the line ends "2 échange(s) en
        // échec, 1/15 largeur(s) non lue(s) ---".
        app.log(LogKind::Warn, std::string(head) + " : " + std::to_string(failed) + " échange(s) en échec, " +
                                   std::to_string(report.widths_missed) + "/15 largeur(s) " + not_done + " ---");
    }
};

} // namespace

// Runs in a fixed order: the current mode, the active filter, then the widths. A failure in the
// first two steps is logged and counted but doesn't stop the rest.
void read_dsp_tab(ConfigApp &app) {
    CivPort *port = app.port.get();
    if (!port) {
        app.log(LogKind::Err, "Connexion série requise pour lire les filtres DSP.");
        return;
    }
    const uint8_t addr = app.civ_address;
    DspJournal journal(app);
    app.log(LogKind::Info, "[CI-V 1A 03] --- DÉMARRAGE LECTURE DÉTAILLÉE DES FILTRES DSP ---");
    auto mode = read_operating_mode(port, addr);
    if (mode) {
        app.log(LogKind::Info, "[CI-V 04] VFO en cours : Mode 0x" + hex_byte(mode->mode_code) + ", Filtre actif FIL" +
                                   std::to_string(mode->filter));
    } else {
        // This query and the next run outside the filter sequence, whose callback doesn't see
        // them, so the count is raised by hand. A failed mode read is logged as a warning, yet it
        // still rules out the INFO closing line.
        ++journal.failed;
        app.log(LogKind::Warn, "[CI-V 04] Lecture mode VFO échouée : " + mode.error().text);
    }
    const Bytes query = civ_frame(addr, {0x1A, 0x03});
    auto answer = civ_transact(port, query, 200ms);
    if (!answer) {
        ++journal.failed;
        app.log(LogKind::Err, "[CI-V 1A 03] Erreur lecture filtre actif : " + answer.error().text);
    } else if (contains_nak(answer.value())) {
        // An answer that arrived can still be a refusal, so the NAK test follows the transport
        // error and counts as a failed exchange too.
        ++journal.failed;
        app.log(LogKind::Err,
                frames_text("[CI-V 1A 03] Erreur lecture filtre actif : NAK 0xFA", query, answer.value()));
    } else {
        app.log(LogKind::Info, "[CI-V 1A 03] Query Filtre Actif | TX: [" + hex_text(query) + "] | RX (" +
                                   std::to_string(answer.value().size()) + "b): [" + hex_text(answer.value()) + "]");
    }
    // The callback raises journal.failed while the sequence runs; the report's other results are
    // read once it has returned.
    const Tally t = read_dsp_filters(port, addr, app.dsp_filters, &journal.report);
    // Claimed only once the radio acknowledged it.
    if (const auto &back = journal.report.restored)
        app.log(LogKind::Info, "[CI-V 06] Restauration VFO : Mode 0x" + hex_byte(back->mode_code) + ", FIL" +
                                   std::to_string(back->filter));
    for (LogEntry &e : put_back_lines(t))
        app.log(e.kind, std::move(e.message));
    journal.close("[CI-V 1A 03] --- FIN LECTURE DES FILTRES DSP", "non lue(s)");
}

void write_dsp_tab(ConfigApp &app) {
    CivPort *port = app.port.get();
    if (!port) {
        app.log(LogKind::Err, "Connexion série requise pour écrire les filtres DSP.");
        return;
    }
    DspJournal journal(app);
    app.log(LogKind::Info, "[CI-V 1A 03] --- DÉMARRAGE ÉCRITURE DES FILTRES DSP ---");
    const Tally t = write_dsp_filters(port, app.civ_address, app.dsp_filters, &journal.report);
    for (LogEntry &e : put_back_lines(t))
        app.log(e.kind, std::move(e.message));
    journal.close("[CI-V 1A 03] --- FIN ÉCRITURE DES FILTRES DSP", "non écrite(s)");
}

void reset_dsp_filters(ConfigApp &app) {
    // The set also holds the twin PBT shifts and the notch settings, so they return to their
    // defaults along with the banks. Nothing is sent to the radio here.
    app.dsp_filters = DspFilterSet{};
    app.log(LogKind::Info, "Filtres DSP réinitialisés aux valeurs d'usine.");
}

std::span<const FilterBankEditor> filter_bank_editors() {
    return kEditors;
}

int filter_slider_step(int max_hz) {
    return max_hz <= 3000 ? 50 : max_hz <= 5000 ? 100 : 1000;
}

std::string filter_width_text(uint32_t hz) {
    if (hz < 1000) return std::to_string(hz) + " Hz";
    char b[32];
    std::snprintf(b, sizeof b, "%.2f kHz", hz / 1000.0);
    return b;
}

// A row of the central panel; a transfer runs to its end before the row goes on.
void show_dsp_toolbar(ConfigApp &app) {
    // Only the read and the write depend on this; the profiles and the reset touch the tool's copy
    // alone and stay enabled.
    const bool enabled = civ_buttons_enabled(app);
    ImGui::AlignTextToFramePadding();
    label(kProfilesLabel, {Face::Strong});
    for (const DspProfile &p : kProfiles) {
        wrap_beside(button_width(p.face));
        if (button(p.face, ButtonLook().hint(p.tooltip))) apply_dsp_profile(app, p);
    }
    separator_in_row();
    toolbar_button(
        kRead,
        ButtonLook().hint("Interroge l'IC-7300 pour toutes les largeurs et formes de filtres").enabled_if(enabled),
        read_dsp_tab, app);
    toolbar_button(kWrite,
                   ButtonLook()
                       .hint("Transmet les réglages de filtrage DSP vers l'IC-7300")
                       .enabled_if(enabled)
                       .coloured(colour::warning),
                   write_dsp_tab, app);
    separator_in_row();
    toolbar_button(kReset, ButtonLook().hint("Restaure les réglages constructeur d'origine pour tous les modes"),
                   reset_dsp_filters, app);
}

void show_filter_bank(const FilterBankEditor &editor, DspFilterBank &bank, float width) {
    const std::string title = editor.title;
    // The three row names are the same in each editor; the title on the ID stack keeps their
    // sliders apart.
    ImGui::PushID(editor.title);
    begin_group_frame();
    const float inner = width - 2 * kFrameMargin;
    const float left = ImGui::GetCursorPosX();
    ImGui::Dummy(ImVec2(inner, 0.0f)); // every editor as wide as the column
    ImGui::AlignTextToFramePadding();
    label(editor.title, {Face::Strong, kDefaultTextSize, colour::heading});
    if (editor.shape) {
        ImGui::SameLine();
        ImGui::SetCursorPosX(left + inner - combo_width(kShapeComboWidth, filter_shape_choices));
        choice_combo("shape_" + title, kShapeComboWidth, bank.Shape, filter_shape_choices);
    }
    space(4.0f);
    if (begin_striped_grid(("grid_filter_" + title).c_str(), 3, kBankGrid, ImGuiTableFlags_NoHostExtendX)) {
        // The slider column takes what the name and the value leave of the frame.
        const TextStyle head{Face::Strong, kDefaultTextSize, colour::secondary};
        // The sample reserves two digits before the point, enough for the 15.00 kHz top of the FM
        // range, so the column keeps its width while a slider moves.
        const float value_w = text_width("00.00 kHz", {Face::Plain, 11.0f}) + 4.0f;
        const float name_w = text_width("FIL 3 (Étroit)", {Face::Strong}) + 4.0f;
        // With a name of 90, a value of 60 and three spacings of 12, an inner width of 500 leaves
        // 314 for the slider; one of 300 would leave 114 and gets the floor of 160.
        const float slider_w = std::max(160.0f, inner - name_w - value_w - 3 * kBankGrid.spacing_x);
        ImGui::TableSetupColumn("##name", ImGuiTableColumnFlags_WidthFixed, name_w);
        ImGui::TableSetupColumn("##slider", ImGuiTableColumnFlags_WidthFixed, slider_w);
        ImGui::TableSetupColumn("##value", ImGuiTableColumnFlags_WidthFixed, value_w);
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        label("Filtre", head);
        ImGui::TableNextColumn();
        label("Largeur de bande passante", head);
        ImGui::TableNextColumn();
        label("Valeur", head);
        const struct {
            const char *name;
            uint32_t DspFilterBank::*width;
        } rows[] = {{"FIL 1 (Large)", &DspFilterBank::FIL1_Hz},
                    {"FIL 2 (Moyen)", &DspFilterBank::FIL2_Hz},
                    {"FIL 3 (Étroit)", &DspFilterBank::FIL3_Hz}};
        SliderSpec spec{editor.min_hz, editor.max_hz, filter_slider_step(editor.max_hz), " Hz", nullptr,
                        slider_w,      true};
        for (const auto &row : rows) {
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::AlignTextToFramePadding();
            label(row.name, {Face::Strong});
            ImGui::TableNextColumn();
            // A width read from the radio outside the bank's range (the FM bank
            // is read on the SSB scale) widens the slider to it, so the slider
            // and the value column show the same value.
            SliderSpec shown = spec;
            // The cap keeps the cast within int: a huge uint32_t could turn negative and drag the
            // minimum down with it.
            const int width_hz = static_cast<int>(std::min<uint32_t>(bank.*row.width, 1'000'000));
            // For FM, a stored 3000 stretches 7000 to 15000 into 3000 to 15000; a width inside the
            // range leaves both bounds alone. The step stays that of the editor's own maximum.
            shown.min = std::min(shown.min, width_hz);
            shown.max = std::max(shown.max, width_hz);
            int_slider(row.name, bank.*row.width, shown);
            ImGui::TableNextColumn();
            ImGui::AlignTextToFramePadding();
            label(filter_width_text(bank.*row.width), {Face::Plain, 11.0f, colour::watch});
        }
        end_striped_grid();
    }
    end_group_frame();
    ImGui::PopID();
}

// Two columns aligned at the top: the bank editors on 0.65 of the width, a
// line, the twin PBT and notch panel.
void show_dsp_filter_banks(ConfigApp &app) {
    // Taken before the first group, while the whole width is still free; the right-hand panel
    // measures for itself what the left column and the line leave.
    const float avail = ImGui::GetContentRegionAvail().x;
    const float left_w = avail * 0.65f;
    ImGui::BeginGroup();
    bool first = true;
    for (const FilterBankEditor &e : kEditors) {
        if (!first) space(kEditorGap);
        first = false;
        show_filter_bank(e, app.dsp_filters.*e.bank, left_w);
    }
    ImGui::EndGroup();
    ImGui::SameLine();
    vertical_separator();
    ImGui::SameLine();
    ImGui::BeginGroup();
    show_pbt_notch_panel(app);
    ImGui::EndGroup();
}

} // namespace pentrel::ui
