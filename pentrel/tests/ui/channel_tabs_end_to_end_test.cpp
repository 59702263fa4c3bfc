// The channel tabs against the simulated radio on a pseudo-terminal: each
// tab's toolbar reads what the radio holds and writes an edit that the radio
// then stores, clicked through the window's own widgets.
#include "../support/exchange_support.hpp"
#include "radio_fixture.hpp"
#include "ui/tab_messages/messages_tab.hpp"
#include "ui/tab_presets/presets_tab.hpp"
#include "ui/tab_scope/scope_tab.hpp"
#include "ui/tab_setmode/setmode_tab.hpp"
#include "ui/tab_stacking/stacking_tab.hpp"

#include <unistd.h>

#include <filesystem>
#include <mutex>

namespace pentrel::ui {
namespace {

using civsim::Bytes;

class ChannelTabsEndToEnd : public RadioFixture {
protected:
    // Shows `tab` and clicks the toolbar button with this face.
    void press(ConfigTab tab, std::string_view face) {
        app->selected_tab = tab;
        // The new tab has to be drawn before its button can be found among the probed items.
        frame(2);
        const ProbedItem *b = item(face);
        // A failed ASSERT leaves only this helper, not the calling test, which goes on to its own
        // checks.
        ASSERT_NE(b, nullptr) << face;
        ASSERT_TRUE(b->enabled) << face;
        click(face);
    }
    const LogEntry &last() const { return app->journal.back(); }
};

TEST_F(ChannelTabsEndToEnd, BandStackingReadsAndWritesTheRegisters) {
    // Band 5, register 2 on the radio: 14.230 MHz FM FIL2, TSQL, data, tones 100.0 / 123.0 Hz.
    config->update([](civsim::ConfigState &s) {
        // The frequency is five BCD bytes, lowest pair first: 00 00 23 14 00 is 14230000 Hz. Then
        // come mode 05, filter 02 and 21, which holds tone mode 2 in the high digit and data mode
        // 1 in the low one. The two tones take three bytes each with the highest pair first, in
        // tenths of a hertz: 00 12 30 is 1230, or 123.0 Hz.
        s.band_stacks[{0x05, 0x02}] =
            Bytes{0x00, 0x00, 0x23, 0x14, 0x00, 0x05, 0x02, 0x21, 0x00, 0x10, 0x00, 0x00, 0x12, 0x30};
    });
    press(ConfigTab::BandStacking, "📥 Lire les 39 Registres (1A 01)");
    EXPECT_EQ(last().message, "[CI-V 1A 01] Lecture des 39 registres d'empilement terminée.");
    // The radio numbers bands and registers from one and the arrays count from zero, so the key
    // 05, 02 lands in band index 4, register index 1.
    const StackRegister &read = app->stack_bands[4].Registers[1];
    EXPECT_EQ(read.FrequencyHz, 14'230'000u);
    EXPECT_EQ(read.Mode, 5u);
    EXPECT_EQ(read.Filter, 2u);
    EXPECT_EQ(read.ToneMode, 2u);
    EXPECT_EQ(read.DataMode, 1u);
    EXPECT_EQ(read.RepeaterToneHz, 1000u);
    EXPECT_EQ(read.TSqlHz, 1230u);

    // Edited only after the read, which would otherwise overwrite the change with the radio's own
    // register.
    StackRegister &edit = app->stack_bands[0].Registers[2];
    edit.FrequencyHz = 1'955'500;
    edit.Mode = 3; // CW
    press(ConfigTab::BandStacking, "📤 Écrire les 39 Registres");
    EXPECT_EQ(last().message, "[CI-V 1A 01] Écriture des 39 registres d'empilement terminée.");
    const civsim::ConfigState s = config->state();
    ASSERT_EQ(s.band_stacks.count({0x01, 0x03}), 1u);
    // 1955500 Hz is 0001955500 in ten digits, sent pair by pair from the end as 00 55 95 01 00.
    // Mode 03 follows the edit, and 00 08 85 is a tone of 88.5 Hz, given twice.
    EXPECT_EQ(s.band_stacks.at({0x01, 0x03}),
              (Bytes{0x00, 0x55, 0x95, 0x01, 0x00, 0x03, 0x01, 0x00, 0x00, 0x08, 0x85, 0x00, 0x08, 0x85}));
    // The 39 writes must land under 39 distinct keys, so none overwrites another.
    EXPECT_EQ(s.band_stacks.size(), 39u);
}

TEST_F(ChannelTabsEndToEnd, BandEdgesReadAndWriteEverySlot) {
    // Slot 3 on the radio: 1.830 to 1.850 MHz.
    config->update([](civsim::ConfigState &s) {
        // Five BCD bytes per edge, lowest pair first, around the 2D separator: 00 00 83 01 00 is
        // 1830000 Hz and 00 00 85 01 00 is 1850000 Hz.
        s.band_edges[0x03] = Bytes{0x00, 0x00, 0x83, 0x01, 0x00, 0x2D, 0x00, 0x00, 0x85, 0x01, 0x00};
    });
    press(ConfigTab::BandEdges, "📥 Lire 30 Band Edges (1A 02)");
    // Only the start of the closing line is checked, which leaves the number of slots synchronised
    // open.
    EXPECT_EQ(last().message.rfind("[CI-V 1E 03] Lecture terminée : ", 0), 0u) << last().message;
    EXPECT_EQ(app->band_edges[2].LowerHz, 1'830'000u);
    EXPECT_EQ(app->band_edges[2].UpperHz, 1'850'000u);
    // No byte of the stored record says on or off; the slot comes back enabled with its non-zero
    // edges.
    EXPECT_EQ(app->band_edges[2].Enabled, 1u);

    app->band_edges[4].LowerHz = 3'510'000;
    app->band_edges[4].UpperHz = 3'790'500;
    press(ConfigTab::BandEdges, "📤 Écrire 30 Band Edges");
    EXPECT_EQ(last().message, "[CI-V 1E 03] Écriture achevée avec succès : 30/30 limites validées par l'IC-7300.");
    const civsim::ConfigState s = config->state();
    ASSERT_EQ(s.band_edges.count(0x05), 1u);
    // 3510000 Hz becomes 00 00 51 03 00. The 500 Hz of the upper edge, 3790500, shows in its
    // second byte: 00 05 79 03 00.
    EXPECT_EQ(s.band_edges.at(0x05), (Bytes{0x00, 0x00, 0x51, 0x03, 0x00, 0x2D, 0x00, 0x05, 0x79, 0x03, 0x00}));
}

TEST_F(ChannelTabsEndToEnd, KeyerMemoriesAndDecoderReadAndWrite) {
    config->update([](civsim::ConfigState &s) {
        const std::string text = "TEST DE F0XYZ K";
        // The text is stored as bare characters with no padding or length, and must come back
        // unchanged.
        s.items[{0x01, 0x02}] = Bytes(text.begin(), text.end()); // CW M2
        s.items[{0x01, 0x10}] = Bytes{0x00};                     // mark 1275 Hz
        s.items[{0x01, 0x11}] = Bytes{0x02};                     // shift 425 Hz
    });
    press(ConfigTab::Messages, "📥 Lire mémoires CW");
    EXPECT_EQ(last().message, "[CI-V 1A 05] Lecture des 8 mémoires CW terminée.");
    EXPECT_EQ(app->cw_messages[1].Text, "TEST DE F0XYZ K");

    // The accented letter has to reach the radio as a plain E, with the rest of the text
    // unchanged. Only memory 1 is looked at afterwards.
    app->cw_messages[0].Text = "CQ DE F0XYZ É";
    press(ConfigTab::Messages, "📤 Écrire mémoires CW");
    const std::string sent = "CQ DE F0XYZ E";
    EXPECT_EQ(config->state().items.at({0x01, 0x01}), Bytes(sent.begin(), sent.end()));

    // The sub-tab decides which toolbar the messages tab draws, so it must be set before press()
    // looks for the button.
    app->message_subtab = static_cast<uint8_t>(MessageSubTab::RttyDecoder);
    press(ConfigTab::Messages, "📥 Lire Décodeur RTTY (1A 05 011x)");
    EXPECT_EQ(app->rtty_decoder.MarkHz, 1275u);
    EXPECT_EQ(app->rtty_decoder.ShiftHz, 425u);
    app->rtty_decoder.ShiftHz = 850;
    app->rtty_decoder.TimeStampMode = 1;
    press(ConfigTab::Messages, "📤 Écrire Décodeur RTTY");
    EXPECT_EQ(last().message, "[CI-V 1A 05] Paramètres Décodeur RTTY écrits vers l'IC-7300.");
    // The radio holds a code for the shift, not hertz: 02 was read as 425 Hz above, and 850 Hz
    // goes out as 03.
    EXPECT_EQ(config->state().items.at({0x01, 0x11}), Bytes{0x03});
    EXPECT_EQ(config->state().items.at({0x01, 0x16}), Bytes{0x01});
}

TEST_F(ChannelTabsEndToEnd, ScopeEdgesReadAndWriteTheFixedEdges) {
    // Band 6, edge 2 on the radio: 14.020 to 14.080 MHz.
    config->update([](civsim::ConfigState &s) {
        // Two edges of five BCD bytes, lowest pair first, with no separator between them, unlike
        // the band edges: 00 00 02 14 00 is 14020000 Hz and 00 00 08 14 00 is 14080000 Hz.
        s.scope_edges[{0x06, 0x02}] = Bytes{0x00, 0x00, 0x02, 0x14, 0x00, 0x00, 0x00, 0x08, 0x14, 0x00};
    });
    press(ConfigTab::Bandscope, "📥 Lire les 39 Scope Edges (27 1E)");
    EXPECT_EQ(last().message, "[CI-V 27 1E] Lecture des limites du Bandscope terminée.");
    EXPECT_EQ(app->scope_bands[5].Edges[1], (ScopeEdge{14'020'000, 14'080'000}));

    app->scope_bands[0].Edges[0] = ScopeEdge{475'000, 1'605'000};
    press(ConfigTab::Bandscope, "📤 Écrire les 39 Scope Edges");
    EXPECT_EQ(last().message, "[CI-V 27 1E] Écriture des limites du Bandscope terminée.");
    // 475000 Hz is 0000475000, sent from the last pair as 00 50 47 00 00; 1605000 Hz gives 00 50
    // 60 01 00.
    EXPECT_EQ(config->state().scope_edges.at({0x01, 0x01}),
              (Bytes{0x00, 0x50, 0x47, 0x00, 0x00, 0x00, 0x50, 0x60, 0x01, 0x00}));
}

TEST_F(ChannelTabsEndToEnd, DataPresetsReadAndWriteTheFour) {
    // Preset 2 on the radio: "JS8CALL", USB at 40 %, 2500 Hz, AGC slow, flat.
    config->update([](civsim::ConfigState &s) {
        // The filter width is stored in steps of 50 Hz as BCD: 50 stands for 50 x 50 = 2500 Hz.
        // The level 40 is BCD too, so it reads as 40 and not 64. The name always fills ten
        // characters here, and the blanks that pad it are dropped on reading.
        s.presets[0x02] = Bytes{0x02, 0x40, 0x50, 0x03, 0x01, 'J', 'S', '8', 'C', 'A', 'L', 'L', ' ', ' ', ' '};
    });
    press(ConfigTab::DataPresets, "📥 Lire Presets (1A 07)");
    EXPECT_EQ(last().message, "[CI-V 1A 07] Lecture des 4 Presets Data terminée.");
    EXPECT_EQ(app->data_presets[1], (DataPreset{2, "JS8CALL", 2, 40, 2500, 3, 1}));

    app->data_presets[3].Name = "Hellschreib"; // 11 letters: the radio gets 10
    app->data_presets[3].UsbModLevel = 35;
    app->data_presets[3].FilterBwHz = 1200;
    press(ConfigTab::DataPresets, "📤 Écrire Presets");
    EXPECT_EQ(last().message, "[CI-V 1A 07] Écriture des 4 Presets Data terminée.");
    // 35 % is stored as 35, and 1200 Hz as 1200 / 50 = 24, both in BCD. The name is cut to
    // "Hellschrei", which fills the ten characters with no padding.
    EXPECT_EQ(config->state().presets.at(0x04),
              (Bytes{0x02, 0x35, 0x24, 0x01, 0x01, 'H', 'e', 'l', 'l', 's', 'c', 'h', 'r', 'e', 'i'}));
}

// What the six tabs read from the radio goes into a .set file and comes
// back from it over a blank configuration.
TEST_F(ChannelTabsEndToEnd, SetFileKeepsWhatEveryTabRead) {
    // Each kind of record gets a value of its own before the reads, so the file has to carry data
    // from every tab and not just one.
    config->update([](civsim::ConfigState &s) {
        s.band_stacks[{0x03, 0x01}] =
            Bytes{0x00, 0x00, 0x35, 0x07, 0x00, 0x03, 0x01, 0x00, 0x00, 0x08, 0x85, 0x00, 0x08, 0x85};
        s.band_edges[0x07] = Bytes{0x00, 0x00, 0x51, 0x03, 0x00, 0x2D, 0x00, 0x00, 0x60, 0x03, 0x00};
        const std::string text = "CQ DE F0XYZ";
        s.items[{0x01, 0x25}] = Bytes(text.begin(), text.end()); // RTTY RT5
        s.items[{0x01, 0x18}] = Bytes{0x01};                     // decoder log in Baudot frames
        // The band number in the key is BCD: 10 means band ten, which is index 9 in scope_bands,
        // not index 15.
        s.scope_edges[{0x10, 0x03}] = Bytes{0x00, 0x00, 0x50, 0x28, 0x00, 0x00, 0x00, 0x60, 0x28, 0x00};
        s.presets[0x03] = Bytes{0x01, 0x30, 0x10, 0x02, 0x00, 'P', 'S', 'K', '3', '1', ' ', ' ', ' ', ' ', ' '};
    });
    press(ConfigTab::BandStacking, "📥 Lire les 39 Registres (1A 01)");
    press(ConfigTab::BandEdges, "📥 Lire 30 Band Edges (1A 02)");
    // The keyer memories and the decoder share one tab, so each read needs its sub-tab chosen
    // first.
    app->message_subtab = static_cast<uint8_t>(MessageSubTab::Rtty);
    press(ConfigTab::Messages, "📥 Lire mémoires RTTY");
    app->message_subtab = static_cast<uint8_t>(MessageSubTab::RttyDecoder);
    press(ConfigTab::Messages, "📥 Lire Décodeur RTTY (1A 05 011x)");
    press(ConfigTab::Bandscope, "📥 Lire les 39 Scope Edges (27 1E)");
    press(ConfigTab::DataPresets, "📥 Lire Presets (1A 07)");
    EXPECT_EQ(app->stack_bands[2].Registers[0].FrequencyHz, 7'350'000u);
    EXPECT_EQ(app->band_edges[6].UpperHz, 3'600'000u);
    EXPECT_EQ(app->rtty_messages[4].Text, "CQ DE F0XYZ");
    EXPECT_EQ(app->rtty_decoder.LogFormat, 1u);
    EXPECT_EQ(app->scope_bands[9].Edges[2], (ScopeEdge{28'500'000, 28'600'000}));
    EXPECT_EQ(app->data_presets[2], (DataPreset{3, "PSK31", 1, 30, 500, 2, 0}));

    // The process id in the name keeps test runs going on at the same time from writing to the
    // same file.
    const std::string path =
        (std::filesystem::temp_directory_path() / ("pentrel_tabs_" + std::to_string(getpid()) + ".set")).string();
    export_configuration(*app, path);
    // A copy, because the two calls that follow replace the configuration it is compared with.
    const RadioConfig read = app->config;
    new_blank_configuration(*app);
    // Without a blank that differs from what was read, the final comparison would pass even if the
    // import did nothing.
    ASSERT_NE(app->config, read);
    import_configuration(*app, path);
    std::filesystem::remove(path);
    EXPECT_EQ(last().kind, LogKind::Info) << last().message;
    EXPECT_EQ(app->config, read);
}

// A CW or RTTY send that the radio refuses is an error line naming the
// refusal; one it takes is the transmit line.
TEST_F(ChannelTabsEndToEnd, CwAndRttySendsJournalWhatTheRadioDid) {
    struct Case {
        MessageSubTab tab;
        uint8_t command;
        const char *button;
        Bytes frame;
        const char *refused, *sent;
    };
    const Case cases[] = {
        {MessageSubTab::Cw, 0x17, "▶ Émettre", {0xFE, 0xFE, 0x94, 0xE0, 0x17, 0x08, 0xFD},
         "Échec émission CW M8 : NAK 0xFA | TX: [FE FE 94 E0 17 08 FD] | RX: [FE FE E0 94 FA FD]", "Émission CW M8."},
        {MessageSubTab::Rtty, 0x1B, "▶ Transmettre", {0xFE, 0xFE, 0x94, 0xE0, 0x1B, 0x00, 0x08, 0xFD},
         "Échec émission RTTY RT8 : NAK 0xFA | TX: [FE FE 94 E0 1B 00 08 FD] | RX: [FE FE E0 94 FA FD]",
         "Émission RTTY RT8."},
    };
    for (const Case &c : cases) {
        app->message_subtab = static_cast<uint8_t>(c.tab);
        sim.set_fa(c.command, true);
        // Drops the frames of the previous case and its sub-tab, so the list compared at the end
        // holds this case alone.
        sim.clear_received();
        press(ConfigTab::Messages, c.button); // the last row's button: slot 8
        EXPECT_EQ(last().kind, LogKind::Err) << c.button;
        EXPECT_EQ(last().message, c.refused);
        sim.set_fa(c.command, false);
        press(ConfigTab::Messages, c.button);
        EXPECT_EQ(last().kind, LogKind::Info) << c.button;
        EXPECT_EQ(last().message, c.sent);
        std::vector<Bytes> received;
        for (const auto &f : sim.received())
            received.push_back(f.bytes);
        // Exactly two identical frames, one for the refused press and one for the accepted press.
        // This also shows that a refusal is not followed by a second attempt.
        EXPECT_EQ(received, (std::vector<Bytes>{c.frame, c.frame})) << c.button;
    }
}

// A block read says done only once the radio gave every item: one item it
// refuses makes the closing line a warning that counts it. (The radio that
// leaves items unanswered is the tabs' own tests: here its answer would be
// waited for.)
TEST_F(ChannelTabsEndToEnd, BlockReadsCountTheItemsTheRadioDidNotGive) {
    struct Case {
        // The read functions are called directly rather than through their buttons, so no tab or
        // sub-tab has to be selected.
        void (*action)(ConfigApp &);
        const char *request; // the one request the radio refuses
        const char *done, *partial;
    };
    const Case cases[] = {
        {read_all_cw_messages, "1A 05 01 03", "[CI-V 1A 05] Lecture des 8 mémoires CW terminée.",
         "[CI-V 1A 05] Lecture des mémoires CW terminée avec 1 lecture(s) en échec sur 8."},
        {read_all_rtty_messages, "1A 05 01 25", "[CI-V 1A 05] Lecture des 8 mémoires RTTY terminée.",
         "[CI-V 1A 05] Lecture des mémoires RTTY terminée avec 1 lecture(s) en échec sur 8."},
        {read_rtty_decoder_settings, "1A 05 01 16", "[CI-V 1A 05] Décodeur RTTY synchronisé depuis le poste.",
         "[CI-V 1A 05] Lecture des paramètres Décodeur RTTY terminée avec 1 lecture(s) en échec sur 9."},
        {read_all_presets, "1A 07 02", "[CI-V 1A 07] Lecture des 4 Presets Data terminée.",
         "[CI-V 1A 07] Lecture des Presets Data terminée avec 1 lecture(s) en échec sur 4."},
        {read_all_stack_registers, "1A 01 05 02", "[CI-V 1A 01] Lecture des 39 registres d'empilement terminée.",
         "[CI-V 1A 01] Lecture des registres d'empilement terminée avec 1 lecture(s) en échec sur 39."},
        {read_all_scope_edges, "27 1E 06 02", "[CI-V 27 1E] Lecture des limites du Bandscope terminée.",
         "[CI-V 27 1E] Lecture des limites du Bandscope terminée avec 1 lecture(s) en échec sur 39."},
        {read_key_assignments, "1A 05 01 9A", "[CI-V 1A 05] Configuration des touches lue.",
         "[CI-V 1A 05] Lecture de la configuration des touches terminée avec 1 lecture(s) en échec sur 7."},
    };
    struct Fault {
        std::mutex m;
        Bytes body;
        bool refuse = false;
    };
    // Shared between the test and the handler, which keeps its own reference and so can run for as
    // long as the simulator holds it. Both sides take the mutex, so the handler cannot see a new
    // body with the refuse flag of the previous round.
    auto fault = std::make_shared<Fault>();
    sim.add_handler([fault](const Bytes &body, civsim::RadioState &) -> std::optional<Bytes> {
        std::lock_guard lock(fault->m);
        // The whole body must match, so one item out of the block is refused: "1A 05 01 03" hits
        // CW memory 3 and leaves the other seven alone. An empty result means this handler gives
        // no answer of its own.
        if (!fault->refuse || body != fault->body) return std::nullopt;
        return Bytes{0xFA};
    });
    for (const Case &c : cases) {
        // The same read runs first with nothing refused and then with one refusal, so the warning
        // can come only from the refused item.
        for (bool refuse : {false, true}) {
            SCOPED_TRACE(std::string(c.done) + (refuse ? " refused" : ""));
            {
                std::lock_guard lock(fault->m);
                fault->body = test::hex(c.request);
                fault->refuse = refuse;
            }
            const size_t lines = app->journal.size();
            c.action(*app);
            // The block adds a single line to the journal in both rounds: a refused item is
            // counted in the closing line and gets no line of its own.
            ASSERT_EQ(app->journal.size(), lines + 1);
            EXPECT_EQ(last().kind, refuse ? LogKind::Warn : LogKind::Info);
            EXPECT_EQ(last().message, refuse ? c.partial : c.done);
        }
    }
}

// A radio that refuses the voice keyer gets an error line; one that plays
// the track gets the transmit line.
TEST_F(ChannelTabsEndToEnd, VoiceKeyerJournalsWhatTheRadioDid) {
    app->message_subtab = static_cast<uint8_t>(MessageSubTab::VoiceKeyer);
    // Makes the radio answer command 28 with FA until it is lifted below.
    sim.set_fa(0x28, true);
    press(ConfigTab::Messages, "🎙️ Émettre T1");
    EXPECT_EQ(last().kind, LogKind::Err);
    // The last byte before FD is the track, here 01. Only the start is compared, as more text can
    // follow the sent frame.
    EXPECT_EQ(last().message.rfind("Échec émission Voice T1 : NAK 0xFA | TX: [FE FE 94 E0 28 00 01 FD]", 0), 0u)
        << last().message;

    sim.set_fa(0x28, false);
    press(ConfigTab::Messages, "🎙️ Émettre T1");
    EXPECT_EQ(last().message, "Émission Voice T1.");
    press(ConfigTab::Messages, "⏹ ARRÊT D'URGENCE ÉMISSION VOCALE");
    EXPECT_EQ(last().message, "Arrêt d'urgence Voice Keyer.");
    // The earlier transmit frames are still in the received list, so the stop is searched for
    // anywhere in it. It is the same command with track 00.
    bool stop_seen = false;
    for (const auto &f : sim.received())
        stop_seen |= f.bytes == Bytes{0xFE, 0xFE, 0x94, 0xE0, 0x28, 0x00, 0x00, 0xFD};
    EXPECT_TRUE(stop_seen);
}

} // namespace
} // namespace pentrel::ui
