#include "platform/clock.hpp"
#include "platform/sys.hpp"
#include "stand_in.hpp"

#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sstream>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using plat_test::StandIns;

namespace {

TEST(Sys, RunProcessCapturesOutputAndExitCode) {
    // A shell in between would expand $HOME, split at the semicolon and match the star; printf
    // must get them untouched.
    auto r = plat::run_process({"printf", "%s|%s", "a b", "$HOME;*"});
    ASSERT_TRUE(r.ok()) << r.error().text;
    EXPECT_EQ(r->exit_code, 0);
    EXPECT_EQ(r->out, "a b|$HOME;*") << "arguments reach the program as they are";

    auto f = plat::run_process({"false"});
    ASSERT_TRUE(f.ok());
    EXPECT_EQ(f->exit_code, 1);

    // A program that cannot be started is an error of the call, unlike false above, which ran and
    // returned 1.
    EXPECT_FALSE(plat::run_process({"no-such-program-here"}).ok());
    EXPECT_FALSE(plat::run_process({}).ok());
}

// The SigBlk and SigIgn masks of a /proc/<pid>/status text.
std::pair<unsigned long long, unsigned long long> signal_masks(const std::string &status) {
    // Starting with every bit set makes a missing line fail the checks instead of passing as an
    // empty mask.
    unsigned long long blocked = ~0ull, ignored = ~0ull;
    std::istringstream in(status);
    for (std::string line; std::getline(in, line);) {
        // Both labels are 7 characters long; stoull skips the tab after them and reads the mask as
        // hexadecimal.
        if (line.rfind("SigBlk:", 0) == 0) blocked = std::stoull(line.substr(7), nullptr, 16);
        if (line.rfind("SigIgn:", 0) == 0) ignored = std::stoull(line.substr(7), nullptr, 16);
    }
    return {blocked, ignored};
}

TEST(Sys, ChildrenStartWithNoBlockedOrIgnoredSignals) {
    // As in the programs: SIGINT and SIGTERM blocked for a signal watcher, SIGPIPE ignored.
    auto old_pipe = std::signal(SIGPIPE, SIG_IGN);
    StandIns s;
    const auto detached_log = s.dir() / "detached.status";
    // The blocked mask belongs to a thread and is inherited by the children it starts, so it is
    // set in a thread of its own.
    std::thread([&] {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &set, nullptr);

        // cat opens its own /proc/self, so the text describes the child and not the test.
        auto r = plat::run_process({"cat", "/proc/self/status"});
        ASSERT_TRUE(r.ok()) << r.error().text;
        const auto [blocked, ignored] = signal_masks(r->out);
        EXPECT_EQ(blocked, 0u) << r->out;
        // Signal n is bit n - 1 of the mask: SIGPIPE is 13, so bit 12, 0x1000. Other ignored
        // signals are left out, as the test did not set them.
        EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << r->out;

        ASSERT_TRUE(
            plat::spawn_detached({"sh", "-c", "exec cat /proc/self/status > '" + detached_log.string() + "'"}).ok());
    }).join();
    // The disposition is shared by the whole process, so it is put back only after the thread has
    // started both children.
    std::signal(SIGPIPE, old_pipe);

    std::string status;
    auto deadline = std::chrono::steady_clock::now() + 5s;
    // The kernel writes SigBlk ahead of SigIgn, so once SigIgn shows up both lines are there.
    // Until then the file may be absent or partly written.
    while (status.find("SigIgn:") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
        std::ifstream f(detached_log);
        status.assign(std::istreambuf_iterator<char>(f), {});
    }
    const auto [blocked, ignored] = signal_masks(status);
    EXPECT_EQ(blocked, 0u) << status;
    EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << status;
}

TEST(Sys, OpenUrlHandsTheAddressToXdgOpenWhole) {
    StandIns s;
    s.add("xdg-open", "", 0);
    // Spaces, & and $(id) would split the address or run a command if it passed through a shell.
    // The log has one line per argument, so a split would show as more than one entry.
    const std::string url = "https://example.org/search?q=14.074 MHz&x=$(id)";
    ASSERT_TRUE(plat::open_url(url).ok());
    auto deadline = std::chrono::steady_clock::now() + 5s;
    // open_url may return before the script has run, so the log is polled for up to 5 s.
    while (s.args("xdg-open").empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(s.args("xdg-open"), std::vector<std::string>{url});
    EXPECT_FALSE(plat::open_url("").ok());
}

TEST(Sys, FileUrlIsAbsolute) {
    EXPECT_EQ(plat::file_url("/usr/share/doc/guide.html"), "file:///usr/share/doc/guide.html");
    // A relative name must be made absolute first; the third slash in the prefix is the start of
    // that path.
    auto u = plat::file_url("guide.html");
    EXPECT_EQ(u.rfind("file:///", 0), 0u) << u;
    EXPECT_NE(u.find("/guide.html"), std::string::npos);
}

TEST(Sys, ProgramDirIsTheFolderOfTheRunningExecutable) {
    auto dir = plat::program_dir();
    EXPECT_TRUE(dir.is_absolute());
    // Depends on the test executable being called platform_tests.
    EXPECT_TRUE(std::filesystem::exists(dir / "platform_tests")) << dir;
}

TEST(Sys, ThreadPinningAndPriorityAreBestEffort) {
    std::thread([] {
        EXPECT_TRUE(plat::pin_current_thread(0).ok());
        EXPECT_FALSE(plat::pin_current_thread(-1).ok());
        // 1 << 20 is 1,048,576, far past the 1024 processors a cpu_set_t holds, so it must be
        // refused and not written out of bounds.
        EXPECT_FALSE(plat::pin_current_thread(1 << 20).ok());
        auto st = plat::raise_current_thread_priority();
        // Raising priority usually needs a privilege, so either outcome passes.
        if (!st.ok()) {
            EXPECT_FALSE(st.error().text.empty());
        }
    }).join();
}

// ps and /proc show a thread's name; the kernel takes at most 15 bytes, so
// a longer one is cut there rather than refused.
TEST(Sys, AThreadNamesItselfCutTo15Bytes) {
    // The second name is exactly 15 bytes and must stay whole; the third has 28 and loses its last
    // 13.
    for (const auto &[given, shown] : {std::pair<std::string, std::string>{"serial link", "serial link"},
                                       {"tcp client link", "tcp client link"},
                                       {"a name much longer than that", "a name much lon"}}) {
        std::string read;
        std::thread([&, given = given] {
            plat::name_current_thread(given);
            // pthread_getname_np needs room for at least 16 bytes, the name and its closing zero.
            char name[32] = {};
            pthread_getname_np(pthread_self(), name, sizeof name);
            read = name;
        }).join();
        EXPECT_EQ(read, shown) << given;
    }
}

TEST(Sys, AudioThreadPriorityIsModest) {
    std::thread([] {
        auto st = plat::raise_current_thread_for_audio();
        if (!st.ok()) {
            EXPECT_FALSE(st.error().text.empty());
            return;
        }
        int policy = 0;
        sched_param sp{};
        ASSERT_EQ(pthread_getschedparam(pthread_self(), &policy, &sp), 0);
        // Two outcomes are accepted: real-time scheduling at 10, or a nice value of -11. Linux
        // keeps nice per thread, so it is asked for with gettid.
        if (policy == SCHED_FIFO)
            EXPECT_EQ(sp.sched_priority, 10);
        else
            EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())), -11);
    }).join();
}

// The kernel's processor pressure: the "some" line's total, in microseconds;
// anything else is none rather than a made-up wait.
TEST(Sys, CpuPressureIsTheSomeLinesTotal) {
    // This total is above 4,294,967,295, so it also shows that the count is not cut to 32 bits.
    const std::string some = "some avg10=1.00 avg60=0.52 avg300=5.72 total=5308318456";
    EXPECT_EQ(plat::parse_cpu_pressure(some + "\nfull avg10=0.00 avg60=0.00 avg300=0.00 total=0\n"),
              std::chrono::microseconds(5308318456));
    // In turn: no text, no "some" line, no total, an empty one, a negative one, one with a letter
    // after the digits, and one of 20 digits that is too large for 64 bits.
    const char *none[] = {"",
                          "full avg10=0.00 avg60=0.00 avg300=0.00 total=7\n",
                          "some avg10=0.00 avg60=0.00 avg300=0.00\n",
                          "some avg10=0.00 avg60=0.00 avg300=0.00 total=\n",
                          "some avg10=0.00 avg60=0.00 avg300=0.00 total=-5\n",
                          "some avg10=0.00 avg60=0.00 avg300=0.00 total=12x\n",
                          "some avg10=0.00 avg60=0.00 avg300=0.00 total=99999999999999999999\n"};
    for (const char *t : none)
        EXPECT_FALSE(plat::parse_cpu_pressure(t)) << t;
    // Where the kernel keeps it, the machine's own count only grows.
    if (const auto a = plat::cpu_wait_total()) {
        const auto b = plat::cpu_wait_total();
        // If the first reading worked, the second must too, as the kernel keeps the count for
        // good.
        ASSERT_TRUE(b);
        EXPECT_GE(*b, *a);
    }
}

TEST(Clock, ManualClockMovesOnlyWhenTold) {
    plat::ManualClock c;
    auto t0 = c.now();
    // Real time passes here, so a manual clock tied to it would fail the next check.
    std::this_thread::sleep_for(5ms);
    EXPECT_EQ(c.now(), t0);
    c.advance(250ms);
    EXPECT_EQ(c.now() - t0, 250ms);
    c.set(t0 + 1s);
    EXPECT_EQ(c.now(), t0 + 1s);
    // Code under test takes the base type, so the set time must also be seen through it.
    const plat::Clock &as_clock = c;
    EXPECT_EQ(as_clock.now(), t0 + 1s);
}

TEST(Clock, SteadyClockAndSleepMoveForward) {
    const plat::Clock &c = plat::steady_clock();
    auto t0 = c.now();
    plat::sleep_for(20ms);
    // Only a lower limit is checked, because a busy machine may oversleep by any amount.
    EXPECT_GE(c.now() - t0, 20ms);
    plat::sleep_for(-5ms); // returns at once
    plat::sleep_for(plat::Duration::zero());
}

} // namespace
