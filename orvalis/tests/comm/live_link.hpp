#pragma once
// A real link thread for end-to-end tests, with the desk's two channel ends.
#include "comm/link.hpp"
#include "pty_pair.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace orvalis::test {

class LiveLink {
public:
    // Fills a configuration; `start` runs it.
    LiveLink() {
        auto [ctx, crx] = plat::unbounded_channel<RadioCommand>();
        auto [etx, erx] = plat::unbounded_channel<RadioEvent>();
        commands_ = ctx;
        events_ = std::move(erx);
        cfg.command_sender = ctx;
        cfg.event_sender = etx;
        cfg.command_receiver = std::move(crx);
        cfg.repaint = plat::RepaintHandle([this] { ++repaints; });
        stop = cfg.stop;
    }
    ~LiveLink() { end(); }

    void start_serial() { start(serial_link_thread); }
    void start_client() { start(tcp_client_link_thread); }
    void send(const RadioCommand &c) { commands_.send(c); }
    void end() {
        if (!thread_.joinable()) return;
        stop->store(true);
        thread_.join();
    }
    bool running() const { return thread_.joinable(); }
    // The thread body has returned (by itself, or after end()).
    bool finished() const { return finished_; }

    // Takes what the link sent so far into `events`.
    const std::vector<RadioEvent> &pump() {
        RadioEvent e;
        while (events_.try_recv(e) == plat::RecvStatus::Value)
            events.push_back(std::move(e));
        return events;
    }
    // Waits for an event matching `pred` (already received ones count).
    template <class F> bool wait_event(F pred, int ms = 10000) {
        return wait_until(
            [&] {
                pump();
                return std::any_of(events.begin(), events.end(), pred);
            },
            ms);
    }
    size_t count(RadioEventTag t) {
        pump();
        return static_cast<size_t>(std::count_if(events.begin(), events.end(), [t](auto &e) { return e.tag == t; }));
    }

    LinkConfig cfg;
    std::shared_ptr<std::atomic<bool>> stop;
    std::vector<RadioEvent> events;
    std::atomic<int> repaints{0};

private:
    void start(void (*body)(LinkConfig)) {
        thread_ = std::thread([this, body, c = std::move(cfg)]() mutable {
            body(std::move(c));
            finished_ = true;
        });
    }

    std::atomic<bool> finished_{false};
    plat::Sender<RadioCommand> commands_;
    plat::Receiver<RadioEvent> events_;
    std::thread thread_;
};

inline bool is_frequency(const RadioEvent &e, uint64_t hz) {
    return e.tag == RadioEventTag::Frequency && e.frequency == hz;
}

} // namespace orvalis::test
