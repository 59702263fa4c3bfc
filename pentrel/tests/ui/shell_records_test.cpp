// The record, its construction and the plain actions of the menus and the strip.
#include "../support/port_lists.hpp"
#include "csv_engine/set_file.hpp"
#include "serial_port/scripted_port.hpp"
#include "ui/app/actions.hpp"
#include "ui/app/tool_main.hpp"
#include "ui/mod/journal_row.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace pentrel::ui {
namespace {

using test::lister;
using test::plain;
using test::usb;

// Renders each entry as its kind's badge, a blank and the message, so one comparison covers the
// kind, the text and the order of a whole journal. An Info entry with the text x becomes "INFO x".
std::vector<std::string> lines(const Journal &j) {
    std::vector<std::string> out;
    for (const auto &e : j)
        out.push_back(std::string(log_kind_badge(e.kind)) + " " + e.message);
    return out;
}

TEST(WindowIcon, RingsDiscAndCrossHair) {
    const plat::gui::Image icon = window_icon();
    ASSERT_TRUE(icon.valid());
    // 32 rows of 32 pixels at four bytes each make 4096. It is an ASSERT because px() below
    // indexes without a bounds check.
    ASSERT_EQ(icon.rgba.size(), 4096u);
    auto px = [&](int r, int c) {
        // Pixels lie row by row, four bytes each in RGBA order: px(15, 1) starts at byte (15 * 32
        // + 1) * 4 = 1924.
        const size_t i = (static_cast<size_t>(r) * 32 + c) * 4;
        return std::array<int, 4>{icon.rgba[i], icon.rgba[i + 1], icon.rgba[i + 2], icon.rgba[i + 3]};
    };
    EXPECT_EQ(px(0, 0), (std::array<int, 4>{0, 0, 0, 0}));          // corner: transparent
    EXPECT_EQ(px(0, 15), (std::array<int, 4>{180, 180, 180, 200})); // beyond the outer ring: cross-hair
    EXPECT_EQ(px(15, 15), (std::array<int, 4>{220, 40, 40, 255}));  // centre disc
    EXPECT_EQ(px(15, 1), (std::array<int, 4>{0, 114, 188, 255}));   // outer ring over the cross-hair row
    EXPECT_EQ(px(8, 15), (std::array<int, 4>{0, 190, 240, 255}));   // inner ring
}

TEST(BadgeBorder, FillBrightenedInLinearLight) {
    // Each pair is a fill and the border expected at a factor of 1.2. The factor applies to light,
    // not to the stored sRGB value: 114 decodes to about 0.168, times 1.2 is 0.202, which encodes
    // back to 124, where a plain 114 * 1.2 would give 137. Zero stays zero, and white stays at 255
    // because the result is held within a byte.
    const std::pair<Rgb, Rgb> cases[] = {
        {kind_look(LogKind::Info).fill, {36, 40, 49}},
        {kind_look(LogKind::Tx).fill, {33, 87, 152}},
        {kind_look(LogKind::Rx).fill, {39, 120, 66}},
        {kind_look(LogKind::Warn).fill, {163, 98, 23}},
        {kind_look(LogKind::Err).fill, {174, 33, 33}},
        {{0, 114, 188}, {0, 124, 204}},
        {{46, 204, 113}, {51, 221, 123}},
        {{231, 76, 60}, {250, 83, 66}},
        {{255, 255, 255}, {255, 255, 255}},
    };
    for (const auto &[fill, border] : cases) {
        const Rgb b = brighten_linear(fill, 1.2f);
        EXPECT_EQ(b, border) << int(fill.r) << "," << int(fill.g) << "," << int(fill.b) << " -> " << int(b.r) << ","
                             << int(b.g) << "," << int(b.b);
    }
}

// WCAG contrast ratio of two opaque colours.
double contrast(const std::array<double, 3> &a, const std::array<double, 3> &b) {
    auto luminance = [](const std::array<double, 3> &c) {
        // Undoes the sRGB curve: a straight line near black, a power of 2.4 above 0.04045.
        // Channels must run from 0 to 1, not from 0 to 255.
        auto lin = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * lin(c[0]) + 0.7152 * lin(c[1]) + 0.0722 * lin(c[2]);
    };
    const double la = luminance(a), lb = luminance(b);
    // The lighter luminance goes on top whichever argument it came from, so the ratio is at least
    // 1 and the order of the arguments does not matter. Black on white gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A style colour as it shows over the panel fill.
std::array<double, 3> over_panel(const ImVec4 &c) {
    const ImVec4 p = colour::panel.vec4();
    // Plain alpha blending on the stored channel values, with the panel taken as opaque. An alpha
    // of 0 gives the panel itself and an alpha of 1 the style colour, so a translucent colour is
    // judged as it appears and not as it is written.
    return {c.x * c.w + p.x * (1 - c.w), c.y * c.w + p.y * (1 - c.w), c.z * c.w + p.z * (1 - c.w)};
}

// Hovering or pressing a button or a tab selector never makes its text
// harder to read than at rest, whatever the text's colour.
TEST(ToolStyle, HoverAndPressKeepTheTextsReadable) {
    const ImGuiStyle style = tool_style();
    // Each pair is a resting colour and one it changes to, so hover and press are both measured
    // against rest and not against each other.
    const std::pair<ImGuiCol, ImGuiCol> states[] = {
        {ImGuiCol_Button, ImGuiCol_ButtonHovered},
        {ImGuiCol_Button, ImGuiCol_ButtonActive},
        {ImGuiCol_Header, ImGuiCol_HeaderHovered},
        {ImGuiCol_Header, ImGuiCol_HeaderActive},
    };
    for (const Rgb text : {colour::text, colour::heading, colour::success, colour::error, colour::warning}) {
        // contrast() works on channels from 0 to 1, hence the division by 255.
        const std::array<double, 3> t{text.r / 255.0, text.g / 255.0, text.b / 255.0};
        for (const auto &[rest, active] : states) {
            const double at_rest = contrast(t, over_panel(style.Colors[rest]));
            // Equality passes: a state may leave the contrast as it is but not lower it.
            EXPECT_GE(contrast(t, over_panel(style.Colors[active])), at_rest)
                << "text " << int(text.r) << "," << int(text.g) << "," << int(text.b) << " colour " << active;
        }
    }
}

TEST(KindLook, BadgeTextsAndMessageColours) {
    // STREQ compares the characters of the two C strings; EXPECT_EQ would compare their addresses.
    EXPECT_STREQ(kind_look(LogKind::Info).badge, "INFO");
    EXPECT_STREQ(kind_look(LogKind::Tx).badge, "TX >>");
    EXPECT_STREQ(kind_look(LogKind::Rx).badge, "<< RX");
    EXPECT_STREQ(kind_look(LogKind::Warn).badge, "WARN");
    EXPECT_STREQ(kind_look(LogKind::Err).badge, "ERR");
    EXPECT_EQ(kind_look(LogKind::Info).message, colour::text);
    EXPECT_EQ(kind_look(LogKind::Err).message, colour::error);
    EXPECT_EQ(kind_look(LogKind::Warn).message, colour::warning);
}

TEST(Construction, DetectedBridgeWinsOverTheFirstPort) {
    // The bridge stands in the middle of this list and last in the sorted one, so neither the
    // first port given nor the first by name can pass for it.
    auto app = config_app_new(lister({plain("/dev/ttyS0"), usb("/dev/ttyUSB1", 0x10C4, "CP2102 USB to UART"),
                                      usb("/dev/ttyACM0", 0x2341, "Arduino")}));
    // The ports are kept in name order, not in the order the lister gave them.
    EXPECT_EQ(app->ports, (std::vector<std::string>{"/dev/ttyACM0", "/dev/ttyS0", "/dev/ttyUSB1"}));
    EXPECT_EQ(app->port_name, "/dev/ttyUSB1");
    EXPECT_EQ(lines(app->journal), (std::vector<std::string>{
                                       "INFO Application initialisée (v10.0.0 - Fichiers de sauvegarde .set).",
                                       "INFO 3 port(s) COM disponible(s).",
                                       "INFO Recherche du port USB CP210x / IC-7300...",
                                       "INFO Port CP210x identifié : /dev/ttyUSB1",
                                   }));
    // Construction selects a port name but opens nothing, and no worker is running.
    EXPECT_FALSE(app->port);
    EXPECT_FALSE(app->busy);
}

TEST(Construction, FactoryStateAndNoPorts) {
    auto app = config_app_new(lister({}));
    EXPECT_TRUE(app->ports.empty());
    EXPECT_EQ(app->port_name, "");
    // One line fewer than when a bridge is found.
    EXPECT_EQ(app->journal.size(), 3u);
    EXPECT_EQ(app->baud_rate, 115200u);
    EXPECT_EQ(app->advanced_settings.CIV_Baud_Rate, 19200u);
    EXPECT_EQ(app->civ_address, 0x94);
    // Other tests count on these sizes: 13 stacking bands of three registers, for example, give
    // the 39 exchanges of a block read.
    EXPECT_EQ(app->memories.size(), 101u);
    EXPECT_EQ(app->band_edges.size(), 30u);
    EXPECT_EQ(app->stack_bands.size(), 13u);
    EXPECT_EQ(app->scope_bands.size(), 13u);
    EXPECT_EQ(app->data_presets.size(), 4u);
    EXPECT_EQ(app->cw_messages.size(), 8u);
    EXPECT_EQ(app->rtty_messages.size(), 8u);
    EXPECT_EQ(app->voice_messages.size(), 8u);
    EXPECT_TRUE(app->journal_autoscroll);
    EXPECT_EQ(app->selected_tab, ConfigTab::Memories);
    // Nothing is known of the link yet, so these hold no value rather than a zero or an empty
    // text.
    EXPECT_FALSE(app->latency_ms);
    EXPECT_FALSE(app->firmware_version);
    EXPECT_FALSE(app->connection_warning);

    // The link speed and the radio's own CI-V speed are separate values.
    app->baud_rate = 9600;
    EXPECT_EQ(app->advanced_settings.CIV_Baud_Rate, 19200u);
}

TEST(Construction, EnumerationErrorIsJournaled) {
    // The lister returns its failure as a value. The app is still built: the error takes the place
    // of the port count in the journal, and the search line follows all the same.
    auto app = config_app_new([] { return plat::Result<std::vector<plat::PortInfo>>(plat::make_error("bus absent")); });
    EXPECT_EQ(lines(app->journal), (std::vector<std::string>{
                                       "INFO Application initialisée (v10.0.0 - Fichiers de sauvegarde .set).",
                                       "ERR Erreur énumération ports : bus absent",
                                       "INFO Recherche du port USB CP210x / IC-7300...",
                                   }));
}

TEST(CivAddress, ParseTable) {
    // The cases fit one order of steps: lower-case 0x prefixes come off the front, even twice,
    // then blanks around the rest, then the remainder must be hexadecimal and fit a byte. So "0x
    // 94 " is read, while " 0x 94 " starts with a blank, keeps its prefix and fails on the x.
    // Leading zeros do not count against the size: "00FF" is 255, but "1FF" is 511 and refused. A
    // plus sign is accepted before digits, not alone, and a minus is not.
    const std::pair<const char *, std::optional<uint8_t>> cases[] = {
        {"0x94", 0x94},
        {"A4", 0xA4},
        {"a4", 0xA4},
        {"+94", 0x94},
        {"0x9", 0x09},
        {"0x0x94", 0x94},
        {" 0x 94 ", std::nullopt},
        {"0x 94 ", 0x94},
        {"00FF", 0xFF},
        {"0XA4", std::nullopt},
        {"1FF", std::nullopt},
        {"", std::nullopt},
        {"0x", std::nullopt},
        {"+", std::nullopt},
        {"-1", std::nullopt},
        {"9g", std::nullopt},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(parse_civ_address(text), expected) << '"' << text << '"';
    // The text form pads to two digits: 9 gives 0x09.
    EXPECT_EQ(civ_address_text(0x94), "0x94");
    EXPECT_EQ(civ_address_text(0x09), "0x09");
}

TEST(NewBlankConfiguration, PartsResetLinkKept) {
    auto app = config_app_new(lister({plain("/dev/ttyS0")}));
    app->port = std::make_unique<ScriptedPort>("/dev/ttyS0");
    app->firmware_version = "v1.40";
    // From here single values are changed across the parts, so that a part the reset leaves alone
    // can show. The port and firmware version above and the tab below are set for the opposite
    // reason: they must survive.
    app->memories[6].Name = "RELAIS";
    app->dsp_filters.SSB.FIL1_Hz = 2800;
    app->advanced_settings.RF_Power = 10;
    app->key_assignments.MicSpeed = 2;
    app->metadata.Callsign = "F4XYZ";
    app->metadata.LastSaved = "2000-01-01 00:00:00";
    app->voice_messages[0].Title = "CQ";
    app->selected_tab = ConfigTab::Diagnostics;
    // Counted after the lines of the construction, so the check below sees only what the reset
    // adds.
    const size_t before = app->journal.size();

    new_blank_configuration(*app);

    EXPECT_EQ(app->config.memory_channels, default_memories());
    EXPECT_EQ(app->dsp_filters, DspFilterSet{});
    EXPECT_EQ(app->advanced_settings, AdvancedSettings{});
    EXPECT_EQ(app->key_assignments, KeyAssignments{});
    EXPECT_EQ(app->voice_messages, default_voice_memories());
    // For the metadata only the disappearance of the old values is checked, not what replaces
    // them.
    EXPECT_NE(app->metadata.Callsign, "F4XYZ");
    EXPECT_NE(app->metadata.LastSaved, "2000-01-01 00:00:00");
    EXPECT_TRUE(app->port);
    EXPECT_EQ(app->firmware_version, "v1.40");
    EXPECT_EQ(app->selected_tab, ConfigTab::Diagnostics);
    // Exactly one line is added. The check is an ASSERT because back() needs a journal that is not
    // empty.
    ASSERT_EQ(app->journal.size(), before + 1);
    EXPECT_EQ(app->journal.back().message, "Configuration réinitialisée aux valeurs constructeur.");
}

// Gives each test a folder of its own under the system's temporary folder and an app built without
// ports. Both are made anew for each test, so no journal line, setting or file carries over.
class SetFileActions : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's name is part of the path, which keeps the tests of this fixture out of each
        // other's folders.
        dir = std::filesystem::temp_directory_path() /
              ("pentrel_ui_set_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what a run that ended early may have left under the same name; the test for an
        // absent file relies on an empty folder.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        app = config_app_new(lister({}));
    }
    // Runs after a failed ASSERT too, so the folder is removed either way.
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::filesystem::path dir;
    std::unique_ptr<ConfigApp> app;
};

TEST_F(SetFileActions, ExportThenImportRestoresEveryPart) {
    app->memories[0].Name = "BALISE";
    app->memories[0].FrequencyHz = 14'100'000;
    // A line break, a comma and quotes in one cell: the text comes back whole only if the file's
    // quoting carries all three.
    app->metadata.Notes = "ligne 1\nligne 2, avec \"guillemets\"";
    app->voice_messages[3].Title = "Appel général";
    const std::string path = (dir / "conf.set").string();
    export_configuration(*app, path);
    EXPECT_EQ(app->journal.back().message, "Configuration exportée vers " + path);
    // Copied after the export, so anything the export itself sets in the configuration is part of
    // what the import must bring back.
    const RadioConfig saved = app->config;

    // Without this reset an import that did nothing would still pass the comparison.
    new_blank_configuration(*app);
    import_configuration(*app, path);
    EXPECT_EQ(app->journal.back().kind, LogKind::Info);
    EXPECT_EQ(app->journal.back().message, "Configuration importée depuis " + path);
    EXPECT_EQ(app->config, saved);
}

// An import reports what it did not take: a file cut short keeps the rows it
// holds and warns of every section it lacks; one with no section is refused.
TEST_F(SetFileActions, PartialAndUnreadableFilesAreNotReportedAsImported) {
    // One edit on each side of the cut made below: the memory row stays in the short file, the CW
    // text is lost with its section.
    app->memories[0].Name = "BALISE";
    app->cw_messages[0].Text = "CQ DX";
    // The edit made through app->memories is read here through app->config: both reach the same
    // records.
    const std::string whole = set_file_text(app->config);
    const RadioConfig edited = app->config;
    new_blank_configuration(*app);
    const RadioConfig blank = app->config;
    auto write = [&](const std::string &name, const std::string &text) {
        const std::string path = (dir / name).string();
        // Binary mode writes the line ends as given, which the CR case depends on. The temporary
        // stream closes at the end of the statement, so the file is complete before an import
        // opens it.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    };

    // Keeps everything before the [CW_MEMORIES] heading: 3 of the 14 sections remain, and the
    // warning lists the other 11.
    const std::string half = write("half.set", whole.substr(0, whole.find("[CW_MEMORIES]")));
    const size_t lines = app->journal.size();
    import_configuration(*app, half);
    ASSERT_EQ(app->journal.size(), lines + 2);
    EXPECT_EQ(app->journal[lines].kind, LogKind::Info);
    EXPECT_EQ(app->journal[lines].message, "Configuration importée depuis " + half);
    EXPECT_EQ(app->journal.back().kind, LogKind::Warn);
    EXPECT_EQ(app->journal.back().message,
              "Import partiel : 11 section(s) absente(s) du fichier, laissée(s) inchangée(s) : [CW_MEMORIES], "
              "[RTTY_MEMORIES], [VOICE_MEMORIES], [SCOPE_FIXED_EDGES], [PRESETS_DATA], [DSP_FILTERS], "
              "[ADVANCED_SETTINGS], [BAND_STACKING_REGISTERS], [RTTY_DECODER_SETTINGS], [KEY_ASSIGNMENTS], "
              "[SD_RECORDER_SETTINGS]");
    EXPECT_EQ(app->memories[0].Name, "BALISE");
    EXPECT_EQ(app->cw_messages, blank.cw_messages);

    std::string cr = whole;
    // With CR in place of every LF no section heading is recognised, so the import has to refuse
    // the whole file.
    std::replace(cr.begin(), cr.end(), '\n', '\r');
    // The state to keep is the one the partial import left, not the blank one.
    const RadioConfig before = app->config;
    import_configuration(*app, write("cr.set", cr));
    EXPECT_EQ(app->journal.back().kind, LogKind::Err);
    EXPECT_EQ(app->journal.back().message, "Erreur import : aucune des 14 sections de configuration n'a été "
                                           "trouvée, rien n'a été importé (fins de ligne CR seules, non reconnues)");
    EXPECT_EQ(app->config, before);

    // The same text with its LF line ends closes on INFO, with no warning after it, and brings
    // both edits back.
    import_configuration(*app, write("whole.set", whole));
    EXPECT_EQ(app->journal.back().kind, LogKind::Info);
    EXPECT_EQ(app->config, edited);
}

// What an import takes in but cannot hand on whole is named, each kind in
// one WARN line after the import's own: rows left out, mode cells that name
// no mode, keyer texts the radio would not take as written, frequencies it
// cannot take, one of them as ten.
TEST_F(SetFileActions, WhatAnImportCannotTakeWholeIsWarnedOf) {
    const std::string whole = set_file_text(app->config);
    auto with = [&](const std::string &section, const std::string &row) {
        std::string text = whole; // the row last in its section, so that it is the one kept
        // Finds the first empty line after the section's heading and puts the row between its two
        // line ends: "last\n\n[NEXT]" becomes "last\nrow\n\n[NEXT]". The section must be followed
        // by an empty line, and its name is passed with both brackets so that [MEMORIES] does not
        // match inside [CW_MEMORIES].
        text.insert(text.find("\n\n", text.find(section)) + 1, row + "\n");
        return text;
    };
    const std::string range = " hors de la plage de l'IC-7300 (0.030 à 74.800 MHz), marquée(s) refusée(s) dans les "
                              "onglets et jamais envoyée(s) : ";
    struct Case {
        const char *what;
        std::string text;
        std::string warning; // after "Import de <path> : "
    };
    // Each text spoils one thing. 80000000 Hz is above 74.800 MHz, yet it is imported and only
    // marked. The row of 11 cells lacks its last one and is dropped whole, while mode 8 costs its
    // row the mode alone. Of 107 characters 70 are sent, so 37 are lost. The RTTY line counts one
    // text, although three of its characters are replaced.
    const Case cases[] = {
        {"one stray frequency", with("[MEMORIES]", "9,\"haut\",80000000,1,1,0,0,0,0,885,885,0"),
         "1 fréquence(s)" + range + "[MEMORIES] Canal 09 fréquence RX 80000000 Hz"},
        {"a memory row of 11 cells", with("[MEMORIES]", "9,\"onze\",7074000,1,1,0,0,0,0,885,885"),
         "1 ligne(s) ignorée(s), il leur manque des cellules, leurs valeurs restent celles d'avant : [MEMORIES] "
         "ligne 113 (11 cellule(s) sur 12)"},
        {"a memory row whose mode is none of the eight", with("[MEMORIES]", "9,\"huit\",7074000,8,1,0,0,0,0,885,885,0"),
         "1 cellule(s) Mode hors plage (0 à 7), le mode d'avant est gardé, les autres valeurs de la ligne sont "
         "importées : [MEMORIES] ligne 113 Canal 09 (« 8 », reste en USB)"},
        {"a CW text of 107 characters", with("[CW_MEMORIES]", "3,\"M3\",\"" + std::string(107, 'K') + "\""),
         "1 texte(s) de manipulateur que l'IC-7300 ne recevra pas tel(s) qu'écrit(s) : CW M3 (107 caractères, seuls "
         "les 70 premiers partent)"},
        {"an RTTY text with letters the radio has not", with("[RTTY_MEMORIES]", "4,\"Señor Noël €\""),
         "1 texte(s) de manipulateur que l'IC-7300 ne recevra pas tel(s) qu'écrit(s) : RTTY RT4 (« ñ » « € » → "
         "blanc, « ë » → « e »)"},
    };
    // The app is not reset between cases. Each text holds the full set of sections, so an import
    // overwrites what the case before left and warns of its own row alone.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = (dir / "import.set").string();
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.text;
        const size_t lines = app->journal.size();
        import_configuration(*app, path);
        ASSERT_EQ(app->journal.size(), lines + 2);
        EXPECT_EQ(app->journal[lines].message, "Configuration importée depuis " + path);
        EXPECT_EQ(app->journal.back().kind, LogKind::Warn);
        EXPECT_EQ(app->journal.back().message, "Import de " + path + " : " + c.warning);
    }
}

TEST_F(SetFileActions, FailuresAreErrLinesAndChangeNothing) {
    const RadioConfig before = app->config;
    import_configuration(*app, (dir / "absent.set").string());
    EXPECT_EQ(app->journal.back().kind, LogKind::Err);
    // rfind with position 0 can match only at the start, so this is a prefix test; the rest of the
    // message is left open.
    EXPECT_EQ(app->journal.back().message.rfind("Erreur import : Impossible d'ouvrir le fichier CSV : ", 0), 0u)
        << app->journal.back().message;
    EXPECT_EQ(app->config, before);

    // The parent folder does not exist, so the file cannot be created.
    export_configuration(*app, (dir / "missing_folder" / "x.set").string());
    EXPECT_EQ(app->journal.back().kind, LogKind::Err);
    EXPECT_EQ(app->journal.back().message.rfind("Erreur export : ", 0), 0u) << app->journal.back().message;
}

TEST(ClearJournal, LeavesItEmptyWithoutALineOfItsOwn) {
    auto app = config_app_new(lister({}));
    // The new app already holds its opening lines, so there is something to clear.
    clear_journal(*app);
    EXPECT_TRUE(app->journal.empty());
}

TEST(Enabling, CivButtonsNeedAPortAndNoWorker) {
    // Built directly, without config_app_new, so no port search runs. The buttons need both
    // conditions: an open port enables them, and a running worker disables them even with the port
    // there.
    ConfigApp app;
    EXPECT_FALSE(civ_buttons_enabled(app));
    app.port = std::make_unique<ScriptedPort>();
    EXPECT_TRUE(civ_buttons_enabled(app));
    app.busy = true;
    EXPECT_FALSE(civ_buttons_enabled(app));
}

TEST(StatusBar, SentencesDetailsAndLatencyColour) {
    ConfigApp app;
    app.journal.clear();
    EXPECT_EQ(status_line(app).text, "○ Liaison série déconnectée (Sélectionnez un port COM)");
    EXPECT_EQ(status_line(app).colour, colour::secondary);
    EXPECT_EQ(journal_count_text(app), "Entrées de journal: 0");
    EXPECT_FALSE(latency_text(app));

    // 59 and 60 are the two sides of the limit: the success colour below 60 ms, the warning colour
    // from 60 ms on.
    app.latency_ms = 59;
    EXPECT_EQ(*latency_text(app), "Latence: 59 ms");
    EXPECT_EQ(latency_colour(59), colour::success);
    EXPECT_EQ(latency_colour(60), colour::warning);

    // No port is set here: a running transfer takes precedence over the disconnected sentence.
    app.busy = true;
    app.status_text = "1/12 Canaux Mémoires : 3/101 (3%)";
    app.progress = 3.0f / 101.0f * 0.4f; // the whole run's progress, which the sentence gives
    // status_text ends with its own step's share, 3 / 101 = 3%. The sentence puts the whole run's
    // in its place: 0.0297 * 0.4 = 0.0119, shown as 1%.
    EXPECT_EQ(status_line(app).text, "Transfert CI-V en cours : 1/12 Canaux Mémoires : 3/101 (1%)");
    EXPECT_TRUE(status_line(app).spinner);
    EXPECT_EQ(speed_text(4800), "4800 bps");
}

// The sentence names the port and speed the port was opened with, whatever
// the selection and the speed combo say since.
TEST(StatusBar, ShowsTheOpenPortsOwnSpeed) {
    ConfigApp app;
    app.port_name = "/dev/ttyUSB0";
    app.baud_rate = 19200;
    // Opening yields a scripted port under the path asked for. The speed is ignored, so the 19200
    // shown later has to come from what the app kept of the connection.
    app.open_port = [](const std::string &path, uint32_t) -> plat::Result<PortSlot> {
        auto p = std::make_unique<ScriptedPort>(path);
        // An empty list of answers is silence: the port opens but connect() hears nothing, which
        // sets the warning checked last.
        p->set_responder([](const Bytes &) { return std::vector<Bytes>{}; });
        return PortSlot(std::move(p));
    };
    connect(app);
    ASSERT_TRUE(app.port);
    // Both are changed after connecting, so a sentence built from the current selection would show
    // 4800 and ttyUSB9.
    app.baud_rate = 4800;
    app.port_name = "/dev/ttyUSB9";
    EXPECT_EQ(status_line(app).text, "● Connecté sur /dev/ttyUSB0 à 19200 bauds (DTR: ON, RTS: OFF, Pacing: 30ms)");
    EXPECT_EQ(status_line(app).colour, colour::success);
    // The silent radio leaves the warning for the banner.
    EXPECT_EQ(*app.connection_warning,
              "Pas de réponse à 19200 bauds. Vérifiez que la radio est allumée et configurée à 19200 bauds.");
}

} // namespace
} // namespace pentrel::ui
