#pragma once
// Building the desk's App from the working directory and the machine.
#include "database/sqlite_db.hpp"
#include "gui/app/app.hpp"
#include "gui/app/settings/setting_forms.hpp"

#include <functional>
#include <string>
#include <vector>

namespace orvalis {

inline constexpr const char *kSizeCorrectionNotice = "⚠️ Dimensions des viewports inférieures aux formats minima "
                                                     "détectées au lancement : Correction automatique et "
                                                     "persistance SQLite WAL effectuées.";

inline constexpr const char *kDatabaseLockedNotice = "⚠️ memories.db est verrouillée par un autre programme : "
                                                     "démarrage sans attendre, réglages par défaut pour ce qui "
                                                     "n'a pas pu être lu.";

// The one connection the desk's start reads memories.db through: all its
// waits for another program's lock come out of one allowance (5 s), and the
// first wait that outlasts it prints kDatabaseLockedNotice on stderr.
plat::Result<Db> open_start_database(LockBudget budget = {});

// What the construction takes from outside the working directory.
struct AppEnv {
    // The start's connection; none: app_new opens one with open_start_database().
    Db *database = nullptr;
    // Serial port names in a stable order; default: the machine's ports.
    std::function<std::vector<std::string>()> list_port_names;
    // Fills the keyer's device status text; default: leaves "Recherche...".
    std::function<void(KeyerState &)> keyer_device_status;
    // Monotonic clock of last_edit and last_push_time; default: the real one.
    const plat::Clock *clock = nullptr;
};

// Never fails: every storage failure falls back to defaults. The size
// correction notice is printed only once its write has succeeded.
App app_new(const AppEnv &env = {});

// Every key the desk runs with, read from `r` with the start's rules and
// defaults (a missing or unreadable value takes its default, and so does a
// radio value the radio would refuse: a frequency outside the range of the
// model the link runs with, else of the selected one, a filter, preamp, AGC
// or scope span it does not know), but for network_allowed_peers, which
// only the start reads. True when a window size below its floor was raised
// to it.
bool read_desk_settings(App &a, const SettingsReader &r);

// Serial port names of the machine (empty when listing fails).
std::vector<std::string> machine_port_names();

} // namespace orvalis
