// A running worker as the window shows it, frame by frame.
#include "../support/exchange_support.hpp"
#include "serial_port/scripted_port.hpp"
#include "shell_fixture.hpp"
#include "ui/app/actions.hpp"
#include "ui/app/workers.hpp"

#include <system_error>
#include <thread>

namespace pentrel::ui {
namespace {

class WorkerFrames : public ShellFixture {
protected:
    // A receiver in the record as a started worker leaves it; the test keeps the sender.
    WorkerSender fake_worker() {
        auto [tx, rx] = plat::unbounded_channel<WorkerMessage>();
        app->worker_rx = std::move(rx);
        app->busy = true;
        app->progress = 0.0f;
        app->status_text = "Démarrage du Dump Intégral...";
        return std::move(tx);
    }
    bool repaint_asked() { return !harness.take_repaints().empty(); }
};

TEST_F(WorkerFrames, ProgressShownAndRepaintedUntilTheFinalMessage) {
    WorkerSender tx = fake_worker();
    harness.take_repaints();
    frame();
    EXPECT_TRUE(repaint_asked());
    EXPECT_TRUE(drawn("Transfert CI-V en cours : Démarrage du Dump Intégral..."));
    EXPECT_TRUE(drawn("progress 0%"));
    EXPECT_TRUE(drawn("⚡ Connecter"));
    EXPECT_TRUE(drawn("DÉCONNECTÉ"));
    EXPECT_FALSE(item("📥 Dump Total")->enabled);

    // The text's percentage of the memory block shows as the bar's, of the whole run.
    tx.send(worker::Progress{"1/12 Canaux Mémoires : 51/101 (50%)", 0.2f});
    frame();
    EXPECT_TRUE(drawn("progress 20%"));
    EXPECT_TRUE(drawn("Transfert CI-V en cours : 1/12 Canaux Mémoires : 51/101 (20%)"));
    EXPECT_EQ(app->status_text, "1/12 Canaux Mémoires : 51/101 (50%)");

    tx.send(worker::Progress{"2/12 Piles de bandes", 0.45f});
    tx.send(worker::Finished{std::make_unique<ScriptedPort>("/dev/ttyUSB0"),
                             "Restore Intégral achevé avec succès vers l'IC-7300."});
    tx.send(worker::Progress{"après", 0.5f});
    frame();
    EXPECT_FALSE(app->busy);
    EXPECT_TRUE(app->port);
    EXPECT_FALSE(app->worker_rx);
    EXPECT_FLOAT_EQ(app->progress, 1.0f);
    EXPECT_TRUE(app->status_text.empty());
    EXPECT_EQ(app->journal.back().message, "Restore Intégral achevé avec succès vers l'IC-7300.");
    harness.take_repaints();
    frame();
    EXPECT_FALSE(repaint_asked());
    EXPECT_EQ(probe.find_part("progress "), nullptr);
    EXPECT_TRUE(drawn("CI-V CONNECTÉ"));
}

// Each progress bar (the strip's, the memories toolbar's) and the whole of
// its text stay inside the window down to its smallest width: beside the
// row's last button while they fit there, on a line of their own otherwise;
// the text gives the bar's own percentage.
TEST_F(WorkerFrames, ProgressTextWholeAndInViewAtEveryWidth) {
    WorkerSender tx = fake_worker();
    const std::string shown = "1/12 Canaux Mémoires : 38/101 (15%)";
    struct Bar {
        const char *probe, *row_end;
    };
    for (const float width : {1600.0f, 1280.0f, 1024.0f}) {
        SCOPED_TRACE(width);
        harness.window().set_inner({0, 0, width, 680});
        tx.send(worker::Progress{"1/12 Canaux Mémoires : 38/101 (38%)", 38.0f / 101.0f * 0.4f});
        frame(2);
        EXPECT_TRUE(drawn("Transfert CI-V en cours : " + shown));
        for (const Bar b : {Bar{"progress 15%", "📤 Restore Total"}, Bar{"memories 15%", "🧹 Réinitialiser"}}) {
            SCOPED_TRACE(b.probe);
            const ProbedItem *bar = item(b.probe), *row_end = item(b.row_end);
            ASSERT_TRUE(bar && row_end);
            const ProbedItem *text = nullptr;
            for (const ProbedItem &i : probe.items)
                if (i.text == shown && i.min.x > bar->max.x && std::abs(i.centre().y - bar->centre().y) < 4.0f)
                    text = &i;
            ASSERT_NE(text, nullptr) << "no whole text beside the bar";
            EXPECT_LE(text->max.x, width);
            const bool beside = bar->min.x > row_end->max.x && bar->min.y < row_end->max.y;
            if (width == 1600.0f) {
                EXPECT_TRUE(beside);
            }
            if (!beside) {
                EXPECT_GE(bar->min.y, row_end->max.y);
            }
        }
    }
}

// Once its text has put the strip's bar on a line of its own, the bar stays
// there for the rest of the run, so the tabs below do not jump with each
// shorter text; the next run finds its place afresh.
TEST_F(WorkerFrames, ProgressKeepsItsLineForTheRun) {
    harness.window().set_inner({0, 0, 1280, 680});
    auto bar_y = [&] { return probe.find_part("progress ")->min.y; };
    {
        WorkerSender tx = fake_worker();
        tx.send(worker::Progress{"6/12 Lecture Décodeur RTTY (1A 05 011x)...", 0.73f});
        frame(2);
        const float below = bar_y();
        EXPECT_GT(below, item("📤 Restore Total")->max.y);
        tx.send(worker::Progress{"12/12", 0.99f});
        frame(2);
        EXPECT_EQ(bar_y(), below);
        tx.send(worker::Finished{std::make_unique<ScriptedPort>("/dev/ttyUSB0"), "fin"});
        frame();
    }
    WorkerSender tx = fake_worker();
    tx.send(worker::Progress{"12/12", 0.99f});
    frame(2);
    EXPECT_LT(bar_y(), item("📤 Restore Total")->max.y);
}

// A worker gone without its final message: the run ends, the port is lost
// with it, and the journal says so.
TEST_F(WorkerFrames, WorkerGoneWithoutItsFinalMessage) {
    {
        WorkerSender tx = fake_worker();
        tx.send(worker::Progress{"1/12", 0.1f});
    } // the sender dies with the worker
    frame();
    EXPECT_FALSE(app->busy);
    EXPECT_FALSE(app->worker_rx);
    EXPECT_FALSE(app->port);
    EXPECT_EQ(app->journal.back().kind, LogKind::Err);
    frame();
    EXPECT_TRUE(drawn("○ Liaison série déconnectée (Sélectionnez un port COM)"));
    EXPECT_EQ(probe.find_part("progress "), nullptr);
    EXPECT_TRUE(drawn("⚡ Connecter"));
}

// The port a worker hands back is the one it took: the status bar shows its
// name and speed, not those of a port opened meanwhile on another device.
TEST_F(WorkerFrames, ReturnedPortKeepsItsOwnFacts) {
    auto radio = std::make_unique<ScriptedPort>("/dev/ttyUSB0");
    radio->set_responder([](const Bytes &f) {
        if (f.size() > 4 && f[4] == 0x04) return std::vector<Bytes>{{0xFE, 0xFE, 0xE0, 0x94, 0x04, 0x01, 0x02, 0xFD}};
        return std::vector<Bytes>{{0xFE, 0xFE, 0xE0, 0x94, 0xFB, 0xFD}};
    });
    app->port = std::move(radio);
    app->port_name = "/dev/ttyUSB0";
    app->port_opened_name = "/dev/ttyUSB0";
    app->port_opened_baud = 19200;
    start_full_restore(*app);
    ASSERT_TRUE(app->busy);

    // Meanwhile another device is opened at another speed.
    app->port_name = "/dev/ttyUSB1";
    app->baud_rate = 4800;
    app->open_port = [](const std::string &path, uint32_t) -> plat::Result<PortSlot> {
        return PortSlot(std::make_unique<ScriptedPort>(path));
    };
    connect(*app);
    ASSERT_TRUE(app->port);

    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (app->busy && std::chrono::steady_clock::now() < end) {
        frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_FALSE(app->busy);
    ASSERT_TRUE(app->port);
    EXPECT_EQ(app->port->name(), "/dev/ttyUSB0");
    EXPECT_EQ(status_line(*app).text, "● Connecté sur /dev/ttyUSB0 à 19200 bauds (DTR: ON, RTS: OFF, Pacing: 30ms)");
}

// The window draws a frame only when something asks for one, as the host
// does: here no input comes at all. A worker's messages wake it, and the
// line the run ends with is on screen at the end of the journal once the
// frames have stopped.
TEST_F(WorkerFrames, AFinishedRunShowsItsLastLineWithoutInput) {
    for (int i = 0; i < 80; ++i)
        app->log(LogKind::Info, "ligne " + std::to_string(i)); // the journal scrolls
    app->selected_tab = ConfigTab::Diagnostics;
    auto radio = std::make_unique<ScriptedPort>("/dev/ttyUSB0");
    radio->set_responder([](const Bytes &req) -> std::vector<Bytes> {
        MemoryChannel m;
        m.Channel = req.size() > 7 && req[6] == 0x01 ? 100 + req[7] : (req[7] >> 4) * 10 + (req[7] & 0x0F);
        m.FrequencyHz = 7'000'000;
        return {test::memory_answer(m)};
    });
    app->port = std::move(radio);
    frame(2);
    harness.take_repaints();

    start_read_all_memories(*app);
    ASSERT_TRUE(app->busy);
    int woken = harness.cross_thread_repaints();
    bool asked = true; // the click's own frame
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
        if (!asked && harness.cross_thread_repaints() == woken) {
            if (!app->busy) break; // nothing more asks for a frame
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        woken = harness.cross_thread_repaints();
        frame();
        asked = !harness.take_repaints().empty();
    }
    ASSERT_FALSE(app->busy);
    EXPECT_GT(harness.cross_thread_repaints(), 0);
    const std::string done = "Lecture terminée : 101/101 canaux mis à jour.";
    ASSERT_EQ(app->journal.back().message, done);
    const ProbedItem *line = item(done);
    const ProbedItem *rows = item("##bus_monitor_rows");
    ASSERT_NE(line, nullptr) << "the last line is not drawn";
    ASSERT_NE(rows, nullptr);
    EXPECT_LE(line->max.y, rows->max.y + 0.5f);
    EXPECT_GE(line->min.y, rows->min.y - 0.5f);
}

// A worker thread that cannot start: the port stays, nothing runs, the journal says why.
TEST_F(WorkerFrames, WorkerThatCannotStartGivesThePortBack) {
    app->port = std::make_unique<ScriptedPort>("/dev/ttyUSB0");
    app->port_opened_name = "/dev/ttyUSB0";
    set_worker_thread_starter([](std::function<void()>) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    start_full_dump(*app);
    set_worker_thread_starter({});
    EXPECT_FALSE(app->busy);
    EXPECT_FALSE(app->worker_rx);
    ASSERT_TRUE(app->port);
    EXPECT_EQ(app->port->name(), "/dev/ttyUSB0");
    EXPECT_EQ(app->journal.back().kind, LogKind::Err);
    EXPECT_EQ(app->journal.back().message.rfind("Impossible de démarrer le traitement : ", 0), 0u)
        << app->journal.back().message;
    frame();
    EXPECT_TRUE(drawn("CI-V CONNECTÉ"));
    EXPECT_TRUE(item("📥 Dump Total")->enabled);
    EXPECT_EQ(probe.find_part("progress "), nullptr);
}

} // namespace
} // namespace pentrel::ui
