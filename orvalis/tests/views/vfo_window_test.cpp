/*
 * Drives the VFO view in a headless harness with clicks, drags, the wheel and keys, then checks
 * the radio state in `app` and the commands queued for the link. The expectations start from
 * 14,074,000 Hz and a 10 Hz step. A test that reads commands calls link_up first, since sent() has
 * nothing to read before it, and sent() empties the queue, so a later call reports only what was
 * added in between. push_frequency is called by hand where a test must show that no tuning is
 * waiting to go out.
 */
#include "gui/app/frame_update.hpp"
#include "gui/view/radio_views.hpp"
#include "view_fixture.hpp"

#include <imgui.h>

namespace orvalis::test {
namespace {

using plat::gui::Key;
using K = RadioCommandKind;
using namespace std::chrono_literals;

class VfoWindow : public ViewFixture {
protected:
    VfoWindow() { view = show_vfo_body; }

    // Key down and key up each get a frame of their own, so the view sees the key held and then
    // released, and two calls in a row count as two presses.
    void press(Key k) {
        h.window().key_down(k);
        frame();
        h.window().key_up(k);
        frame();
    }
    void over_frame() { hover("vfo.knob"); } // the knob lies inside the frame
};

// Digits are numbered from the left of the eight-digit reading, dots not counted, so index n
// weighs 10^(7-n) Hz: 1 gives 1,000,000 and 7 gives 1.
TEST_F(VfoWindow, DigitClickPicksTheStepWithoutACommand) {
    link_up();
    click("vfo.digit.1"); // second digit of 14.074.000
    EXPECT_EQ(app.radio.vfo_step, 1'000'000u);
    click("vfo.digit.7");
    EXPECT_EQ(app.radio.vfo_step, 1u);
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(app.radio.active().frequency, 14'074'000u);
}

TEST_F(VfoWindow, ModeButtonsSendModeThenDataOnlyWhileTheRadioAnswers) {
    // The command channel is open although the radio is silent, so the empty sent() below shows
    // that the view held the command back, not that there was nowhere to queue it.
    link_up(false);
    click("vfo.mode.3"); // CW
    EXPECT_EQ(app.radio.active().mode, Mode::Cw);
    EXPECT_EQ(app.radio.vfos[0].mode, Mode::Cw);
    EXPECT_TRUE(sent().empty());

    app.link.radio_alive = true;
    // The mode command carries the filter along, so a known value is set to show that changing the
    // mode keeps it.
    app.radio.active().filter = 2;
    click("vfo.mode.0"); // LSB
    const auto c = sent();
    // ASSERT stops the test here, since c[0] and c[1] may only be read if both commands are there.
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0], RadioCommand::set_mode(Mode::Lsb, 2));
    EXPECT_EQ(c[1], RadioCommand::flag(K::SetDataMode, false));

    click("vfo.data");
    EXPECT_TRUE(app.radio.active().is_data_mode);
    EXPECT_TRUE(app.radio.vfos[0].is_data_mode);
    EXPECT_EQ(sent(), std::vector<RadioCommand>{RadioCommand::set_data_mode(true, 2)}) << "with the filter it has";
}

TEST_F(VfoWindow, VfoSwitchesAndPanels) {
    link_up();
    app.radio.vfos[1].frequency = 7'100'000;
    app.radio.vfos[1].mode = Mode::Lsb;
    app.radio.vfos[1].filter = 3;
    click("vfo.activate.1");
    EXPECT_EQ(app.radio.active_vfo, 1);
    EXPECT_EQ(app.radio.active().frequency, 7'100'000u);
    EXPECT_EQ(app.radio.active().mode, Mode::Lsb);
    EXPECT_EQ(app.radio.active().filter, 3);
    EXPECT_EQ(frequency_mhz_text(app.radio.active().frequency), "7.100000");
    // A time one second ahead gives a push that waits for its moment the chance to go out, so None
    // means nothing is pending. Since sent() is read afterwards, a frequency command would show up
    // there beside SelectVfo.
    EXPECT_EQ(push_frequency(app, desk_now() + 1s), PushResult::None) << "B is loaded, not tuned";
    EXPECT_EQ(sent(), std::vector<RadioCommand>{RadioCommand::make(K::SelectVfo, 1)});

    click("vfo.equal"); // A := B while B is active
    EXPECT_EQ(app.radio.vfos[0].frequency, 7'100'000u);
    EXPECT_EQ(app.radio.vfos[0].filter, 3);
    click("vfo.split");
    EXPECT_TRUE(app.radio.split_active);
    EXPECT_EQ(sent(),
              (std::vector<RadioCommand>{RadioCommand::make(K::EqualizeVfo), RadioCommand::flag(K::SetSplit, true)}));
}

// "A / B" exchanges the two VFOs as the radio does on 07 B0: the selected VFO
// stays selected and shows what the other one held; nothing is written back.
TEST_F(VfoWindow, SwapExchangesTheVfosAndKeepsTheSelection) {
    link_up();
    auto &r = app.radio;
    r.vfos[0].frequency = 14'127'050;
    r.vfos[1].frequency = 14'117'050;
    r.vfos[1].mode = Mode::Cw;
    r.vfos[1].filter = 2;
    r.vfos[0].is_data_mode = true;
    // The second round starts from what the first left behind: the VFOs are already exchanged
    // once, and B is then selected before the next swap.
    for (const uint8_t active : {0, 1}) {
        SCOPED_TRACE(int(active));
        if (active == 1) {
            click("vfo.activate.1");
            // Throws away the SelectVfo of the click above, so that the check after the swap sees
            // the swap command alone.
            sent();
        }
        // Copied by value before the click, because `r` refers to the live state that the swap
        // changes.
        const uint64_t a = r.vfos[0].frequency, b = r.vfos[1].frequency;
        const Mode ma = r.vfos[0].mode, mb = r.vfos[1].mode;
        const uint8_t fa = r.vfos[0].filter, fb = r.vfos[1].filter;
        const bool da = r.vfos[0].is_data_mode, db = r.vfos[1].is_data_mode;
        click("vfo.swap");
        EXPECT_EQ(r.active_vfo, active);
        EXPECT_EQ(r.vfos[0].frequency, b);
        EXPECT_EQ(r.vfos[1].frequency, a);
        EXPECT_EQ(r.vfos[0].mode, mb);
        EXPECT_EQ(r.vfos[1].mode, ma);
        EXPECT_EQ(r.vfos[0].filter, fb);
        EXPECT_EQ(r.vfos[1].filter, fa);
        EXPECT_EQ(r.vfos[0].is_data_mode, db);
        EXPECT_EQ(r.vfos[1].is_data_mode, da);
        EXPECT_EQ(r.active().frequency, active ? a : b);
        EXPECT_EQ(r.active().mode, active ? ma : mb);
        EXPECT_EQ(r.active().filter, active ? fa : fb);
        EXPECT_EQ(r.active().is_data_mode, active ? da : db);
        // The same text holds in both rounds. With A active, 14,127,050 gives way to B's
        // 14,117,050; that value now sits in A, so with B active the second swap brings it to B.
        EXPECT_EQ(frequency_mhz_text(r.active().frequency), "14.117050"); // what the other VFO held
        EXPECT_EQ(sent(), std::vector<RadioCommand>{RadioCommand::make(K::SwapVfo)});
        EXPECT_EQ(push_frequency(app, desk_now() + 1s), PushResult::None);
        EXPECT_TRUE(sent().empty());
    }
}

// Transmit is kept only while the radio answers: a transmit clicked with the
// radio silent would key it at the connect.
TEST_F(VfoWindow, TransmitAndLockButtons) {
    link_up(false);
    click("vfo.tx"); // the radio silent
    EXPECT_FALSE(app.radio.ptt);
    EXPECT_TRUE(sent().empty());
    app.link.radio_alive = true;
    click("vfo.tx");
    EXPECT_TRUE(app.radio.ptt);
    EXPECT_EQ(sent(), std::vector<RadioCommand>{RadioCommand::flag(K::SetPtt, true)});
    app.link.radio_alive = false; // receive is always taken
    click("vfo.tx");
    EXPECT_FALSE(app.radio.ptt);
    EXPECT_TRUE(sent().empty());
    // The radio is still silent here, so the lock does not depend on an answering radio as keying
    // the transmitter does.
    click("vfo.lock");
    EXPECT_TRUE(app.radio.tx_lock);
    EXPECT_TRUE(sent().empty());
}

// No link is opened: unlike the wheel, the drag tunes with the radio silent. One step takes 5
// points of travel, so 12 points give two steps and leave 2 over.
TEST_F(VfoWindow, KnobDragTunesByWholeSteps) {
    frame();
    const ImVec2 c = centre("vfo.knob");
    auto &w = h.window();
    w.move_pointer(c);
    frame();
    w.press();
    frame();
    w.move_pointer({c.x + 12, c.y});
    frame();
    EXPECT_EQ(app.radio.active().frequency, 14'074'020u); // two 10 Hz steps, 2 points kept
    EXPECT_NEAR(app.windows.knob_angle, 0.6f, 1e-4);
    // Positions are measured from the centre, so this is 3 points further, not 15. With the 2
    // points kept they make 5, one more 10 Hz step.
    w.move_pointer({c.x + 15, c.y});
    frame();
    EXPECT_EQ(app.radio.active().frequency, 14'074'030u);
    w.release();
    frame();
}

TEST_F(VfoWindow, WheelTunesOneStepPerFrameOnlyWhileTheRadioAnswersAndHovered) {
    over_frame();
    h.window().scroll(0, 1);
    frame();
    EXPECT_EQ(app.radio.active().frequency, 14'074'000u) << "radio silent";

    app.link.radio_alive = true;
    // Three notches within one frame still tune a single step, to 14,074,010 and not 14,074,030.
    h.window().scroll(0, 3);
    frame();
    EXPECT_EQ(app.radio.active().frequency, 14'074'010u);
    h.window().scroll(0, -1);
    frame();
    EXPECT_EQ(app.radio.active().frequency, 14'074'000u);
    EXPECT_TRUE(app.windows.vfo_hovered);

    h.window().leave();
    frame();
    EXPECT_FALSE(app.windows.vfo_hovered);
    h.window().scroll(0, 1);
    frame();
    EXPECT_EQ(app.radio.active().frequency, 14'074'000u);
}

TEST_F(VfoWindow, ArrowKeysChangeStepAndTune) {
    app.link.radio_alive = true;
    over_frame();
    app.radio.vfo_step = 1'000'000;
    // 1,000,000 Hz is the largest step Left can reach, so the key leaves it alone, while Right
    // divides it by ten.
    press(Key::Left);
    EXPECT_EQ(app.radio.vfo_step, 1'000'000u);
    press(Key::Right);
    EXPECT_EQ(app.radio.vfo_step, 100'000u);
    press(Key::Up);
    EXPECT_EQ(app.radio.active().frequency, 14'174'000u);
    press(Key::Down);
    press(Key::Down);
    EXPECT_EQ(app.radio.active().frequency, 13'974'000u);

    // A step of 500 is not a power of ten, so Left and Right do not change it, yet Up still tunes
    // by it: 13,974,000 becomes 13,974,500.
    app.radio.vfo_step = 500; // Custom
    press(Key::Left);
    press(Key::Right);
    EXPECT_EQ(app.radio.vfo_step, 500u);
    press(Key::Up);
    EXPECT_EQ(app.radio.active().frequency, 13'974'500u);

    // The lower limit of tuning: a step down would give 20,000 Hz, and the frequency stays at
    // 30,000.
    app.radio.vfos[0].frequency = 30'000;
    app.radio.vfo_step = 10'000;
    press(Key::Down);
    EXPECT_EQ(app.radio.active().frequency, 30'000u);
}

TEST_F(VfoWindow, SpacePressToTalkAndLatch) {
    link_up();
    over_frame();
    auto &w = h.window();
    w.key_down(Key::Space);
    frame();
    EXPECT_TRUE(app.radio.ptt);
    w.key_down(Key::Space, 0, true); // key repeat keeps it on
    frame();
    EXPECT_TRUE(app.radio.ptt);
    w.key_up(Key::Space);
    frame();
    EXPECT_FALSE(app.radio.ptt);
    EXPECT_EQ(sent(),
              (std::vector<RadioCommand>{RadioCommand::flag(K::SetPtt, true), RadioCommand::flag(K::SetPtt, false)}));

    // With the lock on, a key-down event flips ptt instead of holding it, so the repeat that kept
    // transmit on above now turns it off.
    app.radio.tx_lock = true;
    w.key_down(Key::Space);
    frame();
    EXPECT_TRUE(app.radio.ptt);
    w.key_down(Key::Space, 0, true); // each frame with a repeat toggles
    frame();
    EXPECT_FALSE(app.radio.ptt);
    w.key_up(Key::Space);
    frame();
    EXPECT_FALSE(app.radio.ptt);
}

TEST_F(VfoWindow, SilentRadioIgnoresSpaceAndKeys) {
    link_up(false);
    over_frame();
    press(Key::Space);
    press(Key::Up);
    EXPECT_FALSE(app.radio.ptt);
    EXPECT_EQ(app.radio.active().frequency, 14'074'000u);
}

TEST_F(VfoWindow, AsksForRepaintsWhileHoveredForTheBlink) {
    app.link.radio_alive = true;
    over_frame();
    // Drops the requests made while the pointer was being placed, so only those of the next frame
    // are judged. A delay above zero marks a repaint asked for later, as a blink needs.
    h.take_repaints();
    frame();
    bool soon = false;
    for (const auto &r : h.take_repaints())
        soon |= r.delay > std::chrono::nanoseconds(0);
    EXPECT_TRUE(soon);
}

} // namespace
} // namespace orvalis::test

namespace orvalis::test {
namespace {

class VfoAtItsSmallestSize : public ViewFixture {
protected:
    VfoAtItsSmallestSize() : ViewFixture({460, 548}) { view = show_vfo_body; }
};

// The wheel tunes here, so nothing may depend on scrolling.
TEST_F(VfoAtItsSmallestSize, EverythingFits) {
    frames(2);
    // Checked first because rects[...] would add a default rectangle for a missing name, and that
    // could pass the limit below.
    ASSERT_TRUE(has("vfo.tx"));
    EXPECT_LE(rects["vfo.tx"].max.y, 548 - 4);
    EXPECT_LE(rects["vfo.lock"].max.x, 460 - 4);
}

} // namespace
} // namespace orvalis::test
