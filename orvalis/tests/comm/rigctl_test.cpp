// Hamlib's IC-7300 model on the far end of a proxy port pair, the link
// connected to the simulated radio.
#include "civsim/civsim.hpp"
#include "live_link.hpp"
#include "platform/sys.hpp"

#include <gtest/gtest.h>

namespace orvalis {
namespace {

using namespace std::chrono_literals;
using test::wait_until;

struct RigctlThroughProxy : testing::Test {
    civsim::Simulator radio;
    test::PtyNullModem pair;
    test::LiveLink link;

    void SetUp() override {
        auto found = plat::run_process({"sh", "-c", "command -v rigctl"});
        ASSERT_TRUE(found.ok() && found.value().exit_code == 0)
            << "rigctl is missing: scripts/setup.sh installs libhamlib-utils";
        ASSERT_TRUE(radio.start());
        ASSERT_TRUE(pair.ok());
        radio.update_state([](civsim::RadioState &s) {
            s.freq_a = 14'230'000;
            s.mode_a = 0; // LSB
            s.filter_a = 2;
        });
        link.cfg.port_name = radio.device_path();
        link.cfg.proxy_ports = pair.a();
        link.start_serial();
        ASSERT_TRUE(link.wait_event([](auto &e) { return test::is_frequency(e, 14'230'000); }));
        ASSERT_TRUE(link.wait_event([](auto &e) { return e.tag == RadioEventTag::OperatingMode && e.mode == 0; }));
    }

    // One rigctl command; its standard output.
    std::string rigctl(std::vector<std::string> args) {
        std::vector<std::string> argv{"timeout", "60", "rigctl", "-m", "3073", "-r", pair.b(), "-s", "115200"};
        argv.insert(argv.end(), args.begin(), args.end());
        auto r = plat::run_process(argv);
        EXPECT_TRUE(r.ok());
        if (!r.ok()) return {};
        EXPECT_EQ(r.value().exit_code, 0) << r.value().out;
        return r.value().out;
    }
};

TEST_F(RigctlThroughProxy, ReadsAndSetsFrequencyModeAndTransmit) {
    EXPECT_EQ(rigctl({"f"}), "14230000\n");
    const std::string mode = rigctl({"m"});
    EXPECT_EQ(mode.substr(0, mode.find('\n')), "LSB") << mode;

    rigctl({"F", "7100000"});
    EXPECT_TRUE(wait_until([&] { return radio.state().freq_a == 7'100'000; }));

    rigctl({"T", "1"});
    EXPECT_TRUE(wait_until([&] { return radio.state().tx; }));
    rigctl({"T", "0"});
    EXPECT_TRUE(wait_until([&] { return !radio.state().tx; }));
}

} // namespace
} // namespace orvalis
