/*
 * Checks the memory channel exchange end to end without a radio: a record becomes a CI-V frame,
 * the frame goes through a ScriptedPort that plays the radio, and the answer is decoded back into
 * a record. The frame tests fix the byte layout, and the write, select and read tests then rely on
 * it. Each scripted port holds its answers in the order they will be used, so the calls on one
 * port must stay in sequence. Error texts are compared word for word, so a change of wording in
 * the engine shows up here.
 */
#include "../support/exchange_support.hpp"
#include "civ/settings/memory_channels.hpp"
#include "serial_port/scripted_port.hpp"

#include <gtest/gtest.h>

namespace pentrel {
namespace {

using namespace std::chrono_literals;
using test::ack;
using test::answer;
using test::hex;
using test::nak;

// Sets the number and the frequency and leaves every other field at the record's own defaults. The
// expected frames below therefore also pin those defaults, such as mode 1, filter 1 and both tones
// at 88.5 Hz.
MemoryChannel channel(uint16_t ch, uint64_t hz) {
    MemoryChannel m;
    m.Channel = ch;
    m.FrequencyHz = hz;
    return m;
}

TEST(MemoryFrame, ChannelCodes) {
    struct Case {
        uint16_t ch;
        std::optional<std::array<uint8_t, 2>> code;
    };
    // The number goes out as four decimal digits packed in two bytes, so 42 is 00 42 and not 00
    // 2A, and 100 carries into the first byte. 0 and 102 lie just outside the range and give no
    // code.
    for (Case c :
         {Case{1, {{0x00, 0x01}}}, Case{7, {{0x00, 0x07}}}, Case{42, {{0x00, 0x42}}}, Case{99, {{0x00, 0x99}}},
          Case{100, {{0x01, 0x00}}}, Case{101, {{0x01, 0x01}}}, Case{0, std::nullopt}, Case{102, std::nullopt}}) {
        EXPECT_EQ(channel_code(c.ch), c.code) << c.ch;
    }
}

TEST(MemoryFrame, WriteFramesAsTheRadioWantsThem) {
    // Frequencies are packed decimal with the lowest pair first: 7100000 is sent as 00 00 10 07
    // 00. The block of frequency, mode, filter and tones appears twice, and the name is padded
    // with blanks to ten characters, which makes 48 bytes.
    MemoryChannel p1 = channel(100, 7100000);
    p1.Name = "P1";
    EXPECT_EQ(
        build_memory_frame(0x94, p1),
        hex("FE FE 94 E0 1A 00 01 00 00 00 00 10 07 00 01 01 00 00 08 85 00 08 85 00 00 10 07 00 01 01 00 00 08 85 "
            "00 08 85 50 31 20 20 20 20 20 20 20 20 FD"));
    EXPECT_EQ(build_memory_frame(0x94, p1)->size(), 48u);

    MemoryChannel rep = channel(12, 29620000);
    // Duplex 1 shifts downwards: 29620000 - 100000 = 29520000, found at bytes 23 to 27 as 00 00 52
    // 29 00. The mode, filter and tone bytes are the same in both halves.
    rep.Duplex = 1;
    rep.OffsetHz = 100000;
    rep.Mode = 5;
    // Data mode and tone mode share one byte, data in the high digit and tone in the low one,
    // hence the 11 expected at byte 16.
    rep.DataMode = 1;
    rep.ToneMode = 1;
    // Tones are held in tenths of a hertz: 1318 is 131.8 Hz and is sent as 00 13 18.
    rep.ToneHz = 1318;
    rep.TSqlHz = 50; // out of range: goes out as 88.5 Hz
    rep.Name = "Écoute Ñ plus long";
    auto f = *build_memory_frame(0x94, rep);
    EXPECT_EQ(f[8], 0x10); // split: the second frequency carries the shift
    EXPECT_EQ(Bytes(f.begin() + 9, f.begin() + 14), hex("00 00 62 29 00"));
    EXPECT_EQ(Bytes(f.begin() + 14, f.begin() + 23), hex("05 01 11 00 13 18 00 08 85"));
    EXPECT_EQ(Bytes(f.begin() + 23, f.begin() + 28), hex("00 00 52 29 00"));
    EXPECT_EQ(Bytes(f.begin() + 28, f.begin() + 37), hex("05 01 11 00 13 18 00 08 85"));
    EXPECT_EQ(std::string(f.begin() + 37, f.begin() + 47), "Ecoute   p"); // folded, Ñ a blank, cut to ten

    MemoryChannel plus = channel(3, 14200000);
    plus.Duplex = 2; // no offset: simplex on the wire
    auto g = *build_memory_frame(0x94, plus);
    EXPECT_EQ(g[8], 0x00);
    EXPECT_EQ(Bytes(g.begin() + 9, g.begin() + 14), Bytes(g.begin() + 23, g.begin() + 28));

    MemoryChannel under = channel(4, 50000);
    under.Duplex = 1;
    // The subtraction has to stop at zero. The fields are unsigned, so 50000 - 600000 would
    // otherwise wrap to a huge frequency.
    under.OffsetHz = 600000; // larger than the frequency: the second frequency is 0
    auto h = *build_memory_frame(0x94, under);
    EXPECT_EQ(Bytes(h.begin() + 23, h.begin() + 28), hex("00 00 00 00 00"));

    // A zero frequency and the IsEmpty flag each clear the channel by themselves. The frame then
    // stops after FF, with no frequency, tones or name.
    MemoryChannel cleared = channel(5, 0);
    EXPECT_EQ(build_memory_frame(0x94, cleared), hex("FE FE 94 E0 1A 00 00 05 FF FD"));
    cleared.FrequencyHz = 7000000;
    cleared.IsEmpty = 1;
    EXPECT_EQ(build_memory_frame(0x94, cleared), hex("FE FE 94 E0 1A 00 00 05 FF FD"));
    EXPECT_FALSE(build_memory_frame(0x94, channel(0, 7000000)));
}

TEST(MemoryWrite, WritesThenSelectsAndReportsRefusals) {
    ScriptedPort port;
    // Only the write is scripted, so the select that follows it gets no answer. The write still
    // reports success: its result depends on the memory frame being acknowledged.
    port.expect(hex("FE FE 94 E0 1A 00 00 05 FF FD"), {ack()});
    MemoryChannel m = channel(5, 0);
    ASSERT_TRUE(write_memory_channel(&port, 0x94, m));
    EXPECT_TRUE(port.mismatches().empty());
    ASSERT_EQ(port.written().size(), 2u);
    EXPECT_EQ(port.written()[1], hex("FE FE 94 E0 08 00 05 FD"));
    EXPECT_NE(std::find(port.pauses().begin(), port.pauses().end(), 20ms), port.pauses().end());

    ScriptedPort refusing;
    // The answer is given here without naming the frame it belongs to, and the frame sent is read
    // back from the error text, which quotes both directions.
    refusing.reply({nak()});
    auto st = write_memory_channel(&refusing, 0x94, m);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().text, "NAK 0xFA | TX: [FE FE 94 E0 1A 00 00 05 FF FD] | RX: [FE FE E0 94 FA FD]");
    EXPECT_EQ(refusing.written().size(), 1u); // no select after a refusal

    ScriptedPort silent;
    silent.no_reply();
    EXPECT_EQ(write_memory_channel(&silent, 0x94, m).error().text, "Timeout CI-V");

    // The range check comes before any traffic: channel 150 is refused with nothing written to the
    // port.
    ScriptedPort unused;
    auto bad = write_memory_channel(&unused, 0x94, channel(150, 7000000));
    EXPECT_EQ(bad.error().text, "Canal mémoire 150 hors limites (1 à 101)");
    EXPECT_TRUE(unused.written().empty());
}

// The select's acknowledgement is waited for: one that comes late is never
// taken for the answer to the next write.
TEST(MemoryWrite, TheSelectAwaitsItsAnswer) {
    const MemoryChannel m = channel(5, 0);
    ScriptedPort port;
    port.expect(hex("FE FE 94 E0 1A 00 00 05 FF FD"), {ack()});
    // The acknowledgement of the select comes 60 ms late. If the first write returned without
    // waiting for it, the second write, which gets no answer of its own, would take it and report
    // success instead of the time-out.
    port.expect(hex("FE FE 94 E0 08 00 05 FD"), {ack()}, 60ms);
    port.expect(hex("FE FE 94 E0 1A 00 00 05 FF FD"), {});
    ASSERT_TRUE(write_memory_channel(&port, 0x94, m));
    EXPECT_EQ(write_memory_channel(&port, 0x94, m).error().text, "Timeout CI-V");
    EXPECT_TRUE(port.mismatches().empty());

    struct Case {
        std::vector<Bytes> reply;
        std::string error; // empty: selected
    };
    // Called directly, the select does report a refusal or a silence, whereas a write passes over
    // its unanswered select. Channel 100 is sent as 01 00, in the same digits as in the memory
    // frame.
    const Case cases[] = {
        {{ack()}, ""},
        {{nak()}, "NAK 0xFA | TX: [FE FE 94 E0 08 01 00 FD] | RX: [FE FE E0 94 FA FD]"},
        {{}, "Timeout CI-V"},
    };
    for (const Case &c : cases) {
        ScriptedPort select;
        select.expect(hex("FE FE 94 E0 08 01 00 FD"), c.reply);
        auto st = select_memory_channel(&select, 0x94, 100);
        EXPECT_EQ(st ? "" : st.error().text, c.error);
        EXPECT_TRUE(select.mismatches().empty());
    }
}

TEST(MemoryRead, DecodesTheRadiosAnswer) {
    // What the radio holds for a DUP- repeater on 29.620 MHz.
    MemoryChannel rep = channel(12, 29620000);
    rep.Duplex = 1;
    rep.OffsetHz = 100000;
    rep.Mode = 5;
    rep.ToneMode = 2;
    rep.TSqlHz = 1318;
    rep.Name = "  RELAIS ";
    // The answer is made from the encoder's own frame: everything from the command byte on is
    // kept, behind a header with the two addresses swapped. An error common to encoder and decoder
    // would not show here, so the literal bytes in the frame tests remain the reference.
    Bytes frame = *build_memory_frame(0x94, rep);
    Bytes reply{0xFE, 0xFE, 0xE0, 0x94};
    reply.insert(reply.end(), frame.begin() + 4, frame.end());

    ScriptedPort port;
    port.expect(hex("FE FE 94 E0 1A 00 00 12 FD"), {reply});
    // The frequency of 1 must be overwritten by the decoded one, while Skip has no place in the
    // frame and must survive the read.
    MemoryChannel got = channel(12, 1);
    got.Skip = 1;
    ASSERT_TRUE(read_memory_channel(&port, 0x94, got));
    EXPECT_TRUE(port.mismatches().empty());
    EXPECT_EQ(got.FrequencyHz, 29620000u);
    EXPECT_EQ(got.Duplex, 1);
    EXPECT_EQ(got.OffsetHz, 100000u);
    EXPECT_EQ(got.Mode, 5);
    EXPECT_EQ(got.ToneMode, 2);
    EXPECT_EQ(got.TSqlHz, 1318);
    EXPECT_EQ(got.ToneHz, 885);
    EXPECT_EQ(got.Name, "RELAIS");
    EXPECT_EQ(got.Skip, 1); // kept in the file only
    EXPECT_EQ(got.IsEmpty, 0);
}

TEST(MemoryRead, ValuesAndFallbacksOfTheAnswer) {
    // 14.100 MHz, mode code given, filter byte, data/tone byte, tones 65.0 Hz and 254.1 Hz.
    auto reply = [](const std::string &mode, const std::string &filter, const std::string &datatone,
                    const std::string &second) {
        // The split byte after the channel number is 00 in every case, yet shifts are expected
        // below: the direction and the offset come from comparing the two frequencies, not from
        // that byte.
        return answer("1A 00 00 07 00 00 00 10 14 00 " + mode + " " + filter + " " + datatone + " 00 06 50 00 25 41 " +
                      second + " 01 01 00 00 08 85 00 08 85 41 42 43 7F 0A 44 20 20 20 20");
    };
    struct Case {
        const char *what;
        Bytes reply;
        ModeIndex mode;
        uint8_t filter, data, tone_mode, duplex;
        uint64_t offset;
    };
    // Against 14.100 MHz, a second frequency of 14.200 gives duplex 2 with an offset of 100000,
    // and 14.000 gives duplex 1 with the same offset. An equal or zero second frequency means
    // simplex. Modes are translated too: wire codes 07 and 08 are indexes 6 and 7.
    const Case cases[] = {
        {"mode 06 reads as USB", reply("06", "02", "12", "00 00 10 14 00"), 1, 2, 1, 2, 0, 0},
        {"mode 0A reads as USB", reply("0A", "03", "01", "00 00 00 00 00"), 1, 3, 0, 1, 0, 0},
        {"CW-R, filter 7 is 1, tone mode 3 is off", reply("07", "07", "03", "00 00 20 14 00"), 6, 1, 0, 0, 2, 100000},
        {"RTTY-R, lower second frequency", reply("08", "00", "10", "00 00 00 14 00"), 7, 1, 1, 0, 1, 100000},
    };
    for (const Case &c : cases) {
        ScriptedPort port;
        port.reply({c.reply});
        MemoryChannel m = channel(7, 0);
        ASSERT_TRUE(read_memory_channel(&port, 0x94, m)) << c.what;
        EXPECT_EQ(m.FrequencyHz, 14100000u) << c.what;
        EXPECT_EQ(m.Mode, c.mode) << c.what;
        EXPECT_EQ(m.Filter, c.filter) << c.what;
        EXPECT_EQ(m.DataMode, c.data) << c.what;
        EXPECT_EQ(m.ToneMode, c.tone_mode) << c.what;
        EXPECT_EQ(m.Duplex, c.duplex) << c.what;
        EXPECT_EQ(m.OffsetHz, c.offset) << c.what;
        EXPECT_EQ(m.ToneHz, 885) << c.what; // 65.0 Hz is out of range
        EXPECT_EQ(m.TSqlHz, 2541) << c.what;
        EXPECT_EQ(m.Name, "ABCD") << c.what; // control bytes dropped, blanks trimmed
    }
}

TEST(MemoryRead, EmptyChannelAndFailuresLeaveTheRestAlone) {
    // Fields are filled with values that differ from a cleared record, so that what a read clears
    // and what it keeps can be told apart.
    MemoryChannel held = channel(5, 14100000);
    held.Name = "GARDE";
    held.Mode = 3;
    held.Duplex = 2;
    held.OffsetHz = 600000;
    held.Skip = 1;

    ScriptedPort empty;
    empty.reply({answer("1A 00 00 05 FF")});
    MemoryChannel e = held;
    ASSERT_TRUE(read_memory_channel(&empty, 0x94, e));
    EXPECT_EQ(e.IsEmpty, 1);
    EXPECT_EQ(e.Name, "");
    EXPECT_EQ(e.FrequencyHz, 0u);
    EXPECT_EQ(e.OffsetHz, 0u);
    EXPECT_EQ(e.Duplex, 0);
    EXPECT_EQ(e.Mode, 3); // mode, filter and tones stay

    struct Case {
        std::vector<Bytes> reply;
        const char *error;
    };
    // A refusal ends the read with the missing-header text, not with the NAK text that a write
    // gives. The other rows cut the answer at different lengths, and a record without its name is
    // rejected whole.
    const Case failures[] = {
        {{nak()}, "En-tête CI-V 1A 00 non trouvé"},
        {{answer("1A 00 00 05")}, "Trame trop courte"},
        {{answer("1A 00 00 05 00 00 00 10 14 00 01 01 00 00 08 85 00 08 85")}, "Données de mémoire incomplètes"},
        // Everything but the name: still too short to decode.
        {{answer("1A 00 00 05 00 00 00 10 14 00 01 01 00 00 08 85 00 08 85 00 00 10 14 00 01 01 00 00 08 85 00 08 85")},
         "Données de mémoire incomplètes"},
        {{}, "Timeout CI-V"},
    };
    for (const Case &c : failures) {
        ScriptedPort port;
        port.reply(c.reply);
        MemoryChannel m = held;
        auto st = read_memory_channel(&port, 0x94, m);
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error().text, c.error);
        // The whole record is compared: decoding must not store any field until the answer is
        // known to be complete.
        EXPECT_EQ(m, held) << c.error;
    }
    ScriptedPort unused;
    MemoryChannel out = channel(0, 1);
    EXPECT_EQ(read_memory_channel(&unused, 0x94, out).error().text, "Canal mémoire 0 hors limites (1 à 101)");
    EXPECT_TRUE(unused.written().empty());
}

// Answers that come late from earlier requests (the select that follows a
// write waits for none, a read may answer after its time-out) are not the
// channel's: the read waits on for its own.
TEST(MemoryRead, LateAnswersOfEarlierRequestsAreNotTheChannels) {
    const Bytes own = answer("1A 00 00 05 00 00 00 10 14 00 01 01 00 00 08 85 00 08 85 00 00 10 14 00 01 01 00 00 08 "
                             "85 00 08 85 50 52 4F 50 52 45 20 20 20 20");
    ScriptedPort port;
    // Three frames answer one request: a stray acknowledgement, channel 4's record and channel
    // 5's. The first two must be skipped, the second because its channel number differs although
    // its command is the same.
    port.expect(hex("FE FE 94 E0 1A 00 00 05 FD"),
                {ack(),
                 answer("1A 00 00 04 00 00 00 00 07 00 03 01 00 00 08 85 00 08 85 00 00 00 07 00 03 01 00 00 "
                        "08 85 00 08 85 41 55 54 52 45 20 20 20 20 20"),
                 own});
    MemoryChannel m = channel(5, 1);
    ASSERT_TRUE(read_memory_channel(&port, 0x94, m));
    EXPECT_TRUE(port.mismatches().empty());
    EXPECT_EQ(m.FrequencyHz, 14100000u);
    EXPECT_EQ(m.Name, "PROPRE");

    // Nothing of its own within the time-out: a time-out, the record untouched.
    ScriptedPort stale;
    // Channel 4's answer says empty. Taken for channel 5's, it would clear a record that holds 7
    // MHz.
    stale.reply({ack(), answer("1A 00 00 04 FF")});
    MemoryChannel held = channel(5, 7000000);
    EXPECT_EQ(read_memory_channel(&stale, 0x94, held).error().text, "Timeout CI-V");
    EXPECT_EQ(held.FrequencyHz, 7000000u);
}

} // namespace
} // namespace pentrel
