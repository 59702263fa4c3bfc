// The keyer messages tab: block and row exchanges, transmit buttons, the
// editors' limits and the RTTY decoder pages.
#include "../support/exchange_support.hpp"
#include "actions_fixture.hpp"
#include "config_records/text.hpp"
#include "serial_port/scripted_port.hpp"
#include "shell_fixture.hpp"
#include "ui/tab_messages/messages_tab.hpp"
#include "ui/tab_messages/rtty_decoder_pages.hpp"

namespace pentrel::ui {
namespace {

using test::ack;
using test::answer;
using test::hex;
using test::nak;

// Drives the keyer messages tab at two levels. The action tests attach a scripted port in place of
// the radio, set its replies, call one action, then compare the frames written, the last journal
// line and the stored records. The editor tests draw the real shell frame by frame, click and type
// in it, and read the result from the same application state. That state outlives each loop pass,
// so journal and frame counts are taken just before the step they measure.
class MessagesActions : public ActionsFixture {};

// Each block ends with one line; a block says done only when the radio gave
// or took every item, and counts those it did not.
TEST_F(MessagesActions, BlocksWriteOneClosingLineWhateverTheRadioDid) {
    // The frame count is that of the requests sent to the port, one per item of the block.
    struct Case {
        void (*action)(ConfigApp &);
        const char *line;
        size_t frames;
        LogKind kind;
    };
    // With no reply at all, each of the 8 messages or 9 decoder settings is still asked for or
    // sent: a timeout on the first does not end the block, which is why the failures equal the
    // total.
    const Case cases[] = {
        {read_all_cw_messages, "[CI-V 1A 05] Lecture des mémoires CW terminée avec 8 lecture(s) en échec sur 8.", 8,
         LogKind::Warn},
        {write_all_cw_messages, "[CI-V 1A 05] Écriture des mémoires CW terminée avec 8 écriture(s) en échec sur 8.", 8,
         LogKind::Warn},
        {read_all_rtty_messages, "[CI-V 1A 05] Lecture des mémoires RTTY terminée avec 8 lecture(s) en échec sur 8.", 8,
         LogKind::Warn},
        {write_all_rtty_messages, "[CI-V 1A 05] Écriture des mémoires RTTY terminée avec 8 écriture(s) en échec sur 8.",
         8, LogKind::Warn},
        {read_rtty_decoder_settings,
         "[CI-V 1A 05] Lecture des paramètres Décodeur RTTY terminée avec 9 lecture(s) en échec sur 9.", 9,
         LogKind::Warn},
        {write_rtty_decoder_settings,
         "[CI-V 1A 05] Écriture des paramètres Décodeur RTTY terminée avec 9 écriture(s) en échec sur 9.", 9,
         LogKind::Warn},
    };
    for (const Case &c : cases) {
        ScriptedPort *port = attach(); // a radio switched off: nothing answers
        // Kept to show that failed reads leave the stored configuration as it was, instead of
        // blanking it.
        const RadioConfig before = app.config;
        const size_t lines = app.journal.size();
        c.action(app);
        EXPECT_EQ(port->written().size(), c.frames) << c.line;
        // One line more, not one for each failed item. This check must hold before the last line
        // is read as the block's own.
        ASSERT_EQ(app.journal.size(), lines + 1) << c.line;
        EXPECT_EQ(last().kind, c.kind) << c.line;
        EXPECT_EQ(last().message, c.line);
        EXPECT_EQ(app.config, before) << c.line;
        // Destroys the scripted port, so the pointer taken from attach() must not be used after
        // this.
        app.port.reset();
        c.action(app);
        EXPECT_EQ(app.journal.size(), lines + 1) << c.line << ": nothing without a port";
    }
}

// A block write is done only on the radio's FB to each of its items: one
// refused or unanswered item makes the closing line a warning that counts it.
TEST_F(MessagesActions, BlockWritesCountTheItemsTheRadioDidNotTake) {
    struct Case {
        void (*action)(ConfigApp &);
        // Only the start of a frame: command and item number, without the data or the closing FD,
        // so that it matches whatever the item holds.
        const char *refused; // the request the radio answers FA to, or leaves unanswered
        const char *done, *partial;
    };
    const Case cases[] = {
        {write_all_cw_messages, "FE FE 94 E0 1A 05 01 03", "[CI-V 1A 05] Écriture des 8 mémoires CW terminée.",
         "[CI-V 1A 05] Écriture des mémoires CW terminée avec 1 écriture(s) en échec sur 8."},
        {write_all_rtty_messages, "FE FE 94 E0 1A 05 01 25", "[CI-V 1A 05] Écriture des 8 mémoires RTTY terminée.",
         "[CI-V 1A 05] Écriture des mémoires RTTY terminée avec 1 écriture(s) en échec sur 8."},
        {write_rtty_decoder_settings, "FE FE 94 E0 1A 05 01 16",
         "[CI-V 1A 05] Paramètres Décodeur RTTY écrits vers l'IC-7300.",
         "[CI-V 1A 05] Écriture des paramètres Décodeur RTTY terminée avec 1 écriture(s) en échec sur 9."},
    };
    for (const Case &c : cases) {
        // A fresh port is attached on each pass, so a responder set for one kind of radio does not
        // carry over to the next.
        for (int radio = 0; radio < 3; ++radio) { // takes all, refuses one, leaves one unanswered
            SCOPED_TRACE(std::string(c.done) + " " + std::to_string(radio));
            ScriptedPort *port = attach();
            const Bytes head = hex(c.refused);
            // The responder refers to this pass's locals, so it is good for calls made before the
            // pass ends.
            port->set_responder([&](const Bytes &f) -> std::vector<Bytes> {
                // The size test comes first: it keeps std::equal from reading beyond a frame
                // shorter than the prefix.
                const bool that_one = f.size() > head.size() && std::equal(head.begin(), head.end(), f.begin());
                // An FA reply and an empty list, which means silence, are told apart here, yet
                // both must lead to the same partial line. The other items still get FB, hence 1
                // failure out of 8 or 9.
                if (radio > 0 && that_one) return radio == 1 ? std::vector<Bytes>{nak()} : std::vector<Bytes>{};
                return {ack()};
            });
            c.action(app);
            EXPECT_EQ(last().kind, radio == 0 ? LogKind::Info : LogKind::Warn);
            EXPECT_EQ(last().message, radio == 0 ? c.done : c.partial);
        }
    }
}

TEST_F(MessagesActions, RowReadAndWriteJournalTheOutcome) {
    ScriptedPort *port = attach();
    // The reply repeats the item number and then carries the text in ASCII: 51 52 5A 3F is "QRZ?".
    // Slot 3 is stored at index 2.
    port->expect(hex("FE FE 94 E0 1A 05 01 03 FD"), {answer("1A 05 01 03 51 52 5A 3F")});
    read_one_cw_message(app, 3);
    EXPECT_EQ(last().message, "[CI-V CW] M3 lu : \"QRZ?\"");
    EXPECT_EQ(app.cw_messages[2].Text, "QRZ?");
    // A refused read is reported as an answer not found, since FA is not the message asked for; a
    // refused write, further down, names the NAK itself.
    port->reply({nak()});
    read_one_rtty_message(app, 5);
    EXPECT_EQ(last().kind, LogKind::Err);
    EXPECT_EQ(last().message, "[CI-V RTTY] Erreur lecture RT5 : Réponse CI-V pour mémoire RTTY RT5 non trouvée");
    port->reply({ack()});
    write_one_rtty_message(app, 5);
    EXPECT_EQ(last().message, "[CI-V RTTY] RT5 écrit -> 🟢 ACK 0xFB (ACCEPTÉ)");
    port->reply({nak()});
    write_one_cw_message(app, 1);
    // rfind from position 0 tests for a prefix. The rest of the line quotes the frame sent, which
    // depends on the message text stored.
    EXPECT_EQ(last().message.rfind("[CI-V CW] Erreur écriture M1 : NAK 0xFA écriture CW M1 | TX: [", 0), 0u)
        << last().message;
    port->no_reply();
    read_one_cw_message(app, 8);
    EXPECT_EQ(last().message, "[CI-V CW] Erreur lecture M8 : Timeout CI-V");

    // Two records with one slot: the first is the one acted on; a slot no
    // record has does nothing.
    app.cw_messages[4].Slot = 2;
    port->reply({answer("1A 05 01 02 41")});
    read_one_cw_message(app, 2);
    EXPECT_EQ(app.cw_messages[1].Text, "A");
    EXPECT_NE(app.cw_messages[4].Text, "A");
    // Counted after the read of slot 2, so the two calls that follow must add neither a line nor a
    // frame.
    const size_t lines = app.journal.size(), sent = port->written().size();
    read_one_cw_message(app, 5);
    write_one_rtty_message(app, 9);
    EXPECT_EQ(app.journal.size(), lines);
    EXPECT_EQ(port->written().size(), sent);
}

// A CW or RTTY send is journalled as done only once the radio took it; the
// frame carries the slot limited to 1..8, the line names the stored slot.
TEST_F(MessagesActions, CwAndRttyTransmitLinesFollowTheAcknowledgement) {
    struct Case {
        void (*transmit)(ConfigApp &, uint8_t);
        uint8_t slot;
        const char *frame;
        // No value stands for a radio that stays silent, which ends in a timeout.
        std::optional<Bytes> reply;
        LogKind kind;
        std::string line;
    };
    // The limit shows in the last data byte: slot 0 is sent as 01, and 9 and 12 as 08, while the
    // lines still say M0, M9 and RT12. An FA is journalled with both frames; a timeout has no
    // reply to quote.
    const Case cases[] = {
        {transmit_cw_message, 0, "FE FE 94 E0 17 01 FD", ack(), LogKind::Info, "Émission CW M0."},
        {transmit_cw_message, 9, "FE FE 94 E0 17 08 FD", ack(), LogKind::Info, "Émission CW M9."},
        {transmit_cw_message, 2, "FE FE 94 E0 17 02 FD", nak(), LogKind::Err,
         "Échec émission CW M2 : NAK 0xFA | TX: [FE FE 94 E0 17 02 FD] | RX: [FE FE E0 94 FA FD]"},
        {transmit_cw_message, 2, "FE FE 94 E0 17 02 FD", std::nullopt, LogKind::Err,
         "Échec émission CW M2 : Timeout CI-V"},
        {transmit_rtty_message, 4, "FE FE 94 E0 1B 00 04 FD", ack(), LogKind::Info, "Émission RTTY RT4."},
        {transmit_rtty_message, 4, "FE FE 94 E0 1B 00 04 FD", nak(), LogKind::Err,
         "Échec émission RTTY RT4 : NAK 0xFA | TX: [FE FE 94 E0 1B 00 04 FD] | RX: [FE FE E0 94 FA FD]"},
        {transmit_rtty_message, 12, "FE FE 94 E0 1B 00 08 FD", std::nullopt, LogKind::Err,
         "Échec émission RTTY RT12 : Timeout CI-V"},
    };
    for (const Case &c : cases) {
        ScriptedPort *port = attach();
        if (c.reply)
            port->expect(hex(c.frame), {*c.reply});
        else
            port->expect(hex(c.frame), {});
        c.transmit(app, c.slot);
        // Checks that the frame sent is the one expected; the journal line alone would not show a
        // wrong slot byte.
        EXPECT_TRUE(port->mismatches().empty()) << c.line;
        EXPECT_EQ(port->written().size(), 1u) << c.line;
        EXPECT_EQ(last().kind, c.kind) << c.line;
        EXPECT_EQ(last().message, c.line);
        const size_t lines = app.journal.size();
        // From here the port is gone, and the same call must return without a line, not even an
        // error.
        app.port.reset();
        c.transmit(app, c.slot);
        EXPECT_EQ(app.journal.size(), lines) << c.line << ": nothing without a port";
    }
}

// The voice keyer journals a play or a stop only once the radio took it.
TEST_F(MessagesActions, VoiceKeyerLinesFollowTheAcknowledgement) {
    // A stop has no message number, so one flag is enough to pick the action; each play uses T3.
    struct Case {
        bool stop;
        std::optional<Bytes> reply;
        LogKind kind;
        std::string line;
    };
    const Case cases[] = {
        {false, ack(), LogKind::Info, "Émission Voice T3."},
        {false, nak(), LogKind::Err,
         "Échec émission Voice T3 : NAK 0xFA | TX: [FE FE 94 E0 28 00 03 FD] | RX: [FE FE E0 94 FA FD]"},
        {false, std::nullopt, LogKind::Err, "Échec émission Voice T3 : Timeout CI-V"},
        {true, ack(), LogKind::Info, "Arrêt d'urgence Voice Keyer."},
        {true, std::nullopt, LogKind::Err, "Échec arrêt d'urgence Voice Keyer : Timeout CI-V"},
    };
    for (const Case &c : cases) {
        ScriptedPort *port = attach();
        // Play and stop share the command 28 00 and differ in the last byte: the message number 03
        // to play, 00 to stop.
        const Bytes frame = hex(c.stop ? "FE FE 94 E0 28 00 00 FD" : "FE FE 94 E0 28 00 03 FD");
        if (c.reply)
            port->expect(frame, {*c.reply});
        else
            port->expect(frame, {});
        if (c.stop)
            stop_voice_transmission(app);
        else
            transmit_voice_message(app, 3);
        EXPECT_TRUE(port->mismatches().empty()) << c.line;
        EXPECT_EQ(last().kind, c.kind) << c.line;
        EXPECT_EQ(last().message, c.line);
    }
    // Neither action reports anything without a port, not even the emergency stop.
    app.port.reset();
    const size_t lines = app.journal.size();
    stop_voice_transmission(app);
    transmit_voice_message(app, 1);
    EXPECT_EQ(app.journal.size(), lines);
}

TEST(MessageTexts, FirstCharactersAndTheCounterColour) {
    struct Case {
        std::string text;
        size_t n;
        std::string kept;
    };
    // The last text is split into two literals on purpose: a \x escape takes every hex digit that
    // follows, so "\xFFBC" would be read as one oversized value, not as FF, B and C.
    const Case cases[] = {
        {"CQ TEST", 10, "CQ TEST"},
        {"ABCDEFGHIJKL", 10, "ABCDEFGHIJ"},
        {"ÉÉÉÉÉÉÉÉÉÉÉÉ", 10, "ÉÉÉÉÉÉÉÉÉÉ"}, // characters, not bytes
        {"", 10, ""},
        {"A\xFF"
         "BC",
         2, "A\xFF"}, // a stray byte is one character
    };
    for (const Case &c : cases)
        EXPECT_EQ(first_chars(c.text, c.n), c.kept) << c.text;
    // The colour changes at 68, close to the limit, and again at 71, the first length over it; 70
    // itself still fits.
    EXPECT_EQ(message_length_colour(67), colour::secondary);
    EXPECT_EQ(message_length_colour(68), colour::warning);
    EXPECT_EQ(message_length_colour(70), colour::warning);
    EXPECT_EQ(message_length_colour(71), colour::error); // beyond what the radio takes
    EXPECT_EQ(message_length_colour(107), colour::error);
}

TEST(RttyDecoderPages, SpaceToneAndFallbackFaces) {
    struct Case {
        uint16_t mark, shift;
        uint8_t reversed;
        unsigned space;
    };
    // The space tone is mark plus shift, or mark minus shift when the polarity is reversed: 2125 +
    // 170 = 2295 and 2125 - 170 = 1955. Results are held to 16 bits without wrapping: 170 - 850
    // gives 0 and 65000 + 850 gives 65535.
    const Case cases[] = {
        {2125, 170, 0, 2295}, {2125, 170, 1, 1955}, {1275, 850, 1, 425}, {170, 850, 1, 0}, {65000, 850, 0, 65535},
    };
    for (const Case &c : cases) {
        RttyDecoderSettings s;
        s.MarkHz = c.mark;
        s.ShiftHz = c.shift;
        s.KeyingPolarityRev = c.reversed;
        EXPECT_EQ(rtty_space_frequency(s), c.space) << c.mark << " " << c.shift;
    }
    // The closed box has a text even for a stored value its list does not hold: 7 shows the UTC
    // text, though choice_index finds no entry for it.
    EXPECT_EQ(choice_face(kTimeStampChoices, 0), "Désactivé (OFF)");
    EXPECT_EQ(choice_face(kTimeStampChoices, 7), "Temps Universel (UTC)");
    EXPECT_FALSE(choice_index(kTimeStampChoices.list(), 7));
    // The face and the list entry of one value may differ: 1 reads "Trame brute Baudot" when
    // closed and "Trame Baudot" in the list.
    EXPECT_EQ(choice_face(kLogFormatChoices, 1), "Trame brute Baudot (.dat)");
    EXPECT_EQ(kLogFormatChoices.list()[*choice_index(kLogFormatChoices.list(), 1)].text, "Trame Baudot (.dat)");
    EXPECT_EQ(choice_face(kLogFormatChoices, 4), "Texte brut (.txt)");
}

// Opens the shell on the messages tab, so that each test can reach the fields once a frame is
// drawn.
class MessagesEditors : public ShellFixture {
protected:
    MessagesEditors() { app->selected_tab = ConfigTab::Messages; }
    // Types into a field as a user would. By default the old text is selected first, so the new
    // text takes its place; with replace false the cursor goes to the end and the text is
    // appended.
    void type_into(std::string_view field, std::string_view text, bool replace = true) {
        click(field);
        auto &w = harness.window();
        if (replace) {
            // Control goes down before A and is released after it. The frame between press and
            // release is needed because the interface reads its keys while a frame is drawn.
            w.key_down(plat::gui::Key::LeftControl);
            w.key_down(plat::gui::Key::A, plat::gui::mod_ctrl);
            frame();
            w.key_up(plat::gui::Key::A, plat::gui::mod_ctrl);
            w.key_up(plat::gui::Key::LeftControl);
        } else {
            w.key_down(plat::gui::Key::End);
            frame();
            w.key_up(plat::gui::Key::End);
        }
        w.type(text);
        frame(2);
    }
};

TEST_F(MessagesEditors, LimitsCountCharactersAndApplyWhileTyping) {
    app->cw_messages[0].Name = "LIBELLE-12CH"; // from a file: shown whole until edited
    std::string accented;
    // 70 characters but 140 bytes in UTF-8, so a counter working in bytes would show 140/70.
    for (int i = 0; i < 70; ++i)
        accented += "é";
    app->cw_messages[1].Text = accented;
    app->cw_messages[3].Text = std::string(107, 'K'); // from a file: shown whole, counted beyond the limit
    frame(2);
    EXPECT_EQ(app->cw_messages[0].Name, "LIBELLE-12CH");
    // Counted in characters, as the radio takes them: each accented letter goes out as one.
    EXPECT_TRUE(drawn("70/70"));
    EXPECT_FALSE(drawn("140/70"));
    EXPECT_TRUE(drawn("107/70"));

    // The X lands in thirteenth place and is lost with the "CH" before it: the cut keeps the first
    // ten characters, not the latest typed.
    type_into("##cw_name_0", "X", false); // the first edit cuts it
    EXPECT_EQ(app->cw_messages[0].Name, "LIBELLE-12");
    type_into("##cw_name_1", "ABCDEFGHIJKLMN");
    EXPECT_EQ(app->cw_messages[1].Name, "ABCDEFGHIJ");
    // The field itself holds what is kept: one backspace takes the tenth letter.
    harness.window().key_down(plat::gui::Key::Backspace);
    frame();
    harness.window().key_up(plat::gui::Key::Backspace);
    frame();
    EXPECT_EQ(app->cw_messages[1].Name, "ABCDEFGHI");
    // The message already holds 70 characters, so one more letter at the end changes nothing.
    type_into("##cw_text_1", "é", false);
    EXPECT_EQ(app->cw_messages[1].Text, accented);
    type_into("##cw_text_2", std::string(75, 'K'));
    EXPECT_EQ(app->cw_messages[2].Text, std::string(70, 'K'));
    frame();
    EXPECT_TRUE(drawn("70/70"));

    // Frames must be drawn after the switch, so that the RTTY fields exist before one is clicked.
    app->message_subtab = static_cast<uint8_t>(MessageSubTab::Rtty);
    frame(2);
    type_into("##rtty_text_0", std::string(72, 'R'));
    EXPECT_EQ(app->rtty_messages[0].Text, std::string(70, 'R'));
}

// Every sub-tab draws, and its CI-V buttons follow the port and the worker;
// the emergency stop stays clickable.
TEST_F(MessagesEditors, SubTabsAndTheirButtons) {
    struct Case {
        MessageSubTab tab;
        const char *button; // a CI-V button of the sub-tab
        const char *shown;  // something of its body
    };
    const Case cases[] = {
        {MessageSubTab::Cw, "📥 Lire mémoires CW", "CW M1"},
        {MessageSubTab::Rtty, "📤 Écrire mémoires RTTY", "RTTY RT8"},
        {MessageSubTab::RttyDecoder, "📥 Lire Décodeur RTTY (1A 05 011x)", "Fréquence Space calculée : 2295 Hz"},
        {MessageSubTab::VoiceKeyer, "🎙️ Émettre T1", "VOICE T8"},
    };
    // All four combinations of port and worker are tried; the CI-V buttons are enabled in one of
    // them, with a port and no work running.
    for (bool port : {false, true}) {
        for (bool busy : {false, true}) {
            app->port.reset();
            if (port) app->port = std::make_unique<ScriptedPort>("/dev/ttyUSB0");
            app->busy = busy;
            for (const Case &c : cases) {
                app->message_subtab = static_cast<uint8_t>(c.tab);
                frame(2);
                // item() gives null for something not drawn, so this must stop the test before the
                // next line reads through it.
                ASSERT_NE(item(c.button), nullptr) << c.button;
                EXPECT_EQ(item(c.button)->enabled, port && !busy) << c.button;
                EXPECT_TRUE(drawn(c.shown)) << c.shown;
            }
            // Relies on the voice keyer being the last case above: its page is still the one
            // drawn, so the stop button can be found. It is enabled even while the worker is busy.
            EXPECT_TRUE(item("⏹ ARRÊT D'URGENCE ÉMISSION VOCALE")->enabled);
        }
    }
    // The sub-tab row selects.
    app->port.reset();
    app->busy = false;
    frame();
    click("📠 Mémoires RTTY (RT1-RT8)");
    EXPECT_EQ(app->message_subtab, static_cast<uint8_t>(MessageSubTab::Rtty));
    // Without a port the stop does nothing and writes nothing.
    app->message_subtab = static_cast<uint8_t>(MessageSubTab::VoiceKeyer);
    frame(2);
    // The button can be clicked without a port, so it is the action behind it that has to do
    // nothing.
    const size_t lines = app->journal.size();
    click("⏹ ARRÊT D'URGENCE ÉMISSION VOCALE");
    EXPECT_EQ(app->journal.size(), lines);
}

TEST_F(MessagesEditors, DecoderValuesFromAFileShowTheirFallbacks) {
    app->message_subtab = static_cast<uint8_t>(MessageSubTab::RttyDecoder);
    app->rtty_decoder.MarkHz = 1000;
    app->rtty_decoder.TimeStampMode = 7;
    app->rtty_decoder.LogFormat = 1;
    // Copied after the odd values are set and before anything is drawn: showing a fallback text
    // must not write that fallback into the settings, or opening the page would alter a loaded
    // file.
    const RttyDecoderSettings kept = app->rtty_decoder;
    frame(2);
    EXPECT_TRUE(drawn("1000 Hz"));
    EXPECT_TRUE(drawn("Temps Universel (UTC)"));
    EXPECT_TRUE(drawn("Trame brute Baudot (.dat)"));
    EXPECT_EQ(app->rtty_decoder, kept);
}

} // namespace
} // namespace pentrel::ui
