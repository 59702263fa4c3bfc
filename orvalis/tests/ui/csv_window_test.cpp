// The CSV window: what its six buttons do to the desk and its status line,
// then the window itself in the harness.
#include "database/csv_fields.hpp"
#include "database/memories_db.hpp"
#include "database/table_backup.hpp"
#include "gui/app/radio_events.hpp"
#include "gui/app/settings/save_settings.hpp"
#include "gui/app/settings/settings_store.hpp"
#include "gui/dialogs/csv_transfer.hpp"
#include "tool_fixture.hpp"

#include <algorithm>
#include <filesystem>

namespace orvalis::test {
namespace {

// Builds the whole status line expected after a failure: the prefix in the desk's current
// language, a colon and a space, then the cause as given. The tests compare the full text, so a
// right prefix with another cause still fails.
std::string error_status(const App &app, const std::string &text) {
    return std::string(tr(app.lists.language, "status_error")) + ": " + text;
}

// Calls the transfer functions directly, without drawing a window. The working directory is
// declared before the desk, so it is set up first and torn down last, and the memories are loaded
// once both exist.
class CsvTransfer : public ::testing::Test {
protected:
    CsvTransfer() { app.lists.memories = load_memories(); }
    TempCwd cwd;
    App app;
};

// Every imported key goes to the running desk as the start reads it (an
// unreadable value takes the start's default); a key the file leaves out
// keeps the desk's value. A frequency outside the model's range takes the
// start's default, as at the start.
TEST_F(CsvTransfer, ASettingsImportAppliesEveryKeyAsTheStartReadsIt) {
    // A column left out of a row means "as before the import": its default here equals the value
    // the loop gives the desk before each case. The row with an empty port name thus also checks
    // that the speed stays 9600 and the frequencies 3600000 and 7074000. Change a default and its
    // reset in the loop together.
    const struct {
        const char *what;
        std::string rows;
        std::string port = "COM3";
        uint32_t baud = 9600;
        // The expected values tell two fallbacks apart. Unreadable text gives 14074000 on both
        // VFOs, and the row with -5 shows that this is the default, not 14.074 read as megahertz.
        // An out-of-range frequency_b is not clamped: B ends at 3600000, what A holds, or at
        // 7100000 when the common key supplies that.
        uint64_t frequency_a = 3'600'000, frequency_b = 7'074'000;
        bool tx_lock = true;
        uint8_t af_gain = 44;
    } cases[] = {
        {"all four", "port_name;/dev/ttyUSB1\nbaud_rate;+19200\nfrequency;7100000\ntx_lock;1\n", "/dev/ttyUSB1", 19200,
         7100000, 7100000, true},
        {"an empty port name is applied", "port_name;\n", ""},
        {"an unreadable speed is the start's", "baud_rate;9600.0\n", "COM3", 115200},
        {"an unreadable frequency is the start's", "frequency;14.074\n", "COM3", 9600, 14074000, 14074000},
        {"so is a negative one", "frequency;-5\n", "COM3", 9600, 14074000, 14074000},
        {"a VFO's own key wins over the common one", "frequency;7100000\nfrequency_b;10136000\n", "COM3", 9600, 7100000,
         10136000},
        {"below the bottom", "frequency_a;20000\n", "COM3", 9600, 3600000},
        {"above the model's top", "frequency_b;99000000\n", "COM3", 9600, 3600000, 3600000},
        {"above it with the common key", "frequency;7100000\nfrequency_b;99000000\n", "COM3", 9600, 7100000, 7100000},
        {"any text but 1 clears the lock", "tx_lock;true\n", "COM3", 9600, 3600000, 7074000, false},
        {"a third field is ignored", "port_name;COM9;extra\n", "COM9"},
        {"a level", "af_gain;186\n", "COM3", 9600, 3600000, 7074000, true, 186},
        {"an unreadable level is the start's", "af_gain;loud\n", "COM3", 9600, 3600000, 7074000, true, 60},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Emptied for each case, so that a key stored by the case before cannot pass for one
        // imported by this one.
        RawDb().exec("DELETE FROM settings");
        // From here to the gain, the desk goes back to the values that the table's defaults
        // repeat; the cases share one desk and would otherwise depend on their order.
        app.link.port_name = "COM3";
        app.link.baud_rate = 9600;
        app.radio.vfos[0].frequency = 3'600'000;
        app.radio.vfos[1].frequency = 7'074'000;
        app.radio.tx_lock = true;
        app.radio.af_gain = 44;
        // The header is added here because an import without it is refused before any row is read.
        write_file("settings_backup.csv", "key;value\n" + c.rows);
        csv_import_settings(app);
        EXPECT_EQ(app.tools.csv_status, tr(app.lists.language, "status_settings_imported"));
        EXPECT_EQ(app.link.port_name, c.port);
        EXPECT_EQ(app.link.baud_rate, c.baud);
        EXPECT_EQ(app.radio.vfos[0].frequency, c.frequency_a);
        EXPECT_EQ(app.radio.vfos[1].frequency, c.frequency_b);
        EXPECT_EQ(app.radio.tx_lock, c.tx_lock);
        EXPECT_EQ(app.radio.af_gain, c.af_gain);
    }
}

// The reported case: the table held the import, the running desk its own
// values, and the close's full save wrote those back over the import.
TEST_F(CsvTransfer, TheCloseAfterASettingsImportSavesTheImport) {
    // The desk and the table start out agreeing on values that differ from the file's, so each
    // value found later shows which side won.
    app.radio.af_gain = 44;
    // The filter, 2, is the one field of this VFO that the file leaves out. It has to survive
    // while frequency, mode and data flag are replaced around it.
    app.radio.vfos[1] = {10'136'000, Mode::Cw, 2, false};
    app.windows.window(WindowId::Vfo).x = 300;
    save_settings(app);
    write_file("settings_backup.csv",
               "key;value\naf_gain;186\nfrequency_b;7040000\nmode_b;USB\nis_data_mode_b;1\nkeyer_label_0;CQ DX\n"
               "scope_waterfall_palette;3\nvfo_window_x;120\n");
    csv_import_settings(app);
    ASSERT_EQ(app.tools.csv_status, tr(app.lists.language, "status_settings_imported"));
    EXPECT_EQ(app.radio.af_gain, 186);
    // Three fields come from the file and the filter from the desk: a VFO is merged key by key,
    // not reset as a whole.
    EXPECT_EQ(app.radio.vfos[1], (VfoValues{7'040'000, Mode::Usb, 2, true}));
    EXPECT_EQ(app.keyer.memories[0].label, "CQ DX");
    EXPECT_EQ(app.scope.scope_waterfall_palette, 3);
    // This save writes what the desk holds, so an imported value that reached the table but not
    // the desk would be overwritten here.
    save_settings(app); // the close
    const auto map = load_settings_map();
    // The window position is checked through this save alone: 120 in the table means that the
    // import moved the desk's window from 300. The filter row was not in the file and comes from
    // the desk. A key absent from the map makes at() throw, which also fails the test.
    for (const auto &[key, value] : std::vector<std::pair<std::string, std::string>>{{"af_gain", "186"},
                                                                                     {"frequency_b", "7040000"},
                                                                                     {"mode_b", "USB"},
                                                                                     {"filter_b", "2"},
                                                                                     {"is_data_mode_b", "1"},
                                                                                     {"keyer_label_0", "CQ DX"},
                                                                                     {"scope_waterfall_palette", "3"},
                                                                                     {"vfo_window_x", "120"}})
        EXPECT_EQ(map.at(key), value) << key;
}

// Imported while the radio answers, the radio takes the imported state too,
// so that the desk's picture of it stays true; transmit is left alone.
TEST_F(CsvTransfer, ARadioThatAnswersTakesTheImport) {
    // The test keeps the receiving end, so the commands queue up here and can be read back in the
    // order they were sent.
    auto [tx, rx] = plat::unbounded_channel<RadioCommand>();
    app.link.command_tx = tx;
    app.link.link_open = app.link.radio_alive = true;
    // Set before the import so that a change would show: the check at the end wants it still true.
    app.radio.ptt = true;
    write_file("settings_backup.csv", "key;value\naf_gain;186\nfrequency_b;7040000\n");
    csv_import_settings(app);
    std::vector<RadioCommand> got;
    // Takes what is queued without waiting; an empty channel ends the loop.
    while (auto c = rx.try_recv())
        got.push_back(*c);
    // Built after the import, so it already carries the imported values. The import is expected to
    // send the same list in the same order, less its last command, which is dropped here.
    auto want = state_push_commands(app);
    want.pop_back();
    EXPECT_EQ(got, want);
    // Comparing the two lists would also pass if both were built from the old state. These two
    // checks tie the commands to the file's own values, 186 and 7040000.
    EXPECT_NE(std::find(got.begin(), got.end(), RadioCommand::make(RadioCommandKind::SetAfGain, 186)), got.end());
    EXPECT_NE(std::find(got.begin(), got.end(), RadioCommand::set_frequency(7'040'000)), got.end());
    EXPECT_TRUE(app.radio.ptt);
}

TEST_F(CsvTransfer, ASettingsImportThatCannotWriteChangesNothing) {
    RawDb().exec("INSERT INTO settings (key, value) VALUES ('port_name', 'COM3')");
    write_file("settings_backup.csv", "key;value\nport_name;COM7\nfrequency;7100000\n");
    // A named connection, because the transaction has to stay open across the import. SQLite
    // allows one writer at a time, and BEGIN IMMEDIATE takes that place at once, so the import's
    // own write fails with "database is locked".
    RawDb writer;
    writer.exec("BEGIN IMMEDIATE; INSERT INTO settings (key, value) VALUES ('held', '1');");
    csv_import_settings(app);
    // Rolled back before the table is read: this frees the lock and drops the row that served to
    // hold it.
    writer.exec("ROLLBACK");
    EXPECT_EQ(app.tools.csv_status, error_status(app, "database is locked"));
    EXPECT_EQ(app.link.port_name, "COM3");
    // Still the new desk's frequency, not the file's 7100000. The desk may take the values only
    // once the table has accepted them, or the two would disagree after a failed write.
    EXPECT_EQ(app.radio.active().frequency, 14074000u);
    EXPECT_EQ(load_settings_map().at("port_name"), "COM3");
}

// Only the operator opens the bridge to other addresses (sqlite3 on the
// table); a settings file never does, as the desk's full save never writes the key.
TEST_F(CsvTransfer, ASettingsImportLeavesTheBridgesAllowedPeersAlone) {
    // Two starting points: the empty text stands for no stored row at all, the other for a row the
    // operator has set. The import must neither create the first nor replace the second.
    for (const char *before : {"", "192.0.2.7"}) {
        RawDb().exec("DELETE FROM settings");
        if (*before)
            RawDb().exec(std::string("INSERT INTO settings (key, value) VALUES ('network_allowed_peers', '") + before +
                         "')");
        write_file("settings_backup.csv", "key;value\nnetwork_allowed_peers;0.0.0.0/0\nport_name;COM7\n");
        csv_import_settings(app);
        EXPECT_EQ(app.tools.csv_status, tr(app.lists.language, "status_settings_imported"));
        EXPECT_EQ(app.link.port_name, "COM7") << "the other rows are imported";
        // The absent row is tested with count(), since at() would throw; an empty value stored
        // under the key would fail too.
        const auto map = load_settings_map();
        if (*before)
            EXPECT_EQ(map.at("network_allowed_peers"), before);
        else
            EXPECT_FALSE(map.count("network_allowed_peers"));
        // The desk's own copy stays empty on both passes, even when the table holds a value: the
        // import does not load this key into the running desk either.
        EXPECT_EQ(app.link.network_allowed_peers, "");
    }
}

// A quote left open swallows the lines after it into one value: such a file
// is refused whole.
TEST_F(CsvTransfer, ASettingsFileWithAQuoteLeftOpenChangesNothing) {
    RawDb().exec("INSERT INTO settings (key, value) VALUES ('port_name', 'COM3'), ('baud_rate', '115200')");
    write_file("settings_backup.csv", "key;value\nport_name;\"/dev/ttyUSB1\nbaud_rate;9600\nfrequency;7100000\n");
    app.link.port_name = "COM3";
    csv_import_settings(app);
    EXPECT_EQ(app.tools.csv_status,
              error_status(app, "le guillemet ouvert à la ligne 2 n'est jamais refermé : le fichier est mal formé, "
                                "rien n'est importé"));
    EXPECT_EQ(app.link.port_name, "COM3");
    // The new desk's speed. With the two checks around it, it shows that no row was applied, not
    // even those that look well formed by themselves.
    EXPECT_EQ(app.link.baud_rate, 115200u);
    EXPECT_EQ(app.radio.active().frequency, 14074000u);
    const auto map = load_settings_map();
    EXPECT_EQ(map.at("port_name"), "COM3");
    EXPECT_EQ(map.at("baud_rate"), "115200");
    // The table had no such key before, so finding it would mean that part of the file was
    // written.
    EXPECT_FALSE(map.count("frequency"));
}

// Another table's backup, or a file without one setting, restores no
// setting: the import says so and writes nothing.
TEST_F(CsvTransfer, ASettingsImportOfAFileThatHoldsNoSettingChangesNothing) {
    // Two refusals are told apart. The first text answers a file whose header is not that of the
    // settings, the second a right header with no usable row under it. The memories case carries a
    // port_name row on purpose: the header decides, whatever the rows look like.
    const struct {
        const char *what;
        std::string text;
        const char *error;
    } cases[] = {
        {"the memories backup", "category;name;frequency;mode;is_data;filter;preamp\nport_name;x;7100000;AM;0;1;0\n",
         kNotSettingsCsvText},
        {"the stations backup", "frequency;station;time;language;target\n6070000;Channel;0000-2400;E;Eu\n",
         kNotSettingsCsvText},
        {"rows without their header", "port_name;COM9\nbaud_rate;9600\n", kNotSettingsCsvText},
        {"a header cut short", "key\nport_name;COM9\nbaud_rate;9600\n", kNotSettingsCsvText},
        {"an empty file", "", kNotSettingsCsvText},
        {"the header alone", "key;value\n", kNoSettingRowText},
        {"only lines too short", "key;value\nport_name\n\n", kNoSettingRowText},
        {"only the key an import skips", "key;value\nnetwork_allowed_peers;0.0.0.0/0\n", kNoSettingRowText},
    };
    for (const auto &c : cases) {
        RawDb().exec("DELETE FROM settings");
        // One known row, so that an import which empties the table before it looks at the file is
        // caught as well.
        RawDb().exec("INSERT INTO settings (key, value) VALUES ('port_name', 'COM3')");
        app.link.port_name = "COM3";
        write_file("settings_backup.csv", c.text);
        csv_import_settings(app);
        EXPECT_EQ(app.tools.csv_status, error_status(app, c.error)) << c.what;
        EXPECT_EQ(app.link.port_name, "COM3") << c.what;
        // The whole map is compared, which catches a lost row as well as an added one.
        EXPECT_EQ(load_settings_map(), (SettingsMap{{"port_name", "COM3"}})) << c.what;
    }
}

TEST_F(CsvTransfer, EveryFailureShowsTheErrorStatus) {
    // In the order settings, memories, EiBi: an empty path, a folder that does not exist, and a
    // plain file that does not exist.
    app.tools.csv_paths = {"", "no_folder/m.csv", "missing.csv"};
    const struct {
        const char *what;
        // The transfers share one signature, so a row can name the function to run.
        void (*run)(App &);
        const char *text;
    } cases[] = {
        {"settings export, empty path", csv_export_settings, "No such file or directory"},
        {"settings import, empty path", csv_import_settings, "No such file or directory"},
        {"memories export, missing folder", csv_export_memories, "No such file or directory"},
        {"memories import, missing folder", csv_import_memories, "No such file or directory"},
        {"EiBi import, missing file", csv_import_eibi, "No such file or directory"},
    };
    const auto memories = app.lists.memories;
    for (const auto &c : cases) {
        // Every case expects the same text, so the status is overwritten first; otherwise the one
        // left by the case before would let a silent failure pass.
        app.tools.csv_status = "En attente...";
        c.run(app);
        EXPECT_EQ(app.tools.csv_status, error_status(app, c.text)) << c.what;
    }
    // Compared after all the runs: a failed import must not clear or reload the list on screen.
    EXPECT_EQ(app.lists.memories, memories);
}

TEST_F(CsvTransfer, ImportsReloadTheListsTheWindowsShow) {
    write_file("memories_backup.csv",
               "category;name;frequency;mode;is_data;filter;preamp\nNEW;Relais;145600000;FM;0;1;0\n");
    csv_import_memories(app);
    EXPECT_EQ(app.tools.csv_status, tr(app.lists.language, "status_memories_restored"));
    // One entry, although the fixture had loaded the table's own memories: the import replaces the
    // list and does not add to it.
    ASSERT_EQ(app.lists.memories.size(), 1u);
    EXPECT_EQ(app.lists.memories[0].name, "Relais");

    // A file without a memory restores nothing: the list stays.
    write_file("memories_backup.csv", "category;name;frequency;mode;is_data;filter;preamp\n");
    csv_import_memories(app);
    EXPECT_EQ(app.tools.csv_status, error_status(app, kNoMemoryRowText));
    ASSERT_EQ(app.lists.memories.size(), 1u);
    EXPECT_EQ(app.lists.memories[0].name, "Relais");

    // Both are set before the import, which has to refresh two lists from them. Of the two
    // stations, 6071000 is 1 kHz from the active frequency and matches "Chan"; 9420000 is far away
    // and does not match. Each list should therefore hold one entry.
    app.radio.active().frequency = 6070000;
    app.lists.eibi_search_text = "Chan";
    write_file(
        "eibi_backup.csv",
        "frequency;station;time;language;target\n6071000;Channel 292;0000-2400;E;Eu\n9420000;Other;0000-2400;E;Eu\n");
    csv_import_eibi(app);
    EXPECT_EQ(app.tools.csv_status, tr(app.lists.language, "status_eibi_imported"));
    ASSERT_EQ(app.lists.eibi_search_results.size(), 1u);
    EXPECT_EQ(app.lists.eibi_search_results[0].station, "Channel 292");
    ASSERT_EQ(app.lists.eibi_near_stations.size(), 1u);
}

// The window as an operator uses it: export the three stores, change things,
// import them back and find everything as it was.
class CsvWindow : public ToolFixture {
protected:
    // Saves asked for through the desk's services are sent to the real save_settings, because
    // these tests compare what the table holds.
    CsvWindow() : ToolFixture(show_csv_window, {420, 360}) {
        app.lists.memories = load_memories();
        desk_services().save_settings = [](App &a) { save_settings(a); };
    }
};

TEST_F(CsvWindow, ExportChangeAndImportBack) {
    app.link.port_name = "/dev/ttyUSB0";
    app.link.baud_rate = 19200;
    app.radio.active().frequency = 7100000;
    save_settings(app);
    // The station's name holds both the quote and the separator. Unless the export quotes the
    // field and doubles the inner quotes, the import would split it or cut it short.
    RawDb().exec("INSERT INTO eibi (frequency, station, time, language, target) VALUES (6070000, 'Channel \"292\"; "
                 "DE', '0000-2400', 'E', 'Eu')");
    // Copies taken before the export; they are what the import has to bring back.
    const auto memories = app.lists.memories;
    const auto settings = load_settings_map();

    // The order matters to the check that follows: each click replaces the status, so the one left
    // is the last section's.
    for (const char *section : {"settings", "memories", "eibi"})
        click(std::string("csv.") + section + ".export");
    EXPECT_EQ(app.tools.csv_status, tr(app.lists.language, "status_eibi_exported"));
    for (const char *file : {"settings_backup.csv", "memories_backup.csv", "eibi_backup.csv"})
        EXPECT_TRUE(std::filesystem::exists(file)) << file;

    // Other values, saved as well, so that neither the desk nor the table still holds the exported
    // ones when the import starts.
    app.link.port_name = "COM1";
    app.link.baud_rate = 9600;
    app.radio.active().frequency = 14074000;
    save_settings(app);
    RawDb().exec("DELETE FROM memories; DELETE FROM eibi;");
    app.lists.memories.clear();

    for (const char *section : {"settings", "memories", "eibi"})
        click(std::string("csv.") + section + ".import");
    EXPECT_EQ(app.tools.csv_status, tr(app.lists.language, "status_eibi_imported"));
    EXPECT_EQ(app.link.port_name, "/dev/ttyUSB0");
    EXPECT_EQ(app.link.baud_rate, 19200u);
    EXPECT_EQ(app.radio.active().frequency, 7100000u);
    EXPECT_EQ(load_settings_map(), settings);
    ASSERT_EQ(app.lists.memories.size(), memories.size());
    // The id is taken from the old entry before comparing, so a row may come back under another
    // id. Its place in the list and all its other fields must match.
    for (size_t i = 0; i < memories.size(); ++i) {
        auto m = app.lists.memories[i];
        m.id = memories[i].id;
        EXPECT_EQ(m, memories[i]);
    }
    ASSERT_EQ(eibi_stations_near(6070000).size(), 1u);
    EXPECT_EQ(eibi_stations_near(6070000)[0].station, "Channel \"292\"; DE");
}

// The settings backup picked by mistake in the memories row: the memories
// stay, in the table and on screen, and the status says why.
TEST_F(CsvWindow, AnotherTablesBackupRestoresNothing) {
    save_settings(app);
    click("csv.settings.export");
    // A row to lose: with an empty table, a refused import and one that wiped the stations would
    // look the same.
    RawDb().exec("INSERT INTO eibi (frequency, station, time, language, target) VALUES (6070000, 'Kept', 't', 'l', "
                 "'g')");
    const auto memories = app.lists.memories;
    // Makes sure that the comparisons below are not between two empty lists.
    ASSERT_EQ(memories.size(), 23u);
    type_into("csv.memories.path", "settings_backup.csv");
    click("csv.memories.import");
    EXPECT_EQ(app.tools.csv_status, error_status(app, kNotMemoriesCsvText));
    // The list on screen and the table are checked separately, since either could be emptied
    // without the other.
    EXPECT_EQ(app.lists.memories, memories);
    EXPECT_EQ(list_memories(), memories);

    type_into("csv.eibi.path", "settings_backup.csv");
    click("csv.eibi.import");
    EXPECT_EQ(app.tools.csv_status, error_status(app, kNotEibiCsvText));
    ASSERT_EQ(eibi_stations_near(6070000).size(), 1u);
    EXPECT_EQ(eibi_stations_near(6070000)[0].station, "Kept");
}

TEST_F(CsvWindow, TheFileFieldsEditThePaths) {
    // The accented letter has to pass unchanged through the text field, the stored path and the
    // name of the file on disk.
    type_into("csv.memories.path", "backups/mémoires.csv");
    EXPECT_EQ(app.tools.csv_paths.memories, "backups/mémoires.csv");
    click("csv.memories.export");
    // An export does not create the folder of its path; the same click succeeds once the folder
    // exists.
    EXPECT_EQ(app.tools.csv_status, error_status(app, "No such file or directory"));
    std::filesystem::create_directory("backups");
    click("csv.memories.export");
    EXPECT_TRUE(std::filesystem::exists("backups/mémoires.csv"));
    EXPECT_EQ(app.tools.csv_paths.settings, "settings_backup.csv") << "each row keeps its own path";
}

} // namespace
} // namespace orvalis::test
