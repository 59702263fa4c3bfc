#pragma once
// A peer program started for a test and ended, by its process id, with it.
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace orvalis::test {

class ChildProcess {
public:
    // Starts a program found on PATH; its output goes to /dev/null. It gets
    // SIGTERM should the test program die without ending it.
    explicit ChildProcess(const std::vector<std::string> &args) {
        std::vector<char *> argv;
        for (const auto &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent) _exit(127);
            const int null = open("/dev/null", O_RDWR);
            if (null >= 0) {
                dup2(null, 0);
                dup2(null, 1);
                dup2(null, 2);
            }
            execvp(argv[0], argv.data());
            _exit(127);
        }
    }
    ~ChildProcess() {
        if (pid_ <= 0 || exited()) return;
        kill(pid_, SIGTERM);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < end) {
            if (exited()) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    bool started() const { return pid_ > 0; }
    // Ends it at once, as kill -9 does: it runs nothing of its own on the way out.
    void kill_now() {
        if (pid_ <= 0 || exited()) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        done_ = true;
    }
    // The program has ended (and is reaped).
    bool exited() {
        if (done_) return true;
        done_ = pid_ <= 0 || waitpid(pid_, nullptr, WNOHANG) == pid_;
        return done_;
    }

private:
    pid_t pid_ = -1;
    bool done_ = false;
};

} // namespace orvalis::test
