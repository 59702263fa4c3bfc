#pragma once
// Enumerations of the desk and their stored texts.
#include "comm/messages.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace orvalis {

enum class RadioModel : uint8_t { Ic7300 = 0, Ic705 = 1, Ic9700 = 2, Ic7100 = 3, Ic7610 = 4 };
enum class ConnectionMode : uint8_t { Local = 0, Server = 1, Client = 2 };
enum class Theme : uint8_t { Dark = 0, MediumDark = 1, Colorful = 2, Light = 3 };
enum class PerformanceProfile : uint8_t { Standard = 0, Dynamic = 1 };

// 0 rainbow, 1 viridis, 2 ice, 3 magma, 4 inferno, 5 plasma, 6 grayscale;
// any value above 6 colours as grayscale.
using WaterfallPalette = uint8_t;
namespace palette {
inline constexpr WaterfallPalette kRainbow = 0;
inline constexpr WaterfallPalette kViridis = 1;
inline constexpr WaterfallPalette kIce = 2;
inline constexpr WaterfallPalette kMagma = 3;
inline constexpr WaterfallPalette kInferno = 4;
inline constexpr WaterfallPalette kPlasma = 5;
inline constexpr WaterfallPalette kGrayscale = 6;
} // namespace palette

// Stored texts ("LSB", "USB", "AM", "CW", "FM"). Reading: exactly these
// upper-case texts, anything else is USB.
std::string_view mode_text(Mode m);
std::optional<Mode> mode_from_exact_text(std::string_view s);
Mode mode_from_text(std::string_view s);
// Display name of the memory form ("Lsb", "Usb", "Am", "Cw", "Fm").
std::string_view write_mode_name(Mode m);

// "IC-7300", "IC-705", "IC-9700", "IC-7100", "IC-7610"; anything else reads as IC-7300.
std::string_view radio_model_text(RadioModel m);
RadioModel radio_model_from_text(std::string_view s);
// CI-V address of the model.
uint8_t radio_model_address(RadioModel m);

// "Dark", "MediumDark", "Colorful", "Light"; anything else reads as Dark.
std::string_view theme_text(Theme t);
Theme theme_from_text(std::string_view s);

// "Local", "Server", "Client"; anything else reads as Local.
std::string_view connection_mode_text(ConnectionMode c);
ConnectionMode connection_mode_from_text(std::string_view s);

// "Standard", "Dynamic"; only "Dynamic" reads as Dynamic.
std::string_view performance_profile_text(PerformanceProfile p);
PerformanceProfile performance_profile_from_text(std::string_view s);

} // namespace orvalis
