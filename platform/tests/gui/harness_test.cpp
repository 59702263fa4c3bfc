// The headless harness drives widgets over frames the way the host does.
#include "platform/gui/harness.hpp"
#include "platform/gui/text.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace {
using namespace plat::gui;

// Must be called right after the widget, since ImGui keeps the rectangle of the last submitted
// item only.
ImVec2 center_of_last_item() {
    ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    return {(a.x + b.x) / 2, (a.y + b.y) / 2};
}

// A window with one button, one text field and one checkbox.
struct Form {
    int clicks = 0;
    // Written at each build, so they hold usable positions only after a first frame has run.
    ImVec2 button_at, field_at;
    char name[32] = "";
    // The fixed place and size keep the layout the same from frame to frame, so a position taken
    // in one frame can be clicked in the next.
    void operator()(Frame &) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 300));
        ImGui::Begin("form", nullptr, ImGuiWindowFlags_NoDecoration);
        if (ImGui::Button(label("📥 Lire"))) ++clicks;
        button_at = center_of_last_item();
        ImGui::InputText("##name", name, sizeof name);
        field_at = center_of_last_item();
        ImGui::End();
    }
};
} // namespace

// Covers a plain click, a click shorter than a frame, and a press that starts elsewhere.
TEST(Harness, ButtonClickEndToEnd) {
    Harness h;
    Form form;
    FrameBody body = [&](Frame &f) { form(f); };
    // This first frame only lays the form out: without it button_at would still be (0, 0) and the
    // click would miss.
    h.frame(body);
    ASSERT_GT(form.button_at.x, 0);
    h.click(form.button_at, body);
    EXPECT_EQ(form.clicks, 1);
    // a press and release that fall between two frames still click
    h.frame(body);
    // Both events are queued before any frame runs. Two frames follow because ImGui may spread a
    // press and release of one button over successive frames.
    h.window().press();
    h.window().release();
    h.frame(body);
    h.frame(body);
    EXPECT_EQ(form.clicks, 2);
    // pressing elsewhere and releasing over the button does not click
    h.window().move_pointer({350, 280});
    h.frame(body);
    h.window().press();
    h.frame(body);
    h.window().move_pointer(form.button_at);
    h.frame(body);
    h.window().release();
    h.frame(body);
    EXPECT_EQ(form.clicks, 2);
}

TEST(Harness, TextInputAndKeyboardFacts) {
    Harness h;
    Form form;
    FrameBody body = [&](Frame &f) { form(f); };
    h.frame(body);
    // The field takes typed text only once a click has given it the keyboard.
    h.click(form.field_at, body);
    EXPECT_TRUE(h.window().last_facts().widget_has_keyboard);
    h.window().type("Réseau");
    h.frame(body);
    EXPECT_STREQ(form.name, "Réseau");
    // Backspace removes one character, not one byte: "Réseau" is 6 characters in 7 bytes of UTF-8,
    // and 5 characters remain.
    h.window().key_down(Key::Backspace);
    h.frame(body);
    h.window().key_up(Key::Backspace);
    h.frame(body);
    EXPECT_STREQ(form.name, "Résea");
    // Escape leaves the field: the keyboard is free again
    h.window().key_down(Key::Escape);
    h.frame(body);
    h.window().key_up(Key::Escape);
    h.frame(body);
    // One more frame after the release, so that the facts read next reflect a field that has
    // already been left.
    h.frame(body);
    EXPECT_FALSE(h.window().last_facts().widget_has_keyboard);
}

// Tells apart events, which belong to one frame, and held keys, which last until released.
TEST(Harness, KeyEventsOfAFrameAreRecordedInOrder) {
    Harness h;
    std::vector<WindowFacts> seen;
    // Copies the facts of every frame, so each check reads the latest frame through back().
    FrameBody body = [&](Frame &f) { seen.push_back(f.facts()); };
    h.window().key_down(Key::Space);
    // The third argument marks the event as an automatic repeat, which key_events[1] must report.
    h.window().key_down(Key::Space, 0, true);
    h.window().key_up(Key::Space);
    h.frame(body);
    // All three events arrive in the same frame. The key therefore counts as both pressed and
    // released there, yet is not held at the end.
    ASSERT_EQ(seen.back().key_events.size(), 3u);
    EXPECT_TRUE(seen.back().pressed(Key::Space));
    EXPECT_TRUE(seen.back().released(Key::Space));
    EXPECT_TRUE(seen.back().key_events[1].repeat);
    EXPECT_FALSE(seen.back().any_key_held);
    h.window().key_down(Key::Up);
    h.window().key_down(Key::LeftShift);
    h.frame(body);
    EXPECT_TRUE(seen.back().any_key_held);
    h.frame(body);
    EXPECT_TRUE(seen.back().key_events.empty()); // events belong to one frame
    EXPECT_TRUE(seen.back().any_key_held);
    // Up is released while LeftShift stays down, which leaves just the modifier.
    h.window().key_up(Key::Up);
    h.frame(body);
    EXPECT_FALSE(seen.back().any_key_held); // a modifier alone does not count
}

TEST(Harness, PointerAndScrollFacts) {
    Harness h;
    WindowFacts last;
    FrameBody body = [&](Frame &f) { last = f.facts(); };
    h.frame(body);
    // Until the first motion the pointer has no position at all, rather than one at (0, 0).
    EXPECT_FALSE(last.pointer_over);
    EXPECT_FALSE(last.pointer.has_value());
    // Two moves before one frame: the facts give the last position, x = 13.
    h.window().move_pointer({10, 10});
    h.window().move_pointer({13, 14});
    h.frame(body);
    EXPECT_TRUE(last.pointer_over);
    ASSERT_TRUE(last.pointer.has_value());
    EXPECT_FLOAT_EQ(last.pointer->x, 13);
    EXPECT_TRUE(last.pointer_moving());
    // The pointer does not stop counting as moving at once, so the test lets ten still frames
    // pass.
    h.frames(10, body); // no motion for a while: the pointer rests
    EXPECT_FALSE(last.pointer_moving());
    h.window().press(1);
    h.frame(body);
    EXPECT_TRUE(last.buttons[1]);
    EXPECT_TRUE(last.any_button_held());
    h.window().release(1);
    // One notch of the wheel. The raw value carries it whole in a single frame, while the smoothed
    // value spreads it over several.
    h.window().scroll(0, 1);
    h.frame(body);
    EXPECT_FLOAT_EQ(last.scroll_raw.y, 1);
    // The first share, strictly between 0 and 1, starts the total to which the loop adds the share
    // of each later frame.
    float smooth = last.scroll_smooth.y;
    EXPECT_GT(smooth, 0);
    EXPECT_LT(smooth, 1);
    for (int i = 0; i < 60; ++i) {
        h.frame(body);
        EXPECT_FLOAT_EQ(last.scroll_raw.y, 0);
        smooth += last.scroll_smooth.y;
    }
    EXPECT_NEAR(smooth, 1.0f, 1e-4); // the smoothed scroll hands out the whole notch
    h.window().leave();
    h.frame(body);
    EXPECT_FALSE(last.pointer_over);
}

// Follows one viewport through opening, moving, hiding and reopening. It is shown for as long as
// the root's body asks for it in each frame.
TEST(Harness, ViewportsOpenWhereAskedHideAndComeBack) {
    Harness h;
    const ViewportId vfo = viewport_id("vfo_window");
    bool ask = true;
    int drawn = 0;
    WindowFacts facts;
    FrameBody body = [&](Frame &root) {
        // Not calling viewport() during a frame is what hides the window; there is no separate
        // call to close it.
        if (!ask) return;
        ViewportOptions o;
        o.title = "🎛 Double VFO & Modes";
        // Used when the window opens. The body repeats it each frame, yet it must not pull back a
        // window the user has moved.
        o.position = ImVec2(45, 0);
        o.inner_size = ImVec2(460, 548);
        o.min_inner_size = ImVec2(460, 548);
        // viewport() runs the body before it returns, and true says that it ran.
        EXPECT_TRUE(root.viewport(vfo, o, [&](Frame &f) {
            ++drawn;
            facts = f.facts();
            EXPECT_EQ(f.id(), vfo);
            EXPECT_FALSE(f.is_root());
        }));
        // A second request for the same id in one frame is refused and its body not run, so drawn
        // stays at 1.
        EXPECT_FALSE(root.viewport(vfo, o, [&](Frame &) { ++drawn; })); // once per frame
    };
    h.frame(body);
    EXPECT_EQ(drawn, 1);
    EXPECT_TRUE(h.shown(vfo));
    EXPECT_EQ(h.window(vfo).title(), "🎛 Double VFO & Modes");
    ASSERT_TRUE(facts.inner.has_value());
    EXPECT_FLOAT_EQ(facts.inner->x, 45);
    EXPECT_FLOAT_EQ(facts.inner->w, 460);
    // the user moves it; later frames keep it there
    h.window(vfo).set_inner({300, 200, 500, 600});
    h.frame(body);
    EXPECT_FLOAT_EQ(facts.inner->x, 300);
    // The request is left pending as the window hides. It must not survive into the reopened
    // window, as the last check of the test confirms.
    h.window(vfo).request_close(); // answered by the hiding
    ask = false;
    h.frame(body);
    EXPECT_FALSE(h.shown(vfo));
    ask = true;
    h.frame(body); // opens again at the asked position
    EXPECT_TRUE(h.shown(vfo));
    // The user's position, x = 300, is dropped with the hiding, so the window returns to the asked
    // 45.
    EXPECT_FLOAT_EQ(facts.inner->x, 45);
    EXPECT_FALSE(facts.close_requested);
}

// The root's code sees which window has input waiting, before and not after
// that window's build, so that it can build that window first.
TEST(Harness, InputWaitingForAWindowIsSeenUntilItsBuild) {
    Harness h;
    const ViewportId vfo = viewport_id("vfo_window");
    bool ask = true;
    std::vector<bool> seen; // has_input(vfo) before its build, after it
    FrameBody body = [&](Frame &root) {
        // Starts the list afresh each frame with the value before the build; the value after it is
        // appended below.
        seen = {root.has_input(vfo)};
        if (ask) root.viewport(vfo, ViewportOptions{}, [](Frame &) {});
        seen.push_back(root.has_input(vfo));
    };
    h.frame(body);
    EXPECT_EQ(seen, (std::vector{false, false})) << "no input yet";
    // built() gives the windows of the last frame in the order they were built.
    EXPECT_EQ(h.built(), (std::vector{root_viewport, vfo})) << "the root first";
    // One row for each kind of input, as any of them must mark the window as waiting.
    const struct {
        const char *what;
        std::function<void(Harness::Window &)> input;
    } inputs[] = {
        {"pointer",
         [](Harness::Window &w) {
             w.move_pointer({20, 20});
         }},
        {"button", [](Harness::Window &w) { w.press(0); }},
        {"wheel", [](Harness::Window &w) { w.scroll(0, -1); }},
        {"key", [](Harness::Window &w) { w.key_down(Key::Up); }},
        {"text", [](Harness::Window &w) { w.type("a"); }},
    };
    for (const auto &in : inputs) {
        // The button and the key are not released between rows, so the check that follows also
        // shows that something merely held down does not count as waiting input.
        h.frames(3, body); // the smoothed wheel has settled
        EXPECT_EQ(seen, (std::vector{false, false})) << in.what;
        in.input(h.window(vfo));
        h.frame(body);
        // Building the window consumes its input, so the same frame goes from true to false.
        EXPECT_EQ(seen, (std::vector{true, false})) << in.what;
    }
    ask = false;
    h.frame(body);
    // Input sent to a window that is not shown must neither count as waiting nor cause it to be
    // built.
    h.window(vfo).key_down(Key::Down);
    h.frame(body);
    EXPECT_EQ(seen, (std::vector{false, false})) << "a hidden window";
    EXPECT_EQ(h.built(), (std::vector{root_viewport}));
}

TEST(Harness, CommandsAndWindowFacts) {
    Harness h;
    const ViewportId clock = viewport_id("clock_window");
    WindowFacts root_facts, clock_facts;
    // Filled by the test between frames and emptied by the body, so each command is sent once.
    std::vector<ViewportCommand> to_send;
    FrameBody body = [&](Frame &root) {
        root_facts = root.facts();
        for (auto &c : to_send)
            root.send(clock, c);
        // Sent on every frame without a target, which makes the root its own target; these add to
        // the commands counted below.
        root.send(ViewportCommand::title("Orvalis - v18.1.9")); // to itself
        to_send.clear();
        ViewportOptions o;
        o.title = "⏰ Horloge Station";
        o.inner_size = ImVec2(267, 140);
        root.viewport(clock, o, [&](Frame &f) { clock_facts = f.facts(); });
    };
    h.frame(body);
    h.window(clock).set_minimised(true);
    h.frame(body);
    EXPECT_TRUE(clock_facts.minimised);
    to_send = {ViewportCommand::restore(), ViewportCommand::inner_size(300, 150),
               ViewportCommand::outer_position(45, 10)};
    h.frame(body);
    auto sent = h.take_commands();
    // Each of the three frames so far sent one title, and the last one also sent three commands to
    // the clock: 3 + 3 = 6.
    ASSERT_EQ(sent.size(), 6u); // three frames of titles and the three commands
    // Drops the titles, whose target is the root, and keeps the rest in the order they were sent.
    sent.erase(std::remove_if(sent.begin(), sent.end(), [](auto &s) { return s.target == root_viewport; }), sent.end());
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].from, root_viewport);
    EXPECT_EQ(sent[0].target, clock);
    // Commands take effect after the frame that sends them, so another frame must run before the
    // facts show the result.
    h.frame(body);
    EXPECT_FALSE(clock_facts.minimised);
    EXPECT_FLOAT_EQ(clock_facts.inner->w, 300);
    EXPECT_FLOAT_EQ(clock_facts.outer->x, 45);
    EXPECT_EQ(h.window().title(), "Orvalis - v18.1.9");
    // focus moves from the root to the clock; a close request lasts one frame
    EXPECT_TRUE(root_facts.focused);
    to_send = {ViewportCommand::focus()};
    // The first of these frames sends the focus command and the second sees the focus moved.
    h.frame(body);
    h.frame(body);
    EXPECT_TRUE(clock_facts.focused);
    EXPECT_FALSE(root_facts.focused);
    h.window(clock).request_close();
    h.frame(body);
    EXPECT_TRUE(clock_facts.close_requested);
    h.frame(body);
    EXPECT_FALSE(clock_facts.close_requested);
}

// A frame body that throws with windows, tables, pop-ups, fonts and styles
// open reaches the test as its exception, and the next frames run as usual.
TEST(Harness, AnExceptionLeavesTheFrameAndTheHarnessUsable) {
    Harness h;
    Form form;
    FrameBody body = [&](Frame &f) { form(f); };
    FrameBody broken = [&](Frame &root) {
        // None of the calls that open something here has its closing call. Unwinding must restore
        // ImGui's stacks, or the next frame would start with them unbalanced.
        ImGui::Begin("cassé");
        ImGui::PushStyleVar(ImGuiStyleVar_Alpha, 0.5f);
        ImGui::PushFont(font(FontFamily::Mono, 12));
        ImGui::BeginDisabled();
        ImGui::BeginTable("grille", 2);
        ImGui::TableNextColumn();
        ImGui::OpenPopup("menu");
        ImGui::BeginPopup("menu");
        ImGui::PushFont(font(FontFamily::Sans, 16));
        ImGui::BeginGroup();
        // The throw happens inside a nested viewport, so the exception crosses two windows, each
        // with its own open state, before it reaches the test.
        root.viewport(viewport_id("autre"), {}, [](Frame &) {
            ImGui::Begin("dedans");
            ImGui::BeginChild("enfant");
            throw std::runtime_error("panne");
        });
    };
    // A normal frame first, so that button_at is known for the click at the end.
    h.frame(body);
    EXPECT_THROW(h.frame(broken), std::runtime_error);
    h.frame(body);
    // A counted click shows that layout and input still work after the exception, not just that a
    // frame can run.
    h.click(form.button_at, body);
    EXPECT_EQ(form.clicks, 1);
}

// Every label handed out in a frame stays valid until the next frame, even in
// a frame that shows a very long list.
TEST(Harness, LabelsLastTheWholeFrameHoweverMany) {
    Harness h;
    // Pairs the pointer that label() gave with an independent copy of the text it should still
    // show.
    std::vector<std::pair<const char *, std::string>> kept;
    FrameBody body = [&](Frame &) {
        for (int i = 0; i < 70000; ++i) {
            std::string t = "ligne de journal numéro " + std::to_string(i);
            const char *l = label(t);
            // Keeps one label in 5000, from 0 to 65000, so 14 in all. The early ones would be the
            // first lost if storage were moved or reused as the list grows.
            if (i % 5000 == 0) kept.emplace_back(l, text(t));
        }
        // Checked inside the same frame body, because the pointers are only good until the next
        // frame.
        for (const auto &[l, t] : kept)
            EXPECT_STREQ(l, t.c_str());
    };
    h.frame(body);
}

// A row update writes only the rows it names, and only when they fit the
// texture whole: a texture 2 pixels wide and 3 rows high, rows of 0.
TEST(Harness, TextureRowUpdatesStayInsideTheTexture) {
    // Describes an update and the rows expected after it. An update that does not fit leaves all
    // three rows at 0.
    struct Case {
        const char *what;
        int first_row;
        int width;
        int height;
        std::vector<int> rows_after; // the value of each row's bytes afterwards
    };
    // Nothing is clipped to fit: "past the end" asks for rows 2 and 3 of a texture whose last row
    // is 2, and even row 2 stays untouched.
    const Case cases[] = {
        {"the first row", 0, 2, 1, {7, 0, 0}},     {"the last two rows", 1, 2, 2, {0, 7, 7}},
        {"every row", 0, 2, 3, {7, 7, 7}},         {"past the end", 2, 2, 2, {0, 0, 0}},
        {"before the start", -1, 2, 1, {0, 0, 0}}, {"narrower rows", 0, 1, 1, {0, 0, 0}},
        {"wider rows", 0, 3, 1, {0, 0, 0}},        {"no rows", 0, 2, 0, {0, 0, 0}},
    };
    for (const Case &c : cases) {
        Harness h;
        TextureHandle tex;
        // Four bytes a pixel, all 7: two rows of width 2 need 2 * 2 * 4 = 16 bytes. With no rows
        // the buffer is empty.
        const std::vector<std::uint8_t> rows(std::size_t(std::max(c.width * c.height, 0)) * 4, 7);
        // The texture is created and updated in the same frame, so the update must work on a
        // texture that no earlier frame has seen.
        h.frame([&](Frame &root) {
            tex = root.create_texture("rows", Image{2, 3, std::vector<std::uint8_t>(2 * 3 * 4, 0)});
            root.update_texture_rows(tex, c.first_row, PixelRows{c.width, c.height, rows.data()});
        });
        const Image *img = h.texture(tex);
        ASSERT_NE(img, nullptr) << c.what;
        ASSERT_EQ(img->rgba.size(), 24u) << c.what;
        // A row is 2 pixels of 4 bytes, so byte b of row r is at r * 8 + b, for example 8 to 15
        // for row 1.
        for (int r = 0; r < 3; ++r)
            for (int b = 0; b < 8; ++b)
                ASSERT_EQ(img->rgba[std::size_t(r * 8 + b)], c.rows_after[std::size_t(r)]) << c.what << ", row " << r;
    }
}

TEST(Harness, RepaintsTexturesAndStyles) {
    Harness h;
    TextureHandle tex;
    Image img{2, 1, {255, 0, 0, 255, 0, 0, 255, 255}};
    // Starting at -1, a value no style here uses, means a body that did not run cannot pass the
    // checks.
    float root_rounding = -1, other_rounding = -1;
    plat::RepaintHandle handle;
    FrameBody body = [&](Frame &root) {
        root.request_repaint_after(std::chrono::milliseconds(500));
        root.request_repaint_of(viewport_id("scope_window"));
        // The handle tests false until the texture exists, so the body creates it once however
        // many frames it runs.
        if (!tex) tex = root.create_texture("waterfall_texture", img);
        handle = root.repaint_handle();
        ImGuiStyle s = ImGui::GetStyle();
        s.FrameRounding = 7;
        root.set_style_all(s);
        root_rounding = ImGui::GetStyle().FrameRounding; // at once in this window
        root.viewport(viewport_id("other"), {}, [&](Frame &) { other_rounding = ImGui::GetStyle().FrameRounding; });
    };
    h.frame(body);
    auto reps = h.take_repaints();
    ASSERT_EQ(reps.size(), 2u);
    EXPECT_EQ(reps[0].delay, std::chrono::milliseconds(500));
    // A repaint may be asked for a window that is not open: this body does not show scope_window,
    // yet its request is recorded.
    EXPECT_EQ(reps[1].target, viewport_id("scope_window"));
    ASSERT_TRUE(tex);
    ASSERT_NE(h.texture(tex), nullptr);
    EXPECT_EQ(h.texture(tex)->width, 2);
    EXPECT_FLOAT_EQ(root_rounding, 7);
    EXPECT_FLOAT_EQ(other_rounding, 7);
    // The handle is captured by copy and used from another thread; join() makes sure the request
    // is finished before the count is read.
    std::thread([handle] { handle.request(); }).join();
    EXPECT_EQ(h.cross_thread_repaints(), 1);
    // an invalid picture gives no texture
    FrameBody bad = [&](Frame &root) { EXPECT_FALSE(root.create_texture("x", Image{4, 4, {}})); };
    // The bad picture claims 4 by 4 pixels, which need 64 bytes, and brings none.
    h.frame(bad);

    // a window's own style stays its own, over frames, until every window's is replaced
    bool own_style = true;
    FrameBody styled = [&](Frame &root) {
        root_rounding = ImGui::GetStyle().FrameRounding;
        root.viewport(viewport_id("other"), {}, [&](Frame &f) {
            // Sets the style in the first frame only, so a value of 2 in later frames shows that
            // the window remembered it.
            if (own_style) {
                ImGuiStyle s = ImGui::GetStyle();
                s.FrameRounding = 2;
                f.set_style(s);
                own_style = false;
            }
            other_rounding = ImGui::GetStyle().FrameRounding;
        });
    };
    // Three frames: one to set the window's style and two to show that it lasts, while the root
    // keeps the 7 set earlier.
    h.frames(3, styled);
    EXPECT_FLOAT_EQ(other_rounding, 2);
    EXPECT_FLOAT_EQ(root_rounding, 7);
    // This body does not show the other window, which must still take the new style when it is
    // next built.
    h.frame([&](Frame &root) {
        ImGuiStyle s = ImGui::GetStyle();
        s.FrameRounding = 5;
        root.set_style_all(s);
    });
    // own_style is false by now, so nothing sets 2 again, and the 5 comes from the replacement
    // alone.
    h.frame(styled);
    EXPECT_FLOAT_EQ(other_rounding, 5);
    EXPECT_FLOAT_EQ(root_rounding, 5);
}
