// OpenGL 3.3 core renderer of ImGui draw data. Programs and textures live in
// the share group of all windows; vertex arrays are per window, since GL does
// not share them between contexts.
#include "kept_parts.hpp"
#include "picture_change.hpp"
#include "renderer.hpp"
#include "x11_hints.hpp"

// Draws ImGui's triangle lists with one shader program and shows the result by a buffer swap or,
// where the window allows it, by copying parts of a back buffer that keeps the last picture. Init
// comes first, then attach for each window; render and render_part both end in draw, and present
// or present_part shows what draw left. Draw records the framebuffer size in the window's objects,
// and the calls that show or keep parts clip to that size, so they need a draw before them. Boxes
// count rows from the top while GL counts from the bottom, so each is flipped on its way to GL.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <GLFW/glfw3.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace plat::gui::detail {
namespace {

// The three locations match the attribute numbers set up in attach.
const char *vertex_src = R"(#version 330 core
layout (location = 0) in vec2 Position;
layout (location = 1) in vec2 UV;
layout (location = 2) in vec4 Color;
uniform mat4 ProjMtx;
out vec2 Frag_UV;
out vec4 Frag_Color;
void main() {
    Frag_UV = UV;
    Frag_Color = Color;
    gl_Position = ProjMtx * vec4(Position.xy, 0, 1);
}
)";

// The texel is multiplied by the vertex colour; plain shapes get their colour by sampling a white
// texel of ImGui's font atlas.
const char *fragment_src = R"(#version 330 core
in vec2 Frag_UV;
in vec4 Frag_Color;
uniform sampler2D Texture;
layout (location = 0) out vec4 Out_Color;
void main() {
    Out_Color = Frag_Color * texture(Texture, Frag_UV.st);
}
)";

// Attach hands this out as an untyped pointer and detach frees it; nothing else owns it.
struct WindowObjects {
    GLFWwindow *window = nullptr;
    GLuint vao = 0, vbo = 0, ebo = 0;
    // Pictures are shown by copying the back buffer, not by swapping it: the
    // back buffer keeps the last picture and a frame redraws a part of it.
    bool copies = false;
    // Zero until the first draw, which therefore counts as a change of size; a copying present
    // before it finds an empty part and does nothing.
    int fb_w = 0, fb_h = 0; // the back buffer's size when last drawn
    // Parts shown from kept pixels leave the back buffer as it was there:
    // every frame redraws what it shows, so it never shows those pixels.
    std::unique_ptr<KeptParts> kept;
};

// Calls that touch GL work on whatever context is current, so make_current has to come before
// them.
class Gl3Renderer final : public Renderer {
public:
    // GLFW applies hints to windows created afterwards, so this has to run before the first one is
    // made.
    void window_hints() override {
        glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
        glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
        glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
        glfwWindowHint(GLFW_DOUBLEBUFFER, GLFW_TRUE);
        // ImGui draws with neither: a depth and stencil buffer per window would only take memory
        glfwWindowHint(GLFW_DEPTH_BITS, 0);
        glfwWindowHint(GLFW_STENCIL_BITS, 0);
    }

    Status init() override {
        GLuint vs = compile(GL_VERTEX_SHADER, vertex_src);
        GLuint fs = compile(GL_FRAGMENT_SHADER, fragment_src);
        if (!vs || !fs) return make_error("Compilation des shaders OpenGL impossible");
        program_ = glCreateProgram();
        glAttachShader(program_, vs);
        glAttachShader(program_, fs);
        glLinkProgram(program_);
        // GL only marks an attached shader for deletion; it goes when the program does.
        glDeleteShader(vs);
        glDeleteShader(fs);
        GLint ok = 0;
        glGetProgramiv(program_, GL_LINK_STATUS, &ok);
        if (!ok) return make_error("Édition des liens des shaders OpenGL impossible");
        loc_tex_ = glGetUniformLocation(program_, "Texture");
        loc_proj_ = glGetUniformLocation(program_, "ProjMtx");
        return Status::success();
    }

    // GLFW binds the context again even when it is current already.
    void make_current(GLFWwindow *window) override {
        if (glfwGetCurrentContext() != window) glfwMakeContextCurrent(window);
    }

    // The vertex array remembers the attribute layout and the index buffer, so draw needs only to
    // bind it again. It belongs to the current context, which must be this window's.
    void *attach(GLFWwindow *window) override {
        glfwSwapInterval(0); // frames are paced by the program, not by the display: several windows swap in turn
        auto *w = new WindowObjects;
        w->window = window;
        w->copies = glx_can_copy_part();
        // Without copying, each present swaps the whole picture, so there would be no use for kept
        // parts.
        if (w->copies) w->kept = std::make_unique<KeptParts>(window);
        glGenVertexArrays(1, &w->vao);
        glGenBuffers(1, &w->vbo);
        glGenBuffers(1, &w->ebo);
        glBindVertexArray(w->vao);
        // This must be bound before the attribute pointers are set: each pointer captures the
        // vertex buffer bound at that moment.
        glBindBuffer(GL_ARRAY_BUFFER, w->vbo);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, w->ebo);
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(1);
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(ImDrawVert),
                              reinterpret_cast<void *>(offsetof(ImDrawVert, pos)));
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(ImDrawVert),
                              reinterpret_cast<void *>(offsetof(ImDrawVert, uv)));
        // GL_TRUE maps the colour bytes to 0..1, so 255 reaches the shader as 1.0.
        glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(ImDrawVert),
                              reinterpret_cast<void *>(offsetof(ImDrawVert, col)));
        glBindVertexArray(0);
        return w;
    }

    // The window's context must be current, since its vertex array exists only there. Null is
    // accepted, as attach may have given none.
    void detach(void *state) override {
        auto *w = static_cast<WindowObjects *>(state);
        if (!w) return;
        glDeleteVertexArrays(1, &w->vao);
        glDeleteBuffers(1, &w->vbo);
        glDeleteBuffers(1, &w->ebo);
        delete w;
    }

    void render(void *state, ImDrawData *d, int fb_w, int fb_h) override {
        draw(static_cast<WindowObjects *>(state), d, fb_w, fb_h, PixelBox{0, 0, fb_w, fb_h});
    }

    void render_part(void *state, ImDrawData *d, int fb_w, int fb_h, PixelBox part) override {
        auto *w = static_cast<WindowObjects *>(state);
        // A swap leaves the back buffer's content undefined, so a window shown by swapping has to
        // be drawn whole every time.
        if (!w || !w->copies) part = {0, 0, fb_w, fb_h};
        draw(w, d, fb_w, fb_h, part);
    }

    // Uses the size of the last draw, not the window's present one, since that is what the back
    // buffer holds.
    void present(void *state) override {
        auto *w = static_cast<WindowObjects *>(state);
        if (w) present_part(w, PixelBox{0, 0, w->fb_w, w->fb_h});
    }

    void present_part(void *state, PixelBox part) override {
        auto *w = static_cast<WindowObjects *>(state);
        if (!w) return;
        if (!w->copies) {
            glfwSwapBuffers(w->window);
            return;
        }
        part = part.inside({0, 0, w->fb_w, w->fb_h});
        // The copy counts rows from the bottom: with a height of 600, a part from row 10 to 30
        // starts at 600 - 30 = 570 and is 20 high.
        if (!part.empty()) glx_copy_part(part.x0, w->fb_h - part.y1, part.x1 - part.x0, part.y1 - part.y0);
    }

    bool show_kept_part(void *state, PixelBox part, std::uint64_t key) override {
        auto *w = static_cast<WindowObjects *>(state);
        if (!w || !w->kept) return false;
        // Clipped just as in keep_part, so that the same box asks for the same place and size it
        // was kept with.
        part = part.inside({0, 0, w->fb_w, w->fb_h});
        return !part.empty() && w->kept->show(key, part.x0, part.y0, part.x1 - part.x0, part.y1 - part.y0);
    }

    bool keeps_parts(void *state) const override {
        auto *w = static_cast<WindowObjects *>(state);
        return w && w->kept && w->kept->keeps();
    }

    void keep_part(void *state, PixelBox part, std::uint64_t key) override {
        auto *w = static_cast<WindowObjects *>(state);
        if (!w || !w->kept) return;
        part = part.inside({0, 0, w->fb_w, w->fb_h});
        const int pw = part.x1 - part.x0, ph = part.y1 - part.y0;
        // Asked before the pixels are read, because glReadPixels makes the program wait until
        // drawing is done.
        if (part.empty() || !w->kept->worth_keeping(key, pw, ph)) return;
        std::vector<std::uint8_t> pixels(std::size_t(pw) * std::size_t(ph) * 4);
        // Rows without padding fill the vector exactly: a part of 100 by 20 takes 8000 bytes.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        // Reads the back buffer, where the picture still stands after a copy; the rows come from
        // the bottom up, as keep expects.
        glReadPixels(part.x0, w->fb_h - part.y1, pw, ph, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
        // An error left over from an earlier call also stops the keeping; the part is then simply
        // drawn again next time.
        if (glGetError() == GL_NO_ERROR) w->kept->keep(key, part.x0, part.y0, pw, ph, pixels.data());
    }

    bool keeps_picture(void *state) const override {
        auto *w = static_cast<WindowObjects *>(state);
        return w && w->copies;
    }

    // Draws d into the back buffer, only inside part (whose previous pixels
    // are cleared first); nothing outside it changes.
    void draw(WindowObjects *w, ImDrawData *d, int fb_w, int fb_h, PixelBox part) {
        part = part.inside({0, 0, fb_w, fb_h});
        // The swap below leaves the back buffer undefined, so the first draw at a new size has to
        // cover the whole window. Parts kept at the old size are dropped with it.
        if (w && (w->fb_w != fb_w || w->fb_h != fb_h)) {
            // Mesa's software driver learns a new window size from a swap
            // only: without it this picture would be drawn at the old size,
            // and a copy of the new size would reach past the old buffer.
            if (w->copies) glfwSwapBuffers(w->window);
            w->fb_w = fb_w;
            w->fb_h = fb_h;
            if (w->kept) w->kept->clear();
        }
        // The viewport spans the full window even for a part, so that triangles land on the same
        // pixels as in a whole draw.
        glViewport(0, 0, fb_w, fb_h);
        if (part.empty()) return;
        // glClear ignores the viewport but obeys the scissor, which confines it to the part. It
        // comes before the check for data, so a frame without any leaves the part black.
        glEnable(GL_SCISSOR_TEST);
        glScissor(part.x0, fb_h - part.y1, part.x1 - part.x0, part.y1 - part.y0);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
        if (!w || !d || fb_w <= 0 || fb_h <= 0) return;
        glEnable(GL_BLEND);
        glBlendEquation(GL_FUNC_ADD);
        // Alpha has its own factors so that the picture stays opaque: a source alpha of 0.5 over 1
        // gives 0.5 + 1 * 0.5 = 1.
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glDisable(GL_CULL_FACE);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_STENCIL_TEST);
        glEnable(GL_SCISSOR_TEST);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        const float L = d->DisplayPos.x, R = d->DisplayPos.x + d->DisplaySize.x;
        const float T = d->DisplayPos.y, B = d->DisplayPos.y + d->DisplaySize.y;
        // Maps points to GL's -1..1 with y turned over; each inner row is a matrix column. For a
        // display of 800 by 600 at 0, 0, x = 800 gives 2 - 1 = 1, y = 0 gives 1 and y = 600 gives
        // -2 + 1 = -1.
        const float proj[4][4] = {
            {2.0f / (R - L), 0.0f, 0.0f, 0.0f},
            {0.0f, 2.0f / (T - B), 0.0f, 0.0f},
            {0.0f, 0.0f, -1.0f, 0.0f},
            {(R + L) / (L - R), (T + B) / (B - T), 0.0f, 1.0f},
        };
        glUseProgram(program_);
        glUniform1i(loc_tex_, 0);
        glUniformMatrix4fv(loc_proj_, 1, GL_FALSE, &proj[0][0]);
        glActiveTexture(GL_TEXTURE0);
        glBindVertexArray(w->vao);
        glBindBuffer(GL_ARRAY_BUFFER, w->vbo);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, w->ebo);
        const ImVec2 off = d->DisplayPos, scale = d->FramebufferScale;
        const bool whole = part == PixelBox{0, 0, fb_w, fb_h};
        for (int n = 0; n < d->CmdListsCount; ++n) {
            const ImDrawList *list = d->CmdLists[n];
            // For a part, only the triangles that reach into it go to the
            // driver: the others would be transformed and set up for nothing.
            const ImDrawIdx *indices = list->IdxBuffer.Data;
            GLsizeiptr index_count = list->IdxBuffer.Size;
            if (!whole) {
                keep_triangles(*list, off, scale, part);
                // This passes over the list's callbacks too; picture_change asks for a whole draw
                // when a picture has callbacks of its own.
                if (kept_.empty()) continue;
                indices = kept_.data();
                index_count = GLsizeiptr(kept_.size());
            }
            // All vertices go up even for a part, since the kept indices still use the list's
            // numbering.
            glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(list->VtxBuffer.Size) * sizeof(ImDrawVert), list->VtxBuffer.Data,
                         GL_STREAM_DRAW);
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, index_count * GLsizeiptr(sizeof(ImDrawIdx)), indices, GL_STREAM_DRAW);
            for (int c = 0; c < list->CmdBuffer.Size; ++c) {
                const ImDrawCmd &cmd = list->CmdBuffer[c];
                if (cmd.UserCallback) {
                    // ImDrawCallback_ResetRenderState is a marker value, not a function, and must
                    // not be called.
                    if (cmd.UserCallback != ImDrawCallback_ResetRenderState) cmd.UserCallback(list, &cmd);
                    continue;
                }
                // A whole draw uses ImGui's own offsets into the full index list; a part uses the
                // places in kept_ that keep_triangles noted for this command.
                const std::size_t first = whole ? cmd.IdxOffset : kept_ranges_[std::size_t(c)].first;
                const std::size_t count = whole ? cmd.ElemCount : kept_ranges_[std::size_t(c)].second;
                if (count == 0) continue;
                // The clip rectangle as the full picture's scissor cuts it, within the part.
                const float fx0 = (cmd.ClipRect.x - off.x) * scale.x, fy0 = (cmd.ClipRect.y - off.y) * scale.y;
                const float fx1 = (cmd.ClipRect.z - off.x) * scale.x, fy1 = (cmd.ClipRect.w - off.y) * scale.y;
                // Written as a negation so that a NaN coordinate is skipped as well.
                if (!(fx1 > fx0) || !(fy1 > fy0)) continue;
                // Start and extent are truncated separately: 10.6 to 20.4 gives a start of 10 and
                // a width of 9. Whole and part draws share this rounding, or a redrawn part would
                // not match its surroundings at clip edges.
                const GLint sx = GLint(fx0), sy = GLint(float(fb_h) - fy1);
                const GLint sx1 = sx + GLsizei(fx1 - fx0), sy1 = sy + GLsizei(fy1 - fy0);
                const GLint px0 = std::max(sx, part.x0), px1 = std::min(sx1, part.x1);
                // With a height of 600, a clip from row 10 to 30 is 570..590 here and a part from
                // row 0 to 20 is 580..600, which leaves 580..590.
                const GLint py0 = std::max(sy, fb_h - part.y1), py1 = std::min(sy1, fb_h - part.y0);
                if (px1 <= px0 || py1 <= py0) continue;
                glScissor(px0, py0, px1 - px0, py1 - py0);
                glBindTexture(GL_TEXTURE_2D, GLuint(reinterpret_cast<std::uintptr_t>(cmd.GetTexID())));
                // The base vertex is added to each index, which lets 16-bit indices reach past
                // 65535 vertices. The pointer is a byte offset into the bound index buffer: index
                // 300 at two bytes each is 600.
                glDrawElementsBaseVertex(
                    GL_TRIANGLES, GLsizei(count), sizeof(ImDrawIdx) == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
                    reinterpret_cast<void *>(std::uintptr_t(first * sizeof(ImDrawIdx))), GLint(cmd.VtxOffset));
            }
        }
        // Unbound so that a later index buffer binding does not alter this window's vertex array.
        glBindVertexArray(0);
        glDisable(GL_SCISSOR_TEST);
    }

    // The id is the GL name itself; GL does not generate 0, which leaves it free to mean failure.
    std::uint64_t create_texture(PixelView image) override {
        if (!image.valid()) return 0;
        GLuint t = 0;
        glGenTextures(1, &t);
        glBindTexture(GL_TEXTURE_2D, t);
        // The default minifying filter expects mipmaps, and without them the texture would count
        // as incomplete and not be sampled.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.rgba);
        glBindTexture(GL_TEXTURE_2D, 0);
        return t;
    }

    // The id stays the same even when the size changes, so draw data that refers to it remains
    // valid.
    void update_texture(std::uint64_t id, PixelView image) override {
        if (!id || !image.valid()) return;
        glBindTexture(GL_TEXTURE_2D, GLuint(id));
        GLint w = 0, h = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // Pixels of the same size are written into the existing storage; another size makes GL
        // allocate it anew under the same name.
        if (w == image.width && h == image.height)
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, image.rgba);
        else
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         image.rgba);
        glBindTexture(GL_TEXTURE_2D, 0);
    }

    void update_texture_rows(std::uint64_t id, int first_row, PixelView rows) override {
        if (!id || !rows.valid() || first_row < 0) return;
        glBindTexture(GL_TEXTURE_2D, GLuint(id));
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        // Replaces whole rows from the left edge: first_row 5 with a height of 3 writes rows 5, 6
        // and 7.
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, first_row, rows.width, rows.height, GL_RGBA, GL_UNSIGNED_BYTE, rows.rgba);
        glBindTexture(GL_TEXTURE_2D, 0);
    }

    void destroy_texture(std::uint64_t id) override {
        GLuint t = GLuint(id);
        if (t) glDeleteTextures(1, &t);
    }

    const char *name() const override { return "OpenGL 3.3"; }

private:
    // Returns 0 on failure, having deleted the shader, so the caller has nothing to free for it.
    static GLuint compile(GLenum kind, const char *src) {
        GLuint s = glCreateShader(kind);
        glShaderSource(s, 1, &src, nullptr);
        glCompileShader(s);
        GLint ok = 0;
        glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            glDeleteShader(s);
            return 0;
        }
        return s;
    }

    // The list's triangles that reach into part (framebuffer pixels), per
    // command in kept_ranges_ (first index, count) into kept_.
    void keep_triangles(const ImDrawList &list, ImVec2 off, ImVec2 scale, PixelBox part) {
        kept_.clear();
        // One entry per command, callbacks included, so that draw can look ranges up by the
        // command's own number.
        kept_ranges_.assign(std::size_t(list.CmdBuffer.Size), {0, 0});
        for (int c = 0; c < list.CmdBuffer.Size; ++c) {
            const ImDrawCmd &cmd = list.CmdBuffer[c];
            kept_ranges_[std::size_t(c)].first = kept_.size();
            if (!cmd.UserCallback) {
                const ImDrawIdx *idx = list.IdxBuffer.Data + cmd.IdxOffset;
                (void)each_triangle(list, cmd, [&](unsigned k, const auto &...v) {
                    // With a scale of 2 and a part starting at x = 100, a triangle ending at 49
                    // points reaches 98, below 99, and is dropped; one ending at 49.5 reaches 99
                    // and stays.
                    const float x0 = std::min({v.pos.x...}), x1 = std::max({v.pos.x...});
                    const float y0 = std::min({v.pos.y...}), y1 = std::max({v.pos.y...});
                    // A pixel of slack: the part was rounded outwards.
                    if ((x1 - off.x) * scale.x < float(part.x0) - 1 || (x0 - off.x) * scale.x > float(part.x1) + 1 ||
                        (y1 - off.y) * scale.y < float(part.y0) - 1 || (y0 - off.y) * scale.y > float(part.y1) + 1)
                        return;
                    // Indices are copied without VtxOffset, which draw still passes as the base
                    // vertex; adding it here would count it twice.
                    kept_.insert(kept_.end(), idx + k, idx + k + 3);
                });
            }
            kept_ranges_[std::size_t(c)].second = kept_.size() - kept_ranges_[std::size_t(c)].first;
        }
    }

    GLuint program_ = 0;
    GLint loc_tex_ = -1, loc_proj_ = -1;
    // Scratch space refilled for each list of a partial draw; its contents hold only until the
    // next keep_triangles call.
    std::vector<ImDrawIdx> kept_;
    std::vector<std::pair<std::size_t, std::size_t>> kept_ranges_;
};

} // namespace

// Makes no GL call, so it can run before a context exists; window_hints, a first window and init
// follow.
std::unique_ptr<Renderer> make_gl3_renderer() {
    return std::make_unique<Gl3Renderer>();
}

} // namespace plat::gui::detail
