// The GUI host: one GLFW window and one ImGui context per native window, all
// drawn from the main thread. GLFW's callbacks only record input into the
// window they name; each window's frame hands its input to its own context.
#include "platform/gui/host.hpp"

#include "failure_notices.hpp"
#include "fonts_internal.hpp"
#include "geometry.hpp"
#include "input.hpp"
#include "persist.hpp"
#include "picture_change.hpp"
#include "renderer.hpp"
#include "style_book.hpp"
#include "text_internal.hpp"

#include "x11_hints.hpp"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <future>
#include <map>
#include <mutex>
#include <system_error>
#include <unordered_map>
#include <utility>

namespace plat::gui {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kFreshRedraw = std::chrono::milliseconds(1000);

std::mutex error_mutex;
std::string last_glfw_error;

void on_glfw_error(int code, const char *text) {
    std::lock_guard lock(error_mutex);
    last_glfw_error = std::to_string(code) + " " + (text ? text : "");
}

std::string glfw_error() {
    std::lock_guard lock(error_mutex);
    return last_glfw_error.empty() ? std::string("erreur inconnue") : last_glfw_error;
}

// The wake-up that repaint handles hold; it outlives the host and goes quiet
// once the host has stopped.
struct Wake {
    std::mutex mutex;
    bool alive = true;
    std::atomic<bool> pending{false};
    std::atomic<bool> checked{false}; // requests that the program may find empty
    void request(bool check) {
        (check ? checked : pending).store(true);
        std::lock_guard lock(mutex);
        if (alive) glfwPostEmptyEvent();
    }
};

struct Native {
    ViewportId id = 0;
    GLFWwindow *win = nullptr;
    ImGuiContext *ctx = nullptr;
    void *render_state = nullptr;
    detail::WindowInput input;
    detail::WindowStyle style;
    bool visible = false;
    bool asked = false;
    bool wanted = false;                  // a request asks for it to be built in this frame
    bool wanted_next = false;             // ... in the next frame
    std::optional<Clock::time_point> due; // its own requests' deadline
    bool restyled = false;
    bool drawing = false;
    bool focused = false;
    bool iconified = false;
    bool close_pending = false;
    bool damaged = true;
    int settle = 0; // frames still to draw after input or a resize, without more of either
    // Until then every frame is drawn: without a window manager the first
    // pictures after a map, a move or a resize can be lost before the server
    // shows the window, and no expose event brings them back.
    Clock::time_point redraw_until{};
    // Client size, framebuffer size and client corner as the window system's
    // events last gave them; asked of the server again while redraw_until
    // lasts, when the host itself may have changed them.
    int ww = 0, wh = 0, fw = 0, fh = 0, x = 0, y = 0;
    bool geometry_known = false;
    // The window manager's frame around it, asked again after the window
    // moved or changed size, which is when a new frame comes.
    int frame_l = 0, frame_t = 0, frame_r = 0, frame_b = 0;
    bool frame_stale = true;
    std::string title;
    std::optional<ImVec2> min_size;
    bool resizable = true;
    std::optional<ImVec2> hidden_at; // client-area corner when last hidden
    double last_frame = 0;
    // The picture on screen and the one just built, to draw only what changed.
    detail::PictureKeys drawn, built;
    detail::DrawTally tally;
    int cursor = -2;
};

class Host;
Host *host_of(GLFWwindow *w);

// A texture made through the host: its size, and a version that every change
// of its pixels moves on.
struct TextureInfo {
    int width = 0;
    int height = 0;
    std::uint64_t version = 0;
};

// A changed part of a picture in framebuffer pixels, a pixel wider all
// round: the scale may not be a whole number.
detail::PixelBox framebuffer_box(const detail::PictureBox &b, ImVec2 scale, int fw, int fh) {
    auto at = [](int v, float s, int extra, int limit) {
        const float f = extra < 0 ? std::floor(float(v) * s) : std::ceil(float(v) * s);
        return std::clamp(int(std::clamp(f, -1.0f, float(limit) + 1.0f)) + extra, 0, limit);
    };
    return {at(b.x0, scale.x, -1, fw), at(b.y0, scale.y, -1, fh), at(b.x1, scale.x, 1, fw), at(b.y1, scale.y, 1, fh)};
}

// The points whose triangles can reach a box of framebuffer pixels: a point
// more all round, for the rounding of the scissor.
detail::PictureBox reach_of(const detail::PixelBox &b, ImVec2 scale) {
    auto at = [](int v, float s, bool up) {
        const float f = s > 0 ? float(v) / s : 0.0f;
        return int(std::clamp(up ? std::ceil(f) : std::floor(f), -32768.0f, 32768.0f)) + (up ? 1 : -1);
    };
    return {at(b.x0, scale.x, false), at(b.y0, scale.y, false), at(b.x1, scale.x, true), at(b.y1, scale.y, true)};
}

class Host final : public detail::Driver {
public:
    explicit Host(const HostOptions &o) : opt_(o) {}

    Status run(const AppCreator &creator);

    // Driver
    void send(ViewportId target, ViewportCommand c) override { commands_.emplace_back(target, std::move(c)); }
    // A request names the window to build again; the root's code runs in
    // every frame, and a request for the root builds every window.
    void request_repaint(ViewportId target, std::chrono::nanoseconds delay) override {
        auto it = target == root_viewport ? windows_.end() : windows_.find(target);
        Native *w = it == windows_.end() ? nullptr : it->second.get();
        if (delay.count() <= 0) {
            if (!w) {
                if (root_ && root_->drawing) build_all_ = true; // the windows still to come in this frame
                frame_for_all();
            } else if (w->asked || w->drawing) {
                w->wanted_next = true;
                frame_now_ = true;
            } else {
                w->wanted = true;
            }
            return;
        }
        auto at = Clock::now() + delay;
        std::optional<Clock::time_point> &d = w ? w->due : deadline_;
        if (!d || at < *d) d = at;
    }
    void hold_next_frame(std::chrono::nanoseconds gap) override {
        const auto at = frame_started_ + gap;
        if (!hold_until_ || at > *hold_until_) hold_until_ = at;
    }
    RepaintHandle repaint_handle() override {
        std::shared_ptr<Wake> w = wake_;
        return RepaintHandle([w] { w->request(false); });
    }
    RepaintHandle checked_repaint_handle() override {
        std::shared_ptr<Wake> w = wake_;
        return RepaintHandle([w] { w->request(true); });
    }
    bool show_viewport(ViewportId id, const ViewportOptions &o, const FrameBody &body) override;
    bool has_input(ViewportId id) const override {
        auto it = windows_.find(id);
        return it != windows_.end() && it->second->visible && it->second->input.had_input();
    }
    TextureHandle create_texture(std::string_view, const Image &image) override {
        if (!image.valid()) return {};
        texture_context();
        std::uint64_t id = renderer_->create_texture(pixels_of(image));
        if (!id) return {};
        textures_[id] = {image.width, image.height, ++texture_versions_};
        return {id, image.width, image.height};
    }
    void replace_texture(TextureHandle &t, const Image &image) override {
        if (!t || !image.valid()) return;
        auto it = textures_.find(t.id);
        if (it == textures_.end()) return;
        texture_context();
        renderer_->update_texture(t.id, pixels_of(image));
        it->second = {image.width, image.height, ++texture_versions_};
        t.width = image.width;
        t.height = image.height;
    }
    void update_texture_rows(const TextureHandle &t, int first_row, PixelRows rows) override {
        auto it = textures_.find(t.id);
        if (it == textures_.end() || !rows.fit(it->second.width, it->second.height, first_row)) return;
        texture_context();
        renderer_->update_texture_rows(t.id, first_row, rows);
        it->second.version = ++texture_versions_;
    }
    void destroy_texture(TextureHandle &t) override {
        if (t) {
            texture_context();
            renderer_->destroy_texture(t.id);
            textures_.erase(t.id);
        }
        t = {};
    }
    void set_style(std::optional<ViewportId> target, const ImGuiStyle &style) override {
        if (target) {
            auto it = windows_.find(*target);
            if (it == windows_.end()) return;
            it->second->style.own = style;
            it->second->restyled = true;
            if (it->second->ctx) it->second->ctx->Style = style;
            return;
        }
        book_.shared = style;
        ++book_.generation;
        for (auto &[id, w] : windows_) {
            w->style.own.reset();
            if (w->drawing && w->ctx) { // the windows drawing now take it at once
                w->ctx->Style = style;
                w->style.seen = book_.generation;
            }
        }
    }

    // GLFW callbacks land here.
    Native *native(GLFWwindow *w) { return static_cast<Native *>(glfwGetWindowUserPointer(w)); }
    void event() { events_ = true; }
    void frame_for_all() { frame_now_ = all_next_ = true; }
    void input_event() { events_ = urgent_ = true; }
    detail::DrawTally tally_of(ViewportId id) const {
        auto it = windows_.find(id);
        return it == windows_.end() ? detail::DrawTally{} : it->second->tally;
    }
    double now_seconds() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

private:
    static detail::PixelView pixels_of(const Image &i) { return {i.width, i.height, i.rgba.data()}; }
    // A window's code changes its textures in that window's own context,
    // which draws them next: a driver may hold a change made through another
    // context until that one flushes.
    void texture_context() {
        if (building_) renderer_->make_current(building_->win);
    }
    Status join_atlas();
    Result<Native *> create_window(ViewportId id, const char *title, ImVec2 size, bool resizable, bool floating);
    void install_callbacks(GLFWwindow *w);
    void draw_window(Native &w, const FrameBody &body);
    void run_frame(App &app, bool woken);
    bool needs_build(const Native &w) const;
    std::optional<Clock::time_point> next_deadline() const;
    void apply_commands();
    void set_outer_position(Native &w, ImVec2 p);
    void destroy_all();

    HostOptions opt_;
    std::unique_ptr<detail::Renderer> renderer_;
    std::future<Result<ImFontAtlas *>> atlas_job_;
    ImFontAtlas *atlas_ = nullptr;
    TextureHandle font_texture_;
    std::map<ViewportId, std::unique_ptr<Native>> windows_;
    detail::FailureNotices creation_failures_; // asked again each frame, said once
    std::unordered_map<std::uint64_t, TextureInfo> textures_;
    std::uint64_t texture_versions_ = 0; // a gone texture's version is 0: no two versions are alike
    Native *root_ = nullptr;
    Native *building_ = nullptr; // the window whose code runs
    std::vector<std::pair<ViewportId, ViewportCommand>> commands_;
    std::vector<std::pair<detail::PixelBox, std::uint64_t>> to_draw_; // a frame's pieces not kept, and their keys
    std::optional<Clock::time_point> deadline_;
    Clock::time_point frame_started_{};
    std::optional<Clock::time_point> hold_until_; // the previous frame's pacing
    bool frame_now_ = true;
    bool all_next_ = true;       // the next frame builds every shown window
    bool build_all_ = true;      // this frame does; else only the windows asked for
    bool root_pictured_ = false; // the root window has shown a picture: other windows may open
    int root_blank_frames_ = 0;
    bool renderer_failed_ = false; // the renderer, not the window system, failed the root window
    bool events_ = false;
    bool urgent_ = false; // a key, button or wheel event since the last frame began
    bool quit_ = false;
    bool root_closing_ = false;
    std::shared_ptr<Wake> wake_ = std::make_shared<Wake>();
    detail::StyleBook book_;
    GLFWcursor *cursors_[ImGuiMouseCursor_COUNT] = {};
    Clock::time_point start_ = Clock::now();
    std::unique_ptr<detail::StateFile> state_;
    std::string failure_;
};

Host *g_host = nullptr; // GLFW callbacks carry no user data of their own besides the window's
Host *host_of(GLFWwindow *) {
    return g_host;
}

Key key_of(int glfw_key) {
    return glfw_key >= 0 && glfw_key < key_count ? Key(glfw_key) : Key::Unknown;
}

int mods_of(int m) {
    int r = 0;
    if (m & GLFW_MOD_SHIFT) r |= mod_shift;
    if (m & GLFW_MOD_CONTROL) r |= mod_ctrl;
    if (m & GLFW_MOD_ALT) r |= mod_alt;
    if (m & GLFW_MOD_SUPER) r |= mod_super;
    return r;
}

void Host::install_callbacks(GLFWwindow *win) {
    glfwSetCursorPosCallback(win, [](GLFWwindow *w, double x, double y) {
        Host *h = host_of(w);
        h->native(w)->input.pointer_moved(h->now_seconds(), ImVec2(float(x), float(y)));
        h->event();
    });
    glfwSetCursorEnterCallback(win, [](GLFWwindow *w, int entered) {
        host_of(w)->native(w)->input.pointer_inside(entered != 0);
        host_of(w)->event();
    });
    glfwSetMouseButtonCallback(win, [](GLFWwindow *w, int button, int action, int) {
        if (button >= 0 && button < 5) host_of(w)->native(w)->input.button(button, action == GLFW_PRESS);
        host_of(w)->input_event();
    });
    glfwSetScrollCallback(win, [](GLFWwindow *w, double dx, double dy) {
        host_of(w)->native(w)->input.scroll(float(dx), float(dy));
        host_of(w)->input_event();
    });
    glfwSetKeyCallback(win, [](GLFWwindow *w, int key, int, int action, int mods) {
        Key k = key_of(key);
        if (k != Key::Unknown)
            host_of(w)->native(w)->input.key(k, action != GLFW_RELEASE, action == GLFW_REPEAT, mods_of(mods));
        host_of(w)->input_event();
    });
    glfwSetCharCallback(win, [](GLFWwindow *w, unsigned int c) {
        host_of(w)->native(w)->input.character(char32_t(c));
        host_of(w)->input_event();
    });
    glfwSetWindowFocusCallback(win, [](GLFWwindow *w, int focused) {
        host_of(w)->native(w)->focused = focused != 0;
        host_of(w)->event();
    });
    glfwSetWindowIconifyCallback(win, [](GLFWwindow *w, int iconified) {
        Native *n = host_of(w)->native(w);
        n->iconified = iconified != 0;
        n->damaged = true;
        host_of(w)->event();
    });
    glfwSetWindowRefreshCallback(win, [](GLFWwindow *w) {
        host_of(w)->native(w)->damaged = true;
        host_of(w)->event();
    });
    glfwSetWindowSizeCallback(win, [](GLFWwindow *w, int width, int height) {
        Native *n = host_of(w)->native(w);
        n->ww = width;
        n->wh = height;
        n->frame_stale = true;
        n->settle = 2; // ImGui lays a new size out over two frames, as it does input
    });
    glfwSetFramebufferSizeCallback(win, [](GLFWwindow *w, int width, int height) {
        Native *n = host_of(w)->native(w);
        n->fw = width;
        n->fh = height;
        n->damaged = true;
        n->settle = 2;
        host_of(w)->event();
    });
    glfwSetWindowPosCallback(win, [](GLFWwindow *w, int x, int y) {
        Native *n = host_of(w)->native(w);
        n->x = x;
        n->y = y;
        n->frame_stale = true;
        host_of(w)->event();
    });
    glfwSetWindowCloseCallback(win, [](GLFWwindow *w) {
        glfwSetWindowShouldClose(w, GLFW_FALSE); // the frame code decides
        host_of(w)->native(w)->close_pending = true;
        host_of(w)->event();
    });
}

// The atlas job's outcome; once it has been taken, the atlas it gave.
Status Host::join_atlas() {
    if (atlas_) return Status::success();
    if (!atlas_job_.valid()) return make_error("Construction de l'atlas des polices impossible");
    Result<ImFontAtlas *> built = atlas_job_.get();
    if (!built) return built.error();
    atlas_ = built.value();
    return Status::success();
}

Result<Native *> Host::create_window(ViewportId id, const char *title, ImVec2 size, bool resizable, bool floating) {
    glfwDefaultWindowHints();
    renderer_->window_hints();
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_RESIZABLE, resizable ? GLFW_TRUE : GLFW_FALSE);
    glfwWindowHint(GLFW_FLOATING, floating ? GLFW_TRUE : GLFW_FALSE);
    glfwWindowHint(GLFW_FOCUS_ON_SHOW, GLFW_FALSE);
    const std::string &cls = opt_.root.app_name.empty() ? opt_.root.title : opt_.root.app_name;
    glfwWindowHintString(GLFW_X11_CLASS_NAME, cls.c_str());
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, cls.c_str());
    const int w = detail::window_extent(size.x), h = detail::window_extent(size.y);
    // Windows with a GL context share the root's objects; others have none to share.
    GLFWwindow *share = root_ && glfwGetWindowAttrib(root_->win, GLFW_CLIENT_API) != GLFW_NO_API ? root_->win : nullptr;
    GLFWwindow *win = glfwCreateWindow(w, h, title, nullptr, share);
    if (!win) return make_error("Création de la fenêtre impossible : " + glfw_error());
    auto n = std::make_unique<Native>();
    n->id = id;
    n->win = win;
    n->title = title;
    n->resizable = resizable;
    glfwSetWindowUserPointer(win, n.get());
    install_callbacks(win);
    renderer_->make_current(win);
    if (!root_) {
        Status st = renderer_->init();
        renderer_failed_ = !st;
        if (st) st = join_atlas();
        if (!st) {
            glfwDestroyWindow(win);
            return st.error();
        }
    }
    n->render_state = renderer_->attach(win);
    if (!n->render_state) {
        renderer_failed_ = !root_;
        glfwDestroyWindow(win);
        return make_error("Affichage de la fenêtre impossible : " + renderer_->failure());
    }
    n->ctx = ImGui::CreateContext(atlas_);
    ImGuiContext *prev = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(n->ctx);
    ImGuiIO &io = ImGui::GetIO();
    detail::setup_io(io);
    io.BackendRendererName = renderer_->name();
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    io.FontDefault = detail::default_font(atlas_);
    io.ClipboardUserData = win;
    io.SetClipboardTextFn = [](void *ud, const char *t) { glfwSetClipboardString(static_cast<GLFWwindow *>(ud), t); };
    io.GetClipboardTextFn = [](void *ud) -> const char * {
        const char *s = glfwGetClipboardString(static_cast<GLFWwindow *>(ud));
        return s ? s : "";
    };
    if (id == root_viewport && state_) state_->attach(io);
    ImGui::SetCurrentContext(prev);
    Native *raw = n.get();
    windows_[id] = std::move(n);
    return raw;
}

void Host::set_outer_position(Native &w, ImVec2 p) {
    int l = 0, t = 0, r = 0, b = 0;
    glfwGetWindowFrameSize(w.win, &l, &t, &r, &b);
    glfwSetWindowPos(w.win, detail::window_offset(p.x + float(l)), detail::window_offset(p.y + float(t)));
}

bool Host::show_viewport(ViewportId id, const ViewportOptions &o, const FrameBody &body) {
    if (id == root_viewport) return false;
    auto it = windows_.find(id);
    Native *w = nullptr;
    if (it == windows_.end()) {
        // A new window waits for the root window's first picture: its GL
        // context and its first draw would hold that picture back.
        if (!root_pictured_) {
            frame_for_all();
            return false;
        }
        ImVec2 size = o.inner_size.value_or(ImVec2(400, 300));
        auto made = create_window(id, o.title.c_str(), size, o.resizable, false);
        if (!made) {
            if (creation_failures_.news(id, made.error().text)) std::fprintf(stderr, "%s\n", made.error().text.c_str());
            return false;
        }
        creation_failures_.cleared(id);
        w = made.value();
    } else {
        w = it->second.get();
    }
    if (w->asked || w->drawing) return false; // once per frame
    w->asked = true;
    if (o.title != w->title) {
        glfwSetWindowTitle(w->win, o.title.c_str());
        w->title = o.title;
    }
    if (o.resizable != w->resizable) {
        glfwSetWindowAttrib(w->win, GLFW_RESIZABLE, o.resizable ? GLFW_TRUE : GLFW_FALSE);
        w->resizable = o.resizable;
    }
    auto same = [](const std::optional<ImVec2> &a, const std::optional<ImVec2> &b) {
        return a.has_value() == b.has_value() && (!a || (a->x == b->x && a->y == b->y));
    };
    if (!same(o.min_inner_size, w->min_size)) {
        w->min_size = o.min_inner_size;
        glfwSetWindowSizeLimits(w->win, o.min_inner_size ? detail::window_extent(o.min_inner_size->x) : GLFW_DONT_CARE,
                                o.min_inner_size ? detail::window_extent(o.min_inner_size->y) : GLFW_DONT_CARE,
                                GLFW_DONT_CARE, GLFW_DONT_CARE);
    }
    if (!w->visible) { // the window opens on this frame
        if (o.inner_size) {
            ImVec2 s = *o.inner_size;
            if (o.min_inner_size) s = {std::max(s.x, o.min_inner_size->x), std::max(s.y, o.min_inner_size->y)};
            glfwSetWindowSize(w->win, detail::window_extent(s.x), detail::window_extent(s.y));
        }
        if (o.position)
            set_outer_position(*w, *o.position);
        else if (w->hidden_at)
            glfwSetWindowPos(w->win, detail::window_offset(w->hidden_at->x), detail::window_offset(w->hidden_at->y));
        glfwShowWindow(w->win);
        w->visible = true;
        w->damaged = true;
        w->redraw_until = Clock::now() + kFreshRedraw;
        w->iconified = glfwGetWindowAttrib(w->win, GLFW_ICONIFIED) != 0;
        w->wanted = true;
        frame_for_all(); // ImGui lays a new window out over two frames
    }
    // Nothing asks for it: it keeps its last picture, and its code does not run.
    if (!build_all_ && !w->wanted && !needs_build(*w)) return true;
    w->wanted = false;
    draw_window(*w, body);
    return true;
}

void Host::draw_window(Native &w, const FrameBody &body) {
    ImGuiContext *prev_ctx = ImGui::GetCurrentContext();
    // The window's own context is made current only where its code changes
    // a texture and to draw it, and stays current after: switching contexts
    // costs the driver a flush and a new binding, in every frame that draws
    // one window.
    if (!glfwGetCurrentContext()) renderer_->make_current(w.win);
    Native *const outer = std::exchange(building_, &w);
    ImGui::SetCurrentContext(w.ctx);
    w.drawing = true;
    ++w.tally.builds;
    w.style.refresh(w.ctx, book_);
    w.restyled = false;

    ImGuiIO &io = ImGui::GetIO();
    // Each of these asks is a round trip to the server, and the frame's input
    // waits behind them: once known, the geometry follows the events.
    if (!w.geometry_known || Clock::now() < w.redraw_until) {
        glfwGetWindowSize(w.win, &w.ww, &w.wh);
        glfwGetFramebufferSize(w.win, &w.fw, &w.fh);
        glfwGetWindowPos(w.win, &w.x, &w.y);
        w.geometry_known = true;
        w.frame_stale = true;
    }
    if (w.visible && w.frame_stale) {
        glfwGetWindowFrameSize(w.win, &w.frame_l, &w.frame_t, &w.frame_r, &w.frame_b);
        w.frame_stale = false;
    }
    const int ww = w.ww, wh = w.wh, fw = w.fw, fh = w.fh, x = w.x, y = w.y;
    io.DisplaySize = ImVec2(float(ww), float(wh));
    if (ww > 0 && wh > 0) io.DisplayFramebufferScale = ImVec2(float(fw) / float(ww), float(fh) / float(wh));
    double now = now_seconds();
    double dt = std::max(1e-4, now - w.last_frame);
    w.last_frame = now;
    io.DeltaTime = float(dt);

    WindowFacts facts;
    facts.minimised = w.iconified;
    facts.focused = w.focused;
    facts.close_requested = w.close_pending;
    w.close_pending = false;
    if (w.visible) {
        facts.inner = Rect{float(x), float(y), float(ww), float(wh)};
        const int l = w.frame_l, t = w.frame_t, r = w.frame_r, b = w.frame_b;
        facts.outer = Rect{float(x - l), float(y - t), float(ww + l + r), float(wh + t + b)};
    }
    // ImGui shows what input did over the next frames (a click lands one frame
    // after a latched press, a pop-up it opens appears one frame later):
    // draw them even when no more input comes.
    if (w.input.had_input()) w.settle = 2;
    w.input.begin_frame(io, now, dt, facts);
    ImGui::NewFrame();
    facts.widget_has_keyboard = io.WantTextInput;
    Frame frame(*this, w.id, facts);
    try {
        body(frame);
    } catch (...) {
        detail::end_frame_after_throw();
        w.drawing = false;
        building_ = outer;
        ImGui::SetCurrentContext(prev_ctx);
        throw;
    }
    building_ = outer;
    ImGui::Render();
    if (state_ && w.id == root_viewport && state_->after_frame(w.ctx)) frame_for_all();

    // cursor shape
    int cursor = io.MouseDrawCursor ? ImGuiMouseCursor_None : ImGui::GetMouseCursor();
    if (cursor != w.cursor) {
        w.cursor = cursor;
        if (cursor == ImGuiMouseCursor_None) {
            glfwSetInputMode(w.win, GLFW_CURSOR, GLFW_CURSOR_HIDDEN);
        } else {
            glfwSetInputMode(w.win, GLFW_CURSOR, GLFW_CURSOR_NORMAL);
            glfwSetCursor(w.win, cursors_[cursor] ? cursors_[cursor] : cursors_[ImGuiMouseCursor_Arrow]);
        }
    }
    if (w.input.smoothing()) request_repaint(w.id, std::chrono::milliseconds(16));
    if (w.settle > 0) {
        --w.settle;
        frame_for_all();
    }

    // draw, unless minimised or the picture is the one already on screen
    bool pictured = false;
    if (w.visible && !w.iconified && fw > 0 && fh > 0) {
        ImDrawData *d = ImGui::GetDrawData();
        // A replaced texture changes the picture of every window that draws it.
        detail::describe_picture(
            *d,
            [this](ImTextureID t) {
                auto v = textures_.find(std::uint64_t(reinterpret_cast<std::uintptr_t>(t)));
                return v == textures_.end() ? std::uint64_t(0) : v->second.version;
            },
            w.built);
        // Frames that come anyway are drawn whole for a while; none is asked for.
        if (Clock::now() < w.redraw_until) w.damaged = true;
        using Change = detail::PictureChange::Kind;
        detail::PictureChange change;
        // A new framebuffer size comes damaged, or changes the picture's size or scale.
        if (w.damaged)
            change.kind = Change::Whole;
        else
            change = detail::picture_change(w.drawn, w.built);
        if (change.kind != Change::None) {
            renderer_->make_current(w.win);
            pictured = d->TotalVtxCount > 0;
            if (change.kind == Change::Part && renderer_->keeps_picture(w.render_state)) {
                // Each piece shown before comes from the pixels kept then;
                // the others are drawn together, in one part that holds
                // them all, and shown at once.
                to_draw_.clear();
                const bool keeps = renderer_->keeps_parts(w.render_state);
                detail::PixelBox drawn;
                for (const detail::PictureBox &piece : change.pieces) {
                    const detail::PixelBox box = framebuffer_box(piece, d->FramebufferScale, fw, fh);
                    const std::uint64_t key = keeps ? detail::part_key(w.built, reach_of(box, d->FramebufferScale)) : 0;
                    if (keeps && renderer_->show_kept_part(w.render_state, box, key)) continue;
                    to_draw_.emplace_back(box, key);
                    drawn = drawn.joined(box);
                }
                if (!drawn.empty()) {
                    renderer_->render_part(w.render_state, d, fw, fh, drawn);
                    renderer_->present_part(w.render_state, drawn);
                }
                if (keeps)
                    for (const auto &[box, key] : to_draw_)
                        renderer_->keep_part(w.render_state, box, key);
                ++w.tally.parts;
                if (to_draw_.empty()) ++w.tally.kept_parts;
            } else {
                renderer_->render(w.render_state, d, fw, fh);
                renderer_->present(w.render_state);
                ++w.tally.whole;
            }
            std::swap(w.drawn, w.built);
            w.damaged = false;
        }
    }
    // ImGui may show nothing of a new window in its first frame: the root's
    // picture is there at its second frame at the latest.
    if (&w == root_ && !root_pictured_) root_pictured_ = pictured || ++root_blank_frames_ >= 2;
    w.drawing = false;
    ImGui::SetCurrentContext(prev_ctx);
}

void Host::apply_commands() {
    auto list = std::move(commands_);
    commands_.clear();
    for (auto &[id, c] : list) {
        auto it = windows_.find(id);
        if (it == windows_.end() || !it->second->visible) continue;
        Native &w = *it->second;
        switch (c.kind) {
        case ViewportCommand::Kind::Restore:
            if (glfwGetWindowAttrib(w.win, GLFW_ICONIFIED)) detail::x11_restore(w.win);
            break;
        case ViewportCommand::Kind::Focus: glfwFocusWindow(w.win); break;
        case ViewportCommand::Kind::InnerSize:
            w.redraw_until = Clock::now() + kFreshRedraw;
            glfwSetWindowSize(w.win, detail::window_extent(c.value.x), detail::window_extent(c.value.y));
            break;
        case ViewportCommand::Kind::OuterPosition:
            w.redraw_until = Clock::now() + kFreshRedraw;
            set_outer_position(w, c.value);
            break;
        case ViewportCommand::Kind::Title:
            if (c.text != w.title) {
                glfwSetWindowTitle(w.win, c.text.c_str());
                w.title = c.text;
            }
            break;
        case ViewportCommand::Kind::Close:
            w.close_pending = true;
            frame_for_all();
            break;
        }
    }
}

bool Host::needs_build(const Native &w) const {
    if (w.damaged || w.settle > 0 || w.close_pending || w.restyled || w.input.had_input()) return true;
    if (Clock::now() < w.redraw_until) return true;
    if (!w.style.own && book_.shared && w.style.seen != book_.generation) return true;
    for (const auto &[tex, version] : w.drawn.textures) { // a texture it shows changed
        auto t = textures_.find(tex);
        if ((t == textures_.end() ? 0 : t->second.version) != version) return true;
    }
    return false;
}

std::optional<Clock::time_point> Host::next_deadline() const {
    std::optional<Clock::time_point> next = deadline_;
    for (const auto &[id, w] : windows_)
        if (w->visible && w->due && (!next || *w->due < *next)) next = w->due;
    return next;
}

void Host::run_frame(App &app, bool woken) {
    // A held frame waits for its time on the window system's events, which
    // the callbacks keep for it; what woke the loop meanwhile is this
    // frame's to serve. A key, a button or the wheel ends the wait: input
    // is answered at once.
    while (hold_until_ && !urgent_ && Clock::now() < *hold_until_) {
        glfwWaitEventsTimeout(std::chrono::duration<double>(*hold_until_ - Clock::now()).count());
        if (wake_->pending.exchange(false)) woken = true;
        wake_->checked.store(false);
    }
    hold_until_.reset();
    urgent_ = false;
    frame_started_ = Clock::now();
    // Input, window events, requests from other threads and the root's own
    // requests build every window; other requests build only the windows
    // they name, besides the root.
    build_all_ = woken || all_next_ || events_ || (deadline_ && frame_started_ >= *deadline_);
    all_next_ = false;
    detail::begin_label_frame();
    deadline_.reset();
    frame_now_ = false;
    events_ = false;
    for (auto &[id, w] : windows_) {
        w->asked = false;
        w->wanted = w->wanted_next || (w->due && frame_started_ >= *w->due);
        w->wanted_next = false;
        if (build_all_ || w->wanted) w->due.reset(); // its code asks again as it runs
    }
    root_->asked = true;
    root_closing_ = root_->close_pending;
    draw_window(*root_, [&app](Frame &f) { app.update(f); });
    for (auto &[id, w] : windows_) {
        if (id == root_viewport || w->asked || !w->visible) continue;
        int x = 0, y = 0;
        glfwGetWindowPos(w->win, &x, &y);
        w->hidden_at = ImVec2(float(x), float(y));
        glfwHideWindow(w->win);
        w->visible = false;
        w->close_pending = false; // hiding it answers a close request
    }
    apply_commands();
    if (root_closing_) quit_ = true;
}

void Host::destroy_all() {
    for (auto &[id, w] : windows_) {
        if (id == root_viewport) continue;
        renderer_->make_current(w->win);
        renderer_->detach(w->render_state);
        ImGui::DestroyContext(w->ctx);
        glfwDestroyWindow(w->win);
    }
    if (root_) {
        renderer_->make_current(root_->win);
        if (font_texture_) renderer_->destroy_texture(font_texture_.id);
        renderer_->detach(root_->render_state);
        ImGui::DestroyContext(root_->ctx);
        glfwDestroyWindow(root_->win);
    }
    windows_.clear();
    root_ = nullptr;
    for (GLFWcursor *&c : cursors_) {
        if (c) glfwDestroyCursor(c);
        c = nullptr;
    }
}

Status Host::run(const AppCreator &creator) {
    bool gpu = opt_.renderer == RendererKind::Gpu;
#ifdef PLATFORM_GUI_VULKAN
    if (gpu) renderer_ = detail::make_vulkan_renderer();
#else
    if (gpu)
        std::fprintf(stderr, "Moteur de rendu GPU indisponible (Vulkan absent de cette version) : OpenGL utilisé.\n");
    gpu = false;
#endif
    if (!renderer_) renderer_ = detail::make_gl3_renderer();
    glfwSetErrorCallback(on_glfw_error);
    if (!glfwInit()) return make_error("Initialisation de GLFW impossible : " + glfw_error());
    // The atlas takes about as long as the root window and its GL context: it
    // is built meanwhile and joined where the root window's ImGui context
    // needs it; nothing on this thread touches ImGui before that. It starts
    // after glfwInit, whose round trips to the display server busy cores slow.
    auto build_atlas = [fonts = opt_.fonts]() -> Result<ImFontAtlas *> {
        try {
            return detail::shared_atlas(fonts);
        } catch (const std::exception &e) {
            return make_error(std::string("Construction de l'atlas des polices impossible : ") + e.what());
        } catch (...) {
            return make_error("Construction de l'atlas des polices impossible");
        }
    };
    try {
        atlas_job_ = std::async(std::launch::async, build_atlas);
    } catch (const std::system_error &) { // no thread to spare: built when joined
        atlas_job_ = std::async(std::launch::deferred, build_atlas);
    }
    g_host = this;
    if (opt_.persist_state) state_ = std::make_unique<detail::StateFile>(opt_.root.app_name);

    const RootOptions &ro = opt_.root;
    ImVec2 size = ro.inner_size;
    std::optional<ImVec2> pos = ro.position;
    if (state_) {
        if (auto g = state_->root_geometry()) {
            pos = g->pos();
            if (ro.resizable) size = g->size();
        }
    }
    if (ro.min_inner_size) size = {std::max(size.x, ro.min_inner_size->x), std::max(size.y, ro.min_inner_size->y)};
    auto made = create_window(root_viewport, ro.title.c_str(), size, ro.resizable, ro.always_on_top);
    if (gpu) {
        // The desk always starts: without a GPU device or surface it draws with OpenGL.
        if (!made && renderer_failed_) {
            std::fprintf(stderr, "Moteur de rendu GPU indisponible (%s) : OpenGL utilisé.\n",
                         renderer_->failure().c_str());
            renderer_ = detail::make_gl3_renderer();
            made = create_window(root_viewport, ro.title.c_str(), size, ro.resizable, ro.always_on_top);
        } else if (made) {
            std::fprintf(stderr, "Moteur de rendu GPU : %s.\n", renderer_->name());
        }
    }
    if (!made) {
        (void)join_atlas();
        glfwTerminate();
        g_host = nullptr;
        return made.error();
    }
    root_ = made.value();
    if (ro.min_inner_size)
        glfwSetWindowSizeLimits(root_->win, detail::window_extent(ro.min_inner_size->x),
                                detail::window_extent(ro.min_inner_size->y), GLFW_DONT_CARE, GLFW_DONT_CARE);
    root_->min_size = ro.min_inner_size;
    if (ro.icon && ro.icon->valid()) {
        GLFWimage img{ro.icon->width, ro.icon->height, const_cast<unsigned char *>(ro.icon->rgba.data())};
        glfwSetWindowIcon(root_->win, 1, &img);
    }
    if (!ro.minimise_button) detail::x11_remove_minimise(root_->win);
    if (pos) {
        glfwSetWindowPos(root_->win, detail::window_offset(pos->x), detail::window_offset(pos->y));
    }

    // the shared font texture, straight from the atlas's pixels, which the
    // texture then holds alone
    renderer_->make_current(root_->win);
    unsigned char *px = nullptr;
    int tw = 0, th = 0;
    atlas_->GetTexDataAsRGBA32(&px, &tw, &th);
    if (std::uint64_t id = renderer_->create_texture({tw, th, px})) {
        font_texture_ = {id, tw, th};
        detail::release_pixels(atlas_);
    }
    atlas_->SetTexID(font_texture_.im());

    cursors_[ImGuiMouseCursor_Arrow] = glfwCreateStandardCursor(GLFW_ARROW_CURSOR);
    cursors_[ImGuiMouseCursor_TextInput] = glfwCreateStandardCursor(GLFW_IBEAM_CURSOR);
    cursors_[ImGuiMouseCursor_ResizeNS] = glfwCreateStandardCursor(GLFW_VRESIZE_CURSOR);
    cursors_[ImGuiMouseCursor_ResizeEW] = glfwCreateStandardCursor(GLFW_HRESIZE_CURSOR);
    cursors_[ImGuiMouseCursor_Hand] = glfwCreateStandardCursor(GLFW_HAND_CURSOR);
    cursors_[ImGuiMouseCursor_ResizeAll] = glfwCreateStandardCursor(GLFW_CROSSHAIR_CURSOR);

    glfwShowWindow(root_->win);
    root_->visible = true;
    root_->redraw_until = Clock::now() + kFreshRedraw;
    if (pos) set_outer_position(*root_, *pos); // again, now that the frame is known

    Status result = Status::success();
    std::unique_ptr<App> app;
    try {
        ImGui::SetCurrentContext(root_->ctx);
        Setup setup(*this);
        app = creator(setup);
        if (!app) result = make_error("Création de l'application impossible");
        while (app && !quit_) {
            bool due_now = frame_now_ || events_ || wake_->pending.load() || wake_->checked.load();
            const auto next = next_deadline();
            if (due_now) {
                glfwPollEvents();
            } else if (next) {
                double wait = std::chrono::duration<double>(*next - Clock::now()).count();
                if (wait > 0)
                    glfwWaitEventsTimeout(wait);
                else
                    glfwPollEvents();
            } else {
                glfwWaitEvents();
            }
            bool woken = wake_->pending.exchange(false);
            bool checked = wake_->checked.exchange(false);
            // The events only set flags: the deadlines are still those of `next`.
            // Which windows the frame builds is run_frame's to say.
            bool due = woken || frame_now_ || events_ || (next && Clock::now() >= *next);
            if (!due && checked) due = app->wants_frame();
            if (due) run_frame(*app, woken);
        }
    } catch (const std::exception &e) {
        result = make_error(std::string("Erreur dans la boucle d'affichage : ") + e.what());
    } catch (...) {
        result = make_error("Erreur inconnue dans la boucle d'affichage");
    }
    if (root_) {
        renderer_->make_current(root_->win);
        ImGui::SetCurrentContext(root_->ctx);
    }
    try {
        app.reset(); // its textures go while the share group is still there
    } catch (...) {
    }
    if (state_ && root_) {
        int x = 0, y = 0, w = 0, h = 0;
        glfwGetWindowPos(root_->win, &x, &y);
        glfwGetWindowSize(root_->win, &w, &h);
        int l = 0, t = 0, r = 0, b = 0;
        glfwGetWindowFrameSize(root_->win, &l, &t, &r, &b);
        state_->set_root_geometry(Rect{float(x - l), float(y - t), float(w), float(h)});
        state_->save(root_->ctx);
    }
    {
        std::lock_guard lock(wake_->mutex);
        wake_->alive = false;
    }
    destroy_all();
    renderer_.reset();
    atlas_->SetTexID(nullptr);
    glfwTerminate();
    g_host = nullptr;
    return result;
}

} // namespace

namespace detail {
DrawTally draw_tally(ViewportId window) {
    return g_host ? g_host->tally_of(window) : DrawTally{};
}
} // namespace detail

Status run(const HostOptions &options, const AppCreator &creator) {
    if (g_host) return make_error("L'hôte graphique tourne déjà");
    Host host(options);
    return host.run(creator);
}

} // namespace plat::gui
