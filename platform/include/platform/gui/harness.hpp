#pragma once
// A headless stand-in for the GUI host, for tests: ImGui contexts with the
// shared fonts and no renderer, one per window, that run the program's frame
// code over frames while the test moves the pointer, presses buttons and keys,
// types text and sets each window's facts. Commands, repaint requests and
// textures are recorded instead of reaching a window system.
//
//   plat::gui::Harness h;
//   bool clicked = false;
//   ImVec2 at;
//   auto body = [&](plat::gui::Frame&) {
//       ImGui::Begin("w");
//       clicked |= ImGui::Button("OK");
//       ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
//       at = {(a.x + b.x) / 2, (a.y + b.y) / 2};
//       ImGui::End();
//   };
//   h.frame(body);        // lays the button out
//   h.click(at, body);    // moves, presses, releases over three frames
#include "platform/gui/fonts.hpp"
#include "platform/gui/frame.hpp"

#include <map>
#include <memory>

namespace plat::gui {

struct HarnessOptions {
    ImVec2 root_size{800, 600};
    FontOptions fonts;
    double frame_seconds = 1.0 / 60.0; // simulated time per frame
};

class Harness {
public:
    // One simulated native window: input and window-system state.
    class Window {
    public:
        Window();
        ~Window();
        void move_pointer(ImVec2 window_local);
        void leave(); // the pointer leaves the window
        void press(int button = 0);
        void release(int button = 0);
        void scroll(float dx, float dy); // wheel notches
        void key_down(Key key, int mods = 0, bool repeat = false);
        void key_up(Key key, int mods = 0);
        void type(std::string_view utf8); // text input
        void set_minimised(bool on);
        void set_focused(bool on);
        void request_close(); // the title bar's close button
        void set_inner(Rect r);
        void set_outer(Rect r);

        // State as the frames left it.
        const WindowFacts &last_facts() const { return last_facts_; }
        const ViewportOptions &last_options() const { return options_; }
        const std::string &title() const { return title_; }
        ImGuiContext *context() const { return ctx_; }

    private:
        friend class Harness;
        struct Input;
        std::unique_ptr<Input> in_;
        ImGuiContext *ctx_ = nullptr;
        WindowFacts last_facts_;
        ViewportOptions options_;
        std::string title_;
        bool shown_ = false;
        bool asked_ = false;
        bool opened_ = false;
        double time_ = 0;
    };

    explicit Harness(HarnessOptions options = {});
    ~Harness();
    Harness(const Harness &) = delete;
    Harness &operator=(const Harness &) = delete;

    // Runs one frame of the root window and of every window its body asks for.
    void frame(const FrameBody &root_body);
    void frames(int n, const FrameBody &root_body) {
        for (int i = 0; i < n; ++i)
            frame(root_body);
    }
    // Moves the pointer to at, then presses and releases the primary button,
    // one frame each (three frames), in window id.
    void click(ImVec2 at, const FrameBody &root_body, ViewportId id = root_viewport);

    Window &window(ViewportId id = root_viewport);
    bool shown(ViewportId id) const; // asked for in the last frame
    // The windows whose code ran in the last frame, in the order it ran (the root first).
    const std::vector<ViewportId> &built() const { return built_; }

    struct SentCommand {
        ViewportId from = 0;
        ViewportId target = 0;
        ViewportCommand command;
    };
    std::vector<SentCommand> take_commands();
    struct RepaintRequest {
        ViewportId target = 0;
        std::chrono::nanoseconds delay{0};
    };
    std::vector<RepaintRequest> take_repaints();
    // The pacing the last frame asked for its successor (hold_next_frame), if any.
    std::optional<std::chrono::nanoseconds> next_frame_hold() const;
    int cross_thread_repaints() const; // requests made through repaint handles

    const Image *texture(const TextureHandle &t) const; // the image last given, or null

    double time() const { return time_; }

private:
    class Driver;
    HarnessOptions opt_;
    std::unique_ptr<Driver> driver_;
    std::map<ViewportId, std::unique_ptr<Window>> windows_;
    std::vector<ViewportId> built_;
    double time_ = 0;
    void run_window(Window &w, ViewportId id, const FrameBody &body);
};

} // namespace plat::gui
