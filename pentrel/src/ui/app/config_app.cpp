#include "ui/app/config_app.hpp"

#include "ui/app/tool_main.hpp"

#include <atomic>

namespace pentrel::ui {
namespace {
std::atomic<int> g_abandoned_workers{0};
} // namespace

// A worker still running keeps its own copies and the port; it is detached,
// and its sends to the dropped receiver are ignored.
ConfigApp::~ConfigApp() {
    if (busy) g_abandoned_workers.fetch_add(1);
}

int live_workers() {
    return g_abandoned_workers.load();
}

std::unique_ptr<ConfigApp> config_app_new(const PortLister &list) {
    auto app = std::make_unique<ConfigApp>();
    app->list_ports = list;
    app->log(LogKind::Info, "Application initialisée (v10.0.0 - Fichiers de sauvegarde .set).");
    refresh_port_list(app->link, app->list_ports);
    detect_cp210x_port(app->link, app->list_ports);
    return app;
}

} // namespace pentrel::ui
