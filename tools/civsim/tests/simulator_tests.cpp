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
    void start(civsim::Options opt = {}) {
        sim = std::make_unique<Simulator>(opt);
        std::string err;
        ASSERT_TRUE(sim->start(&err)) << err;
        link = std::make_unique<Link>(sim->device_path());
        ASSERT_TRUE(link->ok()) << link->error();
    }
    void SetUp() override { start(); }

    std::unique_ptr<Simulator> sim;
    std::unique_ptr<Link> link;
};

Bytes wake_up(size_t fe) {
    Bytes b(fe, 0xFE);
    Bytes f = request({0x18, 0x01});
    b.insert(b.end(), f.begin() + 2, f.end()); // the frame's own FE FE are part of the count
    return b;
}

TEST_F(SimTest, AnswersFrequencyAndModeReadsAndFrequencySet) {
    EXPECT_EQ(link->ask({0x03}), answer({0x03, 0x00, 0x40, 0x07, 0x14, 0x00}));
    EXPECT_EQ(link->ask({0x04}), answer({0x04, 0x01, 0x01}));
    EXPECT_EQ(link->ask({0x05, 0x00, 0x00, 0x10, 0x07, 0x00}), answer({0xFB}));
    EXPECT_EQ(sim->state().freq_a, 7100000u);
    EXPECT_EQ(link->ask({0x03}), answer({0x03, 0x00, 0x00, 0x10, 0x07, 0x00}));
}

struct ReadCase {
    Bytes body;
    Bytes reply;
};

TEST_F(SimTest, AnswersEveryPolledReadFromTheState) {
    sim->update_state([](RadioState &s) {
        s.levels[0x01] = 200;
        s.preamp = 1;
        s.att = 0x20;
        s.nb = true;
        s.usb_tx_level = 45;
        s.split = true;
        s.scope_half_span = 50000;
    });
    const ReadCase cases[] = {
        {{0x07}, {0x07, 0x00}},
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
        {{0x11}, {0x11, 0x20}},
        {{0x1C, 0x00}, {0x1C, 0x00, 0x00}},
        {{0x1C, 0x01}, {0x1C, 0x01, 0x00}},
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

TEST_F(SimTest, MetersAnswerInRangeAndHeldValuesStayFixed) {
    for (int i = 0; i < 5; ++i) {
        auto r = link->ask({0x15, 0x02});
        ASSERT_TRUE(r && r->size() == 9) << testing::PrintToString(r);
        EXPECT_EQ((*r)[4], 0x15);
        int v = ((*r)[6] & 0x0F) * 100 + ((*r)[7] >> 4) * 10 + ((*r)[7] & 0x0F);
        EXPECT_LE(v, 241);
    }
    sim->update_state([](RadioState &s) {
        s.tx = true;
        s.meters[0x12] = 77;
    });
    EXPECT_EQ(link->ask({0x15, 0x12}), answer({0x15, 0x12, 0x00, 0x77}));
    auto po = link->ask({0x15, 0x11});
    ASSERT_TRUE(po && po->size() == 9);
    EXPECT_NE(Bytes(po->begin() + 6, po->end() - 1), (Bytes{0x00, 0x00})) << "Po while transmitting at full power";
}

struct SetCase {
    Bytes body;
    std::function<bool(const RadioState &)> stored;
};

TEST_F(SimTest, SetsAreAcknowledgedAndStored) {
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
        EXPECT_EQ(link->ask(c.body), answer({0xFB})) << testing::PrintToString(c.body);
        EXPECT_TRUE(c.stored(sim->state())) << testing::PrintToString(c.body);
    }
    EXPECT_EQ(link->ask({0x14, 0x01}), answer({0x14, 0x01, 0x02, 0x55}));
    EXPECT_EQ(link->ask({0x04}), answer({0x04, 0x03, 0x03}));
}

TEST_F(SimTest, SelectedVfoCommandsReadAndSetTheSelectedVfoOnly) {
    sim->update_state([](RadioState &s) {
        s.vfo_b = true;
        s.freq_b = 7074000;
        s.mode_b = 0x03, s.filter_b = 2;
    });
    EXPECT_EQ(link->ask({0x25, 0x00}), answer({0x25, 0x00, 0x00, 0x40, 0x07, 0x07, 0x00}));
    EXPECT_EQ(link->ask({0x26, 0x00}), answer({0x26, 0x00, 0x03, 0x00, 0x02}));

    const SetCase sets[] = {
        {{0x25, 0x00, 0x00, 0x00, 0x10, 0x07, 0x00},
         [](auto &s) { return s.freq_b == 7100000 && s.freq_a == 14074000; }},
        {{0x26, 0x00, 0x01, 0x01, 0x03}, [](auto &s) { return s.mode_b == 1 && s.data_b && s.filter_b == 3; }},
        {{0x26, 0x00, 0x00, 0x00}, [](auto &s) { return s.mode_b == 0 && !s.data_b && s.filter_b == 3; }},
        {{0x26, 0x00, 0x08}, [](auto &s) { return s.mode_b == 8 && s.mode_a == 1; }},
    };
    for (auto &c : sets) {
        EXPECT_EQ(link->ask(c.body), answer({0xFB})) << testing::PrintToString(c.body);
        EXPECT_TRUE(c.stored(sim->state())) << testing::PrintToString(c.body);
    }
    EXPECT_EQ(link->ask({0x25, 0x00}), answer({0x25, 0x00, 0x00, 0x00, 0x10, 0x07, 0x00}));
    EXPECT_EQ(link->ask({0x26, 0x00}), answer({0x26, 0x00, 0x08, 0x00, 0x03}));

    const Bytes refused[] = {
        {0x25},                                     // no VFO named
        {0x25, 0x01},                               // the unselected VFO
        {0x25, 0x01, 0x00, 0x00, 0x10, 0x07, 0x00}, // nor set
        {0x26, 0x01},                               //
        {0x26, 0x01, 0x01, 0x00, 0x01},             //
        {0x25, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02}, // 200 MHz
        {0x25, 0x00, 0x00, 0x00, 0x10},             // frequency cut short
        {0x26, 0x00, 0x06},                         // no such mode
        {0x26, 0x00, 0x01, 0x02},                   // D2 is not on this radio
        {0x26, 0x00, 0x01, 0x00, 0x04},             // no such filter
        {0x26, 0x00, 0x01, 0x00, 0x01, 0x00},       // too long
    };
    for (auto &body : refused)
        EXPECT_EQ(link->ask(body), answer({0xFA})) << testing::PrintToString(body);
    auto s = sim->state();
    EXPECT_EQ(s.freq_b, 7100000u);
    EXPECT_EQ(s.freq_a, 14074000u);
    EXPECT_EQ(s.mode_b, 8);
    EXPECT_EQ(s.filter_b, 3);
}

TEST_F(SimTest, RefusesUnknownAndMalformedRequests) {
    const Bytes refused[] = {
        {0x99},                                           // unknown command
        {0x05, 0x00, 0x00, 0x00, 0x00, 0x02},             // 200 MHz: outside the radio's range
        {0x05, 0x00, 0x00, 0x10},                         // frequency cut short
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
    };
    for (auto &body : refused)
        EXPECT_EQ(link->ask(body), answer({0xFA})) << testing::PrintToString(body);
    auto s = sim->state();
    EXPECT_EQ(s.freq_a, 14074000u);
    EXPECT_EQ(s.mode_a, 1);
    EXPECT_EQ(s.levels.at(0x01), 128);
}

TEST_F(SimTest, RefusesChosenCommandsOnDemand) {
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
    sim->add_handler([](const Bytes &, RadioState &) { return std::optional<Bytes>(Bytes{0xFB}); });
    EXPECT_EQ(link->ask({0x1A, 0x05, 0x00, 0x92}), answer({0xFA}));
}

TEST_F(SimTest, EchoesEachFrameBeforeItsAnswer) {
    sim->set_echo(true);
    link->send(request({0x03}));
    EXPECT_EQ(link->frame(), request({0x03}));
    EXPECT_EQ(link->frame(), answer({0x03, 0x00, 0x40, 0x07, 0x14, 0x00}));
    sim->set_echo(false);
    link->send(request({0x04}));
    EXPECT_EQ(link->frame(), answer({0x04, 0x01, 0x01}));
}

TEST_F(SimTest, SilentRadioWakesOnlyOnPreambleAndPowerOn) {
    sim->set_silent(true);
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
    auto w = std::find_if(frames.rbegin(), frames.rend(), [](auto &f) { return f.fe_count > 2; });
    ASSERT_NE(w, frames.rend());
    EXPECT_EQ(w->fe_count, 152u);
    EXPECT_EQ(w->bytes, on);
}

TEST_F(SimTest, PowerOffGoesSilentAtOnce) {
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
    sim->set_silent(false);
    EXPECT_EQ(link->ask({0x03}), answer({0x03, 0x00, 0x40, 0x07, 0x14, 0x00}));
}

TEST_F(SimTest, SurvivesNoiseSplitAndBrokenFrames) {
    Bytes noise;
    for (int i = 0; i < 10000; ++i)
        noise.push_back(static_cast<uint8_t>((i * 37) % 0xFD)); // no FE, no FD
    link->send(noise);
    link->send({0xFE, 0xFE, 0xFD, 0xFE, 0xFE, 0x94, 0xE0, 0xFD, 0xFE, 0xFE, 0x94}); // short frames, a cut-off start
    link->send(request({0x04}));                                                    // the cut-off start is abandoned
    EXPECT_EQ(link->reply(), answer({0x04, 0x01, 0x01}));

    Bytes f = request({0x14, 0x01});
    link->send(Bytes(f.begin(), f.begin() + 4));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    link->send(Bytes(f.begin() + 4, f.end()));
    EXPECT_EQ(link->reply(), answer({0x14, 0x01, 0x01, 0x28}));

    // An endless frame never answered, then a good one.
    Bytes endless{0xFE, 0xFE, 0x94, 0xE0, 0x14};
    endless.resize(6000, 0x01);
    link->send(endless);
    EXPECT_EQ(link->ask({0x03}), answer({0x03, 0x00, 0x40, 0x07, 0x14, 0x00}));
}

TEST_F(SimTest, AnswersOnlyItsOwnAddressAndTheControllerThatAsked) {
    link->send(request({0x03}, 0xA4));
    EXPECT_EQ(link->reply(300), std::nullopt);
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
    EXPECT_EQ(link->ask({0x03}), answer({0x03, 0x00, 0x00, 0x50, 0x03, 0x00}));

    sim->add_handler([](const Bytes &, RadioState &) -> std::optional<Bytes> { throw std::runtime_error("boom"); });
    EXPECT_EQ(link->ask({0x03}), answer({0xFA}));
}

TEST_F(SimTest, DelaysRepliesAndSendsInjectedBytes) {
    sim->set_reply_delay_ms(200);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(link->ask({0x03}), answer({0x03, 0x00, 0x40, 0x07, 0x14, 0x00}));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(190));
    sim->set_reply_delay_ms(0);

    Bytes noise{0x01, 0x02};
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

std::optional<Division> division(const Bytes &f) {
    if (f.size() < 10 || f[4] != 0x27 || f[5] != 0x00) return std::nullopt;
    return Division{(f[7] >> 4) * 10 + (f[7] & 0x0F), Bytes(f.begin() + 9, f.end() - 1)};
}

TEST_F(SimTest, StreamsWholeScopeSweepsWhileTheScopeIsOn) {
    EXPECT_EQ(link->ask({0x27, 0x10, 0x01}), answer({0xFB}));
    EXPECT_EQ(link->ask({0x27, 0x11, 0x01}), answer({0xFB}));

    // Wait for a header division, then read the sweep it opens.
    std::optional<Bytes> f;
    do {
        f = link->frame();
        ASSERT_TRUE(f);
    } while (!(division(*f) && division(*f)->number == 1));
    const Bytes &head = *f;
    ASSERT_EQ(head.size(), 22u);
    EXPECT_EQ(Bytes(head.begin(), head.begin() + 10),
              (Bytes{0xFE, 0xFE, 0xE0, 0x94, 0x27, 0x00, 0x00, 0x01, 0x11, 0x00}));
    EXPECT_EQ(Bytes(head.begin() + 10, head.begin() + 15), (Bytes{0x00, 0x40, 0x07, 0x14, 0x00})); // centre
    EXPECT_EQ(Bytes(head.begin() + 15, head.begin() + 20), (Bytes{0x00, 0x50, 0x02, 0x00, 0x00})); // 25 kHz half span

    size_t points = 0;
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
    while (sim->sweeps_sent() < 3 && std::chrono::steady_clock::now() < until)
        link->frame(50);
    EXPECT_GE(sim->sweeps_sent(), 3u);

    // Requests are still answered between sweeps, and off means off.
    EXPECT_EQ(link->ask({0x27, 0x11, 0x00}), answer({0xFB}));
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
        if (!f) continue;
        ++frames;
        ASSERT_GE(f->size(), 6u);
        EXPECT_EQ(Bytes(f->begin(), f->begin() + 4), (Bytes{0xFE, 0xFE, 0xE0, 0x94}));
        EXPECT_EQ(std::find(f->begin() + 2, f->end(), 0xFE), f->end()) << "a frame cut into by another";
        answered = *f == answer({0x03, 0x00, 0x40, 0x07, 0x14, 0x00});
    }
    EXPECT_TRUE(answered);
    EXPECT_GT(frames, 1u);
}

TEST_F(SimTest, FixedModeSweepCarriesTheEdges) {
    sim->update_state([](RadioState &s) {
        s.scope_on = s.scope_out = true;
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

TEST(Simulator, StopIsQuickIdempotentAndRemovesTheLink) {
    auto dir = std::filesystem::temp_directory_path() / ("civsim-link-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    auto path = dir / "ic7300";
    std::filesystem::create_symlink("/nonexistent", path); // a stale link from an earlier run
    {
        civsim::Options opt;
        opt.symlink = path.string();
        Simulator sim(opt);
        ASSERT_TRUE(sim.start());
        EXPECT_EQ(std::filesystem::read_symlink(path).string(), sim.device_path());
        Link l(path.string());
        ASSERT_TRUE(l.ok()) << l.error();
        auto t0 = std::chrono::steady_clock::now();
        sim.stop();
        sim.stop();
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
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
    for (int i = 0; i < 3; ++i) {
        Link l(sim.device_path());
        ASSERT_TRUE(l.ok()) << l.error();
        EXPECT_EQ(l.ask({0x03}), answer({0x03, 0x00, 0x40, 0x07, 0x14, 0x00}));
    }
}

} // namespace
