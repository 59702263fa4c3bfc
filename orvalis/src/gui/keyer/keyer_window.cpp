// The keyer window: the 20 memories on the left; on the right the selected
// memory's editor, the playback sound card, the routing text, start and
// stop, and the loop's phase with its warning line.
#include "gui/app/app.hpp"
#include "gui/app/audio/audio_devices.hpp"
#include "gui/app/desk_services.hpp"
#include "gui/app/translations.hpp"
#include "gui/keyer/keyer.hpp"
#include "gui/keyer/keyer_samples.hpp"
#include "gui/keyer/keyer_sequencer.hpp"
#include "gui/keyer/keyer_view.hpp"
#include "gui/view/item_probe.hpp"
#include "gui/view/view_widgets.hpp"
#include "gui/view_layout/selectable_button.hpp"
#include "platform/gui/text.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>

namespace orvalis {

using plat::gui::FontFamily;

namespace {

const char *t(const App &app, const char *key) {
    return tr(app.lists.language, key);
}

// One entry of a list or an open combo: the text is painted, never read as a
// label or a format.
bool painted_selectable(std::string_view text, bool selected, ImU32 colour, const char *probe, int index) {
    // Every entry uses the same "##entry" label, so the pushed index is what tells the rows of one
    // list apart.
    ImGui::PushID(index);
    const std::string shown = plat::gui::text(text);
    // Taken before the Selectable, which moves the cursor on; the text is then painted over the
    // empty entry at this spot.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::Selectable("##entry", selected, 0, {0, ImGui::GetTextLineHeight()});
    ImGui::GetWindowDrawList()->AddText(at, colour, shown.data(), shown.data() + shown.size());
    if (selected) ImGui::SetItemDefaultFocus();
    probe_item(probe, index);
    ImGui::PopID();
    return clicked;
}

// Belongs to the last widget submitted, so call it right after that widget. The text goes through
// "%s", so a percent sign in a translation is not read as a format.
void tooltip(const App &app, const char *key) {
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", plat::gui::label(t(app, key)));
}

void memory_list(App &app, const KeyerColours &c, float width) {
    auto &k = app.keyer;
    colored_text(t(app, "lbl_keyer_memories"), c.text, 0, FontFamily::SansBold);
    vspace(4);
    BoundedScroll area("##keyer_memories", 310);
    for (size_t i = 0; i < k.memories.size(); ++i) {
        const bool selected = i == k.selected;
        const ImU32 colour = !selected ? c.other_memory : k.running ? c.running_selected : c.stopped_selected;
        ImGui::SetNextItemWidth(width);
        // The running colour is the theme's selection green: under a faint
        // highlight it stays readable.
        const bool faint = selected && k.running;
        if (faint) {
            ImVec4 h = ImGui::GetStyleColorVec4(ImGuiCol_Header);
            // A quarter of the theme's own opacity: an alpha of 0.8 becomes 0.2. The push is
            // undone right after this row, so the other rows keep the normal highlight.
            h.w *= 0.25f;
            ImGui::PushStyleColor(ImGuiCol_Header, h);
        }
        const bool clicked = painted_selectable(keyer_memory_row(i, k.memories[i].label), selected, colour,
                                                "keyer.memory", static_cast<int>(i));
        if (faint) ImGui::PopStyleColor();
        // The selection is held while the loop runs. A click otherwise selects the row and drops
        // the old status, which may concern another memory; clicking the row already selected
        // clears it too.
        if (clicked && !k.running) {
            k.selected = i;
            k.status.reset();
        }
    }
}

// A slider over [lo, hi] that shows an outside value at its end and writes
// only when moved.
void seconds_slider(const App &app, const char *id, float &value, float lo, float hi) {
    // NaN needs its own test, because std::clamp would let it through. The stored value stays as
    // it is until the slider moves: a duration of 90 on the 1 to 60 slider shows 60.0 and remains
    // 90.
    float shown = std::isnan(value) ? lo : std::clamp(value, lo, hi);
    ImGui::SetNextItemWidth(220);
    if (ImGui::SliderFloat(id, &shown, lo, hi, "%.1f", ImGuiSliderFlags_AlwaysClamp)) value = shown;
    probe_item(id);
    ImGui::SameLine();
    plat::gui::show_text(t(app, "lbl_seconds"));
}

void sample_file_row(App &app, KeyerMemory &e) {
    ImGui::AlignTextToFramePadding();
    plat::gui::show_text(t(app, "lbl_mp3_file"));
    ImGui::SameLine();
    // Text after "##" is not displayed but counts in the widget's id, which keeps widgets with
    // equal translations apart.
    const std::string upload = std::string(plat::gui::text(t(app, "btn_upload"))) + "##keyer_upload";
    const std::string calc = std::string(plat::gui::text(t(app, "btn_calculate"))) + "##keyer_calculate";
    const auto &style = ImGui::GetStyle();
    // Both labels are measured without their "##" part. Each button adds padding on its two sides,
    // hence four paddings, and two gaps separate the three widgets.
    const float buttons = ImGui::CalcTextSize(upload.c_str(), nullptr, true).x +
                          ImGui::CalcTextSize(calc.c_str(), nullptr, true).x + 4 * style.FramePadding.x +
                          2 * style.ItemSpacing.x;
    // The path field takes what the buttons leave, less a margin of 8, but stays at least 80 wide;
    // in a very narrow pane the buttons may run past the edge.
    ImGui::SetNextItemWidth(std::max(80.0f, ImGui::GetContentRegionAvail().x - buttons - 8));
    ImGui::InputText("##keyer_mp3path", &e.mp3path);
    probe_item("keyer.mp3path");
    tooltip(app, "tooltip_mp3_path");
    ImGui::SameLine();
    // Greyed while its dialog is open or its copy runs: the row waits for them.
    ImGui::BeginDisabled(keyer_upload_pending(app));
    if (ImGui::Button(upload.c_str())) keyer_begin_upload(app);
    ImGui::EndDisabled();
    probe_item("keyer.upload");
    tooltip(app, "tooltip_upload");
    ImGui::SameLine();
    if (ImGui::Button(calc.c_str())) keyer_calculate_duration(app, e.mp3path, e.duration);
    probe_item("keyer.calculate");
    tooltip(app, "tooltip_calculate");
}

// Works on the caller's copy of the memory: a change made here reaches the stored memory when
// memory_editor writes the copy back.
void memory_fields(App &app, KeyerMemory &e) {
    ImGui::AlignTextToFramePadding();
    plat::gui::show_text(t(app, "lbl_name"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(std::max(80.0f, ImGui::GetContentRegionAvail().x - 8));
    ImGui::InputText("##keyer_label", &e.label);
    probe_item("keyer.label");
    vspace(6);
    sample_file_row(app, e);
    vspace(6);
    plat::gui::show_text(t(app, "lbl_tx_duration"));
    seconds_slider(app, "##keyer_duration", e.duration, 1, 60);
    vspace(6);
    plat::gui::show_text(t(app, "lbl_rx_interval"));
    seconds_slider(app, "##keyer_interval", e.interval, 1, 120);
    vspace(6);
    const std::string check = std::string(plat::gui::text(t(app, "chk_mandatory_data_mode"))) + "##keyer_datamode";
    ImGui::Checkbox(check.c_str(), &e.datamode);
    probe_item("keyer.datamode");
}

void device_combo(App &app) {
    auto &k = app.keyer;
    ImGui::AlignTextToFramePadding();
    plat::gui::show_text(t(app, "lbl_target_soundcard"));
    ImGui::SameLine();
    // A copy, not a reference: the combo below may assign the chosen device, and the comparison
    // after it needs the old name.
    const std::string before = k.keyer_chosen_device;
    ImGui::SetNextItemWidth(160);
    // device_choices also remembers whether the combo was open. It is filled on opening and holds
    // at least the automatic entry, so when the combo is closed a list that is not empty means it
    // has just closed.
    const bool open = ImGui::BeginCombo("##keyer_device", plat::gui::label(k.keyer_chosen_device));
    probe_item("keyer.device");
    if (open) {
        // Listed as the combo opens, not in every frame it stays open.
        if (k.device_choices.empty()) k.device_choices = keyer_device_choices();
        int i = 0;
        for (const auto &choice : k.device_choices)
            if (painted_selectable(choice, choice == k.keyer_chosen_device, ImGui::GetColorU32(ImGuiCol_Text),
                                   "keyer.device", i++))
                k.keyer_chosen_device = choice;
        // Called only when BeginCombo returned true, as ImGui requires.
        ImGui::EndCombo();
    } else if (!k.device_choices.empty()) {
        // The list just closed. A click on the rescan button while it was
        // open only closes it, so the routing is looked up again here.
        k.device_choices.clear();
        keyer_device_status(app);
    }
    // Saves only when the name really changed. Picking the entry already chosen leaves the list
    // filled, so the routing is looked up through the branch above once the combo is closed.
    if (k.keyer_chosen_device != before) {
        k.device_choices.clear(); // a choice closes the list: the routing is looked up here alone
        keyer_device_status(app);
        desk_save(app);
    }
    ImGui::SameLine();
    if (ImGui::SmallButton(plat::gui::label("🔄##keyer_rescan"))) keyer_device_status(app);
    probe_item("keyer.rescan");
    tooltip(app, "tooltip_rescan");
}

void routing_row(const App &app, const KeyerColours &c) {
    plat::gui::show_text(t(app, "lbl_routing_status"));
    ImGui::SameLine();
    const auto &label = app.keyer.device_label;
    colored_text(label, routing_names_radio(label) ? c.routing_radio : c.routing_other, 0, FontFamily::SansBold);
}

void loop_buttons(App &app) {
    auto &k = app.keyer;
    if (!k.running) {
        const std::string start = std::string(t(app, "btn_start_loop")) + "##keyer_loop";
        if (selectable_button(start, false, 160, 32)) start_keyer_loop(app);
    } else {
        const std::string stop = std::string(t(app, "btn_stop_loop")) + "##keyer_loop";
        if (selectable_button(stop, true, 160, 32)) stop_keyer_loop(app, desk_now());
    }
    probe_item("keyer.loop");
}

void phase_display(const App &app, const KeyerColours &c) {
    const auto &k = app.keyer;
    // While the loop runs, state 0 is the moment before the first phase, 1 is transmitting and any
    // other value is listening.
    if (!k.running) {
        colored_text(t(app, "status_loop_stopped"), c.stopped_line, 0, FontFamily::SansItalic);
    } else if (k.state == 0) {
        plat::gui::show_text(t(app, "status_starting_beacon"));
    } else {
        // Worked out anew from the current instant in each frame, so the bar moves without any
        // stored progress.
        const KeyerPhase p = keyer_phase(k, desk_now());
        const bool tx = k.state == 1;
        colored_text(t(app, tx ? "status_tx_in_progress" : "status_rx_in_progress"), tx ? c.transmitting : c.receiving,
                     0, FontFamily::SansBold);
        ImGui::SameLine();
        plat::gui::show_text(keyer_seconds_left(p.seconds_left, t(app, "lbl_secs_remaining")));
        ImGui::ProgressBar(p.fraction, {-1, 0}, "");
        probe_item("keyer.phase");
    }
    // Outside the branches above, so the reason stays visible after the loop has stopped.
    if (k.status) {
        vspace(4);
        // A reason with the system's own words can be long: it wraps.
        ImGui::PushTextWrapPos(0.0f);
        colored_text("⚠️ " + *k.status, c.warning, 0, FontFamily::SansBold);
        ImGui::PopTextWrapPos();
        probe_item("keyer.status");
    }
}

void memory_editor(App &app, const KeyerColours &c) {
    auto &k = app.keyer;
    // The index counts from 0 and the title from 1, matching the numbers in the list.
    colored_text(std::string(t(app, "title_keyer_config_slot")) + " #" + std::to_string(k.selected + 1), c.accent, 0,
                 FontFamily::SansBold);
    vspace(6);
    // A fresh copy in each frame. The fields change the copy, and the write-back compares it with
    // the stored memory to tell whether a save is needed.
    KeyerMemory edit = k.memories[k.selected];
    // Only the memory's fields are locked during the loop; the sound card choice and the stop
    // button below stay usable.
    ImGui::BeginDisabled(k.running);
    memory_fields(app, edit);
    ImGui::EndDisabled();
    // Comes before the loop button, so a start in this frame finds the edited memory already
    // stored.
    keyer_write_back(app, edit);
    vspace(10);
    ImGui::Separator();
    vspace(6);
    device_combo(app);
    vspace(4);
    routing_row(app, c);
    vspace(4);
    ImGui::Separator();
    vspace(10);
    loop_buttons(app);
    vspace(10);
    phase_display(app, c);
}

} // namespace

void keyer_window_body(App &app, plat::gui::Frame &) {
    const KeyerColours c = keyer_colours(app.windows.selected_theme);
    const float avail = ImGui::GetContentRegionAvail().x;
    // The list gets what remains after 340 for the editor and two gaps, held between 170 and 340.
    // With gaps of 8, 600 available gives 600 - 340 - 16 = 244.
    const float left = std::clamp(avail - 340 - 2 * ImGui::GetStyle().ItemSpacing.x, 170.0f, 340.0f);
    ImGui::BeginChild("##keyer_left", {left, 0});
    // The list runs before the editor, so a memory clicked here is the one edited in the same
    // frame.
    memory_list(app, c, left);
    // EndChild is due whatever BeginChild returned, so its result is not tested.
    ImGui::EndChild();
    ImGui::SameLine();
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const float height = ImGui::GetContentRegionAvail().y;
    ImGui::GetWindowDrawList()->AddLine(top, {top.x, top.y + height}, ImGui::GetColorU32(ImGuiCol_Separator));
    // The line is painted and takes no room in the layout; this item reserves its width so the
    // editor starts beside it.
    ImGui::Dummy({1, 0});
    ImGui::SameLine();
    // The editor keeps at least 340 even when the window is narrower, and then extends past its
    // edge.
    ImGui::BeginChild("##keyer_right", {std::max(340.0f, ImGui::GetContentRegionAvail().x), 0});
    memory_editor(app, c);
    ImGui::EndChild();
}

} // namespace orvalis
