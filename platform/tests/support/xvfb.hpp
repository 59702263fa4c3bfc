#pragma once
// A private Xvfb for a test, without Xlib's headers: their macros (Status,
// None) clash with the programs' own names, so a test of a program's windows
// can include this beside the program's headers. Header only.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace x_server {

// An Xvfb on a free display number, which Xvfb picks itself and writes to a
// pipe; pid stays -1 when it did not start. -noreset: a server resets when its
// last client leaves and refuses connections meanwhile, so a test that closes
// one window program and opens the next would meet a reset connection.
struct Xvfb {
    int pid = -1;
    std::string name; // ":N"
};

inline Xvfb start_xvfb(const char *screen) {
    Xvfb x;
    int fds[2];
    if (pipe(fds) != 0) return x;
    const char *argv[] = {"Xvfb", "-displayfd", "3", "-noreset", "-screen", "0", screen, "-nolisten", "tcp", nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&fa, fds[0]); // before the dup: the read end may be descriptor 3
    posix_spawn_file_actions_adddup2(&fa, fds[1], 3);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, "Xvfb", &fa, nullptr, const_cast<char **>(argv), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return x;
    }
    std::string num;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        num += c;
    close(fds[0]);
    if (num.empty()) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return x;
    }
    x.pid = pid;
    x.name = ":" + num;
    return x;
}

// A server still there 5 s after SIGTERM is killed: a test never waits on it
// without end.
inline void stop_xvfb(Xvfb &x) {
    if (x.pid > 0) {
        kill(x.pid, SIGTERM);
        bool ended = false;
        for (int i = 0; i < 100 && !ended; ++i) {
            const pid_t r = waitpid(x.pid, nullptr, WNOHANG);
            ended = r == x.pid || (r < 0 && errno != EINTR);
            if (!ended) usleep(50'000);
        }
        if (!ended) {
            kill(x.pid, SIGKILL);
            waitpid(x.pid, nullptr, 0);
        }
    }
    x.pid = -1;
}

// A display of the test's own, so that no other program's windows or pointer
// moves meet the test's; DISPLAY points at it while it lives.
class PrivateDisplay {
public:
    explicit PrivateDisplay(const char *screen) {
        if (const char *d = std::getenv("DISPLAY")) old_ = d;
        x_ = start_xvfb(screen);
        if (ok()) setenv("DISPLAY", x_.name.c_str(), 1);
    }
    ~PrivateDisplay() {
        stop_xvfb(x_);
        if (old_)
            setenv("DISPLAY", old_->c_str(), 1);
        else
            unsetenv("DISPLAY");
    }
    PrivateDisplay(const PrivateDisplay &) = delete;
    PrivateDisplay &operator=(const PrivateDisplay &) = delete;
    bool ok() const { return x_.pid > 0; }
    const std::string &name() const { return x_.name; }

private:
    Xvfb x_;
    std::optional<std::string> old_;
};

} // namespace x_server
