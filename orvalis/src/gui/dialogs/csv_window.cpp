// The CSV window: one framed section per store (settings, memories, EiBi
// schedule) with its file and its export and import buttons, and the status
// line of the last operation.
#include "gui/app/app.hpp"
#include "gui/app/translations.hpp"
#include "gui/dialogs/csv_transfer.hpp"
#include "gui/dialogs/tool_windows.hpp"
#include "gui/view/item_probe.hpp"
#include "gui/view/view_widgets.hpp"
#include "platform/gui/text.hpp"

#include <imgui.h>

#include <string>

namespace orvalis {

using plat::gui::FontFamily;

bool file_path_row(std::string_view label, std::string &text) {
    // The string's address serves as the id, which keeps apart rows that share "##path". The
    // string must stay at one address from frame to frame, or the field loses its focus while
    // someone types.
    ImGui::PushID(&text);
    ImGui::AlignTextToFramePadding();
    plat::gui::show_text(label);
    ImGui::SameLine();
    const bool changed = text_field("##path", text);
    ImGui::PopID();
    return changed;
}

namespace {

const char *t(const App &app, const char *key) {
    return tr(app.lists.language, key);
}

// One row describes a store completely, so the drawing code has no case for any of them. The id is
// both the ImGui scope and the stem of the probe names, as in "csv.eibi.export", and must be
// unique.
struct CsvSection {
    const char *id;
    const char *title_key;
    std::string CsvPaths::*path;
    void (*export_file)(App &);
    void (*import_file)(App &);
};

constexpr CsvSection kSections[] = {
    {"settings", "lbl_settings_csv", &CsvPaths::settings, csv_export_settings, csv_import_settings},
    {"memories", "lbl_memories_csv", &CsvPaths::memories, csv_export_memories, csv_import_memories},
    {"eibi", "lbl_eibi_csv", &CsvPaths::eibi, csv_export_eibi, csv_import_eibi},
};

// The export and import buttons of one section.
void csv_buttons(App &app, const CsvSection &s) {
    const std::string probe = std::string("csv.") + s.id;
    // The export or import runs inside this call and sets csv_status before returning, so the
    // status line further down shows the result in the same frame.
    if (ImGui::Button((plat::gui::text(t(app, "btn_export")) + "##export").c_str())) s.export_file(app);
    probe_item((probe + ".export").c_str());
    ImGui::SameLine();
    if (ImGui::Button((plat::gui::text(t(app, "btn_import")) + "##import").c_str())) s.import_file(app);
    probe_item((probe + ".import").c_str());
}

void csv_section(App &app, const CsvSection &s) {
    // The path field and both buttons carry the same ids in each section; this scope separates
    // them.
    ImGui::PushID(s.id);
    FramedGroup g(tool_group_frame(app.windows.selected_theme), ImGui::GetContentRegionAvail().x);
    colored_text(t(app, s.title_key), ImGui::GetColorU32(ImGuiCol_Text), 0, FontFamily::SansBold);
    file_path_row(t(app, "lbl_file"), app.tools.csv_paths.*s.path);
    probe_item((std::string("csv.") + s.id + ".path").c_str());
    csv_buttons(app, s);
    // The group is closed by hand so that it ends before the id scope opened ahead of it. Left to
    // the end of the function, g would outlive PopID.
    g.end();
    ImGui::PopID();
}

} // namespace

void show_csv_window(App &app, plat::gui::Frame &) {
    const Theme theme = app.windows.selected_theme;
    colored_text(t(app, "lbl_csv_backups_mgmt"), tool_heading_colour(theme), 0, FontFamily::SansBold);
    for (const CsvSection &s : kSections) {
        vspace(5);
        csv_section(app, s);
    }
    vspace(10);
    ImGui::Separator();
    // The status is put together after the sections have run, and it keeps the last operation's
    // text until another one replaces it.
    const std::string status = std::string(t(app, "lbl_status")) + " : " + app.tools.csv_status;
    // The yellow keeps its contrast on the Light theme's pale panel.
    ImGui::PushTextWrapPos(0);
    // Wrap position 0 stands for the window's right edge. It applies until the pop below, which
    // must stay paired with the push.
    colored_text(status, on_frame(theme, IM_COL32(255, 255, 0, 255)), 0, FontFamily::SansItalic);
    ImGui::PopTextWrapPos();
    probe_item("csv.status");
}

} // namespace orvalis
