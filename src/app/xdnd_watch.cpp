#include "app/xdnd_watch.h"

#include "app/context.h"
#include "app/xdnd.h"
#include "glfw_x11.h"

namespace app {

namespace {

using WireToEvent = Bool (*)(Display*, XEvent*, xEvent*);

// Set and cleared on the GUI thread with the display locked; Xlib runs
// converters with the display locked too, so they never see it halfway.
struct Watch {
    Display* display = nullptr;
    Window window = 0;
    xdnd::Atoms atoms;
    WireToEvent previous = nullptr;
    Context* ctx = nullptr;
};
Watch watch;

// Xlib's converter for client messages, chained: GLFW still gets every
// message (it answers the drag and takes the drop), this only looks.
// No Xlib call may be made here: the display is locked.
Bool on_client_message(Display* display, XEvent* event, xEvent* wire) {
    if (!watch.previous) return False;
    Bool keep = watch.previous(display, event, wire);
    if (keep && event->type == ClientMessage && watch.ctx) {
        const XClientMessageEvent& m = event->xclient;
        if (auto over = xdnd::files_over({m.window, m.message_type, m.format}, watch.atoms, watch.window))
            watch.ctx->set_files_dragged_over(*over);
    }
    return keep;
}

}  // namespace

void watch_drags(GLFWwindow* win, Context& ctx) {
    if (watch.previous) return;
    Display* display = glfwGetX11Display();
    if (!display) return;
    watch.display = display;
    watch.window = glfwGetX11Window(win);
    watch.atoms = {XInternAtom(display, "XdndEnter", False), XInternAtom(display, "XdndPosition", False),
                   XInternAtom(display, "XdndLeave", False), XInternAtom(display, "XdndDrop", False)};
    watch.ctx = &ctx;
    XLockDisplay(display);
    watch.previous = XESetWireToEvent(display, ClientMessage, on_client_message);
    XUnlockDisplay(display);
}

void stop_watching_drags() {
    if (!watch.previous) return;
    Display* display = watch.display;
    XLockDisplay(display);
    XESetWireToEvent(display, ClientMessage, watch.previous);
    watch = {};
    XUnlockDisplay(display);
}

}  // namespace app
