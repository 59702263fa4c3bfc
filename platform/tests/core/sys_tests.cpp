#include "platform/clock.hpp"
#include "platform/sys.hpp"
#include "stand_in.hpp"

#include <gtest/gtest.h>
#include <thread>

using namespace std::chrono_literals;
using plat_test::StandIns;

namespace {

TEST(Sys, RunProcessCapturesOutputAndExitCode) {
    auto r = plat::run_process({"printf", "%s|%s", "a b", "$HOME;*"});
    ASSERT_TRUE(r.ok()) << r.error().text;
    EXPECT_EQ(r->exit_code, 0);
    EXPECT_EQ(r->out, "a b|$HOME;*") << "arguments reach the program as they are";

    auto f = plat::run_process({"false"});
    ASSERT_TRUE(f.ok());
    EXPECT_EQ(f->exit_code, 1);

    EXPECT_FALSE(plat::run_process({"no-such-program-here"}).ok());
    EXPECT_FALSE(plat::run_process({}).ok());
}

TEST(Sys, OpenUrlHandsTheAddressToXdgOpenWhole) {
    StandIns s;
    s.add("xdg-open", "", 0);
    const std::string url = "https://example.org/search?q=14.074 MHz&x=$(id)";
    ASSERT_TRUE(plat::open_url(url).ok());
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (s.args("xdg-open").empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(s.args("xdg-open"), std::vector<std::string>{url});
    EXPECT_FALSE(plat::open_url("").ok());
}

TEST(Sys, FileUrlIsAbsolute) {
    EXPECT_EQ(plat::file_url("/usr/share/doc/guide.html"), "file:///usr/share/doc/guide.html");
    auto u = plat::file_url("guide.html");
    EXPECT_EQ(u.rfind("file:///", 0), 0u) << u;
    EXPECT_NE(u.find("/guide.html"), std::string::npos);
}

TEST(Sys, ProgramDirIsTheFolderOfTheRunningExecutable) {
    auto dir = plat::program_dir();
    EXPECT_TRUE(dir.is_absolute());
    EXPECT_TRUE(std::filesystem::exists(dir / "platform_tests")) << dir;
}

TEST(Sys, ThreadPinningAndPriorityAreBestEffort) {
    std::thread([] {
        EXPECT_TRUE(plat::pin_current_thread(0).ok());
        EXPECT_FALSE(plat::pin_current_thread(-1).ok());
        EXPECT_FALSE(plat::pin_current_thread(1 << 20).ok());
        auto st = plat::raise_current_thread_priority();
        if (!st.ok()) {
            EXPECT_FALSE(st.error().text.empty());
        }
    }).join();
}

TEST(Clock, ManualClockMovesOnlyWhenTold) {
    plat::ManualClock c;
    auto t0 = c.now();
    std::this_thread::sleep_for(5ms);
    EXPECT_EQ(c.now(), t0);
    c.advance(250ms);
    EXPECT_EQ(c.now() - t0, 250ms);
    c.set(t0 + 1s);
    EXPECT_EQ(c.now(), t0 + 1s);
    const plat::Clock &as_clock = c;
    EXPECT_EQ(as_clock.now(), t0 + 1s);
}

TEST(Clock, SteadyClockAndSleepMoveForward) {
    const plat::Clock &c = plat::steady_clock();
    auto t0 = c.now();
    plat::sleep_for(20ms);
    EXPECT_GE(c.now() - t0, 20ms);
    plat::sleep_for(-5ms); // returns at once
    plat::sleep_for(plat::Duration::zero());
}

} // namespace
