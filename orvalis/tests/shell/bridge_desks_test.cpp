// Two desks over loopback: one in Server mode with the simulated radio on its
// port, one in Client mode, through their real link threads; what the
// Client desk's bar says when the link to the server fails, and what the
// radio is left doing when a client goes.
#include "comm_network/bridge_server.hpp"
#include "gui/app/root_bar_logic.hpp"
#include "gui/view/view_actions.hpp"
#include "two_desks_fixture.hpp"

namespace orvalis::test {
namespace {

constexpr Rgba kOrange{255, 145, 0, 255};

class TwoDesksTest : public TwoDesks {
protected:
    StatusLine bar(const App &a, const ShellState &shell) {
        std::optional<BridgeSnapshot> b;
        if (shell.bridge_status) b = read_bridge_status(*shell.bridge_status);
        return root_status_line(a, "10.0.0.2", b);
    }
    StatusLine client_bar() { return bar(client, client_shell); }
    // The Client desk's bar reads `text` in orange, with its LED off.
    bool client_bar_reads(const std::string &text) {
        const StatusLine l = client_bar();
        return l.text == text && l.color == kOrange && !l.led_on;
    }
    // The radio got nothing but the receive a server writes once, when it opens its port.
    bool only_the_bridges_receive() {
        const auto got = sim.received();
        return got.size() == 1 && got[0].bytes == transmit_off_frame(0x94);
    }
};

// Nothing listens yet: the bar names why while the Client link goes on
// trying, and the link reaches the server once it listens. When the server
// desk then disconnects, the bar says the link was lost.
TEST_F(TwoDesksTest, TheBarNamesAServerThatIsAwayAndALostOne) {
    testing::internal::CaptureStderr();
    connect(client, client_shell);
    const std::string away = "Serveur " + address + " : connexion refusée";
    EXPECT_TRUE(pump([&] { return client_bar_reads(away); })) << client_bar().text;
    EXPECT_TRUE(client.link.link_open) << "it goes on trying";
    EXPECT_TRUE(bar_buttons(client).disconnect_group);

    connect(server, server_shell);
    ASSERT_TRUE(pump([&] { return client.link.radio_alive; }));
    EXPECT_EQ(client_bar().text, "ONLINE (Remote TCP : " + address + ")");
    EXPECT_TRUE(pump([&] { return server.link.bridge_active; }));

    disconnect_radio(server);
    const std::string lost = "Liaison perdue (" + address + ") : serveur arrêté";
    EXPECT_TRUE(pump([&] { return !client.link.link_open && client_bar_reads(lost); })) << client_bar().text;
    EXPECT_FALSE(bar_buttons(client).disconnect_group);
    // Until the next connect.
    connect(client, client_shell);
    EXPECT_EQ(client_bar().text, "WAITING... (Remote TCP : " + address + ")");
    testing::internal::GetCapturedStderr();
}

// Another client is served: this desk's link is turned away at once, its
// bar says the server is busy, and nothing it wrote reaches the radio, not
// even once the other client has gone.
TEST_F(TwoDesksTest, TheBarNamesABusyServer) {
    connect(server, server_shell);
    ASSERT_TRUE(pump([&] { return read_bridge_status(*server_shell.bridge_status).listening; }));
    Socket other = Socket::connect_to(port);
    ASSERT_TRUE(pump([&] { return server.link.bridge_active; }));

    testing::internal::CaptureStderr();
    connect(client, client_shell);
    const std::string busy = "Serveur " + address + " occupé par un autre client";
    EXPECT_TRUE(pump([&] { return !client.link.link_open && client_bar_reads(busy); })) << client_bar().text;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("⚠️ [Client] Connexion interrompue par le serveur : " + busy), std::string::npos) << err;

    other.reset();
    ASSERT_TRUE(pump([&] { return !server.link.bridge_active; }));
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(only_the_bridges_receive()) << "the turned-away desk's polls never reached the radio";
}

// A server that does not serve this desk's address says so, and the bar names it.
TEST_F(TwoDesksTest, TheBarNamesAServerThatRefusesTheAddress) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    BridgeServer bridge({sim.device_path(), std::nullopt, 115200, port, ""}, nullptr, open_serial_civ_port,
                        &plat::steady_clock(), PeerFilter::exactly("10.0.0.0/8"));
    ASSERT_TRUE(bridge.start());
    std::atomic<bool> stop{false};
    std::thread relay([&] {
        while (!stop)
            if (!bridge.turn()) std::this_thread::sleep_for(2ms);
    });
    connect(client, client_shell);
    const bool named = pump([&] { return !client.link.link_open; });
    stop = true;
    relay.join();
    bridge.shutdown();
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(named);
    EXPECT_TRUE(client_bar_reads("Serveur " + address + " : adresse 127.0.0.1 refusée")) << client_bar().text;
    EXPECT_TRUE(only_the_bridges_receive());
}

// The server is reached but its radio does not answer (off): named once the
// watchdog's time has passed, in place of the plain wait.
TEST_F(TwoDesksTest, TheBarNamesASilentRemoteRadio) {
    sim.set_silent(true);
    connect(server, server_shell);
    ASSERT_TRUE(pump([&] { return read_bridge_status(*server_shell.bridge_status).listening; }));
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    connect(client, client_shell);
    ASSERT_TRUE(pump([&] { return server.link.bridge_active; }));
    EXPECT_EQ(client_bar().text, "WAITING... (Remote TCP : " + address + ")") << "at first";
    const std::string silent = "Radio distante sans réponse (" + address + ")";
    EXPECT_TRUE(pump([&] { return client_bar_reads(silent); })) << client_bar().text;
    EXPECT_TRUE(client.link.link_open);

    sim.set_silent(false);
    EXPECT_TRUE(pump([&] { return client.link.radio_alive; }, 20s));
    EXPECT_EQ(client_bar().text, "ONLINE (Remote TCP : " + address + ")");
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
}

// A server whose port another program holds names it on its own bar.
TEST_F(TwoDesksTest, TheServerBarNamesAPortThatIsTaken) {
    Socket holder(socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(bind(holder.fd(), reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    ASSERT_EQ(listen(holder.fd(), 1), 0);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    connect(server, server_shell);
    const std::string taken = "Impossible d'écouter sur le port TCP " + std::to_string(port) + " : port déjà utilisé";
    const bool named = pump([&] {
        const StatusLine l = bar(server, server_shell);
        return l.text == taken && l.color == kOrange && !l.led_on;
    });
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(named) << bar(server, server_shell).text;
    EXPECT_TRUE(bar_buttons(server).disconnect_group);
}

// The Client desk transmits through the server; its server goes (the
// server desk disconnects): the radio is not left transmitting, and the desk
// shows receive; and so it does when only the radio behind the server falls
// silent (switched off).
TEST_F(TwoDesksTest, ALostServerLeavesNeitherTheRadioNorTheDeskTransmitting) {
    for (const bool server_goes : {true, false}) {
        SCOPED_TRACE(server_goes ? "the server desk disconnects" : "the radio falls silent");
        sim.set_silent(false);
        if (!server.link.link_open) connect(server, server_shell);
        if (!client.link.link_open) connect(client, client_shell);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        ASSERT_TRUE(pump([&] { return client.link.radio_alive; }, 20s));
        client.radio.last_edit = desk_now() - 10s;
        toggle_ptt_button(client);
        ASSERT_TRUE(client.radio.ptt);
        ASSERT_TRUE(pump([&] { return sim.state().tx; }));
        if (server_goes)
            disconnect_radio(server);
        else
            sim.set_silent(true);
        EXPECT_TRUE(pump([&] { return !client.radio.ptt; })) << "the desk shows receive";
        EXPECT_FALSE(client.link.radio_alive);
        // Its transmit off goes unanswered: that keys no desk again.
        EXPECT_FALSE(pump([&] { return client.radio.ptt; }, 3s)) << "the desk shows transmit again";
        if (server_goes)
            EXPECT_TRUE(pump([&] { return !sim.state().tx; })) << "the bridge unkeyed the radio it stopped serving";
        else
            disconnect_radio(client);
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
    }
}

} // namespace
} // namespace orvalis::test
