// The configuration window: its rules as plain functions, then the window
// itself in the harness.
#include "gui/app/settings/save_settings.hpp"
#include "gui/app/settings/settings_store.hpp"
#include "gui/app/startup.hpp"
#include "gui/dialogs/config_rules.hpp"
#include "platform/testing/fake_audio.hpp"
#include "tool_fixture.hpp"

#include <optional>

namespace orvalis::test {
namespace {

using plat::audio::Direction;
using plat::audio::testing::FakeBackend;

// The whole text has to be a number from 1 to 65535, with at most one plus sign in front; leading
// zeros are allowed. 65536 would become 0 if cut to 16 bits, and the twenty nines do not fit in 64
// bits either, so an overflow has to be refused rather than wrapped.
TEST(ConfigRules, TcpPortTextReadsOnlyAsAPortInRange) {
    const struct {
        const char *text;
        std::optional<uint16_t> port;
    } cases[] = {
        {"80", 80},
        {"+80", 80},
        {"65535", 65535},
        {"1", 1},
        {"00050005", 50005},
        // Port 0 would listen on whatever port the system picks.
        {"0", std::nullopt},
        {"+0", std::nullopt},
        {"65536", std::nullopt},
        {"-1", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {" 80", std::nullopt},
        {"80 ", std::nullopt},
        {"80a", std::nullopt},
        {"++80", std::nullopt},
        {"8.0", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parse_tcp_port(c.text), c.port) << '"' << c.text << '"';
}

TEST(ConfigRules, ABadTcpPortKeepsTheStoredOneAndSavesNothing) {
    int saves = 0;
    // The service holds a reference to the local counter, so it has to be replaced before the test
    // returns.
    desk_services().save_settings = [&](const App &) { ++saves; };
    App app;
    app.link.network_server_port = 50005;
    EXPECT_FALSE(commit_tcp_port(app, "0"));
    // Cut to 16 bits, 70000 would be stored as 4464, a valid port that nobody typed.
    EXPECT_FALSE(commit_tcp_port(app, "70000"));
    EXPECT_EQ(app.link.network_server_port, 50005);
    EXPECT_EQ(saves, 0);
    // True means that the port was both stored and saved.
    EXPECT_TRUE(commit_tcp_port(app, "+4532"));
    EXPECT_EQ(app.link.network_server_port, 4532);
    EXPECT_EQ(saves, 1);
    reset_desk_services();
}

TEST(ConfigRules, RowsFollowTheLinkAndTheConnectionMode) {
    const struct {
        bool link_open;
        ConnectionMode mode;
        ConfigRows rows; // editable, serial_editable, remote_group, client_address, disconnect_notice
    } cases[] = {
        {false, ConnectionMode::Local, {true, true, false, false, false}},
        {false, ConnectionMode::Server, {true, true, true, false, false}},
        {false, ConnectionMode::Client, {true, false, true, true, false}},
        {true, ConnectionMode::Local, {false, false, false, false, true}},
        {true, ConnectionMode::Server, {false, false, true, false, true}},
        {true, ConnectionMode::Client, {false, false, true, true, true}},
    };
    // The expected rows follow simple rules. Editing needs a closed link, and the serial rows also
    // need a mode other than Client. The remote group shows in Server and Client mode, the
    // client's address in Client mode alone, and the notice appears whenever the link is open. An
    // open link greys the remote rows but does not hide them.
    for (const auto &c : cases) {
        App app;
        app.link.link_open = c.link_open;
        app.link.connection_mode = c.mode;
        const ConfigRows r = config_rows(app);
        const auto where = ::testing::Message() << "link " << c.link_open << " mode " << int(c.mode);
        EXPECT_EQ(r.editable, c.rows.editable) << where;
        EXPECT_EQ(r.serial_editable, c.rows.serial_editable) << where;
        EXPECT_EQ(r.remote_group, c.rows.remote_group) << where;
        EXPECT_EQ(r.client_address, c.rows.client_address) << where;
        EXPECT_EQ(r.disconnect_notice, c.rows.disconnect_notice) << where;
    }
}

TEST(ConfigRules, AModelBringsItsSpeedAndTheSameModelChangesNothing) {
    int saves = 0;
    desk_services().save_settings = [&](const App &) { ++saves; };
    App app;
    app.link.baud_rate = 9600;
    EXPECT_TRUE(choose_radio_model(app, RadioModel::Ic7100));
    EXPECT_EQ(app.link.baud_rate, 19200u);
    // A speed the operator sets by hand after choosing the model has to survive a second choice of
    // that model, which also returns false and saves nothing.
    app.link.baud_rate = 4800;
    EXPECT_FALSE(choose_radio_model(app, RadioModel::Ic7100)); // already chosen: the speed stays
    EXPECT_EQ(app.link.baud_rate, 4800u);
    EXPECT_EQ(saves, 1);
    for (RadioModel m : {RadioModel::Ic7300, RadioModel::Ic705, RadioModel::Ic9700, RadioModel::Ic7610}) {
        // Put back to 19200 in each round, so that 115200 has to come from this model and not from
        // the one before.
        app.link.baud_rate = 19200;
        EXPECT_TRUE(choose_radio_model(app, m));
        EXPECT_EQ(app.link.baud_rate, 115200u) << int(m);
    }
    // One save for the first model and one for each of the four others; the repeated choice added
    // none.
    EXPECT_EQ(saves, 5);
    reset_desk_services();
}

TEST(ConfigRules, ClosedTexts) {
    LanguageConfig lang;
    lang.translations["fr"]["lbl_system_default"] = "Défaut du système";
    lang.translations["fr"]["lbl_disabled"] = "Désactivé";
    const struct {
        const char *field, *device, *proxy;
    } cases[] = {
        {"", "Défaut du système", "Désactivé"},
        {" \t", "Défaut du système", "Désactivé"},
        {"Par défaut", "Par défaut", "Par défaut"},
        {"USB Audio CODEC", "USB Audio CODEC", "USB Audio CODEC"},
        {"/tmp/cat1;/tmp/cat2", "/tmp/cat1;/tmp/cat2", "/tmp/cat1;/tmp/cat2"},
    };
    // A field that is empty or holds only blanks shows the translated word, which differs between
    // the two lists. Other text is shown exactly as stored, including "Par défaut", which is not
    // taken for the system default.
    for (const auto &c : cases) {
        EXPECT_EQ(device_closed_text(c.field, lang), c.device) << c.field;
        EXPECT_EQ(proxy_closed_text(c.field, lang), c.proxy) << c.field;
    }
    // The code has to match exactly, case included: "EN" and "english" fall back to the French
    // name just as an unknown or empty code does.
    for (const auto &[code, name] :
         std::initializer_list<std::pair<const char *, const char *>>{{"fr", "Français"},
                                                                      {"en", "English"},
                                                                      {"de", "Deutsch"},
                                                                      {"it", "Italiano"},
                                                                      {"ru", "Русский"},
                                                                      {"es", "Français"},
                                                                      {"", "Français"},
                                                                      {"english", "Français"},
                                                                      {"EN", "Français"}})
        EXPECT_STREQ(language_display_name(code), name) << code;
    EXPECT_EQ(baud_text(1200), "1200");
}

TEST(ConfigRules, APortListingReplacesTheNamesInItsOrderAndAFailureKeepsThem) {
    App app;
    app.link.available_ports = {"/dev/ttyUSB0"};
    app.link.port_name = "/dev/ttyUSB0";
    // On an error the function returns false and leaves the list alone, so a failed refresh does
    // not empty the operator's choices.
    EXPECT_FALSE(apply_port_listing(app, plat::make_error("listing failed")));
    EXPECT_EQ(app.link.available_ports, std::vector<std::string>{"/dev/ttyUSB0"});
    std::vector<plat::PortInfo> ports(2);
    ports[0].name = "/dev/ttyUSB1";
    ports[1].name = "/dev/pts/7";
    EXPECT_TRUE(apply_port_listing(app, ports));
    EXPECT_EQ(app.link.available_ports, (std::vector<std::string>{"/dev/ttyUSB1", "/dev/pts/7"}));
    EXPECT_EQ(app.link.port_name, "/dev/ttyUSB0"); // kept, though no longer listed
}

TEST(ConfigRules, TheRendererKeyIsWrittenAloneAndOnlyWhenItChanges) {
    // The settings functions take no path, so the test moves to a temporary working directory
    // before it creates the tables.
    TempCwd cwd;
    (void)load_memories(); // creates the tables
    // An unrelated key is stored first. The size of 2 checked later then shows that choosing a
    // renderer added its own key and nothing else.
    ASSERT_TRUE(save_settings_pairs({{"port_name", "/dev/ttyUSB0"}}));
    EXPECT_EQ(current_renderer(load_settings_map()), kRendererOpenGlText);
    EXPECT_STREQ(renderer_label_key(kRendererOpenGlText), "lbl_renderer_opengl");
    // With no key stored the current renderer already reads as OpenGL, so choosing OpenGL is no
    // change: it returns false and the key stays absent.
    EXPECT_FALSE(choose_renderer(current_renderer(load_settings_map()), kRendererOpenGlText));
    EXPECT_FALSE(load_settings_map().contains(kGraphicsRendererKey));

    EXPECT_TRUE(choose_renderer(current_renderer(load_settings_map()), kRendererGpuText));
    SettingsMap m = load_settings_map();
    EXPECT_EQ(m.at(kGraphicsRendererKey), kRendererGpuText);
    EXPECT_EQ(m.size(), 2u);
    EXPECT_EQ(renderer_with_settings(RendererChoice::OpenGl, m), RendererChoice::Gpu); // start-up reads it so
    EXPECT_STREQ(renderer_label_key(current_renderer(m)), "lbl_renderer_gpu");

    // A text start-up does not know shows as OpenGL; choosing OpenGL writes it.
    ASSERT_TRUE(save_settings_pairs({{kGraphicsRendererKey, "Vulkan"}}));
    EXPECT_STREQ(renderer_label_key(current_renderer(load_settings_map())), "lbl_renderer_opengl");
    // The unknown text is compared as it is stored, not as it is shown. Although the label already
    // says OpenGL, this counts as a change and replaces the text.
    EXPECT_TRUE(choose_renderer(current_renderer(load_settings_map()), kRendererOpenGlText));
    EXPECT_EQ(load_settings_map().at(kGraphicsRendererKey), kRendererOpenGlText);

    // The full save never writes the key.
    for (const auto &p : settings_pairs(App{}))
        EXPECT_NE(p.key, kGraphicsRendererKey);
}

// ---- The window -------------------------------------------------------------------

class ConfigWindow : public ToolFixture {
protected:
    // The sound backend is a fake with two devices per direction. "USB Audio CODEC" stands in both
    // directions under different ids, so a device has to be looked up by name and direction
    // together. The panel gets its smallest size, 533 by 742, which the layout checks below rely
    // on.
    ConfigWindow() : ToolFixture(show_config_panel, {533, 742}), sound(std::make_shared<FakeBackend>()) {
        app.link.available_ports = {"/dev/ttyUSB0", "/dev/pts/3"};
        app.link.port_name = "/dev/ttyUSB0";
        sound->add(Direction::Capture, "codec.in", "USB Audio CODEC");
        sound->add(Direction::Capture, "mic", "Micro interne");
        sound->add(Direction::Playback, "codec.out", "USB Audio CODEC");
        sound->add(Direction::Playback, "speakers", "Haut-parleurs");
        plat::audio::set_backend(sound);
    }
    // The backend is shared by the whole process, so the fake is taken out again before the next
    // test.
    ~ConfigWindow() override { plat::audio::set_backend(nullptr); }
    // Whether a click on a combo opens its list.
    bool opens(const std::string &combo) {
        // Old rectangles are dropped first, so that finding the first entry, named after the combo
        // with ".0", means that it was drawn after this click. The combo needs at least one entry,
        // or an open list would look closed.
        rects.clear();
        click(combo);
        frames(2);
        const bool open = has(combo + ".0");
        click_at(empty_place); // closes it again
        frames(2);
        return open;
    }

    std::shared_ptr<FakeBackend> sound;
};

TEST_F(ConfigWindow, EveryRowOfEachModeIsDrawn) {
    const std::vector<std::string> always{"##connection_mode", "##radio_model",  "##serial_port",
                                          "##refresh_ports",   "##manual_port",  "##baud_rate",
                                          "##perf_profile",    "##language",     "##renderer",
                                          "##device.0",        "##virtual_port", "##manual_virtual_ports"};
    const struct {
        ConnectionMode mode;
        bool port, address;
    } cases[] = {{ConnectionMode::Local, false, false},
                 {ConnectionMode::Server, true, false},
                 {ConnectionMode::Client, true, true}};
    for (const auto &c : cases) {
        app.link.connection_mode = c.mode;
        // Without this, rows drawn in the previous mode would still be found and a row missing
        // from this mode would go unnoticed.
        rects.clear();
        frames(2);
        for (const auto &name : always)
            EXPECT_TRUE(has(name)) << name << " in mode " << int(c.mode);
        EXPECT_EQ(has("##tcp_port"), c.port) << int(c.mode);
        EXPECT_EQ(has("##server_address"), c.address) << int(c.mode);
        EXPECT_FALSE(has("##disconnect"));
        // The whole window fits the window's smallest size.
        EXPECT_LT(rects["##manual_virtual_ports"].max.y, 742 - 30) << int(c.mode);
    }
}

TEST_F(ConfigWindow, ChoicesAreStoredAndSavedOnChangeOnly) {
    pick("##connection_mode", 1);
    EXPECT_EQ(app.link.connection_mode, ConnectionMode::Server);
    EXPECT_EQ(saves, 1);
    // Picking the entry already chosen must not write the settings again.
    pick("##connection_mode", 1); // the same again
    EXPECT_EQ(saves, 1);
    pick("##serial_port", 1);
    EXPECT_EQ(app.link.port_name, "/dev/pts/3");
    // Changes two fields, the model and its speed, but costs one save.
    pick("##radio_model", 3);
    EXPECT_EQ(app.link.selected_radio, RadioModel::Ic7100);
    EXPECT_EQ(app.link.baud_rate, 19200u);
    pick("##baud_rate", 1);
    EXPECT_EQ(app.link.baud_rate, 9600u);
    pick("##perf_profile", 1);
    EXPECT_EQ(app.windows.performance_profile, PerformanceProfile::Dynamic);
    // Entry 0 of this list is "disabled", so the ports start at 1 and the second port is entry 2.
    // In the serial port list above, the same port is entry 1. Picking entry 0 below stores an
    // empty name.
    pick("##virtual_port", 2);
    EXPECT_EQ(app.link.proxy_port_name, "/dev/pts/3");
    pick("##virtual_port", 0);
    EXPECT_EQ(app.link.proxy_port_name, "");
    // The system default is stored as its own constant and not as an empty text.
    pick("##device.1", 0);
    EXPECT_EQ(app.audio.audio_monitor_device, kSystemDefaultDevice);
    // Nine picks changed something or repeated a choice; the repeated connection mode is the one
    // that saved nothing.
    EXPECT_EQ(saves, 8);
}

TEST_F(ConfigWindow, ClientModeGreysTheSerialRowsOnly) {
    app.link.connection_mode = ConnectionMode::Client;
    // The lists are opened and closed again without a pick, which is why the count of saves must
    // still be zero at the end.
    for (const char *combo : {"##radio_model", "##serial_port", "##baud_rate"})
        EXPECT_FALSE(opens(combo)) << combo;
    EXPECT_TRUE(opens("##perf_profile"));
    EXPECT_TRUE(opens("##connection_mode"));
    EXPECT_EQ(saves, 0);
}

TEST_F(ConfigWindow, AnEmptyPortListOffersOnlyItsNotice) {
    app.link.available_ports.clear();
    click("##serial_port");
    frames(2);
    // The notice is not an entry: no rectangle with an entry's name is recorded, so there is
    // nothing to pick.
    EXPECT_FALSE(has("##serial_port.0"));
    // The open list has to be closed first, or it could take the next click.
    click_at(empty_place);
    click("##virtual_port");
    frames(2);
    EXPECT_TRUE(has("##virtual_port.0")); // "disabled" alone
    EXPECT_FALSE(has("##virtual_port.1"));
}

TEST_F(ConfigWindow, TheTcpPortIsReadWhenTheFieldLosesTheFocus) {
    app.link.connection_mode = ConnectionMode::Server;
    // type_into also leaves the field, and that is the moment when the port is read, stored and
    // saved.
    type_into("##tcp_port", "4532");
    EXPECT_EQ(app.link.network_server_port, 4532);
    EXPECT_EQ(saves, 1);
    // Blanks, letters and signs stay in the field as typed, and the text is
    // refused whole; nothing is dropped to make a number of it.
    for (const char *bad : {"0", "65536", "-1", " 80", "80a", "8 0", "80.0", "0x50", "", "+"}) {
        type_into("##tcp_port", bad);
        EXPECT_EQ(app.link.network_server_port, 4532) << '"' << bad << '"';
        // A refused text does not stay in the field. It is replaced by the stored port, so what
        // the operator sees is what the next connect will use.
        EXPECT_EQ(app.tools.config_edit.tcp_port_text, "4532") << "the field shows the stored port again";
    }
    EXPECT_EQ(saves, 1);
    // The field shows the stored number, so the plus sign is accepted but not kept.
    type_into("##tcp_port", "+80");
    EXPECT_EQ(app.link.network_server_port, 80);
    EXPECT_EQ(saves, 2);
}

TEST_F(ConfigWindow, TheTcpPortFieldKeepsTheTextAsTypedWhileItHasTheFocus) {
    app.link.connection_mode = ConnectionMode::Server;
    app.link.network_server_port = 50005;
    click("##tcp_port");
    auto &w = h.window();
    // The End key gets a frame of its own before it is released and before the text is typed. The
    // caret then stands behind 50005 and the new characters are appended.
    w.key_down(plat::gui::Key::End);
    frame();
    w.key_up(plat::gui::Key::End);
    w.type(" x-1");
    frames(2);
    EXPECT_EQ(app.tools.config_edit.tcp_port_text, "50005 x-1");
    EXPECT_EQ(app.link.network_server_port, 50005) << "not touched while the field has the focus";
    EXPECT_EQ(saves, 0);
    // Leaving the field is what hands the text over. "50005 x-1" is refused whole: its leading
    // digits are not taken as a port, and the field goes back to the stored one.
    click_at(empty_place);
    EXPECT_EQ(app.link.network_server_port, 50005);
    EXPECT_EQ(app.tools.config_edit.tcp_port_text, "50005");
}

TEST_F(ConfigWindow, TypedTextsChangeAtEachKeyAndSaveWhenLeft) {
    app.link.connection_mode = ConnectionMode::Client;
    // The address is typed as twelve characters but costs one save, made when the field is left.
    // Unlike the TCP port, these texts go into the settings without being checked first.
    type_into("##server_address", "192.168.1.20");
    EXPECT_EQ(app.link.network_client_ip, "192.168.1.20");
    EXPECT_EQ(saves, 1);
    type_into("##manual_virtual_ports", "/tmp/cat1;/tmp/cat2");
    EXPECT_EQ(app.link.proxy_port_name, "/tmp/cat1;/tmp/cat2");
    EXPECT_EQ(saves, 2);
    // The manual port is one of the serial rows, so the test goes back to a mode in which they can
    // be edited.
    app.link.connection_mode = ConnectionMode::Local;
    type_into("##manual_port", "/dev/ttyACM0");
    EXPECT_EQ(app.link.port_name, "/dev/ttyACM0");
    EXPECT_EQ(saves, 3);
}

TEST_F(ConfigWindow, TheLanguageSwitchesTheTextsAtOnce) {
    for (const char *key :
         {"lbl_radio_model", "lbl_serial_port", "lbl_manual_port", "lbl_baud_rate", "lbl_perf_profile",
          "lbl_select_language", "lbl_graphics_renderer", "lbl_virtual_com_port", "lbl_manual_virtual_port"}) {
        // These labels get a long French and a short English text, so the column of combos has to
        // move when the language changes. Were they of similar width, the comparison at the end
        // would show nothing.
        app.lists.language.translations["fr"][key] = "Un libellé français assez long :";
        app.lists.language.translations["en"][key] = "Short:";
    }
    app.lists.language.translations["en"]["lbl_radio_model"] = "Radio model:";
    frames(2);
    // Measured while the French labels are drawn; the English position is read after two more
    // frames, once the layout has followed the switch.
    const float fr_combo = rects["##radio_model"].min.x;
    pick("##language", 1);
    EXPECT_EQ(app.lists.language.active_language, "en");
    EXPECT_STREQ(tr(app.lists.language, "lbl_radio_model"), "Radio model:");
    EXPECT_EQ(saves, 1);
    frames(2);
    EXPECT_LT(rects["##radio_model"].min.x, fr_combo) << "the shorter English labels move the combos left";
}

TEST_F(ConfigWindow, WhileLinkedEverythingIsGreyUntilTheDisconnectButton) {
    link_up();
    // Set directly, since the combo itself is grey while the link is open.
    app.link.connection_mode = ConnectionMode::Client; // the tallest window
    frames(2);
    EXPECT_LT(rects["##disconnect"].max.y, 742 - 8) << "the button lies inside the smallest window";
    for (const char *combo : {"##connection_mode", "##perf_profile", "##language", "##virtual_port", "##device.0"})
        EXPECT_FALSE(opens(combo)) << combo;
    // The field is drawn but greyed, so the typing has no effect and the default port stays.
    type_into("##tcp_port", "1234");
    EXPECT_EQ(app.link.network_server_port, 50005);
    EXPECT_EQ(saves, 0);
    click("##disconnect");
    EXPECT_FALSE(app.link.link_open);
    // The button sends the radio thread a single command, the stop, and the link counts as closed
    // at once.
    EXPECT_EQ(sent(), std::vector<RadioCommand>{RadioCommand::stop()});
    // The button's last rectangle would otherwise still be found after the button is gone.
    rects.clear();
    frames(2);
    EXPECT_FALSE(has("##disconnect"));
    EXPECT_TRUE(opens("##perf_profile"));
}

TEST_F(ConfigWindow, TheSoundCardsAreListedOnceAndOnTheRefreshButton) {
    frames(3);
    // Three frames were drawn, but the two calls are one for capture and one for playback: once
    // names are known, later frames reuse them.
    EXPECT_EQ(sound->list_calls, 2u) << "one listing per direction, at the first frame only";
    EXPECT_EQ(app.audio.input_device_names, (std::vector<std::string>{"USB Audio CODEC", "Micro interne"}));
    // Entry 0 is the system default, so the devices start at 1: entry 2 of the microphone list is
    // the second capture device, and entry 1 of the output list below is the first playback
    // device.
    pick("##device.2", 2);
    EXPECT_EQ(app.audio.audio_mic_device, "Micro interne");
    pick("##device.3", 1);
    EXPECT_EQ(app.audio.audio_output_device, "USB Audio CODEC");
    EXPECT_EQ(saves, 2);

    // A device plugged in later is not noticed by the frames themselves, because the list is
    // already filled; the button asks the backend again.
    sound->add(Direction::Playback, "headset", "Casque");
    click("##refresh_soundcards");
    EXPECT_EQ(app.audio.output_device_names, (std::vector<std::string>{"USB Audio CODEC", "Haut-parleurs", "Casque"}));
    EXPECT_EQ(saves, 2) << "a refresh saves nothing";
}

TEST_F(ConfigWindow, AMachineWithoutSoundCardsIsAskedAgainEveryFrame) {
    sound->devices.clear();
    frames(4);
    // Four frames with two directions each make eight calls. An empty result does not count as a
    // finished listing, so a sound card that appears later is found without the refresh button.
    EXPECT_EQ(sound->list_calls, 8u);
    EXPECT_TRUE(has("##device.0"));
    click("##device.0");
    EXPECT_TRUE(has("##device.0.0")) << "the system default stays offered";
    EXPECT_FALSE(has("##device.0.1"));
}

TEST_F(ConfigWindow, RxMonitoringIsSavedAndStartsOrStopsTheRxBridge) {
    // The settings hold display names, while the streams are opened by id: the capture name has to
    // lead to codec.in and the monitor name to the speakers.
    app.audio.audio_input_device = "USB Audio CODEC";
    app.audio.audio_monitor_device = "Haut-parleurs";
    click("##rx_monitor");
    EXPECT_TRUE(app.audio.rx_audio_monitor);
    EXPECT_EQ(saves, 1);
    EXPECT_TRUE(app.audio.rx_bridge);
    EXPECT_TRUE(sound->stream(Direction::Capture, "codec.in"));
    EXPECT_TRUE(sound->stream(Direction::Playback, "speakers"));
    click("##rx_monitor");
    EXPECT_FALSE(app.audio.rx_audio_monitor);
    EXPECT_EQ(saves, 2);
    EXPECT_FALSE(app.audio.rx_bridge);
    // Dropping the bridge has to close both of its streams, or the devices would stay in use.
    EXPECT_EQ(sound->live_streams(), 0u);

    // A bridge that cannot start is dropped without a word; the choice stays.
    sound->devices[0].build_error = "occupé";
    click("##rx_monitor");
    EXPECT_TRUE(app.audio.rx_audio_monitor);
    EXPECT_FALSE(app.audio.rx_bridge);
    EXPECT_EQ(saves, 3);
    // Switches monitoring off before the link goes up, so that the last click would turn it on if
    // the box were not grey.
    click("##rx_monitor");
    link_up();
    click("##rx_monitor");
    EXPECT_FALSE(app.audio.rx_audio_monitor) << "greyed while linked";
}

TEST_F(ConfigWindow, ChoicesAreKeptAcrossARestart) {
    // The fixture's service only counts saves. Here the settings have to reach the database, or
    // there would be nothing to read back.
    reset_desk_services(); // the real full save
    (void)load_memories();
    // The model comes before the mode because Client mode greys the serial rows. Its speed of
    // 19200 is not picked separately and has to be saved along with it.
    pick("##radio_model", 3);
    // Entry 2 is Client, the mode in which both the TCP port and the server address can be typed.
    pick("##connection_mode", 2);
    pick("##language", 1);
    pick("##perf_profile", 1);
    type_into("##tcp_port", "6000");
    type_into("##server_address", "10.0.0.7");
    // Set directly, which saves nothing by itself. The next pick writes the full settings and
    // takes the mode with it, so Local is what the restart finds and not Client.
    app.link.connection_mode = ConnectionMode::Local;
    frames(2);
    pick("##serial_port", 1);
    pick("##device.2", 0);
    type_into("##manual_virtual_ports", "/tmp/cat1");
    // This choice is written under its own key at once and does not go through the full save.
    pick("##renderer", 1);

    // A second App is built from what was stored and shares no state with the first, so a setting
    // that was changed but not saved would show its default here.
    const App back = built_app();
    EXPECT_EQ(back.link.selected_radio, RadioModel::Ic7100);
    EXPECT_EQ(back.link.baud_rate, 19200u);
    EXPECT_EQ(back.link.connection_mode, ConnectionMode::Local);
    EXPECT_EQ(back.link.network_server_port, 6000);
    EXPECT_EQ(back.link.network_client_ip, "10.0.0.7");
    EXPECT_EQ(back.link.port_name, "/dev/pts/3");
    EXPECT_EQ(back.link.proxy_port_name, "/tmp/cat1");
    EXPECT_EQ(back.windows.performance_profile, PerformanceProfile::Dynamic);
    EXPECT_EQ(back.audio.audio_mic_device, kSystemDefaultDevice);
    EXPECT_EQ(load_settings_map().at("active_language"), "en");
    EXPECT_EQ(load_settings_map().at(kGraphicsRendererKey), kRendererGpuText);
}

} // namespace
} // namespace orvalis::test
