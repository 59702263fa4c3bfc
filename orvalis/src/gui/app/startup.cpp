/*
 * Settles the renderer, the translations and the title from the arguments, the stored settings and
 * languages.json. The result of renderer_from_args is the fallback that renderer_with_settings
 * takes. A successful load_languages replaces the whole configuration, so apply_stored_language
 * has to come after it for the stored language to hold.
 */
#include "gui/app/startup.hpp"

#include "gui/app/version.hpp"

namespace orvalis {

RendererChoice renderer_from_args(const std::vector<std::string> &args) {
    for (const auto &a : args)
        if (a == kGpuFlag || a == kSecondGpuFlag) return RendererChoice::Gpu;
    return RendererChoice::OpenGl;
}

RendererChoice renderer_with_settings(RendererChoice from_args, const SettingsMap &settings) {
    const auto it = settings.find(kGraphicsRendererKey);
    if (it == settings.end()) return from_args;
    // The match is exact, case included: with --gpu given, a stored "OpenGL" gives OpenGl, but
    // "opengl" leaves Gpu.
    if (it->second == kRendererGpuText) return RendererChoice::Gpu;
    if (it->second == kRendererOpenGlText) return RendererChoice::OpenGl;
    return from_args;
}

void apply_stored_language(LanguageConfig &cfg, const SettingsMap &settings) {
    const auto it = settings.find("active_language");
    if (it != settings.end()) cfg.active_language = it->second;
}

void load_languages(LanguageConfig &cfg, const std::optional<std::filesystem::path> &program_dir,
                    const std::filesystem::path &working_dir) {
    // With an error code, exists does not throw on a file system error; the file then counts as
    // absent.
    std::error_code ec;
    // An empty directory would make the path below relative, which is the working directory's file
    // again.
    if (program_dir && !program_dir->empty()) {
        const auto beside = *program_dir / kLanguagesFile;
        if (std::filesystem::exists(beside, ec) && load_language_config(cfg, beside)) return;
    }
    const auto here = working_dir / kLanguagesFile;
    if (std::filesystem::exists(here, ec)) (void)load_language_config(cfg, here);
}

std::string initial_title() {
    return "Orvalis --Mervane-- - V" + version_text();
}

} // namespace orvalis
