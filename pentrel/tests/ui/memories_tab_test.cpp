// The memories tab drawn headless: the table with factory and edited
// channels, its fields, row buttons, search, block operations and templates.
#include "../support/exchange_support.hpp"
#include "civ/settings/memory_channels.hpp"
#include "serial_port/scripted_port.hpp"
#include "shell_fixture.hpp"
#include "ui/app/workers.hpp"
#include "ui/tab_memories/memory_rows.hpp"

#include <atomic>
#include <chrono>
#include <thread>

namespace pentrel::ui {
namespace {

using plat::gui::Key;
using test::memory_answer;

class MemoriesTab : public ShellFixture {
protected:
    // The probe names a row's widgets by their id: "mem_freq_4" is the
    // frequency field of the record at index 4.
    static std::string id(const char *what, size_t index) {
        return "mem_" + std::string(what) + "_" + std::to_string(index);
    }
    const ProbedItem *cell(const char *what, size_t index) const { return item(id(what, index)); }

    void type_into(const char *what, size_t index, std::string_view text) {
        ShellFixture::type_into(id(what, index), text);
    }
    void drag(const char *what, size_t index, std::initializer_list<float> steps) {
        ShellFixture::drag(id(what, index), steps);
    }
    void choose(const char *what, size_t index, std::string_view entry) {
        ShellFixture::choose(id(what, index), entry);
    }
    size_t rows_built() const {
        size_t n = 0;
        for (const ProbedItem &i : probe.items)
            n += i.text.rfind("mem_name_", 0) == 0;
        return n;
    }
    ScriptedPort *attach() {
        auto p = std::make_unique<ScriptedPort>("/dev/ttyUSB0");
        ScriptedPort *raw = p.get();
        app->port = std::move(p);
        return raw;
    }
    // Frames until the worker has handed the port back.
    void run_until_idle() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (app->busy && std::chrono::steady_clock::now() < end) {
            frame();
            if (app->busy && probe.find_part("memories ")) progress_seen = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        frame();
    }
    bool journal_has(std::string_view text) const {
        for (const auto &e : app->journal)
            if (e.message == text) return true;
        return false;
    }
    // Written by the GUI loop, read by a responder on the worker thread.
    std::atomic<bool> progress_seen{false};
};

TEST_F(MemoriesTab, FactoryTableBuildsOnlyTheRowsInView) {
    frame(2);
    for (const char *h : {"Canal", "Nom (10 car.)", "Fréquence RX", "Mode", "Filtre", "Data", "Duplex / Split",
                          "Offset TX", "Tonalité", "CTCSS (Hz)", "Skip", "Actions CI-V"})
        EXPECT_TRUE(drawn(h)) << h;
    ASSERT_NE(cell("name", 0), nullptr);
    EXPECT_TRUE(drawn("14.100.000 Hz"));
    EXPECT_GT(rows_built(), 10u);
    EXPECT_LT(rows_built(), 40u);
    EXPECT_EQ(cell("name", 100), nullptr);
    EXPECT_EQ(item("P2"), nullptr);

    // Scrolled to the end, the last rows are built and the first ones are not.
    harness.window().move_pointer(cell("name", 5)->centre());
    harness.window().scroll(0, -200);
    frame(3);
    ASSERT_NE(cell("name", 100), nullptr);
    EXPECT_EQ(cell("name", 0), nullptr);
    EXPECT_TRUE(drawn("P1"));
    EXPECT_TRUE(drawn("P2"));
    EXPECT_TRUE(drawn("07.200.000 Hz"));
    EXPECT_TRUE(drawn("Canal")); // the header stays on top
}

// An empty channel is shown at 0 Hz and keeps its 0 Hz and its empty flag
// until the operator gives it a frequency; a click that opens the field and
// leaves it as it was changes nothing either.
TEST_F(MemoriesTab, ShowingAnEmptyChannelLeavesItEmpty) {
    for (size_t i : {size_t(4), size_t(100)}) {
        app->memories[i].FrequencyHz = 0;
        app->memories[i].IsEmpty = 1;
    }
    const auto before = app->memories;
    frame(3);
    EXPECT_TRUE(drawn(kEmptyChannelText)); // not "00.000.000 Hz", which reads as a channel
    EXPECT_FALSE(drawn("00.000.000 Hz"));
    harness.window().move_pointer(cell("name", 5)->centre());
    harness.window().scroll(0, -200);
    frame(3);
    harness.window().scroll(0, 200);
    frame(3);
    EXPECT_EQ(app->memories, before);

    harness.click(cell("freq", 4)->centre(), body);
    frame(3);
    press_key(Key::Enter);
    EXPECT_EQ(app->memories, before);

    type_into("freq", 4, "145"); // 145 MHz: beyond the radio, not taken
    EXPECT_EQ(app->memories, before);
    type_into("freq", 4, "14.1");
    EXPECT_EQ(app->memories[4].FrequencyHz, 14'100'000u);
    EXPECT_EQ(app->memories[4].IsEmpty, 0);
}

// In the smallest window the table scrolls sideways: the last column's
// buttons come into view and work, the channel column stays.
TEST_F(MemoriesTab, EveryColumnReachableInTheSmallestWindow) {
    harness.window().set_inner({0, 0, 1024, 680});
    frame(3);
    const ProbedItem *table = item("##memories");
    ASSERT_NE(table, nullptr);
    auto in_view = [&](const char *what) {
        const ProbedItem *c = cell(what, 3);
        return c && c->min.x >= table->min.x - 0.5f && c->max.x <= table->max.x + 0.5f;
    };
    EXPECT_FALSE(in_view("clear")) << "the table fits: nothing to scroll";
    harness.window().move_pointer(cell("name", 3)->centre());
    for (int i = 0; i < 10 && !in_view("clear"); ++i) {
        harness.window().scroll(-5, 0);
        frame(2);
        table = item("##memories");
    }
    ASSERT_TRUE(in_view("clear"));
    EXPECT_TRUE(in_view("select"));
    ASSERT_NE(item("04"), nullptr); // the channel column stays (index 3 is channel 04)
    EXPECT_GE(item("04")->min.x, table->min.x - 0.5f);
    app->memories[3].Name = "X";
    harness.click(cell("clear", 3)->centre(), body);
    frame();
    EXPECT_EQ(app->memories[3].IsEmpty, 1);
    EXPECT_TRUE(app->memories[3].Name.empty());
}

TEST_F(MemoriesTab, FrequencyTypedAndDragged) {
    struct Case {
        const char *typed;
        uint64_t stored;
    } cases[] = {
        {"14.074", 14'074'000},
        {"7.1", 7'100'000},
        {"14074000", 14'074'000},
        {"7074", 14'074'000}, // 7074 MHz: beyond the radio, not taken
        {"18.068.5", 18'068'005},
        {"0.01", 18'068'005}, // below it
        {"0.03", 30'000},
        {"74.8", 74'800'000},
        {"18.068.5", 18'068'005},
        {"14.074.000 Hz", 14'074'000},
        {"pas une fréquence", 14'074'000}, // refused: the value stays
        {"1.2.3.4", 14'074'000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        type_into("freq", 3, c.typed);
        EXPECT_EQ(app->memories[3].FrequencyHz, c.stored);
    }
    frame();
    EXPECT_TRUE(drawn("14.074.000 Hz"));

    // One kHz per point of pointer movement.
    drag("freq", 3, {10, 10});
    EXPECT_EQ(app->memories[3].FrequencyHz, 14'094'000u);
    drag("freq", 3, {-25});
    EXPECT_EQ(app->memories[3].FrequencyHz, 14'069'000u);
    EXPECT_EQ(app->memories[2].FrequencyHz, 14'100'000u);
}

TEST_F(MemoriesTab, NameIsCutToTenCharactersWhenEdited) {
    app->memories[3].Name = "NOM TRES LONG"; // from a file: shown whole until edited
    frame(3);
    EXPECT_EQ(app->memories[3].Name, "NOM TRES LONG");

    type_into("name", 2, "ABCDEFGHIJKL");
    EXPECT_EQ(app->memories[2].Name, "ABCDEFGHIJ");
    type_into("name", 2, "ÉÉÉÉÉÉÉÉÉÉÉÉ");
    EXPECT_EQ(app->memories[2].Name, "ÉÉÉÉÉÉÉÉÉÉ");
    type_into("name", 3, "Relais");
    EXPECT_EQ(app->memories[3].Name, "Relais");
}

// Texts from the radio or a file reach the window as text only: a name full
// of format and label characters neither changes a widget's id nor is read
// as a format.
TEST_F(MemoriesTab, NamesAreTextNotFormatsOrLabels) {
    app->memories[0].Name = "%s%n%s%n";
    app->memories[1].Name = "###mem_name_0";
    app->memories[2].Name = "##";
    const auto before = app->memories;
    frame(3);
    EXPECT_EQ(app->memories, before);
    const ProbedItem *a = cell("name", 0), *b = cell("name", 1), *c = cell("name", 2);
    ASSERT_TRUE(a && b && c);
    EXPECT_LT(a->max.y, b->min.y);
    EXPECT_LT(b->max.y, c->min.y);
    type_into("name", 1, "X");
    EXPECT_EQ(app->memories[1].Name, "X");
    EXPECT_EQ(app->memories[0].Name, "%s%n%s%n");
}

TEST_F(MemoriesTab, DuplexOffsetAndTransmitFrequency) {
    MemoryChannel &m = app->memories[5];
    m.FrequencyHz = 29'620'000;
    m.Duplex = 1;
    m.OffsetHz = 100'000;
    frame(2);
    EXPECT_TRUE(drawn("-DUP (Relais -)"));
    ASSERT_NE(cell("offset", 5), nullptr);
    EXPECT_TRUE(drawn("100 kHz"));
    EXPECT_EQ(cell("offset", 4), nullptr); // simplex rows show a dash

    harness.window().move_pointer(cell("offset", 5)->centre());
    frame(3);
    EXPECT_TRUE(drawn("Fréquence TX calculée : 29.520.000 Hz"));
    m.OffsetHz = 30'000'000;
    frame(2);
    EXPECT_TRUE(drawn("Fréquence TX calculée : 00.000.000 Hz"));

    type_into("offset", 5, "600");
    EXPECT_EQ(m.OffsetHz, 600'000u);
    drag("offset", 5, {10});
    EXPECT_EQ(m.OffsetHz, 700'000u);
    type_into("offset", 5, "250000 kHz");
    EXPECT_EQ(m.OffsetHz, 100'000'000u);

    choose("dup", 5, "+DUP (Relais + / Split)");
    EXPECT_EQ(m.Duplex, 2);
    EXPECT_EQ(m.OffsetHz, 100'000'000u);
    choose("dup", 5, "OFF (Simplex)");
    EXPECT_EQ(m.Duplex, 0);
    EXPECT_EQ(m.OffsetHz, 0u);
    frame();
    EXPECT_EQ(cell("offset", 5), nullptr);
    // Simplex chosen again on a simplex row still drops a stray offset.
    m.OffsetHz = 5'000;
    choose("dup", 5, "OFF (Simplex)");
    EXPECT_EQ(m.OffsetHz, 0u);
}

TEST_F(MemoriesTab, CombosToneAndFlags) {
    MemoryChannel &m = app->memories[7];
    m.TSqlHz = 1318;
    frame(2);
    EXPECT_EQ(cell("ctcss", 7), nullptr); // tone mode off: a dash

    choose("tone", 7, "TONE");
    EXPECT_EQ(m.ToneMode, 1);
    choose("ctcss", 7, "91.5 Hz");
    EXPECT_EQ(m.ToneHz, 915);
    EXPECT_EQ(m.TSqlHz, 1318);
    choose("tone", 7, "TSQL");
    frame();
    EXPECT_TRUE(drawn("131.8 Hz"));
    // The list of 50 tones opens on the stored one, so its neighbours are in reach.
    choose("ctcss", 7, "127.3 Hz");
    EXPECT_EQ(m.TSqlHz, 1273);
    EXPECT_EQ(m.ToneHz, 915);

    choose("mode", 7, "RTTY-R");
    EXPECT_EQ(m.Mode, 7);
    choose("fil", 7, "FIL3");
    EXPECT_EQ(m.Filter, 3);
    frame();
    harness.click(cell("data", 7)->centre(), body);
    EXPECT_EQ(m.DataMode, 1);
    harness.click(cell("skip", 7)->centre(), body);
    EXPECT_EQ(m.Skip, 1);
    // Other rows keep their own values and open states.
    EXPECT_EQ(app->memories[6].Mode, 1);
    EXPECT_EQ(app->memories[6].ToneMode, 0);
}

TEST_F(MemoriesTab, RowButtonsFollowThePortAndRecordTheirAction) {
    frame(2);
    for (const char *b : {"read", "write", "select"})
        EXPECT_FALSE(cell(b, 4)->enabled) << b;
    EXPECT_TRUE(cell("clear", 4)->enabled);
    const size_t lines = app->journal.size();
    harness.click(cell("clear", 4)->centre(), body);
    EXPECT_EQ(app->memories[4].IsEmpty, 1);
    EXPECT_EQ(app->memories[4].FrequencyHz, 0u);
    EXPECT_EQ(app->memories[4].Channel, 5);
    EXPECT_EQ(app->journal.size(), lines);

    ScriptedPort *port = attach();
    MemoryChannel radio = app->memories[6];
    radio.Name = "RELAIS";
    radio.FrequencyHz = 51'810'000;
    port->expect({0xFE, 0xFE, 0x94, 0xE0, 0x1A, 0x00, 0x00, 0x07, 0xFD}, {memory_answer(radio)});
    frame();
    ASSERT_TRUE(cell("read", 6)->enabled);
    harness.click(cell("read", 6)->centre(), body);
    EXPECT_TRUE(port->mismatches().empty());
    EXPECT_EQ(app->memories[6].Name, "RELAIS");
    EXPECT_EQ(app->journal.back().message, "[CI-V 1A 00] Canal 07 lu : RELAIS (51810000 Hz)");

    app->memories[2].Name = "ECRIT";
    for (int i = 0; i < 3; ++i) // the write, the select that follows it, the row's own select
        port->reply({test::ack()});
    frame();
    harness.click(cell("write", 2)->centre(), body);
    ASSERT_GE(port->written().size(), 4u);
    EXPECT_EQ(port->written()[1], *build_memory_frame(0x94, app->memories[2]));
    EXPECT_EQ(app->journal.back().message,
              "[CI-V 1A 00] Canal 03 écrit et sélectionné sur l'IC-7300 -> 🟢 ACK 0xFB (ACCEPTÉ)");

    port->reply({test::ack()});
    frame();
    harness.click(cell("select", 8)->centre(), body);
    EXPECT_EQ(port->written().back(), (Bytes{0xFE, 0xFE, 0x94, 0xE0, 0x08, 0x00, 0x09, 0xFD}));
    EXPECT_EQ(app->journal.back().message, "Canal 9 sélectionné sur le poste.");

    // A filter that hides rows: the buttons still reach their own channel.
    app->memory_filter = "p2";
    port->expect({0xFE, 0xFE, 0x94, 0xE0, 0x1A, 0x00, 0x01, 0x01, 0xFD}, {memory_answer(app->memories[100])});
    frame(2);
    ASSERT_EQ(rows_built(), 1u);
    harness.click(cell("read", 100)->centre(), body);
    EXPECT_TRUE(port->mismatches().empty());
    EXPECT_EQ(app->journal.back().message, "[CI-V 1A 00] Canal 101 lu :  (7200000 Hz)");
}

TEST_F(MemoriesTab, SearchFieldAndItsClearButton) {
    frame(2);
    EXPECT_FALSE(drawn("✖"));
    harness.click(item("memory_filter")->centre(), body);
    harness.window().type("P1");
    frame(2);
    EXPECT_EQ(app->memory_filter, "P1");
    EXPECT_EQ(rows_built(), 1u);
    EXPECT_NE(cell("name", 99), nullptr); // P1
    ASSERT_TRUE(drawn("✖"));
    click("✖");
    EXPECT_TRUE(app->memory_filter.empty());
    frame();
    EXPECT_FALSE(drawn("✖"));
    EXPECT_GT(rows_built(), 10u);

    app->memory_filter = "rien de tel";
    frame(2);
    EXPECT_EQ(rows_built(), 0u);
    EXPECT_TRUE(drawn("Canal")); // the header alone
}

TEST_F(MemoriesTab, BlockOperationsNeedAPortAndAnIdleLink) {
    frame(2);
    EXPECT_FALSE(item("📥 Tout Lire Mémoires (1A 00)")->enabled);
    EXPECT_FALSE(item("📤 Tout Écrire Mémoires")->enabled);
    EXPECT_TRUE(item("🧹 Réinitialiser")->enabled);
    start_read_all_memories(*app);
    EXPECT_EQ(app->journal.back().message, "Connexion série requise pour lire les mémoires.");
    EXPECT_EQ(app->journal.back().kind, LogKind::Err);
    start_write_all_memories(*app);
    EXPECT_EQ(app->journal.back().message, "Connexion série requise pour écrire les mémoires.");
    EXPECT_FALSE(app->busy);

    // While another worker runs: greyed, and a start does nothing.
    auto [tx, rx] = plat::unbounded_channel<WorkerMessage>();
    app->worker_rx = std::move(rx);
    app->busy = true;
    app->status_text = "Démarrage du Dump Intégral...";
    frame();
    EXPECT_FALSE(item("📥 Tout Lire Mémoires (1A 00)")->enabled);
    EXPECT_FALSE(cell("read", 0)->enabled);
    EXPECT_TRUE(cell("clear", 0)->enabled);
    EXPECT_TRUE(drawn("memories 0%"));
    EXPECT_TRUE(drawn("Démarrage du Dump Intégral..."));
    const size_t lines = app->journal.size();
    start_read_all_memories(*app);
    EXPECT_EQ(app->journal.size(), lines);

    // Templates and the reset need no port and work while a worker runs.
    click("📡 Répéteurs FM 10m/6m/4m");
    EXPECT_EQ(app->memories[19].Name, "Rpt 10m R1");
    EXPECT_EQ(app->journal.back().message, "Modèle 'Répéteurs FM 10m/6m/4m' injecté dans les mémoires 20 à 28.");
    click("🧹 Réinitialiser");
    EXPECT_EQ(app->memories, default_memories());
    EXPECT_EQ(app->journal.back().message, "Mémoires réinitialisées aux valeurs constructeur.");

    tx.send(worker::Finished{std::make_unique<ScriptedPort>("/dev/ttyUSB0"),
                             "Lecture terminée : 101/101 canaux mis à jour."});
    frame(2);
    EXPECT_FALSE(app->busy);
    EXPECT_EQ(probe.find_part("memories "), nullptr);
    EXPECT_TRUE(item("📥 Tout Lire Mémoires (1A 00)")->enabled);
}

// Read all and write all on a radio that answers every channel but one.
TEST_F(MemoriesTab, ReadAllAndWriteAllThroughTheWorker) {
    ScriptedPort *port = attach();
    port->set_responder([this](const Bytes &req) -> std::vector<Bytes> {
        if (req.size() < 9 || req[4] != 0x1A || req[5] != 0x00) return {};
        const uint16_t channel = req[6] == 0x01 ? 100 + req[7] : (req[7] >> 4) * 10 + (req[7] & 0x0F);
        // Midway through the read, hold the worker until a frame has shown its progress: a
        // scripted radio answers fast enough to finish between two frames of a loaded machine.
        if (channel == 50 && req.size() == 9) {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!progress_seen && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (channel == 3) return {test::nak()};
        if (req.size() > 9) return {test::ack()};
        MemoryChannel m;
        m.Channel = channel;
        m.Name = "R" + std::to_string(channel);
        m.FrequencyHz = 7'000'000 + channel * 1'000;
        return {memory_answer(m)};
    });
    frame();
    click("📥 Tout Lire Mémoires (1A 00)");
    ASSERT_TRUE(app->busy);
    EXPECT_FALSE(app->port);
    EXPECT_TRUE(journal_has("Démarrage de la lecture complète des mémoires..."));
    run_until_idle();
    ASSERT_FALSE(app->busy);
    EXPECT_TRUE(progress_seen.load());
    EXPECT_TRUE(app->port);
    EXPECT_EQ(app->memories[9].Name, "R10");
    EXPECT_EQ(app->memories[100].FrequencyHz, 7'101'000u);
    EXPECT_EQ(app->memories[2], default_memories()[2]); // its read was refused: kept as it was
    EXPECT_EQ(app->journal.back().message, "Lecture terminée : 100/101 canaux mis à jour.");

    frame();
    click("📤 Tout Écrire Mémoires");
    ASSERT_TRUE(app->busy);
    EXPECT_TRUE(journal_has("Démarrage de l'écriture des mémoires..."));
    run_until_idle();
    ASSERT_FALSE(app->busy);
    // Only the channels the radio took are counted.
    EXPECT_EQ(app->journal.back().message, "Écriture terminée : 100/101 canaux acceptés par la radio.");
    EXPECT_EQ(app->journal.back().kind, LogKind::Warn);
}

} // namespace
} // namespace pentrel::ui
