/*
 * Checks how settings travel between text, the settings table of memories.db and a built App, in
 * both directions. The tests start with the text forms and the store, then save an App and build
 * another from the result, and then feed odd, wild or missing values to the construction. Those
 * that touch the database begin with a TempCwd, because the file is found through the working
 * directory. load_memories, a construction or explicit SQL must have created the tables before
 * store() or raw inserts are used. Where one test runs several cases, the settings that matter are
 * cleared or overwritten before each build.
 */
#include "gui/app/app_new.hpp"
#include "gui/app/settings/save_settings.hpp"
#include "gui/app/settings/setting_forms.hpp"
#include "gui/app/settings/settings_store.hpp"
#include "gui/app/waterfall_history_file.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>

namespace orvalis {
namespace {

using test::RawDb;
using test::TempCwd;

// Reads the file anew at each call. The sorted map lets tests compare whole contents without
// depending on row order.
std::map<std::string, std::string> stored_settings() {
    std::map<std::string, std::string> m;
    for (auto &[k, v] : load_settings_map())
        m[k] = v;
    return m;
}

// A failed ASSERT leaves only this helper, not the calling test, which goes on with the failure
// recorded.
void store(const SettingsPairs &pairs) {
    ASSERT_TRUE(save_settings_pairs(pairs).ok());
}

// Flags and numbers treat bad text differently. A flag is on only for exactly "1", any other
// stored text is off, and the fallback serves a missing key alone. A number takes its fallback
// both when the key is missing and when the text cannot be read.
TEST(SettingForms, FlagsUnsignedAndFloats) {
    const SettingsMap map{{"on", "1"},
                          {"zero", "0"},
                          {"true", "true"},
                          {"empty", ""},
                          {"sp1", " 1"},
                          {"plus", "+128"},
                          {"big", "256"},
                          {"neg", "-1"},
                          {"mixed", "12a"},
                          {"sp5", " 5"},
                          {"u16", "65535"},
                          {"u16big", "65536"},
                          {"u64", "18446744073709551615"},
                          {"u64big", "18446744073709551616"}};
    const SettingsReader r(map);
    EXPECT_TRUE(r.flag("on", false));
    // The fallback is true here, so a false result shows that the stored text was used.
    for (const char *k : {"zero", "true", "empty", "sp1"})
        EXPECT_FALSE(r.flag(k, true)) << k;
    EXPECT_TRUE(r.flag("missing", true));
    EXPECT_EQ(r.u8("plus", 7), 128);
    // None of these may be read in part or wrapped: 256 must not become 0, -1 must not become 255,
    // and "12a" must not become 12. A leading space is refused, though a leading plus is accepted.
    for (const char *k : {"big", "neg", "mixed", "empty", "sp5", "missing"})
        EXPECT_EQ(r.u8(k, 7), 7) << k;
    EXPECT_EQ(r.u16("u16", 1), 65535);
    EXPECT_EQ(r.u16("u16big", 1), 1);
    // The largest 64-bit value is kept, and one more is refused instead of saturating to that same
    // maximum.
    EXPECT_EQ(r.u64("u64", 1), UINT64_MAX);
    EXPECT_EQ(r.u64("u64big", 1), 1u);

    struct FloatCase {
        const char *text;
        // Empty stands for a text that must be refused, which keeps it apart from a text that
        // reads as 0.
        std::optional<float> value;
    };
    // Too small and too large are not alike: 1e-60 reads as 0, while 1e50 does not fit a float and
    // is refused. NaN, infinities, hexadecimal, a double sign and spaces on either side are
    // refused as well.
    const std::vector<FloatCase> reads{
        {"25", 25.0f},          {"0.5", 0.5f},         {"-2.25", -2.25f},      {"+1.5", 1.5f},
        {"1e3", 1000.0f},       {".5", 0.5f},          {"412.5", 412.5f},      {"1e-60", 0.0f},
        {"nan", std::nullopt},  {"NaN", std::nullopt}, {"inf", std::nullopt},  {"-infinity", std::nullopt},
        {"1e50", std::nullopt}, {"abc", std::nullopt}, {"", std::nullopt},     {" 1", std::nullopt},
        {"1 ", std::nullopt},   {"+-1", std::nullopt}, {"0x10", std::nullopt},
    };
    for (const auto &c : reads)
        EXPECT_EQ(parse_float(c.text), c.value) << c.text;

    // The text is the shortest one that names the float: 0.1f is written "0.1" and not with its
    // binary tail, whole numbers have no ".0", and 1e10 is spelled out without an exponent.
    const std::vector<std::pair<float, std::string>> writes{{25.0f, "25"},         {0.5f, "0.5"}, {300.5f, "300.5"},
                                                            {412.5f, "412.5"},     {-3.0f, "-3"}, {0.1f, "0.1"},
                                                            {1e10f, "10000000000"}};
    for (const auto &[v, t] : writes) {
        EXPECT_EQ(float_text(v), t);
        // Exact equality is intended: a setting must not drift when it is saved and loaded again
        // and again.
        EXPECT_EQ(parse_float(float_text(v)), v);
    }
}

TEST(SettingsStore, MapSkipsNonTextRowsAndSavesAllOrNothing) {
    TempCwd cwd;
    // With no file, loading gives an empty map and not an error.
    EXPECT_TRUE(load_settings_map().empty()) << "no file yet";
    load_memories();
    RawDb db;
    // x'31' holds the byte of the character 1 but is a BLOB, so its row is skipped.
    // graphics_renderer is outside the key table below and is still loaded.
    db.exec("INSERT INTO settings VALUES ('a', 'x'), ('blob', x'31'), ('graphics_renderer', 'opengl')");
    EXPECT_EQ(stored_settings(), (std::map<std::string, std::string>{{"a", "x"}, {"graphics_renderer", "opengl"}}));

    // Covers both an existing key, which is overwritten, and a new one.
    store({{"a", "y"}, {"b", "z"}});
    EXPECT_EQ(stored_settings().at("a"), "y");

    db.exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON settings WHEN NEW.key = 'bad' BEGIN SELECT RAISE(ABORT, 'no'); END;");
    // The refused pair stands third, so the test sees both sides: "a" and "c" were already written
    // and must be undone, and "d" must not be written after the failure.
    const auto st = save_settings_pairs({{"a", "changed"}, {"c", "new"}, {"bad", "v"}, {"d", "late"}});
    EXPECT_FALSE(st.ok());
    EXPECT_FALSE(st.error().text.empty());
    const auto m = stored_settings();
    // "y" is the value from the earlier successful save.
    EXPECT_EQ(m.at("a"), "y");
    EXPECT_FALSE(m.contains("c"));
    EXPECT_FALSE(m.contains("d"));
}

// The key table in its stored order (keyer keys follow).
const std::vector<std::string> kTableKeys = [] {
    // 50 single keys, then 22 sizes, 22 positions and 16 later keys make 110. The order is
    // compared element by element with settings_pairs, so a new key has to be put at the same
    // place here.
    std::vector<std::string> k{"selected_radio",
                               "selected_theme",
                               "performance_profile",
                               "active_language",
                               "port_name",
                               "baud_rate",
                               "audio_input_device",
                               "audio_output_device",
                               "audio_monitor_device",
                               "audio_mic_device",
                               "rx_audio_monitor",
                               "frequency",
                               "mode",
                               "filter",
                               "is_data_mode",
                               "vfo_step",
                               "af_gain",
                               "rf_gain",
                               "squelch",
                               "mic_gain",
                               "rf_power",
                               "comp_level",
                               "monitor_level",
                               "preamp",
                               "attenuator",
                               "agc",
                               "tuner",
                               "noise_blanker",
                               "noise_reduction",
                               "noise_blanker_level",
                               "noise_reduction_level",
                               "scope_show_window",
                               "scope_enabled",
                               "scope_span",
                               "scope_waterfall_offset",
                               "scope_waterfall_gain",
                               "scope_waterfall_palette",
                               "scope_waterfall_width",
                               "scope_waterfall_height",
                               "show_vfo_window",
                               "show_mid_window",
                               "show_right_window",
                               "show_keyer_window",
                               "show_clock_window",
                               "show_menu_window",
                               "show_mem_manager",
                               "show_config_window",
                               "show_info_window",
                               "show_csv_manager",
                               "show_gains_window"};
    // The gains window has a show flag above but no size or position keys, so it has no prefix
    // here.
    const char *prefixes[] = {"vfo", "mid", "right", "scope", "keyer", "clock", "menu", "mem", "config", "wiki", "csv"};
    // Sizes of all the windows come first and positions follow in a second pass. Merging the two
    // loops would change the stored order.
    for (const char *p : prefixes) {
        k.push_back(std::string(p) + "_window_width");
        k.push_back(std::string(p) + "_window_height");
    }
    for (const char *p : prefixes) {
        k.push_back(std::string(p) + "_window_x");
        k.push_back(std::string(p) + "_window_y");
    }
    for (const char *s : {"tx_lock", "usb_rx_level", "usb_tx_level", "active_vfo", "split_active", "frequency_a",
                          "frequency_b", "mode_a", "mode_b", "filter_a", "filter_b", "is_data_mode_a", "is_data_mode_b",
                          "connection_mode", "network_server_port", "network_client_ip"})
        k.push_back(s);
    return k;
}();

TEST(SaveSettings, FreshDeskWritesThe212PairsWithTheirDefaults) {
    TempCwd cwd;
    App app = test::built_app();
    save_settings(app);

    // The pairs carry the order, which the map read from the database loses, so the test needs
    // both.
    const auto pairs = settings_pairs(app);
    ASSERT_EQ(pairs.size(), kSettingsPairCount);
    std::vector<std::string> keys;
    for (const auto &p : pairs)
        keys.push_back(p.key);
    std::vector<std::string> expected = kTableKeys;
    // 110 table keys, 20 keyer slots of 5 keys each and 2 closing keys give the 212 pairs.
    ASSERT_EQ(expected.size(), 110u);
    // Slot by slot, not field by field: the five keys of slot 0 come before any key of slot 1.
    // Slots are numbered from 0 in the keys.
    for (int n = 0; n < 20; ++n)
        for (const char *f : {"label", "duration", "interval", "datamode", "mp3path"})
            expected.push_back("keyer_" + std::string(f) + "_" + std::to_string(n));
    expected.push_back("keyer_chosen_device");
    expected.push_back("proxy_port_name");
    EXPECT_EQ(keys, expected);

    const auto m = stored_settings();
    EXPECT_EQ(m.size(), kSettingsPairCount);
    // Every value of the key table in its order, as a fresh desk stores it
    // (the sizes already raised to their floors at construction).
    // clang-format off
    std::vector<std::string> values{
        "IC-7300", "Dark", "Standard", "fr", "/dev/ttyUSB0", "115200", "", "", "", "", "0", // radio, link, audio
        "14074000", "USB", "1", "0", "10",                                                  // frequency .. vfo_step
        "60", "255", "0", "128", "255", "128", "128",                                       // af_gain .. monitor_level
        "0", "0", "2", "0", "0", "0", "128", "128",                                         // preamp .. NR level
        "0", "0", "50000", "25", "1", "0", "475", "100",                                    // scope
        "1", "1", "1", "0", "0", "0", "0", "0", "0", "0", "0",                              // show flags
        "460", "548", "280", "545", "316", "488", "604", "390", "717", "412", "267", "140", // sizes
        "240", "554", "650", "500", "380", "480", "540", "420", "420", "360",
        "100", "100", "400", "100", "700", "100", "200", "550", "300", "300", "500", "300", // positions
        "200", "200", "300", "200", "300", "200", "300", "200", "300", "200",
        "0", "128", "128", "0", "0", "14074000", "14074000", "USB", "USB", "1", "1", "0", "0", // tx_lock .. data B
        "Local", "50005", "127.0.0.1"};
    // clang-format on
    ASSERT_EQ(values.size(), 110u);
    // Labels count from 1 while keys count from 0, so keyer_label_0 holds "Slot Mémoire #1". The
    // plain literals are wrapped in std::string because the braced list needs a single element
    // type.
    for (int n = 1; n <= 20; ++n)
        for (const std::string &v : {"Slot Mémoire #" + std::to_string(n), std::string("5"), std::string("10"),
                                     std::string("1"), std::string()})
            values.push_back(v);
    values.push_back("Sélection automatique");
    values.push_back("");
    // Each value is checked twice, as settings_pairs gives it and as it stands in the database.
    for (size_t i = 0; i < pairs.size(); ++i) {
        EXPECT_EQ(pairs[i].value, values[i]) << pairs[i].key;
        EXPECT_EQ(m.at(pairs[i].key), values[i]) << pairs[i].key;
    }
}

// One App is filled, mostly with values a fresh desk does not have, then saved. A second App built
// from the store must show the same values, so a key that is not written, not read or mixed up
// with another one is noticed.
TEST(SaveSettings, EveryKeyRoundTripsThroughConstruction) {
    TempCwd cwd;
    App a = test::built_app();
    // The model matters to the rest of the test: 144300000 Hz, set for VFO B below, would be
    // refused at loading for an IC-7300.
    a.link.selected_radio = RadioModel::Ic9700;
    a.windows.selected_theme = Theme::Light;
    a.windows.performance_profile = PerformanceProfile::Dynamic;
    a.lists.language.active_language = "de";
    a.link.port_name = "/dev/ttyACM3";
    a.link.baud_rate = 9600;
    a.audio.audio_input_device = "USB Audio CODEC";
    a.audio.audio_output_device = "out";
    a.audio.audio_monitor_device = "mon";
    a.audio.audio_mic_device = "mic";
    a.audio.rx_audio_monitor = true;
    a.radio.vfo_step = 1000;
    // The levels count upward so that two swapped fields show up in the comparison.
    a.radio.af_gain = 1;
    a.radio.rf_gain = 2;
    a.radio.squelch = 3;
    a.radio.mic_gain = 4;
    a.radio.rf_power = 5;
    a.radio.comp_level = 6;
    a.radio.monitor_level = 7;
    a.radio.preamp = 2;
    a.radio.attenuator = true;
    a.radio.agc = 3;
    a.radio.tuner = true;
    a.radio.noise_blanker = true;
    a.radio.noise_reduction = true;
    a.radio.noise_blanker_level = 8;
    a.radio.noise_reduction_level = 9;
    a.scope.scope_show_window = true;
    a.scope.scope_enabled = true;
    a.scope.scope_span = 200000; // one of the radio's spans
    a.scope.scope_waterfall_offset = 12.5f;
    a.scope.scope_waterfall_gain = 2.75f;
    a.scope.scope_waterfall_palette = 4;
    // Unlike the default 475 by 100 in both directions, so the pixel buffer must really be sized
    // from the stored values.
    a.scope.scope_waterfall_width = 689;
    a.scope.scope_waterfall_height = 80;
    a.windows.show_vfo_window = false;
    a.windows.show_mid_window = false;
    a.windows.show_right_window = false;
    a.windows.show_keyer_window = true;
    a.windows.show_clock_window = true;
    a.windows.show_menu_window = true;
    a.windows.show_mem_manager = true;
    a.windows.show_config_window = true;
    a.windows.show_info_window = true;
    a.windows.show_csv_manager = true;
    a.windows.show_gains_window = true;
    // Sizes stay above their floors, or loading would raise them. Adding i makes the windows
    // differ from each other, and the fractions used are exact in binary, so they can be compared
    // with EXPECT_EQ after the round trip.
    for (size_t i = 0; i < kWindowCount; ++i)
        a.windows.geometry[i] = {kWindowInfos[i].floor_width + 10.5f + i, kWindowInfos[i].floor_height + 1.25f,
                                 -20.0f - i, 33.5f + i};
    a.radio.tx_lock = true;
    a.radio.usb_rx_level = 10;
    a.radio.usb_tx_level = 11;
    // VFO B is the selected one, so anything that wrongly used VFO A for the active values would
    // show.
    a.radio.active_vfo = 1;
    a.radio.split_active = true;
    a.radio.vfos[0].frequency = 7100000;
    a.radio.vfos[1].frequency = 144300000;
    a.radio.vfos[0].mode = Mode::Lsb;
    a.radio.vfos[1].mode = Mode::Fm;
    a.radio.vfos[0].filter = 2;
    a.radio.vfos[1].filter = 3;
    a.radio.vfos[0].is_data_mode = true;
    a.radio.vfos[1].is_data_mode = false;
    a.link.connection_mode = ConnectionMode::Client;
    a.link.network_server_port = 6000;
    a.link.network_client_ip = "192.0.2.7";
    // Slot 0 gets an empty label, which must come back empty and not as the default "Slot Mémoire
    // #1". The data flag alternates between slots, so both states are tested.
    for (size_t n = 0; n < kKeyerMemoryCount; ++n) {
        auto &m = a.keyer.memories[n];
        m.label = n == 0 ? "" : "CQ " + std::to_string(n);
        m.mp3path = "samples/cq" + std::to_string(n) + ".wav";
        m.duration = 1.5f + n;
        m.interval = 30.25f;
        m.datamode = n % 2 == 1;
    }
    a.keyer.keyer_chosen_device = "Haut-parleurs [2]";
    // The separator inside the value must survive, as the whole list is one setting.
    a.link.proxy_port_name = "/dev/pts/7;/dev/pts/9";
    save_settings(a);

    // Built from the database alone; the first App stays in memory as the reference.
    const App b = test::built_app();
    EXPECT_EQ(b.link.selected_radio, RadioModel::Ic9700);
    EXPECT_EQ(b.windows.selected_theme, Theme::Light);
    EXPECT_EQ(b.windows.performance_profile, PerformanceProfile::Dynamic);
    EXPECT_EQ(b.lists.language.active_language, "fr") << "the language is applied by start-up, not here";
    EXPECT_EQ(stored_settings().at("active_language"), "de");
    EXPECT_EQ(b.link.port_name, "/dev/ttyACM3");
    EXPECT_EQ(b.link.baud_rate, 9600u);
    EXPECT_EQ(b.audio.audio_input_device, "USB Audio CODEC");
    EXPECT_EQ(b.audio.audio_output_device, "out");
    EXPECT_EQ(b.audio.audio_monitor_device, "mon");
    EXPECT_EQ(b.audio.audio_mic_device, "mic");
    EXPECT_TRUE(b.audio.rx_audio_monitor);
    const auto &r = b.radio;
    EXPECT_EQ(r.vfo_step, 1000u);
    // Widened to int so that one comparison covers all the levels and a failure prints numbers,
    // not characters.
    EXPECT_EQ((std::vector<int>{r.af_gain, r.rf_gain, r.squelch, r.mic_gain, r.rf_power, r.comp_level, r.monitor_level,
                                r.preamp, r.agc, r.noise_blanker_level, r.noise_reduction_level, r.usb_rx_level,
                                r.usb_tx_level}),
              (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 2, 3, 8, 9, 10, 11}));
    EXPECT_TRUE(r.attenuator && r.tuner && r.noise_blanker && r.noise_reduction && r.tx_lock && r.split_active);
    EXPECT_TRUE(b.scope.scope_show_window);
    EXPECT_TRUE(b.scope.scope_enabled);
    EXPECT_EQ(b.scope.scope_span, 200000u);
    EXPECT_EQ(b.scope.scope_waterfall_offset, 12.5f);
    EXPECT_EQ(b.scope.scope_waterfall_gain, 2.75f);
    EXPECT_EQ(b.scope.scope_waterfall_palette, 4);
    EXPECT_EQ(b.scope.scope_waterfall_width, 689u);
    EXPECT_EQ(b.scope.scope_waterfall_height, 80u);
    // The buffer must match the restored size, 689 × 80 = 55120 pixels, not the default one.
    EXPECT_EQ(b.scope.waterfall_pixels.size(), 689u * 80u);
    const auto &w = b.windows;
    EXPECT_FALSE(w.show_vfo_window || w.show_mid_window || w.show_right_window);
    EXPECT_TRUE(w.show_keyer_window && w.show_clock_window && w.show_menu_window && w.show_mem_manager &&
                w.show_config_window && w.show_info_window && w.show_csv_manager && w.show_gains_window);
    for (size_t i = 0; i < kWindowCount; ++i) {
        EXPECT_EQ(w.geometry[i].width, a.windows.geometry[i].width) << i;
        EXPECT_EQ(w.geometry[i].height, a.windows.geometry[i].height) << i;
        EXPECT_EQ(w.geometry[i].x, a.windows.geometry[i].x) << i;
        EXPECT_EQ(w.geometry[i].y, a.windows.geometry[i].y) << i;
    }
    EXPECT_EQ(r.active_vfo, 1);
    EXPECT_EQ(r.vfos[0].frequency, 7100000u);
    EXPECT_EQ(r.vfos[1].frequency, 144300000u);
    // active() follows the restored active_vfo, so it gives the values of VFO B.
    EXPECT_EQ(r.active().frequency, 144300000u);
    EXPECT_EQ(frequency_mhz_text(r.active().frequency), "144.300000");
    // Construction starts this from the active VFO, not from VFO A.
    EXPECT_EQ(b.link.last_sent_frequency, 144300000u);
    EXPECT_EQ(r.vfos[0].mode, Mode::Lsb);
    EXPECT_EQ(r.vfos[1].mode, Mode::Fm);
    EXPECT_EQ(r.active().mode, Mode::Fm);
    EXPECT_EQ(r.vfos[0].filter, 2);
    EXPECT_EQ(r.active().filter, 3);
    EXPECT_TRUE(r.vfos[0].is_data_mode);
    EXPECT_FALSE(r.active().is_data_mode);
    EXPECT_EQ(b.link.connection_mode, ConnectionMode::Client);
    EXPECT_EQ(b.link.network_server_port, 6000);
    EXPECT_EQ(b.link.network_client_ip, "192.0.2.7");
    for (size_t n = 0; n < kKeyerMemoryCount; ++n) {
        const auto &m = b.keyer.memories[n];
        EXPECT_EQ(m.label, a.keyer.memories[n].label);
        EXPECT_EQ(m.mp3path, a.keyer.memories[n].mp3path);
        EXPECT_EQ(m.duration, a.keyer.memories[n].duration);
        EXPECT_EQ(m.interval, 30.25f);
        EXPECT_EQ(m.datamode, n % 2 == 1);
    }
    EXPECT_EQ(b.keyer.keyer_chosen_device, "Haut-parleurs [2]");
    EXPECT_EQ(b.link.proxy_port_name, "/dev/pts/7;/dev/pts/9") << "the stored proxy list is read back";
    // The rebuilt desk saves the same texts again, the common keys
    // (frequency, mode, filter, data) those of the selected VFO B.
    App c = test::built_app();
    // Construction leaves the language at "fr", so it is set by hand here; otherwise the
    // active_language pair would be the one difference.
    c.lists.language.active_language = "de";
    // Comparing the pairs also covers the keys whose fields were not checked one by one above.
    const auto before = settings_pairs(a), after = settings_pairs(c);
    ASSERT_EQ(before.size(), after.size());
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(after[i].key, before[i].key);
        EXPECT_EQ(after[i].value, before[i].value) << before[i].key;
    }
}

TEST(SaveSettings, SizesBelowTheirFloorAreStoredAsTheFloorAndOtherKeysSurvive) {
    TempCwd cwd;
    App a = test::built_app();
    // Stored after the construction and outside the pairs a full save writes. Their survival shows
    // that saving updates its own keys and does not empty the table first.
    store({{"graphics_renderer", "gpu"}, {"unknown_key", "kept"}, {"network_allowed_peers", "203.0.113.7"}});
    a.windows.window(WindowId::Vfo).width = 300;
    a.link.network_allowed_peers = "changed, never saved";
    // NaN is not less than anything, so a plain "below the floor" comparison would let it through.
    // It has to end as the floor, 140.
    a.windows.window(WindowId::Clock).height = std::nanf("");
    save_settings(a);
    const auto m = stored_settings();
    EXPECT_EQ(m.at("vfo_window_width"), "460");
    EXPECT_EQ(m.at("clock_window_height"), "140");
    // The floor is applied to the text being stored, not to the App.
    EXPECT_EQ(a.windows.window(WindowId::Vfo).width, 300) << "the App keeps its value";
    EXPECT_EQ(m.at("graphics_renderer"), "gpu");
    EXPECT_EQ(m.at("unknown_key"), "kept");
    EXPECT_EQ(m.at("network_allowed_peers"), "203.0.113.7") << "the full save leaves the bridge's allowed peers alone";
}

TEST(AppNew, ReadsTheBridgesAllowedPeersFromTheirKey) {
    TempCwd cwd;
    // With no stored key the list is empty. This first construction also creates the table that
    // store() writes to next.
    EXPECT_EQ(test::built_app().link.network_allowed_peers, "");
    store({{"network_allowed_peers", "203.0.113.0/24,198.51.100.9"}});
    EXPECT_EQ(test::built_app().link.network_allowed_peers, "203.0.113.0/24,198.51.100.9");
}

// Nothing is stored beforehand, so each value checked here is a built-in default or comes from the
// test environment.
TEST(AppNew, FreshDeskDefaults) {
    TempCwd cwd;
    const App a = test::built_app();
    const auto &r = a.radio;
    EXPECT_EQ(r.vfos[0].frequency, 14074000u);
    EXPECT_EQ(r.vfos[1].frequency, 14074000u);
    EXPECT_EQ(frequency_mhz_text(r.active().frequency), "14.074000");
    EXPECT_EQ(r.active().mode, Mode::Usb);
    EXPECT_EQ(r.active().filter, 1);
    EXPECT_FALSE(r.active().is_data_mode);
    EXPECT_EQ(r.vfo_step, 10u);
    EXPECT_FALSE(a.link.link_open || a.link.radio_alive || r.ptt);
    // An absent reading is kept apart from a reading of 0.
    for (uint8_t sub : {kMeterS, kMeterPo, kMeterSwr, kMeterAlc, kMeterComp})
        EXPECT_FALSE(r.meter(sub).has_value()) << "no meter read yet";
    const auto &w = a.windows;
    EXPECT_TRUE(w.show_vfo_window && w.show_mid_window && w.show_right_window);
    EXPECT_FALSE(w.show_keyer_window || w.show_clock_window || w.show_menu_window || w.show_mem_manager ||
                 w.show_config_window || w.show_info_window || w.show_csv_manager || w.show_gains_window);
    // The list comes from the test environment, and its first entry becomes the default port.
    EXPECT_EQ(a.link.available_ports, (std::vector<std::string>{"/dev/ttyUSB0", "/dev/ttyUSB1"}));
    EXPECT_EQ(a.link.port_name, "/dev/ttyUSB0");
    EXPECT_EQ(a.link.status_text, "Prêt (memories.db actif)");
    // A new database is filled with its starting memories while the desk is built.
    EXPECT_EQ(a.lists.memories.size(), 23u);
    EXPECT_EQ(a.lists.language.active_language, "fr");
    EXPECT_EQ(a.tools.memory_form.category, "📻 RADIODIFFUSION (SWL)");
    EXPECT_EQ(a.tools.memory_form.mode, Mode::Am);
    EXPECT_EQ(a.tools.csv_paths.eibi, "eibi_backup.csv");
    EXPECT_EQ(a.tools.csv_status, "En attente...");
    // One entry per waterfall column, and one pixel per column and row, for the default 475 by
    // 100.
    EXPECT_EQ(a.scope.spectrum_smoothed, std::vector<uint8_t>(475, 0));
    EXPECT_EQ(a.scope.waterfall_pixels, std::vector<uint32_t>(475 * 100, 0xFF000000u));
    EXPECT_TRUE(a.scope.waterfall_dirty());
    EXPECT_FALSE(a.link.stop_flag->load());
    EXPECT_EQ(a.keyer.memories.size(), 20u);
    // The last slot has index 19 but carries number 20.
    EXPECT_EQ(a.keyer.memories[19].label, "Slot Mémoire #20");
    EXPECT_EQ(a.keyer.device_label, "Recherche...");

    AppEnv no_ports = test::test_env();
    // With no port to offer, the default is the fixed name "COM3".
    no_ports.list_port_names = [] { return std::vector<std::string>{}; };
    EXPECT_EQ(app_new(no_ports).link.port_name, "COM3");
}

TEST(AppNew, DependentDefaultsAndForms) {
    TempCwd cwd;
    load_memories();
    // The settings to store, and the checks to run on the App built from them.
    struct Case {
        SettingsPairs stored;
        std::function<void(const App &)> check;
    };
    // A missing baud rate takes the model's own default, 19200 for an IC-7100, while an unreadable
    // one takes the general 115200. Further down, a stored scope_enabled of 1 has no effect while
    // the scope window is hidden.
    const std::vector<Case> cases{
        {{{"selected_radio", "IC-7100"}}, [](const App &a) { EXPECT_EQ(a.link.baud_rate, 19200u); }},
        {{{"selected_radio", "IC-7100"}, {"baud_rate", "abc"}},
         [](const App &a) { EXPECT_EQ(a.link.baud_rate, 115200u); }},
        {{{"selected_radio", "ic-7100"}},
         [](const App &a) {
             // Model names must match exactly. The lower-case name is unknown, so the desk falls
             // back to an IC-7300 and to 115200, not to the 19200 of the model that was meant.
             EXPECT_EQ(a.link.selected_radio, RadioModel::Ic7300);
             EXPECT_EQ(a.link.baud_rate, 115200u);
         }},
        {{{"mode", "CW"}},
         [](const App &a) {
             // With no key of their own, both VFOs take the common mode.
             EXPECT_EQ(a.radio.vfos[0].mode, Mode::Cw);
             EXPECT_EQ(a.radio.vfos[1].mode, Mode::Cw);
         }},
        {{{"mode", "CW"}, {"mode_a", "LSB"}, {"mode_b", "usb"}},
         [](const App &a) {
             // Each VFO's own key goes before the common one. "usb" in lower case ends as Usb, not
             // as the common CW.
             EXPECT_EQ(a.radio.vfos[0].mode, Mode::Lsb);
             EXPECT_EQ(a.radio.vfos[1].mode, Mode::Usb);
         }},
        {{{"frequency", "7000000"}, {"filter", "3"}, {"is_data_mode", "1"}, {"frequency_a", "-1"}},
         [](const App &a) {
             // The stored "-1" cannot be read as a frequency, so VFO A takes the common 7000000,
             // just as VFO B does without a key.
             EXPECT_EQ(a.radio.vfos[0].frequency, 7000000u);
             EXPECT_EQ(a.radio.vfos[1].frequency, 7000000u);
             EXPECT_EQ(a.radio.vfos[1].filter, 3);
             EXPECT_TRUE(a.radio.vfos[0].is_data_mode && a.radio.vfos[1].is_data_mode);
         }},
        {{{"active_vfo", "1"}, {"frequency_b", "7100000"}},
         [](const App &a) {
             // VFO B is active, so its own frequency sets both the displayed value and the last
             // sent one.
             EXPECT_EQ(a.radio.active().frequency, 7100000u);
             EXPECT_EQ(frequency_mhz_text(a.radio.active().frequency), "7.100000");
             EXPECT_EQ(a.link.last_sent_frequency, 7100000u);
         }},
        {{{"scope_enabled", "1"}, {"scope_show_window", "0"}},
         [](const App &a) { EXPECT_FALSE(a.scope.scope_enabled); }},
        {{{"show_vfo_window", ""}},
         [](const App &a) { EXPECT_FALSE(a.windows.show_vfo_window) << "a present empty flag is off"; }},
        {{{"selected_theme", "Neon"},
          {"performance_profile", "dynamic"},
          {"connection_mode", "Server"},
          {"network_server_port", "70000"},
          {"network_client_ip", ""},
          {"port_name", ""}},
         [](const App &a) {
             // Unknown names fall back to defaults, and "dynamic" is unknown because of its case.
             // 70000 does not fit 16 bits, so the port becomes 50005. An empty text is a valid
             // value for the address and the port name, and is kept.
             EXPECT_EQ(a.windows.selected_theme, Theme::Dark);
             EXPECT_EQ(a.windows.performance_profile, PerformanceProfile::Standard);
             EXPECT_EQ(a.link.connection_mode, ConnectionMode::Server);
             EXPECT_EQ(a.link.network_server_port, 50005);
             EXPECT_EQ(a.link.network_client_ip, "");
             EXPECT_EQ(a.link.port_name, "");
         }},
        {{{"network_server_port", "0"}}, [](const App &a) { EXPECT_EQ(a.link.network_server_port, 50005); }},
        {{{"network_server_port", "+4532"}}, [](const App &a) { EXPECT_EQ(a.link.network_server_port, 4532); }},
        {{{"keyer_duration_3", "abc"},
          {"keyer_label_0", ""},
          {"keyer_interval_1", "nan"},
          {"keyer_datamode_2", "0"},
          {"keyer_mp3path_4", "a.mp3"},
          {"keyer_chosen_device", ""}},
         [](const App &a) {
             // Numbers that cannot be read take the slot defaults, 5 for the duration and 10 for
             // the interval. Empty texts are kept as stored, both for the label and for the
             // device.
             EXPECT_EQ(a.keyer.memories[3].duration, 5.0f);
             EXPECT_EQ(a.keyer.memories[0].label, "");
             EXPECT_EQ(a.keyer.memories[1].interval, 10.0f);
             EXPECT_FALSE(a.keyer.memories[2].datamode);
             EXPECT_EQ(a.keyer.memories[4].mp3path, "a.mp3");
             EXPECT_EQ(a.keyer.keyer_chosen_device, "");
         }},
        {{{"scope_waterfall_offset", "nan"}, {"scope_waterfall_gain", "inf"}},
         [](const App &a) {
             // Neither text is accepted as a float, so no NaN or infinity gets into the scope's
             // drawing values.
             EXPECT_EQ(a.scope.scope_waterfall_offset, 25.0f);
             EXPECT_EQ(a.scope.scope_waterfall_gain, 1.0f);
         }},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        // The order is clear, store, build. Leftovers of an earlier case, including what its
        // construction wrote, would otherwise decide this one.
        RawDb().exec("DELETE FROM settings");
        store(cases[i].stored);
        const App a = test::built_app();
        // The checks run inside lambdas, so the trace is what ties a failure to its case.
        SCOPED_TRACE("case " + std::to_string(i));
        cases[i].check(a);
    }
}

// A stored value the radio would refuse is never what the desk pushes at a
// connect: it reads as the key's default, as an unreadable one does, and a
// VFO's default is the common key's value once that one has passed too.
TEST(AppNew, RadioValuesTheRadioWouldRefuseReadAsTheirDefaults) {
    TempCwd cwd;
    load_memories();
    struct Case {
        const char *what;
        SettingsPairs stored;
        std::function<void(const App &)> check;
    };
    // Index 0 is VFO A and 1 is VFO B. The cases capture this helper by reference, so it has to be
    // declared before them.
    const auto vfo = [](const App &a, size_t i) { return a.radio.vfos[i]; };
    const std::vector<Case> cases{
        {"an unknown filter",
         {{"filter", "2"}, {"filter_a", "200"}, {"filter_b", "0"}},
         [&](const App &a) {
             // 200 and 0 are both refused, and each VFO then takes the common filter 2 instead of
             // the built-in 1.
             EXPECT_EQ(vfo(a, 0).filter, 2);
             EXPECT_EQ(vfo(a, 1).filter, 2);
         }},
        {"an unknown common filter", {{"filter", "4"}}, [&](const App &a) { EXPECT_EQ(vfo(a, 0).filter, 1); }},
        {"the highest filter", {{"filter_a", "3"}}, [&](const App &a) { EXPECT_EQ(vfo(a, 0).filter, 3); }},
        {"frequencies outside the model's range",
         {{"frequency", "7100000"}, {"frequency_a", "29999"}, {"frequency_b", "144300000"}},
         [&](const App &a) {
             // 29999 is just one hertz below the lowest accepted frequency. Both VFOs fall back to
             // the common 7100000, which is itself within the range.
             EXPECT_EQ(vfo(a, 0).frequency, 7100000u);
             EXPECT_EQ(vfo(a, 1).frequency, 7100000u) << "2 m is beyond an IC-7300";
             EXPECT_EQ(a.link.last_sent_frequency, 7100000u);
         }},
        {"a common frequency outside the range",
         {{"frequency", "5000000000"}},
         [&](const App &a) { EXPECT_EQ(vfo(a, 0).frequency, 14074000u); }},
        {"the edges of the range",
         {{"frequency_a", "30000"}, {"frequency_b", "74800000"}},
         [&](const App &a) {
             // Both limits belong to the range: 30000 and 74800000 are kept as stored.
             EXPECT_EQ(vfo(a, 0).frequency, 30000u);
             EXPECT_EQ(vfo(a, 1).frequency, 74800000u);
         }},
        {"2 m on a radio that has it",
         {{"selected_radio", "IC-9700"}, {"frequency_b", "144300000"}, {"frequency_a", "1300000001"}},
         [&](const App &a) {
             // The same 144300000 that an IC-7300 refuses is accepted for this model. 1300000001
             // is refused even here, and with no common frequency stored VFO A ends on 14074000.
             EXPECT_EQ(vfo(a, 1).frequency, 144300000u);
             EXPECT_EQ(vfo(a, 0).frequency, 14074000u);
         }},
        {"preamp and AGC beyond their settings",
         {{"preamp", "3"}, {"agc", "7"}},
         [](const App &a) {
             // Each value falls back to its own default, 0 for the preamp and 2 for the AGC, and
             // is not clamped to the nearest accepted one.
             EXPECT_EQ(a.radio.preamp, 0);
             EXPECT_EQ(a.radio.agc, 2);
         }},
        {"an AGC of 0",
         {{"agc", "0"}, {"preamp", "2"}},
         [](const App &a) {
             // Unlike the preamp, the AGC has no setting 0, so a stored 0 is treated as refused.
             // The preamp's 2 is accepted.
             EXPECT_EQ(a.radio.agc, 2);
             EXPECT_EQ(a.radio.preamp, 2);
         }},
        {"the slow AGC", {{"agc", "3"}}, [](const App &a) { EXPECT_EQ(a.radio.agc, 3); }},
        {"a span the scope does not have",
         {{"scope_span", "12345"}},
         [](const App &a) { EXPECT_EQ(a.scope.scope_span, 50000u); }},
        {"a span it has", {{"scope_span", "10000"}}, [](const App &a) { EXPECT_EQ(a.scope.scope_span, 10000u); }},
    };
    for (const auto &c : cases) {
        // Set before the store, so that a failed save also names its case.
        SCOPED_TRACE(c.what);
        RawDb().exec("DELETE FROM settings");
        store(c.stored);
        // The temporary App lives until the end of this statement, which covers the whole check.
        c.check(test::built_app());
    }
}

TEST(AppNew, KeyerDeviceStatusRunsBeforeAndAfterTheStoredDevice) {
    TempCwd cwd;
    load_memories();
    store({{"keyer_chosen_device", "Casque"}});
    std::vector<std::string> seen;
    AppEnv env = test::test_env();
    // The callback records the device it is given at each call and writes a label from it, so the
    // test can see both how often it ran and which result was kept.
    env.keyer_device_status = [&](KeyerState &k) {
        seen.push_back(k.keyer_chosen_device);
        k.device_label = "Manuel : " + k.keyer_chosen_device;
    };
    const App a = test::built_app(env);
    // The first call sees the default device and the second the stored one.
    EXPECT_EQ(seen, (std::vector<std::string>{"Sélection automatique", "Casque"}));
    // The label of the last call stands, so the second call must come after the stored device has
    // been applied.
    EXPECT_EQ(a.keyer.device_label, "Manuel : Casque");
}

TEST(AppNew, SizeFloorsAreEnforcedOnceWithANotice) {
    TempCwd cwd;
    // The capture has to begin before the construction, which is what prints the notice.
    testing::internal::CaptureStdout();
    App a = app_new(test::test_env());
    const std::string first = testing::internal::GetCapturedStdout();
    EXPECT_EQ(first, std::string(kSizeCorrectionNotice) + "\n");
    auto m = stored_settings();
    // 11 windows with a width and a height each. The other settings are not stored merely because
    // the desk was started.
    EXPECT_EQ(m.size(), 22u) << "only the size keys are written";
    for (size_t i = 0; i < kWindowCount; ++i) {
        const auto &s = kWindowInfos[i];
        EXPECT_EQ(m.at(std::string(s.prefix) + "_window_width"), float_text(s.floor_width));
        EXPECT_EQ(m.at(std::string(s.prefix) + "_window_height"), float_text(s.floor_height));
        EXPECT_EQ(a.windows.geometry[i].width, s.floor_width);
    }
    testing::internal::CaptureStdout();
    // The sizes stored by the first start already meet their floors, so there is nothing to
    // correct and nothing to announce.
    app_new(test::test_env());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    // These mix sizes above and below the floors within one window, to show that a window is
    // corrected as a whole.
    store({{"vfo_window_width", "500"},
           {"vfo_window_height", "500"},
           {"config_window_width", "379"},
           {"config_window_height", "900"},
           {"wiki_window_width", "abc"},
           {"mem_window_width", "900"},
           {"mem_window_height", "700"}});
    testing::internal::CaptureStdout();
    a = app_new(test::test_env());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(kSizeCorrectionNotice) + "\n");
    const auto &vfo = a.windows.window(WindowId::Vfo);
    // The stored width of 500 was above its floor of 460, but the height of 500 was below 548. One
    // side too small puts both sides at their floors.
    EXPECT_EQ(vfo.width, 460);
    EXPECT_EQ(vfo.height, 548);
    EXPECT_EQ(a.windows.window(WindowId::Config).width, 380);
    // The same rule from the other side: a width of 379 against a floor of 380 also costs the
    // stored height of 900.
    EXPECT_EQ(a.windows.window(WindowId::Config).height, 480);
    EXPECT_EQ(a.windows.window(WindowId::Wiki).width, 540) << "an unreadable size takes the default";
    // Both stored sizes of this window are above the floor, so the correction of the others does
    // not touch it.
    EXPECT_EQ(a.windows.window(WindowId::Mem).width, 900);
    // Read again from the file, to show that the correction was stored and not just applied to the
    // App.
    m = stored_settings();
    EXPECT_EQ(m.at("config_window_height"), "480");
    EXPECT_EQ(m.at("mem_window_height"), "700") << "sizes above the floor are written as they are";
}

// Another program holds memories.db (a rollback journal, so its exclusive
// lock keeps readers out too). The start waits 5 s in all, on a clock that
// moves only while SQLite waits, then starts on defaults with one notice.
TEST(AppNew, ALockedDatabaseCostsTheStartOneAllowanceAndOneNotice) {
    TempCwd cwd;
    {
        // The inner scope closes this connection before the lock is taken.
        RawDb setup;
        setup.exec("PRAGMA journal_mode = DELETE");
        setup.exec("CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL)");
        // 100 differs from the default of 10, so a value that got past the lock would be noticed.
        setup.exec("INSERT INTO settings VALUES ('vfo_step', '100')");
    }
    RawDb other;
    // EXCLUSIVE takes the lock at once and not at the first write, and it is held until the
    // ROLLBACK further down.
    other.exec("BEGIN EXCLUSIVE");

    plat::ManualClock clock;
    const plat::Instant t0 = clock.now();
    // The budget is passed to the opening and is shared by the statements that follow on that
    // connection.
    LockBudget budget = test::manual_lock_budget(clock);
    testing::internal::CaptureStderr();
    // Opening has to succeed in spite of the lock; only the reads that follow come back empty.
    auto db = open_start_database(budget);
    ASSERT_TRUE(db.ok()) << db.error().text;
    // What main, app_new and the application creator read, in turn.
    const SettingsMap first = load_settings_map(db.value());
    AppEnv env = test::test_env();
    // Handing over the connection makes the construction draw on the same allowance. The App's
    // environment holds a pointer, so db has to stay alive while it is used.
    env.database = &db.value();
    App a = test::built_app(env);
    // By now the allowance is spent, so this read must give up without adding to the wait.
    const SettingsMap again = load_settings_map(db.value());
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_EQ(clock.now() - t0, std::chrono::seconds(5)) << "one allowance for every statement";
    EXPECT_EQ(err, std::string(kDatabaseLockedNotice) + "\n") << "told once, and no save notice beside it";
    // An empty map is what a failed read looks like here, although a row is stored.
    EXPECT_TRUE(first.empty());
    EXPECT_TRUE(again.empty());
    EXPECT_EQ(a.radio.vfo_step, 10u) << "the defaults";
    EXPECT_TRUE(a.lists.memories.empty());

    // Nothing was written behind the other program's back.
    other.exec("ROLLBACK");
    // A start that reads no sizes would otherwise store the 22 floor sizes, so this also shows
    // that the correction was held back.
    EXPECT_EQ(stored_settings(), (std::map<std::string, std::string>{{"vfo_step", "100"}}));

    // Once the lock is gone, saves keep what the start could not read and
    // write what changed since, even a change back to the start's value.
    save_settings(a);
    // Nothing was changed in the App, so nothing is written. Saving all the pairs would replace
    // the stored 100 with the default step of 10, which the user never chose.
    EXPECT_EQ(stored_settings(), (std::map<std::string, std::string>{{"vfo_step", "100"}}));
    const unsigned start_af = a.radio.af_gain;
    // From the default of 60 this gives 67, the one value that differs from the start.
    a.radio.af_gain = static_cast<uint8_t>(start_af + 7);
    save_settings(a);
    EXPECT_EQ(stored_settings(),
              (std::map<std::string, std::string>{{"af_gain", std::to_string(start_af + 7)}, {"vfo_step", "100"}}));
    // The App is back at its starting value but the file holds 67. Comparing with the start alone
    // would find no change and leave 67 stored, so a save also has to take account of what was
    // saved since.
    a.radio.af_gain = static_cast<uint8_t>(start_af);
    save_settings(a);
    EXPECT_EQ(stored_settings(),
              (std::map<std::string, std::string>{{"af_gain", std::to_string(start_af)}, {"vfo_step", "100"}}));
}

// memories.db holds random bytes: no save can succeed, and the desk says so
// once for each kind of failure instead of claiming the correction was stored.
TEST(AppNew, FailedSavesAreToldOnceAndNeverClaimedAsDone) {
    TempCwd cwd;
    // The bytes follow a fixed formula, so each run has the same content. The first one is 13, so
    // the file does not begin with the header of an SQLite database.
    std::string junk(8192, '\0');
    for (size_t i = 0; i < junk.size(); ++i)
        junk[i] = static_cast<char>((i * 7919 + 13) % 251);
    test::write_file("memories.db", junk);
    // The history's temporary file cannot be made where a folder stands.
    std::filesystem::create_directory(std::string(kWaterfallHistoryFile) + ".tmp");

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    App a = app_new(test::test_env());
    // Two saves in a row, so a notice printed at each attempt would appear twice in err.
    save_settings(a);
    save_settings(a);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();

    // The correction notice may be printed only after the sizes were really stored.
    EXPECT_EQ(out.find("Correction automatique"), std::string::npos) << out;
    EXPECT_EQ(err, "⚠️ Échec de la sauvegarde des réglages dans memories.db : file is not a database\n"
                   "⚠️ Échec de la sauvegarde de waterfall_history.bin : Is a directory\n");
    // The unreadable file is left byte for byte as it was, and is not replaced by a new database.
    EXPECT_EQ(test::read_file("memories.db"), junk);
}

// A stored size or position no screen holds reads as its key's default; the
// size floor then applies as for any other size.
TEST(AppNew, WildStoredGeometryTakesTheDefault) {
    TempCwd cwd;
    load_memories();
    struct Case {
        const char *key, *value;
        WindowId window;
        // A pointer to the member lets one loop check a width, a height or a position.
        float WindowGeometry::*field;
        float expected;
    };
    using G = WindowGeometry;
    // All these texts are readable, finite floats, so it is the range that refuses them. Sizes are
    // accepted up to 16384 and refused at 16385; positions are accepted from -32768 to 32768 and
    // refused at -32769.
    const std::vector<Case> cases{
        {"vfo_window_width", "1e10", WindowId::Vfo, &G::width, 460},
        {"mem_window_height", "3e9", WindowId::Mem, &G::height, 500},
        {"wiki_window_width", "1e20", WindowId::Wiki, &G::width, 540},
        {"csv_window_width", "16385", WindowId::Csv, &G::width, 420},
        {"csv_window_width", "16384", WindowId::Csv, &G::width, 16384},
        {"scope_window_x", "1e10", WindowId::Scope, &G::x, 200},
        {"scope_window_y", "-32769", WindowId::Scope, &G::y, 550},
        {"scope_window_y", "-32768", WindowId::Scope, &G::y, -32768},
        {"clock_window_x", "32768", WindowId::Clock, &G::x, 32768},
        {"clock_window_x", "-1e20", WindowId::Clock, &G::x, 500},
    };
    for (const auto &c : cases) {
        RawDb().exec("DELETE FROM settings");
        // Only one key is stored, so the window's other values are defaults and cannot cause a
        // correction.
        store({{c.key, c.value}});
        const App a = test::built_app();
        EXPECT_EQ(a.windows.window(c.window).*c.field, c.expected) << c.key << " = " << c.value;
        // What the start wrote back starts the desk the same way.
        EXPECT_EQ(test::built_app().windows.window(c.window).*c.field, c.expected) << c.key << " = " << c.value;
    }
}

TEST(AppNew, WaterfallSizeFallsBackWhenItCannotBeHeld) {
    TempCwd cwd;
    load_memories();
    // The sizes are kept as text because one of them is too large for any integer type.
    struct Case {
        const char *width;
        const char *height;
        size_t w, h;
    };
    // A size that can be read but not used resets both sides: 0 by 50 gives 475 by 100, not 475 by
    // 50, and so does 4097 by 4096, which would need 16781312 pixels. A side that cannot be read
    // takes just its own default, so the last case gives 475 by 2.
    const std::vector<Case> cases{{"0", "50", 475, 100},      {"600", "0", 475, 100},
                                  {"4097", "4096", 475, 100}, {"600", "200", 600, 200},
                                  {"1", "1", 1, 1},           {"99999999999999999999", "2", 475, 2}};
    for (const auto &c : cases) {
        // Each case overwrites both keys, so the table need not be cleared in between.
        store({{"scope_waterfall_width", c.width}, {"scope_waterfall_height", c.height}});
        const App a = test::built_app();
        EXPECT_EQ(a.scope.scope_waterfall_width, c.w) << c.width << "x" << c.height;
        EXPECT_EQ(a.scope.scope_waterfall_height, c.h) << c.width << "x" << c.height;
        // The buffers must have the size finally used. If they kept to the refused one, code that
        // indexes by width and height would run past their end.
        EXPECT_EQ(a.scope.waterfall_pixels.size(), c.w * c.h);
        EXPECT_EQ(a.scope.spectrum_smoothed.size(), c.w);
    }
}

} // namespace
} // namespace orvalis
