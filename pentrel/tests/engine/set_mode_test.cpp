/*
 * Runs the Set Mode exchange with a CI-V radio against a scripted serial port, from single value
 * conversions up to the journal lines of a whole tab. The first tests call the conversions and the
 * one-item read and write routines, which leave their texts in a SetModeLog. The sequence tests
 * pass an AdvancedSettings through write_setmode_all or read_setmode_all and check the frames in
 * order, the pauses and the returned Tally. VOX is turned on before its two levels and put back
 * after them, so frame counts, pause positions and failure counts depend on it. The tab tests go
 * through a LinkState, which owns the port and gathers the journal.
 */
#include "../support/exchange_support.hpp"
#include "civ/settings/set_mode.hpp"
#include "serial_port/scripted_port.hpp"

#include <gtest/gtest.h>

namespace pentrel {
namespace {

using namespace std::chrono_literals;
using test::ack;
using test::answer;
using test::hex;
using test::nak;

// The two directions are checked apart because they are not exact inverses: 600 Hz goes out as raw
// 128, and raw 128 reads back as 601 Hz. The out-of-range and malformed values tried here are held
// at a limit or replaced by a fixed value; no conversion reports a failure.
TEST(SetModeConversions, BothWays) {
    // Pairs a byte as the radio sends it with the tone it stands for. The scale runs from -5 to 5
    // and travels raised by 5, in BCD.
    struct Tone {
        uint8_t b;
        int8_t v;
    };
    // The byte is read as BCD and lowered by 5: 0x07 gives 7 - 5 = 2, and 0x10 gives 10 - 5 = 5,
    // not 16 - 5. 0x15 and 0x12 would give 10 and 7 and are held at 5. A byte with a digit above
    // 9, such as 0x0A, 0x1A or 0xA0, falls to -5.
    for (Tone t : {Tone{0x00, -5}, Tone{0x05, 0}, Tone{0x07, 2}, Tone{0x10, 5}, Tone{0x15, 5}, Tone{0x0A, -5},
                   Tone{0x1A, -5}, Tone{0xA0, -5}, Tone{0x12, 5}}) {
        // The cast makes the failure message show a number; a uint8_t would be streamed as a
        // character.
        EXPECT_EQ(tone_from_radio(t.b), t.v) << int(t.b);
    }
    // The way back adds 5 and packs the sum in BCD: 4 becomes 0x09 and 5 becomes 0x10. 7 and -9
    // lie outside the scale and go out as its ends.
    for (auto [v, b] :
         std::vector<std::pair<int, uint8_t>>{{-5, 0x00}, {0, 0x05}, {4, 0x09}, {5, 0x10}, {7, 0x10}, {-9, 0x00}})
        EXPECT_EQ(tone_to_radio(v), b) << v;
    EXPECT_EQ(percent_from_raw(0), 0);
    // 128 * 100 / 255 is 50.2, which rounds to 50.
    EXPECT_EQ(percent_from_raw(128), 50);
    EXPECT_EQ(percent_from_raw(255), 100);
    // Half of 255 is 127.5 and goes up to 128; rounding down would send 127 and change the frames
    // expected further on.
    EXPECT_EQ(raw_from_percent(50), 128u);
    EXPECT_EQ(raw_from_percent(30), 77u); // 76.5 goes up
    EXPECT_EQ(raw_from_percent(100), 255u);
    // A percentage above 100 is held at full scale, so the raw value stays within 255.
    EXPECT_EQ(raw_from_percent(200), 255u);
    EXPECT_EQ(pitch_from_raw(0), 300);
    // Raw 0 to 255 spans 300 to 900 Hz: 300 + 128 * 600 / 255 is 601.2, hence 601.
    EXPECT_EQ(pitch_from_raw(128), 601);
    EXPECT_EQ(pitch_from_raw(255), 900);
    // (600 - 300) * 255 / 600 is 127.5, rounded up to 128. The 250 Hz below lies under the lowest
    // pitch and gives raw 0 instead of a negative number.
    EXPECT_EQ(raw_from_pitch(600), 128u);
    EXPECT_EQ(raw_from_pitch(250), 0u);
    EXPECT_EQ(raw_from_pitch(900), 255u);
    // The delay travels as BCD tenths of a second: 0x05 is 5 * 100 ms, and 0x20 is 20 * 100 ms,
    // not 32 * 100.
    EXPECT_EQ(vox_delay_from_radio(0x05), 500);
    EXPECT_EQ(vox_delay_from_radio(0x20), 2000);
    // F is no BCD digit, so the whole byte counts as no delay.
    EXPECT_EQ(vox_delay_from_radio(0x0F), 0);
    // 2500 ms is over the longest delay that is sent, 2000 ms, and goes out as 0x20.
    EXPECT_EQ(vox_delay_to_radio(2500), 0x20);
    // 550 ms is cut to 5 whole tenths, not rounded up to 6, unlike the percentages above.
    EXPECT_EQ(vox_delay_to_radio(550), 0x05);
    EXPECT_EQ(saver_from_radio(0x03), 60);
    // 0x03 is a code with a delay behind it, 60 minutes; 0x04 has none and reads as 0.
    EXPECT_EQ(saver_from_radio(0x04), 0);
    // 45 minutes has no code of its own and becomes 0; it is not moved to a neighbouring delay.
    EXPECT_EQ(saver_to_radio(45), 0);
    EXPECT_EQ(saver_to_radio(15), 1);
    // The offset is sent in kHz as BCD: the first byte holds the MHz, the second the hundreds and
    // tens of kHz, the third the single kHz. 100000 Hz is 100 kHz, so the middle byte is 0x10.
    EXPECT_EQ(fm_offset_to_radio(100000), (std::array<uint8_t, 3>{0x00, 0x10, 0x00}));
    EXPECT_EQ(fm_offset_to_radio(500000), (std::array<uint8_t, 3>{0x00, 0x50, 0x00}));
    // 1234567 Hz is cut to 1234 kHz, which splits into 01, 23 and 04; the last 567 Hz are lost.
    EXPECT_EQ(fm_offset_to_radio(1234567), (std::array<uint8_t, 3>{0x01, 0x23, 0x04}));
    // 12 MHz does not fit the digits and is held at 9999 kHz, split into 09, 99 and 09.
    EXPECT_EQ(fm_offset_to_radio(12000000), (std::array<uint8_t, 3>{0x09, 0x99, 0x09}));
    EXPECT_EQ(fm_offset_from_radio(0x01, 0x23, 0x04), 1234000u);
    // A byte that is not BCD counts as zero while the others still count: 0x0A adds nothing and
    // 0x10 adds 100 kHz.
    EXPECT_EQ(fm_offset_from_radio(0x0A, 0x10, 0x00), 100000u);
}

// Calls the one-item routines for each kind of frame (level, set mode item, function, two-byte
// percentage) and gathers their texts in one shared log. The blocks must keep their order, because
// the log is compared as a whole at the end.
TEST(SetModeRoutines, TextsOfEachShape) {
    SetModeLog log;
    {
        ScriptedPort port;
        // A frame is FE FE, the radio's address 94, the controller's address E0, the command and
        // its data, then FD. With expect the port also checks what was sent; a difference shows up
        // in mismatches(). The level comes back as two BCD bytes, so 01 28 is 128, not 0x0128.
        port.expect(hex("FE FE 94 E0 14 0A FD"), {answer("14 0A 01 28")});
        EXPECT_EQ(read_level(&port, 0x94, 0x0A, "RF Power", &log), 128);
        port.expect(hex("FE FE 94 E0 14 0A FD"), {answer("14 0A 01")}); // one byte: nothing, no text
        EXPECT_FALSE(read_level(&port, 0x94, 0x0A, "RF Power", &log));
        port.expect(hex("FE FE 94 E0 14 0A 01 28 FD"), {ack()});
        EXPECT_TRUE(write_level(&port, 0x94, 0x0A, "RF Power", 128, &log));
        // The 400 asked for below is over the raw range and is held at 255, so the frame carries
        // 02 55 and the log line names raw 255.
        port.expect(hex("FE FE 94 E0 14 0A 02 55 FD"), {nak()});
        auto refused = write_level(&port, 0x94, 0x0A, "RF Power", 400, &log);
        ASSERT_FALSE(refused);
        EXPECT_TRUE(port.mismatches().empty());
    }
    {
        ScriptedPort port;
        // Here reply gives an answer without stating the frame it belongs to; the TX part of the
        // log lines, compared below, shows what was sent.
        port.reply({answer("1A 05 00 21 02")});
        EXPECT_EQ(read_setmode_item(&port, 0x94, "SSB TBW", 0x00, 0x21, &log), 2);
        port.reply({answer("1A 05 00 21")}); // the FD is no value
        EXPECT_FALSE(read_setmode_item(&port, 0x94, "SSB TBW", 0x00, 0x21, &log));
        // With no answer at all there is no frame to quote: the log line ends in the timeout text
        // and has neither a TX nor an RX part.
        port.no_reply();
        EXPECT_FALSE(read_setmode_item(&port, 0x94, "SSB TBW", 0x00, 0x21, &log));
        port.reply({ack()});
        EXPECT_TRUE(write_setmode_item(&port, 0x94, "SSB TBW", 0x00, 0x21, 0x01, &log));
    }
    {
        ScriptedPort port;
        port.reply({answer("16 44 01")});
        EXPECT_EQ(read_function(&port, 0x94, 0x44, "Compressor ON/OFF", &log), 1);
        // A function answer without its value gives no result and leaves no log line, like the
        // short level answer above and unlike a short set mode item.
        port.reply({answer("16 44")});
        EXPECT_FALSE(read_function(&port, 0x94, 0x44, "Compressor ON/OFF", &log));
        port.reply({nak()});
        EXPECT_FALSE(write_function(&port, 0x94, 0x44, "Compressor ON/OFF", 1, &log));
    }
    {
        ScriptedPort port;
        port.reply({answer("1A 05 00 81 02 55")});
        // Two-byte items hold a raw level in BCD: 02 55 is 255, returned as 100 percent. The log
        // line keeps both forms.
        EXPECT_EQ(read_setmode_item_word(&port, 0x94, "LCD Backlight", 0x81, &log), 100);
        // One of the two bytes is absent. The result is empty, and the log says the frame was
        // incomplete.
        port.reply({answer("1A 05 00 81 02")});
        EXPECT_FALSE(read_setmode_item_word(&port, 0x94, "LCD Backlight", 0x81, &log));
        // The two ends of the scale are pinned: 0 percent still sends both bytes, 00 00, and 100
        // percent sends 02 55.
        port.expect(hex("FE FE 94 E0 1A 05 00 81 00 00 FD"), {ack()});
        EXPECT_TRUE(write_setmode_percent(&port, 0x94, "LCD Backlight", 0x81, 0, &log));
        port.expect(hex("FE FE 94 E0 1A 05 00 81 02 55 FD"), {ack()});
        EXPECT_TRUE(write_setmode_percent(&port, 0x94, "LCD Backlight", 0x81, 100, &log));
        EXPECT_TRUE(port.mismatches().empty());
    }
    // The fifteen calls above leave thirteen lines, since the short level answer and the short
    // function answer write none. The texts are compared whole, so a change of wording, spacing or
    // hex layout fails here.
    EXPECT_EQ(log,
              (SetModeLog{
                  "[CI-V READ 14 0A] RF Power -> raw 128/255 | TX: [FE FE 94 E0 14 0A FD] | RX: [FE FE E0 94 14 0A "
                  "01 28 FD]",
                  "[CI-V WRITE 14 0A] RF Power (raw 128) -> 🟢 ACK 0xFB | TX: [FE FE 94 E0 14 0A 01 28 FD] | RX: [FE "
                  "FE E0 94 FB FD]",
                  "[CI-V WRITE 14 0A] RF Power (raw 255) -> 🔴 NAK 0xFA | TX: [FE FE 94 E0 14 0A 02 55 FD] | RX: [FE "
                  "FE E0 94 FA FD]",
                  "[CI-V READ 0021] SSB TBW -> 0x02 | TX: [FE FE 94 E0 1A 05 00 21 FD] | RX: [FE FE E0 94 1A 05 00 "
                  "21 02 FD]",
                  "[CI-V READ 0021] SSB TBW -> Trame incomplète | TX: [FE FE 94 E0 1A 05 00 21 FD] | RX: [FE FE E0 "
                  "94 1A 05 00 21 FD]",
                  "[CI-V READ 0021] SSB TBW -> Erreur: Timeout CI-V",
                  "[CI-V WRITE 0021] SSB TBW (0x01) -> 🟢 ACK 0xFB | TX: [FE FE 94 E0 1A 05 00 21 01 FD] | RX: [FE "
                  "FE E0 94 FB FD]",
                  "[CI-V READ 16 44] Compressor ON/OFF -> 0x01 | TX: [FE FE 94 E0 16 44 FD] | RX: [FE FE E0 94 16 44 "
                  "01 FD]",
                  "[CI-V WRITE 16 44] Compressor ON/OFF (0x01) -> 🔴 NAK 0xFA | TX: [FE FE 94 E0 16 44 01 FD] | RX: "
                  "[FE FE E0 94 FA FD]",
                  "[CI-V READ 0081] LCD Backlight -> 100% (BCD 02 55) | TX: [FE FE 94 E0 1A 05 00 81 FD] | RX: [FE "
                  "FE E0 94 1A 05 00 81 02 55 FD]",
                  "[CI-V READ 0081] LCD Backlight -> Trame incomplète | TX: [FE FE 94 E0 1A 05 00 81 FD] | RX: [FE "
                  "FE E0 94 1A 05 00 81 02 FD]",
                  "[CI-V WRITE 0081] LCD Backlight (0%) -> 🟢 ACK 0xFB | TX: [FE FE 94 E0 1A 05 00 81 00 00 FD] | "
                  "RX: [FE FE E0 94 FB FD]",
                  "[CI-V WRITE 0081] LCD Backlight (100%) -> 🟢 ACK 0xFB | TX: [FE FE 94 E0 1A 05 00 81 02 55 FD] | "
                  "RX: [FE FE E0 94 FB FD]",
              }));
    // In the journal, a refused, unanswered or cut-short exchange is an error.
    constexpr LogKind I = LogKind::Info, E = LogKind::Err;
    // The kind is worked out from the text of a line alone, so changing the wording of a log line
    // can also change how the journal shows it.
    std::vector<LogKind> kinds;
    for (const auto &line : log)
        kinds.push_back(setmode_line_kind(line));
    // One kind for each of the thirteen lines, in their order: the errors are the two refusals,
    // the two cut-short answers and the timeout.
    EXPECT_EQ(kinds, (std::vector<LogKind>{I, I, E, I, E, E, I, I, E, I, E, I, I}));
}

// Gives the hex text of a frame without its four leading bytes (FE FE and the two addresses) and
// its closing FD, so FE FE 94 E0 16 46 01 FD becomes "16 46 01". The frame must hold at least five
// bytes, or the length f.size() - 5 wraps around.
std::string body_of(const Bytes &f) {
    return hex_text(std::span<const uint8_t>(f).subspan(4, f.size() - 5));
}

// Pins the complete write: which items go out, in what order, with which bytes, and how long the
// sequence waits between frames. Several settings lie outside their range to show that the write
// adjusts them instead of skipping the row.
TEST(SetModeSequence, WriteAllFramesInOrder) {
    AdvancedSettings s;
    s.RF_Power = 50;
    s.Beep_Level = 100; // one BCD byte: goes out as 99
    s.CW_Pitch_Hz = 600;
    s.SSB_RX_Bass = -5;
    s.ACC_AF_Out_Level = 10; // never written
    s.VOX_On = 1;
    // There is no code for 45 minutes, so the row is still sent, with 0.
    s.Screen_Saver_min = 45;
    // Held at 2000 ms, sent as 20 in the frame 1A 05 01 91 20.
    s.VOX_Delay_ms = 2500;
    // Held at the highest value that is sent, 2, giving the frame 16 02 02.
    s.Preamp = 7;
    ScriptedPort port;
    // Every frame is acknowledged at once, so the counts and pauses below show the plain course of
    // the sequence without retries.
    port.set_responder([](const Bytes &) { return std::vector<Bytes>{ack()}; });
    // The log may be null; the sequence then runs the same and just returns its tally.
    Tally t = write_setmode_all(&port, 0x94, s, nullptr);
    std::vector<std::string> sent;
    for (const Bytes &f : port.written())
        sent.push_back(body_of(f));
    // The frame 16 46 01 occurs twice. The first switches VOX on ahead of its levels 14 17 and 14
    // 18; the second is the row that writes VOX_On, which is 1 here. An item added or moved
    // changes this list, the counts below and the positions used for the VOX switch.
    const std::vector<std::string> expected = {"1A 05 00 02 00",
                                               "1A 05 00 03 05",
                                               "1A 05 00 05 05",
                                               "1A 05 00 06 05",
                                               "1A 05 00 08 05",
                                               "1A 05 00 09 05",
                                               "1A 05 00 12 05",
                                               "1A 05 00 13 05",
                                               "1A 05 00 17 05",
                                               "1A 05 00 18 05",
                                               "1A 05 00 19 05",
                                               "1A 05 00 20 05",
                                               "1A 05 00 21 01",
                                               "1A 05 00 24 99",
                                               "1A 05 00 60 01 28",
                                               "1A 05 00 63 01 28",
                                               "1A 05 00 64 01 28",
                                               "1A 05 00 77 00",
                                               "1A 05 00 78 00",
                                               "1A 05 00 79 00",
                                               "1A 05 00 71 01",
                                               "1A 05 00 75 00",
                                               "1A 05 00 31 00 10 00",
                                               "1A 05 00 32 00 50 00",
                                               "1A 05 00 33 00",
                                               "0F 00",
                                               "1A 05 00 34 01",
                                               "1A 05 00 35 00",
                                               "1A 05 00 36 00",
                                               "1A 05 00 41 01",
                                               "1A 05 00 47 00",
                                               "14 0A 01 28",
                                               "14 0B 01 28",
                                               "14 09 01 28",
                                               "16 44 00",
                                               "14 0E 01 28",
                                               "16 45 00",
                                               "14 16 01 28",
                                               "16 46 01",
                                               "14 17 01 28",
                                               "14 18 01 28",
                                               "16 46 01",
                                               "1A 05 01 91 20",
                                               "16 47 01",
                                               "14 0F 00 64",
                                               "16 40 00",
                                               "14 06 01 36",
                                               "16 22 00",
                                               "14 12 01 28",
                                               "16 02 02",
                                               "1A 05 00 81 02 04",
                                               "1A 05 00 89 00",
                                               "1A 05 00 84 01"};
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(sent.size(), 53u); // 52 rows and the VOX switch-on, which counts for none
    EXPECT_EQ(t.attempted, 52u);
    EXPECT_EQ(t.succeeded, 52u);
    // 53 frames have 52 gaps between them, and there is no pause after the last one.
    std::vector<std::chrono::nanoseconds> pauses = port.pauses();
    EXPECT_EQ(pauses.size(), 52u);
    EXPECT_EQ(std::count(pauses.begin(), pauses.end(), 30ms), 1);
    // Index 38 is the gap after the 39th frame. A new item ahead of VOX shifts this index and the
    // count of 38 replies in the next test.
    EXPECT_EQ(pauses[38], 30ms); // after the VOX switch-on
}

// The VOX switch-on waits for its acknowledgement, so that one coming late
// is not taken for the answer to the VOX gain written next.
TEST(SetModeSequence, TheVoxSwitchAwaitsItsAnswer) {
    ScriptedPort port;
    // Acknowledges the 38 rows that come before the VOX switch, so that the next scripted entry
    // meets exactly that frame.
    for (int row = 0; row < 38; ++row)
        port.reply({ack()});
    // The acknowledgement comes 60 ms late, longer than the 30 ms pause that follows the switch. A
    // sequence that only paused would send the gain first and then take this answer for it.
    port.expect(hex("FE FE 94 E0 16 46 01 FD"), {ack()}, 60ms);
    port.expect(hex("FE FE 94 E0 14 17 01 28 FD"), {}); // the VOX gain, unanswered
    // Serves the frames after the scripted ones, which leaves the VOX gain as the one row without
    // an answer.
    port.set_responder([](const Bytes &) { return std::vector<Bytes>{ack()}; });
    SetModeLog log;
    AdvancedSettings s;
    s.VOX_Gain = 50;
    Tally t = write_setmode_all(&port, 0x94, s, &log);
    // The streamed operand is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(port.mismatches().empty()) << port.mismatches().front();
    // Exactly one failure shows that the late acknowledgement went to the switch. Had it been
    // credited to the gain, nothing would have failed.
    EXPECT_EQ(t.failed(), 1u);
    EXPECT_NE(
        std::find(log.begin(), log.end(), "[CI-V WRITE 14 17] VOX Gain (14 17) (raw 128) -> Erreur: Timeout CI-V"),
        log.end());
}

// A complete read with one distinct answer for each shape of item, so a value decoded with the
// wrong rule ends up as a wrong number in its field. The VOX state stays unknown, which must also
// keep the sequence from switching VOX.
TEST(SetModeSequence, ReadAllStoresWhatCameAndLeavesAnUnreadVoxAlone) {
    // The radio answers every read with fixed data; the VOX read times out.
    ScriptedPort port;
    // The tests go from particular to general, and their order matters: 16 46 and 16 02 must be
    // caught before the rule for other 16 reads, and the two-byte and three-byte items before the
    // rule for other items.
    port.set_responder([](const Bytes &f) -> std::vector<Bytes> {
        const std::string b = body_of(f);
        if (b == "16 46") return {};
        // The prefix takes in the items 60, 63 and 64, which like 81 carry a two-byte level. A
        // single byte would be too short for them.
        if (b.rfind("1A 05 00 6", 0) == 0 || b == "1A 05 00 81") return {answer(b + " 02 55")};
        if (b == "1A 05 00 31" || b == "1A 05 00 32") return {answer(b + " 01 23 04")};
        if (b.rfind("14 ", 0) == 0) return {answer(b + " 01 28")};
        if (b == "0F") return {answer("0F 01")};
        if (b == "16 02") return {answer("16 02 05")};
        // A function read is seven bytes long: FE FE, two addresses, 16, the function number and
        // FD. A write would have a value byte more and does not match.
        if (f.size() == 7 && f[4] == 0x16) return {answer(b + " 02")};
        // Eleven characters are four bytes of hex text, which is the read of a set mode item such
        // as 1A 05 00 02.
        if (b.size() == 11 && b[0] == '1') return {answer(b + " 07")};
        return {ack()};
    });
    // The two fields set here must survive the read, each for its own reason: one read fails, the
    // other is not made.
    AdvancedSettings s;
    s.VOX_On = 1;
    s.CIV_Baud_Rate = 4800; // never exchanged
    SetModeLog log;
    Tally t = read_setmode_all(&port, 0x94, s, &log);
    // The read has one row more than the 52 of the write, because ACC_AF_Out_Level is read but not
    // written. No VOX switch adds to the 53 frames.
    EXPECT_EQ(port.written().size(), 53u);
    EXPECT_EQ(t.attempted, 53u);
    EXPECT_EQ(t.failed(), 1u);
    // The same answer 07 serves many items: as a tone it is 7 - 5 = 2, the bandwidth choice below
    // is held at its highest value 2, and the beep level takes 7 as it stands.
    EXPECT_EQ(s.SSB_RX_Bass, 2);
    EXPECT_EQ(s.TBW_Selected, 2);
    EXPECT_EQ(s.Beep_Level, 7);
    EXPECT_EQ(s.USB_AF_Out_Level, 100);
    EXPECT_EQ(s.ACC_AF_Out_Level, 100);
    EXPECT_EQ(s.FM_Repeater_Offset_28M_Hz, 1234000u);
    EXPECT_EQ(s.Split_Mode, 1);
    EXPECT_EQ(s.RF_Power, 50);
    // Raw 128 lands differently on each scale. The pitch is 300 + 301 = 601; the next three agree
    // with 128 * 10 / 255 = 5.02, 128 * 15 / 255 = 7.53 and 128 * 1000 / 255 = 501.96, rounded to
    // 5, 8 and 502.
    EXPECT_EQ(s.CW_Pitch_Hz, 601);
    EXPECT_EQ(s.Compressor_Level, 5);
    EXPECT_EQ(s.NR_Level, 8);
    EXPECT_EQ(s.CW_Break_In_Delay_ms, 502);
    // The answer 02 becomes 1 for a plain on/off function, while CW_Break_In has a third state and
    // keeps the 2.
    EXPECT_EQ(s.Compressor_On, 1);
    EXPECT_EQ(s.CW_Break_In, 2);
    // The item 1A 05 01 91 also got 07, here seven tenths of a second.
    EXPECT_EQ(s.VOX_Delay_ms, 700);
    // The radio answered 05, which is held at 2.
    EXPECT_EQ(s.Preamp, 2);
    EXPECT_EQ(s.Screen_Saver_min, 0); // 07 is no delay the radio offers
    EXPECT_EQ(s.VOX_On, 1);           // unknown: kept
    EXPECT_EQ(s.CIV_Baud_Rate, 4800u);
    // With its state unknown, the radio's VOX is left as it is.
    std::vector<std::string> sent;
    for (const Bytes &f : port.written())
        sent.push_back(body_of(f));
    auto vox = std::find(sent.begin(), sent.end(), "16 46");
    ASSERT_NE(vox, sent.end());
    // The two levels follow the failed read directly, with no 16 46 01 before them and no put back
    // after them. Switching here would leave no known state to return to.
    EXPECT_EQ(std::vector<std::string>(vox, vox + 4),
              (std::vector<std::string>{"16 46", "14 17", "14 18", "1A 05 01 91"}));
    // The offset, split and preamp rows write texts of their own, with the decoded value and
    // without the frames.
    EXPECT_EQ(std::find(log.begin(), log.end(), "[CI-V READ 0031] FM Offset 28M -> 1234000 Hz") != log.end(), true);
    EXPECT_EQ(std::find(log.begin(), log.end(), "[CI-V READ 0F] Split Mode -> ON") != log.end(), true);
    EXPECT_EQ(std::find(log.begin(), log.end(), "[CI-V READ 1602] Préamplificateur -> P.AMP 2") != log.end(), true);
    // 52 pauses of the sequence, besides the idle waits of the read that timed out.
    EXPECT_EQ(std::count_if(port.pauses().begin(), port.pauses().end(), [](auto p) { return p >= 20ms; }), 52);
}

// VOX is switched on for its two levels only when its state was read, and
// put back to that state, sent again while unanswered. A put back to off the
// radio never confirmed is read again before VOX is named as left on: taken
// (its answers lost), it counts as done; else it is counted, and named as
// read, or said not sure when the radio could not be asked.
TEST(SetModeSequence, ReadAllPutsTheVoxStateReadBack) {
    // What the radio does with the frame that puts VOX back. Taken, LostOnce and AnswersLost end
    // with the state applied; Refused and Lost leave VOX as the switch-on set it. AnswersLost and
    // Lost look alike to the sender until VOX is read again.
    enum class Closing { Taken, Refused, LostOnce, Lost, AnswersLost };
    // Start of the lines about a put back that was not confirmed; each case adds its ending, from
    // the reason in brackets to the outcome.
    const std::string head = "[CI-V 16 46] Remise du VOX à l'arrêt non confirmée (";
    struct Case {
        const char *what;
        uint8_t state; // the radio's VOX
        Closing closing;
        bool read_again;                       // the radio answers the read after the put back
        std::vector<std::string> after_levels; // frames after the two VOX levels
        std::string left, taken;               // the ends of the left-changed and taken-on-reading lines, if any
    };
    // An unanswered put back is sent four times in all before the sequence gives up.
    const std::vector<std::string> four_sends{"16 46 00", "16 46 00", "16 46 00", "16 46 00"};
    // Takes the vector by value, so the shared four_sends stays as it is while each case appends
    // its own frames.
    auto then = [](std::vector<std::string> v, std::initializer_list<const char *> more) {
        v.insert(v.end(), more.begin(), more.end());
        return v;
    };
    // When VOX was on from the start, a lost put back needs neither a second read nor a line: the
    // switch-on left the radio in the state it had.
    const Case cases[] = {
        {"off", 0x00, Closing::Taken, true, {"16 46 00", "1A 05 01 91"}, "", ""},
        {"on", 0x01, Closing::Taken, true, {"16 46 01", "1A 05 01 91"}, "", ""},
        {"put back refused",
         0x00,
         Closing::Refused,
         true,
         {"16 46 00", "16 46", "1A 05 01 91"},
         "refusée par la radio) ; relu sur la radio : VOX laissé activé sur la radio.",
         ""},
        {"put back lost once", 0x00, Closing::LostOnce, true, {"16 46 00", "16 46 00", "1A 05 01 91"}, "", ""},
        {"put back never answered", 0x00, Closing::Lost, true, then(four_sends, {"16 46", "1A 05 01 91"}),
         "4 envoi(s) sans réponse) ; relu sur la radio : VOX laissé activé sur la radio.", ""},
        {"put back taken, its answers lost", 0x00, Closing::AnswersLost, true,
         then(four_sends, {"16 46", "1A 05 01 91"}), "",
         "4 envoi(s) sans réponse) ; relu sur la radio : VOX à l'arrêt, rien n'est resté changé."},
        {"put back never answered, VOX not read again", 0x00, Closing::Lost, false,
         then(four_sends, {"16 46", "1A 05 01 91"}),
         "4 envoi(s) sans réponse) ; VOX non relu (Timeout CI-V), sans certitude : VOX laissé activé sur la radio.",
         ""},
        {"on, put back never answered",
         0x01,
         Closing::Lost,
         true,
         {"16 46 01", "16 46 01", "16 46 01", "16 46 01", "1A 05 01 91"},
         "",
         ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedPort port;
        // A small model of the radio: vox holds its state, and the handler changes it only where
        // the case says the frame was taken. Handler and test body share these variables by
        // reference.
        uint8_t vox = c.state;
        bool switched_on = false;
        int reads = 0, closings = 0;
        port.set_responder([&](const Bytes &f) -> std::vector<Bytes> {
            const std::string b = body_of(f);
            if (b == "16 46") {
                // The first read must succeed, or VOX would not be switched at all; read_again
                // governs just the reads after it.
                if (++reads > 1 && !c.read_again) return {};
                return {answer("16 46 0" + std::to_string(vox))};
            }
            // When VOX was on at the start, switch-on and put back are the same bytes, 16 46 01.
            // The flag treats the first as the switch-on and leaves later ones to the put back
            // below.
            if (b == "16 46 01" && !switched_on) {
                switched_on = true;
                vox = 1;
                return {ack()};
            }
            if (b == "14 17" || b == "14 18") return {answer(b + " 01 28")};
            if (b.rfind("16 46 ", 0) == 0) {
                ++closings;
                // A lost frame is not applied: the handler returns before vox is set, so a later
                // read still shows VOX on.
                if (c.closing == Closing::Lost || (c.closing == Closing::LostOnce && closings == 1)) return {};
                if (c.closing == Closing::Refused) return {nak()};
                // In FE FE 94 E0 16 46 xx FD the value is the byte at index 6.
                vox = f[6];
                // The state has changed already but the sender hears nothing, which is what the
                // second read has to find out.
                if (c.closing == Closing::AnswersLost) return {};
                return {ack()};
            }
            return {};
        });
        AdvancedSettings s;
        // Starting from the opposite value makes the check below prove that the state was stored
        // from the answer and was not there before.
        s.VOX_On = c.state ? 0 : 1; // other than the radio's
        const Tally t = read_setmode_all(&port, 0x94, s, nullptr);
        EXPECT_EQ(s.VOX_On, c.state);
        std::vector<std::string> sent;
        for (const Bytes &f : port.written())
            sent.push_back(body_of(f));
        auto vox_read = std::find(sent.begin(), sent.end(), "16 46");
        ASSERT_NE(vox_read, sent.end());
        std::vector<std::string> expected{"16 46", "16 46 01", "14 17", "14 18"};
        expected.insert(expected.end(), c.after_levels.begin(), c.after_levels.end());
        // Checked before the range is built, since stepping past the end of sent would be
        // undefined.
        ASSERT_LE(expected.size(), static_cast<size_t>(sent.end() - vox_read));
        EXPECT_EQ(std::vector<std::string>(vox_read, vox_read + static_cast<std::ptrdiff_t>(expected.size())),
                  expected);
        // Every other read is unanswered: 50 rows, and the closing frame when not taken.
        const bool taken =
            c.closing == Closing::Taken || c.closing == Closing::LostOnce || c.closing == Closing::AnswersLost;
        // 53 rows are counted as attempted. Of these the VOX state and its two levels are
        // answered, which leaves 53 - 3 = 50 failures. A put back that was not taken adds one to
        // both numbers; one that was taken adds to neither.
        EXPECT_EQ(t.attempted, 53u + (taken ? 0 : 1));
        EXPECT_EQ(t.failed(), 50u + (taken ? 0 : 1));
        // At most one line is expected, and none when VOX ended as it was found or when a second
        // read settled the matter.
        EXPECT_EQ(t.left_changed,
                  c.left.empty() ? std::vector<std::string>{} : std::vector<std::string>{head + c.left});
        EXPECT_EQ(t.taken_on_reading,
                  c.taken.empty() ? std::vector<std::string>{} : std::vector<std::string>{head + c.taken});
    }
}

// A row that decodes its own answer has to count the data bytes before FD. Otherwise 01 23 FD
// would pass as a three-byte offset, and a bare 16 02 FD as a preamp value.
TEST(SetModeSequence, RowsOfTheirOwnTakeNoValueFromTheClosingFd) {
    // FM offsets one byte short, split and preamp answers with nothing before the FD.
    ScriptedPort port;
    port.set_responder([](const Bytes &f) -> std::vector<Bytes> {
        const std::string b = body_of(f);
        if (b == "1A 05 00 31" || b == "1A 05 00 32") return {answer(b + " 01 23")};
        if (b == "0F" || b == "16 02") return {answer(b)};
        return {nak()};
    });
    AdvancedSettings s;
    // Differs from the default of 100000 Hz, so both an overwrite and a reset to the default would
    // show.
    s.FM_Repeater_Offset_28M_Hz = 700000;
    s.Split_Mode = 0;
    s.Preamp = 0; // an FD taken as the value would read as P.AMP 2
    SetModeLog log;
    read_setmode_all(&port, 0x94, s, &log);
    EXPECT_EQ(s.FM_Repeater_Offset_28M_Hz, 700000u);
    EXPECT_EQ(s.FM_Repeater_Offset_50M_Hz, AdvancedSettings{}.FM_Repeater_Offset_50M_Hz);
    EXPECT_EQ(s.Split_Mode, 0);
    EXPECT_EQ(s.Preamp, 0);
    // These rows stay silent when the answer is too short: no value is logged, just as none is
    // stored.
    for (const std::string &line : log) {
        EXPECT_EQ(line.find("FM Offset"), std::string::npos) << line;
        EXPECT_EQ(line.find("Split Mode"), std::string::npos) << line;
        EXPECT_EQ(line.find("Préamplificateur"), std::string::npos) << line;
    }
}

// Runs the tab functions in three situations: without a port, with a radio that refuses the
// levels, and with one that only acknowledges. The journal lines are checked in text, kind and
// order.
TEST(SetModeTab, JournalLinesOfReadAndWrite) {
    LinkState closed;
    AdvancedSettings s;
    KeyAssignments k;
    read_setmode_tab(closed, s, k);
    write_setmode_tab(closed, s, k);
    std::vector<std::string> lines;
    // Kind and text are joined in one string so that a single comparison covers both.
    for (const auto &e : closed.journal)
        lines.push_back(std::string(log_kind_badge(e.kind)) + " " + e.message);
    EXPECT_EQ(
        lines,
        (std::vector<std::string>{
            "ERR Connexion série requise pour lire le Set Mode.",
            "WARN [CI-V 1A 05] Lecture de la configuration des touches terminée avec 7 lecture(s) en échec sur 7.",
            "WARN [CI-V 1A 05] Paramètres enregistreur SD non lus : ils ne sont pas échangés avec le poste.",
            "ERR Connexion série requise pour écrire le Set Mode.",
            "ERR [CI-V 1A 05] Configuration des touches incomplète : 7/7 touches non acquittées "
            "(Port série non connecté)",
            "WARN [CI-V 1A 05] Paramètres enregistreur SD non écrits : ils ne sont pas échangés avec le poste.",
        }));

    LinkState link;
    auto port = std::make_unique<ScriptedPort>();
    port->set_responder([](const Bytes &f) -> std::vector<Bytes> {
        // A level write is nine bytes long: four leading bytes, 14, the level number, two BCD
        // bytes and FD. The length sets it apart from a level read, which has seven.
        return {f[4] == 0x14 && f.size() == 9 ? nak() : ack()}; // level writes refused
    });
    link.serial_port = std::move(port);
    write_setmode_tab(link, s, k);
    // Must hold before the index size() - 3 further down is used, which would wrap around on a
    // shorter journal.
    ASSERT_GT(link.journal.size(), 4u);
    EXPECT_EQ(link.journal.front().message, "[CI-V 1A 05] --- DÉMARRAGE ÉCRITURE PAS-À-PAS DU SET MODE AVANCÉ ---");
    size_t errors = 0;
    for (const auto &e : link.journal) {
        if (e.kind == LogKind::Err) {
            ++errors;
            EXPECT_NE(e.message.find("NAK"), std::string::npos);
        }
    }
    EXPECT_EQ(errors, 10u); // the ten level rows
    // Two lines follow the end of the sequence, so it is third from last. The refused rows above
    // do not stop the write from reaching its end.
    EXPECT_EQ(link.journal[link.journal.size() - 3].message, "[CI-V 1A 05] --- FIN ÉCRITURE DU SET MODE AVANCÉ ---");

    LinkState reader;
    auto rport = std::make_unique<ScriptedPort>();
    rport->set_responder([](const Bytes &) { return std::vector<Bytes>{ack()}; });
    reader.serial_port = std::move(rport);
    AdvancedSettings r;
    read_setmode_tab(reader, r, k);
    // The summary is built from the settings after the read. The radio sent acknowledgements but
    // no values, so r shows its defaults here, such as LCD 80% and RF 100%.
    EXPECT_EQ(reader.journal[reader.journal.size() - 4].message,
              "[RÉSUMÉ SET MODE] LCD: 80% | Saver: 0m | Peak Hold: ON | TBW: MID | RF: 100% | Mic: 50%");
}

// A write that got no answer, and a refused preamp write, are error lines
// with the exchange's text; an accepted preamp write leaves none. The VOX
// switched on for its levels and never confirmed off, nor read, is named as
// left on, not surely.
TEST(SetModeTab, UnansweredAndRefusedWritesAreErrors) {
    auto errors_of = [](LinkState &link) {
        std::vector<std::string> out;
        for (const auto &e : link.journal)
            if (e.kind == LogKind::Err) out.push_back(e.message);
        return out;
    };
    LinkState silent;
    // A ScriptedPort with nothing scripted gives no answers, so each exchange runs into its
    // timeout.
    silent.serial_port = std::make_unique<ScriptedPort>();
    write_setmode_tab(silent, AdvancedSettings{}, KeyAssignments{});
    const auto errors = errors_of(silent);
    ASSERT_EQ(errors.size(), 52u + 1u + 1u); // every written item, the VOX left on, then the keys
    // The 52 rows come first and in sequence; the line about VOX and the one about the keys
    // follow. The indexes here and in the next check rest on that order.
    for (size_t i = 0; i < 52; ++i)
        EXPECT_NE(errors[i].find(" -> Erreur: Timeout CI-V"), std::string::npos) << errors[i];
    EXPECT_EQ(errors[52], "[CI-V 16 46] Remise du VOX à l'arrêt non confirmée (4 envoi(s) sans réponse) ; VOX non "
                          "relu (Timeout CI-V), sans certitude : VOX laissé activé sur la radio.");
    // One line for each form of text. The default VOX_On is 0, so the row reads 0x00 although the
    // sequence had sent 01 just before the levels.
    for (const char *line : {"[CI-V WRITE 0021] SSB TBW (0x01) -> Erreur: Timeout CI-V",
                             "[CI-V WRITE 14 0A] RF Power (raw 255) -> Erreur: Timeout CI-V",
                             "[CI-V WRITE 0081] LCD Backlight (80%) -> Erreur: Timeout CI-V",
                             "[CI-V WRITE 16 46] VOX ON/OFF (0x00) -> Erreur: Timeout CI-V",
                             "[CI-V WRITE 0031] FM Offset 28M (100000 Hz) -> Erreur: Timeout CI-V",
                             "[CI-V WRITE 0F] Split Mode -> Erreur: Timeout CI-V",
                             "[CI-V WRITE 1602] Préamplificateur (0x01) -> Erreur: Timeout CI-V"})
        EXPECT_NE(std::find(errors.begin(), errors.end(), line), errors.end()) << line;

    // The same write with and without a refusal of 16 02 01, the default preamp value. The first
    // run expects exactly one error; the second expects no errors and no mention of the preamp.
    for (bool refused : {true, false}) {
        LinkState link;
        auto port = std::make_unique<ScriptedPort>();
        port->set_responder([refused](const Bytes &f) {
            return std::vector<Bytes>{refused && body_of(f) == "16 02 01" ? nak() : ack()};
        });
        link.serial_port = std::move(port);
        write_setmode_tab(link, AdvancedSettings{}, KeyAssignments{});
        const auto e = errors_of(link);
        if (refused) {
            EXPECT_EQ(e,
                      std::vector<std::string>{"[CI-V WRITE 1602] Préamplificateur (0x01) -> 🔴 NAK 0xFA | TX: [FE FE "
                                               "94 E0 16 02 01 FD] | RX: [FE FE E0 94 FA FD]"});
        } else {
            EXPECT_TRUE(e.empty());
            for (const auto &entry : link.journal)
                EXPECT_EQ(entry.message.find("Préamplificateur"), std::string::npos) << entry.message;
        }
    }
}

} // namespace
} // namespace pentrel
