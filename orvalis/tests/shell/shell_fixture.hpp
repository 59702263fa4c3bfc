#pragma once
// A desk with its system services replaced: a manual clock, recorded waits,
// link threads that only keep their configuration, counted saves, and the
// console lines and opened addresses kept for the test. Runs in a fresh
// working directory so that memories.db is the test's own.
#include "../core/test_support.hpp"
#include "gui/app/app.hpp"
#include "gui/app/desk_services.hpp"
#include "gui/app/link_control.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace orvalis::test {

using namespace std::chrono_literals;

class ShellTest : public ::testing::Test {
protected:
    ShellTest() {
        auto &s = desk_services();
        s.now = [this] { return clock.now(); };
        s.sleep = [this](plat::Duration d) {
            sleeps.push_back(d);
            clock.advance(d);
        };
        s.start_serial_link = [this](LinkConfig c) { return start(std::move(c), false); };
        s.start_tcp_client_link = [this](LinkConfig c) { return start(std::move(c), true); };
        s.save_settings = [this](const App &) { ++saves; };
        s.notice = [this](std::string_view l) { notices.emplace_back(l); };
        s.error_line = [this](std::string_view l) { errors.emplace_back(l); };
        s.open_url = [this](const std::string &u) {
            opened.push_back(u);
            return plat::Status::success();
        };
        app.radio.last_edit = clock.now() - 10s;
        app.link.last_push_time = clock.now() - 10s;
    }
    ~ShellTest() override { reset_desk_services(); }

    struct Started {
        LinkConfig cfg;
        bool client = false;
    };

    plat::Status start(LinkConfig c, bool client) {
        if (refuse_thread) return plat::make_error("thread refused");
        links.push_back({std::move(c), client});
        return plat::Status::success();
    }

    // Every command queued on the newest link so far.
    std::vector<RadioCommand> commands() {
        std::vector<RadioCommand> out;
        if (links.empty()) return out;
        while (auto c = links.back().cfg.command_receiver.try_recv())
            out.push_back(*c);
        return out;
    }
    // The newest link's event sender (the radio side of the test).
    const plat::Sender<RadioEvent> &radio() { return links.back().cfg.event_sender; }

    // The waits other than the polls for the link to take Stop.
    std::vector<plat::Duration> long_sleeps() const {
        std::vector<plat::Duration> out;
        for (auto d : sleeps)
            if (d != 2ms) out.push_back(d);
        return out;
    }

    // Opens a link through connect_radio; alive: as if the radio had answered.
    void open_link(bool alive);

    TempCwd cwd;
    plat::ManualClock clock;
    App app;
    std::vector<Started> links;
    bool refuse_thread = false;
    std::vector<plat::Duration> sleeps;
    int saves = 0;
    std::vector<std::string> notices, errors, opened;
};

inline void ShellTest::open_link(bool alive) {
    ASSERT_TRUE(connect_radio(app, {}));
    app.link.radio_alive = alive;
}

inline std::vector<RadioCommandKind> kinds(const std::vector<RadioCommand> &cs) {
    std::vector<RadioCommandKind> k;
    for (const auto &c : cs)
        k.push_back(c.kind);
    return k;
}

} // namespace orvalis::test
