/*
 * Draws three pages of RTTY decoder settings, each a three-column grid of caption, widget and
 * hint. A page opens its grid through one shared helper, returns at once when that fails, and
 * otherwise lets its widgets write straight into the record passed by the caller. No copy of the
 * settings is held here, so what a page shows is read again from the record at each draw.
 */
#include "ui/tab_messages/rtty_decoder_pages.hpp"

#include "ui/mod/tab_bodies.hpp"
#include "ui/tab_messages/messages_tab.hpp"

#include <imgui.h>

#include <string>

namespace pentrel::ui {
namespace {

constexpr Choice kMarks[] = {
    {1275, "1275 Hz (Militaire / Low)"}, {1615, "1615 Hz"}, {2125, "2125 Hz (Standard Amateur)"}};
constexpr Choice kShifts[] = {
    {170, "170 Hz (Standard Amateur)"}, {200, "200 Hz"}, {425, "425 Hz (Marine / Météo)"}, {850, "850 Hz (Large)"}};
constexpr Choice kTimeStamps[] = {{0, "Désactivé (OFF)"}, {1, "Heure Locale (Local)"}, {2, "Temps Universel (UTC)"}};
// Value 0 has no closed face here: it shows through the fallback text of kLogFormatChoices, while
// the open list takes both entries from kLogFormats.
constexpr Choice kLogFormatFaces[] = {{1, "Trame brute Baudot (.dat)"}};
constexpr Choice kLogFormats[] = {{0, "Texte brut (.txt)"}, {1, "Trame Baudot (.dat)"}};

// A true result must be matched by one end_striped_grid; on false the page leaves without that
// call.
bool begin_page(const char *id) {
    return begin_striped_grid(id, 3, kDecoderGrid);
}

// The closed face is built from the field itself, so a tone of 1500 Hz from a file shows as "1500
// Hz" though no entry has it. The combo works on an int64_t copy, stored back only when it reports
// a choice.
template <class Field> void hz_combo(const char *id, Field &field, std::span<const Choice> entries) {
    int64_t v = field;
    if (choice_combo(id, 140.0f, std::to_string(field) + " Hz", v, entries)) field = static_cast<Field>(v);
}

} // namespace

const ChoiceTexts kTimeStampChoices{kTimeStamps, "Temps Universel (UTC)"};
const ChoiceTexts kLogFormatChoices{kLogFormatFaces, "Texte brut (.txt)", kLogFormats};

// The space tone text is built before its row's combo runs. A new mark therefore counts in the
// same frame, a new shift or polarity from the next one.
void show_rtty_decoder_tones(RttyDecoderSettings &d) {
    if (!begin_page("rtty_tones")) return;
    setting_row(
        "Fréquence Mark :", [&] { hz_combo("rtty_mark", d.MarkHz, kMarks); },
        "2125 Hz est la norme internationale pour le trafic radioamateur HF.");
    // The shift row's third cell is the computed space tone, in the colour of values to watch.
    setting_row("Décalage Shift :", [&] { hz_combo("rtty_shift", d.ShiftHz, kShifts); },
                "Fréquence Space calculée : " + std::to_string(rtty_space_frequency(d)) + " Hz",
                {Face::Plain, 11.0f, colour::watch});
    // With mark 2125 and shift 170 the space tone is 2295 Hz, or 1955 Hz once this flag is set.
    setting_row(
        "Polarité de manipulation :",
        [&] { flag_checkbox("rtty_polarity", d.KeyingPolarityRev, "REVERSE (Inversée)", "NORMAL"); },
        "Inverse les tonalités Mark et Space");
    end_striped_grid();
}

void show_rtty_decoder_options(RttyDecoderSettings &d) {
    if (!begin_page("rtty_options")) return;
    setting_row(
        "Unshift On Space (USOS) :",
        [&] { flag_checkbox("rtty_usos", d.DecodeUsos, "ACTIVÉ (Recommandé)", "DÉSACTIVÉ"); },
        "Repasse automatiquement en mode lettres à la réception d'un espace.");
    setting_row(
        "Auto CR / LF :", [&] { flag_checkbox("rtty_crlf", d.AutoCrLf, "ACTIVÉ (Saut de ligne auto)", "DÉSACTIVÉ"); },
        "Insère un retour à la ligne automatique après 72 caractères.");
    setting_row(
        "Filtre Twin Peak (TPF) :",
        [&] { flag_checkbox("rtty_tpf", d.TwinPeakFilter, "EN SERVICE (TPF ON)", "ARRÊT"); },
        "Filtre DSP à double crête calé précisément sur Mark et Space pour éliminer le QRM.");
    end_striped_grid();
}

void show_rtty_decoder_log(RttyDecoderSettings &d) {
    if (!begin_page("rtty_log")) return;
    setting_row(
        "Horodatage (Time Stamp) :",
        [&] { choice_combo("rtty_time_stamp", 180.0f, d.TimeStampMode, kTimeStampChoices); },
        "Inscrit l'heure sur chaque ligne décodée à l'écran.");
    // Laid out by hand because the third cell holds a second widget, where setting_row takes a
    // hint text.
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::AlignTextToFramePadding();
    label("Enregistrement Journal SD :");
    ImGui::TableNextColumn();
    flag_checkbox("rtty_sd_log", d.SdLogging, "LOG ACTIF SUR CARTE SD", "ARRÊT");
    ImGui::TableNextColumn();
    ImGui::AlignTextToFramePadding();
    label("Format :");
    ImGui::SameLine();
    choice_combo("rtty_log_format", 150.0f, d.LogFormat, kLogFormatChoices);
    end_striped_grid();
}

} // namespace pentrel::ui
