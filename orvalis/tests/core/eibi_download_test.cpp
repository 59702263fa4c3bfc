/*
 * Drives the EiBi schedule import from HTTP reply to database rows, using loopback servers that
 * return fixed replies. Most tests call run(), which collects the status texts in order, then read
 * the eibi table back; the storage tests pass text straight to eibi_import_body, and one test goes
 * through the background thread and its channel. The fixture seeds the table with one 'Old' row,
 * so a replaced table can be told from an untouched one. The tables have to be created by
 * load_memories before any raw SQL runs.
 */
#include "database/eibi_download.hpp"
#include "database/memories_db.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

namespace orvalis {
namespace {

using test::LoopbackHttp;
using test::RawDb;
using test::TempCwd;

// The two literals join into one line without a line ending, so each test adds its own, \r\n or
// \n.
constexpr const char *kHeader = "kHz:75;Time(UTC):93;Days:59;ITU:49;Station:201;Lng:49;Target:62;Remarks:135;P:35;"
                                "Start:60;Stop:60;";

class EibiDownload : public ::testing::Test {
protected:
    void SetUp() override {
        // This has to come first: the insert below needs the eibi table to exist.
        load_memories();
        RawDb db;
        // A successful import removes this row and a failed one must leave it, which is what
        // stations() is used to check.
        db.exec("INSERT INTO eibi (frequency, station, time, language, target) VALUES (1000, 'Old', 't', 'l', 'g')");
    }
    // The texts are returned as soon as the call ends, so the download here runs to completion on
    // the calling thread.
    std::vector<std::string> run(const std::string &url, HttpLimits limits = eibi_http_limits()) {
        std::vector<std::string> texts;
        run_eibi_download(url, limits, [&](std::string t) { texts.push_back(std::move(t)); });
        return texts;
    }
    // Opens its own connection for each call, so it sees only what an import has committed.
    std::vector<std::string> stations() { return RawDb().column("SELECT station FROM eibi ORDER BY id"); }
    TempCwd cwd_;
};

TEST_F(EibiDownload, ImportsTheScheduleLinesByTheirRules) {
    // Frequency, time, station, language and target come from fields 1, 2, 5, 6 and 7; the x and y
    // in fields 3 and 4 are dropped, as is anything after the seventh. Fields are trimmed, and kHz
    // become whole Hz: 7325.5 gives 7325500.
    const std::string body = std::string(kHeader) + "\r\n" +
                             "6070;0000-2400;;;Channel 292;E;D\r\n" // the plain case
                             "  7325.5 ; 1200-1300 ;x;y; Radio A ; F ; EU \r\n"
                             "14070.001;0000-0100;;;Rounded;E;D;extra;fields\n"
                             "9999;0000-0100;;;Six fields;E\n" // too few fields
                             "abc;0000-0100;;;Not a number;E;D\n"
                             "\t \n"
                             "\n"
                             "-5;0000-0100;;;Negative;E;D\n"
                             "5000;0000-0100;;;Caf\xE9 \xC0;E;D"; // Latin-1 bytes, no final line feed
    LoopbackHttp server([&](const std::string &req) {
        EXPECT_NE(req.find("GET /dx/sked-a26.csv HTTP/1.1"), std::string::npos);
        return LoopbackHttp::ok(body);
    });
    const auto texts = run(server.url());
    // Five of the eight non-blank lines count: a negative frequency is stored as 0, while text
    // that is no number drops its line.
    EXPECT_EQ(texts, (std::vector<std::string>{kEibiStarting, kEibiImporting, "Succès ! 5 stations enregistrées."}));

    RawDb db;
    // In SQL a NULL operand makes the whole || chain NULL, so a match also shows that no column
    // was left unset. Each byte that is not valid UTF-8 becomes U+FFFD, the bytes EF BF BD.
    EXPECT_EQ(db.column("SELECT frequency || '|' || station || '|' || time || '|' || language || '|' || target FROM "
                        "eibi ORDER BY id"),
              (std::vector<std::string>{"6070000|Channel 292|0000-2400|E|D", "7325500|Radio A|1200-1300|F|EU",
                                        "14070001|Rounded|0000-0100|E|D", "0|Negative|0000-0100|E|D",
                                        "5000000|Caf\xEF\xBF\xBD \xEF\xBF\xBD|0000-0100|E|D"}));
}

// A reply that is not a schedule, or holds no line of one, is no new
// schedule: the old stations stay and the last text is an error.
TEST_F(EibiDownload, ARepliedPageWithoutStationsChangesNothing) {
    // Here a body that opens with the header but has no usable line gives kEibiNoStations, and one
    // that opens with something else gives kEibiNotSchedule. The HTML page holds a line with seven
    // good fields, which must not be enough to import it.
    const struct {
        const char *what;
        std::string body;
        const char *text;
    } cases[] = {
        {"the header alone", std::string(kHeader) + "\n", kEibiNoStations},
        {"only unusable lines", std::string(kHeader) + "\n6070;0000-2400;;;Six fields;E\nabc;t;;;A;E;D\n",
         kEibiNoStations},
        {"an HTML page",
         "<!DOCTYPE html>\n<html><head><title>Maintenance</title></head>\n"
         "<body><p>6070;0000-2400;;;back soon;E;D</p>\n6070;0000-2400;;;in the page;E;D\n</body></html>\n",
         kEibiNotSchedule},
        {"a plain text notice", "\r\nService temporarily unavailable\r\n", kEibiNotSchedule},
        {"an empty body", "", kEibiNotSchedule},
    };
    for (const auto &c : cases) {
        // Every case is served as text/html, yet the verdicts differ, so it is the body that
        // decides and not the declared type.
        LoopbackHttp server([&](const std::string &) { return LoopbackHttp::ok(c.body, "text/html"); });
        EXPECT_EQ(run(server.url()), (std::vector<std::string>{kEibiStarting, kEibiImporting, c.text})) << c.what;
        EXPECT_EQ(stations(), std::vector<std::string>{"Old"}) << c.what;
    }
    // A schedule that opens with a byte-order mark before its header is one.
    LoopbackHttp marked([](const std::string &) {
        return LoopbackHttp::ok("\xEF\xBB\xBF" + std::string(kHeader) + "\n6070;0000-2400;;;Channel 292;E;D\n");
    });
    EXPECT_EQ(run(marked.url()).back(), "Succès ! 1 stations enregistrées.");
    // 'Old' is gone: a good schedule replaces the table and does not add to it.
    EXPECT_EQ(stations(), std::vector<std::string>{"Channel 292"});
}

TEST_F(EibiDownload, NetworkFailuresLeaveTheTableAlone) {
    // Nothing listening.
    auto texts = run("http://127.0.0.1:" + std::to_string(test::closed_loopback_port()) + "/dx/sked-a26.csv");
    // Two texts mean kEibiImporting was never sent. The assertion stops the test before texts[1]
    // is read from a shorter list.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], kEibiStarting);
    EXPECT_TRUE(texts[1].starts_with("Erreur réseau : ")) << texts[1];

    // An error status is a failed request, not a schedule to import.
    LoopbackHttp missing([](const std::string &) { return LoopbackHttp::status(404, "Not Found"); });
    texts = run(missing.url());
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_TRUE(texts[1].starts_with("Erreur réseau : ")) << texts[1];
    EXPECT_NE(texts[1].find("404"), std::string::npos);

    // Only http and https are fetched.
    texts = run("file:///etc/passwd");
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_TRUE(texts[1].starts_with("Erreur réseau : ")) << texts[1];

    EXPECT_EQ(stations(), std::vector<std::string>{"Old"});
}

TEST_F(EibiDownload, StallsAndOversizeBodiesEndInTheirTexts) {
    // Tight limits make the stalled transfers below give up after about a second.
    HttpLimits quick = eibi_http_limits();
    quick.low_speed_bytes = 1000;
    quick.low_speed_seconds = 1;

    // A server that accepts and never answers: the request itself fails.
    LoopbackHttp silent([](const std::string &) { return LoopbackHttp::Reply{"", 8000}; });
    auto texts = run(silent.url(), quick);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_TRUE(texts[1].starts_with("Erreur réseau : ")) << texts[1];

    // Headers and part of the body, then nothing: the body read fails.
    LoopbackHttp stalled([](const std::string &) {
        // The one line sent is a valid station, but the announced length is never reached, so it
        // must not be imported.
        return LoopbackHttp::Reply{"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n6070;0000-2400;;;A;E;D\n", 8000};
    });
    EXPECT_EQ(run(stalled.url(), quick), (std::vector<std::string>{kEibiStarting, kEibiBodyFailed}));

    // A body above the cap, announced or not.
    quick.max_body_bytes = 1000;
    LoopbackHttp big([](const std::string &) { return LoopbackHttp::ok(std::string(5000, 'x')); });
    EXPECT_EQ(run(big.url(), quick), (std::vector<std::string>{kEibiStarting, kEibiBodyFailed}));
    LoopbackHttp chunked([](const std::string &) {
        // Without a Content-Length the end of the body is the closed connection, so the cap has to
        // be applied to the bytes as they arrive.
        return LoopbackHttp::Reply{"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + std::string(5000, 'x'), 0};
    });
    EXPECT_EQ(run(chunked.url(), quick), (std::vector<std::string>{kEibiStarting, kEibiBodyFailed}));

    EXPECT_EQ(stations(), std::vector<std::string>{"Old"});
}

TEST_F(EibiDownload, StorageFailuresRollBack) {
    RawDb db;
    // A row refused by a constraint is passed over and not counted.
    db.exec("CREATE TRIGGER skip_row BEFORE INSERT ON eibi WHEN NEW.station = 'Skip' "
            "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    // RAISE(ABORT) is reported as a constraint error and undoes only its own statement, so the
    // transaction stays open and 6090 can still follow the refused 6080.
    auto r = eibi_import_body("6070;t;;;A;E;D\n6080;t;;;Skip;E;D\n6090;t;;;B;E;D\n");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.text, "Succès ! 2 stations enregistrées.");
    EXPECT_EQ(stations(), (std::vector<std::string>{"A", "B"}));

    // An insert failing for another reason than its row abandons the import.
    db.exec("CREATE TRIGGER break_tx AFTER INSERT ON eibi WHEN NEW.station = 'Boom' BEGIN SELECT json('x'); END;");
    // json('x') fails as malformed JSON, which is no constraint error. By then the old rows were
    // deleted and C was inserted, so finding A and B again proves the rollback.
    r = eibi_import_body("7000;t;;;C;E;D\n7010;t;;;Boom;E;D\n7020;t;;;D;E;D\n");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, kEibiTransactionFailed);
    EXPECT_EQ(stations(), (std::vector<std::string>{"A", "B"}));

    // So does a DELETE that fails.
    db.exec("CREATE TRIGGER keep_rows BEFORE DELETE ON eibi BEGIN SELECT RAISE(ABORT, 'kept'); END;");
    // The trigger fires per row, and A and B are there to set it off. This is a constraint error
    // too, but passing over it would mix old and new stations.
    r = eibi_import_body("7000;t;;;C;E;D\n");
    EXPECT_EQ(r.text, kEibiTransactionFailed);
    EXPECT_EQ(stations(), (std::vector<std::string>{"A", "B"}));
}

TEST_F(EibiDownload, ThreadReportsOverItsChannelFromTheOverriddenAddress) {
    LoopbackHttp server([](const std::string &) { return LoopbackHttp::ok("6070;0000-2400;;;Channel 292;E;D\n"); });
    // Asserted, because without the override the thread would contact the default public address.
    ASSERT_EQ(setenv(kEibiUrlVariable, server.url().c_str(), 1), 0);
    EXPECT_EQ(eibi_source_url(), server.url());

    // Atomic because the repaint callback runs on the download thread.
    std::atomic<int> repaints{0};
    auto rx = start_eibi_download(plat::RepaintHandle([&] { ++repaints; }));
    std::vector<std::string> texts;
    while (auto t = rx.recv())
        texts.push_back(*t); // ends when the thread drops its sender
    // Cleared only once the channel has ended, so the variable does not change while the thread
    // may still read it.
    unsetenv(kEibiUrlVariable);
    EXPECT_EQ(eibi_source_url(), kEibiDefaultUrl);

    EXPECT_EQ(texts, (std::vector<std::string>{kEibiStarting, kEibiImporting, "Succès ! 1 stations enregistrées."}));
    // One repaint for each text.
    EXPECT_EQ(repaints.load(), 3);
    EXPECT_EQ(server.requests(), 1);
    EXPECT_EQ(eibi_stations_near(6070000).size(), 1u);
}

TEST(EibiStatus, GoneReceiverDropsTheTextWithoutRepaint) {
    auto [tx, rx] = plat::unbounded_channel<std::string>();
    // Closed before the send, so the text has no one to reach and a repaint would show nothing
    // new.
    rx.close();
    int repaints = 0;
    send_eibi_status(tx, plat::RepaintHandle([&] { ++repaints; }), "x");
    EXPECT_EQ(repaints, 0);
}

} // namespace
} // namespace orvalis
