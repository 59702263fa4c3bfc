/*
 * Draws the bottom line of the main window: the current status at the left, with a spinner when
 * asked for, and journal count, latency and version at the right. Both parts share one line, so
 * the details start from where the status text ended.
 */
#include "ui/app/actions.hpp"
#include "ui/app/screens.hpp"
#include "ui/mod/widgets.hpp"

namespace pentrel::ui {

void show_status_bar(const ConfigApp &app) {
    const StatusLine line = status_line(app);
    if (line.spinner) {
        spinner(line.colour);
        ImGui::SameLine();
    }
    label(line.text, {line.strong ? Face::Strong : Face::Plain, 12.0f, line.colour});
    ImGui::SameLine();
    show_status_details(app);
}

void show_status_details(const ConfigApp &app) {
    constexpr float size = 11.0f;
    const TextStyle grey{Face::Plain, size, colour::secondary};
    const std::string version = "Pentrel v10.0.0 | CI-V Spec v1.41";
    const std::string count = journal_count_text(app);
    const auto latency = latency_text(app);
    // latency_ms is read only when it holds a value; otherwise the style gets a fixed colour.
    const TextStyle latency_style{Face::Plain, size,
                                  app.latency_ms ? latency_colour(*app.latency_ms) : colour::success};

    // Laid out from the right edge: version, then latency, then the count.
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    // One point for the line and a gap on each side: a spacing of 8 gives 17.
    const float sep = 1.0f + 2.0f * spacing;
    float width = text_width(version, grey) + sep + text_width(count, grey);
    if (latency) width += text_width(*latency, latency_style) + sep;
    const float right = ImGui::GetWindowContentRegionMax().x;
    // In a narrow window the details start right after the status text instead of covering it.
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right - width));

    label(count, grey);
    ImGui::SameLine();
    if (latency) {
        vertical_separator();
        ImGui::SameLine();
        label(*latency, latency_style);
        ImGui::SameLine();
    }
    vertical_separator();
    ImGui::SameLine();
    label(version, grey);
}

} // namespace pentrel::ui
