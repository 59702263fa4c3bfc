/*
 * Runs the knob's connection loop one turn at a time against a scripted bus, so that plugging in,
 * unplugging and I/O errors happen exactly when a test says. A test changes the bus fields or
 * sends a state, calls turn(), then checks the drained events, the recorded LED reports or the
 * returned step. The bus outlives the devices opened on it, so what was written survives an
 * unplug. Turns build on one another within a rig, so their order matters.
 */
#include "comm_rc28/rc28.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace orvalis {
namespace {

// A knob on a scripted HID bus.
struct FakeHid final : HidBackend {
    struct Bus {
        bool present = false;
        bool init_ok = true;
        std::deque<std::vector<uint8_t>> reports; // next input reports; empty: time-out
        bool read_fails = false;
        bool write_fails = false;
        std::vector<std::vector<uint8_t>> written;
        int opens = 0;
    } bus;

    struct Dev final : HidDevice {
        explicit Dev(Bus &b) : b(b) {}
        // Returns -1 for an error, 0 for a time-out, else the byte count. The time-out argument is
        // ignored, so an empty queue answers at once and no test really waits. One call uses up
        // one report, and bytes past `len` are lost with it.
        int read_timeout(uint8_t *buf, size_t len, int) override {
            if (b.read_fails) return -1;
            if (b.reports.empty()) return 0;
            auto r = b.reports.front();
            b.reports.pop_front();
            const size_t n = std::min(len, r.size());
            std::copy(r.begin(), r.begin() + static_cast<std::ptrdiff_t>(n), buf);
            return static_cast<int>(n);
        }
        int write(const uint8_t *buf, size_t len) override {
            if (b.write_fails) return -1;
            b.written.emplace_back(buf, buf + len);
            return static_cast<int>(len);
        }
        Bus &b;
    };

    bool init() override { return bus.init_ok; }
    std::unique_ptr<HidDevice> open(uint16_t vendor, uint16_t product) override {
        if (!bus.present || vendor != 0x0C26 || product != 0x001E) return nullptr;
        ++bus.opens;
        return std::make_unique<Dev>(bus);
    }
};

// The knob works on `hid` and its repaint callback holds `this`, so a rig must stay where it was
// built. `hid` is declared before `knob` and is therefore destroyed after it.
struct KnobRig {
    FakeHid hid;
    plat::Receiver<Rc28Event> events;
    plat::Sender<Rc28State> states;
    std::unique_ptr<Rc28Knob> knob;
    int repaints = 0;
    KnobRig() {
        auto [etx, erx] = plat::unbounded_channel<Rc28Event>();
        auto [stx, srx] = plat::unbounded_channel<Rc28State>();
        events = std::move(erx);
        // The local stx dies with the constructor and the knob gets just the receiver, so this is
        // the sole sender left: resetting it closes the channel.
        states = stx;
        knob = std::make_unique<Rc28Knob>(hid, etx, std::move(srx), plat::RepaintHandle([this] { ++repaints; }));
    }
    std::vector<Rc28Event> drain() {
        std::vector<Rc28Event> out;
        Rc28Event e;
        while (events.try_recv(e) == plat::RecvStatus::Value)
            out.push_back(e);
        return out;
    }
    // One report, one turn. The knob must be connected already, or the turn would go to connecting
    // and the report would stay queued.
    std::vector<Rc28Event> report(std::vector<uint8_t> r) {
        hid.bus.reports.push_back(std::move(r));
        knob->turn();
        return drain();
    }
};

// LED bits are active low: 0x0F is all four dark, and a cleared bit lights one.
std::vector<uint8_t> led(uint8_t mask) {
    std::vector<uint8_t> r(33, 0);
    r[0] = 0x01;
    r[1] = mask;
    return r;
}

TEST(Rc28Knob, AbsentKnobRetriesEverySecondSilently) {
    KnobRig rig;
    auto step = rig.knob->turn();
    EXPECT_FALSE(step.ended);
    EXPECT_EQ(step.sleep, std::chrono::seconds(1));
    rig.hid.bus.init_ok = false;
    EXPECT_EQ(rig.knob->turn().sleep, std::chrono::seconds(1));
    EXPECT_TRUE(rig.drain().empty());
}

TEST(Rc28Knob, ConnectSendsEventAndLeds) {
    KnobRig rig;
    rig.hid.bus.present = true;
    rig.knob->turn();
    // The low byte tells the kind of event: 0 is the connection, with bit 8 set for connected.
    EXPECT_EQ(rig.drain(), (std::vector<Rc28Event>{0x100}));
    EXPECT_EQ(rig.repaints, 1);
    ASSERT_EQ(rig.hid.bus.written.size(), 1u);
    EXPECT_EQ(rig.hid.bus.written[0], led(0x0F));
}

TEST(Rc28Knob, InputReports) {
    // Byte 1 counts steps, byte 3 gives the direction, and byte 5 holds the buttons, active low. A
    // turn event has kind 1 and signed steps in the upper half: two back is 0xFFFE0001. A button
    // event has kind 2, with TX at bit 8 and F1 and F2 at bits 16 and 24.
    struct Case {
        const char *name;
        std::vector<uint8_t> report;
        std::vector<Rc28Event> events;
    } cases[] = {
        {"clockwise 3", {0x01, 0x03, 0x00, 0x01, 0x00, 0x07}, {0x00030001u}},
        {"counter-clockwise 2, TX pressed", {0x01, 0x02, 0x00, 0x02, 0x00, 0x06}, {0xFFFE0001u, 0x00000102u}},
        {"TX held: no new event", {0x01, 0x00, 0x00, 0x00, 0x00, 0x06}, {}},
        {"released, F1 and F2 pressed", {0x01, 0x00, 0x00, 0x01, 0x00, 0x01}, {0x01010002u}},
        {"no steps", {0x01, 0x00, 0x00, 0x01, 0x00, 0x01}, {}},
        {"other report id", {0x02, 0x05, 0x00, 0x01, 0x00, 0x07}, {}},
        {"too short", {0x01, 0x05, 0x00, 0x01, 0x00}, {}},
        {"all released", {0x01, 0x00, 0x00, 0x03, 0x00, 0x07}, {0x00000002u}},
    };
    // One rig runs through all cases, since a button event depends on the buttons of the report
    // before. The last case also shows that the two refused reports, both with 0x07 in byte 5 or
    // cut before it, left the remembered buttons alone.
    KnobRig rig;
    rig.hid.bus.present = true;
    rig.knob->turn();
    rig.drain();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rig.report(c.report), c.events);
    }
}

TEST(Rc28Knob, StatesDriveLedsAndWaitWhileAbsent) {
    KnobRig rig;
    rig.knob->turn(); // absent
    rig.states.send(0x01000001u);
    rig.states.send(0x00000001u);
    rig.knob->turn(); // still absent: the states wait
    rig.hid.bus.present = true;
    rig.knob->turn(); // connects with the last state handled (none yet)
    ASSERT_EQ(rig.hid.bus.written.size(), 1u);
    EXPECT_EQ(rig.hid.bus.written[0], led(0x0F));
    rig.knob->turn(); // the waiting states, one report each
    ASSERT_EQ(rig.hid.bus.written.size(), 3u);
    // State bit 0 clears mask bit 0 and state bit 24 clears mask bit 3: 0x01000001 gives 0x0F - 1
    // - 8 = 0x06, and 0x00000001 gives 0x0E.
    EXPECT_EQ(rig.hid.bus.written[1], led(0x06));
    EXPECT_EQ(rig.hid.bus.written[2], led(0x0E));
}

TEST(Rc28Knob, UnplugAndReplugRestoresLeds) {
    KnobRig rig;
    rig.hid.bus.present = true;
    rig.knob->turn();
    rig.states.send(0x01000001u);
    rig.knob->turn();
    rig.drain();
    rig.hid.bus.read_fails = true;
    // With the bus empty as well, open() returns null, so the knob cannot come back before the
    // test replugs it.
    rig.hid.bus.present = false;
    auto step = rig.knob->turn();
    EXPECT_EQ(step.sleep, std::chrono::seconds(1));
    EXPECT_EQ(rig.drain(), (std::vector<Rc28Event>{0}));
    EXPECT_FALSE(rig.knob->connected());
    rig.hid.bus.read_fails = false;
    rig.hid.bus.present = true;
    rig.knob->turn();
    EXPECT_EQ(rig.drain(), (std::vector<Rc28Event>{0x100}));
    // No state was sent since the unplug: 0x06 is the mask of the last one handled before it.
    EXPECT_EQ(rig.hid.bus.written.back(), led(0x06));
}

TEST(Rc28Knob, LedWriteErrorStopsThisTurnsStates) {
    KnobRig rig;
    rig.hid.bus.present = true;
    rig.knob->turn();
    rig.hid.bus.write_fails = true;
    rig.states.send(0x01u);
    rig.states.send(0x01000000u);
    rig.knob->turn();
    rig.hid.bus.write_fails = false;
    rig.knob->turn();
    // 0x07 is 0x0F without bit 3, from 0x01000000 alone: a state replaces the one before and does
    // not add to it.
    EXPECT_EQ(rig.hid.bus.written.back(), led(0x07)) << "the second state goes out next turn";
}

TEST(Rc28Knob, EndsWhenTheStateChannelCloses) {
    for (bool present : {true, false}) {
        SCOPED_TRACE(present);
        KnobRig rig;
        rig.hid.bus.present = present;
        rig.knob->turn();
        rig.states.send(0x01u);
        rig.states.reset();
        bool ended = false;
        // A state is still queued when the channel closes, so the end may take more than one turn;
        // the bound keeps a knob that never ends from hanging the test.
        for (int i = 0; i < 3 && !ended; ++i)
            ended = rig.knob->turn().ended;
        EXPECT_TRUE(ended);
    }
}

} // namespace
} // namespace orvalis
