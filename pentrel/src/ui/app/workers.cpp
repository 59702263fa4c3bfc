#include "ui/app/workers.hpp"

namespace pentrel::ui {
namespace {

void remember_worker_port(ConfigApp &app) {
    if (!app.busy) return;
    app.worker_port_name = app.port_opened_name;
    app.worker_port_baud = app.port_opened_baud;
}

} // namespace

void start_full_dump(ConfigApp &app) {
    const bool idle = !app.busy;
    pentrel::start_full_dump(app.link, app.workers, app.config);
    if (idle) remember_worker_port(app);
}

void start_full_restore(ConfigApp &app) {
    const bool idle = !app.busy;
    pentrel::start_full_restore(app.link, app.workers, app.config);
    if (idle) remember_worker_port(app);
}

void start_read_all_memories(ConfigApp &app) {
    const bool idle = !app.busy;
    if (pentrel::start_read_all_memories(app.link, app.workers, app.config) && idle) remember_worker_port(app);
}

void start_write_all_memories(ConfigApp &app) {
    const bool idle = !app.busy;
    if (pentrel::start_write_all_memories(app.link, app.workers, app.config) && idle) remember_worker_port(app);
}

void drain_worker_messages(ConfigApp &app) {
    if (!app.busy) return;
    pentrel::drain_worker(app.link, app.workers, app.config);
    // The port that came back is the one the worker took, whatever was
    // opened meanwhile (that one was dropped).
    if (!app.busy && app.port) {
        app.port_opened_name = app.worker_port_name;
        app.port_opened_baud = app.worker_port_baud;
    }
}

} // namespace pentrel::ui
