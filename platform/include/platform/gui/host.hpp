#pragma once
// The GUI host: one GLFW window with its own ImGui context per native window,
// one shared font atlas and one GL share group, driven from the main thread.
//
//   struct Desk : plat::gui::App { void update(plat::gui::Frame& root) override; };
//   plat::gui::HostOptions o; o.root.title = "…"; o.root.inner_size = {900, 45};
//   auto st = plat::gui::run(o, [](plat::gui::Setup& s) { return std::make_unique<Desk>(s.repaint_handle()); });
//
// update() runs once per frame with the root window's ImGui context current;
// other windows are drawn from it through Frame::viewport. Frames come on
// input, on repaint requests (from the frame or, through a RepaintHandle, from
// any thread) and at the earliest requested deadline; in between the host
// sleeps in the window system, so an idle program uses no CPU.
#include "platform/gui/fonts.hpp"
#include "platform/gui/frame.hpp"
#include "platform/result.hpp"

#include <memory>

namespace plat::gui {

// Gpu draws with Vulkan; where Vulkan cannot start, the host says so once on
// stderr and draws with OpenGL.
enum class RendererKind { OpenGL, Gpu };

struct RootOptions {
    std::string title;              // UTF-8 as written
    std::string app_name;           // window class name, and the folder of the kept state
    std::optional<ImVec2> position; // outer top-left corner
    ImVec2 inner_size{800, 600};
    std::optional<ImVec2> min_inner_size;
    bool resizable = true;
    bool minimise_button = true; // false asks the window manager to offer no minimise
    bool always_on_top = false;
    std::optional<Image> icon; // absent or empty: no icon at all
};

struct HostOptions {
    RootOptions root;
    RendererKind renderer = RendererKind::OpenGL;
    FontOptions fonts;
    // Keep ImGui's window and widget state (open sections, window places) and
    // the root window's geometry between runs, in
    // $XDG_DATA_HOME/<app_name>/ (else ~/.local/share/<app_name>/), written
    // at exit and every 30 s.
    bool persist_state = false;
};

// The program object the host drives.
class App {
public:
    virtual ~App() = default;
    // One frame of the root window. When the root window reports
    // close_requested, this frame is the last one.
    virtual void update(Frame &root) = 0;
    // Asked on the GUI thread, between frames, when the only reason for a
    // frame is requests through checked repaint handles: false skips it. The
    // frame it allows builds the root and the windows the root's code asks for.
    virtual bool wants_frame() { return true; }
};

// Given to the application creator once the root window exists.
class Setup {
public:
    explicit Setup(detail::Driver &driver) : driver_(&driver) {}
    RepaintHandle repaint_handle() const { return driver_->repaint_handle(); }
    RepaintHandle checked_repaint_handle() const { return driver_->checked_repaint_handle(); }
    void set_style_all(const ImGuiStyle &style) { driver_->set_style(std::nullopt, style); }

private:
    detail::Driver *driver_;
};

using AppCreator = std::function<std::unique_ptr<App>(Setup &)>;

// Opens the root window, calls the creator once and drives frames until the
// root window closes. A failure (no display, no OpenGL 3.3 context, a window
// that cannot be created) is returned as an error text; nothing throws.
Status run(const HostOptions &options, const AppCreator &creator);

} // namespace plat::gui
