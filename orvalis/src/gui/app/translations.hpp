#pragma once
// Translation lookup of every label that is not a literal French text. The
// texts come from languages.json; a missing text shows as its key.
#include "platform/result.hpp"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace orvalis {

struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using TextMap = std::unordered_map<std::string, std::string, TextHash, std::equal_to<>>;

struct LanguageConfig {
    std::string active_language = "fr";
    // language code -> translation key -> text
    std::unordered_map<std::string, TextMap, TextHash, std::equal_to<>> translations;
};

LanguageConfig language_config_default();

// Replaces active_language and translations with the file's. On error the
// configuration is left as it was and the error carries one of
// "Erreur d'ouverture : {}", "Erreur de lecture : {}" or
// "Erreur de désérialisation JSON : {}".
plat::Status load_language_config(LanguageConfig &cfg, const std::filesystem::path &path);

// The text of `key` in the active language, or the key itself. Never copies.
std::string_view tr(const LanguageConfig &cfg, std::string_view key);
const char *tr(const LanguageConfig &cfg, const char *key);

} // namespace orvalis
