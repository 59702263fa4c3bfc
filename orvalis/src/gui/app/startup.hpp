#pragma once
// What start-up settles before the root window opens: the renderer, the
// translations and the root window's first title.
#include "gui/app/settings/settings_store.hpp"
#include "gui/app/translations.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvalis {

enum class RendererChoice { OpenGl, Gpu };

inline constexpr const char *kGraphicsRendererKey = "graphics_renderer";
// The two texts of graphics_renderer that start-up recognises; the
// configuration window writes one of them.
inline constexpr const char *kRendererGpuText = "GPU";
inline constexpr const char *kRendererOpenGlText = "OpenGL";
// Command-line flags that ask for the GPU renderer.
inline constexpr const char *kGpuFlag = "--directx";
inline constexpr const char *kSecondGpuFlag = "--gpu";

// GPU when any argument, the program path included, is exactly one of the flags.
RendererChoice renderer_from_args(const std::vector<std::string> &args);
// A stored renderer text wins over the command line; any other text keeps it.
RendererChoice renderer_with_settings(RendererChoice from_args, const SettingsMap &settings);
// A stored active_language, even empty, replaces the configuration's.
void apply_stored_language(LanguageConfig &cfg, const SettingsMap &settings);

inline constexpr const char *kLanguagesFile = "languages.json";
// languages.json beside the program when it loads, else the one of the
// working directory; failures leave the configuration as it was.
void load_languages(LanguageConfig &cfg, const std::optional<std::filesystem::path> &program_dir,
                    const std::filesystem::path &working_dir);

// "Orvalis --Mervane-- - V18.1.9": the first title and the program's name.
std::string initial_title();

} // namespace orvalis
