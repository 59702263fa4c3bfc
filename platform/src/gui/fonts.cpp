// Builds the one font atlas of the process: DejaVu faces at every size asked
// for, with colour emoji rasterised from the emoji font into custom glyphs.
#include "fonts_internal.hpp"

#include "platform/gui/text.hpp"

#include <imgui.h>
#include <imgui_freetype.h>
#include <imgui_internal.h>

#include <malloc.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace plat::gui {
namespace detail {
namespace {

struct BakedFont {
    FontFamily family;
    float size;
    ImFont *font;
};

struct Bundle {
    FontOptions options;
    std::unique_ptr<ImFontAtlas> atlas;
    std::vector<ImWchar> ranges, large_ranges;
    std::map<std::string, std::vector<char>> files; // each font file read once, shared by its sizes, while built
    std::vector<BakedFont> fonts;
    ImFont *default_font = nullptr;
};

std::mutex bundles_mutex;
std::vector<std::unique_ptr<Bundle>> &bundles() {
    static std::vector<std::unique_ptr<Bundle>> b;
    return b;
}

bool same_options(const FontOptions &a, const FontOptions &b) {
    return a.default_size == b.default_size && a.sans_sizes == b.sans_sizes && a.bold_sizes == b.bold_sizes &&
           a.italic_sizes == b.italic_sizes && a.mono_sizes == b.mono_sizes && a.dejavu_dir == b.dejavu_dir &&
           a.emoji_font == b.emoji_font;
}

// Blocks of the text fonts: Latin with French, Greek, Cyrillic, punctuation,
// super- and subscripts, currency, letterlike, arrows, mathematics, technical,
// geometric shapes, symbols, dingbats, and the replacement character.
constexpr std::pair<char32_t, char32_t> text_blocks[] = {
    {0x0020, 0x017F}, {0x0391, 0x03C9}, {0x0400, 0x045F}, {0x0490, 0x0491}, {0x2010, 0x205E}, {0x2070, 0x209F},
    {0x20AC, 0x20AC}, {0x2100, 0x214F}, {0x2190, 0x21FF}, {0x2200, 0x22FF}, {0x2300, 0x23FF}, {0x25A0, 0x25FF},
    {0x2600, 0x26FF}, {0x2700, 0x27BF}, {0x2B00, 0x2BFF}, {0xFFFD, 0xFFFD},
};
// Large sizes (read-outs, headings) keep Latin, Cyrillic, punctuation and the
// symbols of the programs' texts: whole symbol blocks at these sizes cost the
// atlas a third of its work for glyphs no text draws large.
constexpr float large_size = 20.0f;
constexpr std::pair<char32_t, char32_t> large_blocks[] = {
    {0x0020, 0x017F}, {0x0400, 0x045F}, {0x2010, 0x2044}, {0x2139, 0x2139}, {0x2190, 0x2193}, {0x2212, 0x2212},
    {0x221A, 0x221A}, {0x2248, 0x2248}, {0x2264, 0x2265}, {0x230A, 0x230B}, {0x25A0, 0x25A0}, {0x25B6, 0x25B6},
    {0x25BC, 0x25BC}, {0x25CB, 0x25CB}, {0x25CF, 0x25CF}, {0x2605, 0x2605}, {0x2699, 0x2699}, {0x26A0, 0x26A0},
    {0x2708, 0x2709}, {0x2713, 0x2713}, {0x2716, 0x2716}, {0xFFFD, 0xFFFD},
};

// Code points of the Basic Multilingual Plane drawn by custom glyphs: colour
// emoji at their own code point and the invisible joiners and selectors.
constexpr char32_t invisible[] = {0x200D, 0xFE0E, 0xFE0F};

bool always_colour(char32_t c) {
    // shown as emoji by default: every entry of the list except the ones
    // that only lack a text glyph (those are drawn in colour where the font lacks them)
    static constexpr char32_t text_default[] = {0x23ED, 0x23EE, 0x23EF, 0x23F1, 0x23F2, 0x23F8, 0x23F9, 0x23FA};
    return std::find(std::begin(text_default), std::end(text_default), c) == std::end(text_default);
}

template <std::size_t N> std::vector<ImWchar> build_ranges(const std::pair<char32_t, char32_t> (&blocks)[N]) {
    std::vector<char32_t> excluded(std::begin(invisible), std::end(invisible));
    for (char32_t c : bmp_emoji())
        if (always_colour(c)) excluded.push_back(c);
    std::sort(excluded.begin(), excluded.end());
    std::vector<ImWchar> r;
    for (auto [lo, hi] : blocks) {
        char32_t start = lo;
        for (char32_t c = lo; c <= hi; ++c) {
            if (std::binary_search(excluded.begin(), excluded.end(), c)) {
                if (c > start) {
                    r.push_back(ImWchar(start));
                    r.push_back(ImWchar(c - 1));
                }
                start = c + 1;
            }
        }
        if (start <= hi) {
            r.push_back(ImWchar(start));
            r.push_back(ImWchar(hi));
        }
    }
    r.push_back(0);
    return r;
}

bool in_ranges(const ImWchar *ranges, char32_t c) {
    for (const ImWchar *r = ranges; r[0] && r[1]; r += 2)
        if (c >= r[0] && c <= r[1]) return true;
    return false;
}

// A colour picture, premultiplied RGBA8, with its halvings: each glyph
// size averages the smallest one still twice its width, which keeps the
// quality of a full average at a fraction of the work.
struct Picture {
    int w = 0, h = 0;
    std::vector<std::uint8_t> px;
    std::vector<Picture> halves;

    void make_halves() {
        const Picture *from = this;
        while (from->w >= 8 && from->h >= 8) {
            Picture half;
            half.w = from->w / 2;
            half.h = from->h / 2;
            half.px.resize(std::size_t(half.w) * half.h * 4);
            for (int y = 0; y < half.h; ++y)
                for (int x = 0; x < half.w; ++x)
                    for (int c = 0; c < 4; ++c) {
                        auto at = [&](int xx, int yy) {
                            return int(from->px[(std::size_t(yy) * from->w + xx) * 4 + c]);
                        };
                        half.px[(std::size_t(y) * half.w + x) * 4 + c] =
                            std::uint8_t((at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) +
                                          at(2 * x + 1, 2 * y + 1) + 2) /
                                         4);
                    }
            halves.push_back(std::move(half));
            from = &halves.back();
        }
    }
    const Picture &source_for(int width) const {
        const Picture *best = this;
        for (const Picture &h : halves)
            if (h.w >= 2 * width) best = &h;
        return *best;
    }
};

class EmojiSource {
public:
    explicit EmojiSource(const std::string &path) {
        if (FT_Init_FreeType(&lib_) != 0) return;
        if (FT_New_Face(lib_, path.c_str(), 0, &face_) != 0) {
            face_ = nullptr;
            return;
        }
        if (face_->num_fixed_sizes > 0) FT_Select_Size(face_, 0);
        hb_ = hb_ft_font_create_referenced(face_);
    }
    ~EmojiSource() {
        if (hb_) hb_font_destroy(hb_);
        if (face_) FT_Done_Face(face_);
        if (lib_) FT_Done_FreeType(lib_);
    }
    EmojiSource(const EmojiSource &) = delete;
    EmojiSource &operator=(const EmojiSource &) = delete;
    bool ok() const { return hb_ != nullptr; }

    // The colour picture of a sequence, when the font turns it into one glyph.
    std::optional<Picture> load(std::u32string_view seq) {
        if (!ok()) return std::nullopt;
        hb_buffer_t *buf = hb_buffer_create();
        std::vector<std::uint32_t> cps(seq.begin(), seq.end());
        hb_buffer_add_utf32(buf, cps.data(), int(cps.size()), 0, int(cps.size()));
        hb_buffer_guess_segment_properties(buf);
        hb_shape(hb_, buf, nullptr, 0);
        unsigned n = 0;
        hb_glyph_info_t *info = hb_buffer_get_glyph_infos(buf, &n);
        unsigned glyph = (n == 1) ? info[0].codepoint : 0;
        hb_buffer_destroy(buf);
        if (glyph == 0) return std::nullopt;
        if (FT_Load_Glyph(face_, glyph, FT_LOAD_COLOR) != 0) return std::nullopt;
        const FT_Bitmap &bm = face_->glyph->bitmap;
        if (bm.pixel_mode != FT_PIXEL_MODE_BGRA || bm.width == 0 || bm.rows == 0) return std::nullopt;
        Picture p;
        p.w = int(bm.width);
        p.h = int(bm.rows);
        p.px.resize(std::size_t(p.w) * p.h * 4);
        for (int y = 0; y < p.h; ++y) {
            const unsigned char *row = bm.buffer + std::ptrdiff_t(y) * bm.pitch;
            for (int x = 0; x < p.w; ++x) {
                std::uint8_t *o = &p.px[(std::size_t(y) * p.w + x) * 4];
                o[0] = row[x * 4 + 2]; // FreeType gives premultiplied BGRA
                o[1] = row[x * 4 + 1];
                o[2] = row[x * 4 + 0];
                o[3] = row[x * 4 + 3];
            }
        }
        p.make_halves();
        return p;
    }

private:
    FT_Library lib_ = nullptr;
    FT_Face face_ = nullptr;
    hb_font_t *hb_ = nullptr;
};

// The source pixels under each of n output pixels, with the part of each
// that the output pixel covers.
struct Cover {
    int first = 0;
    std::vector<float> parts;
};
std::vector<Cover> covers(int n, int source, float scale) {
    std::vector<Cover> out(static_cast<std::size_t>(n));
    for (int o = 0; o < n; ++o) {
        const float a = o * scale, b = (o + 1) * scale;
        out[std::size_t(o)].first = int(a);
        for (int i = int(a); i < std::min(source, int(std::ceil(b))); ++i)
            out[std::size_t(o)].parts.push_back(std::min(b, float(i + 1)) - std::max(a, float(i)));
    }
    return out;
}

// Area-averaging scale of a premultiplied picture to w x h, returned as
// straight-alpha RGBA8 (the atlas blends with source alpha).
std::vector<std::uint8_t> scale_to(const Picture &src, int w, int h) {
    static const std::array<float, 256> unit = [] {
        std::array<float, 256> t{};
        for (int i = 0; i < 256; ++i)
            t[std::size_t(i)] = float(i) / 255.0f;
        return t;
    }();
    const float sx = float(src.w) / w, sy = float(src.h) / h;
    const std::vector<Cover> cols = covers(w, src.w, sx), rows = covers(h, src.h, sy);
    std::vector<std::uint8_t> out(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        const Cover &row = rows[std::size_t(y)];
        for (int x = 0; x < w; ++x) {
            const Cover &col = cols[std::size_t(x)];
            float sum[4] = {0, 0, 0, 0};
            for (std::size_t j = 0; j < row.parts.size(); ++j) {
                const float wy = row.parts[j];
                const std::uint8_t *p = &src.px[(std::size_t(row.first + int(j)) * src.w + col.first) * 4];
                for (std::size_t i = 0; i < col.parts.size(); ++i, p += 4) {
                    const float wx = col.parts[i];
                    for (int c = 0; c < 4; ++c)
                        sum[c] += unit[p[c]] * wx * wy;
                }
            }
            const float a = std::clamp(sum[3] / (sx * sy), 0.0f, 1.0f);
            std::uint8_t *o = &out[(std::size_t(y) * w + x) * 4];
            for (int c = 0; c < 3; ++c) {
                const float v = a > 0 ? sum[c] / (sx * sy) / a : 0.0f;
                o[c] = std::uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
            }
            o[3] = std::uint8_t(std::lround(a * 255.0f));
        }
    }
    return out;
}

// The colour glyph's box at a text size: the emoji font's pictures are
// 136 x 128.
std::pair<int, int> emoji_box(float size) {
    return {std::max(1, int(std::lround(size * 136.0f / 128.0f))), std::max(1, int(std::lround(size)))};
}

// An emoji scaled to every box the atlas needs, in the order of the boxes.
using ScaledEmoji = std::vector<std::vector<std::uint8_t>>;

// A whole file, empty when it cannot be read.
std::vector<char> read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::vector<char> bytes(in ? std::size_t(std::max<std::streamoff>(0, in.tellg())) : 0);
    if (!in.seekg(0) || !in.read(bytes.data(), std::streamsize(bytes.size()))) bytes.clear();
    return bytes;
}

struct PendingGlyph {
    int rect = -1;
    ImFont *font = nullptr;
    ImWchar code = 0;
    const std::vector<std::uint8_t> *pixels = nullptr; // the emoji at the glyph's size; null: invisible
};

const char *family_file(FontFamily f) {
    switch (f) {
    case FontFamily::Sans: return "DejaVuSans.ttf";
    case FontFamily::SansBold: return "DejaVuSans-Bold.ttf";
    case FontFamily::SansItalic: return "DejaVuSans-Oblique.ttf";
    case FontFamily::Mono: return "DejaVuSansMono.ttf";
    }
    return "DejaVuSans.ttf";
}

Result<std::unique_ptr<Bundle>> build(const FontOptions &opt) {
    auto b = std::make_unique<Bundle>();
    b->options = opt;
    b->atlas = std::make_unique<ImFontAtlas>();
    b->ranges = build_ranges(text_blocks);
    b->large_ranges = build_ranges(large_blocks);
    ImFontAtlas *atlas = b->atlas.get();
    atlas->FontBuilderIO = threaded_freetype_builder();
    atlas->FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
    atlas->Flags |= ImFontAtlasFlags_NoMouseCursors | ImFontAtlasFlags_NoPowerOfTwoHeight;

    // Every emoji scaled to every box, each thread loading from its own face;
    // a full-size picture lives only as long as its scaling.
    std::vector<std::pair<int, int>> boxes;
    for (const auto *sizes : {&opt.sans_sizes, &opt.bold_sizes, &opt.italic_sizes, &opt.mono_sizes})
        for (float size : *sizes)
            if (std::find(boxes.begin(), boxes.end(), emoji_box(size)) == boxes.end()) boxes.push_back(emoji_box(size));
    auto box_index = [&](float size) {
        return std::size_t(std::find(boxes.begin(), boxes.end(), emoji_box(size)) - boxes.begin());
    };
    const auto mappings = emoji_mappings();
    const auto own_codes = bmp_emoji();
    std::vector<std::optional<ScaledEmoji>> mapped(mappings.size()), own(own_codes.size());
    {
        std::vector<std::unique_ptr<EmojiSource>> sources(worker_count());
        run_parallel(mapped.size() + own.size(), [&](std::size_t i, unsigned worker) {
            if (!sources[worker]) sources[worker] = std::make_unique<EmojiSource>(opt.emoji_font);
            const bool is_mapped = i < mapped.size();
            std::optional<Picture> pic = is_mapped
                                             ? sources[worker]->load(mappings[i].sequence)
                                             : sources[worker]->load(std::u32string(1, own_codes[i - mapped.size()]));
            if (!pic) return;
            ScaledEmoji scaled;
            for (auto [w, h] : boxes)
                scaled.push_back(scale_to(pic->source_for(w), w, h));
            (is_mapped ? mapped[i] : own[i - mapped.size()]) = std::move(scaled);
        });
    }

    FT_Library lib = nullptr;
    FT_Init_FreeType(&lib);
    std::vector<PendingGlyph> pending;
    const std::string sans_path = (std::filesystem::path(opt.dejavu_dir) / family_file(FontFamily::Sans)).string();
    FT_Face sans_face = nullptr;
    if (!lib || FT_New_Face(lib, sans_path.c_str(), 0, &sans_face) != 0) {
        if (lib) FT_Done_FreeType(lib);
        return make_error("Police introuvable : " + sans_path);
    }
    auto add_font = [&](const std::string &path, float size, ImFontConfig cfg, const ImWchar *ranges) -> ImFont * {
        auto it = b->files.find(path);
        if (it == b->files.end()) {
            std::vector<char> bytes = read_file(path);
            if (bytes.empty()) return nullptr;
            it = b->files.emplace(path, std::move(bytes)).first;
        }
        // The atlas copies data it does not own, once per size: it borrows the
        // bundle's bytes instead, and must not free them.
        cfg.FontDataOwnedByAtlas = true;
        ImFont *f = atlas->AddFontFromMemoryTTF(it->second.data(), int(it->second.size()), size, &cfg, ranges);
        atlas->ConfigData.back().FontDataOwnedByAtlas = false;
        return f;
    };
    auto add_family = [&](FontFamily fam, const std::vector<float> &sizes) -> Status {
        std::string path = (std::filesystem::path(opt.dejavu_dir) / family_file(fam)).string();
        FT_Face face = nullptr;
        if (FT_New_Face(lib, path.c_str(), 0, &face) != 0) return make_error("Police introuvable : " + path);
        for (float size : sizes) {
            ImFontConfig cfg;
            cfg.SizePixels = size;
            cfg.OversampleH = cfg.OversampleV = 1;
            cfg.PixelSnapH = true;
            std::snprintf(cfg.Name, sizeof cfg.Name, "%s %.0f", family_file(fam), size);
            const ImWchar *ranges = size >= large_size ? b->large_ranges.data() : b->ranges.data();
            ImFont *f = add_font(path, size, cfg, ranges);
            if (!f) {
                FT_Done_Face(face);
                return make_error("Police illisible : " + path);
            }
            if (fam != FontFamily::Sans) { // what the face lacks comes from DejaVu Sans
                ImFontConfig merge = cfg;
                merge.MergeMode = true;
                add_font(sans_path, size, merge, ranges);
            }
            b->fonts.push_back({fam, size, f});
            const auto [ew, eh] = emoji_box(size);
            const std::size_t box = box_index(size);
            auto add_colour = [&](ImWchar code, const ScaledEmoji &emoji) {
                int r = atlas->AddCustomRectFontGlyph(f, code, ew, eh, float(ew + 1), ImVec2(0, 0));
                pending.push_back({r, f, code, &emoji[box]});
            };
            for (std::size_t i = 0; i < mapped.size(); ++i)
                if (mapped[i]) add_colour(ImWchar(mappings[i].display), *mapped[i]);
            for (std::size_t i = 0; i < own.size(); ++i) {
                char32_t c = own_codes[i];
                if (!own[i]) continue;
                bool has_text_glyph =
                    in_ranges(ranges, c) && (FT_Get_Char_Index(face, c) != 0 || FT_Get_Char_Index(sans_face, c) != 0);
                if (!always_colour(c) && has_text_glyph) continue; // the text glyph serves
                add_colour(ImWchar(c), *own[i]);
            }
            for (char32_t c : invisible) {
                int r = atlas->AddCustomRectFontGlyph(f, ImWchar(c), 1, 1, 0.0f, ImVec2(0, 0));
                pending.push_back({r, f, ImWchar(c), nullptr});
            }
        }
        FT_Done_Face(face);
        return Status::success();
    };
    Status st = add_family(FontFamily::Sans, opt.sans_sizes);
    if (st) st = add_family(FontFamily::SansBold, opt.bold_sizes);
    if (st) st = add_family(FontFamily::SansItalic, opt.italic_sizes);
    if (st) st = add_family(FontFamily::Mono, opt.mono_sizes);
    FT_Done_Face(sans_face);
    FT_Done_FreeType(lib);
    if (!st) return st.error();
    if (b->fonts.empty()) return make_error("Aucune taille de police demandée");
    if (!atlas->Build()) return make_error("Construction de l'atlas des polices impossible");

    unsigned char *pixels = nullptr;
    int tw = 0, th = 0;
    atlas->GetTexDataAsRGBA32(&pixels, &tw, &th);
    // Each colour glyph's rectangle once (fonts of one size share theirs);
    // invisible glyphs stay transparent.
    struct Paste {
        const std::vector<std::uint8_t> *pixels;
        int x, y, w, h;
    };
    std::vector<Paste> pastes;
    std::set<std::pair<int, int>> placed;
    std::map<ImFont *, std::vector<ImWchar>> colour_codes;
    for (const PendingGlyph &g : pending) {
        const ImFontAtlasCustomRect *r = atlas->GetCustomRectByIndex(g.rect);
        if (!r->IsPacked() || !g.pixels) continue;
        colour_codes[g.font].push_back(g.code);
        if (placed.emplace(r->X, r->Y).second) pastes.push_back({g.pixels, r->X, r->Y, r->Width, r->Height});
    }
    run_parallel(pastes.size(), [&](std::size_t i, unsigned) {
        const Paste &p = pastes[i];
        for (int y = 0; y < p.h; ++y)
            std::copy_n(p.pixels->data() + std::size_t(y) * p.w * 4, std::size_t(p.w) * 4,
                        pixels + (std::size_t(p.y + y) * tw + p.x) * 4);
    });
    atlas->TexPixelsUseColors = true;
    // colour glyphs ignore the text colour's tint (its alpha still applies)
    for (auto &[f, codes] : colour_codes) {
        std::sort(codes.begin(), codes.end());
        for (ImFontGlyph &glyph : f->Glyphs)
            if (std::binary_search(codes.begin(), codes.end(), ImWchar(glyph.Codepoint))) glyph.Colored = 1;
    }

    // Default font: the Sans size nearest to the default size.
    float best = 1e9f;
    for (const BakedFont &f : b->fonts)
        if (f.family == FontFamily::Sans && std::fabs(f.size - opt.default_size) < best) {
            best = std::fabs(f.size - opt.default_size);
            b->default_font = f.font;
        }
    if (!b->default_font) b->default_font = b->fonts.front().font;
    return b;
}

// A build frees more than the atlas keeps, on the heaps of all its threads;
// the allocator would keep those pages for the process's life.
void return_build_memory() {
    malloc_trim(0);
}

// Whether two builds placed every glyph and custom rectangle alike.
bool same_layout(const ImFontAtlas &a, const ImFontAtlas &b) {
    if (a.TexWidth != b.TexWidth || a.TexHeight != b.TexHeight || a.Fonts.Size != b.Fonts.Size ||
        a.CustomRects.Size != b.CustomRects.Size)
        return false;
    for (int i = 0; i < a.CustomRects.Size; ++i)
        if (a.CustomRects[i].X != b.CustomRects[i].X || a.CustomRects[i].Y != b.CustomRects[i].Y) return false;
    for (int f = 0; f < a.Fonts.Size; ++f) {
        const ImVector<ImFontGlyph> &ga = a.Fonts[f]->Glyphs, &gb = b.Fonts[f]->Glyphs;
        if (ga.Size != gb.Size) return false;
        for (int i = 0; i < ga.Size; ++i)
            if (ga[i].Codepoint != gb[i].Codepoint || ga[i].U0 != gb[i].U0 || ga[i].V0 != gb[i].V0 ||
                ga[i].U1 != gb[i].U1 || ga[i].V1 != gb[i].V1)
                return false;
    }
    return true;
}

Bundle *bundle_of(const ImFontAtlas *atlas) {
    for (auto &b : bundles())
        if (b->atlas.get() == atlas) return b.get();
    return nullptr;
}

// The pixels of a bundle whose pixels were released: a second build with the
// same options gives the same atlas, whose pixels it takes.
Status restore_pixels(Bundle &b) {
    ImFontAtlas &atlas = *b.atlas;
    if (atlas.TexPixelsRGBA32) return Status::success();
    {
        auto again = build(b.options);
        if (!again) return again.error();
        ImFontAtlas &fresh = *again.value()->atlas;
        if (!same_layout(atlas, fresh)) return make_error("Construction de l'atlas des polices impossible");
        atlas.TexPixelsRGBA32 = fresh.TexPixelsRGBA32;
        fresh.TexPixelsRGBA32 = nullptr;
    }
    return_build_memory();
    return Status::success();
}

// The builder of an atlas already built: ImGui asks it for pixels that were
// released (GetTexDataAsRGBA32 builds on demand); the fonts stay as they are.
bool rebuild_pixels(ImFontAtlas *atlas) {
    std::lock_guard lock(bundles_mutex);
    Bundle *b = bundle_of(atlas);
    try {
        return b && restore_pixels(*b);
    } catch (const std::exception &) {
        return false;
    }
}
const ImFontBuilderIO pixels_io{&rebuild_pixels};

} // namespace

Result<ImFontAtlas *> shared_atlas(const FontOptions &options) {
    std::lock_guard lock(bundles_mutex);
    for (auto &b : bundles()) {
        if (!same_options(b->options, options)) continue;
        if (Status st = restore_pixels(*b); !st) return st.error();
        return b->atlas.get();
    }
    auto built = build(options);
    if (!built) return built.error();
    Bundle &b = *bundles().emplace_back(std::move(built.value()));
    // The glyphs are baked: the font files are not read again, and a later
    // build of this atlas only brings its pixels back.
    for (ImFontConfig &cfg : b.atlas->ConfigData) {
        cfg.FontData = nullptr;
        cfg.FontDataSize = 0;
    }
    b.files.clear();
    b.atlas->FontBuilderIO = &pixels_io;
    return_build_memory();
    return b.atlas.get();
}

void release_pixels(ImFontAtlas *atlas) {
    std::lock_guard lock(bundles_mutex);
    if (!bundle_of(atlas)) return; // not ours: ImGui could not build it again
    IM_FREE(atlas->TexPixelsRGBA32);
    atlas->TexPixelsRGBA32 = nullptr;
}

ImFont *default_font(ImFontAtlas *atlas) {
    std::lock_guard lock(bundles_mutex);
    const Bundle *b = bundle_of(atlas);
    return b ? b->default_font : nullptr;
}

} // namespace detail

ImFont *font(FontFamily family, float size) {
    ImFontAtlas *atlas = ImGui::GetIO().Fonts;
    std::lock_guard lock(detail::bundles_mutex);
    for (auto &b : detail::bundles()) {
        if (b->atlas.get() != atlas) continue;
        ImFont *best = nullptr;
        float best_d = 1e9f;
        for (const auto &f : b->fonts) {
            if (f.family != family) continue;
            float d = std::fabs(f.size - size);
            if (d < best_d) {
                best_d = d;
                best = f.font;
            }
        }
        if (!best && family != FontFamily::Sans) {
            for (const auto &f : b->fonts) {
                float d = std::fabs(f.size - size);
                if (f.family == FontFamily::Sans && d < best_d) {
                    best_d = d;
                    best = f.font;
                }
            }
        }
        return best ? best : b->default_font;
    }
    return ImGui::GetFont();
}

} // namespace plat::gui
