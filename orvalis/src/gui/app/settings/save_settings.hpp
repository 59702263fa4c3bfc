#pragma once
// The one full save of the desk: every settings pair in one transaction,
// then waterfall_history.bin.
#include "gui/app/app.hpp"
#include "gui/app/settings/settings_store.hpp"

#include <string>

namespace orvalis {

inline constexpr size_t kSettingsPairCount = 212;

// Read at start and never written by the desk: only the operator opens the
// bridge to other addresses, so a settings import skips it too.
inline constexpr const char *kAllowedPeersKey = "network_allowed_peers";

struct KeyerKeys {
    std::string label, duration, interval, datamode, mp3path;
};
// keyer_label_n, keyer_duration_n, keyer_interval_n, keyer_datamode_n, keyer_mp3path_n.
KeyerKeys keyer_keys(size_t n);

// The 22 size keys (width then height, window by window) as stored.
SettingsPairs window_size_pairs(const WindowsState &w);

// The 212 pairs in their stored order; sizes below their floor are written
// as the floor, the App keeps its values.
SettingsPairs settings_pairs(const App &a);

// The history file is written also when the settings could not be. A failure
// is told on stderr, once a run for each kind (report_save_failure).
void save_settings(App &a);

// "⚠️ Échec de la sauvegarde <what> : <error>" on stderr, unless this very
// line has been told already in the run.
void report_save_failure(const App &a, const std::string &what, const plat::Error &e);
inline constexpr const char *kSettingsSaveTarget = "des réglages dans memories.db";
inline constexpr const char *kHistorySaveTarget = "de waterfall_history.bin";

} // namespace orvalis
