#include "gui/view/view_widgets.hpp"
#include "platform/gui/harness.hpp"
#include "platform/gui/text.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <string>
#include <vector>

namespace orvalis::test {
namespace {

constexpr ImU32 kOuterFill = IM_COL32(10, 20, 30, 255);
constexpr ImU32 kInnerFill = IM_COL32(40, 50, 60, 255);
constexpr ImU32 kInnerText = IM_COL32(200, 0, 0, 255);
constexpr ImU32 kOuterText = IM_COL32(0, 200, 0, 255);

FrameStyle fill(ImU32 c) {
    FrameStyle s;
    s.fill = c;
    s.stroke = 0;
    return s;
}

void text(const char *t, ImU32 c) {
    ImGui::PushStyleColor(ImGuiCol_Text, c);
    ImGui::TextUnformatted(t);
    ImGui::PopStyleColor();
}

// The colours of the window's triangles, in drawing order, each once.
std::vector<ImU32> drawing_order(const ImDrawList &dl) {
    std::vector<ImU32> order;
    for (const ImDrawIdx i : dl.IdxBuffer) {
        const ImU32 c = dl.VtxBuffer[i].col;
        if (std::find(order.begin(), order.end(), c) == order.end()) order.push_back(c);
    }
    return order;
}

std::vector<ImU32> only(const std::vector<ImU32> &order, const std::vector<ImU32> &keep) {
    std::vector<ImU32> out;
    for (ImU32 c : order)
        if (std::find(keep.begin(), keep.end(), c) != keep.end()) out.push_back(c);
    return out;
}

// Frames nested and in a row, in two windows of one frame and over several
// frames: each frame is drawn behind its own content and the outer one
// behind the inner one.
TEST(FramedGroup, EachFrameLiesBehindItsContentFrameAfterFrame) {
    plat::gui::Harness h;
    std::vector<std::vector<ImU32>> seen;
    auto window = [&](const char *name, float y) {
        ImGui::SetNextWindowPos({0, y});
        ImGui::SetNextWindowSize({300, 150});
        ImGui::Begin(name, nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        {
            FramedGroup outer(fill(kOuterFill), 280);
            for (int i = 0; i < 2; ++i) {
                FramedGroup inner(fill(kInnerFill), 200);
                text("inner", kInnerText);
            }
            text("outer", kOuterText);
        }
        seen.push_back(
            only(drawing_order(*ImGui::GetWindowDrawList()), {kOuterFill, kInnerFill, kInnerText, kOuterText}));
        ImGui::End();
    };
    h.frames(3, [&](plat::gui::Frame &) {
        window("a", 0);
        window("b", 160);
    });
    ASSERT_EQ(seen.size(), 6u);
    for (const auto &order : seen)
        EXPECT_EQ(order, (std::vector<ImU32>{kOuterFill, kInnerFill, kInnerText, kOuterText}));
}

// A text is measured as it is shown: a plain one as written, one with an
// emoji in its display form, whose glyph is not the emoji's bytes.
TEST(TextWidth, IsTheWidthOfTheDisplayForm) {
    plat::gui::Harness h;
    h.frames(1, [&](plat::gui::Frame &) {
        ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoSavedSettings);
        for (const char *t : {"", "14.074000", "Réception", "🟢 RÉCEPTION", "⏳ EN VEILLE"}) {
            const std::string shown = plat::gui::text(t);
            const float expected = [&] {
                TextFont f(plat::gui::FontFamily::Sans, 14.0f);
                return ImGui::CalcTextSize(shown.data(), shown.data() + shown.size()).x;
            }();
            EXPECT_FLOAT_EQ(text_width(t, 14.0f, plat::gui::FontFamily::Sans), expected) << t;
        }
        ImGui::End();
    });
}

} // namespace
} // namespace orvalis::test
