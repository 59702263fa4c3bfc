/*
 * Checks the exchanges for band stacking registers, band edges and scope edges against a scripted
 * port. A test queues replies, runs a read or write, then compares the bytes sent, the values
 * stored and the error text; the block exchanges are also checked for their tally and pauses.
 * Where a request is given with expect, a different one shows up in mismatches(). Frames are
 * spelled out in hex, so a change in byte order, digit packing or clamping fails here.
 */
#include "../support/exchange_support.hpp"
#include "civ/settings/band_registers.hpp"
#include "serial_port/scripted_port.hpp"

#include <gtest/gtest.h>

namespace pentrel {
namespace {

using namespace std::chrono_literals;
using test::ack;
using test::answer;
using test::hex;
using test::nak;

// Frequencies travel as five bytes of decimal digit pairs, lowest pair first: 28074000 is
// 0028074000, sent as 00 40 07 28 00. Mode and filter follow, then one byte with the tone mode in
// the high nibble and DATA in the low one, then the two tones, 885 as 00 08 85.
TEST(BandStack, FrameAndReply) {
    StackRegister r{2, 28074000, 1, 1, 1, 0, 885, 885};
    EXPECT_EQ(build_band_stack_frame(0x94, 10, r),
              hex("FE FE 94 E0 1A 01 10 02 00 40 07 28 00 01 01 01 00 08 85 00 08 85 FD"));
    StackRegister tsql{3, 145500000, 5, 0, 2, 2, 1000, 50}; // TSQL in the high nibble, a bad tone goes out as 88.5
    EXPECT_EQ(build_band_stack_frame(0x94, 13, tsql),
              hex("FE FE 94 E0 1A 01 13 03 00 00 50 45 01 05 02 20 00 10 00 00 08 85 FD"));

    struct Case {
        const char *what;
        Bytes reply;
        std::optional<StackRegister> expected; // nothing: an error, register unchanged
    };
    // Tones of 700 differ from the 885 fallback, so a tone that was kept can be told from one that
    // was replaced. In the whole reply, mode byte 07 is stored as 6, and 21 splits into tone mode
    // 2 and DATA 1.
    const StackRegister before{1, 1, 0, 0, 1, 0, 700, 700};
    const Case cases[] = {
        {"whole reply", answer("1A 01 05 01 00 00 20 14 00 07 02 21 00 12 34 00 25 41"),
         StackRegister{1, 14200000, 6, 1, 2, 2, 1234, 2541}},
        {"frequency, mode and filter only", answer("1A 01 05 01 00 00 20 14 00 03 09"),
         StackRegister{1, 14200000, 3, 0, 1, 0, 700, 700}},
        {"tone mode 3 is off, tones out of range are 88.5",
         answer("1A 01 05 01 00 00 20 14 00 01 01 30 00 05 00 00 99 99"),
         StackRegister{1, 14200000, 1, 0, 1, 0, 885, 885}},
        {"one byte short", answer("1A 01 05 01 00 00 20 14 00 03"), std::nullopt},
        {"refusal", nak(), std::nullopt},
    };
    // Each case starts from the same register, so a failed parse that had already stored part of a
    // reply would show.
    for (const Case &c : cases) {
        StackRegister reg = before;
        auto st = parse_band_stack_reply(c.reply, reg);
        EXPECT_EQ(bool(st), c.expected.has_value()) << c.what;
        EXPECT_EQ(reg, c.expected.value_or(before)) << c.what;
    }
    // A reply without the 1A 01 signature and one that has it but stops early give different
    // texts.
    StackRegister reg;
    EXPECT_EQ(parse_band_stack_reply(nak(), reg).error().text, "Signature CI-V 1A 01 non trouvée dans la réponse");
    EXPECT_EQ(parse_band_stack_reply(answer("1A 01 05 01 00"), reg).error().text, "Trame de réponse 1A 01 incomplète");
}

TEST(BandStack, ReadsEachRegisterByItsIndex) {
    std::vector<StackBand> bands(1);
    bands[0].BandCode = 10;
    // Frequencies 1, 2 and 3 tag the slots. Two registers carry number 1: the first takes the
    // answer and the second keeps its 2.
    bands[0].Registers = {StackRegister{1, 1, 1, 0, 1, 0, 885, 885}, StackRegister{1, 2, 1, 0, 1, 0, 885, 885},
                          StackRegister{3, 3, 1, 0, 1, 0, 885, 885}};
    ScriptedPort port;
    port.expect(hex("FE FE 94 E0 1A 01 10 01 FD"), {answer("1A 01 10 01 00 00 00 50 00 03 01")});
    port.expect(hex("FE FE 94 E0 1A 01 10 03 FD"), {answer("1A 01 10 03 00 00 10 50 00 05 01")});
    Tally t = read_band_stack(&port, 0x94, bands);
    EXPECT_TRUE(port.mismatches().empty());
    EXPECT_EQ(port.written().size(), 2u); // number 2 has no register: no exchange
    EXPECT_EQ(bands[0].Registers[0].FrequencyHz, 50000000u);
    EXPECT_EQ(bands[0].Registers[1].FrequencyHz, 2u);
    EXPECT_EQ(bands[0].Registers[2].FrequencyHz, 50100000u);
    EXPECT_EQ(t.attempted, 2u);
    EXPECT_EQ(t.succeeded, 2u);
    // One pause per exchange made, none for the number that was skipped.
    EXPECT_EQ(std::count(port.pauses().begin(), port.pauses().end(), 25ms), 2);
}

TEST(BandStack, WriteGoesOnAfterFailures) {
    std::vector<StackBand> bands = default_band_stacks();
    // One band leaves three registers, matching the refusal, the silence and the acknowledgement
    // queued below.
    bands.resize(1);
    ScriptedPort port;
    port.reply({nak()});
    port.no_reply();
    port.reply({ack()});
    Tally t = write_band_stack(&port, 0x94, bands);
    EXPECT_EQ(port.written().size(), 3u);
    // The third frame is register 3, which shows that the refused and unanswered ones were not
    // sent again in between.
    EXPECT_EQ(port.written()[2], build_band_stack_frame(0x94, 1, bands[0].Registers[2]));
    EXPECT_EQ(t.succeeded, 1u);
    EXPECT_EQ(std::count(port.pauses().begin(), port.pauses().end(), 30ms), 3);
    EXPECT_EQ(write_band_stack(nullptr, 0x94, bands).attempted, 0u);
}

TEST(BandEdges, ReadAndWrite) {
    struct Case {
        const char *what;
        Bytes reply;
        bool ok;
        uint64_t lower, upper;
        uint8_t enabled;
    };
    // A reply holds the slot, the lower edge, a 2D separator and the upper edge. Blank or
    // non-decimal bytes make that edge 0 and disable the band without being an error, and reversed
    // edges are stored but disabled. Only the short reply fails, leaving the starting 1, 2 and
    // enabled flag untouched.
    const Case cases[] = {
        {"40 m", answer("1E 03 12 00 00 10 07 00 2D 00 00 20 07 00"), true, 7100000, 7200000, 1},
        {"blank lower edge", answer("1E 03 12 20 20 20 20 20 2D 00 00 20 07 00"), true, 0, 7200000, 0},
        {"bad digit in the upper edge", answer("1E 03 12 00 00 10 07 00 2D 00 0A 20 07 00"), true, 7100000, 0, 0},
        {"upper below lower", answer("1E 03 12 00 00 20 07 00 2D 00 00 10 07 00"), true, 7200000, 7100000, 0},
        {"short", answer("1E 03 12 00 00 10 07 00 2D 00 00 20 07"), false, 1, 2, 1},
    };
    for (const Case &c : cases) {
        ScriptedPort port;
        port.expect(hex("FE FE 94 E0 1E 03 12 FD"), {c.reply});
        BandEdge e{12, 1, "40m", 1, 2};
        auto st = read_band_edge(&port, 0x94, e);
        EXPECT_EQ(bool(st), c.ok) << c.what;
        EXPECT_EQ(e.LowerHz, c.lower) << c.what;
        EXPECT_EQ(e.UpperHz, c.upper) << c.what;
        EXPECT_EQ(e.Enabled, c.enabled) << c.what;
        EXPECT_EQ(e.Description, "40m");
        EXPECT_TRUE(port.mismatches().empty()) << c.what;
    }
    ScriptedPort refusing;
    refusing.expect(hex("FE FE 94 E0 1E 03 01 FD"), {nak()}); // slot 0 asks for slot 01
    BandEdge zero{0, 1, "", 0, 0};
    EXPECT_EQ(read_band_edge(&refusing, 0x94, zero).error().text,
              "NAK 0xFA lecture Slot 00 | TX: [FE FE 94 E0 1E 03 01 FD] | RX: [FE FE E0 94 FA FD]");
    // Another command's answer is not this slot's: the read waits on, in vain.
    ScriptedPort other;
    other.reply({answer("1A 05 00")});
    EXPECT_EQ(read_band_edge(&other, 0x94, zero).error().text, "Timeout CI-V");

    ScriptedPort writer;
    writer.expect(hex("FE FE 94 E0 1E 03 30 00 00 00 70 00 2D 00 00 50 70 00 FD"), {ack()});
    writer.expect(hex("FE FE 94 E0 1E 03 30 00 00 00 70 00 2D 00 00 50 70 00 FD"), {nak()});
    BandEdge top{45, 0, "4m", 70000000, 70500000}; // slot above 30 goes out as 30; Enabled plays no part
    EXPECT_TRUE(write_band_edge(&writer, 0x94, top));
    // The text names the slot as held, 45, while the TX bytes show the 30 that was sent.
    EXPECT_EQ(write_band_edge(&writer, 0x94, top).error().text,
              "NAK 0xFA écriture Slot 45 | TX: [FE FE 94 E0 1E 03 30 00 00 00 70 00 2D 00 00 50 70 00 FD] | RX: [FE FE "
              "E0 94 FA FD]");
    EXPECT_TRUE(writer.mismatches().empty());
}

TEST(ScopeEdges, ReadWriteAndTheirLimits) {
    std::vector<ScopeBand> bands = default_scope_bands();
    ScriptedPort port;
    // Band and edge numbers count from 1, so band 4 edge 2 lands in bands[3].Edges[1]. The reply
    // repeats both numbers before the two frequencies, 7.000 and 7.050 MHz.
    port.expect(hex("FE FE 94 E0 27 1E 04 02 FD"), {answer("27 1E 04 02 00 00 00 07 00 00 00 05 07 00")});
    ASSERT_TRUE(read_scope_edge(&port, 0x94, bands, 4, 2));
    EXPECT_EQ(bands[3].Edges[1], (ScopeEdge{7000000, 7050000}));
    EXPECT_TRUE(port.mismatches().empty());

    // Band 14 asks the radio for band 13 and stores nothing.
    const auto before = bands;
    ScriptedPort high;
    high.expect(hex("FE FE 94 E0 27 1E 13 01 FD"), {answer("27 1E 13 01 00 00 00 07 00 00 00 50 07 00")});
    ASSERT_TRUE(read_scope_edge(&high, 0x94, bands, 14, 1));
    EXPECT_EQ(bands, before);
    EXPECT_TRUE(high.mismatches().empty());

    // A refused scope read is reported as a missing signature, unlike the band edge read, whose
    // text quotes the NAK.
    ScriptedPort refusing;
    refusing.reply({nak()});
    EXPECT_EQ(read_scope_edge(&refusing, 0x94, bands, 1, 1).error().text,
              "Signature CI-V 27 1E introuvable dans la réponse Scope");
    ScriptedPort short_reply;
    short_reply.reply({answer("27 1E 01 01 00 00 00 07 00 00 00 50 07")});
    EXPECT_EQ(read_scope_edge(&short_reply, 0x94, bands, 1, 1).error().text, "Trame de réponse Scope Edge trop courte");

    ScriptedPort none;
    EXPECT_TRUE(write_scope_edge(&none, 0x94, bands, 14, 1)); // no band 14: nothing sent
    EXPECT_TRUE(write_scope_edge(&none, 0x94, bands, 1, 4));  // no edge 4: nothing sent
    EXPECT_TRUE(none.written().empty());

    ScriptedPort writer;
    // Edge 0 goes out as edge 1, with that edge's 28.0 and 29.7 MHz, whereas edge 4 above sent
    // nothing. The error text still says Edge 0.
    writer.expect(hex("FE FE 94 E0 27 1E 10 01 00 00 00 28 00 00 00 70 29 00 FD"), {nak()});
    EXPECT_EQ(
        write_scope_edge(&writer, 0x94, bands, 10, 0).error().text,
        "NAK 0xFA Scope Band 10 Edge 0 | TX: [FE FE 94 E0 27 1E 10 01 00 00 00 28 00 00 00 70 29 00 FD] | RX: [FE "
        "FE E0 94 FA FD]");

    ScriptedPort all;
    all.set_responder([](const Bytes &) { return std::vector<Bytes>{ack()}; });
    Tally t = write_scope_edges(&all, 0x94, bands);
    EXPECT_EQ(all.written().size(), 39u);
    EXPECT_EQ(t.succeeded, 39u);
    EXPECT_EQ(std::count(all.pauses().begin(), all.pauses().end(), 30ms), 39);
}

// Read all asks bands 1..13 by number, whatever the list holds: a band the
// list lacks is asked and not stored, a failed pair keeps its values.
TEST(ScopeEdges, ReadAllAsksEveryBandNumber) {
    std::vector<ScopeBand> bands = default_scope_bands();
    bands[4].BandNumber = 0; // band 5 is missing from the list
    const ScopeEdge kept = bands[1].Edges[2];
    ScriptedPort port;
    // Bytes 6 and 7 of a request are the band and edge, echoed so that the reply matches its
    // question. The insertion point is just before the closing FD, and every answered pair gets 1
    // and 2 MHz.
    port.set_responder([](const Bytes &req) {
        if (req[6] == 0x02 && req[7] == 0x03) return std::vector<Bytes>{}; // band 2 edge 3: no answer
        Bytes r = answer("27 1E");
        r.insert(r.end() - 1, {req[6], req[7], 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00});
        return std::vector<Bytes>{r};
    });
    Tally t = read_scope_edges(&port, 0x94, bands);
    // Must hold before the indexing below. Frames run edge by edge within a band, so band 5 edge 3
    // is at (5 - 1) * 3 + 2 = 14.
    ASSERT_EQ(port.written().size(), 39u);
    EXPECT_EQ(port.written()[0], hex("FE FE 94 E0 27 1E 01 01 FD"));
    EXPECT_EQ(port.written()[14], hex("FE FE 94 E0 27 1E 05 03 FD"));
    EXPECT_EQ(port.written()[38], hex("FE FE 94 E0 27 1E 13 03 FD"));
    // Only the silent pair is missing from the count: band 5's three answers succeed although
    // there is no entry to store them in.
    EXPECT_EQ(t.succeeded, 38u);
    EXPECT_EQ(std::count(port.pauses().begin(), port.pauses().end(), 25ms), 39);
    EXPECT_EQ(bands[0].Edges[0], (ScopeEdge{1000000, 2000000}));
    EXPECT_EQ(bands[1].Edges[2], kept);
    EXPECT_EQ(bands[4].Edges, default_scope_bands()[4].Edges);
    EXPECT_EQ(read_scope_edges(nullptr, 0x94, bands).attempted, 0u);
}

} // namespace
} // namespace pentrel
