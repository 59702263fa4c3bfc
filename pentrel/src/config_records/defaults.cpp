/*
 * Builds the factory content of a RadioConfig and converts between mode indexes and CI-V mode
 * codes. The default values lie in constant tables, and the builder functions copy them into
 * records, taking slot and band numbers from the row's position. The order of the rows is
 * therefore data: moving one gives it another number. default_radio_config gathers all the lists,
 * and its metadata is the one part that depends on the clock.
 */
#include "config_records/records.hpp"

namespace pentrel {
namespace {

// These must equal the row positions in kModes. CW-R (6) and RTTY-R (7) have no name here because
// no table below uses them.
constexpr ModeIndex LSB = 0, USB = 1, AM = 2, CW = 3, RTTY = 4, FM = 5;

// The position of a row is its ModeIndex, civ the code that stands for it on the CI-V side. The
// two part ways after FM, since code 06 is left out: CW-R is index 6 but code 07.
struct ModeRow {
    const char *name;
    uint8_t civ;
};
// The .set file stores the index as a number, so a new order of rows would give the modes in saved
// files another meaning.
constexpr std::array<ModeRow, 8> kModes{{
    {"LSB", 0x00},
    {"USB", 0x01},
    {"AM", 0x02},
    {"CW", 0x03},
    {"RTTY", 0x04},
    {"FM", 0x05},
    {"CW-R", 0x07},
    {"RTTY-R", 0x08},
}};
// Index for CI-V codes 00..08; 06 (WFM on other rigs) reads as USB.
constexpr std::array<ModeIndex, 9> kFromCivCode{0, 1, 2, 3, 4, 5, 1, 6, 7};

// Starting values of one stack register. What has no column here, such as the filter and the
// tones, keeps the initialiser of StackRegister.
struct StackRow {
    uint64_t hz;
    ModeIndex mode;
    bool data;
};
struct StackBandRow {
    const char *name;
    StackRow regs[3];
};
// Row i becomes band code i + 1, so the 14.0 MHz row at position 4 is band 5. The row count must
// agree with the loop bound in default_band_stacks.
constexpr StackBandRow kStackBands[13] = {
    {"1.8 MHz (160m)", {{1800000, CW, false}, {1840000, LSB, false}, {1900000, AM, false}}},
    {"3.5 MHz (80m)", {{3500000, CW, false}, {3600000, LSB, false}, {3700000, LSB, false}}},
    {"7.0 MHz (40m)", {{7000000, CW, false}, {7074000, USB, true}, {7100000, LSB, false}}},
    {"10.1 MHz (30m)", {{10100000, CW, false}, {10136000, USB, true}, {10140000, RTTY, false}}},
    {"14.0 MHz (20m)", {{14000000, CW, false}, {14074000, USB, true}, {14200000, USB, false}}},
    {"18.068 MHz (17m)", {{18068000, CW, false}, {18100000, USB, true}, {18130000, USB, false}}},
    {"21.0 MHz (15m)", {{21000000, CW, false}, {21074000, USB, true}, {21250000, USB, false}}},
    {"24.890 MHz (12m)", {{24890000, CW, false}, {24915000, USB, true}, {24950000, USB, false}}},
    {"28.0 MHz (10m)", {{28000000, CW, false}, {28074000, USB, true}, {28500000, USB, false}}},
    {"50.0 MHz (6m)", {{50000000, CW, false}, {50313000, USB, true}, {51500000, FM, false}}},
    {"70.0 MHz (4m)", {{70000000, CW, false}, {70150000, USB, true}, {70200000, FM, false}}},
    {"GENE (Couverture Générale)", {{15000000, AM, false}, {10000000, AM, false}, {5000000, AM, false}}},
    {"Bande Spéciale / 5 MHz (60m)", {{5357000, USB, true}, {5363000, USB, false}, {5403500, USB, false}}},
};

struct EdgeRow {
    const char *description;
    uint64_t lower, upper;
};
// Row i becomes slot i + 1, limits in hertz. All of them lie inside the range of radio_range.hpp:
// the lowest is 135700, the highest 70500000.
constexpr EdgeRow kBandEdges[30] = {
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

// Each pair in edges is lower, then upper limit. The range text is a label for display, and
// nothing here compares the edges with it.
struct ScopeRow {
    const char *name;
    const char *range;
    uint64_t edges[3][2];
};
constexpr ScopeRow kScopeBands[13] = {
    {"Bande 01 (VLF/LF/MF)", "0.03 - 1.60 MHz", {{500000, 1500000}, {100000, 600000}, {130000, 140000}}},
    {"Bande 02 (160m)", "1.60 - 2.00 MHz", {{1800000, 2000000}, {1810000, 1850000}, {1840000, 1875000}}},
    {"Bande 03 (80m & 60m)", "2.00 - 6.00 MHz", {{3500000, 3800000}, {3500000, 3600000}, {5350000, 5370000}}},
    {"Bande 04 (40m)", "6.00 - 8.00 MHz", {{7000000, 7200000}, {7000000, 7050000}, {7050000, 7150000}}},
    {"Bande 05 (30m)", "8.00 - 11.00 MHz", {{10100000, 10150000}, {10100000, 10130000}, {10130000, 10150000}}},
    {"Bande 06 (20m)", "11.00 - 15.00 MHz", {{14000000, 14350000}, {14000000, 14100000}, {14100000, 14350000}}},
    {"Bande 07 (17m)", "15.00 - 19.00 MHz", {{18068000, 18168000}, {18068000, 18110000}, {18110000, 18168000}}},
    {"Bande 08 (15m)", "19.00 - 22.00 MHz", {{21000000, 21450000}, {21000000, 21150000}, {21150000, 21450000}}},
    {"Bande 09 (12m)", "22.00 - 26.00 MHz", {{24890000, 24990000}, {24890000, 24930000}, {24930000, 24990000}}},
    {"Bande 10 (10m)", "26.00 - 30.00 MHz", {{28000000, 29700000}, {28000000, 28500000}, {28500000, 29700000}}},
    {"Bande 11 (VHF Bas)", "30.00 - 45.00 MHz", {{30000000, 45000000}, {35000000, 40000000}, {40000000, 45000000}}},
    {"Bande 12 (6m / 50 MHz)", "45.00 - 60.00 MHz", {{50000000, 52000000}, {50000000, 50500000}, {50500000, 52000000}}},
    {"Bande 13 (4m / 70 MHz)", "60.00 - 74.80 MHz", {{70000000, 70500000}, {70000000, 70250000}, {70250000, 70500000}}},
};

// One row feeds three lists: the CW, RTTY and voice memories of the same slot.
struct KeyerRow {
    const char *cw_name;
    const char *cw_text;
    const char *rtty_text;
    const char *voice_title;
};
// The columns of a row share the slot number, not the subject: the row at position 4 holds a
// report for CW but a location for RTTY.
constexpr KeyerRow kKeyer[8] = {
    {"CQ TEST", "CQ TEST DE F0XYZ F0XYZ TEST", "CQ CQ CQ TEST DE F0XYZ F0XYZ K", "Appel Général Contest SSB (T1)"},
    {"QSO 599", "599 * BK", "UR 599 001 001 BK", "Échange Report 59 (T2)"},
    {"TU 73", "TU DE F0XYZ 73 EE", "TU 73 GL DE F0XYZ SK", "Remerciements 73 (T3)"},
    {"MY CALL", "F0XYZ F0XYZ", "DE F0XYZ F0XYZ", "Indicatif Répété (T4)"},
    {"REPORT", "UR 599 5NN BK", "MY QTH PARIS PARIS - NAME BOB", "Message QTH / Station (T5)"},
    {"QRZ?", "QRZ? DE F0XYZ", "AGN AGN BK", "Message Balise Vocale (T6)"},
    {"AGN?", "AGN? BK", "RYRYRYRYRY TEST DE F0XYZ", "Message DX Special (T7)"},
    {"QTH/NAME", "QTH PARIS NAME BOB", "73 DE F0XYZ K", "Message Entraînement (T8)"},
};

} // namespace

// The fallback text must stay the name of the LSB row, because civ_mode_code falls back to that
// row's code. Otherwise the mode shown and the mode sent would differ.
std::string mode_name(ModeIndex mode) {
    return mode < kModes.size() ? kModes[mode].name : "LSB";
}

uint8_t civ_mode_code(ModeIndex mode) {
    return mode < kModes.size() ? kModes[mode].civ : kModes[LSB].civ;
}

// Not a full inverse of civ_mode_code. Code 07 gives index 6, which goes back out as 07, but code
// 06 gives index 1 and goes back out as 01. The bound check comes first because the table ends at
// 08.
ModeIndex mode_from_civ_code(uint8_t code) {
    return code < kFromCivCode.size() ? kFromCivCode[code] : USB;
}

// Name, mode, filter and tones come from the initialisers of MemoryChannel, so each channel starts
// unnamed, in USB and not marked empty.
std::vector<MemoryChannel> default_memories() {
    std::vector<MemoryChannel> out;
    out.reserve(101);
    for (uint16_t ch = 1; ch <= 101; ++ch) {
        MemoryChannel m;
        m.Channel = ch;
        // The last two channels are P1 and P2 and get the ends of a 7.0 to 7.2 MHz span; channels
        // 1 to 99 share one frequency.
        m.FrequencyHz = ch == 100 ? 7000000 : ch == 101 ? 7200000 : 14100000;
        out.push_back(m);
    }
    return out;
}

std::vector<StackBand> default_band_stacks() {
    std::vector<StackBand> out;
    for (uint8_t i = 0; i < 13; ++i) {
        StackBand b;
        b.Name = kStackBands[i].name;
        b.BandCode = static_cast<uint8_t>(i + 1);
        // Registers count from 0 in the array and from 1 in StackIndex, the number the .set file
        // carries.
        for (uint8_t r = 0; r < 3; ++r) {
            StackRegister &reg = b.Registers[r];
            reg.StackIndex = static_cast<uint8_t>(r + 1);
            reg.FrequencyHz = kStackBands[i].regs[r].hz;
            reg.Mode = kStackBands[i].regs[r].mode;
            reg.DataMode = kStackBands[i].regs[r].data ? 1 : 0;
        }
        out.push_back(b);
    }
    return out;
}

std::vector<BandEdge> default_band_edges() {
    std::vector<BandEdge> out;
    for (uint8_t i = 0; i < 30; ++i) {
        // The values are positional and must follow the member order of BandEdge: slot, enabled,
        // description, lower, upper. Each slot starts enabled.
        out.push_back(BandEdge{static_cast<uint8_t>(i + 1), 1, kBandEdges[i].description, kBandEdges[i].lower,
                               kBandEdges[i].upper});
    }
    return out;
}

std::vector<ScopeBand> default_scope_bands() {
    std::vector<ScopeBand> out;
    for (uint8_t i = 0; i < 13; ++i) {
        ScopeBand b;
        b.Name = kScopeBands[i].name;
        b.RangeLabel = kScopeBands[i].range;
        // The reader of the .set file finds a band by this number, not by its place in the list.
        b.BandNumber = static_cast<uint8_t>(i + 1);
        for (int e = 0; e < 3; ++e)
            b.Edges[e] = ScopeEdge{kScopeBands[i].edges[e][0], kScopeBands[i].edges[e][1]};
        out.push_back(b);
    }
    return out;
}

// Positional, in the member order of DataPreset. The first row reads: slot 1, name, source 2
// (USB), level 50 percent, width 3600 Hz, AGC 0 (OFF), flat equaliser on. It is the one preset
// with the AGC off.
std::vector<DataPreset> default_presets() {
    return {
        DataPreset{1, "FT8 WSJT-X", 2, 50, 3600, 0, 1},
        DataPreset{2, "VARA HF", 2, 45, 2800, 1, 1},
        DataPreset{3, "RTTY AFSK", 2, 50, 2400, 1, 1},
        DataPreset{4, "Preset " + std::to_string(4), 2, 50, 3000, 1, 1},
    };
}

std::vector<CwMessage> default_cw_memories() {
    std::vector<CwMessage> out;
    for (uint8_t i = 0; i < 8; ++i)
        out.push_back(CwMessage{static_cast<uint8_t>(i + 1), kKeyer[i].cw_name, kKeyer[i].cw_text});
    return out;
}

std::vector<RttyMessage> default_rtty_memories() {
    std::vector<RttyMessage> out;
    for (uint8_t i = 0; i < 8; ++i)
        out.push_back(RttyMessage{static_cast<uint8_t>(i + 1), kKeyer[i].rtty_text});
    return out;
}

std::vector<VoiceMessage> default_voice_memories() {
    std::vector<VoiceMessage> out;
    for (uint8_t i = 0; i < 8; ++i)
        out.push_back(VoiceMessage{static_cast<uint8_t>(i + 1), kKeyer[i].voice_title});
    return out;
}

// Takes the time as an argument, so the result depends on nothing but its input and a caller can
// fix LastSaved.
ConfigMetadata default_metadata(const LocalTime &now) {
    return ConfigMetadata{"F0XYZ", "Sauvegarde Principale IC-7300",
                          "Configuration optimisée pour HF, 50 MHz et FT8 USB-D.", format_date_time(now)};
}

ConfigMetadata default_metadata() {
    return default_metadata(local_now());
}

// The lists of a new RadioConfig are empty, and the .set reader changes records it finds by key
// but adds none. A list left out here would therefore stay empty through an import, and its rows
// in the file would be lost.
RadioConfig default_radio_config() {
    RadioConfig c;
    c.metadata = default_metadata();
    c.memory_channels = default_memories();
    c.band_stacks = default_band_stacks();
    c.band_edges = default_band_edges();
    c.scope_bands = default_scope_bands();
    c.data_presets = default_presets();
    c.cw_messages = default_cw_memories();
    c.rtty_messages = default_rtty_memories();
    c.voice_messages = default_voice_memories();
    // The single records take their factory values from their initialisers.
    return c;
}

} // namespace pentrel
