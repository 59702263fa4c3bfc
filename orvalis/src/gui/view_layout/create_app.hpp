#pragma once
// The application creator that the GUI host calls once the root window exists.
#include "database/sqlite_db.hpp"
#include "gui/app/translations.hpp"
#include "gui/view_layout/desk_shell.hpp"
#include "platform/gui/host.hpp"

#include <memory>

namespace orvalis {

// Builds the App with the translations (the stored language already applied
// by the caller, from the settings it read at start), starts the RC-28 thread with its two channels and wraps it all in
// the DeskShell; SIGINT and SIGTERM then close the root window. `start_db` is the start's connection to memories.db
// (none: the App opens its own).
std::unique_ptr<DeskShell> create_app(LanguageConfig language, plat::gui::Setup &setup, Db *start_db = nullptr);

} // namespace orvalis
