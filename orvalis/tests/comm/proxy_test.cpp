#include "comm/frames.hpp"
#include "comm/proxy.hpp"
#include "comm/reply_parser.hpp"
#include "fakes.hpp"
#include "platform/serial.hpp"
#include "pty_pair.hpp"
#include "socat_pair.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace orvalis {
namespace {

using K = RadioCommandKind;
using T = RadioEventTag;
using test::holds;
using test::PairPeer;
using test::Wire;
using namespace std::chrono_literals;

// FE FE <radio> E0 <body> FD: a request of the peer.
Bytes request(std::initializer_list<uint8_t> body, uint8_t addr = 0x94) {
    Bytes f{0xFE, 0xFE, addr, 0xE0};
    f.reserve(body.size() + 5);
    for (uint8_t b : body)
        f.push_back(b);
    f.push_back(0xFD);
    return f;
}

// The frames one after the other, as one stream.
Bytes joined(const std::vector<Bytes> &frames) {
    Bytes all;
    for (const auto &f : frames)
        all.insert(all.end(), f.begin(), f.end());
    return all;
}

// The radio has told of both VFOs as the picture holds them now (its
// reports, and sets it took).
void said_vfos(RadioPicture &r) {
    r.radio_said.vfos = r.vfos;
    r.radio_said.active_vfo = r.active_vfo;
    for (auto s : {PictureSlot::FrequencyA, PictureSlot::FrequencyB, PictureSlot::ModeA, PictureSlot::ModeB,
                   PictureSlot::FilterA, PictureSlot::FilterB, PictureSlot::DataA, PictureSlot::DataB,
                   PictureSlot::Selected})
        r.said_known.set(static_cast<size_t>(s));
}

// A radio the link has polled once, on VFO A, after a transmission.
RadioPicture polled_radio() {
    RadioPicture r;
    r.vfos[0] = {7'074'000, Mode::Lsb, 2, true};  // LSB-D FIL2
    r.vfos[1] = {10'136'000, Mode::Cw, 3, false}; // CW FIL3
    const plat::Instant t{};
    const RadioEvent reports[] = {
        RadioEvent::make_value(T::AfGain, 128),    RadioEvent::make_value(T::RfPower, 100),
        RadioEvent::make_value(T::UsbRxLevel, 50), RadioEvent::make_value(T::Preamp, 1),
        RadioEvent::make_value(T::Agc, 2),         RadioEvent::make_flag(T::Attenuator, true),
        RadioEvent::make_flag(T::Split, false),    RadioEvent::make_meter(0x11, 35), // Po while it transmitted
        RadioEvent::make_meter(0x14, 20),                                            // COMP
        RadioEvent::make_flag(T::Transmit, false), RadioEvent::make_flag(T::NoiseReduction, true),
        RadioEvent::make_meter(0x02, 120),         RadioEvent::make_meter(0x01, 1),
    };
    for (const auto &e : reports)
        r.take(e, t);
    said_vfos(r);
    return r;
}

// The answer a peer gets once the radio has taken whatever its request
// queued (the link's answers reach the picture).
std::optional<Bytes> ask(std::span<const uint8_t> frame, RadioPicture &radio, uint8_t address,
                         const plat::Sender<RadioCommand> &tx, plat::Instant now, uint8_t origin = 0) {
    auto r = proxy_answer(frame, radio, address, tx, now, origin);
    if (!r) return std::nullopt;
    if (r->answer) return r->answer;
    for (const RadioCommand &c : r->awaits)
        radio.take(RadioEvent::make_answered(c, 0, true), now, origin);
    if (!r->then.empty()) {
        const auto then = proxy_carry_out(r->then, radio, tx, now, origin);
        if (!then) return proxy_verdict(address, false);
        for (const RadioCommand &c : *then)
            radio.take(RadioEvent::make_answered(c, 0, true), now, origin);
    }
    return proxy_verdict(address, true);
}

struct ProxyCase {
    const char *name;
    Bytes request;
    std::optional<Bytes> answer;   // none: no answer at all
    std::vector<Bytes> radio_gets; // bodies of the frames the link writes for the queued commands
    uint8_t address = 0x94;
    void (*prepare)(RadioPicture &) = nullptr; // changes to the polled radio
};

// Every queued command as the link writes it (a fresh link memory).
std::vector<Bytes> frames_of(plat::Receiver<RadioCommand> &rx, uint8_t address) {
    std::vector<Bytes> out;
    LinkMemory mem;
    while (auto c = rx.try_recv()) {
        auto frames = command_frames(*c, mem, address);
        if (!frames) {
            out.push_back({});
            continue;
        }
        out.emplace_back(frames->first.begin() + 4, frames->first.end() - 1);
    }
    return out;
}

TEST(ProxyAnswer, RequestTable) {
    const Bytes fb = test::reply({0xFB});
    const Bytes fa = test::reply({0xFA});
    const ProxyCase cases[] = {
        // Reads, from what the link reported.
        {"frequency", request({0x03}), test::reply({0x03, 0x00, 0x40, 0x07, 0x07, 0x00}), {}},
        {"mode with data", request({0x04}), test::reply({0x04, 0x00, 0x02, 0x01}), {}},
        {"25 00", request({0x25, 0x00}), test::reply({0x25, 0x00, 0x00, 0x40, 0x07, 0x07, 0x00}), {}},
        {"26 00", request({0x26, 0x00}), test::reply({0x26, 0x00, 0x00, 0x01, 0x02}), {}},
        {"unselected VFO frequency",
         request({0x25, 0x01}),
         test::reply({0x25, 0x01, 0x00, 0x60, 0x13, 0x10, 0x00}),
         {}},
        {"unselected VFO mode", request({0x26, 0x01}), test::reply({0x26, 0x01, 0x03, 0x00, 0x03}), {}},
        {"data mode", request({0x1A, 0x06}), test::reply({0x1A, 0x06, 0x01, 0x02}), {}},
        {"data mode off: no filter",
         request({0x1A, 0x06}),
         test::reply({0x1A, 0x06, 0x00, 0x00}),
         {},
         0x94,
         [](RadioPicture &r) { r.active().is_data_mode = false; }},
        {"transmit state", request({0x1C, 0x00}), test::reply({0x1C, 0x00, 0x00}), {}},
        {"transceiver ID", request({0x19, 0x00}), test::reply({0x19, 0x00, 0x94}), {}},
        {"AF gain", request({0x14, 0x01}), test::reply({0x14, 0x01, 0x01, 0x28}), {}},
        {"RF power", request({0x14, 0x0A}), test::reply({0x14, 0x0A, 0x01, 0x00}), {}},
        {"USB MOD level", request({0x1A, 0x05, 0x00, 0x60}), test::reply({0x1A, 0x05, 0x00, 0x60, 0x00, 0x50}), {}},
        {"S-meter", request({0x15, 0x02}), test::reply({0x15, 0x02, 0x01, 0x20}), {}},
        {"squelch status", request({0x15, 0x01}), test::reply({0x15, 0x01, 0x01}), {}},
        {"Po in receive", request({0x15, 0x11}), test::reply({0x15, 0x11, 0x00, 0x00}), {}},
        {"COMP in receive", request({0x15, 0x14}), test::reply({0x15, 0x14, 0x00, 0x00}), {}},
        {"SWR in receive, never polled", request({0x15, 0x12}), test::reply({0x15, 0x12, 0x00, 0x00}), {}},
        {"split", request({0x0F}), test::reply({0x0F, 0x00}), {}},
        {"attenuator", request({0x11}), test::reply({0x11, 0x20}), {}},
        {"preamp", request({0x16, 0x02}), test::reply({0x16, 0x02, 0x01}), {}},
        {"AGC", request({0x16, 0x12}), test::reply({0x16, 0x12, 0x02}), {}},
        {"noise reduction", request({0x16, 0x40}), test::reply({0x16, 0x40, 0x01}), {}},
        // Reads the desk cannot answer are refused.
        {"level not polled yet", request({0x14, 0x02}), fa, {}},
        {"meter not polled yet", request({0x15, 0x15}), fa, {}},
        {"tuner not polled yet", request({0x1C, 0x01}), fa, {}},
        {"level the desk has not", request({0x14, 0x07}), fa, {}},
        {"switch the desk has not", request({0x16, 0x41}), fa, {}},
        {"filter width", request({0x1A, 0x03}), fa, {}},
        {"memory channel", request({0x1A, 0x00, 0x00, 0x01}), fa, {}},
        {"other menu item", request({0x1A, 0x05, 0x00, 0x61}), fa, {}},
        {"meter with data", request({0x15, 0x02, 0x00}), fa, {}},
        {"other transceiver ID form", request({0x19, 0x01}), fa, {}},
        {"25 bare", request({0x25}), fa, {}},
        {"25 02", request({0x25, 0x02}), fa, {}},
        // Sets the desk has a command for reach the radio as they came.
        {"frequency set", request({0x05, 0x00, 0x00, 0x10, 0x07, 0x00}), fb, {{0x05, 0x00, 0x00, 0x10, 0x07, 0x00}}},
        {"25 00 set", request({0x25, 0x00, 0x00, 0x00, 0x07, 0x14, 0x00}), fb, {{0x05, 0x00, 0x00, 0x07, 0x14, 0x00}}},
        {"144 MHz on an IC-9700",
         request({0x05, 0x00, 0x00, 0x50, 0x44, 0x01}, 0xA2),
         test::reply({0xFB}, 0xA2),
         {{0x05, 0x00, 0x00, 0x50, 0x44, 0x01}},
         0xA2},
        {"mode and filter", request({0x06, 0x03, 0x02}), fb, {{0x06, 0x03, 0x02}}},
        {"mode alone keeps the filter", request({0x06, 0x01}), fb, {{0x06, 0x01, 0x02}}},
        {"26 00 USB-D", request({0x26, 0x00, 0x01, 0x01, 0x02}), fb, {{0x06, 0x01, 0x02}, {0x1A, 0x06, 0x01, 0x02}}},
        {"26 00 CW", request({0x26, 0x00, 0x03, 0x00, 0x01}), fb, {{0x06, 0x03, 0x01}, {0x1A, 0x06, 0x00, 0x00}}},
        {"data mode on", request({0x1A, 0x06, 0x01, 0x03}), fb, {{0x1A, 0x06, 0x01, 0x03}}},
        {"data mode on, filter kept", request({0x1A, 0x06, 0x01}), fb, {{0x1A, 0x06, 0x01, 0x02}}},
        {"unselected VFO frequency set",
         request({0x25, 0x01, 0x00, 0x00, 0x10, 0x07, 0x00}),
         fb,
         {{0x25, 0x01, 0x00, 0x00, 0x10, 0x07, 0x00}}},
        {"unselected VFO USB-D", request({0x26, 0x01, 0x01, 0x01, 0x02}), fb, {{0x26, 0x01, 0x01, 0x01, 0x02}}},
        {"unselected VFO CW", request({0x26, 0x01, 0x03, 0x00, 0x01}), fb, {{0x26, 0x01, 0x03, 0x00, 0x01}}},
        {"data mode off", request({0x1A, 0x06, 0x00, 0x00}), fb, {{0x1A, 0x06, 0x00, 0x00}}},
        {"transmit on", request({0x1C, 0x00, 0x01}), fb, {{0x1C, 0x00, 0x01}}},
        {"transmit off", request({0x1C, 0x00, 0x00}), fb, {{0x1C, 0x00, 0x00}}},
        {"tuner on", request({0x1C, 0x01, 0x01}), fb, {{0x1C, 0x01, 0x01}}},
        {"split on", request({0x0F, 0x01}), fb, {{0x0F, 0x01}}},
        {"VFO B", request({0x07, 0x01}), fb, {{0x07, 0x01}}},
        {"VFO A", request({0x07, 0x00}), fb, {{0x07, 0x00}}},
        {"swap", request({0x07, 0xB0}), fb, {{0x07, 0xB0}}},
        {"A=B", request({0x07, 0xA0}), fb, {{0x07, 0xA0}}},
        {"AF gain 255", request({0x14, 0x01, 0x02, 0x55}), fb, {{0x14, 0x01, 0x02, 0x55}}},
        {"RF power 0", request({0x14, 0x0A, 0x00, 0x00}), fb, {{0x14, 0x0A, 0x00, 0x00}}},
        {"NR level", request({0x14, 0x06, 0x00, 0x99}), fb, {{0x14, 0x06, 0x00, 0x99}}},
        {"USB AF level", request({0x1A, 0x05, 0x00, 0x65, 0x01, 0x28}), fb, {{0x1A, 0x05, 0x00, 0x65, 0x01, 0x28}}},
        {"preamp AMP2", request({0x16, 0x02, 0x02}), fb, {{0x16, 0x02, 0x02}}},
        {"AGC slow", request({0x16, 0x12, 0x03}), fb, {{0x16, 0x12, 0x03}}},
        {"noise blanker", request({0x16, 0x22, 0x01}), fb, {{0x16, 0x22, 0x01}}},
        {"attenuator on", request({0x11, 0x20}), fb, {{0x11, 0x20}}},
        // Out-of-range or malformed sets are refused and queue nothing.
        {"frequency above the HF models", request({0x05, 0x00, 0x00, 0x00, 0x00, 0x02}), fa, {}},
        {"frequency below 30 kHz", request({0x05, 0x00, 0x00, 0x02, 0x00, 0x00}), fa, {}},
        {"frequency not BCD", request({0x05, 0x00, 0x0A, 0x10, 0x07, 0x00}), fa, {}},
        {"frequency short", request({0x05, 0x00, 0x00, 0x10, 0x07}), fa, {}},
        {"25 00 out of range", request({0x25, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02}), fa, {}},
        {"25 00 other length", request({0x25, 0x00, 0x00, 0x10}), fa, {}},
        {"25 01 out of range", request({0x25, 0x01, 0x00, 0x00, 0x00, 0x00, 0x02}), fa, {}},
        {"25 01 not BCD", request({0x25, 0x01, 0x00, 0x0A, 0x10, 0x07, 0x00}), fa, {}},
        {"26 01 CW-D", request({0x26, 0x01, 0x03, 0x01, 0x01}), fa, {}},
        {"26 01 RTTY", request({0x26, 0x01, 0x04, 0x00, 0x01}), fa, {}},
        {"26 01 filter 0", request({0x26, 0x01, 0x01, 0x00, 0x00}), fa, {}},
        {"26 01 short", request({0x26, 0x01, 0x01, 0x00}), fa, {}},
        {"data on in CW",
         request({0x1A, 0x06, 0x01, 0x01}),
         fa,
         {},
         0x94,
         [](RadioPicture &r) { r.active().mode = Mode::Cw; }},
        {"RTTY", request({0x06, 0x04, 0x01}), fa, {}},
        {"filter 4", request({0x06, 0x01, 0x04}), fa, {}},
        {"26 00 CW-D", request({0x26, 0x00, 0x03, 0x01, 0x01}), fa, {}},
        {"26 00 data 2", request({0x26, 0x00, 0x01, 0x02, 0x01}), fa, {}},
        {"26 00 short", request({0x26, 0x00, 0x01, 0x00}), fa, {}},
        {"data flag 2", request({0x1A, 0x06, 0x02, 0x01}), fa, {}},
        {"data off with a filter", request({0x1A, 0x06, 0x00, 0x01}), fa, {}},
        {"data on, filter 0", request({0x1A, 0x06, 0x01, 0x00}), fa, {}},
        {"level above 255", request({0x14, 0x01, 0x02, 0x56}), fa, {}},
        {"level not BCD", request({0x14, 0x01, 0x00, 0x9A}), fa, {}},
        {"level with one byte", request({0x14, 0x01, 0x01}), fa, {}},
        {"transmit 2", request({0x1C, 0x00, 0x02}), fa, {}},
        {"split 2", request({0x0F, 0x02}), fa, {}},
        {"preamp 3", request({0x16, 0x02, 0x03}), fa, {}},
        {"AGC 0", request({0x16, 0x12, 0x00}), fa, {}},
        {"attenuator 10", request({0x11, 0x10}), fa, {}},
        {"VFO 02", request({0x07, 0x02}), fa, {}},
        // Not ours.
        {"another controller", {0xFE, 0xFE, 0x94, 0xE1, 0x03, 0xFD}, std::nullopt, {}},
        {"another radio", request({0x03}, 0xA4), std::nullopt, {}},
        {"too short", {0xFE, 0xFE, 0x94, 0xFD}, std::nullopt, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto [tx, rx] = plat::unbounded_channel<RadioCommand>();
        RadioPicture radio = polled_radio();
        if (c.prepare) c.prepare(radio);
        said_vfos(radio);
        auto a = ask(c.request, radio, c.address, tx, plat::Instant{} + 1h);
        EXPECT_EQ(a, c.answer);
        EXPECT_EQ(frames_of(rx, c.address), c.radio_gets);
    }
}

// What the desk does not carry out is refused, so that the peer does not
// report a change that never reached the radio; nothing is queued and every
// read stays as it was.
TEST(ProxyAnswer, WhatTheDeskDoesNotCarryOutIsRefused) {
    const struct {
        const char *name;
        Bytes request;
    } cases[] = {
        {"auto notch on", request({0x16, 0x41, 0x01})},
        {"speech compressor on", request({0x16, 0x44, 0x01})},
        {"monitor on", request({0x16, 0x45, 0x01})},
        {"VOX on", request({0x16, 0x46, 0x01})},
        {"dial lock on", request({0x16, 0x50, 0x01})},
        {"key speed", request({0x14, 0x0C, 0x01, 0x28})},
        {"VOX gain", request({0x14, 0x16, 0x01, 0x28})},
        {"CW text", request({0x17, 'C', 'Q', ' ', 'T', 'E', 'S', 'T'})},
        {"CW stop", request({0x17, 0xFF})},
        {"filter width", request({0x1A, 0x03, 0x34})},
        {"memory write", request({0x1A, 0x00, 0x00, 0x01, 0x00, 0x00, 0x40, 0x07, 0x14, 0x00, 0x01, 0x01,
                                  0x00, 0x00, 0x00, 0x08, 0x85, 0x00, 0x08, 0x85, 'N',  'A',  'M',  'E'})},
        {"other menu item", request({0x1A, 0x05, 0x00, 0x61, 0x01})},
        {"RIT frequency", request({0x21, 0x00, 0x00, 0x05, 0x00})},
        {"RIT on", request({0x21, 0x01, 0x01})},
        {"repeater tone", request({0x1B, 0x00, 0x00, 0x08, 0x85})},
        {"scope span", request({0x27, 0x15, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00})},
        {"scope read", request({0x27, 0x10})},
        {"voice memory", request({0x28, 0x00, 0x01})},
        {"power off", request({0x18, 0x00})},
        {"power on", request({0x18, 0x01})},
        {"VFO mode", request({0x07})},
        {"main band", request({0x07, 0xD0})},
        {"tuner start", request({0x1C, 0x01, 0x02})},
        {"memory mode", request({0x08})},
        {"scan", request({0x0E, 0x01})},
    };
    const Bytes reads[] = {request({0x03}),       request({0x04}),       request({0x25, 0x01}),
                           request({0x26, 0x01}), request({0x1C, 0x00}), request({0x1C, 0x01})};
    const plat::Instant t = plat::Instant{} + 1h;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto [tx, rx] = plat::unbounded_channel<RadioCommand>();
        RadioPicture radio = polled_radio();
        std::vector<std::optional<Bytes>> before;
        for (const auto &r : reads)
            before.push_back(ask(r, radio, 0x94, tx, t));
        EXPECT_EQ(ask(c.request, radio, 0x94, tx, t), test::reply({0xFA}));
        EXPECT_FALSE(rx.try_recv().has_value());
        for (size_t i = 0; i < std::size(reads); ++i)
            EXPECT_EQ(ask(reads[i], radio, 0x94, tx, t), before[i]) << i;
    }
}

// After a peer's VFO operation the reads answer the VFO the radio then has
// selected, and 25 01 / 26 01 the other one, before the link reports anything.
TEST(ProxyAnswer, ReadsFollowThePeersVfoOperations) {
    const Bytes fb = test::reply({0xFB});
    const Bytes a_freq{0x00, 0x40, 0x07, 0x07, 0x00}, b_freq{0x00, 0x60, 0x13, 0x10, 0x00};
    auto freq = [](uint8_t cmd, std::optional<uint8_t> sub, const Bytes &bcd) {
        Bytes body{cmd};
        if (sub) body.push_back(*sub);
        body.insert(body.end(), bcd.begin(), bcd.end());
        return build_reply_frame(0x94, body);
    };
    const struct {
        const char *name;
        std::vector<Bytes> ops; // each acknowledged
        Bytes selected_freq, other_freq;
        Bytes mode_04, mode_26_00, mode_26_01;
    } cases[] = {
        {"VFO B",
         {request({0x07, 0x01})},
         b_freq,
         a_freq,
         {0x04, 0x03, 0x03},
         {0x26, 0x00, 0x03, 0x00, 0x03},
         {0x26, 0x01, 0x00, 0x01, 0x02}},
        {"B then A",
         {request({0x07, 0x01}), request({0x07, 0x00})},
         a_freq,
         b_freq,
         {0x04, 0x00, 0x02, 0x01},
         {0x26, 0x00, 0x00, 0x01, 0x02},
         {0x26, 0x01, 0x03, 0x00, 0x03}},
        {"swap",
         {request({0x07, 0xB0})},
         b_freq,
         a_freq,
         {0x04, 0x03, 0x03},
         {0x26, 0x00, 0x03, 0x00, 0x03},
         {0x26, 0x01, 0x00, 0x01, 0x02}},
        {"swap on B",
         {request({0x07, 0x01}), request({0x07, 0xB0})},
         a_freq,
         b_freq,
         {0x04, 0x00, 0x02, 0x01},
         {0x26, 0x00, 0x00, 0x01, 0x02},
         {0x26, 0x01, 0x03, 0x00, 0x03}},
        {"A=B",
         {request({0x07, 0xA0})},
         a_freq,
         a_freq,
         {0x04, 0x00, 0x02, 0x01},
         {0x26, 0x00, 0x00, 0x01, 0x02},
         {0x26, 0x01, 0x00, 0x01, 0x02}},
        {"B=A on B",
         {request({0x07, 0x01}), request({0x07, 0xA0})},
         b_freq,
         b_freq,
         {0x04, 0x03, 0x03},
         {0x26, 0x00, 0x03, 0x00, 0x03},
         {0x26, 0x01, 0x03, 0x00, 0x03}},
        {"the other VFO's frequency",
         {request({0x25, 0x01, 0x00, 0x00, 0x14, 0x10, 0x00})},
         a_freq,
         {0x00, 0x00, 0x14, 0x10, 0x00},
         {0x04, 0x00, 0x02, 0x01},
         {0x26, 0x00, 0x00, 0x01, 0x02},
         {0x26, 0x01, 0x03, 0x00, 0x03}},
        {"the other VFO's mode, on B",
         {request({0x07, 0x01}), request({0x26, 0x01, 0x01, 0x01, 0x01})},
         b_freq,
         a_freq,
         {0x04, 0x03, 0x03},
         {0x26, 0x00, 0x03, 0x00, 0x03},
         {0x26, 0x01, 0x01, 0x01, 0x01}},
        {"a set on B stays with B",
         {request({0x07, 0x01}), request({0x05, 0x00, 0x00, 0x14, 0x10, 0x00}), request({0x07, 0x00})},
         a_freq,
         {0x00, 0x00, 0x14, 0x10, 0x00},
         {0x04, 0x00, 0x02, 0x01},
         {0x26, 0x00, 0x00, 0x01, 0x02},
         {0x26, 0x01, 0x03, 0x00, 0x03}},
    };
    const plat::Instant t = plat::Instant{} + 1h;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto [tx, rx] = plat::unbounded_channel<RadioCommand>();
        RadioPicture radio = polled_radio();
        for (const auto &op : c.ops)
            ASSERT_EQ(ask(op, radio, 0x94, tx, t), fb);
        EXPECT_EQ(ask(request({0x03}), radio, 0x94, tx, t), freq(0x03, std::nullopt, c.selected_freq));
        EXPECT_EQ(ask(request({0x25, 0x00}), radio, 0x94, tx, t), freq(0x25, 0x00, c.selected_freq));
        EXPECT_EQ(ask(request({0x25, 0x01}), radio, 0x94, tx, t), freq(0x25, 0x01, c.other_freq));
        EXPECT_EQ(ask(request({0x04}), radio, 0x94, tx, t), build_reply_frame(0x94, c.mode_04));
        EXPECT_EQ(ask(request({0x26, 0x00}), radio, 0x94, tx, t), build_reply_frame(0x94, c.mode_26_00));
        EXPECT_EQ(ask(request({0x26, 0x01}), radio, 0x94, tx, t), build_reply_frame(0x94, c.mode_26_01));
    }
}

// A report from a poll the radio answered before it took a peer's VFO
// operation describes the VFO selected before it; once the radio took the
// operation the reads tell the VFO it then selected, and the link's later
// reports count.
TEST(ProxyAnswer, APeersVfoOperationCountsOnceTheRadioTookIt) {
    const struct {
        const char *name;
        Bytes op;
        Bytes freq_after; // 03 after the operation
        Bytes mode_after; // 04 after the operation
    } cases[] = {
        {"VFO B", request({0x07, 0x01}), test::reply({0x03, 0x00, 0x60, 0x13, 0x10, 0x00}),
         test::reply({0x04, 0x03, 0x03})},
        {"A=B", request({0x07, 0xA0}), test::reply({0x03, 0x00, 0x00, 0x07, 0x07, 0x00}),
         test::reply({0x04, 0x01, 0x01})},
        {"swap", request({0x07, 0xB0}), test::reply({0x03, 0x00, 0x60, 0x13, 0x10, 0x00}),
         test::reply({0x04, 0x03, 0x03})},
    };
    const RadioEvent older[] = {RadioEvent::make_frequency(7'070'000), RadioEvent::make_operating_mode(1, 1, false)};
    const plat::Instant t = plat::Instant{} + 1h;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto [tx, rx] = plat::unbounded_channel<RadioCommand>();
        RadioPicture radio = polled_radio();
        const auto asked = proxy_answer(c.op, radio, 0x94, tx, t);
        ASSERT_TRUE(asked && asked->awaits.size() == 1);
        for (const auto &e : older)
            radio.take(e, t + 10ms);
        EXPECT_EQ(ask(request({0x03}), radio, 0x94, tx, t), test::reply({0x03, 0x00, 0x00, 0x07, 0x07, 0x00}))
            << "before the radio took it";
        radio.take(RadioEvent::make_answered(asked->awaits[0], 1, true), t + 20ms);
        EXPECT_EQ(ask(request({0x03}), radio, 0x94, tx, t), c.freq_after);
        EXPECT_EQ(ask(request({0x04}), radio, 0x94, tx, t), c.mode_after);

        radio.take(RadioEvent::make_frequency(7'080'000), t + 30ms);
        EXPECT_EQ(ask(request({0x03}), radio, 0x94, tx, t), test::reply({0x03, 0x00, 0x00, 0x08, 0x07, 0x00}))
            << "the link's report counts";
    }
}

// A set that no link takes (the desk disconnected) is refused and leaves
// every read as it was.
TEST(ProxyAnswer, ASetTheLinkDidNotTakeChangesNothing) {
    const struct {
        Bytes set;
        Bytes read;
    } cases[] = {
        {request({0x05, 0x00, 0x00, 0x10, 0x07, 0x00}), request({0x03})},
        {request({0x25, 0x00, 0x00, 0x00, 0x10, 0x07, 0x00}), request({0x25, 0x00})},
        {request({0x06, 0x03, 0x01}), request({0x04})},
        {request({0x26, 0x00, 0x01, 0x00, 0x01}), request({0x26, 0x00})},
        {request({0x1A, 0x06, 0x00, 0x00}), request({0x1A, 0x06})},
        {request({0x07, 0x01}), request({0x03})},
        {request({0x07, 0xB0}), request({0x25, 0x01})},
        {request({0x07, 0xA0}), request({0x26, 0x01})},
        {request({0x14, 0x01, 0x00, 0x50}), request({0x14, 0x01})},
        {request({0x1C, 0x00, 0x01}), request({0x1C, 0x00})},
        {request({0x1C, 0x00, 0x01}), request({0x15, 0x11})},
        {request({0x0F, 0x01}), request({0x0F})},
    };
    const plat::Instant t = plat::Instant{} + 1h;
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.set));
        auto [tx, rx] = plat::unbounded_channel<RadioCommand>();
        rx.close();
        RadioPicture radio = polled_radio();
        const auto before = ask(c.read, radio, 0x94, tx, t);
        EXPECT_EQ(ask(c.set, radio, 0x94, tx, t), test::reply({0xFA}));
        EXPECT_EQ(ask(c.read, radio, 0x94, tx, t), before);
    }
}

// The transmit meters read 0 in receive, as the radio reads them, whoever
// ended the transmission; while transmitting they read the link's reports.
TEST(ProxyAnswer, TransmitMetersReadZeroInReceive) {
    auto [tx, rx] = plat::unbounded_channel<RadioCommand>();
    RadioPicture radio;
    plat::Instant t = plat::Instant{} + 1h;
    auto po = [&] { return ask(request({0x15, 0x11}), radio, 0x94, tx, t); };
    EXPECT_EQ(po(), test::reply({0xFA})) << "nothing known yet";

    // Keyed by the desk: the link reports transmit, then the meters.
    radio.take(RadioEvent::make_flag(T::Transmit, true), t);
    radio.take(RadioEvent::make_meter(0x11, 75), t);
    EXPECT_EQ(po(), test::reply({0x15, 0x11, 0x00, 0x75}));
    radio.take(RadioEvent::make_flag(T::Transmit, false), t);
    EXPECT_EQ(po(), test::reply({0x15, 0x11, 0x00, 0x00}));

    // Keyed and unkeyed by the peer: 0 at once, and a report polled while it
    // still transmitted does not bring the old value back.
    t += 1s;
    ASSERT_EQ(ask(request({0x1C, 0x00, 0x01}), radio, 0x94, tx, t), test::reply({0xFB}));
    radio.take(RadioEvent::make_meter(0x11, 80), t);
    EXPECT_EQ(po(), test::reply({0x15, 0x11, 0x00, 0x80}));
    ASSERT_EQ(ask(request({0x1C, 0x00, 0x00}), radio, 0x94, tx, t), test::reply({0xFB}));
    EXPECT_EQ(po(), test::reply({0x15, 0x11, 0x00, 0x00}));
    radio.take(RadioEvent::make_meter(0x11, 80), t + 10ms);
    radio.take(RadioEvent::make_flag(T::Transmit, true), t + 10ms);
    EXPECT_EQ(po(), test::reply({0x15, 0x11, 0x00, 0x00}));
    EXPECT_EQ(ask(request({0x15, 0x02}), radio, 0x94, tx, t), test::reply({0xFA})) << "no S-meter report";
}

// What the link wrote for the desk or another peer shows once the radio
// took it, and what it refused never: a read tells only what the radio said.
TEST(ProxyAnswer, AnotherAskersSetShowsOnceTheRadioTookIt) {
    using K = RadioCommandKind;
    const plat::Instant t = plat::Instant{} + 1h;
    auto [tx, rx] = plat::unbounded_channel<RadioCommand>();
    RadioPicture radio = polled_radio();
    auto read = [&](std::initializer_list<uint8_t> body) { return ask(request(body), radio, 0x94, tx, t); };
    uint64_t seq = 0;
    auto wrote = [&](const RadioCommand &c) {
        radio.take(RadioEvent::make_written(c, ++seq), t);
        return seq;
    };

    const uint64_t swap = wrote(RadioCommand::make(K::SwapVfo)); // the desk's "A / B"
    EXPECT_EQ(read({0x03}), test::reply({0x03, 0x00, 0x40, 0x07, 0x07, 0x00})) << "not taken yet";
    radio.take(RadioEvent::make_frequency(7'074'000), t + 10ms); // polled before the swap
    radio.take(RadioEvent::make_answered(RadioCommand::make(K::SwapVfo), swap, true), t + 20ms);
    EXPECT_EQ(read({0x03}), test::reply({0x03, 0x00, 0x60, 0x13, 0x10, 0x00}));
    EXPECT_EQ(read({0x25, 0x01}), test::reply({0x25, 0x01, 0x00, 0x40, 0x07, 0x07, 0x00}));

    // The desk's state push after a connect; the radio refuses two of it.
    const RadioCommand refused[] = {RadioCommand::set_frequency(14'117'050), RadioCommand::make(K::SetAfGain, 77)};
    std::vector<std::pair<RadioCommand, uint64_t>> push;
    for (const RadioCommand &c : {RadioCommand::make(K::SelectVfo, 0), RadioCommand::set_frequency(14'127'050),
                                  RadioCommand::set_mode(1, 1), RadioCommand::flag(K::SetDataMode, false),
                                  RadioCommand::make(K::SelectVfo, 1), refused[0], RadioCommand::set_mode(3, 2),
                                  RadioCommand::flag(K::SetDataMode, false), RadioCommand::make(K::SelectVfo, 0),
                                  RadioCommand::flag(K::SetSplit, true), refused[1],
                                  RadioCommand::flag(K::SetAttenuator, false), RadioCommand::make(K::SetAgc, 3),
                                  RadioCommand::flag(K::SetPtt, false)})
        push.emplace_back(c, wrote(c));
    EXPECT_EQ(read({0x03}), test::reply({0x03, 0x00, 0x60, 0x13, 0x10, 0x00})) << "not taken yet";
    EXPECT_EQ(read({0x14, 0x01}), test::reply({0x14, 0x01, 0x01, 0x28}));
    for (const auto &[c, n] : push)
        radio.take(RadioEvent::make_answered(c, n, c != refused[0] && c != refused[1]), t + 30ms);
    EXPECT_EQ(read({0x03}), test::reply({0x03, 0x50, 0x70, 0x12, 0x14, 0x00}));
    EXPECT_EQ(read({0x04}), test::reply({0x04, 0x01, 0x01}));
    EXPECT_EQ(read({0x25, 0x01}), test::reply({0x25, 0x01, 0x00, 0x40, 0x07, 0x07, 0x00})) << "refused";
    EXPECT_EQ(read({0x26, 0x01}), test::reply({0x26, 0x01, 0x03, 0x00, 0x02}));
    EXPECT_EQ(read({0x0F}), test::reply({0x0F, 0x01}));
    EXPECT_EQ(read({0x14, 0x01}), test::reply({0x14, 0x01, 0x01, 0x28})) << "refused";
    EXPECT_EQ(read({0x11}), test::reply({0x11, 0x00}));
    EXPECT_EQ(read({0x16, 0x12}), test::reply({0x16, 0x12, 0x03}));
    EXPECT_EQ(read({0x1C, 0x00}), test::reply({0x1C, 0x00, 0x00}));
    EXPECT_TRUE(!rx.try_recv()) << "nothing goes back to the link";
}

// A responder over a scripted port, with the link's two channel ends.
struct ResponderRig {
    plat::ManualClock clock;
    Wire wire{clock};
    plat::Sender<RadioEvent> etx;
    plat::Receiver<RadioCommand> crx;
    std::unique_ptr<ProxyResponder> responder;
    // A picture in which the link hears the radio, which has told of its VFOs.
    static RadioPicture heard() {
        RadioPicture r;
        r.radio_heard = true;
        said_vfos(r);
        return r;
    }
    explicit ResponderRig(RadioPicture start = heard()) {
        auto [ctx, commands] = plat::unbounded_channel<RadioCommand>();
        auto [events, erx] = plat::unbounded_channel<RadioEvent>();
        etx = events;
        crx = std::move(commands);
        responder = std::make_unique<ProxyResponder>(std::make_unique<test::FakePort>(wire), ctx, std::move(erx), 0x94,
                                                     clock, std::move(start));
    }
    // Every command the responder queued, in order.
    std::vector<RadioCommand> sent;
    // The radio takes (or refuses) each queued command, as the link says.
    bool radio_takes = true;

    // The link's answers to what the responder queued since the last call.
    void answer_queued() {
        while (auto c = crx.try_recv()) {
            sent.push_back(*c);
            etx.send(RadioEvent::make_answered(*c, 0, radio_takes));
        }
    }
    // The answers to these requests, sent in one read, the link answering
    // each set between turns.
    std::vector<Bytes> ask(const std::vector<Bytes> &requests) {
        Bytes all;
        for (const auto &r : requests)
            all.insert(all.end(), r.begin(), r.end());
        wire.to_read.push_back(all);
        const size_t before = wire.written.size();
        EXPECT_TRUE(responder->turn());
        for (int i = 0; i < 64 && responder->waiting() > 0; ++i) {
            answer_queued();
            EXPECT_TRUE(responder->turn());
        }
        std::vector<Bytes> out;
        for (size_t i = before; i < wire.written.size(); ++i)
            out.push_back(wire.written[i].bytes);
        return out;
    }
};

// The link tells every proxy what it wrote, this peer's own commands among
// them. Those were taken when the peer asked: taken again they would undo an
// exchange, or put a frequency on the VFO the peer selected since. What the
// desk wrote still counts.
TEST(ProxyResponder, ItsPeersOwnCommandsComingBackFromTheLinkChangeNothing) {
    const Bytes freq_7100 = request({0x05, 0x00, 0x00, 0x10, 0x07, 0x00});
    const struct {
        const char *name;
        std::vector<Bytes> ops;
    } cases[] = {
        {"swap", {request({0x07, 0xB0})}},
        {"swap on B", {request({0x07, 0x01}), request({0x07, 0xB0})}},
        {"set A, then select B", {freq_7100, request({0x07, 0x01})}},
        {"mode of A, then select B", {request({0x06, 0x03, 0x01}), request({0x07, 0x01})}},
        {"on B: set, back to A", {request({0x07, 0x01}), freq_7100, request({0x07, 0x00})}},
    };
    const std::vector<Bytes> reads = {request({0x03}), request({0x04}), request({0x25, 0x01}), request({0x26, 0x01})};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ResponderRig rig(polled_radio());
        for (const auto &op : c.ops)
            ASSERT_EQ(rig.ask({op}), std::vector<Bytes>{test::reply({0xFB})});
        const auto before = rig.ask(reads);
        ASSERT_EQ(before.size(), reads.size());
        // One by one, as the link writes them between the peer's reads.
        size_t echoed = 0;
        for (const RadioCommand &cmd : std::vector<RadioCommand>(rig.sent)) {
            rig.etx.send(RadioEvent::make_written(cmd));
            ++echoed;
            EXPECT_EQ(rig.ask(reads), before) << "after " << echoed << " written";
        }
        ASSERT_GE(echoed, c.ops.size());

        // The desk's "A / B" exchanges the two VFOs, once the radio took it.
        rig.etx.send(RadioEvent::make_written(RadioCommand::make(K::SwapVfo), 100));
        EXPECT_EQ(rig.ask(reads), before) << "not taken yet";
        rig.etx.send(RadioEvent::make_answered(RadioCommand::make(K::SwapVfo), 100, true));
        const auto swapped = rig.ask(reads);
        ASSERT_EQ(swapped.size(), reads.size());
        EXPECT_TRUE(std::equal(swapped[0].begin() + 5, swapped[0].end(), before[2].begin() + 6, before[2].end()))
            << "03 reads what 25 01 read";
        // Another peer's exchanges them back.
        RadioCommand other = RadioCommand::make(K::SwapVfo);
        other.origin = static_cast<uint8_t>(rig.responder->origin() % 255 + 1);
        rig.etx.send(RadioEvent::make_written(other, 101));
        rig.etx.send(RadioEvent::make_answered(other, 101, true));
        EXPECT_EQ(rig.ask(reads), before);
    }
}

TEST(ProxyResponder, AnswersFromTheLastEventsAndForwardsSets) {
    ResponderRig rig;
    auto &wire = rig.wire;
    auto &etx = rig.etx;
    auto &crx = rig.crx;
    ProxyResponder &r = *rig.responder;

    etx.send(RadioEvent::make_frequency(3'573'000));
    etx.send(RadioEvent::make_operating_mode(3, 0, true));
    etx.send(RadioEvent::make_meter(2, 100));
    // Two requests, the second split over two reads, behind some noise.
    wire.to_read.push_back({0x00, 0x11, 0xFE, 0xFE, 0x94, 0xE0, 0x03, 0xFD, 0xFE, 0xFE, 0x94});
    wire.to_read.push_back({0xE0, 0x04, 0xFD, 0xFE, 0xFE, 0x94, 0xE0, 0x15, 0x02, 0xFD});
    ASSERT_TRUE(r.turn());
    ASSERT_EQ(wire.written.size(), 1u);
    EXPECT_EQ(wire.written[0].bytes, test::reply({0x03, 0x00, 0x30, 0x57, 0x03, 0x00}));
    ASSERT_TRUE(r.turn());
    ASSERT_EQ(wire.written.size(), 3u);
    EXPECT_EQ(wire.written[1].bytes, test::reply({0x04, 0x00, 0x03, 0x01}));
    EXPECT_EQ(wire.written[2].bytes, test::reply({0x15, 0x02, 0x01, 0x00}));

    // A set waits for the radio's answer, and so does the read behind it;
    // then the set reads back.
    wire.to_read.push_back(
        {0xFE, 0xFE, 0x94, 0xE0, 0x05, 0x00, 0x00, 0x10, 0x07, 0x00, 0xFD, 0xFE, 0xFE, 0x94, 0xE0, 0x03, 0xFD});
    const size_t answered = wire.written.size();
    ASSERT_TRUE(r.turn());
    EXPECT_EQ(wire.written.size(), answered);
    const auto set = crx.try_recv();
    ASSERT_TRUE(set);
    EXPECT_EQ(set->kind, K::SetFrequency);
    EXPECT_EQ(set->frequency(), 7'100'000u);
    EXPECT_EQ(set->origin, r.origin());
    etx.send(RadioEvent::make_answered(*set, 1, true));
    ASSERT_TRUE(r.turn());
    ASSERT_EQ(wire.written.size(), answered + 2);
    EXPECT_EQ(wire.written[answered].bytes, test::reply({0xFB}));
    EXPECT_EQ(wire.written.back().bytes, test::reply({0x03, 0x00, 0x00, 0x10, 0x07, 0x00}));

    // The radio's later reports count.
    rig.clock.advance(100ms);
    etx.send(RadioEvent::make_frequency(7'105'000));
    wire.to_read.push_back({0xFE, 0xFE, 0x94, 0xE0, 0x03, 0xFD});
    ASSERT_TRUE(r.turn());
    EXPECT_EQ(wire.written.back().bytes, test::reply({0x03, 0x00, 0x50, 0x10, 0x07, 0x00}));

    // A closed event channel keeps the last state.
    etx.reset();
    wire.to_read.push_back({0xFE, 0xFE, 0x94, 0xE0, 0x03, 0xFD});
    ASSERT_TRUE(r.turn());
    EXPECT_EQ(wire.written.back().bytes, test::reply({0x03, 0x00, 0x50, 0x10, 0x07, 0x00}));

    // Without a link to take it, a set is refused and changes nothing.
    crx.close();
    wire.to_read.push_back({0xFE, 0xFE, 0x94, 0xE0, 0x14, 0x01, 0x00, 0x50, 0xFD, 0xFE, 0xFE, 0x94,
                            0xE0, 0x1C, 0x00, 0x01, 0xFD, 0xFE, 0xFE, 0x94, 0xE0, 0x1C, 0x00, 0xFD});
    ASSERT_TRUE(r.turn());
    ASSERT_GE(wire.written.size(), 3u);
    const auto n = wire.written.size();
    EXPECT_EQ(wire.written[n - 3].bytes, test::reply({0xFA}));
    EXPECT_EQ(wire.written[n - 2].bytes, test::reply({0xFA}));
    EXPECT_EQ(wire.written[n - 1].bytes, test::reply({0xFA})) << "transmit state never reported";

    wire.read_error = "port retiré";
    EXPECT_FALSE(r.turn()) << "a read error ends the responder";
}

// What a peer reads of an item is what the link reported, in the radio's own
// frame: the answer decodes to the report it came from.
TEST(ProxyAnswer, ReadsDecodeToTheReportsTheyCameFrom) {
    const plat::Instant t = plat::Instant{} + 1h;
    const struct {
        RadioEvent report;
        Bytes request;
    } cases[] = {
        {RadioEvent::make_frequency(14'074'000), request({0x03})},
        {RadioEvent::make_operating_mode(3, 3, false), request({0x04})},
        {RadioEvent::make_flag(T::Split, true), request({0x0F})},
        {RadioEvent::make_flag(T::Attenuator, true), request({0x11})},
        {RadioEvent::make_flag(T::Attenuator, false), request({0x11})},
        {RadioEvent::make_meter(0x02, 241), request({0x15, 0x02})},
        {RadioEvent::make_meter(0x11, 7), request({0x15, 0x11})},
        {RadioEvent::make_meter(0x01, 1), request({0x15, 0x01})},
        {RadioEvent::make_flag(T::Transmit, true), request({0x1C, 0x00})},
        {RadioEvent::make_flag(T::Tuner, true), request({0x1C, 0x01})},
        {RadioEvent::make_value(T::AfGain, 255), request({0x14, 0x01})},
        {RadioEvent::make_value(T::RfGain, 0), request({0x14, 0x02})},
        {RadioEvent::make_value(T::Squelch, 99), request({0x14, 0x03})},
        {RadioEvent::make_value(T::NrLevel, 100), request({0x14, 0x06})},
        {RadioEvent::make_value(T::RfPower, 128), request({0x14, 0x0A})},
        {RadioEvent::make_value(T::MicGain, 1), request({0x14, 0x0B})},
        {RadioEvent::make_value(T::CompLevel, 10), request({0x14, 0x0E})},
        {RadioEvent::make_value(T::NbLevel, 200), request({0x14, 0x12})},
        {RadioEvent::make_value(T::MonitorLevel, 50), request({0x14, 0x15})},
        {RadioEvent::make_value(T::Preamp, 2), request({0x16, 0x02})},
        {RadioEvent::make_value(T::Agc, 3), request({0x16, 0x12})},
        {RadioEvent::make_flag(T::NoiseBlanker, true), request({0x16, 0x22})},
        {RadioEvent::make_flag(T::NoiseReduction, true), request({0x16, 0x40})},
        {RadioEvent::make_value(T::UsbRxLevel, 77), request({0x1A, 0x05, 0x00, 0x60})},
        {RadioEvent::make_value(T::UsbTxLevel, 250), request({0x1A, 0x05, 0x00, 0x65})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.request));
        auto [tx, rx] = plat::unbounded_channel<RadioCommand>();
        RadioPicture radio;
        radio.take(c.report, t);
        auto a = ask(c.request, radio, 0x94, tx, t);
        ASSERT_TRUE(a.has_value());
        LinkMemory mem;
        Bytes scope;
        RadioEvent want = c.report;
        // The radio's mode reply holds no data flag: the decoder says so.
        if (want.tag == T::OperatingMode) want.data_reported = false;
        EXPECT_EQ(decode_reply(*a, 0x94, mem, scope), want);
    }
}

// A set the radio took is what the next read of the same item gives, until
// the radio reports otherwise.
TEST(ProxyAnswer, ReadAfterSet) {
    const struct {
        const char *name;
        Bytes set;
        Bytes read;
        Bytes answer;
        RadioEvent stale; // a report of the value before the set
    } cases[] = {
        {"frequency", request({0x25, 0x00, 0x00, 0x00, 0x07, 0x14, 0x00}), request({0x25, 0x00}),
         test::reply({0x25, 0x00, 0x00, 0x00, 0x07, 0x14, 0x00}), RadioEvent::make_frequency(7'074'000)},
        {"USB-D", request({0x26, 0x00, 0x01, 0x01, 0x02}), request({0x26, 0x00}),
         test::reply({0x26, 0x00, 0x01, 0x01, 0x02}), RadioEvent::make_operating_mode(1, 0, false)},
        {"LSB through 06", request({0x06, 0x00, 0x03}), request({0x04}), test::reply({0x04, 0x00, 0x03}),
         RadioEvent::make_operating_mode(1, 1, false)},
        {"data on", request({0x1A, 0x06, 0x01, 0x01}), request({0x1A, 0x06}), test::reply({0x1A, 0x06, 0x01, 0x01}),
         RadioEvent::make_operating_mode(1, 1, false)},
        {"AF gain", request({0x14, 0x01, 0x00, 0x64}), request({0x14, 0x01}), test::reply({0x14, 0x01, 0x00, 0x64}),
         RadioEvent::make_value(T::AfGain, 0)},
        {"split", request({0x0F, 0x01}), request({0x0F}), test::reply({0x0F, 0x01}),
         RadioEvent::make_flag(T::Split, false)},
        {"AGC", request({0x16, 0x12, 0x01}), request({0x16, 0x12}), test::reply({0x16, 0x12, 0x01}),
         RadioEvent::make_value(T::Agc, 3)},
    };
    const plat::Instant t = plat::Instant{} + 1h;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto [tx, rx] = plat::unbounded_channel<RadioCommand>();
        RadioPicture radio;
        radio.take(c.stale, t - 1s);
        ASSERT_EQ(ask(c.set, radio, 0x94, tx, t), test::reply({0xFB}));
        EXPECT_EQ(ask(c.read, radio, 0x94, tx, t), c.answer);
        radio.take(c.stale, t + 10ms);
        EXPECT_NE(ask(c.read, radio, 0x94, tx, t + 10ms), c.answer) << "the radio's later report counts";
    }
}

// Transmit reads as on only once the radio said so: neither a peer's set
// still unanswered, nor the desk's keying, nor a set the radio took and then
// reported as receive.
TEST(ProxyAnswer, TransmitReadsOnOnlyWhileTheRadioSaysSo) {
    const Bytes rx_state = test::reply({0x1C, 0x00, 0x00});
    const Bytes tx_state = test::reply({0x1C, 0x00, 0x01});
    const plat::Instant t = plat::Instant{} + 1h;
    auto [tx, rx] = plat::unbounded_channel<RadioCommand>();
    RadioPicture radio = polled_radio();
    auto read = [&] { return ask(request({0x1C, 0x00}), radio, 0x94, tx, t); };

    auto asked = proxy_answer(request({0x1C, 0x00, 0x01}), radio, 0x94, tx, t);
    ASSERT_TRUE(asked && asked->awaits.size() == 1);
    EXPECT_EQ(read(), rx_state) << "asked, not yet taken";
    RadioCommand desk = RadioCommand::flag(K::SetPtt, true);
    desk.origin = 200;
    radio.take(RadioEvent::make_written(desk, 7), t);
    EXPECT_EQ(read(), rx_state) << "the desk keyed, the radio has not answered";
    radio.take(RadioEvent::make_answered(asked->awaits[0], 0, true), t, 0);
    EXPECT_EQ(read(), tx_state) << "the radio took it";
    radio.take(RadioEvent::make_flag(T::Transmit, false), t + 10ms);
    EXPECT_EQ(read(), rx_state) << "the radio reports receive";
}

// The radio's refusal decides: the set's answer is FA, and the picture
// holds what the radio said before it, at once; a part changed since (by
// another command, or the radio's own report) stays as it is.
TEST(ProxyAnswer, ASetTheRadioRefusedLeavesWhatTheRadioSaid) {
    const plat::Instant t = plat::Instant{} + 1h;
    const struct {
        const char *name;
        Bytes set;
        Bytes read;
    } cases[] = {
        {"frequency", request({0x05, 0x00, 0x00, 0x10, 0x07, 0x00}), request({0x03})},
        {"mode", request({0x06, 0x03, 0x01}), request({0x04})},
        {"data mode", request({0x1A, 0x06, 0x00, 0x00}), request({0x1A, 0x06})},
        {"VFO B", request({0x07, 0x01}), request({0x03})},
        {"swap", request({0x07, 0xB0}), request({0x25, 0x01})},
        {"other VFO", request({0x25, 0x01, 0x00, 0x00, 0x10, 0x07, 0x00}), request({0x25, 0x01})},
        {"AF gain", request({0x14, 0x01, 0x00, 0x50}), request({0x14, 0x01})},
        {"transmit", request({0x1C, 0x00, 0x01}), request({0x15, 0x11})},
        {"split", request({0x0F, 0x01}), request({0x0F})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto [tx, rx] = plat::unbounded_channel<RadioCommand>();
        RadioPicture radio = polled_radio();
        // What the radio said of both VFOs and the one selected.
        for (const RadioEvent &e : {RadioEvent::make_flag(T::ActiveVfo, true), RadioEvent::make_frequency(10'136'000),
                                    RadioEvent::make_operating_mode(3, 3, false), RadioEvent::make_flag(T::ActiveVfo, false),
                                    RadioEvent::make_frequency(7'074'000), RadioEvent::make_operating_mode(2, 0, true)})
            radio.take(e, t - 1s);
        const auto before = ask(c.read, radio, 0x94, tx, t);
        auto asked = proxy_answer(c.set, radio, 0x94, tx, t);
        ASSERT_TRUE(asked && !asked->awaits.empty());
        for (const RadioCommand &cmd : asked->awaits)
            radio.take(RadioEvent::make_answered(cmd, 0, false), t + 30ms, 0);
        EXPECT_EQ(ask(c.read, radio, 0x94, tx, t + 30ms), before);
    }

    // A later command of the same part outlives the refusal of the earlier one.
    auto [tx, rx] = plat::unbounded_channel<RadioCommand>();
    RadioPicture radio = polled_radio();
    radio.take(RadioEvent::make_value(T::AfGain, 128), t - 1s);
    auto first = proxy_answer(request({0x14, 0x01, 0x00, 0x50}), radio, 0x94, tx, t);
    auto second = proxy_answer(request({0x14, 0x01, 0x00, 0x60}), radio, 0x94, tx, t);
    ASSERT_TRUE(first && second);
    radio.take(RadioEvent::make_answered(first->awaits[0], 0, false), t + 30ms, 0);
    EXPECT_EQ(radio.af_gain, 60);
    radio.take(RadioEvent::make_answered(second->awaits[0], 0, false), t + 60ms, 0);
    EXPECT_EQ(radio.af_gain, 128);
}

// A peer's data-mode set carries its filter: the next mode and data reads
// give that filter, not the mode's last one.
TEST(ProxyAnswer, ADataModeWriteTakesItsFilter) {
    const plat::Instant t = plat::Instant{} + 1h;
    for (const bool own : {false, true}) {
        SCOPED_TRACE(own ? "the peer's own" : "another peer's, as the link wrote it");
        auto [tx, rx] = plat::unbounded_channel<RadioCommand>();
        RadioPicture radio = polled_radio();
        radio.vfos[0] = {14'074'000, Mode::Usb, 1, false};
        said_vfos(radio);
        if (own) {
            ASSERT_EQ(ask(request({0x1A, 0x06, 0x01, 0x03}), radio, 0x94, tx, t), test::reply({0xFB}));
        } else {
            RadioCommand c = RadioCommand::set_data_mode(true, 3);
            c.origin = 9;
            radio.take(RadioEvent::make_written(c, 1), t);
            radio.take(RadioEvent::make_answered(c, 1, true), t);
        }
        EXPECT_EQ(ask(request({0x04}), radio, 0x94, tx, t), test::reply({0x04, 0x01, 0x03, 0x01}));
        EXPECT_EQ(ask(request({0x1A, 0x06}), radio, 0x94, tx, t), test::reply({0x1A, 0x06, 0x01, 0x03}));
    }
}

// A set is answered with the radio's own answer, the requests after it in
// their turn: FB once taken, FA when refused or unanswered, FA at once and
// nothing queued while the link does not hear the radio. A set another one
// took the place of in the queue gets that one's answer.
// A peer whose port goes while its last transmit request keyed the radio
// can no longer release it: the responder queues transmit off for it. What
// it released itself, or what it never keyed, stays as it is.
TEST(ProxyResponder, APeerLostWhileItKeyedTheRadioLeavesItInReceive) {
    const Bytes key_on = request({0x1C, 0x00, 0x01});
    const Bytes key_off = request({0x1C, 0x00, 0x00});
    const struct {
        const char *name;
        std::vector<Bytes> asked;
        bool radio_takes;
        bool released;
    } cases[] = {
        {"keyed", {key_on}, true, true},
        {"keyed, though the radio refused it", {key_on}, false, true},
        {"keyed and released", {key_on, key_off}, true, false},
        {"never keyed", {request({0x03})}, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ResponderRig rig;
        rig.radio_takes = c.radio_takes;
        for (const Bytes &b : c.asked)
            rig.ask({b});
        rig.answer_queued();
        rig.sent.clear();
        rig.wire.read_error = "port gone";
        EXPECT_FALSE(rig.responder->turn());
        std::vector<RadioCommand> after;
        while (auto q = rig.crx.try_recv())
            after.push_back(*q);
        RadioCommand off = RadioCommand::flag(RadioCommandKind::SetPtt, false);
        off.origin = rig.responder->origin();
        EXPECT_EQ(after, c.released ? std::vector<RadioCommand>{off} : std::vector<RadioCommand>{});
        if (c.released) {
            EXPECT_FALSE(rig.responder->radio().ptt);
        }
    }
}

TEST(ProxyResponder, ASetIsAnsweredAsTheRadioAnsweredIt) {
    const Bytes fb = test::reply({0xFB});
    const Bytes fa = test::reply({0xFA});
    const Bytes set_7100 = request({0x05, 0x00, 0x00, 0x10, 0x07, 0x00});
    const Bytes at_7100 = test::reply({0x03, 0x00, 0x00, 0x10, 0x07, 0x00});
    const Bytes at_14074 = test::reply({0x03, 0x00, 0x40, 0x07, 0x14, 0x00});
    {
        SCOPED_TRACE("taken");
        ResponderRig rig;
        EXPECT_EQ(rig.ask({set_7100, request({0x03})}), (std::vector<Bytes>{fb, at_7100}));
    }
    {
        SCOPED_TRACE("refused: the read behind it gives the radio's frequency");
        ResponderRig rig;
        rig.radio_takes = false;
        rig.etx.send(RadioEvent::make_frequency(14'074'000));
        EXPECT_EQ(rig.ask({set_7100, request({0x03})}), (std::vector<Bytes>{fa, at_14074}));
    }
    // The radio's answer, whenever it comes within the proxy's own limit.
    const struct {
        const char *name;
        int waits; // 10 ms turns before it
        bool merged;
    } answered_cases[] = {{"merged into a later set, which the radio took", 0, true},
                          {"answered after 500 ms, as a slow radio or network does", 50, false}};
    for (const auto &a : answered_cases) {
        SCOPED_TRACE(a.name);
        ResponderRig rig;
        rig.wire.to_read.push_back(set_7100);
        ASSERT_TRUE(rig.responder->turn());
        const auto c = rig.crx.try_recv();
        ASSERT_TRUE(c);
        for (int i = 0; i < a.waits; ++i) {
            rig.clock.advance(10ms);
            ASSERT_TRUE(rig.responder->turn());
        }
        EXPECT_TRUE(rig.wire.written.empty());
        rig.etx.send(RadioEvent::make_answered(*c, 5, true, a.merged));
        ASSERT_TRUE(rig.responder->turn());
        ASSERT_EQ(rig.wire.written.size(), 1u);
        EXPECT_EQ(rig.wire.written[0].bytes, fb);
    }
    {
        SCOPED_TRACE("unanswered: refused once the link is given up on");
        ResponderRig rig;
        rig.wire.to_read.push_back(joined({set_7100, request({0x03})}));
        ASSERT_TRUE(rig.responder->turn());
        rig.clock.advance(kProxyAnswerLimit - 1ms);
        ASSERT_TRUE(rig.responder->turn());
        EXPECT_TRUE(rig.wire.written.empty()) << "nothing answered before the set";
        rig.clock.advance(1ms);
        ASSERT_TRUE(rig.responder->turn());
        std::vector<Bytes> got;
        for (const auto &w : rig.wire.written)
            got.push_back(w.bytes);
        EXPECT_EQ(got, (std::vector<Bytes>{fa, at_14074})) << "a read tells only what the radio said";
    }
    for (const RadioEvent &silence : {RadioEvent::make_status(kStatusPowerOff), RadioEvent::make_status("Liaison série suspendue : EIO")}) {
        SCOPED_TRACE("the radio not heard: " + silence.text);
        ResponderRig rig;
        rig.etx.send(silence);
        EXPECT_EQ(rig.ask({set_7100, request({0x1C, 0x00, 0x01}), request({0x03})}),
                  (std::vector<Bytes>{fa, fa, at_14074}));
        EXPECT_TRUE(rig.sent.empty()) << "nothing queued";
        rig.etx.send(RadioEvent::make_meter(0x02, 10));
        EXPECT_EQ(rig.ask({set_7100}), std::vector<Bytes>{fb}) << "heard again";
    }
    {
        SCOPED_TRACE("never heard");
        ResponderRig rig{RadioPicture{}};
        EXPECT_EQ(rig.ask({set_7100}), std::vector<Bytes>{fa});
        EXPECT_TRUE(rig.sent.empty());
    }
}

// A read tells only what the radio said: nothing of a radio that never
// answered, and of another asker's set only once the radio took it.
TEST(ProxyResponder, AReadTellsOnlyWhatTheRadioSaid) {
    const Bytes fa = test::reply({0xFA});
    const std::vector<Bytes> reads = {request({0x03}),       request({0x04}),       request({0x25, 0x00}),
                                      request({0x26, 0x00}), request({0x1A, 0x06}), request({0x0F}),
                                      request({0x1C, 0x00}), request({0x14, 0x01})};
    {
        SCOPED_TRACE("a radio that never answered");
        ResponderRig rig{RadioPicture{}};
        EXPECT_EQ(rig.ask(reads), std::vector<Bytes>(reads.size(), fa));
        rig.etx.send(RadioEvent::make_status(kStatusPowerOff));
        EXPECT_EQ(rig.ask(reads), std::vector<Bytes>(reads.size(), fa));
    }
    {
        SCOPED_TRACE("another port's set, in flight then refused");
        ResponderRig rig;
        RadioCommand theirs = RadioCommand::set_frequency(7'100'000);
        theirs.origin = static_cast<uint8_t>(rig.responder->origin() % 255 + 1);
        rig.etx.send(RadioEvent::make_written(theirs, 1));
        const Bytes at_14074 = test::reply({0x03, 0x00, 0x40, 0x07, 0x14, 0x00});
        EXPECT_EQ(rig.ask({request({0x03})}), std::vector<Bytes>{at_14074});
        rig.etx.send(RadioEvent::make_answered(theirs, 1, false));
        EXPECT_EQ(rig.ask({request({0x03})}), std::vector<Bytes>{at_14074});
        theirs.d = 7'110'000;
        rig.etx.send(RadioEvent::make_written(theirs, 2));
        rig.etx.send(RadioEvent::make_answered(theirs, 2, true));
        EXPECT_EQ(rig.ask({request({0x03})}), std::vector<Bytes>{test::reply({0x03, 0x00, 0x00, 0x11, 0x07, 0x00})});
    }
}

// The link's report that comes while the responder waits on its port is
// known to the request that read brings (a loaded machine: the report goes
// out, the peer asks at once).
TEST(ProxyResponder, AReportThatCameDuringTheReadAnswersTheRequestItBrought) {
    ResponderRig rig{RadioPicture{}};
    bool told = false;
    rig.wire.on_read = [&] {
        if (std::exchange(told, true)) return;
        rig.etx.send(RadioEvent::make_frequency(14'074'000));
    };
    EXPECT_EQ(rig.ask({request({0x03})}), std::vector<Bytes>{test::reply({0x03, 0x00, 0x40, 0x07, 0x14, 0x00})});
}

// A mode set with its data flag goes as two commands: the data part only
// once the radio took the mode, so that a refused mode leaves the radio as
// it was.
TEST(ProxyResponder, TheDataPartOfAModeSetWaitsForTheMode) {
    const Bytes usb_d = request({0x26, 0x00, 0x01, 0x01, 0x01});
    for (const bool takes : {true, false}) {
        SCOPED_TRACE(takes ? "the mode taken" : "the mode refused");
        ResponderRig rig;
        rig.wire.to_read.push_back(usb_d);
        ASSERT_TRUE(rig.responder->turn());
        const auto mode = rig.crx.try_recv();
        ASSERT_TRUE(mode);
        EXPECT_EQ(mode->kind, K::SetMode);
        EXPECT_FALSE(rig.crx.try_recv()) << "the data part waits";
        rig.etx.send(RadioEvent::make_answered(*mode, 1, takes));
        ASSERT_TRUE(rig.responder->turn());
        const auto data = rig.crx.try_recv();
        if (!takes) {
            EXPECT_FALSE(data) << "nothing more reaches the radio";
            ASSERT_EQ(rig.wire.written.size(), 1u);
            EXPECT_EQ(rig.wire.written[0].bytes, test::reply({0xFA}));
            continue;
        }
        ASSERT_TRUE(data);
        RadioCommand want = RadioCommand::set_data_mode(true, 1);
        want.origin = rig.responder->origin();
        EXPECT_EQ(*data, want);
        EXPECT_TRUE(rig.wire.written.empty()) << "answered once the data part is";
        rig.etx.send(RadioEvent::make_answered(*data, 2, true));
        ASSERT_TRUE(rig.responder->turn());
        ASSERT_EQ(rig.wire.written.size(), 1u);
        EXPECT_EQ(rig.wire.written[0].bytes, test::reply({0xFB}));
    }
}

// A request cut short (a peer restarted mid-frame, a partial write) costs
// only itself: every FE FE starts a frame anew, in the same read or the next.
TEST(ProxyResponder, ABrokenRequestDoesNotSwallowTheNextOne) {
    const Bytes freq = test::reply({0x03, 0x00, 0x40, 0x07, 0x14, 0x00});
    const Bytes mode = test::reply({0x04, 0x01, 0x01});
    const Bytes fb = test::reply({0xFB});
    const Bytes set_7100 = request({0x05, 0x00, 0x00, 0x10, 0x07, 0x00});
    const struct {
        const char *name;
        std::vector<Bytes> reads;
        std::vector<Bytes> answers;
        std::vector<RadioCommand> commands = {};
    } cases[] = {
        {"half a header", {joined({{0xFE, 0xFE, 0x94}, request({0x03})})}, {freq}},
        {"a set without its frequency", {joined({{0xFE, 0xFE, 0x94, 0xE0, 0x05, 0x00}, request({0x03})})}, {freq}},
        {"cut short in the read before", {{0xFE, 0xFE, 0x94, 0xE0, 0x14}, request({0x04})}, {mode}},
        {"two broken ones, noise before",
         {joined({{0x00, 0x11, 0xFE, 0xFE}, {0xFE, 0xFE, 0x94, 0xE0}, request({0x03})})},
         {freq}},
        {"a third FE before the header", {joined({{0xFE}, request({0x03})})}, {freq}},
        {"a set cut short, then a whole one",
         {{0xFE, 0xFE, 0x94, 0xE0, 0x05, 0x00, 0x00}, set_7100, request({0x03})},
         {fb, test::reply({0x03, 0x00, 0x00, 0x10, 0x07, 0x00})},
         {RadioCommand::set_frequency(7'100'000)}},
        {"the next pair in the same read as the FD",
         {joined({{0xFE, 0xFE, 0x94, 0xE0, 0x03}, request({0x04}), request({0x03})})},
         {mode, freq}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ResponderRig rig;
        for (const auto &r : c.reads) {
            rig.wire.to_read.push_back(r);
            ASSERT_TRUE(rig.responder->turn());
        }
        for (int i = 0; i < 8 && rig.responder->waiting() > 0; ++i) {
            rig.answer_queued();
            ASSERT_TRUE(rig.responder->turn());
        }
        std::vector<Bytes> got;
        for (const auto &w : rig.wire.written)
            got.push_back(w.bytes);
        EXPECT_EQ(got, c.answers);
        std::vector<RadioCommand> queued;
        rig.answer_queued();
        for (RadioCommand cmd : rig.sent) {
            cmd.origin = 0;
            cmd.ticket = 0;
            queued.push_back(cmd);
        }
        EXPECT_EQ(queued, c.commands);
        EXPECT_TRUE(rig.responder->buffer().empty());
    }
}

TEST(ProxyResponder, NoiseWithoutFramesStaysBounded) {
    ResponderRig rig;
    for (int i = 0; i < 20; ++i) {
        rig.wire.to_read.push_back(Bytes(1024, 0x42));
        ASSERT_TRUE(rig.responder->turn());
        EXPECT_LE(rig.responder->buffer().size(), 1u);
    }
}

TEST(ProxyPorts, OpenFailureIsReportedOnce) {
    plat::ManualClock clock;
    Wire wire(clock);
    wire.refuse_open = true;
    auto [ctx, crx] = plat::unbounded_channel<RadioCommand>();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto err = open_serial_and_spawn_reader("/dev/none", 115200, 0x94, ctx, {}, stop, test::fake_opener(wire));
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(*err, "Erreur d'ouverture du port proxy virtuel /dev/none: port absent");

    auto [gtx, grx] = plat::unbounded_channel<RadioEvent>();
    EventBroadcast out(gtx, {});
    testing::internal::CaptureStderr();
    ProxyPorts ports(std::string("/dev/a; /dev/b"), 115200, 0x94, ctx, stop, out, clock.now(), test::fake_opener(wire));
    for (int i = 1; i <= 3; ++i)
        ports.retry(clock.now() + i * kProxyRetry);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed, "Erreur d'ouverture du port proxy virtuel /dev/a: port absent\n"
                       "Erreur d'ouverture du port proxy virtuel /dev/b: port absent\n")
        << "the tries again are silent";
    EXPECT_EQ(ports.closed(), (std::vector<std::string>{"/dev/a", "/dev/b"}));
}

Bytes line_bytes(const Wire &wire) {
    Bytes all;
    for (const auto &w : wire.written)
        all.insert(all.end(), w.bytes.begin(), w.bytes.end());
    return all;
}

// A port without room holds no turn: the answers wait, reading goes on, and
// once room comes every answer goes out whole, in order. The stop still ends
// the responder at its turn.
TEST(ProxyResponder, AnswersWaitForRoomWhileReadingGoesOn) {
    ResponderRig rig(polled_radio());
    const Bytes freq = test::reply({0x03, 0x00, 0x40, 0x07, 0x07, 0x00});
    const Bytes mode = test::reply({0x04, 0x00, 0x02, 0x01});
    rig.wire.room = 0;
    rig.wire.to_read.push_back(joined({request({0x03}), request({0x04})}));
    ASSERT_TRUE(rig.responder->turn());
    EXPECT_TRUE(rig.wire.written.empty());
    EXPECT_EQ(rig.responder->unsent(), freq.size() + mode.size());

    rig.wire.room = 4;
    rig.wire.to_read.push_back(request({0x03}));
    ASSERT_TRUE(rig.responder->turn());
    EXPECT_TRUE(rig.responder->buffer().empty()) << "the request was read";
    EXPECT_EQ(line_bytes(rig.wire), Bytes(freq.begin(), freq.begin() + 4));

    rig.wire.room.reset();
    ASSERT_TRUE(rig.responder->turn());
    EXPECT_EQ(line_bytes(rig.wire), joined({freq, mode, freq}));
    EXPECT_EQ(rig.responder->unsent(), 0u);

    std::atomic<bool> stop{true};
    rig.wire.room = 0;
    rig.wire.to_read.push_back(request({0x03}));
    EXPECT_FALSE(rig.responder->turn(&stop));
}

// A peer that sends and never reads: the responder keeps a bounded backlog,
// losing the oldest answers whole; what reaches the line once the peer
// reads is whole frames, the one the line had begun first, the newest last.
TEST(ProxyResponder, APeerThatDoesNotReadLosesItsOldestAnswersWhole) {
    ResponderRig rig;
    const Bytes mode = test::reply({0x04, 0x01, 0x01});
    const Bytes freq = test::reply({0x03, 0x00, 0x40, 0x07, 0x14, 0x00});
    const Bytes fb = test::reply({0xFB});
    rig.wire.room = 3;
    rig.wire.to_read.push_back(request({0x04}));
    for (int i = 0; i < 20; ++i) {
        rig.wire.to_read.push_back(joined(std::vector<Bytes>(100, request({0x03}))));
        ASSERT_TRUE(rig.responder->turn());
        EXPECT_LE(rig.responder->unsent(), kProxyUnsentLimit);
    }
    rig.wire.to_read.push_back(request({0x05, 0x00, 0x00, 0x10, 0x07, 0x00}));
    ASSERT_TRUE(rig.responder->turn());
    rig.wire.room.reset();
    ASSERT_TRUE(rig.responder->turn());
    rig.answer_queued();
    ASSERT_TRUE(rig.responder->turn());

    const Bytes line = line_bytes(rig.wire);
    ASSERT_GT(line.size(), mode.size() + fb.size());
    const size_t kept = (line.size() - mode.size() - fb.size()) / freq.size();
    EXPECT_GT(kept * freq.size(), kProxyUnsentLimit - 2 * freq.size());
    EXPECT_LE(kept * freq.size(), kProxyUnsentLimit);
    std::vector<Bytes> want{mode};
    want.insert(want.end(), kept, freq);
    want.push_back(fb);
    EXPECT_EQ(line, joined(want)) << "the begun answer first, the newest last, all whole";
}

// The reported case: a peer that keeps sending and never reads made the
// responder hold its port for minutes after the disconnect, and the next
// connect ran without it. Now the port is free within the stop bound.
TEST(ProxyPorts, AResponderWhosePeerDoesNotReadEndsAtTheStop) {
    test::Pty peer;
    ASSERT_TRUE(peer.ok());
    const int flags = fcntl(peer.master(), F_GETFL);
    ASSERT_EQ(fcntl(peer.master(), F_SETFL, flags | O_NONBLOCK), 0);
    auto [ctx, crx] = plat::unbounded_channel<RadioCommand>();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto [etx, erx] = plat::unbounded_channel<RadioEvent>();
    ASSERT_FALSE(open_serial_and_spawn_reader(peer.path(), 115200, 0x94, ctx, std::move(erx), stop).has_value());

    // Requests worth many times the answers the line holds, which the peer
    // never reads.
    const Bytes burst = joined(std::vector<Bytes>(100, request({0x03})));
    size_t sent = 0;
    for (int i = 0; i < 20'000 && sent < 400 * burst.size(); ++i) {
        const ssize_t n = ::write(peer.master(), burst.data(), burst.size());
        if (n > 0) sent += static_cast<size_t>(n);
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_GE(sent, 400 * burst.size());
    stop->store(true);
    EXPECT_TRUE(test::wait_until([&] { return open_serial_civ_port(peer.path(), 115200, 10).ok(); }, 5000))
        << "the port is still held";
}

// A port that could not be opened (its previous responder still held it) is
// tried again while the link runs, and its responder starts from what the
// link reported meanwhile.
TEST(ProxyPorts, APortThatDidNotOpenIsTriedAgain) {
    test::Pty peer;
    ASSERT_TRUE(peer.ok());
    auto held = plat::SerialPort::open(peer.path(), 115200, 10);
    ASSERT_TRUE(held.ok());
    auto [ctx, crx] = plat::unbounded_channel<RadioCommand>();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto [gtx, grx] = plat::unbounded_channel<RadioEvent>();
    EventBroadcast out(gtx, {});
    const plat::Instant t0 = plat::steady_clock().now();

    testing::internal::CaptureStderr();
    ProxyPorts ports(peer.path(), 115200, 0x94, ctx, stop, out, t0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Erreur d'ouverture du port proxy virtuel " + peer.path() + ": port déjà utilisé\n");
    EXPECT_EQ(ports.closed(), std::vector<std::string>{peer.path()});

    out.broadcast(RadioEvent::make_frequency(7'074'000));
    ports.retry(t0 + kProxyRetry);
    EXPECT_EQ(ports.closed(), std::vector<std::string>{peer.path()}) << "still held";
    out.broadcast(RadioEvent::make_operating_mode(2, 0, false));
    held.value().reset();
    ports.retry(t0 + kProxyRetry + kProxyRetry / 2);
    EXPECT_EQ(ports.closed(), std::vector<std::string>{peer.path()}) << "not before its time";
    testing::internal::CaptureStdout();
    ports.retry(t0 + 2 * kProxyRetry);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("🟢 Port proxy virtuel " + peer.path() + " ouvert.\n"),
              std::string::npos);
    EXPECT_TRUE(ports.closed().empty());

    const Bytes asks = [] {
        Bytes b = request({0x03});
        const Bytes m = request({0x04});
        b.insert(b.end(), m.begin(), m.end());
        return b;
    }();
    peer.write(asks);
    const Bytes want = [] {
        Bytes b = test::reply({0x03, 0x00, 0x40, 0x07, 0x07, 0x00});
        const Bytes m = test::reply({0x04, 0x00, 0x02});
        b.insert(b.end(), m.begin(), m.end());
        return b;
    }();
    EXPECT_EQ(peer.read_for(5000, want.size()), want);
    stop->store(true);
}

// What one connect of the desk makes of its proxy ports; ending it is the
// disconnect's stop.
struct ProxyConnection {
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
    EventBroadcast out;
    ProxyPorts ports;
    ProxyConnection(const std::string &list, plat::Sender<RadioCommand> commands, plat::Sender<RadioEvent> desk)
        : out(std::move(desk), {}),
          ports(list, 115200, 0x94, std::move(commands), stop, out, plat::steady_clock().now()) {
        // The link has heard the radio on 14.074 MHz USB FIL1.
        out.broadcast(RadioEvent::make_frequency(14'074'000));
        out.broadcast(RadioEvent::make_operating_mode(1, 1, false));
    }
    ~ProxyConnection() { stop->store(true); }
};

// The reported case, on a socat pair whose program end stays open: a peer
// floods the port and never reads, the desk disconnects during the flood,
// the peer ends and the desk connects again. socat carries one way at a
// time: it pushes the flood's last requests into the desk's end and carries
// no answer back until they are read, so a responder that waited for room
// before reading on answered nobody. Now the fresh peer gets the old answers
// and then its own.
TEST(ProxyPorts, AFreshPeerIsAnsweredAfterOneThatFloodedAndNeverRead) {
    test::SocatPair pair("desk", "app");
    ASSERT_TRUE(pair.make());
    PairPeer held(pair.b()); // the program end, open throughout
    ASSERT_TRUE(held.ok());
    auto [ctx, crx] = plat::unbounded_channel<RadioCommand>();
    auto [gtx, grx] = plat::unbounded_channel<RadioEvent>();
    const Bytes flood = joined(std::vector<Bytes>(5000, request({0x03})));
    {
        auto first = std::make_unique<ProxyConnection>(pair.a(), ctx, gtx);
        ASSERT_TRUE(first->ports.closed().empty());
        PairPeer flooder(pair.b());
        ASSERT_TRUE(flooder.ok());
        flooder.send(flood);
        first.reset();
        ASSERT_TRUE(test::wait_until([&] { return open_serial_civ_port(pair.a(), 115200, 10).ok(); }))
            << "the disconnect left the port held";
        flooder.send(flood);
    }

    ProxyConnection again(pair.a(), ctx, gtx);
    ASSERT_TRUE(again.ports.closed().empty());
    PairPeer fresh(pair.b());
    ASSERT_TRUE(fresh.ok());
    (void)fresh.drain(); // what the flood's last requests still got, if any
    // The flood held no 04: its answer can only be the fresh peer's.
    ASSERT_EQ(fresh.send(request({0x04})), 6u);
    const Bytes mode = test::reply({0x04, 0x01, 0x01});
    Bytes got;
    ASSERT_TRUE(test::wait_until([&] {
        const Bytes b = fresh.read_for(50);
        got.insert(got.end(), b.begin(), b.end());
        return holds(got, mode);
    })) << "no answer to the fresh peer";
}

// A pair that goes away while the link runs (socat ended) and is made again
// under the same names: the desk says so once and serves the new pair, and
// the other port goes on all along.
TEST(ProxyPorts, APairEndedAndMadeAgainIsServedAgain) {
    test::SocatPair lost("desk", "app"), kept("desk", "app");
    ASSERT_TRUE(lost.make());
    ASSERT_TRUE(kept.make());
    auto [ctx, crx] = plat::unbounded_channel<RadioCommand>();
    auto [gtx, grx] = plat::unbounded_channel<RadioEvent>();
    ProxyConnection link(lost.a() + ";" + kept.a(), ctx, gtx);
    ProxyPorts &ports = link.ports;
    ASSERT_TRUE(ports.closed().empty());
    const Bytes freq = test::reply({0x03, 0x00, 0x40, 0x07, 0x14, 0x00});
    const Bytes fa = test::reply({0xFA});
    const auto answers = [&](const test::SocatPair &p) {
        PairPeer peer(p.b());
        if (!peer.ok()) return false;
        // A responder takes the link's first reports at its next turn: until
        // then it knows no frequency.
        return test::wait_until([&] {
            if (peer.send(request({0x03})) != 6) return false;
            Bytes got = peer.read_for(2000, fa.size());
            if (got == fa) return false;
            const Bytes rest = peer.read_for(2000, freq.size() - got.size());
            got.insert(got.end(), rest.begin(), rest.end());
            return got == freq;
        });
    };
    ASSERT_TRUE(answers(lost));
    // The link's loop, turn after turn.
    const auto retry_until = [&](auto done) {
        return test::wait_until([&] {
            ports.retry(plat::steady_clock().now());
            return done();
        });
    };

    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    lost.end();
    const bool seen = retry_until([&] { return ports.closed() == std::vector<std::string>{lost.a()}; });
    // A few tries while the pair is away.
    const auto away_until = plat::steady_clock().now() + 2 * kProxyRetry + kProxyRetry / 2;
    retry_until([&] { return plat::steady_clock().now() >= away_until; });
    bool back = false;
    if (seen && lost.make()) back = retry_until([&] { return ports.closed().empty(); });
    const std::string out_text = testing::internal::GetCapturedStdout();
    const std::string err_text = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(seen) << "the lost port was not taken back";
    ASSERT_TRUE(back) << "the new pair was not opened";
    EXPECT_TRUE(answers(lost));
    EXPECT_TRUE(answers(kept));

    const std::string notice = "⚠️ Port proxy virtuel " + lost.a() + " perdu : port série déconnecté\n";
    const size_t at = err_text.find(notice);
    ASSERT_NE(at, std::string::npos) << err_text;
    EXPECT_EQ(err_text.find(notice, at + 1), std::string::npos) << "one notice: " << err_text;
    EXPECT_EQ(err_text.find("Erreur d'ouverture"), std::string::npos) << "the tries again are silent";
    EXPECT_NE(out_text.find("🟢 Port proxy virtuel " + lost.a() + " ouvert.\n"), std::string::npos) << out_text;
}

// A peer's last commands may reach the radio after its pair went away, the
// link writing one command a turn. The port's next responder knows them for
// the peer's own, taken when it asked, whether the link tells of them before
// the pair is made again or after: taken twice, a set and an exchange leave
// both VFOs on the set frequency.
TEST(ProxyPorts, APeersCommandsWrittenAfterItsPairWentAwayAreTakenOnce) {
    const Bytes a_freq = test::reply({0x03, 0x00, 0x40, 0x07, 0x14, 0x00});       // 14.074 MHz
    const Bytes b_freq = test::reply({0x25, 0x01, 0x00, 0x00, 0x04, 0x07, 0x00}); // 7.040 MHz
    const Bytes fb = test::reply({0xFB});
    for (const bool once_back : {false, true}) {
        SCOPED_TRACE(once_back ? "told once the pair is back" : "told while the pair is away");
        test::SocatPair pair("desk", "app");
        ASSERT_TRUE(pair.make());
        auto [ctx, crx] = plat::unbounded_channel<RadioCommand>();
        auto [gtx, grx] = plat::unbounded_channel<RadioEvent>();
        ProxyConnection link(pair.a(), ctx, gtx);
        ASSERT_TRUE(link.ports.closed().empty());
        auto peer = std::make_unique<PairPeer>(pair.b());
        ASSERT_TRUE(peer->ok());
        // The radio has told of both VFOs: the desk selected B, read it, and
        // selected A again.
        link.out.answered(RadioEvent::make_answered(RadioCommand::make(K::SelectVfo, 1), 1, true));
        link.out.report(RadioEvent::make_frequency(10'136'000), plat::steady_clock().now());
        link.out.answered(RadioEvent::make_answered(RadioCommand::make(K::SelectVfo, 0), 2, true));
        link.out.report(RadioEvent::make_frequency(14'074'000), plat::steady_clock().now());
        ASSERT_EQ(peer->send(request({0x03})), 6u);
        ASSERT_EQ(peer->read_for(5000, a_freq.size()), a_freq);
        // 7.040 MHz on A, then A / B, each taken by the radio: A holds what
        // the radio told of B.
        std::vector<RadioCommand> asked;
        for (const Bytes &set : {request({0x05, 0x00, 0x00, 0x04, 0x07, 0x00}), request({0x07, 0xB0})}) {
            ASSERT_EQ(peer->send(set), set.size());
            Bytes got;
            ASSERT_TRUE(test::wait_until([&] {
                while (auto c = crx.try_recv()) {
                    asked.push_back(*c);
                    link.out.answered(RadioEvent::make_answered(*c, asked.size(), true));
                }
                const Bytes b = peer->read_for(20);
                got.insert(got.end(), b.begin(), b.end());
                return got.size() >= fb.size();
            }));
            ASSERT_EQ(got, fb);
        }
        ASSERT_EQ(asked.size(), 2u);
        const auto tell_written = [&] {
            for (const RadioCommand &c : asked)
                link.out.written(c);
        };
        const auto retry_until = [&](auto done) {
            return test::wait_until([&] {
                link.ports.retry(plat::steady_clock().now());
                return done();
            });
        };

        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        peer.reset();
        pair.end();
        const bool seen = retry_until([&] { return !link.ports.closed().empty(); });
        if (!once_back) tell_written();
        const bool back = seen && pair.make() && retry_until([&] { return link.ports.closed().empty(); });
        if (once_back) tell_written();
        (void)testing::internal::GetCapturedStdout();
        (void)testing::internal::GetCapturedStderr();
        ASSERT_TRUE(seen) << "the lost port was not taken back";
        ASSERT_TRUE(back) << "the new pair was not opened";

        PairPeer fresh(pair.b());
        ASSERT_TRUE(fresh.ok());
        // The second answer comes from a turn that had taken what the link told.
        Bytes got;
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(fresh.send(request({0x03})), 6u);
            got = fresh.read_for(5000, a_freq.size());
        }
        EXPECT_EQ(got, test::reply({0x03, 0x00, 0x60, 0x13, 0x10, 0x00})); // 10.136 MHz
        ASSERT_EQ(fresh.send(request({0x25, 0x01})), 7u);
        EXPECT_EQ(fresh.read_for(5000, b_freq.size()), b_freq);
    }
}

TEST(ProxyPorts, ATypedNameThatIsNoTerminalIsRefusedWithTheLinksText) {
    const auto file = std::filesystem::temp_directory_path() / ("proxy-typed-" + std::to_string(getpid()));
    { std::ofstream(file) << "notes"; }
    auto [ctx, crx] = plat::unbounded_channel<RadioCommand>();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    const auto err = open_serial_and_spawn_reader(file.string(), 115200, 0x94, ctx, {}, stop);
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(*err, "Erreur d'ouverture du port proxy virtuel " + file.string() + ": pas un port série");
    std::ifstream in(file);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "notes");
    std::filesystem::remove(file);
}

TEST(SplitListItems, SeparatorsAndBlanks) {
    EXPECT_EQ(split_list_items("COM10; COM12,,  COM14 "), (std::vector<std::string>{"COM10", "COM12", "COM14"}));
    EXPECT_TRUE(split_list_items(" ; , ;").empty());
    EXPECT_TRUE(split_list_items("").empty());
    EXPECT_EQ(split_list_items("/dev/pts/3"), (std::vector<std::string>{"/dev/pts/3"}));
}

} // namespace
} // namespace orvalis
