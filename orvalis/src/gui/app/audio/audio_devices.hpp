#pragma once
// Sound devices as texts and back: the names the configuration and keyer
// windows list, the lookups of stored choices, the radio codec's detection
// and the keyer's routing text. GUI thread; every call lists the devices of
// the process-wide backend (platform/audio.hpp).
#include "platform/audio.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvalis {

struct App;
struct KeyerState;

inline constexpr const char *kSystemDefaultDevice = "Par défaut";
inline constexpr const char *kNoSoundCard = "Aucune carte son détectée !";

using plat::audio::Device;
using plat::audio::DeviceDescription;
using plat::audio::Direction;

// The configuration window's name: "name (detail - adapter)" with the parts
// present, the adapter left out when it equals the detail.
std::string device_list_name(const DeviceDescription &d);
// The keyer's name: "name (detail - adapter)", "name (one)" or "name".
std::string keyer_device_display_name(const DeviceDescription &d);
// The keyer's routing label: "name (detail)" or "name".
std::string device_status_label(const DeviceDescription &d);

// Cut before the first " (" and then the first " [", trimmed.
std::string normalize_device_name(std::string_view text);

// Texts occurring more than once become "T [1]", "T [2]"... in list order.
std::vector<std::string> unique_device_names(const std::vector<std::string> &texts);
// The keyer's numbering: the first occurrence stays plain, later ones get
// " [1]", " [2]"...
std::vector<std::string> keyer_numbered_names(const std::vector<std::string> &texts);

// A stored text read as "base [k]"; k = 0 and the whole trimmed text as base
// when there is no unsigned index suffix.
struct IndexedName {
    std::string base;
    uint64_t index = 0;
};
IndexedName read_index_suffix(std::string_view text);

// Devices of one direction in the backend's order; empty when listing fails.
std::vector<Device> devices_of(Direction dir);

// The list names of the devices whose description succeeds, in order.
std::vector<std::string> device_list_names(const std::vector<Device> &devices);

// The bridges' lookup of a stored configuration name among devices of one
// direction; none for an empty or blank text and for "Par défaut".
std::optional<Device> find_audio_device(const std::vector<Device> &devices, std::string_view text);
// First playback device whose name contains "codec", "icom" or "7300" in
// any letter case.
std::optional<Device> find_radio_codec_device();
// The keyer's lookup of its stored device; "Sélection automatique" detects
// the radio's codec.
std::optional<Device> find_device_by_stored_name(std::string_view text);

// Both device lists rebuilt; blank device settings take the system
// default's bare name. Nothing is saved.
void refresh_audio_devices(App &app);

// The keyer's routing text ("Auto (Icom) : ...", "Manuel : ...",
// "Système (Défaut) : ..." or "Aucune carte son détectée !").
void keyer_device_status(KeyerState &keyer);
void keyer_device_status(App &app);

} // namespace orvalis
