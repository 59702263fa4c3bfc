/*
 * Checks the memories, EiBi stations, settings and the SQLite wrapper against a real memories.db,
 * and the splitting and quoting of CSV fields. Database tests first enter a temporary working
 * directory, because the file is opened by its relative name. They then prepare rows and read
 * results through a raw connection of their own, apart from the one used by the code under test.
 * What they read back is therefore what was committed to the file, not the state of a single
 * connection.
 */
#include "database/csv_fields.hpp"
#include "database/memories_db.hpp"
#include "database/sqlite_db.hpp"
#include "gui/app/settings/settings_store.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace orvalis {
namespace {

using test::RawDb;
using test::TempCwd;

TEST(MemoriesDb, FreshDirectoryGetsSchemaWalAndSortedSeed) {
    TempCwd cwd;
    const auto list = load_memories();
    ASSERT_TRUE(std::filesystem::exists("memories.db"));

    RawDb db;
    // Ordering by rowid gives the order of creation, so this fixes the sequence of the statements
    // as well as their text. SQLite adds sqlite_sequence by itself for the AUTOINCREMENT key of
    // the first table.
    const auto sql = db.column("SELECT sql FROM sqlite_master ORDER BY rowid");
    const std::vector<std::string> expected{
        "CREATE TABLE memories (id INTEGER PRIMARY KEY AUTOINCREMENT, category TEXT NOT NULL, name TEXT NOT NULL, "
        "frequency INTEGER NOT NULL, mode TEXT NOT NULL, is_data INTEGER DEFAULT 0, filter INTEGER DEFAULT 1, preamp "
        "INTEGER DEFAULT 0)",
        "CREATE TABLE sqlite_sequence(name,seq)",
        "CREATE TABLE eibi (id INTEGER PRIMARY KEY AUTOINCREMENT, frequency INTEGER NOT NULL, station TEXT NOT NULL, "
        "time TEXT NOT NULL, language TEXT NOT NULL, target TEXT NOT NULL)",
        "CREATE INDEX idx_eibi_freq ON eibi(frequency)",
        "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL)",
        "NULL", // the primary key's own index
    };
    EXPECT_EQ(sql, expected);
    // WAL mode is stored in the file, so a connection that never asked for it reports it too.
    EXPECT_EQ(db.column("PRAGMA journal_mode"), std::vector<std::string>{"wal"});
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM memories"), 23);
    // The seed rows as inserted, in their order.
    const std::string u = "🔴 URGENCE & SÉCURITÉ HF", h = "⏰ SIGNAUX HORAIRES", a = "✈️ AVIATION & VOLMET",
                      s = "📻 RADIODIFFUSION (SWL)";
    // The emoji selector is invisible in most editors, and losing it here would make the expected
    // categories differ from the stored ones by bytes nobody sees.
    EXPECT_EQ(a, "\u2708\uFE0F AVIATION & VOLMET") << "the aviation pictograph carries its emoji selector";
    const std::vector<std::string> seed{
        u + "|Détresse Marine (Fréq d'appel mondiale)|2182000|USB|0|1|1",
        u + "|ASN / GMDSS d'urgence mondiale|8414500|USB|0|1|1",
        u + "|Secours Inter-Marine National|4125000|USB|0|1|1",
        h + "|WWV Colorado USA (Standard)|10000000|AM|0|1|0",
        h + "|WWV Colorado USA (Alternatif)|5000000|AM|0|1|0",
        h + "|WWV Colorado USA (DX)|15000000|AM|0|1|0",
        h + "|CHU Canada (Heure Française HF)|7850000|AM|0|1|0",
        h + "|CHU Canada (Standard)|3330000|AM|0|1|0",
        h + "|RWM Moscou Russie|4996000|AM|0|1|0",
        h + "|RWM Moscou Russie (DX)|14996000|AM|0|1|0",
        a + "|Shannon Volmet Irlande (Météo Atlantique)|5505000|USB|0|1|0",
        a + "|Shannon Volmet (DX)|8957000|USB|0|1|0",
        a + "|RAF Militaire Volmet Royaume-Uni|5450000|USB|0|1|0",
        a + "|Gander Volmet Canada|6604000|USB|0|1|0",
        a + "|Aviation Civile Vol transatlantique|3476000|USB|0|1|0",
        s + "|Channel 292 Allemagne (Musique/DX)|6070000|AM|0|1|0",
        s + "|Radio Caroline UK (Bateau Pirate)|3985000|AM|0|1|0",
        s + "|Radio Taiwan International (FR)|11995000|AM|0|1|0",
        s + "|Radio Chine Internationale (Europe)|13645000|AM|0|1|0",
        s + "|RFI Afrique (Ondes courtes)|15300000|AM|0|1|0",
        s + "|Radio Slovaquie Internationale|6005000|AM|0|1|0",
        s + "|The Mighty KBC (Musique rétro/Ondes courtes)|5960000|AM|0|1|0",
        s + "|Voice of America (Grandes ondes/SW)|9900000|AM|0|1|0",
    };
    EXPECT_EQ(db.column("SELECT category || '|' || name || '|' || frequency || '|' || mode || '|' || is_data || '|' || "
                        "filter || '|' || preamp FROM memories ORDER BY id"),
              seed);

    // The returned list is sorted by category and then by frequency, unlike the table's insertion
    // order. The first entry is thus the lowest time signal, 3,330,000 Hz, and the last is the
    // highest emergency frequency, 8,414,500 Hz.
    ASSERT_EQ(list.size(), 23u);
    EXPECT_EQ(list.front().category, "⏰ SIGNAUX HORAIRES");
    EXPECT_EQ(list.front().name, "CHU Canada (Standard)");
    EXPECT_EQ(list.front().frequency, 3330000u);
    EXPECT_EQ(list.back().category, "🔴 URGENCE & SÉCURITÉ HF");
    EXPECT_EQ(list.back().frequency, 8414500u);
    EXPECT_EQ(list.back().preamp, 1);
    EXPECT_EQ(list.back().mode, Mode::Usb);
    std::vector<std::string> categories;
    // A category is noted when it differs from the one before, so a category split into two runs
    // would appear twice and fail the comparison.
    for (const auto &m : list)
        if (categories.empty() || categories.back() != m.category) categories.push_back(m.category);
    EXPECT_EQ(categories, (std::vector<std::string>{"⏰ SIGNAUX HORAIRES", "✈️ AVIATION & VOLMET",
                                                    "📻 RADIODIFFUSION (SWL)", "🔴 URGENCE & SÉCURITÉ HF"}));
    for (size_t i = 1; i < list.size(); ++i) {
        if (list[i].category == list[i - 1].category) {
            EXPECT_LT(list[i - 1].frequency, list[i].frequency);
        }
    }

    // A second load changes nothing; deleting every memory brings the seed back.
    EXPECT_EQ(load_memories(), list);
    // An empty table counts as new, even when the operator emptied it.
    db.exec("DELETE FROM memories");
    EXPECT_EQ(load_memories().size(), 23u);
}

TEST(MemoriesDb, OldTableIsMigratedAndRowsReadByTheirRules) {
    TempCwd cwd;
    {
        RawDb db;
        // An older file: no is_data, filter or preamp, and no NOT NULL on frequency.
        db.exec("CREATE TABLE memories (id INTEGER PRIMARY KEY AUTOINCREMENT, category TEXT NOT NULL, name TEXT NOT "
                "NULL, frequency INTEGER, mode TEXT NOT NULL);"
                "INSERT INTO memories (category, name, frequency, mode) VALUES ('A', 'old', 7000000, 'LSB');");
    }
    // Loading adds the missing columns, and the old row takes their defaults: is_data 0, filter 1,
    // preamp 0.
    auto list = load_memories();
    RawDb db;
    for (const char *col : {"is_data", "filter", "preamp"}) {
        Db conn = std::move(open_database().value());
        EXPECT_TRUE(memories_has_column(conn, col)) << col;
    }
    ASSERT_EQ(list.size(), 1u) << "a non-empty table is not seeded";
    EXPECT_EQ(list[0], (MemoryEntry{1, "A", "old", 7000000, Mode::Lsb, false, 1, 0}));

    db.exec("INSERT INTO memories (category, name, frequency, mode, is_data, filter, preamp) VALUES "
            "('B', 'rtty', 1, 'RTTY', 2, 300, -1), ('B', 'lower', 2, 'usb', 1, 3, 2), ('B', 'neg', -5, 'USB', 0, 1, 0),"
            "('B', 'null', NULL, 'USB', 0, 1, 0), ('B', 'text', 'x', 'USB', 0, 1, 0), ('B', 'fm', 3, 'FM', 1, 2, 'z')");
    list = list_memories();
    // Six rows went in with ids 2 to 7. Those with a negative, a null and a text frequency (ids 4,
    // 5 and 6) are left out, so the old row and three new ones remain.
    ASSERT_EQ(list.size(), 4u);
    // Values that cannot be used fall back instead of dropping the row: the unknown mode becomes
    // AM, is_data 2 reads as false, filter 300 becomes 1 and preamp -1 becomes 0.
    EXPECT_EQ(list[1], (MemoryEntry{2, "B", "rtty", 1, Mode::Am, false, 1, 0}));
    // Mode names are matched by case, so 'usb' is unknown and becomes AM, while the filter and
    // preamp are kept as stored.
    EXPECT_EQ(list[2], (MemoryEntry{3, "B", "lower", 2, Mode::Am, true, 3, 2}));
    // A preamp stored as text reads as 0. The id 7 shows that the skipped rows kept their ids.
    EXPECT_EQ(list[3], (MemoryEntry{7, "B", "fm", 3, Mode::Fm, true, 2, 0}));
    EXPECT_FALSE(memories_has_column(*open_database(), "Filter")) << "the column test is case-sensitive";
}

TEST(MemoriesDb, CountThatFailsDoesNotSeed) {
    TempCwd cwd;
    {
        RawDb db;
        // memories is a view whose count fails while it runs; inserts land in mem_real.
        db.exec("CREATE TABLE mem_real (id INTEGER PRIMARY KEY, category TEXT, name TEXT, frequency INTEGER, mode "
                "TEXT, is_data INTEGER, filter INTEGER, preamp INTEGER);"
                "INSERT INTO mem_real VALUES (1, 'not json', 'x', 1, 'AM', 0, 1, 0);"
                "CREATE VIEW memories AS SELECT * FROM mem_real WHERE json(category) IS NOT NULL;"
                "CREATE TRIGGER mem_ins INSTEAD OF INSERT ON memories BEGIN INSERT INTO mem_real (category, name, "
                "frequency, mode, is_data, filter, preamp) VALUES (NEW.category, NEW.name, NEW.frequency, NEW.mode, "
                "NEW.is_data, NEW.filter, NEW.preamp); END;");
    }
    // A count that fails must not be taken for a count of zero. If it were, the seed would pass
    // through the trigger into mem_real.
    EXPECT_TRUE(load_memories().empty());
    RawDb db;
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM mem_real"), 1);
}

TEST(MemoriesDb, SeedIsAllOrNothing) {
    TempCwd cwd;
    // The first load creates the table that the trigger below is attached to.
    load_memories();
    {
        RawDb db;
        // The trigger refuses the ninth seed row, so eight inserts have already succeeded when the
        // seeding breaks off. The name is compared whole, so the "(DX)" row is not the one that
        // trips it.
        db.exec("DELETE FROM memories;"
                "CREATE TRIGGER no_rwm BEFORE INSERT ON memories WHEN NEW.name = 'RWM Moscou Russie' "
                "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    }
    EXPECT_TRUE(load_memories().empty());
    RawDb db;
    // The eight earlier rows are gone as well. Had they stayed, the table would no longer be empty
    // and later loads would never complete the seed.
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM memories"), 0);
    db.exec("DROP TRIGGER no_rwm");
    EXPECT_EQ(load_memories().size(), 23u);
}

// Gives each test a fresh database with 69 EiBi rows: 60 evenly spaced stations and 9 chosen for
// the edges of the searches.
class EibiQueries : public ::testing::Test {
protected:
    void SetUp() override {
        // Called for its side effect: it creates the file and the eibi table that the inserts
        // need.
        load_memories();
        RawDb db;
        // One transaction around all the inserts spares a commit for each row.
        db.exec("BEGIN");
        // 60 stations 6,050,000 .. 6,109,000 Hz, 1 kHz apart.
        for (int i = 0; i < 60; ++i)
            db.exec("INSERT INTO eibi (frequency, station, time, language, target) VALUES (" +
                    std::to_string(6050000 + i * 1000) + ", 'Station " + std::to_string(i) +
                    "', '0000-2400', 'E', 'D')");
        // 3000 and 3001, like 16070 and 16071, lie just inside and just outside a window's upper
        // end. The row at 7,200,000 is within 100 kHz of 7,150,000, so when it is missing there,
        // its blob time is the cause.
        db.exec("INSERT INTO eibi (frequency, station, time, language, target) VALUES "
                "(0, 'Zero', 't', 'l', 'g'), (3000, 'Low', 't', 'l', 'g'), (3001, 'Above', 't', 'l', 'g'),"
                "(16070, 'Edge', 't', 'l', 'g'), (16071, 'Past', 't', 'l', 'g'),"
                "(7000000, 'Channel 292', '0000-2400', 'E', 'D'), (7100000, 'O''Brien_Radio', 't', 'l', 'g'),"
                "(7200000, 'bad', x'35', 'l', 'g'), (-1, 'negative', 't', 'l', 'g')");
        db.exec("COMMIT");
    }
    // Keeps the order of the result, so comparing these lists checks the sorting too.
    static std::vector<uint64_t> freqs(const std::vector<EibiStation> &v) {
        std::vector<uint64_t> f;
        for (const auto &s : v)
            f.push_back(s.frequency);
        return f;
    }
    // A member and not a local of SetUp, so that the temporary directory lasts through the test
    // body.
    TempCwd cwd_;
};

TEST_F(EibiQueries, FrequencyWindows) {
    const auto near = eibi_stations_near(1000);
    // The window reaches 2,000 Hz to each side: 1000 + 2000 takes in 3000 but not 3001. Below, it
    // stops at 0 instead of wrapping round.
    EXPECT_EQ(freqs(near), (std::vector<uint64_t>{0, 3000}));
    EXPECT_EQ(near[0], (EibiStation{0, "Zero", "t", "l", "g"}));

    // Typed kHz: 6070 is 6,060,000..6,080,000 Hz.
    const auto typed = eibi_lookup("6070", 0);
    // 10 kHz to each side with both ends included, at one station per kHz, gives 10 + 1 + 10 = 21.
    ASSERT_EQ(typed.size(), 21u);
    EXPECT_EQ(typed.front().frequency, 6060000u);
    EXPECT_EQ(typed.back().frequency, 6080000u);
    // 6.07 kHz is 6,070 Hz: the window runs from 0 to 16,070 Hz.
    EXPECT_EQ(freqs(eibi_lookup("6.07", 0)), (std::vector<uint64_t>{0, 3000, 3001, 16070}));

    // Blank text: within 100 kHz of the tuned frequency, at most 50, by frequency.
    const auto blank = eibi_lookup("  \t", 6080000);
    ASSERT_EQ(blank.size(), 50u);
    EXPECT_EQ(blank.front().frequency, 6050000u);
    // The window, 5,980,000 to 6,180,000 Hz, holds all 60 stations. The limit keeps the 50 lowest,
    // not the 50 nearest to the tuned frequency, so the last is 6,050,000 + 49 × 1000.
    EXPECT_EQ(blank.back().frequency, 6099000u);
    // Windows saturate at both ends; unreadable rows (a blob time, frequency -1) are skipped.
    EXPECT_EQ(freqs(eibi_lookup("", 7150000)), (std::vector<uint64_t>{7100000}));
    // Adding the window's width to the largest value would wrap round to a small number, and the
    // stations near 0 might then match.
    EXPECT_TRUE(eibi_stations_near(UINT64_MAX).empty());
}

TEST_F(EibiQueries, NameSearchBindsTheTextAsAPattern) {
    // The case of the letters does not matter, and a part of the name is enough.
    EXPECT_EQ(freqs(eibi_lookup("cHaNnEl 2", 0)), (std::vector<uint64_t>{7000000}));
    // A leading blank makes 6070 a name fragment, which no station holds.
    EXPECT_TRUE(eibi_lookup(" 6070", 0).empty());
    // Quotes and SQL in the text are only characters of the pattern.
    EXPECT_EQ(freqs(eibi_lookup("O'Brien", 0)), (std::vector<uint64_t>{7100000}));
    EXPECT_TRUE(eibi_lookup("x'; DROP TABLE eibi; --", 0).empty());
    // All 60 "Station n" rows match, so the limit of 50 applies to name searches too.
    EXPECT_EQ(eibi_lookup("station", 0).size(), 50u);
    // '_' stays a wildcard as the operator types it.
    EXPECT_EQ(freqs(eibi_lookup("Brien_R", 0)), (std::vector<uint64_t>{7100000}));
    RawDb db;
    // The 60 + 9 rows of the set-up are all still there, so the DROP TABLE typed above was never
    // run as a statement.
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM eibi"), 69);
}

TEST(SqliteDb, EmptyTextIsBoundAsTextNeverAsNull) {
    TempCwd cwd;
    auto db = open_database();
    ASSERT_TRUE(db.ok());
    auto stmt = db.value().prepare("SELECT typeof(?1), typeof(?2), ?3");
    ASSERT_TRUE(stmt.ok());
    auto &s = stmt.value();
    // A default string_view has a null data pointer, which SQLite would bind as NULL. A NOT NULL
    // column would then refuse an empty text.
    ASSERT_TRUE(s.bind(1, std::string_view{}));
    ASSERT_TRUE(s.bind(2, std::string()));
    // The length is given because the text holds a zero byte; read as a C string it would end
    // after "a".
    ASSERT_TRUE(s.bind(3, std::string_view("a\0b", 3)));
    ASSERT_EQ(s.step(), SQLITE_ROW);
    EXPECT_EQ(s.text(0), "text");
    EXPECT_EQ(s.text(1), "text");
    EXPECT_EQ(s.text(2), std::string("a\0b", 3));
}

TEST(MemoriesDb, ReadsGoOnDuringAWriteAndWritesWaitForTheLock) {
    TempCwd cwd;
    load_memories();
    RawDb writer;
    writer.exec("INSERT INTO eibi (frequency, station, time, language, target) VALUES (6070000, 'Old', 't', 'l', 'g')");
    // Another connection holds the write lock with an uncommitted change, as the EiBi import does.
    writer.exec("BEGIN IMMEDIATE; DELETE FROM eibi;");
    const auto t0 = std::chrono::steady_clock::now();
    // The writer has deleted this row but not committed, so a reader still finds it.
    EXPECT_EQ(eibi_stations_near(6070000).size(), 1u) << "the journal lets readers see the committed rows";
    EXPECT_EQ(load_memories().size(), 23u);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3)) << "reads do not wait for the lock";

    // A write that meets the lock waits for it instead of failing.
    std::thread release([&] {
        // The pause keeps the lock held long enough for the save below to run into it.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        writer.exec("ROLLBACK");
    });
    const auto st = save_settings_pairs({{"k", "v"}});
    // The thread uses `writer`, so it has to finish before that connection goes out of scope.
    release.join();
    EXPECT_TRUE(st.ok()) << st.error().text;
    EXPECT_EQ(RawDb().column("SELECT value FROM settings WHERE key = 'k'"), std::vector<std::string>{"v"});
}

// Replacing a table's rows keeps all of the new rows or none of them, and
// says whether it was the final commit that failed.
TEST(SqliteDb, ATableReplacementIsKeptWholeOrNotAtAll) {
    TempCwd cwd;
    {
        RawDb setup;
        setup.exec("CREATE TABLE parent (id INTEGER PRIMARY KEY)");
        // The deferred foreign key is checked at COMMIT and not at the insert, which lets a test
        // make the commit itself fail.
        setup.exec("CREATE TABLE rows (v TEXT, p INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED)");
        setup.exec("INSERT INTO parent VALUES (1); INSERT INTO rows VALUES ('old', 1)");
    }
    // Builds the callback that fills the table. The rows are captured by value, since the callback
    // is stored in a case and runs long after this call has returned.
    const auto insert = [](std::vector<std::pair<std::string, int64_t>> rows, bool fail_after = false) {
        return [rows, fail_after](Stmt &ins) -> plat::Status {
            for (const auto &[v, p] : rows) {
                // A statement that has been stepped must be reset before new values can be bound
                // to it.
                ins.reset();
                if (!ins.bind(1, v) || !ins.bind(2, p) || ins.step() != SQLITE_DONE) return plat::make_error("insert");
            }
            // Gives up after every row has gone in, so undoing it means removing the new rows and
            // bringing back the deleted one.
            if (fail_after) return plat::make_error("abandoned");
            return plat::Status::success();
        };
    };
    struct Case {
        const char *what;
        std::function<plat::Status(Stmt &)> insert_all;
        bool fails, at_commit;
        std::vector<std::string> kept;
    };
    const Case cases[] = {
        {"the inserts give up", insert({{"a", 1}, {"b", 1}}, true), true, false, {"old"}},
        {"the commit finds a row without its parent", insert({{"a", 1}, {"orphan", 9}}), true, true, {"old"}},
        {"every row written", insert({{"a", 1}, {"b", 1}}), false, false, {"a", "b"}},
    };
    // The order of the cases matters, as they share one table: the two failures must leave 'old'
    // for the next, and the success comes last, leaving the a and b that the lock check ends on.
    for (const Case &c : cases) {
        auto db = open_database();
        ASSERT_TRUE(db.ok());
        // SQLite sets foreign key enforcement for each connection, so every newly opened one has
        // to turn it on.
        ASSERT_TRUE(db.value().exec("PRAGMA foreign_keys = ON").ok());
        const auto failed =
            replace_table_rows(db.value(), "DELETE FROM rows", "INSERT INTO rows (v, p) VALUES (?1, ?2)", c.insert_all);
        EXPECT_EQ(failed.has_value(), c.fails) << c.what;
        EXPECT_EQ(failed && failed->at_commit, c.at_commit) << c.what;
        // A COMMIT refused over a deferred key leaves the transaction open, so a rollback must
        // follow. Autocommit is on again only once the transaction has ended.
        EXPECT_TRUE(sqlite3_get_autocommit(db.value().handle())) << c.what << ": no transaction left open";
        EXPECT_EQ(RawDb().column("SELECT v FROM rows ORDER BY v"), c.kept) << c.what;
    }

    // Another writer holds the lock past the allowance: nothing is deleted or
    // inserted, and the waiting is the allowance once.
    RawDb other;
    // IMMEDIATE takes the write lock at once, without waiting for a first change.
    other.exec("BEGIN IMMEDIATE");
    plat::ManualClock clock;
    const plat::Instant t0 = clock.now();
    // The allowance is measured on the manual clock, so the time spent waiting can be compared
    // exactly.
    LockBudget budget = test::manual_lock_budget(clock);
    auto db = open_database(budget);
    ASSERT_TRUE(db.ok());
    bool inserted = false;
    const auto failed =
        replace_table_rows(db.value(), "DELETE FROM rows", "INSERT INTO rows (v, p) VALUES (?1, ?2)", [&](Stmt &) {
            inserted = true;
            return plat::Status::success();
        });
    ASSERT_TRUE(failed.has_value());
    EXPECT_FALSE(failed->at_commit);
    EXPECT_FALSE(inserted);
    // Opening and replacing share one budget. If each step had its own, the clock could show the
    // allowance more than once.
    EXPECT_EQ(clock.now() - t0, std::chrono::milliseconds(kBusyTimeoutMs));
    other.exec("ROLLBACK");
    EXPECT_EQ(RawDb().column("SELECT v FROM rows ORDER BY v"), (std::vector<std::string>{"a", "b"}));
}

TEST(MemoriesDb, ListsAreEmptyWhenTheFileIsNoDatabase) {
    TempCwd cwd;
    // 4096 bytes without SQLite's file header: the file exists, but nothing can be read from it as
    // a database. Each call has to answer with an empty list.
    test::write_file("memories.db", std::string(4096, 'x'));
    EXPECT_TRUE(load_memories().empty());
    EXPECT_TRUE(eibi_lookup("", 0).empty());
    EXPECT_TRUE(eibi_stations_near(6070000).empty());
}

TEST(CsvFields, SplitAndQuote) {
    struct Case {
        std::string line;
        std::vector<std::string> fields;
    };
    // An empty line still has one field, and a closing separator opens a last empty one. In the
    // final case the quote opens in mid-field and covers the separator, so ab"c;d"e is the single
    // field abc;de.
    const std::vector<Case> cases{
        {"a;\"b;c\";d", {"a", "b;c", "d"}},
        {"\"say \"\"hi\"\"\";x", {"say \"hi\"", "x"}},
        {"", {""}},
        {"a;b;", {"a", "b", ""}},
        {"ab\"c;d\"e", {"abc;de"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(csv_split_line(c.line), c.fields) << c.line;

    // Quotes are added only where the content needs them; a blank does not.
    EXPECT_EQ(csv_quote_field("plain text"), "plain text");
    EXPECT_EQ(csv_quote_field("two\nlines"), "\"two\nlines\"");
    EXPECT_EQ(csv_quote_field("a \"b\""), "\"a \"\"b\"\"\"");
    // Whatever the quoting wraps or doubles, splitting must give back as one field, even with a
    // bare carriage return inside.
    for (const std::string s : {"a;b", "say \"x\"", "cr\rlf", "x"})
        EXPECT_EQ(csv_split_line(csv_quote_field(s)), std::vector<std::string>{s});
}

} // namespace
} // namespace orvalis
