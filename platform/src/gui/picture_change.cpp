#include "picture_change.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace plat::gui::detail {
namespace {

void mix(std::uint64_t &h, std::uint64_t w) {
    h = (h ^ w) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 32;
}

std::uint64_t bits(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// A coordinate in points as a 16-bit one; windows are at most 16384 points.
std::int16_t point(float v, bool up) {
    const float r = up ? std::ceil(v) : std::floor(v);
    if (!(r > -16384.0f)) return -16384;
    if (!(r < 16384.0f)) return 16384;
    return static_cast<std::int16_t>(r);
}

// Between the shared start and end, the triangles are paired so that as few
// pairs differ as can be: those before a split keep their places from the
// start, those after it from the end (a text that grew pushes what follows
// it along), and the longer side's extra ones pair with none. A pixel that
// no differing or unpaired triangle covers is drawn alike in both. Their
// boxes, joined where they touch; none where there would be too many.
std::vector<PictureBox> pieces_of(const std::vector<TriangleKey> &b, const std::vector<TriangleKey> &a, std::size_t p,
                                  std::size_t s) {
    constexpr std::size_t kMaxPieces = 8;
    constexpr int kTouch = 2; // points: the pixels drawn for a piece reach a little past it
    const std::size_t lb = b.size() - s - p, la = a.size() - s - p, paired = std::min(lb, la);
    // differ_front[k]: pairs that differ among the first k aligned from the start;
    // differ_back[k]: among the last paired - k aligned from the end.
    std::vector<std::size_t> differ_front(paired + 1, 0), differ_back(paired + 1, 0);
    for (std::size_t i = 0; i < paired; ++i)
        differ_front[i + 1] = differ_front[i] + (b[p + i] == a[p + i] ? 0 : 1);
    for (std::size_t j = paired; j-- > 0;)
        differ_back[j] = differ_back[j + 1] + (b[p + lb - paired + j] == a[p + la - paired + j] ? 0 : 1);
    std::size_t split = 0;
    for (std::size_t k = 1; k <= paired; ++k)
        if (differ_front[k] + differ_back[k] < differ_front[split] + differ_back[split]) split = k;

    std::vector<PictureBox> pieces;
    bool too_many = false;
    auto add = [&](const TriangleKey &t) {
        PictureBox box{t.x0, t.y0, t.x1, t.y1};
        for (;;) { // join every piece it touches, and what they then touch
            auto near = std::find_if(pieces.begin(), pieces.end(), [&](const PictureBox &q) {
                return box.x0 <= q.x1 + kTouch && q.x0 <= box.x1 + kTouch && box.y0 <= q.y1 + kTouch &&
                       q.y0 <= box.y1 + kTouch;
            });
            if (near == pieces.end()) break;
            box = {std::min(box.x0, near->x0), std::min(box.y0, near->y0), std::max(box.x1, near->x1),
                   std::max(box.y1, near->y1)};
            pieces.erase(near);
        }
        pieces.push_back(box);
        too_many = too_many || pieces.size() > kMaxPieces;
    };
    for (std::size_t i = 0; i < split && !too_many; ++i)
        if (!(b[p + i] == a[p + i])) {
            add(b[p + i]);
            add(a[p + i]);
        }
    const std::vector<TriangleKey> &longer = lb > la ? b : a;
    for (std::size_t i = split; i < split + (std::max(lb, la) - paired) && !too_many; ++i)
        add(longer[p + i]);
    for (std::size_t j = split; j < paired && !too_many; ++j) {
        const TriangleKey &tb = b[p + lb - paired + j], &ta = a[p + la - paired + j];
        if (!(tb == ta)) {
            add(tb);
            add(ta);
        }
    }
    if (too_many) pieces.clear();
    return pieces;
}

} // namespace

void describe_picture(const ImDrawData &d, const TextureVersion &version, PictureKeys &out) {
    out.triangles.clear();
    out.textures.clear();
    out.size = d.DisplaySize;
    out.scale = d.FramebufferScale;
    out.callbacks = false;
    const ImVec2 o = d.DisplayPos;
    const float wx1 = o.x + d.DisplaySize.x, wy1 = o.y + d.DisplaySize.y;
    for (int n = 0; n < d.CmdListsCount; ++n) {
        const ImDrawList *l = d.CmdLists[n];
        if (!l) continue;
        for (const ImDrawCmd &c : l->CmdBuffer) {
            if (c.UserCallback) {
                if (c.UserCallback != ImDrawCallback_ResetRenderState) out.callbacks = true;
                continue;
            }
            const float cx0 = std::max(c.ClipRect.x, o.x), cy0 = std::max(c.ClipRect.y, o.y);
            const float cx1 = std::min(c.ClipRect.z, wx1), cy1 = std::min(c.ClipRect.w, wy1);
            if (!(cx1 > cx0) || !(cy1 > cy0)) continue;
            std::uint64_t base = 14695981039346656037ull;
            for (float f : {c.ClipRect.x, c.ClipRect.y, c.ClipRect.z, c.ClipRect.w})
                mix(base, bits(f));
            const auto tex = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(c.TextureId));
            const std::uint64_t ver = version(c.TextureId);
            mix(base, tex);
            mix(base, ver);
            if (std::find(out.textures.begin(), out.textures.end(), std::pair{tex, ver}) == out.textures.end())
                out.textures.emplace_back(tex, ver);
            const bool read = each_triangle(*l, c, [&](unsigned, const auto &...v) {
                std::uint64_t h = base;
                float x0 = cx1, y0 = cy1, x1 = cx0, y1 = cy0; // a triangle wholly outside ends up empty
                for (const ImDrawVert *p : {&v...}) {
                    mix(h, bits(p->pos.x) << 32 | bits(p->pos.y));
                    mix(h, bits(p->uv.x) << 32 | bits(p->uv.y));
                    mix(h, p->col);
                    x0 = std::min(x0, p->pos.x);
                    y0 = std::min(y0, p->pos.y);
                    x1 = std::max(x1, p->pos.x);
                    y1 = std::max(y1, p->pos.y);
                }
                x0 = std::max(x0, cx0);
                y0 = std::max(y0, cy0);
                x1 = std::min(x1, cx1);
                y1 = std::min(y1, cy1);
                if (!(x1 > x0) || !(y1 > y0)) return; // clipped away
                out.triangles.push_back(TriangleKey{h, point(x0 - o.x, false), point(y0 - o.y, false),
                                                    point(x1 - o.x, true), point(y1 - o.y, true)});
            });
            if (!read) out.callbacks = true; // not a picture this host can read
        }
    }
}

std::uint64_t part_key(const PictureKeys &p, PictureBox box) {
    std::uint64_t h = 14695981039346656037ull;
    for (float f : {p.size.x, p.size.y, p.scale.x, p.scale.y})
        mix(h, bits(f));
    for (int v : {box.x0, box.y0, box.x1, box.y1})
        mix(h, std::uint64_t(std::uint32_t(v)));
    for (const TriangleKey &t : p.triangles)
        if (t.x1 >= box.x0 && t.x0 <= box.x1 && t.y1 >= box.y0 && t.y0 <= box.y1) mix(h, t.hash);
    return h;
}

PictureChange picture_change(const PictureKeys &before, const PictureKeys &after) {
    PictureChange r;
    if (before.callbacks || after.callbacks || before.size.x != after.size.x || before.size.y != after.size.y ||
        before.scale.x != after.scale.x || before.scale.y != after.scale.y) {
        r.kind = PictureChange::Kind::Whole;
        return r;
    }
    const auto &b = before.triangles, &a = after.triangles;
    const std::size_t nb = b.size(), na = a.size();
    std::size_t p = 0;
    while (p < nb && p < na && b[p] == a[p])
        ++p;
    std::size_t s = 0;
    while (s < nb - p && s < na - p && b[nb - 1 - s] == a[na - 1 - s])
        ++s;
    if (p + s == nb && p + s == na) return r;
    int x0 = 1 << 20, y0 = 1 << 20, x1 = -(1 << 20), y1 = -(1 << 20);
    auto cover = [&](const std::vector<TriangleKey> &t, std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            x0 = std::min<int>(x0, t[i].x0);
            y0 = std::min<int>(y0, t[i].y0);
            x1 = std::max<int>(x1, t[i].x1);
            y1 = std::max<int>(y1, t[i].y1);
        }
    };
    cover(b, p, nb - s);
    cover(a, p, na - s);
    r.kind = PictureChange::Kind::Part;
    r.part = {x0, y0, x1, y1};
    r.pieces = pieces_of(b, a, p, s);
    if (r.pieces.empty()) r.pieces.push_back(r.part);
    return r;
}

} // namespace plat::gui::detail
