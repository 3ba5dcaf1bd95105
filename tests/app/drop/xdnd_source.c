/* A stand-in for a file manager dragging a file over a window: the source
 * side of the desktop's drag-and-drop messages, over Xlib only.
 *
 *   xdnd_source WINDOW X Y
 *
 * Sends the drag's enter and a position at (X, Y) on the screen to WINDOW,
 * then reads lines from standard input: "leave" sends the drag's leave.
 * Its own (unmapped) window stays until standard input ends, since the
 * target answers positions there. */
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static Display* dpy;
static Window target, source;

static void send(const char* type, long l1, long l2, long l3, long l4) {
    XEvent e;
    memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.display = dpy;
    e.xclient.window = target;
    e.xclient.message_type = XInternAtom(dpy, type, False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = (long)source;
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(dpy, target, False, NoEventMask, &e);
    XFlush(dpy);
}

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: xdnd_source WINDOW X Y\n");
        return 2;
    }
    dpy = XOpenDisplay(NULL);
    if (!dpy) {
        fprintf(stderr, "xdnd_source: no display\n");
        return 1;
    }
    target = (Window)strtoul(argv[1], NULL, 0);
    long x = strtol(argv[2], NULL, 10), y = strtol(argv[3], NULL, 10);
    source = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
    /* Version 5, up to three types in the message itself: a list of files. */
    send("XdndEnter", 5L << 24, (long)XInternAtom(dpy, "text/uri-list", False), None, None);
    send("XdndPosition", 0, (x << 16) | (y & 0xffff), CurrentTime, (long)XInternAtom(dpy, "XdndActionCopy", False));

    char line[64];
    while (fgets(line, sizeof line, stdin))
        if (strncmp(line, "leave", 5) == 0) send("XdndLeave", 0, 0, 0, 0);
    XDestroyWindow(dpy, source);
    XCloseDisplay(dpy);
    return 0;
}
