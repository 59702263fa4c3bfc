#include "../support/exchange_support.hpp"
#include "civ/exchange.hpp"
#include "serial_port/client/civ_client.hpp"
#include "serial_port/scripted_port.hpp"

#include <gtest/gtest.h>

namespace pentrel {
namespace {

using namespace std::chrono_literals;
using test::ack;
using test::nak;

const Bytes kRequest{0xFE, 0xFE, 0x94, 0xE0, 0x1A, 0x05, 0x00, 0x92, 0xFD};
const Bytes kAnswer{0xFE, 0xFE, 0xE0, 0x94, 0x1A, 0x05, 0x00, 0x92, 0x01, 0x40, 0xFD};

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(CivTransact, ClearsInputThenWritesAndFlushesBeforeReading) {
    ScriptedPort port;
    port.preload(Bytes{0xFE, 0xFE, 0xE0, 0x94, 0xFB, 0xFD}); // stale answer of an earlier exchange
    port.expect(kRequest, {kAnswer});
    auto r = civ_transact(&port, kRequest, 200ms);
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(r.value(), kAnswer);
    ASSERT_GE(port.ops().size(), 4u);
    EXPECT_EQ(std::vector<std::string>(port.ops().begin(), port.ops().begin() + 4),
              (std::vector<std::string>{"clear_input", "write", "flush", "read"}));
    EXPECT_TRUE(port.mismatches().empty());
}

TEST(CivTransact, FindsTheAnswerWhateverComesBeforeIt) {
    const Bytes echo = kRequest;
    const Bytes other_controller{0xFE, 0xFE, 0x00, 0x94, 0x03, 0x00, 0x40, 0x07, 0x14, 0x00, 0xFD};
    const Bytes nak{0xFE, 0xFE, 0xE0, 0x94, 0xFA, 0xFD};
    struct Case {
        const char *what;
        std::vector<Bytes> chunks;
        Bytes expected;
    };
    const Case cases[] = {
        {"echo and answer in one read", {cat({echo, kAnswer})}, kAnswer},
        {"echo and answer in pieces",
         {Bytes(echo.begin(), echo.begin() + 4), Bytes(echo.begin() + 4, echo.end()),
          Bytes(kAnswer.begin(), kAnswer.begin() + 3), Bytes(kAnswer.begin() + 3, kAnswer.end())},
         kAnswer},
        {"noise in front of the answer", {cat({Bytes{0x00, 0x13, 0xFE}, kAnswer})}, kAnswer},
        {"frame for another controller first", {cat({other_controller, kAnswer})}, kAnswer},
        {"lone FD bytes first", {Bytes{0xFD, 0xFD}, kAnswer}, kAnswer},
        {"a refusal is an answer", {cat({echo, nak})}, nak},
        {"bytes after the answer are dropped", {cat({kAnswer, Bytes{0xFE, 0xFE, 0xE0}})}, kAnswer},
        {"answer longer than one read", {cat({Bytes(70, 0x20), kAnswer})}, kAnswer},
        // A frame cut short costs only itself: the answer starts at the last FE FE before its FD.
        {"a cut answer glued before the answer", {cat({test::hex("FE FE E0 94 1A 05"), kAnswer})}, kAnswer},
        {"a cut echo glued before the answer", {cat({test::hex("FE FE 94 E0 1A"), kAnswer})}, kAnswer},
        {"a long preamble", {cat({Bytes{0xFE}, kAnswer})}, kAnswer},
        {"a cut frame in its own read", {test::hex("FE FE E0 94 FB"), kAnswer}, kAnswer},
    };
    for (const Case &c : cases) {
        ScriptedPort port;
        port.reply(c.chunks);
        auto r = civ_transact(&port, kRequest, 200ms);
        ASSERT_TRUE(r) << c.what << ": " << r.error().text;
        EXPECT_EQ(r.value(), c.expected) << c.what;
    }
}

// A radio that answers late puts the answer to an earlier request into the
// wait of the next one: only the request's own answer may end that wait.
TEST(CivTransact, OnlyTheRequestsOwnAnswerEndsTheWait) {
    const Bytes read = test::hex("FE FE 94 E0 1A 01 01 02 FD");     // band 1, register 2
    const Bytes write = test::hex("FE FE 94 E0 1A 05 00 21 01 FD"); // SSB TBW := MID
    const Bytes own = test::hex("FE FE E0 94 1A 01 01 02 00 00 90 01 00 01 01 00 00 08 85 00 08 85 FD");
    const Bytes register1 = test::hex("FE FE E0 94 1A 01 01 01 00 00 80 01 00 01 01 00 00 08 85 00 08 85 FD");
    const Bytes band2 = test::hex("FE FE E0 94 1A 01 02 02 00 00 80 03 00 03 01 00 00 08 85 00 08 85 FD");
    const Bytes cut = test::hex("FE FE E0 94 1A 01 01 FD");
    const Bytes item = test::hex("FE FE E0 94 1A 05 00 21 01 FD"); // a read of the item, answered late
    const Bytes ack = test::hex("FE FE E0 94 FB FD");
    const Bytes nak = test::hex("FE FE E0 94 FA FD");
    struct Case {
        const char *what;
        Bytes request;
        Awaited awaited;
        std::vector<Bytes> chunks;
        std::optional<Bytes> expected; // nothing: a time-out
    };
    const Case cases[] = {
        {"another register first", read, Awaited::Data, {register1, own}, own},
        {"another register and band only", read, Awaited::Data, {register1, band2}, std::nullopt},
        {"an echo cut before the register", read, Awaited::Data, {cut}, std::nullopt},
        {"an acknowledgement owed to an earlier send", read, Awaited::Data, {ack, own}, own},
        {"a refusal ends a read", read, Awaited::Data, {nak, own}, nak},
        {"by default an acknowledgement ends it", read, Awaited::Any, {ack, own}, ack},
        {"by default another register is passed over", read, Awaited::Any, {register1, own}, own},
        {"a write's acknowledgement", write, Awaited::Ack, {ack}, ack},
        {"a write passes over a late read's answer", write, Awaited::Ack, {item, own, ack}, ack},
        {"a write's refusal", write, Awaited::Ack, {nak}, nak},
        {"a write answered by data only", write, Awaited::Ack, {own, register1}, std::nullopt},
    };
    for (const Case &c : cases) {
        ScriptedPort port;
        port.reply(c.chunks);
        auto r = civ_transact(&port, c.request, 200ms, c.awaited);
        if (c.expected) {
            ASSERT_TRUE(r) << c.what << ": " << r.error().text;
            EXPECT_EQ(r.value(), *c.expected) << c.what;
        } else {
            ASSERT_FALSE(r) << c.what;
            EXPECT_EQ(r.error().text, "Timeout CI-V") << c.what;
        }
    }

    // A command the radio acknowledges is never a success on a late read's answer.
    ScriptedPort late;
    late.reply({item, own});
    EXPECT_EQ(civ_command(&late, write, 150ms).error().text, "Timeout CI-V");
    ScriptedPort refusing;
    refusing.reply({own, nak});
    EXPECT_EQ(civ_command(&refusing, write, 150ms).error().text,
              "NAK 0xFA | TX: [FE FE 94 E0 1A 05 00 21 01 FD] | RX: [FE FE E0 94 FA FD]");
}

// A bare FB or FA names no request. An answer that comes after its request
// timed out is the one owed to it, wherever it falls: between the two
// requests, or after the next one is due; the next request's own answer is
// still taken, and only its own.
TEST(CivTransact, ALateAnswerGoesToTheRequestThatTimedOut) {
    const Bytes write1 = test::hex("FE FE 94 E0 1A 05 00 21 01 FD");
    const Bytes write2 = test::hex("FE FE 94 E0 1A 05 00 22 02 FD");
    const Bytes read1 = test::hex("FE FE 94 E0 1A 05 00 21 FD");
    const Bytes read2 = test::hex("FE FE 94 E0 1A 05 00 22 FD");
    const Bytes value1 = test::answer("1A 05 00 21 01"), value2 = test::answer("1A 05 00 22 02");
    struct Exchange {
        Bytes request;
        Awaited awaited;
        std::vector<Bytes> answer; // none: never answered
        std::chrono::milliseconds after;
    };
    struct Case {
        const char *what;
        Exchange first, second; // the first times out (150 ms), 20 ms before the second
        std::optional<Bytes> expected;
        // The second ends within: one an acknowledgement may answer goes once
        // the one owed is in, or its second is over.
        std::chrono::milliseconds within;
    };
    const Case cases[] = {
        {"an acknowledgement late before the next request",
         {write1, Awaited::Ack, {ack()}, 160ms},
         {write2, Awaited::Ack, {ack()}, 0ms},
         ack(),
         17ms},
        {"an acknowledgement late past the next request's time",
         {write1, Awaited::Ack, {ack()}, 400ms},
         {write2, Awaited::Ack, {ack()}, 0ms},
         ack(),
         245ms},
        {"a refusal late, then an acknowledgement",
         {write1, Awaited::Ack, {nak()}, 400ms},
         {write2, Awaited::Ack, {ack()}, 0ms},
         ack(),
         245ms},
        {"an acknowledgement late, then a refusal",
         {write1, Awaited::Ack, {ack()}, 400ms},
         {write2, Awaited::Ack, {nak()}, 0ms},
         nak(),
         245ms},
        {"every acknowledgement late",
         {write1, Awaited::Ack, {ack()}, 400ms},
         {write2, Awaited::Ack, {ack()}, 400ms},
         std::nullopt,
         450ms},
        {"a write never answered", {write1, Awaited::Ack, {}, 0ms}, {write2, Awaited::Ack, {ack()}, 0ms}, ack(), 850ms},
        {"a read never answered", {read1, Awaited::Data, {}, 0ms}, {write2, Awaited::Ack, {ack()}, 0ms}, ack(), 17ms},
        // A read's answer is told apart from an acknowledgement: it waits for none.
        {"a write never answered, then a read",
         {write1, Awaited::Ack, {}, 0ms},
         {read2, Awaited::Data, {value2}, 0ms},
         value2,
         17ms},
        {"a read's refusal late, then a read",
         {read1, Awaited::Data, {nak()}, 300ms},
         {read2, Awaited::Data, {value2}, 150ms},
         value2,
         167ms},
        {"a read's value late, then a write",
         {read1, Awaited::Data, {value1}, 300ms},
         {write2, Awaited::Ack, {ack()}, 150ms},
         ack(),
         167ms},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedPort port;
        port.reply({ack()}); // a radio that is on
        port.reply(c.first.answer, c.first.after);
        port.reply(c.second.answer, c.second.after);
        ASSERT_TRUE(civ_transact(&port, write1, 150ms, Awaited::Ack));
        auto first = civ_transact(&port, c.first.request, 150ms, c.first.awaited);
        ASSERT_FALSE(first);
        EXPECT_EQ(first.error().text, "Timeout CI-V");
        port.pause(20ms);
        const auto t0 = port.now();
        auto second = civ_transact(&port, c.second.request, 200ms, c.second.awaited);
        if (c.expected) {
            ASSERT_TRUE(second) << second.error().text;
            EXPECT_EQ(second.value(), *c.expected);
        } else {
            ASSERT_FALSE(second);
            EXPECT_EQ(second.error().text, "Timeout CI-V");
        }
        EXPECT_LE(port.now() - t0, c.within);
    }
}

// Answers that came while nobody read the line are matched in the order
// they came, each to the request it answers, though that request's second
// was over by the time the line was read: four commands of the Set Mode
// pages' 150 ms answered 730 ms late, a pause between two steps, then a
// command the radio refuses.
TEST(CivTransact, AnswersReadLateSettleTheRequestsTheyAnswer) {
    ScriptedPort port;
    std::vector<uint64_t> tickets;
    for (uint8_t item = 0x21; item <= 0x24; ++item) {
        port.reply({ack()}, 730ms);
        const Bytes write = civ_frame(0x94, {0x1A, 0x05, 0x00, item, 0x01});
        auto r = civ_transact(&port, write, 150ms, Awaited::Ack);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text, "Timeout CI-V");
        const auto ticket = take_timed_out(&port);
        ASSERT_TRUE(ticket);
        tickets.push_back(*ticket);
    }
    port.pause(460ms); // the line is not read meanwhile
    port.reply({nak()}, 20ms);
    const Bytes refused = test::hex("FE FE 94 E0 1A 05 00 25 01 FD");
    EXPECT_EQ(civ_command(&port, refused, 950ms).error().text,
              "NAK 0xFA | TX: [FE FE 94 E0 1A 05 00 25 01 FD] | RX: [FE FE E0 94 FA FD]");
    for (uint64_t ticket : tickets)
        EXPECT_EQ(take_late_answer(&port, ticket), ack()) << "ticket " << ticket;
}

// An owed answer is waited for no longer than a second after its request,
// and not at all from a radio that has said nothing for five seconds.
TEST(CivTransact, AnOwedAnswerIsWaitedForBoundedly) {
    ScriptedPort port;
    port.reply({ack()});
    ASSERT_TRUE(civ_transact(&port, kRequest, 150ms)); // the radio is on
    const auto t0 = port.now();
    port.no_reply();
    ASSERT_FALSE(civ_transact(&port, kRequest, 150ms));
    port.reply({ack()});
    ASSERT_TRUE(civ_transact(&port, kRequest, 150ms)); // the acknowledgement comes at once
    EXPECT_GE(port.now() - t0, 1s);
    EXPECT_LE(port.now() - t0, 1s + 17ms);

    const auto silent = port.now();
    while (port.now() - silent < 5s + 200ms) {
        port.no_reply();
        ASSERT_FALSE(civ_transact(&port, kRequest, 150ms));
    }
    const auto t1 = port.now();
    port.no_reply();
    ASSERT_FALSE(civ_transact(&port, kRequest, 150ms));
    EXPECT_LE(port.now() - t1, 150ms + 17ms); // its time-out, and nothing before it

    // The radio answers in order: a later request's own answer tells that
    // the one owed will not come.
    ScriptedPort in_order;
    const Bytes write = test::hex("FE FE 94 E0 1A 05 00 21 01 FD");
    in_order.reply({ack()});
    in_order.no_reply();
    in_order.reply({kAnswer});
    in_order.reply({ack()});
    ASSERT_TRUE(civ_transact(&in_order, write, 150ms, Awaited::Ack));
    ASSERT_FALSE(civ_transact(&in_order, write, 150ms, Awaited::Ack));
    ASSERT_TRUE(civ_transact(&in_order, kRequest, 150ms, Awaited::Data));
    const auto t2 = in_order.now();
    ASSERT_TRUE(civ_transact(&in_order, write, 150ms, Awaited::Ack));
    EXPECT_LE(in_order.now() - t2, 17ms);

    // So does the late answer of a later request that timed out: once it is
    // in, the earlier acknowledgement is no longer waited for.
    ScriptedPort behind;
    behind.reply({ack()});
    behind.no_reply();
    behind.reply({kAnswer}, 300ms);
    behind.reply({ack()});
    ASSERT_TRUE(civ_transact(&behind, write, 150ms, Awaited::Ack));
    ASSERT_FALSE(civ_transact(&behind, write, 150ms, Awaited::Ack));
    ASSERT_FALSE(civ_transact(&behind, kRequest, 150ms, Awaited::Data));
    const auto t3 = behind.now();
    ASSERT_TRUE(civ_transact(&behind, write, 150ms, Awaited::Ack));
    EXPECT_LE(behind.now() - t3, 150ms + 17ms); // the read's answer, 300 ms after it, and no more
}

// What waits in the input before a request is read for late answers up to
// a bound: a line that never goes quiet (a radio streaming its scope) has
// the rest discarded, and the request goes out all the same.
TEST(CivTransact, ALineThatNeverGoesQuietIsReadBoundedly) {
    class Chattering final : public CivPort {
    public:
        ScriptedPort radio;
        size_t handed = 0; // bytes read_waiting gave, up to a cut well past any bound
        plat::Result<size_t> read(uint8_t *buf, size_t len) override { return radio.read(buf, len); }
        plat::Result<size_t> read_waiting(uint8_t *buf, size_t len) override {
            static const Bytes sweep = test::hex("FE FE 00 94 27 00 00 01 11 00 00 00 00 00 00 FD");
            if (handed >= 1'000'000) return radio.read_waiting(buf, len);
            const size_t n = std::min(len, sweep.size());
            std::copy_n(sweep.begin(), n, buf);
            handed += n;
            return n;
        }
        plat::Status write_all(std::span<const uint8_t> b) override { return radio.write_all(b); }
        plat::Status flush() override { return radio.flush(); }
        plat::Status clear_input() override { return radio.clear_input(); }
        plat::Status clear_output() override { return radio.clear_output(); }
        plat::Status set_dtr(bool on) override { return radio.set_dtr(on); }
        plat::Status set_rts(bool on) override { return radio.set_rts(on); }
        std::string name() const override { return radio.name(); }
        plat::Instant now() const override { return radio.now(); }
        void pause(std::chrono::nanoseconds d) override { radio.pause(d); }
    } port;
    port.owed().requests.push_back(OwedAnswer{test::hex("FE FE 94 E0 1A 05 00 21 FD"), Awaited::Data, port.now() + 1s});
    port.radio.reply({kAnswer});
    auto r = civ_transact(&port, kRequest, 200ms, Awaited::Data);
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(r.value(), kAnswer);
    EXPECT_LE(port.handed, 4096u + 16u);
    EXPECT_EQ(port.radio.ops().front(), "clear_input");
}

// Passing over a stale answer does not start the time-out again.
TEST(CivTransact, AStaleAnswerKeepsTheTimeOut) {
    const Bytes read = test::hex("FE FE 94 E0 1E 03 12 FD");
    ScriptedPort port;
    port.reply({test::hex("FE FE E0 94 1E 03 11 00 00 00 07 00 2D 00 00 30 07 00 FD")}, 150ms);
    const auto t0 = port.now();
    auto r = civ_transact(&port, read, 200ms, Awaited::Data);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "Timeout CI-V");
    EXPECT_GE(port.now() - t0, 200ms);
    EXPECT_LE(port.now() - t0, 200ms + 17ms);
}

TEST(CivTransact, TimeOutsOnTheMonotonicClock) {
    {
        ScriptedPort port; // time-out 0: fails before any read
        port.reply({kAnswer});
        auto r = civ_transact(&port, kRequest, 0ms);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text, "Timeout CI-V");
        EXPECT_EQ(std::count(port.ops().begin(), port.ops().end(), "read"), 0);
    }
    {
        ScriptedPort port; // silence: ends once 200 ms have passed, with a read and an idle pause at most
        port.no_reply();
        const auto t0 = port.now();
        auto r = civ_transact(&port, kRequest, 200ms);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text, "Timeout CI-V");
        EXPECT_GE(port.now() - t0, 200ms);
        EXPECT_LE(port.now() - t0, 200ms + 17ms);
        for (auto p : port.pauses())
            EXPECT_EQ(p, 2ms);
    }
    {
        ScriptedPort port; // a time-out above one second is cut to one second
        port.no_reply();
        const auto t0 = port.now();
        auto r = civ_transact(&port, kRequest, 5s);
        ASSERT_FALSE(r);
        EXPECT_LE(port.now() - t0, 1s + 17ms);
        EXPECT_GE(port.now() - t0, 1s);
    }
    {
        ScriptedPort port; // an answer 120 ms late still arrives within 200 ms
        port.reply({kAnswer}, 120ms);
        auto r = civ_transact(&port, kRequest, 200ms);
        ASSERT_TRUE(r);
    }
    {
        ScriptedPort port; // an answer 250 ms late misses a 200 ms time-out
        port.reply({kAnswer}, 250ms);
        auto r = civ_transact(&port, kRequest, 200ms);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text, "Timeout CI-V");
    }
    {
        ScriptedPort port; // half a frame, then nothing: still a time-out
        port.reply({Bytes{0xFE, 0xFE, 0xE0, 0x94, 0x1A}});
        auto r = civ_transact(&port, kRequest, 150ms);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text, "Timeout CI-V");
    }
}

TEST(CivTransact, PortErrorsBecomeTexts) {
    EXPECT_EQ(civ_transact(nullptr, kRequest, 200ms).error().text, "Port série non connecté");
    {
        ScriptedPort port;
        port.fail_writes("câble débranché");
        EXPECT_EQ(civ_transact(&port, kRequest, 200ms).error().text, "Erreur d'écriture : câble débranché");
    }
    {
        ScriptedPort port;
        port.fail_flushes("E/S");
        EXPECT_EQ(civ_transact(&port, kRequest, 200ms).error().text, "Erreur de flush : E/S");
    }
    {
        ScriptedPort port;
        port.reply({kAnswer});
        ASSERT_TRUE(civ_transact(&port, kRequest, 200ms));
        port.unplug("périphérique absent");
        auto r = civ_transact(&port, kRequest, 200ms);
        EXPECT_EQ(r.error().text, "Erreur d'écriture : périphérique absent");
    }
}

TEST(CivTransact, ReadErrorIsASerialError) {
    // The write goes through, then the device vanishes before the answer.
    class Vanishing : public CivPort {
    public:
        plat::Result<size_t> read(uint8_t *, size_t) override { return plat::make_error("Input/output error"); }
        plat::Result<size_t> read_waiting(uint8_t *, size_t) override { return size_t{0}; }
        plat::Status write_all(std::span<const uint8_t>) override { return {}; }
        plat::Status flush() override { return {}; }
        plat::Status clear_input() override { return plat::make_error("ignored"); }
        plat::Status clear_output() override { return {}; }
        plat::Status set_dtr(bool) override { return {}; }
        plat::Status set_rts(bool) override { return {}; }
        std::string name() const override { return "x"; }
    } port;
    auto r = civ_transact(&port, kRequest, 200ms); // a failed clear is ignored
    EXPECT_EQ(r.error().text, "Erreur série : Input/output error");
}

// A request that settles what the radio is left holding is sent again
// while it goes unanswered, at most the sends it is given; an answer that
// comes after its time-out counts for it and is not sent again, nor is a
// refusal.
TEST(CivTransactConfirmed, SentAgainOnlyWhileUnanswered) {
    const Bytes put_back = test::hex("FE FE 94 E0 16 46 00 FD");
    struct Case {
        const char *what;
        std::vector<std::optional<std::chrono::milliseconds>> answers; // per send; none: lost
        Bytes answer;                                                  // empty: the last error
        unsigned sent;
        bool late;
    };
    const Case cases[] = {
        {"answered", {0ms}, ack(), 1, false},
        {"answered late", {180ms}, ack(), 1, true},
        {"refused", {0ms}, nak(), 1, false},
        {"lost once", {std::nullopt, 0ms}, ack(), 2, false},
        {"lost three times", {std::nullopt, std::nullopt, std::nullopt, 0ms}, ack(), 4, false},
        {"lost every time", {std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0ms}, {}, 4, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedPort port;
        port.reply({ack()});
        ASSERT_TRUE(civ_command(&port, put_back, 150ms)); // a radio that answers
        for (size_t i = 0; i < c.answers.size(); ++i) {
            if (!c.answers[i])
                port.no_reply();
            else
                port.reply({c.answer.empty() ? ack() : c.answer}, *c.answers[i]);
        }
        unsigned sent = 0;
        bool late = false;
        auto r = civ_transact_confirmed(&port, put_back, 150ms, Awaited::Ack, kPutBackSends, &sent, &late);
        if (c.answer.empty()) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().text, "Timeout CI-V");
        } else {
            ASSERT_TRUE(r) << r.error().text;
            EXPECT_EQ(r.value(), c.answer);
        }
        EXPECT_EQ(sent, c.sent);
        EXPECT_EQ(port.written().size(), 1 + c.sent);
        EXPECT_EQ(late, c.late);
    }
}

// A command whose time-out passed is done once its FB comes, failed when
// the radio refuses it or never answers; a read's late answer, or the
// time-out of an exchange that was not the item's, is none of its own.
TEST(Tally, ACommandAnsweredLateIsDone) {
    const Bytes write = test::hex("FE FE 94 E0 1A 05 00 21 01 FD");
    const Bytes read = test::hex("FE FE 94 E0 1A 05 00 21 FD");
    struct Case {
        const char *what;
        Bytes request;
        Awaited awaited;
        std::vector<Bytes> late; // the answer, 300 ms after the request
        bool item_of_its_own;    // the item counted is that exchange's
        unsigned succeeded, late_count;
    };
    const Case cases[] = {
        {"an FB late", write, Awaited::Ack, {ack()}, true, 1, 1},
        {"an FB late to a command that takes any answer", write, Awaited::Any, {ack()}, true, 1, 1},
        {"an FA late", write, Awaited::Ack, {nak()}, true, 0, 0},
        {"never answered", write, Awaited::Ack, {}, true, 0, 0},
        {"a read's value late", read, Awaited::Data, {test::answer("1A 05 00 21 01")}, true, 0, 0},
        {"an FB late to another exchange", write, Awaited::Ack, {ack()}, false, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedPort port;
        port.reply({ack()});
        ASSERT_TRUE(civ_command(&port, write, 150ms)); // a radio that answers
        port.reply(c.late, 300ms);
        Tally t;
        const bool ok = bool(civ_transact(&port, c.request, 150ms, c.awaited));
        ASSERT_FALSE(ok);
        if (c.item_of_its_own) {
            t.add(&port, ok);
        } else {
            t.add(&port, true);  // the exchange belonged to an item that went through
            t.add(&port, false); // then one that failed before any exchange
        }
        await_owed_answers(&port);
        t.settle(&port);
        EXPECT_EQ(t.succeeded, c.item_of_its_own ? c.succeeded : 1u);
        EXPECT_EQ(t.late, c.late_count);
        EXPECT_TRUE(t.awaiting.empty());
    }
}

} // namespace
} // namespace pentrel
