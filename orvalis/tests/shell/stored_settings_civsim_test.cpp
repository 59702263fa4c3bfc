// Settings the radio would refuse, stored in memories.db or imported from a
// settings file, against the civsim program: what its log shows the radio
// received at the connect.
#include "../comm/child_process.hpp"
#include "../core/test_support.hpp"
#include "database/memories_db.hpp"
#include "gui/app/app_new.hpp"
#include "gui/app/desk_services.hpp"
#include "gui/app/frame_update.hpp"
#include "gui/app/link_control.hpp"
#include "gui/app/radio_events.hpp"
#include "gui/app/settings/settings_store.hpp"
#include "gui/dialogs/csv_transfer.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace orvalis::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Every line of the log.
std::vector<std::string> log_lines(const fs::path &log) {
    std::vector<std::string> lines;
    std::ifstream in(log);
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    return lines;
}

// The hex bytes after a direction mark, or none when the line is no frame
// in that direction.
std::optional<std::string> frame_of(const std::string &line, const std::string &direction) {
    const std::string mark = " " + direction + " FE FE";
    const auto at = line.find(mark);
    if (at == std::string::npos) return std::nullopt;
    return line.substr(at + direction.size() + 2);
}

template <class P> bool wait_for(P pred, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

class StoredSettingsOnTheAir : public ::testing::Test {
protected:
    StoredSettingsOnTheAir() {
        auto &s = desk_services();
        s.save_settings = [](const App &) {};
        s.notice = [](std::string_view) {};
    }
    ~StoredSettingsOnTheAir() override {
        if (app.link.link_open) disconnect_radio(app);
        reset_desk_services();
    }

    // The civsim program on a link in the working directory, logging to `log`.
    void start_civsim() {
        civsim.emplace(std::vector<std::string>{CIVSIM_EXE, "--link", port.string(), "--log", log.string()});
        ASSERT_TRUE(civsim->started());
        ASSERT_TRUE(wait_for([&] { return fs::exists(port); }, 30s)) << "civsim made no link";
    }

    // Whether the radio has answered the last command of the state push
    // (transmit off). It answers every request, in the order they came, but
    // logs all the requests of one read before their answers: the answer to
    // that command is the answer whose count reaches the requests' up to it.
    bool push_answered() const {
        size_t asked = 0, answered = 0;
        std::optional<size_t> needed;
        for (const auto &line : log_lines(log)) {
            if (const auto rx = frame_of(line, "RX"); rx && rx->starts_with("FE FE 94 E0 ")) {
                ++asked;
                if (!needed && *rx == "FE FE 94 E0 1C 00 00 FD") needed = asked;
            }
            if (const auto tx = frame_of(line, "TX"); tx && tx->starts_with("FE FE E0 94 ")) ++answered;
        }
        return needed && answered >= *needed;
    }

    // Connects and runs the frame update's link steps until the radio has
    // answered the whole state push.
    void connect_and_push() {
        app.radio.last_edit = desk_now() - 10s;
        app.link.last_push_time = desk_now() - 10s;
        ASSERT_TRUE(connect_radio(app, {}).ok());
        const bool pushed = wait_for(
            [&] {
                drain_radio_events(app, desk_now());
                push_frequency(app, desk_now());
                return app.link.radio_alive && push_answered();
            },
            30s);
        ASSERT_TRUE(pushed) << "the state push did not reach the radio";
        disconnect_radio(app);
    }

    // The mode and span frames the radio received and every refusal it sent.
    // A span the scope does not have is never refused: the radio would be
    // given another one than the desk shows.
    void expect_nothing_refused() {
        int mode_frames = 0, span_frames = 0;
        for (const auto &line : log_lines(log)) {
            if (const auto rx = frame_of(line, "RX"); rx && rx->starts_with("FE FE 94 E0 06 ")) {
                ++mode_frames;
                EXPECT_EQ(rx->find(" C8 FD"), std::string::npos) << line;
            }
            if (const auto rx = frame_of(line, "RX"); rx && rx->starts_with("FE FE 94 E0 27 15 ")) {
                ++span_frames;
                EXPECT_EQ(*rx, "FE FE 94 E0 27 15 00 00 50 02 00 00 FD") << "the default span, 25 kHz either side";
            }
            if (const auto tx = frame_of(line, "TX")) {
                EXPECT_EQ(tx->find(" FA FD"), std::string::npos) << line;
            }
        }
        EXPECT_GE(mode_frames, 2) << "both VFOs' modes were pushed";
        EXPECT_GE(span_frames, 1) << "the span was pushed";
        EXPECT_EQ(app.scope.scope_span, 50000u);
    }

    TempCwd cwd;
    fs::path port = fs::current_path() / "radio";
    fs::path log = fs::current_path() / "trames.log";
    std::optional<ChildProcess> civsim;
    App app;
};

// The stored values a user's database held: the radio refuses every one of
// them, but for the span, which the desk would send as another one.
const SettingsPairs kRefused = {
    {"filter_a", "200"},           {"filter_b", "0"},        {"agc", "7"},           {"preamp", "5"},
    {"frequency_b", "5000000000"}, {"frequency_a", "29000"}, {"scope_span", "12345"}};

TEST_F(StoredSettingsOnTheAir, StoredValuesTheRadioRefusesAreNeverSent) {
    (void)load_memories(); // the tables
    SettingsPairs stored = kRefused;
    stored.push_back({"port_name", port.string()});
    ASSERT_TRUE(save_settings_pairs(stored).ok());
    ASSERT_NO_FATAL_FAILURE(start_civsim());
    app = built_app();
    ASSERT_EQ(app.link.port_name, port.string());
    ASSERT_NO_FATAL_FAILURE(connect_and_push());
    expect_nothing_refused();
}

TEST_F(StoredSettingsOnTheAir, ImportedValuesTheRadioRefusesAreNeverSent) {
    ASSERT_NO_FATAL_FAILURE(start_civsim());
    app = built_app();
    std::ostringstream file;
    file << "key;value\n";
    for (const auto &[key, value] : kRefused)
        file << key << ';' << value << '\n';
    file << "port_name;" << port.string() << '\n';
    write_file("settings_backup.csv", file.str());
    csv_import_settings(app);
    ASSERT_EQ(app.link.port_name, port.string());
    ASSERT_NO_FATAL_FAILURE(connect_and_push());
    expect_nothing_refused();
}

} // namespace
} // namespace orvalis::test
