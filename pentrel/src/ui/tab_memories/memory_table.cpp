// The memory channel table: one row per channel that the search shows, only
// the rows in view built. Rows edit their record in place; their buttons
// only record what was clicked, which the tab panel runs after the table.
#include "civ/settings/memory_channels.hpp"
#include "platform/gui/text.hpp"
#include "ui/mod/frequency.hpp"
#include "ui/mod/frequency_field.hpp"
#include "ui/mod/tab_bodies.hpp"
#include "ui/mod/tab_panel.hpp"
#include "ui/mod/text_case.hpp"
#include "ui/mod/widgets.hpp"
#include "ui/tab_memories/drag_field.hpp"
#include "ui/tab_memories/memory_rows.hpp"

#include <imgui_stdlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <span>

namespace pentrel::ui {
namespace {

// TableNextRow, the clipper and cell() share this height. The clipper works out which rows are in
// view from it alone, so a row drawn taller than this would put the scroll position and the rows
// out of step.
constexpr float kRowHeight = 28.0f;

// The order here is the column order: the numbers given to cell() in show_row and the entries of
// content in setup_columns follow it. A new column needs all three changed, since a short content
// array compiles and leaves a zero width for the last column.
const char *const kHeaders[] = {"Canal",    "Nom (10 car.)", "Fréquence RX",   "Mode",
                                "Filtre",   "Data",          "Duplex / Split", "Offset TX",
                                "Tonalité", "CTCSS (Hz)",    "Skip",           "Actions CI-V"};
constexpr int kColumnCount = static_cast<int>(std::size(kHeaders));
// Widths handed to the widgets themselves. setup_columns starts from the same figures, so a column
// is not narrower than what is drawn in it.
constexpr float kNameWidth = 95, kFrequencyWidth = 118, kModeWidth = 70, kFilterWidth = 55, kDuplexWidth = 105,
                kOffsetWidth = 92, kToneWidth = 65, kCtcssWidth = 80;

enum class Act { Read, WriteAndSelect, Select, Clear };
// One button of the actions cell. The id becomes the middle part of a RowId, so it must differ
// from the other actions and from the names of the row's fields ("name", "freq", "mode" and so
// on).
struct Action {
    const char *face, *tooltip, *id;
    Act act;
};
constexpr Action kActions[] = {
    {"📥", "Lire ce canal depuis l'IC-7300", "read", Act::Read},
    {"📤", "Écrire ce canal vers l'IC-7300 et le sélectionner en direct", "write", Act::WriteAndSelect},
    {"🎯", "Sélectionner ce canal immédiatement sur l'IC-7300", "select", Act::Select},
    {"🗑", "Effacer / Vider ce canal", "clear", Act::Clear}, // local only: always enabled
};
constexpr float kActionSpacing = 3.0f;

// "mem_mode_12": the ids of a row's widgets carry the record's index.
struct RowId {
    // The prefix, a six-letter name such as "offset" and the underscore take 13 characters, which
    // leaves 18 digits for the index before the terminator. A longer name eats into that, and
    // snprintf would cut the index, giving two rows the same id.
    char text[32];
    // Using the record's index rather than the position on screen keeps a field's identity, and so
    // its focus, when the search moves the row up or down.
    RowId(const char *what, size_t index) { std::snprintf(text, sizeof text, "##mem_%s_%zu", what, index); }
    const char *imgui() const { return text; }
    // A view into this object's own buffer: the RowId must outlive its use. A temporary passed as
    // an argument lasts until the call returns, which is enough for row_choice and check_cell.
    std::string_view probe() const { return std::string_view(text + 2); } // without "##"
};

// A row's combo under its fixed id, closed on the face of the stored value.
template <class T>
bool row_choice(const RowId &id, float width, const char *face, T &field, std::span<const Choice> entries) {
    // The combo works on a 64-bit copy and the field is written back after a choice alone, so a
    // stored value that is in none of the entries survives being displayed. The entries must fit
    // T, as the cast back does not check.
    int64_t v = field;
    const bool chosen = choice_combo(id.probe(), width, face, v, entries);
    note_item(id.probe());
    if (chosen) field = static_cast<T>(v);
    return chosen;
}

// The number of an entry is what the record stores when it is picked. Filters count from 1, unlike
// modes, duplex and tone modes, which count from 0.
constexpr Choice kModeChoices[] = {{0, "LSB"},  {1, "USB"}, {2, "AM"},   {3, "CW"},
                                   {4, "RTTY"}, {5, "FM"},  {6, "CW-R"}, {7, "RTTY-R"}};
constexpr Choice kFilterChoices[] = {{1, "FIL1"}, {2, "FIL2"}, {3, "FIL3"}};
constexpr Choice kDuplexChoices[] = {{0, "OFF (Simplex)"}, {1, "-DUP (Relais -)"}, {2, "+DUP (Relais + / Split)"}};
constexpr Choice kToneModeChoices[] = {{0, "OFF"}, {1, "TONE"}, {2, "TSQL"}};

// The CTCSS tones as entries, their texts built once.
std::span<const Choice> ctcss_choices() {
    // Both arrays are static so that the returned span stays valid after the call. Statics of a
    // function are initialised in the order written, and entries reads texts, so texts has to come
    // first.
    static const std::array<std::string, kCtcssTones.size()> texts = [] {
        std::array<std::string, kCtcssTones.size()> t;
        for (size_t i = 0; i < t.size(); ++i)
            t[i] = tone_text(kCtcssTones[i]);
        return t;
    }();
    static const std::array<Choice, kCtcssTones.size()> entries = [] {
        std::array<Choice, kCtcssTones.size()> e{};
        for (size_t i = 0; i < e.size(); ++i)
            e[i] = {kCtcssTones[i], texts[i]};
        return e;
    }();
    return entries;
}

// Stands in for a field that does not apply to the row, aligned with the text inside the
// neighbouring widgets.
void dash() {
    ImGui::AlignTextToFramePadding();
    label("-", {Face::Plain, kDefaultTextSize, colour::secondary});
}

// At most ten characters, whatever is typed or pasted.
int keep_name_length(ImGuiInputTextCallbackData *d) {
    std::string text(d->Buf, static_cast<size_t>(d->BufTextLen));
    // ImGui counts bytes while the limit counts characters, so the cut position is the size of the
    // shortened copy. "Répéteur 10m" has 12 characters in 14 bytes; its first ten, "Répéteur 1",
    // take 12 bytes, so 2 bytes are deleted from position 12. Deleting through DeleteChars keeps
    // ImGui's own buffer and cursor in step.
    if (limit_name(text)) d->DeleteChars(static_cast<int>(text.size()), d->BufTextLen - static_cast<int>(text.size()));
    return 0;
}

void name_cell(MemoryChannel &m, size_t index) {
    const RowId id("name", index);
    ImGui::SetNextItemWidth(kNameWidth);
    // The callback trims the text being edited; the second cut applies the same limit to the
    // string handed back to the record.
    if (ImGui::InputText(id.imgui(), &m.Name, ImGuiInputTextFlags_CallbackEdit, keep_name_length)) limit_name(m.Name);
    note_item(id.probe());
}

std::string frequency_refusal(double mhz) {
    // Zero and negative values become 0 first, because a negative result cast to uint64_t would
    // wrap to a huge frequency. Rounding matters as well: 14.074 has no exact binary form, and
    // truncating the product could lose 1 Hz.
    return frequency_refusal_text(mhz <= 0 ? 0 : static_cast<uint64_t>(std::llround(mhz * 1'000'000.0)));
}

// Ignores the value; the parameter is there so that the function can take the place of
// format_frequency as the field's formatter.
std::string empty_channel_text(double) {
    return kEmptyChannelText;
}

void frequency_cell(MemoryChannel &m, size_t index) {
    const RowId id("freq", index);
    // The field shows the stored value as it is (an empty channel as such)
    // and stores only what the operator drags or types.
    double mhz = static_cast<double>(m.FrequencyHz) / 1'000'000.0;
    const DragSpec spec{0.001, kMinFrequencyMhz, kMaxFrequencyMhz, kFrequencyWidth, frequency_refusal};
    const DragFormatter format = m.IsEmpty ? empty_channel_text : format_frequency;
    // Worked out before the field is drawn, so an edit made in this frame is reflected in the text
    // from the next frame on.
    const std::string held = held_refusal(stray_frequencies(m), FrequencyRole::Rx);
    // Storing goes through set_frequency_mhz because it also turns an empty channel live. Calling
    // it without an edit would revive cleared channels just by showing them.
    if (drag_field(id.imgui(), mhz, spec, format, parse_frequency_text, held)) set_frequency_mhz(m, mhz);
    note_item(id.probe());
}

void offset_cell(MemoryChannel &m, size_t index) {
    if (m.Duplex == 0) return dash();
    const RowId id("offset", index);
    // Integer division: 1,600,500 Hz shows as 1600 kHz. The odd 500 Hz stay in the record until
    // the operator edits the field, which then stores whole kHz.
    double khz = static_cast<double>(m.OffsetHz / 1'000);
    const DragSpec spec{10.0, 0.0, static_cast<double>(kMaxOffsetKhz), kOffsetWidth, nullptr};
    const std::string held = held_refusal(stray_frequencies(m), FrequencyRole::Tx);
    if (drag_field(id.imgui(), khz, spec, format_offset, parse_offset_text, held)) set_offset_khz(m, khz);
    note_item(id.probe());
    // Hovering refers to the last item submitted, so no other widget may come between the field
    // and this test. The frequency is computed after a possible edit and therefore already
    // includes it.
    if (ImGui::IsItemHovered()) {
        ImGui::BeginTooltip();
        label("Fréquence TX calculée : " + frequency_text(transmit_frequency(m)));
        ImGui::EndTooltip();
    }
}

void ctcss_cell(MemoryChannel &m, size_t index) {
    // A pointer into the record, so the combo's choice lands in whichever of the two tones the
    // tone mode selects. The face comes from the stored value: 885 reads "88.5 Hz", and a tone
    // outside the list still shows its own figure.
    uint16_t *tone = ctcss_field(m);
    if (!tone) return dash();
    row_choice(RowId("ctcss", index), kCtcssWidth, tone_text(*tone).c_str(), *tone, ctcss_choices());
}

void check_cell(const RowId &id, const char *text, uint8_t &flag) {
    bool on = flag != 0;
    // ImGui hides what follows "##" but uses it for the identity: "DATA##mem_data_12" shows DATA,
    // and the empty text of the Skip column leaves a bare box.
    const std::string shown = std::string(text) + id.imgui();
    // The flag is written on a click alone. Any nonzero value counts as ticked, so a stored 2
    // stays 2 until the first click makes it 0.
    if (ImGui::Checkbox(shown.c_str(), &on)) flag = on ? 1 : 0;
    note_item(id.probe());
}

// Draws the buttons and notes a click in pending without touching the record or the port, so the
// list does not change while the table is walking it.
void actions_cell(const MemoryChannel &m, size_t index, bool civ_enabled, PendingMemoryActions &pending) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(kActionSpacing, 0.0f));
    for (const Action &a : kActions) {
        if (&a != kActions) ImGui::SameLine();
        const RowId id(a.id, index);
        const bool enabled = a.act == Act::Clear || civ_enabled;
        const bool clicked = button(a.face, ButtonLook().hint(a.tooltip).enabled_if(enabled), id.probe());
        note_item(id.probe(), enabled);
        if (!clicked) continue;
        switch (a.act) {
        // The radio actions carry the channel number, while Clear carries the index in the list.
        // For channel 20 held at index 19, Read notes 20 and Clear notes 19; mixing them up would
        // act on another channel.
        case Act::Read: pending.read = m.Channel; break;
        case Act::WriteAndSelect: pending.write_and_select = m.Channel; break;
        case Act::Select: pending.select = m.Channel; break;
        case Act::Clear: pending.clear = index; break;
        }
    }
    ImGui::PopStyleVar();
}

// Moves to a cell of the row, its widget centred in the row's height (texts
// are aligned to the widgets' text with AlignTextToFramePadding).
void cell(int column) {
    ImGui::TableSetColumnIndex(column);
    const float inner = kRowHeight - kMemoryGrid.spacing_y;
    // With a grid spacing of 4 the inner height is 24, so a frame 20 high moves down by 2. A frame
    // taller than the row would give a negative shift, which the maximum turns into 0.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + std::max(0.0f, (inner - ImGui::GetFrameHeight()) * 0.5f));
}

// Draws one record's cells from left to right. The order matters within a frame: the duplex and
// tone mode combos come before the offset and CTCSS cells, which therefore switch between dash and
// field at once.
void show_row(std::vector<MemoryChannel> &memories, size_t index, bool civ_enabled, PendingMemoryActions &pending) {
    MemoryChannel &m = memories[index];
    ImGui::TableNextRow(ImGuiTableRowFlags_None, kRowHeight);
    cell(0);
    ImGui::AlignTextToFramePadding();
    label(memory_channel_label(m.Channel),
          {Face::Strong, kDefaultTextSize, m.Channel >= 100 ? colour::watch : colour::text});
    cell(1);
    name_cell(m, index);
    cell(2);
    frequency_cell(m, index);
    // An empty channel's settings are dimmed: the radio holds none for it.
    const bool dim = m.IsEmpty != 0;
    if (dim) ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * 0.4f);
    cell(3);
    row_choice(RowId("mode", index), kModeWidth, mode_name(m.Mode).c_str(), m.Mode, kModeChoices);
    cell(4);
    row_choice(RowId("fil", index), kFilterWidth, filter_text(m.Filter), m.Filter, kFilterChoices);
    cell(5);
    check_cell(RowId("data", index), "DATA", m.DataMode);
    cell(6);
    // The combo edits a copy and set_duplex does the storing; handing it m.Duplex directly would
    // skip the dropping of the offset when simplex is chosen.
    uint8_t duplex = m.Duplex;
    if (row_choice(RowId("dup", index), kDuplexWidth, duplex_text(m.Duplex), duplex, kDuplexChoices))
        set_duplex(m, duplex);
    cell(7);
    offset_cell(m, index);
    cell(8);
    row_choice(RowId("tone", index), kToneWidth, tone_mode_text(m.ToneMode), m.ToneMode, kToneModeChoices);
    cell(9);
    ctcss_cell(m, index);
    cell(10);
    check_cell(RowId("skip", index), "", m.Skip);
    if (dim) ImGui::PopStyleVar();
    cell(11);
    actions_cell(m, index, civ_enabled, pending);
}

const TextStyle kHeaderStyle{Face::Strong, kDefaultTextSize, colour::heading};

// Each column as wide as its header or its widest cell, and at least the grid's minimum.
void setup_columns() {
    const ImGuiStyle &st = ImGui::GetStyle();
    const float frame = ImGui::GetFrameHeight();
    float actions = 0;
    for (const Action &a : kActions)
        actions += button_width(a.face);
    // One gap fewer than there are buttons: four buttons have three gaps of 3, which adds 9.
    actions += kActionSpacing * (std::size(kActions) - 1);
    // Minimum content widths in column order. "P1" stands for the channel labels, all two
    // characters long; the DATA cell is box, gap and text, and the Skip cell just the box.
    const float content[kColumnCount] = {text_width("P1", {Face::Strong}),
                                         kNameWidth,
                                         kFrequencyWidth,
                                         combo_width(kModeWidth, kModeChoices),
                                         combo_width(kFilterWidth, kFilterChoices),
                                         frame + st.ItemInnerSpacing.x + text_width("DATA"),
                                         combo_width(kDuplexWidth, kDuplexChoices),
                                         kOffsetWidth,
                                         combo_width(kToneWidth, kToneModeChoices),
                                         combo_width(kCtcssWidth, ctcss_choices()),
                                         frame,
                                         actions};
    for (int c = 0; c < kColumnCount; ++c) {
        const float w = std::max({kMemoryGrid.min_column_width, content[c], text_width(kHeaders[c], kHeaderStyle)});
        ImGui::TableSetupColumn(plat::gui::label(kHeaders[c]), ImGuiTableColumnFlags_WidthFixed, w);
    }
}

// Must be the first row submitted, because the scroll freeze holds the first row in place.
void header_row() {
    ImGui::TableNextRow(ImGuiTableRowFlags_Headers);
    for (int c = 0; c < kColumnCount; ++c) {
        ImGui::TableSetColumnIndex(c);
        label(kHeaders[c], kHeaderStyle);
    }
}

} // namespace

void show_memory_table(ConfigApp &app, PendingMemoryActions &pending, bool civ_enabled) {
    // Indices into app.memories rather than copies, so rows edit the real records. The list is
    // fixed for the frame: a record renamed so that it no longer matches stays drawn until the
    // next frame.
    const std::vector<size_t> rows = filter_memories(app.memories, lower_case(app.memory_filter));
    // In a narrow window the table scrolls sideways, the channel column and
    // the header row staying in view.
    if (!begin_striped_grid("##memories", kColumnCount, kMemoryGrid, ImGuiTableFlags_ScrollY | ImGuiTableFlags_ScrollX))
        return;
    setup_columns();
    // ImGui takes column setup and freeze before the first row, hence the order of these three
    // calls.
    ImGui::TableSetupScrollFreeze(1, 1);
    header_row();
    ImGuiListClipper clipper;
    // Counts the filtered rows, not the records. With 101 channels and 5 matches the clipper walks
    // 0 to 4, and rows[r] turns that position back into a record index.
    clipper.Begin(static_cast<int>(rows.size()), kRowHeight);
    while (clipper.Step())
        for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r)
            show_row(app.memories, rows[static_cast<size_t>(r)], civ_enabled, pending);
    ImGui::EndTable();
    note_item("##memories");
}

} // namespace pentrel::ui
