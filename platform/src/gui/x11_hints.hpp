#pragma once
// Window-manager hints GLFW does not offer (kept apart: Xlib's macros clash with ours).
struct GLFWwindow;

namespace plat::gui::detail {
// Asks the window manager to offer no minimise function for the window.
void x11_remove_minimise(GLFWwindow *window);
} // namespace plat::gui::detail
