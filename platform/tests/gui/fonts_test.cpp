// The shared atlas: every character the programs' texts use has a glyph,
// emoji in colour, in every family.
#include "platform/gui/fonts.hpp"
#include "platform/gui/harness.hpp"
#include "platform/gui/text.hpp"

#include <gtest/gtest.h>

namespace {
using namespace plat::gui;

// Characters of the programs' French and Russian texts, symbols and emoji.
const char *const samples[] = {
    "Réception & Métrologie",
    "Échec reconnexion automatique",
    "À Ç È É Ê Ë Î Ï Ô Ù Û Ü à â ä ç è é ê ë î ï ñ ô ö ù û ü ß",
    "± ² × ÷ – — • … ℹ ← → − √ ≈ ≤ ≥ ⌊ ⌋",
    "▶ ▼ ○ ● ★ ⚙ ⚠ ✈ ✉ ✓ ✖",
    "Русский язык",
    "⏰ ⏳ ⏹ ⏱ ⚡ ✅ ❌ ❓ ➕ ⚠️ ✏️ 🖥️",
    "📻 📥 📤 🟢 🔴 🟠 🟡 📁 📂 📡 🎯 🗑 💾 🔌",
    "🔄 👤 🎙 🎚 🎛 🔊 🔇 📶 🌐 🌍 🌎 🌏",
    "📋 🔍 🕐 🕒 📝 📊 📈",
    "🎧 🎨 🎵 💻 📄 📐 📕 📖 📚 📜 📠 🔀 🔘 🛠 🛡 🧹 🇫🇷",
};

const ImFontGlyph *glyph(ImFont *f, char32_t c) {
    return f->FindGlyphNoFallback(ImWchar(c));
}
} // namespace

TEST(Fonts, EveryTextCharacterHasAGlyphInEveryFamily) {
    Harness h; // builds the shared atlas
    h.frame([&](Frame &) {
        for (FontFamily fam : {FontFamily::Sans, FontFamily::SansBold, FontFamily::SansItalic, FontFamily::Mono})
            for (float size : {11.0f, 13.0f, 22.0f}) {
                ImFont *f = font(fam, size);
                ASSERT_NE(f, nullptr);
                for (const char *s : samples)
                    for (char32_t c : decode_utf8(text(s))) {
                        const ImFontGlyph *g = glyph(f, c);
                        EXPECT_NE(g, nullptr)
                            << "U+" << std::hex << unsigned(c) << " in family " << int(fam) << " size " << size;
                        bool emoji = c >= 0xE000 && c <= 0xF8FF;
                        if (g && emoji) {
                            EXPECT_TRUE(g->Colored) << std::hex << unsigned(c);
                        }
                    }
            }
    });
}

TEST(Fonts, EmojiGlyphsHoldColourPixels) {
    Harness h;
    h.frame([&](Frame &) {
        ImFont *f = font(FontFamily::Sans, 18);
        ImFontAtlas *atlas = ImGui::GetIO().Fonts;
        unsigned char *px = nullptr;
        int w = 0, hgt = 0;
        atlas->GetTexDataAsRGBA32(&px, &w, &hgt);
        // the green circle is green, the red one red
        auto mean = [&](std::string_view e) {
            const ImFontGlyph *g = glyph(f, decode_utf8(text(e))[0]);
            EXPECT_NE(g, nullptr);
            double sum[4] = {0, 0, 0, 0};
            if (!g) return std::array<double, 4>{};
            int x0 = int(g->U0 * w + 0.5f), x1 = int(g->U1 * w + 0.5f), y0 = int(g->V0 * hgt + 0.5f),
                y1 = int(g->V1 * hgt + 0.5f);
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x)
                    for (int c = 0; c < 4; ++c)
                        sum[c] += px[(std::size_t(y) * w + x) * 4 + c] *
                                  (c == 3 ? 1 : px[(std::size_t(y) * w + x) * 4 + 3] / 255.0);
            return std::array<double, 4>{sum[0], sum[1], sum[2], sum[3]};
        };
        auto green = mean("🟢"), red = mean("🔴");
        EXPECT_GT(green[1], 1.3 * green[0]);
        EXPECT_GT(red[0], 2 * red[1]);
        EXPECT_GT(green[3], 0);
    });
}

TEST(Fonts, NearestBakedSizeAndFamilies) {
    Harness h;
    h.frame([&](Frame &) {
        EXPECT_FLOAT_EQ(font(FontFamily::Sans, 11)->FontSize, 11);
        EXPECT_FLOAT_EQ(font(FontFamily::Mono, 9)->FontSize, 9);
        EXPECT_FLOAT_EQ(font(FontFamily::Sans, 17.2f)->FontSize, 18);
        EXPECT_NE(font(FontFamily::Mono, 13), font(FontFamily::Sans, 13));
        EXPECT_EQ(ImGui::GetFont(), font(FontFamily::Sans, 13)); // every window starts in Sans 13
    });
}
