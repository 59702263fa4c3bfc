#pragma once
// The long operations that run on a worker thread, one at a time (full
// dump, full restore, read or write all memory channels): starting them, the
// port moving into the worker, and taking in what they send back.
#include "ui/app/config_app.hpp"

namespace pentrel::ui {

// Without a port: an ERR line; while busy: nothing.
void start_full_dump(ConfigApp &app);
void start_full_restore(ConfigApp &app);
// The memory tab's read and write of every channel: while busy nothing;
// without a port an ERR line; else the status text, an INFO line and the worker.
void start_read_all_memories(ConfigApp &app);
void start_write_all_memories(ConfigApp &app);

// Takes every pending message of the running worker without blocking; the
// final one hands the port back, journals its text and ends the run. A
// worker gone without its final message ends the run with an ERR line.
void drain_worker_messages(ConfigApp &app);

} // namespace pentrel::ui
