#pragma once
// The application record of the configuration tool. It embeds the engine's
// link record (port, port list, speeds, address, journal, firmware facts),
// its worker state (busy flag, progress, receiver) and the whole radio
// configuration; the named fields below forward to them so every screen
// reads `app.port`, `app.memories`, `app.journal`, `app.busy` directly.
// Only the UI thread touches it; a worker gets copies and the moved-out port.
#include "civ/settings/workers.hpp"
#include "config_records/records.hpp"
#include "platform/dialogs.hpp"
#include "serial_port/link.hpp"
#include "ui/mod/config_tab.hpp"
#include "ui/mod/journal_filter.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pentrel::ui {

// The .set file dialog that is open beside the frame loop, and what its path is for.
struct PendingFileChoice {
    plat::FileDialog dialog;
    bool import = true; // else an export
};

struct ConfigApp {
    ConfigApp() = default;
    ~ConfigApp();
    ConfigApp(const ConfigApp &) = delete; // the forwards below refer into this object
    ConfigApp &operator=(const ConfigApp &) = delete;

    LinkState link;
    WorkerState workers;
    RadioConfig config = default_radio_config();

    // How the link reaches the system; tests put stand-ins here.
    PortLister list_ports = plat::list_ports;
    PortOpener open_port = open_serial_port;

    std::optional<uint64_t> &latency_ms = link.latency_ms;
    std::optional<WorkerReceiver> &worker_rx = workers.worker_rx;
    std::string memory_filter;
    std::string journal_filter;
    JournalFilter journal_view;  // the bus monitor's rows for journal_filter
    JournalRowTops journal_rows; // and where they are drawn
    std::vector<std::string> &ports = link.port_names;
    std::string &port_name = link.selected_port;
    std::string &status_text = workers.status_text;
    std::vector<MemoryChannel> &memories = config.memory_channels;
    std::vector<BandEdge> &band_edges = config.band_edges;
    std::vector<CwMessage> &cw_messages = config.cw_messages;
    std::vector<RttyMessage> &rtty_messages = config.rtty_messages;
    std::vector<VoiceMessage> &voice_messages = config.voice_messages;
    std::vector<ScopeBand> &scope_bands = config.scope_bands;
    std::vector<DataPreset> &data_presets = config.data_presets;
    std::vector<StackBand> &stack_bands = config.band_stacks;
    ConfigMetadata &metadata = config.metadata;
    Journal &journal = link.journal;
    std::optional<std::string> &firmware_version = link.firmware_text;
    std::string &last_rtc_sync = link.last_rtc_sync; // empty: never set or read
    std::optional<std::string> &connection_warning = link.connection_warning;
    AdvancedSettings &advanced_settings = config.advanced_settings;
    DspFilterSet &dsp_filters = config.dsp_filters;
    size_t selected_preset = 0;
    PortSlot &port = link.serial_port;
    RttyDecoderSettings &rtty_decoder = config.rtty_decoder;
    uint32_t &baud_rate = link.link_baud; // used at the next connect
    float &progress = workers.progress;
    bool journal_autoscroll = true;
    size_t journal_drawn = 0; // journal lines at the end of the last frame
    bool show_about = false;
    bool show_protocol_help = false;
    bool &busy = workers.busy;
    KeyAssignments &key_assignments = config.key_assignments;
    SdRecorderSettings &sd_recorder = config.sd_recorder;
    uint8_t message_subtab = 0;
    uint8_t set_mode_group = 0;
    ConfigTab selected_tab = ConfigTab::Memories;
    uint8_t &civ_address = link.radio_address;

    // Name and speed the open port was opened with; the selection and the
    // speed combo may have changed since.
    std::string port_opened_name;
    uint32_t port_opened_baud = kDefaultLinkBaud;
    // The same for the port a running worker holds, put back with it.
    std::string worker_port_name;
    uint32_t worker_port_baud = kDefaultLinkBaud;
    std::optional<PendingFileChoice> file_choice;

    void log(LogKind kind, std::string message) { journal.push_back(log_entry(kind, std::move(message))); }
    // The line of a command sent to the radio: INFO `done` once it was taken,
    // else ERR "`failed` : " and why (a refusal quotes both frames).
    void log_outcome(const plat::Status &st, std::string done, const std::string &failed) {
        if (st)
            log(LogKind::Info, std::move(done));
        else
            log(LogKind::Err, failed + " : " + st.error().text);
    }
};

constexpr const char *kVersion = "10.0.0";

// Builds the record at its factory state, lists the ports and looks for the
// radio's USB bridge (journal: the start-up line, the port count, the search
// and, when found, the bridge). Opens nothing.
std::unique_ptr<ConfigApp> config_app_new(const PortLister &list = plat::list_ports);

} // namespace pentrel::ui
