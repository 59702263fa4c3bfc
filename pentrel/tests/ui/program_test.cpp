// The real program: its window as the X server sees it, and its exit codes.
#include "civsim/civsim.hpp"
#include "civsim/pentrel_config.hpp"
#include "civsim/pentrel_link.hpp"
#include "platform/gui/harness.hpp"
#include "platform/sys.hpp"
#include "serial_port/scripted_port.hpp"
#include "ui/app/screens.hpp"
#include "ui/app/tool_main.hpp"
#include "ui/mod/widgets.hpp"
#include "x_display.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace pentrel::ui {
namespace {

namespace fs = std::filesystem;
using testing::Child;
using testing::spawn;
using testing::XDisplay;

std::string program() {
    return (fs::read_symlink("/proc/self/exe").parent_path() / "pentrel").string();
}

fs::path scratch(const std::string &name) {
    fs::path p = fs::temp_directory_path() / ("pentrel_ui_" + name + "_" + std::to_string(getpid()));
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}

unsigned long wait_for_window(XDisplay &x, Child &c, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (unsigned long w = x.find(kWindowTitle)) return w;
        if (c.wait(0)) return 0; // ended early
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
}

TEST(Program, OpensItsWindowAndEndsWithZeroOnClose) {
    ASSERT_TRUE(fs::exists(program())) << program();
    XDisplay x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    const fs::path data = scratch("window");
    Child c = spawn(program(), {"DISPLAY=" + x.name(), "XDG_DATA_HOME=" + data.string(), "SPDLOG_LEVEL"});
    ASSERT_GT(c.pid, 0);
    const unsigned long w = wait_for_window(x, c, 30);
    if (!w) c.kill_now();
    ASSERT_NE(w, 0u) << c.stderr_text();

    // Size, minimum size and icon as asked (the window system may take a moment).
    std::optional<XDisplay::Geometry> g;
    for (int i = 0; i < 100; ++i) {
        g = x.geometry(w);
        if (g && g->width == 1280 && g->min_width == 1024) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(g);
    EXPECT_EQ(g->width, 1280);
    EXPECT_EQ(g->height, 840);
    EXPECT_EQ(g->min_width, 1024);
    EXPECT_EQ(g->min_height, 680);
    const auto icon = x.icon(w);
    ASSERT_EQ(icon.size(), 2u + 32 * 32);
    EXPECT_EQ(icon[0], 32u);
    EXPECT_EQ(icon[1], 32u);
    const plat::gui::Image expected = window_icon();
    for (size_t i = 0; i < 32 * 32; ++i) {
        const uint8_t *p = &expected.rgba[i * 4];
        const unsigned long argb = (static_cast<unsigned long>(p[3]) << 24) | (p[0] << 16) | (p[1] << 8) | p[2];
        ASSERT_EQ(icon[2 + i] & 0xFFFFFFFFul, argb) << "pixel " << i;
    }

    x.request_close(w);
    const auto code = c.wait(20);
    if (!code) c.kill_now();
    ASSERT_TRUE(code) << "still running after the close request";
    EXPECT_EQ(*code, 0) << c.stderr_text();
    const std::string err = c.stderr_text();
    EXPECT_NE(err.find("[pentrel] [info] Démarrage de pentrel v10.0.0"), std::string::npos) << err;
    // The toolkit wrote its own state under the application's name at exit:
    // the window's geometry among it.
    std::ifstream kept(data / kAppName / "imgui.ini");
    std::stringstream state;
    state << kept.rdbuf();
    EXPECT_NE(state.str().find("[PlatGui][Root]\nGeometry=0,0,1280,840"), std::string::npos) << state.str();
    fs::remove_all(data);
}

TEST(Program, NoDisplayEndsWithOneAndAnErrorLine) {
    ASSERT_TRUE(fs::exists(program())) << program();
    const fs::path data = scratch("nodisplay");
    Child c = spawn(program(), {"DISPLAY=:4917", "XDG_DATA_HOME=" + data.string(), "SPDLOG_LEVEL"});
    const auto code = c.wait(30);
    if (!code) c.kill_now();
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 1);
    const std::string err = c.stderr_text();
    EXPECT_NE(err.find("Error: "), std::string::npos) << err;
    // The record's version and platform words are fixed text.
    EXPECT_NE(err.find("Démarrage de pentrel v10.0.0 (x86_64 Windows)\n"), std::string::npos) << err;
    fs::remove_all(data);
}

TEST(Program, LogFilterFromTheEnvironmentHidesTheStartRecord) {
    const fs::path data = scratch("quiet");
    for (const char *level : {"warn", "off"}) {
        Child c =
            spawn(program(), {"DISPLAY=:4917", "XDG_DATA_HOME=" + data.string(), std::string("SPDLOG_LEVEL=") + level});
        const auto code = c.wait(30);
        if (!code) c.kill_now();
        ASSERT_TRUE(code);
        EXPECT_EQ(*code, 1);
        const std::string err = c.stderr_text();
        EXPECT_EQ(err.find("Démarrage"), std::string::npos) << level << ": " << err;
        EXPECT_EQ(err.rfind("Error: ", 0), 0u) << level << ": " << err;
    }
    fs::remove_all(data);
}

} // namespace
} // namespace pentrel::ui

namespace pentrel::ui {
namespace {

// Where the harness, with the same fonts and size, draws a widget.
std::optional<ImVec2> where(ConfigApp &app, std::string_view text) {
    plat::gui::HarnessOptions o;
    o.root_size = {1280, 840};
    o.fonts = tool_fonts();
    plat::gui::Harness h(o);
    ItemProbe probe;
    install_item_probe(&probe);
    bool styled = false;
    auto body = [&](plat::gui::Frame &f) {
        if (!styled) f.set_style_all(tool_style()), styled = true;
        probe.clear();
        update(app, f);
    };
    h.frames(3, body);
    install_item_probe(nullptr);
    if (const ProbedItem *it = probe.find(text)) return it->centre();
    return std::nullopt;
}

// Waits until a frame has changed the picture around `at` (a button lit by
// the pointer, then pressed), for at most `seconds`.
void await_redraw(XDisplay &x, unsigned long window, ImVec2 at, unsigned long long before, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end &&
           x.picture_sum(window, static_cast<int>(at.x), static_cast<int>(at.y)) == before)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// A press and a release each seen by a frame of the program's own: the move
// lights the button, the press darkens it, then the release clicks.
void click_window(XDisplay &xd, unsigned long window, ImVec2 at) {
    const std::string id = std::to_string(window);
    const std::string x = std::to_string(static_cast<int>(at.x)), y = std::to_string(static_cast<int>(at.y));
    const char *old = std::getenv("DISPLAY");
    const std::string saved = old ? old : "";
    setenv("DISPLAY", xd.name().c_str(), 1);
    const int ax = static_cast<int>(at.x), ay = static_cast<int>(at.y);
    auto sum = xd.picture_sum(window, ax, ay);
    (void)plat::run_process({"xdotool", "mousemove", "--window", id, x, y});
    await_redraw(xd, window, at, sum, 30);
    sum = xd.picture_sum(window, ax, ay);
    (void)plat::run_process({"xdotool", "mousedown", "1"});
    await_redraw(xd, window, at, sum, 30);
    (void)plat::run_process({"xdotool", "mouseup", "1"});
    if (old)
        setenv("DISPLAY", saved.c_str(), 1);
    else
        unsetenv("DISPLAY");
}

bool received_command(const civsim::Simulator &sim, std::initializer_list<uint8_t> body) {
    for (const auto &f : sim.received())
        if (f.bytes.size() >= 4 + body.size() && std::equal(body.begin(), body.end(), f.bytes.begin() + 4)) return true;
    return false;
}

template <class F> bool eventually(F done, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
}

// Closing the window while a dump runs ends the program at once, with 0.
TEST(Program, CloseDuringADumpEndsAtOnceWithZero) {
    ASSERT_TRUE(fs::exists(program())) << program();
    civsim::Simulator sim;
    std::string error;
    ASSERT_TRUE(sim.start(&error)) << error;
    civsim::add_pentrel_config_handlers(sim);
    civsim::add_pentrel_link_handlers(sim);
    XDisplay x;
    ASSERT_TRUE(x.ok());

    // The program's port list, as it will see it; the harness lays the same window out.
    setenv("CIV_EXTRA_PORTS", sim.device_path().c_str(), 1);
    auto model = config_app_new();
    unsetenv("CIV_EXTRA_PORTS");
    ASSERT_EQ(model->port_name, sim.device_path()) << "another port sorts first";
    const auto connect_at = where(*model, "⚡ Connecter");
    model->port = std::make_unique<ScriptedPort>(sim.device_path());
    const auto dump_at = where(*model, "📥 Dump Total");
    ASSERT_TRUE(connect_at && dump_at);

    const fs::path data = scratch("busyclose");
    Child c = spawn(program(), {"DISPLAY=" + x.name(), "XDG_DATA_HOME=" + data.string(),
                                "CIV_EXTRA_PORTS=" + sim.device_path(), "SPDLOG_LEVEL"});
    const unsigned long w = wait_for_window(x, c, 30);
    if (!w) c.kill_now();
    ASSERT_NE(w, 0u) << c.stderr_text();
    // A click before the first frame reaches the window finds no button under it.
    ASSERT_TRUE(eventually([&] { return x.shows_a_frame(w); }, 30)) << "the window never showed a frame";

    // Each click shows at the radio as the first request it causes.
    auto radio_saw = [&](std::initializer_list<uint8_t> body) {
        return eventually([&] { return received_command(sim, body); }, 30);
    };
    const auto greyed_dump = x.picture_sum(w, static_cast<int>(dump_at->x), static_cast<int>(dump_at->y));
    click_window(x, w, *connect_at);
    ASSERT_TRUE(radio_saw({0x1A, 0x05, 0x00, 0x92})) << "no firmware probe: the connect click did not land";
    sim.set_reply_delay_ms(60); // a dump of a minute or more from here on
    await_redraw(x, w, *dump_at, greyed_dump, 30); // the dump button enabled by the open port
    click_window(x, w, *dump_at);
    ASSERT_TRUE(radio_saw({0x1A, 0x00, 0x00, 0x02})) << "no memory read: the dump did not start";

    x.request_close(w);
    const auto code = c.wait(10);
    if (!code) c.kill_now();
    ASSERT_TRUE(code) << "still running after the close request";
    EXPECT_EQ(*code, 0) << c.stderr_text();
    // The dump had not finished: the last channel was never asked for.
    EXPECT_FALSE(received_command(sim, {0x1A, 0x00, 0x01, 0x01}));
    sim.stop();
    fs::remove_all(data);
}

} // namespace
} // namespace pentrel::ui
