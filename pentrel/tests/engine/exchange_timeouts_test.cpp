// How long each single exchange waits for a silent radio.
#include "civ/dsp_filters/presets_and_filters.hpp"
#include "civ/settings/band_registers.hpp"
#include "civ/settings/keyer_and_keys.hpp"
#include "civ/settings/memory_channels.hpp"
#include "civ/settings/set_mode.hpp"
#include "serial_port/link.hpp"
#include "serial_port/scripted_port.hpp"

#include <functional>
#include <gtest/gtest.h>

namespace pentrel {
namespace {

using namespace std::chrono_literals;

TEST(ExchangeTimeouts, EachExchangeWaitsItsOwnTime) {
    RadioConfig c = default_radio_config();
    // A single band keeps the band stack rows short; it still takes three exchanges.
    std::vector<StackBand> one_band(c.band_stacks.begin(), c.band_stacks.begin() + 1);
    // A silent radio: `exchanges` answers waited for in full, plus the fixed pauses between them.
    struct Case {
        const char *what;
        // Time-out of one exchange, not of the whole run.
        std::chrono::milliseconds timeout;
        int exchanges;
        // Total of the fixed pauses in the run. The band stack calls also pause after their last
        // exchange, so three exchanges have three pauses, while the nine decoder exchanges have
        // eight.
        std::chrono::milliseconds pauses;
        // Counted apart from the waits, because a send that awaits no answer adds a frame but no
        // time-out.
        size_t frames; // written, sends that await nothing included
        // Gets a link that holds only the silent port. The lambdas capture the configuration by
        // reference, so all rows work on the same one.
        std::function<void(LinkState &)> run;
    };
    // Looks the port up when a row runs, since each row gets a new link after this table is built.
    auto on = [](LinkState &l) { return l.serial_port.get(); };
    // Some operations stop at the first unanswered request, which is why they count one exchange:
    // the clock sync does not go on to the time after the date, and the filter read ends once the
    // mode is unknown. Sequences such as the band stack, decoder and key rows carry on through
    // every item despite the silence.
    const Case cases[] = {
        {"firmware probe", 200ms, 1, 0ms, 1, [&](LinkState &l) { probe_firmware(l); }},
        {"clock date", 150ms, 1, 0ms, 1, [&](LinkState &l) { sync_rtc(l, [] { return LocalTime{}; }); }},
        {"memory read", 400ms, 1, 0ms, 1,
         [&](LinkState &l) { (void)read_memory_channel(on(l), 0x94, c.memory_channels[0]); }},
        {"memory write", 500ms, 1, 0ms, 1,
         [&](LinkState &l) { (void)write_memory_channel(on(l), 0x94, c.memory_channels[0]); }},
        {"band stack read", 200ms, 3, 3 * 25ms, 3, [&](LinkState &l) { read_band_stack(on(l), 0x94, one_band); }},
        {"band stack write", 300ms, 3, 3 * 30ms, 3, [&](LinkState &l) { write_band_stack(on(l), 0x94, one_band); }},
        {"band edge read", 200ms, 1, 0ms, 1, [&](LinkState &l) { (void)read_band_edge(on(l), 0x94, c.band_edges[0]); }},
        {"band edge write", 300ms, 1, 0ms, 1,
         [&](LinkState &l) { (void)write_band_edge(on(l), 0x94, c.band_edges[0]); }},
        {"scope edge read", 150ms, 1, 0ms, 1,
         [&](LinkState &l) { (void)read_scope_edge(on(l), 0x94, c.scope_bands, 1, 1); }},
        {"scope edge write", 200ms, 1, 0ms, 1,
         [&](LinkState &l) { (void)write_scope_edge(on(l), 0x94, c.scope_bands, 1, 1); }},
        {"CW text read", 200ms, 1, 0ms, 1, [&](LinkState &l) { (void)read_cw_memory(on(l), 0x94, c.cw_messages[0]); }},
        {"CW text write", 250ms, 1, 0ms, 1,
         [&](LinkState &l) { (void)write_cw_memory(on(l), 0x94, c.cw_messages[0]); }},
        {"RTTY text read", 200ms, 1, 0ms, 1,
         [&](LinkState &l) { (void)read_rtty_memory(on(l), 0x94, c.rtty_messages[0]); }},
        {"RTTY text write", 250ms, 1, 0ms, 1,
         [&](LinkState &l) { (void)write_rtty_memory(on(l), 0x94, c.rtty_messages[0]); }},
        {"RTTY parameter read", 150ms, 1, 0ms, 1, [&](LinkState &l) { (void)read_rtty_param(on(l), 0x94, 0x10); }},
        {"RTTY parameter write", 200ms, 1, 0ms, 1, [&](LinkState &l) { (void)write_rtty_param(on(l), 0x94, 0x10, 0); }},
        {"RTTY decoder read", 150ms, 9, 8 * 20ms, 9,
         [&](LinkState &l) { read_rtty_decoder(on(l), 0x94, c.rtty_decoder); }},
        {"RTTY decoder write", 200ms, 9, 8 * 20ms, 9,
         [&](LinkState &l) { write_rtty_decoder(on(l), 0x94, c.rtty_decoder); }},
        {"key read", 150ms, 7, 6 * 30ms, 7, [&](LinkState &l) { read_key_settings(on(l), 0x94, c.key_assignments); }},
        {"key write", 150ms, 7, 6 * 30ms, 7, [&](LinkState &l) { write_key_settings(on(l), 0x94, c.key_assignments); }},
        {"preset read", 200ms, 1, 0ms, 1, [&](LinkState &l) { (void)read_preset(on(l), 0x94, c.data_presets[0]); }},
        {"preset write", 250ms, 1, 0ms, 1, [&](LinkState &l) { (void)write_preset(on(l), 0x94, c.data_presets[0]); }},
        {"mode read", 150ms, 1, 0ms, 1, [&](LinkState &l) { (void)read_operating_mode(on(l), 0x94); }},
        {"filter read without a mode", 150ms, 1, 0ms, 1,
         [&](LinkState &l) { read_dsp_filters(on(l), 0x94, c.dsp_filters); }},
        {"level read", 150ms, 1, 0ms, 1,
         [&](LinkState &l) { (void)read_level(on(l), 0x94, 0x0A, "RF Power", nullptr); }},
        {"level write", 150ms, 1, 0ms, 1,
         [&](LinkState &l) { (void)write_level(on(l), 0x94, 0x0A, "RF Power", 128, nullptr); }},
        {"item read", 150ms, 1, 0ms, 1,
         [&](LinkState &l) { (void)read_setmode_item(on(l), 0x94, "SSB TBW", 0x00, 0x21, nullptr); }},
        {"item write", 150ms, 1, 0ms, 1,
         [&](LinkState &l) { (void)write_setmode_item(on(l), 0x94, "SSB TBW", 0x00, 0x21, 1, nullptr); }},
        {"function read", 150ms, 1, 0ms, 1,
         [&](LinkState &l) { (void)read_function(on(l), 0x94, 0x44, "Compressor ON/OFF", nullptr); }},
        {"function write", 150ms, 1, 0ms, 1,
         [&](LinkState &l) { (void)write_function(on(l), 0x94, 0x44, "Compressor ON/OFF", 1, nullptr); }},
        {"word read", 150ms, 1, 0ms, 1,
         [&](LinkState &l) { (void)read_setmode_item_word(on(l), 0x94, "LCD Backlight", 0x81, nullptr); }},
        {"word write", 150ms, 1, 0ms, 1,
         [&](LinkState &l) { (void)write_setmode_percent(on(l), 0x94, "LCD Backlight", 0x81, 50, nullptr); }},
        // 53 rows, each awaiting its answer, and 52 pauses: with the VOX state
        // unread, VOX is not switched for its levels.
        {"set-mode read-all", 150ms, 53, 52 * 20ms, 53,
         [&](LinkState &l) { read_setmode_all(on(l), 0x94, c.advanced_settings, nullptr); }},
        // 52 rows and the VOX switch-on, each awaiting its answer, the VOX
        // state that closes the switch-on sent four times, then its state
        // asked for; 52 pauses, one of 30 ms.
        {"set-mode write-all", 150ms, 57, 51 * 20ms + 30ms, 57,
         [&](LinkState &l) { write_setmode_all(on(l), 0x94, c.advanced_settings, nullptr); }},
    };
    for (const Case &k : cases) {
        // A new link and port for each row, so that no frames or link state carry over from the
        // row before.
        LinkState link;
        auto owned = std::make_unique<ScriptedPort>();
        // Ownership moves into the link on the next line, so this reference is what reaches the
        // port's clock and its written frames afterwards. It is valid only while the link still
        // holds the port.
        ScriptedPort &port = *owned;
        link.serial_port = std::move(owned);
        // Both readings come from the port's own now(), the same clock for start and end, not from
        // the machine's.
        const auto t0 = port.now();
        k.run(link);
        const auto waited = port.now() - t0;
        // Each wait may run one read and one idle pause beyond its time-out.
        EXPECT_GE(waited, k.exchanges * k.timeout + k.pauses) << k.what;
        // For the band stack read this allows 675 ms (3 x 200 + 3 x 25) up to 726 ms (3 x 217 +
        // 75). The slack grows with the number of exchanges, so a changed time-out shows even in a
        // long sequence.
        EXPECT_LE(waited, k.exchanges * (k.timeout + 17ms) + k.pauses) << k.what;
        // Catches a repeated or dropped request directly, without relying on the time it took.
        EXPECT_EQ(port.written().size(), k.frames) << k.what;
    }
}

TEST(ExchangeTimeouts, BlockSequencesWaitPerItem) {
    // A silent radio: 39 band stack reads of 200 ms with 25 ms after each.
    ScriptedPort port;
    // A copy of the defaults, because the read writes into the bands it is given.
    std::vector<StackBand> bands = default_band_stacks();
    const auto t0 = port.now();
    Tally t = read_band_stack(&port, 0x94, bands);
    // Every read is tried even though none is answered: silence on one register does not end the
    // sequence.
    EXPECT_EQ(t.attempted, 39u);
    EXPECT_EQ(t.succeeded, 0u);
    // At least 39 x 225 = 8775 ms, and by the next check at most 39 x 242 = 9438 ms.
    EXPECT_GE(port.now() - t0, 39 * (200ms + 25ms));
    EXPECT_LE(port.now() - t0, 39 * (200ms + 25ms + 17ms));
    // Registers that gave no answer must keep the values they had before the read.
    EXPECT_EQ(bands, default_band_stacks());
}

} // namespace
} // namespace pentrel
