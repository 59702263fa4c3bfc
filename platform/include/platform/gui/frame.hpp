#pragma once
// A Frame is one native window in the frame being drawn: its facts, the
// commands and repaint requests it can send, the other windows it can open,
// its textures and its visual style. The GUI host and the headless harness
// both hand Frames to the program's code, so that code runs unchanged in tests.
#include "platform/gui/types.hpp"
#include "platform/repaint.hpp"

#include <chrono>
#include <functional>

namespace plat::gui {

class Frame;

// What a frame asks of another native window. Position and inner size are
// applied on the frame in which the window opens (first asked for, or asked
// for again after a frame without it); afterwards the user moves and sizes it.
// Title, minimum size and resizable follow every frame.
struct ViewportOptions {
    std::string title;                // UTF-8 as written
    std::optional<ImVec2> position;   // outer top-left corner, screen points
    std::optional<ImVec2> inner_size; // points
    std::optional<ImVec2> min_inner_size;
    bool resizable = true;
};

using FrameBody = std::function<void(Frame &)>;

namespace detail {
// What the host and the harness provide behind a Frame.
class Driver {
public:
    virtual ~Driver() = default;
    virtual void send(ViewportId target, ViewportCommand command) = 0;
    virtual void request_repaint(ViewportId target, std::chrono::nanoseconds delay) = 0;
    virtual void hold_next_frame(std::chrono::nanoseconds gap) = 0;
    virtual RepaintHandle repaint_handle() = 0;
    virtual RepaintHandle checked_repaint_handle() = 0;
    virtual bool show_viewport(ViewportId id, const ViewportOptions &options, const FrameBody &body) = 0;
    virtual bool has_input(ViewportId id) const = 0;
    virtual TextureHandle create_texture(std::string_view name, const Image &image) = 0;
    virtual void replace_texture(TextureHandle &texture, const Image &image) = 0;
    virtual void update_texture_rows(const TextureHandle &texture, int first_row, PixelRows rows) = 0;
    virtual void destroy_texture(TextureHandle &texture) = 0;
    virtual void set_style(std::optional<ViewportId> window, const ImGuiStyle &style) = 0;
};
} // namespace detail

class Frame {
public:
    Frame(detail::Driver &driver, ViewportId id, const WindowFacts &facts)
        : driver_(&driver), id_(id), facts_(&facts) {}

    ViewportId id() const { return id_; }
    bool is_root() const { return id_ == root_viewport; }
    const WindowFacts &facts() const { return *facts_; }

    // Viewport commands, to this window or to any window by its identifier
    // (a command to a window that does not exist or is hidden has no effect).
    void send(ViewportCommand command) { driver_->send(id_, std::move(command)); }
    void send(ViewportId target, ViewportCommand command) { driver_->send(target, std::move(command)); }

    // Repaint requests: every request brings a frame at or before its
    // deadline. That frame runs the root's code and builds the window asked
    // for; a request for the root builds every shown window, and so do input,
    // window events and requests through repaint handles. A shown window that
    // nothing asks for keeps its last picture and its code does not run.
    // A request lasts until the frame that builds its window, whatever
    // brought that frame: code that waits for a moment asks again each time
    // it runs.
    void request_repaint() { driver_->request_repaint(id_, {}); }
    void request_repaint_after(std::chrono::nanoseconds delay) { driver_->request_repaint(id_, delay); }
    void request_repaint_of(ViewportId target, std::chrono::nanoseconds delay = {}) {
        driver_->request_repaint(target, delay);
    }
    // Pacing: the next frame starts no sooner than gap after this one started
    // (the longest gap asked for in a frame counts), unless a key, a button
    // or the wheel is used meanwhile: input is answered at once. The host
    // waits on the window system, so nothing sleeps and the input that comes
    // in between is kept for that frame. Asked for again every frame.
    void hold_next_frame(std::chrono::nanoseconds gap) { driver_->hold_next_frame(gap); }
    // The handle other threads keep to ask for a repaint (thread-safe, cheap to copy).
    RepaintHandle repaint_handle() const { return driver_->repaint_handle(); }
    // The same for senders of frequent reports: their requests bring a frame
    // only when App::wants_frame says that something a frame shows changed.
    RepaintHandle checked_repaint_handle() const { return driver_->checked_repaint_handle(); }

    // Shows another native window in this frame and draws body into it, with
    // that window's ImGui context current. Returns false when the window could
    // not be shown (then body did not run). A window not asked for in a frame
    // is hidden; asked for again, it comes back where it was.
    bool viewport(ViewportId id, const ViewportOptions &options, const FrameBody &body) {
        return driver_->show_viewport(id, options, body);
    }
    // Whether a native window has input (pointer, buttons, wheel, keys) that
    // its next build hands over; false for a window not shown.
    bool has_input(ViewportId id) const { return driver_->has_input(id); }
    // Whether this toolkit can open separate native windows (always true here).
    bool multiple_windows() const { return true; }

    // Textures are shared by all windows and live until destroyed. Create and
    // replace them from the GUI thread only; an invalid image gives an empty handle.
    TextureHandle create_texture(std::string_view name, const Image &image) {
        return driver_->create_texture(name, image);
    }
    void replace_texture(TextureHandle &texture, const Image &image) { driver_->replace_texture(texture, image); }
    // Overwrites rows first_row .. first_row + rows.height - 1 of a texture
    // with rows of its own width; rows that would not fit change nothing.
    // The cost follows the rows written, not the texture's height.
    void update_texture_rows(const TextureHandle &texture, int first_row, PixelRows rows) {
        driver_->update_texture_rows(texture, first_row, rows);
    }
    void destroy_texture(TextureHandle &texture) { driver_->destroy_texture(texture); }

    // Replaces the visual style of this window (it takes effect at once and
    // stays until replaced), or of every window.
    void set_style(const ImGuiStyle &style) { driver_->set_style(id_, style); }
    void set_style_all(const ImGuiStyle &style) { driver_->set_style(std::nullopt, style); }

private:
    detail::Driver *driver_;
    ViewportId id_;
    const WindowFacts *facts_;
};

} // namespace plat::gui
