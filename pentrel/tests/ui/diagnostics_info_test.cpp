// The left column of the diagnostics tab drawn headless: the transceiver
// facts with and without a link, the metadata fields, and against the
// simulated radio the firmware probe, the clock set and the clock read.
#include "radio_fixture.hpp"
#include "ui/app/actions.hpp"
#include "ui/mod/text_case.hpp"

namespace pentrel::ui {
namespace {

TEST(UpperCase, FullUnicodeMapping) {
    struct Case {
        const char *in, *out;
    };
    for (Case c : {Case{"xy1z", "XY1Z"}, Case{"straße", "STRASSE"}, Case{"élan", "ÉLAN"}, Case{"", ""},
                   Case{"f0abc/p", "F0ABC/P"}, Case{"ﬁ", "FI"}, Case{"σω жук", "ΣΩ ЖУК"}})
        EXPECT_EQ(upper_case(c.in), c.out) << c.in;
}

class Diagnostics : public ShellFixture {
protected:
    Diagnostics() { app->selected_tab = ConfigTab::Diagnostics; }
    bool enabled(std::string_view text) const {
        const ProbedItem *i = item(text);
        return i && i->enabled;
    }
};

// In the smallest window a long journal line wraps inside the list, whole,
// and the next line starts below it.
TEST_F(Diagnostics, LongJournalLinesWrapInTheSmallestWindow) {
    harness.window().set_inner({0, 0, 1024, 680});
    app->journal.clear();
    const std::string lost = "Liaison série perdue sur /dev/serial/by-id/usb-Silicon_Labs_CP2102_USB_to_UART_Bridge_"
                             "Controller_IC-7300_03001234-if00-port0 : Input/output error. Port fermé.";
    app->log(LogKind::Err, lost);
    app->log(LogKind::Info, "suivante");
    frame(3);
    const ProbedItem *rows = item("##bus_monitor_rows");
    const ProbedItem *line = item(lost);
    const ProbedItem *next = item("suivante");
    ASSERT_TRUE(rows && line && next);
    EXPECT_LE(line->max.x, rows->max.x + 0.5f);
    EXPECT_GT(line->max.y - line->min.y, 1.5f * (next->max.y - next->min.y)) << "on one line";
    EXPECT_GE(next->min.y, line->max.y - 0.5f);
}

// A journal emptied and filled again between two frames (cleared from the
// menu, then a run's lines) is laid out afresh: one-line rows follow each
// other at one step, none at the height of the wrapped row it replaced.
TEST_F(Diagnostics, JournalRefilledBetweenFramesIsLaidOutAgain) {
    harness.window().set_inner({0, 0, 1024, 680});
    app->journal.clear();
    for (int i = 0; i < 4; ++i)
        app->log(LogKind::Err, "ligne longue " + std::to_string(i) + std::string(300, 'x') + " fin");
    frame(3);
    clear_journal(*app);
    for (int i = 0; i < 8; ++i)
        app->log(LogKind::Info, "ligne courte " + std::to_string(i));
    frame(3);
    std::vector<const ProbedItem *> rows;
    for (int i = 0; i < 8; ++i)
        rows.push_back(item("ligne courte " + std::to_string(i)));
    ASSERT_TRUE(std::all_of(rows.begin(), rows.end(), [](const ProbedItem *r) { return r != nullptr; }));
    const float step = rows[7]->min.y - rows[6]->min.y;
    for (int i = 1; i < 8; ++i)
        EXPECT_NEAR(rows[i]->min.y - rows[i - 1]->min.y, step, 0.5f) << "row " << i;
}

// The factory notes, wider than the field at 1024 points, are shown whole.
TEST_F(Diagnostics, NotesShownWholeInTheSmallestWindow) {
    harness.window().set_inner({0, 0, 1024, 680});
    frame(3);
    const ProbedItem *notes = item(app->metadata.Notes);
    const ProbedItem *field = item("##notes");
    ASSERT_NE(field, nullptr);
    ASSERT_NE(notes, nullptr) << "the notes are only in a field that cuts them";
    EXPECT_LE(notes->max.x, field->max.x + 0.5f);
    EXPECT_GE(notes->min.y, field->max.y - 0.5f);
}

TEST_F(Diagnostics, FactsWithoutALink) {
    app->civ_address = 0x88;
    frame(2);
    for (const char *text : {"Icom IC-7300 HF/50/70 MHz", "Non interrogé (Cliquer sur Sonder)",
                             "0x88 (Défaut constructeur)", "0xE0 (Broadcast / Master)", "Déconnecté",
                             "Permet de maintenir l'horodatage précis des QSO et "
                             "enregistrements audio SD."})
        EXPECT_TRUE(drawn(text)) << text;
    EXPECT_TRUE(drawn(app->metadata.LastSaved));
    for (const char *face : {"🔍 Sonder Firmware", "🕒 SYNCHRONISER AVEC L'HEURE DU PC", "📥 Lire l'heure du poste"})
        EXPECT_FALSE(enabled(face)) << face;
    EXPECT_EQ(probe.find_part("Heure radio lue"), nullptr);

    // Facts kept from an earlier link stay on show.
    app->firmware_version = "v1.41";
    app->last_rtc_sync = "2025/03/07 14:05:00";
    frame();
    EXPECT_TRUE(drawn("v1.41"));
    EXPECT_TRUE(drawn("Heure radio lue : 2025/03/07 14:05:00"));
}

TEST_F(Diagnostics, MetadataFieldsEditTheRecord) {
    frame(2);
    struct Case {
        const char *typed, *stored;
    };
    for (Case c : {Case{"xy1z", "XY1Z"}, Case{"ßé", "SSÉ"}, Case{"", ""}}) {
        click("##callsign");
        type_over(c.typed);
        if (!*c.typed) { // an empty field: select all and delete
            harness.window().key_down(plat::gui::Key::Backspace);
            frame();
            harness.window().key_up(plat::gui::Key::Backspace);
            frame();
        }
        EXPECT_EQ(app->metadata.Callsign, c.stored) << c.typed;
    }
    click("##profile");
    type_over("Portable 2025");
    EXPECT_EQ(app->metadata.ProfileName, "Portable 2025");
    const std::string saved = app->metadata.LastSaved;
    click("##notes");
    type_over("ligne");
    EXPECT_EQ(app->metadata.Notes, "ligne");
    EXPECT_EQ(app->metadata.LastSaved, saved);
}

class DiagnosticsRadio : public RadioFixture {
protected:
    void SetUp() override {
        RadioFixture::SetUp();
        if (HasFatalFailure()) return;
        app->selected_tab = ConfigTab::Diagnostics;
        frame(2);
    }
};

TEST_F(DiagnosticsRadio, ProbeSetAndReadTheClock) {
    EXPECT_TRUE(drawn(sim.device_path() + " @ 115200 bauds"));
    EXPECT_TRUE(drawn("v1.40"));
    radio_link->set_firmware(0x01, 0x42);
    click("🔍 Sonder Firmware");
    EXPECT_EQ(app->journal.back().message, "Firmware radio détecté : v1.42");
    frame();
    EXPECT_TRUE(drawn("v1.42"));

    click("🕒 SYNCHRONISER AVEC L'HEURE DU PC");
    EXPECT_EQ(radio_link->clock().time_sets, 1);
    // The line and the clock group give what the radio was sent: its date,
    // hour and minute, and no seconds, which it does not hold.
    const civsim::RadioClock held = radio_link->clock();
    char sent[32];
    std::snprintf(sent, sizeof sent, "%02X%02X/%02X/%02X %02X:%02X", held.date[0], held.date[1], held.date[2],
                  held.date[3], held.time[0], held.time[1]);
    EXPECT_EQ(app->journal.back().message, std::string("Horloge RTC synchronisée : ") + sent);
    frame();
    EXPECT_TRUE(drawn(std::string("Heure radio lue : ") + sent));

    // The read shows what the radio holds: its date, its hour and minute.
    char expected[32];
    std::snprintf(expected, sizeof expected, "%02X%02X/%02X/%02X %02X:%02X:00", held.date[0], held.date[1],
                  held.date[2], held.date[3], held.time[0], held.time[1]);
    app->last_rtc_sync.clear();
    frame();
    click("📥 Lire l'heure du poste");
    EXPECT_EQ(app->last_rtc_sync, expected);
    EXPECT_EQ(app->journal.back().message, std::string("Heure radio : ") + expected);
    frame();
    EXPECT_TRUE(drawn(std::string("Heure radio lue : ") + expected));

    sim.set_silent(true);
    click("📥 Lire l'heure du poste");
    EXPECT_EQ(app->journal.back().message, "Lecture RTC échouée : Timeout CI-V");
    EXPECT_EQ(app->last_rtc_sync, expected);
}

} // namespace
} // namespace pentrel::ui
