/*
 * Brings the desk up in order: update check, languages, stored settings, window options, then the
 * GUI host. The settings are read before the host runs because they help choose the renderer,
 * which the options must already name. A host failure is printed and gives exit code 1.
 */
#include "gui/app/app_new.hpp"
#include "gui/app/close_signals.hpp"
#include "gui/app/startup.hpp"
#include "gui/app/update_check.hpp"
#include "gui/app/version.hpp"
#include "gui/view_layout/create_app.hpp"
#include "platform/gui/host.hpp"
#include "platform/sys.hpp"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

int main(int argc, char **argv) {
    using namespace orvalis;
    // Line buffering, so each line comes out at once even when stdout is a pipe or a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    block_close_signals();
    (void)version_text();
    check_for_update();

    LanguageConfig language = language_config_default();
    std::error_code ec;
    const auto program = plat::program_dir();
    // The error_code form of current_path does not throw; on failure it yields an empty path and
    // the start goes on.
    load_languages(language, program.empty() ? std::nullopt : std::optional(program),
                   std::filesystem::current_path(ec));

    const std::string title = initial_title();
    const std::vector<std::string> args(argv, argv + argc);
    // Everything the start reads of memories.db goes through this one
    // connection, whose waits for another program's lock share 5 s.
    std::optional<plat::Result<Db>> start_db(open_start_database());
    // Null when the database did not open: the settings are then empty and create_app receives the
    // null. The pointer leads into start_db, so it dangles once that is reset below.
    Db *db = start_db->ok() ? &start_db->value() : nullptr;
    const SettingsMap settings = db ? load_settings_map(*db) : SettingsMap{};
    const RendererChoice renderer = renderer_with_settings(renderer_from_args(args), settings);
    apply_stored_language(language, settings);

    plat::gui::HostOptions options;
    options.root.title = title;
    options.root.app_name = title;
    options.root.position = ImVec2{0, 0};
    options.root.inner_size = ImVec2{900, 45};
    options.root.resizable = false;
    options.root.minimise_button = false;
    options.root.always_on_top = true;
    options.root.icon = plat::gui::Image{};
    // The GPU choice draws with Vulkan; the host falls back to OpenGL where it cannot.
    options.renderer = renderer == RendererChoice::Gpu ? plat::gui::RendererKind::Gpu : plat::gui::RendererKind::OpenGL;

    // The callback moves language out and resets start_db, so it is good for a single call. Its
    // captures are locals of main, which outlive run.
    const plat::Status st = plat::gui::run(options, [&](plat::gui::Setup &setup) {
        auto desk = create_app(std::move(language), setup, db);
        start_db.reset(); // no connection outlives the start
        return std::unique_ptr<plat::gui::App>(std::move(desk));
    });
    if (!st) {
        std::fprintf(stderr, "Error: %s\n", st.error().text.c_str());
        return 1;
    }
    return 0;
}
