/*
 * Checks the way from raw serial bytes to radio events at two levels. extract_frames cuts whole
 * frames out of a buffer and leaves an unfinished tail for the next read; ReplyParser adds the
 * address check, decodes the frame and updates the liveness and link memory passed in to it. Most
 * parser tests go through parse_pieces, where each piece stands for one read and the parser keeps
 * its buffer between them. The extraction tests call extract_frames on a buffer they own, to see
 * exactly which bytes stay.
 */
#include "comm/frames.hpp"
#include "comm/reply_parser.hpp"
#include "fakes.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace orvalis {
namespace {

using test::reply;
using T = RadioEventTag;

// What a run of the parser leaves behind: the two records it updates in place and the events in
// the order they came.
struct Parsed {
    Liveness live;
    LinkMemory mem;
    std::vector<RadioEvent> events;
};

// Feeds each piece in turn to a fresh parser for the radio at `addr`.
Parsed parse_pieces(const std::vector<Bytes> &pieces, uint8_t addr = 0x94, LinkMemory mem = {}) {
    Parsed p;
    p.mem = mem;
    // One parser serves all pieces, so a frame begun in one can end in the next, and a scope sweep
    // can build up over many.
    ReplyParser parser(addr, "");
    for (const Bytes &b : pieces) {
        parser.append(b);
        parser.parse(plat::Instant{} + std::chrono::seconds(7), p.live, p.mem,
                     [&](RadioEvent e) { p.events.push_back(std::move(e)); });
    }
    return p;
}

// A mode reply without a data byte: the flag is the link's last data command.
RadioEvent mode_without_data(uint8_t filter, uint8_t mode, bool link_data = false) {
    RadioEvent e = RadioEvent::make_operating_mode(filter, mode, link_data);
    e.data_reported = false;
    return e;
}

// An empty `event` means that the frame is accepted but yields nothing, which is not the same as a
// frame dropped for its address.
struct DecodeCase {
    const char *name;
    Bytes frame;
    std::optional<RadioEvent> event;
};

TEST(ReplyParser, DecodesEveryKnownReply) {
    // Frequencies are BCD with the lowest pair first: 00 40 07 14 00 reads backwards as 00 14 07
    // 40 00, so 14,074,000 Hz. Levels and meters have the highest pair first: 02 41 is 241. A mode
    // reply is mode then filter, or mode, data, filter when it is one byte longer. A span reply
    // carries half the width: 00 50 02 00 00 is 25,000, reported as 50,000.
    const DecodeCase cases[] = {
        {"frequency", reply({0x03, 0x00, 0x40, 0x07, 0x14, 0x00}), RadioEvent::make_frequency(14'074'000)},
        {"frequency above HF range", reply({0x03, 0x00, 0x00, 0x50, 0x44, 0x01}), std::nullopt},
        {"frequency below range", reply({0x03, 0x99, 0x99, 0x02, 0x00, 0x00}), std::nullopt},
        {"transceive to 00",
         {0xFE, 0xFE, 0x00, 0x94, 0x00, 0x00, 0x00, 0x10, 0x07, 0x00, 0xFD},
         RadioEvent::make_frequency(7'100'000)},
        {"short frequency", reply({0x03, 0x00, 0x40, 0x07, 0x14}), std::nullopt},
        {"mode, data from memory", reply({0x04, 0x01, 0x02}), mode_without_data(2, 1)},
        {"mode with data byte", reply({0x04, 0x01, 0x01, 0x03}), RadioEvent::make_operating_mode(3, 1, true)},
        {"unknown mode", reply({0x04, 0x07, 0x01}), std::nullopt},
        {"mode 4 refused", reply({0x04, 0x04, 0x01}), std::nullopt},
        {"FM transceive", reply({0x01, 0x05, 0x01}), mode_without_data(1, 5)},
        {"VFO A", reply({0x07, 0x00}), RadioEvent::make_flag(T::ActiveVfo, false)},
        {"VFO B", reply({0x07, 0x01}), RadioEvent::make_flag(T::ActiveVfo, true)},
        {"VFO other", reply({0x07, 0xB0}), std::nullopt},
        {"split", reply({0x0F, 0x01}), RadioEvent::make_flag(T::Split, true)},
        {"meter BCD", reply({0x15, 0x02, 0x02, 0x41}), RadioEvent::make_meter(0x02, 241)},
        {"meter one byte", reply({0x15, 0x11, 0x45}), RadioEvent::make_meter(0x11, 45)},
        {"attenuator", reply({0x11, 0x20}), RadioEvent::make_flag(T::Attenuator, true)},
        {"attenuator off", reply({0x11, 0x00}), RadioEvent::make_flag(T::Attenuator, false)},
        {"AF gain", reply({0x14, 0x01, 0x01, 0x28}), RadioEvent::make_value(T::AfGain, 128)},
        {"RF gain", reply({0x14, 0x02, 0x02, 0x55}), RadioEvent::make_value(T::RfGain, 255)},
        {"squelch", reply({0x14, 0x03, 0x00, 0x10}), RadioEvent::make_value(T::Squelch, 10)},
        {"NR level", reply({0x14, 0x06, 0x00, 0x20}), RadioEvent::make_value(T::NrLevel, 20)},
        {"RF power", reply({0x14, 0x0A, 0x01, 0x00}), RadioEvent::make_value(T::RfPower, 100)},
        {"mic gain", reply({0x14, 0x0B, 0x00, 0x50}), RadioEvent::make_value(T::MicGain, 50)},
        {"comp level", reply({0x14, 0x0E, 0x00, 0x05}), RadioEvent::make_value(T::CompLevel, 5)},
        {"NB level", reply({0x14, 0x12, 0x00, 0x33}), RadioEvent::make_value(T::NbLevel, 33)},
        {"monitor", reply({0x14, 0x15, 0x00, 0x01}), RadioEvent::make_value(T::MonitorLevel, 1)},
        {"level unknown sub", reply({0x14, 0x07, 0x00, 0x01}), std::nullopt},
        {"preamp", reply({0x16, 0x02, 0x02}), RadioEvent::make_value(T::Preamp, 2)},
        {"AGC", reply({0x16, 0x12, 0x03}), RadioEvent::make_value(T::Agc, 3)},
        {"NB", reply({0x16, 0x22, 0x01}), RadioEvent::make_flag(T::NoiseBlanker, true)},
        {"NR", reply({0x16, 0x40, 0x00}), RadioEvent::make_flag(T::NoiseReduction, false)},
        {"16 without value byte", reply({0x16, 0x02}), std::nullopt},
        {"USB RX level", reply({0x1A, 0x05, 0x00, 0x60, 0x01, 0x28}), RadioEvent::make_value(T::UsbRxLevel, 128)},
        {"USB TX level", reply({0x1A, 0x05, 0x00, 0x65, 0x00, 0x07}), RadioEvent::make_value(T::UsbTxLevel, 7)},
        {"1A other", reply({0x1A, 0x05, 0x00, 0x61, 0x00, 0x07}), std::nullopt},
        {"transmit", reply({0x1C, 0x00, 0x01}), RadioEvent::make_flag(T::Transmit, true)},
        {"tuner", reply({0x1C, 0x01, 0x01}), RadioEvent::make_flag(T::Tuner, true)},
        {"1C without value byte", reply({0x1C, 0x00}), std::nullopt},
        {"span 25 kHz", reply({0x27, 0x15, 0x00, 0x00, 0x50, 0x02, 0x00, 0x00}), RadioEvent::make_scope_span(50'000)},
        {"span 7.5 kHz", reply({0x27, 0x15, 0x00, 0x00, 0x75, 0x00, 0x00, 0x00}), std::nullopt},
        {"span 500 kHz", reply({0x27, 0x15, 0x00, 0x00, 0x00, 0x50, 0x00, 0x00}),
         RadioEvent::make_scope_span(1'000'000)},
        {"ack", reply({0xFB}), std::nullopt},
        {"refusal", reply({0xFA}), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Parsed p = parse_pieces({c.frame});
        // This holds for refused values too: a frame with an unknown mode or an out-of-range
        // frequency still proves that the radio is there.
        EXPECT_TRUE(p.live.active) << "every accepted frame makes the radio active";
        if (c.event) {
            ASSERT_EQ(p.events.size(), 1u);
            EXPECT_EQ(p.events[0], *c.event);
        } else {
            EXPECT_TRUE(p.events.empty());
        }
    }
}

TEST(ReplyParser, FrequencyBoundFollowsTheRadioAddress) {
    // 00 00 50 44 01 is 144,500,000 Hz. The same value is refused from 0x94 and 0x98, so the upper
    // bound cannot be one constant for every radio.
    const Bytes f144 = {0xFE, 0xFE, 0xE0, 0xA2, 0x03, 0x00, 0x00, 0x50, 0x44, 0x01, 0xFD};
    Parsed p = parse_pieces({f144}, 0xA2);
    ASSERT_EQ(p.events.size(), 1u);
    EXPECT_EQ(p.events[0].frequency, 144'500'000u);
    const Bytes f1300 = {0xFE, 0xFE, 0xE0, 0xA4, 0x03, 0x00, 0x00, 0x00, 0x00, 0x13, 0xFD};
    EXPECT_EQ(parse_pieces({f1300}, 0xA4).events.size(), 1u);
    // 00 00 10 00 13 reads as 1,300,100,000 Hz, just above the 1,300,000,000 that 0xA4 may report.
    const Bytes f1301 = {0xFE, 0xFE, 0xE0, 0x88, 0x03, 0x00, 0x00, 0x10, 0x00, 0x13, 0xFD};
    EXPECT_TRUE(parse_pieces({f1301}, 0x88).events.empty());
    const Bytes f98 = {0xFE, 0xFE, 0xE0, 0x98, 0x03, 0x00, 0x00, 0x50, 0x44, 0x01, 0xFD};
    EXPECT_TRUE(parse_pieces({f98}, 0x98).events.empty());
}

TEST(ReplyParser, DropsForeignFramesWithoutTouchingLiveness) {
    const Bytes foreign[] = {
        {0xFE, 0xFE, 0x94, 0xE0, 0x03, 0xFD},                               // our own echo
        {0xFE, 0xFE, 0xE1, 0x94, 0x03, 0x00, 0x40, 0x07, 0x14, 0x00, 0xFD}, // another controller
        {0xFE, 0xFE, 0xE0, 0xA4, 0x03, 0x00, 0x40, 0x07, 0x14, 0x00, 0xFD}, // another radio
        {0xFE, 0xFE, 0xE0, 0xFD},                                           // too short
    };
    // A fresh parser for each frame, so that one wrongly accepted frame cannot hide behind
    // another. An echo of our own command must not count as a sign of life: it comes back even
    // when the radio is silent.
    for (const Bytes &f : foreign) {
        Parsed p = parse_pieces({f});
        EXPECT_FALSE(p.live.active);
        EXPECT_TRUE(p.events.empty());
    }
}

TEST(ReplyParser, AcceptedFrameSetsLiveness) {
    Parsed p;
    // Set beforehand, so that the check below sees the parser clear it and not just the default.
    p.live.waking = true;
    ReplyParser parser(0x94, "");
    parser.append(reply({0xFB}));
    const auto at = plat::Instant{} + std::chrono::seconds(42);
    // The callback ignores its event: an acknowledgement carries none, yet it must restart the
    // watchdog from the time given to parse().
    parser.parse(at, p.live, p.mem, [](RadioEvent) {});
    EXPECT_TRUE(p.live.active);
    EXPECT_FALSE(p.live.waking);
    EXPECT_EQ(p.live.watchdog_base, at);
}

TEST(ReplyParser, TransmitReplySetsTheLinkMemory) {
    Parsed on = parse_pieces({reply({0x1C, 0x00, 0x01})});
    EXPECT_TRUE(on.mem.transmit);
    // Starts from true, because a false result would prove nothing with a fresh memory.
    LinkMemory tx;
    tx.transmit = true;
    Parsed off = parse_pieces({reply({0x1C, 0x00, 0x00})}, 0x94, tx);
    EXPECT_FALSE(off.mem.transmit);
    LinkMemory data;
    // The reply has no data byte, so the event takes the flag from the link memory and marks it as
    // not reported by the radio.
    data.data_flag = true;
    Parsed mode = parse_pieces({reply({0x04, 0x01, 0x02})}, 0x94, data);
    EXPECT_EQ(mode.events.at(0), mode_without_data(2, 1, true));
}

TEST(ReplyParser, FrameSplitOverTwoReads) {
    // The first read ends after the command byte 14, so the sub-command and the BCD value 01 28
    // come with the second.
    Parsed p = parse_pieces({{0xFE, 0xFE, 0xE0, 0x94, 0x14}, {0x01, 0x01, 0x28, 0xFD}});
    ASSERT_EQ(p.events.size(), 1u);
    EXPECT_EQ(p.events[0], RadioEvent::make_value(T::AfGain, 128));
}

TEST(ReplyParser, NoiseBeforeAFrameGoesWithIt) {
    // 0x55 never forms an FE FE pair, so the start of the frame is found behind all 200 bytes.
    Bytes noisy(200, 0x55);
    Bytes f = reply({0x07, 0x01});
    noisy.insert(noisy.end(), f.begin(), f.end());
    Parsed p = parse_pieces({noisy});
    ASSERT_EQ(p.events.size(), 1u);
    EXPECT_EQ(p.events[0].tag, T::ActiveVfo);
}

// Each FE FE starts a frame anew: a reply cut short does not take the next
// one with it, and neither does a run of FE (the wake-up bytes echoed).
TEST(ReplyParser, AReplyCutShortCostsOnlyItself) {
    const Bytes active_b = reply({0x07, 0x01});
    // Together with the frame's own two, 152 FE bytes come in a row; the last pair is the one that
    // must count as the start.
    Bytes woken(150, 0xFE);
    const Bytes transceive{0xFE, 0xFE, 0x00, 0x94, 0x00, 0x00, 0x00, 0x10, 0x07, 0x00, 0xFD};
    woken.insert(woken.end(), transceive.begin(), transceive.end());
    const struct {
        const char *name;
        std::vector<Bytes> pieces;
        RadioEvent event;
    } cases[] = {
        {"frequency cut short",
         {{0xFE, 0xFE, 0xE0, 0x94, 0x03, 0x00, 0x40}, active_b},
         RadioEvent::make_flag(T::ActiveVfo, true)},
        {"in one read",
         {[&] {
             // The first frame stops before its sender address. Taken on to the first FD, the two
             // would make one frame with FE in the address place, and the good reply would be
             // lost.
             Bytes b{0xFE, 0xFE, 0xE0};
             b.insert(b.end(), active_b.begin(), active_b.end());
             return b;
         }()},
         RadioEvent::make_flag(T::ActiveVfo, true)},
        {"after a run of FE", {woken}, RadioEvent::make_frequency(7'100'000)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Parsed p = parse_pieces(c.pieces);
        // Compares the whole list, so a stray event from the broken frame fails the test as surely
        // as a lost good one.
        EXPECT_EQ(p.events, std::vector<RadioEvent>{c.event});
    }
}

TEST(FrameExtraction, UnclosedFrameIsCutOnlyPastTheLimit) {
    struct Case {
        Bytes lead; // then 0x33 up to `size`
        size_t size;
        size_t left; // what stays after the pass
    };
    // The cut takes everything through the first FE of the open pair: one byte when the pair
    // leads, three when two noise bytes stand before it. It acts once the buffer is longer than
    // 1,024 bytes, so 1,025 becomes 1,024 and 1,100 becomes 1,097.
    const std::vector<Case> cases{
        {{0xFE, 0xFE}, 1'000, 1'000},
        {{0xFE, 0xFE}, 1'024, 1'024},                 // exactly at the cut: kept whole
        {{0xFE, 0xFE}, 1'025, 1'024},                 // one more: the pair's first FE goes
        {{0x11, 0x22, 0xFE, 0xFE}, 1'100, 1'100 - 3}, // with the noise before it
        {{0x11, 0x22, 0xFE, 0xFE}, 1'024, 1'024},     // the noise counts in the length
    };
    for (const Case &c : cases) {
        Bytes buf = c.lead;
        buf.resize(c.size, 0x33);
        const Bytes before = buf;
        size_t frames = 0;
        extract_frames(buf, [&](std::span<const uint8_t>) { ++frames; });
        EXPECT_EQ(frames, 0u);
        ASSERT_EQ(buf.size(), c.left) << c.size;
        if (c.left == c.size) {
            EXPECT_EQ(buf, before) << c.size;
        } else {
            EXPECT_EQ(buf[0], 0xFE) << "everything through the pair's first FE goes, " << c.size;
            // The rest must be the untouched tail of the old buffer: the cut works from the front
            // and takes nothing from the middle or the end.
            EXPECT_TRUE(std::equal(buf.begin(), buf.end(), before.end() - static_cast<std::ptrdiff_t>(c.left)));
        }
    }
}

TEST(FrameExtraction, StreamWithoutPairStaysBounded) {
    Bytes buf;
    for (int i = 0; i < 50; ++i) {
        Bytes chunk(1'000, 0x5A);
        buf.insert(buf.end(), chunk.begin(), chunk.end());
        // FAIL() returns from the lambda alone, but the failure is recorded. Without a pair in the
        // buffer nothing can become a frame, so each chunk is dropped whole instead of waiting for
        // the limit.
        extract_frames(buf, [](std::span<const uint8_t>) { FAIL(); });
        EXPECT_TRUE(buf.empty());
    }
    // A trailing FE may open a pair with the next read.
    buf = {0x01, 0x02, 0xFE};
    extract_frames(buf, [](std::span<const uint8_t>) {});
    EXPECT_EQ(buf, (Bytes{0xFE}));
    // The kept FE and the new one make the pair. Had the pass above dropped it, this read would
    // start with a single FE and the reply would be lost.
    buf.insert(buf.end(), {0xFE, 0xE0, 0x94, 0xFB, 0xFD});
    size_t frames = 0;
    extract_frames(buf, [&](std::span<const uint8_t> f) {
        ++frames;
        // The callback gets the frame with its markers: FE FE, two addresses, one command byte and
        // FD.
        EXPECT_EQ(f.size(), 6u);
    });
    EXPECT_EQ(frames, 1u);
    EXPECT_TRUE(buf.empty());
}

// A peer that sends FE without end, a thousand at a read: each pair starts
// the frame anew, so the cut leaves the last FE alone.
TEST(FrameExtraction, EndlessRunOfFeStaysBounded) {
    Bytes buf;
    for (int i = 0; i < 100; ++i) {
        buf.insert(buf.end(), 1'000, 0xFE);
        extract_frames(buf, [](std::span<const uint8_t>) { FAIL(); });
        // ASSERT stops at the first read that leaves too much, so a buffer that grows without
        // bound is not fed a hundred times over.
        ASSERT_LE(buf.size(), kAssemblyCut) << "after read " << i;
    }
    // Frames get through again once the run is closed.
    const Bytes a = reply({0x07, 0x00}), b = reply({0x0F, 0x01});
    buf.insert(buf.end(), a.begin(), a.end());
    buf.insert(buf.end(), b.begin(), b.end());
    std::vector<Bytes> got;
    extract_frames(buf, [&](std::span<const uint8_t> f) { got.emplace_back(f.begin(), f.end()); });
    // Just the last frame is pinned down. The first reply directly follows the run of FE, so the
    // test leaves open how that one comes out.
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), b);
    EXPECT_TRUE(buf.empty());
}

TEST(FrameExtraction, SeveralFramesInOneRead) {
    Bytes buf = reply({0x07, 0x00});
    Bytes b = reply({0x0F, 0x01});
    buf.insert(buf.end(), b.begin(), b.end());
    // The start of a third frame, without its FD. It must outlive the pass unchanged, because the
    // next read may complete it.
    buf.insert(buf.end(), {0xFE, 0xFE, 0xE0});
    std::vector<Bytes> got;
    extract_frames(buf, [&](std::span<const uint8_t> f) { got.emplace_back(f.begin(), f.end()); });
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1], b);
    EXPECT_EQ(buf, (Bytes{0xFE, 0xFE, 0xE0}));
}

// One sweep: division 01 with centre and span, then 02..11h of 50 points, the last of 25.
std::vector<Bytes> sweep(bool lose_one = false) {
    std::vector<Bytes> frames;
    frames.push_back(
        reply({0x27, 0x00, 0x00, 0x01, 0x11, 0x00, 0x00, 0x00, 0x07, 0x14, 0x00, 0x00, 0x50, 0x02, 0x00, 0x00, 0x00}));
    // Division numbers are BCD, so 0x09 is followed by 0x10 and not by 0x0A.
    for (uint8_t d : {0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x10, 0x11}) {
        if (lose_one && d == 0x05) continue;
        Bytes f{0xFE, 0xFE, 0xE0, 0x94, 0x27, 0x00, 0x00, d, 0x11};
        // Nine divisions of 50 points and one of 25 give 9 * 50 + 25 = 475, the length of a full
        // line.
        const size_t n = d == 0x11 ? 25 : 50;
        for (size_t i = 0; i < n; ++i)
            f.push_back(static_cast<uint8_t>(i));
        f.push_back(0xFD);
        frames.push_back(f);
    }
    return frames;
}

TEST(ReplyParser, ScopeSweepGivesOneLine) {
    Parsed p = parse_pieces(sweep());
    // Eleven frames, two events: the span as soon as division 01 is read, and the line once the
    // last division has come. The divisions between yield nothing of their own.
    ASSERT_EQ(p.events.size(), 2u);
    EXPECT_EQ(p.events[0], RadioEvent::make_scope_span(50'000)) << "from division 01";
    EXPECT_EQ(p.events[1].tag, T::ScopeLine);
    EXPECT_EQ(p.events[1].line.size(), 475u);
}

TEST(ReplyParser, LostDivisionGivesNoLine) {
    // The first sweep lacks division 05. The full one follows in the same parser, so the test also
    // shows that the broken sweep leaves no points behind that would lengthen or spoil the next
    // line.
    std::vector<Bytes> frames = sweep(true);
    for (const Bytes &f : sweep())
        frames.push_back(f);
    Parsed p = parse_pieces(frames);
    // Counts by tag, because the span events from division 01 are in the list as well.
    EXPECT_EQ(test::count_tag(p.events, T::ScopeLine), 1u) << "only the complete second sweep";
    EXPECT_EQ(p.events.back().line.size(), 475u);
}

} // namespace
} // namespace orvalis
