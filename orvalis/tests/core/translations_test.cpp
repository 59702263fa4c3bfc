/*
 * Checks how interface texts are loaded from languages.json and looked up. A load either replaces
 * both the active language and the tables or leaves the configuration as it was, and a lookup
 * searches only the active language's table, giving back the key when nothing matches. Each test
 * works in its own temporary directory, because the file is named relative to it.
 */
#include "gui/app/translations.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

namespace orvalis {
namespace {

using test::TempCwd;
using test::write_file;

// Uses a language and a key that no test file contains, so a test can tell whether a load replaced
// this content or left it alone.
LanguageConfig loaded_sample() {
    LanguageConfig c;
    c.active_language = "it";
    c.translations["it"]["btn_x"] = "ciao";
    return c;
}

TEST(Translations, LookupIsExactWithoutFallback) {
    TempCwd cwd;
    LanguageConfig cfg = language_config_default();
    EXPECT_EQ(cfg.active_language, "fr");
    // With no text loaded the key itself comes back, so a caller always has something to display.
    EXPECT_STREQ(tr(cfg, "btn_download"), "btn_download");

    write_file("languages.json", R"({"active_language": "fr", "translations": {
        "fr": {"btn_download": "Télécharger", "window_title": "Orvalis"},
        "en": {"btn_download": "Download", "only_en": "English only"}}})");
    ASSERT_TRUE(load_language_config(cfg, "languages.json").ok());
    EXPECT_STREQ(tr(cfg, "btn_download"), "Télécharger");
    EXPECT_EQ(tr(cfg, std::string_view("window_title")), "Orvalis");
    EXPECT_STREQ(tr(cfg, "only_en"), "only_en") << "no fallback to another language";
    EXPECT_STREQ(tr(cfg, "BTN_DOWNLOAD"), "BTN_DOWNLOAD");
    // Changing the active language takes effect at the next lookup without a reload. "de" has no
    // table, and "EN" does not match "en", since language codes are compared exactly like keys.
    cfg.active_language = "de";
    EXPECT_STREQ(tr(cfg, "btn_download"), "btn_download");
    cfg.active_language = "EN";
    EXPECT_STREQ(tr(cfg, "btn_download"), "btn_download");
    cfg.active_language = "en";
    EXPECT_STREQ(tr(cfg, "btn_download"), "Download");
    // Borrowed, not copied.
    EXPECT_EQ(tr(cfg, "btn_download"), cfg.translations.at("en").at("btn_download").c_str());
}

TEST(Translations, ExtraMembersAreIgnored) {
    TempCwd cwd;
    write_file("languages.json", "\n  {\"version\": 3, \"active_language\": \"en\", \"translations\": {}, "
                                 "\"notes\": [1, 2]}  \n");
    LanguageConfig cfg = loaded_sample();
    ASSERT_TRUE(load_language_config(cfg, "languages.json").ok());
    EXPECT_EQ(cfg.active_language, "en");
    // The Italian table from the sample is gone: a successful load replaces the tables and does
    // not merge them.
    EXPECT_TRUE(cfg.translations.empty());
}

TEST(Translations, FailuresKeepThePreviousConfiguration) {
    TempCwd cwd;
    struct Case {
        const char *name;
        std::string bytes; // empty: no file at all
        const char *prefix;
    };
    const std::vector<Case> cases{
        {"missing file", "", "Erreur d'ouverture : "},
        {"not UTF-8", "{\"active_language\": \"fr\", \"translations\": {\"fr\": {\"k\": \"caf\xE9\"}}}",
         "Erreur de lecture : "},
        {"no translations", R"({"active_language": "fr"})", "Erreur de désérialisation JSON : "},
        {"no active language", R"({"translations": {}})", "Erreur de désérialisation JSON : "},
        {"duplicated member", R"({"active_language": "fr", "translations": {}, "active_language": "en"})",
         "Erreur de désérialisation JSON : "},
        {"trailing text", R"({"active_language": "fr", "translations": {}} x)", "Erreur de désérialisation JSON : "},
        {"wrong type", R"({"active_language": 5, "translations": {}})", "Erreur de désérialisation JSON : "},
        {"text not a string", R"({"active_language": "fr", "translations": {"fr": {"k": 1}}})",
         "Erreur de désérialisation JSON : "},
        {"not an object", R"(["fr"])", "Erreur de désérialisation JSON : "},
    };
    for (const auto &c : cases) {
        // Clears the file of the previous case, without which the "missing file" case could find
        // one.
        std::filesystem::remove("languages.json");
        if (!c.bytes.empty()) write_file("languages.json", c.bytes);
        LanguageConfig cfg = loaded_sample();
        const auto st = load_language_config(cfg, "languages.json");
        // Stops here on an unexpected success, because the checks below read the error.
        ASSERT_FALSE(st.ok()) << c.name;
        EXPECT_TRUE(st.error().text.starts_with(c.prefix)) << c.name << ": " << st.error().text;
        // The prefix only tells the stage that failed (opening, reading or parsing); some detail
        // has to follow it.
        EXPECT_GT(st.error().text.size(), std::string_view(c.prefix).size()) << c.name;
        // Several cases hold a valid "fr" before their defect, so this also shows that nothing is
        // stored until the whole file has been accepted.
        EXPECT_EQ(cfg.active_language, "it") << c.name;
        EXPECT_STREQ(tr(cfg, "btn_x"), "ciao") << c.name;
    }
    // The reader's message names the missing member.
    write_file("languages.json", R"({"active_language": "fr"})");
    LanguageConfig cfg;
    EXPECT_NE(load_language_config(cfg, "languages.json").error().text.find("translations"), std::string::npos);
}

} // namespace
} // namespace orvalis
