#pragma once
// The link of the configuration tool: port list, the radio's USB bridge,
// opening and closing, the firmware probe after each connect and the setting
// of the radio's clock. Everything reports through the journal and the fields
// of LinkState; nothing is retried.
#include "config_records/local_clock.hpp"
#include "platform/ports.hpp"
#include "serial_port/client/codec.hpp"
#include "serial_port/journal.hpp"
#include "serial_port/port.hpp"

#include <optional>
#include <string>
#include <vector>

namespace pentrel {

constexpr uint32_t kDefaultLinkBaud = 115200;

// What the link operations read and write of the application record.
struct LinkState {
    PortSlot serial_port;                // none while closed or while a worker holds it
    std::vector<std::string> port_names; // sorted
    std::string selected_port;
    uint32_t link_baud = kDefaultLinkBaud;
    uint8_t radio_address = kDefaultRadioAddress;
    Journal journal;
    std::optional<std::string> firmware_text;
    std::optional<uint64_t> latency_ms;
    std::string last_rtc_sync;
    std::optional<std::string> connection_warning; // banner above the tabs
};

using PortLister = std::function<plat::Result<std::vector<plat::PortInfo>>()>;

// Takes the port out of its slot; lowers DTR then RTS before closing it.
void close_port(PortSlot &slot);
// Both first forget what was learnt over the port before (firmware,
// latency, the clock text, the warning): the next one may reach another radio.
void connect_port(LinkState &link, const PortOpener &open = open_serial_port);
void disconnect_port(LinkState &link);
// When the open port has found its device gone, ends the link as a
// disconnect does, with an ERR line naming the error. True when it did.
bool end_lost_link(LinkState &link);
void refresh_port_list(LinkState &link, const PortLister &list = plat::list_ports);
void detect_cp210x_port(LinkState &link, const PortLister &list = plat::list_ports);
void probe_firmware(LinkState &link);
// Sets the radio's date then time from one reading of `clock`; the line and
// last_rtc_sync give the date, hour and minute sent ("2026/03/05 09:07").
void sync_rtc(LinkState &link, const LocalClock &clock = local_now);
// Reads the radio's date then time into last_rtc_sync; an answer that is not
// the expected one leaves dashes in its part, a failed exchange an error line.
void read_radio_clock(LinkState &link);
// "2025/03/07" and "14:05:00" of the date and time answers (no digit check;
// seconds only when the answer carries a third byte), dashes for a frame of
// another command, sub-command or item, or one too short for its digits.
std::string radio_date_text(std::span<const uint8_t> answer);
std::string radio_time_text(std::span<const uint8_t> answer);

} // namespace pentrel
