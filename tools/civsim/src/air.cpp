#include "air.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace civsim::air {
namespace {

constexpr double kTwoPi = 6.283185307179586;

// One signal: what it occupies, from `lo` up `width` Hz, and its strength.
struct Station {
    double lo, width;
    double level;       // peak on the scope's scale (0..160)
    double fade_period; // seconds of one slow fade
};

// FT8 watering holes (USB dial frequencies) and the audio offsets of the
// signals heard there.
constexpr uint32_t kFt8Dials[] = {1840000,  3573000,  7074000,  10136000, 14074000,
                                  18100000, 21074000, 24915000, 28074000, 50313000};
constexpr struct {
    uint16_t audio_hz;
    uint8_t level;
} kFt8Signals[] = {{350, 72},   {610, 96},  {820, 70},  {1040, 110}, {1270, 82}, {1510, 74},
                   {1730, 101}, {1990, 77}, {2210, 90}, {2450, 71},  {2680, 86}};

// Carriers and voices: lower edge, width, level.
constexpr struct {
    uint32_t lo;
    uint16_t width;
    uint8_t level;
} kSignals[] = {
    {3520000, 40, 88},    {3700000, 2700, 92},  {3747300, 2700, 74},  // 80 m: CW, LSB voices
    {7012000, 40, 96},    {7023500, 40, 70},    {7031000, 40, 84},    // 40 m CW
    {7040500, 40, 74},    {7040670, 40, 74},    {7055500, 40, 80},    // 40 m RTTY mark and space, CW
    {7087300, 2700, 86},                                              // 40 m LSB voice
    {7147300, 2700, 100}, {7177300, 2700, 78},                        // 40 m LSB voices
    {10118000, 40, 80},                                               // 30 m CW
    {14025000, 40, 104},  {14032500, 40, 72},   {14041000, 40, 90},   // 20 m CW
    {14048500, 40, 78},   {14092000, 40, 84},                         // 20 m CW
    {14083000, 40, 80},   {14083170, 40, 80},                         // 20 m RTTY mark and space
    {14200300, 2700, 98}, {14250300, 2700, 84}, {14285300, 2700, 70}, // 20 m USB voices
    {18075000, 40, 78},   {21020000, 40, 86},   {21300300, 2700, 80}, // 17 m, 15 m
    {28030000, 40, 76},   {28500300, 2700, 82},                       // 10 m
};

// Shortwave broadcasters: AM carrier and the sidebands around it.
constexpr struct {
    uint32_t carrier;
    uint8_t level;
} kBroadcasters[] = {{5975000, 112}, {6070000, 120}, {9420000, 138}, {11780000, 118}, {15400000, 106}};

std::vector<Station> build() {
    std::vector<Station> out;
    auto period = [&] { return 6.0 + static_cast<double>(out.size() % 7) * 2.3; };
    for (uint32_t dial : kFt8Dials)
        for (const auto &s : kFt8Signals)
            out.push_back({static_cast<double>(dial + s.audio_hz), 50, static_cast<double>(s.level), period()});
    for (const auto &s : kSignals)
        out.push_back(
            {static_cast<double>(s.lo), static_cast<double>(s.width), static_cast<double>(s.level), period()});
    for (const auto &b : kBroadcasters) {
        const double c = b.carrier;
        out.push_back({c - 30, 60, static_cast<double>(b.level), period()});
        out.push_back({c - 4500, 4400, b.level * 0.6, period()});
        out.push_back({c + 100, 4400, b.level * 0.6, period()});
    }
    std::sort(out.begin(), out.end(), [](const Station &a, const Station &b) { return a.lo < b.lo; });
    return out;
}

const std::vector<Station> &stations() {
    static const std::vector<Station> all = build();
    return all;
}

constexpr double kWidest = 4500; // widest station, for the search window

// Slow fading between 70 % and 100 % of the peak, each station on its own phase.
double faded(const Station &s, double t) {
    return s.level * (0.85 + 0.15 * std::sin(kTwoPi * t / s.fade_period + s.lo * 1e-3));
}

// Hz between [lo, hi] and what the station occupies; 0 where they overlap.
double distance(const Station &s, double lo, double hi) {
    return std::max({0.0, s.lo - hi, lo - (s.lo + s.width)});
}

// Calls `fn` for every station that occupies part of [lo, hi].
template <class Fn> void each_between(double lo, double hi, Fn fn) {
    const auto &all = stations();
    auto it =
        std::lower_bound(all.begin(), all.end(), lo - kWidest, [](const Station &s, double f) { return s.lo < f; });
    for (; it != all.end() && it->lo <= hi; ++it)
        if (it->lo + it->width >= lo) fn(*it);
}

// The receiver's passband around the dial by mode: [from, to] in Hz offsets.
std::pair<double, double> passband(uint8_t mode) {
    switch (mode) {
    case 0x00: return {-3000, -100}; // LSB
    case 0x02: return {-4500, 4500}; // AM
    case 0x03:
    case 0x07: return {-250, 250}; // CW
    case 0x04:
    case 0x08: return {-600, 600};   // RTTY
    case 0x05: return {-7500, 7500}; // FM
    default: return {100, 3000};     // USB
    }
}

// Amateur bands the antenna is cut for.
constexpr struct {
    uint32_t lo, hi;
} kBands[] = {{1810000, 2000000},   {3500000, 3800000},   {5351500, 5366500},   {7000000, 7200000},
              {10100000, 10150000}, {14000000, 14350000}, {18068000, 18168000}, {21000000, 21450000},
              {24890000, 24990000}, {28000000, 29700000}, {50000000, 54000000}, {70000000, 70500000}};

} // namespace

double scope_level(double hz, double bin_hz, double t) {
    const double skirt = std::max(bin_hz * 0.5, 20.0);
    double best = 0;
    each_between(hz - 4 * skirt, hz + 4 * skirt, [&](const Station &s) {
        const double d = distance(s, hz, hz) / skirt;
        best = std::max(best, faded(s, t) * std::exp(-d * d));
    });
    return best;
}

double received_level(uint64_t dial, uint8_t mode, double t) {
    const auto [from, to] = passband(mode);
    const double lo = static_cast<double>(dial) + from, hi = static_cast<double>(dial) + to;
    constexpr double kSkirt = 300; // the filter's slope outside the passband
    double best = 0;
    each_between(lo - 4 * kSkirt, hi + 4 * kSkirt, [&](const Station &s) {
        const double d = distance(s, lo, hi) / kSkirt;
        best = std::max(best, faded(s, t) * std::exp(-d * d));
    });
    return best;
}

int swr_meter(uint64_t hz, bool tuner) {
    for (const auto &b : kBands) {
        if (hz < b.lo || hz > b.hi) continue;
        const double mid = (b.lo + b.hi) / 2.0, half = (b.hi - b.lo) / 2.0;
        const double off = std::abs(static_cast<double>(hz) - mid) / half; // 0 at the centre, 1 at an edge
        return tuner ? 5 : static_cast<int>(10 + 70 * off * off);          // 1.1 .. 2 without the tuner
    }
    return tuner ? 15 : 130; // the tuner matches what the bare antenna shows as 3:1 and more
}

} // namespace civsim::air
