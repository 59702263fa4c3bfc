#include "ui/app/workers.hpp"

#include <atomic>

namespace pentrel::ui {
namespace {

std::atomic<int> g_live_workers{0};

// The dump and restore workers are not part of the engine yet.
void refuse(ConfigApp &app, const char *no_port_text) {
    if (!app.port) {
        app.log(LogKind::Err, no_port_text);
        return;
    }
    app.log(LogKind::Warn, "Opération indisponible dans cette version.");
}

} // namespace

int live_workers() {
    return g_live_workers.load();
}

void start_full_dump(ConfigApp &app) {
    refuse(app, "Connexion série requise pour le Dump Intégral.");
}
void start_full_restore(ConfigApp &app) {
    refuse(app, "Connexion série requise pour le Restore Intégral.");
}
void drain_worker_messages(ConfigApp &) {}

} // namespace pentrel::ui
