// How long each single exchange waits for a silent radio.
#include "civ/dsp_filters/presets_and_filters.hpp"
#include "civ/settings/band_registers.hpp"
#include "civ/settings/keyer_and_keys.hpp"
#include "civ/settings/memory_channels.hpp"
#include "civ/settings/set_mode.hpp"
#include "serial_port/scripted_port.hpp"

#include <functional>
#include <gtest/gtest.h>

namespace pentrel {
namespace {

using namespace std::chrono_literals;

TEST(ExchangeTimeouts, EachExchangeWaitsItsOwnTime) {
    RadioConfig c = default_radio_config();
    struct Case {
        const char *what;
        std::chrono::milliseconds timeout;
        std::function<void(CivPort *)> run;
    };
    const Case cases[] = {
        {"memory read", 400ms, [&](CivPort *p) { (void)read_memory_channel(p, 0x94, c.memory_channels[0]); }},
        {"memory write", 500ms, [&](CivPort *p) { (void)write_memory_channel(p, 0x94, c.memory_channels[0]); }},
        {"band edge read", 200ms, [&](CivPort *p) { (void)read_band_edge(p, 0x94, c.band_edges[0]); }},
        {"band edge write", 300ms, [&](CivPort *p) { (void)write_band_edge(p, 0x94, c.band_edges[0]); }},
        {"scope edge read", 150ms, [&](CivPort *p) { (void)read_scope_edge(p, 0x94, c.scope_bands, 1, 1); }},
        {"scope edge write", 200ms, [&](CivPort *p) { (void)write_scope_edge(p, 0x94, c.scope_bands, 1, 1); }},
        {"CW text read", 200ms, [&](CivPort *p) { (void)read_cw_memory(p, 0x94, c.cw_messages[0]); }},
        {"RTTY text write", 250ms, [&](CivPort *p) { (void)write_rtty_memory(p, 0x94, c.rtty_messages[0]); }},
        {"RTTY parameter read", 150ms, [&](CivPort *p) { (void)read_rtty_param(p, 0x94, 0x10); }},
        {"RTTY parameter write", 200ms, [&](CivPort *p) { (void)write_rtty_param(p, 0x94, 0x10, 0); }},
        {"preset read", 200ms, [&](CivPort *p) { (void)read_preset(p, 0x94, c.data_presets[0]); }},
        {"preset write", 250ms, [&](CivPort *p) { (void)write_preset(p, 0x94, c.data_presets[0]); }},
        {"mode read", 150ms, [&](CivPort *p) { (void)read_operating_mode(p, 0x94); }},
        {"level read", 150ms, [&](CivPort *p) { (void)read_level(p, 0x94, 0x0A, "RF Power", nullptr); }},
        {"item write", 150ms,
         [&](CivPort *p) { (void)write_setmode_item(p, 0x94, "SSB TBW", 0x00, 0x21, 1, nullptr); }},
    };
    for (const Case &k : cases) {
        ScriptedPort port;
        port.no_reply();
        const auto t0 = port.now();
        k.run(&port);
        const auto waited = port.now() - t0;
        EXPECT_GE(waited, k.timeout) << k.what;
        EXPECT_LE(waited, k.timeout + 17ms) << k.what; // one read and one idle pause at most beyond it
        EXPECT_EQ(port.written().size(), 1u) << k.what;
    }
}

TEST(ExchangeTimeouts, BlockSequencesWaitPerItem) {
    // A silent radio: 39 band stack reads of 200 ms with 25 ms after each.
    ScriptedPort port;
    std::vector<StackBand> bands = default_band_stacks();
    const auto t0 = port.now();
    Tally t = read_band_stack(&port, 0x94, bands);
    EXPECT_EQ(t.attempted, 39u);
    EXPECT_EQ(t.succeeded, 0u);
    EXPECT_GE(port.now() - t0, 39 * (200ms + 25ms));
    EXPECT_LE(port.now() - t0, 39 * (200ms + 25ms + 17ms));
    EXPECT_EQ(bands, default_band_stacks());
}

} // namespace
} // namespace pentrel
