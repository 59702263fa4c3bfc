// The Set Mode tab's read-all and the DSP tab's read against the simulated
// radio, through a line of the test's own that loses what they put back on
// the radio (VOX off after its levels, the mode after the filter widths):
// the frames themselves, or only the radio's answers to them. Unconfirmed,
// a put back is asked for before the radio is named as left changed.
#include "../support/exchange_support.hpp"
#include "../support/relay_pty.hpp"
#include "civ/exchange.hpp"
#include "radio_fixture.hpp"
#include "ui/tab_dsp/dsp_tab.hpp"
#include "ui/tab_setmode/setmode_tab.hpp"

#include <climits>
#include <memory>

namespace pentrel::ui {
namespace {

class PutBackLine : public RadioFixture {
protected:
    void SetUp() override {
        RadioFixture::SetUp();
        if (HasFatalFailure()) return;
        config->update([](civsim::ConfigState &s) { s.functions[0x46] = 0; }); // VOX off
        sim.update_state([](civsim::RadioState &s) {
            s.mode_a = 0x07; // CW-R FIL1
            s.filter_a = 1;
        });
    }
    void TearDown() override {
        disconnect(*app);
        line.reset();
        RadioFixture::TearDown();
    }

    // Takes the tool's port through a new line that loses what `losses` names.
    void connect_through(test::Losses losses) {
        disconnect(*app);
        line.reset();
        auto [shape, pass] = test::losing(std::move(losses));
        line = std::make_unique<test::RelayPty>(sim.device_path(), std::move(shape), std::move(pass));
        ASSERT_TRUE(line->ok());
        test::RelayPty *l = line.get();
        app->port_name = l->path();
        app->open_port =
            test::patient_opener(sim, {[l] { return l->bytes_lost(); }, [l] { return l->carries_nothing(); }});
        connect(*app);
        ASSERT_TRUE(app->port) << app->journal.back().message;
        lines_before = app->journal.size();
    }

    // The journal's lines since the line was set up, but those of kind INFO.
    std::vector<std::pair<LogKind, std::string>> told() const {
        std::vector<std::pair<LogKind, std::string>> out;
        for (size_t i = lines_before; i < app->journal.size(); ++i)
            if (app->journal[i].kind != LogKind::Info) out.emplace_back(app->journal[i].kind, app->journal[i].message);
        return out;
    }

    std::unique_ptr<test::RelayPty> line;
    size_t lines_before = 0;
};

enum class Loss { EveryAnswer, EverySend, EverySendAndTheRead };

test::Losses losses(Loss loss, const char *put_back, const char *read, unsigned reads_before) {
    test::Losses l;
    if (loss == Loss::EveryAnswer)
        l.answers_to.push_back(test::hex(put_back));
    else
        l.sends.push_back({test::hex(put_back)});
    if (loss == Loss::EverySendAndTheRead) l.sends.push_back({test::hex(read), reads_before + 1});
    return l;
}

using Told = std::vector<std::pair<LogKind, std::string>>;

TEST_F(PutBackLine, TheSetModeReadAsksForTheVoxBeforeNamingIt) {
    const std::string head = "[CI-V 16 46] Remise du VOX à l'arrêt non confirmée (4 envoi(s) sans réponse) ; ";
    const std::pair<LogKind, std::string> sd{
        LogKind::Warn, "[CI-V 1A 05] Paramètres enregistreur SD non lus : ils ne sont pas échangés avec le poste."};
    struct Case {
        const char *what;
        Loss loss;
        Told told;
        uint8_t vox; // the radio's at the end
    };
    const Case cases[] = {
        {"taken, its answers lost",
         Loss::EveryAnswer,
         {{LogKind::Warn, head + "relu sur la radio : VOX à l'arrêt, rien n'est resté changé."}, sd},
         0},
        {"never taken",
         Loss::EverySend,
         {{LogKind::Err, head + "relu sur la radio : VOX laissé activé sur la radio."}, sd},
         1},
        {"never taken, not asked",
         Loss::EverySendAndTheRead,
         {{LogKind::Err, head + "VOX non relu (Timeout CI-V), sans certitude : VOX laissé activé sur la radio."}, sd},
         1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        config->update([](civsim::ConfigState &s) { s.functions[0x46] = 0; });
        connect_through(losses(c.loss, "FE FE 94 E0 16 46 00 FD", "FE FE 94 E0 16 46 FD", 1));
        app->selected_tab = ConfigTab::SetMode;
        frame(2);
        click("📥 Tout Lire Set Mode (1A 05)");
        EXPECT_EQ(app->advanced_settings.VOX_On, 0);
        EXPECT_EQ(told(), c.told);
        EXPECT_EQ(config->state().functions.at(0x46), c.vox);
    }
}

TEST_F(PutBackLine, TheDspReadAsksForTheModeBeforeNamingIt) {
    const std::string head = "[CI-V 06] Remise en CW-R FIL1 non confirmée (4 envoi(s) sans réponse) ; ";
    const std::pair<LogKind, std::string> failed{
        LogKind::Err,
        "[CI-V 06] Restauration VFO : Mode 0x07, FIL1 échouée : Timeout CI-V | TX: [FE FE 94 E0 06 07 01 FD]"};
    const std::pair<LogKind, std::string> counted{
        LogKind::Warn,
        "[CI-V 1A 03] --- FIN LECTURE DES FILTRES DSP : 1 échange(s) en échec, 0/15 largeur(s) non lue(s) ---"};
    struct Case {
        const char *what;
        Loss loss;
        Told told;
        uint8_t mode, filter; // the radio's at the end
    };
    const Case cases[] = {
        {"taken, its answers lost",
         Loss::EveryAnswer,
         {{LogKind::Warn, head + "relu sur la radio : CW-R FIL1, rien n'est resté changé."}},
         0x07,
         1},
        {"never taken",
         Loss::EverySend,
         {failed, {LogKind::Err, head + "relu sur la radio : radio laissée en FM FIL3."}, counted},
         0x05,
         3},
        {"never taken, not asked",
         Loss::EverySendAndTheRead,
         {failed,
          {LogKind::Err, head + "mode non relu (Timeout CI-V), sans certitude : radio laissée en FM FIL3."},
          counted},
         0x05,
         3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sim.update_state([](civsim::RadioState &s) {
            s.mode_a = 0x07;
            s.filter_a = 1;
        });
        // The tab reads the mode for its own line, and the sequence once more before its selections.
        connect_through(losses(c.loss, "FE FE 94 E0 06 07 01 FD", "FE FE 94 E0 04 FD", 2));
        app->selected_tab = ConfigTab::DspFilters;
        frame(2);
        click("📥 Lire DSP (1A 03)");
        EXPECT_EQ(told(), c.told);
        EXPECT_EQ(sim.state().mode_a, c.mode);
        EXPECT_EQ(sim.state().filter_a, c.filter);
    }
}

} // namespace
} // namespace pentrel::ui
