// The whole tool, headless, against the simulated radio on a pseudo-terminal
// listed through CIV_EXTRA_PORTS: connect, clock, dump, export, import,
// restore, each driven through the window's own widgets with real workers.
#include "civ/settings/memory_channels.hpp"
#include "civsim/civsim.hpp"
#include "civsim/pentrel_config.hpp"
#include "civsim/pentrel_link.hpp"
#include "../support/patient_port.hpp"
#include "csv_engine/set_file.hpp"
#include "shell_fixture.hpp"
#include "ui/app/actions.hpp"
#include "ui/mod/tab_actions.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace pentrel::ui {
namespace {

namespace fs = std::filesystem;

// A zenity stand-in: records its arguments and answers with the path
// written in the answer file (nothing there: a cancel).
class FakeZenity {
public:
    FakeZenity() {
        dir_ = fs::temp_directory_path() / ("pentrel_ui_zenity_" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        std::ofstream s(dir_ / "zenity");
        s << "#!/bin/sh\n"
          << "printf '%s\\n' \"$@\" > '" << (dir_ / "args").string() << "'\n"
          << "[ -s '" << (dir_ / "answer").string() << "' ] || exit 1\n"
          << "cat '" << (dir_ / "answer").string() << "'\n";
        s.close();
        fs::permissions(dir_ / "zenity", fs::perms::owner_all);
        old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        setenv("PATH", (dir_.string() + ":" + old_path_).c_str(), 1);
    }
    ~FakeZenity() {
        setenv("PATH", old_path_.c_str(), 1);
        fs::remove_all(dir_);
    }
    void answer(const std::string &path) { std::ofstream(dir_ / "answer") << path << "\n"; }
    void cancel() { fs::remove(dir_ / "answer"); }
    std::string args() const {
        std::ifstream in(dir_ / "args");
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    const fs::path &dir() const { return dir_; }

private:
    fs::path dir_;
    std::string old_path_;
};

class EndToEnd : public ShellFixture {
protected:
    // Frames until the file dialog that the menu opened has given its answer.
    void await_file_choice() {
        for (int i = 0; i < 2000 && app->file_choice; ++i) {
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_FALSE(app->file_choice) << "the dialog never ended";
    }
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(sim.start(&error)) << error;
        config = civsim::add_pentrel_config_handlers(sim);
        radio_link = civsim::add_pentrel_link_handlers(sim); // added last: asked first
        setenv("CIV_EXTRA_PORTS", sim.device_path().c_str(), 1);
        app = config_app_new(); // the real port list, with the simulator's pty
        app->open_port = test::patient_opener(sim);
    }
    void TearDown() override {
        unsetenv("CIV_EXTRA_PORTS");
        sim.stop();
    }

    bool journal_has(std::string_view text) const {
        for (const auto &e : app->journal)
            if (e.message == text) return true;
        return false;
    }
    const LogEntry *journal_find(std::string_view prefix) const {
        for (const auto &e : app->journal)
            if (e.message.rfind(prefix, 0) == 0) return &e;
        return nullptr;
    }

    // The worker's success text: the line waits for every answer of the
    // radio, so no exchange of a run against it fails.
    void expect_final_line(const std::string &success) const {
        EXPECT_EQ(app->journal.back().kind, LogKind::Info);
        EXPECT_EQ(app->journal.back().message, success);
    }

    // Frames until the worker has handed the port back; what the window
    // showed meanwhile is kept for the checks.
    void run_until_idle(double seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (app->busy && std::chrono::steady_clock::now() < end) {
            frame();
            if (app->busy) {
                if (const ProbedItem *p = probe.find_part("progress ")) progress_seen.push_back(p->text);
                if (!app->status_text.empty()) status_seen.push_back(app->status_text);
                link_badge_while_busy |= drawn("DÉCONNECTÉ") && drawn("⚡ Connecter");
                greyed_while_busy |= item("📥 Dump Total") && !item("📥 Dump Total")->enabled;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        frame();
    }

    civsim::Simulator sim;
    std::shared_ptr<civsim::PentrelConfig> config;
    std::shared_ptr<civsim::PentrelLink> radio_link;
    std::vector<std::string> progress_seen, status_seen;
    bool link_badge_while_busy = false;
    bool greyed_while_busy = false;
};

TEST_F(EndToEnd, ConnectClockDumpExportImportRestore) {
    const std::string dev = sim.device_path();
    FakeZenity zenity;
    frame(2);
    ASSERT_NE(std::find(app->ports.begin(), app->ports.end(), dev), app->ports.end());
    EXPECT_EQ(app->journal[0].message, "Application initialisée (v10.0.0 - Fichiers de sauvegarde .set).");

    // Pick the simulator's port in the combo, then connect.
    click(app->port_name.empty() ? "Sélectionner..." : app->port_name);
    frame();
    click(dev);
    ASSERT_EQ(app->port_name, dev);
    click("⚡ Connecter");
    ASSERT_TRUE(app->port) << app->journal.back().message;
    EXPECT_TRUE(journal_has("Connexion établie sur " + dev + " à 115200 bauds (DTR: ON, RTS: OFF)."));
    ASSERT_NE(journal_find("Firmware radio détecté : v"), nullptr);
    frame();
    EXPECT_TRUE(drawn("CI-V CONNECTÉ"));
    EXPECT_TRUE(drawn("FW: " + *app->firmware_version));
    EXPECT_TRUE(drawn("● Connecté sur " + dev + " à 115200 bauds (DTR: ON, RTS: OFF, Pacing: 30ms)"));
    EXPECT_NE(probe.find_part("Latence: "), nullptr);
    EXPECT_FALSE(drawn("⚠️ AVERTISSEMENT :"));

    menu("📡 CI-V Transceiver", "🕒 Synchroniser l'horloge RTC avec le PC");
    ASSERT_NE(journal_find("Horloge RTC synchronisée : "), nullptr) << app->journal.back().message;
    EXPECT_FALSE(app->last_rtc_sync.empty());

    // The radio holds something the tool does not.
    MemoryChannel on_radio = app->memories[6];
    on_radio.Name = "SIMUL";
    on_radio.FrequencyHz = 51'500'000;
    on_radio.Mode = 5;
    {
        // Written through the tool's own single-channel write, then forgotten locally.
        app->memories[6] = on_radio;
        PendingMemoryActions pending;
        pending.write_and_select = 7;
        run_memory_actions(*app, pending);
        ASSERT_EQ(app->journal.back().kind, LogKind::Info) << app->journal.back().message;
        new_blank_configuration(*app);
        ASSERT_NE(app->memories[6].Name, "SIMUL");
    }

    // Full dump from the strip.
    frame();
    click("📥 Dump Total");
    ASSERT_TRUE(app->busy);
    // The start's own text, until the next frame takes in what the worker sent meanwhile.
    EXPECT_EQ(app->status_text, "Démarrage du Dump Intégral...");
    EXPECT_FALSE(app->port);
    EXPECT_TRUE(journal_has("DÉMARRAGE DU DUMP INTÉGRAL DE L'IC-7300 (12 BLOCS)..."));
    // While the worker holds the port, a connect fails on the exclusive open.
    frame();
    click("⚡ Connecter");
    const LogEntry &refused = app->journal.back();
    EXPECT_EQ(refused.kind, LogKind::Err);
    EXPECT_EQ(refused.message.rfind("Échec connexion sur " + dev + " : Impossible d'ouvrir le port " + dev + " : ", 0),
              0u)
        << refused.message;
    run_until_idle(120);
    ASSERT_FALSE(app->busy) << "dump still running";
    EXPECT_TRUE(app->port);
    expect_final_line("Dump Intégral achevé avec succès (12/12 blocs synchronisés).");
    EXPECT_FLOAT_EQ(app->progress, 1.0f);
    EXPECT_TRUE(app->status_text.empty());
    EXPECT_TRUE(link_badge_while_busy);
    EXPECT_TRUE(greyed_while_busy);
    ASSERT_FALSE(progress_seen.empty());
    ASSERT_FALSE(status_seen.empty());
    EXPECT_NE(std::find_if(status_seen.begin(), status_seen.end(),
                           [](const std::string &t) { return t.rfind("1/12 Canaux Mémoires : ", 0) == 0; }),
              status_seen.end());
    EXPECT_EQ(app->memories[6].Name, "SIMUL");
    EXPECT_EQ(app->memories[6].FrequencyHz, 51'500'000u);
    frame();
    EXPECT_TRUE(drawn("CI-V CONNECTÉ"));
    EXPECT_TRUE(drawn("● Connecté sur " + dev + " à 115200 bauds (DTR: ON, RTS: OFF, Pacing: 30ms)"));
    const RadioConfig dumped = app->config;

    // Export through the save dialog, then import the file back.
    const std::string path = (zenity.dir() / "sauvegarde.set").string();
    zenity.answer(path);
    menu("📁 Fichier", "💾 Exporter fichier CSV global...");
    await_file_choice();
    EXPECT_EQ(app->journal.back().message, "Configuration exportée vers " + path);
    EXPECT_TRUE(fs::exists(path));
    const std::string save_args = zenity.args();
    EXPECT_NE(save_args.find("--save"), std::string::npos) << save_args;
    EXPECT_NE(save_args.find("--file-filter=Fichier Configuration IC-7300 (*.set) | *.set"), std::string::npos)
        << save_args;
    EXPECT_NE(save_args.find("IC7300_Config_v10.set"), std::string::npos) << save_args;

    new_blank_configuration(*app);
    menu("📁 Fichier", "📂 Importer fichier CSV global...");
    await_file_choice();
    EXPECT_EQ(app->journal.back().message, "Configuration importée depuis " + path);
    EXPECT_EQ(app->config.memory_channels, dumped.memory_channels);
    EXPECT_EQ(app->config.advanced_settings, dumped.advanced_settings);

    // A cancelled dialog changes nothing and writes nothing.
    zenity.cancel();
    const size_t lines = app->journal.size();
    menu("📁 Fichier", "📂 Importer fichier CSV global...");
    await_file_choice();
    EXPECT_EQ(app->journal.size(), lines);

    // Restore a changed configuration from the operations menu.
    app->memories[6].Name = "RESTAURE";
    menu("⚡ Opérations Globales", "📤 Restore Intégral (PC -> IC-7300)");
    ASSERT_TRUE(app->busy);
    EXPECT_TRUE(journal_has("DÉMARRAGE DU RESTORE INTÉGRAL (12 BLOCS)..."));
    run_until_idle(120);
    ASSERT_FALSE(app->busy) << "restore still running";
    expect_final_line("Restore Intégral achevé avec succès vers l'IC-7300.");
    EXPECT_TRUE(app->port);

    // The radio now holds the restored name: read channel 7 back.
    app->memories[6].Name.clear();
    PendingMemoryActions pending;
    pending.read = 7;
    run_memory_actions(*app, pending);
    EXPECT_EQ(app->memories[6].Name, "RESTAURE") << app->journal.back().message;

    click("🔌 Déconnecter");
    EXPECT_FALSE(app->port);
    EXPECT_EQ(app->journal.back().message, "Port série déconnecté.");
}

// The five packed-BCD bytes of a frequency, lowest digit pair first.
uint64_t bcd5_hz(const Bytes &b, size_t at) {
    uint64_t hz = 0;
    for (size_t k = 5; k-- > 0;)
        hz = hz * 100 + (b.at(at + k) >> 4) * 10 + (b.at(at + k) & 0x0F);
    return hz;
}

// The memories tab on the simulated radio: read all, a search, a template,
// one channel edited in its row, written, read back from the radio's state,
// write all, and the edits in an exported file.
TEST_F(EndToEnd, MemoriesTabAgainstTheRadio) {
    FakeZenity zenity;
    // The radio holds a channel the tool does not know.
    MemoryChannel beacon = app->memories[39];
    beacon.Name = "BALISE";
    beacon.FrequencyHz = 10'138'500;
    beacon.Mode = 3;
    const Bytes beacon_frame = *build_memory_frame(0x94, beacon);
    config->update(
        [&](civsim::ConfigState &s) { s.memories[0x0040] = Bytes(beacon_frame.begin() + 8, beacon_frame.end() - 1); });

    app->port_name = sim.device_path();
    frame();
    click("⚡ Connecter");
    ASSERT_TRUE(app->port) << app->journal.back().message;

    frame();
    click("📥 Tout Lire Mémoires (1A 00)");
    ASSERT_TRUE(app->busy);
    EXPECT_TRUE(journal_has("Démarrage de la lecture complète des mémoires..."));
    run_until_idle(120);
    ASSERT_FALSE(app->busy) << "read all still running";
    expect_final_line("Lecture terminée : 101/101 canaux mis à jour.");
    ASSERT_EQ(app->memories[39].Name, "BALISE");

    // Found by part of its frequency in the search field.
    type_into("memory_filter", "10.138");
    EXPECT_NE(item("mem_name_39"), nullptr);
    EXPECT_EQ(item("mem_name_0"), nullptr);
    click("✖");

    click("⚡ FT8 / Modes Digitaux");
    EXPECT_EQ(app->memories[5].Name, "20m FT8");

    // Channel 5: typed and dragged frequency, name, tone.
    type_into("mem_freq_4", "7.0745");
    drag("mem_freq_4", {10});
    type_into("mem_name_4", "QRP 40m CW!!");
    choose("mem_mode_4", "CW");
    choose("mem_tone_4", "TONE");
    choose("mem_ctcss_4", "91.5 Hz");
    const MemoryChannel edited = app->memories[4];
    EXPECT_EQ(edited.FrequencyHz, 7'084'500u);
    EXPECT_EQ(edited.Name, "QRP 40m CW");
    EXPECT_EQ(edited.Mode, 3);
    EXPECT_EQ(edited.ToneMode, 1);
    EXPECT_EQ(edited.ToneHz, 915);

    frame();
    click("mem_write_4");
    EXPECT_EQ(app->journal.back().message,
              "[CI-V 1A 00] Canal 05 écrit et sélectionné sur l'IC-7300 -> 🟢 ACK 0xFB (ACCEPTÉ)");
    {
        const civsim::ConfigState held = config->state();
        ASSERT_TRUE(held.memories.count(0x0005));
        const Bytes &data = held.memories.at(0x0005);
        ASSERT_GE(data.size(), 39u);
        EXPECT_EQ(bcd5_hz(data, 1), 7'084'500u);
        EXPECT_EQ(data[6], 0x03); // CW
        EXPECT_EQ(data[8], 0x11); // data on (from the template), tone mode TONE
        EXPECT_EQ(std::string(data.end() - 10, data.end()), "QRP 40m CW");
    }

    // Back from the radio over a local change, with nothing left over from
    // the write's selects, which waited for their answers.
    app->memories[4].Name = "changé";
    app->memories[4].FrequencyHz = 1'000'000;
    frame();
    click("mem_read_4");
    EXPECT_EQ(app->memories[4], edited) << app->journal.back().message;

    frame();
    click("📤 Tout Écrire Mémoires");
    ASSERT_TRUE(app->busy);
    run_until_idle(120);
    ASSERT_FALSE(app->busy) << "write all still running";
    expect_final_line("Écriture terminée : 101 canaux transmis.");
    {
        const civsim::ConfigState held = config->state();
        ASSERT_TRUE(held.memories.count(0x0006));
        EXPECT_EQ(bcd5_hz(held.memories.at(0x0006), 1), 14'074'000u); // 20m FT8
        EXPECT_EQ(held.memories.at(0x0040), Bytes(beacon_frame.begin() + 8, beacon_frame.end() - 1));
    }

    const std::string path = (zenity.dir() / "memoires.set").string();
    zenity.answer(path);
    menu("📁 Fichier", "💾 Exporter fichier CSV global...");
    await_file_choice();
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("\n5,\"QRP 40m CW\",7084500,3,1,1,0,0,1,915,885,0\n"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("\n6,\"20m FT8\",14074000,1,1,1,0,0,0,885,885,0\n"), std::string::npos);
}

// The radio goes away while a worker holds the port (its port hangs up, as
// when the radio is unplugged or its simulator killed): the run ends with its
// own final text, then the link ends as a disconnect does.
struct GoneCase {
    const char *name;
    const char *menu; // the start is an item of this menu; none: a button of the window
    const char *start;
    const char *final_prefix;
};

void PrintTo(const GoneCase &c, std::ostream *os) {
    *os << c.name;
}

class RadioGone : public EndToEnd, public ::testing::WithParamInterface<GoneCase> {};

TEST_P(RadioGone, TheRunEndsThenTheLink) {
    const std::string dev = sim.device_path();
    app->port_name = dev;
    frame();
    click("⚡ Connecter");
    ASSERT_TRUE(app->port) << app->journal.back().message;
    frame();
    if (GetParam().menu)
        menu(GetParam().menu, GetParam().start);
    else
        click(GetParam().start);
    ASSERT_TRUE(app->busy);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (app->progress < 0.1f && app->busy && std::chrono::steady_clock::now() < end) {
        frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GE(app->progress, 0.1f) << "some channels done before the radio goes";
    ASSERT_TRUE(app->busy);
    sim.stop();
    run_until_idle(120);
    ASSERT_FALSE(app->busy) << "worker still running";

    EXPECT_FALSE(app->port);
    ASSERT_GE(app->journal.size(), 2u);
    const LogEntry &final_text = app->journal[app->journal.size() - 2];
    EXPECT_EQ(final_text.message.rfind(GetParam().final_prefix, 0), 0u) << final_text.message;
    EXPECT_NE(final_text.kind, LogKind::Info) << final_text.message;
    const LogEntry &lost = app->journal.back();
    EXPECT_EQ(lost.kind, LogKind::Err);
    // The error text is that of the first call that met the hang-up (a read or a write).
    EXPECT_EQ(lost.message.rfind("Liaison série perdue sur " + dev + " : ", 0), 0u) << lost.message;
    EXPECT_TRUE(lost.message.ends_with(". Port fermé.")) << lost.message;
    frame();
    EXPECT_TRUE(drawn("DÉCONNECTÉ"));
    EXPECT_FALSE(drawn("CI-V CONNECTÉ"));
    EXPECT_TRUE(drawn("⚡ Connecter"));
    EXPECT_TRUE(drawn("○ Liaison série déconnectée (Sélectionnez un port COM)"));
    EXPECT_FALSE(drawn("● Connecté sur " + dev + " à 115200 bauds (DTR: ON, RTS: OFF, Pacing: 30ms)"));
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, RadioGone,
                         ::testing::Values(GoneCase{"Dump", nullptr, "📥 Dump Total", "Dump Intégral "},
                                           GoneCase{"Restore", "⚡ Opérations Globales",
                                                    "📤 Restore Intégral (PC -> IC-7300)", "Restore Intégral "},
                                           GoneCase{"ReadAllMemories", nullptr, "📥 Tout Lire Mémoires (1A 00)",
                                                    "Lecture "}),
                         [](const ::testing::TestParamInfo<GoneCase> &i) { return std::string(i.param.name); });

// The radio does not answer: the probe leaves a warning for the banner.
TEST_F(EndToEnd, SilentRadioRaisesTheBanner) {
    sim.set_silent(true);
    app->port_name = sim.device_path();
    frame();
    click("⚡ Connecter");
    ASSERT_TRUE(app->port);
    frame();
    EXPECT_TRUE(drawn("⚠️ AVERTISSEMENT :"));
    EXPECT_TRUE(
        drawn("Pas de réponse à 115200 bauds. Vérifiez que la radio est allumée et configurée à 115200 bauds."));
    EXPECT_FALSE(probe.find_part("FW: "));
}

} // namespace
} // namespace pentrel::ui
