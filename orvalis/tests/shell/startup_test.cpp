/*
 * Checks what is settled at startup: the renderer, the language with its translations, and whether
 * a newer installer is offered. The renderer and language tests feed arguments, settings maps and
 * small JSON files straight to the functions and compare the result. The update tests go from the
 * parsing of a listing, through the fetch, ask and open hooks, to a real HTTP fetch from a
 * loopback server, so no outside host is contacted. The language file tests run in the shell
 * fixture's own working directory.
 */
#include "gui/app/startup.hpp"
#include "gui/app/update_check.hpp"
#include "shell_fixture.hpp"

#include <cstdlib>

namespace orvalis::test {
namespace {

// The arguments give a first choice, which a stored setting then overrides only when its text
// matches exactly: with --directx, "OpenGL" turns G into O, while "gpu" in lower case leaves G.
TEST(Startup, RendererChoice) {
    struct Case {
        std::vector<std::string> args;
        std::optional<std::string> stored;
        RendererChoice want;
    };
    const auto G = RendererChoice::Gpu, O = RendererChoice::OpenGl;
    const Case cases[] = {
        {{"orvalis"}, std::nullopt, O},
        {{"orvalis", "--directx"}, std::nullopt, G},
        {{"orvalis", "--gpu"}, std::nullopt, G},
        {{"--directx"}, std::nullopt, G}, // the program path counts too
        {{"orvalis", "--DirectX"}, std::nullopt, O},
        {{"orvalis", "--directx=1"}, std::nullopt, O},
        {{"orvalis", "--directx"}, "OpenGL", O},
        {{"orvalis"}, "GPU", G},
        {{"orvalis", "--directx"}, "gpu", G}, // another text keeps the flag's choice
        {{"orvalis"}, "", O},
    };
    for (const auto &c : cases) {
        SettingsMap m;
        // The key is set only when the row has a stored value, so a missing setting and an empty
        // one are separate cases.
        if (c.stored) m[kGraphicsRendererKey] = *c.stored;
        EXPECT_EQ(renderer_with_settings(renderer_from_args(c.args), m), c.want) << c.args.back();
    }
}

// A missing key leaves the default "fr", but a key that is present is taken as it stands, even
// when its text is empty.
TEST(Startup, StoredLanguageWins) {
    LanguageConfig cfg;
    apply_stored_language(cfg, {});
    EXPECT_EQ(cfg.active_language, "fr");
    apply_stored_language(cfg, {{"active_language", "en"}});
    EXPECT_EQ(cfg.active_language, "en");
    apply_stored_language(cfg, {{"active_language", ""}});
    EXPECT_EQ(cfg.active_language, "");
    EXPECT_EQ(initial_title(), "Orvalis --Mervane-- - V18.1.9");
}

// The program's directory is a subfolder of the working directory, so the two places searched for
// languages.json can hold different files.
class LanguagesFileTest : public ShellTest {
protected:
    void write(const std::filesystem::path &dir, const std::string &json) {
        std::filesystem::create_directories(dir);
        write_file(dir / "languages.json", json);
    }
    // One language with one translated key, enough to tell by both the code and the title which
    // file was loaded.
    std::string lang(const std::string &code, const std::string &title) {
        return R"({"active_language":")" + code + R"(","translations":{")" + code + R"(":{"window_title":")" + title +
               R"("}}})";
    }
    std::filesystem::path program = cwd.path() / "bin";
};

TEST_F(LanguagesFileTest, NoFileKeepsTheDefault) {
    LanguageConfig cfg = language_config_default();
    load_languages(cfg, program, cwd.path());
    EXPECT_EQ(cfg.active_language, "fr");
    // A key with no translation comes back as itself.
    EXPECT_EQ(tr(cfg, std::string_view("window_title")), "window_title");
}

TEST_F(LanguagesFileTest, TheProgramsFileComesFirst) {
    write(program, lang("de", "Beside"));
    write(cwd.path(), lang("it", "Here"));
    LanguageConfig cfg = language_config_default();
    load_languages(cfg, program, cwd.path());
    EXPECT_EQ(cfg.active_language, "de");
    EXPECT_EQ(tr(cfg, std::string_view("window_title")), "Beside");
}

// A file that does not parse does not end the search. With no program directory at all, the
// working directory is still read.
TEST_F(LanguagesFileTest, ABrokenFileBesideTheProgramFallsBackToTheWorkingDirectory) {
    write(program, "{ not json");
    write(cwd.path(), lang("it", "Here"));
    LanguageConfig cfg = language_config_default();
    load_languages(cfg, program, cwd.path());
    EXPECT_EQ(cfg.active_language, "it");
    load_languages(cfg, std::nullopt, cwd.path());
    EXPECT_EQ(cfg.active_language, "it");
}

// Versions compare as numbers, part by part, so 18.1.10 is newer than 18.1.9, and the highest wins
// whatever its place in the listing. The offered name is rebuilt from the numbers: 18.01.10 gives
// 18.1.10. Each part must fit 32 bits, so 4294967295 passes and 4294967296 does not.
TEST(UpdateListing, Cases) {
    const Version3 running{18, 1, 9};
    struct Case {
        std::string listing;
        std::optional<std::string> file;
    };
    const Case cases[] = {
        {"<a href=\"setup_orvalis_v18.1.9.exe\">setup_orvalis_v18.1.9.exe</a>", std::nullopt},
        {"setup_orvalis_v18.2.0.exe setup_orvalis_v19.0.0.exe", "setup_orvalis_v19.0.0.exe"},
        {"setup_orvalis_v19.0.0.exe setup_orvalis_v18.2.0.exe", "setup_orvalis_v19.0.0.exe"},
        {"setup_orvalis_v18.1.10.exe", "setup_orvalis_v18.1.10.exe"},
        {"setup_orvalis_v18.01.10.exe", "setup_orvalis_v18.1.10.exe"},
        {"setup_orvalis_v+18.2.+0.exe", "setup_orvalis_v18.2.0.exe"},
        {"setup_orvalis_v18.2.exe setup_orvalis_v18.2.0.1.exe", std::nullopt},
        {"setup_orvalis_v18.2.0-beta.exe", std::nullopt},
        {"setup_orvalis_v18. 2.0.exe setup_orvalis_v18..0.exe", std::nullopt},
        {"setup_orvalis_v4294967296.0.0.exe", std::nullopt},
        {"setup_orvalis_v4294967295.0.0.exe", "setup_orvalis_v4294967295.0.0.exe"},
        {"setup_orvalis_v19.0.0", std::nullopt},
        {"setup_orvalis_vsetup_orvalis_v18.3.0.exe", "setup_orvalis_v18.3.0.exe"},
        {"", std::nullopt},
    };
    for (const auto &c : cases) {
        const auto offer = newest_installer(c.listing, running);
        EXPECT_EQ(offer ? std::optional(offer->file_name) : std::nullopt, c.file) << c.listing;
    }
    // The length is in bytes: the accented letter takes two in UTF-8, which makes 34 for these 33
    // characters.
    EXPECT_EQ(update_offer_text({19, 0, 0}).substr(0, 34), "Une version plus récente (19.0.0)");
}

// The hooks capture the answer and the listing by reference, so changing those variables between
// calls steers the next check.
TEST(UpdateCheck, AnswersAndFailures) {
    std::vector<std::string> asked, opened;
    bool yes = false;
    std::optional<std::string> listing = "setup_orvalis_v18.2.0.exe";
    UpdateHooks hooks;
    hooks.fetch = [&](const std::string &) { return listing; };
    hooks.ask = [&](const std::string &title, const std::string &) {
        asked.push_back(title);
        return yes;
    };
    hooks.open = [&](const std::string &url) {
        opened.push_back(url);
        return plat::Status::success();
    };
    const std::string dir = "https://example.org/download/Files/Icom%207300/";
    check_for_update(dir, hooks);
    EXPECT_EQ(asked, (std::vector<std::string>{"Mise à jour disponible"}));
    EXPECT_TRUE(opened.empty());
    yes = true;
    check_for_update(dir, hooks);
    EXPECT_EQ(opened, (std::vector<std::string>{dir + "setup_orvalis_v18.2.0.exe"}));
    listing.reset();
    check_for_update(dir, hooks);
    // Still two questions after three checks: a listing that could not be fetched asks nothing.
    EXPECT_EQ(asked.size(), 2u);
}

// Unset means the default address, while set but empty means no address. A missing final slash is
// added, since the installer's name is appended directly to the directory.
TEST(UpdateCheck, DirectoryFromTheEnvironment) {
    unsetenv(kUpdateUrlVariable);
    EXPECT_EQ(update_directory_url(), std::optional<std::string>(kDefaultUpdateUrl));
    setenv(kUpdateUrlVariable, "", 1);
    EXPECT_FALSE(update_directory_url());
    setenv(kUpdateUrlVariable, "http://127.0.0.1:8000/dl", 1);
    EXPECT_EQ(update_directory_url(), std::optional<std::string>("http://127.0.0.1:8000/dl/"));
    unsetenv(kUpdateUrlVariable);
}

TEST(UpdateCheck, ListingOverLoopback) {
    std::string path;
    LoopbackHttp server([&](const std::string &request) {
        path = request.substr(0, request.find("\r\n"));
        // One byte over the limit, the smallest body that must be refused.
        if (request.find("/big/") != std::string::npos) return LoopbackHttp::ok(std::string(kUpdateBodyLimit + 1, 'x'));
        if (request.find("/missing/") != std::string::npos) return LoopbackHttp::status(404, "Not Found");
        return LoopbackHttp::ok("<a>setup_orvalis_v19.0.0.exe</a>", "text/html");
    });
    const auto body = fetch_update_listing(server.url("/download/Files/Icom%207300/"));
    ASSERT_TRUE(body);
    // Read before the next fetch, because every request overwrites the recorded request line. The
    // %20 must arrive still encoded.
    EXPECT_EQ(path, "GET /download/Files/Icom%207300/ HTTP/1.1");
    EXPECT_EQ(newest_installer(*body, {18, 1, 9})->file_name, "setup_orvalis_v19.0.0.exe");
    EXPECT_FALSE(fetch_update_listing(server.url("/big/")));
    EXPECT_FALSE(fetch_update_listing(server.url("/missing/")));
    // Nothing listens on this port, so the connection itself fails, unlike the 404 above, where
    // the server answers.
    EXPECT_FALSE(fetch_update_listing("http://127.0.0.1:" + std::to_string(closed_loopback_port()) + "/"));
}

} // namespace
} // namespace orvalis::test
