// Frequencies against the radio's range (0.030 to 74.800 MHz), as typed,
// dragged and read from a .set file, with what reaches the simulated radio:
// a value outside the range is never sent.
#include "csv_engine/set_file.hpp"
#include "radio_fixture.hpp"
#include "ui/app/workers.hpp"
#include "ui/mod/tab_actions.hpp"
#include "ui/tab_scope/scope_tab.hpp"
#include "ui/tab_stacking/stacking_tab.hpp"

#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace pentrel::ui {
namespace {

using civsim::Bytes;

// What a cell says, while hovered, of a frequency it did not take.
std::string refusal(uint64_t hz) {
    return "Non pris : " + std::to_string(hz) +
           " Hz hors de la plage de l'IC-7300 (0.030 à 74.800 MHz). La valeur précédente est gardée.";
}

uint64_t bcd5(const Bytes &b, size_t at) {
    uint64_t hz = 0, weight = 1;
    for (size_t i = 0; i < 5; ++i, weight *= 100)
        hz += ((b.at(at + i) >> 4) * 10 + (b.at(at + i) & 0x0F)) * weight;
    return hz;
}

// One frequency cell, how to write its row, and where the radio keeps the value.
struct Cell {
    const char *what;
    ConfigTab tab;
    const char *field; // the probe text of the cell
    uint64_t *(*value)(ConfigApp &);
    void (*write)(ConfigApp &);
    uint64_t (*held)(const civsim::ConfigState &); // 0: never written
};

const Cell kCells[] = {
    {"memory channel 7", ConfigTab::Memories, "mem_freq_6", [](ConfigApp &a) { return &a.memories[6].FrequencyHz; },
     [](ConfigApp &a) {
         PendingMemoryActions p;
         p.write_and_select = 7;
         run_memory_actions(a, p);
     },
     [](const civsim::ConfigState &s) {
         auto it = s.memories.find(0x0007);
         return it == s.memories.end() || it->second.size() < 6 ? 0 : bcd5(it->second, 1);
     }},
    {"stacking band 1 register 1", ConfigTab::BandStacking, "##stack_freq_0_0",
     [](ConfigApp &a) { return &a.stack_bands[0].Registers[0].FrequencyHz; },
     [](ConfigApp &a) { write_one_stack_register(a, 1, 1); },
     [](const civsim::ConfigState &s) {
         return bcd5(s.band_stacks.at({0x01, 0x01}), 0);
     }},
    {"band edge slot 5, lower", ConfigTab::BandEdges, "##edge_lower_4",
     [](ConfigApp &a) { return &a.band_edges[4].LowerHz; },
     [](ConfigApp &a) {
         PendingBandEdgeActions p;
         p.write = 5;
         run_band_edge_actions(a, p);
     },
     [](const civsim::ConfigState &s) { return bcd5(s.band_edges.at(0x05), 0); }},
    {"scope band 1 edge 1, upper", ConfigTab::Bandscope, "##scope_upper_0_0",
     [](ConfigApp &a) { return &a.scope_bands[0].Edges[0].UpperHz; },
     [](ConfigApp &a) { write_one_scope_edge(a, 1, 1); },
     [](const civsim::ConfigState &s) {
         return bcd5(s.scope_edges.at({0x01, 0x01}), 5);
     }},
};

class RadioRange : public RadioFixture {
protected:
    const LogEntry &last() const { return app->journal.back(); }
    bool journal_has(std::string_view text) const {
        for (const auto &e : app->journal)
            if (e.message == text) return true;
        return false;
    }
    // Frames the radio received whose body starts with these bytes and is longer.
    size_t writes_received(std::initializer_list<uint8_t> head) const {
        size_t n = 0;
        for (const auto &f : sim.received())
            n += f.bytes.size() > 5 + head.size() && std::equal(head.begin(), head.end(), f.bytes.begin() + 4);
        return n;
    }
};

// Typed into each kind of cell, then written from the cell's row: a value
// in range is stored and sent; one outside it leaves the cell as it was,
// says why on the cell, and the write sends the value kept.
TEST_F(RadioRange, TypedFrequenciesOutsideTheRangeAreNotTaken) {
    struct Typed {
        const char *text;
        uint64_t hz;   // what the text reads as
        bool in_range; // taken
    };
    const Typed typed[] = {
        {"14.074", 14'074'000, true},     {"0", 0, false},
        {"0.029999", 29'999, false},      {"0.03", 30'000, true},
        {"74.800001", 74'800'001, false}, {"74.8", 74'800'000, true},
        {"7,074", 7'074'000'000, false},  {"50000000000", 50'000'000'000, false},
        {"7.1", 7'100'000, true},
    };
    for (const Cell &c : kCells) {
        app->selected_tab = c.tab;
        frame(3);
        for (const Typed &t : typed) {
            SCOPED_TRACE(std::string(c.what) + " <- " + t.text);
            const uint64_t before = *c.value(*app);
            type_into(c.field, t.text);
            frame();
            const uint64_t want = t.in_range ? t.hz : before;
            EXPECT_EQ(*c.value(*app), want);
            // The cell tells why while hovered.
            const ProbedItem *f = item(c.field);
            ASSERT_NE(f, nullptr);
            harness.window().move_pointer(f->centre());
            frame(2);
            EXPECT_EQ(drawn(refusal(t.hz)), !t.in_range);
            c.write(*app);
            EXPECT_EQ(last().kind, LogKind::Info) << last().message;
            EXPECT_EQ(c.held(config->state()), want);
        }
    }
}

// Dragging a memory frequency stops at the range's ends.
TEST_F(RadioRange, DraggedFrequenciesStopAtTheRangesEnds) {
    app->selected_tab = ConfigTab::Memories;
    frame(3);
    struct Dragged {
        const char *from;
        float points; // 1 kHz each
        uint64_t hz;
    };
    for (const Dragged &d :
         {Dragged{"0.040", -30, 30'000}, Dragged{"74.790", 30, 74'800'000}, Dragged{"7.000", 25, 7'025'000}}) {
        SCOPED_TRACE(d.from);
        type_into("mem_freq_6", d.from);
        drag("mem_freq_6", {d.points / 2, d.points / 2});
        EXPECT_EQ(app->memories[6].FrequencyHz, d.hz);
        kCells[0].write(*app);
        EXPECT_EQ(last().kind, LogKind::Info) << last().message;
        EXPECT_EQ(kCells[0].held(config->state()), d.hz);
    }
}

// Values from a .set file that the radio cannot take: a row write and a
// full restore send nothing for them, name each one in an ERR line and
// count it in the run's summary; the values in range go out.
TEST_F(RadioRange, OutOfRangeValuesFromAFileAreNeverSent) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("pentrel_range_" + std::to_string(getpid()) + ".set")).string();
    std::ofstream(path) << "[MEMORIES]\n"
                           "7,\"50 GHz\",50000000000,1,1,0,0,0,0,885,885,0\n"
                           "8,\"bas\",29999,1,1,0,0,0,0,885,885,0\n"
                           "9,\"haut\",74800001,1,1,0,0,0,0,885,885,0\n"
                           "10,\"bord\",74800000,1,1,0,0,0,0,885,885,0\n"
                           "11,\"TX haut\",29620000,5,1,0,2,50000000,0,885,885,0\n"
                           "12,\"vide\",0,1,1,0,0,0,0,885,885,0\n" // 0 Hz: an empty channel, cleared
                           "[BAND_STACKING_REGISTERS]\n1,1,7074000000,1,0,1,0,885,885\n2,1,0,1,0,1,0,885,885\n"
                           "[BAND_EDGES]\n5,1,\"virgule\",7074000000,7200000\n"
                           "6,0,\"libre\",0,0\n" // 0 to 0 Hz: a free slot, written as such
                           "7,1,\"moitié\",0,7200000\n"
                           "[SCOPE_FIXED_EDGES]\n1,1,500000,50000000000\n1,2,0,600000\n";
    const size_t at = app->journal.size();
    import_configuration(*app, path);
    std::filesystem::remove(path);
    ASSERT_EQ(app->memories[6].FrequencyHz, 50'000'000'000u);
    const civsim::ConfigState before = config->state();

    // The import names each of them, with the file, after its own line and
    // before the sections the file lacks.
    ASSERT_EQ(app->journal.size(), at + 3);
    EXPECT_EQ(app->journal[at].message, "Configuration importée depuis " + path);
    EXPECT_EQ(app->journal[at + 1].kind, LogKind::Warn);
    EXPECT_EQ(app->journal[at + 1].message,
              "Import de " + path +
                  " : 10 fréquence(s) hors de la plage de l'IC-7300 (0.030 à 74.800 MHz), marquée(s) refusée(s) "
                  "dans les onglets et jamais envoyée(s) : [MEMORIES] Canal 07 fréquence RX 50000000000 Hz ; "
                  "[MEMORIES] Canal 08 fréquence RX 29999 Hz ; [MEMORIES] Canal 09 fréquence RX 74800001 Hz ; "
                  "[MEMORIES] Canal 11 fréquence TX 79620000 Hz ; [BAND_EDGES] Slot 05 limite basse 7074000000 Hz "
                  "; [BAND_EDGES] Slot 07 limite basse 0 Hz ; [SCOPE_FIXED_EDGES] Bande 1 Edge 1 limite haute "
                  "50000000000 Hz ; [SCOPE_FIXED_EDGES] Bande 1 Edge 2 limite basse 0 Hz ; "
                  "[BAND_STACKING_REGISTERS] Bande 1 Pile 1 fréquence 7074000000 Hz ; [BAND_STACKING_REGISTERS] "
                  "Bande 2 Pile 1 fréquence 0 Hz");
    EXPECT_EQ(app->journal[at + 2].message.rfind("Import partiel : ", 0), 0u);

    // Their cells show them as refused, and say why while hovered; a value on
    // the range's edge is not marked.
    struct Marked {
        ConfigTab tab;
        const char *field;
        const char *why; // none: not marked
    };
    const Marked marked[] = {
        {ConfigTab::Memories, "mem_freq_6",
         "Refusé : fréquence RX 50000000000 Hz hors de la plage de l'IC-7300 (0.030 à 74.800 MHz). Cette "
         "ligne n'est pas envoyée à la radio."},
        {ConfigTab::Memories, "mem_offset_10",
         "Refusé : fréquence TX 79620000 Hz hors de la plage de l'IC-7300 (0.030 à 74.800 MHz). Cette ligne "
         "n'est pas envoyée à la radio."},
        {ConfigTab::Memories, "mem_freq_9", nullptr},
        {ConfigTab::BandStacking, "##stack_freq_0_0",
         "Refusé : fréquence 7074000000 Hz hors de la plage de l'IC-7300 (0.030 à 74.800 MHz). Cette ligne n'est "
         "pas envoyée à la radio."},
        {ConfigTab::BandEdges, "##edge_lower_4",
         "Refusé : limite basse 7074000000 Hz hors de la plage de l'IC-7300 (0.030 à 74.800 MHz). Cette "
         "ligne n'est pas envoyée à la radio."},
        {ConfigTab::BandEdges, "##edge_upper_4", nullptr},
        {ConfigTab::Bandscope, "##scope_upper_0_0",
         "Refusé : limite haute 50000000000 Hz hors de la plage de l'IC-7300 (0.030 à 74.800 MHz). Cette "
         "ligne n'est pas envoyée à la radio."},
    };
    for (const Marked &m : marked) {
        SCOPED_TRACE(m.field);
        app->selected_tab = m.tab;
        frame(3);
        const ProbedItem *f = item(m.field);
        ASSERT_NE(f, nullptr);
        harness.window().move_pointer(f->centre());
        frame(2);
        if (m.why)
            EXPECT_TRUE(drawn(m.why));
        else
            EXPECT_EQ(probe.find_part("Refusé : "), nullptr);
    }

    sim.clear_received();
    for (const Cell &c : kCells) {
        SCOPED_TRACE(c.what);
        c.write(*app);
        EXPECT_EQ(last().kind, LogKind::Err);
        EXPECT_NE(last().message.find(" hors de la plage de l'IC-7300 (0.030 à 74.800 MHz), rien n'a été envoyé"),
                  std::string::npos)
            << last().message;
    }
    EXPECT_EQ(last().message, "[CI-V 27 1E] Erreur écriture Scope Bande 1 Edge 1 : limite haute 50000000000 Hz hors "
                              "de la plage de l'IC-7300 (0.030 à 74.800 MHz), rien n'a été envoyé");
    EXPECT_TRUE(sim.received().empty());

    start_full_restore(*app);
    ASSERT_TRUE(app->busy);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (app->busy && std::chrono::steady_clock::now() < end) {
        frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(app->busy);
    for (const char *line : {
             "[CI-V 1A 00] Canal 07 non écrit : fréquence RX 50000000000 Hz hors de la plage de l'IC-7300 (0.030 à "
             "74.800 MHz), rien n'a été envoyé",
             "[CI-V 1A 00] Canal 08 non écrit : fréquence RX 29999 Hz hors de la plage de l'IC-7300 (0.030 à 74.800 "
             "MHz), rien n'a été envoyé",
             "[CI-V 1A 00] Canal 09 non écrit : fréquence RX 74800001 Hz hors de la plage de l'IC-7300 (0.030 à "
             "74.800 MHz), rien n'a été envoyé",
             "[CI-V 1A 00] Canal 11 non écrit : fréquence TX 79620000 Hz hors de la plage de l'IC-7300 (0.030 à "
             "74.800 MHz), rien n'a été envoyé",
             "[CI-V 1A 01] Non écrit : Bande 1 Pile 1 : fréquence 7074000000 Hz hors de la plage de l'IC-7300 (0.030 "
             "à 74.800 MHz), rien n'a été envoyé",
             "[CI-V 1E 03] Slot 05 non écrit : limite basse 7074000000 Hz hors de la plage de l'IC-7300 (0.030 à "
             "74.800 MHz), rien n'a été envoyé",
             "[CI-V 27 1E] Non écrit : Bande 1 Edge 1 : limite haute 50000000000 Hz hors de la plage de l'IC-7300 "
             "(0.030 à 74.800 MHz), rien n'a été envoyé",
             "[CI-V 1A 01] Non écrit : Bande 2 Pile 1 : fréquence 0 Hz hors de la plage de l'IC-7300 (0.030 à "
             "74.800 MHz), rien n'a été envoyé",
             "[CI-V 1E 03] Slot 07 non écrit : limite basse 0 Hz hors de la plage de l'IC-7300 (0.030 à 74.800 "
             "MHz), rien n'a été envoyé",
             "[CI-V 27 1E] Non écrit : Bande 1 Edge 2 : limite basse 0 Hz hors de la plage de l'IC-7300 (0.030 à "
             "74.800 MHz), rien n'a été envoyé",
         }) {
        EXPECT_TRUE(journal_has(line)) << line;
    }
    EXPECT_EQ(last().kind, LogKind::Warn);
    EXPECT_EQ(last().message.find("Restore Intégral achevé avec 10 écriture(s) en échec sur "), 0u) << last().message;

    // Nothing went out for them; the channel on the range's edge did.
    EXPECT_EQ(writes_received({0x1A, 0x00, 0x00, 0x07}), 0u);
    EXPECT_EQ(writes_received({0x1A, 0x00, 0x00, 0x08}), 0u);
    EXPECT_EQ(writes_received({0x1A, 0x00, 0x00, 0x09}), 0u);
    EXPECT_EQ(writes_received({0x1A, 0x00, 0x00, 0x11}), 0u);
    EXPECT_EQ(writes_received({0x1A, 0x01, 0x01, 0x01}), 0u);
    EXPECT_EQ(writes_received({0x1E, 0x03, 0x05}), 0u);
    EXPECT_EQ(writes_received({0x27, 0x1E, 0x01, 0x01}), 0u);
    EXPECT_EQ(writes_received({0x1A, 0x01, 0x02, 0x01}), 0u);
    EXPECT_EQ(writes_received({0x1E, 0x03, 0x07}), 0u);
    EXPECT_EQ(writes_received({0x27, 0x1E, 0x01, 0x02}), 0u);
    const civsim::ConfigState after = config->state();
    EXPECT_EQ(after.band_edges.at(0x05), before.band_edges.at(0x05));
    EXPECT_EQ(after.scope_edges.at({0x01, 0x01}), before.scope_edges.at({0x01, 0x01}));
    EXPECT_EQ(after.band_stacks.at({0x01, 0x01}), before.band_stacks.at({0x01, 0x01}));
    EXPECT_EQ(after.band_stacks.at({0x02, 0x01}), before.band_stacks.at({0x02, 0x01}));
    EXPECT_EQ(after.band_edges.at(0x07), before.band_edges.at(0x07));
    EXPECT_EQ(after.scope_edges.at({0x01, 0x02}), before.scope_edges.at({0x01, 0x02}));
    ASSERT_EQ(after.memories.count(0x0010), 1u);
    EXPECT_EQ(bcd5(after.memories.at(0x0010), 1), 74'800'000u);
    // The empty channel and the free slot went out in their own forms.
    EXPECT_EQ(after.memories.at(0x0012), Bytes{0xFF});
    EXPECT_EQ(after.band_edges.at(0x06), (Bytes{0, 0, 0, 0, 0, 0x2D, 0, 0, 0, 0, 0}));
}

} // namespace
} // namespace pentrel::ui
