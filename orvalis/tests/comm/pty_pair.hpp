#pragma once
// Pseudo-terminals for end-to-end tests: a pty whose master side the test
// drives, and a pair of ptys joined back to back (a virtual null-modem).
#include "comm/messages.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace orvalis::test {

// Whatever a descriptor delivers within `ms`, until `want` bytes came or it ends.
inline Bytes read_fd_for(int fd, int ms, size_t want = SIZE_MAX) {
    Bytes out;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (out.size() < want) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        uint8_t buf[4096];
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}

// Whether `frame` came somewhere in what a line delivered.
inline bool holds(const Bytes &stream, const Bytes &frame) {
    return std::search(stream.begin(), stream.end(), frame.begin(), frame.end()) != stream.end();
}

class Pty {
public:
    Pty() {
        char name[256] = {};
        if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) return;
        termios t{};
        tcgetattr(slave_, &t);
        cfmakeraw(&t);
        tcsetattr(slave_, TCSANOW, &t);
        path_ = name;
    }
    ~Pty() {
        if (master_ >= 0) close(master_);
        if (slave_ >= 0) close(slave_);
    }
    Pty(const Pty &) = delete;
    Pty &operator=(const Pty &) = delete;

    bool ok() const { return !path_.empty(); }
    const std::string &path() const { return path_; } // the device a program opens
    int master() const { return master_; }

    void write(const Bytes &b) const {
        size_t off = 0;
        while (off < b.size()) {
            ssize_t n = ::write(master_, b.data() + off, b.size() - off);
            if (n <= 0) break;
            off += static_cast<size_t>(n);
        }
    }
    // Whatever arrives on the master side within `ms`, until `want` bytes came.
    Bytes read_for(int ms, size_t want = SIZE_MAX) const { return read_fd_for(master_, ms, want); }

private:
    int master_ = -1;
    int slave_ = -1; // kept open so the master never sees a hang-up
    std::string path_;
};

// Two ptys whose master sides a thread joins: what one end's program writes,
// the other end's program reads.
class PtyNullModem {
public:
    PtyNullModem() : relay_([this] { run(); }) {}
    ~PtyNullModem() {
        stop_ = true;
        relay_.join();
    }
    const std::string &a() const { return a_.path(); }
    const std::string &b() const { return b_.path(); }
    bool ok() const { return a_.ok() && b_.ok(); }

private:
    void run() {
        pollfd p[2] = {{a_.master(), POLLIN, 0}, {b_.master(), POLLIN, 0}};
        while (!stop_) {
            if (poll(p, 2, 20) <= 0) continue;
            for (int i = 0; i < 2; ++i) {
                if (!(p[i].revents & POLLIN)) continue;
                uint8_t buf[4096];
                ssize_t n = ::read(p[i].fd, buf, sizeof buf);
                if (n > 0) {
                    ssize_t off = 0;
                    while (off < n) {
                        ssize_t w = ::write(p[1 - i].fd, buf + off, static_cast<size_t>(n - off));
                        if (w <= 0) break;
                        off += w;
                    }
                }
            }
        }
    }
    Pty a_, b_;
    std::atomic<bool> stop_{false};
    std::thread relay_;
};

// Polls `pred` every 10 ms for up to `ms`.
template <class F> bool wait_until(F pred, int ms = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pred();
}

} // namespace orvalis::test
