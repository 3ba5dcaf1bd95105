#include "platform/x_errors.h"

#include <cstdio>
#include <string>

// Last: Xlib's macros would rename parts of the standard headers.
#include "glfw_x11.h"

namespace platform {

namespace {

int logged(Display* d, XErrorEvent* e) {
    char text[128] = "";
    XGetErrorText(d, e->error_code, text, sizeof text);
    std::fprintf(stderr, "Quilvane: X error %s (request %d.%d, resource 0x%lx), ignored\n", text,
                 static_cast<int>(e->request_code), static_cast<int>(e->minor_code), e->resourceid);
    return 0;
}

}  // namespace

void log_x_errors() {
    if (!x11_library_error().empty()) return;
    XSetErrorHandler(logged);
}

}  // namespace platform
