#pragma once
// What GLFW does not offer of X and GLX (kept apart: Xlib's macros clash with ours).
struct GLFWwindow;

namespace plat::gui::detail {
// Asks the window manager to offer no minimise function for the window.
void x11_remove_minimise(GLFWwindow *window);
// Asks the window manager to take a minimised window back (maps it), without
// waiting for it to show: GLFW's restore waits for that, and without end once
// any other event is queued, where the window was mapped already.
void x11_restore(GLFWwindow *window);
// Whether the current GL context can copy a part of its back buffer to its
// window and leave the back buffer as it was (GLX_MESA_copy_sub_buffer).
bool glx_can_copy_part();
// That copy, on the current context's window; x, y from its bottom-left corner.
void glx_copy_part(int x, int y, int width, int height);
} // namespace plat::gui::detail
