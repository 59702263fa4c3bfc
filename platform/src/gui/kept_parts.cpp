#include "kept_parts.hpp"

#include <GLFW/glfw3.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstring>
#include <vector>

extern "C" Display *glfwGetX11Display(void);
extern "C" Window glfwGetX11Window(GLFWwindow *window);

namespace plat::gui::detail {
namespace {

// A part repeats when the same few states of a widget come back (a meter
// moving about a level); large parts seldom do, and each costs the server
// its pixels.
constexpr int kMaxPartPixels = 256 * 256;
constexpr long kMaxPixels = 1024 * 1024; // all of a window's parts: 4 MB on the server
constexpr std::size_t kSeenKeys = 128;

struct Part {
    std::uint64_t key = 0;
    int x = 0, y = 0, width = 0, height = 0;
    Pixmap pixmap = 0;
};

bool x_failed = false;
int note_x_error(Display *, XErrorEvent *) {
    x_failed = true;
    return 0;
}

} // namespace

struct KeptParts::Impl {
    Display *dpy = nullptr;
    Window window = 0;
    Visual *visual = nullptr;
    GC gc = nullptr;
    std::vector<Part> parts;         // the most recently shown last
    long pixels = 0;                 // theirs, all together
    std::vector<std::uint64_t> seen; // keys shown lately, in a ring
    std::size_t next_seen = 0;

    void drop_oldest() {
        XFreePixmap(dpy, parts.front().pixmap);
        pixels -= long(parts.front().width) * parts.front().height;
        parts.erase(parts.begin());
    }
};

KeptParts::KeptParts(GLFWwindow *w) {
    Display *dpy = glfwGetX11Display();
    const Window xw = w ? glfwGetX11Window(w) : 0;
    XWindowAttributes a;
    if (!dpy || !xw || !XGetWindowAttributes(dpy, xw, &a) || !a.visual) return;
    // The pixels come from GL as BGRA bytes: the server must read them as such.
    if (a.depth != 24 || a.visual->c_class != TrueColor || a.visual->red_mask != 0xff0000 ||
        a.visual->green_mask != 0xff00 || a.visual->blue_mask != 0xff || ImageByteOrder(dpy) != LSBFirst)
        return;
    XGCValues v;
    v.graphics_exposures = False;
    GC gc = XCreateGC(dpy, xw, GCGraphicsExposures, &v);
    if (!gc) return;
    impl_ = std::make_unique<Impl>();
    impl_->dpy = dpy;
    impl_->window = xw;
    impl_->visual = a.visual;
    impl_->gc = gc;
    impl_->seen.assign(kSeenKeys, 0);
}

KeptParts::~KeptParts() {
    if (!impl_) return;
    clear();
    XFreeGC(impl_->dpy, impl_->gc);
    XFlush(impl_->dpy);
}

void KeptParts::clear() {
    if (!impl_) return;
    while (!impl_->parts.empty())
        impl_->drop_oldest();
    std::fill(impl_->seen.begin(), impl_->seen.end(), 0);
}

bool KeptParts::show(std::uint64_t key, int x, int y, int width, int height) {
    if (!impl_) return false;
    auto &parts = impl_->parts;
    auto it = std::find_if(parts.begin(), parts.end(), [&](const Part &p) {
        return p.key == key && p.x == x && p.y == y && p.width == width && p.height == height;
    });
    if (it == parts.end()) return false;
    XCopyArea(impl_->dpy, it->pixmap, impl_->window, impl_->gc, 0, 0, unsigned(width), unsigned(height), x, y);
    XFlush(impl_->dpy);
    std::rotate(it, it + 1, parts.end());
    return true;
}

bool KeptParts::worth_keeping(std::uint64_t key, int width, int height) {
    if (!impl_ || width <= 0 || height <= 0 || width * height > kMaxPartPixels) return false;
    auto &seen = impl_->seen;
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) return true;
    seen[impl_->next_seen] = key;
    impl_->next_seen = (impl_->next_seen + 1) % seen.size();
    return false;
}

void KeptParts::keep(std::uint64_t key, int x, int y, int width, int height, const std::uint8_t *bgra) {
    if (!impl_ || !bgra || width <= 0 || height <= 0 || width * height > kMaxPartPixels) return;
    Impl &m = *impl_;
    const std::size_t stride = std::size_t(width) * 4;
    // Top row first, for this call only: a part is kept once, no buffer need stay.
    std::vector<std::uint8_t> rows(stride * std::size_t(height));
    for (int r = 0; r < height; ++r)
        std::memcpy(rows.data() + std::size_t(r) * stride, bgra + std::size_t(height - 1 - r) * stride, stride);
    XImage *img = XCreateImage(m.dpy, m.visual, 24, ZPixmap, 0, reinterpret_cast<char *>(rows.data()), unsigned(width),
                               unsigned(height), 32, int(stride));
    if (!img) return;
    if (img->bits_per_pixel != 32) {
        img->data = nullptr; // the rows are ours
        XDestroyImage(img);
        return;
    }
    const long pixels = long(width) * height;
    while (!m.parts.empty() && m.pixels + pixels > kMaxPixels)
        m.drop_oldest();
    // Pixmaps take the server's memory: where it has none to give, the part
    // is not kept, and Xlib's default handler, which ends the program, must
    // not hear of it.
    XSync(m.dpy, False);
    x_failed = false;
    XErrorHandler previous = XSetErrorHandler(note_x_error);
    const Pixmap pixmap = XCreatePixmap(m.dpy, m.window, unsigned(width), unsigned(height), 24);
    XPutImage(m.dpy, pixmap, m.gc, img, 0, 0, 0, 0, unsigned(width), unsigned(height));
    XSync(m.dpy, False);
    if (x_failed) {
        XFreePixmap(m.dpy, pixmap);
        XSync(m.dpy, False);
    }
    XSetErrorHandler(previous);
    img->data = nullptr;
    XDestroyImage(img);
    if (x_failed) return;
    m.parts.push_back(Part{key, x, y, width, height, pixmap});
    m.pixels += pixels;
}

} // namespace plat::gui::detail
