#pragma once
// The renderer behind the host: draws a window's ImGui draw data and keeps the
// textures, which every window shares. The host makes a window current
// (make_current) before each call that names the window.
#include "platform/gui/types.hpp"
#include "platform/result.hpp"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct GLFWwindow;

namespace plat::gui::detail {

// Pixels of a texture, RGBA8 rows without padding; the renderer copies them.
using PixelView = PixelRows;

// Framebuffer pixels from the window's top-left corner; x1, y1 excluded.
struct PixelBox {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    // The part of it that lies inside bounds.
    PixelBox inside(PixelBox bounds) const {
        return {std::max(x0, bounds.x0), std::max(y0, bounds.y0), std::min(x1, bounds.x1), std::min(y1, bounds.y1)};
    }
    // The smallest box that holds both; an empty one holds nothing.
    PixelBox joined(PixelBox other) const {
        if (empty()) return other;
        if (other.empty()) return *this;
        return {std::min(x0, other.x0), std::min(y0, other.y0), std::max(x1, other.x1), std::max(y1, other.y1)};
    }
    bool operator==(const PixelBox &) const = default;
};

// For a window shown through several images, each keeping the picture last
// drawn into it: the part of each image that differs from the window's
// picture, which a frame drawn into that image redraws.
class OutdatedImages {
public:
    // New images of that size: each is all outdated.
    void reset(std::size_t images, PixelBox all) {
        all_ = all;
        parts_.assign(images, all);
    }
    // The picture changed inside part, or everywhere without one.
    void changed(std::optional<PixelBox> part) {
        for (PixelBox &p : parts_)
            p = part ? p.joined(part->inside(all_)) : all_;
    }
    PixelBox outdated(std::size_t image) const { return image < parts_.size() ? parts_[image] : all_; }
    // The image now shows the picture (or, with false, something else).
    void drawn(std::size_t image, bool shows_picture = true) {
        if (image < parts_.size()) parts_[image] = shows_picture ? PixelBox{} : all_;
    }

private:
    PixelBox all_;
    std::vector<PixelBox> parts_;
};

class Renderer {
public:
    virtual ~Renderer() = default;
    // GLFW window hints for every window (client API, version).
    virtual void window_hints() = 0;
    // Shared objects, with the first window current.
    virtual Status init() = 0;
    // Where the next calls draw; nullptr leaves none current.
    virtual void make_current(GLFWwindow *window) = 0;
    // Per-window objects, with that window current; nullptr when the window
    // cannot be drawn (why goes to failure()).
    virtual void *attach(GLFWwindow *window) = 0;
    virtual void detach(void *state) = 0;
    // Draws a frame into the window's next picture; present() shows it.
    virtual void render(void *state, ImDrawData *data, int fb_width, int fb_height) = 0;
    virtual void present(void *state) = 0;
    // Whether the window's picture stays as drawn from one frame to the next,
    // so that a frame may redraw and show only a part of it.
    virtual bool keeps_picture(void *) const { return false; }
    // Redraws only that part of the kept picture, then shows only it (where
    // keeps_picture; else the whole picture).
    virtual void render_part(void *state, ImDrawData *data, int fb_width, int fb_height, PixelBox) {
        render(state, data, fb_width, fb_height);
    }
    virtual void present_part(void *state, PixelBox) { present(state); }
    // For a window that keeps its picture: shows a part shown before under
    // key (what the picture shows there) from pixels kept since, without
    // drawing, and returns true; false where none were kept.
    virtual bool show_kept_part(void *, PixelBox, std::uint64_t /*key*/) { return false; }
    // Whether it keeps parts for that window at all: where not, no key need
    // be made for them.
    virtual bool keeps_parts(void *) const { return false; }
    // A part just drawn and shown (alone or within a larger one) under key,
    // to keep where it is worth it.
    virtual void keep_part(void *, PixelBox, std::uint64_t /*key*/) {}
    virtual std::uint64_t create_texture(PixelView pixels) = 0; // 0 on failure
    virtual void update_texture(std::uint64_t id, PixelView pixels) = 0;
    // Rows first_row .. first_row + rows.height - 1 of an existing texture, as
    // wide as it; the host has checked that they lie inside it.
    virtual void update_texture_rows(std::uint64_t id, int first_row, PixelView rows) = 0;
    virtual void destroy_texture(std::uint64_t id) = 0;
    virtual const char *name() const = 0;
    // Why the last init or attach failed.
    virtual std::string failure() const { return {}; }
};

// What the running host has done with a window's frames: built them (run
// the window's code) and shown their picture whole or only in part. All zero
// where it has no such window; GUI thread only.
struct DrawTally {
    std::uint64_t builds = 0, whole = 0, parts = 0;
    std::uint64_t kept_parts = 0; // of the parts, those shown from kept pixels alone
};
DrawTally draw_tally(ViewportId window);

std::unique_ptr<Renderer> make_gl3_renderer();
#ifdef PLATFORM_GUI_VULKAN
std::unique_ptr<Renderer> make_vulkan_renderer();
#endif

} // namespace plat::gui::detail
