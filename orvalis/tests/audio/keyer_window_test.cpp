// The keyer window in the headless harness over the fake sound backend: the
// list, the editor's write-back, the device combo, start and stop, and the
// lines under the buttons.
#include "../ui/tool_fixture.hpp"
#include "audio_fixture.hpp"
#include "gui/app/audio/audio_devices.hpp"
#include "gui/keyer/keyer.hpp"
#include "gui/keyer/keyer_samples.hpp"
#include "gui/keyer/keyer_view.hpp"
#include "tone_files.hpp"

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>

namespace orvalis::test {
namespace {

using Strings = std::vector<std::string>;

// Draws the keyer window over a fake backend holding two playback devices with the same name, "T",
// of which t1 is the default. No device is chosen at first, so the routing falls to the default
// until a test picks one or changes the list.
class KeyerWindow : public ToolFixture {
protected:
    KeyerWindow() : ToolFixture(keyer_window_body, {717, 412}) {
        // The fake is built by its member initialiser, which runs before this body, so the backend
        // set here already exists.
        plat::audio::set_backend(fake);
        fake->add(Direction::Playback, "t1", "T");
        fake->add(Direction::Playback, "t2", "T");
        fake->default_playback_id = "t1";
        app.lists.language = language_config_default();
        EXPECT_TRUE(
            load_language_config(app.lists.language, PROJECT_SOURCE_DIR_PATH "/orvalis/resources/languages.json"));
        // Saving only counts, so a test can tell exactly which step saved and which did not.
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
    // Picking a memory also clears the line left under the buttons.
    EXPECT_FALSE(app.keyer.status);
    // The flag is set by hand and no loop is started: the refusal rests on running alone, and a
    // refused click leaves the status line as well.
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
    // Typing may save more than once, so the count has only a lower bound here and the checks
    // below start from the count reached.
    EXPECT_GE(saves, 1);
    const int after_typing = saves;
    click("keyer.datamode");
    EXPECT_FALSE(memory(3).datamode);
    EXPECT_EQ(saves, after_typing + 1);
    frames(5);
    EXPECT_EQ(saves, after_typing + 1); // nothing changed, nothing saved
}

TEST_F(KeyerWindow, ValuesOutsideTheSlidersStayUntilMovedAndANanNeverSavesByItself) {
    // 95.3 lies above the slider's top of 60 and must survive being drawn. A NaN never equals
    // itself, so a plain before-and-after comparison would report a change in each frame and save
    // every time.
    memory(0).duration = 95.3f;
    memory(0).interval = std::numeric_limits<float>::quiet_NaN();
    frames(5);
    EXPECT_EQ(memory(0).duration, 95.3f);
    EXPECT_TRUE(std::isnan(memory(0).interval));
    EXPECT_EQ(saves, 0);
    // The click sets the value from its place on the slider, so the test checks the range 1 to 60
    // and not an exact number.
    click("##keyer_duration");
    EXPECT_GE(memory(0).duration, 1.0f);
    EXPECT_LE(memory(0).duration, 60.0f);
    EXPECT_EQ(saves, 1);
}

TEST_F(KeyerWindow, TheEditorIsLockedWhileTheLoopRuns) {
    app.keyer.running = true;
    // A state of 1 with a 5 s phase that begins now gives the window a running phase to show.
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
    // PTT and data mode are switched on by hand, as in the middle of a transmission, so that
    // stopping has something to undo.
    app.radio.ptt = app.radio.active().is_data_mode = true;
    click("keyer.loop");
    EXPECT_FALSE(app.keyer.running);
    EXPECT_FALSE(app.radio.ptt);
    const auto cs = sent();
    ASSERT_EQ(cs.size(), 2u);
    // The order counts: PTT is released first and data mode is left after it.
    EXPECT_EQ(cs[0], RadioCommand::flag(RadioCommandKind::SetPtt, false));
    EXPECT_EQ(cs[1], RadioCommand::flag(RadioCommandKind::SetDataMode, false));
    EXPECT_EQ(saves, 0); // neither button saves
}

TEST_F(KeyerWindow, TheDeviceComboNumbersEqualNamesAndResolvesTheChoice) {
    // Entry 0 is the automatic choice. The first "T" keeps its plain name and the second gets [1],
    // so that the two can be told apart.
    EXPECT_EQ(keyer_device_choices(), (Strings{"Sélection automatique", "T", "T [1]"}));
    // Counted after the direct call above, so that a listing made by that call is left out.
    const size_t before = fake->list_calls;
    pick("keyer.device", 2);
    EXPECT_EQ(app.keyer.keyer_chosen_device, "T [1]");
    // The stored choice keeps the number that tells the twins apart, while the label shows the
    // device's own name.
    EXPECT_EQ(app.keyer.device_label, "Manuel : T");
    EXPECT_EQ(saves, 1);
    // Emptied first, because has() would otherwise still find the entries recorded while the list
    // was open.
    rects.clear();
    frames(2);
    EXPECT_FALSE(has("keyer.device.0")); // a choice closes the list
    // Listed as it opened, and the routing looked up once for the choice.
    EXPECT_EQ(fake->list_calls, before + 2);
    fake->devices.clear();
    click("keyer.rescan");
    EXPECT_EQ(app.keyer.device_label, "Aucune carte son détectée !");
    // A rescan is no edit: the count stays at the one save made by the pick.
    EXPECT_EQ(saves, 1);
}

TEST_F(KeyerWindow, TheDeviceComboListsTheDevicesOnceAsItOpens) {
    const size_t before = fake->list_calls;
    click("keyer.device");
    ASSERT_TRUE(has("keyer.device.2"));
    // The entries are 0 for automatic and 1 and 2 for the two "T" devices, so this device would be
    // entry 3 if the open list were read again.
    fake->add(Direction::Playback, "u1", "U");
    rects.clear();
    frames(5);
    EXPECT_EQ(fake->list_calls, before + 1);
    EXPECT_TRUE(has("keyer.device.2"));
    EXPECT_FALSE(has("keyer.device.3")); // the list as it was when the combo opened
    // A click outside the list closes it without choosing anything.
    click_at(empty_place);
    rects.clear();
    frame();
    EXPECT_FALSE(has("keyer.device.0"));
    EXPECT_EQ(fake->list_calls, before + 2); // closed: the routing looked up once
    click("keyer.device");
    frame();
    EXPECT_TRUE(has("keyer.device.3")); // opened again: listed again
    EXPECT_EQ(fake->list_calls, before + 3);
}

// A click on the rescan button while the list is open first closes the
// list: that one click still gives the routing of the devices there are now.
TEST_F(KeyerWindow, OneClickOnRescanShowsTheDevicesThereAreNowEvenWithTheListOpen) {
    // Works out the label before any click, so that the change after the rescan is measured from a
    // known text.
    keyer_device_status(app);
    ASSERT_EQ(app.keyer.device_label, "Système (Défaut) : T");
    click("keyer.device");
    ASSERT_TRUE(has("keyer.device.1"));
    // The devices change behind the open list, so a label made from the entries on show would
    // still name "T".
    fake->devices.clear();
    fake->add(Direction::Playback, "c1", "USB Audio CODEC");
    click("keyer.rescan");
    EXPECT_EQ(app.keyer.device_label, "Auto (Icom) : USB Audio CODEC");
    rects.clear();
    frame();
    EXPECT_FALSE(has("keyer.device.0")); // the list is closed
    // The radio's device is found by automatic routing, which stores no choice and so saves
    // nothing.
    EXPECT_EQ(saves, 0);
}

TEST_F(KeyerWindow, CalculateWithAnEmptyPathShowsTheWarningLine) {
    click("keyer.calculate");
    EXPECT_EQ(app.keyer.status, "Fichier introuvable.");
    frames(2);
    EXPECT_TRUE(has("keyer.status"));
}

// A zenity on PATH whose dialog stays open until the test answers it (or
// cancels it); it gives up by itself after about 20 s, as a cancel.
class HeldZenity {
public:
    // Made absolute because the folder goes into PATH, where a relative entry would depend on the
    // working folder of whoever runs the program.
    HeldZenity() : dir_(std::filesystem::absolute("zenity_stand_in")) {
        std::filesystem::create_directories(dir_);
        std::ofstream f(dir_ / "zenity");
        // The script notes its process id, then looks for the answer file every 0.05 s, at most
        // 400 times. An answer with text is printed with exit code 0; an empty or absent one ends
        // with exit code 1.
        f << "#!/bin/sh\n"
          << "echo $$ >> '" << (dir_ / "starts").string() << "'\n"
          << "i=0\n"
          << "while [ ! -e '" << (dir_ / "answer").string()
          << "' ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done\n"
          << "[ -s '" << (dir_ / "answer").string() << "' ] || exit 1\n"
          << "cat '" << (dir_ / "answer").string() << "'\n";
        // Closing flushes the script, which must be complete before anything runs it.
        f.close();
        std::filesystem::permissions(dir_ / "zenity", std::filesystem::perms::owner_all);
        old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        // The folder goes in front so that this zenity is found before an installed one. The old
        // entries stay because the script needs sleep and cat.
        setenv("PATH", (dir_.string() + ":" + old_path_).c_str(), 1);
    }
    ~HeldZenity() { setenv("PATH", old_path_.c_str(), 1); }
    void answer(const std::string &path) { std::ofstream(dir_ / "answer") << path << "\n"; }
    // Opening and closing leaves an empty file, which the script's -s test turns into exit code 1.
    void cancel() { std::ofstream(dir_ / "answer").close(); }
    // Each dialog started so far, by its process id.
    std::vector<int> starts() const {
        std::vector<int> out;
        // Before the first dialog the file does not exist; reading then fails at once and the list
        // stays empty.
        std::ifstream in(dir_ / "starts");
        for (int pid; in >> pid;)
            out.push_back(pid);
        return out;
    }
    // The last dialog is still open.
    bool showing() const {
        const auto s = starts();
        // Signal 0 sends nothing and only asks whether the process exists. The answer file is
        // checked too, since the script can live up to one more 0.05 s sleep after it was
        // answered.
        return !s.empty() && ::kill(s.back(), 0) == 0 && !std::filesystem::exists(dir_ / "answer");
    }

private:
    std::filesystem::path dir_;
    std::string old_path_;
};

// The copier in the copy test captures nothing, so it reaches the gate local to that test through
// this pointer.
Gate *g_copy_gate = nullptr;

// The upload row as the desk runs it: the frame's upload step, then the window.
void upload_step_then_window(App &a, plat::gui::Frame &f) {
    // The step goes first, so that what it changes in the app is drawn in the same frame.
    keyer_upload_step(a);
    keyer_window_body(a, f);
}

// Adds the upload step, a held dialog and a 2 s MP3 lying outside the samples folder. Memory 3 is
// selected, so uploads are asked for there.
class KeyerUploadRow : public KeyerWindow {
protected:
    KeyerUploadRow() {
        view = upload_step_then_window;
        std::filesystem::create_directories("elsewhere");
        EXPECT_TRUE(write_tone_file("elsewhere/cq.mp3", 2.0, 440));
        source = std::filesystem::absolute("elsewhere/cq.mp3").string();
        app.keyer.selected = 3;
    }
    ~KeyerUploadRow() override {
        // This comes before the copier is put back and before the members go, while the dialog's
        // folder is still on PATH.
        app.keyer.upload.reset(); // ends a copy still running
        set_sample_copier(nullptr);
    }
    // Frames until the upload has ended.
    bool frames_until_taken() {
        // Each poll draws a frame, because the result is taken by the upload step, which runs only
        // inside a frame.
        return eventually([&] {
            frame();
            return !keyer_upload_pending(app);
        });
    }
    HeldZenity zenity;
    std::string source;
};

TEST_F(KeyerUploadRow, FramesComeWhileTheDialogIsOpenAndItsAnswerIsTakenAfter) {
    click("keyer.upload");
    ASSERT_TRUE(eventually([&] { return zenity.showing(); })) << "no dialog";
    frames(10);
    EXPECT_TRUE(zenity.showing()) << "ten frames were drawn while the dialog stayed open";
    EXPECT_TRUE(keyer_upload_pending(app));
    click("keyer.upload"); // greyed while the window waits for the answer
    EXPECT_EQ(zenity.starts().size(), 1u);
    EXPECT_EQ(memory(3).mp3path, "");
    EXPECT_EQ(saves, 0);

    app.keyer.selected = 5; // the answer goes to the memory it was asked for
    zenity.answer(source);
    ASSERT_TRUE(frames_until_taken());
    EXPECT_EQ(memory(3).mp3path, "samples/cq.mp3");
    // MP3 frames hold 1152 samples, about 0.026 s at 44.1 kHz, so the measured length can differ a
    // little from 2 s; 0.06 leaves room for two frames.
    EXPECT_NEAR(memory(3).duration, 2.0f, 0.06f);
    EXPECT_EQ(memory(5).mp3path, "");
    // Path and duration are stored together with a single save.
    EXPECT_EQ(saves, 1);
}

TEST_F(KeyerUploadRow, ACancelledDialogChangesNothing) {
    app.keyer.status = "ancien texte";
    click("keyer.upload");
    ASSERT_TRUE(eventually([&] { return zenity.showing(); }));
    zenity.cancel();
    ASSERT_TRUE(frames_until_taken());
    EXPECT_EQ(memory(3).mp3path, "");
    EXPECT_EQ(app.keyer.status, "ancien texte");
    EXPECT_EQ(saves, 0);
}

// A long copy (a file of some gigabytes) runs beside the frames.
TEST_F(KeyerUploadRow, FramesComeWhileTheCopyRuns) {
    Gate gate;
    g_copy_gate = &gate;
    // Waits at the gate and then makes the real copy with the same arguments, so the end of the
    // test sees a true result.
    set_sample_copier([](const std::string &chosen, const std::atomic<bool> *stop) {
        g_copy_gate->wait();
        return copy_sample(chosen, stop);
    });
    // Answered before the click, so the script finds the file at its first look and the upload
    // goes straight on to the copy.
    zenity.answer(source);
    click("keyer.upload");
    ASSERT_TRUE(eventually([&] {
        frame();
        return gate.waiting() == 1;
    })) << "the copy never started";
    frames(10);
    EXPECT_EQ(gate.waiting(), 1) << "ten frames were drawn while the copy waited";
    EXPECT_TRUE(keyer_upload_pending(app));
    EXPECT_EQ(memory(3).mp3path, "");
    gate.open();
    ASSERT_TRUE(frames_until_taken());
    EXPECT_EQ(memory(3).mp3path, "samples/cq.mp3");
    EXPECT_FALSE(app.keyer.status);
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
    // An hour past the clock's zero, so that the case 100 ms before the start is still a positive
    // time.
    const auto t0 = plat::Instant{} + std::chrono::hours(1);
    k.phase_start = t0;
    k.phase_length = std::chrono::seconds(5);
    struct Case {
        std::chrono::milliseconds at;
        float fraction, left;
        const char *text;
    };
    // At 2500 ms of 5000 the fraction is 0.5 with 2.5 s left. Times past the end or before the
    // start are held at the ends: 9000 ms gives 1.0 and 0 s, -100 ms gives 0.0 and 5 s.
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
