// Files dragged over the main window, from the desktop's drag-and-drop
// messages on the window's X connection: only the window's owner receives
// them, and GLFW reports nothing before the drop.
#pragma once

struct GLFWwindow;

namespace app {

class Context;

// From now on, the context's "files dragged over" flag follows the drags
// over `win`. Does nothing where the window is not an X11 window.
void watch_drags(GLFWwindow* win, Context& ctx);
// Before the window or the display goes.
void stop_watching_drags();

}  // namespace app
