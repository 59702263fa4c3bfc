// A radio that answers every request one request late: each request gets
// the answer owed to the one before it. No answer it gives belongs to the
// request it arrives with, so nothing may be stored and nothing counted as
// done. The same radio answering on time shows that the answers are real,
// and answering each request a fixed time after it, which of its answers
// come in time.
#include "../support/exchange_support.hpp"
#include "civ/dsp_filters/presets_and_filters.hpp"
#include "civ/settings/band_registers.hpp"
#include "civ/settings/keyer_and_keys.hpp"
#include "civ/settings/memory_channels.hpp"
#include "civ/settings/set_mode.hpp"
#include "civ/settings/workers.hpp"
#include "civsim/pentrel_config.hpp"
#include "civsim/pentrel_link.hpp"
#include "serial_port/scripted_port.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

namespace pentrel {
namespace {

using namespace std::chrono_literals;

enum class Timing { OnTime, OneLate };

// The simulated radio's configuration and link answer a request's body;
// what they leave to the radio itself is its mode and filter (04, 06),
// split (0F) and the switches outside the configuration (16).
class Radio {
public:
    // The whole answer frame to a request frame, from the radio to the controller.
    std::optional<Bytes> answer_frame(const Bytes &request) {
        if (request.size() < 5) return std::nullopt;
        const civsim::Bytes asked(request.begin() + 4, request.end() - 1);
        auto body = answer(asked);
        if (!body) return std::nullopt;
        Bytes frame = civ_frame(0x94, *body);
        std::swap(frame[2], frame[3]);
        return frame;
    }

private:
    std::optional<civsim::Bytes> answer(const civsim::Bytes &body) {
        if (body.empty()) return std::nullopt;
        if (auto a = config_.answer(body, state_)) return a;
        if (auto a = link_.answer(body)) return a;
        const size_t n = body.size();
        switch (body[0]) {
        case 0x04: return civsim::Bytes{0x04, state_.mode_a, state_.filter_a};
        case 0x06:
            if (n != 3) break;
            state_.mode_a = body[1];
            state_.filter_a = body[2];
            return civsim::Bytes{kAck};
        case 0x0F: return n == 1 ? civsim::Bytes{0x0F, 0x00} : civsim::Bytes{kAck};
        case 0x16: return n == 2 ? civsim::Bytes{0x16, body[1], 0x00} : civsim::Bytes{kAck};
        }
        return civsim::Bytes{kNak};
    }

    civsim::PentrelConfig config_{civsim::Contents::Factory};
    civsim::PentrelLink link_;
    civsim::RadioState state_;
};

// A port to that radio: on time, each request gets its own answer; one late,
// after the first `on_time` requests, the answer owed to the previous one
// (the first of them gets none). Either comes `delay` after the request, as
// from a simulated radio started with that delay.
std::unique_ptr<ScriptedPort> radio_port(Timing timing, size_t on_time = 0, std::chrono::milliseconds delay = {}) {
    auto port = std::make_unique<ScriptedPort>();
    auto radio = std::make_shared<Radio>();
    auto owed = std::make_shared<std::optional<Bytes>>();
    auto left = std::make_shared<size_t>(timing == Timing::OnTime ? SIZE_MAX : on_time);
    port->set_responder(
        [radio, owed, on_time = left](const Bytes &request) -> std::vector<Bytes> {
            const std::optional<Bytes> now = radio->answer_frame(request);
            if (*on_time > 0) {
                --*on_time;
                return now ? std::vector<Bytes>{*now} : std::vector<Bytes>{};
            }
            std::optional<Bytes> late = std::exchange(*owed, now);
            return late ? std::vector<Bytes>{*late} : std::vector<Bytes>{};
        },
        delay);
    return port;
}

struct Block {
    const char *what;
    std::function<Tally(CivPort *, DumpParts &)> read;
    size_t on_time = 0; // requests answered before the radio falls behind
};

const Block kBlocks[] = {
    {"memory channels",
     [](CivPort *p, DumpParts &d) {
         return each_paused(p, d.memory_channels, 30ms,
                            [&](MemoryChannel &m) { return read_memory_channel(p, 0x94, m); });
     }},
    {"band stacking registers", [](CivPort *p, DumpParts &d) { return read_band_stack(p, 0x94, d.band_stacks); }},
    {"band edges",
     [](CivPort *p, DumpParts &d) {
         return each_paused(p, d.band_edges, 25ms, [&](BandEdge &e) { return read_band_edge(p, 0x94, e); });
     }},
    {"CW texts", [](CivPort *p, DumpParts &d) { return read_cw_memories(p, 0x94, d.cw_messages); }},
    {"RTTY texts", [](CivPort *p, DumpParts &d) { return read_rtty_memories(p, 0x94, d.rtty_messages); }},
    {"RTTY decoder", [](CivPort *p, DumpParts &d) { return read_rtty_decoder(p, 0x94, d.rtty_decoder); }},
    {"scope edges", [](CivPort *p, DumpParts &d) { return read_scope_edges(p, 0x94, d.scope_bands); }},
    {"data presets", [](CivPort *p, DumpParts &d) { return read_presets(p, 0x94, d.data_presets); }},
    // The mode read answered, so that every filter is selected and asked for.
    {"DSP filters", [](CivPort *p, DumpParts &d) { return read_dsp_filters(p, 0x94, d.dsp_filters); }, 1},
    {"set mode", [](CivPort *p, DumpParts &d) { return read_setmode_all(p, 0x94, d.advanced_settings, nullptr); }},
    {"keys", [](CivPort *p, DumpParts &d) { return read_key_settings(p, 0x94, d.key_assignments); }},
};

TEST(LateRadio, EachBlockStoresNothingAndCountsEveryExchangeFailed) {
    // Other values than the radio's, so that whatever is stored shows.
    RadioConfig start = default_radio_config();
    for (StackBand &b : start.band_stacks)
        for (StackRegister &r : b.Registers)
            r.FrequencyHz += 1000;
    for (ScopeBand &b : start.scope_bands)
        for (ScopeEdge &e : b.Edges)
            e.UpperHz += 1000;
    for (DataPreset &p : start.data_presets)
        p.Name = "AUTRE";
    const DumpParts before = dump_parts(start);
    for (const Block &b : kBlocks) {
        SCOPED_TRACE(b.what);
        PortSlot on_time = radio_port(Timing::OnTime);
        DumpParts read = before;
        const Tally answered = b.read(on_time.get(), read);
        ASSERT_GT(answered.attempted, 0u);
        EXPECT_EQ(answered.failed(), 0u);

        PortSlot one_late = radio_port(Timing::OneLate, b.on_time);
        DumpParts late = before;
        const Tally t = b.read(one_late.get(), late);
        EXPECT_EQ(t.attempted, answered.attempted);
        EXPECT_EQ(t.succeeded, 0u);
        EXPECT_TRUE(late == before) << "a late answer was stored";
    }
}

TEST(LateRadio, ADumpStoresNothingAndSaysSo) {
    set_worker_thread_starter([](std::function<void()> run) { run(); });
    struct Case {
        Timing timing;
        std::string text;
        bool changed;
    };
    // 101 channels, 39 registers, 30 band edges, 8 + 8 texts, 9 decoder items,
    // 39 scope edges, 4 presets, the 15 filter widths (the mode read failed,
    // none is asked), 53 set-mode rows and 7 keys.
    const Case cases[] = {
        {Timing::OnTime, "Dump Intégral achevé avec succès (12/12 blocs synchronisés).", true},
        {Timing::OneLate, "Dump Intégral échoué : aucun des 313 échanges n'a abouti (radio éteinte ou injoignable ?).",
         false},
    };
    for (const Case &c : cases) {
        LinkState link;
        link.serial_port = radio_port(c.timing);
        WorkerState w;
        RadioConfig config = default_radio_config();
        for (MemoryChannel &m : config.memory_channels)
            m.Name = "AUTRE"; // the radio holds no such name
        const RadioConfig before = config;
        start_full_dump(link, w, config);
        while (drain_worker(link, w, config)) {
        }
        EXPECT_EQ(link.journal.back().message, c.text);
        EXPECT_EQ(config != before, c.changed) << c.text;
        EXPECT_TRUE(link.serial_port);
    }
    set_worker_thread_starter({});
}

// A write's acknowledgement names no request, but one that comes after the
// write's time-out is the one owed to it: the radio took that write, which
// is done, and the journal says it answered late. It is never the success
// of the write then awaited. Each of these radios answers every request a
// fixed time after it; 52 set-mode rows and 7 keys are written with 150 ms
// time-outs, and the DSP filters' 150 ms mode read leaves their 15 widths
// unsent; every other write waits 200 ms or more.
TEST(LateRadio, ARestoreCountsWhatTheRadioTookLate) {
    set_worker_thread_starter([](std::function<void()> run) { run(); });
    struct Case {
        const char *what;
        std::chrono::milliseconds delay;
        std::string text;
        std::optional<unsigned> late; // the writes the journal says were answered late
    };
    const Case cases[] = {
        {"on time", 0ms, "Restore Intégral achevé avec succès vers l'IC-7300.", std::nullopt},
        {"180 ms late", 180ms, "Restore Intégral achevé avec 15 écriture(s) en échec sur 312.", 59},
        {"700 ms late", 700ms, "Restore Intégral achevé avec 15 écriture(s) en échec sur 312.", 297},
    };
    auto late_line = [](unsigned n) {
        return "Restore Intégral : la radio a répondu en retard (après le délai d'attente) à " + std::to_string(n) +
               " écriture(s) ; elle les a prises, elles comptent comme faites.";
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LinkState link;
        link.serial_port = radio_port(Timing::OnTime, 0, c.delay);
        WorkerState w;
        RadioConfig config = default_radio_config();
        start_full_restore(link, w, config);
        while (drain_worker(link, w, config)) {
        }
        ASSERT_GE(link.journal.size(), 2u);
        EXPECT_EQ(link.journal.back().message, c.text);
        const LogEntry &before = link.journal[link.journal.size() - 2];
        if (c.late) {
            EXPECT_EQ(before.message, late_line(*c.late));
            EXPECT_EQ(before.kind, LogKind::Warn);
        } else {
            EXPECT_EQ(before.message.find("en retard"), std::string::npos) << before.message;
        }
    }

    // On time but for the first channel's acknowledgement, 520 ms late, just
    // before the next channel is written: both are taken, the first late.
    LinkState link;
    auto port = radio_port(Timing::OnTime);
    port->reply({test::ack()}, 520ms);
    link.serial_port = std::move(port);
    WorkerState w;
    RadioConfig config = default_radio_config();
    start_full_restore(link, w, config);
    while (drain_worker(link, w, config)) {
    }
    EXPECT_EQ(link.journal.back().message, "Restore Intégral achevé avec succès vers l'IC-7300.");
    EXPECT_EQ(link.journal[link.journal.size() - 2].message, late_line(1));
    set_worker_thread_starter({});
}

} // namespace
} // namespace pentrel
