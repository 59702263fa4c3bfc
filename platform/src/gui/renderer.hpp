#pragma once
// The renderer behind the host: draws a window's ImGui draw data and keeps the
// textures, which every window shares. The host makes a window's context
// current before each call that names the window.
#include "platform/gui/types.hpp"
#include "platform/result.hpp"

#include <memory>

struct GLFWwindow;

namespace plat::gui::detail {

// Pixels of a texture, RGBA8 rows without padding; the renderer copies them.
using PixelView = PixelRows;

class Renderer {
public:
    virtual ~Renderer() = default;
    // GLFW window hints for every window (client API, version).
    virtual void window_hints() = 0;
    // Shared objects, with the first window's context current.
    virtual Status init() = 0;
    // Per-window objects, with that window's context current.
    virtual void *attach(GLFWwindow *window) = 0;
    virtual void detach(void *state) = 0;
    virtual void render(void *state, ImDrawData *data, int fb_width, int fb_height) = 0;
    virtual std::uint64_t create_texture(PixelView pixels) = 0; // 0 on failure
    virtual void update_texture(std::uint64_t id, PixelView pixels) = 0;
    // Rows first_row .. first_row + rows.height - 1 of an existing texture, as
    // wide as it; the host has checked that they lie inside it.
    virtual void update_texture_rows(std::uint64_t id, int first_row, PixelView rows) = 0;
    virtual void destroy_texture(std::uint64_t id) = 0;
    virtual const char *name() const = 0;
};

std::unique_ptr<Renderer> make_gl3_renderer();

} // namespace plat::gui::detail
