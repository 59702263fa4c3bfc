// The configuration blocks and the workers against the simulated radio on a
// pseudo-terminal.
#include "../support/exchange_support.hpp"
#include "../support/patient_port.hpp"
#include "../support/relay_pty.hpp"
#include "civ/dsp_filters/presets_and_filters.hpp"
#include "civ/settings/memory_channels.hpp"
#include "civ/settings/set_mode.hpp"
#include "civ/settings/workers.hpp"
#include "civsim/civsim.hpp"
#include "civsim/pentrel_config.hpp"
#include "civsim/pentrel_link.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace pentrel {
namespace {

using namespace std::chrono_literals;

class CivsimConfig : public ::testing::Test {
protected:
    explicit CivsimConfig(civsim::Contents contents = civsim::Contents::Factory) : contents_(contents) {}
    void SetUp() override {
        std::string err;
        ASSERT_TRUE(sim_.start(&err)) << err;
        civsim::add_pentrel_link_handlers(sim_);
        radio_ = civsim::add_pentrel_config_handlers(sim_, contents_);
        link_.selected_port = sim_.device_path();
        connect_port(link_, test::patient_opener(sim_));
        ASSERT_TRUE(link_.serial_port);
    }
    void run_to_end(RadioConfig &c) {
        const auto deadline = std::chrono::steady_clock::now() + 90s;
        while (drain_worker(link_, w_, c) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        ASSERT_FALSE(w_.busy);
    }
    const LogEntry &last() const { return link_.journal.back(); }
    // Every frame of the run, for the checks on the radio's answers.
    static civsim::Options logged() {
        civsim::Options o;
        o.log_path =
            (std::filesystem::temp_directory_path() / ("pentrel-civsim-" + std::to_string(getpid()) + ".log")).string();
        return o;
    }
    void TearDown() override {
        sim_.stop();
        std::filesystem::remove(logged().log_path);
    }
    // The lines of the frame log, from the `from`-th on.
    std::vector<std::string> log_lines(size_t from = 0) const {
        std::vector<std::string> out;
        std::ifstream in(logged().log_path);
        size_t n = 0;
        for (std::string l; std::getline(in, l); ++n)
            if (n >= from) out.push_back(l);
        return out;
    }
    // The radio's answers in the frame log that hold FA.
    std::vector<std::string> refusals() const {
        std::vector<std::string> out;
        for (const std::string &l : log_lines())
            if (l.find(" TX FE FE E0 94 FA FD") != std::string::npos) out.push_back(l);
        return out;
    }
    // The frames the radio received, as its log gives them ("FE FE 94 E0 ...
    // FD"), from the `from`-th on.
    std::vector<std::string> received(size_t from = 0) const {
        std::vector<std::string> out;
        for (const std::string &l : log_lines())
            if (auto at = l.find(" RX "); at != std::string::npos) out.push_back(l.substr(at + 4));
        if (from < out.size())
            out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(from));
        else
            out.clear();
        return out;
    }
    size_t count_received(const std::string &frame, size_t from = 0) const {
        const auto all = received(from);
        return static_cast<size_t>(std::count(all.begin(), all.end(), frame));
    }
    // Waits until the radio has sent every answer it owes (a delayed one included).
    void settle() const {
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (sim_.owes_answers() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(5ms);
        std::this_thread::sleep_for(50ms); // the log is written on the radio's next turn
    }
    // Runs a worker started on `link` to its end.
    static void run_worker(LinkState &link, WorkerState &w, RadioConfig &c) {
        const auto deadline = std::chrono::steady_clock::now() + 120s;
        while (drain_worker(link, w, c) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        ASSERT_FALSE(w.busy);
    }

    civsim::Contents contents_;
    civsim::Simulator sim_{logged()};
    std::shared_ptr<civsim::PentrelConfig> radio_;
    LinkState link_;
    WorkerState w_;
};

// A radio with nothing written yet, whose blocks read back exactly what a
// restore wrote.
class BlankRadio : public CivsimConfig {
protected:
    BlankRadio() : CivsimConfig(civsim::Contents::Blank) {}
};

// A configuration the radio can hold as it is: radio names, widths and
// levels that survive the radio's units.
RadioConfig radio_config() {
    RadioConfig c = default_radio_config();
    MemoryChannel &m1 = c.memory_channels[0];
    m1.Name = "RELAIS R7";
    m1.FrequencyHz = 29'680'000; // a 10 m repeater, 100 kHz down
    m1.Mode = 5;
    m1.Duplex = 1;
    m1.OffsetHz = 100'000;
    m1.ToneMode = 1;
    m1.ToneHz = 1318;
    c.memory_channels[1].Mode = 6;
    c.memory_channels[1].Filter = 3;
    c.memory_channels[1].Name = "CW-R";
    c.memory_channels[2].Mode = 7;
    c.memory_channels[2].DataMode = 1;
    c.memory_channels[2].Duplex = 2;
    c.memory_channels[2].OffsetHz = 100000;
    c.memory_channels[4].FrequencyHz = 0; // cleared on the radio, read back empty
    c.memory_channels[4].IsEmpty = 1;
    c.memory_channels[100].Name = "P2";
    c.band_stacks[2].Registers[1] = StackRegister{2, 7074000, 7, 1, 2, 2, 1000, 1318};
    c.band_edges[3] = BandEdge{4, 0, c.band_edges[3].Description, 0, 0};
    c.cw_messages[0].Text = "CQ CQ DE F4ABC K";
    c.rtty_messages[7].Text = "";
    c.rtty_decoder = RttyDecoderSettings{1615, 425, 1, 0, 1, 0, 1, 1, 1};
    c.scope_bands[5].Edges[2] = ScopeEdge{14150000, 14250000};
    c.data_presets[3] = DataPreset{4, "PSK31", 4, 99, 500, 3, 0};
    c.dsp_filters.SSB.FIL1_Hz = 2700;
    c.dsp_filters.CW.FIL3_Hz = 100;
    c.dsp_filters.AM.FIL2_Hz = 4400;
    // FM widths go over the SSB scale, which ends at 3600 Hz.
    c.dsp_filters.FM = DspFilterBank{3600, 3000, 2400, 1};
    AdvancedSettings &a = c.advanced_settings;
    a.SSB_TX_Bass = -5;
    a.FM_RX_Treble = 4;
    a.TBW_Selected = 2;
    a.Beep_Level = 99;
    a.USB_AF_Out_Level = 30;
    a.ACC_AF_Out_Level = 30; // the read fills both from one item
    a.USB_MOD_Level = 77;
    a.CIV_Transceive = 0;
    a.FM_Repeater_Offset_50M_Hz = 1234000;
    a.Split_Mode = 1;
    a.RF_Power = 35;
    a.CW_Pitch_Hz = 900;
    a.Compressor_On = 1;
    a.Compressor_Level = 7;
    a.VOX_On = 1;
    a.VOX_Gain = 10;
    a.VOX_Delay_ms = 1200;
    a.CW_Break_In = 2;
    a.CW_Break_In_Delay_ms = 1000;
    a.NR_On = 1;
    a.NR_Level = 15;
    a.NB_On = 1;
    a.Preamp = 2;
    a.LCD_Backlight = 65;
    a.Screen_Saver_min = 30;
    a.Meter_Peak_Hold = 0;
    c.key_assignments = KeyAssignments{13, 4, 2, 1, 0, 6, 0};
    return c;
}

// Part by part, the lists record by record, so that a failure names the record.
template <class T> void expect_same_list(const std::vector<T> &read, const std::vector<T> &wanted, const char *what) {
    ASSERT_EQ(read.size(), wanted.size()) << what;
    for (size_t i = 0; i < wanted.size(); ++i)
        EXPECT_EQ(read[i], wanted[i]) << what << " " << i + 1;
}
void expect_same_parts(const DumpParts &read, const DumpParts &expected) {
    expect_same_list(read.memory_channels, expected.memory_channels, "channel");
    expect_same_list(read.band_stacks, expected.band_stacks, "band");
    expect_same_list(read.band_edges, expected.band_edges, "slot");
    expect_same_list(read.cw_messages, expected.cw_messages, "CW memory");
    expect_same_list(read.rtty_messages, expected.rtty_messages, "RTTY memory");
    expect_same_list(read.scope_bands, expected.scope_bands, "scope band");
    expect_same_list(read.data_presets, expected.data_presets, "preset");
    EXPECT_EQ(read.rtty_decoder, expected.rtty_decoder);
    EXPECT_EQ(read.dsp_filters, expected.dsp_filters);
    EXPECT_EQ(read.advanced_settings, expected.advanced_settings);
    EXPECT_EQ(read.key_assignments, expected.key_assignments);
    EXPECT_EQ(read, expected);
}

TEST_F(BlankRadio, RestoreWritesByteExactAndADumpReadsItBack) {
    RadioConfig wanted = radio_config();
    start_full_restore(link_, w_, wanted);
    run_to_end(wanted);
    EXPECT_EQ(last().message, "Restore Intégral achevé avec succès vers l'IC-7300.");
    EXPECT_EQ(link_.serial_port != nullptr, true);
    // Each channel written is selected too, as a radio takes it: no refusal
    // that could come late into the next exchange.
    EXPECT_EQ(refusals(), std::vector<std::string>{}) << "every request of the restore is answered";

    // What the radio holds is what the records encode.
    const civsim::ConfigState held = radio_->state();
    for (const MemoryChannel &m : wanted.memory_channels) {
        Bytes frame = *build_memory_frame(0x94, m);
        const uint16_t key = static_cast<uint16_t>(frame[6] << 8 | frame[7]);
        ASSERT_TRUE(held.memories.count(key)) << m.Channel;
        EXPECT_EQ(held.memories.at(key), Bytes(frame.begin() + 8, frame.end() - 1)) << m.Channel;
    }
    const Bytes preset = build_preset_frame(0x94, wanted.data_presets[3]);
    EXPECT_EQ(held.presets.at(4), Bytes(preset.begin() + 7, preset.end() - 1));
    EXPECT_EQ(held.items.at({0x01, 0x01}), Bytes(wanted.cw_messages[0].Text.begin(), wanted.cw_messages[0].Text.end()));
    EXPECT_EQ(held.band_edges.size(), 30u);
    EXPECT_EQ(held.scope_edges.size(), 39u);
    EXPECT_EQ(held.band_stacks.size(), 39u);
    EXPECT_EQ(held.filter_codes.size(), 15u);
    EXPECT_EQ(sim_.state().preamp, 2);
    EXPECT_EQ(held.selected_memory, 0x0101); // the last channel written

    // A dump into the factory configuration, the radio echoing every frame.
    sim_.set_echo(true);
    RadioConfig got = default_radio_config();
    start_full_dump(link_, w_, got);
    run_to_end(got);
    EXPECT_EQ(last().message, "Dump Intégral achevé avec succès (12/12 blocs synchronisés).");
    EXPECT_EQ(last().kind, LogKind::Info);
    const DumpParts expected = dump_parts(wanted), read = dump_parts(got);
    expect_same_parts(read, expected);
    // The DSP sequences put the radio back in the mode it was in.
    EXPECT_EQ(sim_.state().mode_a, 0x01);
    EXPECT_EQ(sim_.state().filter_a, 1);
}

// A frame cut short just before an answer (a collision on the bus, a glitch)
// costs only itself: each answer is still read, and a restore then a dump
// through such a line go through whole.
TEST_F(BlankRadio, AFragmentBeforeEachAnswerCostsOnlyItself) {
    disconnect_port(link_); // the test's own line takes the radio's device
    const Bytes fragments[] = {
        test::hex("FE FE E0 94 1A 05 01"), // an answer cut short
        test::hex("FE FE E0"),
        test::hex("FE FE E0 94 FB"),    // an acknowledgement without its end
        test::hex("FE FE 94 E0 1A 00"), // the start of a request
    };
    size_t n = 0;
    test::RelayPty line(sim_.device_path(), [&](const Bytes &) {
        test::RelayPty::Out out;
        out.before = fragments[n++ % std::size(fragments)];
        return out;
    });
    ASSERT_TRUE(line.ok());
    LinkState link;
    link.selected_port = line.path();
    connect_port(link, test::patient_opener(sim_));
    ASSERT_TRUE(link.serial_port);
    ASSERT_TRUE(link.firmware_text);

    RadioConfig wanted = radio_config();
    WorkerState w;
    start_full_restore(link, w, wanted);
    run_worker(link, w, wanted);
    EXPECT_EQ(link.journal.back().message, "Restore Intégral achevé avec succès vers l'IC-7300.");
    RadioConfig got = default_radio_config();
    start_full_dump(link, w, got);
    run_worker(link, w, got);
    EXPECT_EQ(link.journal.back().message, "Dump Intégral achevé avec succès (12/12 blocs synchronisés).");
    expect_same_parts(dump_parts(got), dump_parts(wanted));
    EXPECT_GT(line.frames_seen(), 600u);
    EXPECT_EQ(refusals(), std::vector<std::string>{});
    disconnect_port(link);
}

// The simulated radio's factory contents and the tool's factory defaults are
// written apart: a dump of a new radio is the tool's factory configuration,
// but for channels 1 to 99, which a new radio ships empty.
TEST_F(CivsimConfig, ANewRadioDumpsAsTheFactoryConfiguration) {
    // Start from other values, so that a block the dump misses shows.
    RadioConfig got = radio_config();
    start_full_dump(link_, w_, got);
    run_to_end(got);
    EXPECT_EQ(last().message, "Dump Intégral achevé avec succès (12/12 blocs synchronisés).");
    EXPECT_EQ(refusals(), std::vector<std::string>{}) << "every request of the dump is answered";

    RadioConfig factory = default_radio_config();
    // An empty channel clears what it held and keeps the rest of the record.
    for (size_t i = 0; i < 99; ++i) {
        MemoryChannel &m = factory.memory_channels[i];
        m = radio_config().memory_channels[i];
        m.IsEmpty = 1;
        m.Name.clear();
        m.FrequencyHz = 0;
        m.OffsetHz = 0;
        m.Duplex = 0;
    }
    // What the radio's units cannot carry exactly: the CW pitch and break-in
    // delay levels step by 600 / 255 Hz and 1000 / 255 ms, and the FM filter
    // widths go over the SSB scale, whose widest is 3600 Hz.
    factory.advanced_settings.CW_Pitch_Hz = 601;
    factory.advanced_settings.CW_Break_In_Delay_ms = 251;
    factory.dsp_filters.FM.FIL1_Hz = factory.dsp_filters.FM.FIL2_Hz = factory.dsp_filters.FM.FIL3_Hz = 3600;

    const DumpParts expected = dump_parts(factory), read = dump_parts(got);
    expect_same_parts(read, expected);
}

// A run is a success only when every exchange went through: one refusal
// among hundreds is told as such.
TEST_F(CivsimConfig, OneFailedExchangeIsNoSuccess) {
    // Every request about channel 5 (its read in a dump, its write in a restore) is refused.
    sim_.add_handler([](const Bytes &body, civsim::RadioState &) -> std::optional<Bytes> {
        if (body.size() >= 4 && body[0] == 0x1A && body[1] == 0x00 && body[2] == 0x00 && body[3] == 0x05)
            return Bytes{0xFA};
        return std::nullopt;
    });
    struct Case {
        const char *what;
        void (*start)(LinkState &, WorkerState &, const RadioConfig &);
        std::string head, tail;
    };
    const Case cases[] = {
        {"dump", start_full_dump, "Dump Intégral achevé avec 1 échange(s) en échec sur ", " (12/12 blocs parcourus)."},
        {"restore", start_full_restore, "Restore Intégral achevé avec 1 écriture(s) en échec sur ", "."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RadioConfig config = radio_config();
        c.start(link_, w_, config);
        ASSERT_TRUE(w_.busy);
        run_to_end(config);
        EXPECT_EQ(last().kind, LogKind::Warn) << last().message;
        EXPECT_EQ(last().message.rfind(c.head, 0), 0u) << last().message;
        EXPECT_TRUE(last().message.ends_with(c.tail)) << last().message;
        EXPECT_TRUE(link_.serial_port);
    }
}

TEST_F(CivsimConfig, RefusalsEndWithAnHonestFailure) {
    sim_.set_fa(0x1A, true);
    RadioConfig c = default_radio_config();
    const RadioConfig before = c;
    ASSERT_TRUE(start_read_all_memories(link_, w_, c));
    run_to_end(c);
    EXPECT_EQ(last().message, "Lecture échouée : aucun canal lu (0/101).");
    EXPECT_EQ(last().kind, LogKind::Err);
    EXPECT_TRUE(link_.serial_port);
    EXPECT_EQ(c, before); // every record kept as it was
}

TEST_F(CivsimConfig, ARadioThatGoesAwayMidRunStillGivesThePortBack) {
    RadioConfig c = default_radio_config();
    ASSERT_TRUE(start_write_all_memories(link_, w_, c));
    // Let some channels through, then pull the plug. The bound only keeps a
    // stuck run from hanging the suite: a loaded machine may take long to get there.
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < until && w_.progress < 0.2f) {
        drain_worker(link_, w_, c);
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_GE(w_.progress, 0.2f);
    sim_.stop();
    run_to_end(c);
    ASSERT_TRUE(link_.serial_port);
    EXPECT_EQ(last().kind, LogKind::Warn) << last().message;
    EXPECT_EQ(last().message.rfind("Écriture terminée : ", 0), 0u) << last().message;
    EXPECT_NE(last().message.find("/101 canaux acceptés par la radio."), std::string::npos) << last().message;
    // The port that came back knows its device is gone, and the link then ends.
    ASSERT_TRUE(link_.serial_port->lost());
    EXPECT_TRUE(end_lost_link(link_));
    EXPECT_FALSE(link_.serial_port);
    EXPECT_EQ(last().kind, LogKind::Err);
    EXPECT_EQ(last().message.rfind("Liaison série perdue sur " + sim_.device_path() + " : ", 0), 0u) << last().message;
}

// A read never changes the radio. Its VOX is switched on for the two VOX
// levels only once its state was read, and then put back as it was; when
// the state came too late, the radio's VOX is not touched and the value
// kept is the one the configuration held.
TEST_F(CivsimConfig, AReadLeavesTheRadiosVoxAsItWas) {
    disconnect_port(link_); // the test's own lines take the radio's device
    struct Case {
        const char *what;
        // Every answer, on the line's own clock: later than the 150 ms
        // time-outs however the machine schedules the test.
        std::chrono::milliseconds radio_late;
        std::chrono::milliseconds state_late; // only the answer to the VOX state read
        bool dump;                            // a whole dump, else its set-mode block
        uint8_t radio_vox, stored;
        bool known; // the state read came in time
    };
    const Case cases[] = {
        {"on time", 0ms, 0ms, false, 1, 0, true},
        {"the radio 180 ms late", 180ms, 0ms, false, 1, 0, false},
        {"the VOX state 700 ms late, VOX on", 0ms, 700ms, true, 1, 0, false},
        {"the VOX state 700 ms late, VOX off", 0ms, 700ms, true, 0, 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        radio_->update([&](civsim::ConfigState &s) { s.functions[0x46] = c.radio_vox; });
        const auto state_late = c.state_late;
        test::RelayPty line(sim_.device_path(), [state_late](const Bytes &f) {
            test::RelayPty::Out out;
            if (f.size() == 8 && f[4] == 0x16 && f[5] == 0x46) out.delay = state_late; // 16 46 with the state
            return out;
        });
        ASSERT_TRUE(line.ok());
        LinkState link;
        link.selected_port = line.path();
        // A line whose late answers are late: by its own clock, or in real
        // time, 700 ms being well past any time-out a loaded machine stretches.
        const bool patient = c.known || c.radio_late > 0ms;
        connect_port(link, patient ? test::patient_opener(sim_, {}, c.radio_late) : PortOpener(open_serial_port));
        ASSERT_TRUE(link.serial_port);
        const size_t from = received().size();

        uint8_t vox = 0;
        if (c.dump) {
            WorkerState w;
            RadioConfig config = default_radio_config();
            config.advanced_settings.VOX_On = c.stored;
            start_full_dump(link, w, config);
            run_worker(link, w, config);
            vox = config.advanced_settings.VOX_On;
        } else {
            AdvancedSettings s;
            s.VOX_On = c.stored;
            read_setmode_all(link.serial_port.get(), 0x94, s, nullptr);
            vox = s.VOX_On;
        }
        disconnect_port(link);
        settle();

        EXPECT_EQ(radio_->state().functions.at(0x46), c.radio_vox);
        EXPECT_EQ(vox, c.known ? c.radio_vox : c.stored);
        const std::string state = c.radio_vox ? "01" : "00";
        EXPECT_EQ(count_received("FE FE 94 E0 16 46 FD", from), 1u);
        EXPECT_EQ(count_received("FE FE 94 E0 16 46 01 FD", from), c.known ? (c.radio_vox ? 2u : 1u) : 0u);
        EXPECT_EQ(count_received("FE FE 94 E0 16 46 00 FD", from), c.known && !c.radio_vox ? 1u : 0u);
    }
}

// The restore's count is what the radio took: through a line that hands
// every answer over 180 ms late, past the 150 ms time-outs of the set-mode
// and key writes (and of the filters' mode read, which leaves their widths
// unsent), a write whose acknowledgement came late is done, and the journal
// says the radio answered late. Whichever answers the machine lets in on
// time, the writes counted done are those the radio acknowledged, as its
// frame log shows.
TEST_F(BlankRadio, ARestoreCountsTheWritesTheRadioTookLate) {
    disconnect_port(link_); // the test's own line takes the radio's device
    test::RelayPty line(sim_.device_path(), [](const Bytes &) {
        test::RelayPty::Out out;
        out.delay = 180ms;
        return out;
    });
    ASSERT_TRUE(line.ok());
    LinkState link;
    link.selected_port = line.path();
    connect_port(link, open_serial_port); // the tool's own time-outs, in real time
    ASSERT_TRUE(link.serial_port);
    settle();
    const size_t from = log_lines().size();

    RadioConfig wanted = radio_config();
    WorkerState w;
    start_full_restore(link, w, wanted);
    const auto deadline = std::chrono::steady_clock::now() + 300s;
    while (drain_worker(link, w, wanted) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    ASSERT_FALSE(w.busy);
    disconnect_port(link);
    settle();

    // What the radio acknowledged, by its log: each request it received, and
    // the answer it sent next. The selections after each channel written and
    // the VOX switched on for its levels are not writes the restore counts.
    unsigned taken = 0;
    std::deque<std::string> asked;
    bool vox_on_seen = false;
    for (const std::string &l : log_lines(from)) {
        if (auto at = l.find(" RX "); at != std::string::npos) asked.push_back(l.substr(at + 4));
        auto at = l.find(" TX ");
        if (at == std::string::npos || asked.empty()) continue;
        const std::string request = asked.front();
        asked.pop_front();
        if (l.substr(at + 4) != "FE FE E0 94 FB FD") continue;
        const std::string body = request.substr(12); // after "FE FE 94 E0 "
        if (body.rfind("08 ", 0) == 0 || body.rfind("06 ", 0) == 0) continue;
        if (body == "16 46 01 FD" && !vox_on_seen) {
            vox_on_seen = true;
            continue;
        }
        ++taken;
    }

    // The end line, and the line before it on the writes answered late.
    auto end = std::find_if(link.journal.rbegin(), link.journal.rend(),
                            [](const LogEntry &e) { return e.message.rfind("Restore Intégral achevé", 0) == 0; });
    ASSERT_NE(end, link.journal.rend());
    unsigned failed = 0, attempted = 312;
    if (end->message != "Restore Intégral achevé avec succès vers l'IC-7300.") {
        ASSERT_EQ(std::sscanf(end->message.c_str(), "Restore Intégral achevé avec %u écriture(s) en échec sur %u.",
                              &failed, &attempted),
                  2)
            << end->message;
    }
    EXPECT_EQ(attempted, 312u);
    EXPECT_EQ(attempted - failed, taken) << end->message;
    const std::string late = "Restore Intégral : la radio a répondu en retard (après le délai d'attente) à ";
    const LogEntry &before = *std::next(end);
    ASSERT_EQ(before.message.rfind(late, 0), 0u) << before.message;
    EXPECT_EQ(before.kind, LogKind::Warn);
    EXPECT_GE(std::stoul(before.message.substr(late.size())), 1u);
    EXPECT_TRUE(before.message.ends_with(" écriture(s) ; elle les a prises, elles comptent comme faites."));
}

// What a dump changes to read, it puts back: VOX on for its levels, the
// mode switched for each mode's filter widths. Through a line that loses
// the put-back frame, it is sent again until the radio confirms it, and the
// radio ends as it was. When it is never confirmed the radio is asked what
// it holds: a put back whose answers alone were lost counts as done; one
// the radio never got is named with what the radio answered, and the
// dump's end line counts it; so is one the radio could not be asked about,
// said not sure.
TEST_F(CivsimConfig, WhatADumpChangesToReadGoesBackThoughTheLineLosesIt) {
    disconnect_port(link_); // the test's own lines take the radio's device
    const std::string vox_off = "FE FE 94 E0 16 46 00 FD", cw_r_fil1 = "FE FE 94 E0 06 07 01 FD";
    const std::string vox_read = "FE FE 94 E0 16 46 FD", mode_read = "FE FE 94 E0 04 FD";
    const std::string vox = "[CI-V 16 46] Remise du VOX à l'arrêt non confirmée (4 envoi(s) sans réponse) ; ";
    const std::string mode = "[CI-V 06] Remise en CW-R FIL1 non confirmée (4 envoi(s) sans réponse) ; ";
    enum class Loss { FirstSend, EveryAnswer, EverySend, EverySendAndTheRead };
    struct Case {
        const char *what;
        std::string put_back, read; // as the radio's log writes them: the put back, the read that asks for it
        Loss loss;
        LogKind kind;     // of the journal's line on it, if any
        std::string line; // none when it went back
    };
    const Case cases[] = {
        {"VOX, lost once", vox_off, vox_read, Loss::FirstSend, LogKind::Info, ""},
        {"mode, lost once", cw_r_fil1, mode_read, Loss::FirstSend, LogKind::Info, ""},
        {"VOX taken, its answers lost", vox_off, vox_read, Loss::EveryAnswer, LogKind::Warn,
         vox + "relu sur la radio : VOX à l'arrêt, rien n'est resté changé."},
        {"mode taken, its answers lost", cw_r_fil1, mode_read, Loss::EveryAnswer, LogKind::Warn,
         mode + "relu sur la radio : CW-R FIL1, rien n'est resté changé."},
        {"VOX, lost every time", vox_off, vox_read, Loss::EverySend, LogKind::Err,
         vox + "relu sur la radio : VOX laissé activé sur la radio."},
        {"mode, lost every time", cw_r_fil1, mode_read, Loss::EverySend, LogKind::Err,
         mode + "relu sur la radio : radio laissée en FM FIL3."},
        {"VOX, lost every time, not asked", vox_off, vox_read, Loss::EverySendAndTheRead, LogKind::Err,
         vox + "VOX non relu (Timeout CI-V), sans certitude : VOX laissé activé sur la radio."},
        {"mode, lost every time, not asked", cw_r_fil1, mode_read, Loss::EverySendAndTheRead, LogKind::Err,
         mode + "mode non relu (Timeout CI-V), sans certitude : radio laissée en FM FIL3."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        radio_->update([](civsim::ConfigState &s) { s.functions[0x46] = 0; });
        sim_.update_state([](civsim::RadioState &s) {
            s.mode_a = 0x07; // CW-R FIL1
            s.filter_a = 1;
        });
        test::Losses losses;
        const Bytes put_back = test::hex(c.put_back);
        if (c.loss == Loss::EveryAnswer)
            losses.answers_to.push_back(put_back);
        else
            losses.sends.push_back({put_back, 1, c.loss == Loss::FirstSend ? 1 : UINT_MAX});
        if (c.loss == Loss::EverySendAndTheRead) losses.sends.push_back({test::hex(c.read), 2}); // the dump's own first
        auto [shape, pass] = test::losing(std::move(losses));
        test::RelayPty line(sim_.device_path(), std::move(shape), std::move(pass));
        ASSERT_TRUE(line.ok());
        LinkState link;
        link.selected_port = line.path();
        connect_port(link, test::patient_opener(
                               sim_, {[&] { return line.bytes_lost(); }, [&] { return line.carries_nothing(); }}));
        ASSERT_TRUE(link.serial_port);
        const size_t from = received().size();

        WorkerState w;
        RadioConfig config = default_radio_config();
        config.advanced_settings.VOX_On = 1; // other than the radio's
        start_full_dump(link, w, config);
        run_worker(link, w, config);
        disconnect_port(link);
        settle();

        EXPECT_EQ(config.advanced_settings.VOX_On, 0); // the radio's, as it was before the dump
        const bool every_send = c.loss == Loss::EverySend || c.loss == Loss::EverySendAndTheRead;
        const size_t sends_lost = c.loss == Loss::FirstSend ? 1 : every_send ? kPutBackSends : 0;
        EXPECT_EQ(line.frames_lost(), sends_lost + (c.loss == Loss::EverySendAndTheRead ? 1 : 0));
        EXPECT_EQ(line.answers_lost(), c.loss == Loss::EveryAnswer ? kPutBackSends : 0u);
        EXPECT_EQ(count_received(c.put_back, from), c.loss == Loss::FirstSend     ? 1u
                                                    : c.loss == Loss::EveryAnswer ? kPutBackSends
                                                                                  : 0u);
        const bool vox_left = every_send && c.put_back == vox_off;
        const bool mode_left = every_send && c.put_back == cw_r_fil1;
        EXPECT_EQ(radio_->state().functions.at(0x46), vox_left ? 1 : 0);
        EXPECT_EQ(sim_.state().mode_a, mode_left ? 0x05 : 0x07);
        EXPECT_EQ(sim_.state().filter_a, mode_left ? 3 : 1);

        auto dumped = std::find_if(link.journal.rbegin(), link.journal.rend(),
                                   [](const LogEntry &e) { return e.message.rfind("Dump Intégral", 0) == 0; });
        ASSERT_NE(dumped, link.journal.rend());
        const LogEntry &end = *dumped;
        std::vector<std::pair<LogKind, std::string>> told; // but the end line
        for (const LogEntry &e : link.journal)
            if (e.kind != LogKind::Info && &e != &end) told.emplace_back(e.kind, e.message);
        using Told = std::vector<std::pair<LogKind, std::string>>;
        EXPECT_EQ(told, c.line.empty() ? Told{} : (Told{{c.kind, c.line}}));
        if (c.kind != LogKind::Err) {
            EXPECT_EQ(end.message, "Dump Intégral achevé avec succès (12/12 blocs synchronisés).");
        } else {
            EXPECT_EQ(end.kind, LogKind::Warn);
            EXPECT_EQ(end.message.rfind("Dump Intégral achevé avec 1 échange(s) en échec sur ", 0), 0u) << end.message;
            EXPECT_TRUE(end.message.ends_with(" (12/12 blocs parcourus) ; 1 réglage(s) changé(s) pour l'échange et non "
                                              "remis sur la radio (voir ci-dessus)."))
                << end.message;
        }
    }
}

// An empty keyer text goes out as a text (one blank), not as a read of the
// slot, so that the radio's old text goes; the restore counts it only on
// the radio's FB, and a dump gives it back empty.
TEST_F(CivsimConfig, AnEmptyKeyerTextReplacesTheRadiosText) {
    ASSERT_FALSE(radio_->state().items.at({0x01, 0x08}).empty()); // the factory's text in M8
    RadioConfig wanted = radio_config();
    wanted.cw_messages[7].Text = "";
    wanted.rtty_messages[7].Text = "";
    const size_t from = received().size();
    start_full_restore(link_, w_, wanted);
    run_to_end(wanted);
    EXPECT_EQ(last().message, "Restore Intégral achevé avec succès vers l'IC-7300.");
    EXPECT_EQ(count_received("FE FE 94 E0 1A 05 01 08 20 FD", from), 1u);
    EXPECT_EQ(count_received("FE FE 94 E0 1A 05 01 28 20 FD", from), 1u);
    EXPECT_EQ(count_received("FE FE 94 E0 1A 05 01 08 FD", from), 0u); // no read in a restore
    const civsim::ConfigState held = radio_->state();
    EXPECT_EQ(held.items.at({0x01, 0x08}), Bytes{0x20});
    EXPECT_EQ(held.items.at({0x01, 0x28}), Bytes{0x20});

    RadioConfig got = default_radio_config();
    start_full_dump(link_, w_, got);
    run_to_end(got);
    EXPECT_EQ(last().message, "Dump Intégral achevé avec succès (12/12 blocs synchronisés).");
    EXPECT_EQ(got.cw_messages[7].Text, "");
    EXPECT_EQ(got.rtty_messages[7].Text, "");
    EXPECT_EQ(got.cw_messages[0].Text, wanted.cw_messages[0].Text);
}

} // namespace
} // namespace pentrel
