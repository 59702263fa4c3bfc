#pragma once
// The four long exchanges, each on a worker thread of its own: full dump,
// full restore, and reading or writing all memory channels. A worker owns
// the port and copies of the parts for its whole run and talks to the UI
// only through WorkerMessage values; its last message hands the port back.
#include "config_records/records.hpp"
#include "platform/channel.hpp"
#include "platform/repaint.hpp"
#include "serial_port/link.hpp"

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace pentrel {

// The twelve exchanged parts (voice titles and metadata never leave the UI).
struct DumpParts {
    std::vector<MemoryChannel> memory_channels;
    std::vector<StackBand> band_stacks;
    std::vector<BandEdge> band_edges;
    std::vector<CwMessage> cw_messages;
    std::vector<RttyMessage> rtty_messages;
    RttyDecoderSettings rtty_decoder;
    std::vector<ScopeBand> scope_bands;
    std::vector<DataPreset> data_presets;
    DspFilterSet dsp_filters;
    AdvancedSettings advanced_settings;
    KeyAssignments key_assignments;
    SdRecorderSettings sd_recorder;
    bool operator==(const DumpParts &) const = default;
};
DumpParts dump_parts(const RadioConfig &c);
void apply_dump_parts(RadioConfig &c, DumpParts parts);

namespace worker {
struct Progress {
    std::string text;
    float fraction = 0; // 0..1
};
struct MemoryRead {
    size_t index = 0; // position in the memory list
    MemoryChannel channel;
};
// A journal line of the run: a record it would not send.
struct Note {
    LogKind kind = LogKind::Err;
    std::string text;
};
struct DumpFinished {
    DumpParts parts;
    PortSlot port;
    std::string text;
    LogKind kind = LogKind::Info; // Warn when some exchanges failed
};
struct Finished {
    PortSlot port;
    std::string text;
    LogKind kind = LogKind::Info;
};
struct Failed {
    PortSlot port;
    std::string text;
};
} // namespace worker

using WorkerMessage = std::variant<worker::Progress, worker::MemoryRead, worker::DumpFinished, worker::Finished,
                                   worker::Failed, worker::Note>;
using WorkerSender = plat::Sender<WorkerMessage>;
using WorkerReceiver = plat::Receiver<WorkerMessage>;

struct DumpJob {
    WorkerSender tx;
    DumpParts parts; // read into in place by a dump, written from by a restore
    PortSlot port;
    uint8_t radio_address = kDefaultRadioAddress;
    plat::RepaintHandle wake; // asked after every message, so the window shows it at once
};

struct MemoryJob {
    WorkerSender tx;
    std::vector<MemoryChannel> channels; // copies: a failed read keeps the record as it was
    PortSlot port;
    uint8_t radio_address = kDefaultRadioAddress;
    plat::RepaintHandle wake; // asked after every message, so the window shows it at once
};

// Thread bodies. Each always ends with one final message carrying the port.
void full_dump(DumpJob job);
void full_restore(DumpJob job);
void read_all_memories(MemoryJob job);
void write_all_memories(MemoryJob job);

// What the UI keeps of a running worker.
struct WorkerState {
    plat::RepaintHandle wake; // given to every worker started
    bool busy = false;
    float progress = 0;
    std::string status_text;
    std::optional<WorkerReceiver> worker_rx;
    uint64_t records_applied = 0; // messages whose records the drain put in place (a dump, a channel read)
};

// Start a worker on a thread, moving the port out of the link; without a
// port only a journal line (or false) comes out, and nothing starts while busy.
void start_full_dump(LinkState &link, WorkerState &w, const RadioConfig &config);
void start_full_restore(LinkState &link, WorkerState &w, const RadioConfig &config);
bool start_read_all_memories(LinkState &link, WorkerState &w, const RadioConfig &config);
bool start_write_all_memories(LinkState &link, WorkerState &w, const RadioConfig &config);

// Starts a worker's thread, detached; tests replace it to make a start fail.
// An empty starter restores std::thread.
using WorkerThreadStarter = std::function<void(std::function<void()>)>;
void set_worker_thread_starter(WorkerThreadStarter starter);

// Applies every waiting message, without blocking. True while still busy.
bool drain_worker(LinkState &link, WorkerState &w, RadioConfig &config);

} // namespace pentrel
