// The client and the link operations against the simulated radio on a
// pseudo-terminal, through the real serial layer.
#include "civsim/civsim.hpp"
#include "civsim/pentrel_link.hpp"
#include "../support/patient_port.hpp"
#include "serial_port/client/civ_client.hpp"
#include "serial_port/link.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace pentrel {
namespace {

using namespace std::chrono_literals;

// Same request that connect_port puts on the line by itself, so the tests can send it by hand
// through civ_transact and compare whole frames.
const Bytes kProbe{0xFE, 0xFE, 0x94, 0xE0, 0x1A, 0x05, 0x00, 0x92, 0xFD};

// Each test gets its own simulator and link. The simulator must run before its device path is
// read, and a failed start in SetUp keeps the test body from running.
class CivsimLink : public ::testing::Test {
protected:
    void SetUp() override {
        std::string err;
        ASSERT_TRUE(sim_.start(&err)) << err;
        radio_ = civsim::add_pentrel_link_handlers(sim_);
        link_.selected_port = sim_.device_path();
    }
    // A failed ASSERT here leaves only this helper, and the test body goes on. The journal is
    // checked for emptiness first because back() on an empty vector is undefined.
    void connect() {
        connect_port(link_, test::patient_opener(sim_));
        ASSERT_TRUE(link_.serial_port) << (link_.journal.empty() ? "" : link_.journal.back().message);
    }
    std::vector<Bytes> frames_received() const {
        std::vector<Bytes> out;
        for (const auto &f : sim_.received())
            out.push_back(f.bytes);
        return out;
    }

    // Declared before link_, so it is destroyed after it: the link lets go of its port while the
    // simulator still exists.
    civsim::Simulator sim_;
    std::shared_ptr<civsim::PentrelLink> radio_;
    LinkState link_;
};

TEST_F(CivsimLink, ConnectProbesTheFirmwareAndHoldsThePortAlone) {
    connect();
    EXPECT_EQ(link_.firmware_text, "v1.40");
    EXPECT_TRUE(link_.latency_ms);
    EXPECT_FALSE(link_.connection_warning);
    ASSERT_EQ(link_.journal.size(), 2u);
    EXPECT_EQ(link_.journal[0].message,
              "Connexion établie sur " + sim_.device_path() + " à 115200 bauds (DTR: ON, RTS: OFF).");
    EXPECT_EQ(link_.journal[1].message, "Firmware radio détecté : v1.40");
    EXPECT_EQ(frames_received(), std::vector<Bytes>{kProbe});

    // A second open of the same port fails and leaves that link closed.
    LinkState other;
    other.selected_port = sim_.device_path();
    connect_port(other);
    EXPECT_FALSE(other.serial_port);
    ASSERT_EQ(other.journal.size(), 1u);
    EXPECT_EQ(other.journal[0].kind, LogKind::Err);
    // rfind from position 0 is a prefix test: whatever follows the last colon is not pinned.
    EXPECT_EQ(other.journal[0].message.rfind("Échec connexion sur " + sim_.device_path() +
                                                 " : Impossible d'ouvrir le port " + sim_.device_path() + " : ",
                                             0),
              0u)
        << other.journal[0].message;

    disconnect_port(link_);
    EXPECT_FALSE(link_.firmware_text);
    connect(); // free again once closed
}

TEST_F(CivsimLink, OlderFirmwareOnlyAcknowledges) {
    // Must come before connect(), since the firmware probe runs as part of connecting.
    radio_->set_firmware_ack_only(true);
    connect();
    EXPECT_EQ(link_.firmware_text, "v1.4x (Compatible standard)");
}

TEST_F(CivsimLink, EchoAndNoiseBeforeTheAnswerAreSkipped) {
    connect();
    sim_.set_echo(true);
    sim_.set_reply_delay_ms(300);
    // Drops the probe sent by connect(), so that the last check sees only the request made below.
    sim_.clear_received();
    // Noise and a frame for another controller arrive while the answer is delayed.
    std::thread noise([&] {
        std::this_thread::sleep_for(30ms);
        // In turn: two stray bytes, a start byte cut short by FD, a complete frame addressed to 00
        // instead of E0, and one more stray byte. That frame carries FB, so it would pass for an
        // acknowledgement if its address were ignored. At 30 ms it lands well inside the 300 ms
        // reply delay.
        sim_.inject(Bytes{0x00, 0x13, 0xFE, 0xFD, 0xFE, 0xFE, 0x00, 0x94, 0xFB, 0xFD, 0x55});
    });
    auto answer = civ_transact(link_.serial_port.get(), kProbe, 900ms);
    // Joined before the ASSERT, because a return that destroys a joinable thread ends the program.
    noise.join();
    ASSERT_TRUE(answer) << answer.error().text;
    EXPECT_EQ(answer.value(), (Bytes{0xFE, 0xFE, 0xE0, 0x94, 0x1A, 0x05, 0x00, 0x92, 0x01, 0x40, 0xFD}));
    // One request on the line, sent whole: FE FE, radio, controller, body, FD.
    EXPECT_EQ(frames_received(), std::vector<Bytes>{kProbe});
}

TEST_F(CivsimLink, RefusalsAndSilence) {
    connect();
    sim_.set_fa(0x1A, true);
    // Cleared so that the warning checked next can only come from this probe. A refusal gives the
    // same text as no answer at all.
    link_.connection_warning.reset();
    probe_firmware(link_);
    EXPECT_EQ(link_.connection_warning,
              "Pas de réponse à 115200 bauds. Vérifiez que la radio est allumée et configurée à 115200 bauds.");
    // The date 2026-03-05 goes out as the digits 20 26 03 05. Its refusal must leave both the
    // link's sync text and the radio's clock untouched.
    sync_rtc(link_, [] { return LocalTime{2026, 3, 5, 9, 7, 3, 0}; });
    ASSERT_FALSE(link_.journal.empty());
    EXPECT_EQ(link_.journal.back().message, "Erreur synchro RTC : NAK 0xFA | TX: [FE FE 94 E0 1A 05 00 94 20 26 03 05 "
                                            "FD] | RX: [FE FE E0 94 FA FD]");
    EXPECT_TRUE(link_.last_rtc_sync.empty());
    EXPECT_EQ(radio_->clock().date_sets, 0);

    sim_.set_fa(0x1A, false);
    sim_.set_silent(true);
    auto t0 = std::chrono::steady_clock::now();
    auto r = civ_transact(link_.serial_port.get(), kProbe, 150ms);
    auto waited = std::chrono::steady_clock::now() - t0;
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "Timeout CI-V");
    // Real time is measured here, so only the lower bound is checked.
    EXPECT_GE(waited, 150ms);
}

TEST_F(CivsimLink, ClockIsSetFromOneReading) {
    connect();
    sync_rtc(link_, [] { return LocalTime{2026, 3, 5, 9, 7, 3, 0}; });
    civsim::RadioClock c = radio_->clock();
    EXPECT_EQ(c.date, (Bytes{0x20, 0x26, 0x03, 0x05}));
    EXPECT_EQ(c.time, (Bytes{0x09, 0x07}));
    // The line gives what the radio was sent, and holds: no seconds.
    EXPECT_EQ(link_.last_rtc_sync, "2026/03/05 09:07");
    EXPECT_EQ(link_.journal.back().message, "Horloge RTC synchronisée : 2026/03/05 09:07");
    // The two requests, the time at least 30 ms after the date.
    auto frames = sim_.received();
    // Frame 0 is the probe from connect(), frame 1 the date and frame 2 the time.
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_GE(frames[2].at - frames[1].at, 30ms);
}

TEST_F(CivsimLink, ClockReadShowsTheRadiosDateAndTime) {
    connect();
    sync_rtc(link_, [] { return LocalTime{2026, 3, 5, 9, 7, 3, 0}; });
    // Emptied so that the text checked below must come from the radio. It ends in :00 although the
    // clock was set from a reading with 3 seconds, as only hour and minute were sent.
    link_.last_rtc_sync.clear();
    read_radio_clock(link_);
    EXPECT_EQ(link_.last_rtc_sync, "2026/03/05 09:07:00");
    EXPECT_EQ(link_.journal.back().message, "Heure radio : 2026/03/05 09:07:00");
}

TEST_F(CivsimLink, ARadioThatGoesAwayGivesASerialError) {
    connect();
    sim_.stop();
    auto r = civ_transact(link_.serial_port.get(), kProbe, 200ms);
    ASSERT_FALSE(r);
    // Either prefix will do: the loss may show in the write or in the read after it.
    EXPECT_TRUE(r.error().text.rfind("Erreur série : ", 0) == 0 || r.error().text.rfind("Erreur d'écriture : ", 0) == 0)
        << r.error().text;
}

} // namespace
} // namespace pentrel
