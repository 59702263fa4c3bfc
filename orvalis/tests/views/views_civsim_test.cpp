// The radio views against the simulated IC-7300 through the real serial link
// thread: the controls drawn in the harness reach the radio, and the radio's
// readings come back to what the views show.
#include "../core/sim_radio.hpp"
#include "civsim/civsim.hpp"
#include "gui/app/link_control.hpp"
#include "gui/view/band_plan.hpp"
#include "gui/view/radio_views.hpp"
#include "view_fixture.hpp"

namespace orvalis::test {
namespace {

using namespace std::chrono_literals;
using plat::gui::Key;

// Gives each test its own simulator on a live link. Commands and readings cross to another thread,
// so a click shows in the simulator only after some frames; that is why the checks on the radio
// wait in pump_link instead of reading its state straight away.
class ViewsAgainstCivsim : public ViewFixture {
protected:
    ViewsAgainstCivsim() : ViewFixture({620, 640}) {
        auto &s = desk_services();
        // Empty replacements keep a connection from saving settings or raising notices during the
        // tests; the base destructor resets the services.
        s.save_settings = [](const App &) {};
        s.notice = [](std::string_view) {};
    }
    // This body runs before any member is destroyed, so the link closes while both `sim` and `app`
    // still exist.
    ~ViewsAgainstCivsim() override {
        if (app.link.link_open) disconnect_radio(app);
    }
    // ASSERT needs a function returning void, so this cannot sit in the constructor, and a failure
    // here keeps the test body from running.
    void SetUp() override {
        ASSERT_TRUE(start_radio(sim, app));
        ASSERT_TRUE(connect_radio(app, {}));
        ASSERT_TRUE(pump_link([&] { return app.link.radio_alive; }));
        // The stored state pushed at the first report has reached the radio.
        ASSERT_TRUE(pump_link([&] { return sim.state().freq_a == app.radio.vfos[0].frequency; }));
    }

    void show(ViewBody v) {
        view = v;
        frames(2);
    }
    void press(Key k) {
        h.window().key_down(k);
        frame();
        h.window().key_up(k);
        frame();
    }
    uint64_t radio_frequency() { return sim.state().freq(); }

    civsim::Simulator sim;
};

TEST_F(ViewsAgainstCivsim, VfoTuningReachesTheRadio) {
    show(show_vfo_body);
    hover("vfo.knob");
    h.window().scroll(0, 1);
    frame();
    ASSERT_TRUE(pump_link([&] { return radio_frequency() == 14'074'010; })) << "wheel";

    press(Key::Up);
    ASSERT_TRUE(pump_link([&] { return radio_frequency() == 14'074'020; })) << "arrow key";

    click("vfo.digit.4"); // 1 kHz step
    // The click left the pointer on the digit. It goes back to the knob, where the drag further
    // down also starts, since that one presses without moving first.
    hover("vfo.knob");
    press(Key::Up);
    ASSERT_TRUE(pump_link([&] { return radio_frequency() == 14'075'020; })) << "digit step then arrow";

    const ImVec2 c = centre("vfo.knob");
    auto &w = h.window();
    w.press();
    frame();
    // At 5 points a step, 10 points are two steps of 1 kHz: 14,075,020 becomes 14,077,020.
    w.move_pointer({c.x + 10, c.y});
    frame();
    w.release();
    frame();
    ASSERT_TRUE(pump_link([&] { return radio_frequency() == 14'077'020; })) << "knob, two steps";
}

TEST_F(ViewsAgainstCivsim, ModesAndVfoSwitchesReachTheRadio) {
    show(show_vfo_body);
    click("vfo.mode.3");
    ASSERT_TRUE(pump_link([&] { return sim.state().mode_a == 3; })) << "CW";
    click("vfo.data");
    ASSERT_TRUE(pump_link([&] { return sim.state().data_a; }));
    click("vfo.split");
    ASSERT_TRUE(pump_link([&] { return sim.state().split; }));
    click("vfo.activate.1");
    ASSERT_TRUE(pump_link([&] { return sim.state().vfo_b; }));
    click("vfo.tx");
    ASSERT_TRUE(pump_link([&] { return sim.state().tx; }));
    click("vfo.tx");
    ASSERT_TRUE(pump_link([&] { return !sim.state().tx; }));
}

TEST_F(ViewsAgainstCivsim, ReceiveControlsReachTheRadioAndMetersFollowIt) {
    show(show_metering_body);
    click("mid.filter.2");
    click("mid.preamp.1");
    click("mid.agc.3");
    click("btn_nb");
    click("btn_nr");
    click("btn_att");
    click("btn_tuner");
    ASSERT_TRUE(pump_link([&] {
        // One copy of the state is tested, so all seven settings must hold at the same moment.
        const auto s = sim.state();
        return s.filter_a == 2 && s.preamp == 1 && s.agc == 3 && s.nb && s.nr && s.att == 0x20 && s.tuner;
    }));

    sim.update_state([](civsim::RadioState &s) { s.meters[0x02] = 150; });
    ASSERT_TRUE(pump_link([&] { return app.radio.meter(kMeterS) == 150; })) << "S-meter";
    // Keys the simulator directly instead of clicking, so ptt on the desk has to follow what the
    // radio reports.
    sim.update_state([](civsim::RadioState &s) {
        s.meters[0x11] = 106;
        s.meters[0x12] = 60;
        s.tx = true;
    });
    ASSERT_TRUE(pump_link(
        [&] { return app.radio.ptt && app.radio.meter(kMeterPo) == 106 && app.radio.meter(kMeterSwr) == 60; }));
    // Emptied so that has() can find only what the next frame draws, not a place recorded earlier.
    rects.clear();
    frame();
    EXPECT_TRUE(has("meter.1")) << "the transmit rows are shown";
}

TEST_F(ViewsAgainstCivsim, BandMemoryAndScheduleClicksTune) {
    MemoryEntry m;
    m.category = "A";
    m.name = "Balise";
    m.frequency = 28'200'000;
    m.mode = Mode::Cw;
    app.lists.memories = {m};
    show(show_bands_body);
    size_t b40 = 0;
    // The loop ends only at a match, so kBandButtons must keep an entry labelled "40m". Searching
    // by label frees the test from the order of the buttons.
    while (std::string(kBandButtons[b40].label) != "40m")
        ++b40;
    click("band." + std::to_string(b40));
    ASSERT_TRUE(pump_link([&] { return radio_frequency() == 7'100'000 && sim.state().mode_a == 0; })) << "40m LSB";

    // The tab is chosen through the state; click() then draws two frames before it looks for the
    // row.
    app.windows.bands_tab = 1;
    click("mem.row.0");
    ASSERT_TRUE(pump_link([&] { return radio_frequency() == 28'200'000 && sim.state().mode_a == 3; })) << "memory";

    EibiStation st;
    st.frequency = 28'201'000;
    st.station = "Radio X";
    // Covers the whole day, so the result does not hang on the hour at which the test runs.
    st.time = "0000-2400";
    app.lists.eibi_near_stations = {st};
    click("near.row.1");
    ASSERT_TRUE(pump_link([&] { return radio_frequency() == 28'201'000 && sim.state().mode_a == 2; })) << "station, AM";
}

TEST_F(ViewsAgainstCivsim, SpectrumClickTunesAndTheStreamFillsTheWaterfall) {
    show(show_scope_body);
    click("scope.span");
    // The entries of the span list get a frame to be drawn and recorded before one is looked up.
    frame();
    click_at(centre("scope.span_entry.4")); // ±50 kHz
    ASSERT_TRUE(pump_link([&] { return sim.state().scope_half_span == 50'000; })) << "span";
    click("scope.stream");
    ASSERT_TRUE(pump_link([&] { return sim.state().scope_on && sim.state().scope_out; }));
    ASSERT_TRUE(pump_link([&] { return app.scope.waterfall_history.size() >= 5; })) << "sweeps reach the waterfall";
    EXPECT_EQ(app.scope.scope_waterfall_width, 475u);

    const ItemRect r = rects.at("scope.plot");
    // The left edge stands for the centre less half the span: 14,074,000 - 50,000 = 14,024,000 Hz.
    // The height plays no part in the expected frequency, so the middle is used.
    click_at({r.min.x, (r.min.y + r.max.y) / 2});
    ASSERT_TRUE(pump_link([&] { return radio_frequency() == 14'024'000; }))
        << "left edge of a 100 kHz span: desk " << app.radio.active().frequency << " radio " << radio_frequency();
}

} // namespace
} // namespace orvalis::test
