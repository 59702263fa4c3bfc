// The orvalis program itself on the test display, against the simulated radio.
#include "../../../platform/tests/support/xvfb.hpp"
#include "civsim/civsim.hpp"
#include "database/memories_db.hpp"
#include "gui/app/menu_logic.hpp"
#include "gui/app/settings/settings_store.hpp"
#include "gui/app/startup.hpp"
#include "platform/ports.hpp"
#include "platform/sys.hpp"
#include "shell_fixture.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

extern char **environ;

namespace orvalis::test {
namespace {

std::filesystem::path orvalis_exe() {
    // <build>/tools/civsim/civsim -> <build>/orvalis/orvalis
    return std::filesystem::path(CIVSIM_EXE).parent_path().parent_path().parent_path() / "orvalis" / "orvalis";
}

std::string run(const std::vector<std::string> &argv) {
    auto r = plat::run_process(argv);
    return r.ok() ? r.value().out : std::string();
}

struct Geometry {
    std::string position, size;
};
Geometry geometry(const std::string &window) {
    const std::string out = run({"xdotool", "getwindowgeometry", window});
    Geometry g;
    if (auto p = out.find("Position: "); p != std::string::npos)
        g.position = out.substr(p + 10, out.find(' ', p + 10) - p - 10);
    if (auto p = out.find("Geometry: "); p != std::string::npos)
        g.size = out.substr(p + 10, out.find('\n', p) - p - 10);
    return g;
}

template <class P> bool wait_for(P pred, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

class DeskProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(display.ok()) << "Xvfb did not start";
        ASSERT_TRUE(std::filesystem::exists(orvalis_exe())) << orvalis_exe() << " is not built";
        std::string error;
        ASSERT_TRUE(sim.start(&error)) << error;
    }
    void TearDown() override {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    // Standard error goes to `stderr_file` when one is named.
    void start(const std::string &stderr_file = "") {
        // A copy of its own, so that no languages.json lies beside it.
        const std::string exe = (cwd.path() / "bin" / "orvalis").string();
        std::filesystem::create_directories(cwd.path() / "bin");
        std::filesystem::copy_file(orvalis_exe(), exe, std::filesystem::copy_options::skip_existing);
        std::vector<std::string> env_text;
        for (char **e = environ; *e; ++e)
            if (std::string_view(*e).rfind("ORVALIS_UPDATE_URL=", 0) != 0) env_text.emplace_back(*e);
        env_text.emplace_back("ORVALIS_UPDATE_URL=");
        std::vector<char *> envp, argv{const_cast<char *>(exe.c_str()), nullptr};
        for (auto &e : env_text)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        if (!stderr_file.empty())
            posix_spawn_file_actions_addopen(&fa, 2, stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&fa);
        ASSERT_EQ(rc, 0);
    }
    // The root bar's title, which only the desk's frames write: the desk is up.
    std::string wait_for_desk(std::chrono::seconds limit = 30s) {
        std::string root;
        (void)wait_for(
            [&] {
                root = run({"xdotool", "search", "--name", desk_title});
                return !root.empty();
            },
            limit);
        return root.substr(0, root.find('\n'));
    }
    // Whether the full bar at 0,0 shows its texts, its brightest pixels.
    static bool bar_drawn() {
        const auto v = run({"import", "-window", "root", "-crop", "900x45+0+0", "-colorspace", "gray", "-format",
                            "%[fx:maxima]", "info:"});
        return !v.empty() && std::atof(v.c_str()) > 0.5;
    }
    // The pixels of a part of the display, as a signature: it changes when
    // anything is drawn over that part.
    static std::string screen_part(int x, int y, int w, int h) {
        return run({"import", "-window", "root", "-crop",
                    std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) + "+" + std::to_string(y),
                    "-format", "%#", "info:"});
    }
    // The same once it has stopped changing: a frame that the last input
    // still brings (a list closing, say) has been drawn.
    static std::string settled_part(int x, int y, int w, int h) {
        std::string last = screen_part(x, y, w, h);
        int same = 0;
        (void)wait_for(
            [&] {
                const std::string now = screen_part(x, y, w, h);
                same = now == last ? same + 1 : 0;
                last = now;
                return same >= 5;
            },
            30s);
        return last;
    }
    // A click on the bar at x. The bar may have shrunk: the pointer first
    // brings it back from where even the shrunk bar lies, then rests on x of
    // the full bar.
    static void click_bar(const std::string &root, int x) {
        run({"xdotool", "mousemove", "30", "20"});
        ASSERT_TRUE(wait_for([&] { return geometry(root).size == "900x45"; }, 30s));
        run({"xdotool", "mousemove", std::to_string(x), "19"});
        ASSERT_TRUE(wait_for([&] { return geometry(root).size == "900x45"; }, 30s));
        run({"xdotool", "click", "1"}); // a click between two frames lands in the next
    }
    // The connect's push of the stored state has reached the radio (its VFO B).
    bool state_pushed() {
        return wait_for(
            [&] {
                for (const auto &f : sim.received())
                    if (f.bytes.size() == 7 && f.bytes[4] == 0x07 && f.bytes[5] == 0x01) return true;
                return false;
            },
            30s);
    }
    // Exit code, or -1 when the program did not end in time.
    int stop_with(int sig) {
        kill(pid, sig);
        int status = 0;
        const bool ended = wait_for([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 60s);
        if (!ended) return -1;
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // Each test's desk on a display of its own: root bars of desks started by
    // tests running at the same time would lie on top of each other at 0,0.
    x_server::PrivateDisplay display{"1280x1024x24"};
    TempCwd cwd;
    civsim::Simulator sim;
    pid_t pid = -1;
    // The bar's title without a translations file.
    std::string desk_title = "^window_title - v18\\.1\\.9$";
};

// Extra serial ports listed while it lives, by the test and the desks it starts.
class ExtraPorts {
public:
    explicit ExtraPorts(const std::string &paths) {
        if (const char *v = std::getenv("CIV_EXTRA_PORTS")) old_ = v;
        setenv("CIV_EXTRA_PORTS", paths.c_str(), 1);
    }
    ~ExtraPorts() {
        if (old_)
            setenv("CIV_EXTRA_PORTS", old_->c_str(), 1);
        else
            unsetenv("CIV_EXTRA_PORTS");
    }
    ExtraPorts(const ExtraPorts &) = delete;
    ExtraPorts &operator=(const ExtraPorts &) = delete;

private:
    std::optional<std::string> old_;
};

TEST_F(DeskProgramTest, RootBarConnectsShrinksAndSavesOnClose) {
    // Only the root bar and the menu window, on the simulated radio's port.
    (void)load_memories(); // creates the tables
    ASSERT_TRUE(save_settings_pairs({{"port_name", sim.device_path()},
                                     {"show_vfo_window", "0"},
                                     {"show_mid_window", "0"},
                                     {"show_right_window", "0"},
                                     {"show_menu_window", "1"}}));
    start();
    const std::string root = wait_for_desk();
    ASSERT_FALSE(root.empty());
    auto g = geometry(root);
    EXPECT_EQ(g.position, "0,0");
    EXPECT_EQ(g.size, "900x45");
    // Other windows open once the bar has shown its first picture.
    EXPECT_TRUE(wait_for([&] { return !run({"xdotool", "search", "--name", "menu_settings"}).empty(); }, 30s));
    // The bar is drawn without the pointer ever touching it (its texts are the
    // brightest pixels; a lost first picture leaves it black).
    EXPECT_TRUE(wait_for([&] { return bar_drawn(); }, 30s));

    // The connect button is the rightmost item of the bar.
    ASSERT_NO_FATAL_FAILURE(click_bar(root, 870));
    ASSERT_TRUE(state_pushed());

    // Away from the bar it shrinks after ten seconds, and grows back under the pointer.
    run({"xdotool", "mousemove", "600", "500"});
    ASSERT_TRUE(wait_for([&] { return geometry(root).size == "75x45"; }, 40s));
    run({"xdotool", "mousemove", "30", "20"});
    run({"xdotool", "mousemove", "35", "22"});
    ASSERT_TRUE(wait_for([&] { return geometry(root).size == "900x45"; }, 30s));

    EXPECT_EQ(stop_with(SIGTERM), 0);
    RawDb db;
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM settings"), 212);
    EXPECT_EQ(db.column("SELECT value FROM settings WHERE key = 'show_menu_window'"), std::vector<std::string>{"1"});
    EXPECT_TRUE(std::filesystem::exists("waterfall_history.bin"));
    EXPECT_FALSE(sim.state().tx);
}

// A new user's first session, through the windows only: the menu opens the
// configuration window, where the simulated radio's port is picked from the
// list and the model chosen; once linked, the gains reach the radio; unlinked
// again, the language switches every title; the next start keeps it all.
TEST_F(DeskProgramTest, AFirstSessionSetsTheDeskUpFromItsWindowsAndTheNextStartKeepsIt) {
    std::filesystem::copy_file(orvalis_exe().parent_path() / "languages.json", cwd.path() / "languages.json");
    ExtraPorts extra(sim.device_path());
    // Where the port shows in the configuration window's list.
    const auto listing = plat::list_ports();
    ASSERT_TRUE(listing.ok());
    int port_entry = -1;
    for (size_t i = 0; i < listing.value().size(); ++i)
        if (listing.value()[i].name == sim.device_path()) port_entry = static_cast<int>(i);
    ASSERT_GE(port_entry, 0);
    if (port_entry >= 8) GTEST_SKIP() << "the list scrolls before the simulated radio's port on this machine";
    // Only the big desk windows are kept shut, so that the tool windows open
    // on a clear screen (no window manager stacks them here).
    (void)load_memories();
    ASSERT_TRUE(save_settings_pairs({{"show_vfo_window", "0"}, {"show_mid_window", "0"}, {"show_right_window", "0"}}));
    desk_title = "^Orvalis - v18\\.1\\.9$";
    start();
    std::string root = wait_for_desk();
    ASSERT_FALSE(root.empty());

    const auto setting = [](const char *key) {
        RawDb db;
        const auto v = db.column(std::string("SELECT value FROM settings WHERE key = '") + key + "'");
        return v.empty() ? std::string() : v.front();
    };
    const auto click = [](int x, int y) {
        run({"xdotool", "mousemove", std::to_string(x), std::to_string(y)});
        run({"xdotool", "click", "1"});
    };
    const auto window_titled = [&](const std::string &pattern) {
        std::string id;
        (void)wait_for(
            [&] {
                id = run({"xdotool", "search", "--onlyvisible", "--name", pattern});
                return !id.empty();
            },
            30s);
        return id.substr(0, id.find('\n'));
    };
    const auto move = [&](const std::string &id, int x, int y) {
        run({"xdotool", "windowmove", id, std::to_string(x), std::to_string(y)});
        const std::string at = std::to_string(x) + "," + std::to_string(y);
        ASSERT_TRUE(wait_for([&] { return geometry(id).position == at; }, 30s));
    };

    // The menu from the bar's first button; its tool rows are 23 points apart.
    click_bar(root, 72);
    const std::string menu = window_titled("Réglages$");
    ASSERT_FALSE(menu.empty());
    int mx = 0, my = 0;
    ASSERT_EQ(std::sscanf(geometry(menu).position.c_str(), "%d,%d", &mx, &my), 2);
    const auto menu_row = [&](int row) { click(mx + 17, my + 42 + 23 * row); };

    menu_row(0);
    std::string config = window_titled("^Paramètres de communication$");
    ASSERT_FALSE(config.empty());
    EXPECT_EQ(geometry(config).size, "533x742");
    const int cx = 740, cy = 40;
    move(config, cx, cy);
    // A combo of the window's left column, by its row, and the entry of its
    // list. The entry is clicked once the list shows: two clicks between two
    // of the desk's frames would reach it as one, where the pointer ended.
    const auto pick = [&](int row_y, int entry) {
        const int ey = cy + row_y + 23 + 16 * entry;
        const std::string before = settled_part(cx + 160, ey - 6, 120, 12);
        click(cx + 208, cy + row_y);
        ASSERT_TRUE(wait_for([&] { return screen_part(cx + 160, ey - 6, 120, 12) != before; }, 30s))
            << "the list of the combo at " << row_y << " never showed";
        click(cx + 208, ey);
    };
    pick(67, port_entry);
    ASSERT_TRUE(wait_for([&] { return setting("port_name") == sim.device_path(); }, 30s));
    pick(42, 3); // the IC-7100 brings its own speed
    ASSERT_TRUE(wait_for([&] { return setting("baud_rate") == "19200"; }, 30s));
    pick(42, 0);
    ASSERT_TRUE(wait_for([&] { return setting("baud_rate") == "115200"; }, 30s));
    EXPECT_EQ(setting("selected_radio"), "IC-7300");

    menu_row(4);
    const std::string info = window_titled("^Orvalis v18\\.1\\.9$");
    ASSERT_FALSE(info.empty());
    move(info, 0, 600);

    click_bar(root, 870);
    ASSERT_TRUE(state_pushed());

    // AF gain to the middle of its track, RF power to a quarter.
    menu_row(2);
    std::string gains = window_titled("^Gains & niveaux$");
    ASSERT_FALSE(gains.empty());
    EXPECT_EQ(geometry(gains).size, "320x540");
    const int gx = 450, gy = 300;
    move(gains, gx, gy);
    const struct {
        int row;
        float at;
        uint8_t sub;
        int level;
    } moves[] = {{0, 0.5f, 0x01, 128}, {8, 0.25f, 0x0A, 64}};
    for (const auto &m : moves) {
        const int tx = gx + 8 + static_cast<int>(304 * m.at), ty = gy + 31 + 43 * m.row;
        click(tx, ty);
        EXPECT_TRUE(wait_for(
            [&] {
                const auto st = sim.state();
                const auto it = st.levels.find(m.sub);
                return it != st.levels.end() && std::abs(it->second - m.level) <= 1;
            },
            30s))
            << "14 " << int(m.sub);
        // The pointer leaves the track, which shows it unlit once the click's
        // release is taken: where it was pressed, and not in a frame after
        // the window has changed size, which would read another level there.
        const std::string lit = settled_part(gx + 4, ty - 9, 312, 18);
        run({"xdotool", "mousemove", std::to_string(tx), std::to_string(ty - 20)});
        EXPECT_TRUE(wait_for([&] { return screen_part(gx + 4, ty - 9, 312, 18) != lit; }, 30s))
            << "the track of 14 " << int(m.sub) << " stayed lit";
    }
    // Resized, closed by its button and opened again: its own size once more.
    run({"xdotool", "windowsize", gains, "400", "600"});
    ASSERT_TRUE(wait_for([&] { return geometry(gains).size == "400x600"; }, 30s));
    click(gx + 200, gy + 494);
    ASSERT_TRUE(wait_for([&] { return run({"xdotool", "search", "--onlyvisible", "--name", "^Gains"}).empty(); }, 30s));
    menu_row(2);
    gains = window_titled("^Gains & niveaux$");
    ASSERT_FALSE(gains.empty());
    EXPECT_EQ(geometry(gains).size, "320x540");
    move(gains, gx, gy); // off the menu and the bar

    // Unlinked, the configuration window takes input again: English.
    click_bar(root, 870);
    menu_row(0);
    config = window_titled("^Paramètres de communication$");
    ASSERT_FALSE(config.empty());
    EXPECT_EQ(geometry(config).position, std::to_string(cx) + "," + std::to_string(cy));
    pick(167, 1);
    EXPECT_FALSE(window_titled("^Communication settings$").empty());
    EXPECT_FALSE(window_titled("^Gains & levels$").empty());
    EXPECT_FALSE(window_titled("^📂 Settings$").empty());

    EXPECT_EQ(stop_with(SIGTERM), 0);
    EXPECT_EQ(setting("port_name"), sim.device_path());
    EXPECT_EQ(setting("selected_radio"), "IC-7300");
    EXPECT_EQ(setting("active_language"), "en");
    EXPECT_NEAR(std::atoi(setting("af_gain").c_str()), 128, 1);
    EXPECT_NEAR(std::atoi(setting("rf_power").c_str()), 64, 1);

    // The next start opens in English with the same windows, and its first
    // link reaches the same radio, to which it pushes the stored levels.
    sim.update_state([](civsim::RadioState &s) { s.levels[0x01] = s.levels[0x0A] = 0; });
    sim.clear_received();
    start();
    root = wait_for_desk();
    ASSERT_FALSE(root.empty());
    EXPECT_FALSE(window_titled("^Communication settings$").empty());
    gains = window_titled("^Gains & levels$");
    ASSERT_FALSE(gains.empty());
    move(gains, gx, gy); // the system put it over the bar
    click_bar(root, 870);
    ASSERT_TRUE(state_pushed());
    EXPECT_TRUE(wait_for(
        [&] {
            const auto st = sim.state();
            return std::abs(st.levels.at(0x01) - 128) <= 1 && std::abs(st.levels.at(0x0A) - 64) <= 1;
        },
        30s));
    EXPECT_EQ(stop_with(SIGTERM), 0);
}

// The menu's three guide buttons hand the system's opener the guides that
// ship with the desk, in the working directory where the run command puts them.
TEST_F(DeskProgramTest, TheGuideButtonsOpenTheGuidesThatShipWithTheDesk) {
    namespace fs = std::filesystem;
    for (const auto &e : fs::directory_iterator(PROJECT_SOURCE_DIR_PATH "/orvalis/resources/guides"))
        fs::copy_file(e.path(), cwd.path() / e.path().filename());
    fs::copy_file(orvalis_exe().parent_path() / "languages.json", cwd.path() / "languages.json");
    // An opener first on the desk's path that writes down what it is handed.
    const fs::path opener = cwd.path() / "opener", opened = cwd.path() / "opened.txt";
    fs::create_directories(opener);
    write_file(opener / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened.string() + "'\n");
    fs::permissions(opener / "xdg-open", fs::perms::owner_all);
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (opener.string() + ":" + old_path).c_str(), 1);
    (void)load_memories();
    ASSERT_TRUE(save_settings_pairs(
        {{"show_vfo_window", "0"}, {"show_mid_window", "0"}, {"show_right_window", "0"}, {"show_menu_window", "1"}}));
    desk_title = "^Orvalis - v18\\.1\\.9$";
    start();
    setenv("PATH", old_path.c_str(), 1);
    ASSERT_FALSE(wait_for_desk().empty());
    std::string menu;
    ASSERT_TRUE(wait_for(
        [&] {
            menu = run({"xdotool", "search", "--onlyvisible", "--name", "Réglages$"});
            return !menu.empty();
        },
        30s));
    int mx = 0, my = 0;
    ASSERT_EQ(std::sscanf(geometry(menu.substr(0, menu.find('\n'))).position.c_str(), "%d,%d", &mx, &my), 2);
    // The guide buttons end the menu, 23 points apart.
    for (int row = 0; row < 3; ++row) {
        run({"xdotool", "mousemove", std::to_string(mx + 40), std::to_string(my + 474 + 23 * row)});
        run({"xdotool", "click", "1"});
        ASSERT_TRUE(wait_for(
            [&] {
                const std::string got = fs::exists(opened) ? read_file(opened) : "";
                return static_cast<int>(std::count(got.begin(), got.end(), '\n')) == row + 1;
            },
            30s))
            << "guide button " << row;
    }
    std::string expected;
    for (const GuideEntry &g : kGuides) {
        const fs::path file = cwd.path() / g.file;
        expected += "file://" + file.string() + "\n";
        EXPECT_NE(read_file(file).find("<title>Orvalis"), std::string::npos) << file;
    }
    EXPECT_EQ(read_file(opened), expected);
    EXPECT_EQ(stop_with(SIGTERM), 0);
}

// Sizes and positions no screen holds, as a broken file may carry them: the
// desk starts on bounded windows, ends cleanly, and starts again.
TEST_F(DeskProgramTest, WildStoredGeometryStillStartsTheDesk) {
    (void)load_memories();
    ASSERT_TRUE(save_settings_pairs({{"port_name", sim.device_path()},
                                     {"vfo_window_width", "1e10"},
                                     {"vfo_window_height", "3e9"},
                                     {"vfo_window_x", "1e20"},
                                     {"mid_window_height", "1e20"},
                                     {"mid_window_y", "-3e9"},
                                     {"right_window_width", "3e9"}}));
    for (int run_no = 0; run_no < 2; ++run_no) {
        SCOPED_TRACE(run_no == 0 ? "first start" : "next start");
        start();
        ASSERT_FALSE(wait_for_desk().empty());
        std::string vfo;
        ASSERT_TRUE(wait_for(
            [&] {
                vfo = run({"xdotool", "search", "--name", "Double VFO"});
                return !vfo.empty() && geometry(vfo.substr(0, vfo.find('\n'))).size == "460x548";
            },
            30s));
        EXPECT_TRUE(wait_for([&] { return !run({"xdotool", "search", "--name", "Réception"}).empty(); }, 30s));
        EXPECT_EQ(stop_with(SIGTERM), 0) << "a clean end, no abort on the way out";
    }
}

// Another program holds memories.db: the desk's frames run within the start's
// lock allowance (the old start took minutes), with one notice saying why.
TEST_F(DeskProgramTest, ALockedDatabaseDelaysTheStartByItsAllowanceOnly) {
    {
        RawDb setup;
        setup.exec("PRAGMA journal_mode = DELETE");
        setup.exec("CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL)");
        setup.exec("INSERT INTO settings VALUES ('port_name', '" + sim.device_path() + "')");
    }
    RawDb other;
    other.exec("BEGIN EXCLUSIVE");
    const std::string err_path = (cwd.path() / "stderr.txt").string();
    start(err_path);
    ASSERT_FALSE(wait_for_desk(30s).empty());
    // The allowance had run out before the first frame, and the desk draws on
    // with the lock still held: nothing after the allowance waited for it.
    EXPECT_NE(read_file(err_path).find(kDatabaseLockedNotice), std::string::npos)
        << "the desk drew before its start had waited out the allowance";
    EXPECT_TRUE(wait_for([&] { return bar_drawn(); }, 30s));
    other.exec("ROLLBACK");
    EXPECT_EQ(stop_with(SIGTERM), 0);
    EXPECT_EQ(RawDb().column("SELECT value FROM settings WHERE key = 'port_name'"),
              std::vector<std::string>{sim.device_path()})
        << "the defaults the desk ran on were written over the stored port";
    const std::string err = read_file(err_path);
    size_t told = 0;
    for (size_t at = err.find(kDatabaseLockedNotice); at != std::string::npos;
         at = err.find(kDatabaseLockedNotice, at + 1))
        ++told;
    EXPECT_EQ(told, 1u) << err;
}

// "GPU" stored by the configuration window: the next start draws with Vulkan
// (Mesa's software driver here) and names it once on stderr.
TEST_F(DeskProgramTest, TheStoredGpuChoiceDrawsWithVulkan) {
    (void)load_memories();
    ASSERT_TRUE(save_settings_pairs({{"port_name", sim.device_path()},
                                     {"show_vfo_window", "0"},
                                     {"show_mid_window", "0"},
                                     {"show_right_window", "0"},
                                     {"show_menu_window", "1"},
                                     {kGraphicsRendererKey, kRendererGpuText}}));
    const std::string err_path = (cwd.path() / "stderr.txt").string();
    start(err_path);
    ASSERT_FALSE(wait_for_desk().empty());
    EXPECT_TRUE(wait_for([&] { return !run({"xdotool", "search", "--name", "menu_settings"}).empty(); }, 30s));
    EXPECT_TRUE(wait_for([&] { return bar_drawn(); }, 30s));
    EXPECT_EQ(stop_with(SIGTERM), 0);
    const std::string err = read_file(err_path);
    const std::string named = "Moteur de rendu GPU : Vulkan (";
    const auto at = err.find(named);
    EXPECT_NE(at, std::string::npos) << err;
    EXPECT_EQ(err.find(named, at + 1), std::string::npos) << err;
    EXPECT_EQ(err.find("OpenGL utilisé"), std::string::npos) << err;
}

} // namespace
} // namespace orvalis::test
