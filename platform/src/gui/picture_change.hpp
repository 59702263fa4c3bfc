#pragma once
// What changed between two pictures of a window, so that a frame redraws and
// shows only that part. A picture is kept as its triangles in drawing order,
// each as a hash of what it draws (corners, texture coordinates, colours,
// clip rectangle, texture and the texture's version) and the part of the
// window it covers; triangles that cover nothing are left out.
#include <imgui.h>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace plat::gui::detail {

// Calls f(first, a, b, c) for each triangle of command cmd of list l, first
// being the place of its first index in the command; false, and no more
// calls, where an index or a vertex lies outside the list.
template <class F> bool each_triangle(const ImDrawList &l, const ImDrawCmd &cmd, F &&f) {
    const auto vtx_count = unsigned(l.VtxBuffer.Size), idx_count = unsigned(l.IdxBuffer.Size);
    if (cmd.IdxOffset > idx_count || cmd.ElemCount > idx_count - cmd.IdxOffset) return false;
    const ImDrawIdx *idx = l.IdxBuffer.Data + cmd.IdxOffset;
    for (unsigned k = 0; k + 3 <= cmd.ElemCount; k += 3) {
        const unsigned a = unsigned(idx[k]) + cmd.VtxOffset, b = unsigned(idx[k + 1]) + cmd.VtxOffset,
                       c = unsigned(idx[k + 2]) + cmd.VtxOffset;
        if (a >= vtx_count || b >= vtx_count || c >= vtx_count) return false;
        f(k, l.VtxBuffer.Data[a], l.VtxBuffer.Data[b], l.VtxBuffer.Data[c]);
    }
    return true;
}

struct TriangleKey {
    std::uint64_t hash = 0;
    std::int16_t x0 = 0, y0 = 0, x1 = 0, y1 = 0; // covered part, points, rounded outwards
    bool operator==(const TriangleKey &) const = default;
};

struct PictureKeys {
    std::vector<TriangleKey> triangles;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> textures; // each drawn texture and its version
    ImVec2 size{0, 0}, scale{0, 0};
    bool callbacks = false; // draw callbacks: what they draw is unknown
};

// A texture's version, which moves on with every change of its pixels.
using TextureVersion = std::function<std::uint64_t(ImTextureID)>;

void describe_picture(const ImDrawData &data, const TextureVersion &version, PictureKeys &out);

// Points from the window's top-left corner; x1, y1 excluded.
struct PictureBox {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool operator==(const PictureBox &) const = default;
};

struct PictureChange {
    enum class Kind { None, Part, Whole } kind = Kind::None;
    PictureBox part; // for Part: every pixel that can differ lies inside
    // For Part, boxes inside it, apart, that every pixel that can differ lies
    // in: fewer pixels than part where changes lie far apart.
    std::vector<PictureBox> pieces;
};

// What a picture shows inside box: a hash of the picture's size and scale,
// the box, and each triangle that reaches into it, in drawing order. Two
// pictures with the same key show the same pixels there.
std::uint64_t part_key(const PictureKeys &picture, PictureBox box);

// Between the triangles the two pictures share at their start and at their
// end lie those that differ: the part is what they cover, before and after;
// the pieces what those of them that differ cover.
PictureChange picture_change(const PictureKeys &before, const PictureKeys &after);

} // namespace plat::gui::detail
