// Headless frames for tests: the same input hand-over and frame logic as the
// host, with simulated windows and no renderer.
#include "platform/gui/harness.hpp"

#include "platform/gui/text.hpp"

#include "fonts_internal.hpp"
#include "input.hpp"
#include "style_book.hpp"
#include "text_internal.hpp"

#include <algorithm>
#include <atomic>
#include <stdexcept>

namespace plat::gui {

// Runs GUI code in tests without a window system: the input calls store events and state per
// window, and the next frame hands them to that window's own ImGui context. frame() runs the root
// body, and show_viewport calls made inside it build the other windows nested within that run, all
// over one font atlas. The Driver keeps commands, repaint requests and textures for the test to
// read, and applies commands to the simulated windows at once. Time moves by opt_.frame_seconds at
// the end of a frame, so results do not depend on a clock.
struct Harness::Window::Input {
    detail::WindowInput input;
    detail::WindowStyle style;
    bool minimised = false;
    bool focused = false;
    bool close_pending = false;
    Rect inner{0, 0, 0, 0};
    Rect outer{0, 0, 0, 0};
};

Harness::Window::Window() : in_(std::make_unique<Input>()) {}
Harness::Window::~Window() {
    // ctx_ stays null until run_window first builds the window, so a window that was only named
    // has no context to destroy.
    if (ctx_) ImGui::DestroyContext(ctx_);
}

void Harness::Window::move_pointer(ImVec2 p) {
    in_->input.pointer_moved(time_, p);
    // The point counts from the client area's corner and the far edges are outside: with a width
    // of 400, x = 399 is inside and x = 400 is not. Only a change of side is passed on.
    bool inside = p.x >= 0 && p.y >= 0 && p.x < in_->inner.w && p.y < in_->inner.h;
    if (inside != in_->input.inside()) in_->input.pointer_inside(inside);
}
void Harness::Window::leave() {
    in_->input.pointer_inside(false);
}
void Harness::Window::press(int b) {
    in_->input.button(b, true);
}
void Harness::Window::release(int b) {
    in_->input.button(b, false);
}
void Harness::Window::scroll(float dx, float dy) {
    in_->input.scroll(dx, dy);
}
void Harness::Window::key_down(Key k, int mods, bool repeat) {
    in_->input.key(k, true, repeat, mods);
}
void Harness::Window::key_up(Key k, int mods) {
    in_->input.key(k, false, false, mods);
}
void Harness::Window::type(std::string_view utf8) {
    for (char32_t c : decode_utf8(utf8))
        in_->input.character(c);
}
void Harness::Window::set_minimised(bool on) {
    in_->minimised = on;
}
// Losing focus releases whatever is held down. Gaining it leaves the other windows' flags alone,
// unlike the Focus command.
void Harness::Window::set_focused(bool on) {
    in_->focused = on;
    if (!on) in_->input.release_all();
}
void Harness::Window::request_close() {
    in_->close_pending = true;
}
// Keeps the simulated frame around the client area: with inner {100, 100, 400, 300} and outer {95,
// 80, 410, 325}, an inner of {0, 0, 500, 300} gives an outer of {-5, -20, 510, 325}.
void Harness::Window::set_inner(Rect r) {
    float dx = in_->outer.x - in_->inner.x, dy = in_->outer.y - in_->inner.y;
    float dw = in_->outer.w - in_->inner.w, dh = in_->outer.h - in_->inner.h;
    in_->inner = r;
    in_->outer = {r.x + dx, r.y + dy, r.w + dw, r.h + dh};
}
// Moves the outer rectangle alone; its difference from the inner one is the frame that set_inner
// then preserves.
void Harness::Window::set_outer(Rect r) {
    in_->outer = r;
}

class Harness::Driver final : public detail::Driver {
public:
    explicit Driver(Harness &h) : h_(h) {}
    void send(ViewportId target, ViewportCommand c) override {
        // Recorded before the lookup, with the window whose body is running as the sender, so a
        // test also sees commands to windows that do not exist.
        commands.push_back({current, target, c});
        auto it = h_.windows_.find(target);
        if (it == h_.windows_.end()) return;
        Window::Input &w = *it->second->in_;
        switch (c.kind) {
        case ViewportCommand::Kind::Restore: w.minimised = false; break;
        case ViewportCommand::Kind::Focus:
            // Clears every flag first, so that one window at most is focused afterwards.
            for (auto &[id, other] : h_.windows_)
                other->in_->focused = false;
            w.focused = true;
            w.minimised = false;
            break;
        case ViewportCommand::Kind::InnerSize:
            it->second->set_inner({w.inner.x, w.inner.y, c.value.x, c.value.y});
            break;
        case ViewportCommand::Kind::OuterPosition: {
            // Both corners move by the same step: an outer corner at (95, 80) sent to (200, 200)
            // takes an inner corner at (100, 100) to (205, 220).
            float dx = c.value.x - w.outer.x, dy = c.value.y - w.outer.y;
            w.outer.x += dx;
            w.outer.y += dy;
            w.inner.x += dx;
            w.inner.y += dy;
            break;
        }
        case ViewportCommand::Kind::Title: it->second->title_ = c.text; break;
        case ViewportCommand::Kind::Close: w.close_pending = true; break;
        }
    }
    void request_repaint(ViewportId target, std::chrono::nanoseconds delay) override {
        repaints.push_back({target, delay});
    }
    void hold_next_frame(std::chrono::nanoseconds gap) override {
        // The longest gap asked for in a frame wins; frame() clears it before the next one.
        if (!hold || gap > *hold) hold = gap;
    }
    RepaintHandle repaint_handle() override {
        // The handle shares ownership of the counter, so it can outlive the driver, and the count
        // is atomic for calls from other threads.
        auto counter = handle_count;
        return RepaintHandle([counter] { counter->fetch_add(1); });
    }
    RepaintHandle checked_repaint_handle() override { return repaint_handle(); }
    bool show_viewport(ViewportId id, const ViewportOptions &o, const FrameBody &body) override {
        if (id == root_viewport) return false;
        Window &w = h_.window(id);
        if (w.asked_) return false; // once per frame
        // Set before the body runs, so a body that asks for its own window again gets false, and
        // frame() knows not to hide it.
        w.asked_ = true;
        // Applies to a first opening and to reopening after a hide: position and size from the
        // options count here, while later frames keep what the test or commands have set.
        if (!w.shown_) {
            Rect r = w.in_->inner;
            if (o.position) {
                w.in_->inner.x = o.position->x;
                w.in_->inner.y = o.position->y;
                w.in_->outer.x = o.position->x;
                w.in_->outer.y = o.position->y;
            }
            // Size comes from the options, else 400 by 300 for a window that never had one, else
            // from its last showing.
            if (o.inner_size)
                r = {w.in_->inner.x, w.in_->inner.y, o.inner_size->x, o.inner_size->y};
            else if (r.w <= 0)
                r = {w.in_->inner.x, w.in_->inner.y, 400, 300};
            else
                r = {w.in_->inner.x, w.in_->inner.y, r.w, r.h};
            w.set_inner(r);
        }
        // The minimum holds in every frame, not just on opening: 200 by 100 with a minimum of 300
        // by 50 becomes 300 by 100.
        if (o.min_inner_size)
            w.set_inner({w.in_->inner.x, w.in_->inner.y, std::max(w.in_->inner.w, o.min_inner_size->x),
                         std::max(w.in_->inner.h, o.min_inner_size->y)});
        w.options_ = o;
        w.title_ = o.title;
        w.shown_ = true;
        h_.run_window(w, id, body);
        return true;
    }
    bool has_input(ViewportId id) const override {
        auto it = h_.windows_.find(id);
        return it != h_.windows_.end() && it->second->shown_ && it->second->in_->input.had_input();
    }
    TextureHandle create_texture(std::string_view, const Image &image) override {
        if (!image.valid()) return {};
        TextureHandle t{next_texture++, image.width, image.height};
        textures[t.id] = image;
        return t;
    }
    void replace_texture(TextureHandle &t, const Image &image) override {
        auto it = textures.find(t.id);
        if (it == textures.end() || !image.valid()) return;
        it->second = image;
        t.width = image.width;
        t.height = image.height;
    }
    void update_texture_rows(const TextureHandle &t, int first_row, PixelRows rows) override {
        auto it = textures.find(t.id);
        if (it == textures.end() || !rows.fit(it->second.width, it->second.height, first_row)) return;
        // Four bytes a pixel: for rows 8 pixels wide the stride is 32, so first_row = 2 starts
        // writing at byte 64.
        const std::size_t stride = std::size_t(rows.width) * 4;
        std::copy(rows.rgba, rows.rgba + stride * std::size_t(rows.height),
                  it->second.rgba.begin() + std::ptrdiff_t(stride * std::size_t(first_row)));
    }
    void destroy_texture(TextureHandle &t) override {
        textures.erase(t.id);
        t = {};
    }
    void set_style(std::optional<ViewportId> target, const ImGuiStyle &style) override {
        if (target) {
            Window &w = h_.window(*target);
            // Kept even when the window has no context yet; run_window copies it in when it
            // creates one.
            w.in_->style.own = style;
            if (w.ctx_) w.ctx_->Style = style;
            return;
        }
        book.shared = style;
        ++book.generation;
        // A shared style discards each window's own. Only the context being built takes it now;
        // the others are left to style.refresh at their next build.
        for (auto &[id, w] : h_.windows_) {
            w->in_->style.own.reset();
            if (w->ctx_ && w->ctx_ == ImGui::GetCurrentContext()) {
                w->ctx_->Style = style;
                w->in_->style.seen = book.generation;
            }
        }
    }

    Harness &h_;
    ViewportId current = root_viewport;
    std::vector<SentCommand> commands;
    std::vector<RepaintRequest> repaints;
    std::optional<std::chrono::nanoseconds> hold;
    std::shared_ptr<std::atomic<int>> handle_count = std::make_shared<std::atomic<int>>(0);
    std::map<std::uint64_t, Image> textures;
    // Ids count up and are not reused, so a copy of a destroyed handle finds no texture.
    std::uint64_t next_texture = 1;
    detail::StyleBook book;
    ImFontAtlas *atlas = nullptr;
};

Harness::Harness(HarnessOptions options) : opt_(std::move(options)), driver_(std::make_unique<Driver>(*this)) {
    auto atlas = detail::shared_atlas(opt_.fonts);
    if (!atlas) throw std::runtime_error(atlas.error().text); // a test set-up fault, not a run-time path
    driver_->atlas = atlas.value();
    Window &root = window(root_viewport);
    root.set_inner({0, 0, opt_.root_size.x, opt_.root_size.y});
    root.in_->focused = true;
    root.shown_ = true;
}

Harness::~Harness() = default;

Harness::Window &Harness::window(ViewportId id) {
    auto &slot = windows_[id];
    // Held by pointer, so a Window reference stays valid while nested bodies add more windows.
    if (!slot) slot = std::make_unique<Window>();
    return *slot;
}

bool Harness::shown(ViewportId id) const {
    auto it = windows_.find(id);
    return it != windows_.end() && it->second->shown_;
}

// Calls nest, a child's body running inside its parent's, so the previous context and window id
// are saved and put back on both the normal and the throwing path.
void Harness::run_window(Window &w, ViewportId id, const FrameBody &body) {
    ImGuiContext *prev = ImGui::GetCurrentContext();
    ViewportId prev_id = driver_->current;
    if (!w.ctx_) {
        w.ctx_ = ImGui::CreateContext(driver_->atlas);
        // GetIO works on the current context, so the new one must be current before it is set up.
        ImGui::SetCurrentContext(w.ctx_);
        detail::setup_io(ImGui::GetIO());
        ImGui::GetIO().FontDefault = detail::default_font(driver_->atlas);
        if (w.in_->style.own) w.ctx_->Style = *w.in_->style.own;
    }
    ImGui::SetCurrentContext(w.ctx_);
    driver_->current = id;
    built_.push_back(id);
    w.in_->style.refresh(w.ctx_, driver_->book);
    ImGuiIO &io = ImGui::GetIO();
    io.DisplaySize = w.in_->inner.size();
    io.DeltaTime = float(opt_.frame_seconds);
    WindowFacts facts;
    facts.minimised = w.in_->minimised;
    facts.focused = w.in_->focused;
    facts.close_requested = w.in_->close_pending;
    // Cleared once copied into the facts, so a close request is reported to one build only.
    w.in_->close_pending = false;
    facts.inner = w.in_->inner;
    facts.outer = w.in_->outer;
    // A window created since the last frame has not yet been given the time by frame().
    w.time_ = time_;
    // Must come before NewFrame, which consumes the input and timing placed in io.
    w.in_->input.begin_frame(io, time_, opt_.frame_seconds, facts);
    ImGui::NewFrame();
    // NewFrame works out WantTextInput, so this fact cannot be filled in with the others above.
    facts.widget_has_keyboard = io.WantTextInput;
    Frame frame(*driver_, id, facts);
    try {
        body(frame);
    } catch (...) {
        // Ends the ImGui frame while its context is still current, before the parent's is
        // restored.
        detail::end_frame_after_throw();
        ImGui::SetCurrentContext(prev);
        driver_->current = prev_id;
        throw;
    }
    ImGui::Render();
    w.last_facts_ = std::move(facts);
    ImGui::SetCurrentContext(prev);
    driver_->current = prev_id;
}

void Harness::frame(const FrameBody &root_body) {
    detail::begin_label_frame();
    // Commands and repaint requests are not cleared here: they pile up over frames until taken.
    driver_->hold.reset();
    built_.clear();
    for (auto &[id, w] : windows_)
        w->asked_ = false;
    Window &root = window(root_viewport);
    root.asked_ = true;
    run_window(root, root_viewport, root_body);
    // A window that was not asked for in this frame is hidden, but keeps its context and
    // rectangles for reopening.
    for (auto &[id, w] : windows_)
        if (id != root_viewport && !w->asked_) {
            w->shown_ = false;
            w->in_->close_pending = false; // hiding it answers a close request
        }
    time_ += opt_.frame_seconds;
    // Events sent between frames are stamped with the window's time, which must already be that of
    // the coming frame.
    for (auto &[id, w] : windows_)
        w->time_ = time_;
}

// Move, press and release each get a frame of their own, so widgets see the hover before the press
// and the press before the release. The root body therefore runs three times.
void Harness::click(ImVec2 at, const FrameBody &root_body, ViewportId id) {
    window(id).move_pointer(at);
    frame(root_body);
    window(id).press(0);
    frame(root_body);
    window(id).release(0);
    frame(root_body);
}

std::vector<Harness::SentCommand> Harness::take_commands() {
    return std::exchange(driver_->commands, {});
}
std::vector<Harness::RepaintRequest> Harness::take_repaints() {
    return std::exchange(driver_->repaints, {});
}
std::optional<std::chrono::nanoseconds> Harness::next_frame_hold() const {
    return driver_->hold;
}
int Harness::cross_thread_repaints() const {
    return driver_->handle_count->load();
}

// Points into the driver's own storage: replacing the texture changes the image behind it, and
// destroying the texture leaves the pointer dangling.
const Image *Harness::texture(const TextureHandle &t) const {
    auto it = driver_->textures.find(t.id);
    return it == driver_->textures.end() ? nullptr : &it->second;
}

} // namespace plat::gui
