/*
 * Holds the fixed table of band buttons and the small pure functions that answer questions about
 * it, about frequencies and about memory categories. They keep no state, so the drawing code can
 * call them afresh for each frame.
 */
#include "gui/view/band_plan.hpp"

#include "database/memories_db.hpp"

#include <algorithm>
#include <cstdio>

namespace orvalis {

// The order is part of the contract: bands_tab picks rows by index, with 0-9 for Hf, 10-12 for
// VhfUhf and 13-17 for CbPirate. A button inserted or moved shifts these. Edges are inclusive, so
// 3'500'000 lies in both "80m" and "88m".
const std::array<BandButton, 18> kBandButtons{{
    {BandGroup::Hf, "160m", 1'800'000, 2'000'000, 1'840'000, Mode::Lsb},
    {BandGroup::Hf, "80m", 3'500'000, 3'800'000, 3'650'000, Mode::Lsb},
    {BandGroup::Hf, "40m", 7'000'000, 7'200'000, 7'100'000, Mode::Lsb},
    {BandGroup::Hf, "30m", 10'100'000, 10'150'000, 10'100'000, Mode::Cw},
    {BandGroup::Hf, "20m", 14'000'000, 14'350'000, 14'200'000, Mode::Usb},
    {BandGroup::Hf, "17m", 18'068'000, 18'168'000, 18'100'000, Mode::Usb},
    {BandGroup::Hf, "15m", 21'000'000, 21'450'000, 21'200'000, Mode::Usb},
    {BandGroup::Hf, "12m", 24'890'000, 24'990'000, 24'900'000, Mode::Usb},
    {BandGroup::Hf, "10m", 28'000'000, 29'700'000, 28'500'000, Mode::Usb},
    {BandGroup::Hf, "6m", 50'000'000, 52'000'000, 50'100'000, Mode::Usb},
    {BandGroup::VhfUhf, "2m VHF", 144'000'000, 146'000'000, 145'500'000, Mode::Fm},
    {BandGroup::VhfUhf, "70cm UHF", 430'000'000, 440'000'000, 433'500'000, Mode::Fm},
    {BandGroup::VhfUhf, "23cm SHF", 1'240'000'000, 1'300'000'000, 1'296'000'000, Mode::Fm},
    {BandGroup::CbPirate, "CB C19", 26'960'000, 27'410'000, 27'185'000, Mode::Am},
    {BandGroup::CbPirate, "SSTV", 27'650'000, 27'750'000, 27'700'000, Mode::Usb},
    {BandGroup::CbPirate, "11m DX", 27'553'000, 27'557'000, 27'555'000, Mode::Usb},
    {BandGroup::CbPirate, "45m", 6'500'000, 6'700'000, 6'660'000, Mode::Lsb},
    {BandGroup::CbPirate, "88m", 3'200'000, 3'500'000, 3'420'000, Mode::Lsb},
}};

const char *band_group_heading(BandGroup g) {
    switch (g) {
    case BandGroup::Hf: return "lbl_radioamateur_hf";
    case BandGroup::VhfUhf: return "lbl_radioamateur_vhf_uhf";
    case BandGroup::CbPirate: return "lbl_cibi_pirate";
    }
    // Reached for a value outside the enumerators, which the switch does not catch.
    return "";
}

bool model_has_vhf_uhf(RadioModel m) {
    return m == RadioModel::Ic705 || m == RadioModel::Ic9700 || m == RadioModel::Ic7100;
}

// Applies the same model test as bands_tab, so a hidden button cannot earn the star: 145'500'000
// counts for the three models above and for no other.
bool frequency_in_shown_band(uint64_t hz, RadioModel m) {
    const bool vhf = model_has_vhf_uhf(m);
    return std::any_of(kBandButtons.begin(), kBandButtons.end(),
                       [&](const BandButton &b) { return (b.group != BandGroup::VhfUhf || vhf) && b.contains(hz); });
}

std::string mhz_text(uint64_t hz) {
    char buf[40];
    // The width of 6 includes the point and pads with zeros: 7'100'000 gives 07.100, 145'500'000
    // gives 145.500. Even the largest uint64_t needs under 20 characters.
    std::snprintf(buf, sizeof buf, "%06.3f", static_cast<double>(hz) / 1'000'000.0);
    return buf;
}

std::vector<std::string> memory_categories(const std::vector<MemoryEntry> &memories) {
    std::vector<std::string> out;
    out.reserve(memories.size());
    for (const auto &m : memories)
        out.push_back(m.category);
    // std::unique drops equal neighbours only, so the sort must come first.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

uint64_t frequency_distance(uint64_t a, uint64_t b) {
    return a > b ? a - b : b - a;
}

} // namespace orvalis
