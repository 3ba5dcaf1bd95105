/* A client that asks for the CLIPBOARD and is gone before the answer comes,
 * then asks twice more as an ordinary client would and prints what it got.
 *
 *   x_requestor
 *
 * The first request is made and its window destroyed while the server is
 * grabbed, so the owner's answer always meets a window that no longer
 * exists. The owner answers the later requests after it has read the error
 * its first answer brought, so the third answer shows the owner lived
 * through it. Exits 1 when a later request gets no text. */
#include <X11/Xlib.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static Display* dpy;
static Atom clipboard, utf8, property;

static Window new_window(void) {
    Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
    XSync(dpy, False);
    return w;
}

/* The text of an ordinary request, or NULL when none came within a minute. */
static char* ask(void) {
    Window w = new_window();
    XConvertSelection(dpy, clipboard, utf8, property, w, CurrentTime);
    XFlush(dpy);
    for (int waited = 0; waited < 600;) {
        while (XPending(dpy)) {
            XEvent e;
            XNextEvent(dpy, &e);
            if (e.type != SelectionNotify || e.xselection.requestor != w) continue;
            if (e.xselection.property == None) return NULL;
            Atom type;
            int format;
            unsigned long n, left;
            unsigned char* data = NULL;
            XGetWindowProperty(dpy, w, property, 0, 1 << 20, True, AnyPropertyType, &type, &format, &n, &left, &data);
            char* text = strndup(data ? (const char*)data : "", n);
            if (data) XFree(data);
            XDestroyWindow(dpy, w);
            return text;
        }
        struct pollfd p = {ConnectionNumber(dpy), POLLIN, 0};
        if (poll(&p, 1, 100) == 0) ++waited;
    }
    return NULL;
}

int main(void) {
    dpy = XOpenDisplay(NULL);
    if (!dpy) {
        fprintf(stderr, "x_requestor: no display\n");
        return 2;
    }
    clipboard = XInternAtom(dpy, "CLIPBOARD", False);
    utf8 = XInternAtom(dpy, "UTF8_STRING", False);
    property = XInternAtom(dpy, "X_REQUESTOR_TEXT", False);

    Window gone = new_window();
    XGrabServer(dpy);
    XConvertSelection(dpy, clipboard, utf8, property, gone, CurrentTime);
    XDestroyWindow(dpy, gone);
    XUngrabServer(dpy);
    XSync(dpy, False);

    for (int i = 0; i < 2; ++i) {
        char* text = ask();
        if (!text) {
            fprintf(stderr, "x_requestor: request %d got no text\n", i + 2);
            return 1;
        }
        if (i == 1) printf("%s", text);
        free(text);
    }
    return 0;
}
