#pragma once
// The long operations that run on a worker thread, one at a time: starting
// them (the port moves into the worker) and taking in what they send back.
#include "ui/app/config_app.hpp"

namespace pentrel::ui {

// Without a port: an ERR line; while busy: nothing.
void start_full_dump(ConfigApp &app);
void start_full_restore(ConfigApp &app);

// Takes every pending message of the running worker without blocking; the
// final one hands the port back and ends the run.
void drain_worker_messages(ConfigApp &app);

} // namespace pentrel::ui
