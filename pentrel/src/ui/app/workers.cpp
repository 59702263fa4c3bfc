#include "ui/app/workers.hpp"

#include "ui/mod/widgets.hpp"

namespace pentrel::ui {
namespace {

void remember_worker_port(ConfigApp &app) {
    if (!app.busy) return;
    app.worker_port_name = app.port_opened_name;
    app.worker_port_baud = app.port_opened_baud;
}

using MemoryStart = bool (*)(LinkState &, WorkerState &, const RadioConfig &);

void start_memory_worker(ConfigApp &app, const char *no_port, const char *status, const char *line, MemoryStart start) {
    if (app.busy) return; // the worker holds the port
    if (!app.port) {
        app.log(LogKind::Err, no_port);
        return;
    }
    app.status_text = status;
    app.log(LogKind::Info, line);
    if (start(app.link, app.workers, app.config))
        remember_worker_port(app);
    else
        app.status_text.clear(); // the thread did not start: the engine has journalled why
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
    start_memory_worker(app, "Connexion série requise pour lire les mémoires.", "Lecture des 101 canaux mémoires...",
                        "Démarrage de la lecture complète des mémoires...", pentrel::start_read_all_memories);
}

void start_write_all_memories(ConfigApp &app) {
    start_memory_worker(app, "Connexion série requise pour écrire les mémoires.", "Écriture des 101 canaux mémoires...",
                        "Démarrage de l'écriture des mémoires...", pentrel::start_write_all_memories);
}

void drain_worker_messages(ConfigApp &app) {
    if (!app.busy) return;
    const uint64_t applied = app.workers.records_applied;
    pentrel::drain_worker(app.link, app.workers, app.config);
    // Records read from the radio replace those the marks were about.
    if (app.workers.records_applied != applied) forget_typed_refusals();
    // The port that came back is the one the worker took, whatever was
    // opened meanwhile (that one was dropped).
    if (!app.busy && app.port) {
        app.port_opened_name = app.worker_port_name;
        app.port_opened_baud = app.worker_port_baud;
    }
}

} // namespace pentrel::ui
