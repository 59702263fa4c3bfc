// The gains window: the slider arithmetic, what a new level does, and the
// sliders in the harness.
#include "gui/dialogs/gain_levels.hpp"
#include "tool_fixture.hpp"

namespace orvalis::test {
namespace {

using K = RadioCommandKind;

// The share of 255, rounded to a whole number: 60 gives 23.5 and shows 24, 127 gives 49.8 and 128
// gives 50.2, so both show 50. Two levels can thus share one percentage, and a level cannot be
// recovered from the text.
TEST(GainLevels, PercentRoundsHalfAwayFromZero) {
    const std::pair<uint8_t, int> cases[] = {{0, 0},    {1, 0},    {2, 1},     {60, 24},  {127, 50},
                                             {128, 50}, {191, 75}, {254, 100}, {255, 100}};
    for (auto [level, percent] : cases)
        EXPECT_EQ(level_percent(level), percent) << int(level);
    EXPECT_EQ(level_percent_text(128), "50 %");
}

TEST(GainLevels, LevelUnderThePointer) {
    const struct {
        float x;
        uint8_t level;
    } cases[] = {{10, 0}, {-50, 0}, {110, 255}, {500, 255}, {60, 128}, {59.8f, 127}, {10.2f, 1}, {10.1f, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(level_at(c.x, 10, 110), c.level) << c.x;
    // Both ends are equal here, so the share would divide by zero; the answer is 0 instead.
    EXPECT_EQ(level_at(5, 10, 10), 0) << "a track without width";
}

// The pairs are written out again here so that a field joined to another row's command is caught.
// The order counts too: the window tests below reach a slider by its row number.
TEST(GainLevels, TheTableSendsEachLevelWithItsOwnCommand) {
    const std::pair<uint8_t RadioState::*, K> expected[] = {
        {&RadioState::af_gain, K::SetAfGain},
        {&RadioState::rf_gain, K::SetRfGain},
        {&RadioState::squelch, K::SetSquelch},
        {&RadioState::noise_blanker_level, K::SetNbLevel},
        {&RadioState::noise_reduction_level, K::SetNrLevel},
        {&RadioState::mic_gain, K::SetMicGain},
        {&RadioState::comp_level, K::SetCompLevel},
        {&RadioState::monitor_level, K::SetMonitorLevel},
        {&RadioState::rf_power, K::SetRfPower},
        {&RadioState::usb_rx_level, K::SetUsbRxLevel},
        {&RadioState::usb_tx_level, K::SetUsbTxLevel},
    };
    // Stops the test on a difference in length, before the loop indexes both tables.
    ASSERT_EQ(kGainRows.size(), std::size(expected));
    for (size_t i = 0; i < kGainRows.size(); ++i) {
        EXPECT_EQ(kGainRows[i].field, expected[i].first) << i;
        EXPECT_EQ(kGainRows[i].kind, expected[i].second) << i;
        const bool transmit = expected[i].second == K::SetRfPower || expected[i].second == K::SetUsbTxLevel;
        EXPECT_EQ(kGainRows[i].colour.r, transmit ? 183 : 13) << i;
    }
}

TEST(GainLevels, FirstStartPercentages) {
    TempCwd cwd;
    const App app = built_app();
    // In row order. The first, 24, is level 60; a 50 can be either 127 or 128.
    const int expected[] = {24, 100, 0, 50, 50, 50, 50, 50, 100, 50, 50};
    for (size_t i = 0; i < kGainRows.size(); ++i)
        EXPECT_EQ(level_percent(app.radio.*kGainRows[i].field), expected[i]) << kGainRows[i].name_key;
}

class GainsWindow : public ToolFixture {
protected:
    GainsWindow() : ToolFixture(show_gains_panel, {320, 540}) {}

    // Gives the point at share t of a row's track, at mid height; a t above 1 lies beyond its
    // right end. It draws two frames first so that the rectangle is up to date, so calling it
    // during a drag also advances the window.
    ImVec2 on_track(int row, float t) {
        frames(2);
        const ItemRect r = rects["gains.track." + std::to_string(row)];
        return {r.min.x + (r.max.x - r.min.x) * t, r.centre().y};
    }
};

TEST_F(GainsWindow, AClickSetsTheLevelUnderThePointerAndSendsItWithoutWaitingForTheRadio) {
    link_up(false); // linked, the radio not answering yet
    const auto before = app.radio.last_edit;
    click_at(on_track(0, 0.0f));
    EXPECT_EQ(app.radio.af_gain, 0);
    // Already at 255, so this click changes nothing: it adds neither a command nor a save to the
    // counts below.
    click_at(on_track(8, 1.0f));
    EXPECT_EQ(app.radio.rf_power, 255);
    // Three quarters of 255 is 191.25, hence 191.
    click_at(on_track(9, 0.75f));
    EXPECT_EQ(app.radio.usb_rx_level, 191);
    EXPECT_EQ(sent(), (std::vector<RadioCommand>{RadioCommand::make(K::SetAfGain, 0),
                                                 RadioCommand::make(K::SetUsbRxLevel, 191)}))
        << "RF power was 255 already";
    EXPECT_EQ(saves, 2);
    EXPECT_GT(app.radio.last_edit, before);
}

TEST_F(GainsWindow, WithoutALinkALevelIsKeptAndSavedOnly) {
    click_at(on_track(5, 0.25f));
    // A quarter of 255 is 63.75, hence 64.
    EXPECT_EQ(app.radio.mic_gain, 64);
    EXPECT_EQ(saves, 1);
    EXPECT_TRUE(sent().empty());
}

TEST_F(GainsWindow, ADragBeyondTheEndHolds255AndSendsOncePerChangedFrame) {
    link_up();
    auto &w = h.window();
    // The pointer is in place a frame before the button goes down. The first command is checked to
    // be 128, the level at the press, so hovering must send nothing.
    w.move_pointer(on_track(1, 0.5f));
    frame();
    w.press();
    frame();
    // The last two positions both lie beyond the end and give 255; the second of them changes
    // nothing and must not send again.
    for (float t : {0.7f, 0.9f, 3.0f, 5.0f}) {
        w.move_pointer(on_track(1, t));
        frame();
    }
    w.release();
    frame();
    w.move_pointer(on_track(1, 0.1f)); // released: no more change
    frame();
    EXPECT_EQ(app.radio.rf_gain, 255);
    const auto cmds = sent();
    ASSERT_FALSE(cmds.empty());
    EXPECT_EQ(cmds.front(), RadioCommand::make(K::SetRfGain, 128));
    // Also shows that the move back to 0.1 after the release sent nothing.
    EXPECT_EQ(cmds.back(), RadioCommand::make(K::SetRfGain, 255));
    EXPECT_EQ(saves, static_cast<int>(cmds.size()));
}

TEST_F(GainsWindow, TheCloseButtonHidesWithoutSaving) {
    // Shown first, so that the flag found false later is the button's doing.
    app.windows.show_gains_window = true;
    frames(2);
    EXPECT_LT(rects["gains.close"].max.y, 540) << "the column fits the window";
    click("gains.close");
    EXPECT_FALSE(app.windows.show_gains_window);
    EXPECT_EQ(saves, 0);
}

} // namespace
} // namespace orvalis::test
