// The info window: the reload rule and the window in the harness.
#include "tool_fixture.hpp"

#include <filesystem>

namespace orvalis::test {
namespace {

// An empty file is still readable UTF-8, so it replaces the text with nothing. A missing file and
// the lone Latin-1 bytes are refused, and the old text stays.
TEST(InfoReload, OnlyAReadableUtf8FileReplacesTheText) {
    TempCwd cwd;
    const struct {
        const char *what;
        std::optional<std::string> file; // none: no file at all
        std::string shown;
    } cases[] = {
        {"missing", std::nullopt, "old"},
        {"empty", "", ""},
        {"Latin-1 accents", "Fr\xe9quence \xe0 noter\n", "old"},
        {"UTF-8", "Fréquence à noter 📻\n", "Fréquence à noter 📻\n"},
    };
    for (const auto &c : cases) {
        // The cases share one directory, so the file of the case before has to go, or a case
        // without a file would read it.
        std::filesystem::remove(kInfoFile);
        if (c.file) write_file(kInfoFile, *c.file);
        App app;
        app.lists.info_text = "old";
        // The result must be true just when the text was replaced. The Latin-1 case has a file but
        // still shows "old", so false is expected there.
        EXPECT_EQ(reload_info_text(app), c.file && c.shown != "old") << c.what;
        EXPECT_EQ(app.lists.info_text, c.shown) << c.what;
    }
}

class InfoWindow : public ToolFixture {
protected:
    InfoWindow() : ToolFixture(show_wiki_window, {540, 420}) {}
    float text_height() {
        rects.clear();
        frames(3);
        return rects["info.text"].max.y - rects["info.text"].min.y;
    }
};

TEST_F(InfoWindow, TheButtonReloadsTheFileAndAFailureKeepsTheText) {
    app.lists.info_text = "start";
    write_file(kInfoFile, "edited outside\n");
    click("info.reload");
    EXPECT_EQ(app.lists.info_text, "edited outside\n");
    std::filesystem::remove(kInfoFile);
    click("info.reload");
    EXPECT_EQ(app.lists.info_text, "edited outside\n");
    // Reloading changes only the text in memory and never asks for the settings to be saved.
    EXPECT_EQ(saves, 0);
}

TEST_F(InfoWindow, TheTextAreaFitsShortTextsAndScrollsLongOnes) {
    app.lists.info_text = "one line";
    const float short_height = text_height();
    EXPECT_LT(short_height, 60);
    std::string tall;
    for (int i = 0; i < 80; ++i)
        tall += "line " + std::to_string(i) + "\n";
    app.lists.info_text = tall;
    // Eighty lines would overflow the 420 point window, so the area stops at 350 and leaves room
    // for the button.
    EXPECT_NEAR(text_height(), 350, 0.5f);
    EXPECT_LT(rects["info.reload"].max.y, 420) << "the button stays in the window";
}

} // namespace
} // namespace orvalis::test
