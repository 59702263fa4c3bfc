/*
 * Runs the background jobs that copy a whole radio configuration or its memories over the serial
 * port, and the functions that start them and take in their messages. Most tests call a job body
 * directly on the test thread with a scripted port, then read the queued WorkerMessages. The port
 * travels with the job: it moves in before the run and comes back inside the final message. The
 * last tests use LinkState and WorkerState, where a start function hands the port to a thread and
 * drain_worker applies the messages, returns the port and clears the busy state.
 */
#include "../support/exchange_support.hpp"
#include "civ/settings/memory_channels.hpp"
#include "civ/settings/workers.hpp"
#include "serial_port/scripted_port.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <system_error>
#include <thread>

namespace pentrel {
namespace {

using namespace std::chrono_literals;
using test::ack;
using test::answer;
using test::memory_answer;
using test::nak;

// Takes messages until the channel is closed, or until none has come for 30 seconds. Senders that
// are still alive keep the channel open, so the job must hold the last one for this to return
// promptly. Messages are moved because the final one owns the port.
std::vector<WorkerMessage> collect(WorkerReceiver &rx) {
    std::vector<WorkerMessage> out;
    WorkerMessage m;
    while (rx.recv_timeout(m, 30s) == plat::RecvStatus::Value)
        out.push_back(std::move(m));
    return out;
}

// A job on a fresh channel whose receiving end goes to `rx`; the job holds the only sender.
DumpJob dump_job(WorkerReceiver &rx, const RadioConfig &c) {
    auto [tx, receiver] = plat::unbounded_channel<WorkerMessage>();
    rx = std::move(receiver);
    // The port is left unset; the tests put theirs in job.port before running a body.
    DumpJob job;
    job.tx = std::move(tx);
    job.parts = dump_parts(c);
    return job;
}

// With no answer at all the dump still goes through its twelve blocks, reports progress for each
// and ends in a failure that returns the port. The records must not be emptied by reads that
// failed.
TEST(DumpWorker, SilentRadioFailsHonestlyAndKeepsTheRecords) {
    RadioConfig c = default_radio_config();
    // Marks one record with values that a default or blank record would not have, so a replaced
    // record is noticed below.
    c.memory_channels[4].Name = "GARDÉ";
    c.memory_channels[4].Skip = 1;
    WorkerReceiver rx;
    DumpJob job = dump_job(rx, c);
    auto port = std::make_unique<ScriptedPort>();
    // Kept just to compare identity at the end, since ownership moves into the job.
    CivPort *raw = port.get();
    job.port = std::move(port);
    // Runs to its end on this thread, so the messages are already queued when collect starts.
    full_dump(std::move(job)); // virtual time: instant
    auto msgs = collect(rx);

    std::vector<float> fractions;
    std::vector<std::string> block_texts;
    size_t memory_reads = 0;
    for (auto &m : msgs) {
        if (auto *p = std::get_if<worker::Progress>(&m)) {
            fractions.push_back(p->fraction);
            // The position 0 matters: "11/12" contains "1/12" from its second character on, and a
            // plain search would count that block as part of the memory block.
            if (p->text.rfind("1/12", 0) != 0) block_texts.push_back(p->text);
        }
        if (auto *r = std::get_if<worker::MemoryRead>(&m)) {
            // The index is the place in the list and not the channel number, so it can be used
            // directly on the configuration.
            EXPECT_EQ(r->channel, c.memory_channels[r->index]); // a failed read keeps the record
            ++memory_reads;
        }
    }
    // Each channel sends its record even though its read failed.
    EXPECT_EQ(memory_reads, 101u);
    // One progress message for each of the 101 channels, then one for each of the blocks 2 to 12.
    // The slices below rely on this split.
    ASSERT_EQ(fractions.size(), 101u + 11);
    // The memory block takes the first 40 percent of the bar; the remaining blocks share the rest
    // in fixed steps and stop at 0.99. Completion is left to the final message.
    EXPECT_FLOAT_EQ(fractions[100], 0.40f);
    EXPECT_EQ(std::vector<float>(fractions.begin() + 101, fractions.end()),
              (std::vector<float>{0.45f, 0.55f, 0.62f, 0.68f, 0.73f, 0.80f, 0.88f, 0.92f, 0.95f, 0.98f, 0.99f}));
    EXPECT_EQ(block_texts, (std::vector<std::string>{
                               "2/12 Lecture 39 Piles de Bandes (1A 01)...", "3/12 Lecture 30 Band Edges (1E 03)...",
                               "4/12 Lecture Mémoires CW (M1..M8)...", "5/12 Lecture Mémoires RTTY (RT1..RT8)...",
                               "6/12 Lecture Décodeur RTTY (1A 05 011x)...", "7/12 Lecture Bandscope (27 1E)...",
                               "8/12 Lecture Presets FT8 (1A 07)...", "9/12 Lecture Filtres DSP (1A 03)...",
                               "10/12 Lecture Set Mode Avancé (1A 05)...", "11/12 Lecture Touches Physiques...",
                               "12/12 Lecture Enregistreur SD..."}));
    auto *last = std::get_if<worker::Failed>(&msgs.back());
    ASSERT_NE(last, nullptr);
    // The very port that went in comes back, even though nothing was read.
    EXPECT_EQ(last->port.get(), raw);
    EXPECT_EQ(last->text.rfind("Dump Intégral échoué : aucun des ", 0), 0u) << last->text;
}

// Here the memory reads are answered as empty channels and everything else gets a bare
// acknowledgement, so the dump ends as finished with a warning instead of failed.
TEST(DumpWorker, ProgressTextsOfTheMemoryBlock) {
    WorkerReceiver rx;
    DumpJob job = dump_job(rx, default_radio_config());
    auto port = std::make_unique<ScriptedPort>();
    port->set_responder([](const Bytes &f) -> std::vector<Bytes> {
        // Repeats the two channel bytes of the request and adds FF, which marks the channel as
        // empty. The answer has to name the channel that was asked for.
        if (f[4] == 0x1A && f[5] == 0x00) return {answer("1A 00 " + hex_text(std::span(f).subspan(6, 2)) + " FF")};
        return {ack()};
    });
    job.port = std::move(port);
    full_dump(std::move(job));
    auto msgs = collect(rx);
    std::vector<std::string> texts;
    for (auto &m : msgs)
        if (auto *p = std::get_if<worker::Progress>(&m)) texts.push_back(p->text);
    // Guards the fixed indexes below.
    ASSERT_GE(texts.size(), 101u);
    EXPECT_EQ(texts[0], "1/12 Canaux Mémoires : 1/101 (1%)");
    // The percentage is rounded: 50 * 100 / 101 is 49.5 and shows as 50, and 1 of 101 is 0.99 and
    // shows as 1.
    EXPECT_EQ(texts[49], "1/12 Canaux Mémoires : 50/101 (50%)");
    EXPECT_EQ(texts[100], "1/12 Canaux Mémoires : 101/101 (100%)");
    auto *done = std::get_if<worker::DumpFinished>(&msgs.back());
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->kind, LogKind::Warn); // plain acknowledgements are no values for most reads
    EXPECT_NE(done->text.find("échange(s) en échec sur"), std::string::npos) << done->text;
    // Shows that the FF answers went into the records carried by the final message.
    for (const MemoryChannel &m : done->parts.memory_channels)
        EXPECT_EQ(m.IsEmpty, 1);
}

// A radio that answers at once. Each fixed pause (20 ms and more) is added to
// the block whose progress text came last; pauses before the first text
// belong to the memory block.
class BlockPauses final : public CivPort {
public:
    // Keeps a reference to the test's receiver, which must therefore outlive this port. The
    // receiver has to be connected to the same job, or no block would be recognised.
    explicit BlockPauses(WorkerReceiver &rx) : rx_(rx) {
        radio_.set_responder(
            [](const Bytes &f) { return std::vector<Bytes>{f[4] == 0x04 ? answer("04 01 02") : ack()}; });
    }
    // Traffic, line control and time go straight to the inner port, so a job sees an ordinary
    // ScriptedPort and only pause() does extra work.
    plat::Result<size_t> read(uint8_t *buf, size_t len) override { return radio_.read(buf, len); }
    plat::Result<size_t> read_waiting(uint8_t *buf, size_t len) override { return radio_.read_waiting(buf, len); }
    plat::Status write_all(std::span<const uint8_t> b) override { return radio_.write_all(b); }
    plat::Status flush() override { return radio_.flush(); }
    plat::Status clear_input() override { return radio_.clear_input(); }
    plat::Status clear_output() override { return radio_.clear_output(); }
    plat::Status set_dtr(bool on) override { return radio_.set_dtr(on); }
    plat::Status set_rts(bool on) override { return radio_.set_rts(on); }
    std::string name() const override { return "blocs"; }
    plat::Instant now() const override { return radio_.now(); }
    // The job sends its progress text and pauses on the same thread, so the messages waiting here
    // are exactly those sent before this pause. They are taken out for good; a test using this
    // port cannot collect them later.
    void pause(std::chrono::nanoseconds d) override {
        WorkerMessage m;
        while (rx_.try_recv(m) == plat::RecvStatus::Value)
            if (auto *p = std::get_if<worker::Progress>(&m)) block_ = p->text.substr(0, p->text.find(' '));
        // Shorter pauses are the waits inside an exchange. Leaving them out makes the totals
        // independent of how long the radio takes to answer.
        if (d >= 20ms) totals_[block_] += std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
        // The pause is still passed on, because now() comes from the inner port and the time must
        // go on there.
        radio_.pause(d);
    }
    const std::map<std::string, long> &totals() const { return totals_; }

private:
    WorkerReceiver &rx_;
    ScriptedPort radio_;
    std::string block_ = "1/12";
    std::map<std::string, long> totals_;
};

// Pins how long the jobs wait between frames, block by block, for a radio that answers at once.
// The products show the make-up: a number of items times their pause, plus the pause that ends the
// block.
TEST(Workers, FixedPausesOfEachBlock) {
    struct Case {
        const char *what;
        // Both jobs have the same signature, so a single loop can run either.
        void (*body)(DumpJob);
        std::map<std::string, long> ms;
    };
    // Examples: the 39 band stacks of the dump take 39 * 25 + 30 = 1005 ms, and the seven keys
    // have six gaps, 6 * 30 + 30 = 210 ms. In the restore, block 10 has 51 pauses of 20 ms, one of
    // 30 ms after the VOX switch-on and 30 ms at its end. Block 12 has no entry: the maps are
    // compared whole, so a fixed pause there would fail the test.
    const Case cases[] = {
        {"dump",
         full_dump,
         {{"1/12", 101 * 30},
          {"2/12", 39 * 25 + 30},
          {"3/12", 30 * 25 + 30},
          {"4/12", 8 * 25 + 30},
          {"5/12", 8 * 25 + 30},
          {"6/12", 8 * 20 + 30},
          {"7/12", 39 * 25 + 30},
          {"8/12", 4 * 25 + 30},
          {"9/12", 50 + 15 * (60 + 30) + 30},
          {"10/12", 52 * 20 + 30}, // the VOX state unread: VOX is not switched for its levels
          {"11/12", 6 * 30 + 30}}},
        {"restore",
         full_restore,
         {{"1/12", 101 * (20 + 30)},
          {"2/12", 39 * 30 + 30},
          {"3/12", 30 * 30 + 30},
          {"4/12", 8 * 30 + 30},
          {"5/12", 8 * 30 + 30},
          {"6/12", 8 * 20 + 30},
          {"7/12", 39 * 30 + 30},
          {"8/12", 4 * 30 + 30},
          {"9/12", 50 + 15 * (50 + 50) + 30},
          {"10/12", 51 * 20 + 30 + 30},
          {"11/12", 6 * 30 + 30}}},
    };
    for (const Case &c : cases) {
        WorkerReceiver rx;
        DumpJob job = dump_job(rx, default_radio_config());
        auto port = std::make_unique<BlockPauses>(rx);
        // This pointer outlives the move into the job: the final message carries the port into the
        // channel, and rx keeps it there unread until the end of the loop body. Draining rx before
        // the comparison could leave the pointer dangling.
        const BlockPauses *blocks = port.get();
        job.port = std::move(port);
        c.body(std::move(job));
        EXPECT_EQ(blocks->totals(), c.ms) << c.what;
    }
}

// Dump and restore share the same steps of the progress bar and differ in their texts. The list of
// fractions starts after the memory block, like the list of texts in each case.
TEST(Workers, BlockTextsAndFractions) {
    const std::vector<float> fractions{0.45f, 0.55f, 0.62f, 0.68f, 0.73f, 0.80f, 0.88f, 0.92f, 0.95f, 0.98f, 0.99f};
    struct Case {
        const char *what;
        void (*body)(DumpJob);
        std::vector<std::string> texts; // after the memory block
    };
    const Case cases[] = {
        {"dump",
         full_dump,
         {"2/12 Lecture 39 Piles de Bandes (1A 01)...", "3/12 Lecture 30 Band Edges (1E 03)...",
          "4/12 Lecture Mémoires CW (M1..M8)...", "5/12 Lecture Mémoires RTTY (RT1..RT8)...",
          "6/12 Lecture Décodeur RTTY (1A 05 011x)...", "7/12 Lecture Bandscope (27 1E)...",
          "8/12 Lecture Presets FT8 (1A 07)...", "9/12 Lecture Filtres DSP (1A 03)...",
          "10/12 Lecture Set Mode Avancé (1A 05)...", "11/12 Lecture Touches Physiques...",
          "12/12 Lecture Enregistreur SD..."}},
        {"restore",
         full_restore,
         {"2/12 Écriture 39 Piles de Bandes...", "3/12 Écriture 30 Band Edges...", "4/12 Écriture Mémoires CW...",
          "5/12 Écriture Mémoires RTTY...", "6/12 Écriture Décodeur RTTY...", "7/12 Écriture Bandscope...",
          "8/12 Écriture Presets FT8...", "9/12 Écriture Filtres DSP...", "10/12 Écriture Set Mode...",
          "11/12 Écriture Touches...", "12/12 Écriture Enregistreur SD..."}},
    };
    for (const Case &c : cases) {
        WorkerReceiver rx;
        RadioConfig config = default_radio_config();
        // Gives the second record a channel number that differs from its position, which tells the
        // two numbers in the text apart.
        config.memory_channels[1].Channel = 7; // the texts name the record's channel
        DumpJob job = dump_job(rx, config);
        auto port = std::make_unique<ScriptedPort>();
        port->set_responder(
            [](const Bytes &f) { return std::vector<Bytes>{f[4] == 0x04 ? answer("04 01 02") : ack()}; });
        job.port = std::move(port);
        c.body(std::move(job));
        std::vector<worker::Progress> memory, blocks;
        for (auto &m : collect(rx))
            if (auto *p = std::get_if<worker::Progress>(&m))
                (p->text.rfind("1/12 ", 0) == 0 ? memory : blocks).push_back(*p);
        ASSERT_EQ(memory.size(), 101u) << c.what;
        // The channel comes from the record, but the percentage comes from the position: 2 of 101
        // is 1.98, shown as 2, where channel 7 would have given 7.
        EXPECT_EQ(memory[1].text, "1/12 Canaux Mémoires : 7/101 (2%)") << c.what;
        EXPECT_FLOAT_EQ(memory[100].fraction, 0.40f) << c.what;
        // Stops before the loop, which indexes texts and fractions by the number of blocks
        // received.
        ASSERT_EQ(blocks.size(), c.texts.size()) << c.what;
        for (size_t i = 0; i < blocks.size(); ++i) {
            EXPECT_EQ(blocks[i].text, c.texts[i]) << c.what;
            EXPECT_EQ(blocks[i].fraction, fractions[i]) << c.what << " " << c.texts[i];
        }
    }
}

// A restore names each keyer text it sends otherwise than written, once
// with its slot, before writing it; texts that go out as they stand are not
// named.
TEST(RestoreWorker, NamesEachKeyerTextItSendsChanged) {
    WorkerReceiver rx;
    RadioConfig config = default_radio_config();
    config.cw_messages[0].Text = "CQ CQ DE F4ABC";
    // The accented e occurs twice but is named once; it keeps its base letter, while the other
    // accented character turns into a blank.
    config.cw_messages[2].Text = "73 Señor é é";
    config.rtty_messages[4].Text = std::string(98, 'R');
    // The tab is named by its code point, U+0009. It and the euro sign share one replacement and
    // are listed together.
    config.rtty_messages[6].Text = "RYRY\t€";
    DumpJob job = dump_job(rx, config);
    auto port = std::make_unique<ScriptedPort>();
    port->set_responder([](const Bytes &f) { return std::vector<Bytes>{f[4] == 0x04 ? answer("04 01 02") : ack()}; });
    job.port = std::move(port);
    full_restore(std::move(job));
    std::vector<std::string> notes;
    // Holds the port beyond the loop. The collected messages are destroyed when the loop ends, and
    // a port still inside one would go with them.
    PortSlot back;
    for (auto &m : collect(rx))
        if (auto *f = std::get_if<worker::Finished>(&m))
            back = std::move(f->port);
        else if (auto *n = std::get_if<worker::Note>(&m); n && n->text.find("Mémoire") != std::string::npos) {
            EXPECT_EQ(n->kind, LogKind::Warn) << n->text;
            notes.push_back(n->text);
        }
    EXPECT_EQ(notes, (std::vector<std::string>{
                         "[CI-V 1A 05] Mémoire CW M3 envoyée modifiée pour l'IC-7300 : « ñ » → blanc, « é » → « e ».",
                         "[CI-V 1A 05] Mémoire RTTY RT5 envoyée modifiée pour l'IC-7300 : 98 caractères, seuls les 70 "
                         "premiers partent.",
                         "[CI-V 1A 05] Mémoire RTTY RT7 envoyée modifiée pour l'IC-7300 : U+0009 « € » → blanc.",
                     }));
    // What went out is what the notes say.
    const auto *radio = dynamic_cast<const ScriptedPort *>(back.get());
    ASSERT_NE(radio, nullptr);
    bool cw_sent = false;
    for (const Bytes &f : radio->written())
        if (std::string(f.begin(), f.end()).find("73 Se or e e") != std::string::npos) cw_sent = true;
    EXPECT_TRUE(cw_sent);
}

// Three runs of the memory jobs: reads with three silent channels, writes with two refusals, and
// writes that all succeed. The final text and its kind must follow the number of channels that
// really worked.
TEST(MemoryWorkers, CountWhatTheRadioDid) {
    const std::vector<MemoryChannel> records = default_memories();
    {
        // Three channels never answer.
        auto [tx, rx] = plat::unbounded_channel<WorkerMessage>();
        // The job receives a copy of the sender, so the test's own copy is dropped on the next
        // line. Otherwise the channel would stay open after the job and collect would wait out its
        // 30 seconds.
        MemoryJob job{tx, records, nullptr, 0x94, {}};
        tx.reset();
        auto port = std::make_unique<ScriptedPort>();
        port->set_responder([&](const Bytes &f) -> std::vector<Bytes> {
            const uint8_t ch = f[7];
            // The channel is two BCD bytes, the first holding the hundreds. Requiring 0 there
            // limits the match to 7, 42 and 99 and keeps channels from 100 on out of it.
            if (f[6] == 0 && (ch == 0x07 || ch == 0x42 || ch == 0x99)) return {};
            MemoryChannel m = records[0];
            m.FrequencyHz = 3500000;
            // The answer is built from one record and then given the channel bytes of the request,
            // which sit at the same place in both frames.
            Bytes a = memory_answer(m);
            a[6] = f[6];
            a[7] = f[7];
            return {a};
        });
        job.port = std::move(port);
        read_all_memories(std::move(job));
        auto msgs = collect(rx);
        auto *done = std::get_if<worker::Finished>(&msgs.back());
        ASSERT_NE(done, nullptr);
        // 101 channels less the three silent ones. A partial result is a warning and still hands
        // the port back.
        EXPECT_EQ(done->text, "Lecture terminée : 98/101 canaux mis à jour.");
        EXPECT_EQ(done->kind, LogKind::Warn);
        EXPECT_NE(done->port, nullptr);
        // The text for the first channel is the second message, after another one about that
        // channel; get_if gives null if the order changes.
        auto *second = std::get_if<worker::Progress>(&msgs[1]);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(second->text, "Lecture canal 1/101 (1%)");
    }
    {
        // Two writes refused: only acknowledged writes count.
        auto [tx, rx] = plat::unbounded_channel<WorkerMessage>();
        MemoryJob job{tx, records, nullptr, 0x94, {}};
        tx.reset();
        auto port = std::make_unique<ScriptedPort>();
        port->set_responder([](const Bytes &f) -> std::vector<Bytes> {
            // Command 08 is left without an answer, yet 99 channels count as accepted: the count
            // rests on the reply to the write itself.
            if (f[4] == 0x08) return {};
            // Refuses channels 10 and 20, leaving 101 - 2 = 99.
            return {f[6] == 0x00 && (f[7] == 0x10 || f[7] == 0x20) ? nak() : ack()};
        });
        job.port = std::move(port);
        write_all_memories(std::move(job));
        auto msgs = collect(rx);
        auto *done = std::get_if<worker::Finished>(&msgs.back());
        ASSERT_NE(done, nullptr);
        EXPECT_EQ(done->text, "Écriture terminée : 99/101 canaux acceptés par la radio.");
        EXPECT_EQ(done->kind, LogKind::Warn);
        // The progress text of the last channel comes directly before the final message.
        auto *last_progress = std::get_if<worker::Progress>(&msgs[msgs.size() - 2]);
        ASSERT_NE(last_progress, nullptr);
        EXPECT_EQ(last_progress->text, "Écriture canal 101/101 (100%)");
        // Run on its own, the memory job fills the whole bar; inside a dump or restore the same
        // block ends at 0.40.
        EXPECT_FLOAT_EQ(last_progress->fraction, 1.0f);
    }
    {
        // Every write accepted: the plain success text.
        auto [tx, rx] = plat::unbounded_channel<WorkerMessage>();
        MemoryJob job{tx, records, nullptr, 0x94, {}};
        tx.reset();
        auto port = std::make_unique<ScriptedPort>();
        port->set_responder([](const Bytes &) { return std::vector<Bytes>{ack()}; });
        job.port = std::move(port);
        write_all_memories(std::move(job));
        auto msgs = collect(rx);
        auto *done = std::get_if<worker::Finished>(&msgs.back());
        ASSERT_NE(done, nullptr);
        // Full success has a wording of its own, without the "99/101" form, and is plain
        // information instead of a warning.
        EXPECT_EQ(done->text, "Écriture terminée : 101 canaux transmis.");
        EXPECT_EQ(done->kind, LogKind::Info);
    }
}

// An exception thrown in the middle of an exchange must not take the port down with it: the job
// catches it and reports a failure that carries both the port and the exception's text.
TEST(Workers, AnExceptionStillHandsThePortBack) {
    WorkerReceiver rx;
    DumpJob job = dump_job(rx, default_radio_config());
    auto port = std::make_unique<ScriptedPort>();
    CivPort *raw = port.get();
    port->set_responder([](const Bytes &) -> std::vector<Bytes> { throw std::runtime_error("panne"); });
    job.port = std::move(port);
    full_restore(std::move(job));
    auto msgs = collect(rx);
    // The first exchange already throws, so no progress message comes before the failure.
    ASSERT_EQ(msgs.size(), 1u);
    auto *failed = std::get_if<worker::Failed>(&msgs[0]);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->port.get(), raw);
    EXPECT_EQ(failed->text, "Restore Intégral interrompu : erreur interne (panne).");
}

// Drains until the worker is done, like the UI does frame after frame.
void drain_until_idle(LinkState &link, WorkerState &w, RadioConfig &c) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (drain_worker(link, w, c) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(2ms);
}

// Shows that ownership of the port is what keeps jobs apart: a start takes it out of the link, and
// a second start finds none and is refused with the same line as an unconnected link.
TEST(WorkerStart, NeedsAPortAndRunsOneAtATime) {
    LinkState link;
    WorkerState w;
    RadioConfig c = default_radio_config();
    start_full_dump(link, w, c);
    start_full_restore(link, w, c);
    EXPECT_FALSE(w.busy);
    // Reports its refusal through the return value and adds no journal line, which is why just two
    // lines are expected next.
    EXPECT_FALSE(start_read_all_memories(link, w, c));
    ASSERT_EQ(link.journal.size(), 2u);
    EXPECT_EQ(link.journal[0].message, "Connexion série requise pour le Dump Intégral.");
    EXPECT_EQ(link.journal[1].message, "Connexion série requise pour le Restore Intégral.");
    EXPECT_EQ(link.journal[1].kind, LogKind::Err);

    auto port = std::make_unique<ScriptedPort>();
    CivPort *raw = port.get();
    port->set_responder([](const Bytes &f) { return std::vector<Bytes>{f[4] == 0x04 ? answer("04 01 02") : ack()}; });
    link.serial_port = std::move(port);
    link.journal.clear();
    start_full_restore(link, w, c);
    EXPECT_TRUE(w.busy);
    // From here until the final message is drained, the link has no port and other users of it see
    // an unconnected radio.
    EXPECT_FALSE(link.serial_port); // the worker holds it
    EXPECT_EQ(w.status_text, "Initialisation du Restore...");
    start_full_dump(link, w, c); // no port meanwhile: refused
    drain_until_idle(link, w, c);
    EXPECT_FALSE(w.busy);
    // Draining the final message has put the same port back into the link.
    EXPECT_EQ(link.serial_port.get(), raw);
    EXPECT_FLOAT_EQ(w.progress, 1.0f);
    EXPECT_TRUE(w.status_text.empty());
    EXPECT_FALSE(w.worker_rx);
    std::vector<std::string> lines;
    for (auto &e : link.journal)
        lines.push_back(e.message);
    // The refused dump stands before the final line however fast the worker was, because worker
    // messages reach the journal only when this thread drains them.
    EXPECT_EQ(lines, (std::vector<std::string>{std::string(50, '='), "DÉMARRAGE DU RESTORE INTÉGRAL (12 BLOCS)...",
                                               std::string(50, '='), "Connexion série requise pour le Dump Intégral.",
                                               "Restore Intégral achevé avec succès vers l'IC-7300."}));
}

// When the thread cannot be created, the port is already inside the job. The start functions have
// to recover it, undo the busy state and drop the receiver, so the link is as usable as before.
TEST(WorkerStart, AThreadThatCannotStartHandsThePortBack) {
    // Replaces the way threads are started by one that throws the error a system short of threads
    // would give; the function it receives is never run.
    set_worker_thread_starter([](std::function<void()>) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    LinkState link;
    WorkerState w;
    RadioConfig c = default_radio_config();
    // The three operations share one link and one worker state, so leftovers from a failed start
    // would disturb the next round.
    for (int op = 0; op < 3; ++op) {
        auto port = std::make_unique<ScriptedPort>();
        CivPort *raw = port.get();
        link.serial_port = std::move(port);
        link.journal.clear();
        if (op == 0) {
            start_full_dump(link, w, c);
        } else if (op == 1) {
            start_full_restore(link, w, c);
        } else {
            EXPECT_FALSE(start_read_all_memories(link, w, c));
        }
        EXPECT_EQ(link.serial_port.get(), raw) << op;
        EXPECT_FALSE(w.busy) << op;
        EXPECT_FALSE(w.worker_rx) << op;
        ASSERT_FALSE(link.journal.empty()) << op;
        EXPECT_EQ(link.journal.back().kind, LogKind::Err) << op;
        // Only the start of the line is compared, as the rest is the system's own error text and
        // differs between platforms.
        EXPECT_EQ(link.journal.back().message.rfind("Impossible de démarrer le traitement : ", 0), 0u) << op;
    }
    // An empty function brings back the normal starter. It is a setting shared by the whole
    // process, so later tests would otherwise fail to start their threads.
    set_worker_thread_starter({});
}

// Feeds drain_worker by hand, without a thread, to show what each message changes and which ones
// end the job.
TEST(WorkerDrain, AppliesMessagesInOrder) {
    LinkState link;
    WorkerState w;
    RadioConfig c = default_radio_config();
    auto [tx, rx] = plat::unbounded_channel<WorkerMessage>();
    w.worker_rx = std::move(rx);
    w.busy = true;
    MemoryChannel m = c.memory_channels[2];
    m.Name = "LU";
    tx.send(worker::Progress{"texte", 0.25f});
    tx.send(worker::MemoryRead{2, m});
    // Index 500 lies outside the 101 records. The message is ignored; the list is neither extended
    // nor written beyond its end.
    tx.send(worker::MemoryRead{500, m}); // beyond the list: dropped
    // The channel is now empty but its sender still exists, so the worker counts as running and
    // the result is true.
    EXPECT_TRUE(drain_worker(link, w, c));
    EXPECT_FLOAT_EQ(w.progress, 0.25f);
    EXPECT_EQ(w.status_text, "texte");
    EXPECT_EQ(c.memory_channels[2].Name, "LU");
    EXPECT_EQ(c.memory_channels.size(), 101u);

    // A copy of the parts a dump brings back, changed to stand for newly read values.
    DumpParts parts = dump_parts(c);
    parts.cw_messages[0].Text = "NOUVEAU";
    parts.sd_recorder.RecMode = 2;
    // Set after the copy was taken. The voice titles are not among the dumped parts, so applying
    // the parts has to leave this value alone.
    c.voice_messages[0].Title = "reste";
    // The final message delivers data, port, text and kind together, so the configuration and the
    // link are updated in the same drain.
    tx.send(worker::DumpFinished{parts, std::make_unique<ScriptedPort>(), "fini", LogKind::Warn});
    tx.send(worker::Progress{"après la fin", 0.5f}); // not read: the receiver is dropped
    EXPECT_FALSE(drain_worker(link, w, c));
    EXPECT_EQ(c.cw_messages[0].Text, "NOUVEAU");
    EXPECT_EQ(c.sd_recorder.RecMode, 2);
    EXPECT_EQ(c.voice_messages[0].Title, "reste");
    EXPECT_TRUE(link.serial_port);
    EXPECT_EQ(link.journal.back().kind, LogKind::Warn);
    // Still 1.0 and not 0.5: draining stopped at the final message, and the progress queued behind
    // it was not applied.
    EXPECT_FLOAT_EQ(w.progress, 1.0f);

    // A worker that vanished without its final message.
    auto [tx2, rx2] = plat::unbounded_channel<WorkerMessage>();
    w.worker_rx = std::move(rx2);
    w.busy = true;
    // Closes the channel with nothing in it, as a worker would that ended without reporting. The
    // drain must see the closed channel and end the busy state with an error line, or the UI would
    // wait forever.
    tx2.reset();
    EXPECT_FALSE(drain_worker(link, w, c));
    EXPECT_EQ(link.journal.back().kind, LogKind::Err);
    EXPECT_FALSE(w.worker_rx);

    auto [tx3, rx3] = plat::unbounded_channel<WorkerMessage>();
    w.worker_rx = std::move(rx3);
    w.busy = true;
    tx3.send(worker::Failed{std::make_unique<ScriptedPort>(), "raté"});
    EXPECT_FALSE(drain_worker(link, w, c));
    // A failure sets the bar back to 0, whereas a finished job leaves it at 1.0.
    EXPECT_FLOAT_EQ(w.progress, 0.0f);
    EXPECT_EQ(link.journal.back().message, "raté");
    EXPECT_EQ(link.journal.back().kind, LogKind::Err);
}

} // namespace
} // namespace pentrel
