/*
 * Opens, probes and closes the serial link to the radio, and reads or sets the radio's clock over
 * it. LinkState is shared by nearly all of it: it holds the port, the chosen name and baud rate,
 * what was learnt from the radio, and the journal where outcomes are reported. connect_port drops
 * the earlier link, opens and prepares the new port, stores it and then probes the firmware. The
 * probe and clock functions talk through civ_client and do nothing when no port is held.
 */
#include "serial_port/link.hpp"

#include "serial_port/client/civ_client.hpp"

#include <algorithm>
#include <cstdio>

namespace pentrel {
namespace {

using namespace std::chrono_literals;

constexpr uint16_t kCp210xVendor = 0x10C4;
constexpr uint8_t kCmdSetMode = 0x1A, kSubSetMode = 0x05;
constexpr uint8_t kItemFirmware = 0x92; // 1A 05 00 92: firmware version
constexpr uint8_t kItemDate = 0x94;     // 1A 05 00 94: date
constexpr uint8_t kItemTime = 0x95;     // 1A 05 00 95: time

void info(LinkState &link, std::string text) {
    link.journal.push_back(log_entry(LogKind::Info, std::move(text)));
}
void error(LinkState &link, std::string text) {
    link.journal.push_back(log_entry(LogKind::Err, std::move(text)));
}

// True when `r` answers the set-mode item 00 `item` and carries `data` bytes.
bool answers_item(std::span<const uint8_t> r, uint8_t item, std::size_t data) {
    // Four opening bytes, 1A 05 and the two item bytes put the data at index 8; the last 1 is the
    // closing FD. The firmware item, with two data bytes, thus needs at least 11 bytes.
    return r.size() >= 8 + data + 1 && r[4] == kCmdSetMode && r[5] == kSubSetMode && r[6] == 0x00 && r[7] == item;
}

// Data bytes 01h 42h give "v1.42". A bare FB also counts as a radio that answers and gets a fixed
// text; a refusal gives nothing, so the probe treats it like silence.
std::optional<std::string> firmware_version(const Bytes &r) {
    if (answers_item(r, kItemFirmware, 2)) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "v%01u.%02u", from_bcd(r[8]), from_bcd(r[9]));
        return std::string(buf);
    }
    if (r.size() >= 6 && r[4] == kAck) return std::string("v1.4x (Compatible standard)");
    return std::nullopt;
}

} // namespace

// The port is moved out first, so the slot is already empty while DTR and RTS are lowered.
// Failures there are ignored because the port is let go on return either way.
void close_port(PortSlot &slot) {
    PortSlot port = std::move(slot);
    slot.reset();
    if (!port) return;
    (void)port->set_dtr(false);
    (void)port->set_rts(false);
}

namespace {

// The port closed and what was learnt over it forgotten: the next port may
// reach another radio.
void close_link(LinkState &link) {
    close_port(link.serial_port);
    link.connection_warning.reset();
    link.firmware_text.reset();
    link.latency_ms.reset();
    link.last_rtc_sync.clear();
}

} // namespace

void connect_port(LinkState &link, const PortOpener &open) {
    if (link.selected_port.empty()) {
        error(link, "Aucun port COM sélectionné.");
        return;
    }
    // Done before the open, so a port already held is released before it is opened again, and a
    // failed attempt leaves no readings from the earlier radio. With no port selected, the return
    // above leaves the current link untouched.
    close_link(link);
    auto opened = open(link.selected_port, link.link_baud);
    if (!opened) {
        error(link, "Échec connexion sur " + link.selected_port + " : Impossible d'ouvrir le port " +
                        link.selected_port + " : " + opened.error().text);
        return;
    }
    PortSlot port = std::move(opened.value());
    (void)port->set_dtr(true);
    (void)port->set_rts(false);
    (void)port->clear_input();
    (void)port->clear_output();
    // Stored only once its lines are set and its buffers cleared, and before the probe, which
    // takes the port from the link.
    link.serial_port = std::move(port);
    info(link, "Connexion établie sur " + link.selected_port + " à " + std::to_string(link.link_baud) +
                   " bauds (DTR: ON, RTS: OFF).");
    // A radio that stays silent does not undo the connection: the port stays open and
    // connection_warning is set.
    probe_firmware(link);
}

void disconnect_port(LinkState &link) {
    close_link(link);
    info(link, "Port série déconnecté.");
}

// True once for each loss: the slot is emptied here, so a repeated call gives false.
bool end_lost_link(LinkState &link) {
    if (!link.serial_port || !link.serial_port->lost()) return false;
    // Built before close_link, which empties the slot that the name and the reason are read from.
    const std::string line =
        "Liaison série perdue sur " + link.serial_port->name() + " : " + *link.serial_port->lost() + ". Port fermé.";
    close_link(link);
    error(link, line);
    return true;
}

void refresh_port_list(LinkState &link, const PortLister &list) {
    auto ports = list();
    if (!ports) {
        error(link, "Erreur énumération ports : " + ports.error().text);
        return;
    }
    std::vector<std::string> names;
    for (const auto &p : ports.value())
        names.push_back(p.name);
    std::sort(names.begin(), names.end()); // byte order: COM10 before COM3
    link.port_names = std::move(names);
    // An earlier choice is kept even if the new list lacks it; only an empty selection takes the
    // first name.
    if (!link.port_names.empty() && link.selected_port.empty()) link.selected_port = link.port_names.front();
    info(link, std::to_string(link.port_names.size()) + " port(s) COM disponible(s).");
}

void detect_cp210x_port(LinkState &link, const PortLister &list) {
    info(link, "Recherche du port USB CP210x / IC-7300...");
    auto ports = list();
    // Neither a failed listing nor a search without a match is journalled here, and both leave
    // selected_port as it was.
    if (!ports) return;
    for (const auto &p : ports.value()) {
        if (!p.usb) continue;
        // Either sign is enough. The first match wins in the lister's own order, not the sorted
        // order of refresh_port_list.
        if (p.vid == kCp210xVendor || p.product.value_or("").find("CP210") != std::string::npos) {
            link.selected_port = p.name;
            info(link, "Port CP210x identifié : " + p.name);
            return;
        }
    }
}

void probe_firmware(LinkState &link) {
    CivPort *port = link.serial_port.get();
    if (!port) return;
    const plat::Instant start = port->now();
    const Bytes request = civ_frame(link.radio_address, {kCmdSetMode, kSubSetMode, 0x00, kItemFirmware});
    // The default Awaited::Any lets a bare FB end the wait as well as the version data;
    // firmware_version tells them apart.
    auto answer = civ_transact(port, request, 200ms);
    std::optional<std::string> version = answer ? firmware_version(answer.value()) : std::nullopt;
    if (!version) {
        const std::string baud = std::to_string(link.link_baud);
        link.connection_warning = "Pas de réponse à " + baud +
                                  " bauds. Vérifiez que la radio est allumée et configurée à " + baud + " bauds.";
        return;
    }
    // Covers the whole exchange, including emptying the input and any wait for answers still owed,
    // not just the radio's own delay.
    link.latency_ms =
        static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(port->now() - start).count());
    info(link, "Firmware radio détecté : " + *version);
    link.firmware_text = *version;
    link.connection_warning.reset();
}

void sync_rtc(LinkState &link, const LocalClock &clock) {
    CivPort *port = link.serial_port.get();
    if (!port) return;
    // Read once, so the date and the time sent belong to the same moment even if midnight passes
    // between the two commands.
    const LocalTime t = clock();
    // The year takes two bytes, century first: 2025 goes out as 20h 25h.
    const Bytes date = civ_frame(
        link.radio_address, {kCmdSetMode, kSubSetMode, 0x00, kItemDate, to_bcd(static_cast<uint64_t>(t.year / 100)),
                             to_bcd(static_cast<uint64_t>(t.year % 100)), to_bcd(static_cast<uint64_t>(t.month)),
                             to_bcd(static_cast<uint64_t>(t.day))});
    if (auto st = civ_command(port, date, 150ms); !st) {
        error(link, "Erreur synchro RTC : " + st.error().text);
        return;
    }
    port->pause(30ms);
    // The radio's clock holds hour and minute only and refuses a third byte.
    const Bytes time =
        civ_frame(link.radio_address, {kCmdSetMode, kSubSetMode, 0x00, kItemTime, to_bcd(static_cast<uint64_t>(t.hour)),
                                       to_bcd(static_cast<uint64_t>(t.minute))});
    // The date has already been acknowledged, so a failure here can leave the radio with the new
    // date and its old time. last_rtc_sync then keeps its earlier text.
    if (auto st = civ_command(port, time, 150ms); !st) {
        error(link, "Erreur synchro RTC : " + st.error().text);
        return;
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d", t.year, t.month, t.day, t.hour, t.minute);
    info(link, std::string("Horloge RTC synchronisée : ") + buf);
    link.last_rtc_sync = buf;
}

std::string radio_date_text(std::span<const uint8_t> r) {
    // A valid answer with data 20h 25h 03h 07h reads "2025/03/07"; a refusal or a short frame
    // gives the dashes.
    if (!answers_item(r, kItemDate, 4)) return "----/--/--";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04u/%02u/%02u", from_bcd(r[8]) * 100 + from_bcd(r[9]), from_bcd(r[10]),
                  from_bcd(r[11]));
    return buf;
}

std::string radio_time_text(std::span<const uint8_t> r) {
    if (!answers_item(r, kItemTime, 2)) return "--:--:--";
    // Eleven bytes means hour and minute alone, and r[10] is then the closing FD; only a longer
    // frame has seconds there.
    const unsigned seconds = r.size() == 11 ? 0 : from_bcd(r[10]);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02u:%02u:%02u", from_bcd(r[8]), from_bcd(r[9]), seconds);
    return buf;
}

void read_radio_clock(LinkState &link) {
    CivPort *port = link.serial_port.get();
    if (!port) return;
    // Awaited::Data keeps a bare FB from being taken as the reading.
    auto date = civ_transact(port, civ_frame(link.radio_address, {kCmdSetMode, kSubSetMode, 0x00, kItemDate}), 150ms,
                             Awaited::Data);
    if (!date) {
        error(link, "Lecture RTC échouée : " + date.error().text);
        return;
    }
    // A refusal arrives as an answer, not an error, so it gets past the test above and shows as
    // dashes.
    const std::string date_text = radio_date_text(date.value());
    port->pause(30ms);
    auto time = civ_transact(port, civ_frame(link.radio_address, {kCmdSetMode, kSubSetMode, 0x00, kItemTime}), 150ms,
                             Awaited::Data);
    if (!time) {
        error(link, "Lecture RTC échouée : " + time.error().text);
        return;
    }
    // Set only once both requests were answered, so a failure halfway leaves the previous text
    // whole.
    link.last_rtc_sync = date_text + " " + radio_time_text(time.value());
    info(link, "Heure radio : " + link.last_rtc_sync);
}

} // namespace pentrel
