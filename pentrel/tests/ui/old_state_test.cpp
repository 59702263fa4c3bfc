// What belonged to the state before a new configuration, an import, a dump,
// a channel read, a disconnect or a lost link is not shown after it: the
// marks of values typed and not taken, the latency, the radio's clock text.
#include "civ/settings/workers.hpp"
#include "csv_engine/set_file.hpp"
#include "radio_fixture.hpp"
#include "serial_port/scripted_port.hpp"
#include "ui/app/actions.hpp"

#include <filesystem>
#include <unistd.h>

namespace pentrel::ui {
namespace {

constexpr const char *kNotTaken =
    "Non pris : 80000000 Hz hors de la plage de l'IC-7300 (0.030 à 74.800 MHz). La valeur précédente est gardée.";

class OldMarks : public ShellFixture {
protected:
    struct Cell {
        ConfigTab tab;
        const char *field;
    };
    // A drag field of the memory table and a frequency field of the band edges grid.
    static constexpr Cell kCells[] = {{ConfigTab::Memories, "mem_freq_6"}, {ConfigTab::BandEdges, "##edge_lower_4"}};

    void type_refused_values() {
        for (const Cell &c : kCells) {
            app->selected_tab = c.tab;
            frame(3);
            type_into(c.field, "80");
        }
    }
    // How many of the cells say, while hovered, that what was typed was not taken.
    int marked() {
        int n = 0;
        for (const Cell &c : kCells) {
            app->selected_tab = c.tab;
            frame(3);
            const ProbedItem *f = item(c.field);
            if (!f) {
                ADD_FAILURE() << "no item " << c.field;
                continue;
            }
            harness.window().move_pointer(f->centre());
            frame(2);
            n += drawn(kNotTaken);
        }
        return n;
    }
    // A receiver in the record as a started worker leaves it; the test keeps the sender.
    WorkerSender fake_worker() {
        auto [tx, rx] = plat::unbounded_channel<WorkerMessage>();
        app->worker_rx = std::move(rx);
        app->busy = true;
        return std::move(tx);
    }
};

TEST_F(OldMarks, GoWithTheRecordsAndTheRadioTheyWereAbout) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("pentrel_marks_" + std::to_string(getpid()) + ".set")).string();
    ASSERT_TRUE(write_set_file(path, app->config));
    struct Event {
        const char *what;
        std::function<void()> run;
        bool forgets;
    };
    const Event events[] = {
        {"new configuration", [this] { new_blank_configuration(*app); }, true},
        {"import", [&] { import_configuration(*app, path); }, true},
        {"import of a missing file", [&] { import_configuration(*app, path + ".absent"); }, false},
        {"dump",
         [this] {
             WorkerSender tx = fake_worker();
             tx.send(worker::DumpFinished{dump_parts(app->config), std::make_unique<ScriptedPort>("/dev/ttyUSB0"),
                                          "Dump Intégral achevé avec succès (12/12 blocs synchronisés)."});
             frame();
         },
         true},
        {"channel read",
         [this] {
             WorkerSender tx = fake_worker();
             tx.send(worker::MemoryRead{6, app->memories[6]});
             tx.send(worker::Finished{std::make_unique<ScriptedPort>("/dev/ttyUSB0"), "Lecture terminée."});
             frame();
         },
         true},
        {"restore", // writes only: the records stay
         [this] {
             WorkerSender tx = fake_worker();
             tx.send(worker::Finished{std::make_unique<ScriptedPort>("/dev/ttyUSB0"), "Restore achevé."});
             frame();
         },
         false},
        {"disconnect",
         [this] {
             app->port = std::make_unique<ScriptedPort>("/dev/ttyUSB0");
             frame();
             click("🔌 Déconnecter");
         },
         true},
        {"lost link",
         [this] {
             auto gone = std::make_unique<ScriptedPort>("/dev/ttyUSB0");
             gone->unplug("Input/output error");
             (void)gone->flush();
             app->port = std::move(gone);
             frame();
             ASSERT_FALSE(app->port);
         },
         true},
    };
    for (const Event &e : events) {
        SCOPED_TRACE(e.what);
        forget_typed_refusals();
        type_refused_values();
        ASSERT_EQ(marked(), 2);
        e.run();
        ASSERT_FALSE(app->busy);
        EXPECT_EQ(marked(), e.forgets ? 0 : 2);
    }
    std::filesystem::remove(path);
}

// The latency and the radio's clock text belong to the radio they were
// measured on: gone at a disconnect, not shown for the next radio.
class OldFigures : public RadioFixture {};

TEST_F(OldFigures, LatencyAndClockGoWithTheRadio) {
    app->selected_tab = ConfigTab::Diagnostics;
    frame(2);
    ASSERT_NE(probe.find_part("Latence: "), nullptr);
    click("🕒 SYNCHRONISER AVEC L'HEURE DU PC");
    frame();
    ASSERT_NE(probe.find_part("Heure radio lue : "), nullptr);

    click("🔌 Déconnecter");
    frame();
    EXPECT_EQ(probe.find_part("Latence: "), nullptr);
    EXPECT_EQ(probe.find_part("Heure radio lue : "), nullptr);

    // Another radio: its own latency, no clock text until its clock is set or read.
    civsim::Simulator other;
    std::string error;
    ASSERT_TRUE(other.start(&error)) << error;
    civsim::add_pentrel_config_handlers(other);
    civsim::add_pentrel_link_handlers(other);
    app->port_name = other.device_path();
    app->open_port = test::patient_opener(other);
    click("⚡ Connecter");
    frame();
    ASSERT_TRUE(app->port) << app->journal.back().message;
    EXPECT_NE(probe.find_part("Latence: "), nullptr);
    EXPECT_EQ(probe.find_part("Heure radio lue : "), nullptr);
    disconnect(*app);
    other.stop();
}

} // namespace
} // namespace pentrel::ui
