#pragma once
// A private X display (Xvfb) for a test, and what the test sees of the
// tool's window from the X server's side.
#include <optional>
#include <string>
#include <vector>

namespace pentrel::ui::testing {

// Starts Xvfb on a free display number; DISPLAY is not changed.
class XDisplay {
public:
    XDisplay();
    ~XDisplay();
    XDisplay(const XDisplay &) = delete;
    XDisplay &operator=(const XDisplay &) = delete;
    bool ok() const { return pid_ > 0; }
    const std::string &name() const { return name_; }

    // The window whose UTF-8 title is `title`, or 0.
    unsigned long find(const std::string &title);
    struct Geometry {
        int width = 0, height = 0;
        int min_width = 0, min_height = 0;
    };
    std::optional<Geometry> geometry(unsigned long window);
    // _NET_WM_ICON as width, height, then ARGB pixels.
    std::vector<unsigned long> icon(unsigned long window);
    // Whether the window is shown with its first frame drawn.
    bool shows_a_frame(unsigned long window);
    // A sum of the pixels of a square of the window around (x, y), to see
    // when a frame has changed what it shows there.
    unsigned long long picture_sum(unsigned long window, int x, int y, int half = 12);
    // What the title bar's close button sends.
    void request_close(unsigned long window);

private:
    int pid_ = -1;
    std::string name_;
    void *dpy_ = nullptr;
};

// Runs a program with extra environment entries; stderr goes to a file.
struct Child {
    int pid = -1;
    std::string stderr_path;
    // Waits up to `seconds`; the exit code, or nothing when still running.
    std::optional<int> wait(double seconds);
    void kill_now();
    std::string stderr_text() const;
};
Child spawn(const std::string &program, const std::vector<std::string> &env_overrides);

} // namespace pentrel::ui::testing
