// The tests' private X server ends with the test, whatever it does at SIGTERM.
#include "../support/xvfb.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <future>

namespace {

using namespace std::chrono_literals;

// A server that does not end at SIGTERM: the stop kills it, and returns.
TEST(TestXvfb, AServerThatIgnoresTheStopIsKilled) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const char *argv[] = {"sh", "-c", "trap '' TERM; echo; while :; do sleep 1; done", nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, "sh", &fa, nullptr, const_cast<char **>(argv), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    ASSERT_EQ(rc, 0);
    // Its line says the trap is set.
    char c = 0;
    const bool ready = read(fds[0], &c, 1) == 1;
    close(fds[0]);
    x_server::Xvfb x{pid, ":none"};
    if (!ready) x_server::stop_xvfb(x);
    ASSERT_TRUE(ready);
    auto stopped = std::async(std::launch::async, [&] { x_server::stop_xvfb(x); });
    const bool returned = stopped.wait_for(60s) == std::future_status::ready;
    if (!returned) kill(pid, SIGKILL); // releases the stop, so that the test ends
    stopped.wait();
    EXPECT_TRUE(returned) << "the stop waited on a server that stays";
    EXPECT_EQ(x.pid, -1);
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1) << "reaped";
    EXPECT_EQ(errno, ECHILD);
}

} // namespace
