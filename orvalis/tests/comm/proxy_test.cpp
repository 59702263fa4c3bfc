#include "comm/proxy.hpp"
#include "fakes.hpp"

#include <gtest/gtest.h>

namespace orvalis {
namespace {

using K = RadioCommandKind;
using test::Wire;

struct ProxyCase {
    const char *name;
    Bytes request;
    std::optional<Bytes> answer;        // none: no answer at all
    std::optional<RadioCommand> queued; // none: nothing queued
    EmulatedRadio radio = {};
    uint8_t address = 0x94;
};

TEST(ProxyAnswer, RequestTable) {
    EmulatedRadio lsb_data{7'074'000, 0, 2, true};
    EmulatedRadio usb{7'074'000, 1, 2, false};
    const Bytes fb{0xFE, 0xFE, 0xE0, 0x94, 0xFB, 0xFD};
    const Bytes fa{0xFE, 0xFE, 0xE0, 0x94, 0xFA, 0xFD};
    const ProxyCase cases[] = {
        {"frequency before any event",
         {0xFE, 0xFE, 0x94, 0xE0, 0x03, 0xFD},
         Bytes{0xFE, 0xFE, 0xE0, 0x94, 0x03, 0x00, 0x40, 0x07, 0x14, 0x00, 0xFD},
         std::nullopt},
        {"mode with data",
         {0xFE, 0xFE, 0x94, 0xE0, 0x04, 0xFD},
         Bytes{0xFE, 0xFE, 0xE0, 0x94, 0x04, 0x00, 0x02, 0x01, 0xFD},
         std::nullopt,
         lsb_data},
        {"mode without data",
         {0xFE, 0xFE, 0x94, 0xE0, 0x04, 0xFD},
         Bytes{0xFE, 0xFE, 0xE0, 0x94, 0x04, 0x01, 0x02, 0xFD},
         std::nullopt,
         usb},
        {"frequency set",
         {0xFE, 0xFE, 0x94, 0xE0, 0x05, 0x00, 0x00, 0x10, 0x07, 0x00, 0xFD},
         fb,
         RadioCommand::set_frequency(7'100'000)},
        {"frequency set out of HF range",
         {0xFE, 0xFE, 0x94, 0xE0, 0x05, 0x00, 0x00, 0x00, 0x00, 0x02, 0xFD},
         fb,
         std::nullopt},
        {"frequency set short", {0xFE, 0xFE, 0x94, 0xE0, 0x05, 0x00, 0x00, 0x10, 0x07, 0xFD}, fb, std::nullopt},
        {"144 MHz on an IC-9700",
         {0xFE, 0xFE, 0xA2, 0xE0, 0x05, 0x00, 0x00, 0x50, 0x44, 0x01, 0xFD},
         Bytes{0xFE, 0xFE, 0xE0, 0xA2, 0xFB, 0xFD},
         RadioCommand::set_frequency(144'500'000),
         {},
         0xA2},
        {"transmit on", {0xFE, 0xFE, 0x94, 0xE0, 0x1C, 0x00, 0x01, 0xFD}, fb, RadioCommand::flag(K::SetPtt, true)},
        {"transmit off", {0xFE, 0xFE, 0x94, 0xE0, 0x1C, 0x00, 0x00, 0xFD}, fb, RadioCommand::flag(K::SetPtt, false)},
        {"transmit read", {0xFE, 0xFE, 0x94, 0xE0, 0x1C, 0x00, 0xFD}, fb, std::nullopt},
        {"tuner", {0xFE, 0xFE, 0x94, 0xE0, 0x1C, 0x01, 0x01, 0xFD}, fb, std::nullopt},
        {"anything else", {0xFE, 0xFE, 0x94, 0xE0, 0x14, 0x01, 0x01, 0x28, 0xFD}, fb, std::nullopt},
        {"another controller", {0xFE, 0xFE, 0x94, 0xE1, 0x03, 0xFD}, std::nullopt, std::nullopt},
        {"another radio", {0xFE, 0xFE, 0xA4, 0xE0, 0x03, 0xFD}, std::nullopt, std::nullopt},
        {"too short", {0xFE, 0xFE, 0x94, 0xFD}, std::nullopt, std::nullopt},
        // Selected-VFO commands as Hamlib's IC-7300 model uses them.
        {"25 00 read",
         {0xFE, 0xFE, 0x94, 0xE0, 0x25, 0x00, 0xFD},
         Bytes{0xFE, 0xFE, 0xE0, 0x94, 0x25, 0x00, 0x00, 0x40, 0x07, 0x07, 0x00, 0xFD},
         std::nullopt,
         usb},
        {"25 00 set",
         {0xFE, 0xFE, 0x94, 0xE0, 0x25, 0x00, 0x00, 0x00, 0x10, 0x07, 0x00, 0xFD},
         fb,
         RadioCommand::set_frequency(7'100'000)},
        {"25 00 set out of range",
         {0xFE, 0xFE, 0x94, 0xE0, 0x25, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0xFD},
         fb,
         std::nullopt},
        {"25 00 other length", {0xFE, 0xFE, 0x94, 0xE0, 0x25, 0x00, 0x00, 0x10, 0xFD}, fa, std::nullopt},
        {"25 01 read", {0xFE, 0xFE, 0x94, 0xE0, 0x25, 0x01, 0xFD}, fa, std::nullopt},
        {"25 01 set", {0xFE, 0xFE, 0x94, 0xE0, 0x25, 0x01, 0x00, 0x00, 0x10, 0x07, 0x00, 0xFD}, fa, std::nullopt},
        {"25 bare", {0xFE, 0xFE, 0x94, 0xE0, 0x25, 0xFD}, fa, std::nullopt},
        {"26 00 read",
         {0xFE, 0xFE, 0x94, 0xE0, 0x26, 0x00, 0xFD},
         Bytes{0xFE, 0xFE, 0xE0, 0x94, 0x26, 0x00, 0x00, 0x01, 0x02, 0xFD},
         std::nullopt,
         lsb_data},
        {"26 00 read, no data",
         {0xFE, 0xFE, 0x94, 0xE0, 0x26, 0x00, 0xFD},
         Bytes{0xFE, 0xFE, 0xE0, 0x94, 0x26, 0x00, 0x01, 0x00, 0x02, 0xFD},
         std::nullopt,
         usb},
        {"26 00 set", {0xFE, 0xFE, 0x94, 0xE0, 0x26, 0x00, 0x01, 0x00, 0x01, 0xFD}, fa, std::nullopt},
        {"26 01 read", {0xFE, 0xFE, 0x94, 0xE0, 0x26, 0x01, 0xFD}, fa, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto [tx, rx] = plat::unbounded_channel<RadioCommand>();
        auto a = proxy_answer(c.request, c.radio, c.address, tx);
        EXPECT_EQ(a, c.answer);
        auto q = rx.try_recv();
        EXPECT_EQ(q, c.queued);
        EXPECT_FALSE(rx.try_recv().has_value());
    }
}

// A responder over a scripted port, with the link's two channel ends.
struct ResponderRig {
    plat::ManualClock clock;
    Wire wire{clock};
    plat::Sender<RadioEvent> etx;
    plat::Receiver<RadioCommand> crx;
    std::unique_ptr<ProxyResponder> responder;
    ResponderRig() {
        auto [ctx, commands] = plat::unbounded_channel<RadioCommand>();
        auto [events, erx] = plat::unbounded_channel<RadioEvent>();
        etx = events;
        crx = std::move(commands);
        responder = std::make_unique<ProxyResponder>(std::make_unique<test::FakePort>(wire), ctx, std::move(erx), 0x94);
    }
};

TEST(ProxyResponder, AnswersFromTheLastEventsAndForwardsSets) {
    ResponderRig rig;
    auto &wire = rig.wire;
    auto &etx = rig.etx;
    auto &crx = rig.crx;
    ProxyResponder &r = *rig.responder;

    etx.send(RadioEvent::make_frequency(3'573'000));
    etx.send(RadioEvent::make_operating_mode(3, 0, true));
    etx.send(RadioEvent::make_meter(2, 100)); // ignored
    // Two requests, the second split over two reads, behind some noise.
    wire.to_read.push_back({0x00, 0x11, 0xFE, 0xFE, 0x94, 0xE0, 0x03, 0xFD, 0xFE, 0xFE, 0x94});
    wire.to_read.push_back({0xE0, 0x04, 0xFD});
    ASSERT_TRUE(r.turn());
    ASSERT_EQ(wire.written.size(), 1u);
    EXPECT_EQ(wire.written[0].bytes, (Bytes{0xFE, 0xFE, 0xE0, 0x94, 0x03, 0x00, 0x30, 0x57, 0x03, 0x00, 0xFD}));
    ASSERT_TRUE(r.turn());
    ASSERT_EQ(wire.written.size(), 2u);
    EXPECT_EQ(wire.written[1].bytes, (Bytes{0xFE, 0xFE, 0xE0, 0x94, 0x04, 0x00, 0x03, 0x01, 0xFD}));

    // A set is visible only once the link reports the new frequency.
    wire.to_read.push_back(
        {0xFE, 0xFE, 0x94, 0xE0, 0x05, 0x00, 0x00, 0x10, 0x07, 0x00, 0xFD, 0xFE, 0xFE, 0x94, 0xE0, 0x03, 0xFD});
    ASSERT_TRUE(r.turn());
    EXPECT_EQ(crx.try_recv(), RadioCommand::set_frequency(7'100'000));
    EXPECT_EQ(wire.written.back().bytes, (Bytes{0xFE, 0xFE, 0xE0, 0x94, 0x03, 0x00, 0x30, 0x57, 0x03, 0x00, 0xFD}));

    // A closed event channel keeps the last state.
    etx.reset();
    wire.to_read.push_back({0xFE, 0xFE, 0x94, 0xE0, 0x03, 0xFD});
    ASSERT_TRUE(r.turn());
    EXPECT_EQ(r.radio().frequency, 3'573'000u);

    wire.read_error = "port retiré";
    EXPECT_FALSE(r.turn()) << "a read error ends the responder";
}

TEST(ProxyResponder, NoiseWithoutFramesStaysBounded) {
    ResponderRig rig;
    for (int i = 0; i < 20; ++i) {
        rig.wire.to_read.push_back(Bytes(1024, 0x42));
        ASSERT_TRUE(rig.responder->turn());
        EXPECT_LE(rig.responder->buffer().size(), 1u);
    }
}

TEST(ProxyPorts, OpenFailureIsReportedAndSkipped) {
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
    open_proxy_ports(std::string("/dev/a; /dev/b"), 115200, 0x94, ctx, stop, out, test::fake_opener(wire));
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("Erreur d'ouverture du port proxy virtuel /dev/a: port absent\n"), std::string::npos);
    EXPECT_NE(printed.find("Erreur d'ouverture du port proxy virtuel /dev/b: port absent\n"), std::string::npos);
}

TEST(SplitListItems, SeparatorsAndBlanks) {
    EXPECT_EQ(split_list_items("COM10; COM12,,  COM14 "), (std::vector<std::string>{"COM10", "COM12", "COM14"}));
    EXPECT_TRUE(split_list_items(" ; , ;").empty());
    EXPECT_TRUE(split_list_items("").empty());
    EXPECT_EQ(split_list_items("/dev/pts/3"), (std::vector<std::string>{"/dev/pts/3"}));
}

} // namespace
} // namespace orvalis
