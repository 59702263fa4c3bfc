#pragma once
// A line of the test's own between the tool and the simulated radio: a
// pseudo-terminal the tool opens, joined to the radio's device by a thread.
// Each frame the tool writes goes on to the radio at once, unless `pass`
// loses it; each frame the radio sends back goes through `shape`, which may
// hold it back for a while (later frames overtake it), put bytes on the
// line just before it (a frame cut short by a collision), or lose it.
#include "serial_port/client/codec.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace pentrel::test {

class RelayPty {
public:
    struct Out {
        std::chrono::milliseconds delay{};
        Bytes before;      // written right before the frame, glued to it
        bool lost = false; // the frame never reaches the tool
    };
    // Called on the relay's thread with each whole frame from the radio.
    using Shaper = std::function<Out(const Bytes &frame)>;
    // Called on the relay's thread with each whole frame from the tool:
    // false loses it on the line.
    using Passer = std::function<bool(const Bytes &frame)>;

    RelayPty(const std::string &radio_path, Shaper shape, Passer pass = {})
        : shape_(std::move(shape)), pass_(std::move(pass)) {
        char name[256] = {};
        if (openpty(&tool_, &tool_slave_, name, nullptr, nullptr) != 0) return;
        raw(tool_slave_);
        radio_ = ::open(radio_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (radio_ < 0) return;
        raw(radio_);
        path_ = name;
        thread_ = std::thread([this] { run(); });
    }
    ~RelayPty() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        for (int fd : {tool_, tool_slave_, radio_})
            if (fd >= 0) ::close(fd);
    }
    RelayPty(const RelayPty &) = delete;
    RelayPty &operator=(const RelayPty &) = delete;

    bool ok() const { return !path_.empty(); }
    const std::string &path() const { return path_; } // the device the tool opens
    // Frames the radio sent, as they came (whatever the shaper made of them).
    size_t frames_seen() const { return seen_; }
    // Frames of the tool's that the line lost, and their bytes.
    size_t frames_lost() const { return lost_; }
    uint64_t bytes_lost() const { return lost_bytes_; }
    // Frames of the radio's that the line lost.
    size_t answers_lost() const { return answers_lost_; }
    // Nothing from the radio is on its way to the tool: none waits to be
    // read from the radio's device, held back, or half read.
    bool carries_nothing() const {
        std::lock_guard lock(flight_);
        int waiting = 0;
        return ::ioctl(radio_, FIONREAD, &waiting) == 0 && waiting == 0 && in_flight_ == 0;
    }

private:
    using Clock = std::chrono::steady_clock;

    static void raw(int fd) {
        termios t{};
        if (tcgetattr(fd, &t) != 0) return;
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
    }
    static void write_all(int fd, const uint8_t *p, size_t n) {
        while (n > 0) {
            const ssize_t w = ::write(fd, p, n);
            if (w < 0 && (errno == EAGAIN || errno == EINTR)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            if (w <= 0) return;
            p += w;
            n -= static_cast<size_t>(w);
        }
    }

    // The bytes up to the first FD of `pending`, taken out of it.
    static std::optional<Bytes> take_frame(Bytes &pending) {
        auto fd = std::find(pending.begin(), pending.end(), kEndOfFrame);
        if (fd == pending.end()) return std::nullopt;
        Bytes frame(pending.begin(), fd + 1);
        pending.erase(pending.begin(), fd + 1);
        return frame;
    }

    void from_tool(const uint8_t *p, size_t n) {
        if (!pass_) {
            write_all(radio_, p, n);
            return;
        }
        from_tool_.insert(from_tool_.end(), p, p + n);
        while (auto got = take_frame(from_tool_)) {
            const Bytes &frame = *got;
            if (pass_(frame)) {
                write_all(radio_, frame.data(), frame.size());
            } else {
                lost_bytes_ += frame.size();
                ++lost_;
            }
        }
    }

    void from_radio(const uint8_t *p, size_t n) {
        pending_.insert(pending_.end(), p, p + n);
        while (auto got = take_frame(pending_)) {
            const Bytes &frame = *got;
            ++seen_;
            Out o = shape_(frame);
            if (o.lost) {
                std::lock_guard lock(flight_);
                in_flight_ -= frame.size();
                ++answers_lost_;
                continue;
            }
            o.before.insert(o.before.end(), frame.begin(), frame.end());
            queue_.emplace(Clock::now() + o.delay, Held{std::move(o.before), frame.size()});
        }
    }

    void run() {
        uint8_t buf[512];
        while (!stop_) {
            pollfd p[2] = {{tool_, POLLIN, 0}, {radio_, POLLIN, 0}};
            ::poll(p, 2, 1);
            if (p[0].revents & POLLIN) {
                const ssize_t n = ::read(tool_, buf, sizeof buf);
                if (n > 0) from_tool(buf, static_cast<size_t>(n));
            }
            if (p[1].revents & POLLIN) {
                std::unique_lock lock(flight_);
                const ssize_t n = ::read(radio_, buf, sizeof buf);
                if (n > 0) in_flight_ += static_cast<size_t>(n);
                lock.unlock();
                if (n > 0) from_radio(buf, static_cast<size_t>(n));
            }
            while (!queue_.empty() && queue_.begin()->first <= Clock::now()) {
                const Held &h = queue_.begin()->second;
                write_all(tool_, h.bytes.data(), h.bytes.size());
                {
                    std::lock_guard lock(flight_);
                    in_flight_ -= h.from_radio;
                }
                queue_.erase(queue_.begin());
            }
        }
    }

    Shaper shape_;
    Passer pass_;
    int tool_ = -1, tool_slave_ = -1, radio_ = -1;
    std::string path_;
    Bytes pending_, from_tool_;
    struct Held {
        Bytes bytes;       // what goes to the tool
        size_t from_radio; // of which the radio's frame
    };
    std::multimap<Clock::time_point, Held> queue_; // equal times keep their order
    mutable std::mutex flight_;
    size_t in_flight_ = 0; // bytes read from the radio, not yet passed on
    std::atomic<size_t> seen_{0}, lost_{0}, answers_lost_{0};
    std::atomic<uint64_t> lost_bytes_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// What a line loses of chosen frames of the tool's: sends of a frame on the
// way to the radio, or the radio's answers to it on the way back (the radio
// takes the frame and the tool hears nothing).
struct Losses {
    struct Sends {
        Bytes frame;
        unsigned from = 1, to = UINT_MAX; // the sends lost, counted from 1
    };
    std::vector<Sends> sends;
    std::vector<Bytes> answers_to;
};

// A relay's shaper and passer that lose what `losses` names. A frame's
// answer is the radio's next one to the controller.
inline std::pair<RelayPty::Shaper, RelayPty::Passer> losing(Losses losses) {
    struct State {
        Losses losses;
        std::vector<unsigned> sent;
        bool answer_lost = false;
    };
    auto st = std::make_shared<State>();
    st->losses = std::move(losses);
    st->sent.assign(st->losses.sends.size(), 0);
    // Both run on the relay's own thread, one at a time.
    RelayPty::Passer pass = [st](const Bytes &f) {
        for (size_t i = 0; i < st->sent.size(); ++i) {
            const Losses::Sends &s = st->losses.sends[i];
            if (f != s.frame) continue;
            const unsigned n = ++st->sent[i];
            if (n >= s.from && n <= s.to) return false;
        }
        const auto &to = st->losses.answers_to;
        st->answer_lost = std::find(to.begin(), to.end(), f) != to.end();
        return true;
    };
    RelayPty::Shaper shape = [st](const Bytes &f) {
        RelayPty::Out out;
        if (f.size() > 2 && f[2] == kController) out.lost = std::exchange(st->answer_lost, false);
        return out;
    };
    return {std::move(shape), std::move(pass)};
}

} // namespace pentrel::test
