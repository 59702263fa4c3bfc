/*
 * Runs each long radio exchange on its own detached thread and brings the results back to the
 * window's side. A start function copies the records out of the configuration, launch() moves the
 * serial port and a channel sender into the job, and the body works through its channels or
 * blocks, posting messages as it goes. drain_worker() applies those messages, so the worker itself
 * touches neither the link, the worker state nor the configuration. The final message carries the
 * port away, so a body must be done with the port before it posts that message.
 */
#include "civ/settings/workers.hpp"

#include "civ/dsp_filters/presets_and_filters.hpp"
#include "civ/settings/band_registers.hpp"
#include "civ/settings/keyer_and_keys.hpp"
#include "civ/settings/memory_channels.hpp"
#include "civ/settings/set_mode.hpp"

#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <thread>

namespace pentrel {
namespace {

using namespace std::chrono_literals;
using worker::DumpFinished;
using worker::Failed;
using worker::Finished;
using worker::MemoryRead;
using worker::Note;
using worker::Progress;

// Every message wakes the window, which would otherwise wait for input.
template <class Job> void post(Job &job, WorkerMessage m) {
    // Queued before the wake: woken first, the window could drain an empty queue and go back to
    // waiting with the message still to come.
    job.tx.send(std::move(m));
    job.wake.request();
}

// Has to stay at or below 0.45, the fraction the first block announces, or the bar would step
// backwards when the channels are done.
constexpr float kMemoryShare = 0.40f; // of the dump and restore progress

// Rounds to a whole number without a sign or unit: 49.505 gives "50". Sixteen bytes are ample for
// 0 to 100.
std::string percent_text(float pct) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%.0f", static_cast<double>(pct));
    return buf;
}

// Progress after the k-th of n channels, when the channels make up `share`
// of the run: "<head><channel>/<total> (<percent of the channels>%)".
Progress channel_step(const char *head, uint16_t channel, const std::string &total, size_t k, size_t n,
                      float share = 1.0f) {
    // The share is divided out again for the text, so the bar and the text can differ. With k =
    // 50, n = 101 and share = 0.40, the fraction is about 0.198 while the text says 50%. Callers
    // pass k + 1 from inside their loops, so n is at least 1 here and the last channel gives
    // exactly the full share.
    const float fraction = static_cast<float>(k) / static_cast<float>(n) * share;
    return Progress{std::string(head) + std::to_string(channel) + "/" + total + " (" +
                        percent_text(fraction / share * 100.0f) + "%)",
                    fraction};
}

// The memory block of a dump or a restore: 40 % of the run, out of the 101 channels.
Progress memory_step(uint16_t channel, size_t k, size_t n) {
    // The total in the text is fixed at 101, while the fraction follows n, the number of records
    // really in the list.
    return channel_step("1/12 Canaux Mémoires : ", channel, "101", k, n, kMemoryShare);
}

// Runs `body` and, should it throw, still hands the port back.
template <class Job> void guarded(Job &job, const char *what, const std::function<void(Job &)> &body) {
    // An exception leaving a thread's function would end the whole program, so both handlers turn
    // it into a final message. The body works on the job by reference, which is why the port can
    // still be taken from it here.
    try {
        body(job);
    } catch (const std::exception &e) {
        post(job, Failed{std::move(job.port), std::string(what) + " interrompu : erreur interne (" + e.what() + ")."});
    } catch (...) {
        post(job, Failed{std::move(job.port), std::string(what) + " interrompu : erreur interne."});
    }
}

// The blocks after the memory channels: each announces itself, runs its
// exchange and pauses 30 ms before the next. What a block could not put
// back on the radio is an error line at once.
struct BlockRun {
    // Held by reference: the job's port and sender stay where guarded() can reach them if an
    // exchange throws.
    DumpJob &job;
    Tally t;
    void block(const char *text, float fraction, const std::function<Tally()> &exchange) {
        // Posted before the exchange, so the fraction marks where a block begins, not how much of
        // it is done.
        post(job, Progress{text, fraction});
        Tally b = exchange();
        // Settled while the block's tally is still separate, before its put-back lines are drawn
        // from it and before it is added to the total.
        b.settle(job.port.get());
        for (LogEntry &e : put_back_lines(b))
            post(job, Note{e.kind, std::move(e.message)});
        t += b;
        job.port->pause(30ms);
    }
};

// The end line's mention of what was changed for the run and is left so.
std::string left_changed_text(const Tally &t) {
    // Begins with its own separator and has no full stop, so it can be put straight before the
    // closing "." of an end line, and adds nothing when the list is empty.
    if (t.left_changed.empty()) return "";
    return " ; " + std::to_string(t.left_changed.size()) +
           " réglage(s) changé(s) pour l'échange et non remis sur la radio (voir ci-dessus)";
}

// Commands whose answer came after their time-out are done, once the last
// ones owed have come or are no longer awaited; the journal says so.
template <class Job> void settle_late_answers(Job &job, Tally &t, const char *run) {
    // Waiting comes first, since settling can only count answers that have already arrived.
    // Callers run this before they judge the result: a write that moves from failed to done can
    // change which end line is chosen.
    await_owed_answers(job.port.get());
    t.settle(job.port.get());
    if (t.late == 0) return;
    post(job, Note{LogKind::Warn, std::string(run) + " : la radio a répondu en retard (après le délai d'attente) à " +
                                      std::to_string(t.late) +
                                      " écriture(s) ; elle les a prises, elles comptent comme faites."});
}

// Reads into job.parts, block by block, then sends those parts back whole. The lists arrive filled
// from the configuration, and each record's Channel says what to read, so an empty channel list
// simply skips the first loop.
void run_dump(DumpJob &job) {
    CivPort *port = job.port.get();
    const uint8_t addr = job.radio_address;
    DumpParts &p = job.parts;
    BlockRun run{job, {}};
    // An alias of the run's own tally, so channels read in the loop and blocks run through block()
    // end up in the same counts.
    Tally &t = run.t;

    const size_t n = p.memory_channels.size();
    for (size_t k = 0; k < n; ++k) {
        MemoryChannel record = p.memory_channels[k];
        // A failed read is counted and the loop goes on; the record is stored and posted either
        // way, which keeps the progress and the list positions in step.
        t.add(bool(read_memory_channel(port, addr, record)));
        p.memory_channels[k] = record;
        // Sent as a copy, so the window can show the channel at once while job.parts keeps its own
        // for the final message.
        post(job, MemoryRead{k, record});
        post(job, memory_step(record.Channel, k + 1, n));
        port->pause(30ms);
    }
    // The lambdas capture locals by reference, which holds because block() calls them before it
    // returns.
    run.block("2/12 Lecture 39 Piles de Bandes (1A 01)...", 0.45f,
              [&] { return read_band_stack(port, addr, p.band_stacks); });
    run.block("3/12 Lecture 30 Band Edges (1E 03)...", 0.55f, [&] {
        return each_paused(port, p.band_edges, 25ms, [&](BandEdge &e) { return read_band_edge(port, addr, e); });
    });
    run.block("4/12 Lecture Mémoires CW (M1..M8)...", 0.62f,
              [&] { return read_cw_memories(port, addr, p.cw_messages); });
    run.block("5/12 Lecture Mémoires RTTY (RT1..RT8)...", 0.68f,
              [&] { return read_rtty_memories(port, addr, p.rtty_messages); });
    run.block("6/12 Lecture Décodeur RTTY (1A 05 011x)...", 0.73f,
              [&] { return read_rtty_decoder(port, addr, p.rtty_decoder); });
    run.block("7/12 Lecture Bandscope (27 1E)...", 0.80f, [&] { return read_scope_edges(port, addr, p.scope_bands); });
    run.block("8/12 Lecture Presets FT8 (1A 07)...", 0.88f, [&] { return read_presets(port, addr, p.data_presets); });
    run.block("9/12 Lecture Filtres DSP (1A 03)...", 0.92f,
              [&] { return read_dsp_filters(port, addr, p.dsp_filters); });
    run.block("10/12 Lecture Set Mode Avancé (1A 05)...", 0.95f,
              [&] { return read_setmode_all(port, addr, p.advanced_settings, nullptr); });
    run.block("11/12 Lecture Touches Physiques...", 0.98f,
              [&] { return read_key_settings(port, addr, p.key_assignments); });
    post(job, Progress{"12/12 Lecture Enregistreur SD...", 0.99f}); // kept in the file only: nothing to read

    // Judged on the tally alone, since the port is moved out in the message. When no exchange at
    // all succeeded the parts are not sent, so the configuration is not replaced by them.
    if (t.attempted > 0 && t.succeeded == 0) {
        post(job, Failed{std::move(job.port), "Dump Intégral échoué : aucun des " + std::to_string(t.attempted) +
                                                  " échanges n'a abouti (radio éteinte ou injoignable ?)" +
                                                  left_changed_text(t) + "."});
    } else if (t.failed() > 0) {
        // A partial dump still delivers its parts; the counts in the text and the Warn kind tell
        // that some exchanges failed. With 3 failures in 400 attempts the text says "3 échange(s)
        // en échec sur 400".
        post(job,
             DumpFinished{std::move(job.parts), std::move(job.port),
                          "Dump Intégral achevé avec " + std::to_string(t.failed()) + " échange(s) en échec sur " +
                              std::to_string(t.attempted) + " (12/12 blocs parcourus)" + left_changed_text(t) + ".",
                          LogKind::Warn});
    } else {
        post(job, DumpFinished{std::move(job.parts), std::move(job.port),
                               "Dump Intégral achevé avec succès (12/12 blocs synchronisés).", LogKind::Info});
    }
}

// Writes a memory channel and counts it; one whose frequencies keep it from
// the radio is named in the journal, not sent, and counted failed.
template <class Job> void write_channel(Job &job, Tally &t, const MemoryChannel &m) {
    // Checked before any frame is built, so a refused channel costs no exchange and the loop
    // carries on with the next one.
    if (auto st = check_memory_frequencies(m); !st) {
        post(job,
             Note{LogKind::Err, "[CI-V 1A 00] Canal " + two_digits(m.Channel) + " non écrit : " + st.error().text});
        t.add(false);
        return;
    }
    // This overload also takes the port, unlike the one for refused channels: a command really
    // went out, and its answer may still come late.
    t.add(job.port.get(), bool(write_memory_channel(job.port.get(), job.radio_address, m)));
}

// A keyer text that goes out otherwise than written is named, with its slot.
void name_changed_text(DumpJob &job, const std::string &memory, const std::string &text) {
    if (auto how = keyer_text_changes(text))
        post(job, Note{LogKind::Warn,
                       "[CI-V 1A 05] Mémoire " + memory + " envoyée modifiée pour l'IC-7300 : " + *how + "."});
}

// Writes the parts in the same block order and with the same progress fractions as the dump. The
// parts are only read, so the end messages carry the port and a text but no records.
void run_restore(DumpJob &job) {
    CivPort *port = job.port.get();
    const uint8_t addr = job.radio_address;
    const DumpParts &p = job.parts;
    BlockRun run{job, {}};
    Tally &t = run.t;
    // Makes the callback through which a writer reports a record it does not send. It keeps the
    // head as a bare pointer, so pass string literals, and it refers to the job, so it must not
    // outlive this run.
    auto refused = [&](const char *head) {
        return [&job, head](std::string text) { post(job, Note{LogKind::Err, std::string(head) + text}); };
    };

    const size_t n = p.memory_channels.size();
    for (size_t k = 0; k < n; ++k) {
        const MemoryChannel &m = p.memory_channels[k];
        write_channel(job, t, m);
        post(job, memory_step(m.Channel, k + 1, n));
        port->pause(30ms);
    }
    // The channels were written outside block(), so they get here the settling that block() gives
    // to the other parts.
    t.settle(port);
    run.block("2/12 Écriture 39 Piles de Bandes...", 0.45f,
              [&] { return write_band_stack(port, addr, p.band_stacks, refused("[CI-V 1A 01] Non écrit : ")); });
    run.block("3/12 Écriture 30 Band Edges...", 0.55f, [&] {
        return each_paused(port, p.band_edges, 30ms, [&](const BandEdge &e) {
            // Returning the failed check in place of a write's status lets each_paused() see the
            // slot as failed although nothing was sent.
            if (auto st = check_band_edge(e); !st) {
                post(job,
                     Note{LogKind::Err, "[CI-V 1E 03] Slot " + two_digits(e.Slot) + " non écrit : " + st.error().text});
                return st;
            }
            return write_band_edge(port, addr, e);
        });
    });
    // The warnings go out before the first slot is sent. They change nothing themselves: the
    // stored text stays as it was written.
    run.block("4/12 Écriture Mémoires CW...", 0.62f, [&] {
        for (const CwMessage &m : p.cw_messages)
            name_changed_text(job, "CW M" + std::to_string(m.Slot), m.Text);
        return write_cw_memories(port, addr, p.cw_messages);
    });
    run.block("5/12 Écriture Mémoires RTTY...", 0.68f, [&] {
        for (const RttyMessage &m : p.rtty_messages)
            name_changed_text(job, "RTTY RT" + std::to_string(m.Slot), m.Text);
        return write_rtty_memories(port, addr, p.rtty_messages);
    });
    run.block("6/12 Écriture Décodeur RTTY...", 0.73f, [&] { return write_rtty_decoder(port, addr, p.rtty_decoder); });
    run.block("7/12 Écriture Bandscope...", 0.80f,
              [&] { return write_scope_edges(port, addr, p.scope_bands, refused("[CI-V 27 1E] Non écrit : ")); });
    run.block("8/12 Écriture Presets FT8...", 0.88f, [&] { return write_presets(port, addr, p.data_presets); });
    run.block("9/12 Écriture Filtres DSP...", 0.92f, [&] { return write_dsp_filters(port, addr, p.dsp_filters); });
    run.block("10/12 Écriture Set Mode...", 0.95f,
              [&] { return write_setmode_all(port, addr, p.advanced_settings, nullptr); });
    run.block("11/12 Écriture Touches...", 0.98f, [&] { return write_key_settings(port, addr, p.key_assignments); });
    // Only moves the bar; nothing is exchanged or counted, so the recorder has no part in the
    // result below.
    post(job, Progress{"12/12 Écriture Enregistreur SD...", 0.99f});
    // Has to come before the tests that follow, which read the counts it may still correct.
    settle_late_answers(job, t, "Restore Intégral");

    if (t.attempted > 0 && t.succeeded == 0) {
        post(job, Failed{std::move(job.port), "Restore Intégral échoué : aucune des " + std::to_string(t.attempted) +
                                                  " écritures n'a abouti (radio éteinte ou injoignable ?)" +
                                                  left_changed_text(t) + "."});
    } else if (t.failed() > 0) {
        post(job, Finished{std::move(job.port),
                           "Restore Intégral achevé avec " + std::to_string(t.failed()) + " écriture(s) en échec sur " +
                               std::to_string(t.attempted) + left_changed_text(t) + ".",
                           LogKind::Warn});
    } else {
        post(job, Finished{std::move(job.port), "Restore Intégral achevé avec succès vers l'IC-7300.", LogKind::Info});
    }
}

// Reads the channels one after the other, each posted as soon as it is tried. Position k in the
// job's list is the position the window writes back to, so the list must keep the configuration's
// order.
void run_read_memories(MemoryJob &job) {
    const size_t n = job.channels.size();
    size_t ok = 0;
    for (size_t k = 0; k < n; ++k) {
        MemoryChannel record = job.channels[k];
        if (read_memory_channel(job.port.get(), job.radio_address, record)) ++ok;
        job.channels[k] = record;
        post(job, MemoryRead{k, record});
        post(job, channel_step("Lecture canal ", record.Channel, std::to_string(n), k + 1, n));
        job.port->pause(30ms);
    }
    const std::string counts = std::to_string(ok) + "/" + std::to_string(n);
    // The test on n keeps an empty list from counting as a failure: it ends as "0/0" with kind
    // Info. With 99 channels read out of 101 the line says "99/101" and is a warning.
    if (n > 0 && ok == 0)
        post(job, Failed{std::move(job.port), "Lecture échouée : aucun canal lu (" + counts + ")."});
    else
        post(job, Finished{std::move(job.port), "Lecture terminée : " + counts + " canaux mis à jour.",
                           ok == n ? LogKind::Info : LogKind::Warn});
}

// Sends every channel in turn, refused ones being counted as failed by write_channel(), and judges
// the run only after late answers are in.
void run_write_memories(MemoryJob &job) {
    const size_t n = job.channels.size();
    Tally t;
    for (size_t k = 0; k < n; ++k) {
        write_channel(job, t, job.channels[k]);
        post(job, channel_step("Écriture canal ", job.channels[k].Channel, std::to_string(n), k + 1, n));
        job.port->pause(30ms);
    }
    settle_late_answers(job, t, "Écriture des canaux");
    const size_t accepted = t.succeeded;
    // Tested before the zero case, so that an empty list, where both are 0, ends as finished and
    // not as failed.
    if (accepted == n) {
        post(job, Finished{std::move(job.port), "Écriture terminée : " + std::to_string(n) + " canaux transmis."});
    } else if (accepted == 0) {
        post(job, Failed{std::move(job.port), "Écriture échouée : aucun des " + std::to_string(n) +
                                                  " canaux n'a été accepté par la radio."});
    } else {
        post(job, Finished{std::move(job.port),
                           "Écriture terminée : " + std::to_string(accepted) + "/" + std::to_string(n) +
                               " canaux acceptés par la radio.",
                           LogKind::Warn});
    }
}

// For the window's side only; a worker has no link and posts a Note instead, which drain_worker()
// passes on to here.
void journal(LinkState &link, LogKind kind, std::string text) {
    link.journal.push_back(log_entry(kind, std::move(text)));
}

// Returned by reference so that set_worker_thread_starter() can replace it. It starts empty, which
// makes launch() use std::thread.
WorkerThreadStarter &thread_starter() {
    static WorkerThreadStarter starter;
    return starter;
}

// Moves the port and a fresh channel into a new thread running `body`.
template <class Job> bool launch(LinkState &link, WorkerState &w, Job job, void (*body)(Job)) {
    // The sender lives in the job and goes away with it, which is how drain_worker() can notice a
    // worker that ended without a final message.
    auto [tx, rx] = plat::unbounded_channel<WorkerMessage>();
    job.tx = std::move(tx);
    job.wake = w.wake;
    // From here the link has no port until a final message, or the handler below, gives it back.
    job.port = std::move(link.serial_port);
    job.radio_address = link.radio_address;
    // std::function needs a closure it can copy, which a shared pointer gives whatever the job
    // holds. It also leaves this function a way to reach the port if the thread does not start.
    auto shared = std::make_shared<Job>(std::move(job));
    try {
        // The job is moved out only when the new thread runs this, so after a failed start it is
        // still complete in *shared.
        std::function<void()> run = [body, shared] { body(std::move(*shared)); };
        if (auto &starter = thread_starter())
            starter(std::move(run));
        else
            std::thread(std::move(run)).detach();
    } catch (const std::exception &e) {
        link.serial_port = std::move(shared->port);
        journal(link, LogKind::Err, std::string("Impossible de démarrer le traitement : ") + e.what());
        return false;
    }
    // Set only after a successful start, so a failure leaves no receiver and no busy flag behind.
    // Messages sent before this point wait in the channel.
    w.worker_rx = std::move(rx);
    w.busy = true;
    return true;
}

// The start of a full dump or restore: refused without a port, nothing while
// busy, else the journal banner and the worker on the configuration's copies.
void start_full(LinkState &link, WorkerState &w, const RadioConfig &config, const char *no_port, const char *status,
                const char *banner, void (*body)(DumpJob)) {
    if (!link.serial_port) {
        journal(link, LogKind::Err, no_port);
        return;
    }
    if (w.busy) return;
    w.progress = 0.0f;
    w.status_text = status;
    // Parentheses matter: they give fifty '=' signs, whereas braces would make a two-character
    // string of the character with code 50 and '='.
    const std::string rule(50, '=');
    journal(link, LogKind::Info, rule);
    journal(link, LogKind::Info, banner);
    journal(link, LogKind::Info, rule);
    DumpJob job;
    // Copies, so the window may go on using the configuration during the run. For a dump they are
    // also the starting values that the reads are laid over.
    job.parts = dump_parts(config);
    // The result can be dropped: on failure launch() has already written the journal line and put
    // the port back.
    launch(link, w, std::move(job), body);
}

// The memory tab's read-all or write-all on copies of the channels.
bool start_memories(LinkState &link, WorkerState &w, const RadioConfig &config, void (*body)(MemoryJob)) {
    if (!link.serial_port || w.busy) return false;
    w.progress = 0.0f;
    MemoryJob job;
    job.channels = config.memory_channels;
    return launch(link, w, std::move(job), body);
}

} // namespace

void set_worker_thread_starter(WorkerThreadStarter starter) {
    thread_starter() = std::move(starter);
}

DumpParts dump_parts(const RadioConfig &c) {
    // Filled by position, in the order DumpParts declares its members. A part missing from the end
    // would be default-initialised without an error, and apply_dump_parts() would then put that
    // over the configured one.
    return DumpParts{c.memory_channels, c.band_stacks,       c.band_edges,      c.cw_messages,
                     c.rtty_messages,   c.rtty_decoder,      c.scope_bands,     c.data_presets,
                     c.dsp_filters,     c.advanced_settings, c.key_assignments, c.sd_recorder};
}

void apply_dump_parts(RadioConfig &c, DumpParts p) {
    // Each part replaces the configured one whole. A new part needs a line here as well as in
    // dump_parts(), or what was read for it is dropped.
    c.memory_channels = std::move(p.memory_channels);
    c.band_stacks = std::move(p.band_stacks);
    c.band_edges = std::move(p.band_edges);
    c.cw_messages = std::move(p.cw_messages);
    c.rtty_messages = std::move(p.rtty_messages);
    c.rtty_decoder = p.rtty_decoder;
    c.scope_bands = std::move(p.scope_bands);
    c.data_presets = std::move(p.data_presets);
    c.dsp_filters = p.dsp_filters;
    c.advanced_settings = p.advanced_settings;
    c.key_assignments = p.key_assignments;
    c.sd_recorder = p.sd_recorder;
}

void full_dump(DumpJob job) {
    // The job type is named because it cannot be deduced from a plain function where guarded()
    // expects a std::function.
    guarded<DumpJob>(job, "Dump Intégral", run_dump);
}
void full_restore(DumpJob job) {
    guarded<DumpJob>(job, "Restore Intégral", run_restore);
}
void read_all_memories(MemoryJob job) {
    guarded<MemoryJob>(job, "Lecture des canaux", run_read_memories);
}
void write_all_memories(MemoryJob job) {
    guarded<MemoryJob>(job, "Écriture des canaux", run_write_memories);
}

void start_full_dump(LinkState &link, WorkerState &w, const RadioConfig &config) {
    start_full(link, w, config, "Connexion série requise pour le Dump Intégral.", "Démarrage du Dump Intégral...",
               "DÉMARRAGE DU DUMP INTÉGRAL DE L'IC-7300 (12 BLOCS)...", full_dump);
}

void start_full_restore(LinkState &link, WorkerState &w, const RadioConfig &config) {
    start_full(link, w, config, "Connexion série requise pour le Restore Intégral.", "Initialisation du Restore...",
               "DÉMARRAGE DU RESTORE INTÉGRAL (12 BLOCS)...", full_restore);
}

bool start_read_all_memories(LinkState &link, WorkerState &w, const RadioConfig &config) {
    return start_memories(link, w, config, read_all_memories);
}

bool start_write_all_memories(LinkState &link, WorkerState &w, const RadioConfig &config) {
    return start_memories(link, w, config, write_all_memories);
}

bool drain_worker(LinkState &link, WorkerState &w, RadioConfig &config) {
    // The one way out of the busy state: the port goes back, the state is cleared and the end line
    // is journaled. Dropping the receiver also stops the loop below, which tests it on each turn.
    auto finish = [&](PortSlot port, float progress, LogKind kind, std::string text) {
        link.serial_port = std::move(port);
        w.busy = false;
        w.progress = progress;
        w.status_text.clear();
        journal(link, kind, std::move(text));
        w.worker_rx.reset();
    };
    while (w.worker_rx) {
        WorkerMessage m;
        const plat::RecvStatus st = w.worker_rx->try_recv(m);
        // Nothing is waiting but the worker is still running, so the state stays busy until a
        // later call.
        if (st == plat::RecvStatus::Empty) break;
        if (st == plat::RecvStatus::Disconnected) {
            // A worker that ended without its final message: the port is lost with it.
            finish(nullptr, 0.0f, LogKind::Err, "Le traitement s'est arrêté sans rendre le port série.");
            break;
        }
        if (auto *p = std::get_if<Progress>(&m)) {
            w.progress = p->fraction;
            w.status_text = std::move(p->text);
        } else if (auto *r = std::get_if<MemoryRead>(&m)) {
            // The list may have become shorter since the job copied it; a record whose position no
            // longer exists is dropped and not counted.
            if (r->index < config.memory_channels.size()) {
                config.memory_channels[r->index] = std::move(r->channel);
                ++w.records_applied;
            }
        } else if (auto *d = std::get_if<DumpFinished>(&m)) {
            // The records and port still belong to the message, which lives until the end of this
            // turn, so they can be moved out one after the other.
            apply_dump_parts(config, std::move(d->parts));
            ++w.records_applied;
            finish(std::move(d->port), 1.0f, d->kind, std::move(d->text));
        } else if (auto *f = std::get_if<Finished>(&m)) {
            finish(std::move(f->port), 1.0f, f->kind, std::move(f->text));
        } else if (auto *e = std::get_if<Failed>(&m)) {
            // Progress falls back to 0 here, unlike the finished cases, which leave it at 1 even
            // when their kind is Warn.
            finish(std::move(e->port), 0.0f, LogKind::Err, std::move(e->text));
        } else if (auto *note = std::get_if<Note>(&m)) {
            journal(link, note->kind, std::move(note->text));
        }
    }
    return w.busy;
}

} // namespace pentrel
