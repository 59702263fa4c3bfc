// What the desk in Server mode shows of the radio it lends, through its real
// link threads, with a desk in Client mode over loopback and the simulated
// radio on its port; and how the bar shortens a status that does not fit.
#include "gui/app/root_bar_logic.hpp"
#include "gui/view/view_actions.hpp"
#include "platform/gui/harness.hpp"
#include "platform/gui/text.hpp"
#include "two_desks_fixture.hpp"

#include <filesystem>
#include <fstream>

namespace orvalis::test {
namespace {

constexpr Rgba kGreen{0, 255, 0, 255};
constexpr Rgba kOrange{255, 145, 0, 255};

// The server desk's bar, its compact LED and its VFO window's transmit button.
struct Shows {
    std::string text;
    Rgba color;
    bool led = false;
    CompactLed compact = CompactLed::Closed;
    std::string transmit;
    bool operator==(const Shows &) const = default;
};

class ServerDeskTest : public TwoDesks {
protected:
    StatusLine server_bar() {
        return root_status_line(server, "10.0.0.2", read_bridge_status(*server_shell.bridge_status));
    }
    Shows server_shows() {
        const StatusLine l = server_bar();
        return {l.text, l.color, l.led_on, compact_led(server), transmit_shown(server).label_key};
    }
};

void PrintTo(const Shows &s, std::ostream *os) {
    *os << '"' << s.text << "\" (" << int(s.color.r) << "," << int(s.color.g) << "," << int(s.color.b) << ") led "
        << s.led << " compact " << int(s.compact) << " " << s.transmit;
}

// The desk in Server mode gets no reports of its own: its bar and its VFO
// window tell what the radio said through the bridge. Green with a client
// only while the radio answers; transmit while the client keys it; the
// radio named when it does not answer, as the Client desk names it.
TEST_F(ServerDeskTest, TheServerDeskShowsWhatTheRadioSaidThroughTheBridge) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    connect(server, server_shell);
    connect(client, client_shell);
    ASSERT_TRUE(pump([&] { return client.link.radio_alive; }, 20s));
    const std::string online = "ONLINE (Server TCP : 10.0.0.2:" + std::to_string(port) + " - Client Actif)";
    const Shows receive{online, kGreen, true, CompactLed::Alive, "status_rx_active"};
    EXPECT_TRUE(pump([&] { return server_shows() == receive; })) << ::testing::PrintToString(server_shows());

    client.radio.last_edit = desk_now() - 10s;
    toggle_ptt_button(client);
    ASSERT_TRUE(pump([&] { return sim.state().tx; }));
    Shows transmit = receive;
    transmit.transmit = "status_tx_active";
    EXPECT_TRUE(pump([&] { return server_shows() == transmit; })) << ::testing::PrintToString(server_shows());
    EXPECT_TRUE(transmit_shown(server).transmitting);
    EXPECT_FALSE(server.radio.ptt) << "the desk's own transmit is not touched";

    client.radio.last_edit = desk_now() - 10s;
    toggle_ptt_button(client);
    ASSERT_TRUE(pump([&] { return !sim.state().tx; }));
    EXPECT_TRUE(pump([&] { return server_shows() == receive; })) << ::testing::PrintToString(server_shows());

    // Switched off: the client desk goes on polling, nothing answers.
    sim.set_silent(true);
    const Shows silent{"Radio sans réponse (" + sim.device_path() + ")", kOrange, false, CompactLed::Silent,
                       "status_rx_standby"};
    EXPECT_TRUE(pump([&] { return server_shows() == silent; }, 20s)) << ::testing::PrintToString(server_shows());
    sim.set_silent(false);
    EXPECT_TRUE(pump([&] { return server_shows() == receive; }, 20s)) << ::testing::PrintToString(server_shows());
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
}

// One character, one point.
float chars(const std::string &s) {
    float n = 0;
    for (const unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// A status longer than the bar's room: the port's name gives up its middle,
// where the reason names it again first, and the reason stays whole; only
// when the name alone cannot make room does the text give up its own middle.
TEST(RootBarFit, APortsNameGivesUpItsMiddleBeforeTheReason) {
    const std::string path = "/tmp/orvalis-test/une-radio-qui-n-en-est-pas";
    const std::string failed = "Impossible d'ouvrir le port " + path + " : pas un port série : " + path;
    const struct {
        const char *what;
        std::string text, part;
        float width;
        std::string fitted;
    } cases[] = {
        {"room enough", failed, path, 200, failed},
        {"the name shortened where it comes again", failed, path, 110,
         "Impossible d'ouvrir le port " + path + " : pas un port série : /tmp/or…est-pas"},
        {"there down to its mark, then where it first comes", failed, path, 80,
         "Impossible d'ouvrir le port /tmp/orvalis-…i-n-en-est-pas : pas un port série : …"},
        {"the name down to its mark, then the text's middle", failed, path, 40,
         "Impossible d'ouvrir…as un port série : …"},
        {"no name in the text", "Liaison perdue (127.0.0.1:50005) : connexion fermée", path, 30,
         "Liaison perdue…onnexion fermée"},
        {"nothing to show", failed, path, 0, "…"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string got = fit_status_text(c.text, c.part, c.width, chars);
        EXPECT_EQ(got, c.fitted);
        EXPECT_LE(chars(got), std::max(c.width, 1.0f));
    }
}

// A regular file given as the radio's port, under a long path: the bar names
// the path once, and in its own font and the room its buttons leave the
// path gives up its middle and the reason stays whole.
TEST(RootBarFit, ARegularFileAsTheRadioPortIsNamedWithItsReason) {
    TempCwd cwd;
    const std::filesystem::path file =
        std::filesystem::current_path() / "un-dossier-au-nom-assez-long-pour-le-bandeau" / "radio-ic7300-usb-if00";
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << "pas une radio";
    auto &s = desk_services();
    s.save_settings = [](const App &) {};
    s.notice = [](std::string_view) {};
    s.error_line = [](std::string_view) {};
    App app;
    app.link.port_name = file.string();
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    ASSERT_TRUE(connect_radio(app, {}));
    const bool named = wait_until([&] {
        drain_radio_events(app, desk_now());
        return !app.link.port_error.empty();
    });
    const StatusLine line = root_status_line(app, "", std::nullopt);
    disconnect_radio(app);
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    reset_desk_services();
    ASSERT_TRUE(named);
    ASSERT_EQ(line.text, "Impossible d'ouvrir le port " + file.string() + " : pas un port série");

    plat::gui::HarnessOptions o;
    o.root_size = {900, 45};
    plat::gui::Harness h(o);
    std::string fitted;
    float room = 0, width = 0;
    h.frame([&](plat::gui::Frame &) {
        // About what the bar leaves its text in Local mode.
        room = plat::gui::text_width("Impossible d'ouvrir le port /dev/ttyUSB0 : pas un port série");
        fitted = fit_status_text(line.text, line.shorten, room, plat::gui::text_width);
        width = plat::gui::text_width(fitted);
    });
    EXPECT_LE(width, room);
    EXPECT_TRUE(fitted.starts_with("Impossible d'ouvrir le port ")) << fitted;
    EXPECT_TRUE(fitted.ends_with("if00 : pas un port série")) << "the reason whole: " << fitted;
    EXPECT_NE(fitted.find("…"), std::string::npos) << "the path gives up its middle: " << fitted;
}

} // namespace
} // namespace orvalis::test
