// Row actions of the memory table and of the band edges grid, run after the table.
#include "../support/exchange_support.hpp"
#include "actions_fixture.hpp"
#include "civ/settings/memory_channels.hpp"
#include "serial_port/scripted_port.hpp"
#include "ui/mod/tab_actions.hpp"
#include "ui/tab_presets/presets_tab.hpp"
#include "ui/tab_scope/scope_tab.hpp"
#include "ui/tab_stacking/stacking_tab.hpp"

#include <gtest/gtest.h>

namespace pentrel::ui {
namespace {

using test::memory_answer;

// Answers run from the radio, 94, to the controller, E0, the reverse of the requests. FB accepts
// and FA refuses.
const Bytes kAck{0xFE, 0xFE, 0xE0, 0x94, 0xFB, 0xFD};
const Bytes kNak{0xFE, 0xFE, 0xE0, 0x94, 0xFA, 0xFD};

// Builds the radio's answer for one band edge slot: the slot, the lower limit as five BCD bytes,
// the separator 2D, the upper limit in the same form. The caller passes the slot already in BCD,
// so slot 12 would be 0x12.
Bytes band_edge_answer(uint8_t slot_bcd, uint64_t lower, uint64_t upper) {
    Bytes f{0xFE, 0xFE, 0xE0, 0x94, 0x1E, 0x03, slot_bcd};
    for (uint8_t b : hz_to_bcd5(lower))
        f.push_back(b);
    f.push_back(0x2D);
    for (uint8_t b : hz_to_bcd5(upper))
        f.push_back(b);
    f.push_back(0xFD);
    return f;
}

class TabActions : public ActionsFixture {};

TEST_F(TabActions, ReadUpdatesTheChannelAndClearsTheWarning) {
    ScriptedPort *port = attach();
    // A copy of the app's own record, so only the three fields changed here differ between the
    // radio and the table.
    MemoryChannel radio = app.memories[6];
    radio.Name = "RELAIS";
    radio.FrequencyHz = 145'600'000;
    radio.Mode = 5;
    // Channel 7 goes out as two BCD bytes, 00 07, and is stored at index 6.
    port->expect({0xFE, 0xFE, 0x94, 0xE0, 0x1A, 0x00, 0x00, 0x07, 0xFD}, {memory_answer(radio)});
    // Left over from an earlier silence; a successful read proves the radio is there and has to
    // remove it.
    app.connection_warning = "Pas de réponse";

    PendingMemoryActions pending;
    pending.read = 7;
    run_memory_actions(app, pending);

    EXPECT_TRUE(port->mismatches().empty());
    EXPECT_EQ(app.memories[6].Name, "RELAIS");
    EXPECT_EQ(app.memories[6].FrequencyHz, 145'600'000u);
    EXPECT_FALSE(app.connection_warning);
    EXPECT_EQ(last().kind, LogKind::Info);
    EXPECT_EQ(last().message, "[CI-V 1A 00] Canal 07 lu : RELAIS (145600000 Hz)");
}

TEST_F(TabActions, FailedReadLeavesRecordAndWarning) {
    ScriptedPort *port = attach();
    port->no_reply();
    app.connection_warning = "Pas de réponse";
    // Channel 100 is at index 99, as the channels are numbered from one.
    const MemoryChannel before = app.memories[99];
    PendingMemoryActions pending;
    pending.read = 100;
    run_memory_actions(app, pending);
    EXPECT_EQ(app.memories[99], before);
    // A read without an answer says nothing new about the link, so the warning stays.
    EXPECT_TRUE(app.connection_warning);
    EXPECT_EQ(last().kind, LogKind::Err);
    EXPECT_EQ(last().message, "[CI-V 1A 00] Erreur lecture canal 100 : Timeout CI-V");

    // Without a port the operation's own text is the line.
    app.port.reset();
    // A missing port is reported like any other failed read, with the channel padded to two
    // digits.
    pending.read = 7;
    run_memory_actions(app, pending);
    EXPECT_EQ(last().message, "[CI-V 1A 00] Erreur lecture canal 07 : Port série non connecté");
}

TEST_F(TabActions, WriteThenSelect) {
    ScriptedPort *port = attach();
    // A standing answer: each request of the run gets the same ACK.
    port->set_responder([](const Bytes &) { return std::vector<Bytes>{kAck}; });
    app.memories[6].Name = "BALISE";
    PendingMemoryActions pending;
    pending.write_and_select = 7;
    run_memory_actions(app, pending);
    EXPECT_EQ(last().kind, LogKind::Info);
    EXPECT_EQ(last().message,
              "[CI-V 1A 00] Canal 07 écrit et sélectionné sur l'IC-7300 -> 🟢 ACK 0xFB (ACCEPTÉ)");
    // The write, the select that follows every write, then the tab's own select.
    const Bytes select{0xFE, 0xFE, 0x94, 0xE0, 0x08, 0x00, 0x07, 0xFD};
    const std::vector<Bytes> frames{*build_memory_frame(0x94, app.memories[6]), select, select};
    EXPECT_EQ(port->written(), frames);

    // A queued reply is used before the standing responder, so the NAK meets the write itself.
    port->reply({kNak});
    // The record of pending actions still holds its request, so the same write runs again. A
    // caller that wants it done once has to clear it.
    run_memory_actions(app, pending);
    EXPECT_EQ(last().kind, LogKind::Err);
    EXPECT_EQ(last().message.rfind("[CI-V 1A 00] Erreur écriture canal 07 : NAK 0xFA", 0), 0u) << last().message;
}

TEST_F(TabActions, SelectOnlyWithAPortAndUnpadded) {
    PendingMemoryActions pending;
    pending.select = 7;
    const size_t before = app.journal.size();
    // With no port the select is dropped without a journal line, unlike a read, which reports the
    // missing port.
    run_memory_actions(app, pending);
    EXPECT_EQ(app.journal.size(), before);

    ScriptedPort *port = attach();
    port->reply({kAck});
    run_memory_actions(app, pending);
    // This line writes the number as it is, "Canal 7", where the read and write lines pad it to
    // "07". The frame is the same in both.
    EXPECT_EQ(last().message, "Canal 7 sélectionné sur le poste.");
    EXPECT_EQ(port->written().back(), (Bytes{0xFE, 0xFE, 0x94, 0xE0, 0x08, 0x00, 0x07, 0xFD}));
}

// The select row button, the write that selects after it and the preset
// apply each wait for the radio's answer and journal what it was: a refusal
// or a silence is an ERR line quoting the frames, never the success line.
TEST_F(TabActions, SelectAndApplyJournalTheRadiosAnswer) {
    // Applying a preset succeeds on this data answer and not on an ACK. It echoes 1A 07 and the
    // preset's number, and ends with a name of ten characters, here FT8 and seven blanks.
    const Bytes preset_data{0xFE, 0xFE, 0xE0, 0x94, 0x1A, 0x07, 0x01, 0x02, 0x50, 0x60, 0x01, 0x01,
                            'F',  'T',  '8',  ' ',  ' ',  ' ',  ' ',  ' ',  ' ',  ' ',  0xFD};
    enum class Act { Select, Apply };
    struct Case {
        Act act;
        unsigned number;             // channel, or preset
        std::optional<Bytes> answer; // none: the radio keeps silent
        LogKind kind;
        const char *line;
    };
    // Both actions go through the same three outcomes: taken, refused, silent. Channel 100 shows
    // the two BCD bytes in use, 01 00, and presets 1 and 4 are the ends of their range.
    const Case cases[] = {
        {Act::Select, 7, kAck, LogKind::Info, "Canal 7 sélectionné sur le poste."},
        {Act::Select, 7, kNak, LogKind::Err,
         "[CI-V 08] Échec sélection canal 7 : NAK 0xFA | TX: [FE FE 94 E0 08 00 07 FD] | RX: [FE FE E0 94 FA FD]"},
        {Act::Select, 100, kNak, LogKind::Err,
         "[CI-V 08] Échec sélection canal 100 : NAK 0xFA | TX: [FE FE 94 E0 08 01 00 FD] | RX: [FE FE E0 94 FA FD]"},
        {Act::Select, 7, std::nullopt, LogKind::Err, "[CI-V 08] Échec sélection canal 7 : Timeout CI-V"},
        {Act::Apply, 1, preset_data, LogKind::Info, "Preset Data #1 appliqué."},
        {Act::Apply, 1, kNak, LogKind::Err,
         "[CI-V 1A 07] Échec application Preset Data #1 : NAK 0xFA | TX: [FE FE 94 E0 1A 07 01 FD] | RX: [FE FE E0 "
         "94 FA FD]"},
        {Act::Apply, 4, kNak, LogKind::Err,
         "[CI-V 1A 07] Échec application Preset Data #4 : NAK 0xFA | TX: [FE FE 94 E0 1A 07 04 FD] | RX: [FE FE E0 "
         "94 FA FD]"},
        {Act::Apply, 2, std::nullopt, LogKind::Err, "[CI-V 1A 07] Échec application Preset Data #2 : Timeout CI-V"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        // A new port for each case, so that written() below counts this exchange alone.
        ScriptedPort *port = attach();
        // The responder refers to c, which is fine because it is used only within this turn of the
        // loop. Without an answer no responder is set, and the request runs into the timeout.
        if (c.answer) port->set_responder([&](const Bytes &) { return std::vector<Bytes>{*c.answer}; });
        const size_t before = app.journal.size();
        if (c.act == Act::Apply) {
            // The selection counts from zero, the preset's number from one: preset 4 is selected
            // as 3.
            app.selected_preset = c.number - 1;
            apply_selected_preset(app);
        } else {
            PendingMemoryActions p;
            p.select = static_cast<uint16_t>(c.number);
            run_memory_actions(app, p);
        }
        ASSERT_EQ(app.journal.size(), before + 1);
        EXPECT_EQ(last().kind, c.kind);
        EXPECT_EQ(last().message, c.line);
        // One frame even after a refusal or a silence: the request is not repeated.
        EXPECT_EQ(port->written().size(), 1u);
    }

    // A channel written but not selected says so.
    ScriptedPort *port = attach();
    // The queued ACK goes to the write, and the responder then refuses what follows. The channel
    // is therefore stored in the radio but not selected, and the message has to say both.
    port->reply({kAck});
    port->set_responder([](const Bytes &) { return std::vector<Bytes>{kNak}; });
    PendingMemoryActions p;
    p.write_and_select = 7;
    run_memory_actions(app, p);
    EXPECT_EQ(last().kind, LogKind::Err);
    EXPECT_EQ(last().message, "[CI-V 08] Canal 07 écrit mais non sélectionné : NAK 0xFA | TX: [FE FE 94 E0 08 00 07 "
                              "FD] | RX: [FE FE E0 94 FA FD]");
}

TEST_F(TabActions, ClearIsLocalAndSilent) {
    MemoryChannel &m = app.memories[4];
    // Each field but the channel number is given a value other than its cleared one, so a field
    // the clear forgot would fail the comparison.
    m.Name = "X";
    m.FrequencyHz = 7'074'000;
    m.Mode = 5;
    m.Filter = 3;
    m.DataMode = 1;
    m.Duplex = 2;
    m.OffsetHz = 600'000;
    m.ToneMode = 2;
    m.ToneHz = 1000;
    m.TSqlHz = 1230;
    m.Skip = 1;
    m.IsEmpty = 0;
    const size_t before = app.journal.size();
    PendingMemoryActions pending;
    // clear takes an index, while read, write and select take a channel number: 4 here means
    // channel 5.
    pending.clear = 4;
    run_memory_actions(app, pending);
    // No name, 0 Hz, no offset, USB FIL1, no data, simplex, tones off at 88.5 Hz, no skip, empty.
    MemoryChannel empty;
    // The channel number is the one field that a clear keeps.
    empty.Channel = 5;
    empty.Name = "";
    empty.FrequencyHz = 0;
    empty.Mode = 1;
    empty.Filter = 1;
    empty.DataMode = 0;
    empty.Duplex = 0;
    empty.OffsetHz = 0;
    empty.ToneMode = 0;
    empty.ToneHz = 885;
    empty.TSqlHz = 885;
    empty.Skip = 0;
    empty.IsEmpty = 1;
    EXPECT_EQ(m, empty);
    // No port is attached and no line is added: the clear changes the table only and sends nothing
    // to the radio.
    EXPECT_EQ(app.journal.size(), before);

    // A number no record carries does nothing.
    pending = {};
    // No port is attached either, yet no missing-port line appears: an unknown channel ends the
    // action before the read is tried.
    pending.read = 150;
    run_memory_actions(app, pending);
    EXPECT_EQ(app.journal.size(), before);
}

TEST_F(TabActions, BandEdgeReadWriteAndClear) {
    ScriptedPort *port = attach();
    // The request names the slot alone; the answer repeats it in front of the two limits.
    port->expect({0xFE, 0xFE, 0x94, 0xE0, 0x1E, 0x03, 0x05, 0xFD}, {band_edge_answer(0x05, 3'500'000, 3'800'000)});
    PendingBandEdgeActions pending;
    pending.read = 5;
    run_band_edge_actions(app, pending);
    // A reference, so the checks after the clear at the end see the changed record.
    const BandEdge &e = app.band_edges[4];
    EXPECT_EQ(e.LowerHz, 3'500'000u);
    EXPECT_EQ(e.UpperHz, 3'800'000u);
    EXPECT_EQ(last().message,
              "[CI-V 1E 03] Slot 05 lu avec succès : " + e.Description + " (3500000 -> 3800000 Hz) [Actif: ON]");

    port->no_reply();
    // The read is still pending, so the same request goes out again, this time into silence.
    run_band_edge_actions(app, pending);
    EXPECT_EQ(last().message, "[CI-V 1E 03] Échec lecture Slot 05 : Timeout CI-V");

    // Starts from an empty record so that the read does not run along with the write.
    pending = {};
    pending.write = 5;
    port->reply({kAck});
    run_band_edge_actions(app, pending);
    EXPECT_EQ(last().message, "[CI-V 1E 03] Slot 05 écrit -> 🟢 ACK 0xFB (ACCEPTÉ) | " + e.Description +
                                  " (3500000 -> 3800000 Hz)");
    // The write is still pending as well, and the same slot is now refused.
    port->reply({kNak});
    run_band_edge_actions(app, pending);
    EXPECT_EQ(last().kind, LogKind::Err);
    EXPECT_EQ(last().message.rfind("[CI-V 1E 03] Slot 05 -> 🔴 NAK 0xFA écriture Slot 05", 0), 0u) << last().message;

    const size_t before = app.journal.size();
    pending = {};
    // An index again, as in the memory table: 4 is slot 5. The slot keeps its number and takes a
    // name made from it, while limits and flag go to zero.
    pending.clear = 4;
    run_band_edge_actions(app, pending);
    EXPECT_EQ(e.Description, "Slot 05 (Libre)");
    EXPECT_EQ(e.LowerHz, 0u);
    EXPECT_EQ(e.UpperHz, 0u);
    EXPECT_EQ(e.Enabled, 0);
    EXPECT_EQ(e.Slot, 5);
    EXPECT_EQ(app.journal.size(), before);
}

// A tab's block write closes on INFO only when the radio took every record;
// a record it would not send has an ERR line of its own, and the closing
// WARN counts what failed, refused by the radio or never sent.
TEST_F(TabActions, BlockWritesCloseWithWhatTheRadioTook) {
    using Replies = std::vector<Bytes> (*)(const Bytes &request);
    const Replies acknowledged = [](const Bytes &) { return std::vector<Bytes>{kAck}; };
    const Replies refused = [](const Bytes &) { return std::vector<Bytes>{kNak}; };
    const Replies silent = [](const Bytes &) { return std::vector<Bytes>{}; };
    // Byte 6 of a stacking write is the band, after FE FE 94 E0 1A 01. Refusing 05 therefore hits
    // the three registers of band 5, hence 3 failures out of 39. at() throws on a shorter frame
    // instead of reading past its end.
    const Replies one_refused = [](const Bytes &r) { return std::vector<Bytes>{r.at(6) == 0x05 ? kNak : kAck}; };
    const auto no_edit = [](ConfigApp &) {};
    const std::string range = " hors de la plage de l'IC-7300 (0.030 à 74.800 MHz), rien n'a été envoyé";
    const std::string stack = "[CI-V 1A 01] ", scope = "[CI-V 27 1E] ";
    struct Case {
        const char *what;
        void (*write)(ConfigApp &);
        void (*edit)(ConfigApp &);
        Replies replies;
        // Empty when each record is sent, even if the radio then refuses it: refusals appear only
        // in the closing count.
        std::vector<std::string> errors; // the ERR lines before the closing one
        LogKind kind;
        std::string closing;
        size_t frames;
    };
    // clang-format off
    const Case cases[] = {
        {"stacking, all taken", write_all_stack_registers, no_edit, acknowledged, {}, LogKind::Info,
         stack + "Écriture des 39 registres d'empilement terminée.", 39},
        {"stacking, all refused", write_all_stack_registers, no_edit, refused, {}, LogKind::Warn,
         stack + "Écriture des registres d'empilement terminée avec 39 écriture(s) en échec sur 39.", 39},
        {"stacking, one band refused", write_all_stack_registers, no_edit, one_refused, {}, LogKind::Warn,
         stack + "Écriture des registres d'empilement terminée avec 3 écriture(s) en échec sur 39.", 39},
        {"stacking, unanswered", write_all_stack_registers, no_edit, silent, {}, LogKind::Warn,
         stack + "Écriture des registres d'empilement terminée avec 39 écriture(s) en échec sur 39.", 39},
        {"stacking, one out of range", write_all_stack_registers,
         [](ConfigApp &a) { a.stack_bands[0].Registers[1].FrequencyHz = 7'074'000'000; }, acknowledged,
         {stack + "Non écrit : Bande 1 Pile 2 : fréquence 7074000000 Hz" + range}, LogKind::Warn,
         stack + "Écriture des registres d'empilement terminée avec 1 écriture(s) en échec sur 39.", 38},
        {"scope, all taken", write_all_scope_edges, no_edit, acknowledged, {}, LogKind::Info,
         scope + "Écriture des limites du Bandscope terminée.", 39},
        {"scope, all refused", write_all_scope_edges, no_edit, refused, {}, LogKind::Warn,
         scope + "Écriture des limites du Bandscope terminée avec 39 écriture(s) en échec sur 39.", 39},
        {"scope, unanswered", write_all_scope_edges, no_edit, silent, {}, LogKind::Warn,
         scope + "Écriture des limites du Bandscope terminée avec 39 écriture(s) en échec sur 39.", 39},
        {"scope, one out of range", write_all_scope_edges,
         [](ConfigApp &a) { a.scope_bands[0].Edges[0].UpperHz = 50'000'000'000; }, acknowledged,
         {scope + "Non écrit : Bande 1 Edge 1 : limite haute 50000000000 Hz" + range}, LogKind::Warn,
         scope + "Écriture des limites du Bandscope terminée avec 1 écriture(s) en échec sur 39.", 38},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Undoes the edit of an earlier case: a frequency left out of range would cost the later
        // ones a frame and add an ERR line. It has to come before the case's own edit.
        app.stack_bands = default_band_stacks();
        app.scope_bands = default_scope_bands();
        c.edit(app);
        // A new port for each case, so the number of frames starts from zero.
        ScriptedPort *port = attach();
        port->set_responder(c.replies);
        const size_t from = app.journal.size();
        c.write(app);
        const std::vector<LogEntry> lines = lines_since(from);
        // The ERR lines and one closing line, nothing else. It is an ASSERT because the checks
        // below index the list.
        ASSERT_EQ(lines.size(), c.errors.size() + 1);
        for (size_t i = 0; i < c.errors.size(); ++i) {
            EXPECT_EQ(lines[i].kind, LogKind::Err);
            EXPECT_EQ(lines[i].message, c.errors[i]);
        }
        EXPECT_EQ(lines.back().kind, c.kind);
        EXPECT_EQ(lines.back().message, c.closing);
        // 39 frames for 13 bands of three records. A record out of range is held back and leaves
        // 38, but it counts as a failure next to those the radio refused or left unanswered.
        EXPECT_EQ(port->written().size(), c.frames);
    }
}

} // namespace
} // namespace pentrel::ui
