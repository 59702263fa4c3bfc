// The memory form: category, name, frequency, mode, data, filter and preamp
// of a memory to add, or of the memory a row's modify button loaded.
#include "gui/dialogs/memory_form.hpp"

#include "common/desk_types.hpp"
#include "gui/app/app.hpp"
#include "gui/app/translations.hpp"
#include "gui/dialogs/memory_editing.hpp"
#include "gui/dialogs/tool_windows.hpp"
#include "gui/view/item_probe.hpp"
#include "gui/view/view_widgets.hpp"
#include "platform/gui/text.hpp"

#include <imgui.h>

#include <array>
#include <string>

namespace orvalis {

using plat::gui::FontFamily;

namespace {

constexpr float kColumnGap = 10;
constexpr float kCategoryFieldWidth = 230;
constexpr float kFrequencyFieldWidth = 150;
// A loaded memory may have a mode outside these five; the closed combo still names it, no entry is
// marked, and it is kept until another is picked.
constexpr std::array<Mode, 5> kFormModes{Mode::Lsb, Mode::Usb, Mode::Am, Mode::Cw, Mode::Fm};

const char *t(const App &app, const char *key) {
    return tr(app.lists.language, key);
}

// A translated button text with an id of its own.
std::string button_label(const App &app, const char *key, const char *id) {
    // ImGui hides what follows "##" but hashes the whole label, so two buttons whose translations
    // happen to match still get different ids.
    return plat::gui::text(t(app, key)) + "##" + id;
}

void column_label(const App &app, const char *key) {
    plat::gui::show_text(t(app, key));
}

void existing_categories_combo(App &app) {
    MemoryForm &f = app.tools.memory_form;
    ImGui::SetNextItemWidth(110);
    const bool open = ImGui::BeginCombo("##existing_categories", plat::gui::label(t(app, "lbl_existing_dropdown")));
    probe_item("mem.existing");
    // EndCombo may only be called when BeginCombo returned true, hence the early return while the
    // list is closed.
    if (!open) return;
    int i = 0;
    for (const MemoryGroup &g : memory_groups(app.lists.memories)) {
        // Picking changes only the form's text; the memories being grouped stay as they are, so
        // the loop can go on.
        if (text_choice(g.category, g.category == f.category, i)) f.category = g.category;
        probe_item("mem.existing", i++);
    }
    ImGui::EndCombo();
}

void memory_category_field(App &app) {
    MemoryForm &f = app.tools.memory_form;
    // The group makes label, field and quick picks one item, so the SameLine in show_memory_form
    // places the name column beside the whole block.
    ImGui::BeginGroup();
    column_label(app, "lbl_category_band");
    text_field("##category", f.category, kCategoryFieldWidth);
    probe_item("mem.category");
    if (!app.lists.memories.empty()) {
        ImGui::SameLine();
        existing_categories_combo(app);
    }
    for (int i = 0; i < 4; ++i) {
        if (i > 0) ImGui::SameLine();
        // The four picks share the "pick" suffix, so the index keeps their ids apart whatever the
        // translations are.
        ImGui::PushID(i);
        if (ImGui::SmallButton(button_label(app, kCategoryPicks[i].label_key, "pick").c_str()))
            f.category = kCategoryPicks[i].category;
        probe_item("mem.pick", i);
        ImGui::PopID();
    }
    ImGui::EndGroup();
}

void name_column(App &app, float width) {
    ImGui::BeginGroup();
    column_label(app, "lbl_description_name");
    text_field("##name", app.tools.memory_form.name, width);
    probe_item("mem.name");
    ImGui::EndGroup();
}

// Both labels on one line and both widgets on the next, so that the texts
// and the frames line up.
void frequency_and_mode_row(App &app) {
    MemoryForm &f = app.tools.memory_form;
    const float left = ImGui::GetCursorPosX();
    // Used for both lines, so the mode label and its combo start at the same x: with left at 8,
    // both sit at 8 + 150 + 10 = 168.
    const float mode_x = left + kFrequencyFieldWidth + kColumnGap;
    column_label(app, "lbl_frequency_mhz");
    ImGui::SameLine(mode_x);
    column_label(app, "lbl_mode");
    text_field("##frequency", f.frequency_mhz, kFrequencyFieldWidth);
    probe_item("mem.frequency");
    ImGui::SameLine(mode_x);
    ImGui::SetNextItemWidth(100);
    // The closed face names the mode, its entries give the stored texts.
    const bool open = ImGui::BeginCombo("##form_mode", plat::gui::label(write_mode_name(f.mode)));
    probe_item("mem.mode");
    if (!open) return;
    for (size_t i = 0; i < kFormModes.size(); ++i) {
        if (text_choice(mode_text(kFormModes[i]), f.mode == kFormModes[i], static_cast<int>(i))) f.mode = kFormModes[i];
        probe_item("mem.mode", static_cast<int>(i));
    }
    ImGui::EndCombo();
}

// Radio buttons of fixed texts bound to one small number.
template <size_t N>
void number_choices(const char *id, uint8_t &value, const std::array<const char *, N> &labels, uint8_t first) {
    // A value outside the offered range lights no button and stays unchanged until one is clicked.
    ImGui::PushID(id);
    for (size_t i = 0; i < N; ++i) {
        // Comes before the first button too, so the caller must already have drawn something on
        // this line, here the label.
        ImGui::SameLine();
        const auto v = static_cast<uint8_t>(first + i);
        if (ImGui::RadioButton(labels[i], value == v)) value = v;
        probe_item(id, static_cast<int>(i));
    }
    ImGui::PopID();
}

void switches_row(App &app) {
    MemoryForm &f = app.tools.memory_form;
    ImGui::Checkbox(button_label(app, "chk_mode_data", "data").c_str(), &f.is_data);
    probe_item("mem.data");
    ImGui::SameLine(0, kColumnGap);
    ImGui::AlignTextToFramePadding();
    column_label(app, "lbl_filter");
    // Filters count from 1 and preamps from 0: FIL3 stores 1 + 2 = 3, while OFF stores 0 and AMP2
    // stores 2.
    number_choices<3>("mem.filter", f.filter, {"FIL1", "FIL2", "FIL3"}, 1);
    ImGui::SameLine(0, kColumnGap);
    column_label(app, "lbl_pamp");
    number_choices<3>("mem.preamp", f.preamp, {"OFF", "AMP1", "AMP2"}, 0);
}

void memory_editor_buttons(App &app) {
    // Read once, before the buttons act: a successful write resets editing_id halfway through this
    // function, and the cancel button is still drawn for the rest of that frame.
    const bool modifying = memory_form_modifying(app.tools.memory_form);
    // Checked on every frame from the current text, so the write button wakes as soon as
    // frequency, category and name are all usable. BeginDisabled runs in either case, which is why
    // EndDisabled needs no condition.
    ImGui::BeginDisabled(!memory_form_valid(app.tools.memory_form));
    // The status can be dropped because memory_form_write reports a database failure itself and
    // keeps the typed text.
    if (ImGui::Button(button_label(app, modifying ? "btn_save_modifications" : "btn_add_to_database", "write").c_str()))
        (void)memory_form_write(app);
    probe_item("mem.write");
    ImGui::EndDisabled();
    ImGui::SameLine();
    // Outside the disabled block, since capturing is one way to fill the frequency an incomplete
    // form lacks.
    if (ImGui::Button(button_label(app, "btn_capture_current_state", "capture").c_str())) memory_form_capture(app);
    probe_item("mem.capture");
    item_tooltip(t(app, "tooltip_capture_current_state"));
    if (!modifying) return;
    ImGui::SameLine();
    if (ImGui::Button(button_label(app, "btn_cancel", "cancel").c_str())) memory_form_cancel(app);
    probe_item("mem.cancel");
}

} // namespace

void show_memory_form(App &app) {
    const Theme theme = app.windows.selected_theme;
    FramedGroup g(tool_group_frame(theme), ImGui::GetContentRegionAvail().x);
    colored_text(t(app, memory_form_modifying(app.tools.memory_form) ? "lbl_modify_memory" : "lbl_add_memory"),
                 tool_heading_colour(theme), 0, FontFamily::SansBold);
    probe_item("mem.heading");
    vspace(5);
    memory_category_field(app);
    ImGui::SameLine(0, kColumnGap);
    // The width is measured after SameLine, so it is what the category block leaves on the line.
    // At least 80 keeps the field usable in a narrow window, where it may run past the edge.
    name_column(app, std::max(80.0f, ImGui::GetContentRegionAvail().x));
    vspace(5);
    frequency_and_mode_row(app);
    vspace(5);
    switches_row(app);
    vspace(10);
    // Drawn last, so a write in this frame takes in what the fields above have just changed; the
    // heading, already drawn, follows on the next frame.
    memory_editor_buttons(app);
    g.end();
}

} // namespace orvalis
