// The languages.json shipped beside the desk: every language the
// configuration window offers, one key set, and a text for every key the
// sources ask for.
#include "gui/app/translations.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace orvalis {
namespace {

const std::filesystem::path kSourceRoot = PROJECT_SOURCE_DIR_PATH;
const std::vector<std::string> kOfferedLanguages{"fr", "en", "de", "it", "ru"};

LanguageConfig shipped() {
    LanguageConfig cfg;
    const auto st = load_language_config(cfg, kSourceRoot / "orvalis/resources/languages.json");
    EXPECT_TRUE(st.ok()) << st.error().text;
    return cfg;
}

std::set<std::string> keys_of(const TextMap &texts) {
    std::set<std::string> keys;
    for (const auto &[key, text] : texts)
        keys.insert(key);
    return keys;
}

size_t placeholders(const std::string &text) {
    size_t n = 0;
    for (size_t at = text.find("{}"); at != std::string::npos; at = text.find("{}", at + 2))
        ++n;
    return n;
}

std::string joined(const std::set<std::string> &names) {
    std::string s;
    for (const auto &n : names)
        s += (s.empty() ? "" : ", ") + n;
    return s;
}

TEST(LanguagesFile, EveryOfferedLanguageHasTheFrenchKeysWithTexts) {
    const LanguageConfig cfg = shipped();
    EXPECT_EQ(cfg.active_language, "fr");
    for (const auto &code : kOfferedLanguages)
        ASSERT_TRUE(cfg.translations.contains(code)) << code;
    const TextMap &fr = cfg.translations.at("fr");
    EXPECT_EQ(tr(cfg, std::string_view("window_title")), "Orvalis");

    const std::set<std::string> reference = keys_of(fr);
    for (const auto &code : kOfferedLanguages) {
        const TextMap &texts = cfg.translations.at(code);
        const std::set<std::string> keys = keys_of(texts);
        std::set<std::string> missing, extra;
        std::ranges::set_difference(reference, keys, std::inserter(missing, missing.end()));
        std::ranges::set_difference(keys, reference, std::inserter(extra, extra.end()));
        EXPECT_TRUE(missing.empty()) << code << " lacks " << joined(missing);
        EXPECT_TRUE(extra.empty()) << code << " has keys French lacks: " << joined(extra);

        for (const auto &[key, text] : texts) {
            EXPECT_NE(text.find_first_not_of(' '), std::string::npos) << code << " " << key << " has no text";
            // ImGui would hide everything after the id marker.
            EXPECT_EQ(text.find("##"), std::string::npos) << code << " " << key;
            if (const auto it = fr.find(key); it != fr.end()) {
                EXPECT_EQ(placeholders(text), placeholders(it->second))
                    << code << " " << key << " fills differently from French: \"" << text << "\"";
            }
        }
    }
}

// Literal keys as the sources write them: tr() calls, the key tables and the
// helpers that translate a key handed to them.
std::map<std::string, std::string> keys_in_sources() {
    static const std::regex key_literal(
        R"re("((?:lbl|btn|chk|status|title|tooltip|tab|section|slider|theme|palette|hint|menu|tag)_[a-z0-9_]+|window_title)")re");
    // Window keys that happen to share a prefix with translation keys.
    static const std::set<std::string> not_keys{"menu_window"};
    std::map<std::string, std::string> found; // key -> first file that uses it
    for (const auto &entry : std::filesystem::recursive_directory_iterator(kSourceRoot / "orvalis/src")) {
        const auto ext = entry.path().extension();
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".hpp")) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        const std::string s = text.str();
        for (std::sregex_iterator m(s.begin(), s.end(), key_literal), end; m != end; ++m) {
            const std::string key = (*m)[1];
            if (!not_keys.contains(key)) found.emplace(key, entry.path().lexically_relative(kSourceRoot).string());
        }
    }
    return found;
}

TEST(LanguagesFile, EveryKeyTheSourcesUseHasAFrenchText) {
    const LanguageConfig cfg = shipped();
    ASSERT_TRUE(cfg.translations.contains("fr"));
    const TextMap &fr = cfg.translations.at("fr");
    const auto used = keys_in_sources();
    // The scan itself must see the desk's keys, or it proves nothing.
    ASSERT_TRUE(used.contains("window_title"));
    ASSERT_TRUE(used.contains("btn_connect"));
    for (const auto &[key, file] : used)
        EXPECT_TRUE(fr.contains(key)) << key << " (used in " << file << ") has no text in languages.json";
}

} // namespace
} // namespace orvalis
