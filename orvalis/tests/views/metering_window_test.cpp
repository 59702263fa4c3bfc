/*
 * Clicks the controls of the metering body by their recorded names and checks the resulting radio
 * state together with the commands sent. The link state set beforehand decides whether commands go
 * out, while the app's own values change either way. Further tests compare recorded rectangles to
 * check which meters appear, their order, and the layout in narrow and small windows.
 */
#include "gui/view/meter_scale.hpp"
#include "gui/view/radio_views.hpp"
#include "view_fixture.hpp"

namespace orvalis::test {
namespace {

using K = RadioCommandKind;

class MeteringWindow : public ViewFixture {
protected:
    MeteringWindow() : ViewFixture({300, 560}) { view = show_metering_body; }
};

// A filter choice travels with the mode, followed by the data mode flag, and the order counts in
// the comparison. VFO 0 must keep its filter 1 because VFO 1 is active. The second comparison
// expects a single pair again, so sent() has to return just what was added since the previous
// call.
TEST_F(MeteringWindow, FilterOfTheActiveVfoAndItsCommands) {
    link_up();
    app.radio.active_vfo = 1;
    app.radio.active().mode = Mode::Cw;
    click("mid.filter.2");
    EXPECT_EQ(app.radio.active().filter, 2);
    EXPECT_EQ(app.radio.vfos[1].filter, 2);
    EXPECT_EQ(app.radio.vfos[0].filter, 1);
    const std::vector<RadioCommand> once{RadioCommand::set_mode(Mode::Cw, 2),
                                         RadioCommand::flag(K::SetDataMode, false)};
    EXPECT_EQ(sent(), once);
    click("mid.filter.2"); // already selected: sent again
    EXPECT_EQ(sent(), once);
}

TEST_F(MeteringWindow, ReceiveControlsSendTheirValue) {
    link_up();
    click("mid.preamp.2");
    click("mid.agc.3");
    click("btn_nb");
    click("btn_nr");
    click("btn_att");
    click("btn_tuner");
    EXPECT_EQ(app.radio.preamp, 2);
    EXPECT_EQ(app.radio.agc, 3);
    EXPECT_TRUE(app.radio.noise_blanker && app.radio.noise_reduction && app.radio.attenuator && app.radio.tuner);
    EXPECT_EQ(sent(), (std::vector<RadioCommand>{
                          RadioCommand::make(K::SetPreamp, 2), RadioCommand::make(K::SetAgc, 3),
                          RadioCommand::flag(K::SetNoiseBlanker, true), RadioCommand::flag(K::SetNoiseReduction, true),
                          RadioCommand::flag(K::SetAttenuator, true), RadioCommand::flag(K::SetTuner, true)}));
}

TEST_F(MeteringWindow, SilentRadioChangesTheAppAndStampsOnly) {
    // With false the link is open but the radio does not answer: the edit is kept and stamped, yet
    // no command is queued.
    link_up(false);
    const auto before = app.radio.last_edit;
    click("mid.agc.1");
    EXPECT_EQ(app.radio.agc, 1);
    EXPECT_GT(app.radio.last_edit, before);
    EXPECT_TRUE(sent().empty());
}

TEST_F(MeteringWindow, GainsButtonShowsAndHidesWithoutStamp) {
    int saves = 0;
    // Replaces the save hook with a counter, so a save triggered by either click would show up.
    desk_services().save_settings = [&](const App &) { ++saves; };
    const auto before = app.radio.last_edit;
    click("mid.gains");
    EXPECT_TRUE(app.windows.show_gains_window);
    click("mid.gains");
    EXPECT_FALSE(app.windows.show_gains_window);
    EXPECT_EQ(app.radio.last_edit, before);
    EXPECT_EQ(saves, 0);
}

TEST_F(MeteringWindow, OneMeterReceivingFourTransmitting) {
    frame();
    EXPECT_TRUE(has("meter." + std::to_string(int(MeterKind::S))));
    EXPECT_FALSE(has("meter." + std::to_string(int(MeterKind::Po))));
    app.radio.ptt = true;
    // Rectangles stay recorded from the receiving frame; without clearing them the S meter would
    // still be found.
    rects.clear();
    frame();
    EXPECT_FALSE(has("meter." + std::to_string(int(MeterKind::S))));
    // Starts below zero so that a first meter at the very top, y = 0, still passes the strict
    // comparison.
    float last_y = -1;
    for (MeterKind k : {MeterKind::Po, MeterKind::Swr, MeterKind::Alc, MeterKind::Comp}) {
        const std::string name = "meter." + std::to_string(int(k));
        ASSERT_TRUE(has(name)) << name;
        EXPECT_GT(rects[name].min.y, last_y) << "power, SWR, ALC, compression from the top";
        last_y = rects[name].min.y;
    }
}

class NarrowMeteringWindow : public ViewFixture {
protected:
    NarrowMeteringWindow() : ViewFixture({90, 560}) { view = show_metering_body; }
};

// At 90 points three buttons across would get (90 - 66) / 3 - 2 = 6 points each, so the minimum
// width has to take effect.
TEST_F(NarrowMeteringWindow, ButtonsKeepTenPoints) {
    frame();
    for (const char *name : {"mid.filter.1", "btn_nb"})
        EXPECT_GE(rects[name].max.x - rects[name].min.x, 10.0f);
}

} // namespace
} // namespace orvalis::test

namespace orvalis::test {
namespace {

class MeteringAtItsSmallestSize : public ViewFixture {
protected:
    MeteringAtItsSmallestSize() : ViewFixture({280, 545}) { view = show_metering_body; }
};

TEST_F(MeteringAtItsSmallestSize, TransmitLayoutFits) {
    // Transmitting shows four meters instead of one, which makes this the taller layout; the gains
    // button must still end 4 points above the bottom edge.
    app.radio.ptt = true;
    frames(2);
    ASSERT_TRUE(has("mid.gains"));
    EXPECT_LE(rects["mid.gains"].max.y, 545 - 4);
}

} // namespace
} // namespace orvalis::test
