#pragma once
// What a test sees of the host's windows from the X server's side, and the
// events a window manager or the user would send them.
#include "../support/xvfb.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace x11_probe {

struct Pixel {
    int r = 0, g = 0, b = 0;
};

// A window's whole client area, row by row.
struct Picture {
    int width = 0, height = 0;
    std::vector<Pixel> pixels;
    const Pixel &at(int x, int y) const { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

// How far two pictures lie apart: the largest channel difference, the pixels
// further than `tolerance`, the lit pixels of the first; none when their
// sizes differ.
struct Apart {
    int worst = 0, far = 0, lit = 0, pixels = 0;
};
std::optional<Apart> apart(const Picture &a, const Picture &b, int tolerance);

class Probe {
public:
    Probe();
    ~Probe();
    Probe(const Probe &) = delete;
    Probe &operator=(const Probe &) = delete;
    bool ok() const { return dpy_ != nullptr; }

    // The top-level window whose UTF-8 title is title, or 0.
    unsigned long find(const std::string &title);
    std::string title(unsigned long w);
    bool viewable(unsigned long w);
    // The user's close button: WM_DELETE_WINDOW.
    void request_close(unsigned long w);
    // What a window manager does on minimise and restore: the WM_STATE property,
    // set on return.
    void set_wm_state(unsigned long w, bool iconic);
    std::optional<Pixel> pixel(unsigned long w, int x, int y);
    // Nothing unless the window is viewable and wholly on the screen.
    std::optional<Picture> picture(unsigned long w);

private:
    void *dpy_ = nullptr;
};

} // namespace x11_probe

namespace x11_probe {

// The platform tests' own display: a screen of 1280 x 800.
struct PrivateDisplay : x_server::PrivateDisplay {
    PrivateDisplay() : x_server::PrivateDisplay("1280x800x24") {}
};

} // namespace x11_probe

namespace x11_probe {

// The least of a window manager, on its own connection and thread: maps what
// asks to be mapped, configures what asks to be configured, and minimises on
// request (unmapped, WM_STATE iconic) until a client maps the window again.
class FakeWindowManager {
public:
    FakeWindowManager();
    ~FakeWindowManager();
    FakeWindowManager(const FakeWindowManager &) = delete;
    FakeWindowManager &operator=(const FakeWindowManager &) = delete;
    bool ok() const { return ok_; }
    void minimise(unsigned long w); // thread-safe

private:
    struct State;
    State *s_;
    bool ok_ = false;
};

} // namespace x11_probe
