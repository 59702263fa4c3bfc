// Hamlib's IC-7300 model talking to the simulated radio directly.
#include "civsim/civsim.hpp"
#include "platform/sys.hpp"

#include <gtest/gtest.h>

namespace {

using civsim::RadioState;

// Each test gets a new fixture, and with it a new simulator in its default state; rigctl opens
// that simulator's device as an outside process.
struct Rigctl : testing::Test {
    civsim::Simulator radio;

    void SetUp() override {
        // command -v is a shell builtin, so it runs through sh. A failed assertion here keeps the
        // test body from running.
        auto found = plat::run_process({"sh", "-c", "command -v rigctl"});
        ASSERT_TRUE(found.ok() && found.value().exit_code == 0)
            << "rigctl is missing: scripts/setup.sh installs libhamlib-utils";
        ASSERT_TRUE(radio.start());
    }

    // One rigctl run of one or more commands; its standard output.
    std::string rigctl(std::vector<std::string> args) {
        // timeout ends a hung rigctl after 60 s with a non-zero exit code, which the check below
        // reports as a failure. The commands follow the options.
        std::vector<std::string> argv{"timeout",           "60", "rigctl", "-m", "3073", "-r",
                                      radio.device_path(), "-s", "115200"};
        argv.insert(argv.end(), args.begin(), args.end());
        auto r = plat::run_process(argv);
        EXPECT_TRUE(r.ok());
        if (!r.ok()) return {};
        EXPECT_EQ(r.value().exit_code, 0) << r.value().out;
        return r.value().out;
    }
};

TEST_F(Rigctl, SetsAndReadsFrequencyAndMode) {
    radio.update_state([](RadioState &s) {
        s.freq_a = 14'230'000;
        s.mode_a = 0x00; // LSB
        s.filter_a = 2;
    });
    EXPECT_EQ(rigctl({"f"}), "14230000\n");
    const std::string mode = rigctl({"m"});
    // The passband width follows on a second line, so just the first line is compared.
    EXPECT_EQ(mode.substr(0, mode.find('\n')), "LSB") << mode;

    rigctl({"F", "7100000"});
    EXPECT_EQ(radio.state().freq_a, 7'100'000u);
    EXPECT_EQ(rigctl({"f"}), "7100000\n");

    struct ModeCase {
        std::string name;
        uint8_t code;
        bool data;
    };
    // PKTUSB and USB share code 0x01 and differ in the data flag alone; AM right after PKTUSB
    // shows that the flag is cleared again.
    for (const ModeCase &c : {ModeCase{"CW", 0x03, false}, ModeCase{"PKTUSB", 0x01, true}, ModeCase{"AM", 0x02, false},
                              ModeCase{"USB", 0x01, false}}) {
        rigctl({"M", c.name, "0"});
        const RadioState s = radio.state();
        EXPECT_EQ(s.mode_a, c.code) << c.name;
        EXPECT_EQ(s.data_a, c.data) << c.name;
        const std::string got = rigctl({"m"});
        EXPECT_EQ(got.substr(0, got.find('\n')), c.name) << got;
    }
    EXPECT_EQ(radio.state().freq_a, 7'100'000u);
}

// Hamlib reads and sets the split VFO through 25 01 without leaving VFO A.
TEST_F(Rigctl, SplitFrequencyOnTheUnselectedVfo) {
    EXPECT_EQ(rigctl({"S", "1", "VFOB", "I", "10136000", "i"}), "10136000\n");
    const RadioState s = radio.state();
    EXPECT_TRUE(s.split);
    EXPECT_FALSE(s.vfo_b);
    EXPECT_EQ(s.freq_b, 10'136'000u);
    EXPECT_EQ(s.freq_a, 14'074'000u);
}

} // namespace
