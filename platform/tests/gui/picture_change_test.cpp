// What part of a window's picture a frame must redraw: the triangles between
// those two pictures share at their start and their end, and nothing when
// only what cannot be seen changed.
#include "../../src/gui/picture_change.hpp"

#include <imgui.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {
using namespace plat::gui::detail;
using Kind = PictureChange::Kind;

// Real ImGui frames, drawn on the foreground list of a context of their own.
class Pictures : public ::testing::Test {
protected:
    // A new context becomes current only when none is, which holds here because each test's
    // fixture destroys its own. No renderer backend runs, so the font atlas must be built by hand
    // before the first NewFrame. Without an ini file name, ImGui neither reads nor writes settings
    // between tests.
    Pictures() {
        ctx_ = ImGui::CreateContext();
        ImGuiIO &io = ImGui::GetIO();
        io.Fonts->AddFontDefault();
        io.Fonts->Build();
        io.IniFilename = nullptr;
    }
    ~Pictures() override { ImGui::DestroyContext(ctx_); }

    // Runs one whole ImGui frame and returns its keys by value. The draw data lasts only until the
    // next NewFrame, so it is described before returning; a test can then hold the keys of one
    // picture while it draws others in the same context.
    PictureKeys picture(const std::function<void(ImDrawList &)> &draw, ImVec2 size = {200, 100},
                        bool with_callback = false) {
        ImGuiIO &io = ImGui::GetIO();
        io.DisplaySize = size;
        // ImGui wants a positive time step.
        io.DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        ImDrawList &l = *ImGui::GetForegroundDrawList();
        draw(l);
        // The callback does nothing and is never run, as no backend draws the list; its mere
        // presence in the commands is what counts.
        if (with_callback) l.AddCallback([](const ImDrawList *, const ImDrawCmd *) {}, nullptr);
        ImGui::Render();
        PictureKeys k;
        // The lambda gives each texture a content version: version_ for image_, 0 for any other,
        // the font atlas included.
        describe_picture(
            *ImGui::GetDrawData(), [this](ImTextureID t) { return t == image_ ? version_ : 0; }, k);
        return k;
    }

    // Only an identity to compare; nothing here reads through it.
    ImTextureID image_ = reinterpret_cast<ImTextureID>(std::uintptr_t(77));
    std::uint64_t version_ = 0;

private:
    ImGuiContext *ctx_;
};

// Two rectangles and a text between them, as a window draws them.
void scene(ImDrawList &l, ImU32 first, const char *text, float second_x = 120) {
    // The order matters: the text's triangles come before the second rectangle's, so a text of
    // another length shifts where those stand in the list although they look the same.
    l.AddRectFilled({10, 10}, {50, 40}, first);
    l.AddText({60, 12}, IM_COL32_WHITE, text);
    l.AddRectFilled({second_x, 60}, {second_x + 30, 90}, IM_COL32(0, 0, 255, 255));
}

// Each case is held from two sides: the part may not leave one box and must cover another. Where
// both boxes are equal, as 10,10 - 50,40 for the colour change, the part must match exactly.
TEST_F(Pictures, TheChangedPartCoversWhatDiffersAndNoMore) {
    const PictureKeys base = picture([](ImDrawList &l) { scene(l, IM_COL32(255, 0, 0, 255), "S5"); });
    struct Case {
        const char *what;
        std::function<void(ImDrawList &)> after;
        Kind kind;
        PictureBox within; // the part lies inside this box and holds the next
        PictureBox holds;
    };
    // A moved rectangle must be redrawn where it was and where it is: 120 to 150 joined with 140
    // to 170 gives 120 to 170. For the longer text, the box to cover starts at 70, right of the
    // "S" both texts share.
    const Case cases[] = {
        {"the same picture", [](ImDrawList &l) { scene(l, IM_COL32(255, 0, 0, 255), "S5"); }, Kind::None, {}, {}},
        {"one rectangle's colour",
         [](ImDrawList &l) { scene(l, IM_COL32(0, 255, 0, 255), "S5"); },
         Kind::Part,
         {10, 10, 50, 40},
         {10, 10, 50, 40}},
        {"a longer text, whose triangles push the later ones along",
         [](ImDrawList &l) { scene(l, IM_COL32(255, 0, 0, 255), "S9+20"); },
         Kind::Part,
         {60, 11, 100, 30},
         {70, 15, 90, 22}},
        {"a rectangle moved",
         [](ImDrawList &l) { scene(l, IM_COL32(255, 0, 0, 255), "S5", 140); },
         Kind::Part,
         {120, 60, 170, 90},
         {120, 60, 170, 90}},
        {"a rectangle gone",
         [](ImDrawList &l) {
             // The second rectangle is left out, so the expected part comes from the old picture
             // alone: the place to be cleared.
             l.AddRectFilled({10, 10}, {50, 40}, IM_COL32(255, 0, 0, 255));
             l.AddText({60, 12}, IM_COL32_WHITE, "S5");
         },
         Kind::Part,
         {120, 60, 150, 90},
         {120, 60, 150, 90}},
        {"a change out of the window, which shows nothing of it",
         [](ImDrawList &l) {
             scene(l, IM_COL32(255, 0, 0, 255), "S5");
             // The window is 200 wide, so this lies wholly past its right edge. ImDrawList still
             // emits the triangles, so they must be discounted by position.
             l.AddRectFilled({300, 10}, {340, 40}, IM_COL32(0, 255, 0, 255));
         },
         Kind::None,
         {},
         {}},
        {"a change clipped away",
         [](ImDrawList &l) {
             scene(l, IM_COL32(255, 0, 0, 255), "S5");
             // Unlike the case before, the rectangle lies inside the window; only the 5 by 5 clip
             // rectangle of its draw command hides it.
             l.PushClipRect({0, 0}, {5, 5});
             l.AddRectFilled({60, 60}, {80, 80}, IM_COL32(0, 255, 0, 255));
             l.PopClipRect();
         },
         Kind::None,
         {},
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const PictureChange ch = picture_change(base, picture(c.after));
        ASSERT_EQ(ch.kind, c.kind);
        // Without a changed part there are no boxes to check; those cases leave them empty.
        if (c.kind != Kind::Part) continue;
        const PictureBox &p = ch.part;
        EXPECT_TRUE(p.x0 >= c.within.x0 && p.y0 >= c.within.y0 && p.x1 <= c.within.x1 && p.y1 <= c.within.y1)
            << p.x0 << "," << p.y0 << " - " << p.x1 << "," << p.y1;
        EXPECT_TRUE(p.x0 <= c.holds.x0 && p.y0 <= c.holds.y0 && p.x1 >= c.holds.x1 && p.y1 >= c.holds.y1)
            << p.x0 << "," << p.y0 << " - " << p.x1 << "," << p.y1;
    }
}

TEST_F(Pictures, ATextureChangeRedrawsWhatShowsIt) {
    auto draw = [this](ImDrawList &l) {
        scene(l, IM_COL32(255, 0, 0, 255), "S5");
        l.AddImage(image_, {100, 10}, {140, 50});
    };
    const PictureKeys before = picture(draw);
    EXPECT_EQ(picture_change(before, picture(draw)).kind, Kind::None);
    // The texture's id and the triangles stay as they were; only the version reported for it tells
    // the two pictures apart.
    ++version_;
    const PictureChange ch = picture_change(before, picture(draw));
    ASSERT_EQ(ch.kind, Kind::Part);
    EXPECT_EQ(ch.part, (PictureBox{100, 10, 140, 50}));
}

// Changes that lie apart are pieces of their own, each covering what changed
// there and no more, also where a text that grew pushed later triangles
// along; too many are one piece, the whole changed part.
TEST_F(Pictures, ChangesApartArePiecesOfTheirOwn) {
    const PictureKeys base = picture([](ImDrawList &l) { scene(l, IM_COL32(255, 0, 0, 255), "S5"); });
    struct Case {
        const char *what;
        std::function<void(ImDrawList &)> after;
        std::vector<PictureBox> holds; // each piece holds one of these, in any order, and lies near it
    };
    const Case cases[] = {
        {"one rectangle's colour", [](ImDrawList &l) { scene(l, IM_COL32(0, 255, 0, 255), "S5"); }, {{10, 10, 50, 40}}},
        {"both rectangles",
         [](ImDrawList &l) { scene(l, IM_COL32(0, 255, 0, 255), "S5", 140); },
         {{10, 10, 50, 40}, {120, 60, 170, 90}}},
        {"a longer text between them, and the second one moved",
         [](ImDrawList &l) { scene(l, IM_COL32(0, 255, 0, 255), "S9+20", 140); },
         {{10, 10, 50, 40}, {70, 15, 90, 22}, {120, 60, 170, 90}}},
        {"a shorter text, and the second one moved",
         [](ImDrawList &l) { scene(l, IM_COL32(255, 0, 0, 255), "S", 140); },
         {{69, 16, 72, 22}, {120, 60, 170, 90}}},
    };
    // Touching edges count as inside.
    auto inside = [](const PictureBox &a, const PictureBox &b) {
        return a.x0 >= b.x0 && a.y0 >= b.y0 && a.x1 <= b.x1 && a.y1 <= b.y1;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const PictureChange ch = picture_change(base, picture(c.after));
        ASSERT_EQ(ch.kind, Kind::Part);
        ASSERT_EQ(ch.pieces.size(), c.holds.size());
        for (const PictureBox &h : c.holds) {
            // The 12 pixels of slack allow for glyph edges, yet keep merged pieces out: one
            // joining 10,10 - 50,40 with the text up to x 90 would pass the limit of 62.
            const PictureBox near{h.x0 - 12, h.y0 - 12, h.x1 + 12, h.y1 + 12};
            EXPECT_EQ(std::count_if(ch.pieces.begin(), ch.pieces.end(),
                                    [&](const PictureBox &q) { return inside(h, q) && inside(q, near); }),
                      1)
                << h.x0 << "," << h.y0 << " - " << h.x1 << "," << h.y1;
        }
        for (const PictureBox &q : ch.pieces)
            EXPECT_TRUE(inside(q, ch.part)) << q.x0 << "," << q.y0 << " - " << q.x1 << "," << q.y1;
    }
    // a dozen dots apart, all changed
    auto dots = [](ImU32 colour) {
        // The colour is captured by value because the returned lambda outlives this call.
        return [colour](ImDrawList &l) {
            // The dots are 4 wide and 11 apart, from x 10 to 179, so all lie inside the 200 wide
            // window.
            for (int i = 0; i < 12; ++i)
                l.AddRectFilled({float(10 + 15 * i), 10}, {float(14 + 15 * i), 14}, colour);
        };
    };
    // C++ leaves open which argument is drawn first; either order works, as each call runs a frame
    // of its own.
    const PictureChange many = picture_change(picture(dots(IM_COL32_WHITE)), picture(dots(IM_COL32_BLACK)));
    ASSERT_EQ(many.kind, Kind::Part);
    // Three changes stay apart in the cases above and twelve must not; the exact limit between is
    // not pinned here.
    ASSERT_EQ(many.pieces.size(), 1u);
    EXPECT_EQ(many.pieces[0], many.part);
}

// The key of what a box shows: the same wherever only what lies outside it
// changed, another wherever what lies inside it did.
TEST_F(Pictures, APartsKeyFollowsWhatItShows) {
    // The right edge at 55 stops short of the text, which starts at 60.
    const PictureBox box{5, 5, 55, 45}; // around the first rectangle
    const std::uint64_t base = part_key(picture([](ImDrawList &l) { scene(l, IM_COL32(255, 0, 0, 255), "S5"); }), box);
    struct Case {
        const char *what;
        std::function<void(ImDrawList &)> draw;
        ImVec2 size;
        bool same;
    };
    const Case cases[] = {
        {"the same picture", [](ImDrawList &l) { scene(l, IM_COL32(255, 0, 0, 255), "S5"); }, {200, 100}, true},
        {"a longer text beside it",
         [](ImDrawList &l) { scene(l, IM_COL32(255, 0, 0, 255), "S9+20"); },
         {200, 100},
         true},
        {"the other rectangle moved",
         [](ImDrawList &l) { scene(l, IM_COL32(255, 0, 0, 255), "S5", 140); },
         {200, 100},
         true},
        {"its colour", [](ImDrawList &l) { scene(l, IM_COL32(0, 255, 0, 255), "S5"); }, {200, 100}, false},
        {"a triangle over it",
         [](ImDrawList &l) {
             scene(l, IM_COL32(255, 0, 0, 255), "S5");
             // Only the tip reaches the box, between x 50 and 55 below y 40; the rest lies
             // outside.
             l.AddTriangleFilled({50, 40}, {60, 40}, {60, 50}, IM_COL32_WHITE);
         },
         {200, 100},
         false},
        {"drawn in another order",
         [](ImDrawList &l) {
             // The opaque red rectangle covers this one completely, so the pixels match the base
             // picture. The key must still differ: it follows the triangles drawn, not the
             // resulting colours.
             l.AddRectFilled({20, 20}, {30, 30}, IM_COL32_WHITE);
             scene(l, IM_COL32(255, 0, 0, 255), "S5");
         },
         {200, 100},
         false},
        {"another window size", [](ImDrawList &l) { scene(l, IM_COL32(255, 0, 0, 255), "S5"); }, {201, 100}, false},
    };
    std::vector<std::uint64_t> keys;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::uint64_t k = part_key(picture(c.draw, c.size), box);
        EXPECT_EQ(k == base, c.same);
        if (!c.same) {
            // Differing from the base is not enough: the changed pictures must also have keys
            // distinct from one another.
            EXPECT_EQ(std::count(keys.begin(), keys.end(), k), 0) << "a key shared with another picture";
            keys.push_back(k);
        }
    }
    const PictureKeys p = picture([](ImDrawList &l) { scene(l, IM_COL32(255, 0, 0, 255), "S5"); });
    // The added row, y 45 to 46, shows nothing, so only the box itself can make the keys differ.
    EXPECT_NE(part_key(p, box), part_key(p, {5, 5, 55, 46})) << "another box";
}

// The drawing is the same in each comparison of two real pictures, so the size, one pixel wider,
// or the callback alone must force the whole redraw. The last check starts from default keys, as
// before any frame was described.
TEST_F(Pictures, WhatCannotBeComparedIsRedrawnWhole) {
    auto draw = [](ImDrawList &l) { scene(l, IM_COL32(255, 0, 0, 255), "S5"); };
    const PictureKeys before = picture(draw);
    EXPECT_EQ(picture_change(before, picture(draw, {201, 100})).kind, Kind::Whole) << "another size";
    EXPECT_EQ(picture_change(before, picture(draw, {200, 100}, true)).kind, Kind::Whole) << "a draw callback";
    EXPECT_EQ(picture_change(PictureKeys{}, before).kind, Kind::Whole) << "no picture yet";
}

} // namespace
