// The seventeen pages as tables of cells, drawn by one page drawer: a row is
// its cells left to right, up to the end-of-row mark.
#include "ui/app/actions.hpp"
#include "ui/app/screens.hpp"
#include "ui/tab_setmode/setmode_tab.hpp"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <variant>

namespace pentrel::ui {

namespace setmode_choices {
namespace {
// Where a selector has two tables, the faces are the texts shown for the current value and the
// list holds the entries on offer. Both are keyed by the same field value, so a number must mean
// the same thing in the two tables of a pair.
constexpr Choice kTbwFaces[] = {
    {0, "WIDE (Large : 100 - 2900 Hz)"}, {1, "MID (Moyen : 300 - 2700 Hz)"}, {2, "NAR (Étroit : 500 - 2500 Hz)"}};
constexpr Choice kTbwList[] = {{0, "WIDE (100 - 2900 Hz)"}, {1, "MID (300 - 2700 Hz)"}, {2, "NAR (500 - 2500 Hz)"}};
constexpr Choice kUsbLine[] = {{0, "OFF"}, {1, "DTR"}, {2, "RTS"}};
constexpr Choice kBreakIn[] = {{0, "OFF"}, {1, "SEMI Break-In"}, {2, "FULL Break-In (QSK Réel)"}};
constexpr Choice kPreamp[] = {
    {0, "OFF (Direct)"}, {1, "P.AMP 1 (Gain moyen HF)"}, {2, "P.AMP 2 (Gain élevé 50/70 MHz)"}};
// The key is the attenuation in dB, not a position in the list: the third entry is stored as 12,
// not 2. Reordering the entries is harmless, renumbering them changes what the field holds.
constexpr Choice kAttenuator[] = {{0, "OFF (0 dB)"}, {6, "6 dB"}, {12, "12 dB"}, {18, "18 dB"}};
constexpr Choice kAutoRepeaterFaces[] = {
    {0, "Désactivé (OFF)"}, {1, "ON-1 (DUP- automatique)"}, {2, "ON-2 (DUP- et DUP+ automatiques)"}};
constexpr Choice kAutoRepeaterList[] = {
    {0, "Désactivé (OFF)"}, {1, "ON-1 (DUP- automatique)"}, {2, "ON-2 (DUP- / DUP+ automatiques)"}};
constexpr Choice kDialAutoTs[] = {
    {0, "Désactivé (OFF)"}, {1, "Sensibilité Faible (LOW)"}, {2, "Sensibilité Forte (HIGH)"}};
// Keyed by the delay in minutes, with 0 for off, so the field reads 15, 30 or 60 directly.
constexpr Choice kScreenSaver[] = {{0, "Désactivé (OFF)"}, {15, "15 minutes"}, {30, "30 minutes"}, {60, "60 minutes"}};
// Shared by the UP and DN selectors of the microphone page. The disabled action is 13 while 0 is
// VFO tuning, so a zeroed field still means an action.
constexpr Choice kMicKeyActions[] = {
    {0, "Fréquence VFO (UP/DOWN)"},
    {1, "Canaux Mémoires (CH+/CH-)"},
    {2, "Émettre Voice T1"},
    {3, "Émettre Voice T2"},
    {4, "Émettre Voice T3"},
    {5, "Émettre Voice T4"},
    {6, "Émettre CW M1"},
    {7, "Émettre CW M2"},
    {8, "Émettre CW M3"},
    {9, "Émettre CW M4"},
    {10, "Accord AutoTune CW"},
    {11, "Quick Split (Écart instantané)"},
    {12, "Tonalité 1750 Hz (Relais)"},
    {13, "Désactivé (Aucune action)"},
};
// Value 1 has no entry here because its face is the fallback text of mic_speed; the list below
// does offer it.
constexpr Choice kMicSpeedFaces[] = {{0, "Lent (SLOW)"}, {2, "Rapide (FAST)"}};
constexpr Choice kMicSpeedList[] = {{0, "Lent (SLOW)"}, {1, "Moyen (MID)"}, {2, "Rapide (FAST)"}};
// Only 1 has a face of its own. Value 0 takes the fallback of vox_button, whose wording is longer
// than the list entry for 0.
constexpr Choice kVoxButtonFaces[] = {{1, "Ouvrir Menu Réglages VOX/BK-IN"}};
constexpr Choice kVoxButtonList[] = {{0, "Bascule ON/OFF directe"}, {1, "Ouvrir Menu Réglages"}};
constexpr Choice kMultiDialFaces[] = {{0, "Standard (Menu contextuel)"},
                                      {1, "Puissance RF Power directe"},
                                      {2, "Gain Micro direct"},
                                      {3, "Tonalité CW Pitch"},
                                      {4, "Niveau Compresseur COMP"},
                                      {5, "Niveau Monitor"},
                                      {6, "Gain Drive RF"}};
constexpr Choice kMultiDialList[] = {
    {0, "Standard (Menu contextuel)"}, {1, "Puissance RF Power"}, {2, "Gain Micro"},   {3, "Tonalité CW Pitch"},
    {4, "Niveau Compresseur COMP"},    {5, "Niveau Monitor"},     {6, "Gain Drive RF"}};
// Value 2 is left to the fallback of rec_mode, while the list carries it as a normal entry.
constexpr Choice kRecModeFaces[] = {{0, "Émission & Réception (TX & RX)"}, {1, "Réception uniquement (RX Only)"}};
constexpr Choice kRecModeList[] = {
    {0, "Émission & Réception (TX & RX)"}, {1, "Réception uniquement (RX Only)"}, {2, "Émission uniquement (TX Only)"}};
constexpr Choice kRxConditionFaces[] = {{1, "Sur ouverture Squelch (Squelch Auto)"}};
constexpr Choice kRxConditionList[] = {{0, "En continu (Always)"}, {1, "Sur ouverture Squelch (Squelch Auto)"}};
} // namespace

// The second member is the face for a value missing from the first table. A third member is given
// where the list is worded differently or has more entries than the faces; the two-member
// selectors have one table for both uses.
const ChoiceTexts tbw{kTbwFaces, "MID", kTbwList};
const ChoiceTexts usb_line{kUsbLine, "OFF"};
// The fallback need not be the face of 0: an unexpected 7 shows as SEMI here, whereas in preamp
// the same 7 shows as OFF.
const ChoiceTexts break_in{kBreakIn, "SEMI"};
const ChoiceTexts preamp{kPreamp, "OFF"};
const ChoiceTexts attenuator{kAttenuator, "OFF"};
const ChoiceTexts auto_repeater{kAutoRepeaterFaces, "OFF", kAutoRepeaterList};
// Here too an unknown value is shown as LOW, not as the OFF that 0 stands for.
const ChoiceTexts dial_auto_ts{kDialAutoTs, "LOW"};
const ChoiceTexts screen_saver{kScreenSaver, "OFF"};
// Values outside the tables, which every writer maps to 0, show the face of 0.
const ChoiceTexts mic_key_action{kMicKeyActions, kMicKeyActions[0].text};
// With 0 and 2 in the face table, 1 shows the fallback "Moyen (MID)", and so does a value outside
// 0 to 2.
const ChoiceTexts mic_speed{kMicSpeedFaces, "Moyen (MID)", kMicSpeedList};
const ChoiceTexts vox_button{kVoxButtonFaces, "Bascule Marche/Arrêt (Toggle ON/OFF)", kVoxButtonList};
const ChoiceTexts multi_dial{kMultiDialFaces, kMultiDialFaces[0].text, kMultiDialList};
const ChoiceTexts rec_mode{kRecModeFaces, "Émission uniquement (TX Only)", kRecModeList};
// The face table holds 1 alone, so 0 and unknown values both read as continuous recording.
const ChoiceTexts rx_condition{kRxConditionFaces, "En continu (Always)", kRxConditionList};

} // namespace setmode_choices

// Gives other code the wording the selector uses, as a string of its own. For example 11 gives
// "Quick Split (Écart instantané)", and 14 falls outside the table and gives the text of 0.
std::string mic_key_action_names(int64_t value) {
    return std::string(choice_face(setmode_choices::mic_key_action, value));
}
// Value 1 finds its entry; 0 and other values come out as the toggle text held as the fallback.
std::string vox_button_label(int64_t value) {
    return std::string(choice_face(setmode_choices::vox_button, value));
}
// Value 1 names the squelch condition, other values give the continuous one.
std::string rx_condition_label(int64_t value) {
    return std::string(choice_face(setmode_choices::rx_condition, value));
}

// Rounds to a whole number, halves away from zero, and adds the plus sign that std::to_string
// leaves out. So 3 gives "+3 dB", -2.5 gives "-3 dB", and both 0 and -0.4 give "+0 dB", because
// the sign is chosen after rounding.
std::string format_db_value(double value) {
    const long v = std::lround(value);
    return (v >= 0 ? "+" : "") + std::to_string(v) + " dB";
}

namespace {

namespace ch = setmode_choices;

// The kind decides which members of a Cell draw_cell reads. A new kind needs a builder in Cells
// and a case in draw_cell; EndRow is consumed by draw_page and takes no column.
enum class CellKind : uint8_t {
    Label,     // plain label
    Hint,      // explanation in the last column
    Slider,    // slider over the field
    SubSlider, // label and slider side by side in one cell
    Check,     // check box whose text follows the field
    Choice,    // selector
    KiloHertz, // drag box in whole kHz over a field in Hz
    Baud,      // the radio's CI-V speed
    Separator, // vertical line between two items of a row
    EndRow,
};

// Which member of the record a cell edits, without tying the cell to one integer width. The
// monostate comes first so that a default Field means no field, as labels, hints and marks have. A
// member of another type has to be added here before a slider or selector can use it.
template <class Rec>
using Field = std::variant<std::monostate, int8_t Rec::*, uint8_t Rec::*, uint16_t Rec::*, uint32_t Rec::*>;

// An aggregate that the builders fill by position, so moving a member means changing them too. The
// texts and the id are not owned: they must outlive the cell, which the string literals in the
// tables below do.
template <class Rec> struct Cell {
    CellKind kind;
    std::string_view text{};     // label, hint, sub-row label, text of a ticked box
    std::string_view off_text{}; // text of an unticked box
    const char *id = "";         // widget id: the field's name
    Field<Rec> field{};
    SliderSpec slider{};
    const ChoiceTexts *choices = nullptr;
    float width = 0;
};

// Builders of the cells of a record's pages.
template <class Rec> struct Cells {
    using C = Cell<Rec>;
    // Cells without a field leave the remaining members at their defaults, so get would give 0 for
    // them and set would do nothing.
    static C label(std::string_view t) { return {CellKind::Label, t}; }
    static C hint(std::string_view t) { return {CellKind::Hint, t}; }
    static C end() { return {CellKind::EndRow}; }
    static C separator() { return {CellKind::Separator}; }
    // T is deduced from the member pointer, which then selects the matching alternative of Field.
    // The tables therefore never name the width of a field.
    template <class T> static C slider(const char *id, T Rec::*f, SliderSpec s) {
        return {CellKind::Slider, {}, {}, id, f, s};
    }
    // The label goes in the text member and shares the slider's cell, which lets a row hold a
    // check box and its level without a further column.
    template <class T> static C sub(std::string_view label, const char *id, T Rec::*f, SliderSpec s) {
        return {CellKind::SubSlider, label, {}, id, f, s};
    }
    // Takes a uint8_t member alone, matching the one alternative that draw_cell looks for under
    // Check.
    static C check(const char *id, uint8_t Rec::*f, std::string_view on, std::string_view off) {
        return {CellKind::Check, on, off, id, f};
    }
    // Keeps the address of the ChoiceTexts, so it must be given one that lives as long as the
    // cell, such as those in setmode_choices, and not a temporary.
    template <class T> static C choice(const char *id, T Rec::*f, float width, const ChoiceTexts &c) {
        return {CellKind::Choice, {}, {}, id, f, {}, &c, width};
    }
    // Fixed to uint32_t members, since khz_field edits the record's value through a uint32_t
    // reference.
    static C khz(const char *id, uint32_t Rec::*f) { return {CellKind::KiloHertz, {}, {}, id, f}; }
    static C baud(const char *id, uint32_t Rec::*f) { return {CellKind::Baud, {}, {}, id, f}; }
};

// Widens whichever member the cell points at to int64_t, which holds the full range of the four
// field types, signed or not. This gives sliders and selectors one type to work on.
template <class Rec> int64_t get(const Field<Rec> &f, const Rec &r) {
    return std::visit(
        [&](auto m) -> int64_t {
            // Must be decided at compile time: r.*m does not compile when m is a monostate.
            if constexpr (std::is_same_v<decltype(m), std::monostate>)
                return 0;
            else
                return r.*m;
        },
        f);
}

// The counterpart of get. The value is narrowed to the member's type without a range check, so the
// slider limits and choice numbers in the tables must fit the member: 300 sent to a uint8_t would
// be stored as 44.
template <class Rec> void set(const Field<Rec> &f, Rec &r, int64_t v) {
    std::visit(
        [&](auto m) {
            // For a member pointer, decltype(r.*m) is a reference type, so the reference is
            // removed to get the plain integer type to cast to. An empty field is left alone.
            if constexpr (!std::is_same_v<decltype(m), std::monostate>)
                r.*m = static_cast<std::remove_reference_t<decltype(r.*m)>>(v);
        },
        f);
}

const TextStyle kHint{Face::Plain, 11.0f, colour::secondary};

// Whole kHz, 10 per point of drag, 0 to 9999; the field changes only on the
// frame the box does, so an offset that is no whole kHz survives until edited.
bool khz_field(const char *id, uint32_t &hz) {
    // Division drops the part below 1 kHz and the cap keeps the box within its range: 600500 Hz
    // shows as 600 kHz and 12000000 Hz as 9999 kHz. This is a working copy; hz itself is not
    // touched here.
    int khz = static_cast<int>(std::min<uint32_t>(hz / 1000, 9999));
    ImGui::SetNextItemWidth(110.0f);
    // ImGui does not display what follows "##" but still uses it for the widget's identity, so the
    // box has no visible label of its own.
    const std::string hidden = std::string("##") + id;
    // AlwaysClamp applies the limits to typed numbers as well as to dragging.
    const bool changed = ImGui::DragInt(hidden.c_str(), &khz, 10.0f, 0, 9999, "%d kHz", ImGuiSliderFlags_AlwaysClamp);
    note_item(id);
    note_item(std::to_string(khz) + " kHz");
    // A click that does not drag opens the typing of a number.
    const ImGuiIO &io = ImGui::GetIO();
    // ImGui keeps the furthest drag distance squared, so the threshold is squared as well: with a
    // threshold of 6, a movement of 5 compares 25 with 36 and counts as a click. The -1 below
    // sends the focus back to the item just drawn, so no other item may be put between the box and
    // this test.
    const float threshold = io.MouseDragThreshold;
    if (ImGui::IsItemDeactivated() && io.MouseReleased[0] && io.MouseDragMaxDistanceSqr[0] < threshold * threshold)
        ImGui::SetKeyboardFocusHere(-1);
    // Clamping before the cast keeps a negative number from turning into a huge unsigned one. The
    // largest result, 9999 * 1000 = 9999000, fits easily in 32 bits.
    if (changed) hz = static_cast<uint32_t>(std::clamp(khz, 0, 9999)) * 1000u;
    return changed;
}

// Draws one cell in the place draw_page has chosen and writes an edit straight into the record.
// Sliders and selectors work on a copy through get and set; the check, kHz and baud widgets are
// handed the member itself.
template <class Rec> void draw_cell(const Cell<Rec> &c, Rec &r) {
    switch (c.kind) {
    case CellKind::Label:
        ImGui::AlignTextToFramePadding();
        label(c.text);
        break;
    case CellKind::Hint:
        ImGui::AlignTextToFramePadding();
        label(c.text, kHint);
        break;
    case CellKind::SubSlider:
        // Lowers the text to the line of the framed widgets beside it, which would otherwise sit
        // lower than the label.
        ImGui::AlignTextToFramePadding();
        label(c.text);
        ImGui::SameLine();
        // After its label, a SubSlider is an ordinary slider on the same line, so the two cases
        // share the code below.
        [[fallthrough]];
    case CellKind::Slider: {
        int64_t v = get(c.field, r);
        // The field is stored only when the slider reports a change. A value outside the slider's
        // limits is thus not rewritten merely by being shown.
        if (int_slider(c.id, v, c.slider)) set(c.field, r, v);
        break;
    }
    case CellKind::Check:
        // The expression r.**m first takes the member pointer out of the variant, then applies it
        // to the record. A field of another type would draw nothing.
        if (auto m = std::get_if<uint8_t Rec::*>(&c.field)) flag_checkbox(c.id, r.**m, c.text, c.off_text);
        break;
    case CellKind::Choice: {
        int64_t v = get(c.field, r);
        // The choices pointer is dereferenced without a test: a Choice cell must come from
        // Cells::choice, the builder that sets it.
        if (choice_combo(c.id, c.width, v, *c.choices)) set(c.field, r, v);
        break;
    }
    case CellKind::KiloHertz:
        if (auto m = std::get_if<uint32_t Rec::*>(&c.field)) khz_field(c.id, r.**m);
        break;
    case CellKind::Baud:
        if (auto m = std::get_if<uint32_t Rec::*>(&c.field)) speed_combo(c.id, 120.0f, r.**m);
        break;
    case CellKind::Separator: vertical_separator(); break;
    // draw_page skips the end marks before drawing, so this case just completes the switch.
    case CellKind::EndRow: break;
    }
}

// Fills the grid its section opened, one table row per row of cells, or
// draws the cells side by side in the section's row.
template <class Rec> void draw_page(std::span<const Cell<Rec>> cells, Rec &r, bool grid) {
    // The table row is opened by its first cell, not by the mark that ends the previous row. A
    // trailing end mark therefore adds no empty row, and neither would two marks in succession.
    bool row_open = false;
    for (size_t i = 0; i < cells.size(); ++i) {
        const Cell<Rec> &c = cells[i];
        // Without a grid the mark has no visible effect, since the next cell is still placed on
        // the same line.
        if (c.kind == CellKind::EndRow) {
            row_open = false;
            continue;
        }
        if (grid) {
            // TableNextRow leaves the table before its first column, so TableNextColumn must
            // follow for the first cell too.
            if (!row_open) ImGui::TableNextRow();
            ImGui::TableNextColumn();
        } else if (i > 0) {
            // The first cell stays where the caller left the cursor; the later ones join its line.
            ImGui::SameLine();
        }
        row_open = true;
        // The cell's index separates the widgets of one page, even if two cells used the same id.
        // Pages share these indices, so the caller adds an id for the section.
        ImGui::PushID(static_cast<int>(i));
        draw_cell(c, r);
        ImGui::PopID();
    }
}

// Gives the number of columns to open the table with, which is the length of the longest row. In
// kVoxBreakIn the rows have 3, 4 and 3 cells, so the result is 4. An empty table gives 0.
template <class Rec> int columns_of(std::span<const Cell<Rec>> cells) {
    int most = 0, n = 0;
    for (const Cell<Rec> &c : cells) {
        // The end mark resets the count and is not counted itself. A last row without a mark still
        // enters the maximum, as the test runs after each cell.
        n = c.kind == CellKind::EndRow ? 0 : n + 1;
        most = std::max(most, n);
    }
    return most;
}

using A = AdvancedSettings;
using K = KeyAssignments;
using R = SdRecorderSettings;
using CA = Cells<A>;
using CK = Cells<K>;
using CR = Cells<R>;

// Eleven positions, from "-5 dB" to "+5 dB". The suffix is empty because format_db_value writes
// the unit. The members used with it must be signed: in an unsigned 8-bit field, -3 would be kept
// as 253.
constexpr SliderSpec kTone{-5, 5, 1, {}, format_db_value};
constexpr SliderSpec kPercent{0, 100, 1, " %"};

// Two label and slider pairs per row give four columns. Here as in the tables below, the id
// repeats the member's name, and a pair that disagreed would still compile.
const Cell<A> kTxTone[] = {
    CA::label("SSB TX Bass :"),
    CA::slider("SSB_TX_Bass", &A::SSB_TX_Bass, kTone),
    CA::label("SSB TX Treble :"),
    CA::slider("SSB_TX_Treble", &A::SSB_TX_Treble, kTone),
    CA::end(),
    CA::label("AM TX Bass :"),
    CA::slider("AM_TX_Bass", &A::AM_TX_Bass, kTone),
    CA::label("AM TX Treble :"),
    CA::slider("AM_TX_Treble", &A::AM_TX_Treble, kTone),
    CA::end(),
    CA::label("FM TX Bass :"),
    CA::slider("FM_TX_Bass", &A::FM_TX_Bass, kTone),
    CA::label("FM TX Treble :"),
    CA::slider("FM_TX_Treble", &A::FM_TX_Treble, kTone),
    CA::end(),
};

// Four rows of tone pairs and one of other settings share the four columns. The pitch reaches 900,
// so its member needs more than 8 bits.
const Cell<A> kRxTone[] = {
    CA::label("SSB RX Bass :"),
    CA::slider("SSB_RX_Bass", &A::SSB_RX_Bass, kTone),
    CA::label("SSB RX Treble :"),
    CA::slider("SSB_RX_Treble", &A::SSB_RX_Treble, kTone),
    CA::end(),
    CA::label("AM RX Bass :"),
    CA::slider("AM_RX_Bass", &A::AM_RX_Bass, kTone),
    CA::label("AM RX Treble :"),
    CA::slider("AM_RX_Treble", &A::AM_RX_Treble, kTone),
    CA::end(),
    CA::label("FM RX Bass :"),
    CA::slider("FM_RX_Bass", &A::FM_RX_Bass, kTone),
    CA::label("FM RX Treble :"),
    CA::slider("FM_RX_Treble", &A::FM_RX_Treble, kTone),
    CA::end(),
    CA::label("RTTY RX Bass :"),
    CA::slider("RTTY_RX_Bass", &A::RTTY_RX_Bass, kTone),
    CA::label("RTTY RX Treble :"),
    CA::slider("RTTY_RX_Treble", &A::RTTY_RX_Treble, kTone),
    CA::end(),
    CA::label("CW RX Pitch / Tonalité :"),
    CA::slider("CW_Pitch_Hz", &A::CW_Pitch_Hz, {300, 900, 5, " Hz"}),
    CA::label("Bips de confirmation :"),
    CA::slider("Beep_Level", &A::Beep_Level, kPercent),
    CA::end(),
};

// A single line with no end mark, drawn by row_page outside a grid; its entry in kSections must
// therefore keep the grid flag false.
const Cell<A> kTbw[] = {
    CA::label("Sélection TBW active :"),
    CA::choice("TBW_Selected", &A::TBW_Selected, 220, ch::tbw),
};

// Three columns: name, widget, explanation. The unlink, echo and transceive fields are flags with
// their own pair of texts, while the three line selectors share ch::usb_line, so a change to that
// table reaches them together.
const Cell<A> kUsbPort[] = {
    CA::label("Niveau Sortie USB AF Output :"),
    CA::slider("USB_AF_Out_Level", &A::USB_AF_Out_Level, kPercent),
    CA::hint("Niveau d'écoute USB vers PC"),
    CA::end(),
    CA::label("Niveau Entrée USB MOD Level :"),
    CA::slider("USB_MOD_Level", &A::USB_MOD_Level, kPercent),
    CA::hint("Gain d'injection audio numérique vers TX"),
    CA::end(),
    CA::label("Ligne USB SEND :"),
    CA::choice("USB_Send", &A::USB_Send, 100, ch::usb_line),
    CA::hint("Signal de commutation PTT via port série virtuel"),
    CA::end(),
    CA::label("Ligne USB Keying CW :"),
    CA::choice("USB_Keying_CW", &A::USB_Keying_CW, 100, ch::usb_line),
    CA::hint("Ligne de manipulation CW directe"),
    CA::end(),
    CA::label("Ligne USB Keying RTTY :"),
    CA::choice("USB_Keying_RTTY", &A::USB_Keying_RTTY, 100, ch::usb_line),
    CA::hint("Ligne de manipulation FSK RTTY"),
    CA::end(),
    CA::label("CI-V Port Découplé (Unlink) :"),
    CA::check("CIV_USB_Port_Unlink", &A::CIV_USB_Port_Unlink, "DÉCOUPLÉ (Unlink from REMOTE - 115200 bps)",
              "LIÉ (Link to REMOTE)"),
    CA::hint("Recommandé: Découplé pour débit rapide sur USB"),
    CA::end(),
    CA::label("CI-V USB Echo Back :"),
    CA::check("CIV_USB_Echo_Back", &A::CIV_USB_Echo_Back, "ACTIVÉ", "DÉSACTIVÉ"),
    CA::hint("Renvoi des trames TX sur le flux RX USB"),
    CA::end(),
    CA::label("CI-V Transceive :"),
    CA::check("CIV_Transceive", &A::CIV_Transceive, "ACTIVÉ (Émet trames spontanées)", "DÉSACTIVÉ"),
    CA::hint("Recommandé: ON pour synchronisation temps réel"),
    CA::end(),
    CA::label("Débit CI-V Baud Rate :"),
    CA::baud("CIV_Baud_Rate", &A::CIV_Baud_Rate),
    CA::hint("19200 bps par défaut"),
    CA::end(),
};

// Laid out two source lines to a table row, but it is the end marks that make the rows: two rows
// of three cells.
const Cell<A> kAccSocket[] = {
    CA::label("Niveau Sortie ACC AF Output :"),       CA::slider("ACC_AF_Out_Level", &A::ACC_AF_Out_Level, kPercent),
    CA::hint("Signal AF envoyé sur broche ACC"),      CA::end(),
    CA::label("Niveau Entrée ACC MOD Level :"),       CA::slider("ACC_MOD_Level", &A::ACC_MOD_Level, kPercent),
    CA::hint("Sensibilité de modulation broche ACC"), CA::end(),
};

// Where a function has both a switch and a level, the level is a sub cell in the third column, the
// place other rows use for the hint. The page thus stays at three columns.
const Cell<A> kTxPower[] = {
    CA::label("Puissance RF Power :"),
    CA::slider("RF_Power", &A::RF_Power, kPercent),
    CA::hint("0% = ~2W, 100% = 100W"),
    CA::end(),
    CA::label("Gain Microphone :"),
    CA::slider("Mic_Gain", &A::Mic_Gain, kPercent),
    CA::hint("Ajustement de l'ALC"),
    CA::end(),
    CA::label("Compresseur de Parole :"),
    CA::check("Compressor_On", &A::Compressor_On, "EN SERVICE", "ARRÊT"),
    CA::sub("Niveau COMP :", "Compressor_Level", &A::Compressor_Level, {0, 10, 1, {}}),
    CA::end(),
    CA::label("Gain Drive :"),
    CA::slider("Drive_Gain", &A::Drive_Gain, kPercent),
    CA::hint("Niveau d'attaque des étages préamplificateurs RF"),
    CA::end(),
    CA::label("Retour Monitor :"),
    CA::check("Monitor_On", &A::Monitor_On, "ON", "OFF"),
    CA::sub("Niveau :", "Monitor_Level", &A::Monitor_Level, kPercent),
    CA::end(),
};

// The second row sets the width of four columns; the other two leave the last one empty. The
// delays run to 2000 and 1000 ms, so their members must be wider than 8 bits.
const Cell<A> kVoxBreakIn[] = {
    CA::label("VOX :"),
    CA::check("VOX_On", &A::VOX_On, "ACTIVÉ", "DÉSACTIVÉ"),
    CA::sub("Gain :", "VOX_Gain", &A::VOX_Gain, kPercent),
    CA::end(),
    CA::label("Délai VOX Delay :"),
    CA::slider("VOX_Delay_ms", &A::VOX_Delay_ms, {0, 2000, 50, " ms"}),
    CA::label("Anti-VOX :"),
    CA::slider("Anti_VOX", &A::Anti_VOX, kPercent),
    CA::end(),
    CA::label("Break-In CW :"),
    CA::choice("CW_Break_In", &A::CW_Break_In, 160, ch::break_in),
    CA::sub("Délai Semi :", "CW_Break_In_Delay_ms", &A::CW_Break_In_Delay_ms, {0, 1000, 20, " ms"}),
    CA::end(),
};

// Depth and width start at 1, so their sliders cannot set 0; the noise blanker is turned off by
// its check box. The last row has two sub cells and no widget of its own beside the label.
const Cell<A> kNrNb[] = {
    CA::label("Noise Reduction (NR) :"),
    CA::check("NR_On", &A::NR_On, "EN SERVICE", "ARRÊT"),
    CA::sub("Niveau NR (0-15) :", "NR_Level", &A::NR_Level, {0, 15, 1, {}}),
    CA::end(),
    CA::label("Noise Blanker (NB) :"),
    CA::check("NB_On", &A::NB_On, "EN SERVICE", "ARRÊT"),
    CA::sub("Niveau NB :", "NB_Level", &A::NB_Level, kPercent),
    CA::end(),
    CA::label("NB Depth / Width :"),
    CA::sub("Depth :", "NB_Depth", &A::NB_Depth, {1, 10, 1, {}}),
    CA::sub("Width :", "NB_Width", &A::NB_Width, {1, 100, 1, {}}),
    CA::end(),
};

// Five cells on one line, again without an end mark. The separator is an ordinary cell, so in a
// grid it would take up a column.
const Cell<A> kFrontEnd[] = {
    CA::label("Préamplificateur RF :"),
    CA::choice("Preamp", &A::Preamp, 180, ch::preamp),
    CA::separator(),
    CA::label("Atténuateur ATT :"),
    CA::choice("Attenuator_dB", &A::Attenuator_dB, 110, ch::attenuator),
};

// The offsets are held in Hz and edited in kHz: choosing 100 in the box stores 100000.
const Cell<A> kRepeater[] = {
    CA::label("Décalage Répéteur 28 MHz (10m) :"),
    CA::khz("FM_Repeater_Offset_28M_Hz", &A::FM_Repeater_Offset_28M_Hz),
    CA::hint("Standard 10m : 100 kHz"),
    CA::end(),
    CA::label("Décalage Répéteur 50 MHz (6m) :"),
    CA::khz("FM_Repeater_Offset_50M_Hz", &A::FM_Repeater_Offset_50M_Hz),
    CA::hint("Standard 6m : 500 kHz (ou 1000 kHz)"),
    CA::end(),
    CA::label("Auto-Repeater FM :"),
    CA::choice("Auto_Repeater", &A::Auto_Repeater, 220, ch::auto_repeater),
    CA::hint("Active automatiquement le shift selon la portion de bande"),
    CA::end(),
};

// Three independent flags: ticking one changes its own field and leaves the other two as they are.
const Cell<A> kSplit[] = {
    CA::label("Mode Split VFO (0F 00/01) :"),
    CA::check("Split_Mode", &A::Split_Mode, "EN SERVICE (Split VFO Actif)", "ARRÊT"),
    CA::hint("Active l'émission sur le VFO B et la réception sur VFO A"),
    CA::end(),
    CA::label("Quick Split :"),
    CA::check("Quick_Split", &A::Quick_Split, "ACTIVÉ (Appui long [SPLIT] égalise VFO)", "DÉSACTIVÉ"),
    CA::hint("Copie instantanément VFO A vers VFO B lors du Split"),
    CA::end(),
    CA::label("Split Lock :"),
    CA::check("Split_Lock", &A::Split_Lock, "VERROUILLÉ (Molette VFO A bloquée en TX)", "LIBRE"),
    CA::hint("Empêche le décalage accidentel de la fréquence RX en pileup"),
    CA::end(),
};

// Two flags and a selector. The selector can store 0, 1 or 2, with 0 for off, unlike the flags
// beside it.
const Cell<A> kTunerDial[] = {
    CA::label("Tuner Auto Start :"),
    CA::check("Tuner_Auto_Start", &A::Tuner_Auto_Start, "ACTIVÉ (Accord automatique si SWR > 3:1)", "DÉSACTIVÉ"),
    CA::hint("Déclenche un accord dès que le TOS est excessif en émission"),
    CA::end(),
    CA::label("PTT Tune :"),
    CA::check("PTT_Tune", &A::PTT_Tune, "ACTIVÉ (Accord au 1er appui PTT)", "DÉSACTIVÉ"),
    CA::hint("Lance l'accord ATU dès le passage en TX"),
    CA::end(),
    CA::label("Pas Dynamique Molette (Auto TS) :"),
    CA::choice("Dial_Auto_TS", &A::Dial_Auto_TS, 180, ch::dial_auto_ts),
    CA::hint("Augmente automatiquement le pas lors des rotations rapides"),
    CA::end(),
};

// The screen saver field receives the minutes themselves, so picking the third entry stores 30.
const Cell<A> kDisplay[] = {
    CA::label("Luminosité Écran LCD :"),
    CA::slider("LCD_Backlight", &A::LCD_Backlight, kPercent),
    CA::hint("Rétro-éclairage de la dalle tactile"),
    CA::end(),
    CA::label("Maintien des Crêtes (Meter Peak Hold) :"),
    CA::check("Meter_Peak_Hold", &A::Meter_Peak_Hold, "ACTIVÉ (0.5s hold)", "DÉSACTIVÉ"),
    CA::hint("Affichage crête sur le S-mètre et PO/SWR/ALC"),
    CA::end(),
    CA::label("Économiseur d'écran Screen Saver :"),
    CA::choice("Screen_Saver_min", &A::Screen_Saver_min, 140, ch::screen_saver),
    CA::hint("Extinction automatique de l'affichage en veille"),
    CA::end(),
};

// Both keys use the same table of actions but separate members, so they may be given the same
// action.
const Cell<K> kMicKeys[] = {
    CK::label("Action Touche [UP] :"),
    CK::choice("MicUpKey", &K::MicUpKey, 220, ch::mic_key_action),
    CK::hint("Action assignée au bouton montant du microphone"),
    CK::end(),
    CK::label("Action Touche [DN] :"),
    CK::choice("MicDownKey", &K::MicDownKey, 220, ch::mic_key_action),
    CK::hint("Action assignée au bouton descendant du microphone"),
    CK::end(),
    CK::label("Vitesse de balayage Micro :"),
    CK::choice("MicSpeed", &K::MicSpeed, 140, ch::mic_speed),
    CK::hint("Vitesse d'incrémentation lors du maintien de la touche"),
    CK::end(),
};

// This table edits KeyAssignments, like the one above. A member of another record would not
// compile here, because the record type is part of the member pointer.
const Cell<K> kKeySettings[] = {
    CK::label("Bouton [VOX / BK-IN] :"),
    CK::choice("VoxBehavior", &K::VoxBehavior, 220, ch::vox_button),
    CK::hint("Comportement lors de l'appui sur le bouton physique VOX/BK-IN"),
    CK::end(),
    CK::label("Touche [AUTOTUNE] :"),
    CK::check("AutoTuneEnabled", &K::AutoTuneEnabled, "ACTIVÉE (Accord CW instantané)", "DÉSACTIVÉE"),
    CK::hint("Permet l'accord automatique de battement nul en CW"),
    CK::end(),
    CK::label("Rôle Molette [MULTI] :"),
    CK::choice("MultiDialRole", &K::MultiDialRole, 220, ch::multi_dial),
    CK::hint("Fonction directe sans passer par l'écran tactile"),
    CK::end(),
    CK::label("Bouton [TUNER] Bypass :"),
    CK::check("TunerLongPushBypass", &K::TunerLongPushBypass, "ACTIVÉ (Pression longue = Bypass)", "DÉSACTIVÉ"),
    CK::hint("Court-circuite le tuner interne lors d'un appui prolongé"),
    CK::end(),
};

// The two selectors have face tables that lack a value on offer, so the text for TX only, or for
// continuous recording, comes from the fallback.
const Cell<R> kRecMode[] = {
    CR::label("Mode d'Enregistrement (REC Mode) :"),
    CR::choice("RecMode", &R::RecMode, 220, ch::rec_mode),
    CR::hint("Sélection des voies audio à capturer sur la carte SD"),
    CR::end(),
    CR::label("Condition d'enregistrement RX :"),
    CR::choice("RxCondition", &R::RxCondition, 220, ch::rx_condition),
    CR::hint("Évite d'enregistrer le souffle permanent entre les transmissions"),
    CR::end(),
    CR::label("Enregistrement Auto sur PTT :"),
    CR::check("PttAutoRec", &R::PttAutoRec, "ACTIVÉ (REC immédiat sur TX)", "ARRÊT"),
    CR::hint("Démarre automatiquement l'enregistrement dès l'appui sur le PTT"),
    CR::end(),
};

// Four plain flags, each with its own member and hint, in the same three columns as the recording
// mode page.
const Cell<R> kRecFiles[] = {
    CR::label("Découpage Fichiers (File Split) :"),
    CR::check("FileSplit", &R::FileSplit, "ACTIVÉ (Fichiers séparés)", "DÉSACTIVÉ"),
    CR::hint("Crée un nouveau fichier WAV lors d'un changement de transmission ou de bande"),
    CR::end(),
    CR::label("Pré-Enregistrement (Prev REC) :"),
    CR::check("PrevRecBuffer", &R::PrevRecBuffer, "ACTIVÉ (15 secondes d'antériorité)", "ARRÊT"),
    CR::hint("Conserve les 15 secondes d'audio précédant l'appui sur la touche REC"),
    CR::end(),
    CR::label("Écoute Relecture (Auto Monitor) :"),
    CR::check("PlayerAutoMonitor", &R::PlayerAutoMonitor, "ACTIVÉ", "ARRÊT"),
    CR::hint("Active automatiquement le haut-parleur lors de la relecture d'une piste"),
    CR::end(),
    CR::label("Voie Auxiliaire (Extra Path REC) :"),
    CR::check("ExtraPathRec", &R::ExtraPathRec, "ACTIVÉ", "ARRÊT"),
    CR::hint("Enregistre également le signal démodulé avant traitement DSP"),
    CR::end(),
};

// Needs a table already open, with at least columns(cells) columns. Rec is named explicitly
// because a template cannot deduce it through the conversion from array to span.
template <class Rec, size_t N> void grid_page(const Cell<Rec> (&cells)[N], Rec &r) {
    draw_page<Rec>(cells, r, true);
}
// For pages drawn straight into the section's frame, with no table open.
template <class Rec, size_t N> void row_page(const Cell<Rec> (&cells)[N], Rec &r) {
    draw_page<Rec>(cells, r, false);
}
template <class Rec, size_t N> int columns(const Cell<Rec> (&cells)[N]) {
    return columns_of<Rec>(cells);
}

using G = SetModeGroup;
// The order here is the drawing order within a group. The grid flag must agree with the page
// function: true for grid_page, false with 0 columns for row_page, or table calls would run with
// no table open. The column counts are computed at start-up from the tables above, which must stay
// defined before this one.
const SetModeSection kSections[] = {
    {G::Audio, "🎙️ Égalisation Émission (TX Tone Control)", true, columns(kTxTone),
     [](ConfigApp &a) { show_tx_tone_page(a.advanced_settings); }},
    {G::Audio, "🎧 Égalisation Réception (RX Tone Control)", true, columns(kRxTone),
     [](ConfigApp &a) { show_rx_tone_page(a.advanced_settings); }},
    {G::Audio, "📐 Largeur de Bande Transmise SSB (TBW - Transmission Bandwidth)", false, 0,
     [](ConfigApp &a) { show_tbw_page(a.advanced_settings); }},
    {G::Connectors, "💻 Port USB Audio, Signaux DTR/RTS & CI-V", true, columns(kUsbPort),
     [](ConfigApp &a) { show_usb_port_page(a.advanced_settings); }},
    {G::Connectors, "🔌 Prise ACC 13 Broches (Arrière)", true, columns(kAccSocket),
     [](ConfigApp &a) { show_acc_socket_page(a.advanced_settings); }},
    {G::TxVox, "⚡ Puissance & Compresseur", true, columns(kTxPower),
     [](ConfigApp &a) { show_tx_power_page(a.advanced_settings); }},
    {G::TxVox, "🎙️ Fonction VOX & CW Break-In", true, columns(kVoxBreakIn),
     [](ConfigApp &a) { show_vox_breakin_page(a.advanced_settings); }},
    {G::RxDsp, "🛡️ Réducteur de Bruit DSP (NR) & Noise Blanker (NB)", true, columns(kNrNb),
     [](ConfigApp &a) { show_nr_nb_page(a.advanced_settings); }},
    {G::RxDsp, "📶 Étage Front-End RF (Préampli & Atténuateur)", false, 0,
     [](ConfigApp &a) { show_frontend_page(a.advanced_settings); }},
    {G::RepeaterSplit, "📻 Décalages Répéteurs FM (1A 05 0031..0033)", true, columns(kRepeater),
     [](ConfigApp &a) { show_repeater_page(a.advanced_settings); }},
    {G::RepeaterSplit, "🔀 Mode Split VFO & Verrouillage (0F xx / 1A 05 0034..0036)", true, columns(kSplit),
     [](ConfigApp &a) { show_split_page(a.advanced_settings); }},
    {G::RepeaterSplit, "🎛️ Coupleur d'Antenne (ATU) & Pas Molette Dial", true, columns(kTunerDial),
     [](ConfigApp &a) { show_tuner_dial_page(a.advanced_settings); }},
    {G::Display, "🖥️ Rétroéclairage & Écran Tactile", true, columns(kDisplay),
     [](ConfigApp &a) { show_display_page(a.advanced_settings); }},
    {G::KeysMic, "🎙️ Touches UP / DN du Microphone à Main", true, columns(kMicKeys),
     [](ConfigApp &a) { show_mic_keys_page(a.key_assignments); }},
    {G::KeysMic, "🔘 Boutons & Commandes de Façade", true, columns(kKeySettings),
     [](ConfigApp &a) { show_key_settings_page(a.key_assignments); }},
    {G::SdRecorder, "🎙️ Mode de Capture Audio & Déclenchement", true, columns(kRecMode),
     [](ConfigApp &a) { show_rec_mode_page(a.sd_recorder); }},
    {G::SdRecorder, "📁 Fichiers WAV & Fonctions Avancées", true, columns(kRecFiles),
     [](ConfigApp &a) { show_rec_files_page(a.sd_recorder); }},
};

} // namespace

// A view of the static table, so it stays valid for the whole run; callers may keep the index of a
// section as its identity.
std::span<const SetModeSection> setmode_sections() {
    return kSections;
}

// This and the page functions below tie one table to the record it edits. The record is changed in
// place, during the frame in which the user acts, and nothing is sent to the radio from here.
void show_tx_tone_page(AdvancedSettings &s) {
    grid_page(kTxTone, s);
}
void show_rx_tone_page(AdvancedSettings &s) {
    grid_page(kRxTone, s);
}
// Uses row_page, in step with the false grid flag of its section; switching one means switching
// the other.
void show_tbw_page(AdvancedSettings &s) {
    row_page(kTbw, s);
}
void show_usb_port_page(AdvancedSettings &s) {
    grid_page(kUsbPort, s);
}
void show_acc_socket_page(AdvancedSettings &s) {
    grid_page(kAccSocket, s);
}
void show_tx_power_page(AdvancedSettings &s) {
    grid_page(kTxPower, s);
}
void show_vox_breakin_page(AdvancedSettings &s) {
    grid_page(kVoxBreakIn, s);
}
void show_nr_nb_page(AdvancedSettings &s) {
    grid_page(kNrNb, s);
}
// The second page drawn without a grid, under the same condition.
void show_frontend_page(AdvancedSettings &s) {
    row_page(kFrontEnd, s);
}
void show_repeater_page(AdvancedSettings &s) {
    grid_page(kRepeater, s);
}
void show_split_page(AdvancedSettings &s) {
    grid_page(kSplit, s);
}
void show_tuner_dial_page(AdvancedSettings &s) {
    grid_page(kTunerDial, s);
}
void show_display_page(AdvancedSettings &s) {
    grid_page(kDisplay, s);
}
// From here the pages take the key record instead of the advanced settings, so they can be drawn
// without the rest of the application state.
void show_mic_keys_page(KeyAssignments &k) {
    grid_page(kMicKeys, k);
}
void show_key_settings_page(KeyAssignments &k) {
    grid_page(kKeySettings, k);
}
// The two recorder pages edit separate members of one SdRecorderSettings.
void show_rec_mode_page(SdRecorderSettings &r) {
    grid_page(kRecMode, r);
}
void show_rec_files_page(SdRecorderSettings &r) {
    grid_page(kRecFiles, r);
}

} // namespace pentrel::ui
