// The atlas builder: the same FreeType calls as ImGui's FreeType builder, so
// the same glyph metrics and pixels, with each font rasterised on a thread of
// its own and the pixels written once, as RGBA32 (ImGui's builder writes one
// alpha byte per pixel that a second pass widens). Only FreeType runs on the
// threads; everything that touches ImGui runs on the calling thread.
#include "fonts_internal.hpp"

#include <imgui.h>
#include <imgui_freetype.h>
#include <imgui_internal.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H
#include FT_SYNTHESIS_H

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <tuple>
#include <vector>

namespace plat::gui::detail {

unsigned worker_count() {
    // The atlas is built while the GUI thread starts the window system and
    // the display server answers it: they keep a core each.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return cores > 4 ? cores - 2 : std::min(cores, 2u);
}

void run_parallel(std::size_t count, const std::function<void(std::size_t, unsigned)> &body) {
    std::atomic<std::size_t> next{0};
    std::mutex failure_mutex;
    std::exception_ptr failure;
    auto work = [&](unsigned worker) {
        for (std::size_t t = next.fetch_add(1); t < count; t = next.fetch_add(1)) {
            try {
                body(t, worker);
            } catch (...) {
                std::lock_guard lock(failure_mutex);
                if (!failure) failure = std::current_exception();
                next.store(count); // the rest is not worth doing
            }
        }
    };
    std::vector<std::thread> threads;
    const unsigned n = unsigned(std::min<std::size_t>(worker_count(), count));
    for (unsigned w = 1; w < n; ++w) {
        try {
            threads.emplace_back(work, w);
        } catch (const std::system_error &) {
            break; // fewer threads do the same work
        }
    }
    work(0);
    for (std::thread &t : threads)
        t.join();
    if (failure) std::rethrow_exception(failure);
}

namespace {

// What ImGui's FreeType builder does with these flags, this builder does too.
constexpr unsigned kMirroredFlags = ImGuiFreeTypeBuilderFlags_NoHinting | ImGuiFreeTypeBuilderFlags_NoAutoHint |
                                    ImGuiFreeTypeBuilderFlags_ForceAutoHint | ImGuiFreeTypeBuilderFlags_LightHinting |
                                    ImGuiFreeTypeBuilderFlags_MonoHinting | ImGuiFreeTypeBuilderFlags_Bold |
                                    ImGuiFreeTypeBuilderFlags_Oblique;

constexpr unsigned kTransparentWhite = IM_COL32(255, 255, 255, 0); // the widened alpha's colour

int ft_ceil(FT_Pos v) {
    return int(((v + 63) & -64) / 64);
}

// A library of FreeType's default modules, without the settings of the
// environment, as ImGui's builder makes it.
FT_MemoryRec_ ft_memory{nullptr, [](FT_Memory, long size) { return std::malloc(std::size_t(size)); },
                        [](FT_Memory, void *block) { std::free(block); },
                        [](FT_Memory, long, long size, void *block) { return std::realloc(block, std::size_t(size)); }};

class FtLibrary {
public:
    FtLibrary() {
        if (FT_New_Library(&ft_memory, &lib_) != 0) lib_ = nullptr;
        if (lib_) FT_Add_Default_Modules(lib_);
    }
    ~FtLibrary() {
        if (lib_) FT_Done_Library(lib_);
    }
    FtLibrary(const FtLibrary &) = delete;
    FtLibrary &operator=(const FtLibrary &) = delete;
    FT_Library get() const { return lib_; }

    // The face of a font file, opened once: a face serves every size in turn,
    // and the auto-hinter's analysis of its outlines is done once.
    FT_Face face(const void *data, int size, int index) {
        auto key = std::make_pair(data, index);
        auto it = faces_.find(key);
        if (it != faces_.end()) return it->second;
        FT_Face f = nullptr;
        if (!lib_ ||
            FT_New_Memory_Face(lib_, static_cast<const FT_Byte *>(data), FT_Long(size), FT_Long(index), &f) != 0 ||
            FT_Select_Charmap(f, FT_ENCODING_UNICODE) != 0) {
            if (f) FT_Done_Face(f);
            return nullptr;
        }
        faces_.emplace(key, f);
        return f;
    }

private:
    FT_Library lib_ = nullptr;
    std::map<std::pair<const void *, int>, FT_Face> faces_; // freed with the library
};

constexpr std::size_t kNoRect = ~std::size_t(0);

// FNV-1a over a glyph's size and alpha.
std::uint64_t picture_hash(int w, int h, const std::uint8_t *a, std::size_t n) {
    std::uint64_t v = 14695981039346656037ull;
    auto mix = [&v](std::uint64_t b) {
        v ^= b;
        v *= 1099511628211ull;
    };
    mix(std::uint64_t(w));
    mix(std::uint64_t(h));
    for (std::size_t i = 0; i < n; ++i)
        mix(a[i]);
    return v;
}

struct Glyph {
    ImWchar code = 0;
    int width = 0, height = 0;
    int left = 0, top = 0; // from the pen position to the bitmap's corner (top grows down)
    float advance = 0;
    bool drawn = false;     // loaded and rendered; the others get no glyph
    std::size_t pixels = 0; // where its alpha rows start in Source::alpha
    std::uint64_t hash = 0; // of its size and alpha
};

// One font configuration of the atlas (a font or a merge into one).
struct Source {
    int config = 0;
    const ImWchar *ranges = nullptr;
    std::optional<std::array<unsigned char, 256>> multiply; // ImGui's brightening table
    float ascender = 0, descender = 0;
    std::vector<Glyph> glyphs;
    std::vector<std::uint8_t> alpha;
    std::vector<std::size_t> rects; // each glyph's rectangle, kNoRect for none
};

// A font with the sources that fill it, in the atlas's order: an earlier
// source's glyph wins.
struct Target {
    ImFont *font = nullptr;
    std::vector<std::size_t> sources;
    double cost = 0;
};

bool mirrored(const ImFontAtlas &atlas) {
    for (const ImFontConfig &cfg : atlas.ConfigData)
        if (((cfg.FontBuilderFlags | atlas.FontBuilderFlags) & ~kMirroredFlags) != 0) return false;
    return true;
}

// Loads and renders every glyph the source gives its font; false when the
// face cannot be used as ImGui's builder would.
bool rasterise(const ImFontAtlas &atlas, Source &src, std::vector<bool> &taken, FtLibrary &lib) {
    const ImFontConfig &cfg = atlas.ConfigData[src.config];
    FT_Face face = lib.face(cfg.FontData, cfg.FontDataSize, cfg.FontNo);
    if (!face) return false;

    const unsigned flags = cfg.FontBuilderFlags | atlas.FontBuilderFlags;
    FT_Int32 load = FT_LOAD_NO_BITMAP;
    if (flags & ImGuiFreeTypeBuilderFlags_NoHinting) load |= FT_LOAD_NO_HINTING;
    if (flags & ImGuiFreeTypeBuilderFlags_NoAutoHint) load |= FT_LOAD_NO_AUTOHINT;
    if (flags & ImGuiFreeTypeBuilderFlags_ForceAutoHint) load |= FT_LOAD_FORCE_AUTOHINT;
    if (flags & ImGuiFreeTypeBuilderFlags_LightHinting)
        load |= FT_LOAD_TARGET_LIGHT;
    else if (flags & ImGuiFreeTypeBuilderFlags_MonoHinting)
        load |= FT_LOAD_TARGET_MONO;
    else
        load |= FT_LOAD_TARGET_NORMAL;

    FT_Size_RequestRec req{};
    req.type = FT_SIZE_REQUEST_TYPE_REAL_DIM;
    req.height = FT_Long(std::uint32_t(cfg.SizePixels) * 64);
    if (FT_Request_Size(face, &req) != 0) return false;
    src.ascender = float(ft_ceil(face->size->metrics.ascender));
    src.descender = float(ft_ceil(face->size->metrics.descender));

    // The code points the face has and no earlier source gave, in order.
    std::vector<ImWchar> codes;
    for (const ImWchar *r = src.ranges; r[0] && r[1]; r += 2)
        for (unsigned c = r[0]; c <= r[1]; ++c) {
            if (taken[c] || FT_Get_Char_Index(face, c) == 0) continue;
            taken[c] = true;
            codes.push_back(ImWchar(c));
        }
    std::sort(codes.begin(), codes.end());

    src.glyphs.reserve(codes.size());
    for (ImWchar code : codes) {
        Glyph g;
        g.code = code;
        src.glyphs.push_back(g);
        Glyph &out = src.glyphs.back();
        if (FT_Load_Glyph(face, FT_Get_Char_Index(face, code), load) != 0) continue;
        FT_GlyphSlot slot = face->glyph;
        if (flags & ImGuiFreeTypeBuilderFlags_Bold) FT_GlyphSlot_Embolden(slot);
        if (flags & ImGuiFreeTypeBuilderFlags_Oblique) FT_GlyphSlot_Oblique(slot);
        if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) continue;
        const FT_Bitmap &bm = slot->bitmap;
        if (bm.width > 0 && bm.rows > 0 && bm.pixel_mode != FT_PIXEL_MODE_GRAY) return false;
        out.drawn = true;
        out.width = int(bm.width);
        out.height = int(bm.rows);
        out.left = slot->bitmap_left;
        out.top = -slot->bitmap_top;
        out.advance = float(ft_ceil(slot->advance.x));
        out.pixels = src.alpha.size();
        src.alpha.resize(src.alpha.size() + std::size_t(out.width) * out.height);
        std::uint8_t *dst = src.alpha.data() + out.pixels;
        for (int y = 0; y < out.height; ++y, dst += out.width) {
            const unsigned char *row = bm.buffer + std::ptrdiff_t(y) * bm.pitch;
            if (src.multiply)
                for (int x = 0; x < out.width; ++x)
                    dst[x] = (*src.multiply)[row[x]];
            else
                std::memcpy(dst, row, std::size_t(out.width));
        }
        out.hash =
            picture_hash(out.width, out.height, src.alpha.data() + out.pixels, std::size_t(out.width) * out.height);
    }
    return true;
}

struct Place {
    int w = 0, h = 0;
    int x = 0, y = 0;
};

// Shelves of rectangles, the tallest first: the glyphs of one size are nearly
// of one height, so a shelf wastes little, and placing them is a sort.
// False when one is wider than the texture.
bool shelve(std::vector<Place *> &places, int width, int &height) {
    std::stable_sort(places.begin(), places.end(),
                     [](const Place *a, const Place *b) { return a->h != b->h ? a->h > b->h : a->w > b->w; });
    int x = 0, y = 0, shelf = 0;
    for (Place *p : places) {
        if (p->w == 0 || p->h == 0) continue; // takes no room: stays at the corner
        if (p->w > width) return false;
        if (x + p->w > width) {
            y += shelf;
            x = shelf = 0;
        }
        p->x = x;
        p->y = y;
        x += p->w;
        shelf = std::max(shelf, p->h);
    }
    height = y + shelf;
    return true;
}

// Places the glyphs (each with the builder's padding) and the custom
// rectangles, a font glyph's once per code point and size.
bool pack(ImFontAtlas &atlas, std::vector<Place> &glyphs, int &height) {
    std::map<std::tuple<unsigned, unsigned, unsigned>, int> first_of;
    std::vector<std::pair<int, int>> shared; // rect, the rect whose place it takes
    std::vector<Place> custom(std::size_t(atlas.CustomRects.Size));
    std::vector<Place *> places;
    places.reserve(glyphs.size() + custom.size());
    for (int i = 0; i < atlas.CustomRects.Size; ++i) {
        const ImFontAtlasCustomRect &r = atlas.CustomRects[i];
        if (r.Font && r.GlyphID) {
            auto [it, fresh] = first_of.emplace(std::make_tuple(r.GlyphID, unsigned(r.Width), unsigned(r.Height)), i);
            if (!fresh) {
                shared.emplace_back(i, it->second);
                continue;
            }
        }
        custom[std::size_t(i)] = {r.Width, r.Height, 0, 0};
        places.push_back(&custom[std::size_t(i)]);
    }
    for (Place &g : glyphs)
        places.push_back(&g);
    if (!shelve(places, atlas.TexWidth, height) || height > 0xFFFF) return false;
    for (int i = 0; i < atlas.CustomRects.Size; ++i) {
        atlas.CustomRects[i].X = (unsigned short)custom[std::size_t(i)].x;
        atlas.CustomRects[i].Y = (unsigned short)custom[std::size_t(i)].y;
    }
    for (auto [i, from] : shared) {
        atlas.CustomRects[i].X = atlas.CustomRects[from].X;
        atlas.CustomRects[i].Y = atlas.CustomRects[from].Y;
    }
    return true;
}

// Runs rows of the texture in bands over the threads.
void for_row_bands(int height, const std::function<void(int y0, int y1)> &body) {
    const std::size_t bands = std::size_t(worker_count()) * 4;
    run_parallel(bands, [&](std::size_t b, unsigned) {
        const int y0 = int(std::int64_t(height) * std::int64_t(b) / std::int64_t(bands));
        const int y1 = int(std::int64_t(height) * std::int64_t(b + 1) / std::int64_t(bands));
        if (y1 > y0) body(y0, y1);
    });
}

bool build(ImFontAtlas *atlas) {
    ImFontAtlasBuildInit(atlas);
    atlas->TexID = ImTextureID(nullptr);
    atlas->TexWidth = atlas->TexHeight = 0;
    atlas->TexUvScale = ImVec2(0, 0);
    atlas->TexUvWhitePixel = ImVec2(0, 0);
    atlas->ClearTexData();

    // The sources of each font; the costliest fonts go first.
    std::vector<Source> sources(std::size_t(atlas->ConfigData.Size));
    std::vector<Target> targets;
    for (int i = 0; i < atlas->ConfigData.Size; ++i) {
        const ImFontConfig &cfg = atlas->ConfigData[i];
        Source &src = sources[std::size_t(i)];
        src.config = i;
        src.ranges = cfg.GlyphRanges ? cfg.GlyphRanges : atlas->GetGlyphRangesDefault();
        if (cfg.RasterizerMultiply != 1.0f) {
            src.multiply.emplace();
            ImFontAtlasBuildMultiplyCalcLookupTable(src.multiply->data(), cfg.RasterizerMultiply);
        }
        auto t = std::find_if(targets.begin(), targets.end(), [&](const Target &x) { return x.font == cfg.DstFont; });
        if (t == targets.end()) t = targets.insert(targets.end(), Target{cfg.DstFont, {}, 0});
        t->sources.push_back(std::size_t(i));
        double count = 0;
        for (const ImWchar *r = src.ranges; r[0] && r[1]; r += 2)
            count += r[1] - r[0] + 1;
        t->cost += count * (4.0 + double(cfg.SizePixels) * cfg.SizePixels);
    }
    std::stable_sort(targets.begin(), targets.end(), [](const Target &a, const Target &b) { return a.cost > b.cost; });

    std::vector<std::unique_ptr<FtLibrary>> libraries(worker_count());
    std::vector<char> rasterised(targets.size(), 0);
    run_parallel(targets.size(), [&](std::size_t t, unsigned worker) {
        if (!libraries[worker]) libraries[worker] = std::make_unique<FtLibrary>();
        std::vector<bool> taken(0x10000, false);
        for (std::size_t s : targets[t].sources)
            if (!rasterise(*atlas, sources[s], taken, *libraries[worker])) return;
        rasterised[t] = 1;
    });
    libraries.clear();
    if (std::find(rasterised.begin(), rasterised.end(), 0) != rasterised.end()) return false;

    // One rectangle per distinct picture, in the sources' order: a merged
    // font's glyphs are often the very ones of another font. What failed to
    // render takes none.
    struct Drawn {
        std::uint64_t hash;
        std::uint32_t source, glyph;
        std::size_t same_as; // the first drawn glyph with this picture
    };
    std::vector<Drawn> drawn;
    {
        std::size_t count = 0;
        for (const Source &src : sources)
            count += src.glyphs.size();
        drawn.reserve(count);
    }
    for (std::size_t s = 0; s < sources.size(); ++s)
        for (std::size_t i = 0; i < sources[s].glyphs.size(); ++i)
            if (sources[s].glyphs[i].drawn)
                drawn.push_back({sources[s].glyphs[i].hash, std::uint32_t(s), std::uint32_t(i), drawn.size()});
    auto same_picture = [&](const Drawn &a, const Drawn &b) {
        const Glyph &ga = sources[a.source].glyphs[a.glyph], &gb = sources[b.source].glyphs[b.glyph];
        const std::uint8_t *pa = sources[a.source].alpha.data() + ga.pixels;
        return ga.width == gb.width && ga.height == gb.height &&
               std::equal(pa, pa + std::size_t(ga.width) * ga.height, sources[b.source].alpha.data() + gb.pixels);
    };
    std::vector<std::size_t> order(drawn.size());
    for (std::size_t k = 0; k < order.size(); ++k)
        order[k] = k;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return drawn[a].hash < drawn[b].hash; });
    for (std::size_t k = 0; k < order.size();) {
        std::size_t end = k;
        while (end < order.size() && drawn[order[end]].hash == drawn[order[k]].hash)
            ++end;
        for (std::size_t j = k + 1; j < end; ++j)
            for (std::size_t i = k; i < j; ++i)
                if (drawn[order[i]].same_as == order[i] && same_picture(drawn[order[i]], drawn[order[j]])) {
                    drawn[order[j]].same_as = order[i];
                    break;
                }
        k = end;
    }
    const int pad = atlas->TexGlyphPadding;
    std::vector<Place> rects;
    std::vector<const Drawn *> drawn_by; // the glyph each rectangle shows
    std::vector<std::size_t> rect_of(drawn.size());
    long long surface = 0;
    for (Source &src : sources)
        src.rects.assign(src.glyphs.size(), kNoRect);
    for (std::size_t k = 0; k < drawn.size(); ++k) {
        const Drawn &d = drawn[k];
        if (d.same_as == k) {
            const Glyph &g = sources[d.source].glyphs[d.glyph];
            rect_of[k] = rects.size();
            drawn_by.push_back(&d);
            Place r;
            r.w = g.width + pad;
            r.h = g.height + pad;
            surface += (long long)r.w * r.h;
            rects.push_back(r);
        } else {
            rect_of[k] = rect_of[d.same_as]; // an earlier glyph: its rectangle is there
        }
        sources[d.source].rects[d.glyph] = rect_of[k];
    }
    const int side = int(std::sqrt(float(surface))) + 1;
    atlas->TexWidth = atlas->TexDesiredWidth > 0 ? atlas->TexDesiredWidth
                      : side >= 4096 * 0.7f      ? 4096
                      : side >= 2048 * 0.7f      ? 2048
                      : side >= 1024 * 0.7f      ? 1024
                                                 : 512;
    int height = 0;
    if (!pack(*atlas, rects, height)) return false;
    atlas->TexHeight = (atlas->Flags & ImFontAtlasFlags_NoPowerOfTwoHeight) ? height + 1 : ImUpperPowerOfTwo(height);
    atlas->TexUvScale = ImVec2(1.0f / float(atlas->TexWidth), 1.0f / float(atlas->TexHeight));

    // The pixels: transparent white, then every glyph's alpha.
    const std::size_t tex_w = std::size_t(atlas->TexWidth);
    unsigned *px = static_cast<unsigned *>(IM_ALLOC(tex_w * std::size_t(atlas->TexHeight) * 4));
    atlas->TexPixelsRGBA32 = px;
    for_row_bands(atlas->TexHeight, [&](int y0, int y1) {
        std::fill(px + std::size_t(y0) * tex_w, px + std::size_t(y1) * tex_w, kTransparentWhite);
    });
    run_parallel(std::size_t(worker_count()) * 4, [&](std::size_t part, unsigned) {
        const std::size_t parts = std::size_t(worker_count()) * 4;
        for (std::size_t k = rects.size() * part / parts; k < rects.size() * (part + 1) / parts; ++k) {
            const Place &r = rects[k];
            const Source *src = &sources[drawn_by[k]->source];
            const Glyph *g = &src->glyphs[drawn_by[k]->glyph];
            const std::uint8_t *a = src->alpha.data() + g->pixels;
            for (int y = 0; y < g->height; ++y) {
                unsigned *row = px + std::size_t(r.y + pad + y) * tex_w + std::size_t(r.x + pad);
                for (int x = 0; x < g->width; ++x)
                    row[x] = IM_COL32(255, 255, 255, *a++);
            }
        }
    });

    // The fonts, as ImGui's builder sets them up.
    for (Source &src : sources) {
        if (src.glyphs.empty()) continue;
        ImFontConfig &cfg = atlas->ConfigData[src.config];
        ImFont *dst = cfg.DstFont;
        ImFontAtlasBuildSetupFont(atlas, dst, &cfg, src.ascender, src.descender);
        const float off_x = cfg.GlyphOffset.x;
        const float off_y = cfg.GlyphOffset.y + IM_ROUND(dst->Ascent);
        for (std::size_t i = 0; i < src.glyphs.size(); ++i) {
            const Glyph &g = src.glyphs[i];
            if (src.rects[i] == kNoRect) continue;
            const Place &r = rects[src.rects[i]];
            const int tx = r.x + pad, ty = r.y + pad;
            const float x0 = float(g.left) + off_x, y0 = float(g.top) + off_y;
            dst->AddGlyph(&cfg, g.code, x0, y0, x0 + float(g.width), y0 + float(g.height),
                          float(tx) / float(atlas->TexWidth), float(ty) / float(atlas->TexHeight),
                          float(tx + g.width) / float(atlas->TexWidth), float(ty + g.height) / float(atlas->TexHeight),
                          g.advance);
        }
    }
    atlas->TexPixelsUseColors = false;
    ImFontAtlasBuildFinish(atlas);
    // ImGui draws its own rectangles' empty pixels transparent black; widened
    // alpha is transparent white, which filtering at their edges relies on.
    for (int id : {atlas->PackIdMouseCursors, atlas->PackIdLines}) {
        if (id < 0) continue;
        const ImFontAtlasCustomRect &r = atlas->CustomRects[id];
        for (int y = 0; y < r.Height; ++y)
            for (int x = 0; x < r.Width; ++x) {
                unsigned &p = px[std::size_t(r.Y + y) * tex_w + r.X + x];
                if ((p & IM_COL32_A_MASK) == 0) p = kTransparentWhite;
            }
    }
    atlas->TexReady = true;
    return true;
}

bool build_or_fall_back(ImFontAtlas *atlas) {
    if (atlas->ConfigData.Size > 0 && mirrored(*atlas)) {
        try {
            if (build(atlas)) return true;
        } catch (const std::exception &) {
            return false;
        }
    }
    return ImGuiFreeType::GetBuilderForFreeType()->FontBuilder_Build(atlas);
}

const ImFontBuilderIO threaded_io{&build_or_fall_back};

} // namespace

const ImFontBuilderIO *threaded_freetype_builder() {
    return &threaded_io;
}

} // namespace plat::gui::detail
