// What a new IC-7300 holds as it leaves the factory, in the bytes it answers
// with. Written from the radio's band plans and factory tables, apart from
// the configuration tool's own defaults, so that a fault in those shows.
#include "factory.hpp"

#include "wire.hpp"

namespace civsim {
namespace {

using wire::put_freq;
using wire::put_tone;

// CI-V mode codes.
constexpr uint8_t kLsb = 0x00, kUsb = 0x01, kAm = 0x02, kCw = 0x03, kRtty = 0x04, kFm = 0x05;
constexpr unsigned kTone885 = 885; // 88.5 Hz, the radio's tone for both tone kinds

struct Register {
    uint32_t hz;
    uint8_t mode;
    bool data = false;
};

// Band stacking registers 1, 2 and 3 of each band (band code in BCD).
struct StackRow {
    uint8_t band;
    Register reg[3];
};
constexpr StackRow kStacks[] = {
    {0x01, {{1800000, kCw}, {1840000, kLsb}, {1900000, kAm}}},
    {0x02, {{3500000, kCw}, {3600000, kLsb}, {3700000, kLsb}}},
    {0x03, {{7000000, kCw}, {7074000, kUsb, true}, {7100000, kLsb}}},
    {0x04, {{10100000, kCw}, {10136000, kUsb, true}, {10140000, kRtty}}},
    {0x05, {{14000000, kCw}, {14074000, kUsb, true}, {14200000, kUsb}}},
    {0x06, {{18068000, kCw}, {18100000, kUsb, true}, {18130000, kUsb}}},
    {0x07, {{21000000, kCw}, {21074000, kUsb, true}, {21250000, kUsb}}},
    {0x08, {{24890000, kCw}, {24915000, kUsb, true}, {24950000, kUsb}}},
    {0x09, {{28000000, kCw}, {28074000, kUsb, true}, {28500000, kUsb}}},
    {0x10, {{50000000, kCw}, {50313000, kUsb, true}, {51500000, kFm}}},
    {0x11, {{70000000, kCw}, {70150000, kUsb, true}, {70200000, kFm}}},
    {0x12, {{15000000, kAm}, {10000000, kAm}, {5000000, kAm}}}, // general coverage
    {0x13, {{5357000, kUsb, true}, {5363000, kUsb}, {5403500, kUsb}}},
};

// User band edges, slot code in BCD, every one in use.
struct EdgeRow {
    uint8_t slot;
    uint32_t lower, upper;
};
constexpr EdgeRow kBandEdges[] = {
    {0x01, 135700, 137800},     {0x02, 472000, 479000},     {0x03, 1810000, 2000000},   {0x04, 3400000, 3499000},
    {0x05, 3500000, 3800000},   {0x06, 3850000, 3999000},   {0x07, 5250000, 5350000},   {0x08, 5351500, 5366500},
    {0x09, 6200000, 6400000},   {0x10, 6600000, 6700000},   {0x11, 6900000, 6995000},   {0x12, 7000000, 7200000},
    {0x13, 10100000, 10150000}, {0x14, 13800000, 13995000}, {0x15, 14000000, 14350000}, {0x16, 18068000, 18168000},
    {0x17, 21000000, 21450000}, {0x18, 21451000, 21850000}, {0x19, 24890000, 24990000}, {0x20, 25615000, 26510000},
    {0x21, 26515000, 26955000}, {0x22, 26965000, 27405000}, {0x23, 27415000, 27855000}, {0x24, 27865000, 27995000},
    {0x25, 28000000, 29700000}, {0x26, 29701000, 29999000}, {0x27, 40000000, 40700000}, {0x28, 50000000, 52000000},
    {0x29, 52001000, 54000000}, {0x30, 70000000, 70500000},
};

// Scope fixed edges 1, 2 and 3 of each scope band (band code in BCD).
struct ScopeRow {
    uint8_t band;
    uint32_t edge[3][2];
};
constexpr ScopeRow kScopeEdges[] = {
    {0x01, {{500000, 1500000}, {100000, 600000}, {130000, 140000}}},
    {0x02, {{1800000, 2000000}, {1810000, 1850000}, {1840000, 1875000}}},
    {0x03, {{3500000, 3800000}, {3500000, 3600000}, {5350000, 5370000}}},
    {0x04, {{7000000, 7200000}, {7000000, 7050000}, {7050000, 7150000}}},
    {0x05, {{10100000, 10150000}, {10100000, 10130000}, {10130000, 10150000}}},
    {0x06, {{14000000, 14350000}, {14000000, 14100000}, {14100000, 14350000}}},
    {0x07, {{18068000, 18168000}, {18068000, 18110000}, {18110000, 18168000}}},
    {0x08, {{21000000, 21450000}, {21000000, 21150000}, {21150000, 21450000}}},
    {0x09, {{24890000, 24990000}, {24890000, 24930000}, {24930000, 24990000}}},
    {0x10, {{28000000, 29700000}, {28000000, 28500000}, {28500000, 29700000}}},
    {0x11, {{30000000, 45000000}, {35000000, 40000000}, {40000000, 45000000}}},
    {0x12, {{50000000, 52000000}, {50000000, 50500000}, {50500000, 52000000}}},
    {0x13, {{70000000, 70500000}, {70000000, 70250000}, {70250000, 70500000}}},
};

// Data-mode presets as the radio answers them: modulation source (02 USB),
// USB level in BCD percent, filter width / 50 Hz in BCD, AGC (00 off, 01
// fast), flat transmit EQ, then the name padded to ten characters.
struct PresetRow {
    uint8_t slot;
    uint8_t source, level, width, agc, flat;
    const char *name;
};
constexpr PresetRow kPresets[] = {
    {1, 0x02, 0x50, 0x72, 0x00, 0x01, "FT8 WSJT-X"}, // 3600 Hz
    {2, 0x02, 0x45, 0x56, 0x01, 0x01, "VARA HF"},    // 2800 Hz
    {3, 0x02, 0x50, 0x48, 0x01, 0x01, "RTTY AFSK"},  // 2400 Hz
    {4, 0x02, 0x50, 0x60, 0x01, 0x01, "Preset 4"},   // 3000 Hz
};

// IF filter width codes (1A 03, BCD) of FIL1, FIL2 and FIL3, by mode code.
// SSB, CW and RTTY count 50 Hz steps to 500 Hz, then 100 Hz steps from 600
// Hz (code 10); AM counts 200 Hz steps from 200 Hz. FM uses the SSB scale,
// whose widest is 3600 Hz.
struct FilterRow {
    uint8_t mode;
    uint8_t code[3];
};
constexpr FilterRow kFilters[] = {
    {kUsb, {0x34, 0x28, 0x22}},  // 3000, 2400, 1800 Hz
    {kCw, {0x16, 0x09, 0x04}},   // 1200, 500, 250 Hz
    {kRtty, {0x28, 0x09, 0x04}}, // 2400, 500, 250 Hz
    {kAm, {0x44, 0x29, 0x14}},   // 9000, 6000, 3000 Hz
    {kFm, {0x40, 0x40, 0x40}},   // the widest of the scale for 15, 10 and 7 kHz
};

// Keyer memories M1..M8 (1A 05 01 01..08) and RT1..RT8 (1A 05 01 21..28).
constexpr const char *kCwTexts[8] = {
    "CQ TEST DE F0XYZ F0XYZ TEST",
    "599 * BK",
    "TU DE F0XYZ 73 EE",
    "F0XYZ F0XYZ",
    "UR 599 5NN BK",
    "QRZ? DE F0XYZ",
    "AGN? BK",
    "QTH PARIS NAME BOB",
};
constexpr const char *kRttyTexts[8] = {
    "CQ CQ CQ TEST DE F0XYZ F0XYZ K", "UR 599 001 001 BK", "TU 73 GL DE F0XYZ SK",     "DE F0XYZ F0XYZ",
    "MY QTH PARIS PARIS - NAME BOB",  "AGN AGN BK",        "RYRYRYRYRY TEST DE F0XYZ", "73 DE F0XYZ K",
};

// Scan edges P1 (01 00) and P2 (01 01): simplex USB FIL1 channels, no name.
struct ScanEdgeRow {
    uint16_t channel;
    uint32_t hz;
};
constexpr ScanEdgeRow kScanEdges[] = {{0x0100, 7000000}, {0x0101, 7200000}};

Bytes memory_bytes(uint32_t hz) {
    Bytes b{0x00}; // simplex: no split
    for (int half = 0; half < 2; ++half) {
        put_freq(b, hz);
        b.push_back(kUsb);
        b.push_back(0x01); // FIL1
        b.push_back(0x00); // no data, no tone
        put_tone(b, kTone885);
        put_tone(b, kTone885);
    }
    b.insert(b.end(), 10, ' ');
    return b;
}

Bytes text_bytes(const char *text) {
    return Bytes(text, text + std::char_traits<char>::length(text));
}

} // namespace

void fill_factory(ConfigState &s) {
    for (const StackRow &row : kStacks) {
        for (uint8_t i = 0; i < 3; ++i) {
            const Register &r = row.reg[i];
            Bytes b;
            put_freq(b, r.hz);
            b.push_back(r.mode);
            b.push_back(0x01);                         // FIL1
            b.push_back(static_cast<uint8_t>(r.data)); // tone mode off (high nibble), data (low nibble)
            put_tone(b, kTone885);
            put_tone(b, kTone885);
            s.band_stacks[{row.band, static_cast<uint8_t>(i + 1)}] = b;
        }
    }
    for (const EdgeRow &row : kBandEdges) {
        Bytes b;
        put_freq(b, row.lower);
        b.push_back(0x2D);
        put_freq(b, row.upper);
        s.band_edges[row.slot] = b;
    }
    for (const ScopeRow &row : kScopeEdges) {
        for (uint8_t i = 0; i < 3; ++i) {
            Bytes b;
            put_freq(b, row.edge[i][0]);
            put_freq(b, row.edge[i][1]);
            s.scope_edges[{row.band, static_cast<uint8_t>(i + 1)}] = b;
        }
    }
    for (const PresetRow &row : kPresets) {
        Bytes b{row.source, row.level, row.width, row.agc, row.flat};
        Bytes name = text_bytes(row.name);
        name.resize(10, ' ');
        b.insert(b.end(), name.begin(), name.end());
        s.presets[row.slot] = b;
    }
    for (const FilterRow &row : kFilters)
        for (uint8_t i = 0; i < 3; ++i)
            s.filter_codes[{row.mode, static_cast<uint8_t>(i + 1)}] = row.code[i];
    for (uint8_t n = 1; n <= 8; ++n) {
        s.items[{0x01, n}] = text_bytes(kCwTexts[n - 1]);
        s.items[{0x01, static_cast<uint8_t>(0x20 + n)}] = text_bytes(kRttyTexts[n - 1]);
    }
    for (const ScanEdgeRow &row : kScanEdges)
        s.memories[row.channel] = memory_bytes(row.hz);
}

void fill_factory(RadioState &r) {
    r.preamp = 1;         // P.AMP 1
    r.levels[0x0E] = 128; // compressor level 5 of 10
    r.levels[0x0F] = 64;  // break-in delay, about 250 ms
}

} // namespace civsim
