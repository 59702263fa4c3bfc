// The info window: the operator's notes of info.txt, read-only, with a
// button that reads the file again.
#include "gui/app/app.hpp"
#include "gui/app/info_text.hpp"
#include "gui/app/translations.hpp"
#include "gui/dialogs/tool_windows.hpp"
#include "gui/view/item_probe.hpp"
#include "gui/view/view_widgets.hpp"
#include "platform/gui/text.hpp"

#include <imgui.h>

#include <string>

namespace orvalis {

using plat::gui::FontFamily;

bool reload_info_text(App &app, const std::string &path) {
    auto text = read_info_file(path);
    if (!text) return false;
    app.lists.info_text = std::move(*text);
    return true;
}

namespace {

void info_reload_row(App &app) {
    const std::string button = plat::gui::text(tr(app.lists.language, "btn_reload_info")) + "##reload_info";
    if (ImGui::Button(button.c_str())) reload_info_text(app);
    probe_item("info.reload");
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    // The grey keeps its contrast on the Light theme's pale panel.
    colored_text(tr(app.lists.language, "lbl_info_edit_note"),
                 on_frame(app.windows.selected_theme, IM_COL32(160, 160, 160, 255)), 11, FontFamily::SansItalic);
}

} // namespace

void show_wiki_window(App &app, plat::gui::Frame &) {
    {
        BoundedScroll area("##info_text", 350);
        TextFont mono(FontFamily::Mono, 13);
        // Long lines wrap at the area's width rather than run out of sight.
        ImGui::PushTextWrapPos(0);
        plat::gui::show_text(app.lists.info_text);
        ImGui::PopTextWrapPos();
    }
    probe_item("info.text");
    vspace(10);
    info_reload_row(app);
}

} // namespace orvalis
