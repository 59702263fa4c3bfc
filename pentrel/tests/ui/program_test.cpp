// The real program: its window as the X server sees it, and its exit codes.
#include "ui/app/tool_main.hpp"
#include "x_display.hpp"

#include <gtest/gtest.h>

#include <filesystem>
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

    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    x.request_close(w);
    const auto code = c.wait(20);
    if (!code) c.kill_now();
    ASSERT_TRUE(code) << "still running after the close request";
    EXPECT_EQ(*code, 0) << c.stderr_text();
    const std::string err = c.stderr_text();
    EXPECT_NE(err.find("[pentrel] [info] Démarrage de pentrel v10.0.0"), std::string::npos) << err;
    // The toolkit kept its own state under the application's name.
    EXPECT_TRUE(fs::exists(data / kAppName)) << err;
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
    EXPECT_NE(err.find("Démarrage de pentrel v10.0.0"), std::string::npos) << err;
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
