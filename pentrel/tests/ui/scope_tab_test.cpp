// The scope edges tab: toolbar and row exchanges with their journal lines,
// and the grid's span and coherence cells.
#include "../support/exchange_support.hpp"
#include "actions_fixture.hpp"
#include "serial_port/scripted_port.hpp"
#include "shell_fixture.hpp"
#include "ui/tab_scope/scope_tab.hpp"

namespace pentrel::ui {
namespace {

using test::ack;
using test::answer;
using test::hex;
using test::nak;

// Each test attaches a scripted port, queues replies or a responder on it, calls the tab's actions
// directly without drawing anything, then checks the last journal line and the edges held in app.
class ScopeActions : public ActionsFixture {};

// The two cells use different limits: the span is a dash only when upper is below lower, while
// coherence needs upper strictly above lower. Equal edges therefore give "0.0 kHz" together with
// the inverted mark.
TEST(ScopeCells, SpanAndCoherence) {
    struct Case {
        uint64_t lower, upper;
        std::string span;
        Rgb span_colour;
        std::string coherence;
    };
    // The unit changes at exactly 1 MHz: a width of 1'000'000 Hz reads "1.000 MHz", while 999'900
    // Hz still reads "999.9 kHz".
    const Case cases[] = {
        {14'350'000, 14'000'000, "-", colour::secondary, "❌ Inversé"},
        {14'000'000, 15'000'000, "1.000 MHz", colour::watch, "✓ Valide"},
        {14'000'000, 14'999'900, "999.9 kHz", colour::watch, "✓ Valide"},
        {14'000'000, 14'350'000, "350.0 kHz", colour::watch, "✓ Valide"},
        {7'000'000, 7'040'000, "40.0 kHz", colour::watch, "✓ Valide"},
        {7'000'000, 7'000'000, "0.0 kHz", colour::watch, "❌ Inversé"},
    };
    for (const Case &c : cases) {
        const ScopeEdge e{c.lower, c.upper};
        EXPECT_EQ(scope_span(e).text, c.span) << c.lower << " " << c.upper;
        EXPECT_EQ(scope_span(e).colour, c.span_colour) << c.lower << " " << c.upper;
        EXPECT_EQ(scope_coherence(e).text, c.coherence) << c.lower << " " << c.upper;
    }
}

// A row says read or written only when the exchange worked.
TEST_F(ScopeActions, RowLinesFollowTheOutcome) {
    ScriptedPort *port = attach();
    // After band 04 and edge 02 come two five-byte BCD frequencies, lowest digits first. 00 00 00
    // 07 00 is 7 x 1'000'000 = 7'000'000 Hz, and 00 00 06 07 00 adds 6 x 10'000, giving 7'060'000
    // Hz.
    port->expect(hex("FE FE 94 E0 27 1E 04 02 FD"), {answer("27 1E 04 02 00 00 00 07 00 00 00 06 07 00")});
    read_one_scope_edge(app, 4, 2);
    EXPECT_EQ(last().kind, LogKind::Info);
    EXPECT_EQ(last().message, "[CI-V 27 1E] Scope Bande 4 Edge 2 lu.");
    // Band and edge count from 1 on the wire and in the call but from 0 in the arrays, so band 4
    // edge 2 lands in scope_bands[3].Edges[1].
    EXPECT_EQ(app.scope_bands[3].Edges[1], (ScopeEdge{7'000'000, 7'060'000}));

    port->no_reply();
    read_one_scope_edge(app, 4, 2);
    EXPECT_EQ(last().kind, LogKind::Err);
    EXPECT_EQ(last().message, "[CI-V 27 1E] Erreur lecture Scope Bande 4 Edge 2 : Timeout CI-V");
    // A read that times out must leave the pair from the earlier successful read in place, neither
    // cleared nor half filled.
    EXPECT_EQ(app.scope_bands[3].Edges[1], (ScopeEdge{7'000'000, 7'060'000}));

    port->reply({ack()});
    write_one_scope_edge(app, 4, 3);
    EXPECT_EQ(last().message, "[CI-V 27 1E] Scope Bande 4 Edge 3 écrit.");
    port->reply({nak()});
    write_one_scope_edge(app, 4, 3);
    EXPECT_EQ(last().kind, LogKind::Err);
    // rfind with position 0 can match only at the very start, so this is a prefix test. It stops
    // after the band and edge bytes because the rest of the line depends on the frequencies sent.
    EXPECT_EQ(last().message.rfind("[CI-V 27 1E] Erreur écriture Scope Bande 4 Edge 3 : NAK 0xFA Scope Band 4 Edge 3 | "
                                   "TX: [FE FE 94 E0 27 1E 04 03 ",
                                   0),
              0u)
        << last().message;
    EXPECT_TRUE(port->mismatches().empty());
}

// A band numbered 0 goes out as band 1 while its lines name band 0.
TEST_F(ScopeActions, BandZeroIsAskedAsBandOne) {
    // The third entry loses its number, so no entry is numbered 3 any more. The entry to fill is
    // found by BandNumber and not by position: the reply below goes to scope_bands[2].
    app.scope_bands[2].BandNumber = 0;
    ScriptedPort *port = attach();
    // The request carries band 01 although the call says 0. In the reply, 00 00 50 03 00 is 50 x
    // 10'000 + 3 x 1'000'000 = 3'500'000 Hz.
    port->expect(hex("FE FE 94 E0 27 1E 01 01 FD"), {answer("27 1E 01 01 00 00 50 03 00 00 00 60 03 00")});
    read_one_scope_edge(app, 0, 1);
    EXPECT_EQ(last().message, "[CI-V 27 1E] Scope Bande 0 Edge 1 lu.");
    EXPECT_EQ(app.scope_bands[2].Edges[0], (ScopeEdge{3'500'000, 3'600'000}));
    // Band 1 was the one asked for on the wire, yet its own entry must keep the default pair.
    EXPECT_EQ(app.scope_bands[0].Edges[0], default_scope_bands()[0].Edges[0]);
    EXPECT_TRUE(port->mismatches().empty());

    // Read all asks numbers 1..13 and never fills band 0.
    const ScopeBand zero = app.scope_bands[2];
    port->set_responder([](const Bytes &req) {
        // The responder copies the band and edge from bytes 6 and 7 of the request, which follow
        // FE FE, two addresses and 27 1E. The data goes in at end() - 1 to stay ahead of the
        // closing FD, and every pair is 2'000'000 to 3'000'000 Hz.
        Bytes r = answer("27 1E");
        r.insert(r.end() - 1, {req[6], req[7], 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00});
        return std::vector<Bytes>{r};
    });
    read_all_scope_edges(app);
    // The plain closing line shows that the answer for band 3, which matches no entry here, is not
    // counted as a failure.
    EXPECT_EQ(last().message, "[CI-V 27 1E] Lecture des limites du Bandscope terminée.");
    EXPECT_EQ(app.scope_bands[2], zero);
    // The last band's third edge is filled, so the loop ran to its end.
    EXPECT_EQ(app.scope_bands[12].Edges[2], (ScopeEdge{2'000'000, 3'000'000}));
}

TEST_F(ScopeActions, BlocksAndReset) {
    ScriptedPort *port = attach();
    const auto before = app.scope_bands;
    read_all_scope_edges(app); // nothing answers
    // 13 bands of 3 edges make 39 requests. A failed exchange does not stop the run, so all of
    // them go out even though none is answered.
    EXPECT_EQ(port->written().size(), 39u);
    EXPECT_EQ(app.scope_bands, before);
    EXPECT_EQ(last().kind, LogKind::Warn);
    EXPECT_EQ(last().message,
              "[CI-V 27 1E] Lecture des limites du Bandscope terminée avec 39 lecture(s) en échec sur 39.");
    write_all_scope_edges(app);
    // written() keeps counting from the read run: 39 reads plus 39 writes.
    EXPECT_EQ(port->written().size(), 78u);
    EXPECT_EQ(last().kind, LogKind::Warn);
    EXPECT_EQ(last().message,
              "[CI-V 27 1E] Écriture des limites du Bandscope terminée avec 39 écriture(s) en échec sur 39.");

    // Two pairs far from any default, in different bands, make the reset visible; without them the
    // comparison with default_scope_bands() could pass with nothing restored.
    app.scope_bands[0].Edges[0] = {1, 2};
    app.scope_bands[2].Edges[2] = {3, 4};
    // With the port gone, the reset has to work on the stored edges alone.
    app.port.reset();
    const size_t lines = app.journal.size();
    reset_scope_edges(app);
    EXPECT_EQ(app.scope_bands, default_scope_bands());
    EXPECT_EQ(app.scope_bands[2].Edges[2], (ScopeEdge{5'350'000, 5'370'000}));
    EXPECT_EQ(app.scope_bands[0].Edges[0], (ScopeEdge{500'000, 1'500'000}));
    // The reset journals exactly two lines, in this order, counted from the size taken just before
    // the call.
    ASSERT_EQ(app.journal.size(), lines + 2);
    EXPECT_EQ(app.journal[lines].message, "Limites Bandscope réinitialisées aux valeurs usine.");
    EXPECT_EQ(app.journal[lines + 1].message,
              "Limites fixes du Bandscope réinitialisées aux valeurs par défaut constructeur.");
}

class ScopeGrid : public ShellFixture {
protected:
    // The tab is selected before the first frame, so the grid is already there when a test starts
    // drawing.
    ScopeGrid() { app->selected_tab = ConfigTab::Bandscope; }
};

TEST_F(ScopeGrid, FieldsCommitOnFocusLossAndButtonsFollowThePort) {
    frame(2);
    EXPECT_TRUE(drawn("Bande 06 : Bande 06 (20m) (11.00 - 15.00 MHz)"));
    // Reading needs an open port and is greyed here, while the factory reset changes only local
    // values and stays enabled.
    EXPECT_FALSE(item("📥 Lire les 39 Scope Edges (27 1E)")->enabled);
    EXPECT_TRUE(item("🔄 Rétablir les limites Scope usine")->enabled);
    EXPECT_FALSE(item("📥")->enabled);

    // Band 04, edge 1: 7.000 to 7.200 MHz. The cells after the field show
    // the stored pair of the same frame.
    uint64_t &lower = app->scope_bands[3].Edges[0].LowerHz;
    struct Case {
        const char *typed;
        uint64_t stored;
        const char *span, *coherence;
    };
    // The rows build on one another, so their order matters: "abc" keeps the 7.02 stored by the
    // row before it. Upper stays at 7.200 MHz throughout, so 7.02 leaves 180.0 kHz and 6.2 leaves
    // 1.000 MHz.
    const Case cases[] = {
        {"7.02", 7'020'000, "180.0 kHz", "✓ Valide"},
        {"abc", 7'020'000, "180.0 kHz", "✓ Valide"}, // does not parse: kept
        {"7.2", 7'200'000, "0.0 kHz", "❌ Inversé"},
        {"7.35", 7'350'000, "-", "❌ Inversé"},
        {"6.2", 6'200'000, "1.000 MHz", "✓ Valide"},
    };
    for (const Case &c : cases) {
        const uint64_t before = lower;
        click("##scope_lower_3_0");
        type_over(c.typed);
        // Typing alone must not change the stored edge; the field holds its text until the focus
        // leaves.
        EXPECT_EQ(lower, before) << c.typed << ": stored before the focus left";
        // Clicking a column heading takes the focus away from the field, which is what stores the
        // typed value.
        click("Cohérence");
        frame();
        EXPECT_EQ(lower, c.stored) << c.typed;
        EXPECT_TRUE(drawn(c.span)) << c.typed;
        EXPECT_TRUE(drawn(c.coherence)) << c.typed;
    }

    app->port = std::make_unique<ScriptedPort>("/dev/ttyUSB0");
    frame();
    EXPECT_TRUE(item("📥")->enabled);
    EXPECT_TRUE(item("📤 Écrire les 39 Scope Edges")->enabled);
    // A running worker greys the exchanges even with a port open. The reset is not tied to either
    // condition.
    app->busy = true;
    frame();
    EXPECT_FALSE(item("📥")->enabled);
    EXPECT_TRUE(item("🔄 Rétablir les limites Scope usine")->enabled);
}

} // namespace
} // namespace pentrel::ui
