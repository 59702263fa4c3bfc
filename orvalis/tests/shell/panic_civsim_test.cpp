// The root bar's layout reset against the simulated radio: whatever keyed the
// transmitter, it is released before the windows that show it are hidden.
#include "../core/sim_radio.hpp"
#include "../core/test_support.hpp"
#include "civsim/civsim.hpp"
#include "gui/app/link_control.hpp"
#include "gui/app/window_family.hpp"
#include "gui/keyer/keyer_sequencer.hpp"
#include "gui/view/item_probe.hpp"
#include "gui/view_layout/desk_shell.hpp"
#include "platform/gui/harness.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace orvalis::test {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

plat::gui::HarnessOptions bar_options() {
    plat::gui::HarnessOptions o;
    o.root_size = {900, 45};
    return o;
}

// Each test draws desk frames through body against sim, and the item probe fills items with the
// rectangles to click. The desk moves on only when a frame is drawn, so a test that waits must
// keep drawing.
class PanicOnTheAir : public ::testing::Test {
protected:
    PanicOnTheAir() : h(bar_options()), desk(App{}, desk_now()) {
        auto &s = desk_services();
        s.save_settings = [](const App &) {};
        s.notice = [](std::string_view) {};
        frame_pacer().clear();
        family_runtime().reset_menu_frames();
        set_item_probe(&items);
        body = [this](plat::gui::Frame &f) { desk.update(f); };
    }
    // This body runs before any member is destroyed, so a loop or link left running by a failed
    // assertion is stopped while desk and sim still exist, and the probe lets go of items.
    ~PanicOnTheAir() override {
        if (desk.app.keyer.running) stop_keyer_loop(desk.app, desk_now());
        if (desk.app.link.link_open) disconnect_radio(desk.app);
        set_item_probe(nullptr);
        reset_desk_services();
    }
    // A fatal assertion returns from its function, which a constructor does not allow, so the
    // radio starts here.
    void SetUp() override { ASSERT_TRUE(start_radio(sim, desk.app)); }

    // Desk frames every 10 ms until pred holds.
    template <class P> bool frames_until(P pred, plat::Duration limit = 20s) {
        const auto end = desk_now() + limit;
        while (desk_now() < end) {
            h.frame(body);
            if (pred()) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    // Index of the first frame at or after `from` whose command part is body.
    std::optional<size_t> received(const Bytes &cmd, size_t from) {
        const auto frames = sim.received();
        for (size_t i = from; i < frames.size(); ++i) {
            const auto &b = frames[i].bytes;
            // Four bytes come before the command and one after, so a three-byte command needs a
            // frame of exactly 8. The size test keeps a longer command with the same start from
            // matching.
            if (b.size() == 5 + cmd.size() && std::equal(cmd.begin(), cmd.end(), b.begin() + 4)) return i;
        }
        return std::nullopt;
    }

    civsim::Simulator sim;
    TempCwd cwd;
    plat::gui::Harness h;
    DeskShell desk;
    plat::gui::FrameBody body;
    ItemRects items;
};

TEST_F(PanicOnTheAir, ALayoutResetReleasesTheTransmitterFirst) {
    struct Case {
        const char *what;
        void (*key)(App &);
    };
    const Case cases[] = {
        {"keyed from a window",
         [](App &a) {
             // Reports within 500 ms of an edit are dropped, so a late receive report cannot clear
             // ptt before the radio keys.
             a.radio.last_edit = desk_now();
             a.radio.ptt = true;
             send_command(a, RadioCommand::flag(RadioCommandKind::SetPtt, true));
         }},
        {"keyed by the beacon loop",
         [](App &a) {
             a.keyer.memories[0].duration = 60;
             // No command is sent here: the frames drawn afterwards run the loop, which keys the
             // radio.
             a.keyer.running = true;
             a.keyer.state = 0;
         }},
    };
    ASSERT_TRUE(connect_radio(desk.app, {}));
    // The first report sets off a push of the whole state that ends with transmit off, which would
    // undo an earlier keying.
    ASSERT_TRUE(frames_until([&] { return desk.app.link.radio_alive && !sim.state().tx; }));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        desk.app.windows.show_vfo_window = true;
        c.key(desk.app);
        ASSERT_TRUE(frames_until([&] { return sim.state().tx; }));
        ASSERT_TRUE(desk.app.radio.ptt);
        ASSERT_TRUE(items.count("root.panic"));
        // Counted after keying, so the searches below skip this case's own key-on and any earlier
        // release.
        const size_t before = sim.received().size();
        h.click(items["root.panic"].centre(), body);
        EXPECT_FALSE(desk.app.windows.show_vfo_window) << "the layout was reset";
        EXPECT_FALSE(desk.app.radio.ptt);
        EXPECT_FALSE(desk.app.keyer.running);
        EXPECT_TRUE(frames_until([&] { return received({0x1C, 0x00, 0x00}, before).has_value(); }));
        EXPECT_TRUE(frames_until([&] { return !sim.state().tx; }));
        EXPECT_FALSE(received({0x1C, 0x00, 0x01}, before)) << "nothing keyed it again";
    }
}

} // namespace
} // namespace orvalis::test
