/*
 * Feeds hand-built window reports through the two halves of a window's frame,
 * window_before_content and window_after_content, and checks the geometry, saves, notices and
 * commands that result. What has to last from one frame to the next, such as the count of menu
 * frames, lives in one FamilyRuntime per test. Time is a clock moved by hand, so the rules that
 * depend on the last edit can be met to the millisecond. The last tests leave the frame path and
 * call the layout reset, the frame pacer and its skip rules directly.
 */
#include "gui/app/window_family.hpp"
#include "shell_fixture.hpp"

namespace orvalis::test {
namespace {

class WindowFamilyTest : public ShellTest {
protected:
    // x and y are the inner corner. The outer rectangle starts 30 points higher, so at(300, 330,
    // ...) has its outer corner at 300, 300, which is the corner the tests find stored.
    WindowReport at(float x, float y, float w, float h) {
        WindowReport r;
        r.outer = Rect4{x, y - 30, w, h + 30};
        r.inner = Rect4{x, y, w, h};
        return r;
    }
    // Both halves get the same report, and the clock then moves 16 ms, so a test's frames add up
    // to elapsed time. The result is what the first half asked of the window.
    GeometryCommands frame(Member m, const WindowReport &r, bool root_close = false, bool forced = false) {
        auto c = window_before_content(app, m, r, root_close, forced, clock.now(), rt);
        window_after_content(app, m, r, rt);
        clock.advance(16ms);
        return c;
    }
    WindowGeometry &vfo() { return app.windows.window(WindowId::Vfo); }
    FamilyRuntime rt;
};

TEST_F(WindowFamilyTest, PositionIsTrackedOnceASecondHasPassed) {
    // The order is width, height, x, y.
    vfo() = {460, 548, 100, 100};
    // An edit at this very moment holds back the first report. After that frame's 16 ms and the
    // full second below, 1.016 s have passed and the same report is stored.
    app.radio.last_edit = clock.now();
    frame(Member::Vfo, at(300, 330, 460, 548));
    EXPECT_EQ(vfo().x, 100);
    clock.advance(1s);
    frame(Member::Vfo, at(300, 330, 460, 548));
    EXPECT_EQ(vfo().x, 300);
    EXPECT_EQ(vfo().y, 300); // the outer corner
    // A slow drag of one point per frame is stored every third point.
    std::vector<float> stored;
    // The distance is measured from the stored corner, not from the previous frame: 301 and 302
    // are too near to 300, 303 is stored and becomes the new base. Measured from frame to frame, a
    // drag this slow would not be stored at all.
    for (int i = 1; i <= 9; ++i) {
        frame(Member::Vfo, at(300.0f + i, 330, 460, 548));
        stored.push_back(vfo().x);
    }
    EXPECT_EQ(stored, (std::vector<float>{300, 300, 303, 303, 303, 306, 306, 306, 309}));
    EXPECT_TRUE(notices.empty());
}

TEST_F(WindowFamilyTest, FarAwayCornersAndForcedFramesAreNotStored) {
    vfo() = {460, 548, 100, 100};
    // One coordinate at -10000 is enough to refuse the corner, and the value itself is already out
    // of range.
    frame(Member::Vfo, at(-10000, 500, 460, 548));
    frame(Member::Vfo, at(500, -9970, 460, 548)); // outer y is -10000
    EXPECT_EQ(vfo().x, 100);
    // The last argument marks the frame as forced. Its corner and size would both be acceptable
    // otherwise, yet neither is stored.
    frame(Member::Vfo, at(500, 500, 700, 700), false, true);
    EXPECT_EQ(vfo().x, 100);
    EXPECT_EQ(vfo().width, 460);
}

TEST_F(WindowFamilyTest, SizeIsRaisedToTheTrackingMinimum) {
    vfo() = {500, 600, 100, 100};
    // The two sides are handled apart: 300 is raised to the minimum width of 460, while 700 is
    // high enough and kept. The notice gives the stored size, not the reported one.
    frame(Member::Vfo, at(100, 130, 300, 700));
    EXPECT_EQ(vfo().width, 460);
    EXPECT_EQ(vfo().height, 700);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], "Resize VFO -> L: 460.0, H: 700.0");
    // 461.5 is 1.5 from the stored width and 701 is 1 from the stored height, so there is no
    // second notice.
    frame(Member::Vfo, at(100, 130, 461.5f, 701));
    EXPECT_EQ(notices.size(), 1u); // within 2 points
}

TEST_F(WindowFamilyTest, KeyerSizeIsTrackedAlways) {
    app.windows.window(WindowId::Keyer) = {717, 412, 300, 300};
    // The edit is fresh, so the one-second rule holds back the corner, but the keyer's size is
    // stored all the same and without a minimum.
    app.radio.last_edit = clock.now();
    frame(Member::Keyer, at(900, 900, 90, 80));
    EXPECT_EQ(app.windows.window(WindowId::Keyer).width, 90);
    EXPECT_EQ(app.windows.window(WindowId::Keyer).height, 80);
    EXPECT_EQ(app.windows.window(WindowId::Keyer).x, 300); // a corner by the rules of every window
    EXPECT_EQ(notices.back(), "Resize Keyer -> L: 90.0, H: 80.0");
}

// The keyer window's corner is kept as every other window's, at root close
// too, so that it reopens where the operator left it.
TEST_F(WindowFamilyTest, KeyerPositionIsTrackedAndCapturedAtRootClose) {
    auto &keyer = app.windows.window(WindowId::Keyer);
    keyer = {717, 412, 300, 300};
    frame(Member::Keyer, at(60, 695, 717, 412));
    EXPECT_EQ(keyer.x, 60);
    EXPECT_EQ(keyer.y, 665); // the outer corner
    frame(Member::Keyer, at(80, 715, 717, 412), true);
    EXPECT_EQ(keyer.x, 80);
    app.radio.last_edit = clock.now();
    frame(Member::Keyer, at(200, 230, 717, 412), true); // at root close, whatever the last edit
    EXPECT_EQ(keyer.x, 200);
    EXPECT_EQ(keyer.y, 200);
}

TEST_F(WindowFamilyTest, MinimiseSavesAndRestorePutsTheWindowBack) {
    vfo() = {460, 548, 120, 140};
    WindowReport min = at(0, 0, 160, 30);
    min.minimised = true;
    frame(Member::Vfo, min);
    // The second minimised frame adds no save: it is the change to minimised that saves, not the
    // state.
    frame(Member::Vfo, min);
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(notices, (std::vector<std::string>{"Viewport VFO minimisé : sauvegarde de précaution."}));
    EXPECT_EQ(vfo().width, 460); // nothing tracked while minimised
    const auto c = frame(Member::Vfo, at(120, 170, 460, 548));
    // The commands carry the geometry stored before the window was minimised. The w and h of
    // move_to stand for x and y.
    ASSERT_TRUE(c.move_to && c.resize_to);
    EXPECT_EQ(c.move_to->w, 120);
    EXPECT_EQ(c.move_to->h, 140);
    EXPECT_EQ(c.resize_to->w, 460);
    EXPECT_EQ(notices.back(), "Viewport VFO maximisé/restauré : restitution des coordonnées de sécurité.");
    // Restoring has armed the rule again, so minimising once more saves a second time.
    frame(Member::Vfo, min);
    EXPECT_EQ(saves, 2);
}

TEST_F(WindowFamilyTest, MenuSettlesForTenFrames) {
    app.windows.window(WindowId::Menu) = {240, 554, 200, 200};
    WindowReport min = at(0, 0, 240, 554);
    min.minimised = true;
    frame(Member::Menu, min);
    EXPECT_EQ(saves, 0);
    // The minimised frame above was the first and these are the second to ninth. Neither the
    // minimising nor the return from it is noticed, since the window is still settling. The
    // minimised report further down is the eleventh frame and does save.
    for (int i = 0; i < 8; ++i)
        frame(Member::Menu, at(0, 0, 240, 554));
    EXPECT_TRUE(notices.empty());
    frame(Member::Menu, at(500, 500, 300, 600)); // 10th frame: still settling
    EXPECT_EQ(app.windows.window(WindowId::Menu).width, 240);
    frame(Member::Menu, min);
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(notices.back(), "Viewport Menu principal minimisé : sauvegarde de précaution.");
}

TEST_F(WindowFamilyTest, CloseHidesTheWindow) {
    app.windows.show_menu_window = true;
    WindowReport r = at(0, 0, 240, 554);
    r.close_requested = true;
    // Makes the count non-zero, so that the zero expected below can only come from the close,
    // which lets a reopened menu settle afresh.
    rt.count_menu_frame();
    frame(Member::Menu, r);
    EXPECT_FALSE(app.windows.show_menu_window);
    EXPECT_FALSE(app.windows.window_visible[static_cast<size_t>(WindowId::Menu)]);
    EXPECT_EQ(rt.menu_frames(), 0u);

    app.windows.keyer_window_open = app.windows.show_keyer_window = true;
    r = at(0, 0, 720, 450);
    r.close_requested = true;
    frame(Member::Keyer, r);
    EXPECT_FALSE(app.windows.keyer_window_open);
    // The report that asks for the close still has its size stored.
    EXPECT_EQ(app.windows.window(WindowId::Keyer).height, 450);
    EXPECT_EQ(saves, 0); // reaches the table at the next full save
}

TEST_F(WindowFamilyTest, RootCloseCapturesGeometryAtOnce) {
    auto &mem = app.windows.window(WindowId::Mem);
    mem = {650, 500, 10, 10};
    app.radio.last_edit = clock.now(); // no one-second rule here
    // The edit was made at this instant, yet both corner and size are stored. 700 by 480 is below
    // this window's minimum and is raised to 749 by 486.
    frame(Member::Mem, at(200, 230, 700, 480), true);
    EXPECT_EQ(mem.width, 749);
    EXPECT_EQ(mem.height, 486);
    EXPECT_EQ(mem.x, 200);
    EXPECT_EQ(mem.y, 200);
    // The main menu skips the coordinate test and keeps its size unraised.
    auto &menu = app.windows.window(WindowId::Menu);
    // Ten frames are counted by hand to take the menu past its settling time.
    for (int i = 0; i < 10; ++i)
        rt.count_menu_frame();
    frame(Member::Menu, at(-20000, 30, 200, 150), true);
    EXPECT_EQ(menu.x, -20000);
    EXPECT_EQ(menu.width, 200);
    // Radio views store nothing at root close within a second of an edit.
    vfo() = {460, 548, 1, 1};
    // The two frames above moved the clock by 32 ms, so the edit made at the start is still less
    // than a second old.
    frame(Member::Vfo, at(300, 330, 460, 548), true);
    EXPECT_EQ(vfo().x, 1);
}

TEST_F(WindowFamilyTest, LayoutReset) {
    app.windows.show_vfo_window = app.windows.show_clock_window = app.windows.show_gains_window = true;
    app.windows.keyer_window_open = app.windows.show_keyer_window = true;
    app.windows.window_visible.fill(true);
    const auto cmds = reset_window_layout_state(app);
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(app.radio.last_edit, clock.now());
    // The reset leaves the menu and the configuration window as the two members to show, although
    // the visibility array below is cleared for those two as well.
    for (const auto &s : kMembers)
        EXPECT_EQ(show_flag(app, s.member), s.member == Member::Menu || s.member == Member::Config);
    EXPECT_FALSE(app.windows.show_keyer_window);
    for (bool v : app.windows.window_visible)
        EXPECT_FALSE(v);
    EXPECT_EQ(app.windows.window(WindowId::Config).width, 533);
    EXPECT_EQ(app.windows.window(WindowId::Config).height, 742);
    EXPECT_EQ(app.windows.window(WindowId::Menu).height, 554);
    EXPECT_EQ(app.windows.window(WindowId::Csv).width, 420);
    EXPECT_EQ(app.windows.window(WindowId::Wiki).x, 45);
    EXPECT_EQ(app.windows.window(WindowId::Wiki).y, 0);
    // Every window with a place of its own, the open ones included.
    const char *order[] = {"vfo_window",   "mid_window",  "right_window",  "scope_window",
                           "clock_window", "menu_window", "config_window", "mem_manager_window",
                           "csv_window",   "wiki_window", "keyer_window"};
    ASSERT_EQ(cmds.size(), std::size(order));
    // The commands are matched by index, so their order counts. A position's w and h hold x and y,
    // and the windows share the place 45, 0.
    for (size_t i = 0; i < cmds.size(); ++i) {
        EXPECT_STREQ(cmds[i].key, order[i]);
        EXPECT_EQ(cmds[i].position.w, 45);
        EXPECT_EQ(cmds[i].position.h, 0);
    }
    EXPECT_EQ(cmds[0].size.w, 460);
    EXPECT_EQ(cmds[6].size.w, 533);
    EXPECT_EQ(cmds[6].size.h, 742);
}

// Pacing never sleeps: a paced window holds the next frame back instead,
// unless its skip rule holds; a long pause forces ten repaints.
TEST_F(WindowFamilyTest, PacingHoldsTheNextFrameAndCatchesUpAfterAPause) {
    FramePacer p;
    const struct {
        plat::Duration after;
        bool skip;
        bool hold;
    } steps[] = {{0ms, false, true}, {5ms, false, true}, {500us, false, true}, {20ms, false, true}, {5ms, true, false}};
    // The time since the last call makes no difference here: 0 ms and 20 ms both hold the next
    // frame. The last step passes because its skip argument is true.
    for (const auto &st : steps) {
        clock.advance(st.after);
        const PaceStep step = p.pace(7, st.skip);
        EXPECT_EQ(step.hold, st.hold);
        EXPECT_FALSE(step.forced);
    }
    EXPECT_TRUE(sleeps.empty());
    // A long pause forces ten repaints, spread over whichever windows come next.
    clock.advance(2s);
    // Windows 8 and 7 take turns, starting with 8, which the pacer has not met before. They draw
    // on one shared budget, so twelve calls give ten forced repaints and not ten per window. The
    // 20 ms between calls are too short to count as a new pause.
    int forced = 0;
    for (int i = 0; i < 12; ++i) {
        forced += p.pace(i % 2 ? 7 : 8, false).forced;
        clock.advance(20ms);
    }
    EXPECT_EQ(forced, 10);
    EXPECT_TRUE(sleeps.empty());
}

TEST_F(WindowFamilyTest, SkipRules) {
    struct Case {
        Member m;
        PerformanceProfile profile;
        bool vfo_hovered;
        PacingFacts f;
        bool skip;
    };
    const auto S = PerformanceProfile::Standard, D = PerformanceProfile::Dynamic;
    // The facts are given by position. For the VFO in the Standard profile they count only while
    // it is hovered, and then the second or the third is enough. For the scope the third is enough
    // alone, but the second needs the first. The right and clock windows wait even with the
    // Dynamic profile and all facts true.
    const Case cases[] = {
        {Member::Vfo, D, false, {}, true},
        {Member::Vfo, S, false, {true, true, true}, false},
        {Member::Vfo, S, true, {false, true, false}, true},
        {Member::Vfo, S, true, {false, false, true}, true},
        {Member::Vfo, S, true, {}, false},
        {Member::Mid, D, false, {}, true},
        {Member::Mid, S, false, {true, true, true}, false},
        {Member::Scope, S, false, {true, true, false}, true},
        {Member::Scope, S, false, {false, true, false}, false},
        {Member::Scope, S, false, {false, false, true}, true},
        {Member::Right, D, true, {true, true, true}, false},
        {Member::Clock, D, true, {true, true, true}, false},
    };
    for (const auto &c : cases) {
        app.windows.performance_profile = c.profile;
        app.windows.vfo_hovered = c.vfo_hovered;
        EXPECT_EQ(pacing_skips_wait(app, c.m, c.f), c.skip) << member_info(c.m).resize_name;
    }
}

} // namespace
} // namespace orvalis::test
