/*
 * Translates the desk's enum values to and from fixed texts through constant tables, and maps a
 * radio model to its CI-V address. Writing scans a table for the value, reading scans it for the
 * text, and the readers, apart from one for modes, replace a failed search with a default. The
 * tables are constexpr and hold views of string literals, so returned views stay valid for the
 * whole run.
 */
#include "common/desk_types.hpp"

#include <array>
#include <utility>

namespace orvalis {

namespace {

// Row order matters, because the first row doubles as the answer for a value no row holds. N must
// equal the number of rows given: spare rows would be value-initialised and match an empty text.
template <class E, size_t N> struct TextTable {
    std::array<std::pair<E, std::string_view>, N> rows;

    std::string_view text(E e) const {
        for (const auto &[v, t] : rows)
            if (v == e) return t;
        // An unlisted Mode therefore prints as "LSB", while an unknown text reads as Mode::Usb.
        return rows[0].second;
    }
    std::optional<E> find(std::string_view s) const {
        // The comparison is exact, so "usb" finds nothing in kModes.
        for (const auto &[v, t] : rows)
            if (t == s) return v;
        return std::nullopt;
    }
};

constexpr TextTable<Mode, 5> kModes{
    {{{Mode::Lsb, "LSB"}, {Mode::Usb, "USB"}, {Mode::Am, "AM"}, {Mode::Cw, "CW"}, {Mode::Fm, "FM"}}}};
// These spellings do not read back: mode_from_text("Lsb") finds no row in kModes and gives
// Mode::Usb.
constexpr TextTable<Mode, 5> kModeNames{
    {{{Mode::Lsb, "Lsb"}, {Mode::Usb, "Usb"}, {Mode::Am, "Am"}, {Mode::Cw, "Cw"}, {Mode::Fm, "Fm"}}}};
constexpr TextTable<RadioModel, 5> kModels{{{{RadioModel::Ic7300, "IC-7300"},
                                             {RadioModel::Ic705, "IC-705"},
                                             {RadioModel::Ic9700, "IC-9700"},
                                             {RadioModel::Ic7100, "IC-7100"},
                                             {RadioModel::Ic7610, "IC-7610"}}}};
constexpr TextTable<Theme, 4> kThemes{{{{Theme::Dark, "Dark"},
                                        {Theme::MediumDark, "MediumDark"},
                                        {Theme::Colorful, "Colorful"},
                                        {Theme::Light, "Light"}}}};
constexpr TextTable<ConnectionMode, 3> kConnections{
    {{{ConnectionMode::Local, "Local"}, {ConnectionMode::Server, "Server"}, {ConnectionMode::Client, "Client"}}}};
constexpr TextTable<PerformanceProfile, 2> kProfiles{
    {{{PerformanceProfile::Standard, "Standard"}, {PerformanceProfile::Dynamic, "Dynamic"}}}};

} // namespace

std::string_view mode_text(Mode m) {
    return kModes.text(m);
}
// Keeps an unknown text apart from a real "USB", which mode_from_text cannot do.
std::optional<Mode> mode_from_exact_text(std::string_view s) {
    return kModes.find(s);
}
Mode mode_from_text(std::string_view s) {
    return kModes.find(s).value_or(Mode::Usb);
}
std::string_view write_mode_name(Mode m) {
    return kModeNames.text(m);
}

std::string_view radio_model_text(RadioModel m) {
    return kModels.text(m);
}
RadioModel radio_model_from_text(std::string_view s) {
    return kModels.find(s).value_or(RadioModel::Ic7300);
}
uint8_t radio_model_address(RadioModel m) {
    switch (m) {
    case RadioModel::Ic7300: return kAddrIc7300;
    case RadioModel::Ic705: return kAddrIc705;
    case RadioModel::Ic9700: return kAddrIc9700;
    case RadioModel::Ic7100: return kAddrIc7100;
    case RadioModel::Ic7610: return kAddrIc7610;
    }
    // Reached only by a value outside the enumerators; it gets the address of the model that
    // unknown texts read as.
    return kAddrIc7300;
}

std::string_view theme_text(Theme t) {
    return kThemes.text(t);
}
Theme theme_from_text(std::string_view s) {
    return kThemes.find(s).value_or(Theme::Dark);
}

std::string_view connection_mode_text(ConnectionMode c) {
    return kConnections.text(c);
}
ConnectionMode connection_mode_from_text(std::string_view s) {
    return kConnections.find(s).value_or(ConnectionMode::Local);
}

std::string_view performance_profile_text(PerformanceProfile p) {
    return kProfiles.text(p);
}
PerformanceProfile performance_profile_from_text(std::string_view s) {
    return kProfiles.find(s).value_or(PerformanceProfile::Standard);
}

} // namespace orvalis
