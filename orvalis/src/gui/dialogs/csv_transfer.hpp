#pragma once
// What the CSV window's buttons do: each export or import of the settings,
// memories and EiBi tables to the file of its path, its result in csv_status
// (the translated success text, or the translated error word and the
// failure's own text).
namespace orvalis {

struct App;

void csv_export_settings(App &app);
// All rows land in one transaction (but the bridge's allowed peers, which
// only the operator sets), then the port, speed, frequency and transmit lock
// read back from the table are applied to the running desk. A malformed file,
// or one that is not a settings backup or holds no setting, changes nothing.
void csv_import_settings(App &app);
void csv_export_memories(App &app);
// Replaces the memories and reloads the desk's list.
void csv_import_memories(App &app);
void csv_export_eibi(App &app);
// Replaces the stations and rebuilds both EiBi lists.
void csv_import_eibi(App &app);

} // namespace orvalis
