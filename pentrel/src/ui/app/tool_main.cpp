/*
 * Starts the tool: sets up logging, describes the window to the GUI host and hands over control
 * until the host returns. The host gets its application from a callback, and the shell made there
 * owns the record and passes each frame on to ui::update.
 */
#include "ui/app/tool_main.hpp"

#include "platform/gui/host.hpp"
#include "ui/app/screens.hpp"
#include "ui/mod/style.hpp"

#include <spdlog/cfg/env.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

namespace pentrel::ui {
namespace {

class ToolShell final : public plat::gui::App {
public:
    explicit ToolShell(std::unique_ptr<ConfigApp> app) : app_(std::move(app)) {}
    // The call is qualified because plain `update` would find this member.
    void update(plat::gui::Frame &root) override { ui::update(*app_, root); }

private:
    std::unique_ptr<ConfigApp> app_;
};

} // namespace

void setup_logging() {
    // Makes later calls do nothing; spdlog throws when a logger name is registered twice.
    static bool done = false;
    if (done) return;
    done = true;
    auto logger = spdlog::stderr_color_mt("pentrel");
    logger->set_level(spdlog::level::info);
    spdlog::set_default_logger(logger);
    // Comes last so that the environment overrides the info level set above.
    spdlog::cfg::load_env_levels(); // SPDLOG_LEVEL, e.g. "warn" or "off"
}

plat::Status tool_main() {
    setup_logging();
    spdlog::info("Démarrage de pentrel v10.0.0 (x86_64 Windows)");

    plat::gui::HostOptions options;
    options.root.title = kWindowTitle;
    options.root.app_name = kAppName;
    options.root.inner_size = ImVec2(1280, 840);
    options.root.min_inner_size = ImVec2(1024, 680);
    options.root.icon = window_icon();
    options.renderer = plat::gui::RendererKind::OpenGL;
    options.fonts = tool_fonts();
    options.persist_state = true;

    return plat::gui::run(options, [](plat::gui::Setup &setup) -> std::unique_ptr<plat::gui::App> {
        setup.set_style_all(tool_style());
        return std::make_unique<ToolShell>(config_app_new());
    });
}

} // namespace pentrel::ui
