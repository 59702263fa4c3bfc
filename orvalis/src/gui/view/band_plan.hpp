#pragma once
// The band buttons of the bands window and the decisions drawn from them.
#include "comm/messages.hpp"
#include "common/desk_types.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvalis {

struct MemoryEntry;

enum class BandGroup : uint8_t { Hf, VhfUhf, CbPirate };

struct BandButton {
    BandGroup group;
    const char *label;
    uint64_t lower_hz; // edges inclusive
    uint64_t upper_hz;
    uint64_t click_hz;
    Mode mode;

    bool contains(uint64_t hz) const { return lower_hz <= hz && hz <= upper_hz; }
};

// In drawing order; rows of 5, 5, 3, 3 and 2 buttons.
extern const std::array<BandButton, 18> kBandButtons;
inline constexpr std::array<size_t, 5> kBandRowSizes{5, 5, 3, 3, 2};

// Translation key of a group's heading.
const char *band_group_heading(BandGroup g);

// The VHF/UHF group exists only for the radios that reach it.
bool model_has_vhf_uhf(RadioModel m);

// The bands tab carries a star while the frequency lies in a band shown.
bool frequency_in_shown_band(uint64_t hz, RadioModel m);

// Frequency in MHz with three decimals, at least six characters: 07.100.
std::string mhz_text(uint64_t hz);

// Distinct categories of the memories in byte order.
std::vector<std::string> memory_categories(const std::vector<MemoryEntry> &memories);

// |a - b| without wrapping.
uint64_t frequency_distance(uint64_t a, uint64_t b);

// The memory the radio sits on (within 1 kHz) is highlighted in its tab.
inline constexpr uint64_t kMemoryHighlightHz = 1000;
// Memories and stations within 2 kHz are the probable stations.
inline constexpr uint64_t kNearbyHz = 2000;

} // namespace orvalis
