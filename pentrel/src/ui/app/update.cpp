#include "platform/gui/text.hpp"
#include "ui/app/actions.hpp"
#include "ui/app/screens.hpp"
#include "ui/app/workers.hpp"
#include "ui/mod/tab_panel.hpp"
#include "ui/mod/widgets.hpp"

namespace pentrel::ui {
namespace {

constexpr float kCentralMargin = 8.0f;

// A help window: its own content clears `shown`; no title-bar close button.
void help_window(const char *title, ImVec2 at, ImVec2 size, bool resizable, bool &shown, void (*body)(bool &)) {
    ImGui::SetNextWindowPos(at, ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(size, ImGuiCond_FirstUseEver);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, colour::plate.vec4());
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoCollapse;
    if (!resizable) flags |= ImGuiWindowFlags_NoResize;
    if (ImGui::Begin(plat::gui::label(title), nullptr, flags)) body(shown);
    ImGui::End();
    ImGui::PopStyleColor();
}

} // namespace

void update(ConfigApp &app, plat::gui::Frame &frame) {
    app.workers.wake = frame.repaint_handle(); // a worker's message brings a frame at once
    drain_worker_messages(app);
    // After a worker's final text: a radio gone meanwhile ends the link.
    end_lost_link(app);
    if (app.busy) frame.request_repaint();

    const ImGuiViewport *vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->WorkPos);
    ImGui::SetNextWindowSize(vp->WorkSize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    constexpr ImGuiWindowFlags main_flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                            ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_MenuBar |
                                            ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollbar |
                                            ImGuiWindowFlags_NoScrollWithMouse;
    ImGui::Begin("##pentrel_main", nullptr, main_flags);
    ImGui::PopStyleVar(2);

    // Top panel: menu bar, a line, the connection strip.
    show_menu_bar(app, frame);
    show_connection_strip(app);
    ImGui::Separator();

    // Central panel down to the status bar.
    const ImGuiStyle &style = ImGui::GetStyle();
    const float status_h = ImGui::GetFrameHeight() + style.ItemSpacing.y;
    const float central_h = std::max(50.0f, ImGui::GetContentRegionAvail().y - status_h - style.ItemSpacing.y);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, colour::panel.vec4());
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(kCentralMargin, kCentralMargin));
    ImGui::BeginChild("##central", ImVec2(0, central_h), false,
                      ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoScrollbar |
                          ImGuiWindowFlags_NoScrollWithMouse);
    ImGui::PopStyleVar();
    show_tab_panel(app);
    ImGui::EndChild();
    ImGui::PopStyleColor();

    // Bottom panel.
    ImGui::Separator();
    ImGui::AlignTextToFramePadding();
    show_status_bar(app);
    ImGui::End();

    // Side by side at first, so that both can be read at once.
    if (app.show_about)
        help_window(kAboutTitle, ImVec2(60, 140), ImVec2(340, 420), false, app.show_about, show_about_window);
    if (app.show_protocol_help)
        help_window(kProtocolTitle, ImVec2(420, 140), ImVec2(500, 360), true, app.show_protocol_help,
                    show_protocol_help);

    // A line added during this frame is laid out, and the journal scrolled
    // to it, by the next one: ask for it rather than wait for input.
    if (app.journal.size() != app.journal_drawn) {
        app.journal_drawn = app.journal.size();
        frame.request_repaint();
    }
}

} // namespace pentrel::ui
