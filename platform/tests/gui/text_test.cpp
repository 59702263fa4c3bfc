#include "platform/gui/text.hpp"
#include "platform/gui/types.hpp"

#include <gtest/gtest.h>

namespace {
using namespace plat::gui;

std::u32string shown(std::string_view s) {
    return decode_utf8(text(s));
}
bool is_private(char32_t c) {
    return c >= 0xE000 && c <= 0xF8FF;
}
} // namespace

TEST(DisplayText, PlainAndFrenchTextsPassUnchanged) {
    for (std::string_view s : {"", "Connexion série", "Réaffectation USB... Reconnexion dans 1.5s", "±2.5 kHz → 14.074",
                               "Русский", "● ○ ✓ ✖ ★ ▶ ▼ —"})
        EXPECT_EQ(text(s), s);
}

TEST(DisplayText, AstralEmojiBecomeOnePrivateGlyphEach) {
    std::u32string s = shown("📻 Radio 📥📤");
    ASSERT_EQ(s.size(), 10u);
    EXPECT_TRUE(is_private(s[0]));
    EXPECT_EQ(s.substr(1, 7), U" Radio ");
    EXPECT_TRUE(is_private(s[8]) && is_private(s[9]));
    EXPECT_NE(s[8], s[9]);
    EXPECT_EQ(shown("📻")[0], s[0]); // stable
}

TEST(DisplayText, SelectorsAndSequences) {
    // a text symbol asked in emoji form becomes the colour glyph; alone it stays text
    EXPECT_TRUE(is_private(shown("⚠️")[0]));
    EXPECT_EQ(shown("⚠️").size(), 1u);
    EXPECT_EQ(shown("⚠"), U"⚠");
    // emoji by default keep their own code point, the selector goes
    EXPECT_EQ(shown("⚡️ x"), U"⚡ x");
    EXPECT_EQ(shown("🖥️ Serveur").size(), 9u);
    // a flag is one glyph
    std::u32string flag = shown("🇫🇷 IARU");
    ASSERT_EQ(flag.size(), 6u);
    EXPECT_TRUE(is_private(flag[0]));
    // a lone regional indicator shows as its letter
    EXPECT_TRUE(is_private(shown("🇫 x")[0]));
    EXPECT_NE(shown("🇫")[0], flag[0]);
    // joiners and skin tones are dropped, the parts remain
    EXPECT_EQ(shown("👤\u200D👤").size(), 2u);
}

TEST(DisplayText, SourceTextUndoesTheDisplayForm) {
    // The texts an operator edits in a field come back byte for byte.
    for (std::string_view s : {"", "Fréquence 14.074", "📻 RADIODIFFUSION (SWL)", "✈️ AVIATION & VOLMET",
                               "⏰ SIGNAUX HORAIRES", "🔴 URGENCE 🇫🇷 ✏️ 🗑", "plain ✈ stays a text glyph"})
        EXPECT_EQ(source_text(text(s)), s) << s;
    // Text typed next to a glyph keeps the glyph's source.
    EXPECT_EQ(source_text(text("📻") + " AM"), "📻 AM");
}

TEST(DisplayText, InvalidUtf8BecomesReplacementCharacters) {
    EXPECT_EQ(decode_utf8("a\xFF"
                          "b"),
              U"a\uFFFD"
              U"b");
    EXPECT_EQ(decode_utf8("\xE2\x82"), U"\uFFFD\uFFFD");
    EXPECT_EQ(decode_utf8("\xC0\xAF"), U"\uFFFD\uFFFD"); // over-long
    EXPECT_EQ(encode_utf8(decode_utf8("é📻")), "é📻");
}

TEST(DisplayText, EveryMappingIsDistinctAndPrivate) {
    std::vector<char32_t> seen;
    for (const auto &m : emoji_mappings()) {
        EXPECT_TRUE(is_private(m.display));
        EXPECT_EQ(std::count(seen.begin(), seen.end(), m.display), 0);
        seen.push_back(m.display);
        EXPECT_EQ(shown(encode_utf8(m.sequence) + (m.sequence[0] < 0x10000 ? "\uFE0F" : "")),
                  std::u32string(1, m.display));
    }
}

TEST(Colours, PremultipliedColoursConvertBackToStraightAlpha) {
    struct Case {
        int r, g, b, a;
        int want_r, want_g, want_b;
    };
    // the painter colours of the desk's scope, written premultiplied, and their plain forms
    const Case cases[] = {
        {88, 88, 88, 25, 255, 255, 255}, {196, 180, 43, 140, 255, 235, 59}, {0, 86, 40, 30, 0, 230, 118},
        {20, 20, 25, 255, 20, 20, 25},   {0, 99, 47, 40, 0, 230, 118},
    };
    for (const Case &c : cases) {
        ImU32 got = colour_from_premultiplied(c.r, c.g, c.b, c.a);
        EXPECT_NEAR(int(got & 0xFF), c.want_r, 1) << c.r << "," << c.a;
        EXPECT_NEAR(int((got >> 8) & 0xFF), c.want_g, 1) << c.g << "," << c.a;
        EXPECT_NEAR(int((got >> 16) & 0xFF), c.want_b, 1) << c.b << "," << c.a;
        EXPECT_EQ(int(got >> 24), c.a);
    }
    EXPECT_EQ(colour_from_premultiplied(10, 10, 10, 0), IM_COL32(0, 0, 0, 0));
}
