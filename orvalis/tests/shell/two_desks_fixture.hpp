// Two desks over loopback through their real link threads: one in Server
// mode with the simulated radio on its port, one in Client mode.
#pragma once

#include "../comm/net_helpers.hpp"
#include "../core/sim_radio.hpp"
#include "civsim/civsim.hpp"
#include "gui/app/frame_update.hpp"
#include "gui/app/link_control.hpp"
#include "gui/app/radio_events.hpp"
#include "shell_fixture.hpp"

#include <thread>

namespace orvalis::test {

// SetUp fills in both desks' link settings but opens no link. A test calls connect for the server
// and the client, then runs pump until what it expects has happened.
class TwoDesks : public ::testing::Test {
protected:
    TwoDesks() {
        auto &s = desk_services();
        s.save_settings = [](const App &) {};
        s.notice = [](std::string_view) {};
        s.error_line = [](std::string_view) {};
    }
    // The links are closed while the fixture's silent services are still installed; resetting the
    // services first would let a disconnect reach the real ones.
    ~TwoDesks() override {
        for (App *a : {&client, &server})
            if (a->link.link_open) disconnect_radio(*a);
        reset_desk_services();
    }
    void SetUp() override {
        ASSERT_TRUE(start_radio(sim, server));
        port = free_port();
        server.link.connection_mode = ConnectionMode::Server;
        server.link.network_server_port = port;
        client.link.connection_mode = ConnectionMode::Client;
        client.link.network_client_ip = "127.0.0.1";
        client.link.network_server_port = port;
        // Both times lie ten seconds back, so that neither counts as recent when the first pump
        // runs.
        client.radio.last_edit = desk_now() - 10s;
        client.link.last_push_time = desk_now() - 10s;
        address = "127.0.0.1:" + std::to_string(port);
    }

    // Both desks' link steps of the frame update, every 10 ms, until pred holds.
    template <class P> bool pump(P pred, plat::Duration limit = 15s) {
        // The condition is tested after both desks have taken a step, so a limit of zero returns
        // false without testing it.
        const auto end = desk_now() + limit;
        while (desk_now() < end) {
            const auto now = desk_now();
            refresh_bridge_state(server, server_shell);
            drain_radio_events(server, now);
            push_frequency(client, now);
            run_scheduled_reconnect(client, client_shell, {}, now);
            drain_radio_events(client, now);
            if (pred()) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    void connect(App &a, ShellState &shell) { ASSERT_TRUE(connect_radio(a, {}, shell.bridge_status)); }

    // Declared first and so destroyed last: the simulator and both desks are gone before the
    // temporary directory is.
    TempCwd cwd;
    civsim::Simulator sim;
    App server, client;
    ShellState server_shell, client_shell;
    uint16_t port = 0;
    std::string address;
};

} // namespace orvalis::test
