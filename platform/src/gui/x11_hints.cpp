#include "x11_hints.hpp"

#include <GLFW/glfw3.h>
#include <X11/Xlib.h>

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
        unsigned long flags, functions, decorations;
        long input_mode;
        unsigned long status;
    } hints = {1, 1 | 8, 0, 0, 0};
    Atom a = XInternAtom(dpy, "_MOTIF_WM_HINTS", False);
    XChangeProperty(dpy, xw, a, a, 32, PropModeReplace, reinterpret_cast<unsigned char *>(&hints), 5);
    XFlush(dpy);
}

} // namespace plat::gui::detail
