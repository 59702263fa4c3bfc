// The shared atlas: every character the programs' texts use has a glyph,
// emoji in colour, in every family.
#include "platform/gui/fonts.hpp"
#include "platform/gui/harness.hpp"
#include "platform/gui/text.hpp"

#include "../../src/gui/fonts_internal.hpp"

#include <imgui_freetype.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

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

// Walks four families at four sizes over every sample. The checks sit in a void lambda, so a
// failing ASSERT leaves only the frame body, not the test function.
TEST(Fonts, EveryTextCharacterHasAGlyphInEveryFamily) {
    Harness h; // builds the shared atlas
    h.frame([&](Frame &) {
        for (FontFamily fam : {FontFamily::Sans, FontFamily::SansBold, FontFamily::SansItalic, FontFamily::Mono})
            for (float size : {11.0f, 13.0f, 22.0f, 36.0f}) {
                ImFont *f = font(fam, size);
                ASSERT_NE(f, nullptr);
                for (const char *s : samples)
                    for (char32_t c : decode_utf8(text(s))) {
                        const ImFontGlyph *g = glyph(f, c);
                        // EXPECT rather than ASSERT, so one run names every missing character with
                        // its family and size instead of stopping at the first.
                        EXPECT_NE(g, nullptr)
                            << "U+" << std::hex << unsigned(c) << " in family " << int(fam) << " size " << size;
                        // U+E000 to U+F8FF is Unicode's private use area. Codes that text() yields
                        // in this range must have colour glyphs; other characters are not checked
                        // for colour.
                        bool emoji = c >= 0xE000 && c <= 0xF8FF;
                        if (g && emoji) {
                            EXPECT_TRUE(g->Colored) << std::hex << unsigned(c);
                        }
                    }
            }
    });
}

// Reads the atlas pixels themselves, since a glyph flagged as coloured could still have been drawn
// empty or in the wrong channel order.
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
            // The lambda returns a value, so an ASSERT, which returns nothing, would not compile
            // here. A missing glyph is reported and then gives four zeros.
            EXPECT_NE(g, nullptr);
            double sum[4] = {0, 0, 0, 0};
            if (!g) return std::array<double, 4>{};
            // Texture coordinates are fractions of the atlas size. Adding 0.5 before the cast
            // rounds to the nearest texel: a product of 36.9999 gives column 37, not 36.
            int x0 = int(g->U0 * w + 0.5f), x1 = int(g->U1 * w + 0.5f), y0 = int(g->V0 * hgt + 0.5f),
                y1 = int(g->V1 * hgt + 0.5f);
            // Colour is weighted by alpha so that transparent pixels add nothing: green 200 at
            // alpha 51 adds 200 * 51 / 255 = 40. Alpha itself is summed unweighted.
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x)
                    for (int c = 0; c < 4; ++c)
                        sum[c] += px[(std::size_t(y) * w + x) * 4 + c] *
                                  (c == 3 ? 1 : px[(std::size_t(y) * w + x) * 4 + 3] / 255.0);
            // These are sums, not averages. The checks compare channels of one glyph, so dividing
            // both by the same pixel count would change nothing.
            return std::array<double, 4>{sum[0], sum[1], sum[2], sum[3]};
        };
        auto green = mean("🟢"), red = mean("🔴");
        // The comparisons are strict, so a glyph with no pixels fails as well: 0 is not greater
        // than 1.3 * 0.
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
        // A size that is not baked gives an existing font, not one made to measure: asking for
        // 17.2 returns the font of size 18.
        EXPECT_FLOAT_EQ(font(FontFamily::Sans, 17.2f)->FontSize, 18);
        EXPECT_NE(font(FontFamily::Mono, 13), font(FontFamily::Sans, 13));
        EXPECT_EQ(ImGui::GetFont(), font(FontFamily::Sans, 13)); // every window starts in Sans 13
    });
}

// The host frees the shared atlas's pixels once its texture holds them: they
// come back the same, at the same place, whichever way they are asked for.
TEST(Fonts, ReleasedPixelsComeBackTheSame) {
    // Works on the shared atlas directly, without a harness, so that nothing else asks for the
    // pixels between a release and the checks.
    auto shared = detail::shared_atlas(FontOptions{});
    ASSERT_TRUE(shared) << shared.error().text;
    ImFontAtlas *atlas = shared.value();
    // Copies the pixels out, because the atlas owns the buffer and release_pixels drops it. A null
    // buffer gives an empty vector.
    auto pixels = [&] {
        unsigned char *px = nullptr;
        int w = 0, h = 0;
        atlas->GetTexDataAsRGBA32(&px, &w, &h);
        return px ? std::vector<unsigned char>(px, px + std::size_t(w) * h * 4) : std::vector<unsigned char>{};
    };
    // Without this check, two empty vectors would compare equal below and the test would pass
    // without having seen a pixel.
    const std::vector<unsigned char> before = pixels();
    ASSERT_FALSE(before.empty());
    // The pointer is kept to check identity: after the pixels return, Fonts[0] must be the same
    // object, so font pointers taken earlier still hold.
    const ImFont *sans = atlas->Fonts[0];
    // A copy by value, since comparing the live glyph list with itself could not show a change.
    const std::vector<ImFontGlyph> glyphs(sans->Glyphs.begin(), sans->Glyphs.end());
    // Each way is the step between the release and the comparison. The second does nothing because
    // pixels(), called right after it, is itself the request through ImGui.
    const struct {
        const char *way;
        std::function<void()> ask;
    } ways[] = {
        {"the next shared_atlas",
         [atlas] {
             ASSERT_TRUE(detail::shared_atlas(FontOptions{}));
             EXPECT_NE(atlas->TexPixelsRGBA32, nullptr) << "back before ImGui asks for them";
         }},
        {"ImGui's GetTexDataAsRGBA32", [] {}},
    };
    for (const auto &w : ways) {
        SCOPED_TRACE(w.way);
        detail::release_pixels(atlas);
        // Proves the release took effect; otherwise the comparison below would only read the old
        // buffer again.
        EXPECT_EQ(atlas->TexPixelsRGBA32, nullptr);
        w.ask();
        EXPECT_EQ(pixels(), before);
        EXPECT_EQ(atlas->Fonts[0], sans);
        // The sizes must match before the loop, which indexes both lists with the same i.
        ASSERT_EQ(std::size_t(sans->Glyphs.Size), glyphs.size());
        for (std::size_t i = 0; i < glyphs.size(); ++i)
            EXPECT_TRUE(sans->Glyphs[int(i)].U0 == glyphs[i].U0 && sans->Glyphs[int(i)].V0 == glyphs[i].V0 &&
                        sans->Glyphs[int(i)].Codepoint == glyphs[i].Codepoint)
                << i;
    }
}

namespace {

// One font of the atlas: a DejaVu file at a size, with its builder options.
struct FontCase {
    const char *file;
    float size;
    // A merged case adds its glyphs to the preceding font and makes no new one, so the first case
    // of a list cannot be merged.
    bool merge; // into the font before it
    // Applies to this font alone, on top of the flags atlas_of sets for the whole atlas.
    unsigned flags;
    // Brightness factor for the drawn coverage; 1.0 leaves it as rasterised.
    float multiply;
};

// A file that cannot be opened gives an empty vector, not an error.
std::vector<char> read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Latin, Cyrillic, arrows and symbols: what the programs' texts draw.
const ImWchar test_ranges[] = {0x0020, 0x017F, 0x0400, 0x045F, 0x2010, 0x205E, 0x2190,
                               0x21FF, 0x2600, 0x26FF, 0xFFFD, 0xFFFD, 0};

// Returns the atlas with its fonts added but not built, so a caller can still register custom
// glyphs. The atlas points into files, which must therefore outlive it.
std::unique_ptr<ImFontAtlas> atlas_of(const std::vector<FontCase> &cases, const ImFontBuilderIO *builder,
                                      std::map<std::string, std::vector<char>> &files) {
    auto atlas = std::make_unique<ImFontAtlas>();
    atlas->FontBuilderIO = builder;
    atlas->FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
    atlas->Flags |= ImFontAtlasFlags_NoMouseCursors | ImFontAtlasFlags_NoPowerOfTwoHeight;
    for (const FontCase &c : cases) {
        // Each file is read once and shared by its cases. Adding entries to a std::map does not
        // move the existing ones, so the data pointers already given to the atlas stay valid.
        std::vector<char> &bytes = files[c.file];
        if (bytes.empty()) bytes = read_file(FontOptions{}.dejavu_dir + "/" + c.file);
        ImFontConfig cfg;
        // The bytes belong to the map's vectors. Left at true, the atlas would free memory it did
        // not allocate.
        cfg.FontDataOwnedByAtlas = false;
        cfg.MergeMode = c.merge;
        cfg.FontBuilderFlags = c.flags;
        cfg.RasterizerMultiply = c.multiply;
        cfg.PixelSnapH = true;
        // ImGui keeps the pointer to the ranges and reads it at build time, so the array must last
        // until then; it is a global ended by 0.
        atlas->AddFontFromMemoryTTF(bytes.data(), int(bytes.size()), c.size, &cfg, test_ranges);
    }
    return atlas;
}

// The alpha of every pixel of a glyph's rectangle, row by row.
std::vector<int> glyph_alpha(ImFontAtlas &atlas, const ImFontGlyph &g) {
    unsigned char *px = nullptr;
    int w = 0, h = 0;
    atlas.GetTexDataAsRGBA32(&px, &w, &h);
    std::vector<int> out;
    // Rounds to whole texels, since a coordinate stored as a float fraction may come back slightly
    // under its pixel.
    const int x0 = int(std::lround(g.U0 * w)), x1 = int(std::lround(g.U1 * w));
    const int y0 = int(std::lround(g.V0 * h)), y1 = int(std::lround(g.V1 * h));
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const unsigned char *p = px + (std::size_t(y) * w + x) * 4;
            // With the colour channels shown to be white, comparing alpha alone is enough to
            // compare the drawings.
            EXPECT_TRUE(p[0] == 255 && p[1] == 255 && p[2] == 255) << "text pixels are white";
            out.push_back(p[3]);
        }
    return out;
}

} // namespace

// The atlas's builder spreads the work over threads: every glyph must still
// be the one ImGui's FreeType builder makes, placed and drawn the same.
TEST(Fonts, ThreadedBuilderDrawsWhatImGuisFreeTypeBuilderDraws) {
    // Seven cases make six fonts, because the merged fourth goes into the third. They cover a
    // repeated file, two sources in one font, synthetic styles, brightening and unhinted drawing.
    const std::vector<FontCase> cases = {
        {"DejaVuSans.ttf", 13, false, 0, 1.0f},
        {"DejaVuSans.ttf", 11, false, 0, 1.0f},
        {"DejaVuSansMono.ttf", 11, false, 0, 1.0f},
        {"DejaVuSans.ttf", 11, true, 0, 1.0f}, // what Mono lacks, drawn as in the Sans font above
        {"DejaVuSans-Bold.ttf", 22, false, 0, 1.0f},
        {"DejaVuSans.ttf", 9, false, ImGuiFreeTypeBuilderFlags_Oblique | ImGuiFreeTypeBuilderFlags_Bold, 1.4f},
        {"DejaVuSans.ttf", 16, false, ImGuiFreeTypeBuilderFlags_NoHinting, 1.0f},
    };
    // Declared before both atlases so that it is destroyed after them; they point into its bytes.
    std::map<std::string, std::vector<char>> files;
    auto theirs = atlas_of(cases, ImGuiFreeType::GetBuilderForFreeType(), files);
    auto ours = atlas_of(cases, detail::threaded_freetype_builder(), files);
    ASSERT_TRUE(theirs->Build());
    ASSERT_TRUE(ours->Build());
    EXPECT_TRUE(ours->IsBuilt());
    ASSERT_EQ(ours->Fonts.Size, theirs->Fonts.Size);
    for (int i = 0; i < ours->Fonts.Size; ++i) {
        // a is the reference from ImGui's builder and b the font under test, in the same order of
        // fonts.
        const ImFont &a = *theirs->Fonts[i], &b = *ours->Fonts[i];
        SCOPED_TRACE("font " + std::to_string(i));
        EXPECT_EQ(b.FontSize, a.FontSize);
        EXPECT_EQ(b.Ascent, a.Ascent);
        EXPECT_EQ(b.Descent, a.Descent);
        EXPECT_EQ(b.ConfigDataCount, a.ConfigDataCount);
        EXPECT_EQ(b.FallbackChar, a.FallbackChar);
        EXPECT_EQ(b.EllipsisChar, a.EllipsisChar);
        EXPECT_EQ(b.DotChar, a.DotChar);
        EXPECT_EQ(b.FallbackAdvanceX, a.FallbackAdvanceX);
        // The loop only looks up the reference's glyphs, so the equal count is what shows there
        // are no extra ones.
        ASSERT_EQ(b.Glyphs.Size, a.Glyphs.Size);
        for (const ImFontGlyph &ga : a.Glyphs) {
            const ImFontGlyph *gb = b.FindGlyphNoFallback(ImWchar(ga.Codepoint));
            ASSERT_NE(gb, nullptr) << std::hex << ga.Codepoint;
            SCOPED_TRACE(testing::Message() << "U+" << std::hex << ga.Codepoint);
            // Placement on screen must match exactly. Atlas coordinates are not compared, since
            // the two builders may pack differently; the pixels are read through each atlas's own
            // coordinates.
            EXPECT_EQ(gb->X0, ga.X0);
            EXPECT_EQ(gb->Y0, ga.Y0);
            EXPECT_EQ(gb->X1, ga.X1);
            EXPECT_EQ(gb->Y1, ga.Y1);
            EXPECT_EQ(gb->AdvanceX, ga.AdvanceX);
            EXPECT_EQ(gb->Visible, ga.Visible);
            EXPECT_EQ(gb->Colored, ga.Colored);
            // Invisible glyphs such as the space have nothing drawn to compare.
            if (ga.Visible) {
                EXPECT_EQ(glyph_alpha(*ours, *gb), glyph_alpha(*theirs, ga));
            }
        }
    }
    // the white pixel and the rows of baked lines
    auto texel = [](ImFontAtlas &atlas, float u, float v) {
        unsigned char *px = nullptr;
        int w = 0, h = 0;
        atlas.GetTexDataAsRGBA32(&px, &w, &h);
        // The casts truncate to the texel that contains the point: u = 10.5 / 512 on a texture 512
        // wide reads column 10. The callers pass texel centres, to stay clear of the edges.
        const unsigned char *p = px + (std::size_t(v * h) * w + std::size_t(u * w)) * 4;
        return std::array<int, 4>{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(texel(*ours, ours->TexUvWhitePixel.x, ours->TexUvWhitePixel.y), (std::array<int, 4>{255, 255, 255, 255}));
    // The bound is inclusive because the table has an entry for each line width from 0 to the
    // maximum.
    for (int n = 0; n <= IM_DRAWLIST_TEX_LINES_WIDTH_MAX; ++n) {
        const ImVec4 la = theirs->TexUvLines[n], lb = ours->TexUvLines[n];
        // An entry holds its two corners as x, y and z, w. The span is turned into pixels because
        // the atlases may differ in width, which makes the raw fractions differ too.
        const int width = int(std::lround((la.z - la.x) * theirs->TexWidth));
        ASSERT_EQ(int(std::lround((lb.z - lb.x) * ours->TexWidth)), width);
        for (int x = 0; x < width; ++x)
            EXPECT_EQ(texel(*ours, lb.x + (x + 0.5f) / ours->TexWidth, lb.y),
                      texel(*theirs, la.x + (x + 0.5f) / theirs->TexWidth, la.y))
                << "line " << n << " x " << x;
    }
}

// Colour glyphs of one code point and size share their pixels between fonts.
TEST(Fonts, CustomGlyphsOfOneCodeAndSizeShareARectangle) {
    std::map<std::string, std::vector<char>> files;
    auto atlas = atlas_of({{"DejaVuSans.ttf", 13, false, 0, 1.0f},
                           {"DejaVuSansMono.ttf", 13, false, 0, 1.0f},
                           {"DejaVuSans.ttf", 14, false, 0, 1.0f}},
                          detail::threaded_freetype_builder(), files);
    ImFont *sans13 = atlas->Fonts[0], *mono13 = atlas->Fonts[1], *sans14 = atlas->Fonts[2];
    // A private use code outside test_ranges, so no glyph of the DejaVu files competes with the
    // custom ones.
    const ImWchar code = 0xE001;
    // The numbers are width 14, height 13 and advance 15. The first two calls differ only in font,
    // the third in font size and rectangle, the fourth in code.
    atlas->AddCustomRectFontGlyph(sans13, code, 14, 13, 15);
    atlas->AddCustomRectFontGlyph(mono13, code, 14, 13, 15);
    atlas->AddCustomRectFontGlyph(sans14, code, 15, 14, 16);
    atlas->AddCustomRectFontGlyph(sans13, code + 1, 14, 13, 15);
    // Custom glyphs must be registered before the build, which places them and sets their
    // coordinates.
    ASSERT_TRUE(atlas->Build());
    auto uv = [](ImFont *f, ImWchar c) {
        const ImFontGlyph *g = f->FindGlyphNoFallback(c);
        EXPECT_NE(g, nullptr);
        return g ? std::array<float, 4>{g->U0, g->V0, g->U1, g->V1} : std::array<float, 4>{};
    };
    // Equal coordinates mean one rectangle in the texture serves both fonts; another size or
    // another code must get its own.
    EXPECT_EQ(uv(sans13, code), uv(mono13, code));
    EXPECT_NE(uv(sans13, code), uv(sans14, code));
    EXPECT_NE(uv(sans13, code), uv(sans13, code + 1));
}
