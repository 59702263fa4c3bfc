#include "ui/mod/widgets.hpp"

#include "platform/gui/text.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

namespace pentrel::ui {
namespace {

thread_local ItemProbe *g_probe = nullptr;

float srgb_to_linear(float c) {
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}
float linear_to_srgb(float l) {
    return l <= 0.0031308f ? 12.92f * l : 1.055f * std::pow(l, 1.0f / 2.4f) - 0.055f;
}

uint8_t brighten_channel(uint8_t v, float factor) {
    float l = srgb_to_linear(v / 255.0f) * factor;
    if (l >= 1.0f) return 255;
    float s = std::round(linear_to_srgb(l) * 255.0f);
    return static_cast<uint8_t>(std::clamp(s, 0.0f, 255.0f));
}

constexpr float kBadgeTextSize = 11.0f;

} // namespace

Rgb brighten_linear(Rgb fill, float factor) {
    return {brighten_channel(fill.r, factor), brighten_channel(fill.g, factor), brighten_channel(fill.b, factor), 255};
}

ImFont *face_font(Face face, float size) {
    using plat::gui::FontFamily;
    switch (face) {
    case Face::Plain: return plat::gui::font(FontFamily::Sans, size);
    case Face::Strong: return plat::gui::font(FontFamily::SansBold, size);
    case Face::Italic: return plat::gui::font(FontFamily::SansItalic, size);
    case Face::Mono: return plat::gui::font(FontFamily::Mono, size);
    case Face::Heading: return plat::gui::font(FontFamily::SansBold, kHeadingSize);
    }
    return plat::gui::font(FontFamily::Sans, size);
}

plat::gui::FontOptions tool_fonts() {
    plat::gui::FontOptions f;
    if (std::find(f.bold_sizes.begin(), f.bold_sizes.end(), kHeadingSize) == f.bold_sizes.end())
        f.bold_sizes.push_back(kHeadingSize);
    return f;
}

ImGuiStyle tool_style() {
    ImGuiStyle s;
    ImGui::StyleColorsDark(&s);
    s.Colors[ImGuiCol_WindowBg] = colour::panel.vec4();
    s.Colors[ImGuiCol_MenuBarBg] = colour::panel.vec4();
    s.Colors[ImGuiCol_PopupBg] = colour::plate.vec4();
    s.Colors[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);
    s.Colors[ImGuiCol_Text] = colour::text.vec4();
    s.Colors[ImGuiCol_PlotHistogram] = colour::action_fill.vec4(); // progress bars
    s.Colors[ImGuiCol_PlotHistogramHovered] = colour::heading.vec4();
    // Hovered and pressed buttons and tabs turn a deeper blue, never a lighter
    // one: the tool's coloured texts (cyan, green, red, orange) stay readable.
    s.Colors[ImGuiCol_ButtonHovered] = Rgb{20, 62, 150}.vec4();
    s.Colors[ImGuiCol_ButtonActive] = Rgb{22, 48, 110}.vec4();
    s.Colors[ImGuiCol_HeaderHovered] = Rgb{28, 56, 128}.vec4();
    s.Colors[ImGuiCol_HeaderActive] = Rgb{22, 48, 110}.vec4();
    s.FrameRounding = 3.0f;
    s.GrabRounding = 3.0f;
    s.WindowRounding = 4.0f;
    s.PopupRounding = 3.0f;
    return s;
}

float text_width(std::string_view text, const TextStyle &style) {
    ImFont *f = face_font(style.face, style.size);
    const std::string shown = plat::gui::text(text);
    return f->CalcTextSizeA(f->FontSize, FLT_MAX, 0.0f, shown.c_str(), shown.c_str() + shown.size()).x;
}

std::string fit_text(std::string_view text, const TextStyle &style, float width) {
    if (text_width(text, style) <= width) return std::string(text);
    // Cut at character boundaries until the text and the ellipsis fit.
    std::u32string chars = plat::gui::decode_utf8(text);
    while (!chars.empty()) {
        chars.pop_back();
        std::string cut = plat::gui::encode_utf8(chars) + "…";
        if (text_width(cut, style) <= width) return cut;
    }
    return "…";
}

void label(std::string_view text, const TextStyle &style) {
    ImGui::PushFont(face_font(style.face, style.size));
    ImGui::PushStyleColor(ImGuiCol_Text, style.colour.vec4());
    plat::gui::show_text(text);
    ImGui::PopStyleColor();
    ImGui::PopFont();
    note_item(text);
}

bool button(std::string_view face, const ButtonLook &look, std::string_view id) {
    std::string shown = plat::gui::text(face);
    shown += "##";
    shown += id.empty() ? face : id;
    int colours = 0;
    if (look.text_colour) {
        ImGui::PushStyleColor(ImGuiCol_Text, look.text_colour->vec4());
        ++colours;
    }
    if (look.fill) {
        ImGui::PushStyleColor(ImGuiCol_Button, look.fill->vec4());
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, brighten_linear(*look.fill, 1.3f).vec4());
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, brighten_linear(*look.fill, 1.6f).vec4());
        colours += 3;
    }
    if (look.strong) ImGui::PushFont(face_font(Face::Strong, kDefaultTextSize));
    ImGui::BeginDisabled(!look.enabled);
    bool clicked = ImGui::Button(shown.c_str());
    ImGui::EndDisabled();
    if (look.strong) ImGui::PopFont();
    ImGui::PopStyleColor(colours);
    note_item(face, look.enabled);
    if (look.enabled && !look.tooltip.empty() && ImGui::IsItemHovered()) {
        ImGui::BeginTooltip();
        plat::gui::show_text(look.tooltip);
        ImGui::EndTooltip();
    }
    return clicked && look.enabled;
}

void space(float points) {
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    ImGui::Dummy(ImVec2(0.0f, std::max(0.0f, points - spacing)));
}

void vertical_separator() {
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
}

void spinner(Rgb colour) {
    const float h = ImGui::GetTextLineHeight();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(h, h));
    const float r = h * 0.5f - 1.5f;
    const ImVec2 c(at.x + h * 0.5f, at.y + h * 0.5f);
    const float start = static_cast<float>(ImGui::GetTime()) * 6.0f;
    ImDrawList *dl = ImGui::GetWindowDrawList();
    dl->PathArcTo(c, r, start, start + 4.2f, 24);
    dl->PathStroke(colour.u32(), 0, 2.0f);
}

namespace {
constexpr float kGroupMargin = 6.0f;
thread_local std::vector<ImVec2> g_group_starts;
} // namespace

void begin_group_frame() {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    g_group_starts.push_back(at);
    ImGui::SetCursorScreenPos(ImVec2(at.x + kGroupMargin, at.y + kGroupMargin));
    ImGui::BeginGroup();
}

void end_group_frame() {
    ImGui::EndGroup();
    if (g_group_starts.empty()) return;
    const ImVec2 start = g_group_starts.back();
    g_group_starts.pop_back();
    const ImVec2 inner_end = ImGui::GetItemRectMax();
    const ImVec2 end(inner_end.x + kGroupMargin, inner_end.y + kGroupMargin);
    ImGui::GetWindowDrawList()->AddRect(start, end, ImGui::GetColorU32(ImGuiCol_Border), 3.0f, 0, 1.0f);
    // Claim the frame's margins in the layout.
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(end.x - start.x, end.y - start.y));
}

ImVec2 badge_size(std::string_view text) {
    ImFont *f = face_font(Face::Plain, kBadgeTextSize);
    const std::string shown = plat::gui::text(text);
    ImVec2 t = f->CalcTextSizeA(f->FontSize, FLT_MAX, 0.0f, shown.c_str(), shown.c_str() + shown.size());
    return {t.x + 12.0f, t.y + 4.0f};
}

void badge_label(std::string_view text, Rgb fill, Rgb text_colour) {
    ImFont *f = face_font(Face::Plain, kBadgeTextSize);
    const std::string shown = plat::gui::text(text);
    const ImVec2 size = badge_size(text);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(size);
    ImDrawList *dl = ImGui::GetWindowDrawList();
    const ImVec2 end(at.x + size.x, at.y + size.y);
    dl->AddRectFilled(at, end, fill.u32(), 3.0f);
    dl->AddRect(at, end, brighten_linear(fill, 1.2f).u32(), 3.0f, 0, 1.0f);
    dl->AddText(f, f->FontSize, ImVec2(at.x + 6.0f, at.y + 2.0f), text_colour.u32(), shown.c_str(),
                shown.c_str() + shown.size());
    note_item(text);
}

const ProbedItem *ItemProbe::find(std::string_view text) const {
    for (auto it = items.rbegin(); it != items.rend(); ++it)
        if (it->text == text) return &*it;
    return nullptr;
}

const ProbedItem *ItemProbe::find_part(std::string_view part) const {
    for (auto it = items.rbegin(); it != items.rend(); ++it)
        if (it->text.find(part) != std::string::npos) return &*it;
    return nullptr;
}

const ProbedItem *ItemProbe::find_in(std::string_view window, std::string_view text) const {
    for (auto it = items.rbegin(); it != items.rend(); ++it)
        if (it->text == text && it->window.find(window) != std::string::npos) return &*it;
    return nullptr;
}

void install_item_probe(ItemProbe *probe) {
    g_probe = probe;
}

void note_item(std::string_view text, bool enabled) {
    if (!g_probe) return;
    ImGuiWindow *w = ImGui::GetCurrentWindow();
    g_probe->items.push_back({std::string(text), w ? std::string(w->Name) : std::string(), ImGui::GetItemRectMin(),
                              ImGui::GetItemRectMax(), enabled});
}

} // namespace pentrel::ui
