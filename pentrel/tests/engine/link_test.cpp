/*
 * Follows a serial link through its life: listing and detecting ports, opening, probing the
 * firmware, setting and reading the radio's clock, losing the device and closing. The link state
 * owns the open port and holds what was learnt over it, such as firmware text, latency, last clock
 * reading and warning, next to a journal of messages. Tests put a scripted or recording port in
 * the link, or pass a fake lister or opener, run one operation, then compare that state, the
 * journal and the port's record. Many start from stale values, so that both a missing reset and an
 * unwanted overwrite show.
 */
#include "../support/port_lists.hpp"
#include "serial_port/link.hpp"
#include "serial_port/scripted_port.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace pentrel {
namespace {

using namespace std::chrono_literals;

// Reads item 00 92 with no data. The answer has the two address bytes swapped and carries the
// version as two BCD bytes, so 01 40 reads as v1.40.
const Bytes kProbe{0xFE, 0xFE, 0x94, 0xE0, 0x1A, 0x05, 0x00, 0x92, 0xFD};
const Bytes kVersion140{0xFE, 0xFE, 0xE0, 0x94, 0x1A, 0x05, 0x00, 0x92, 0x01, 0x40, 0xFD};
const Bytes kAckFrame{0xFE, 0xFE, 0xE0, 0x94, 0xFB, 0xFD};
const Bytes kNakFrame{0xFE, 0xFE, 0xE0, 0x94, 0xFA, 0xFD};

using test::failing_lister;
using test::lister;
using test::plain;
using test::usb;

// Joins badge and message so that one comparison covers severity and wording; the timestamps are
// left out because they change from run to run.
std::vector<std::string> messages(const Journal &j) {
    std::vector<std::string> out;
    for (const auto &e : j)
        out.push_back(std::string(log_kind_badge(e.kind)) + " " + e.message);
    return out;
}

// A port that reports its modem lines and its end to a list that outlives it.
class WatchedPort final : public CivPort {
public:
    explicit WatchedPort(std::vector<std::string> &log) : log_(log) {}
    // The link owns the port, so this entry shows the moment it lets go of it, in order with the
    // modem line changes.
    ~WatchedPort() override { log_.push_back("closed"); }
    plat::Result<size_t> read(uint8_t *, size_t) override { return plat::Error{"t", true}; }
    plat::Result<size_t> read_waiting(uint8_t *, size_t) override { return size_t{0}; }
    plat::Status write_all(std::span<const uint8_t>) override { return {}; }
    plat::Status flush() override { return {}; }
    plat::Status clear_input() override { return {}; }
    plat::Status clear_output() override { return {}; }
    plat::Status set_dtr(bool on) override {
        log_.push_back(on ? "dtr=1" : "dtr=0");
        return plat::make_error("pas de lignes de modem"); // ignored like a pty's
    }
    plat::Status set_rts(bool on) override {
        log_.push_back(on ? "rts=1" : "rts=0");
        return {};
    }
    std::string name() const override { return "watched"; }

private:
    // Held by reference because the last entry is written while the port is being destroyed, when
    // the port's own members could no longer be read by the test.
    std::vector<std::string> &log_;
};

// Puts a scripted port in the link as connect_port would, keeping a handle on it.
ScriptedPort *attach(LinkState &link) {
    auto port = std::make_unique<ScriptedPort>("/dev/ttyUSB0");
    // Taken before the move, which empties the unique pointer. It is valid only while the link
    // keeps this port.
    ScriptedPort *raw = port.get();
    link.serial_port = std::move(port);
    return raw;
}

// Listing replaces the names, picks the first one only if nothing is selected, and reports the
// count.
TEST(PortList, SortedByBytesAndFirstSelectedWhenNoneIs) {
    LinkState link;
    refresh_port_list(link, lister({plain("COM3"), plain("COM10"), plain("COM4")}));
    // Plain byte order puts COM10 before COM3, since the character 1 sorts before 3.
    EXPECT_EQ(link.port_names, (std::vector<std::string>{"COM10", "COM3", "COM4"}));
    EXPECT_EQ(link.selected_port, "COM10");
    EXPECT_EQ(messages(link.journal), (std::vector<std::string>{"INFO 3 port(s) COM disponible(s)."}));

    link.selected_port = "COM4";
    // COM4 is not in this new list, yet it stays selected.
    refresh_port_list(link, lister({plain("/dev/ttyUSB1"), plain("/dev/ttyACM0")}));
    EXPECT_EQ(link.port_names, (std::vector<std::string>{"/dev/ttyACM0", "/dev/ttyUSB1"}));
    EXPECT_EQ(link.selected_port, "COM4"); // a chosen port stays chosen

    // A failed listing keeps the previous names and adds an error line.
    refresh_port_list(link, failing_lister());
    EXPECT_EQ(link.port_names, (std::vector<std::string>{"/dev/ttyACM0", "/dev/ttyUSB1"}));
    EXPECT_EQ(messages(link.journal).back(), "ERR Erreur énumération ports : pas de bus");

    LinkState empty;
    refresh_port_list(empty, lister({}));
    EXPECT_TRUE(empty.selected_port.empty());
    EXPECT_EQ(messages(empty.journal).back(), "INFO 0 port(s) COM disponible(s).");
}

// A port matches by the vendor id 10C4 or by the chip name in capitals in its product text. The
// ports are taken in the lister's order, not sorted as in the list shown to the user, so COM8 wins
// over COM2.
TEST(PortList, DetectsTheRadioBridgeInListOrder) {
    struct Case {
        const char *what;
        std::vector<plat::PortInfo> ports;
        std::string selected; // after detection, starting from "COM1"
    };
    const Case cases[] = {
        {"vendor id without a product text", {plain("COM1"), usb("COM7", 0x10C4, std::nullopt)}, "COM7"},
        {"chip name in small letters, other vendor", {usb("COM5", 0x0403, "cp2102 bridge")}, "COM1"},
        {"chip name in the product text", {usb("COM9", 0x1234, "CP2102N USB to UART")}, "COM9"},
        {"first match in the library's order", {usb("COM8", 0x10C4, "A"), usb("COM2", 0x10C4, "B")}, "COM8"},
        {"a port that is not USB never matches", {plain("COM6")}, "COM1"},
    };
    for (const Case &c : cases) {
        LinkState link;
        // COM1 also marks the cases without a match, in which the selection must not move.
        link.selected_port = "COM1";
        detect_cp210x_port(link, lister(c.ports));
        EXPECT_EQ(link.selected_port, c.selected) << c.what;
        auto m = messages(link.journal);
        // Guards the front and back calls below, which are undefined on an empty vector.
        ASSERT_FALSE(m.empty());
        EXPECT_EQ(m.front(), "INFO Recherche du port USB CP210x / IC-7300...");
        // A search that finds nothing adds no line of its own; the opening line stands alone.
        if (c.selected != "COM1")
            EXPECT_EQ(m.back(), "INFO Port CP210x identifié : " + c.selected) << c.what;
        else
            EXPECT_EQ(m.size(), 1u) << c.what;
    }
    LinkState link;
    // Here a listing failure is silent too, unlike in the port list refresh, which reports it.
    detect_cp210x_port(link, failing_lister());
    EXPECT_EQ(messages(link.journal), (std::vector<std::string>{"INFO Recherche du port USB CP210x / IC-7300..."}));
}

// The opener is passed in as a function, so the test sees the path and speed asked for and
// supplies the port. Everything left from an earlier connection has to be replaced or cleared.
TEST(Connect, OpensRaisesDtrClearsBuffersAndProbes) {
    LinkState link;
    link.selected_port = "/dev/ttyUSB0";
    link.connection_warning = "ancien avertissement";
    link.last_rtc_sync = "2026/03/05 09:07"; // of the radio reached before
    link.latency_ms = 99;
    ScriptedPort *opened = nullptr;
    std::string asked_path;
    uint32_t asked_baud = 0;
    connect_port(link, [&](const std::string &path, uint32_t baud) -> plat::Result<PortSlot> {
        asked_path = path;
        asked_baud = baud;
        auto p = std::make_unique<ScriptedPort>(path);
        // The reply starts with the request itself, as on a CI-V line that echoes, and the probe
        // has to pass over it to reach the version. The 40 ms delay is what the latency must show
        // afterwards.
        p->expect(kProbe, {kProbe, kVersion140}, 40ms);
        // Ownership moves to the link on return, so this pointer is the test's way to inspect the
        // port later.
        opened = p.get();
        return PortSlot(std::move(p));
    });
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(asked_path, "/dev/ttyUSB0");
    EXPECT_EQ(asked_baud, 115200u);
    EXPECT_EQ(link.serial_port.get(), opened);
    EXPECT_TRUE(opened->mismatches().empty());
    // Only the first four operations are compared, since the probe's own follow. Lines and buffers
    // are thus set before the first request, and old bytes cannot be taken for its answer.
    EXPECT_EQ(std::vector<std::string>(opened->ops().begin(), opened->ops().begin() + 4),
              (std::vector<std::string>{"dtr=1", "rts=0", "clear_input", "clear_output"}));
    EXPECT_EQ(messages(link.journal),
              (std::vector<std::string>{"INFO Connexion établie sur /dev/ttyUSB0 à 115200 bauds (DTR: ON, RTS: OFF).",
                                        "INFO Firmware radio détecté : v1.40"}));
    EXPECT_EQ(link.firmware_text, "v1.40");
    EXPECT_EQ(link.latency_ms, 40u);
    EXPECT_FALSE(link.connection_warning);
    EXPECT_EQ(link.last_rtc_sync, "");
}

TEST(Connect, FailureLeavesTheLinkClosed) {
    LinkState link;
    // With no port selected, the opener's error "x" does not appear: the missing selection is
    // reported instead.
    connect_port(link, [](const std::string &, uint32_t) -> plat::Result<PortSlot> { return plat::make_error("x"); });
    EXPECT_EQ(messages(link.journal), (std::vector<std::string>{"ERR Aucun port COM sélectionné."}));

    std::vector<std::string> old_ops;
    // An old port is still open, to show what happens to it when the next one fails to open.
    link.serial_port = std::make_unique<WatchedPort>(old_ops);
    link.selected_port = "/dev/ttyUSB3";
    link.link_baud = 19200;
    std::vector<std::string> ops_at_open;
    connect_port(link, [&](const std::string &, uint32_t) -> plat::Result<PortSlot> {
        // Copied inside the opener, because after the call the old port would be closed either way
        // and the order could not be told.
        ops_at_open = old_ops; // the old port is closed before the new open
        return plat::make_error("port déjà utilisé");
    });
    EXPECT_EQ(ops_at_open, (std::vector<std::string>{"dtr=0", "rts=0", "closed"}));
    // The old port is not put back after the failure, so the link ends with none.
    EXPECT_FALSE(link.serial_port);
    EXPECT_EQ(messages(link.journal).back(),
              "ERR Échec connexion sur /dev/ttyUSB3 : Impossible d'ouvrir le port /dev/ttyUSB3 : port déjà utilisé");
}

// The next port may reach another radio: nothing learnt over this one stays.
TEST(Connect, DisconnectClosesAndForgetsWhatWasLearnt) {
    LinkState link;
    std::vector<std::string> ops;
    link.serial_port = std::make_unique<WatchedPort>(ops);
    link.firmware_text = "v1.40";
    link.latency_ms = 12;
    link.last_rtc_sync = "2026/03/05 09:07";
    link.connection_warning = "w";
    disconnect_port(link);
    EXPECT_FALSE(link.serial_port);
    // The watched port returns an error for DTR, yet RTS is still lowered and the port closed: a
    // modem line failure does not interrupt the closing.
    EXPECT_EQ(ops, (std::vector<std::string>{"dtr=0", "rts=0", "closed"}));
    EXPECT_FALSE(link.firmware_text);
    EXPECT_FALSE(link.connection_warning);
    EXPECT_FALSE(link.latency_ms);
    EXPECT_EQ(link.last_rtc_sync, "");
    EXPECT_EQ(messages(link.journal), (std::vector<std::string>{"INFO Port série déconnecté."}));
    // Adds a second line to the journal and is otherwise harmless, so callers need not check for
    // an open port first.
    disconnect_port(link); // also without an open port
    EXPECT_EQ(link.journal.size(), 2u);
}

// Only a device that is gone ends the link; silence, refusals and other
// port errors leave it open, as they always did.
TEST(Connect, ADeviceGoneEndsTheLinkLikeADisconnect) {
    struct Case {
        const char *what;
        // Prepares the port so that the next exchange meets the fault.
        std::function<void(ScriptedPort &)> fault;
        bool ends;
    };
    const std::vector<Case> cases{
        {"silent radio", [](ScriptedPort &p) { p.no_reply(); }, false},
        {"refusal", [](ScriptedPort &p) { p.reply({kNakFrame}); }, false},
        {"write error", [](ScriptedPort &p) { p.fail_writes("délai d'écriture dépassé"); }, false},
        {"device gone", [](ScriptedPort &p) { p.unplug("Input/output error"); }, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        LinkState link;
        ScriptedPort *port = attach(link);
        link.firmware_text = "v1.40";
        link.connection_warning = "w";
        link.last_rtc_sync = "2026/03/05 09:07";
        c.fault(*port);
        // The probe is what runs into the fault. It does not close the port itself; that is left
        // to the call below, which looks at what happened.
        probe_firmware(link);
        // Counted after the probe, so that only lines added by ending the link can make a
        // difference.
        const size_t lines = link.journal.size();
        EXPECT_EQ(end_lost_link(link), c.ends);
        EXPECT_EQ(link.serial_port == nullptr, c.ends);
        if (!c.ends) {
            EXPECT_EQ(link.journal.size(), lines);
            continue;
        }
        EXPECT_FALSE(link.firmware_text);
        EXPECT_FALSE(link.connection_warning);
        EXPECT_FALSE(link.latency_ms);
        EXPECT_EQ(link.last_rtc_sync, "");
        EXPECT_EQ(messages(link.journal).back(),
                  "ERR Liaison série perdue sur /dev/ttyUSB0 : Input/output error. Port fermé.");
        // The port is gone after the first call, so a repeated check neither reports the loss
        // again nor returns true.
        EXPECT_FALSE(end_lost_link(link)) << "once";
    }
}

// A version needs the full 1A 05 00 92 signature and both version bytes. A bare acknowledgement is
// accepted with a general text, while refusals, other items and short frames are handled like
// silence.
TEST(Probe, RecognisedAndUnrecognisedAnswers) {
    const std::string warning =
        "Pas de réponse à 115200 bauds. Vérifiez que la radio est allumée et configurée à 115200 bauds.";
    struct Case {
        const char *what;
        std::vector<Bytes> reply; // empty: silence
        // No value means the answer is not recognised and the warning is expected.
        std::optional<std::string> version;
    };
    const Case cases[] = {
        {"version 1.40", {kVersion140}, "v1.40"},
        {"version 1.05", {Bytes{0xFE, 0xFE, 0xE0, 0x94, 0x1A, 0x05, 0x00, 0x92, 0x01, 0x05, 0xFD}}, "v1.05"},
        {"plain acknowledgement", {kAckFrame}, "v1.4x (Compatible standard)"},
        {"five-byte frame", {Bytes{0xFE, 0xFE, 0xE0, 0x94, 0xFD}}, std::nullopt},
        {"another item", {Bytes{0xFE, 0xFE, 0xE0, 0x94, 0x1A, 0x05, 0x00, 0x93, 0x01, 0x40, 0xFD}}, std::nullopt},
        {"the item of another page",
         {Bytes{0xFE, 0xFE, 0xE0, 0x94, 0x1A, 0x05, 0x01, 0x92, 0x01, 0x40, 0xFD}},
         std::nullopt},
        {"short 1A answer", {Bytes{0xFE, 0xFE, 0xE0, 0x94, 0x1A, 0x05, 0x00, 0x92, 0x01, 0xFD}}, std::nullopt},
        {"refusal", {kNakFrame}, std::nullopt},
        {"silence", {}, std::nullopt},
    };
    for (const Case &c : cases) {
        LinkState link;
        ScriptedPort *port = attach(link);
        // These stale values tell the outcomes apart: a recognised answer replaces both, an
        // unrecognised one leaves both.
        link.firmware_text = "vieux";
        link.latency_ms = 99;
        port->expect(kProbe, c.reply);
        probe_firmware(link);
        if (c.version) {
            EXPECT_EQ(link.firmware_text, c.version) << c.what;
            // The scripted reply comes without delay, so the measured latency is 0, which is a
            // value and not the same as having none.
            EXPECT_EQ(link.latency_ms, 0u) << c.what;
            EXPECT_FALSE(link.connection_warning) << c.what;
            EXPECT_EQ(messages(link.journal).back(), "INFO Firmware radio détecté : " + *c.version);
        } else {
            EXPECT_EQ(link.firmware_text, "vieux") << c.what;
            EXPECT_EQ(link.latency_ms, 99u) << c.what;
            // A failed probe is reported through the warning and not the journal, which stays
            // empty.
            EXPECT_EQ(link.connection_warning, warning) << c.what;
            EXPECT_TRUE(link.journal.empty()) << c.what;
        }
        EXPECT_TRUE(port->mismatches().empty()) << c.what;
    }
    // Without a port nothing was asked, so the absence of an answer is no reason to warn.
    LinkState closed;
    probe_firmware(closed);
    EXPECT_FALSE(closed.connection_warning);
}

// The date goes to item 94 and the time to item 95, both in BCD: 2026/03/05 is 20 26 03 05 and
// 09:07 is 09 07.
TEST(Rtc, SetsDateThenTimeFromOneReading) {
    LinkState link;
    ScriptedPort *port = attach(link);
    const Bytes date{0xFE, 0xFE, 0x94, 0xE0, 0x1A, 0x05, 0x00, 0x94, 0x20, 0x26, 0x03, 0x05, 0xFD};
    // Hour and minute only: the radio refuses seconds, and the line quotes none.
    const Bytes time{0xFE, 0xFE, 0x94, 0xE0, 0x1A, 0x05, 0x00, 0x95, 0x09, 0x07, 0xFD};
    // The date's reply is preceded by an echo of the request, which must not be mistaken for the
    // acknowledgement.
    port->expect(date, {date, kAckFrame});
    port->expect(time, {kAckFrame});
    int readings = 0;
    // The clock is passed as a function so that its calls can be counted. Two readings could fall
    // on either side of midnight and pair one day's date with the next day's time.
    sync_rtc(link, [&] {
        ++readings;
        return LocalTime{2026, 3, 5, 9, 7, 3, 999};
    });
    EXPECT_EQ(readings, 1);
    // The streamed text is evaluated only if the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(port->mismatches().empty()) << port->mismatches().front();
    // Nothing left in the script shows that both requests were sent.
    EXPECT_EQ(port->script_left(), 0u);
    EXPECT_EQ(link.last_rtc_sync, "2026/03/05 09:07");
    EXPECT_EQ(messages(link.journal), (std::vector<std::string>{"INFO Horloge RTC synchronisée : 2026/03/05 09:07"}));
    // Looks for a 30 ms pause among those taken, without fixing how many there are or where they
    // fall.
    EXPECT_NE(std::find(port->pauses().begin(), port->pauses().end(), 30ms), port->pauses().end());
}

TEST(Rtc, RefusalAndSilenceAreErrors) {
    {
        LinkState link;
        ScriptedPort *port = attach(link);
        // A date refused by the radio must leave the previous reading in place.
        link.last_rtc_sync = "2025/01/01 00:00:00";
        port->reply({kNakFrame});
        sync_rtc(link, [] { return LocalTime{2026, 3, 5, 9, 7, 3, 0}; });
        EXPECT_EQ(port->written().size(), 1u); // the time is not sent after a refused date
        EXPECT_EQ(link.last_rtc_sync, "2025/01/01 00:00:00");
        EXPECT_EQ(
            messages(link.journal),
            (std::vector<std::string>{"ERR Erreur synchro RTC : NAK 0xFA | TX: [FE FE 94 E0 1A 05 00 94 20 26 03 05 "
                                      "FD] | RX: [FE FE E0 94 FA FD]"}));
    }
    {
        LinkState link;
        ScriptedPort *port = attach(link);
        // The date is accepted and the time gets no answer. Half a setting is not a success, so no
        // reading is stored although the radio took the date.
        port->reply({kAckFrame});
        port->no_reply();
        sync_rtc(link, [] { return LocalTime{1999, 12, 31, 23, 59, 59, 0}; });
        EXPECT_EQ(port->written().size(), 2u);
        // The year goes out as two bytes, century first: 1999 is 19 at index 8 and 99 at index 9.
        EXPECT_EQ(port->written()[0][8], 0x19);
        EXPECT_EQ(port->written()[0][9], 0x99);
        EXPECT_TRUE(link.last_rtc_sync.empty());
        EXPECT_EQ(messages(link.journal), (std::vector<std::string>{"ERR Erreur synchro RTC : Timeout CI-V"}));
    }
    // Without a port the call does nothing and leaves no line in the journal.
    LinkState closed;
    sync_rtc(closed, [] { return LocalTime{}; });
    EXPECT_TRUE(closed.journal.empty());
}

// The converters take a whole frame and check its signature and length. Whatever does not fit
// gives dashes instead of an error, so date and time can be joined without further checks.
TEST(Rtc, ClockAnswersAsText) {
    struct Case {
        const char *what;
        Bytes answer;
        std::string text;
    };
    // A full date answer has 13 bytes, with the day at index 11. In the 12-byte case that place
    // holds the closing FD, which must not be shown as a day.
    const Case dates[] = {
        {"date", {0xFE, 0xFE, 0xE0, 0x94, 0x1A, 0x05, 0x00, 0x94, 0x20, 0x25, 0x03, 0x07, 0xFD}, "2025/03/07"},
        {"11 bytes", {0xFE, 0xFE, 0xE0, 0x94, 0x1A, 0x05, 0x00, 0x94, 0x20, 0x25, 0xFD}, "----/--/--"},
        {"three digits, the end read as the day",
         {0xFE, 0xFE, 0xE0, 0x94, 0x1A, 0x05, 0x00, 0x94, 0x20, 0x25, 0x03, 0xFD},
         "----/--/--"},
        {"another item", {0xFE, 0xFE, 0xE0, 0x94, 0x1A, 0x05, 0x00, 0x95, 0x20, 0x25, 0x03, 0x07, 0xFD}, "----/--/--"},
        {"another sub-command",
         {0xFE, 0xFE, 0xE0, 0x94, 0x1A, 0x06, 0x00, 0x94, 0x20, 0x25, 0x03, 0x07, 0xFD},
         "----/--/--"},
        {"another item page",
         {0xFE, 0xFE, 0xE0, 0x94, 0x1A, 0x05, 0x01, 0x94, 0x20, 0x25, 0x03, 0x07, 0xFD},
         "----/--/--"},
        {"acknowledgement", {0xFE, 0xFE, 0xE0, 0x94, 0xFB, 0xFD}, "----/--/--"},
    };
    for (const Case &c : dates)
        EXPECT_EQ(radio_date_text(c.answer), c.text) << c.what;
    // Hour and minute sit at indexes 8 and 9, and seconds follow only in the longer frame,
    // otherwise 00 is shown. Digits are not checked: 1A counts as 1 times 10 plus 10, hence 20
    // minutes.
    const Case times[] = {
        {"hour and minute", {0xFE, 0xFE, 0xE0, 0x94, 0x1A, 0x05, 0x00, 0x95, 0x14, 0x05, 0xFD}, "14:05:00"},
        {"with seconds", {0xFE, 0xFE, 0xE0, 0x94, 0x1A, 0x05, 0x00, 0x95, 0x14, 0x05, 0x33, 0xFD}, "14:05:33"},
        {"nibble above 9", {0xFE, 0xFE, 0xE0, 0x94, 0x1A, 0x05, 0x00, 0x95, 0x14, 0x1A, 0xFD}, "14:20:00"},
        {"too short", {0xFE, 0xFE, 0xE0, 0x94, 0x1A, 0x05, 0x00, 0x95, 0x14, 0xFD}, "--:--:--"},
        {"another command", {0xFE, 0xFE, 0xE0, 0x94, 0x14, 0x05, 0x00, 0x95, 0x14, 0x05, 0xFD}, "--:--:--"},
        {"another sub-command", {0xFE, 0xFE, 0xE0, 0x94, 0x1A, 0x03, 0x00, 0x95, 0x14, 0x05, 0xFD}, "--:--:--"},
        {"another item page", {0xFE, 0xFE, 0xE0, 0x94, 0x1A, 0x05, 0x02, 0x95, 0x14, 0x05, 0xFD}, "--:--:--"},
        {"the date's item", {0xFE, 0xFE, 0xE0, 0x94, 0x1A, 0x05, 0x00, 0x94, 0x14, 0x05, 0xFD}, "--:--:--"},
    };
    for (const Case &c : times)
        EXPECT_EQ(radio_time_text(c.answer), c.text) << c.what;
}

// Each part is asked for on its own, and the joined text is stored only once both requests were
// answered.
TEST(Rtc, ReadsDateThenTime) {
    const Bytes date_rq{0xFE, 0xFE, 0x94, 0xE0, 0x1A, 0x05, 0x00, 0x94, 0xFD};
    const Bytes time_rq{0xFE, 0xFE, 0x94, 0xE0, 0x1A, 0x05, 0x00, 0x95, 0xFD};
    const Bytes date{0xFE, 0xFE, 0xE0, 0x94, 0x1A, 0x05, 0x00, 0x94, 0x20, 0x25, 0x03, 0x07, 0xFD};
    const Bytes time{0xFE, 0xFE, 0xE0, 0x94, 0x1A, 0x05, 0x00, 0x95, 0x14, 0x05, 0xFD};
    {
        LinkState link;
        ScriptedPort *port = attach(link);
        port->expect(date_rq, {date});
        port->expect(time_rq, {time});
        read_radio_clock(link);
        EXPECT_TRUE(port->mismatches().empty()) << port->mismatches().front();
        // The seconds are 00 because this time answer carries none. The reading is longer than the
        // one stored after setting the clock, which stops at the minute.
        EXPECT_EQ(link.last_rtc_sync, "2025/03/07 14:05:00");
        EXPECT_EQ(messages(link.journal), (std::vector<std::string>{"INFO Heure radio : 2025/03/07 14:05:00"}));
        EXPECT_NE(std::find(port->pauses().begin(), port->pauses().end(), 30ms), port->pauses().end());
    }
    {
        // A short date answer is no error: its part stays dashed.
        LinkState link;
        ScriptedPort *port = attach(link);
        port->reply({Bytes{0xFE, 0xFE, 0xE0, 0x94, 0x1A, 0x05, 0x00, 0x94, 0x20, 0x25, 0xFD}});
        port->reply({time});
        // The time is still asked for after the short date, and the reading is stored with only
        // its first half dashed.
        read_radio_clock(link);
        EXPECT_EQ(link.last_rtc_sync, "----/--/-- 14:05:00");
    }
    {
        // Silence on the time request drops the date read before it.
        LinkState link;
        ScriptedPort *port = attach(link);
        link.last_rtc_sync = "2024/01/01 00:00:00";
        port->reply({date});
        port->no_reply();
        read_radio_clock(link);
        // The previous reading stays whole; the new date is not combined with the old time.
        EXPECT_EQ(link.last_rtc_sync, "2024/01/01 00:00:00");
        EXPECT_EQ(messages(link.journal), (std::vector<std::string>{"ERR Lecture RTC échouée : Timeout CI-V"}));
    }
    LinkState closed;
    read_radio_clock(closed);
    EXPECT_TRUE(closed.journal.empty());
}

TEST(Journal, TimestampIsCutToMilliseconds) {
    // 42 ms is padded to three digits, as are the one-digit hour, minute and second to two.
    EXPECT_EQ(log_entry(LogKind::Info, "x", LocalTime{2026, 1, 1, 9, 5, 7, 42}).timestamp, "09:05:07.042");
    EXPECT_EQ(log_entry(LogKind::Err, "", LocalTime{2026, 1, 1, 0, 0, 0, 0}).timestamp, "00:00:00.000");
    // Without a given time the text cannot be predicted, only its length: 8 characters for the
    // time, a point and 3 digits.
    EXPECT_EQ(log_entry(LogKind::Warn, "m").timestamp.size(), 12u);
    // Listed in the order of the enum's values, since the loop casts 0 to 4 to the kind.
    // Reordering the enum breaks this check.
    const char *badges[] = {"INFO", "TX >>", "<< RX", "WARN", "ERR"};
    for (uint8_t k = 0; k < 5; ++k)
        EXPECT_STREQ(log_kind_badge(static_cast<LogKind>(k)), badges[k]);
}

} // namespace
} // namespace pentrel
