/*
 * Drives a simulated radio through its device path with raw CI-V frames and checks the answers,
 * the stored state, the record of received frames and the scope stream. The SimTest fixture starts
 * a simulator and opens a Link to it before each test; a test may call start again with its own
 * options. Command bodies are written without framing, and request and answer add the FE FE start,
 * the two addresses and the closing FD. Tests prepare the radio with update_state and read it back
 * with state after the answer has come. Further helpers turn waveform frames into whole sweeps and
 * meter replies into numbers.
 */
#include "link.hpp"

#include <filesystem>
#include <stdexcept>
#include <thread>

using namespace civsim_test;
using civsim::RadioState;
using civsim::Simulator;

namespace {

class SimTest : public ::testing::Test {
protected:
    // Called again from a test body, it replaces the simulator that SetUp started: the assignment
    // destroys the old one, and the new Link opens the new device path. State, handlers and the
    // record of frames begin afresh.
    void start(civsim::Options opt = {}) {
        sim = std::make_unique<Simulator>(opt);
        std::string err;
        ASSERT_TRUE(sim->start(&err)) << err;
        link = std::make_unique<Link>(sim->device_path());
        ASSERT_TRUE(link->ok()) << link->error();
    }
    void SetUp() override { start(); }

    // The order of these two matters: link is declared last and so destroyed first, and the
    // controller's side goes before the simulator it talks to.
    std::unique_ptr<Simulator> sim;
    std::unique_ptr<Link> link;
};

// Builds a power-on frame led by exactly fe bytes of FE in all. With fe = 40 the vector starts
// with 40 of them, and the frame is appended from its third byte on.
Bytes wake_up(size_t fe) {
    Bytes b(fe, 0xFE);
    Bytes f = request({0x18, 0x01});
    b.insert(b.end(), f.begin() + 2, f.end()); // the frame's own FE FE are part of the count
    return b;
}

TEST_F(SimTest, AnswersFrequencyAndModeReadsAndFrequencySet) {
    // Frequencies travel as five BCD bytes with the lowest digits first: 14,074,000 Hz is 00 14 07
    // 40 00 in reading order and goes out as 00 40 07 14 00.
    EXPECT_EQ(link->ask({0x03}), answer({0x03, 0x00, 0x40, 0x07, 0x14, 0x00}));
    EXPECT_EQ(link->ask({0x04}), answer({0x04, 0x01, 0x01}));
    EXPECT_EQ(link->ask({0x05, 0x00, 0x00, 0x10, 0x07, 0x00}), answer({0xFB}));
    EXPECT_EQ(sim->state().freq_a, 7100000u);
    EXPECT_EQ(link->ask({0x03}), answer({0x03, 0x00, 0x00, 0x10, 0x07, 0x00}));
}

// The body of a read request and the body expected back, both without framing.
struct ReadCase {
    Bytes body;
    Bytes reply;
};

TEST_F(SimTest, AnswersEveryPolledReadFromTheState) {
    // Level 0x01 replaces its default of 128, so the answer 200 must come from the state. Rows for
    // fields not set here, such as 14 0B with 128, pin the defaults. Levels go out as two BCD
    // bytes with the highest digits first, the opposite order to frequencies: 200 is 02 00.
    sim->update_state([](RadioState &s) {
        s.levels[0x01] = 200;
        s.preamp = 1;
        s.att = 0x20;
        s.nb = true;
        s.auto_notch = true;
        s.usb_tx_level = 45;
        s.split = true;
        s.scope_half_span = 50000;
    });
    const ReadCase cases[] = {
        {{0x0F}, {0x0F, 0x01}},
        {{0x14, 0x01}, {0x14, 0x01, 0x02, 0x00}},
        {{0x14, 0x02}, {0x14, 0x02, 0x02, 0x55}},
        {{0x14, 0x03}, {0x14, 0x03, 0x00, 0x00}},
        {{0x14, 0x0A}, {0x14, 0x0A, 0x02, 0x55}},
        {{0x14, 0x0B}, {0x14, 0x0B, 0x01, 0x28}},
        {{0x16, 0x02}, {0x16, 0x02, 0x01}},
        {{0x16, 0x12}, {0x16, 0x12, 0x02}},
        {{0x16, 0x22}, {0x16, 0x22, 0x01}},
        {{0x16, 0x40}, {0x16, 0x40, 0x00}},
        {{0x16, 0x41}, {0x16, 0x41, 0x01}},
        {{0x11}, {0x11, 0x20}},
        {{0x1C, 0x00}, {0x1C, 0x00, 0x00}},
        {{0x1C, 0x01}, {0x1C, 0x01, 0x00}},
        {{0x19, 0x00}, {0x19, 0x00, 0x94}},
        {{0x1A, 0x05, 0x00, 0x60}, {0x1A, 0x05, 0x00, 0x60, 0x01, 0x28}},
        {{0x1A, 0x05, 0x00, 0x65}, {0x1A, 0x05, 0x00, 0x65, 0x00, 0x45}},
        {{0x1A, 0x06}, {0x1A, 0x06, 0x00, 0x00}},
        {{0x27, 0x10}, {0x27, 0x10, 0x00}},
        {{0x27, 0x11}, {0x27, 0x11, 0x00}},
        {{0x27, 0x14, 0x00}, {0x27, 0x14, 0x00, 0x00}},
        {{0x27, 0x15}, {0x27, 0x15, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00}},
    };
    for (auto &c : cases)
        EXPECT_EQ(link->ask(c.body), answer(c.reply)) << testing::PrintToString(c.body);
}

// 07 alone is no read: the radio takes it as "VFO mode" and leaves the
// memory channel chosen on its front panel.
TEST_F(SimTest, A07AloneSelectsVfoModeAndTellsNoVfo) {
    // vfo_b is set first so that taking 07 for 07 00 would show: that would move the radio to VFO
    // A.
    sim->update_state([](RadioState &s) {
        s.memory_mode = true;
        s.vfo_b = true;
    });
    EXPECT_EQ(link->ask({0x07}), answer({0xFB}));
    EXPECT_FALSE(sim->state().memory_mode);
    EXPECT_TRUE(sim->state().vfo_b);
}

TEST_F(SimTest, MetersAnswerInRangeAndHeldValuesStayFixed) {
    for (int i = 0; i < 5; ++i) {
        auto r = link->ask({0x15, 0x02});
        // A meter reply has nine bytes: FE FE, two addresses, 15, the meter number, two value
        // bytes and FD. The size check keeps the indexing below in bounds.
        ASSERT_TRUE(r && r->size() == 9) << testing::PrintToString(r);
        EXPECT_EQ((*r)[4], 0x15);
        // Three decimal digits: the low nibble of the first value byte is the hundreds, the second
        // byte holds tens and units. 02 41 gives 2 * 100 + 4 * 10 + 1 = 241, the highest reading
        // allowed.
        int v = ((*r)[6] & 0x0F) * 100 + ((*r)[7] >> 4) * 10 + ((*r)[7] & 0x0F);
        EXPECT_LE(v, 241);
    }
    sim->update_state([](RadioState &s) {
        s.tx = true;
        // An entry in meters fixes the reading of that meter, so an exact comparison is possible:
        // 77 comes back as 00 77.
        s.meters[0x12] = 77;
    });
    EXPECT_EQ(link->ask({0x15, 0x12}), answer({0x15, 0x12, 0x00, 0x77}));
    // Meter 0x11 has no entry, so its reading follows from transmitting at the default power level
    // of 255.
    auto po = link->ask({0x15, 0x11});
    ASSERT_TRUE(po && po->size() == 9);
    EXPECT_NE(Bytes(po->begin() + 6, po->end() - 1), (Bytes{0x00, 0x00})) << "Po while transmitting at full power";
}

// stored looks at the state right after the acknowledgement, so it can name what must have changed
// as well as what must have stayed.
struct SetCase {
    Bytes body;
    std::function<bool(const RadioState &)> stored;
};

TEST_F(SimTest, SetsAreAcknowledgedAndStored) {
    // The rows run in order on one radio and build on each other. 05 goes to VFO B because 07 01
    // has just selected it, 07 B0 swaps the two frequencies, and 07 A0 then copies the selected
    // VFO, B with 14,074,000 Hz, over A. Moving a row changes what the later ones find.
    const SetCase cases[] = {
        {{0x06, 0x03, 0x02}, [](auto &s) { return s.mode_a == 3 && s.filter_a == 2; }},
        {{0x1A, 0x06, 0x01, 0x03}, [](auto &s) { return s.data_a && s.filter_a == 3; }},
        {{0x1A, 0x06, 0x00, 0x00}, [](auto &s) { return !s.data_a; }},
        {{0x07, 0x01}, [](auto &s) { return s.vfo_b; }},
        {{0x05, 0x00, 0x00, 0x50, 0x44, 0x00}, [](auto &s) { return s.freq_b == 44500000 && s.freq_a == 14074000; }},
        {{0x07, 0xB0}, [](auto &s) { return s.freq_a == 44500000 && s.freq_b == 14074000; }},
        {{0x07, 0xA0}, [](auto &s) { return s.freq_a == 14074000 && s.freq_b == 14074000; }},
        {{0x07, 0x00}, [](auto &s) { return !s.vfo_b; }},
        {{0x0F, 0x01}, [](auto &s) { return s.split; }},
        {{0x14, 0x01, 0x02, 0x55}, [](auto &s) { return s.levels.at(0x01) == 255; }},
        {{0x14, 0x06, 0x00, 0x99}, [](auto &s) { return s.levels.at(0x06) == 99; }},
        {{0x14, 0x15, 0x00, 0x00}, [](auto &s) { return s.levels.at(0x15) == 0; }},
        {{0x16, 0x02, 0x02}, [](auto &s) { return s.preamp == 2; }},
        {{0x16, 0x12, 0x03}, [](auto &s) { return s.agc == 3; }},
        {{0x16, 0x22, 0x01}, [](auto &s) { return s.nb; }},
        {{0x16, 0x40, 0x01}, [](auto &s) { return s.nr; }},
        {{0x16, 0x41, 0x01}, [](auto &s) { return s.auto_notch; }},
        {{0x11, 0x20}, [](auto &s) { return s.att == 0x20; }},
        {{0x1C, 0x01, 0x01}, [](auto &s) { return s.tuner; }},
        {{0x1C, 0x00, 0x01}, [](auto &s) { return s.tx; }},
        {{0x1C, 0x00, 0x00}, [](auto &s) { return !s.tx; }},
        {{0x1A, 0x05, 0x00, 0x60, 0x00, 0x12}, [](auto &s) { return s.usb_rx_level == 12; }},
        {{0x1A, 0x05, 0x00, 0x65, 0x02, 0x00}, [](auto &s) { return s.usb_tx_level == 200; }},
        {{0x27, 0x14, 0x00, 0x00}, [](auto &s) { return s.scope_mode == 0; }},
        {{0x27, 0x15, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00}, [](auto &s) { return s.scope_half_span == 100000; }},
        {{0x27, 0x10, 0x01}, [](auto &s) { return s.scope_on; }},
        {{0x27, 0x10, 0x00}, [](auto &s) { return !s.scope_on; }},
    };
    for (auto &c : cases) {
        // The acknowledgement is awaited before the state is read, so the set has been handled by
        // then.
        EXPECT_EQ(link->ask(c.body), answer({0xFB})) << testing::PrintToString(c.body);
        EXPECT_TRUE(c.stored(sim->state())) << testing::PrintToString(c.body);
    }
    EXPECT_EQ(link->ask({0x14, 0x01}), answer({0x14, 0x01, 0x02, 0x55}));
    // Filter 3 comes from the row that turned data on. The row that turned it off named filter 00,
    // and 3 is still reported afterwards.
    EXPECT_EQ(link->ask({0x04}), answer({0x04, 0x03, 0x03}));
}

// 25 and 26 read and set the selected VFO with 00, the other one with 01.
TEST_F(SimTest, SelectedAndUnselectedVfoCommands) {
    // With VFO B selected, 00 must mean B and 01 must mean A; if the numbers stood for fixed VFOs,
    // the reads below would come back exchanged. VFO A keeps its defaults of 14,074,000 Hz, mode 1
    // and filter 1.
    sim->update_state([](RadioState &s) {
        s.vfo_b = true;
        s.freq_b = 7074000;
        s.mode_b = 0x03, s.filter_b = 2;
    });
    EXPECT_EQ(link->ask({0x25, 0x00}), answer({0x25, 0x00, 0x00, 0x40, 0x07, 0x07, 0x00}));
    EXPECT_EQ(link->ask({0x26, 0x00}), answer({0x26, 0x00, 0x03, 0x00, 0x02}));
    EXPECT_EQ(link->ask({0x25, 0x01}), answer({0x25, 0x01, 0x00, 0x40, 0x07, 0x14, 0x00}));
    EXPECT_EQ(link->ask({0x26, 0x01}), answer({0x26, 0x01, 0x01, 0x00, 0x01}));

    // A 26 set lists mode, data and filter after the VFO and may stop early. The row without a
    // filter keeps the 3 of the row before, and so does the one with a mode alone, as the answer
    // 26 00 08 00 03 after the loop confirms.
    const SetCase sets[] = {
        {{0x25, 0x00, 0x00, 0x00, 0x10, 0x07, 0x00},
         [](auto &s) { return s.freq_b == 7100000 && s.freq_a == 14074000; }},
        {{0x26, 0x00, 0x01, 0x01, 0x03}, [](auto &s) { return s.mode_b == 1 && s.data_b && s.filter_b == 3; }},
        {{0x26, 0x00, 0x00, 0x00}, [](auto &s) { return s.mode_b == 0 && !s.data_b && s.filter_b == 3; }},
        {{0x26, 0x00, 0x08}, [](auto &s) { return s.mode_b == 8 && s.mode_a == 1; }},
        {{0x25, 0x01, 0x00, 0x00, 0x13, 0x10, 0x00},
         [](auto &s) { return s.freq_a == 10130000 && s.freq_b == 7100000 && s.vfo_b; }},
        {{0x26, 0x01, 0x02, 0x00, 0x02}, [](auto &s) { return s.mode_a == 2 && s.filter_a == 2 && s.mode_b == 8; }},
    };
    for (auto &c : sets) {
        EXPECT_EQ(link->ask(c.body), answer({0xFB})) << testing::PrintToString(c.body);
        EXPECT_TRUE(c.stored(sim->state())) << testing::PrintToString(c.body);
    }
    EXPECT_EQ(link->ask({0x25, 0x00}), answer({0x25, 0x00, 0x00, 0x00, 0x10, 0x07, 0x00}));
    EXPECT_EQ(link->ask({0x26, 0x00}), answer({0x26, 0x00, 0x08, 0x00, 0x03}));
    EXPECT_EQ(link->ask({0x25, 0x01}), answer({0x25, 0x01, 0x00, 0x00, 0x13, 0x10, 0x00}));
    EXPECT_EQ(link->ask({0x26, 0x01}), answer({0x26, 0x01, 0x02, 0x00, 0x02}));

    // The state check after this table shows that a refused set stores no part of itself: 26 00 01
    // 00 04 has a valid mode and a bad filter, and mode_b must still be 8.
    const Bytes refused[] = {
        {0x25},                                           // no VFO named
        {0x25, 0x02},                                     // no third VFO
        {0x26, 0x02},                                     //
        {0x25, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02},       // 200 MHz
        {0x25, 0x01, 0x00, 0x00, 0x00, 0x00, 0x02},       //
        {0x25, 0x00, 0x00, 0x00, 0x10},                   // frequency cut short
        {0x25, 0x00, 0x00, 0x00, 0x50, 0x03, 0x00, 0x00}, // a sixth frequency byte
        {0x26, 0x00, 0x06},                               // no such mode
        {0x26, 0x00, 0x01, 0x02},                         // D2 is not on this radio
        {0x26, 0x00, 0x01, 0x00, 0x04},                   // no such filter
        {0x26, 0x01, 0x01, 0x00, 0x04},                   //
        {0x26, 0x00, 0x01, 0x00, 0x01, 0x00},             // too long
    };
    for (auto &body : refused)
        EXPECT_EQ(link->ask(body), answer({0xFA})) << testing::PrintToString(body);
    auto s = sim->state();
    EXPECT_EQ(s.freq_b, 7100000u);
    EXPECT_EQ(s.freq_a, 10130000u);
    EXPECT_EQ(s.mode_b, 8);
    EXPECT_EQ(s.filter_b, 3);
    EXPECT_EQ(s.mode_a, 2);
    EXPECT_EQ(s.filter_a, 2);
}

// 17 followed by n letters of CW text.
Bytes cw_text(size_t n) {
    Bytes b{0x17};
    b.insert(b.end(), n, 'K');
    return b;
}

// CW text, tones and voice memories are taken as the radio takes them, up to
// the ends of their ranges.
TEST_F(SimTest, KeyerAndToneRequests) {
    // Tones are kept in tenths of a hertz and sent as BCD with the highest digits first: 00 25 41
    // is 2541, or 254.1 Hz. The row that stores 1000 also checks that the other tone still has its
    // default of 885.
    const SetCase sets[] = {
        {{0x17, 'C', 'Q', ' ', 'D', 'E', ' ', 'F', '4', 'X', 'Y', 'Z'},
         [](auto &s) { return s.cw_sent == "CQ DE F4XYZ"; }},
        {cw_text(30), [](auto &s) { return s.cw_sent == std::string(30, 'K'); }}, // the longest text
        {{0x17, 0xFF}, [](auto &s) { return s.cw_sent.empty(); }},
        {{0x1B, 0x00, 0x00, 0x25, 0x41}, [](auto &s) { return s.repeater_tone == 2541; }}, // the highest tone
        {{0x1B, 0x00, 0x00, 0x10, 0x00}, [](auto &s) { return s.repeater_tone == 1000 && s.tsql_tone == 885; }},
        {{0x1B, 0x01, 0x00, 0x06, 0x70}, [](auto &s) { return s.tsql_tone == 670; }},
        {{0x28, 0x00, 0x03}, [](auto &s) { return s.voice_memory == 3; }},
        {{0x28, 0x00, 0x08}, [](auto &s) { return s.voice_memory == 8; }}, // the last memory
        {{0x28, 0x00, 0x00}, [](auto &s) { return s.voice_memory == 0; }},
    };
    for (auto &c : sets) {
        EXPECT_EQ(link->ask(c.body), answer({0xFB})) << testing::PrintToString(c.body);
        EXPECT_TRUE(c.stored(sim->state())) << testing::PrintToString(c.body);
    }
    EXPECT_EQ(link->ask({0x1B, 0x00}), answer({0x1B, 0x00, 0x00, 0x10, 0x00}));
    EXPECT_EQ(link->ask({0x1B, 0x01}), answer({0x1B, 0x01, 0x00, 0x06, 0x70}));
    const Bytes refused[] = {
        {0x17},                         // nothing to send
        {0x17, 0x7E},                   // no CW sign
        cw_text(31),                    // 30 letters at most
        {0x1B, 0x00, 0x00, 0x05, 0x00}, // 50 Hz is no tone
        {0x1B, 0x00, 0x00, 0x25, 0x42}, // above 254.1 Hz
        {0x1B, 0x01, 0x00, 0x06, 0x69}, // below 67.0 Hz
        {0x1B, 0x00, 0x00, 0x0A, 0x00}, // not decimal
        {0x1B, 0x02},                   // DTCS is not kept here
        {0x28, 0x00, 0x09},             // eight voice memories
        {0x28, 0x01, 0x01},             //
    };
    for (auto &body : refused)
        EXPECT_EQ(link->ask(body), answer({0xFA})) << testing::PrintToString(body);
    const auto s = sim->state();
    EXPECT_EQ(s.repeater_tone, 1000);
    EXPECT_EQ(s.tsql_tone, 670);
    EXPECT_EQ(s.voice_memory, 0);
    // 17 FF emptied this in the first table. A refused text must not fill it again, so 31 letters
    // may not be cut to 30 and sent.
    EXPECT_TRUE(s.cw_sent.empty());
}

TEST_F(SimTest, RefusesUnknownAndMalformedRequests) {
    // Each of these must bring an FA, so that a controller is told of the refusal and does not
    // wait for an answer in vain.
    const Bytes refused[] = {
        {0x99},                                           // unknown command
        {0x05, 0x00, 0x00, 0x00, 0x00, 0x02},             // 200 MHz: outside the radio's range
        {0x05, 0x00, 0x00, 0x10},                         // frequency cut short
        {0x05, 0x00, 0x00, 0x50, 0x03, 0x00, 0x00},       // a sixth frequency byte
        {0x05, 0x0A, 0x00, 0x10, 0x07, 0x00},             // not decimal
        {0x06, 0x09, 0x01},                               // no such mode
        {0x06, 0x01, 0x04},                               // no such filter
        {0x14, 0x01, 0x02, 0x56},                         // level above 255
        {0x14, 0x01, 0x01},                               // level cut short
        {0x14, 0x77},                                     // no such level
        {0x15, 0x05},                                     // no such meter
        {0x16, 0x02, 0x03},                               // no such preamp
        {0x16, 0x12, 0x00},                               // no such AGC
        {0x11, 0x10},                                     // attenuator is 00 or 20
        {0x07, 0x05},                                     // no such VFO operation
        {0x27, 0x15, 0x00, 0x00, 0x50, 0x07, 0x00, 0x00}, // 7.5 kHz is no span of the radio
        {0x1A, 0x05, 0x00, 0x21},                         // menu item the radio does not know here
        {0x19, 0x01},                                     // only the transceiver ID is read here
    };
    for (auto &body : refused)
        EXPECT_EQ(link->ask(body), answer({0xFA})) << testing::PrintToString(body);
    // The defaults must have outlived every refused set. A level of 256, sent as 02 56, may
    // neither wrap to 0 nor be clamped to 255: the level stays at 128.
    auto s = sim->state();
    EXPECT_EQ(s.freq_a, 14074000u);
    EXPECT_EQ(s.mode_a, 1);
    EXPECT_EQ(s.levels.at(0x01), 128);
}

TEST_F(SimTest, RefusesChosenCommandsOnDemand) {
    // The refusal applies to the given command byte and can be lifted again; 04 is answered
    // meanwhile.
    sim->set_fa(0x03, true);
    EXPECT_EQ(link->ask({0x03}), answer({0xFA}));
    EXPECT_EQ(link->ask({0x04}), answer({0x04, 0x01, 0x01}));
    sim->set_fa(0x03, false);
    EXPECT_EQ(link->ask({0x03}), answer({0x03, 0x00, 0x40, 0x07, 0x14, 0x00}));
}

TEST_F(SimTest, FaOptionRefusesEvenWhatAHandlerWouldAnswer) {
    civsim::Options opt;
    opt.fa_commands = {0x1A};
    start(opt);
    // This handler acknowledges whatever it is given, so an FA proves that refused commands are
    // sorted out before the handlers run. The option names the first byte alone, and 1A covers the
    // longer request 1A 05 00 92.
    sim->add_handler([](const Bytes &, RadioState &) { return std::optional<Bytes>(Bytes{0xFB}); });
    EXPECT_EQ(link->ask({0x1A, 0x05, 0x00, 0x92}), answer({0xFA}));
}

TEST_F(SimTest, EchoesEachFrameBeforeItsAnswer) {
    sim->set_echo(true);
    link->send(request({0x03}));
    // The echo is the request unchanged, addresses included, and has to come before the answer.
    EXPECT_EQ(link->frame(), request({0x03}));
    EXPECT_EQ(link->frame(), answer({0x03, 0x00, 0x40, 0x07, 0x14, 0x00}));
    sim->set_echo(false);
    link->send(request({0x04}));
    EXPECT_EQ(link->frame(), answer({0x04, 0x01, 0x01}));
}

TEST_F(SimTest, SilentRadioWakesOnlyOnPreambleAndPowerOn) {
    sim->set_silent(true);
    // When nothing comes the wait runs to its end, so checks for silence are kept to 300 ms.
    EXPECT_EQ(link->ask({0x03}, 300), std::nullopt);
    link->send(request({0x18, 0x01})); // power-on without the preamble
    EXPECT_EQ(link->reply(300), std::nullopt);
    link->send(wake_up(40)); // too short a preamble
    EXPECT_EQ(link->reply(300), std::nullopt);
    EXPECT_FALSE(sim->state().powered);

    // What the desk writes in one piece: 150 FE, then the power-on frame.
    Bytes wake(150, 0xFE);
    Bytes on = request({0x18, 0x01});
    wake.insert(wake.end(), on.begin(), on.end());
    link->send(wake);
    EXPECT_EQ(link->reply(), answer({0xFB}));
    EXPECT_TRUE(sim->state().powered);
    EXPECT_EQ(link->ask({0x03}), answer({0x03, 0x00, 0x40, 0x07, 0x14, 0x00}));

    auto frames = sim->received();
    // Searched from the end, because the attempt with 40 FE may be in the record too and also has
    // more than two. The frame wanted counts the 150 sent ahead plus its own 2, which makes 152.
    auto w = std::find_if(frames.rbegin(), frames.rend(), [](auto &f) { return f.fe_count > 2; });
    ASSERT_NE(w, frames.rend());
    EXPECT_EQ(w->fe_count, 152u);
    // The length of the preamble is kept in fe_count alone; bytes holds the frame with its usual
    // two FE.
    EXPECT_EQ(w->bytes, on);
}

TEST_F(SimTest, PowerOffGoesSilentAtOnce) {
    // The radio goes silent without acknowledging, so even 18 00 itself brings no FB.
    link->send(request({0x18, 0x00}));
    EXPECT_EQ(link->reply(300), std::nullopt);
    EXPECT_FALSE(sim->state().powered);
    EXPECT_EQ(link->ask({0x03}, 300), std::nullopt);
    link->send(wake_up(150));
    EXPECT_EQ(link->reply(), answer({0xFB}));
}

TEST_F(SimTest, SilentOptionStartsPoweredOff) {
    civsim::Options opt;
    opt.silent = true;
    start(opt);
    EXPECT_EQ(link->ask({0x03}, 300), std::nullopt);
    // This switches the radio on directly, with no wake-up sequence on the wire.
    sim->set_silent(false);
    EXPECT_EQ(link->ask({0x03}), answer({0x03, 0x00, 0x40, 0x07, 0x14, 0x00}));
}

TEST_F(SimTest, SurvivesNoiseSplitAndBrokenFrames) {
    Bytes noise;
    for (int i = 0; i < 10000; ++i)
        noise.push_back(static_cast<uint8_t>((i * 37) % 0xFD)); // no FE, no FD
    link->send(noise);
    // An empty frame, a frame with addresses but no command, and a start without an end. None of
    // them may draw an answer or swallow the request that follows, so FE FE has to begin a new
    // frame even while another is open.
    link->send({0xFE, 0xFE, 0xFD, 0xFE, 0xFE, 0x94, 0xE0, 0xFD, 0xFE, 0xFE, 0x94}); // short frames, a cut-off start
    link->send(request({0x04}));                                                    // the cut-off start is abandoned
    EXPECT_EQ(link->reply(), answer({0x04, 0x01, 0x01}));

    Bytes f = request({0x14, 0x01});
    // The cut falls after the addresses: FE FE 94 E0 arrives first, and 14 01 FD follows 50 ms
    // later. The simulator must keep a partial frame between two reads.
    link->send(Bytes(f.begin(), f.begin() + 4));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    link->send(Bytes(f.begin() + 4, f.end()));
    EXPECT_EQ(link->reply(), answer({0x14, 0x01, 0x01, 0x28}));

    // An endless frame never answered, then a good one.
    Bytes endless{0xFE, 0xFE, 0x94, 0xE0, 0x14};
    // Padded with 01 to 6000 bytes and without an FD, so nothing but the next FE FE can bring the
    // simulator back into step.
    endless.resize(6000, 0x01);
    link->send(endless);
    EXPECT_EQ(link->ask({0x03}), answer({0x03, 0x00, 0x40, 0x07, 0x14, 0x00}));
}

TEST_F(SimTest, AnswersOnlyItsOwnAddressAndTheControllerThatAsked) {
    // A frame for another address is met with silence, not with FA, since CI-V is a bus that
    // several radios can share.
    link->send(request({0x03}, 0xA4));
    EXPECT_EQ(link->reply(300), std::nullopt);
    // The sender is 00 here instead of the usual E0, and the answer must go back to that address.
    link->send(request({0x03}, 0x94, 0x00));
    EXPECT_EQ(link->reply(2000, 0x00), answer({0x03, 0x00, 0x40, 0x07, 0x14, 0x00}, 0x00));

    civsim::Options opt;
    opt.address = 0xA4;
    start(opt);
    EXPECT_EQ(link->ask({0x03}, 300), std::nullopt);
    link->send(request({0x03}, 0xA4));
    EXPECT_EQ(link->reply(), answer({0x03, 0x00, 0x40, 0x07, 0x14, 0x00}, 0xE0, 0xA4));
}

TEST_F(SimTest, RecordsEveryFrameInOrderWithTimes) {
    sim->clear_received();
    link->send(request({0x03}));
    link->send(request({0x03}, 0x98));
    link->send(request({0x15, 0x02}));
    // Two replies for three frames: the one to 98 is recorded but not answered. Waiting for the
    // second reply makes sure the third frame has been handled before the record is read.
    ASSERT_TRUE(link->reply());
    ASSERT_TRUE(link->reply());
    auto frames = sim->received();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].bytes, request({0x03}));
    EXPECT_EQ(frames[1].bytes, request({0x03}, 0x98));
    EXPECT_EQ(frames[2].bytes, request({0x15, 0x02}));
    EXPECT_LE(frames[0].at, frames[1].at);
    EXPECT_LE(frames[1].at, frames[2].at);
    sim->clear_received();
    EXPECT_TRUE(sim->received().empty());
}

TEST_F(SimTest, HandlersRunFirstLastAddedFirstAndFallThrough) {
    std::vector<int> calls;
    // A handler returns a reply body to answer the request, or nullopt to pass it on. The size is
    // tested first because a short request such as 03 has no body[3].
    sim->add_handler([&](const Bytes &body, RadioState &) -> std::optional<Bytes> {
        calls.push_back(1);
        if (body.size() >= 4 && body[0] == 0x1A && body[3] == 0x92) return Bytes{0x1A, 0x05, 0x00, 0x92, 0x01, 0x40};
        return std::nullopt;
    });
    sim->add_handler([&](const Bytes &body, RadioState &s) -> std::optional<Bytes> {
        calls.push_back(2);
        if (body == Bytes{0x03}) {
            s.freq_a = 3500000;
            return std::nullopt; // changes the state, then lets the radio answer
        }
        return std::nullopt;
    });
    EXPECT_EQ(link->ask({0x1A, 0x05, 0x00, 0x92}), answer({0x1A, 0x05, 0x00, 0x92, 0x01, 0x40}));
    EXPECT_EQ(calls, (std::vector<int>{2, 1}));
    // The handler's change already shows in the built-in answer to the same request: 3,500,000 Hz
    // is 00 00 50 03 00.
    EXPECT_EQ(link->ask({0x03}), answer({0x03, 0x00, 0x00, 0x50, 0x03, 0x00}));

    // An exception in a handler turns into a refusal; the request does not go on to the older
    // handlers or the built-in answer.
    sim->add_handler([](const Bytes &, RadioState &) -> std::optional<Bytes> { throw std::runtime_error("boom"); });
    EXPECT_EQ(link->ask({0x03}), answer({0xFA}));
}

TEST_F(SimTest, DelaysRepliesAndSendsInjectedBytes) {
    sim->set_reply_delay_ms(200);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(link->ask({0x03}), answer({0x03, 0x00, 0x40, 0x07, 0x14, 0x00}));
    // Just a lower limit is tested, since a busy machine may add time but must not shorten the
    // delay. It sits 10 ms below the 200 ms set.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(190));
    sim->set_reply_delay_ms(0);

    Bytes noise{0x01, 0x02};
    // A frame sent to address 00 with command 00 is how a radio announces a new frequency unasked.
    // The two bytes put in front of it belong to no frame, and the reader has to skip them.
    Bytes unsolicited = answer({0x00, 0x00, 0x00, 0x10, 0x07, 0x00}, 0x00);
    noise.insert(noise.end(), unsolicited.begin(), unsolicited.end());
    sim->inject(noise);
    EXPECT_EQ(link->frame(), unsolicited);
}

// Division number, data bytes; from one waveform frame.
struct Division {
    int number;
    Bytes data;
};

// Expects a frame with its framing. Bytes 4 and 5 must be 27 00, byte 7 is the division number in
// BCD, so 0x11 gives 1 * 10 + 1 = 11, and the data runs from byte 9 up to the FD. Ten bytes are
// the least for which that range is valid. Other frames, such as plain answers, give nullopt.
std::optional<Division> division(const Bytes &f) {
    if (f.size() < 10 || f[4] != 0x27 || f[5] != 0x00) return std::nullopt;
    return Division{(f[7] >> 4) * 10 + (f[7] & 0x0F), Bytes(f.begin() + 9, f.end() - 1)};
}

TEST_F(SimTest, StreamsWholeScopeSweepsWhileTheScopeIsOn) {
    EXPECT_EQ(link->ask({0x27, 0x10, 0x01}), answer({0xFB}));
    EXPECT_EQ(link->ask({0x27, 0x11, 0x01}), answer({0xFB}));

    // Wait for a header division, then read the sweep it opens.
    std::optional<Bytes> f;
    // The stream may be joined in the middle of a sweep, so later divisions are skipped. If no
    // frame comes, the assertion leaves the loop.
    do {
        f = link->frame();
        ASSERT_TRUE(f);
    } while (!(division(*f) && division(*f)->number == 1));
    const Bytes &head = *f;
    // Nine bytes up to the division total, then the mode, two frequencies of five bytes, one more
    // byte and FD: 9 + 1 + 10 + 1 + 1 = 22.
    ASSERT_EQ(head.size(), 22u);
    EXPECT_EQ(Bytes(head.begin(), head.begin() + 10),
              (Bytes{0xFE, 0xFE, 0xE0, 0x94, 0x27, 0x00, 0x00, 0x01, 0x11, 0x00}));
    EXPECT_EQ(Bytes(head.begin() + 10, head.begin() + 15), (Bytes{0x00, 0x40, 0x07, 0x14, 0x00})); // centre
    EXPECT_EQ(Bytes(head.begin() + 15, head.begin() + 20), (Bytes{0x00, 0x50, 0x02, 0x00, 0x00})); // 25 kHz half span

    size_t points = 0;
    // Divisions 2 to 10 carry 50 points each and division 11 the remaining 25: 9 * 50 + 25 = 475.
    for (int expected = 2; expected <= 11; ++expected) {
        auto d = link->frame();
        ASSERT_TRUE(d);
        auto div = division(*d);
        ASSERT_TRUE(div) << testing::PrintToString(*d);
        EXPECT_EQ(div->number, expected);
        EXPECT_EQ((*d)[8], 0x11);
        EXPECT_EQ(div->data.size(), expected < 11 ? 50u : 25u);
        for (uint8_t b : div->data)
            EXPECT_LE(b, 0xA0);
        points += div->data.size();
    }
    EXPECT_EQ(points, 475u);

    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Frames are read while waiting, or the device would fill up and hold back the sweeps being
    // counted. The deadline ends the loop if the stream stalls.
    while (sim->sweeps_sent() < 3 && std::chrono::steady_clock::now() < until)
        link->frame(50);
    EXPECT_GE(sim->sweeps_sent(), 3u);

    // Requests are still answered between sweeps, and off means off.
    EXPECT_EQ(link->ask({0x27, 0x11, 0x00}), answer({0xFB}));
    // Frames sent before the switch-off may still be on their way. After a pause the input is
    // dropped, then read until 100 ms pass without a frame; from then on the sweep counter must
    // stand still.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    link->port().clear_input();
    while (link->frame(100)) {
    }
    uint64_t n = sim->sweeps_sent();
    EXPECT_EQ(link->frame(300), std::nullopt);
    EXPECT_EQ(sim->sweeps_sent(), n);
}

TEST_F(SimTest, ASlowReaderStillGetsWholeFramesAndItsAnswer) {
    civsim::Options opt;
    // A sweep takes 22 + 9 * 60 + 35 = 597 bytes on the wire, so 500 a second come to about 300
    // kB, far more than an unread device holds.
    opt.scope_rate_hz = 500;
    start(opt);
    sim->update_state([](RadioState &s) { s.scope_on = s.scope_out = true; });
    // Leave the device full for a while: writes meet EAGAIN.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    link->send(request({0x03}));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool answered = false;
    size_t frames = 0;
    while (!answered && std::chrono::steady_clock::now() < deadline) {
        auto f = link->frame(500);
        // One timeout is no failure here; the search goes on until the answer comes or the ten
        // seconds are over.
        if (!f) continue;
        ++frames;
        ASSERT_GE(f->size(), 6u);
        EXPECT_EQ(Bytes(f->begin(), f->begin() + 4), (Bytes{0xFE, 0xFE, 0xE0, 0x94}));
        // Past the two start bytes FE has no place in a frame: addresses and BCD bytes are lower,
        // and points end at A0. Another FE would mean that a new frame began before a partly
        // written one was finished.
        EXPECT_EQ(std::find(f->begin() + 2, f->end(), 0xFE), f->end()) << "a frame cut into by another";
        answered = *f == answer({0x03, 0x00, 0x40, 0x07, 0x14, 0x00});
    }
    EXPECT_TRUE(answered);
    // The answer must have arrived among sweep frames, not on its own.
    EXPECT_GT(frames, 1u);
}

TEST_F(SimTest, FixedModeSweepCarriesTheEdges) {
    sim->update_state([](RadioState &s) {
        s.scope_on = s.scope_out = true;
        // In this mode the header carries the lower and upper edge where centre and half span
        // stood before: 14,074,000 - 5,000 = 14,069,000 Hz and 14,074,000 + 5,000 = 14,079,000 Hz.
        s.scope_mode = 1;
        s.scope_half_span = 5000;
    });
    std::optional<Bytes> f;
    do {
        f = link->frame();
        ASSERT_TRUE(f);
    } while (!(division(*f) && division(*f)->number == 1));
    EXPECT_EQ((*f)[9], 0x01);
    EXPECT_EQ(Bytes(f->begin() + 10, f->begin() + 15), (Bytes{0x00, 0x90, 0x06, 0x14, 0x00})); // 14.069 MHz
    EXPECT_EQ(Bytes(f->begin() + 15, f->begin() + 20), (Bytes{0x00, 0x90, 0x07, 0x14, 0x00})); // 14.079 MHz
}

// One whole sweep: the centre (or lower edge) of its header and its points.
struct Sweep {
    uint64_t first_hz = 0;
    Bytes points;
};

// Skips to a header, then takes divisions 2 to 11 strictly in order. A missing or unexpected one
// breaks off, leaves fewer than 475 points and starts the search again with the following frame.
// nullopt means that no frame came while looking for a header, or that ten seconds passed without
// a whole sweep.
std::optional<Sweep> next_sweep(Link &link) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        auto f = link.frame();
        if (!f) return std::nullopt;
        auto d = division(*f);
        if (!d || d->number != 1 || f->size() != 22) continue;
        Sweep s;
        // Reads the BCD bytes from the highest down: 00 40 07 14 00 is taken from its end, and the
        // value grows from 0 over 14, 1407 and 140740 to 14074000.
        for (int i = 4; i >= 0; --i)
            s.first_hz = s.first_hz * 100 + ((*f)[10 + i] >> 4) * 10 + ((*f)[10 + i] & 0x0F);
        for (int n = 2; n <= 11; ++n) {
            auto g = link.frame();
            auto dd = g ? division(*g) : std::nullopt;
            if (!dd || dd->number != n) break;
            s.points.insert(s.points.end(), dd->data.begin(), dd->data.end());
        }
        if (s.points.size() == 475) return s;
    }
    return std::nullopt;
}

// The next whole sweep centred on `hz`.
std::optional<Sweep> sweep_at(Link &link, uint64_t hz) {
    // Sweeps made before a retuning can still be waiting in the device, so those with another
    // centre are passed over. The limit of 100 ends the search if the wanted one does not come.
    for (int i = 0; i < 100; ++i) {
        auto s = next_sweep(link);
        if (!s) return std::nullopt;
        if (s->first_hz == hz) return s;
    }
    return std::nullopt;
}

// Points that stand out of the noise floor (which stays under 40).
std::vector<bool> signals(const Sweep &s) {
    // One flag for each point in the same order, so an index here is also a position in the sweep.
    std::vector<bool> out;
    for (uint8_t b : s.points)
        out.push_back(b >= 44);
    return out;
}

TEST_F(SimTest, ScopeShowsTheStationsAtTheirFrequencies) {
    sim->update_state([](RadioState &s) {
        s.scope_on = s.scope_out = true;
        s.scope_half_span = 5000; // 10 kHz over 475 points
    });
    auto a = sweep_at(*link, 14074000);
    ASSERT_TRUE(a);
    // The FT8 signals, 350 Hz to 2.7 kHz above the dial, and nothing else.
    const std::vector<bool> at = signals(*a);
    // About 21.05 Hz for each point. Point 0 lies on the lower edge at 14,069,000 Hz, so the limit
    // of 14,074,300 Hz below falls between points 251 and 252.
    const double hz_per_point = 10000.0 / 475;
    int runs = 0;
    for (size_t i = 0; i < at.size(); ++i) {
        if (!at[i]) continue;
        const double hz = 14069000 + static_cast<double>(i) * hz_per_point;
        EXPECT_GE(hz, 14074300) << i;
        EXPECT_LE(hz, 14076800) << i;
        // Neighbouring points above the threshold are one signal, counted at its first point.
        if (i == 0 || !at[i - 1]) ++runs;
    }
    EXPECT_EQ(runs, 11) << testing::PrintToString(a->points);

    // Tuned 1 kHz up, the same signals stand 1 kHz (47.5 points) lower.
    EXPECT_EQ(link->ask({0x05, 0x00, 0x50, 0x07, 0x14, 0x00}), answer({0xFB}));
    auto b = sweep_at(*link, 14075000);
    ASSERT_TRUE(b);
    const std::vector<bool> bt = signals(*b);
    int best_shift = 0, best = -1;
    // Slides the second sweep along the first and keeps the shift at which most signal points
    // coincide. A signal at point 300 before stands at 252 or 253 after the retuning, which makes
    // i + shift = 300 for a shift of 48 or 47; both are accepted below.
    for (int shift = -100; shift <= 100; ++shift) {
        int same = 0;
        for (int i = 0; i < 475; ++i)
            if (i + shift >= 0 && i + shift < 475 && bt[static_cast<size_t>(i)] && at[static_cast<size_t>(i + shift)])
                ++same;
        // The comparison is strict, so the lowest shift wins a tie. Starting from -1 lets the
        // first shift count even when nothing coincides.
        if (same > best) best = same, best_shift = shift;
    }
    EXPECT_GE(best_shift, 47);
    EXPECT_LE(best_shift, 48);

    // A quiet stretch of the band shows the noise floor only.
    EXPECT_EQ(link->ask({0x05, 0x00, 0x00, 0x06, 0x14, 0x00}), answer({0xFB})); // 14.060 MHz
    // With the half span still at 5 kHz, this sweep covers 14.055 to 14.065 MHz and ends below the
    // FT8 signals.
    auto quiet = sweep_at(*link, 14060000);
    ASSERT_TRUE(quiet);
    EXPECT_EQ(signals(*quiet), std::vector<bool>(475, false));
}

// Gives the meter value as a number. A missing reply or an FA, which has six bytes, gives -1; that
// lies below the lower limits used here, so the caller's check fails.
int meter(Link &link, uint8_t sub) {
    auto r = link.ask({0x15, sub});
    if (!r || r->size() != 9) return -1;
    return ((*r)[6] & 0x0F) * 100 + ((*r)[7] >> 4) * 10 + ((*r)[7] & 0x0F);
}

TEST_F(SimTest, SMeterHearsTheStationAtTheDial) {
    struct Case {
        const char *what;
        uint64_t hz;
        uint8_t mode;
        int lo, hi; // S9 is 120
    };
    // The two FT8 rows share a dial frequency and differ in mode alone: the signals lie above the
    // dial, inside the USB passband and outside that of LSB.
    const Case cases[] = {
        {"broadcaster on 9.420 MHz", 9420000, 0x02, 120, 241},
        {"between broadcasters", 9500000, 0x02, 0, 40},
        {"FT8 in the USB passband", 14074000, 0x01, 80, 241},
        {"the same dial in LSB hears none of it", 14074000, 0x00, 0, 40},
        {"CW carrier on the dial", 14025000, 0x03, 80, 241},
        {"1 kHz off the CW carrier", 14026000, 0x03, 0, 40},
    };
    for (const Case &c : cases) {
        sim->update_state([&](RadioState &s) {
            s.freq_a = c.hz;
            s.mode_a = c.mode;
        });
        // The reading may move from one request to the next, so three are taken and each has to
        // stay within the limits.
        for (int i = 0; i < 3; ++i) {
            const int v = meter(*link, 0x02);
            EXPECT_GE(v, c.lo) << c.what;
            EXPECT_LE(v, c.hi) << c.what;
        }
    }
    // Back on the broadcaster that read at least 120 before, so the 0 comes from transmitting and
    // not from an empty frequency.
    sim->update_state([](RadioState &s) { s.freq_a = 9420000, s.mode_a = 0x02, s.tx = true; });
    EXPECT_EQ(meter(*link, 0x02), 0) << "no reception while transmitting";
}

TEST_F(SimTest, TransmitMetersFollowPowerAntennaAndAudio) {
    struct Case {
        const char *what;
        // Applied to a default state that is already transmitting, so a row lists just what makes
        // it differ.
        std::function<void(RadioState &)> set;
        uint8_t meter;
        int lo, hi;
    };
    // Where lo and hi are equal the value must be exact: usb_tx_level 200 in data mode gives an
    // ALC of 50. The wider ranges leave room for readings that move.
    const Case cases[] = {
        {"Po at full power", [](auto &s) { s.levels[0x0A] = 255; }, 0x11, 60, 220},
        {"Po at zero power", [](auto &s) { s.levels[0x0A] = 0; }, 0x11, 0, 3},
        {"Po of a steady CW carrier", [](auto &s) { s.mode_a = 0x03, s.levels[0x0A] = 255; }, 0x11, 205, 220},
        {"SWR mid-band", [](auto &s) { s.freq_a = 14175000; }, 0x12, 0, 20},
        {"SWR at a band edge", [](auto &s) { s.freq_a = 14349000; }, 0x12, 60, 90},
        {"SWR out of band", [](auto &s) { s.freq_a = 16000000; }, 0x12, 120, 255},
        {"SWR out of band through the tuner", [](auto &s) { s.freq_a = 16000000, s.tuner = true; }, 0x12, 0, 20},
        {"ALC in voice", [](auto &s) { s.levels[0x0B] = 200; }, 0x13, 30, 120},
        {"no ALC on CW", [](auto &s) { s.mode_a = 0x03; }, 0x13, 0, 0},
        {"ALC from the USB audio in data", [](auto &s) { s.data_a = true, s.usb_tx_level = 200; }, 0x13, 50, 50},
        {"COMP at the top compressor level", [](auto &s) { s.levels[0x0E] = 255; }, 0x14, 45, 150},
        {"no COMP with the compressor at 0", [](auto &s) { s.levels[0x0E] = 0; }, 0x14, 0, 0},
        {"no COMP in data", [](auto &s) { s.data_a = true, s.levels[0x0E] = 255; }, 0x14, 0, 0},
    };
    for (const Case &c : cases) {
        sim->update_state([&](RadioState &s) {
            // Without this reset one row would leak into the next: the 16 MHz and the tuner of the
            // SWR rows would still be set for ALC.
            s = RadioState{};
            s.tx = true;
            c.set(s);
        });
        const int v = meter(*link, c.meter);
        EXPECT_GE(v, c.lo) << c.what;
        EXPECT_LE(v, c.hi) << c.what;
    }
    // All four transmit meters have to fall to 0 on receive, whatever the last row left in the
    // state.
    sim->update_state([](RadioState &s) { s.tx = false; });
    for (uint8_t m : {0x11, 0x12, 0x13, 0x14})
        EXPECT_EQ(meter(*link, m), 0) << "receiving: meter " << int(m);
}

TEST(Simulator, StopIsQuickIdempotentAndRemovesTheLink) {
    // The process ID keeps test runs at the same time out of each other's directory.
    auto dir = std::filesystem::temp_directory_path() / ("civsim-link-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    auto path = dir / "ic7300";
    std::filesystem::create_symlink("/nonexistent", path); // a stale link from an earlier run
    {
        civsim::Options opt;
        opt.symlink = path.string();
        Simulator sim(opt);
        ASSERT_TRUE(sim.start());
        // The path pointed to /nonexistent until start replaced the link.
        EXPECT_EQ(std::filesystem::read_symlink(path).string(), sim.device_path());
        Link l(path.string());
        ASSERT_TRUE(l.ok()) << l.error();
        auto t0 = std::chrono::steady_clock::now();
        // The Link is still open, so stop must not wait for the controller to leave. The second
        // call finds the simulator stopped and has to return as well.
        sim.stop();
        sim.stop();
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
        // symlink_status looks at the link itself. A check that followed it would also report a
        // leftover link as absent once its device is gone.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path)));
    }
    {
        Simulator sim; // the destructor stops a running simulator
        ASSERT_TRUE(sim.start());
    }
    std::filesystem::remove_all(dir);
}

TEST(Simulator, ServesAControllerThatReopensTheDevice) {
    Simulator sim;
    ASSERT_TRUE(sim.start());
    // Each round destroys its Link at the end and opens the same path anew, while one simulator
    // runs throughout. It must outlast the departure of its controller and answer the next one.
    for (int i = 0; i < 3; ++i) {
        Link l(sim.device_path());
        ASSERT_TRUE(l.ok()) << l.error();
        EXPECT_EQ(l.ask({0x03}), answer({0x03, 0x00, 0x40, 0x07, 0x14, 0x00}));
    }
}

} // namespace
