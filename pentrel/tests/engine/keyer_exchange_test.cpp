/*
 * Pins the exact CI-V frames that the keyer, RTTY decoder and key settings put on the wire, and
 * what their functions make of each kind of answer. A scripted port stands for the radio: a test
 * queues expected frames with replies, or installs a responder, calls the function, then checks
 * the result, the frames written and the pauses taken. Frames share one layout, so tests index
 * them directly: byte 7 is the item of a 1A 05 command and byte 8 its first data byte. The
 * whole-list functions return a tally of exchanges attempted and succeeded, and the link-level
 * ones put their outcome in the journal instead.
 */
#include "../support/exchange_support.hpp"
#include "civ/settings/keyer_and_keys.hpp"
#include "serial_port/scripted_port.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace pentrel {
namespace {

using namespace std::chrono_literals;
using test::ack;
using test::answer;
using test::hex;
using test::nak;

// Letters whose accent can be dropped keep their base letter, and other unsupported characters
// become blanks, one for one. Nothing is removed, so positions in the text hold until the cut at
// 70.
TEST(KeyerText, SanitizeForTheRadio) {
    EXPECT_EQ(sanitize_message_text("CQ TEST"), "CQ TEST");
    // The ñ has no substitute here and becomes a blank between two real spaces, hence three blanks
    // after the e; the tab before x is blanked the same way.
    EXPECT_EQ(sanitize_message_text("é ñ À ç ü\tx"), "e   A c u x");
    EXPECT_EQ(sanitize_message_text(std::string(80, 'K')), std::string(70, 'K'));
    // The limit counts characters, not bytes: 69 K and one é make 70 characters though they take
    // 71 bytes, and the second é is dropped.
    EXPECT_EQ(sanitize_message_text(std::string(69, 'K') + "éé"), std::string(69, 'K') + "e");
    EXPECT_EQ(sanitize_message_text(""), "");
    EXPECT_EQ(sanitize_message_text("\x7F\xFF"), "  ");                // DEL and a stray byte are blanks
    // Each undecodable byte gets its own blank: two for C1 81 and three for ED A0 80.
    EXPECT_EQ(sanitize_message_text("\xC1\x81\xED\xA0\x80"), "     "); // an overlong A, a surrogate: bytes, not letters
}

// How a text goes out otherwise than written, as the journal names it: each
// changed character once, in order of first appearance; those that cannot be
// seen by their code point, stray bytes by their value.
TEST(KeyerText, ChangesForTheRadioAreNamed) {
    // No value means the text goes out exactly as written, which also holds at exactly 70
    // characters and for an empty text.
    EXPECT_EQ(keyer_text_changes("CQ TEST"), std::nullopt);
    EXPECT_EQ(keyer_text_changes(std::string(70, 'K')), std::nullopt);
    EXPECT_EQ(keyer_text_changes(""), std::nullopt);
    EXPECT_EQ(keyer_text_changes(" CQ~!"), std::nullopt); // both ends of the radio's charset go as written
    // Blanked characters are grouped first under a single arrow, so ñ and the tab come before é
    // although é opens the text. The second é and ñ at the end add nothing.
    EXPECT_EQ(keyer_text_changes("é ñ À ç ü\tx é ñ"),
              "« ñ » U+0009 → blanc, « é » → « e », « À » → « A », « ç » → « c », « ü » → « u »");
    EXPECT_EQ(keyer_text_changes(std::string(80, 'K')), "80 caractères, seuls les 70 premiers partent");
    // Only what goes out is looked at: the « ñ » beyond the 70 is dropped, not blanked.
    EXPECT_EQ(keyer_text_changes(std::string(69, 'K') + "éñ"),
              "71 caractères, seuls les 70 premiers partent, « é » → « e »");
    // EF BB BF decodes to the single character U+FEFF, while FF decodes to nothing and is named as
    // a byte. The literal is split before A because a hex escape would otherwise swallow it as one
    // more digit.
    EXPECT_EQ(keyer_text_changes("\x7F\xFF\xEF\xBB\xBF"
                                 "A"),
              "U+007F octet 0xFF U+FEFF → blanc");
}

// CW and RTTY texts share the command 1A 05 01 and differ by item: CW slot n is item n, RTTY slot
// n is item 20 hex plus n, so RTTY slot 3 goes to 23. The text follows as plain ASCII with no
// length or padding.
TEST(KeyerText, WriteFrames) {
    ScriptedPort port;
    port.expect(hex("FE FE 94 E0 1A 05 01 01 43 51 20 54 45 53 54 FD"), {ack()});
    port.expect(hex("FE FE 94 E0 1A 05 01 23 20 FD"), {ack()}); // an empty text is one blank, not a read
    port.expect(hex("FE FE 94 E0 1A 05 01 08 41 FD"), {nak()});
    EXPECT_TRUE(write_cw_memory(&port, 0x94, CwMessage{1, "nom", "CQ TEST"}));
    EXPECT_TRUE(write_rtty_memory(&port, 0x94, RttyMessage{3, ""}));
    auto refused = write_cw_memory(&port, 0x94, CwMessage{9, "", "A"}); // slot 9 is item 08, the text names 9
    EXPECT_EQ(refused.error().text,
              "NAK 0xFA écriture CW M9 | TX: [FE FE 94 E0 1A 05 01 08 41 FD] | RX: [FE FE E0 94 FA FD]");
    EXPECT_TRUE(port.mismatches().empty());
    ScriptedPort rtty;
    // This reply is queued without an expected request, so the frame is checked through the TX
    // part of the error text instead.
    rtty.reply({nak()});
    EXPECT_EQ(write_rtty_memory(&rtty, 0x94, RttyMessage{2, "RY"}).error().text,
              "NAK 0xFA écriture RTTY RT2 | TX: [FE FE 94 E0 1A 05 01 22 52 59 FD] | RX: [FE FE E0 94 FA FD]");

    // Only the radio's FB makes a write done: a text given back, as to a
    // read of the slot, is no acknowledgement.
    struct Back {
        const char *text;
        const char *reply;
    };
    // The answers carry the right item, 08, and hold in turn an old text, a blank and the very
    // text just written. Even that last one must end as a time-out, or a read answer arriving late
    // could pass for a successful write.
    for (Back b : {Back{"", "1A 05 01 08 4F 4C 44"}, Back{"", "1A 05 01 08 20"}, Back{"CQ", "1A 05 01 08 43 51"}}) {
        ScriptedPort read_back;
        read_back.reply({answer(b.reply)});
        EXPECT_EQ(write_cw_memory(&read_back, 0x94, CwMessage{8, "", b.text}).error().text, "Timeout CI-V") << b.reply;
    }
}

// A read request is the write frame without data. The answer counts only if it repeats the
// requested item, and a failed read must leave the message as it was.
TEST(KeyerText, Reads) {
    struct Case {
        const char *what;
        uint8_t slot;
        Bytes request;
        Bytes reply;
        // No value means the read is expected to fail with the error below; an empty string is a
        // successful read of an empty slot.
        std::optional<std::string> text;
        std::string error;
    };
    // The first answer holds " 599 BK ": the outer blanks go and the inner one stays. In the
    // third, the byte FF becomes U+FFFD, which is EF BF BD in UTF-8, so the stored text is valid
    // UTF-8.
    const Case cases[] = {
        {"text trimmed", 2, hex("FE FE 94 E0 1A 05 01 02 FD"), answer("1A 05 01 02 20 35 39 39 20 42 4B 20"), "599 BK",
         ""},
        {"no text", 2, hex("FE FE 94 E0 1A 05 01 02 FD"), answer("1A 05 01 02"), "", ""},
        {"invalid bytes replaced", 1, hex("FE FE 94 E0 1A 05 01 01 FD"), answer("1A 05 01 01 41 FF 42"),
         "A\xEF\xBF\xBD"
         "B",
         ""},
        {"slot 0 reads item 01", 0, hex("FE FE 94 E0 1A 05 01 01 FD"), nak(), std::nullopt,
         "Réponse CI-V pour mémoire CW M1 non trouvée"},
    };
    for (const Case &c : cases) {
        ScriptedPort port;
        port.expect(c.request, {c.reply});
        // The text starts as "avant" so that a failed read which still stored something would
        // show.
        CwMessage m{c.slot, "n", "avant"};
        auto st = read_cw_memory(&port, 0x94, m);
        EXPECT_TRUE(port.mismatches().empty()) << c.what;
        if (c.text) {
            // Stops here on failure, because the text compared next would be the one the message
            // started with.
            ASSERT_TRUE(st) << c.what;
            EXPECT_EQ(m.Text, *c.text) << c.what;
        } else {
            EXPECT_EQ(st.error().text, c.error) << c.what;
            EXPECT_EQ(m.Text, "avant");
        }
    }
    ScriptedPort rtty;
    rtty.expect(hex("FE FE 94 E0 1A 05 01 28 FD"), {nak()});
    // Slot 12 is limited to 8, giving item 28. Unlike the write error above, which names slot 9 as
    // given, the read error names the limited slot.
    RttyMessage r{12, "x"};
    EXPECT_EQ(read_rtty_memory(&rtty, 0x94, r).error().text, "Réponse CI-V pour mémoire RTTY RT8 non trouvée");
    EXPECT_TRUE(rtty.mismatches().empty());
}

// One silent slot must neither stop the loop nor disturb its entry. The tally tells the caller how
// many exchanges were tried and how many worked.
TEST(KeyerText, WholeListsGoOnAfterFailures) {
    std::vector<CwMessage> cw = default_cw_memories();
    const auto before = cw;
    ScriptedPort port;
    port.set_responder([](const Bytes &req) {
        if (req[7] == 0x03) return std::vector<Bytes>{}; // M3 does not answer
        Bytes r = answer("1A 05 01");
        // The answer is already a complete frame, so the item and the text K1 go in just before
        // its closing FD. Echoing the requested item is what makes the answer acceptable to the
        // reader.
        r.insert(r.end() - 1, {req[7], 'K', '1'});
        return std::vector<Bytes>{r};
    });
    Tally t = read_cw_memories(&port, 0x94, cw);
    EXPECT_EQ(t.attempted, 8u);
    EXPECT_EQ(t.succeeded, 7u);
    EXPECT_EQ(cw[0].Text, "K1");
    EXPECT_EQ(cw[2], before[2]);
    // Eight pauses for eight slots, so the silent one is followed by its pause too.
    EXPECT_EQ(std::count(port.pauses().begin(), port.pauses().end(), 25ms), 8);

    std::vector<RttyMessage> rtty = default_rtty_memories();
    ScriptedPort writer;
    writer.set_responder([](const Bytes &) { return std::vector<Bytes>{ack()}; });
    EXPECT_EQ(write_rtty_memories(&writer, 0x94, rtty).succeeded, 8u);
    ASSERT_EQ(writer.written().size(), 8u);
    // The eighth frame carries item 28, so the list was written up to RT8.
    EXPECT_EQ(writer.written()[7][7], 0x28);
    EXPECT_EQ(std::count(writer.pauses().begin(), writer.pauses().end(), 30ms), 8);
    // Without a port the lists are not tried at all: the tally stays at zero attempts rather than
    // eight failures.
    EXPECT_EQ(read_rtty_memories(nullptr, 0x94, rtty).attempted, 0u);
    EXPECT_EQ(write_cw_memories(nullptr, 0x94, cw).attempted, 0u);
}

TEST(KeyerPlayback, FramesAndAcknowledgements) {
    // Every send keys the radio and counts only once it acknowledged; the
    // memory number is limited to 1..8.
    struct Case {
        const char *what;
        // The three send functions share this signature, which lets one table drive them all.
        plat::Status (*send)(CivPort *, uint8_t, uint8_t);
        uint8_t slot;
        const char *frame;
        // No value makes the radio stay silent.
        std::optional<Bytes> reply;
        std::string error; // empty: success
    };
    const std::string refused = " | RX: [FE FE E0 94 FA FD]";
    // CW puts the memory number straight after 17, while RTTY and voice put a 00 between the
    // command and the number. Slots 0 and 9 show both ends of the limit, going out as 01 and 08.
    const Case cases[] = {
        {"CW, slot 0", send_cw_memory, 0, "FE FE 94 E0 17 01 FD", ack(), ""},
        {"CW, slot 9", send_cw_memory, 9, "FE FE 94 E0 17 08 FD", ack(), ""},
        {"CW refused", send_cw_memory, 2, "FE FE 94 E0 17 02 FD", nak(),
         "NAK 0xFA | TX: [FE FE 94 E0 17 02 FD]" + refused},
        {"CW silent", send_cw_memory, 2, "FE FE 94 E0 17 02 FD", std::nullopt, "Timeout CI-V"},
        {"RTTY", send_rtty_memory, 4, "FE FE 94 E0 1B 00 04 FD", ack(), ""},
        {"RTTY refused", send_rtty_memory, 4, "FE FE 94 E0 1B 00 04 FD", nak(),
         "NAK 0xFA | TX: [FE FE 94 E0 1B 00 04 FD]" + refused},
        {"RTTY silent", send_rtty_memory, 4, "FE FE 94 E0 1B 00 04 FD", std::nullopt, "Timeout CI-V"},
        {"voice", play_voice_memory, 2, "FE FE 94 E0 28 00 02 FD", ack(), ""},
        {"voice refused", play_voice_memory, 2, "FE FE 94 E0 28 00 02 FD", nak(),
         "NAK 0xFA | TX: [FE FE 94 E0 28 00 02 FD]" + refused},
        {"voice silent", play_voice_memory, 2, "FE FE 94 E0 28 00 02 FD", std::nullopt, "Timeout CI-V"},
    };
    for (const Case &c : cases) {
        ScriptedPort port;
        // A silent radio is scripted as an expected frame with an empty reply list, so the frame
        // is still checked before the time-out.
        if (c.reply)
            port.expect(hex(c.frame), {*c.reply});
        else
            port.expect(hex(c.frame), {});
        auto st = c.send(&port, 0x94, c.slot);
        EXPECT_EQ(st ? std::string() : st.error().text, c.error) << c.what;
        EXPECT_TRUE(port.mismatches().empty()) << c.what;
        // Exactly one frame even after a refusal or silence: a retry could key the radio twice.
        EXPECT_EQ(port.written().size(), 1u) << c.what;
    }
    // Stop is the play command with 00 where the memory number goes, a value outside 1..8.
    ScriptedPort stop;
    stop.expect(hex("FE FE 94 E0 28 00 00 FD"), {ack()});
    EXPECT_TRUE(stop_voice_keyer(&stop, 0x94));
    EXPECT_TRUE(stop.mismatches().empty());
    ScriptedPort high;
    high.expect(hex("FE FE 94 E0 28 00 08 FD"), {ack()});
    EXPECT_TRUE(play_voice_memory(&high, 0x94, 12));
    EXPECT_TRUE(high.mismatches().empty());
    EXPECT_EQ(stop_voice_keyer(nullptr, 0x94).error().text, "Port série non connecté");
}

// The nine items 10 to 18 fill the settings in field order. The first two fields are held as
// frequencies and translated to and from codes; the others are small numbers sent as they are.
TEST(RttyDecoder, ItemsAndConversions) {
    ScriptedPort port;
    // 10..18 answered 02, 04, 05, 00, 01, 00, 03, 01, 02; the 13h item gets no answer.
    const uint8_t values[] = {0x02, 0x04, 0x05, 0x00, 0x01, 0x00, 0x03, 0x01, 0x02};
    for (uint8_t i = 0; i < 9; ++i) {
        const uint8_t item = static_cast<uint8_t>(0x10 + i);
        // The script must stay in step with the requests, so the silent item takes its turn in the
        // queue as well.
        if (item == 0x13) {
            port.no_reply();
            continue;
        }
        port.expect(hex("FE FE 94 E0 1A 05 01 " + hex_text(Bytes{item}) + " FD"),
                    {answer("1A 05 01 " + hex_text(Bytes{item, values[i]}))});
    }
    // Each starting value differs from the one expected after the read, except the fourth, whose
    // item 13 goes unanswered and which must keep its 1.
    RttyDecoderSettings s{1275, 850, 0, 1, 0, 1, 1, 0, 1};
    Tally t = read_rtty_decoder(&port, 0x94, s);
    EXPECT_TRUE(port.mismatches().empty());
    // Codes 02 and 04 become 2125 and 170. Values too large for their item fall back instead of
    // failing: 05 in item 12 gives 1, 03 in item 16 gives 0 and 02 in item 18 gives 0.
    EXPECT_EQ(s, (RttyDecoderSettings{2125, 170, 1, 1, 1, 0, 0, 1, 0}));
    EXPECT_EQ(t.attempted, 9u);
    EXPECT_EQ(t.succeeded, 8u);
    EXPECT_EQ(std::count(port.pauses().begin(), port.pauses().end(), 20ms), 8);

    ScriptedPort writer;
    writer.set_responder([](const Bytes &) { return std::vector<Bytes>{ack()}; });
    write_rtty_decoder(&writer, 0x94, RttyDecoderSettings{2000, 425, 1, 0, 1, 0, 2, 1, 1});
    std::vector<uint8_t> sent;
    for (const Bytes &f : writer.written())
        sent.push_back(f[8]);
    // 2000 goes out as code 02, the code read above as 2125, so a frequency without a code of its
    // own does not survive a write and a read. 425 is also code 02, in the second item's own
    // table.
    EXPECT_EQ(sent, (std::vector<uint8_t>{0x02, 0x02, 1, 0, 1, 0, 2, 1, 1}));

    ScriptedPort short_reply;
    // The item matches but no value follows, which is reported differently from an answer that
    // does not carry the item at all, as with the refusal below.
    short_reply.reply({answer("1A 05 01 10")});
    EXPECT_EQ(read_rtty_param(&short_reply, 0x94, 0x10).error().text, "Trame de réponse RTTY incomplète");
    ScriptedPort other;
    other.reply({nak()});
    EXPECT_EQ(read_rtty_param(&other, 0x94, 0x1A).error().text,
              "Signature CI-V non trouvée pour le paramètre RTTY 0x1A");
    ScriptedPort refusing;
    refusing.reply({nak()});
    EXPECT_EQ(write_rtty_param(&refusing, 0x94, 0x11, 3).error().text,
              "NAK 0xFA paramètre RTTY 0x11 | TX: [FE FE 94 E0 1A 05 01 11 03 FD] | RX: [FE FE E0 94 FA FD]");
}

// Seven requests each take the next reply in the queue. Two replies are ignored, leaving their
// fields as they were, while oversized values such as 09, 20 and 07 are brought into range and
// still count as successes.
TEST(KeyAssignments, ReadLimitsAndWriteCaps) {
    ScriptedPort port;
    port.reply({answer("1A 05 01 98 02")});
    port.reply({answer("1A 05 01 99 05")});
    port.reply({answer("1A 05 01 9A 09")});
    port.reply({answer("1A 05 01 9C 00")}); // another item: ignored
    port.reply({answer("1A 05 01 9C 20")});
    port.reply({answer("1A 05 01 9D")}); // no value before the FD: ignored
    port.reply({answer("1A 05 01 9E 07")});
    KeyAssignments k{5, 6, 1, 1, 0, 3, 0};
    Tally t = read_key_settings(&port, 0x94, k);
    EXPECT_EQ(k, (KeyAssignments{13, 6, 2, 0, 1, 0, 0}));
    EXPECT_EQ(t.succeeded, 5u);
    // Six pauses for seven reads with five successes: the pause lies between requests, not after
    // each one.
    EXPECT_EQ(std::count(port.pauses().begin(), port.pauses().end(), 30ms), 6);

    ScriptedPort writer;
    writer.set_responder([](const Bytes &) { return std::vector<Bytes>{ack()}; });
    write_key_settings(&writer, 0x94, KeyAssignments{4, 5, 5, 1, 1, 6, 0});
    ASSERT_EQ(writer.written().size(), 7u);
    EXPECT_EQ(writer.written()[0], hex("FE FE 94 E0 1A 05 01 98 01 FD"));
    EXPECT_EQ(writer.written()[6], hex("FE FE 94 E0 1A 05 01 9E 02 FD")); // speed capped at 2

    LinkState link; // without a port: nothing exchanged, and the lines say so
    KeyAssignments keys;
    read_keys(link, keys);
    write_keys(link, keys);
    ASSERT_EQ(link.journal.size(), 2u);
    // A failed read is a warning, since the settings in memory are untouched; a failed write is an
    // error, since the radio may not hold what was sent.
    EXPECT_EQ(link.journal[0].kind, LogKind::Warn);
    EXPECT_EQ(link.journal[0].message,
              "[CI-V 1A 05] Lecture de la configuration des touches terminée avec 7 lecture(s) en échec sur 7.");
    EXPECT_EQ(link.journal[1].kind, LogKind::Err);
    EXPECT_EQ(
        link.journal[1].message,
        "[CI-V 1A 05] Configuration des touches incomplète : 7/7 touches non acquittées (Port série non connecté)");
    EXPECT_EQ(keys, KeyAssignments{});
}

// The write's line says "écrite" only when every key was acknowledged.
TEST(KeyExchange, WriteLineNamesUnacknowledgedKeys) {
    struct Case {
        const char *name;
        // Plays the radio: gets the request frame and returns the answer frames, with an empty
        // list for silence.
        std::function<std::vector<Bytes>(const Bytes &)> radio;
        LogKind kind;
        std::string message;
    };
    const Case cases[] = {
        {"all acknowledged", [](const Bytes &) { return std::vector<Bytes>{ack()}; }, LogKind::Info,
         "[CI-V 1A 05] Configuration des touches écrite."},
        {"one refused", [](const Bytes &f) { return std::vector<Bytes>{f[7] == 0x9C ? nak() : ack()}; }, LogKind::Err,
         "[CI-V 1A 05] Configuration des touches incomplète : 1/7 touches non acquittées (NAK 0xFA | TX: [FE FE 94 "
         "E0 1A 05 01 9C 00 FD] | RX: [FE FE E0 94 FA FD])"},
        {"silent", [](const Bytes &) { return std::vector<Bytes>{}; }, LogKind::Err,
         "[CI-V 1A 05] Configuration des touches incomplète : 7/7 touches non acquittées (Timeout CI-V)"},
    };
    for (const Case &c : cases) {
        LinkState link;
        auto port = std::make_unique<ScriptedPort>();
        port->set_responder(c.radio);
        // The link takes ownership here, so the responder has to be set before this line.
        link.serial_port = std::move(port);
        write_keys(link, KeyAssignments{});
        // One line covers the whole write, however many keys failed.
        ASSERT_EQ(link.journal.size(), 1u) << c.name;
        EXPECT_EQ(link.journal[0].kind, c.kind) << c.name;
        EXPECT_EQ(link.journal[0].message, c.message) << c.name;
    }
}

} // namespace
} // namespace pentrel
