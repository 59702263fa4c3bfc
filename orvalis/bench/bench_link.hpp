#pragma once
// The serial link thread on the simulated radio's pseudo-terminal, started
// as the desk starts it, for the link benchmarks.
#include "comm/link.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace orvalis::bench {

// Polls `pred` every `poll` until it holds or `limit` has passed.
inline bool wait_for(const std::function<bool()> &pred, std::chrono::milliseconds limit,
                     std::chrono::microseconds poll) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(poll);
    }
    return false;
}

// Owns the link thread; stops and joins it when it goes.
struct BenchLink {
    plat::Sender<RadioCommand> commands;
    plat::Receiver<RadioEvent> events;
    std::shared_ptr<std::atomic<bool>> stop;
    std::thread thread;

    explicit BenchLink(const std::string &port) {
        auto [ctx, crx] = plat::unbounded_channel<RadioCommand>();
        auto [etx, erx] = plat::unbounded_channel<RadioEvent>();
        LinkConfig cfg;
        cfg.command_sender = ctx;
        cfg.event_sender = etx;
        cfg.command_receiver = std::move(crx);
        cfg.port_name = port;
        commands = ctx;
        events = std::move(erx);
        stop = cfg.stop;
        thread = std::thread(serial_link_thread, std::move(cfg));
    }
    BenchLink(const BenchLink &) = delete;
    BenchLink &operator=(const BenchLink &) = delete;
    ~BenchLink() { halt(); }

    void halt() {
        if (!thread.joinable()) return;
        stop->store(true);
        thread.join();
    }

    // Waits for the link's first event (the radio answered), polling every `poll`.
    bool wait_first_event(std::chrono::microseconds poll) {
        RadioEvent e;
        if (wait_for([&] { return events.try_recv(e) == plat::RecvStatus::Value; }, std::chrono::seconds(10), poll))
            return true;
        std::fprintf(stderr, "the link never reported the radio\n");
        return false;
    }
};

} // namespace orvalis::bench
