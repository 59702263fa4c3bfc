// The desk's CSV backups of the settings, memories and eibi tables: the
// reading rules, round trips through files, and imports and exports that
// fail part way and must leave the table and the old file as they were.
#include "common/file_replace.hpp"
#include "database/csv_fields.hpp"
#include "database/memories_db.hpp"
#include "database/table_backup.hpp"
#include "gui/app/settings/settings_store.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>
#include <sched.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

namespace orvalis {
namespace {

using test::RawDb;
using test::read_file;
using test::TempCwd;
using test::write_file;
namespace fs = std::filesystem;

// The status is dropped here, so texts with an open quote are checked in a test of their own.
// Returning true asks for the next record.
std::vector<CsvRecord> records_of(std::string_view text) {
    std::vector<CsvRecord> out;
    csv_for_each_record(text, [&](const CsvRecord &r) {
        out.push_back(r);
        return true;
    });
    return out;
}

TEST(CsvRecords, LinesFieldsAndLineEnds) {
    // The first line is dropped as the header whatever it holds. A CR is removed only when an LF
    // follows it outside quotes, so "x;1\r" at the end of the text keeps its CR, and a text with
    // CR ends alone is one long header.
    const struct {
        const char *what;
        std::string text;
        std::vector<CsvRecord> records;
    } cases[] = {
        {"header only", "a;b\n", {}},
        {"no header line: the first data line goes", "x;1\ny;2\n", {{"y", "2"}}},
        {"CRLF ends", "h\r\nx;1\r\ny;2\r\n", {{"x", "1"}, {"y", "2"}}},
        {"last line without LF", "h\nx;1\ny;2", {{"x", "1"}, {"y", "2"}}},
        {"a CR at the very end stays", "h\nx;1\r", {{"x", "1\r"}}},
        {"CR-only ends make one line, the header", "h\rx;1\ry;2\r", {}},
        {"a CR inside a line stays", "h\na\rb;c\n", {{"a\rb", "c"}}},
        {"empty lines give one empty field", "h\n\nx\n", {{""}, {"x"}}},
        {"quoted separators, quotes and line breaks",
         "h\n\"a;b\";\"say \"\"hi\"\"\";\"two\nlines\"\nz\n",
         {{"a;b", "say \"hi\"", "two\nlines"}, {"z"}}},
        {"a CRLF inside quotes belongs to the field", "h\n\"one\r\ntwo\";x\r\n", {{"one\r\ntwo", "x"}}},
        {"a trailing separator gives an empty field", "h\na;b;\n", {{"a", "b", ""}}},
        {"fields of varying counts", "h\na;b;c;d\ne\n", {{"a", "b", "c", "d"}, {"e"}}},
        {"nothing at all", "", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(records_of(c.text), c.records) << c.what;
}

TEST(CsvRecords, AQuoteStillOpenAtTheEndFailsTheText) {
    const struct {
        const char *what;
        std::string text;
        std::optional<size_t> open_on; // the line of the quote, none when the text is whole
    } cases[] = {
        {"a field opened and never closed", "h\na;\"b\nc;d\n", 2},
        {"a doubled quote inside does not close it", "h\na;\"b\"\"\nc", 2},
        {"the quote of the header", "\"h\na\n", 1},
        {"after a quoted line break that closes", "h\n\"one\ntwo\";x\ny;\"z\n", 4},
        {"a quote closed on the last line", "h\na;\"b\nc\"", std::nullopt},
        {"a quote in the middle of a field closes too", "h\nab\"c;d\"e\n", std::nullopt},
    };
    for (const auto &c : cases) {
        // The callback accepts every record, so a failure here comes from the text and not from an
        // early stop.
        const auto st = csv_for_each_record(c.text, [](const CsvRecord &) { return true; });
        if (c.open_on) {
            ASSERT_FALSE(st.ok()) << c.what;
            EXPECT_EQ(st.error().text, csv_open_quote_text(*c.open_on)) << c.what;
        } else {
            EXPECT_TRUE(st.ok()) << c.what;
        }
    }
}

TEST(CsvHeaders, AHeaderNamesTheTablesColumnsInOrder) {
    // The expected columns are split from the same header constants that the import tests put at
    // the top of their files.
    const auto memories = csv_split_line(kMemoriesCsvHeader);
    const auto stations = csv_split_line(kEibiCsvHeader);
    const struct {
        const char *text;
        const std::vector<std::string> *columns;
        // The number of leading columns that must be there. Those after it may be left out from
        // the end, but not skipped: "mode;filter" fails because filter stands where is_data
        // belongs. Extra columns after the full list are accepted, as are a byte order mark,
        // spaces around names and other letter case.
        size_t required;
        bool matches;
    } cases[] = {
        {"category;name;frequency;mode;is_data;filter;preamp", &memories, 4, true},
        {"category;name;frequency;mode", &memories, 4, true}, // the optional columns left out
        {"\xEF\xBB\xBF category ; Name;FREQUENCY;mode\r\n", &memories, 4, true},
        {"category;name;frequency;mode;is_data;filter;preamp;notes", &memories, 4, true},
        {"category;name;frequency", &memories, 4, false},
        {"category;name;mode;frequency", &memories, 4, false},
        {"category;name;frequency;mode;filter", &memories, 4, false},
        {"key;value", &memories, 4, false},
        {"", &memories, 4, false},
        {"\"category;name\";frequency;mode", &memories, 4, false},
        {"frequency;station;time;language;target", &stations, 5, true},
        {"frequency;station;time;language", &stations, 5, false},
        {"category;name;frequency;mode;is_data", &stations, 5, false},
    };
    // The quoted "category;name" is a single field, so that header has three columns and fails,
    // although its text without the quotes would match.
    for (const auto &c : cases)
        EXPECT_EQ(csv_header_matches(csv_header(c.text), *c.columns, c.required), c.matches) << '"' << c.text << '"';
}

TEST(CsvRecords, ReadingStopsWhenAsked) {
    int seen = 0;
    // The callback returns true for a and false for b, so c is never delivered and the count stays
    // at 2.
    csv_for_each_record("h\na\nb\nc\n", [&](const CsvRecord &) { return ++seen < 2; });
    EXPECT_EQ(seen, 2);
}

TEST(CsvFiles, UnreadableFilesFailWithTheSystemsText) {
    TempCwd cwd;
    fs::create_directory("folder");
    // In UTF-8 the byte 0xE9 must be followed by continuation bytes, and q is not one, so the file
    // is refused as a whole.
    write_file("latin1.csv", "h\nFr\xe9quence;1\n");
    // An empty path gives the same text as a missing file. A folder exists, so it must be reported
    // by an error of its own and not as an empty text.
    const struct {
        std::string path;
        std::string error;
    } cases[] = {
        {"", "No such file or directory"},
        {"missing.csv", "No such file or directory"},
        {"no_folder/x.csv", "No such file or directory"},
        {"folder", "Is a directory"},
        {"latin1.csv", kNotUtf8Text},
    };
    for (const auto &c : cases) {
        auto r = read_csv_text(c.path);
        ASSERT_FALSE(r.ok()) << c.path;
        EXPECT_EQ(r.error().text, c.error) << c.path;
    }
}

// Every memories row in id order as "category|name|frequency|mode|is_data|filter|preamp".
std::vector<std::string> memory_rows() {
    // Raw SQL shows the stored values themselves. list_memories would hide some of them, for
    // instance by reading an unknown mode as AM.
    return RawDb().column("SELECT category || '|' || name || '|' || frequency || '|' || mode || '|' || is_data || "
                          "'|' || filter || '|' || preamp FROM memories ORDER BY id");
}
// The stations in the same form, as "frequency|station|time|language|target", in id order.
std::vector<std::string> eibi_rows() {
    return RawDb().column("SELECT frequency || '|' || station || '|' || time || '|' || language || '|' || target "
                          "FROM eibi ORDER BY id");
}

class Backup : public ::testing::Test {
protected:
    // The raw statements below need the tables to exist, so load_memories runs before them. The
    // DELETE then makes sure that the four rows below are the whole memories table.
    Backup() {
        load_memories();
        RawDb db;
        db.exec("DELETE FROM memories");
        // The rows hold what CSV has to quote, namely a separator, quotes and a line break, as
        // well as text beyond ASCII. Relais is inserted before Net du soir so that the order of
        // the export can be told from the order of insertion.
        db.exec("INSERT INTO memories (category, name, frequency, mode, is_data, filter, preamp) VALUES "
                "('Club; local', 'Relais \"R2\"', 145600000, 'FM', 0, 1, 0), "
                "('Club; local', 'Net du soir\nà 21 h', 3650000, 'LSB', 0, 2, 1), "
                "('📻 SWL', 'RFI', 15300000, 'AM', 0, 3, 0), "
                "('DATA', 'FT8 20 m', 14074000, 'USB', 1, 1, 2)");
        db.exec("INSERT INTO eibi (frequency, station, time, language, target) VALUES "
                "(6070000, 'Channel 292', '0000-2400', 'E', 'Eu'), "
                "(9420000, 'Voix \"libre\"; test', '1800-1900', 'F', 'AF\nW'), "
                "(15300000, 'RFI', '0600-0700', '', '')");
        // One value combines a separator, quotes and a line break, and another is empty, which
        // must come back as an empty value and not as a missing key.
        db.exec("INSERT INTO settings (key, value) VALUES ('port_name', '/dev/ttyUSB0'), ('keyer_label_0', 'CQ; "
                "\"DX\"\nline two'), ('empty', '')");
    }
    // Members are built before the constructor body runs, so the database calls there already work
    // in the temporary folder. FailedImport relies on the same order for its files.
    TempCwd cwd;
};

TEST_F(Backup, MemoriesAndStationsExportAsTheirGoldenFiles) {
    // Memories come out by category and then by name: Net du soir precedes Relais although its id
    // is higher. Fields are quoted only for a separator, a quote or a line break, so "📻 SWL" with
    // its space stays bare.
    ASSERT_TRUE(export_memories_csv("m.csv").ok());
    EXPECT_EQ(read_file("m.csv"), "category;name;frequency;mode;is_data;filter;preamp\n"
                                  "\"Club; local\";\"Net du soir\nà 21 h\";3650000;LSB;0;2;1\n"
                                  "\"Club; local\";\"Relais \"\"R2\"\"\";145600000;FM;0;1;0\n"
                                  "DATA;FT8 20 m;14074000;USB;1;1;2\n"
                                  "📻 SWL;RFI;15300000;AM;0;3;0\n");
    ASSERT_TRUE(export_eibi_csv("e.csv").ok());
    EXPECT_EQ(read_file("e.csv"), "frequency;station;time;language;target\n"
                                  "6070000;Channel 292;0000-2400;E;Eu\n"
                                  "9420000;\"Voix \"\"libre\"\"; test\";1800-1900;F;\"AF\nW\"\n"
                                  "15300000;RFI;0600-0700;;\n");
    // Re-importing the export and exporting again gives the same bytes.
    const std::string memories = read_file("m.csv"), stations = read_file("e.csv");
    // The import gives the rows new ids in file order. A second export with the same bytes shows
    // that neither the values nor the order of the output suffered.
    ASSERT_TRUE(import_memories_csv("m.csv").ok());
    ASSERT_TRUE(import_eibi_csv("e.csv").ok());
    ASSERT_TRUE(export_memories_csv("m.csv").ok());
    ASSERT_TRUE(export_eibi_csv("e.csv").ok());
    EXPECT_EQ(read_file("m.csv"), memories);
    EXPECT_EQ(read_file("e.csv"), stations);
}

TEST_F(Backup, AllThreeFormatsComeBackAsTheyWere) {
    // All three snapshots are taken before the tables are emptied and serve as the expected values
    // at the end.
    const auto memories = list_memories();
    const auto stations = eibi_rows();
    const auto settings = load_settings_map();
    ASSERT_TRUE(export_memories_csv("m.csv").ok());
    ASSERT_TRUE(export_eibi_csv("e.csv").ok());
    ASSERT_TRUE(write_settings_csv("s.csv", settings).ok());

    RawDb db;
    db.exec("DELETE FROM memories; DELETE FROM eibi; DELETE FROM settings;");
    // A row that is not in the backup must be gone afterwards, since an import replaces the table
    // and does not add to it.
    db.exec("INSERT INTO memories (category, name, frequency, mode) VALUES ('other', 'x', 1, 'CW')");
    ASSERT_TRUE(import_memories_csv("m.csv").ok());
    ASSERT_TRUE(import_eibi_csv("e.csv").ok());
    auto rows = read_settings_csv("s.csv");
    ASSERT_TRUE(rows.ok());
    // read_settings_csv hands back key and value pairs and leaves it to the caller to store them,
    // so the comparison is made on a map built from them.
    SettingsMap back(rows->begin(), rows->end());
    EXPECT_EQ(back, settings);

    auto restored = list_memories();
    ASSERT_EQ(restored.size(), memories.size());
    for (size_t i = 0; i < restored.size(); ++i) {
        EXPECT_GT(restored[i].id, memories.back().id) << "restored rows get new ids";
        // The CSV carries no ids. The old one is copied over the new one so that the comparison
        // below turns on the other fields.
        restored[i].id = memories[i].id;
    }
    EXPECT_EQ(restored, memories);
    EXPECT_EQ(eibi_rows(), stations);
}

TEST_F(Backup, MemoriesLinesAreReadByTheirRules) {
    // A line needs four fields, so the first is skipped. A frequency that is no plain whole
    // number, such as 9.5e6 or "7 100", becomes 0. Bad optional values fall back to is_data 0,
    // filter 1 and preamp 0: 256 is over the range of 0 to 255 and gives filter 1.
    // 9223372036854775808 is 2^63, one more than a signed 64-bit column holds, and there the whole
    // line is dropped instead of being stored as 0.
    write_file("m.csv", "category;name;frequency;mode\n"
                        "short;line;1\n"
                        "A;exponent and lower case;9.5e6;usb\n"
                        "A;signs;+7100000;LSB;+1;+2;+0\n"
                        "A;unreadable numbers;7 100;CW;x;256;-1\n"
                        "A;out of range values kept;7000000;RTTY;2;9;7;extra;fields\n"
                        "A;too high for the table;9223372036854775808;AM;0;1;0\n"
                        "A;highest stored;9223372036854775807;AM;-2147483648;0;255\n");
    ASSERT_TRUE(import_memories_csv("m.csv").ok());
    // The mode is stored as written, so "usb" and "RTTY" are still in the table. They are
    // interpreted when the list is read.
    EXPECT_EQ(memory_rows(), (std::vector<std::string>{
                                 "A|exponent and lower case|0|usb|0|1|0",
                                 "A|signs|7100000|LSB|1|2|0",
                                 "A|unreadable numbers|0|CW|0|1|0",
                                 "A|out of range values kept|7000000|RTTY|2|9|7",
                                 "A|highest stored|9223372036854775807|AM|-2147483648|0|255",
                             }));
    // Stored texts other than the five modes read as AM, is_data 2 as off.
    const auto list = list_memories();
    ASSERT_EQ(list.size(), 5u);
    // Rows are picked by name, so the check does not depend on the order of the list.
    for (const auto &m : list)
        if (m.name == "out of range values kept") {
            EXPECT_EQ(m.mode, Mode::Am);
            EXPECT_FALSE(m.is_data);
            // A filter of 9 passes through unchanged, unlike the mode and is_data of the same row.
            EXPECT_EQ(m.filter, 9);
        } else if (m.name == "exponent and lower case") {
            // The match is case-sensitive: "usb" is not "USB".
            EXPECT_EQ(m.mode, Mode::Am);
        }
}

TEST_F(Backup, StationLinesAreReadByTheirRules) {
    // A station needs all five fields, so the line with four is skipped. An empty frequency and
    // "6,07" are stored as 0, a leading plus is accepted and a sixth field is ignored.
    // 18446744073709551615 is 2^64 - 1, too large for the signed column, so that line is dropped.
    write_file("e.csv", "frequency;station;time;language;target\n"
                        "6070000;four;fields;only\n"
                        ";no frequency;0000-0100;E;Eu\n"
                        "6,07;comma;0000-0100;E;Eu;extra\n"
                        "18446744073709551615;too high;0000-0100;E;Eu\n"
                        "+9420000;plus;1800-1900;;\n");
    ASSERT_TRUE(import_eibi_csv("e.csv").ok());
    EXPECT_EQ(eibi_rows(), (std::vector<std::string>{"0|no frequency|0000-0100|E|Eu", "0|comma|0000-0100|E|Eu",
                                                     "9420000|plus|1800-1900||"}));
}

TEST_F(Backup, RowsTheTableRefusesAreSkipped) {
    // RAISE(ABORT) undoes the one INSERT and leaves the transaction open, so the import can go on
    // with the next row.
    RawDb().exec("CREATE TRIGGER refuse_bad BEFORE INSERT ON memories WHEN NEW.name = 'bad' BEGIN SELECT "
                 "RAISE(ABORT, 'refused'); END;");
    write_file("m.csv", "category;name;frequency;mode\nA;good;1;AM\nA;bad;2;AM\nA;also good;3;AM\n");
    // One refused row does not make the import fail as long as another one is stored.
    ASSERT_TRUE(import_memories_csv("m.csv").ok());
    EXPECT_EQ(memory_rows(), (std::vector<std::string>{"A|good|1|AM|0|1|0", "A|also good|3|AM|0|1|0"}));
}

// An import that breaks off leaves both tables exactly as they were.
class FailedImport : public Backup {
protected:
    // Both files are valid and would replace the tables, so a failure comes from the fault that a
    // test adds. The base constructor has filled the tables by now, and the snapshots record that
    // state.
    FailedImport() {
        write_file("m.csv", std::string(kMemoriesCsvHeader) + "\nNEW;one;1;AM\nNEW;two;2;AM\n");
        write_file("e.csv", std::string(kEibiCsvHeader) + "\n1;NEW;t;l;g\n2;NEW;t;l;g\n");
        memories_before = memory_rows();
        stations_before = eibi_rows();
    }
    // Looks at both tables whichever import ran, so a write to the wrong one shows up as well.
    void expect_unchanged(const char *what) {
        EXPECT_EQ(memory_rows(), memories_before) << what;
        EXPECT_EQ(eibi_rows(), stations_before) << what;
    }
    std::vector<std::string> memories_before, stations_before;
};

TEST_F(FailedImport, AnotherWriterHoldingTheLock) {
    RawDb writer;
    // BEGIN IMMEDIATE takes the write lock at once, and it is held until the ROLLBACK below.
    // SQLite allows one writer at a time, so neither import can start to write.
    writer.exec("BEGIN IMMEDIATE; INSERT INTO settings (key, value) VALUES ('held', '1');");
    for (auto import : {import_memories_csv, import_eibi_csv}) {
        const auto st = import(import == import_memories_csv ? "m.csv" : "e.csv");
        ASSERT_FALSE(st.ok());
        EXPECT_EQ(st.error().text, "database is locked");
    }
    // The lock is released before the tables are read back, so the check does not depend on what a
    // reader may do beside a writer.
    writer.exec("ROLLBACK");
    expect_unchanged("locked");
}

TEST_F(FailedImport, AFailingDelete) {
    // The import has to clear the table before it fills it. A refused DELETE fails the whole
    // import and passes on the trigger's own text, whereas a refused INSERT costs just its row.
    RawDb().exec("CREATE TRIGGER keep_m BEFORE DELETE ON memories BEGIN SELECT RAISE(ABORT, 'kept'); END;"
                 "CREATE TRIGGER keep_e BEFORE DELETE ON eibi BEGIN SELECT RAISE(ABORT, 'kept'); END;");
    const auto m = import_memories_csv("m.csv");
    const auto e = import_eibi_csv("e.csv");
    ASSERT_FALSE(m.ok());
    ASSERT_FALSE(e.ok());
    EXPECT_EQ(m.error().text, "kept");
    expect_unchanged("delete refused");
}

TEST_F(FailedImport, ADiskThatFillsUpMidway) {
    // Many rows on a connection whose file may hardly grow: an insert part way
    // through fails with "database or disk is full".
    std::string many;
    // A line is about 60 bytes, so the text comes to more than a megabyte. The eight extra pages
    // allowed below hold at most 512 KiB even at SQLite's largest page size, so the inserts must
    // run out of room.
    for (int i = 0; i < 20000; ++i)
        many +=
            "CAT;memory number " + std::to_string(i) + " with a long name to fill pages;" + std::to_string(i) + ";AM\n";
    for (auto restore : {restore_memories, restore_eibi}) {
        // max_page_count belongs to one connection, so the test calls the restore functions, which
        // take a connection, and not the imports, which take just a path.
        auto db = open_database();
        ASSERT_TRUE(db.ok());
        RawDb probe;
        // The limit is set relative to the present size. A limit below that size would not take
        // effect, as SQLite raises it to the current page count.
        const int64_t pages = probe.scalar("PRAGMA page_count");
        ASSERT_TRUE(db->exec(("PRAGMA max_page_count = " + std::to_string(pages + 8)).c_str()).ok());
        std::string text = many;
        // Turns the memory lines into station lines by replacing the mode with three fields. "CAT"
        // then stands in the frequency column and is stored as 0, and the sixth field is ignored,
        // so the lines are still valid rows.
        if (restore == restore_eibi)
            for (size_t p = 0; (p = text.find(";AM\n", p)) != std::string::npos; p += 4)
                text.replace(p, 4, ";x;y;z\n");
        text.insert(0, std::string(restore == restore_eibi ? kEibiCsvHeader : kMemoriesCsvHeader) + "\n");
        // A full disk must fail the whole restore. If it were skipped like a row that a trigger
        // refuses, the old table would be replaced by the part that fitted.
        const auto st = restore(db.value(), text);
        ASSERT_FALSE(st.ok());
        EXPECT_EQ(st.error().text, "database or disk is full");
        // Autocommit is on when no transaction is open. SQLite may or may not roll back by itself
        // on a full disk, so the restore has to leave the connection closed off in both cases.
        EXPECT_TRUE(sqlite3_get_autocommit(db->handle())) << "the transaction is closed";
    }
    expect_unchanged("full");
}

TEST_F(FailedImport, UnreadableFiles) {
    // 0xE9 before q is a broken sequence, and the 0xFF in the next file occurs nowhere in UTF-8.
    // Each stands in a data row under a correct header, so the header check cannot be what refuses
    // the file.
    write_file("m.csv", std::string(kMemoriesCsvHeader) + "\nFr\xe9quence;x;1;AM\n");
    write_file("e.csv", std::string(kEibiCsvHeader) + "\n1;\xff;t;l;g\n");
    EXPECT_FALSE(import_memories_csv("m.csv").ok());
    EXPECT_FALSE(import_eibi_csv("e.csv").ok());
    EXPECT_FALSE(import_memories_csv("").ok());
    EXPECT_FALSE(import_eibi_csv("missing/e.csv").ok());
    expect_unchanged("unreadable");
}

// Files that are not this table's backup, or hold no row it can take: the
// import fails and both tables stay as they were.
TEST_F(FailedImport, FilesThatAreNotThatTablesBackupOrHoldNoRow) {
    const std::string memories_header = std::string(kMemoriesCsvHeader) + "\n";
    const std::string stations_header = std::string(kEibiCsvHeader) + "\n";
    const auto memories = import_memories_csv;
    const auto stations = import_eibi_csv;
    // Two errors are told apart: a header that is not this table's, and a right header with no row
    // to store. Many of the data lines would pass on their number of fields:
    // "keyer_label_0;a;b;c;d" has five, enough for a memory or a station, so the header alone
    // keeps a settings backup out.
    const struct {
        const char *what;
        plat::Status (*import)(const std::string &);
        std::string text;
        const char *error;
    } cases[] = {
        {"the settings backup as memories", memories, "key;value\nport_name;COM3\nkeyer_label_0;a;b;c;d\n",
         kNotMemoriesCsvText},
        {"the settings backup as stations", stations, "key;value\nport_name;COM3\nkeyer_label_0;a;b;c;d\n",
         kNotEibiCsvText},
        {"the memories backup as stations", stations, memories_header + "A;B;7100000;AM;0;1;0\n", kNotEibiCsvText},
        {"the stations backup as memories", memories, stations_header + "6070000;Channel;0000-2400;E;Eu\n",
         kNotMemoriesCsvText},
        {"memories without their header", memories, "A;B;7100000;AM\nC;D;3650000;LSB\n", kNotMemoriesCsvText},
        // A header cut short names fewer columns than a row needs, however
        // whole the rows below it are.
        {"a memories header cut short", memories, "category;name;frequency\nA;B;7100000;AM;0;1;0\n",
         kNotMemoriesCsvText},
        {"a stations header cut short", stations, "frequency;station;time;language\n6070000;Channel;0000-2400;E;Eu\n",
         kNotEibiCsvText},
        {"CR-only line ends make one line", memories, "category;name;frequency;mode\rA;B;1;AM\r", kNotMemoriesCsvText},
        {"stations with CR-only line ends", stations, "frequency;station;time;language;target\r1;A;t;l;g\r",
         kNotEibiCsvText},
        {"an empty file", memories, "", kNotMemoriesCsvText},
        {"an HTML page", stations, "<!DOCTYPE html>\n<html><body>404; not found; sorry; x; y</body></html>\n",
         kNotEibiCsvText},
        {"the memories header alone", memories, memories_header, kNoMemoryRowText},
        {"the stations header alone", stations, stations_header, kNoStationRowText},
        {"only lines too short", memories, memories_header + "A;B;1\n\n", kNoMemoryRowText},
        {"only frequencies the table cannot hold", stations, stations_header + "18446744073709551615;A;t;l;g\n",
         kNoStationRowText},
    };
    for (const auto &c : cases) {
        // The same file is written over for each case. As every import here must fail, the tables
        // still hold the fixture's rows when the next case starts.
        write_file("x.csv", c.text);
        const auto st = c.import("x.csv");
        ASSERT_FALSE(st.ok()) << c.what;
        EXPECT_EQ(st.error().text, c.error) << c.what;
        expect_unchanged(c.what);
    }
    // Rows that the table itself refuses, every one of them.
    RawDb().exec("CREATE TRIGGER refuse_all BEFORE INSERT ON memories BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    // The line is valid but the table takes none, so the import fails with the text for a file
    // without rows. The old rows must survive even though they have to be cleared before the first
    // INSERT is tried.
    write_file("x.csv", memories_header + "A;B;7100000;AM\n");
    const auto st = import_memories_csv("x.csv");
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().text, kNoMemoryRowText);
    expect_unchanged("every row refused");
}

// A quoted field still open at the end of the file swallows every line after
// its quote: the file is malformed and nothing of it is taken.
TEST_F(FailedImport, AQuoteThatNeverClosesImportsNothing) {
    write_file("m.csv", std::string(kMemoriesCsvHeader) + "\nNEW;one;1;AM\nNEW;\"two;2;AM\nNEW;three;3;AM\n");
    write_file("e.csv", std::string(kEibiCsvHeader) + "\n1;NEW;t;l;g\n2;\"NEW;t;l;g\n3;NEW;t;l;g\n");
    write_file("s.csv", "key;value\nport_name;\"COM3\nbaud_rate;9600\n");
    const auto m = import_memories_csv("m.csv");
    const auto e = import_eibi_csv("e.csv");
    const auto s = read_settings_csv("s.csv");
    ASSERT_FALSE(m.ok());
    ASSERT_FALSE(e.ok());
    ASSERT_FALSE(s.ok());
    // The message is spelled out here and not built with csv_open_quote_text, so a change of its
    // wording or of the line count shows.
    const std::string on_line_3 = "le guillemet ouvert à la ligne 3 n'est jamais refermé : le fichier est mal formé, "
                                  "rien n'est importé";
    EXPECT_EQ(m.error().text, on_line_3);
    EXPECT_EQ(e.error().text, on_line_3);
    EXPECT_EQ(s.error().text, "le guillemet ouvert à la ligne 2 n'est jamais refermé : le fichier est mal formé, rien "
                              "n'est importé");
    expect_unchanged("open quote");
}

// Runs body in a mount namespace of its own in which folder is read-only;
// false when this system does not let the test make one.
bool with_read_only_folder(const fs::path &folder, const std::function<void()> &body) {
    // Set once every mount call has succeeded, right before body runs. False therefore also means
    // that body did not run.
    bool made = false;
    // unshare changes the calling thread alone, so a helper thread keeps the rest of the test
    // process in its usual namespace.
    std::thread t([&] {
        // The namespace belongs to this thread alone and ends with it.
        if (::unshare(CLONE_NEWNS) != 0) return;
        // Mounts can be shared between namespaces. Making the whole tree private keeps the mounts
        // below from spreading to the rest of the system.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return;
        const std::string f = fs::absolute(folder).string();
        // Read-only is a property of a mount, not of a plain folder, so the folder is first bound
        // onto itself to become a mount point.
        if (::mount(f.c_str(), f.c_str(), nullptr, MS_BIND, nullptr) != 0) return;
        // Linux ignores the read-only flag when a bind mount is first made, so it takes this
        // second call to apply it.
        if (::mount(nullptr, f.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) return;
        made = true;
        body();
    });
    // The thread uses made, folder and body by reference, so it must end before this function
    // returns.
    t.join();
    return made;
}

TEST_F(Backup, AnExportToAReadOnlyFileSystemLeavesTheOldFile) {
    fs::create_directory("backup");
    // All three files get the same text, whatever their table, since the test compares just the
    // bytes left on disk.
    const std::string old = "category;name;frequency;mode;is_data;filter;preamp\nOLD;kept;1;AM;0;1;0\n";
    for (const char *name : {"backup/s.csv", "backup/m.csv", "backup/e.csv"})
        write_file(name, old);
    // The results are collected on the helper thread and checked afterwards on the test's own
    // thread, where a failed ASSERT ends the test.
    std::vector<plat::Status> results;
    const bool made = with_read_only_folder("backup", [&] {
        results.push_back(write_settings_csv("backup/s.csv", load_settings_map()));
        results.push_back(export_memories_csv("backup/m.csv"));
        results.push_back(export_eibi_csv("backup/e.csv"));
    });
    // Making a mount namespace usually takes privileges that a test run may lack. The exports have
    // not run then, so there is nothing to check.
    if (!made) GTEST_SKIP() << "no mount namespace here";
    ASSERT_EQ(results.size(), 3u);
    for (const auto &st : results) {
        ASSERT_FALSE(st.ok());
        EXPECT_EQ(st.error().text, "Read-only file system");
    }
    for (const char *name : {"backup/s.csv", "backup/m.csv", "backup/e.csv"})
        EXPECT_EQ(read_file(name), old) << name;
    // Three entries are the three old files, with no temporary file beside them.
    EXPECT_EQ(std::distance(fs::directory_iterator("backup"), fs::directory_iterator()), 3);
}

TEST_F(Backup, AnExportThatCannotReadItsTableLeavesTheOldFile) {
    // Each case drops its own table in the same database, so the tables dropped earlier do not
    // affect the later cases.
    const struct {
        const char *what;
        const char *sql;
        std::function<plat::Status()> run;
    } cases[] = {
        {"memories", "DROP TABLE memories", [] { return export_memories_csv("old.csv"); }},
        {"eibi", "DROP TABLE eibi", [] { return export_eibi_csv("old.csv"); }},
        {"settings", "DROP TABLE settings",
         [] {
             // The read can report an error, which is passed on before any file is opened. An
             // unreadable table treated as an empty map would replace the old backup with one that
             // holds no settings.
             auto map = read_settings_map();
             return map.ok() ? write_settings_csv("old.csv", map.value()) : plat::Status(map.error());
         }},
    };
    for (const auto &c : cases) {
        write_file("old.csv", "the old backup\n");
        RawDb().exec(c.sql);
        const auto st = c.run();
        ASSERT_FALSE(st.ok()) << c.what;
        // SQLite's message also names the table, so the check looks for the fixed part of it.
        EXPECT_NE(st.error().text.find("no such table"), std::string::npos) << st.error().text;
        EXPECT_EQ(read_file("old.csv"), "the old backup\n") << c.what;
    }
}

TEST_F(Backup, AnExportWhoseReadBreaksOffPartWayLeavesTheOldFile) {
    // The table's third row fails to compute once two rows have come back.
    RawDb().exec("ALTER TABLE eibi RENAME TO eibi_rows;"
                 "CREATE VIEW eibi AS SELECT frequency, CASE WHEN station = 'RFI' THEN json(station) ELSE station END "
                 "AS station, time, language, target FROM eibi_rows ORDER BY id;");
    // Two rows have already been read when the error comes. An export that wrote straight into
    // e.csv would by then have destroyed the old backup.
    write_file("e.csv", "the old backup\n");
    const auto st = export_eibi_csv("e.csv");
    ASSERT_FALSE(st.ok());
    // json() raises this error because RFI is not valid JSON. The CASE calls it for that station
    // alone, so the other rows read normally.
    EXPECT_NE(st.error().text.find("malformed JSON"), std::string::npos) << st.error().text;
    EXPECT_EQ(read_file("e.csv"), "the old backup\n");
    std::vector<std::string> others;
    // The database and files whose names begin with its name, such as SQLite's journal, may be
    // there and are left out of the list.
    for (const auto &e : fs::directory_iterator("."))
        if (!e.path().filename().string().starts_with(kDatabaseFile)) others.push_back(e.path().filename().string());
    EXPECT_EQ(others, std::vector<std::string>{"e.csv"}) << "no temporary file is left";
}

TEST_F(Backup, AStationRowThatCannotBeReadIsLeftOut) {
    RawDb db;
    db.exec("DELETE FROM eibi");
    // Four kinds of row: a negative frequency, a fractional one, a good row, and a station stored
    // as a blob. The three odd ones are left out and the export still succeeds, unlike a read that
    // breaks off.
    db.exec("INSERT INTO eibi (frequency, station, time, language, target) VALUES (-5, 'negative', 't', 'l', 'g'), "
            "(1.5, 'real', 't', 'l', 'g'), (7000000, 'kept', 't', 'l', 'g'), (7100000, x'00ff', 't', 'l', 'g')");
    ASSERT_TRUE(export_eibi_csv("e.csv").ok());
    EXPECT_EQ(read_file("e.csv"), "frequency;station;time;language;target\n7000000;kept;t;l;g\n");
}

TEST(FileReplacement, AFailedReplacementLeavesNoTemporaryFile) {
    TempCwd cwd;
    fs::create_directory("target");
    write_file("target/inside", "x");
    {
        // begin succeeds although the target is a folder, so the conflict shows when commit tries
        // to put the new file in its place.
        auto out = FileReplacement::begin("target");
        ASSERT_TRUE(out.ok());
        out->write("new");
        const auto st = out->commit();
        ASSERT_FALSE(st.ok()) << "a folder is not replaced by a file";
        EXPECT_EQ(st.error().text, "Is a directory");
    }
    {
        // The block ends without a commit, so the destructor must discard what was written. It has
        // to run before the folder is listed below.
        auto abandoned = FileReplacement::begin("kept.txt");
        ASSERT_TRUE(abandoned.ok());
        abandoned->write("never committed");
    }
    EXPECT_FALSE(fs::exists("kept.txt"));
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator("."))
        names.push_back(e.path().filename().string());
    // The folder from the start is the single entry left, so neither the failed commit nor the
    // abandoned file left a temporary one behind.
    EXPECT_EQ(names, std::vector<std::string>{"target"});

    // A fixed mask makes the expected mode certain: 0666 without the bits of 022 is 0644.
    // Temporary files are often created as 0600, and a finished file must not keep that mode. The
    // mask applies to the whole process, so it is put back afterwards.
    const mode_t old_mask = ::umask(022);
    auto out = FileReplacement::begin("new.txt");
    ASSERT_TRUE(out.ok());
    // 200,000 bytes exceed a usual stream buffer, so the comparison below also covers content that
    // does not go out in one small block.
    out->write(std::string(200000, 'a'));
    ASSERT_TRUE(out->commit().ok());
    ::umask(old_mask);
    EXPECT_EQ(read_file("new.txt"), std::string(200000, 'a'));
    EXPECT_EQ(fs::status("new.txt").permissions(), fs::perms(0644));
}

} // namespace
} // namespace orvalis
