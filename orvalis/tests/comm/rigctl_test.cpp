// Hamlib's IC-7300 model, alone or behind its daemon, on the far end of a
// socat port pair whose other end is a proxy port of the link, the link
// connected to the simulated radio.
#include "child_process.hpp"
#include "civsim/civsim.hpp"
#include "live_link.hpp"
#include "net_helpers.hpp"
#include "platform/sys.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>

namespace orvalis {
namespace {

using namespace std::chrono_literals;
using test::wait_until;
namespace fs = std::filesystem;

bool on_path(const std::string &program) {
    auto r = plat::run_process({"sh", "-c", "command -v \"$0\"", program});
    return r.ok() && r.value().exit_code == 0;
}

enum class Peer { Rigctl, Rigctld };

struct RigctlThroughProxy : testing::TestWithParam<Peer> {
    fs::path dir;
    std::unique_ptr<test::ChildProcess> socat;
    std::unique_ptr<test::ChildProcess> daemon;
    uint16_t daemon_port = 0;
    civsim::Simulator radio;
    test::LiveLink link;

    std::string desk_end() const { return (dir / "desk").string(); }
    std::string peer_end() const { return (dir / "peer").string(); }

    void SetUp() override {
        if (!on_path("rigctl")) GTEST_SKIP() << "rigctl is missing: scripts/setup.sh installs libhamlib-utils";
        ASSERT_TRUE(on_path("socat")) << "socat is missing: scripts/setup.sh installs it";
        std::string tmpl = (fs::temp_directory_path() / "orvalis-rigctl-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        socat = std::make_unique<test::ChildProcess>(std::vector<std::string>{
            "socat", "pty,raw,echo=0,link=" + desk_end(), "pty,raw,echo=0,link=" + peer_end()});
        ASSERT_TRUE(socat->started());
        ASSERT_TRUE(wait_until([&] { return fs::exists(desk_end()) && fs::exists(peer_end()); }));

        ASSERT_TRUE(radio.start());
        radio.update_state([](civsim::RadioState &s) {
            s.freq_a = 14'230'000;
            s.mode_a = 0; // LSB
            s.filter_a = 2;
            s.levels[0x01] = 100; // AF gain
            s.levels[0x0A] = 128; // RF power
            s.meters[0x02] = 120; // S9
        });
        link.cfg.port_name = radio.device_path();
        link.cfg.proxy_ports = desk_end();
        link.start_serial();
        // The proxy answers from what the link reported.
        ASSERT_TRUE(link.wait_event([](auto &e) { return test::is_frequency(e, 14'230'000); }));
        ASSERT_TRUE(link.wait_event([](auto &e) { return e.tag == RadioEventTag::OperatingMode && e.mode == 0; }));
        for (auto tag : {RadioEventTag::Split, RadioEventTag::AfGain, RadioEventTag::RfPower, RadioEventTag::Transmit})
            ASSERT_TRUE(link.wait_event([tag](auto &e) { return e.tag == tag; })) << static_cast<int>(tag);
        ASSERT_TRUE(link.wait_event([](auto &e) { return e.tag == RadioEventTag::Meter && e.meter == 0x02; }));

        if (GetParam() == Peer::Rigctld) {
            daemon_port = test::free_port();
            daemon = std::make_unique<test::ChildProcess>(
                std::vector<std::string>{"rigctld", "-m", "3073", "-r", peer_end(), "-s", "115200", "-T", "127.0.0.1",
                                         "-t", std::to_string(daemon_port)});
            ASSERT_TRUE(daemon->started());
            ASSERT_TRUE(wait_until([&] { return test::Socket::connect_to(daemon_port).ok() || daemon->exited(); }));
            ASSERT_FALSE(daemon->exited()) << "rigctld ended";
        }
    }

    void TearDown() override {
        link.end();
        daemon.reset();
        socat.reset();
        if (!dir.empty()) fs::remove_all(dir);
    }

    // One rigctl command, as the peer of this test runs it; what it printed
    // (errors included: rigctl reports them there but still ends with 0).
    std::string rigctl(std::vector<std::string> args) {
        std::vector<std::string> argv{"sh", "-c", "exec \"$@\" 2>&1", "rigctl", "timeout", "60", "rigctl"};
        if (GetParam() == Peer::Rigctl) {
            argv.insert(argv.end(), {"-m", "3073", "-r", peer_end(), "-s", "115200"});
        } else {
            argv.insert(argv.end(), {"-m", "2", "-r", "127.0.0.1:" + std::to_string(daemon_port)});
        }
        argv.insert(argv.end(), args.begin(), args.end());
        auto r = plat::run_process(argv);
        EXPECT_TRUE(r.ok());
        if (!r.ok()) return {};
        EXPECT_EQ(r.value().exit_code, 0) << r.value().out;
        return r.value().out;
    }
};

// The lines rigctl printed.
std::vector<std::string> lines(const std::string &out) {
    std::vector<std::string> v;
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        v.push_back(out.substr(start, end - start));
        start = end + 1;
    }
    return v;
}

// A level as rigctl prints it (0 to 1), against the radio's 0-255 value.
void expect_level(const std::string &out, int radio_value) {
    char *end = nullptr;
    const double v = std::strtod(out.c_str(), &end);
    ASSERT_NE(end, out.c_str()) << out;
    EXPECT_NEAR(v * 255, radio_value, 1.0) << out;
}

TEST_P(RigctlThroughProxy, ReadsWhatTheRadioHolds) {
    EXPECT_EQ(rigctl({"f"}), "14230000\n");
    EXPECT_EQ(lines(rigctl({"m"})), (std::vector<std::string>{"LSB", "2400"}));
    EXPECT_EQ(rigctl({"t"}), "0\n");
    expect_level(rigctl({"l", "AF"}), 100);
    expect_level(rigctl({"l", "RFPOWER"}), 128);
    EXPECT_EQ(rigctl({"l", "STRENGTH"}), "0\n") << "S9 is 0 dB";
    EXPECT_EQ(lines(rigctl({"s"})), (std::vector<std::string>{"0", "VFOA"}));
}

// Each set is read back by the next command, before the link has reported it,
// and reaches the radio; the desk's link then reports what the peer set.
TEST_P(RigctlThroughProxy, SetsReachTheRadioAndReadBack) {
    using State = civsim::RadioState;
    const struct {
        std::vector<std::string> set;
        std::vector<std::string> read;
        std::vector<std::string> printed;
        std::function<bool(const State &)> radio_has;
    } steps[] = {
        {{"F", "14070000"}, {"f"}, {"14070000"}, [](const State &s) { return s.freq_a == 14'070'000; }},
        {{"M", "USB", "2400"}, {"m"}, {"USB", "2400"}, [](const State &s) { return s.mode_a == 1 && !s.data_a; }},
        {{"M", "LSB", "2400"}, {"m"}, {"LSB", "2400"}, [](const State &s) { return s.mode_a == 0 && !s.data_a; }},
        {{"M", "CW", "500"}, {"m"}, {"CW", "500"}, [](const State &s) { return s.mode_a == 3; }},
        {{"T", "1"}, {"t"}, {"1"}, [](const State &s) { return s.tx; }},
        {{"T", "0"}, {"t"}, {"0"}, [](const State &s) { return !s.tx; }},
        {{"L", "AF", "0.5"},
         {"l", "AF"},
         {"0.498039"},
         [](const State &s) { return s.levels.count(0x01) && s.levels.at(0x01) == 127; }},
        {{"M", "PKTUSB", "2400"}, {"m"}, {"PKTUSB", "2400"}, [](const State &s) { return s.mode_a == 1 && s.data_a; }},
    };
    for (const auto &st : steps) {
        SCOPED_TRACE(testing::PrintToString(st.set));
        EXPECT_EQ(rigctl(st.set), "");
        EXPECT_EQ(lines(rigctl(st.read)), st.printed);
        EXPECT_TRUE(wait_until([&] { return st.radio_has(radio.state()); }));
    }
    EXPECT_TRUE(link.wait_event([](auto &e) { return test::is_frequency(e, 14'070'000); }, 60'000));
    EXPECT_TRUE(link.wait_event([](auto &e) { return e.tag == RadioEventTag::OperatingMode && e.mode == 1 && e.data; },
                                60'000));
    EXPECT_TRUE(link.wait_event([](auto &e) { return e.tag == RadioEventTag::AfGain && e.value == 127; }, 60'000));
}

INSTANTIATE_TEST_SUITE_P(Hamlib, RigctlThroughProxy, testing::Values(Peer::Rigctl, Peer::Rigctld),
                         [](const auto &info) { return info.param == Peer::Rigctl ? "rigctl" : "rigctld"; });

} // namespace
} // namespace orvalis
