// Hamlib's IC-7300 model, alone or behind its daemon, on the far end of a
// socat port pair whose other end is a proxy port of the link, the link
// connected to the simulated radio.
#include "civsim/civsim.hpp"
#include "hamlib_peer.hpp"
#include "live_link.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace orvalis {
namespace {

using namespace std::chrono_literals;
using test::wait_until;

// Brings up the whole chain for each test: port pair, simulated radio, link, then the Hamlib peer.
// `link` is declared last and so is destroyed first, while the radio and the ports it uses still
// exist.
struct RigctlThroughProxy : testing::TestWithParam<test::HamlibVia> {
    test::HamlibPeer peer{GetParam()};
    civsim::Simulator radio;
    test::LiveLink link;

    // The order matters: the pair must exist before its desk end is configured, and the radio gets
    // its values before the link starts, so that the first readings already show them. A failed
    // ASSERT or a skip in here keeps the test body from running.
    void SetUp() override {
        if (!test::HamlibPeer::installed())
            GTEST_SKIP() << "rigctl is missing: scripts/setup.sh installs libhamlib-utils";
        ASSERT_TRUE(peer.make_pair());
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
        link.cfg.proxy_ports = peer.desk_end();
        link.start_serial();
        // As the desk at the connect: each VFO selected and read, A last, so
        // that the radio has told of both.
        ASSERT_TRUE(link.wait_event([](auto &e) { return e.tag == RadioEventTag::Frequency; }));
        // Looks just at events from index `from` on, so that an older reading cannot satisfy a
        // wait. It keeps an index and not an iterator, because pump() may add events and move the
        // storage.
        const auto since = [&](size_t from, auto pred) {
            return wait_until([&] {
                link.pump();
                return std::any_of(link.events.begin() + static_cast<std::ptrdiff_t>(from), link.events.end(), pred);
            });
        };
        // Selecting A last leaves it as the active VFO, the one whose values the tests set and
        // compare.
        for (const uint8_t vfo : {1, 0}) {
            // Taken before the command is sent, so that a quick answer cannot slip in ahead of the
            // mark.
            const size_t from = link.pump().size();
            link.send(RadioCommand::make(RadioCommandKind::SelectVfo, vfo));
            ASSERT_TRUE(since(from, [](auto &e) { return e.tag == RadioEventTag::Answered && e.flag; }));
            // A second mark after the selection: a frequency or mode that came in earlier may
            // belong to the other VFO.
            const size_t selected = link.pump().size();
            link.send(RadioCommand::read_item(static_cast<uint8_t>(RadioEventTag::Frequency)));
            link.send(RadioCommand::read_item(static_cast<uint8_t>(RadioEventTag::OperatingMode)));
            ASSERT_TRUE(since(selected, [](auto &e) { return e.tag == RadioEventTag::Frequency; }));
            ASSERT_TRUE(since(selected, [](auto &e) { return e.tag == RadioEventTag::OperatingMode; }));
        }
        // The proxy answers from what the link reported.
        ASSERT_TRUE(link.wait_event([](auto &e) { return test::is_frequency(e, 14'230'000); }));
        ASSERT_TRUE(link.wait_event([](auto &e) { return e.tag == RadioEventTag::OperatingMode && e.mode == 0; }));
        for (auto tag : {RadioEventTag::Split, RadioEventTag::AfGain, RadioEventTag::RfPower, RadioEventTag::Transmit})
            ASSERT_TRUE(link.wait_event([tag](auto &e) { return e.tag == tag; })) << static_cast<int>(tag);
        ASSERT_TRUE(link.wait_event([](auto &e) { return e.tag == RadioEventTag::Meter && e.meter == 0x02; }));
        // Last of all, since the peer may start asking at once and the proxy needs the readings
        // awaited above.
        ASSERT_TRUE(peer.start());
    }
    // GoogleTest runs this even when SetUp() skipped or failed, so end() is also called on a link
    // that was never started.
    void TearDown() override { link.end(); }

    std::string rigctl(const std::vector<std::string> &args) { return peer.rigctl(args); }
};

using test::output_lines;

// A level as rigctl prints it (0 to 1), against the radio's 0-255 value.
void expect_level(const std::string &out, int radio_value) {
    // strtod gives 0 for text without a number, which could pass for a level of 0; an unmoved
    // `end` tells the two apart. Scaled back, 0.392157 * 255 is 100.00, and the tolerance of 1
    // allows for rounding on the way.
    char *end = nullptr;
    const double v = std::strtod(out.c_str(), &end);
    ASSERT_NE(end, out.c_str()) << out;
    EXPECT_NEAR(v * 255, radio_value, 1.0) << out;
}

// Compares with the values seeded in SetUp(). Split is off, so its query prints 0 and then the VFO
// name on a second line.
TEST_P(RigctlThroughProxy, ReadsWhatTheRadioHolds) {
    EXPECT_EQ(rigctl({"f"}), "14230000\n");
    EXPECT_EQ(output_lines(rigctl({"m"})), (std::vector<std::string>{"LSB", "2400"}));
    EXPECT_EQ(rigctl({"t"}), "0\n");
    expect_level(rigctl({"l", "AF"}), 100);
    expect_level(rigctl({"l", "RFPOWER"}), 128);
    EXPECT_EQ(rigctl({"l", "STRENGTH"}), "0\n") << "S9 is 0 dB";
    EXPECT_EQ(output_lines(rigctl({"s"})), (std::vector<std::string>{"0", "VFOA"}));
}

// Each set is read back by the next command, before the link has reported it,
// and reaches the radio; the desk's link then reports what the peer set.
TEST_P(RigctlThroughProxy, SetsReachTheRadioAndReadBack) {
    using State = civsim::RadioState;
    // The steps share one radio and run in order, so transmit goes on and off again before the
    // later ones. AF 0.5 is 127.5 on the radio's scale and is stored as 127, which reads back as
    // 127 / 255 = 0.498039. USB and PKTUSB are both mode 1 and differ just in the data flag.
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
        // rigctl prints nothing for a set that worked, so an error message would fail here.
        EXPECT_EQ(rigctl(st.set), "");
        EXPECT_EQ(output_lines(rigctl(st.read)), st.printed);
        // Polled, because the read-back above can be answered before the command has reached the
        // radio.
        EXPECT_TRUE(wait_until([&] { return st.radio_has(radio.state()); }));
    }
    // These values are what the steps leave behind: the first one's frequency, the last one's mode
    // with data on, and the AF gain of 127. The plain USB step cannot satisfy the mode wait, since
    // it has data off.
    EXPECT_TRUE(link.wait_event([](auto &e) { return test::is_frequency(e, 14'070'000); }, 60'000));
    EXPECT_TRUE(link.wait_event([](auto &e) { return e.tag == RadioEventTag::OperatingMode && e.mode == 1 && e.data; },
                                60'000));
    EXPECT_TRUE(link.wait_event([](auto &e) { return e.tag == RadioEventTag::AfGain && e.value == 127; }, 60'000));
}

// Runs each test once with rigctl on the port and once through the daemon. The names become part
// of the test names, so they must differ and hold just letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Hamlib, RigctlThroughProxy, testing::Values(test::HamlibVia::Rigctl, test::HamlibVia::Rigctld),
                         [](const auto &info) { return test::hamlib_via_name(info.param); });

} // namespace
} // namespace orvalis
