#include "ui/app/config_app.hpp"

namespace pentrel::ui {

std::unique_ptr<ConfigApp> config_app_new(const PortLister &list) {
    auto app = std::make_unique<ConfigApp>();
    app->list_ports = list;
    app->log(LogKind::Info, "Application initialisée (v10.0.0 - Fichiers de sauvegarde .set).");
    refresh_port_list(app->link, app->list_ports);
    detect_cp210x_port(app->link, app->list_ports);
    return app;
}

} // namespace pentrel::ui
