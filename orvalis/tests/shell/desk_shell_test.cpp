#include "database/memories_db.hpp"
#include "database/sqlite_db.hpp"
#include "database/table_backup.hpp"
#include "gui/app/root_bar_logic.hpp"
#include "gui/app/window_family.hpp"
#include "gui/keyer/keyer_samples.hpp"
#include "gui/keyer/keyer_sequencer.hpp"
#include "gui/view/item_probe.hpp"
#include "gui/view_layout/desk_shell.hpp"
#include "gui/view_layout/root_bar.hpp"
#include "gui/view_layout/selectable_button.hpp"
#include "gui/view_layout/theme_style.hpp"
#include "platform/gui/harness.hpp"
#include "platform/gui/text.hpp"
#include "shell_fixture.hpp"

#include <imgui_internal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace orvalis::test {
namespace {

using plat::gui::Harness;
using plat::gui::ViewportCommand;
using Kind = ViewportCommand::Kind;

class DeskShellTest : public ShellTest {
protected:
    DeskShellTest() : h(options()), desk(App{}, clock.now()) {
        frame_pacer().clear();
        family_runtime().reset_menu_frames();
        desk.app.radio.last_edit = clock.now() - 10s;
        desk.app.link.last_push_time = clock.now() - 10s;
        body = [this](plat::gui::Frame &f) { desk.update(f); };
    }
    static plat::gui::HarnessOptions options() {
        plat::gui::HarnessOptions o;
        o.root_size = {900, 45};
        return o;
    }
    void frames(int n = 1) {
        for (int i = 0; i < n; ++i) {
            h.frame(body);
            clock.advance(20ms);
        }
    }
    std::vector<Harness::SentCommand> sent(Kind k, uint64_t target = plat::gui::root_viewport) {
        std::vector<Harness::SentCommand> out;
        for (auto &c : h.take_commands())
            if (c.command.kind == k && c.target == target) out.push_back(c);
        return out;
    }
    void click_root(ImVec2 at) {
        h.click(at, body);
        clock.advance(60ms);
    }
    uint64_t id(const char *key) { return plat::gui::viewport_id(key); }
    // Connected at 7.1 MHz with the radio answering, the VFO window shown and
    // the pointer over it; null when the window did not open.
    Harness::Window *vfo_under_pointer() {
        if (!connect_radio(desk.app, {})) return nullptr;
        desk.app.link.radio_alive = true;
        desk.app.radio.vfos[0].frequency = 7'100'000;
        desk.app.link.last_sent_frequency = 7'100'000;
        desk.app.windows.show_vfo_window = true;
        frames(3);
        if (!h.shown(id("vfo_window"))) return nullptr;
        auto &vfo = h.window(id("vfo_window"));
        vfo.move_pointer({230, 120});
        frames();
        return &vfo;
    }

    Harness h;
    DeskShell desk;
    plat::gui::FrameBody body;
};

TEST_F(DeskShellTest, TitleAndIdleShrink) {
    frames(2);
    EXPECT_EQ(h.window().title(), "window_title - v18.1.9");
    clock.advance(10s);
    frames();
    auto sizes = sent(Kind::InnerSize);
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(sizes[0].command.value.x, 75);
    EXPECT_TRUE(desk.root_bar_collapsed);
    frames(3);
    EXPECT_TRUE(sent(Kind::InnerSize).empty());
    h.window().move_pointer({30, 20});
    frames();
    sizes = sent(Kind::InnerSize);
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(sizes[0].command.value.x, 900);
    EXPECT_EQ(sizes[0].command.value.y, 45);
}

TEST_F(DeskShellTest, IdleBarAsksForRepaints) {
    frames();
    bool soon = false;
    for (const auto &r : h.take_repaints())
        soon |= r.target == plat::gui::root_viewport && r.delay == 500ms;
    EXPECT_TRUE(soon);
    EXPECT_EQ(h.next_frame_hold(), kFrameGap) << "the root bar paces the frames without sleeping";
    EXPECT_TRUE(sleeps.empty());
}

TEST_F(DeskShellTest, MinimisedRootComesBack) {
    frames();
    h.take_commands();
    h.window().set_minimised(true);
    frames();
    std::vector<Kind> kinds;
    for (auto &c : h.take_commands())
        if (c.target == plat::gui::root_viewport && (c.command.kind == Kind::Restore || c.command.kind == Kind::Focus))
            kinds.push_back(c.command.kind);
    EXPECT_EQ(kinds, (std::vector{Kind::Restore, Kind::Focus}));
}

TEST_F(DeskShellTest, MenuButtonTogglesTheMenuWindow) {
    frames(2);
    EXPECT_FALSE(h.shown(id("menu_window")));
    click_root({60, 19});
    EXPECT_TRUE(desk.app.windows.show_menu_window);
    frames();
    EXPECT_TRUE(h.shown(id("menu_window")));
    EXPECT_EQ(h.window(id("menu_window")).title(), "📂 menu_settings");
    EXPECT_EQ(saves, 0);
    click_root({60, 19});
    EXPECT_FALSE(desk.app.windows.show_menu_window);
    frames();
    EXPECT_FALSE(h.shown(id("menu_window")));
    EXPECT_EQ(saves, 1);
}

// The y of the n-th widget row of the menu (0-based over every checkbox row),
// from the layout the menu draws: heading, space, rows each followed by a gap.
float menu_row_y(ImGuiContext *ctx, int section, int row) {
    ImGuiContext *prev = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(ctx);
    const ImGuiStyle &s = ImGui::GetStyle();
    const float sp = s.ItemSpacing.y, text = ImGui::GetTextLineHeight(), box = ImGui::GetFrameHeight();
    ImGui::SetCurrentContext(prev);
    float y = s.WindowPadding.y;
    const int rows[] = {5, 6};
    for (int k = 0; k <= section; ++k) {
        y += text + sp + 4 + sp; // heading and its space
        const int n = k == section ? row : rows[k];
        y += n * (box + sp);
        if (k < section) y += 8 + sp;
    }
    return y + box / 2;
}

TEST_F(DeskShellTest, MenuWindowSwitchesWindows) {
    desk.app.windows.show_menu_window = true;
    frames(3);
    auto &menu = h.window(id("menu_window"));
    const float y_vfo = menu_row_y(menu.context(), 1, 0);
    ASSERT_TRUE(desk.app.windows.show_vfo_window);
    h.click({20, y_vfo}, body, id("menu_window"));
    EXPECT_FALSE(desk.app.windows.show_vfo_window);
    EXPECT_EQ(saves, 1);
    frames();
    EXPECT_FALSE(h.shown(id("vfo_window")));
    h.click({20, y_vfo}, body, id("menu_window"));
    EXPECT_TRUE(desk.app.windows.show_vfo_window);
    frames();
    EXPECT_TRUE(h.shown(id("vfo_window")));
    EXPECT_EQ(saves, 1);
    const float y_config = menu_row_y(menu.context(), 0, 0);
    h.click({20, y_config}, body, id("menu_window"));
    EXPECT_TRUE(desk.app.windows.show_config_window);
}

TEST_F(DeskShellTest, FloatingWindowsOpenAtTheirStoredGeometry) {
    desk.app.windows.window(WindowId::Vfo) = {470, 560, 120, 80};
    frames();
    ASSERT_TRUE(h.shown(id("vfo_window")));
    const auto &o = h.window(id("vfo_window")).last_options();
    EXPECT_EQ(o.title, "🎛 Double VFO & Modes");
    ASSERT_TRUE(o.position && o.inner_size && o.min_inner_size);
    EXPECT_EQ(o.position->x, 120);
    EXPECT_EQ(o.inner_size->x, 470);
    EXPECT_EQ(o.min_inner_size->x, 460);
    frames();
    EXPECT_FALSE(h.window(id("vfo_window")).last_options().position); // only when it opens
    h.window(id("vfo_window")).request_close();
    frames(2);
    EXPECT_FALSE(desk.app.windows.show_vfo_window);
    EXPECT_FALSE(h.shown(id("vfo_window")));
}

// A window the layout reset leaves open is not opened again, and still
// takes its reset place and size: the configuration window the operator
// moved and made larger, as the menu window.
TEST_F(DeskShellTest, ALayoutResetPlacesTheWindowsItLeavesOpen) {
    ItemRects items;
    set_item_probe(&items);
    desk.app.windows.show_config_window = desk.app.windows.show_menu_window = true;
    desk.app.windows.window(WindowId::Config) = {533, 742, 300, 200};
    desk.app.windows.window(WindowId::Menu) = {240, 554, 600, 300};
    frames(3);
    ASSERT_TRUE(h.shown(id("config_window")));
    auto &config = h.window(id("config_window"));
    auto &menu = h.window(id("menu_window"));
    config.set_inner({300, 200, 600, 800});
    frames(2);
    ASSERT_TRUE(items.count("root.panic"));
    click_root(items["root.panic"].centre());
    frames(2);
    set_item_probe(nullptr);
    ASSERT_TRUE(h.shown(id("config_window")));
    ASSERT_TRUE(h.shown(id("menu_window")));
    for (auto [w, size] : {std::pair{&config, ImVec2{533, 742}}, std::pair{&menu, ImVec2{240, 554}}}) {
        SCOPED_TRACE(w->title());
        const auto &f = w->last_facts();
        ASSERT_TRUE(f.outer && f.inner);
        EXPECT_EQ(f.outer->x, 45);
        EXPECT_EQ(f.outer->y, 0);
        EXPECT_EQ(f.inner->w, size.x);
        EXPECT_EQ(f.inner->h, size.y);
    }
    EXPECT_FALSE(h.shown(id("vfo_window")));
}

TEST_F(DeskShellTest, ConnectAndDisconnectFromTheBar) {
    frames(2);
    click_root({870, 19});
    ASSERT_EQ(links.size(), 1u);
    EXPECT_TRUE(desk.app.link.link_open);
    frames();
    click_root({870, 19});
    EXPECT_FALSE(desk.app.link.link_open);
    EXPECT_EQ(kinds(commands()), (std::vector{RadioCommandKind::Stop}));
}

// A status wider than the room the bar's buttons leave keeps its start and
// its end, where a port that does not open says why, and gives up its middle.
TEST_F(DeskShellTest, ALongStatusGivesUpItsMiddle) {
    const std::string port =
        "/dev/serial/by-id/usb-Silicon_Labs_CP2102_USB_to_UART_Bridge_Controller_IC-7300_03001234-if00-port0";
    const std::string short_one = "Impossible d'ouvrir le port /dev/ttyUSB0 : port déjà utilisé";
    std::string fitted, kept;
    float width = 0, room = 0;
    h.frame([&](plat::gui::Frame &) {
        room = plat::gui::text_width(short_one);
        fitted = fit_status_text("Impossible d'ouvrir le port " + port + " : port déjà utilisé", port, room,
                                 plat::gui::text_width);
        width = plat::gui::text_width(fitted);
        kept = fit_status_text(short_one, "/dev/ttyUSB0", room, plat::gui::text_width);
    });
    EXPECT_LE(width, room);
    EXPECT_TRUE(fitted.starts_with("Impossible d'ouvrir le port ")) << fitted;
    EXPECT_TRUE(fitted.ends_with("port0 : port déjà utilisé")) << fitted;
    EXPECT_NE(fitted.find("…"), std::string::npos) << fitted;
    EXPECT_EQ(kept, short_one);
}

TEST_F(DeskShellTest, SpaceOnTheBarTransmitsWhileHeld) {
    std::swap(app, desk.app);
    open_link(true);
    std::swap(app, desk.app);
    h.window().move_pointer({400, 20});
    frames();
    h.window().key_down(plat::gui::Key::Space);
    frames();
    EXPECT_TRUE(desk.app.radio.ptt);
    h.window().leave();
    h.window().key_up(plat::gui::Key::Space);
    frames();
    EXPECT_FALSE(desk.app.radio.ptt);
    const auto cs = commands();
    ASSERT_EQ(cs.size(), 2u);
    EXPECT_TRUE(cs[0].on());
    EXPECT_FALSE(cs[1].on());
}

TEST_F(DeskShellTest, RootFocusRaisesTheShownWindows) {
    desk.app.windows.show_clock_window = true;
    frames(2);
    h.window().set_focused(false);
    frames();
    h.take_commands();
    h.window().set_focused(true);
    frames();
    std::vector<uint64_t> focused;
    for (auto &c : h.take_commands())
        if (c.command.kind == Kind::Focus) focused.push_back(c.target);
    EXPECT_EQ(focused, (std::vector<uint64_t>{id("vfo_window"), id("mid_window"), id("right_window"),
                                              id("clock_window"), plat::gui::root_viewport}));
    frames();
    EXPECT_TRUE(sent(Kind::Focus, id("vfo_window")).empty());
}

TEST_F(DeskShellTest, CloseSavesThenDisconnects) {
    std::swap(app, desk.app);
    open_link(true);
    std::swap(app, desk.app);
    frames();
    h.window().request_close();
    frames();
    EXPECT_EQ(saves, 1);
    EXPECT_FALSE(desk.app.link.link_open);
    EXPECT_EQ(kinds(commands()), (std::vector{RadioCommandKind::Stop}));
}

TEST_F(DeskShellTest, CloseSignalAsksTheRootToClose) {
    frames();
    h.take_commands();
    desk.close_request->store(true);
    frames();
    EXPECT_EQ(sent(Kind::Close).size(), 1u);
    frames();
    EXPECT_EQ(saves, 1); // the harness turns the command into the next frame's close request
}

TEST_F(DeskShellTest, ThemeChangesTheStyleOfEveryWindow) {
    frames();
    desk.app.windows.selected_theme = Theme::Light;
    frames();
    ImGuiContext *vfo = h.window(id("vfo_window")).context();
    ASSERT_TRUE(vfo);
    const ImVec4 bg = vfo->Style.Colors[ImGuiCol_WindowBg];
    EXPECT_NEAR(bg.x, 244 / 255.0f, 1e-4);
    EXPECT_NEAR(bg.z, 247 / 255.0f, 1e-4);
}

TEST(SelectableButton, ClicksAndHolds) {
    Harness h;
    bool selected = false, clicked = false;
    ImVec2 min, max;
    auto body = [&](plat::gui::Frame &) {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::Begin("w");
        clicked = selectable_button("TX##tx", selected, 85, 22) || clicked;
        min = ImGui::GetItemRectMin();
        max = ImGui::GetItemRectMax();
        ImGui::End();
    };
    h.frames(2, body);
    EXPECT_FLOAT_EQ(max.x - min.x, 85);
    EXPECT_FLOAT_EQ(max.y - min.y, 22);
    h.click({(min.x + max.x) / 2, (min.y + max.y) / 2}, body);
    EXPECT_TRUE(clicked);
    selected = true;
    clicked = false;
    h.frame(body);
    EXPECT_FALSE(clicked);
}

TEST(Themes, Colours) {
    EXPECT_EQ(theme_colors(Theme::MediumDark).selection_fill, (Rgba{150, 120, 20, 255}));
    EXPECT_EQ(theme_colors(Theme::MediumDark).active.fill, (Rgba{200, 150, 20, 255}));
    for (Theme t : {Theme::Dark, Theme::Colorful, Theme::Light})
        EXPECT_EQ(theme_colors(t).selection_fill, theme_colors(t).active.fill);
    EXPECT_FALSE(theme_colors(Theme::Light).dark_mode);
    EXPECT_EQ(theme_colors(Theme::Light).active.text, (Rgba{255, 255, 255, 255}));
    // The halo of a selected button, premultiplied in linear light.
    const std::pair<Theme, Rgba> halos[] = {{Theme::Dark, {0, 93, 44, 35}},
                                            {Theme::MediumDark, {80, 58, 3, 35}},
                                            {Theme::Colorful, {104, 86, 0, 35}},
                                            {Theme::Light, {2, 23, 62, 35}}};
    for (const auto &[t, want] : halos) {
        Rgba fill = theme_colors(t).active.fill;
        fill.a = 35;
        EXPECT_EQ(premultiply_linear(fill), want) << int(t);
    }
    // Straight alpha that adds the same light.
    EXPECT_EQ(straight_from_premultiplied({0, 93, 44, 35}), (Rgba{0, 255, 121, 93}));
    EXPECT_EQ(straight_from_premultiplied({0, 0, 0, 0}), (Rgba{0, 0, 0, 0}));
    ImGuiStyle base;
    base.ItemSpacing = {11, 7};
    const ImGuiStyle s = theme_style(theme_colors(Theme::Dark), base);
    EXPECT_EQ(s.ItemSpacing.x, 11); // spacing is not the theme's
    EXPECT_EQ(s.WindowRounding, 8);
}

// Between frames the radio's wake-ups are drained at once; only a change
// of what the windows show asks for a frame.
TEST_F(DeskShellTest, RadioWakesBringAFrameOnlyForChanges) {
    EXPECT_FALSE(desk.wants_frame()); // no link
    ASSERT_TRUE(connect_radio(desk.app, {}));
    desk.app.link.radio_alive = true;
    desk.app.windows.show_mid_window = true;
    EXPECT_FALSE(desk.wants_frame()); // nothing waiting
    const struct {
        RadioEvent event;
        bool frame;
    } cases[] = {
        {RadioEvent::make_meter(0x02, 40), true},
        {RadioEvent::make_meter(0x02, 40), false},
        {RadioEvent::make_frequency(7'100'000), true},
        {RadioEvent::make_frequency(7'100'000), false},
        {RadioEvent::make_status("Liaison série suspendue : E/S"), true},
    };
    for (const auto &c : cases) {
        radio().send(c.event);
        EXPECT_EQ(desk.wants_frame(), c.frame) << int(c.event.tag);
    }
    EXPECT_FALSE(desk.app.link.link_open);
    EXPECT_EQ(desk.app.radio.meter(kMeterS), 40);
}

// In Server mode the desk is woken by the bridge, not by reports: a frame
// follows when the bar has something new to say of the radio's port.
TEST_F(DeskShellTest, AServerRadioPortThatWillNotOpenBringsAFrame) {
    desk.app.link.connection_mode = ConnectionMode::Server;
    ASSERT_TRUE(connect_radio(desk.app, {}, desk.shell.bridge_status));
    ASSERT_TRUE(desk.shell.bridge_status);
    EXPECT_FALSE(desk.wants_frame());
    desk.shell.bridge_status->set_radio_error("Impossible d'ouvrir le port /dev/ttyUSB0 : port déjà utilisé");
    EXPECT_TRUE(desk.wants_frame());
    EXPECT_FALSE(desk.wants_frame());
    desk.shell.bridge_status->set_radio_error("");
    EXPECT_TRUE(desk.wants_frame());
}

// The frame that follows a report asks for the windows that show it: a
// meter for the metering window alone, not the root (every window) nor the
// VFO window; a frequency for every window. Reports drained between frames,
// to decide on that frame, count as much as those the frame drains itself.
TEST_F(DeskShellTest, AReportRepaintsTheWindowsThatShowIt) {
    ASSERT_TRUE(connect_radio(desk.app, {}));
    desk.app.link.radio_alive = true;
    desk.app.windows.show_mid_window = true;
    desk.app.windows.show_vfo_window = true;
    frames(15); // past the first frames' forced repaints
    ASSERT_TRUE(h.shown(id("mid_window")) && h.shown(id("vfo_window")));
    const struct {
        RadioEvent event;
        bool between_frames;
        bool root, vfo, mid;
    } cases[] = {
        {RadioEvent::make_meter(0x02, 90), true, false, false, true},
        {RadioEvent::make_meter(0x02, 91), false, false, false, true},
        {RadioEvent::make_frequency(7'123'000), true, true, true, false},
    };
    for (const auto &c : cases) {
        h.take_repaints();
        radio().send(c.event);
        if (c.between_frames) {
            EXPECT_TRUE(desk.wants_frame());
        }
        frames();
        bool root = false, vfo = false, mid = false;
        for (const auto &r : h.take_repaints()) {
            if (r.delay.count() > 0) continue;
            root |= r.target == plat::gui::root_viewport;
            vfo |= r.target == id("vfo_window");
            mid |= r.target == id("mid_window");
        }
        EXPECT_EQ(root, c.root) << int(c.event.tag) << " " << c.between_frames;
        EXPECT_EQ(vfo, c.vfo) << int(c.event.tag) << " " << c.between_frames;
        EXPECT_EQ(mid, c.mid) << int(c.event.tag) << " " << c.between_frames;
    }
}

// A tuning step from the VFO window's wheel or keys goes to the link in the
// frame that handled the input; the push guard still holds the next one back.
TEST_F(DeskShellTest, TuningByInputReachesTheLinkInItsOwnFrame) {
    Harness::Window *tuned = vfo_under_pointer();
    ASSERT_NE(tuned, nullptr);
    auto &vfo = *tuned;
    (void)commands();
    auto pushed = [&] {
        std::vector<uint64_t> out;
        for (const auto &c : commands())
            if (c.kind == RadioCommandKind::SetFrequency) out.push_back(c.frequency());
        return out;
    };
    const struct {
        const char *what;
        std::function<void()> input;
    } inputs[] = {
        {"wheel", [&] { vfo.scroll(0, 1); }},
        {"Up key", [&] { vfo.key_down(plat::gui::Key::Up); }},
    };
    for (const auto &in : inputs) {
        const uint64_t before = desk.app.radio.active().frequency;
        in.input();
        h.frame(body);
        ASSERT_NE(desk.app.radio.active().frequency, before) << in.what;
        EXPECT_EQ(pushed(), std::vector<uint64_t>{desk.app.radio.active().frequency}) << in.what;
        vfo.key_up(plat::gui::Key::Up);
        clock.advance(60ms);
        frames();
    }
    // Two steps within 50 ms: the second waits for the retry frame.
    vfo.scroll(0, 1);
    h.frame(body);
    clock.advance(20ms);
    vfo.scroll(0, 1);
    h.frame(body);
    EXPECT_EQ(pushed().size(), 1u);
    clock.advance(40ms);
    h.frame(body);
    EXPECT_EQ(pushed(), std::vector<uint64_t>{desk.app.radio.active().frequency});
}

// A frame with input over a floating window builds that window first, so
// that what the input changed reaches the link before the others are built;
// other frames keep the drawing order.
TEST_F(DeskShellTest, AWindowWithInputIsBuiltBeforeTheOthers) {
    Harness::Window *tuned = vfo_under_pointer();
    ASSERT_NE(tuned, nullptr);
    desk.app.windows.show_menu_window = true;
    desk.app.windows.show_mid_window = true;
    frames(3);
    const uint64_t menu = id("menu_window"), vfo = id("vfo_window"), mid = id("mid_window");
    auto order = [&] { // of these three, the root first
        std::vector<uint64_t> out;
        for (uint64_t w : h.built())
            if (w == plat::gui::root_viewport || w == menu || w == vfo || w == mid) out.push_back(w);
        return out;
    };
    const std::vector<uint64_t> drawing_order{plat::gui::root_viewport, menu, vfo, mid};
    EXPECT_EQ(order(), drawing_order);
    (void)commands();
    tuned->scroll(0, 1);
    h.frame(body);
    EXPECT_EQ(order(), (std::vector{plat::gui::root_viewport, vfo, menu, mid}));
    EXPECT_EQ(commands().size(), 1u);
    h.frame(body);
    EXPECT_EQ(order(), drawing_order);
}

// The broadcast lists follow a frequency tuned by input in the same frame
// (they are read after the push).
TEST_F(DeskShellTest, TuningByInputRefreshesTheBroadcastListsInItsFrame) {
    { // memories.db of the fixture's own working directory
        auto db = open_database();
        ASSERT_TRUE(db.ok());
        ensure_schema(db.value());
        // 2005 Hz above the start: near once the frequency is 10 Hz higher.
        ASSERT_TRUE(
            restore_eibi(db.value(), "frequency;station;time;language;target\n7102005;Radio Test;0000-2400;E;Eu\n")
                .ok());
    }
    Harness::Window *tuned = vfo_under_pointer();
    ASSERT_NE(tuned, nullptr);
    auto &vfo = *tuned;
    EXPECT_TRUE(desk.app.lists.eibi_near_stations.empty());
    (void)commands();

    vfo.scroll(0, 1);
    h.frame(body);
    ASSERT_EQ(desk.app.radio.active().frequency, 7'100'010u);
    ASSERT_EQ(commands().size(), 1u);
    ASSERT_EQ(desk.app.lists.eibi_near_stations.size(), 1u);
    EXPECT_EQ(desk.app.lists.eibi_near_stations[0].station, "Radio Test");
    ASSERT_FALSE(desk.app.lists.eibi_search_results.empty());
    EXPECT_EQ(desk.app.lists.eibi_search_results[0].station, "Radio Test");
}

// What an upload gave shows in the keyer window at once, without input: the
// frame that takes it asks that window for a repaint.
TEST_F(DeskShellTest, AnUploadsOutcomeRepaintsTheKeyerWindow) {
    const auto bin = std::filesystem::absolute("stand_in_bin");
    std::filesystem::create_directories(bin);
    write_file("notes.txt", "pas du son\n");
    {
        std::ofstream z(bin / "zenity");
        z << "#!/bin/sh\necho '" << std::filesystem::absolute("notes.txt").string() << "'\n";
    }
    std::filesystem::permissions(bin / "zenity", std::filesystem::perms::owner_all);
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);

    desk.app.windows.keyer_window_open = desk.app.windows.show_keyer_window = true;
    frames(3);
    ASSERT_TRUE(h.shown(id("keyer_window")));
    keyer_begin_upload(desk.app); // as its button does
    h.take_repaints();
    bool keyer_repainted = false;
    for (int i = 0; i < 2000 && keyer_upload_pending(desk.app); ++i) {
        frames();
        for (const auto &r : h.take_repaints())
            keyer_repainted |= r.target == id("keyer_window") && r.delay.count() == 0;
        std::this_thread::sleep_for(5ms);
    }
    setenv("PATH", old_path.c_str(), 1);
    ASSERT_FALSE(keyer_upload_pending(desk.app));
    EXPECT_TRUE(desk.app.keyer.status) << "the text file is refused";
    EXPECT_TRUE(keyer_repainted);
}

// The keyer's "radio not connected" notice tells why a start was refused:
// once the radio answers, it no longer holds, and the keyer window is
// repainted without it.
TEST_F(DeskShellTest, TheKeyersNoRadioNoticeGoesWhenTheRadioAnswers) {
    desk.app.windows.keyer_window_open = desk.app.windows.show_keyer_window = true;
    frames(3);
    ASSERT_TRUE(h.shown(id("keyer_window")));
    start_keyer_loop(desk.app); // as its button does, unlinked
    ASSERT_EQ(desk.app.keyer.status, kKeyerNeedsRadio);
    ASSERT_TRUE(connect_radio(desk.app, {}));
    frames(2);
    EXPECT_EQ(desk.app.keyer.status, kKeyerNeedsRadio); // linked, the radio not yet heard
    h.take_repaints();
    desk.app.link.radio_alive = true;
    frames();
    EXPECT_FALSE(desk.app.keyer.status);
    bool keyer_repainted = false;
    for (const auto &r : h.take_repaints())
        keyer_repainted |= r.target == id("keyer_window") && r.delay.count() == 0;
    EXPECT_TRUE(keyer_repainted);
    // Another warning stays until the keyer itself clears it.
    desk.app.keyer.status = "Fichier introuvable.";
    frames(2);
    EXPECT_EQ(desk.app.keyer.status, "Fichier introuvable.");
}
// The keyer window reopens where the operator moved it.
TEST_F(DeskShellTest, TheKeyerWindowReopensWhereItWasMoved) {
    desk.app.windows.keyer_window_open = desk.app.windows.show_keyer_window = true;
    frames(3);
    ASSERT_TRUE(h.shown(id("keyer_window")));
    auto &keyer = h.window(id("keyer_window"));
    keyer.set_inner({60, 695, 717, 412});
    keyer.set_outer({60, 665, 717, 442});
    frames(2);
    keyer.request_close();
    frames(2);
    ASSERT_FALSE(h.shown(id("keyer_window")));
    desk.app.windows.keyer_window_open = true; // as the menu's entry does
    frames();
    ASSERT_TRUE(h.shown(id("keyer_window")));
    const auto &o = h.window(id("keyer_window")).last_options();
    ASSERT_TRUE(o.position);
    EXPECT_EQ(o.position->x, 60);
    EXPECT_EQ(o.position->y, 665);
}

} // namespace
} // namespace orvalis::test
