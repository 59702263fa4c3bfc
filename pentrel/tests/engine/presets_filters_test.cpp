/*
 * Checks the exchanges for data presets, operating mode, filter widths, twin PBT and notch against
 * a ScriptedPort, by the exact frames sent, the pauses kept and the error texts returned. The
 * filter tests carry the most state: the mode in use is read first, each filter is selected before
 * its width is exchanged, and the mode is put back at the end. Tally counts the outcome and
 * DspReport receives the failure texts, so both are compared along with the frames. Ports with a
 * fixed script depend on the order of the calls, while those with a responder work out each answer
 * from the frame received.
 */
#include "../support/exchange_support.hpp"
#include "civ/dsp_filters/presets_and_filters.hpp"
#include "serial_port/scripted_port.hpp"

#include <gtest/gtest.h>

namespace pentrel {
namespace {

using namespace std::chrono_literals;
using test::ack;
using test::answer;
using test::hex;
using test::nak;

TEST(Presets, FrameAndCaps) {
    // After 1A 07 come the preset number, the source, the level, the width, the AGC and a last
    // flag, then ten characters of name. The width is sent in steps of 50 Hz as decimal digits:
    // 2800 / 50 = 56, sent as 56.
    EXPECT_EQ(build_preset_frame(0x94, DataPreset{2, "VARA HF", 2, 45, 2800, 1, 1}),
              hex("FE FE 94 E0 1A 07 02 02 45 56 01 01 56 41 52 41 20 48 46 20 20 20 FD"));
    // Slot 0 is preset 1, slot 7 preset 4; a level of 100 goes out as 99, a width beyond one
    // BCD byte as 99 x 50 Hz, AGC capped at 3.
    auto f = build_preset_frame(0x94, DataPreset{0, "Très long nom", 4, 100, 6000, 9, 0});
    // The width of 6000 Hz would be 120 steps, more than two decimal digits can hold, so it stops
    // at 99. The accent of the name is folded and the cut falls after the tenth character, which
    // is a blank.
    EXPECT_EQ(Bytes(f.begin() + 6, f.begin() + 12), hex("01 04 99 99 03 00"));
    EXPECT_EQ(std::string(f.begin() + 12, f.begin() + 22), "Tres long ");
    EXPECT_EQ(build_preset_frame(0x94, DataPreset{7, "", 2, 50, 3000, 1, 1})[6], 0x04);
}

TEST(Presets, ReadAnswers) {
    // These values differ from those in the answers, so a field that is kept can be told from one
    // that was read.
    const DataPreset before{3, "AVANT", 1, 20, 1200, 2, 0};
    struct Case {
        const char *what;
        Bytes reply;
        DataPreset expected;
    };
    // The second case reads width 72 as decimal digits: 72 x 50 = 3600 Hz, with source 7 brought
    // down to 2 and AGC 5 to 3. The third has a level of A0, which reads as 100, a value that is
    // written as 99. A name may be shorter than ten characters or absent, but the six bytes before
    // it may not.
    const Case cases[] = {
        {"whole answer", answer("1A 07 03 02 45 56 01 01 56 41 52 41 20 48 46 20 20 20"),
         DataPreset{3, "VARA HF", 2, 45, 2800, 1, 1}},
        {"odd source, AGC 5, width code 72h", answer("1A 07 03 07 50 72 05 00 41"),
         DataPreset{3, "A", 2, 50, 3600, 3, 0}},
        {"width 00 keeps the width; no name keeps the name", answer("1A 07 03 00 A0 00 00 01"),
         DataPreset{3, "AVANT", 0, 100, 1200, 0, 1}},
    };
    for (const Case &c : cases) {
        ScriptedPort port;
        port.expect(hex("FE FE 94 E0 1A 07 03 FD"), {c.reply});
        DataPreset p = before;
        ASSERT_TRUE(read_preset(&port, 0x94, p)) << c.what;
        EXPECT_EQ(p, c.expected) << c.what;
        EXPECT_TRUE(port.mismatches().empty()) << c.what;
    }
    // A refusal has no 1A 07 in it, so it is reported as a missing signature. The answer below it
    // lacks the last flag and is rejected before anything is stored: the preset is the same after
    // both failures.
    ScriptedPort refusing;
    refusing.reply({nak()});
    DataPreset p = before;
    EXPECT_EQ(read_preset(&refusing, 0x94, p).error().text, "Signature CI-V 1A 07 non trouvée dans la réponse Preset");
    ScriptedPort short_reply;
    short_reply.reply({answer("1A 07 03 02 45 56 01")});
    EXPECT_EQ(read_preset(&short_reply, 0x94, p).error().text, "Trame de réponse Preset trop courte");
    EXPECT_EQ(p, before);
    ScriptedPort writer;
    writer.reply({nak()});
    // The error names the preset as the caller gave it, 7, while the frame quoted carries the
    // number sent, 04. Only the start of the text is compared.
    auto st = write_preset(&writer, 0x94, DataPreset{7, "X", 2, 50, 3000, 1, 1});
    EXPECT_EQ(st.error().text.rfind("NAK 0xFA Preset 7 | TX: [FE FE 94 E0 1A 07 04 ", 0), 0u) << st.error().text;
}

TEST(Presets, WholeListAndApply) {
    std::vector<DataPreset> presets = default_presets();
    ScriptedPort port;
    // The four answers serve presets 1 to 4 in turn: read, silent, refused, read. A failure must
    // not end the loop, and the entries that failed keep their former values.
    port.reply({answer("1A 07 01 02 45 56 01 01 56 41 52 41 20 48 46 20 20 20")});
    port.no_reply();
    port.reply({nak()});
    port.reply({answer("1A 07 04 00 30 20 02 00 4C 41 53 54")});
    const auto before = presets;
    Tally t = read_presets(&port, 0x94, presets);
    EXPECT_EQ(t.attempted, 4u);
    EXPECT_EQ(t.succeeded, 2u);
    EXPECT_EQ(presets[0].Name, "VARA HF");
    EXPECT_EQ(presets[1], before[1]);
    EXPECT_EQ(presets[2], before[2]);
    EXPECT_EQ(presets[3].Name, "LAST");
    // The fourth frame is already the request for preset 4, so the silent preset 2 was not asked
    // again.
    EXPECT_EQ(port.written()[3], hex("FE FE 94 E0 1A 07 04 FD"));
    // One pause follows for each preset, failed or not. Writing keeps its own pace of 30 ms,
    // checked below.
    EXPECT_EQ(std::count(port.pauses().begin(), port.pauses().end(), 25ms), 4);

    ScriptedPort writer;
    writer.set_responder([](const Bytes &) { return std::vector<Bytes>{ack()}; });
    EXPECT_EQ(write_presets(&writer, 0x94, presets).succeeded, 4u);
    ASSERT_EQ(writer.written().size(), 4u);
    EXPECT_EQ(writer.written()[1], build_preset_frame(0x94, presets[1]));
    EXPECT_EQ(std::count(writer.pauses().begin(), writer.pauses().end(), 30ms), 4);
    // Without a port nothing counts as attempted, so a missing connection is not shown as four
    // failures.
    EXPECT_EQ(read_presets(nullptr, 0x94, presets).attempted, 0u);

    // Apply waits for the radio's answer; its number is kept to 1..4.
    ScriptedPort apply;
    // Both an acknowledgement and the preset's own data confirm an apply. Its frame has the same
    // bytes as the request that reads a preset, so data is a possible answer to it.
    apply.reply({ack()});
    apply.reply({answer("1A 07 01 02 45 56 01 01 56 41 52 41 20 48 46 20 20 20")});
    apply.reply({nak()});
    // The numbers asked are 3, 0, 9 and 2, and the frames carry 03, 01, 04 and 02. The last call
    // finds the script used up and times out.
    EXPECT_TRUE(apply_preset(&apply, 0x94, 3));
    EXPECT_TRUE(apply_preset(&apply, 0x94, 0));
    EXPECT_EQ(apply_preset(&apply, 0x94, 9).error().text,
              "NAK 0xFA | TX: [FE FE 94 E0 1A 07 04 FD] | RX: [FE FE E0 94 FA FD]");
    EXPECT_EQ(apply_preset(&apply, 0x94, 2).error().text, "Timeout CI-V");
    EXPECT_EQ(apply.written(), (std::vector<Bytes>{hex("FE FE 94 E0 1A 07 03 FD"), hex("FE FE 94 E0 1A 07 01 FD"),
                                                   hex("FE FE 94 E0 1A 07 04 FD"), hex("FE FE 94 E0 1A 07 02 FD")}));
    ScriptedPort late; // another preset's answer, come late, is not this one's
    late.reply({answer("1A 07 03 02 50 48 01 00 46 54 38")});
    EXPECT_EQ(apply_preset(&late, 0x94, 1).error().text, "Timeout CI-V");
    EXPECT_EQ(apply_preset(nullptr, 0x94, 1).error().text, "Port série non connecté");
}

TEST(OperatingMode, Answers) {
    struct Case {
        Bytes reply;
        std::optional<OperatingMode> mode;
        std::string error;
    };
    // The filter is brought into 1 to 3: 00 reads as 1 and 07 as 3. An answer with the mode but no
    // filter is an error and not a default.
    const Case cases[] = {
        {answer("04 03 02"), OperatingMode{0x03, 2}, ""},
        {answer("04 03 00"), OperatingMode{0x03, 1}, ""},
        {answer("04 05 07"), OperatingMode{0x05, 3}, ""},
        {answer("04 03"), std::nullopt, "Trame 04 incomplète"},
        {nak(), std::nullopt, "Réponse mode/filtre 04 non trouvée"},
    };
    for (const Case &c : cases) {
        ScriptedPort port;
        port.expect(hex("FE FE 94 E0 04 FD"), {c.reply});
        auto r = read_operating_mode(&port, 0x94);
        EXPECT_TRUE(port.mismatches().empty());
        if (c.mode) {
            ASSERT_TRUE(r);
            EXPECT_EQ(r->mode_code, c.mode->mode_code);
            EXPECT_EQ(r->filter, c.mode->filter);
        } else {
            EXPECT_EQ(r.error().text, c.error);
        }
    }
}

TEST(FilterWidths, CodesBothWays) {
    struct W {
        uint32_t hz;
        bool am;
        uint8_t code;
    };
    // Codes are decimal digits counting steps. Outside AM, 50 to 500 Hz take 00 to 09 in steps of
    // 50, and 600 to 3600 Hz take 10 to 40 in steps of 100: 2400 gives 10 + (2400 - 600) / 100 =
    // 28. Anything above 500 uses the second scale, so 520 is sent as 10. AM has steps of 200:
    // 6000 / 200 - 1 = 29. Widths beyond either end take the end code.
    for (W w :
         {W{2400, false, 0x28}, W{250, false, 0x04}, W{520, false, 0x10}, W{20, false, 0x00}, W{3600, false, 0x40},
          W{9000, false, 0x40}, W{500, false, 0x09}, W{10000, true, 0x49}, W{150, true, 0x00}, W{6000, true, 0x29}}) {
        EXPECT_EQ(filter_code_from_width(w.hz, w.am), w.code) << w.hz;
    }
    struct R {
        uint8_t code;
        bool am;
        uint32_t hz;
    };
    // 1A is not a pair of decimal digits and reads as the narrowest width, 50 Hz. Codes past the
    // end of a scale, 45 or 55 on AM, read as its widest.
    for (R r : {R{0x1A, false, 50}, R{0x45, false, 3600}, R{0x55, true, 10000}, R{0x28, false, 2400},
                R{0x09, false, 500}, R{0x10, false, 600}, R{0x29, true, 6000}}) {
        EXPECT_EQ(filter_width_from_code(r.code, r.am), r.hz) << int(r.code);
    }
}

// Answers like a radio in CW FIL2 whose widths are all 2400 Hz (AM 6000 Hz).
std::vector<Bytes> radio(const Bytes &f) {
    // Byte 4 is the command. This answer gives the mode in use, which the sequence must bring back
    // at the end.
    if (f[4] == 0x04) return {answer("04 03 02")};
    if (f[4] == 0x06) return {ack()};
    // A request for a width is seven bytes long. A width being written adds its code, so it is
    // longer and falls through to the plain acknowledgement.
    if (f[4] == 0x1A && f.size() == 7) return {answer("1A 03 28")};
    return {ack()};
}

TEST(DspFilters, ReadSelectsEachBankAndPutsTheModeBack) {
    ScriptedPort port;
    port.set_responder(radio);
    DspFilterSet f;
    // The shape is not part of what the radio answers, so this value must still be there after the
    // widths have been read.
    f.AM.Shape = 1;
    DspReport report;
    std::vector<std::string> failures;
    report.failed = [&](std::string text) { failures.push_back(std::move(text)); };
    Tally t = read_dsp_filters(&port, 0x94, f, &report);
    const auto &w = port.written();
    // One read of the mode, then a selection and a width for each of three filters in five banks,
    // then the mode put back: 32 frames. The selection of filter k, counted from 0, is at 2k + 1
    // and its width at 2k + 2.
    ASSERT_EQ(w.size(), 1u + 15 * 2 + 1);
    EXPECT_EQ(w[0], hex("FE FE 94 E0 04 FD"));
    EXPECT_EQ(w[1], hex("FE FE 94 E0 06 01 01 FD"));
    EXPECT_EQ(w[2], hex("FE FE 94 E0 1A 03 FD"));
    EXPECT_EQ(w[3 * 2 + 1], hex("FE FE 94 E0 06 03 01 FD")); // CW after SSB
    EXPECT_EQ(w[9 * 2 + 1], hex("FE FE 94 E0 06 02 01 FD")); // AM fourth
    EXPECT_EQ(w.back(), hex("FE FE 94 E0 06 03 02 FD"));     // back to CW FIL2
    EXPECT_EQ(f.SSB, (DspFilterBank{2400, 2400, 2400, 0}));
    // The radio gives the same code for every filter, and the bank decides its meaning: 28 is 2400
    // Hz on the ordinary scale but (28 + 1) x 200 = 5800 Hz on the AM one.
    EXPECT_EQ(f.AM.FIL3_Hz, 5800u); // code 28 on the AM scale
    EXPECT_EQ(f.AM.Shape, 1);
    // The tally counts widths. Selections are not counted, nor is the put back when it succeeds.
    EXPECT_EQ(t.attempted, 15u); // the widths
    EXPECT_EQ(t.succeeded, 15u);
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(report.restored, (OperatingMode{0x03, 2}));
    EXPECT_EQ(report.widths_missed, 0u);
    EXPECT_EQ(std::count(port.pauses().begin(), port.pauses().end(), 60ms), 15);
    EXPECT_EQ(std::count(port.pauses().begin(), port.pauses().end(), 30ms), 15);
}

TEST(DspFilters, WriteSendsEachWidth) {
    ScriptedPort port;
    port.set_responder(radio);
    DspFilterSet f;
    write_dsp_filters(&port, 0x94, f);
    const auto &w = port.written();
    ASSERT_EQ(w.size(), 1u + 15 * 2 + 1);
    // 3000 Hz is 10 + (3000 - 600) / 100 = 34. Two lines down, AM 9000 Hz is 9000 / 200 - 1 = 44,
    // found at index 20 because AM FIL1 is the tenth filter.
    EXPECT_EQ(w[2], hex("FE FE 94 E0 1A 03 34 FD"));         // SSB FIL1 3000 Hz
    EXPECT_EQ(w[2 + 2 * 9], hex("FE FE 94 E0 1A 03 44 FD")); // AM FIL1 9000 Hz
    EXPECT_EQ(w.back(), hex("FE FE 94 E0 06 03 02 FD"));
    EXPECT_EQ(std::count(port.pauses().begin(), port.pauses().end(), 50ms), 1 + 30);
}

// The width the radio gives or takes is that of the filter in use: after an
// AM selection it refused or left unanswered, that is still the last filter
// selected, and no AM width is exchanged. Each selection that failed is
// told with its frames and its widths counted as not exchanged.
TEST(DspFilters, NoWidthWithoutTheSelectionAcknowledged) {
    for (bool refused : {true, false}) {
        SCOPED_TRACE(refused ? "refused" : "unanswered");
        auto responder = [refused](const Bytes &f) {
            // Byte 5 is the mode being selected, 02 for AM. Everything else is answered as usual,
            // so any failure comes from the AM selections alone.
            if (f[4] == 0x06 && f[5] == 0x02) return refused ? std::vector<Bytes>{nak()} : std::vector<Bytes>{};
            return radio(f);
        };
        auto am_widths = [](const std::vector<Bytes> &written) {
            int n = 0;
            // Counts the width frames sent directly after an AM selection. The loop starts at 1
            // because each frame is judged with the one before it.
            for (size_t i = 1; i < written.size(); ++i)
                n += written[i - 1][4] == 0x06 && written[i - 1][5] == 0x02 && written[i][4] == 0x1A;
            return n;
        };
        std::vector<std::string> why;
        // One failure is expected for each AM filter, in order. A refusal quotes the frame
        // received, while a silence has only the frame sent. A selection left unanswered is not
        // repeated, unlike the put back.
        for (int filter = 1; filter <= 3; ++filter) {
            const std::string tx = "FE FE 94 E0 06 02 0" + std::to_string(filter) + " FD";
            why.push_back("[CI-V 06] Sélection AM FIL" + std::to_string(filter) + " échouée : " +
                          (refused ? "NAK 0xFA | TX: [" + tx + "] | RX: [FE FE E0 94 FA FD]"
                                   : "Timeout CI-V | TX: [" + tx + "]"));
        }
        std::vector<std::string> failures;
        DspReport report;
        report.failed = [&](std::string text) { failures.push_back(std::move(text)); };

        ScriptedPort reader;
        reader.set_responder(responder);
        DspFilterSet f;
        // 777 is on no step of the scales, so it cannot come from a decoded answer: finding it
        // again proves that the AM widths were not touched.
        f.AM = DspFilterBank{777, 777, 777, 0};
        const Tally t = read_dsp_filters(&reader, 0x94, f, &report);
        EXPECT_EQ(f.AM, (DspFilterBank{777, 777, 777, 0}));
        // FM comes after AM in the sequence. Its width is still read, so a failed selection costs
        // its own width and not the rest of the run.
        EXPECT_EQ(f.FM.FIL1_Hz, 2400u);
        EXPECT_EQ(t.attempted, 15u);
        EXPECT_EQ(t.succeeded, 12u);
        EXPECT_EQ(am_widths(reader.written()), 0);
        EXPECT_EQ(failures, why);
        EXPECT_EQ(report.widths_missed, 3u);
        EXPECT_EQ(report.restored, (OperatingMode{0x03, 2}));

        // The same failures are expected from the write, so the list is emptied to keep the two
        // runs apart. The report keeps pointing at it, as the lambda holds it by reference.
        failures.clear();
        ScriptedPort writer;
        writer.set_responder(responder);
        EXPECT_EQ(write_dsp_filters(&writer, 0x94, f, &report).succeeded, 12u);
        EXPECT_EQ(am_widths(writer.written()), 0);
        EXPECT_EQ(writer.written().back(), hex("FE FE 94 E0 06 03 02 FD")); // the mode put back all the same
        EXPECT_EQ(failures, why);
    }
}

// Without the mode in use nothing is switched, and none of the fifteen
// widths is exchanged: each counts as failed.
TEST(DspFilters, NoModeIsSwitchedWhenTheFirstReadFails) {
    struct Case {
        const char *what;
        std::optional<Bytes> answer;
        std::string why;
    };
    const Case cases[] = {
        {"unanswered", std::nullopt, "Timeout CI-V | TX: [FE FE 94 E0 04 FD]"},
        {"refused", nak(), "NAK 0xFA | TX: [FE FE 94 E0 04 FD] | RX: [FE FE E0 94 FA FD]"},
        {"cut short", answer("04 03"), "Trame 04 incomplète | TX: [FE FE 94 E0 04 FD] | RX: [FE FE E0 94 04 03 FD]"},
    };
    for (const Case &c : cases) {
        // Both directions begin with the same read of the mode and must fail alike, so each case
        // is run once for reading and once for writing.
        for (int write = 0; write < 2; ++write) {
            SCOPED_TRACE(std::string(c.what) + (write ? " write" : " read"));
            ScriptedPort port;
            if (c.answer)
                port.reply({*c.answer});
            else
                port.no_reply();
            DspFilterSet f;
            f.CW.FIL1_Hz = 777;
            std::vector<std::string> failures;
            DspReport report;
            // A report may be used for several runs. The value left here must be cleared even
            // though the run stops at its first exchange, or the caller would believe a mode had
            // been put back.
            report.restored = OperatingMode{1, 1}; // from an earlier run
            report.failed = [&](std::string text) { failures.push_back(std::move(text)); };
            Tally t = write ? write_dsp_filters(&port, 0x94, f, &report) : read_dsp_filters(&port, 0x94, f, &report);
            // One frame is all that goes out. Selecting a filter without knowing the mode in use
            // would leave nothing to go back to.
            EXPECT_EQ(port.written(), std::vector<Bytes>{hex("FE FE 94 E0 04 FD")});
            EXPECT_EQ(f.CW.FIL1_Hz, 777u);
            EXPECT_EQ(t.attempted, 15u);
            EXPECT_EQ(t.failed(), 15u);
            EXPECT_EQ(failures, std::vector<std::string>{"[CI-V 04] Lecture mode VFO échouée : " + c.why});
            EXPECT_EQ(report.widths_missed, 15u);
            EXPECT_FALSE(report.restored);
        }
    }
}

// The mode put back is a change of the radio like any other: sent again
// while the radio leaves it unanswered. Not confirmed, the radio is asked its
// mode before it is named: a put back it shows taken counts as done, and
// otherwise the mode is told as read, or as the sequence left it, not surely,
// when the radio cannot be asked; it is counted, not claimed as done.
TEST(DspFilters, AModeNotPutBackIsAskedForThenNamed) {
    const std::string tx = "FE FE 94 E0 06 03 02 FD";
    const std::string head = "[CI-V 06] Remise en CW FIL2 non confirmée (";
    struct Case {
        const char *what;
        std::string sends; // the radio to each send of the put back: takes it (A), takes it silently (S),
                           // never gets it (L), refuses it (R)
        bool read_again;   // the radio answers the mode read after the put back
        std::string failure, left, taken; // none when it went back; the ends of the two lines after the head
    };
    const std::string lost = "Timeout CI-V | TX: [" + tx + "]";
    const std::string refused = "NAK 0xFA | TX: [" + tx + "] | RX: [FE FE E0 94 FA FD]";
    // The sequence ends on FM FIL3, the last filter of the last bank, so that is where the radio
    // stays when the put back fails. A silence is tried up to four times, but a refusal is final
    // after one. With SSSS the radio did change, and reading the mode is what reveals it.
    const Case cases[] = {
        {"put back at once", "A", true, "", "", ""},
        {"lost once", "LA", true, "", "", ""},
        {"refused", "R", true, refused, "refusée par la radio) ; relu sur la radio : radio laissée en FM FIL3.", ""},
        {"lost every time", "LLLL", true, lost,
         "4 envoi(s) sans réponse) ; relu sur la radio : radio laissée en FM FIL3.", ""},
        {"taken, its answers lost", "SSSS", true, "", "",
         "4 envoi(s) sans réponse) ; relu sur la radio : CW FIL2, rien n'est resté changé."},
        {"lost every time, the mode not read again", "LLLL", false, lost,
         "4 envoi(s) sans réponse) ; mode non relu (Timeout CI-V), sans certitude : radio laissée en FM FIL3.", ""},
    };
    for (const Case &c : cases) {
        for (int write = 0; write < 2; ++write) {
            SCOPED_TRACE(std::string(c.what) + (write ? " write" : " read"));
            ScriptedPort port;
            // The responder keeps the mode the radio is really in, starting at CW FIL2. Each
            // selection it takes changes that mode, so the second read answers with what the
            // exchange has left behind and not with a fixed text.
            port.set_responder([&c, selections = 0u, reads = 0u, mode = Bytes{0x03, 0x02}](const Bytes &f) mutable {
                if (f[4] == 0x04) {
                    // The first read must succeed or nothing would be switched. Only later ones,
                    // made after the put back, can be left unanswered.
                    if (++reads > 1 && !c.read_again) return std::vector<Bytes>{};
                    return std::vector<Bytes>{answer("04 " + hex_byte(mode[0]) + " " + hex_byte(mode[1]))};
                }
                if (f[4] != 0x06) return radio(f);
                // The first fifteen selections are the banks and are taken. The sixteenth is the
                // first put back: the counter is then 16, so it uses letter 0 of the case. Sends
                // beyond the letters given are lost.
                const size_t send = selections++ < 15 ? std::string::npos : selections - 16; // the banks first
                const char a = send == std::string::npos ? 'A' : send < c.sends.size() ? c.sends[send] : 'L';
                // A silent taking changes the mode as well. This is what sets S apart from L,
                // since neither sends an answer.
                if (a == 'A' || a == 'S') mode = {f[5], f[6]};
                return a == 'A'   ? std::vector<Bytes>{ack()}
                       : a == 'R' ? std::vector<Bytes>{nak()}
                                  : std::vector<Bytes>{};
            });
            DspFilterSet f;
            std::vector<std::string> failures;
            DspReport report;
            report.failed = [&](std::string text) { failures.push_back(std::move(text)); };
            const Tally t =
                write ? write_dsp_filters(&port, 0x94, f, &report) : read_dsp_filters(&port, 0x94, f, &report);
            // Going back and being acknowledged are two things: with SSSS the mode is back but was
            // never confirmed. The tally follows the first, and report.restored follows the
            // second.
            const bool back = c.failure.empty(), acknowledged = back && c.taken.empty();
            const unsigned sends = static_cast<unsigned>(c.sends.size());
            const auto &w = port.written();
            // The mode read, the banks, the put back, and the mode read again when it went unconfirmed.
            ASSERT_EQ(w.size(), 1u + 15 * 2 + sends + (acknowledged ? 0 : 1));
            // The put back starts at index 31, after the mode read and the thirty frames of the
            // banks. All its sends must be the same frame.
            EXPECT_EQ(std::count(w.begin() + 31, w.begin() + 31 + sends, hex(tx)), sends);
            if (!acknowledged) {
                EXPECT_EQ(w.back(), hex("FE FE 94 E0 04 FD"));
            }
            // A failed put back adds one attempt and one failure to the fifteen widths. One found
            // done on reading adds neither.
            EXPECT_EQ(t.attempted, back ? 15u : 16u);
            EXPECT_EQ(t.failed(), back ? 0u : 1u);
            EXPECT_EQ(report.widths_missed, 0u);
            EXPECT_EQ(report.restored.has_value(), acknowledged);
            EXPECT_EQ(failures, back ? std::vector<std::string>{}
                                     : std::vector<std::string>{
                                           "[CI-V 06] Restauration VFO : Mode 0x03, FIL2 échouée : " + c.failure});
            // The two lists exclude each other here: a line goes to left_changed when the mode is
            // not back, and to taken_on_reading when the radio shows that it is.
            EXPECT_EQ(t.left_changed,
                      c.left.empty() ? std::vector<std::string>{} : std::vector<std::string>{head + c.left});
            EXPECT_EQ(t.taken_on_reading,
                      c.taken.empty() ? std::vector<std::string>{} : std::vector<std::string>{head + c.taken});
        }
    }
}

// A selection the radio refused changed nothing: with every one refused, a
// mode not put back leaves the radio as it was. Read so, that counts as
// done; not read, it is counted but not named as changed.
TEST(DspFilters, NothingIsLeftChangedByRefusedSelections) {
    for (bool read_again : {true, false}) {
        SCOPED_TRACE(read_again ? "read again" : "not read again");
        ScriptedPort port;
        port.set_responder([read_again, reads = 0](const Bytes &f) mutable {
            if (f[4] == 0x04 && ++reads > 1 && !read_again) return std::vector<Bytes>{};
            // Every selection is refused, the put back included, so the radio remains in CW FIL2
            // throughout and a second read, when answered, shows that mode.
            return f[4] == 0x06 ? std::vector<Bytes>{nak()} : radio(f);
        });
        DspFilterSet f;
        const Tally t = read_dsp_filters(&port, 0x94, f);
        // The fifteen widths fail in both runs, as none had its selection acknowledged. The
        // sixteenth failure is the put back that could not be checked by reading.
        EXPECT_EQ(t.attempted, read_again ? 15u : 16u);
        EXPECT_EQ(t.failed(), t.attempted);
        EXPECT_TRUE(t.left_changed.empty());
        EXPECT_EQ(t.taken_on_reading.size(), read_again ? 1u : 0u);
    }
}

// With the mode not put back and the radio not answering when asked it, the
// radio is named as left in the last selection it took, or maybe in one it
// left unanswered after it (a radio that took it and whose FB was lost).
TEST(DspFilters, TheModeLeftIsTheLastSelectionTheRadioMayHaveMade) {
    const std::string head = "[CI-V 06] Remise en CW FIL2 non confirmée (refusée par la radio) ; mode non relu "
                             "(Timeout CI-V), sans certitude : ";
    struct Case {
        const char *what;
        std::string selections; // the radio's answer to each of the 15: FB (T), FA (R) or none (U)
        std::string left;       // after the head
    };
    // Letters follow the order SSB, CW, RTTY, AM, FM, three filters each. Twelve T end on AM FIL3,
    // and the U after them leave a doubt about a later selection. A U before the last T no longer
    // matters, because the taken one replaced it. A lone T in seventh place is RTTY FIL1.
    const Case cases[] = {
        {"every one taken", "TTTTTTTTTTTTTTT", "radio laissée en FM FIL3."},
        {"the last bank unanswered", "TTTTTTTTTTTTUUU",
         "radio laissée en AM FIL3 ou dans une sélection suivante restée sans réponse."},
        {"one unanswered, then refused", "TTTTTTTTTTTTTUR",
         "radio laissée en FM FIL1 ou dans une sélection suivante restée sans réponse."},
        {"one unanswered, then taken", "UTTTTTTTTTTTTTT", "radio laissée en FM FIL3."},
        {"a taken one among refused", "RRRRRRTRRRRRRRR", "radio laissée en RTTY FIL1."},
        {"every one unanswered", "UUUUUUUUUUUUUUU",
         "radio peut-être laissée dans un autre mode (sélection restée sans réponse)."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedPort port;
        port.set_responder([&c, selections = size_t{0}, reads = 0](const Bytes &f) mutable {
            if (f[4] == 0x04 && ++reads > 1) return std::vector<Bytes>{}; // asked after the put back
            if (f[4] != 0x06) return radio(f);
            // Once the fifteen letters are used up, the put back is refused. A refusal is not sent
            // again, so each letter matches exactly one selection.
            const char a = selections < c.selections.size() ? c.selections[selections] : 'R'; // then the put back
            ++selections;
            return a == 'T' ? std::vector<Bytes>{ack()} : a == 'R' ? std::vector<Bytes>{nak()} : std::vector<Bytes>{};
        });
        DspFilterSet f;
        const Tally t = read_dsp_filters(&port, 0x94, f);
        EXPECT_EQ(t.attempted, 16u);
        // Each selection not taken loses its width, and the put back adds one more: twelve T give
        // 1 + 3 = 4 failures.
        EXPECT_EQ(t.failed(),
                  1u + static_cast<unsigned>(15 - std::count(c.selections.begin(), c.selections.end(), 'T')));
        EXPECT_EQ(t.left_changed, std::vector<std::string>{head + c.left});
    }
}

TEST(TwinPbt, LevelsOfShifts) {
    struct L {
        int hz;
        uint8_t level;
    };
    // A level is (shift + 1275) / 10 rounded down: -1266 gives 0.9 and so 0, -1265 gives 1. No
    // shift is 127.5 and goes out as 127, and 5 Hz is the first to reach 128. Shifts beyond 1275
    // either way are held at 0 or 255.
    for (L l : {L{-1275, 0}, L{-1266, 0}, L{-1265, 1}, L{0, 127}, L{4, 127}, L{5, 128}, L{1274, 254}, L{1275, 255},
                L{-3000, 0}, L{3000, 255}})
        EXPECT_EQ(pbt_level(l.hz), l.level) << l.hz;
}

TEST(TwinPbt, BothShiftsGoOutAcknowledged) {
    struct Case {
        int16_t inner, outer;
        const char *inner_frame, *outer_frame;
    };
    // Levels are sent as decimal digits over two bytes: 250 Hz is level 152, sent as 01 52, and
    // -1000 Hz is level 27, sent as 00 27. The inner shift goes first.
    const Case cases[] = {
        {0, 0, "FE FE 94 E0 14 07 01 27 FD", "FE FE 94 E0 14 08 01 27 FD"},
        {1275, -1275, "FE FE 94 E0 14 07 02 55 FD", "FE FE 94 E0 14 08 00 00 FD"},
        {-1000, 250, "FE FE 94 E0 14 07 00 27 FD", "FE FE 94 E0 14 08 01 52 FD"},
    };
    for (const Case &c : cases) {
        ScriptedPort port;
        port.expect(hex(c.inner_frame), {ack()});
        port.expect(hex(c.outer_frame), {ack()});
        DspFilterSet f;
        f.PbtInnerHz = c.inner;
        f.PbtOuterHz = c.outer;
        EXPECT_TRUE(apply_twin_pbt(&port, 0x94, f)) << c.inner;
        // The text after the check is evaluated only when it fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(port.mismatches().empty()) << port.mismatches().front();
        // A script used up shows that both frames were sent. Mismatches alone would not reveal a
        // second one that was left out.
        EXPECT_EQ(port.script_left(), 0u);
        EXPECT_NE(std::find(port.pauses().begin(), port.pauses().end(), 20ms), port.pauses().end());
    }
}

TEST(Notch, FramesInOrderAndTheWidthStaysHome) {
    struct Case {
        uint8_t automatic, manual, position;
        std::vector<const char *> frames;
    };
    // The automatic notch goes first, then the manual one, then the position as decimal digits:
    // 128 is 01 28. Both switches are sent even when off, so an earlier setting in the radio does
    // not remain.
    const Case cases[] = {
        {1, 0, 128, {"FE FE 94 E0 16 48 01 FD", "FE FE 94 E0 16 43 00 FD", "FE FE 94 E0 14 4B 01 28 FD"}},
        {0, 1, 255, {"FE FE 94 E0 16 48 00 FD", "FE FE 94 E0 16 43 01 FD", "FE FE 94 E0 14 4B 02 55 FD"}},
        {1, 1, 99, {"FE FE 94 E0 16 48 01 FD", "FE FE 94 E0 16 43 01 FD", "FE FE 94 E0 14 4B 00 99 FD"}},
    };
    for (const Case &c : cases) {
        // The same three frames are expected for both widths, so a frame that depended on the
        // width would show as a mismatch or as an extra write.
        for (uint8_t width : {0, 2}) {
            ScriptedPort port;
            for (const char *f : c.frames)
                port.expect(hex(f), {ack()});
            DspFilterSet f;
            f.AutoNotch = c.automatic;
            f.ManualNotch = c.manual;
            f.ManualNotchPosition = c.position;
            f.ManualNotchWidth = width;
            EXPECT_TRUE(apply_notch(&port, 0x94, f));
            EXPECT_TRUE(port.mismatches().empty()) << port.mismatches().front();
            EXPECT_EQ(port.script_left(), 0u);
            // Three frames have two pauses between them.
            EXPECT_EQ(std::count(port.pauses().begin(), port.pauses().end(), 20ms), 2);
        }
    }
}

TEST(PbtAndNotch, ARefusalOrSilenceStopsTheApply) {
    {
        ScriptedPort port;
        // The inner shift is refused, so the outer one must not follow: a single frame is written.
        // The default shift of 0 gives the level 01 27 quoted in the error.
        port.reply({nak()});
        auto st = apply_twin_pbt(&port, 0x94, DspFilterSet{});
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error().text, "NAK 0xFA | TX: [FE FE 94 E0 14 07 01 27 FD] | RX: [FE FE E0 94 FA FD]");
        EXPECT_EQ(port.written().size(), 1u);
    }
    {
        ScriptedPort port;
        // The automatic notch is acknowledged and the manual one is not answered. The error of the
        // step that failed is returned as it is.
        port.reply({ack()});
        port.no_reply();
        auto st = apply_notch(&port, 0x94, DspFilterSet{});
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error().text, "Timeout CI-V");
        EXPECT_EQ(port.written().size(), 2u); // the position is not sent
    }
    // Without a port both calls return an error that names the connection, and nothing is
    // dereferenced.
    EXPECT_EQ(apply_twin_pbt(nullptr, 0x94, DspFilterSet{}).error().text, "Port série non connecté");
    EXPECT_EQ(apply_notch(nullptr, 0x94, DspFilterSet{}).error().text, "Port série non connecté");
}

} // namespace
} // namespace pentrel
