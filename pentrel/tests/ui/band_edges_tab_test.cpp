// The band edges tab: templates, block exchanges with their journal, the
// grid's derived cells and its row buttons.
#include "../support/exchange_support.hpp"
#include "actions_fixture.hpp"
#include "serial_port/scripted_port.hpp"
#include "shell_fixture.hpp"
#include "ui/mod/tab_actions.hpp"
#include "ui/tab_band_edges/band_edges_tab.hpp"

namespace pentrel::ui {
namespace {

using test::ack;
using test::hex;
using test::nak;

// Adds only a suite name to ActionsFixture. app has no port until a test calls attach(), so the
// template and clear tests below work on the table and the journal alone.
class BandEdgesActions : public ActionsFixture {};

// The three regions differ only in the label they journal: each pass expects the same 30 rows.
// Because the table is cleared at the start of each pass, a template that left rows untouched
// could not pass on the rows of the region before.
TEST_F(BandEdgesActions, EveryRegionLoadsTheOneTableWithItsOwnLines) {
    const std::vector<BandEdge> table = default_band_edges();
    ASSERT_EQ(table.size(), 30u);
    EXPECT_EQ(table[0], (BandEdge{1, 1, "2200m (VLF)", 135'700, 137'800}));
    EXPECT_EQ(table[29], (BandEdge{30, 1, "4m (VHF Europe)", 70'000'000, 70'500'000}));
    const char *names[] = {"Région 1 (Europe/Afrique + CB/Pirates)", "Région 2 (Amériques + CB/Pirates)",
                           "Région 3 (Asie/Pacifique + CB/Pirates)"};
    for (int region = 1; region <= 3; ++region) {
        clear_all_band_edges(app);
        // Taken after the clear, which writes a journal line of its own, so that only the
        // template's two lines are counted.
        const size_t from = app.journal.size();
        apply_band_edge_template(app, region);
        EXPECT_EQ(app.band_edges, table) << region;
        const auto lines = lines_since(from);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].message, std::string("Gabarit IARU ") + names[region - 1] + " appliqué.");
        EXPECT_EQ(lines[1].message,
                  "Gabarit IARU Région " + std::to_string(region) + " appliqué aux 30 limites de bandes.");
    }
}

TEST_F(BandEdgesActions, ClearAllFreesEverySlot) {
    clear_all_band_edges(app);
    EXPECT_EQ(app.journal.back().message, "Toutes les limites de bandes ont été réinitialisées.");
    // free_band_edge() takes the zero-based index, while the slot number and the label count from
    // one: index 4 gives Slot 5, and index 29 gives "Slot 30 (Libre)".
    for (size_t i = 0; i < app.band_edges.size(); ++i) {
        const BandEdge &e = app.band_edges[i];
        EXPECT_EQ(e, free_band_edge(i));
        EXPECT_STREQ(band_edge_coherence(e).text, "Désactivé");
        EXPECT_EQ(band_edge_width_text(e), "-");
    }
    EXPECT_EQ(app.band_edges[0].Description, "Slot 01 (Libre)");
    EXPECT_EQ(app.band_edges[29].Description, "Slot 30 (Libre)");
    EXPECT_EQ(app.band_edges[4].Slot, 5u);
}

TEST(BandEdgeCells, WidthAndCoherence) {
    struct Case {
        uint8_t enabled;
        uint64_t lower, upper;
        std::string width;
        std::string coherence;
        Rgb colour;
    };
    // The order of precedence shows in the rows. A disabled slot is "Désactivé" with no width,
    // whatever its edges. Next, a zero edge is "Incomplet", even for 7000000 to 0, which is
    // inverted as well. Then a lower edge equal to or above the upper is "Inversé". Width follows
    // its own rule: (137800 - 135700) / 1000 gives 2.1 kHz, equal edges give 0.0, and an upper
    // edge below the lower gives "-", since the unsigned difference would wrap.
    const Case cases[] = {
        {1, 135'700, 137'800, "2.1 kHz", "✓ Valide", colour::success},
        {1, 28'000'000, 29'700'000, "1700.0 kHz", "✓ Valide", colour::success},
        {1, 7'000'000, 0, "-", "⚠️ Incomplet", colour::warning},
        {1, 0, 7'000'000, "7000.0 kHz", "⚠️ Incomplet", colour::warning},
        {1, 7'200'000, 7'000'000, "-", "❌ Inversé", colour::error},
        {1, 7'000'000, 7'000'000, "0.0 kHz", "❌ Inversé", colour::error},
        {0, 7'000'000, 7'200'000, "-", "Désactivé", colour::secondary},
        {0, 7'200'000, 7'000'000, "-", "Désactivé", colour::secondary},
    };
    for (const Case &c : cases) {
        const BandEdge e{3, c.enabled, "x", c.lower, c.upper};
        EXPECT_EQ(band_edge_width_text(e), c.width) << c.lower << " " << c.upper;
        EXPECT_EQ(band_edge_coherence(e).text, c.coherence) << c.lower << " " << c.upper;
        EXPECT_EQ(band_edge_coherence(e).colour, c.colour) << c.lower << " " << c.upper;
    }
}

TEST_F(BandEdgesActions, ReadAllJournalsEachSlotAndCounts) {
    // Without a radio: a WARN per slot and nothing synchronised.
    ScriptedPort *port = attach();
    size_t from = app.journal.size();
    const auto before = app.band_edges;
    read_all_band_edges(app);
    auto lines = lines_since(from);
    // One opening line, 30 slot lines and one closing line, so lines[n] belongs to slot n.
    ASSERT_EQ(lines.size(), 32u);
    EXPECT_EQ(lines[0].message, "[CI-V 1E 03] --- Démarrage lecture des 30 User Band Edges ---");
    EXPECT_EQ(lines[1].kind, LogKind::Warn);
    EXPECT_EQ(lines[1].message, "[CI-V 1E 03] Slot 01 : Timeout CI-V");
    EXPECT_EQ(lines[31].message, "[CI-V 1E 03] Lecture terminée : 0/30 limites synchronisées.");
    EXPECT_EQ(app.band_edges, before);
    // The pause comes once per slot, including slots that time out.
    EXPECT_EQ(std::count(port->pauses().begin(), port->pauses().end(), std::chrono::milliseconds(25)), 30);

    // Slot 2 comes back with a lower edge of 0: read, and switched off.
    port->set_responder([](const Bytes &req) -> std::vector<Bytes> {
        // Byte 6 of the request is the slot, after FE FE 94 E0 1E 03. Each edge in the reply is
        // five BCD bytes, lowest pair first, with 2D between the two: 00 90 47 00 00 reads
        // backwards as 0000479000, or 479000 Hz. Slots other than 2 and 3 get no reply and time
        // out.
        if (req[6] == 0x02) return {hex("FE FE E0 94 1E 03 02 00 00 00 00 00 2D 00 90 47 00 00 FD")};
        if (req[6] == 0x03) return {nak()};
        return {};
    });
    from = app.journal.size();
    read_all_band_edges(app);
    lines = lines_since(from);
    EXPECT_EQ(lines[2].kind, LogKind::Info);
    // The reply carries no name and no on/off byte: the name stays the one in the table, and OFF
    // follows from the lower edge of 0. The slot still counts as synchronised.
    EXPECT_EQ(lines[2].message, "[CI-V 1E 03] Slot 02 : 630m (MF) (0 -> 479000 Hz) [Actif: OFF]");
    // Only the start is compared, because the raw frames follow it in the message.
    EXPECT_EQ(lines[3].message.rfind("[CI-V 1E 03] Slot 03 : NAK 0xFA lecture Slot 03 | TX: [", 0), 0u)
        << lines[3].message;
    EXPECT_EQ(lines.back().message, "[CI-V 1E 03] Lecture terminée : 1/30 limites synchronisées.");
    EXPECT_EQ(app.band_edges[1].Enabled, 0u);
    EXPECT_EQ(app.band_edges[1].LowerHz, 0u);
    // A refused slot keeps the values it had before the read.
    EXPECT_EQ(app.band_edges[2], before[2]);

    app.port.reset();
    read_all_band_edges(app);
    EXPECT_EQ(app.journal.back().kind, LogKind::Err);
    EXPECT_EQ(app.journal.back().message, "Connexion série requise pour lire les Band Edges.");
}

TEST_F(BandEdgesActions, WriteAllSendsDisabledSlotsAndCountsRefusals) {
    ScriptedPort *port = attach();
    // Slot 4 is switched off here, and its frame is still expected among the 30 written.
    app.band_edges[3].Enabled = 0;
    // Only slot 7 is refused. The run must carry on past it, which the 30 written frames and the
    // count of 29 + 1 show.
    port->set_responder([](const Bytes &req) { return std::vector<Bytes>{req[6] == 0x07 ? nak() : ack()}; });
    size_t from = app.journal.size();
    write_all_band_edges(app);
    auto lines = lines_since(from);
    ASSERT_EQ(lines.size(), 32u);
    ASSERT_EQ(port->written().size(), 30u);
    // The frame has no byte for the enabled flag, so the disabled slot goes out with its edges as
    // they stand: 00 00 40 03 00 is 3400000 Hz and 00 90 49 03 00 is 3499000 Hz.
    EXPECT_EQ(port->written()[3], hex("FE FE 94 E0 1E 03 04 00 00 40 03 00 2D 00 90 49 03 00 FD"));
    EXPECT_EQ(lines[1].message, "[CI-V 1E 03] Slot 01 (2200m (VLF)) -> 🟢 ACK 0xFB (ACCEPTÉ) | 135700 -> 137800 Hz");
    EXPECT_EQ(lines[7].kind, LogKind::Err);
    EXPECT_EQ(lines[7].message.rfind("[CI-V 1E 03] Slot 07 (60m Élargi) -> 🔴 NAK 0xFA écriture Slot 07 | TX: [", 0), 0u)
        << lines[7].message;
    EXPECT_EQ(lines.back().kind, LogKind::Warn);
    EXPECT_EQ(lines.back().message, "[CI-V 1E 03] Écriture partielle : 29 acceptés, 1 rejetés.");

    port->set_responder([](const Bytes &) { return std::vector<Bytes>{ack()}; });
    write_all_band_edges(app);
    EXPECT_EQ(app.journal.back().kind, LogKind::Info);
    EXPECT_EQ(app.journal.back().message,
              "[CI-V 1E 03] Écriture achevée avec succès : 30/30 limites validées par l'IC-7300.");

    app.port.reset();
    write_all_band_edges(app);
    EXPECT_EQ(app.journal.back().message, "Connexion série requise pour écrire les Band Edges.");
}

class BandEdgesGrid : public ShellFixture {
protected:
    BandEdgesGrid() { app->selected_tab = ConfigTab::BandEdges; }
    // The index-th item drawn with this text, top to bottom.
    const ProbedItem *nth(std::string_view text, size_t index) const {
        // index counts from zero. seen advances only on a text match, because the && stops before
        // the increment otherwise. With too few matches the result is null, so callers check it
        // before use.
        size_t seen = 0;
        for (const ProbedItem &p : probe.items)
            if (p.text == text && seen++ == index) return &p;
        return nullptr;
    }
};

TEST_F(BandEdgesGrid, ResetButtonChangesItsRowOnlyWithoutAPort) {
    frame(2);
    const ProbedItem *reset = nth("🗑", 4);
    ASSERT_NE(reset, nullptr);
    EXPECT_TRUE(reset->enabled);
    EXPECT_FALSE(nth("📥", 4)->enabled);
    // The copy is compared row by row after the click: only index 4 may change, and the reset adds
    // no journal line.
    const auto before = app->band_edges;
    const size_t lines = app->journal.size();
    harness.click(reset->centre(), body);
    EXPECT_EQ(app->band_edges[4], free_band_edge(4));
    for (size_t i = 0; i < before.size(); ++i)
        if (i != 4) {
            EXPECT_EQ(app->band_edges[i], before[i]) << i;
        }
    EXPECT_EQ(app->journal.size(), lines);
    frame();
    EXPECT_TRUE(drawn("Désactivé"));
}

TEST_F(BandEdgesGrid, RowReadRunsAfterTheGrid) {
    auto p = std::make_unique<ScriptedPort>("/dev/ttyUSB0");
    // The raw pointer stays usable after the move because app->port keeps the object alive.
    ScriptedPort *port = p.get();
    app->port = std::move(p);
    // The second row holds slot 2, hence 02 in the request. In the reply 00 00 47 00 00 is 470000
    // Hz and 00 00 48 00 00 is 480000 Hz.
    port->expect(hex("FE FE 94 E0 1E 03 02 FD"), {hex("FE FE E0 94 1E 03 02 00 00 47 00 00 2D 00 00 48 00 00 FD")});
    frame(2);
    const ProbedItem *read = nth("📥", 1);
    ASSERT_NE(read, nullptr);
    ASSERT_TRUE(read->enabled);
    harness.click(read->centre(), body);
    EXPECT_TRUE(port->mismatches().empty());
    EXPECT_EQ(app->journal.back().message,
              "[CI-V 1E 03] Slot 02 lu avec succès : 630m (MF) (470000 -> 480000 Hz) [Actif: ON]");
    EXPECT_EQ(app->band_edges[1].UpperHz, 480'000u);
}

TEST_F(BandEdgesGrid, FrequencyCellsCommitOnFocusLoss) {
    frame(2);
    click("##edge_upper_0");
    // The cell takes MHz, so 0.1399 becomes 139900 Hz. Until focus leaves the cell the table must
    // still hold 137800.
    type_over("0.1399");
    frame();
    EXPECT_EQ(app->band_edges[0].UpperHz, 137'800u);
    // Clicking the column heading takes the focus away, and that commits the value. The width cell
    // then follows from the new edge: 139900 - 135700 = 4200 Hz, shown as 4.2 kHz.
    click("Cohérence");
    frame();
    EXPECT_EQ(app->band_edges[0].UpperHz, 139'900u);
    EXPECT_TRUE(drawn("4.2 kHz"));
}

} // namespace
} // namespace pentrel::ui
