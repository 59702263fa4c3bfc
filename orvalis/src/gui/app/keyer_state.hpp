#pragma once
// The beacon keyer's memories and run state as the desk holds them; the
// sequencer and the playback belong to the keyer module.
#include "platform/clock.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvalis {

inline constexpr size_t kKeyerMemoryCount = 20;
inline constexpr const char *kKeyerAutoDevice = "Sélection automatique";
inline constexpr const char *kKeyerDeviceSearching = "Recherche...";

struct KeyerMemory {
    std::string label;
    std::string mp3path;    // audio file, empty for none
    float duration = 5.0f;  // transmit, seconds
    float interval = 10.0f; // receive, seconds
    bool datamode = true;
};

// "Slot Mémoire #k", empty path, 5 s, 10 s, data mode on, for k = 1..20.
std::vector<KeyerMemory> default_keyer_memories();

// Defined by the keyer's audio side; the desk only holds them.
struct KeyerPlayback;
struct KeyerPreparation;
struct KeyerUpload;

struct KeyerState {
    std::vector<KeyerMemory> memories = default_keyer_memories(); // exactly kKeyerMemoryCount
    std::string keyer_chosen_device = kKeyerAutoDevice;
    std::string device_label = kKeyerDeviceSearching; // the resolved playback device
    std::vector<std::string> device_choices;          // the open combo's entries, listed as it opened
    std::optional<std::string> status;                // warning under the phase display
    size_t selected = 0;
    bool running = false;
    uint8_t state = 0; // 0 transmission pending, 1 transmitting, 2 receive interval
    std::shared_ptr<KeyerPlayback> playback;
    std::shared_ptr<KeyerPreparation> preparing; // the next sample, prepared off the frame
    std::shared_ptr<KeyerUpload> upload; // the file dialog or the copy in flight
    plat::Instant phase_start{};
    plat::Duration phase_length{};
};

} // namespace orvalis
