/*
 * Talks to X and GLX directly on the handles GLFW exposes. The two window functions send one
 * request each and flush, without waiting for the window manager's answer. The two copy functions
 * work on whichever GL context is current on the calling thread and share one lookup of the
 * driver's entry point.
 */
#include "x11_hints.hpp"

#include <GL/glx.h>
#include <GLFW/glfw3.h>
#include <X11/Xlib.h>

#include <cstring>

// From GLFW's native access (its header also wants the XRandR headers).
extern "C" Display *glfwGetX11Display(void);
extern "C" Window glfwGetX11Window(GLFWwindow *window);

namespace plat::gui::detail {

void x11_remove_minimise(GLFWwindow *w) {
    Display *dpy = glfwGetX11Display();
    Window xw = glfwGetX11Window(w);
    if (!dpy || !xw) return;
    // Motif hints: with the "all" bit set, the listed functions are the ones removed.
    struct {
        // Xlib takes format 32 properties as an array of long, even where long has 64 bits, so
        // these fields must keep that type and order.
        unsigned long flags, functions, decorations;
        long input_mode;
        unsigned long status;
    } hints = {1, 1 | 8, 0, 0, 0};
    // Flags 1 marks only the functions field as valid; there 1 is "all" and 8 is minimise, so
    // everything but minimise stays on offer.
    Atom a = XInternAtom(dpy, "_MOTIF_WM_HINTS", False);
    XChangeProperty(dpy, xw, a, a, 32, PropModeReplace, reinterpret_cast<unsigned char *>(&hints), 5);
    XFlush(dpy);
}

void x11_restore(GLFWwindow *w) {
    Display *dpy = glfwGetX11Display();
    Window xw = glfwGetX11Window(w);
    if (!dpy || !xw) return;
    XMapWindow(dpy, xw);
    XFlush(dpy);
}

namespace {
using CopySubBuffer = void (*)(Display *, GLXDrawable, int, int, int, int);

CopySubBuffer copy_sub_buffer() {
    // Looked up on the first call, then kept for the whole process.
    static const CopySubBuffer f = reinterpret_cast<CopySubBuffer>(
        glXGetProcAddressARB(reinterpret_cast<const GLubyte *>("glXCopySubBufferMESA")));
    return f;
}
} // namespace

bool glx_can_copy_part() {
    Display *dpy = glXGetCurrentDisplay();
    if (!dpy || !glXGetCurrentDrawable()) return false;
    const char *ext = glXQueryExtensionsString(dpy, DefaultScreen(dpy));
    // The extension string is tested too, since GLX may return a non-null address for a function
    // the driver does not support.
    return ext && std::strstr(ext, "GLX_MESA_copy_sub_buffer") && copy_sub_buffer();
}

void glx_copy_part(int x, int y, int width, int height) {
    Display *dpy = glXGetCurrentDisplay();
    GLXDrawable d = glXGetCurrentDrawable();
    if (!dpy || !d || width <= 0 || height <= 0) return;
    if (CopySubBuffer f = copy_sub_buffer()) f(dpy, d, x, y, width, height);
}

} // namespace plat::gui::detail
