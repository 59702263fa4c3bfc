// The keyer window in the headless harness over the fake sound backend: the
// list, the editor's write-back, the device combo, start and stop, and the
// lines under the buttons.
#include "../ui/tool_fixture.hpp"
#include "audio_fixture.hpp"
#include "gui/keyer/keyer.hpp"
#include "gui/keyer/keyer_view.hpp"

#include <cmath>
#include <limits>

namespace orvalis::test {
namespace {

using Strings = std::vector<std::string>;

class KeyerWindow : public ToolFixture {
protected:
    KeyerWindow() : ToolFixture(keyer_window_body, {717, 412}) {
        plat::audio::set_backend(fake);
        fake->add(Direction::Playback, "t1", "T");
        fake->add(Direction::Playback, "t2", "T");
        fake->default_playback_id = "t1";
        app.lists.language = language_config_default();
        EXPECT_TRUE(
            load_language_config(app.lists.language, PROJECT_SOURCE_DIR_PATH "/orvalis/resources/languages.json"));
        desk_services().save_settings = [this](const App &) { ++saves; };
    }
    ~KeyerWindow() override { plat::audio::set_backend(nullptr); }
    KeyerMemory &memory(size_t i) { return app.keyer.memories[i]; }

    std::shared_ptr<FakeBackend> fake = std::make_shared<FakeBackend>();
};

TEST_F(KeyerWindow, AMemoryIsPickedOnlyWhileTheLoopIsStopped) {
    app.keyer.status = "avertissement";
    click("keyer.memory.2");
    EXPECT_EQ(app.keyer.selected, 2u);
    EXPECT_FALSE(app.keyer.status);
    app.keyer.running = true;
    app.keyer.status = "avertissement";
    click("keyer.memory.5");
    EXPECT_EQ(app.keyer.selected, 2u);
    EXPECT_TRUE(app.keyer.status);
    EXPECT_EQ(saves, 0);
}

TEST_F(KeyerWindow, EditsAreWrittenBackAndSavedAtOnce) {
    app.keyer.selected = 3;
    type_into("keyer.label", "Balise 40 m");
    EXPECT_EQ(memory(3).label, "Balise 40 m");
    EXPECT_GE(saves, 1);
    const int after_typing = saves;
    click("keyer.datamode");
    EXPECT_FALSE(memory(3).datamode);
    EXPECT_EQ(saves, after_typing + 1);
    frames(5);
    EXPECT_EQ(saves, after_typing + 1); // nothing changed, nothing saved
}

TEST_F(KeyerWindow, ValuesOutsideTheSlidersStayUntilMovedAndANanNeverSavesByItself) {
    memory(0).duration = 95.3f;
    memory(0).interval = std::numeric_limits<float>::quiet_NaN();
    frames(5);
    EXPECT_EQ(memory(0).duration, 95.3f);
    EXPECT_TRUE(std::isnan(memory(0).interval));
    EXPECT_EQ(saves, 0);
    click("##keyer_duration");
    EXPECT_GE(memory(0).duration, 1.0f);
    EXPECT_LE(memory(0).duration, 60.0f);
    EXPECT_EQ(saves, 1);
}

TEST_F(KeyerWindow, TheEditorIsLockedWhileTheLoopRuns) {
    app.keyer.running = true;
    app.keyer.state = 1;
    app.keyer.phase_length = std::chrono::seconds(5);
    app.keyer.phase_start = desk_now();
    type_into("keyer.label", "changé");
    click("keyer.datamode");
    EXPECT_EQ(memory(0).label, "Slot Mémoire #1");
    EXPECT_TRUE(memory(0).datamode);
    EXPECT_EQ(saves, 0);
    EXPECT_TRUE(has("keyer.phase"));
}

TEST_F(KeyerWindow, StartAndStop) {
    link_up();
    click("keyer.loop");
    EXPECT_TRUE(app.keyer.running);
    EXPECT_EQ(app.keyer.state, 0);
    EXPECT_TRUE(sent().empty()); // the sequencer begins in the next frame
    app.radio.ptt = app.radio.is_data_mode = true;
    click("keyer.loop");
    EXPECT_FALSE(app.keyer.running);
    EXPECT_FALSE(app.radio.ptt);
    const auto cs = sent();
    ASSERT_EQ(cs.size(), 2u);
    EXPECT_EQ(cs[0], RadioCommand::flag(RadioCommandKind::SetPtt, false));
    EXPECT_EQ(cs[1], RadioCommand::flag(RadioCommandKind::SetDataMode, false));
    EXPECT_EQ(saves, 0); // neither button saves
}

TEST_F(KeyerWindow, TheDeviceComboNumbersEqualNamesAndResolvesTheChoice) {
    EXPECT_EQ(keyer_device_choices(), (Strings{"Sélection automatique", "T", "T [1]"}));
    pick("keyer.device", 2);
    EXPECT_EQ(app.keyer.keyer_chosen_device, "T [1]");
    EXPECT_EQ(app.keyer.device_label, "Manuel : T");
    EXPECT_EQ(saves, 1);
    fake->devices.clear();
    click("keyer.rescan");
    EXPECT_EQ(app.keyer.device_label, "Aucune carte son détectée !");
    EXPECT_EQ(saves, 1);
}

TEST_F(KeyerWindow, TheDeviceComboListsTheDevicesOnceAsItOpens) {
    const size_t before = fake->list_calls;
    click("keyer.device");
    ASSERT_TRUE(has("keyer.device.2"));
    fake->add(Direction::Playback, "u1", "U");
    rects.clear();
    frames(5);
    EXPECT_EQ(fake->list_calls, before + 1);
    EXPECT_TRUE(has("keyer.device.2"));
    EXPECT_FALSE(has("keyer.device.3")); // the list as it was when the combo opened
    click_at(empty_place);
    rects.clear();
    frame();
    EXPECT_FALSE(has("keyer.device.0"));
    click("keyer.device");
    frame();
    EXPECT_TRUE(has("keyer.device.3")); // opened again: listed again
    EXPECT_EQ(fake->list_calls, before + 2);
}

TEST_F(KeyerWindow, CalculateWithAnEmptyPathShowsTheWarningLine) {
    click("keyer.calculate");
    EXPECT_EQ(app.keyer.status, "Fichier introuvable.");
    frames(2);
    EXPECT_TRUE(has("keyer.status"));
}

TEST(KeyerView, ColoursPhaseAndTexts) {
    const auto dark = keyer_colours(Theme::Dark), light = keyer_colours(Theme::Light);
    EXPECT_EQ(dark.accent, IM_COL32(100, 200, 255, 255));
    EXPECT_EQ(light.accent, IM_COL32(13, 71, 161, 255));
    EXPECT_EQ(keyer_colours(Theme::Colorful).stopped_selected, IM_COL32(0, 0, 0, 255));
    EXPECT_EQ(light.stopped_selected, IM_COL32(255, 255, 255, 255));
    EXPECT_EQ(keyer_colours(Theme::MediumDark).transmitting, IM_COL32(239, 83, 80, 255));
    EXPECT_EQ(light.warning, dark.warning);
    EXPECT_TRUE(routing_names_radio("Auto (Icom) : USB Audio CODEC"));
    EXPECT_TRUE(routing_names_radio("Manuel : Haut-parleurs (CODEC)"));
    EXPECT_FALSE(routing_names_radio("Système (Défaut) : usb audio codec"));
    EXPECT_EQ(keyer_memory_row(0, "Slot Mémoire #1"), "01. Slot Mémoire #1");
    EXPECT_EQ(keyer_memory_row(19, ""), "20. ");

    KeyerState k;
    const auto t0 = plat::Instant{} + std::chrono::hours(1);
    k.phase_start = t0;
    k.phase_length = std::chrono::seconds(5);
    struct Case {
        std::chrono::milliseconds at;
        float fraction, left;
        const char *text;
    };
    const Case cases[] = {{std::chrono::milliseconds(0), 0.0f, 5.0f, "5.0 s restantes"},
                          {std::chrono::milliseconds(2500), 0.5f, 2.5f, "2.5 s restantes"},
                          {std::chrono::milliseconds(5000), 1.0f, 0.0f, "0.0 s restantes"},
                          {std::chrono::milliseconds(9000), 1.0f, 0.0f, "0.0 s restantes"},
                          {std::chrono::milliseconds(-100), 0.0f, 5.0f, "5.0 s restantes"}};
    for (const auto &c : cases) {
        const auto p = keyer_phase(k, t0 + c.at);
        EXPECT_FLOAT_EQ(p.fraction, c.fraction);
        EXPECT_FLOAT_EQ(p.seconds_left, c.left);
        EXPECT_EQ(keyer_seconds_left(p.seconds_left, " s restantes"), c.text);
    }
}

} // namespace
} // namespace orvalis::test
