/*
 * Loads the interface texts from a JSON file and looks them up by key. load_language_config takes
 * the bytes through the UTF-8 check, the parse, the duplicate check and convert, and only a
 * complete result replaces the caller's configuration. tr finds the table of active_language and
 * then the text in it; if either is missing it returns the key, so the interface shows the key
 * itself.
 */
#include "gui/app/translations.hpp"

#include "common/text_util.hpp"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

namespace orvalis {

namespace {

using json = nlohmann::json;

std::string error_text(int err) {
    return std::strerror(err);
}

// Reads the two members and checks their shapes; an error names the fault.
std::optional<std::string> convert(const json &root, LanguageConfig &out) {
    // An empty optional means success. On an error out may be partly filled, so the caller passes
    // a scratch object and drops it. Both members are looked for before their types are checked,
    // so a missing field is named ahead of a wrong type.
    if (!root.is_object()) return "invalid type: expected an object";
    const auto lang = root.find("active_language");
    if (lang == root.end()) return "missing field `active_language`";
    const auto tr = root.find("translations");
    if (tr == root.end()) return "missing field `translations`";
    if (!lang->is_string()) return "invalid type for `active_language`: expected a string";
    if (!tr->is_object()) return "invalid type for `translations`: expected an object";
    out.active_language = lang->get<std::string>();
    for (const auto &[code, texts] : tr->items()) {
        if (!texts.is_object()) return "invalid type for language `" + code + "`: expected an object";
        // The entry is created even when the language has no texts, so an empty object is still a
        // known language.
        TextMap &map = out.translations[code];
        for (const auto &[key, text] : texts.items()) {
            if (!text.is_string()) return "invalid type for key `" + key + "` of `" + code + "`: expected a string";
            map[key] = text.get<std::string>();
        }
    }
    return std::nullopt;
}

} // namespace

LanguageConfig language_config_default() {
    return LanguageConfig{};
}

plat::Status load_language_config(LanguageConfig &cfg, const std::filesystem::path &path) {
    // The file is closed on every way out, and fclose is not called when the open failed. Binary
    // mode delivers the bytes unaltered.
    std::unique_ptr<FILE, decltype(&std::fclose)> f(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!f) return plat::make_error("Erreur d'ouverture : " + error_text(errno));
    std::string text;
    char buf[65536];
    size_t n;
    // fread returns 0 at the end and on an error alike; ferror then tells which it was.
    while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0)
        text.append(buf, n);
    if (std::ferror(f.get())) return plat::make_error("Erreur de lecture : " + error_text(errno));
    if (!is_valid_utf8(text)) return plat::make_error("Erreur de lecture : le fichier n'est pas du texte UTF-8 valide");

    // The two members may not appear twice at the top level.
    std::optional<std::string> duplicate;
    bool seen_lang = false, seen_tr = false;
    // The parsed tree keeps one value for a repeated key, so repeats can only be seen while
    // parsing. Depth 1 means the keys of the outermost object: a text named "translations" inside
    // a language table lies deeper and does not count. Returning true keeps every value in the
    // tree.
    const json::parser_callback_t watch = [&](int depth, json::parse_event_t event, json &parsed) {
        if (event == json::parse_event_t::key && depth == 1 && parsed.is_string()) {
            const auto &k = parsed.get_ref<const std::string &>();
            bool *seen = k == "active_language" ? &seen_lang : k == "translations" ? &seen_tr : nullptr;
            if (seen && *seen && !duplicate) duplicate = "duplicate field `" + k + "`";
            if (seen) *seen = true;
        }
        return true;
    };
    json root;
    try {
        root = json::parse(text, watch);
    } catch (const json::exception &e) {
        return plat::make_error(std::string("Erreur de désérialisation JSON : ") + e.what());
    }
    // Looked at after the parse, so a syntax error anywhere in the text is reported ahead of a
    // duplicate.
    if (duplicate) return plat::make_error("Erreur de désérialisation JSON : " + *duplicate);
    LanguageConfig parsed;
    if (auto err = convert(root, parsed)) return plat::make_error("Erreur de désérialisation JSON : " + *err);
    // Nothing is merged: languages known only to the old configuration are gone after this.
    cfg = std::move(parsed);
    return plat::Status::success();
}

// The view points into cfg or at the caller's key, so it must not outlive either of them.
std::string_view tr(const LanguageConfig &cfg, std::string_view key) {
    const auto lang = cfg.translations.find(cfg.active_language);
    if (lang == cfg.translations.end()) return key;
    const auto text = lang->second.find(key);
    return text == lang->second.end() ? key : std::string_view(text->second);
}

// Serves callers that need a terminated string, which a string_view does not promise. The pointer
// becomes invalid when the text in cfg changes or another file is loaded into it.
const char *tr(const LanguageConfig &cfg, const char *key) {
    const auto lang = cfg.translations.find(cfg.active_language);
    if (lang == cfg.translations.end()) return key;
    const auto text = lang->second.find(std::string_view(key));
    return text == lang->second.end() ? key : text->second.c_str();
}

} // namespace orvalis
