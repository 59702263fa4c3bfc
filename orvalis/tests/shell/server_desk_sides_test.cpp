// Raw sides on a Server desk's bridge: TCP clients and CAT programs on its
// proxy port that write what they like, against the simulated radio or a
// bare line on which the test sees every byte the radio would get.
#include "../comm/socat_pair.hpp"
#include "comm/command_table.hpp"
#include "comm/frames.hpp"
#include "comm/link.hpp"
#include "comm_network/bridge_notice.hpp"
#include "comm_network/transmit_watch.hpp"
#include "two_desks_fixture.hpp"

#include <cstdlib>
#include <filesystem>
#include <random>

namespace orvalis::test {
namespace {

const Bytes kFreqRead{0xFE, 0xFE, 0x94, 0xE0, 0x03, 0xFD};
const Bytes kFreq{0xFE, 0xFE, 0xE0, 0x94, 0x03, 0x00, 0x40, 0x07, 0x14, 0x00, 0xFD};
const Bytes kModeRead{0xFE, 0xFE, 0x94, 0xE0, 0x04, 0xFD};
const Bytes kMode{0xFE, 0xFE, 0xE0, 0x94, 0x04, 0x01, 0x01, 0xFD};
const Bytes kOk{0xFE, 0xFE, 0xE0, 0x94, 0xFB, 0xFD};
const Bytes kKey{0xFE, 0xFE, 0x94, 0xE0, 0x1C, 0x00, 0x01, 0xFD};

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes &p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The frames in `bytes` addressed to controller E0: verdicts and data, no
// reports to every controller nor echoes.
std::vector<Bytes> to_controller(Bytes bytes) {
    std::vector<Bytes> out;
    extract_frames(bytes, [&](std::span<const uint8_t> f) {
        if (f.size() >= 5 && f[2] == 0xE0) out.emplace_back(f.begin(), f.end());
    });
    return out;
}

// What `read` gives until `want` is among it, within `ms`.
template <class Peer> Bytes read_until_holds(const Peer &peer, const Bytes &want, int ms = 5000) {
    Bytes got;
    wait_until(
        [&] {
            const Bytes b = peer.read_for(20);
            got.insert(got.end(), b.begin(), b.end());
            return holds(got, want);
        },
        ms);
    return got;
}

class ServerDeskSides : public TwoDesks {
protected:
    // The server desk serves `radio_port`, and its proxy port on `pair` when given.
    void serve(const std::string &radio_port, const SocatPair *pair = nullptr) {
        server.link.port_name = radio_port;
        if (pair) server.link.proxy_port_name = pair->a();
        connect(server, server_shell);
    }
    // Until the desk's bridge has opened the simulated radio's port, which
    // it does after its proxy ports: the receive it writes at the opening.
    ::testing::AssertionResult radio_port_opened() {
        if (wait_until([&] { return radio_received(transmit_off_frame(0x94)) > 0; }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the radio's port did not open";
    }
    bool client_served() { return server_shell.bridge_status && server_shell.bridge_status->client_connected; }
    // A raw client, once the bridge serves it.
    Socket served_client() {
        Socket s;
        wait_until([&] {
            s = Socket::connect_to(port);
            return s.ok() && wait_until([&] { return client_served(); }, 500);
        });
        return s;
    }
    // The desk serves the simulated radio and its proxy port; the CAT program
    // on the port's far end and a client it serves are then at hand.
    void serve_a_program_and_a_client() {
        ASSERT_TRUE(pair.make());
        serve(sim.device_path(), &pair);
        ASSERT_TRUE(radio_port_opened());
        peer = std::make_unique<PairPeer>(pair.b());
        ASSERT_TRUE(peer->ok());
        client = served_client();
        ASSERT_TRUE(client.ok());
    }
    size_t radio_received(const Bytes &frame) {
        size_t n = 0;
        for (const auto &f : sim.received())
            n += f.bytes == frame;
        return n;
    }

    SocatPair pair{"server", "app"};
    std::unique_ptr<PairPeer> peer; // the CAT program on the proxy port
    Socket client;
};

// A frame a side addresses to a controller, to every controller, to another
// radio, or that claims to come from the radio itself, never reaches the
// radio and settles nothing: the radio's FB to the other side's set goes to
// that side, and none to the side that wrote the stray frames.
TEST_F(ServerDeskSides, AFrameASideAddressesToAnyoneButTheRadioReachesNobody) {
    serve_a_program_and_a_client();
    const PairPeer &program = *peer;
    const std::vector<Bytes> strays = {
        kOk,                                                                // the radio's FB to a controller
        {0xFE, 0xFE, 0xE0, 0x94, 0x03, 0x00, 0x40, 0x07, 0x14, 0x00, 0xFD}, // its frequency, to a controller
        {0xFE, 0xFE, 0x00, 0xE0, 0x03, 0xFD},                               // to every controller
        {0xFE, 0xFE, 0x98, 0xE0, 0x03, 0xFD},                               // to another radio
        {0xFE, 0xFE, 0x94, 0x94, 0x03, 0xFD},                               // from the radio itself
        {0xFE, 0xFE, 0x94, 0x00, 0x03, 0xFD},                               // from every controller
        {0xFE, 0xFE, 0x94, 0xE0, 0xFD},                                     // no command
    };
    const Bytes all_strays = [&] {
        Bytes b;
        for (const Bytes &s : strays)
            b.insert(b.end(), s.begin(), s.end());
        return b;
    }();
    uint32_t hz = 7'100'000;
    for (const bool client_strays : {true, false}) {
        SCOPED_TRACE(client_strays ? "the client writes the stray frames" : "the CAT program writes them");
        client.read_for(100);
        program.read_for(100);
        if (client_strays)
            client.send(all_strays);
        else
            ASSERT_EQ(program.send(all_strays), all_strays.size());
        std::this_thread::sleep_for(100ms); // taken in before the set that follows
        hz += 1'000;
        const Bytes set = build_civ_frame(0x94, 0x05, std::nullopt, freq_to_bcd(hz));
        Bytes setter_got;
        if (client_strays) {
            ASSERT_EQ(program.send(set), set.size());
            setter_got = read_until_holds(program, kOk);
        } else {
            client.send(set);
            setter_got = read_until_holds(client, kOk);
        }
        EXPECT_EQ(to_controller(setter_got), std::vector<Bytes>{kOk}) << "the setter gets the radio's FB";
        EXPECT_EQ(sim.state().freq_a, hz);
        const Bytes stray_got = client_strays ? client.read_for(300) : program.read_for(300);
        EXPECT_TRUE(to_controller(stray_got).empty()) << ::testing::PrintToString(stray_got);
    }
    for (const Bytes &s : strays)
        EXPECT_EQ(radio_received(s), 0u) << ::testing::PrintToString(s);
}

// On a bare line: of 256 KB of noise with frames among it, only the frames
// reach the radio; a 10,000-byte piece with no end before its last byte
// reaches it in no part, and a CAT program's frame sent in the middle of it
// reaches it whole; the dropped piece is told. A flood of small frames from
// two sides at once reaches it whole, frame by frame.
TEST_F(ServerDeskSides, OnlyWholeFramesReachTheRadioOneSidesAtATime) {
    Pty radio;
    ASSERT_TRUE(radio.ok());
    ASSERT_TRUE(pair.make());
    testing::internal::CaptureStderr();
    serve(radio.path(), &pair);
    const Bytes off = transmit_off_frame(0x94);
    ASSERT_EQ(radio.read_for(5000, off.size()), off) << "in receive at the port's opening";
    PairPeer program(pair.b());
    ASSERT_TRUE(program.ok());
    client = served_client();
    ASSERT_TRUE(client.ok());

    // Noise with no FE in it, so that it holds no frame of its own.
    std::mt19937 rng(58);
    Bytes noisy, frames;
    for (uint8_t i = 0; i < 32; ++i) {
        for (int k = 0; k < 8 * 1024; ++k) {
            const auto b = static_cast<uint8_t>(rng());
            noisy.push_back(b == 0xFE ? 0x13 : b);
        }
        const uint8_t level[2] = {0x00, i};
        const Bytes f = build_civ_frame(0x94, 0x14, 0x01, level);
        noisy.insert(noisy.end(), f.begin(), f.end());
        frames.insert(frames.end(), f.begin(), f.end());
    }
    client.send(noisy);
    EXPECT_EQ(radio.read_for(10000, frames.size()), frames);
    EXPECT_TRUE(radio.read_for(300).empty()) << "nothing of the noise";

    Bytes piece{0xFE, 0xFE, 0x94, 0xE0, 0x05};
    piece.resize(9'999, 0x00);
    piece.push_back(0xFD);
    client.send(Bytes(piece.begin(), piece.begin() + 5'000));
    std::this_thread::sleep_for(50ms);
    ASSERT_EQ(program.send(kModeRead), kModeRead.size());
    std::this_thread::sleep_for(50ms);
    client.send(Bytes(piece.begin() + 5'000, piece.end()));
    client.send(kFreqRead);
    const Bytes got = radio.read_for(5000, kModeRead.size() + kFreqRead.size());
    EXPECT_TRUE(got == cat({kModeRead, kFreqRead}) || got == cat({kFreqRead, kModeRead}))
        << ::testing::PrintToString(got);
    EXPECT_TRUE(radio.read_for(300).empty()) << "nothing of the long piece";
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(
        err.find(
            "⚠️ [Pont TCP-Série] Client réseau : morceau de plus de 1024 octets sans fin de trame écarté.\n"),
        std::string::npos)
        << err;

    const size_t client_n = 100'000, program_n = 10'000;
    std::thread client_flood([&] {
        Bytes b;
        for (size_t i = 0; i < client_n; ++i)
            b.insert(b.end(), kFreqRead.begin(), kFreqRead.end());
        client.send(b);
    });
    std::thread program_flood([&] {
        for (size_t i = 0; i < program_n; ++i)
            program.send(kModeRead);
    });
    Bytes flood;
    const size_t total = client_n * kFreqRead.size() + program_n * kModeRead.size();
    wait_until(
        [&] {
            const Bytes b = radio.read_for(50, total - flood.size());
            flood.insert(flood.end(), b.begin(), b.end());
            return flood.size() >= total;
        },
        60000);
    client_flood.join();
    program_flood.join();
    size_t reads = 0, mode_reads = 0, other = 0;
    Bytes rest = flood;
    extract_frames(rest, [&](std::span<const uint8_t> f) {
        const Bytes b(f.begin(), f.end());
        reads += b == kFreqRead;
        mode_reads += b == kModeRead;
        other += b != kFreqRead && b != kModeRead;
    });
    EXPECT_EQ(flood.size(), total);
    EXPECT_EQ(reads, client_n);
    EXPECT_EQ(mode_reads, program_n);
    EXPECT_EQ(other, 0u);
}

// A radio that is off wakes on the desk's wake-up written through the
// bridge: its run of FE goes with the power-on frame, in one piece or read
// apart from it, and the noise before it does not.
TEST_F(ServerDeskSides, ADesksWakeUpThroughTheBridgeWakesTheRadio) {
    serve(sim.device_path());
    ASSERT_TRUE(radio_port_opened());
    client = served_client();
    ASSERT_TRUE(client.ok());
    const Bytes wake = wake_sequence(0x94);
    const Bytes preamble = wake_preamble();
    const Bytes on(wake.begin() + static_cast<std::ptrdiff_t>(preamble.size()), wake.end());
    const struct {
        const char *what;
        std::vector<Bytes> pieces;
    } cases[] = {
        {"in one piece", {wake}},
        {"after noise", {cat({{0x00, 0x13, 0xFD, 0xFE, 0x27}, wake})}},
        {"its preamble read apart from its frame", {preamble, on}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        sim.set_silent(true);
        sim.clear_received();
        for (const Bytes &p : c.pieces) {
            client.send(p);
            std::this_thread::sleep_for(30ms);
        }
        EXPECT_TRUE(holds(read_until_holds(client, kOk), kOk)) << "the radio that woke takes the power-on";
        EXPECT_TRUE(sim.state().powered);
        const auto got = sim.received();
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.front().bytes, on);
        EXPECT_GE(got.front().fe_count, 150u);
    }
}

// A client that closes and connects again at once is served each time,
// never told that another client is served.
TEST_F(ServerDeskSides, AClientThatClosesAndComesBackAtOnceIsServed) {
    serve(sim.device_path());
    ASSERT_TRUE(radio_port_opened());
    for (int i = 0; i < 30; ++i) {
        Socket c = Socket::connect_to(port);
        ASSERT_TRUE(c.ok());
        c.send(kFreqRead);
        const Bytes got = read_until_holds(c, kFreq);
        ASSERT_TRUE(holds(got, kFreq)) << "connection " << i << " got " << std::string(got.begin(), got.end());
    }
}

// A client asks, goes before the radio answers and comes back at once: it
// is a new side, which never gets the answer the one before was owed.
TEST_F(ServerDeskSides, AClientThatComesBackGetsNoAnswerOwedToItsLastConnection) {
    serve(sim.device_path());
    ASSERT_TRUE(radio_port_opened());
    sim.set_reply_delay_ms(800);
    {
        Socket first = served_client();
        ASSERT_TRUE(first.ok());
        first.send(kFreqRead);
    }
    Socket back = Socket::connect_to(port);
    ASSERT_TRUE(back.ok());
    back.send(kModeRead);
    const Bytes got = read_until_holds(back, kMode);
    EXPECT_EQ(to_controller(got), std::vector<Bytes>{kMode}) << "its own answer, and the frequency before it";
    EXPECT_EQ(radio_received(kFreqRead), 1u);
}

// A radio that echoes what it receives: two sides send the same request at
// once, and each gets its own echo, then its answer.
TEST_F(ServerDeskSides, EachEchoOfOneRequestFromTwoSidesGoesToItsSender) {
    serve_a_program_and_a_client();
    const PairPeer &program = *peer;
    sim.set_echo(true);
    sim.set_reply_delay_ms(300);
    const auto frames_of = [](Bytes b) {
        std::vector<Bytes> out;
        extract_frames(b, [&](std::span<const uint8_t> f) {
            if (f.size() >= 5 && f[2] != 0x00) out.emplace_back(f.begin(), f.end());
        });
        return out;
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("round " + std::to_string(i));
        client.send(kFreqRead);
        ASSERT_EQ(program.send(kFreqRead), kFreqRead.size());
        const std::vector<Bytes> echo_then_answer{kFreqRead, kFreq};
        EXPECT_EQ(frames_of(read_until_holds(client, kFreq)), echo_then_answer);
        EXPECT_EQ(frames_of(read_until_holds(program, kFreq)), echo_then_answer);
    }
}

// The server desk of the test below, in a process of its own so that it can
// be killed: it serves the radio named in the environment until then (a
// minute at most).
TEST(ServerDeskChild, DISABLED_ServesUntilKilled) {
    const char *radio = std::getenv("ORVALIS_TEST_DESK_RADIO");
    const char *tcp = std::getenv("ORVALIS_TEST_DESK_PORT");
    if (!radio || !tcp) GTEST_SKIP() << "started by the test below";
    TempCwd cwd;
    App desk;
    desk.link.connection_mode = ConnectionMode::Server;
    desk.link.port_name = radio;
    desk.link.network_server_port = static_cast<uint16_t>(std::atoi(tcp));
    ShellState shell;
    ASSERT_TRUE(connect_radio(desk, {}, shell.bridge_status));
    std::this_thread::sleep_for(60s);
}

// A client keys the radio through a Server desk, which is killed (kill -9).
// The desk is started again while the radio's port is missing (unplugged,
// or the device not back yet); a client that only reads is served; then the
// port appears: the desk opens it and puts the radio in receive, for no side
// served keyed it through this bridge. The reader's next answer is its own.
TEST_F(ServerDeskSides, ARadioKeyedThroughAKilledDeskIsReleasedWhenThePortAppearsWithAReaderServed) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    setenv("ORVALIS_TEST_DESK_RADIO", sim.device_path().c_str(), 1);
    setenv("ORVALIS_TEST_DESK_PORT", std::to_string(port).c_str(), 1);
    ChildProcess first(
        {self, "--gtest_filter=ServerDeskChild.DISABLED_ServesUntilKilled", "--gtest_also_run_disabled_tests"});
    unsetenv("ORVALIS_TEST_DESK_RADIO");
    unsetenv("ORVALIS_TEST_DESK_PORT");
    ASSERT_TRUE(first.started());
    {
        Socket keyer;
        ASSERT_TRUE(wait_until(
            [&] {
                keyer = Socket::connect_to(port);
                return keyer.ok() && (keyer.send(kKey), wait_until([&] { return sim.state().tx; }, 500));
            },
            20000))
            << "keyed through the first desk";
        first.kill_now();
    }
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(sim.state().tx) << "a killed desk releases nothing";
    const size_t offs_before = radio_received(transmit_off_frame(0x94));

    const std::filesystem::path device = cwd.path() / "ttyUSB0";
    serve(device.string());
    ASSERT_TRUE(wait_until([&] { return !read_bridge_status(*server_shell.bridge_status).radio_error.empty(); }))
        << "the port is missing";
    Socket reader = served_client();
    ASSERT_TRUE(reader.ok());
    reader.send(kFreqRead); // nowhere to go yet
    std::this_thread::sleep_for(200ms);
    std::filesystem::create_symlink(sim.device_path(), device);
    EXPECT_TRUE(wait_until([&] { return !sim.state().tx; }, 10000)) << "in receive once the port opened";
    EXPECT_EQ(radio_received(transmit_off_frame(0x94)), offs_before + 1);
    EXPECT_EQ(radio_received(kFreqRead), 0u) << "what the reader asked before the port opened went nowhere";
    reader.send(kFreqRead);
    EXPECT_EQ(to_controller(read_until_holds(reader, kFreq)), std::vector<Bytes>{kFreq})
        << "its own answer, and not the FB of the receive before it";
}

} // namespace
} // namespace orvalis::test
