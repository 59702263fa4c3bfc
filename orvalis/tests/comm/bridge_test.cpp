// The bridge server and the TCP client link over loopback TCP and pseudo-terminals.
#include "civsim/civsim.hpp"
#include "comm_network/bridge_notice.hpp"
#include "comm_network/bridge_server.hpp"
#include "fakes.hpp"
#include "live_link.hpp"
#include "net_helpers.hpp"
#include "socat_pair.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>

namespace orvalis {
namespace {

using namespace std::chrono_literals;
using test::holds;
using test::Pty;
using test::Socket;
using test::wait_until;

// A bridge on its own thread, on a port the system picks.
class RunningBridge {
public:
    explicit RunningBridge(BridgeSettings s, std::optional<PeerFilter> peers = std::nullopt)
        : status(std::make_shared<BridgeStatus>()),
          server_(std::move(s), status, open_serial_civ_port, &plat::steady_clock(), std::move(peers)) {
        started = server_.start();
        if (started)
            thread_ = std::thread([this] {
                while (!stop_) {
                    if (!server_.turn()) std::this_thread::sleep_for(2ms);
                }
                server_.shutdown();
            });
    }
    ~RunningBridge() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    uint16_t port() const { return server_.bound_port(); }

    std::shared_ptr<BridgeStatus> status;
    bool started = false;

private:
    BridgeServer server_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

const Bytes kFromClient{0xFE, 0xFE, 0x94, 0xE0, 0x03, 0xFD};
const Bytes kFromRadio{0xFE, 0xFE, 0xE0, 0x94, 0x03, 0x00, 0x40, 0x07, 0x14, 0x00, 0xFD};
const Bytes kFromProxy{0xFE, 0xFE, 0x94, 0xE0, 0x1C, 0x00, 0x01, 0xFD};
const Bytes kOk{0xFE, 0xFE, 0xE0, 0x94, 0xFB, 0xFD};
const Bytes kModeRead{0xFE, 0xFE, 0x94, 0xE0, 0x04, 0xFD}, kMode{0xFE, 0xFE, 0xE0, 0x94, 0x04, 0x01, 0x01, 0xFD};
// The radio's report to every controller: its dial moved to 7.1 MHz.
const Bytes kReport{0xFE, 0xFE, 0x00, 0x94, 0x00, 0x00, 0x00, 0x10, 0x07, 0x00, 0xFD};

// Until the bridge has the pty's port open: it then relays the radio's
// reports to `proxy`. What the bridge wrote the radio meanwhile is read away.
::testing::AssertionResult radio_port_open(const Pty &radio, const Pty &proxy) {
    if (!wait_until([&] {
            radio.write(kReport);
            return holds(proxy.read_for(50), kReport);
        }))
        return ::testing::AssertionFailure() << "radio port not open";
    proxy.read_for(100);
    radio.read_for(100);
    return ::testing::AssertionSuccess();
}

// Each side's requests reach the radio alone, each answer the side that
// asked, and the radio's reports every side.
TEST(BridgeServer, EachAnswerGoesToItsAskerAndEveryReportToEverySide) {
    Pty radio, p1, p2;
    ASSERT_TRUE(radio.ok() && p1.ok() && p2.ok());
    RunningBridge bridge({radio.path(), p1.path() + ";" + p2.path(), 115200, 0, ""});
    ASSERT_TRUE(bridge.started);
    EXPECT_TRUE(bridge.status->listening);
    ASSERT_TRUE(radio_port_open(radio, p1));
    p2.read_for(100);
    Socket client = Socket::connect_to(bridge.port());
    ASSERT_TRUE(client.ok());
    ASSERT_TRUE(wait_until([&] { return bridge.status->client_connected.load(); }));

    client.send(kFromClient);
    EXPECT_EQ(radio.read_for(3000, kFromClient.size()), kFromClient);
    p1.write(kFromProxy);
    EXPECT_EQ(radio.read_for(3000, kFromProxy.size()), kFromProxy);
    p2.write(kModeRead);
    EXPECT_EQ(radio.read_for(3000, kModeRead.size()), kModeRead);

    // In the order asked, and in one write, as the radio does.
    Bytes answers = kFromRadio;
    answers.insert(answers.end(), kOk.begin(), kOk.end());
    answers.insert(answers.end(), kMode.begin(), kMode.end());
    radio.write(answers);
    EXPECT_EQ(client.read_for(3000, kFromRadio.size()), kFromRadio);
    EXPECT_EQ(p1.read_for(3000, kOk.size()), kOk);
    EXPECT_EQ(p2.read_for(3000, kMode.size()), kMode);

    radio.write(kReport);
    EXPECT_EQ(client.read_for(3000, kReport.size()), kReport);
    EXPECT_EQ(p1.read_for(3000, kReport.size()), kReport);
    EXPECT_EQ(p2.read_for(3000, kReport.size()), kReport);
    EXPECT_TRUE(client.read_for(300).empty()) << "no other side's request nor answer";
    EXPECT_TRUE(p1.read_for(100).empty());
    EXPECT_TRUE(p2.read_for(100).empty());
}

// A CAT program that keeps its port open and never reads (stopped, or hung)
// while the radio talks much: it may lose its oldest bytes, but the radio's
// bytes reach the client at once, the client's requests are still answered,
// and the peer, once it reads, gets the newest bytes last.
TEST(BridgeServer, AProxyPeerThatNeverReadsHoldsUpNoOtherSide) {
    civsim::Simulator radio;
    ASSERT_TRUE(radio.start());
    test::SocatPair pair("server", "app");
    ASSERT_TRUE(pair.make());
    test::PairPeer sleeper(pair.b());
    ASSERT_TRUE(sleeper.ok());
    RunningBridge bridge({radio.device_path(), pair.a(), 115200, 0, ""});
    ASSERT_TRUE(bridge.started);
    Socket client = Socket::connect_to(bridge.port());
    ASSERT_TRUE(client.ok());
    const Bytes mode_read{0xFE, 0xFE, 0x94, 0xE0, 0x04, 0xFD};
    const Bytes mode = {0xFE, 0xFE, 0xE0, 0x94, 0x04, 0x01, 0x01, 0xFD};
    // The client's request and its answer, within `ms`.
    const auto answered = [&](const Bytes &ask, const Bytes &answer, int ms) {
        client.send(ask);
        Bytes got;
        return wait_until(
            [&] {
                const Bytes b = client.read_for(5);
                got.insert(got.end(), b.begin(), b.end());
                return holds(got, answer);
            },
            ms);
    };
    ASSERT_TRUE(wait_until([&] { return answered(kFromClient, kFromRadio, 200); })) << "radio and client talk";

    // Many times what the two lines and socat hold for the peer: reports to
    // every controller, which reach every side.
    const size_t reports = 48 * 1024, flood = reports * kReport.size();
    Bytes many;
    many.reserve(flood);
    for (size_t i = 0; i < reports; ++i)
        many.insert(many.end(), kReport.begin(), kReport.end());
    radio.inject(many);
    size_t seen = 0;
    const bool relayed = wait_until([&] {
        seen += client.read_for(20).size();
        return seen >= flood;
    });
    EXPECT_TRUE(relayed) << "the client got " << seen << " bytes of the radio's " << flood;

    // A line without room held each relayed read for a second: the answers
    // came behind the flood, minutes late.
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(answered(i % 2 ? mode_read : kFromClient, i % 2 ? mode : kFromRadio, 3000)) << "request " << i;
    const Bytes last{0xFE, 0xFE, 0x00, 0x94, 0x00, 0x00, 0x50, 0x01, 0x07, 0x00, 0xFD};
    radio.inject(last);
    ASSERT_TRUE(wait_until([&] { return holds(client.read_for(5), last); }));

    const Bytes late = sleeper.drain();
    EXPECT_LT(late.size(), flood) << "the oldest bytes went";
    EXPECT_TRUE(late.size() >= last.size() && std::equal(last.rbegin(), last.rend(), late.rbegin()))
        << "the radio's last report comes last";
}

// A proxy pair that goes away while the bridge runs (socat ended) and is made
// again under the same names is served again after one notice, and so is a
// pair made only after the bridge started; the other port goes on all along.
TEST(BridgeServer, AProxyPairEndedOrMadeLateIsServedOnceItIsThere) {
    Pty radio;
    ASSERT_TRUE(radio.ok());
    test::SocatPair lost("server", "app"), late("server", "app");
    ASSERT_TRUE(lost.make());
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    BridgeServer server({radio.path(), lost.a() + ";" + late.a(), 115200, 0, ""}, nullptr);
    const bool started = server.start();
    const auto turn_until = [&](auto done) {
        return wait_until([&] {
            server.turn();
            return done();
        });
    };
    // A request from the peer on the pair's program end reaches the radio,
    // and the radio's answer the peer.
    const auto flows = [&](const test::SocatPair &p) {
        test::PairPeer peer(p.b());
        if (!peer.ok() || peer.send(kModeRead) != kModeRead.size()) return false;
        Bytes at_radio, at_peer;
        const auto gather = [](Bytes &into, const Bytes &b) {
            into.insert(into.end(), b.begin(), b.end());
            return true;
        };
        return turn_until([&] { return gather(at_radio, radio.read_for(5)) && holds(at_radio, kModeRead); }) &&
               (radio.write(kMode), true) &&
               turn_until([&] { return gather(at_peer, peer.read_for(5)) && holds(at_peer, kMode); });
    };
    bool ok = started && turn_until([&] { return server.radio_open(); }) &&
              server.closed_proxies() == std::vector<std::string>{late.a()} && flows(lost);
    bool late_ok = ok && late.make() && turn_until([&] { return server.closed_proxies().empty(); }) && flows(late);

    lost.end();
    const bool seen = ok && turn_until([&] { return server.closed_proxies() == std::vector<std::string>{lost.a()}; });
    // A few tries while the pair is away.
    const auto away_until = std::chrono::steady_clock::now() + 2 * kProxyRetry + kProxyRetry / 2;
    turn_until([&] { return std::chrono::steady_clock::now() >= away_until; });
    const bool back = seen && lost.make() && turn_until([&] { return server.closed_proxies().empty(); }) &&
                      flows(lost) && flows(late);
    server.shutdown();
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ok) << err;
    EXPECT_TRUE(late_ok) << "the pair made late was not served";
    EXPECT_TRUE(seen) << "the loss was not seen";
    EXPECT_TRUE(back) << "the pair made again was not served";

    const std::string notice =
        "⚠️ [Pont TCP-Série] Port proxy virtuel " + lost.a() + " perdu : port série déconnecté\n";
    const size_t at = err.find(notice);
    EXPECT_NE(at, std::string::npos) << err;
    EXPECT_EQ(err.find(notice, at + 1), std::string::npos) << "one notice: " << err;
    const std::string refused = "⚠️ [Pont TCP-Série] Impossible d'ouvrir le port proxy ";
    EXPECT_EQ(err.find(refused + late.a() + " sur le serveur : "), err.find(refused)) << "the late one first: " << err;
    EXPECT_EQ(err.find(refused, err.find(refused) + 1), std::string::npos) << "the tries again are silent: " << err;
    const auto openings = [&](const std::string &name) {
        const std::string opened =
            "🟢 [Pont TCP-Série] Port proxy virtuel local " + name + " ouvert sur le serveur.\n";
        size_t n = 0;
        for (size_t at = out.find(opened); at != std::string::npos; at = out.find(opened, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(openings(late.a()), 1u) << out;
    EXPECT_EQ(openings(lost.a()), 2u) << "at the start and once made again: " << out;
}

// The peer's side of a connection the far end has closed (or reset).
bool closed_by_peer(const Socket &s, int ms) {
    return wait_until(
        [&] {
            uint8_t b;
            const ssize_t n = ::recv(s.fd(), &b, 1, MSG_DONTWAIT);
            return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
        },
        ms);
}

TEST(BridgeServer, RefusedPeerIsClosedBeforeAnyByteIsRelayed) {
    Pty radio, proxy;
    ASSERT_TRUE(radio.ok() && proxy.ok());
    // Loopback is left out here, so this test's own connection comes from outside.
    RunningBridge bridge({radio.path(), proxy.path(), 115200, 0, ""}, PeerFilter::exactly("10.0.0.0/8"));
    ASSERT_TRUE(bridge.started);
    ASSERT_TRUE(radio_port_open(radio, proxy));
    testing::internal::CaptureStderr();
    Socket client = Socket::connect_to(bridge.port());
    ASSERT_TRUE(client.ok());
    client.send(kFromClient);
    const bool closed = closed_by_peer(client, 5000);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(closed);
    EXPECT_NE(err.find("⚠️ [Pont TCP-Série] "), std::string::npos) << err;
    EXPECT_NE(err.find("127.0.0.1"), std::string::npos) << err;
    EXPECT_FALSE(bridge.status->client_connected);
    EXPECT_TRUE(radio.read_for(300).empty()) << "nothing reached the radio";
    EXPECT_TRUE(proxy.read_for(100).empty()) << "nor the proxy";
}

TEST(BridgeServer, WithoutClientRadioAndProxiesStillTalk) {
    Pty radio, proxy;
    RunningBridge bridge({radio.path(), proxy.path(), 115200, 0, ""});
    ASSERT_TRUE(bridge.started);
    ASSERT_TRUE(radio_port_open(radio, proxy));
    proxy.write(kModeRead);
    EXPECT_EQ(radio.read_for(3000, kModeRead.size()), kModeRead);
    radio.write(kMode);
    EXPECT_EQ(proxy.read_for(3000, kMode.size()), kMode);
}

// Scripted radio and proxy ports on a manual clock, opened by name.
struct ScriptedPorts {
    plat::ManualClock clock;
    test::Wire radio{clock}, proxy{clock};
    PortOpener open = [this](const std::string &name, uint32_t, int) -> plat::Result<std::unique_ptr<CivPort>> {
        return test::fake_opener(name == "radio" ? radio : proxy)(name, 115200, 1);
    };
};

// Turn by turn on a manual clock, with scripted radio and proxy ports and a real client.
TEST(BridgeServer, RadioFailuresCloseItsPortUntilTheTwoSecondReopen) {
    ScriptedPorts ports;
    auto &[clock, radio, proxy, open] = ports;
    BridgeServer server({"radio", "proxy", 115200, 0, ""}, nullptr, open, &clock);
    ASSERT_TRUE(server.start());
    server.turn();
    ASSERT_TRUE(server.radio_open());
    Socket client = Socket::connect_to(server.bound_port());
    ASSERT_TRUE(wait_until([&] {
        server.turn();
        return server.client_connected();
    }));
    const auto stderr_of_turn = [&] {
        testing::internal::CaptureStderr();
        server.turn();
        return testing::internal::GetCapturedStderr();
    };
    const auto written = [](const test::Wire &w, const Bytes &b) {
        return std::any_of(w.written.begin(), w.written.end(), [&](const test::Written &x) { return x.bytes == b; });
    };

    // Network client to a failing radio: the port closes; the proxy's
    // program never gets another side's requests.
    radio.fail_writes = true;
    testing::internal::CaptureStderr();
    client.send(kFromClient);
    const bool closed = wait_until([&] {
        server.turn();
        return !server.radio_open();
    });
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(closed);
    EXPECT_NE(
        err.find("⚠️ [Pont TCP-Série] Échec d'écriture série (radio), libération : écriture refusée\n"),
        std::string::npos)
        << err;
    EXPECT_FALSE(written(proxy, kFromClient));
    EXPECT_TRUE(server.client_connected());

    radio.fail_writes = false;
    clock.advance(1900ms);
    server.turn();
    EXPECT_FALSE(server.radio_open()) << "not before two seconds";
    clock.advance(100ms);
    server.turn();
    EXPECT_TRUE(server.radio_open());

    // A proxy's bytes to a failing radio: closed with the proxy's notice.
    radio.fail_writes = true;
    proxy.to_read.push_back(kFromProxy);
    err = stderr_of_turn();
    EXPECT_NE(err.find("⚠️ [Pont TCP-Série] Échec d'écriture radio depuis proxy : écriture refusée\n"),
              std::string::npos)
        << err;
    EXPECT_FALSE(server.radio_open());
    EXPECT_TRUE(client.read_for(300).empty());

    // A read error closes it too.
    radio.fail_writes = false;
    clock.advance(2s);
    server.turn();
    ASSERT_TRUE(server.radio_open());
    radio.read_error = "port retiré";
    err = stderr_of_turn();
    EXPECT_NE(err.find("⚠️ [Pont TCP-Série] Erreur de lecture port série physique : port retiré\n"),
              std::string::npos)
        << err;
    EXPECT_FALSE(server.radio_open());
    EXPECT_TRUE(server.client_connected());
    server.shutdown();
}

// A radio port that does not open (another program holds it, unplugged) is
// named once on standard error, not at each try every 2 s, and again when it
// no longer opens after it had; the desk's bar is told as well, with a wake.
TEST(BridgeServer, ARadioPortThatDoesNotOpenIsNamedOnce) {
    plat::ManualClock clock;
    test::Wire radio(clock);
    radio.refuse_open = true;
    auto status = std::make_shared<BridgeStatus>();
    int wakes = 0;
    BridgeServer server({"radio", std::nullopt, 115200, 0, ""}, status, test::fake_opener(radio), &clock, std::nullopt,
                        plat::RepaintHandle([&] { ++wakes; }));
    ASSERT_TRUE(server.start());
    const int started = wakes;
    const auto stderr_of_tries = [&](int tries) {
        testing::internal::CaptureStderr();
        for (int i = 0; i < tries; ++i) {
            server.turn();
            clock.advance(2s);
        }
        return testing::internal::GetCapturedStderr();
    };
    const std::string refused = "⚠️ [Pont TCP-Série] Impossible d'ouvrir le port radio : port absent\n";
    EXPECT_EQ(stderr_of_tries(3), refused);
    EXPECT_EQ(radio.opens, 0);
    EXPECT_EQ(read_bridge_status(*status).radio_error, "Impossible d'ouvrir le port radio : port absent");
    EXPECT_EQ(wakes, started + 1);
    radio.refuse_open = false;
    EXPECT_EQ(stderr_of_tries(1), "");
    ASSERT_TRUE(server.radio_open());
    EXPECT_EQ(read_bridge_status(*status).radio_error, "");
    EXPECT_EQ(wakes, started + 2);
    radio.read_error = "port retiré";
    radio.refuse_open = true;
    EXPECT_EQ(stderr_of_tries(3),
              "⚠️ [Pont TCP-Série] Erreur de lecture port série physique : port retiré\n" + refused);
    server.shutdown();
}

// A client that connects and says nothing holds the only slot for 30 s at
// most; every byte it sends starts the 30 s again. The next client is served
// once the slot is free.
TEST(BridgeServer, ASilentClientGivesTheSlotToTheNextOne) {
    plat::ManualClock clock;
    test::Wire radio(clock);
    BridgeServer server({"radio", std::nullopt, 115200, 0, ""}, nullptr, test::fake_opener(radio), &clock);
    ASSERT_TRUE(server.start());
    const auto turn_until = [&](auto done) {
        return wait_until([&] {
            server.turn();
            return done();
        });
    };
    const auto reached_radio = [&](const Bytes &b) {
        return std::any_of(radio.written.begin(), radio.written.end(),
                           [&](const test::Written &w) { return w.bytes == b; });
    };
    Socket silent = Socket::connect_to(server.bound_port());
    ASSERT_TRUE(turn_until([&] { return server.client_connected(); }));

    clock.advance(kBridgeClientSilence - 1s);
    server.turn();
    EXPECT_TRUE(server.client_connected());
    silent.send(kFromClient);
    ASSERT_TRUE(turn_until([&] { return reached_radio(kFromClient); }));
    clock.advance(kBridgeClientSilence - 1s);
    server.turn();
    EXPECT_TRUE(server.client_connected()) << "its bytes started the silence again";

    clock.advance(1s);
    testing::internal::CaptureStderr();
    server.turn();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(server.client_connected());
    EXPECT_NE(err.find("⚠️ [Pont TCP-Série] Client réseau muet depuis 30 s, libération : 127.0.0.1:"),
              std::string::npos)
        << err;
    EXPECT_TRUE(closed_by_peer(silent, 5000));

    Socket next = Socket::connect_to(server.bound_port());
    ASSERT_TRUE(turn_until([&] { return server.client_connected(); })) << "the next client is served";
    next.send(kFromProxy);
    EXPECT_TRUE(turn_until([&] { return reached_radio(kFromProxy); }));
    server.shutdown();
}

// What a peer gets until the far end closes the connection; none when it
// stays open past `ms`.
std::optional<Bytes> read_until_closed(const Socket &s, int ms) {
    Bytes got;
    const bool closed = wait_until(
        [&] {
            uint8_t b[512];
            const ssize_t n = ::recv(s.fd(), b, sizeof b, MSG_DONTWAIT);
            if (n > 0) got.insert(got.end(), b, b + n);
            return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
        },
        ms);
    if (!closed) return std::nullopt;
    return got;
}

Bytes text_bytes(std::string_view t) {
    return Bytes(t.begin(), t.end());
}

// Frames the radio received with this body (command onwards).
size_t received_with(const civsim::Simulator &radio, const Bytes &body) {
    size_t n = 0;
    for (const auto &f : radio.received())
        if (f.bytes.size() == body.size() + 5 && std::equal(body.begin(), body.end(), f.bytes.begin() + 4)) ++n;
    return n;
}

// While one client is served, a second one that connects is told that the
// server is busy and closed at once; what it sent meanwhile never reaches
// the radio, not even once the first client has gone. The next client after
// that is served.
TEST(BridgeServer, ASecondClientIsTurnedAwayAndNothingItSentEverReachesTheRadio) {
    civsim::Simulator radio;
    ASSERT_TRUE(radio.start());
    RunningBridge bridge({radio.device_path(), std::nullopt, 115200, 0, ""});
    ASSERT_TRUE(bridge.started);
    Socket first = Socket::connect_to(bridge.port());
    ASSERT_TRUE(first.ok());
    ASSERT_TRUE(wait_until([&] { return bridge.status->client_connected.load(); }));

    // What a desk behind it would write for rigctl's F 3650000 and T 1.
    const Bytes tune{0x05, 0x00, 0x00, 0x65, 0x03, 0x00}, key{0x1C, 0x00, 0x01};
    testing::internal::CaptureStderr();
    Socket second = Socket::connect_to(bridge.port());
    ASSERT_TRUE(second.ok());
    for (const Bytes &body : {tune, key}) {
        Bytes f{0xFE, 0xFE, 0x94, 0xE0};
        f.insert(f.end(), body.begin(), body.end());
        f.push_back(0xFD);
        second.send(f);
    }
    const auto told = read_until_closed(second, 5000);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(told) << "the second client is closed at once";
    EXPECT_EQ(told.value_or(Bytes{}), text_bytes(kBridgeBusyNotice));
    EXPECT_NE(err.find("⚠️ [Pont TCP-Série] Client réseau refusé (un autre client est servi) : 127.0.0.1:"),
              std::string::npos)
        << err;
    EXPECT_TRUE(bridge.status->client_connected) << "the first is still served";

    first.reset();
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(received_with(radio, tune), 0u);
    EXPECT_EQ(received_with(radio, key), 0u);
    EXPECT_FALSE(radio.state().tx);
    EXPECT_EQ(radio.state().freq_a, 14'074'000u);
    Socket third = Socket::connect_to(bridge.port());
    EXPECT_TRUE(wait_until([&] {
        third.send(kFromClient);
        return holds(third.read_for(50), kFromRadio);
    })) << "the next client is served, with the radio still on 14.074 MHz";
}

// The served client goes, however it goes, while the last transmit frame it
// sent keyed the radio: transmit off is written to the radio. Nothing is
// written for a client that left in receive or only read the transmit state,
// nor, when the client goes, for a CAT program on the server's own proxy port
// that keyed (its own link ends only with the bridge); a radio port closed at
// that moment gets it once it opens again.
TEST(BridgeServer, AClientThatGoesWhileItKeyedTheRadioLeavesItInReceive) {
    const Bytes on{0xFE, 0xFE, 0x94, 0xE0, 0x1C, 0x00, 0x01, 0xFD}, off = transmit_off_frame(0x94);
    const Bytes read{0xFE, 0xFE, 0x94, 0xE0, 0x1C, 0x00, 0xFD};
    enum class Goes { Closes, Silent, BridgeStops, RadioLostFirst };
    const struct {
        const char *what;
        std::vector<Bytes> client; // what the client sends, piece by piece
        Bytes from_proxy;          // what the proxy's program sends first
        Goes goes;
        std::optional<Bytes> unkey; // written to the radio after the client went
        Bytes at_stop = {};         // written when the bridge then stops
        uint8_t radio_address = 0x94;
        size_t dropped = 0; // bytes of the client's that are no frame
    } cases[] = {
        {"keyed, then closed", {on}, {}, Goes::Closes, off},
        {"keyed in pieces at an IC-705, then closed",
         {{0xFE, 0xFE, 0xA4}, {0xE0, 0x1C, 0x00}, {0x01, 0xFD}},
         {},
         Goes::Closes,
         transmit_off_frame(0xA4),
         {},
         0xA4},
        {"a wake-up, then keyed", {Bytes(150, 0xFE), {0x94, 0xE0, 0x1C, 0x00, 0x01, 0xFD}}, {}, Goes::Closes, off},
        {"keyed, then silent for 30 s", {on}, {}, Goes::Silent, off},
        {"keyed, then the bridge stops", {on}, {}, Goes::BridgeStops, off},
        {"keyed, radio port lost, then closed", {on}, {}, Goes::RadioLostFirst, off},
        {"keyed and released", {on, off}, {}, Goes::Closes, std::nullopt},
        {"a frame cut short by the next",
         {{0xFE, 0xFE, 0x94, 0xE0, 0x1C}, read},
         {},
         Goes::Closes,
         std::nullopt,
         {},
         0x94,
         5},
        {"the transmit state read", {read}, {}, Goes::Closes, std::nullopt},
        {"keyed by the proxy's program", {read}, on, Goes::Closes, std::nullopt, off},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedPorts ports;
        auto &[clock, radio, proxy, open] = ports;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        BridgeServer server({"radio", "proxy", 115200, 0, "", c.radio_address}, nullptr, open, &clock);
        ASSERT_TRUE(server.start());
        const auto turn_until = [&](auto done) {
            return wait_until([&] {
                server.turn();
                return done();
            });
        };
        const auto radio_got = [&] {
            Bytes all;
            for (const auto &w : radio.written)
                all.insert(all.end(), w.bytes.begin(), w.bytes.end());
            return all;
        };
        server.turn();
        // Opened with no client served: in receive first.
        ASSERT_EQ(radio_got(), transmit_off_frame(c.radio_address));
        if (!c.from_proxy.empty()) {
            proxy.to_read.push_back(c.from_proxy);
            server.turn();
        }
        Socket client = Socket::connect_to(server.bound_port());
        ASSERT_TRUE(turn_until([&] { return server.client_connected(); }));
        Bytes sent;
        for (const Bytes &piece : c.client) {
            client.send(piece);
            sent.insert(sent.end(), piece.begin(), piece.end());
            std::this_thread::sleep_for(5ms);
            server.turn();
        }
        // A piece that ends no frame waits for the rest of it.
        ASSERT_TRUE(turn_until(
            [&] { return radio_got().size() >= off.size() + c.from_proxy.size() + sent.size() - c.dropped; }));
        const Bytes before = radio_got();
        switch (c.goes) {
        case Goes::Closes:
            client.reset();
            ASSERT_TRUE(turn_until([&] { return !server.client_connected(); }));
            break;
        case Goes::Silent:
            clock.advance(kBridgeClientSilence);
            server.turn();
            ASSERT_FALSE(server.client_connected());
            break;
        case Goes::BridgeStops: server.shutdown(); break;
        case Goes::RadioLostFirst:
            radio.read_error = "port retiré";
            server.turn();
            ASSERT_FALSE(server.radio_open());
            client.reset();
            ASSERT_TRUE(turn_until([&] { return !server.client_connected(); }));
            EXPECT_EQ(radio_got(), before) << "nothing while the port is closed";
            clock.advance(2s);
            server.turn();
            ASSERT_TRUE(server.radio_open());
            break;
        }
        const Bytes went = radio_got();
        server.shutdown();
        testing::internal::GetCapturedStderr();
        const std::string out = testing::internal::GetCapturedStdout();
        const Bytes after = radio_got();
        ASSERT_GE(went.size(), before.size());
        EXPECT_EQ(Bytes(went.begin() + static_cast<std::ptrdiff_t>(before.size()), went.end()),
                  c.unkey.value_or(Bytes{}));
        EXPECT_EQ(Bytes(after.begin() + static_cast<std::ptrdiff_t>(went.size()), after.end()), c.at_stop)
            << "at the bridge's stop";
        EXPECT_EQ(out.find("⚡ [Pont TCP-Série] Client réseau parti en émission : émission coupée.\n") !=
                      std::string::npos,
                  c.unkey.has_value())
            << out;
    }
}

// A CAT program on the server's own proxy port keyed the radio, and its link
// to the radio ends: the bridge stops, or the port's pair goes (socat
// ended). Transmit off is written to the radio, at once or, with the radio's
// port closed then, once it opens again; nothing for a program that left
// the radio in receive, and nothing more once a lost pair is served anew.
TEST(BridgeServer, AProxyProgramWhoseLinkEndsWhileItKeyedTheRadioLeavesItInReceive) {
    const Bytes on{0xFE, 0xFE, 0x94, 0xE0, 0x1C, 0x00, 0x01, 0xFD}, off = transmit_off_frame(0x94);
    enum class Ends { BridgeStops, PairLost, PairLostWhileRadioClosed, PairLostThenBack };
    const struct {
        const char *what;
        std::vector<Bytes> program; // what the program sends, piece by piece
        Ends ends;
        Bytes unkey; // written to the radio once its link ended
        uint8_t radio_address = 0x94;
    } cases[] = {
        {"keyed, then the bridge stops", {on}, Ends::BridgeStops, off},
        {"keyed in pieces at an IC-705, then its pair goes",
         {{0xFE, 0xFE, 0xA4, 0xE0}, {0x1C, 0x00, 0x01, 0xFD}},
         Ends::PairLost,
         transmit_off_frame(0xA4),
         0xA4},
        {"keyed, its pair gone while the radio's port is closed", {on}, Ends::PairLostWhileRadioClosed, off},
        {"keyed, its pair gone and served again, then the bridge stops", {on}, Ends::PairLostThenBack, off},
        {"keyed and released, then the bridge stops", {on, off}, Ends::BridgeStops, {}},
        {"keyed and released, then its pair goes", {on, off}, Ends::PairLost, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedPorts ports;
        auto &[clock, radio, proxy, open] = ports;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        BridgeServer server({"radio", "proxy", 115200, 0, "", c.radio_address}, nullptr, open, &clock);
        ASSERT_TRUE(server.start());
        const auto radio_got = [&] {
            Bytes all;
            for (const auto &w : radio.written)
                all.insert(all.end(), w.bytes.begin(), w.bytes.end());
            return all;
        };
        const auto lose_pair = [&] {
            proxy.read_error = "port série déconnecté";
            server.turn();
            return server.closed_proxies() == std::vector<std::string>{"proxy"};
        };
        server.turn();
        ASSERT_TRUE(server.radio_open());
        Bytes sent = transmit_off_frame(c.radio_address); // opened with no client served
        for (const Bytes &piece : c.program) {
            proxy.to_read.push_back(piece);
            server.turn();
            sent.insert(sent.end(), piece.begin(), piece.end());
        }
        const Bytes before = radio_got();
        ASSERT_EQ(before, sent);
        switch (c.ends) {
        case Ends::BridgeStops: server.shutdown(); break;
        case Ends::PairLost: ASSERT_TRUE(lose_pair()); break;
        case Ends::PairLostWhileRadioClosed:
            radio.read_error = "port retiré";
            server.turn();
            ASSERT_FALSE(server.radio_open());
            ASSERT_TRUE(lose_pair());
            EXPECT_EQ(radio_got(), before) << "nothing while the radio's port is closed";
            clock.advance(2s);
            server.turn();
            ASSERT_TRUE(server.radio_open());
            break;
        case Ends::PairLostThenBack:
            ASSERT_TRUE(lose_pair());
            clock.advance(kProxyRetry);
            server.turn();
            ASSERT_TRUE(server.closed_proxies().empty());
            server.shutdown();
            break;
        }
        const Bytes ended = radio_got();
        server.shutdown();
        testing::internal::GetCapturedStderr();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(Bytes(ended.begin() + static_cast<std::ptrdiff_t>(before.size()), ended.end()), c.unkey);
        EXPECT_EQ(radio_got(), ended) << "nothing more at the stop";
        EXPECT_EQ(
            out.find("⚡ [Pont TCP-Série] Port proxy virtuel local proxy fermé en émission : émission coupée.\n") !=
                std::string::npos,
            !c.unkey.empty())
            << out;
    }
}

// Against the simulated radio: a CAT program keys the radio through the
// server's proxy port; then the server desk stops the bridge, and another
// time the pair goes away: the radio is back in receive each time.
TEST(BridgeServer, NoTransmitterOutlivesTheProxyLinkThatKeyedIt) {
    civsim::Simulator radio;
    ASSERT_TRUE(radio.start());
    const Bytes key{0xFE, 0xFE, 0x94, 0xE0, 0x1C, 0x00, 0x01, 0xFD};
    for (const bool bridge_stops : {true, false}) {
        SCOPED_TRACE(bridge_stops ? "the bridge stops" : "the pair goes");
        test::SocatPair pair("server", "app");
        ASSERT_TRUE(pair.make());
        auto bridge = std::make_unique<RunningBridge>(BridgeSettings{radio.device_path(), pair.a(), 115200, 0, ""});
        ASSERT_TRUE(bridge->started);
        test::PairPeer program(pair.b());
        ASSERT_TRUE(program.ok());
        // Sent again until the bridge has the radio's port open.
        ASSERT_TRUE(wait_until([&] {
            program.send(key);
            return wait_until([&] { return radio.state().tx; }, 200);
        }));
        if (bridge_stops)
            bridge.reset();
        else
            pair.end();
        EXPECT_TRUE(wait_until([&] { return !radio.state().tx; }, 5000));
    }
    EXPECT_EQ(received_with(radio, {0x1C, 0x00, 0x00}), 4u) << "at each opening of its port, and each time it was left";
}

// Against the simulated radio: a desk in Client mode keys the radio through
// the bridge and goes (its link ends as when the program is closed or
// killed), and so does a raw client that sends transmit on and closes; the
// radio is back in receive each time.
TEST(ClientOverBridge, NoTransmitterOutlivesTheClientThatKeyedIt) {
    civsim::Simulator radio;
    ASSERT_TRUE(radio.start());
    RunningBridge bridge({radio.device_path(), std::nullopt, 115200, 0, ""});
    ASSERT_TRUE(bridge.started);
    {
        test::LiveLink link;
        link.cfg.port_name = "127.0.0.1";
        link.cfg.tcp_port = bridge.port();
        link.start_client();
        ASSERT_TRUE(link.wait_event([](auto &e) { return test::is_frequency(e, 14'074'000); }));
        link.send(RadioCommand::flag(RadioCommandKind::SetPtt, true));
        ASSERT_TRUE(wait_until([&] { return radio.state().tx; }));
        link.end();
    }
    EXPECT_TRUE(wait_until([&] { return !radio.state().tx; }, 5000)) << "the desk went";

    Socket raw = Socket::connect_to(bridge.port());
    ASSERT_TRUE(wait_until([&] { return bridge.status->client_connected.load(); }));
    raw.send({0xFE, 0xFE, 0x94, 0xE0, 0x1C, 0x00, 0x01, 0xFD});
    ASSERT_TRUE(wait_until([&] { return radio.state().tx; }));
    raw.reset();
    EXPECT_TRUE(wait_until([&] { return !radio.state().tx; }, 5000)) << "the raw client went";
    EXPECT_EQ(received_with(radio, {0x1C, 0x00, 0x00}), 3u) << "at the opening of its port, and each time it was left";
}

// A CAT program that wrote to its port before the bridge opened it (at the
// start, and again after the pair was lost and made anew) gave up on its
// answer: none of it reaches the radio; what it writes once the port is open
// does.
TEST(BridgeServer, WhatWaitedInAProxyPortBeforeItOpenedNeverReachesTheRadio) {
    civsim::Simulator radio;
    ASSERT_TRUE(radio.start());
    test::SocatPair pair("server", "app");
    ASSERT_TRUE(pair.make());
    const Bytes key{0xFE, 0xFE, 0x94, 0xE0, 0x1C, 0x00, 0x01, 0xFD};
    const Bytes tune{0xFE, 0xFE, 0x94, 0xE0, 0x05, 0x00, 0x00, 0x65, 0x03, 0x00, 0xFD};
    const Bytes mode_read{0xFE, 0xFE, 0x94, 0xE0, 0x04, 0xFD}, mode{0xFE, 0xFE, 0xE0, 0x94, 0x04, 0x01, 0x01, 0xFD};
    auto peer = std::make_unique<test::PairPeer>(pair.b());
    ASSERT_TRUE(peer->ok());
    ASSERT_EQ(peer->send(key), key.size());
    ASSERT_EQ(peer->send(tune), tune.size());
    std::this_thread::sleep_for(200ms); // through socat into the server's end

    testing::internal::CaptureStderr();
    BridgeServer server({radio.device_path(), pair.a(), 115200, 0, ""}, nullptr);
    ASSERT_TRUE(server.start());
    const auto turn_until = [&](auto done, int ms = 10000) {
        return wait_until(
            [&] {
                server.turn();
                return done();
            },
            ms);
    };
    // A request once the port is open is answered.
    const auto answered = [&] {
        Bytes got;
        return peer->send(mode_read) == mode_read.size() && turn_until(
                                                                [&] {
                                                                    const Bytes b = peer->read_for(2);
                                                                    got.insert(got.end(), b.begin(), b.end());
                                                                    return holds(got, mode);
                                                                },
                                                                1000);
    };
    ASSERT_TRUE(turn_until([&] { return server.radio_open(); }));
    ASSERT_TRUE(wait_until(answered, 10000));
    EXPECT_EQ(received_with(radio, {0x1C, 0x00, 0x01}), 0u);
    EXPECT_EQ(received_with(radio, {0x05, 0x00, 0x00, 0x65, 0x03, 0x00}), 0u);

    // The pair goes; made again, its program writes before the bridge has
    // found it.
    peer.reset();
    pair.end();
    ASSERT_TRUE(turn_until([&] { return !server.closed_proxies().empty(); }));
    ASSERT_TRUE(pair.make());
    peer = std::make_unique<test::PairPeer>(pair.b());
    ASSERT_TRUE(peer->ok());
    ASSERT_EQ(peer->send(key), key.size());
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(turn_until([&] { return server.closed_proxies().empty(); }));
    ASSERT_TRUE(wait_until(answered, 10000));
    server.shutdown();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(received_with(radio, {0x1C, 0x00, 0x01}), 0u);
    EXPECT_FALSE(radio.state().tx);
    EXPECT_EQ(radio.state().freq_a, 14'074'000u);
    EXPECT_NE(err.find("⚠️ [Pont TCP-Série] Port proxy virtuel local " + pair.a() +
                       " : 19 octets en attente "
                       "écartés à l'ouverture.\n"),
              std::string::npos)
        << err;
}

// The transmit frames a side sends the radio: what it asked for last, and
// whether the radio got it keyed for it.
TEST(TransmitWatch, FollowsTheLastTransmitFrame) {
    const Bytes on{0x94, 0xE0, 0x1C, 0x00, 0x01}, off{0x94, 0xE0, 0x1C, 0x00, 0x00};
    struct Sent {
        Bytes frame;
        bool written = true;
    };
    const struct {
        const char *what;
        std::vector<Sent> sent;
        bool keyed, keyed_radio;
    } cases[] = {
        {"keyed", {{on}}, true, true},
        {"keyed and released", {{on}, {off}}, false, false},
        {"a read", {{{0x94, 0xE0, 0x1C, 0x00}}}, false, false},
        {"the tuner", {{{0x94, 0xE0, 0x1C, 0x01, 0x01}}}, false, false},
        {"not a transmit frame", {{{0x94, 0xE0, 0x1C, 0x00, 0x01, 0x00}}}, false, false},
        {"keyed while the radio's port was closed", {{on, false}}, true, false},
        {"keyed, then released while the port was closed", {{on}, {off, false}}, false, false},
        {"keyed, released, and keyed while the port was closed", {{on}, {off}, {on, false}}, true, false},
        {"keyed while the port was closed, then keyed", {{on, false}, {on}}, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TransmitWatch w;
        for (const Sent &f : c.sent)
            w.frame(f.frame, f.written);
        EXPECT_EQ(w.keyed(), c.keyed);
        EXPECT_EQ(w.keyed_radio(), c.keyed_radio);
    }
}

// The desk reads the bridge's state only when it draws a frame: each change
// of the client slot wakes it, or its bar would go on saying "En écoute"
// while a client is served.
TEST(BridgeServer, EachChangeOfTheClientSlotWakesTheDesk) {
    plat::ManualClock clock;
    test::Wire radio(clock);
    auto status = std::make_shared<BridgeStatus>();
    std::atomic<int> wakes{0};
    BridgeServer server({"radio", std::nullopt, 115200, 0, ""}, status, test::fake_opener(radio), &clock, std::nullopt,
                        plat::RepaintHandle([&] { ++wakes; }));
    ASSERT_TRUE(server.start());
    EXPECT_TRUE(status->listening);
    const auto turn_until = [&](auto done) {
        return wait_until([&] {
            server.turn();
            return done();
        });
    };
    for (int i = 0; i < 3; ++i)
        server.turn();
    int seen = wakes;
    Socket client = Socket::connect_to(server.bound_port());
    ASSERT_TRUE(turn_until([&] { return status->client_connected.load(); }));
    EXPECT_GT(wakes, seen) << "connected";
    seen = wakes;
    server.turn();
    EXPECT_EQ(wakes, seen) << "nothing changed";
    client.reset();
    ASSERT_TRUE(turn_until([&] { return !status->client_connected.load(); }));
    EXPECT_GT(wakes, seen) << "gone";
    server.shutdown();
    EXPECT_FALSE(status->listening);
}

TEST(BridgeServer, ClientReconnectsAndStatusFollows) {
    Pty radio;
    RunningBridge bridge({radio.path(), std::nullopt, 115200, 0, ""});
    ASSERT_TRUE(bridge.started);
    for (int round = 0; round < 2; ++round) {
        Socket client = Socket::connect_to(bridge.port());
        ASSERT_TRUE(wait_until([&] { return bridge.status->client_connected.load(); }));
        ASSERT_TRUE(wait_until([&] {
            radio.write(kReport);
            return client.read_for(50, kReport.size()) == kReport;
        }));
        client.reset();
        EXPECT_TRUE(wait_until([&] { return !bridge.status->client_connected.load(); }));
    }
}

TEST(BridgeServer, RadioPortLossKeepsTheClient) {
    auto radio = std::make_unique<Pty>();
    const std::string path = radio->path();
    RunningBridge bridge({path, std::nullopt, 115200, 0, ""});
    Socket client = Socket::connect_to(bridge.port());
    ASSERT_TRUE(wait_until([&] {
        radio->write(kReport);
        return client.read_for(50, kReport.size()) == kReport;
    }));
    testing::internal::CaptureStderr();
    radio.reset();
    std::this_thread::sleep_for(300ms);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[Pont TCP-Série]"), std::string::npos) << err;
    EXPECT_TRUE(bridge.status->client_connected);
    client.send(kFromClient); // nowhere to go, and no harm
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(bridge.status->client_connected);
}

TEST(BridgeServer, BindFailurePublishedAndReported) {
    // A listener on every interface holds the port.
    Socket any(socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(bind(any.fd(), reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    ASSERT_EQ(listen(any.fd(), 1), 0);
    socklen_t len = sizeof a;
    getsockname(any.fd(), reinterpret_cast<sockaddr *>(&a), &len);
    testing::internal::CaptureStderr();
    RunningBridge bridge({"/dev/null-radio", std::nullopt, 115200, ntohs(a.sin_port), ""});
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(bridge.started);
    EXPECT_TRUE(bridge.status->bind_failed);
    EXPECT_FALSE(bridge.status->listening);
    EXPECT_NE(
        err.find("⚠️ [Pont TCP-Série] Impossible de démarrer sur 0.0.0.0:" + std::to_string(ntohs(a.sin_port))),
        std::string::npos);
}

TEST(ServerMode, LinkRunsOnlyTheBridge) {
    Pty radio;
    test::LiveLink link;
    const uint16_t port = test::free_port();
    link.cfg.server_mode = true;
    link.cfg.port_name = radio.path();
    link.cfg.tcp_port = port;
    auto status = link.cfg.bridge_status;
    link.send(RadioCommand::make(RadioCommandKind::SetPtt, 1));
    link.start_serial();
    ASSERT_TRUE(wait_until([&] { return status->listening.load(); }));
    Socket client = Socket::connect_to(port);
    ASSERT_TRUE(client.ok());
    ASSERT_TRUE(wait_until([&] {
        radio.write(kReport);
        return client.read_for(50, kReport.size()) == kReport;
    }));
    EXPECT_EQ(radio.read_for(300), transmit_off_frame(0x94))
        << "only the bridge's own receive at the port's opening: the queued command is never read";
    EXPECT_TRUE(link.pump().empty()) << "no event in server mode";
    link.end();
    EXPECT_FALSE(status->listening);
}

// The desk in Client mode, a bridge in Server mode, the radio behind it.
TEST(ClientOverBridge, ReachesTheRemoteRadio) {
    civsim::Simulator radio;
    ASSERT_TRUE(radio.start());
    Pty remote_proxy;
    RunningBridge bridge({radio.device_path(), remote_proxy.path(), 115200, 0, ""});
    ASSERT_TRUE(bridge.started);
    Pty client_proxy;
    test::LiveLink link;
    link.cfg.port_name = "127.0.0.1";
    link.cfg.tcp_port = bridge.port();
    link.cfg.proxy_ports = client_proxy.path();
    link.start_client();
    ASSERT_TRUE(link.wait_event([](auto &e) { return test::is_frequency(e, 14'074'000); }));
    link.send(RadioCommand::set_frequency(7'050'000));
    EXPECT_TRUE(wait_until([&] { return radio.state().freq_a == 7'050'000; }));
    // The client's own proxy answers from the link's reports, once it has them.
    EXPECT_TRUE(wait_until([&] {
        client_proxy.write({0xFE, 0xFE, 0x94, 0xE0, 0x04, 0xFD});
        return client_proxy.read_for(500, 8) == Bytes{0xFE, 0xFE, 0xE0, 0x94, 0x04, 0x01, 0x01, 0xFD};
    }));
    // The server's proxy gets neither the client's requests nor its answers.
    EXPECT_TRUE(remote_proxy.read_for(500).empty());
    link.end();
    auto &ev = link.pump();
    ASSERT_FALSE(ev.empty());
    EXPECT_EQ(ev.back().text, "Liaison serveur perdue.");
}

// Against the simulated radio answering 40 ms late, or 900 ms late (within
// the second a CAT program waits): a CAT program on the server's own proxy
// port and one on the proxy port of the desk in Client mode ask at once, the
// radio taking one's requests and refusing the other's; each is told the
// radio's verdict on its own requests, never the other's.
TEST(ClientOverBridge, AServerProgramAndAClientProgramAreEachToldTheirOwnVerdicts) {
    const uint8_t af_level[] = {0x01, 0x28}, cw_filter1[] = {0x03, 0x01};
    const Bytes af = build_civ_frame(0x94, 0x14, 0x01, af_level), cw = build_civ_frame(0x94, 0x06, {}, cw_filter1);
    const auto frequencies = [](int i) {
        return build_civ_frame(0x94, 0x05, {}, freq_to_bcd(7'000'000 + 1'000 * static_cast<uint64_t>(i)));
    };
    const struct {
        const char *what;
        std::set<uint8_t> refused;
        std::function<Bytes(int)> server_asks, client_asks;
        uint8_t server_told, client_told;
        int delay_ms = 40;
        int client_asks_n = 15;
    } cases[] = {
        {"AF levels taken on the server, frequencies refused on the client",
         {0x05},
         [&](int) { return af; },
         frequencies,
         0xFB,
         0xFA},
        {"frequencies refused on the server, a mode taken on the client",
         {0x05, 0x25},
         frequencies,
         [&](int) { return cw; },
         0xFA,
         0xFB},
        {"the same behind a radio that answers 900 ms late",
         {0x05},
         [&](int) { return af; },
         frequencies,
         0xFB,
         0xFA,
         900,
         4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        civsim::Options opt;
        opt.reply_delay_ms = c.delay_ms;
        opt.fa_commands = c.refused;
        civsim::Simulator radio(opt);
        ASSERT_TRUE(radio.start());
        test::SocatPair server_pair("server", "app"), client_pair("client", "app");
        ASSERT_TRUE(server_pair.make());
        ASSERT_TRUE(client_pair.make());
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        RunningBridge bridge({radio.device_path(), server_pair.a(), 115200, 0, ""});
        test::LiveLink link;
        link.cfg.port_name = "127.0.0.1";
        link.cfg.tcp_port = bridge.port();
        link.cfg.proxy_ports = client_pair.a();
        link.start_client();
        // Once the desk has heard the radio's frequency and mode, which its
        // proxy needs to take a program's set of them.
        const bool linked = bridge.started &&
                            link.wait_event([](auto &e) { return test::is_frequency(e, 14'074'000); }) &&
                            link.wait_event([](auto &e) { return e.tag == RadioEventTag::OperatingMode; });
        test::CatProgram server_app(server_pair.b()), client_app(client_pair.b());

        std::atomic<bool> client_done{false};
        std::vector<std::string> server_wrong, client_wrong;
        int server_asked = 0;
        std::thread server_thread([&] {
            while (linked && (!client_done || server_asked < c.client_asks_n)) {
                const auto told = server_app.ask(c.server_asks(server_asked++));
                if (!told || *told != Bytes{0xFE, 0xFE, 0xE0, 0x94, c.server_told, 0xFD})
                    server_wrong.push_back(told ? ::testing::PrintToString(*told) : "nothing");
            }
        });
        for (int i = 0; linked && i < c.client_asks_n; ++i) {
            const auto told = client_app.ask(c.client_asks(i));
            if (!told || told->size() != 6 || (*told)[4] != c.client_told)
                client_wrong.push_back(told ? ::testing::PrintToString(*told) : "nothing");
        }
        client_done = true;
        server_thread.join();
        link.end();
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        ASSERT_TRUE(linked);
        EXPECT_TRUE(server_wrong.empty())
            << server_wrong.size() << " of " << server_asked << ", first " << server_wrong.front();
        EXPECT_TRUE(client_wrong.empty())
            << client_wrong.size() << " of " << c.client_asks_n << ", first " << client_wrong.front();
    }
}

// The server desk of the test below, in a process of its own so that it can
// be killed: it serves the radio named in the environment until then (a
// minute at most).
TEST(BridgeServerChild, DISABLED_ServesUntilKilled) {
    const char *radio = std::getenv("ORVALIS_TEST_BRIDGE_RADIO");
    const char *port = std::getenv("ORVALIS_TEST_BRIDGE_PORT");
    if (!radio || !port) GTEST_SKIP() << "started by the test below";
    auto stop = std::make_shared<std::atomic<bool>>(false);
    std::thread bound([stop] {
        std::this_thread::sleep_for(60s);
        *stop = true;
    });
    tcp_bridge_server({radio, std::nullopt, 115200, static_cast<uint16_t>(std::atoi(port)), ""}, stop,
                      std::make_shared<BridgeStatus>(), {});
    bound.join();
}

// A client keys the radio through a server desk, which is killed (kill -9):
// nothing of it releases the radio. Started again, the desk opens the
// radio's port with no client served and puts the radio in receive first,
// whose answer goes to nobody, not even to the client that is back at once.
TEST(BridgeServer, AClientsTransmitDoesNotOutliveAServerDeskKilledAndStartedAgain) {
    civsim::Simulator radio;
    ASSERT_TRUE(radio.start());
    const uint16_t port = test::free_port();
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    setenv("ORVALIS_TEST_BRIDGE_RADIO", radio.device_path().c_str(), 1);
    setenv("ORVALIS_TEST_BRIDGE_PORT", std::to_string(port).c_str(), 1);
    test::ChildProcess desk(
        {self, "--gtest_filter=BridgeServerChild.DISABLED_ServesUntilKilled", "--gtest_also_run_disabled_tests"});
    unsetenv("ORVALIS_TEST_BRIDGE_RADIO");
    unsetenv("ORVALIS_TEST_BRIDGE_PORT");
    ASSERT_TRUE(desk.started());
    const Bytes key{0xFE, 0xFE, 0x94, 0xE0, 0x1C, 0x00, 0x01, 0xFD};
    Socket client;
    ASSERT_TRUE(wait_until([&] {
        client = Socket::connect_to(port);
        return client.ok() && (client.send(key), wait_until([&] { return radio.state().tx; }, 500));
    })) << "keyed through the first desk";
    desk.kill_now();
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(radio.state().tx) << "a killed desk releases nothing";

    // The client's desk comes back as soon as the server listens again.
    RunningBridge again({radio.device_path(), std::nullopt, 115200, port, ""});
    ASSERT_TRUE(again.started);
    Socket back = Socket::connect_to(port);
    ASSERT_TRUE(back.ok());
    EXPECT_TRUE(wait_until([&] { return !radio.state().tx; }, 5000));
    ASSERT_TRUE(wait_until([&] { return again.status->client_connected.load(); }));
    back.send(kFromClient);
    EXPECT_EQ(back.read_for(3000, kFromRadio.size()), kFromRadio) << "its own answer, and no FB before it";
}

// The radio's port opens again (it was lost, or the device came back)
// while sides are served: the radio is put in receive, unless one of them
// keyed it through this bridge and has not asked for receive since.
TEST(BridgeServer, AtAPortOpeningTheRadioIsPutInReceiveUnlessASideServedKeyedIt) {
    const Bytes on{0xFE, 0xFE, 0x94, 0xE0, 0x1C, 0x00, 0x01, 0xFD}, off = transmit_off_frame(0x94);
    const Bytes read{0xFE, 0xFE, 0x94, 0xE0, 0x1C, 0x00, 0xFD};
    const struct {
        const char *what;
        bool client;                             // the client sends `before`, else the proxy's program
        std::vector<Bytes> before, while_closed; // the proxy's program sends `while_closed`
        bool receive;                            // transmit off at the opening
    } cases[] = {
        {"the client keyed", true, {on}, {}, false},
        {"the proxy's program keyed", false, {on}, {}, false},
        {"the client keyed and released", true, {on, off}, {}, true},
        {"the client only read", true, {read}, {}, true},
        {"the program keyed, and released while the port was closed", false, {on}, {off}, true},
        {"the program keyed only while the port was closed", false, {}, {on}, true},
    };
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedPorts ports;
        auto &[clock, radio, proxy, open] = ports;
        BridgeServer server({"radio", "proxy", 115200, 0, ""}, nullptr, open, &clock);
        ASSERT_TRUE(server.start());
        const auto turn_until = [&](auto done) { return test::wait_until([&] { return server.turn(), done(); }); };
        server.turn();
        ASSERT_EQ(radio.count_body({0x1C, 0x00, 0x00}), 1u) << "opened with no side served";
        Socket client = Socket::connect_to(server.bound_port());
        ASSERT_TRUE(turn_until([&] { return server.client_connected(); }));
        size_t sent = radio.written.size();
        for (const Bytes &f : c.before) {
            if (c.client)
                client.send(f);
            else
                proxy.to_read.push_back(f);
            ASSERT_TRUE(turn_until([&] { return radio.written.size() == sent + 1; }));
            ++sent;
        }
        const size_t offs = radio.count_body({0x1C, 0x00, 0x00});
        radio.read_error = "port retiré";
        server.turn();
        ASSERT_FALSE(server.radio_open());
        for (const Bytes &f : c.while_closed)
            proxy.to_read.push_back(f);
        ASSERT_TRUE(turn_until([&] { return proxy.to_read.empty(); }));
        clock.advance(2s);
        server.turn();
        ASSERT_TRUE(server.radio_open());
        EXPECT_EQ(radio.count_body({0x1C, 0x00, 0x00}), offs + (c.receive ? 1 : 0));
        server.shutdown();
    }
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
}

// The radio's port fails the very write of the transmit off that a client
// left owed: it is written once the port opens again, though another client
// is served by then, and the radio's answer to it goes to nobody.
TEST(BridgeServer, ATransmitOffThatFailedToGoOutIsOwedUntilThePortOpensAgain) {
    ScriptedPorts ports;
    auto &[clock, radio, proxy, open] = ports;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    BridgeServer server({"radio", std::nullopt, 115200, 0, ""}, nullptr, open, &clock);
    ASSERT_TRUE(server.start());
    const auto turn_until = [&](auto done) {
        return wait_until([&] {
            server.turn();
            return done();
        });
    };
    const Bytes off = transmit_off_frame(0x94);
    server.turn();
    ASSERT_TRUE(server.radio_open());
    ASSERT_EQ(radio.count_body({0x1C, 0x00, 0x00}), 1u) << "opened with no client served";
    auto first = std::make_unique<Socket>(Socket::connect_to(server.bound_port()));
    ASSERT_TRUE(turn_until([&] { return server.client_connected(); }));
    first->send(kFromProxy);
    ASSERT_TRUE(turn_until([&] { return radio.count_body({0x1C, 0x00, 0x01}) == 1; }));

    radio.fail_writes = true;
    first.reset();
    ASSERT_TRUE(turn_until([&] { return !server.client_connected(); }));
    EXPECT_FALSE(server.radio_open()) << "the write failed";
    Socket second = Socket::connect_to(server.bound_port());
    ASSERT_TRUE(turn_until([&] { return server.client_connected(); }));
    radio.fail_writes = false;
    clock.advance(2s);
    server.turn();
    ASSERT_TRUE(server.radio_open());
    EXPECT_EQ(radio.count_body({0x1C, 0x00, 0x00}), 2u) << "written at the opening again";
    EXPECT_EQ(radio.written.back().bytes, off);
    radio.to_read.push_back(kOk);
    server.turn();
    EXPECT_TRUE(second.read_for(300).empty()) << "its answer is nobody's";
    server.shutdown();
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
}

TEST(TcpClient, ConnectsToALateServerThenSendsQueuedCommands) {
    const uint16_t port = test::free_port();
    test::LiveLink link;
    link.cfg.port_name = "127.0.0.1";
    link.cfg.tcp_port = port;
    link.send(RadioCommand::make(RadioCommandKind::SetTuner, 1));
    link.start_client();
    std::this_thread::sleep_for(2000ms);
    Socket server = Socket::listen_on(port);
    ASSERT_TRUE(server.ok());
    Socket peer = server.accept_for(6000);
    ASSERT_TRUE(peer.ok()) << "next attempt within 1.5 s + 2 s";
    EXPECT_EQ(peer.read_for(3000, 8), (Bytes{0xFE, 0xFE, 0x94, 0xE0, 0x1C, 0x01, 0x01, 0xFD}));
}

TEST(TcpClient, ServerCloseEndsTheLinkWithOneStatus) {
    const uint16_t port = test::free_port();
    Socket server = Socket::listen_on(port);
    test::LiveLink link;
    link.cfg.port_name = "127.0.0.1";
    link.cfg.tcp_port = port;
    link.start_client();
    Socket peer = server.accept_for(5000);
    ASSERT_TRUE(peer.ok());
    peer.reset();
    ASSERT_TRUE(link.wait_event([](auto &e) { return e.tag == RadioEventTag::Status; }));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(link.count(RadioEventTag::Status), 1u);
    EXPECT_EQ(link.events.back().text,
              "Liaison serveur perdue. Liaison perdue (127.0.0.1:" + std::to_string(port) + ") : connexion fermée");
}

// While the server cannot be reached the desk is told why, once for each
// reason, and the link goes on trying; a stop then ends it without a Status.
TEST(TcpClient, StopWhileUnreachableEndsSilently) {
    test::LiveLink link;
    link.cfg.port_name = "127.0.0.1";
    const uint16_t port = test::free_port();
    link.cfg.tcp_port = port;
    testing::internal::CaptureStderr();
    link.start_client();
    std::this_thread::sleep_for(3500ms); // two tries at least
    const auto t0 = std::chrono::steady_clock::now();
    link.end();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 3600ms);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string why = "Serveur 127.0.0.1:" + std::to_string(port) + " : connexion refusée";
    EXPECT_EQ(link.pump(), std::vector{RadioEvent::make_port_error(why)});
    EXPECT_EQ(err, "⚠️ [Client] " + why + "\n");
}

TEST(TcpClient, BadAddressEndsWithAReason) {
    const char *bad[] = {"radio.example", "::1", "300.1.1.1"};
    for (const char *addr : bad) {
        SCOPED_TRACE(addr);
        test::LiveLink link;
        link.cfg.port_name = addr;
        link.cfg.tcp_port = 7300;
        link.start_client();
        ASSERT_TRUE(link.wait_event([](auto &e) { return e.tag == RadioEventTag::Status; }, 3000));
        EXPECT_EQ(link.events[0].text.rfind("Liaison serveur perdue.", 0), 0u);
        EXPECT_NE(link.events[0].text.find(addr), std::string::npos);
    }
}

TEST(LocalAddress, FirstUpIpv4OrLoopback) {
    const std::string &ip = local_ip_address();
    in_addr a{};
    EXPECT_EQ(inet_pton(AF_INET, ip.c_str(), &a), 1) << ip;
    EXPECT_EQ(&ip, &local_ip_address()) << "computed once";
}

} // namespace
} // namespace orvalis
