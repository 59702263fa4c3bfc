/*
 * Pins down the factory contents of the radio configuration by comparing what the default
 * functions return with tables written out by hand. A table holds the columns that differ from row
 * to row, while values shared by all rows are filled in at the comparison, so a changed default
 * shows up as one failing record. Where a list is indexed, its size is asserted first, so a short
 * list ends the test instead of being read past its end. The mode and advanced key lookups are
 * also tried with input they don't know. The tests share no state and can run in any order.
 */
#include "config_records/advanced_keys.hpp"
#include "config_records/records.hpp"

#include <gtest/gtest.h>

namespace pentrel {
namespace {

// Walks the eight mode indexes through name, code and back again, so the two directions of the
// code lookup must be inverses of each other. The lines after the loop cover input outside the
// table.
TEST(Modes, NamesCodesAndReadBack) {
    const char *names[] = {"LSB", "USB", "AM", "CW", "RTTY", "FM", "CW-R", "RTTY-R"};
    // The codes have a gap at 0x06, so an index can't be used as a code from index 6 on: index 6
    // is 0x07 and index 7 is 0x08. This is why both directions need a lookup.
    const uint8_t codes[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x07, 0x08};
    for (ModeIndex m = 0; m < 8; ++m) {
        EXPECT_EQ(mode_name(m), names[m]);
        EXPECT_EQ(civ_mode_code(m), codes[m]);
        EXPECT_EQ(mode_from_civ_code(codes[m]), m);
    }
    // An index past the table falls back to the first entry, LSB with code 0x00. The index 8 is
    // the first one out of range and 255 is tried as a far larger one.
    EXPECT_EQ(mode_name(8), "LSB");
    EXPECT_EQ(mode_name(255), "LSB");
    EXPECT_EQ(civ_mode_code(200), 0x00); // never past the table
    // The way back has a different fallback: an unknown code gives index 1, USB, and not index 0.
    // 0x06 is the gap inside the table, 0x09 the first value after it and 0xFF a far larger one.
    EXPECT_EQ(mode_from_civ_code(0x06), 1);
    EXPECT_EQ(mode_from_civ_code(0x09), 1);
    EXPECT_EQ(mode_from_civ_code(0xFF), 1);
}

// Channels are numbered from 1 while the vector counts from 0, so the channel is the position plus
// one throughout.
TEST(Defaults, MemoryChannels) {
    auto mem = default_memories();
    ASSERT_EQ(mem.size(), 101u);
    for (size_t i = 0; i < mem.size(); ++i) {
        const MemoryChannel &m = mem[i];
        EXPECT_EQ(m.Channel, i + 1);
        // The last two channels have frequencies of their own: position 99 is channel 100 at 7.0
        // MHz and position 100 is channel 101 at 7.2 MHz. Positions 0 to 98 share 14.1 MHz.
        EXPECT_EQ(m.FrequencyHz, i == 99 ? 7000000u : i == 100 ? 7200000u : 14100000u);
        // Channel and frequency were checked just above, so they are copied from the record
        // itself. The comparison of whole records then covers the remaining fields at once,
        // including one that is added later and takes part in the comparison.
        MemoryChannel expected;
        expected.Channel = m.Channel;
        expected.FrequencyHz = m.FrequencyHz;
        expected.Name = "";
        expected.Mode = 1;
        expected.Filter = 1;
        expected.DataMode = 0;
        expected.Duplex = 0;
        expected.OffsetHz = 0;
        expected.ToneMode = 0;
        expected.ToneHz = 885;
        expected.TSqlHz = 885;
        expected.Skip = 0;
        expected.IsEmpty = 0;
        EXPECT_EQ(m, expected) << "channel " << m.Channel;
    }
}

// Row and Reg carry what differs between bands. Register number, filter, tone mode and both tones
// follow a fixed pattern and are supplied in the loop.
TEST(Defaults, BandStacks) {
    struct Reg {
        uint64_t hz;
        ModeIndex mode;
        uint8_t data;
    };
    struct Row {
        const char *name;
        Reg r[3];
    };
    // Each register gives frequency, mode index and data flag. For example {7074000, 1, 1} is
    // 7.074 MHz in mode 1, which the Modes test names USB, with data on. The rows are in band code
    // order, because the loop derives the code from the position.
    const Row table[13] = {
        {"1.8 MHz (160m)", {{1800000, 3, 0}, {1840000, 0, 0}, {1900000, 2, 0}}},
        {"3.5 MHz (80m)", {{3500000, 3, 0}, {3600000, 0, 0}, {3700000, 0, 0}}},
        {"7.0 MHz (40m)", {{7000000, 3, 0}, {7074000, 1, 1}, {7100000, 0, 0}}},
        {"10.1 MHz (30m)", {{10100000, 3, 0}, {10136000, 1, 1}, {10140000, 4, 0}}},
        {"14.0 MHz (20m)", {{14000000, 3, 0}, {14074000, 1, 1}, {14200000, 1, 0}}},
        {"18.068 MHz (17m)", {{18068000, 3, 0}, {18100000, 1, 1}, {18130000, 1, 0}}},
        {"21.0 MHz (15m)", {{21000000, 3, 0}, {21074000, 1, 1}, {21250000, 1, 0}}},
        {"24.890 MHz (12m)", {{24890000, 3, 0}, {24915000, 1, 1}, {24950000, 1, 0}}},
        {"28.0 MHz (10m)", {{28000000, 3, 0}, {28074000, 1, 1}, {28500000, 1, 0}}},
        {"50.0 MHz (6m)", {{50000000, 3, 0}, {50313000, 1, 1}, {51500000, 5, 0}}},
        {"70.0 MHz (4m)", {{70000000, 3, 0}, {70150000, 1, 1}, {70200000, 5, 0}}},
        {"GENE (Couverture Générale)", {{15000000, 2, 0}, {10000000, 2, 0}, {5000000, 2, 0}}},
        {"Bande Spéciale / 5 MHz (60m)", {{5357000, 1, 1}, {5363000, 1, 0}, {5403500, 1, 0}}},
    };
    auto bands = default_band_stacks();
    // The loop runs to the fixed count 13 and not to the vector's size, so the size has to hold
    // before it starts.
    ASSERT_EQ(bands.size(), 13u);
    for (size_t b = 0; b < 13; ++b) {
        EXPECT_EQ(bands[b].BandCode, b + 1);
        EXPECT_EQ(bands[b].Name, table[b].name);
        for (size_t r = 0; r < 3; ++r) {
            const StackRegister &reg = bands[b].Registers[r];
            // Register numbers start at 1, hence r + 1. The cast is needed because brace
            // initialisation refuses to narrow a size_t to uint8_t. The values after the data flag
            // are the same in all 39 registers: filter 1, tone mode 0 and 885 for both tones. The
            // extra parentheses keep the commas inside the braces from being read as macro
            // arguments.
            EXPECT_EQ(reg, (StackRegister{static_cast<uint8_t>(r + 1), table[b].r[r].hz, table[b].r[r].mode,
                                          table[b].r[r].data, 1, 0, 885, 885}))
                << "band " << b + 1 << " register " << r + 1;
        }
    }
}

// An edge's slot number comes from its position and its enabled flag is 1 for all thirty, so the
// table needs just description, lower and upper limit.
TEST(Defaults, BandEdges) {
    struct Row {
        const char *d;
        uint64_t lo, hi;
    };
    // The ranges rise and don't overlap. Neighbours keep a gap between them, such as 3499000
    // against 3500000. The order matters for the test, since moving a row also changes the slot
    // number expected for it.
    const Row table[30] = {
        {"2200m (VLF)", 135700, 137800},
        {"630m (MF)", 472000, 479000},
        {"160m (Topband)", 1810000, 2000000},
        {"85m Pirate Écho", 3400000, 3499000},
        {"80m (HF)", 3500000, 3800000},
        {"75m Pirate HF", 3850000, 3999000},
        {"60m Élargi", 5250000, 5350000},
        {"60m (WRC-15)", 5351500, 5366500},
        {"48m Pirate Europe", 6200000, 6400000},
        {"45m Pirate HF", 6600000, 6700000},
        {"43m Pirate Outband", 6900000, 6995000},
        {"40m (HF)", 7000000, 7200000},
        {"30m (WARC)", 10100000, 10150000},
        {"22m Pirate Outband", 13800000, 13995000},
        {"20m (HF)", 14000000, 14350000},
        {"17m (WARC)", 18068000, 18168000},
        {"15m (HF)", 21000000, 21450000},
        {"13m Pirate Outband", 21451000, 21850000},
        {"12m (WARC)", 24890000, 24990000},
        {"CB 11m Super-Low", 25615000, 26510000},
        {"CB 11m Low Band", 26515000, 26955000},
        {"CB 11m Normal (40 Ch)", 26965000, 27405000},
        {"CB 11m High / DX", 27415000, 27855000},
        {"CB 11m Super-High", 27865000, 27995000},
        {"10m (HF)", 28000000, 29700000},
        {"Crossband 10m/6m", 29701000, 29999000},
        {"8m (40 MHz Expérimental)", 40000000, 40700000},
        {"6m (VHF)", 50000000, 52000000},
        {"6m Extension 52-54M", 52001000, 54000000},
        {"4m (VHF Europe)", 70000000, 70500000},
    };
    auto edges = default_band_edges();
    // Guards the fixed count of 30 used as the loop limit below.
    ASSERT_EQ(edges.size(), 30u);
    for (size_t i = 0; i < 30; ++i)
        EXPECT_EQ(edges[i], (BandEdge{static_cast<uint8_t>(i + 1), 1, table[i].d, table[i].lo, table[i].hi}));
}

// Compares complete scope bands, with their two texts, three edges and number, so that a swapped
// pair of limits can't go unnoticed.
TEST(Defaults, ScopeBands) {
    struct Row {
        const char *name;
        const char *range;
        // Three edges laid flat as lower, upper, lower, upper, lower, upper. Edge n, counted from
        // 0, is e[2n] and e[2n + 1].
        uint64_t e[6];
    };
    const Row table[13] = {
        {"Bande 01 (VLF/LF/MF)", "0.03 - 1.60 MHz", {500000, 1500000, 100000, 600000, 130000, 140000}},
        {"Bande 02 (160m)", "1.60 - 2.00 MHz", {1800000, 2000000, 1810000, 1850000, 1840000, 1875000}},
        {"Bande 03 (80m & 60m)", "2.00 - 6.00 MHz", {3500000, 3800000, 3500000, 3600000, 5350000, 5370000}},
        {"Bande 04 (40m)", "6.00 - 8.00 MHz", {7000000, 7200000, 7000000, 7050000, 7050000, 7150000}},
        {"Bande 05 (30m)", "8.00 - 11.00 MHz", {10100000, 10150000, 10100000, 10130000, 10130000, 10150000}},
        {"Bande 06 (20m)", "11.00 - 15.00 MHz", {14000000, 14350000, 14000000, 14100000, 14100000, 14350000}},
        {"Bande 07 (17m)", "15.00 - 19.00 MHz", {18068000, 18168000, 18068000, 18110000, 18110000, 18168000}},
        {"Bande 08 (15m)", "19.00 - 22.00 MHz", {21000000, 21450000, 21000000, 21150000, 21150000, 21450000}},
        {"Bande 09 (12m)", "22.00 - 26.00 MHz", {24890000, 24990000, 24890000, 24930000, 24930000, 24990000}},
        {"Bande 10 (10m)", "26.00 - 30.00 MHz", {28000000, 29700000, 28000000, 28500000, 28500000, 29700000}},
        {"Bande 11 (VHF Bas)", "30.00 - 45.00 MHz", {30000000, 45000000, 35000000, 40000000, 40000000, 45000000}},
        {"Bande 12 (6m / 50 MHz)", "45.00 - 60.00 MHz", {50000000, 52000000, 50000000, 50500000, 50500000, 52000000}},
        {"Bande 13 (4m / 70 MHz)", "60.00 - 74.80 MHz", {70000000, 70500000, 70000000, 70250000, 70250000, 70500000}},
    };
    auto bands = default_scope_bands();
    ASSERT_EQ(bands.size(), 13u);
    for (size_t i = 0; i < 13; ++i) {
        const Row &t = table[i];
        // Rebuilds the nested edges from the flat row. For band 3 the last pair, e[4] and e[5],
        // gives an edge from 5350000 to 5370000. The band number is the last member here, unlike
        // the records above that begin with theirs.
        EXPECT_EQ(bands[i],
                  (ScopeBand{t.name,
                             t.range,
                             {ScopeEdge{t.e[0], t.e[1]}, ScopeEdge{t.e[2], t.e[3]}, ScopeEdge{t.e[4], t.e[5]}},
                             static_cast<uint8_t>(i + 1)}));
    }
}

// Compares whole vectors, so a missing entry, a changed order or a wrong slot number each fail the
// same line. The parentheses around each expected vector are required: the preprocessor doesn't
// treat braces as grouping and would split the list at its commas.
TEST(Defaults, PresetsAndKeyerTexts) {
    EXPECT_EQ(default_presets(), (std::vector<DataPreset>{{1, "FT8 WSJT-X", 2, 50, 3600, 0, 1},
                                                          {2, "VARA HF", 2, 45, 2800, 1, 1},
                                                          {3, "RTTY AFSK", 2, 50, 2400, 1, 1},
                                                          {4, "Preset 4", 2, 50, 3000, 1, 1}}));
    EXPECT_EQ(default_cw_memories(), (std::vector<CwMessage>{{1, "CQ TEST", "CQ TEST DE F0XYZ F0XYZ TEST"},
                                                             {2, "QSO 599", "599 * BK"},
                                                             {3, "TU 73", "TU DE F0XYZ 73 EE"},
                                                             {4, "MY CALL", "F0XYZ F0XYZ"},
                                                             {5, "REPORT", "UR 599 5NN BK"},
                                                             {6, "QRZ?", "QRZ? DE F0XYZ"},
                                                             {7, "AGN?", "AGN? BK"},
                                                             {8, "QTH/NAME", "QTH PARIS NAME BOB"}}));
    // An RTTY entry is a slot and a text, with no separate name as the CW entries have.
    EXPECT_EQ(default_rtty_memories(), (std::vector<RttyMessage>{{1, "CQ CQ CQ TEST DE F0XYZ F0XYZ K"},
                                                                 {2, "UR 599 001 001 BK"},
                                                                 {3, "TU 73 GL DE F0XYZ SK"},
                                                                 {4, "DE F0XYZ F0XYZ"},
                                                                 {5, "MY QTH PARIS PARIS - NAME BOB"},
                                                                 {6, "AGN AGN BK"},
                                                                 {7, "RYRYRYRYRY TEST DE F0XYZ"},
                                                                 {8, "73 DE F0XYZ K"}}));
    // A voice entry holds a title for its slot and no message text.
    EXPECT_EQ(default_voice_memories(), (std::vector<VoiceMessage>{{1, "Appel Général Contest SSB (T1)"},
                                                                   {2, "Échange Report 59 (T2)"},
                                                                   {3, "Remerciements 73 (T3)"},
                                                                   {4, "Indicatif Répété (T4)"},
                                                                   {5, "Message QTH / Station (T5)"},
                                                                   {6, "Message Balise Vocale (T6)"},
                                                                   {7, "Message DX Special (T7)"},
                                                                   {8, "Message Entraînement (T8)"}}));
}

// Checks that the full configuration gathers all the parts. The records that exist once are
// compared in full here. For the lists a count is enough, because the tests above compare their
// contents through the functions that make them.
TEST(Defaults, SingleRecords) {
    RadioConfig c = default_radio_config();
    EXPECT_EQ(c.rtty_decoder, (RttyDecoderSettings{2125, 170, 0, 1, 1, 1, 2, 0, 0}));
    EXPECT_EQ(c.key_assignments, (KeyAssignments{0, 0, 1, 0, 1, 0, 1}));
    EXPECT_EQ(c.sd_recorder, (SdRecorderSettings{0, 1, 1, 0, 1, 1, 0}));
    // Each bank lists three widths and then its shape. The fourth and fifth banks, AM and FM,
    // start with shape 1, which matters to the set file: it writes these two as 0 and must not
    // bring that 0 back on import.
    EXPECT_EQ(c.dsp_filters, (DspFilterSet{{3000, 2400, 1800, 0},
                                           {1200, 500, 250, 0},
                                           {2400, 500, 250, 0},
                                           {9000, 6000, 3000, 1},
                                           {15000, 10000, 7000, 1},
                                           0,
                                           0,
                                           1,
                                           128,
                                           0,
                                           0}));
    EXPECT_EQ(c.memory_channels.size(), 101u);
    EXPECT_EQ(c.band_stacks.size(), 13u);
    EXPECT_EQ(c.band_edges.size(), 30u);
    EXPECT_EQ(c.scope_bands.size(), 13u);
    EXPECT_EQ(c.data_presets.size(), 4u);
    EXPECT_EQ(c.cw_messages.size(), 8u);
    EXPECT_EQ(c.rtty_messages.size(), 8u);
    EXPECT_EQ(c.voice_messages.size(), 8u);
}

// Makes the metadata for two clock readings one second apart and shows that the saved stamp is the
// single field that moves.
TEST(Defaults, MetadataStampsTheClockAndNothingElse) {
    // Single-digit month, day, hour, minute and second show the zero padding in the stamp. The
    // trailing 500 leaves no trace in it.
    LocalTime a{2026, 3, 5, 9, 7, 3, 500};
    LocalTime b = a;
    b.second = 4;
    ConfigMetadata ma = default_metadata(a), mb = default_metadata(b);
    EXPECT_EQ(ma.Callsign, "F0XYZ");
    EXPECT_EQ(ma.ProfileName, "Sauvegarde Principale IC-7300");
    EXPECT_EQ(ma.Notes, "Configuration optimisée pour HF, 50 MHz et FT8 USB-D.");
    EXPECT_EQ(ma.LastSaved, "2026-03-05 09:07:03");
    EXPECT_EQ(mb.LastSaved, "2026-03-05 09:07:04");
    // With the stamps made equal, the full comparison proves that no other field depends on the
    // clock.
    mb.LastSaved = ma.LastSaved;
    EXPECT_EQ(ma, mb);
    // Without an argument the stamp can't be predicted, so its length is checked: ten characters
    // of date, a space and eight of time make 19.
    EXPECT_EQ(default_metadata().LastSaved.size(), 19u);
}

// Checks the key list against the settings it describes: order, storage kind and the default value
// as read through the key.
TEST(Defaults, AdvancedSettingsByKey) {
    struct Row {
        const char *key;
        // Wide enough to hold a value of any kind in the table, signed or up to 32 bits unsigned,
        // without changing it.
        int64_t value;
        FieldKind kind;
    };
    using K = FieldKind;
    // The kind has to suit the number: the 500 of VOX_Delay_ms needs more than eight bits and the
    // 100000 of FM_Repeater_Offset_28M_Hz more than sixteen. Tone settings and Split_Offset_Hz are
    // signed because they can go below zero. A new setting needs a row here at the same place as
    // in the key list.
    const Row table[] = {
        {"SSB_TX_Bass", 0, K::I8},
        {"SSB_TX_Treble", 0, K::I8},
        {"SSB_RX_Bass", 0, K::I8},
        {"SSB_RX_Treble", 0, K::I8},
        {"AM_TX_Bass", 0, K::I8},
        {"AM_TX_Treble", 0, K::I8},
        {"AM_RX_Bass", 0, K::I8},
        {"AM_RX_Treble", 0, K::I8},
        {"FM_TX_Bass", 0, K::I8},
        {"FM_TX_Treble", 0, K::I8},
        {"FM_RX_Bass", 0, K::I8},
        {"FM_RX_Treble", 0, K::I8},
        {"RTTY_RX_Bass", 0, K::I8},
        {"RTTY_RX_Treble", 0, K::I8},
        {"CW_Pitch_Hz", 600, K::U16},
        {"Beep_Level", 50, K::U8},
        {"TBW_Selected", 1, K::U8},
        {"USB_AF_Out_Level", 50, K::U8},
        {"USB_MOD_Level", 50, K::U8},
        {"ACC_AF_Out_Level", 50, K::U8},
        {"ACC_MOD_Level", 50, K::U8},
        {"USB_Send", 0, K::U8},
        {"USB_Keying_CW", 0, K::U8},
        {"USB_Keying_RTTY", 0, K::U8},
        {"CIV_Transceive", 1, K::Flag},
        {"CIV_Baud_Rate", 19200, K::U32},
        {"CIV_USB_Port_Unlink", 1, K::Flag},
        {"CIV_USB_Echo_Back", 0, K::Flag},
        {"RF_Power", 100, K::U8},
        {"Mic_Gain", 50, K::U8},
        {"Compressor_On", 0, K::Flag},
        {"Compressor_Level", 5, K::U8},
        {"Drive_Gain", 50, K::U8},
        {"Monitor_On", 0, K::Flag},
        {"Monitor_Level", 50, K::U8},
        {"VOX_On", 0, K::Flag},
        {"VOX_Gain", 50, K::U8},
        {"VOX_Delay_ms", 500, K::U16},
        {"Anti_VOX", 50, K::U8},
        {"CW_Break_In", 1, K::U8},
        {"CW_Break_In_Delay_ms", 250, K::U16},
        {"NR_On", 0, K::Flag},
        {"NR_Level", 8, K::U8},
        {"NB_On", 0, K::Flag},
        {"NB_Level", 50, K::U8},
        {"NB_Depth", 5, K::U8},
        {"NB_Width", 50, K::U8},
        {"Preamp", 1, K::U8},
        {"Attenuator_dB", 0, K::U8},
        {"FM_Repeater_Offset_28M_Hz", 100000, K::U32},
        {"FM_Repeater_Offset_50M_Hz", 500000, K::U32},
        {"Auto_Repeater", 0, K::U8},
        {"Split_Mode", 0, K::Flag},
        {"Quick_Split", 1, K::Flag},
        {"Split_Offset_Hz", 0, K::I32},
        {"Split_Lock", 0, K::Flag},
        {"Tuner_Auto_Start", 0, K::Flag},
        {"PTT_Tune", 0, K::Flag},
        {"Dial_Auto_TS", 1, K::U8},
        {"LCD_Backlight", 80, K::U8},
        {"Meter_Peak_Hold", 1, K::Flag},
        {"Screen_Saver_min", 0, K::U8},
    };
    auto keys = advanced_keys();
    // Equal sizes let one index serve both lists in the loop.
    ASSERT_EQ(keys.size(), std::size(table));
    // A default-constructed object already holds the factory values, so no separate function is
    // called for them.
    const AdvancedSettings factory;
    for (size_t i = 0; i < keys.size(); ++i) {
        // Compares characters. Both sides are C strings, and EXPECT_EQ would compare their
        // addresses.
        EXPECT_STREQ(keys[i].key, table[i].key) << i; // the file's order
        EXPECT_EQ(keys[i].kind, table[i].kind) << table[i].key;
        EXPECT_EQ(advanced_value(factory, keys[i]), table[i].value) << table[i].key;
    }
    // Lookup is case-sensitive and gives null for a key it doesn't know, so a caller has to test
    // the pointer before using it.
    EXPECT_EQ(find_advanced_key("beep_level"), nullptr);
    AdvancedSettings s;
    // Writes through the key and reads the member directly, which proves that the key leads to the
    // right member and that the minus sign survives the int64_t passed in.
    set_advanced_value(s, *find_advanced_key("Split_Offset_Hz"), -1500);
    EXPECT_EQ(s.Split_Offset_Hz, -1500);
}

} // namespace
} // namespace pentrel
