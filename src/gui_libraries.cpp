// The window's libraries are opened on first use, not at start-up: GLFW and
// OpenGL (with X11 under them), FreeType and fontconfig cost a part of the
// start of a run that opens no window (`--mcp`). The few X11 calls are the
// window's own watch on drags (app/xdnd_watch.cpp). Each function the program
// and the toolkit's backends call forwards to the library's own; a function
// not listed here fails the link until it is added.
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <GL/gl.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H
#include FT_MODULE_H
#include FT_SYNTHESIS_H

#include <cstdarg>
#include <string>

#include "glfw_x11.h"
#include "lazy_library.h"

namespace {

// clang-format off
#define GLFW_FUNCTIONS(X) \
    X(glfwCreateStandardCursor) \
    X(glfwCreateWindow) \
    X(glfwDestroyCursor) \
    X(glfwDestroyWindow) \
    X(glfwGetClipboardString) \
    X(glfwGetCursorPos) \
    X(glfwGetFramebufferSize) \
    X(glfwGetInputMode) \
    X(glfwGetJoystickAxes) \
    X(glfwGetJoystickButtons) \
    X(glfwGetMouseButton) \
    X(glfwGetTime) \
    X(glfwGetWindowAttrib) \
    X(glfwGetWindowSize) \
    X(glfwGetWindowUserPointer) \
    X(glfwGetX11Display) \
    X(glfwGetX11Window) \
    X(glfwHideWindow) \
    X(glfwInit) \
    X(glfwMakeContextCurrent) \
    X(glfwPollEvents) \
    X(glfwPostEmptyEvent) \
    X(glfwSetCharCallback) \
    X(glfwSetClipboardString) \
    X(glfwSetCursor) \
    X(glfwSetCursorEnterCallback) \
    X(glfwSetCursorPos) \
    X(glfwSetDropCallback) \
    X(glfwSetErrorCallback) \
    X(glfwSetInputMode) \
    X(glfwSetKeyCallback) \
    X(glfwSetMonitorCallback) \
    X(glfwSetMouseButtonCallback) \
    X(glfwSetScrollCallback) \
    X(glfwSetWindowFocusCallback) \
    X(glfwSetWindowIcon) \
    X(glfwSetWindowShouldClose) \
    X(glfwSetWindowSizeLimits) \
    X(glfwSetWindowUserPointer) \
    X(glfwSwapBuffers) \
    X(glfwSwapInterval) \
    X(glfwTerminate) \
    X(glfwWaitEventsTimeout) \
    X(glfwWindowHint) \
    X(glfwWindowShouldClose)
// A name in one of these lists gives the library's api() a member that a forwarder below can call.
// Adding a function therefore takes two edits, the name here and the definition further down:
// without the name the forwarder does not compile, and without the forwarder a caller does not
// link.
#define X11_FUNCTIONS(X) \
    X(XChangeProperty) \
    X(XCloseDisplay) \
    X(XCreateSimpleWindow) \
    X(XDestroyWindow) \
    X(XESetWireToEvent) \
    X(XExtendedMaxRequestSize) \
    X(XFlush) \
    X(XGetErrorText) \
    X(XGetSelectionOwner) \
    X(XInternAtom) \
    X(XLockDisplay) \
    X(XMaxRequestSize) \
    X(XNextEvent) \
    X(XOpenDisplay) \
    X(XPending) \
    X(XSelectInput) \
    X(XSendEvent) \
    X(XSetErrorHandler) \
    X(XSetSelectionOwner) \
    X(XUnlockDisplay)
// Plain OpenGL 1.x entry points, which libGL exports under their own names, so they can be looked
// up without a current context. Calling them is another matter and needs one.
#define GL_FUNCTIONS(X) \
    X(glBindTexture) \
    X(glClear) \
    X(glClearColor) \
    X(glDeleteTextures) \
    X(glGenTextures) \
    X(glPixelStorei) \
    X(glReadBuffer) \
    X(glReadPixels) \
    X(glTexImage2D) \
    X(glTexParameteri) \
    X(glViewport)
// Two ways of setting up FreeType are covered: FT_Init_FreeType with FT_Done_FreeType, and
// FT_New_Library with FT_Add_Default_Modules and FT_Done_Library. A library object must be ended
// by the call that belongs to the way it was made.
#define FREETYPE_FUNCTIONS(X) \
    X(FT_Add_Default_Modules) \
    X(FT_Done_Face) \
    X(FT_Done_FreeType) \
    X(FT_Done_Library) \
    X(FT_Done_MM_Var) \
    X(FT_Get_Char_Index) \
    X(FT_Get_MM_Var) \
    X(FT_GlyphSlot_Embolden) \
    X(FT_GlyphSlot_Oblique) \
    X(FT_Init_FreeType) \
    X(FT_Load_Glyph) \
    X(FT_New_Library) \
    X(FT_New_Memory_Face) \
    X(FT_Render_Glyph) \
    X(FT_Request_Size) \
    X(FT_Select_Charmap)
// FcObjectSetVaBuild stands here in place of FcObjectSetBuild, the name callers use. The last
// function of the file bridges the two, and FcObjectSetVaBuild has no forwarder of its own.
#define FONTCONFIG_FUNCTIONS(X) \
    X(FcCharSetCreate) \
    X(FcCharSetDestroy) \
    X(FcCharSetHasChar) \
    X(FcCharSetMerge) \
    X(FcConfigSubstitute) \
    X(FcDefaultSubstitute) \
    X(FcFontList) \
    X(FcFontMatch) \
    X(FcFontSetDestroy) \
    X(FcInit) \
    X(FcNameParse) \
    X(FcObjectSetDestroy) \
    X(FcObjectSetVaBuild) \
    X(FcPatternAddBool) \
    X(FcPatternAddInteger) \
    X(FcPatternAddString) \
    X(FcPatternCreate) \
    X(FcPatternDestroy) \
    X(FcPatternGetCharSet) \
    X(FcPatternGetDouble) \
    X(FcPatternGetInteger) \
    X(FcPatternGetString) \
    X(FcWeightToOpenType)
// clang-format on

namespace glfw_library {
// Each library gets a namespace of its own because api() has the same name for all five; in one
// shared scope the expansions would collide. The file name carries the major version, which is the
// name the runtime package installs, so no development package is needed to run.
LAZY_LIBRARY(GLFW_FUNCTIONS, "libglfw.so.3", "GLFW")
}
namespace x11_library {
// The same libX11 name that GLFW's X11 side uses, so the dynamic linker gives both one copy. That
// matters because a Display from glfwGetX11Display is passed to the X calls below, and settings
// such as the error handler are shared with GLFW.
LAZY_LIBRARY(X11_FUNCTIONS, "libX11.so.6", "X11")
}
namespace gl_library {
LAZY_LIBRARY(GL_FUNCTIONS, "libGL.so.1", "OpenGL")
}
namespace freetype_library {
LAZY_LIBRARY(FREETYPE_FUNCTIONS, "libfreetype.so.6", "FreeType")
}
namespace fontconfig_library {
LAZY_LIBRARY(FONTCONFIG_FUNCTIONS, "libfontconfig.so.1", "fontconfig")
}

}  // namespace

// The functions the program calls, as the libraries' headers declare them.
GLFWcursor* glfwCreateStandardCursor(int shape) { return glfw_library::api().glfwCreateStandardCursor(shape); }
// The member named after api() is the library's function, not this one: the qualified access is
// what keeps the forwarder from calling itself. Window hints must be set before this call, and a
// null result means the window or its context could not be made.
GLFWwindow* glfwCreateWindow(int width, int height, const char* title, GLFWmonitor* monitor, GLFWwindow* share) {
    return glfw_library::api().glfwCreateWindow(width, height, title, monitor, share);
}
void glfwDestroyCursor(GLFWcursor* cursor) { glfw_library::api().glfwDestroyCursor(cursor); }
void glfwDestroyWindow(GLFWwindow* window) { glfw_library::api().glfwDestroyWindow(window); }
void glfwHideWindow(GLFWwindow* window) { glfw_library::api().glfwHideWindow(window); }
// The text belongs to GLFW and lasts until the clipboard is next read or set through it, so a
// caller that keeps it must copy it. Null means there is no text to give.
const char* glfwGetClipboardString(GLFWwindow* window) { return glfw_library::api().glfwGetClipboardString(window); }
void glfwGetCursorPos(GLFWwindow* window, double* xpos, double* ypos) {
    glfw_library::api().glfwGetCursorPos(window, xpos, ypos);
}
// Counts pixels, while glfwGetWindowSize counts screen coordinates. On a scaled display the two
// can differ, for example 1600 against 800, so a GL viewport must be sized from this one.
void glfwGetFramebufferSize(GLFWwindow* window, int* width, int* height) {
    glfw_library::api().glfwGetFramebufferSize(window, width, height);
}
int glfwGetInputMode(GLFWwindow* window, int mode) { return glfw_library::api().glfwGetInputMode(window, mode); }
// Gives null and a count of zero when no such joystick is present, so the count must be read
// before the array. The array is GLFW's own and is not to be freed.
const float* glfwGetJoystickAxes(int jid, int* count) { return glfw_library::api().glfwGetJoystickAxes(jid, count); }
const unsigned char* glfwGetJoystickButtons(int jid, int* count) {
    return glfw_library::api().glfwGetJoystickButtons(jid, count);
}
int glfwGetMouseButton(GLFWwindow* window, int button) {
    return glfw_library::api().glfwGetMouseButton(window, button);
}
// Seconds since glfwInit unless the clock was set otherwise; before GLFW is initialised the result
// is zero.
double glfwGetTime() { return glfw_library::api().glfwGetTime(); }
int glfwGetWindowAttrib(GLFWwindow* window, int attrib) {
    return glfw_library::api().glfwGetWindowAttrib(window, attrib);
}
void glfwGetWindowSize(GLFWwindow* window, int* width, int* height) {
    glfw_library::api().glfwGetWindowSize(window, width, height);
}
void* glfwGetWindowUserPointer(GLFWwindow* window) { return glfw_library::api().glfwGetWindowUserPointer(window); }
// The connection is GLFW's own. Callers may use it with the X functions below but must not pass it
// to XCloseDisplay, which would take it away from under GLFW.
Display* glfwGetX11Display() { return glfw_library::api().glfwGetX11Display(); }
Window glfwGetX11Window(GLFWwindow* window) { return glfw_library::api().glfwGetX11Window(window); }
int glfwInit() { return glfw_library::api().glfwInit(); }
// The GL forwarders below act on the context that is current on the calling thread, so this comes
// before them. A null window detaches the current context.
void glfwMakeContextCurrent(GLFWwindow* window) { glfw_library::api().glfwMakeContextCurrent(window); }
// Window and input callbacks run inside this call, on the calling thread, so whatever they touch
// must be ready for use before it.
void glfwPollEvents() { glfw_library::api().glfwPollEvents(); }
// May be called from another thread, unlike most of GLFW; it makes a waiting glfwWaitEventsTimeout
// return early.
void glfwPostEmptyEvent() { glfw_library::api().glfwPostEmptyEvent(); }
// As with the other callback setters, the former callback is returned. Code that installs its own
// on top of another's must keep that pointer and call it, or the earlier handler stops getting
// events.
GLFWcharfun glfwSetCharCallback(GLFWwindow* window, GLFWcharfun callback) {
    return glfw_library::api().glfwSetCharCallback(window, callback);
}
void glfwSetClipboardString(GLFWwindow* window, const char* string) {
    glfw_library::api().glfwSetClipboardString(window, string);
}
void glfwSetCursor(GLFWwindow* window, GLFWcursor* cursor) { glfw_library::api().glfwSetCursor(window, cursor); }
GLFWcursorenterfun glfwSetCursorEnterCallback(GLFWwindow* window, GLFWcursorenterfun callback) {
    return glfw_library::api().glfwSetCursorEnterCallback(window, callback);
}
void glfwSetCursorPos(GLFWwindow* window, double xpos, double ypos) {
    glfw_library::api().glfwSetCursorPos(window, xpos, ypos);
}
// The path strings handed to the callback are valid until it returns, so a handler that works on
// them later has to copy them.
GLFWdropfun glfwSetDropCallback(GLFWwindow* window, GLFWdropfun callback) {
    return glfw_library::api().glfwSetDropCallback(window, callback);
}
// Allowed before glfwInit, and worth doing then, as a failing glfwInit reports its reason through
// this callback. In that order this is the GLFW call that first needs the library.
GLFWerrorfun glfwSetErrorCallback(GLFWerrorfun callback) { return glfw_library::api().glfwSetErrorCallback(callback); }
void glfwSetInputMode(GLFWwindow* window, int mode, int value) {
    glfw_library::api().glfwSetInputMode(window, mode, value);
}
GLFWkeyfun glfwSetKeyCallback(GLFWwindow* window, GLFWkeyfun callback) {
    return glfw_library::api().glfwSetKeyCallback(window, callback);
}
GLFWmonitorfun glfwSetMonitorCallback(GLFWmonitorfun callback) {
    return glfw_library::api().glfwSetMonitorCallback(callback);
}
GLFWmousebuttonfun glfwSetMouseButtonCallback(GLFWwindow* window, GLFWmousebuttonfun callback) {
    return glfw_library::api().glfwSetMouseButtonCallback(window, callback);
}
GLFWscrollfun glfwSetScrollCallback(GLFWwindow* window, GLFWscrollfun callback) {
    return glfw_library::api().glfwSetScrollCallback(window, callback);
}
GLFWwindowfocusfun glfwSetWindowFocusCallback(GLFWwindow* window, GLFWwindowfocusfun callback) {
    return glfw_library::api().glfwSetWindowFocusCallback(window, callback);
}
void glfwSetWindowIcon(GLFWwindow* window, int count, const GLFWimage* images) {
    glfw_library::api().glfwSetWindowIcon(window, count, images);
}
// GLFW_DONT_CARE leaves a limit open, so a minimum can be set without a maximum.
void glfwSetWindowSizeLimits(GLFWwindow* window, int minwidth, int minheight, int maxwidth, int maxheight) {
    glfw_library::api().glfwSetWindowSizeLimits(window, minwidth, minheight, maxwidth, maxheight);
}
// One slot for each window. GLFW stores the pointer without owning it, so the object must outlive
// every callback that fetches it with glfwGetWindowUserPointer.
void glfwSetWindowUserPointer(GLFWwindow* window, void* pointer) {
    glfw_library::api().glfwSetWindowUserPointer(window, pointer);
}
void glfwSwapBuffers(GLFWwindow* window) { glfw_library::api().glfwSwapBuffers(window); }
// Applies to the current context, so glfwMakeContextCurrent has to come first. With 1 a swap waits
// for one screen refresh, with 0 it does not wait.
void glfwSwapInterval(int interval) { glfw_library::api().glfwSwapInterval(interval); }
// Destroys windows and cursors that are still left, so their pointers are dead afterwards.
// Contexts must not be current on another thread at this point.
void glfwTerminate() { glfw_library::api().glfwTerminate(); }
// The timeout is in seconds, so 0.25 waits at most a quarter of a second; an event or
// glfwPostEmptyEvent ends the wait sooner.
void glfwWaitEventsTimeout(double timeout) { glfw_library::api().glfwWaitEventsTimeout(timeout); }
// Hints stay set for later windows too until changed or reset, and have no effect on a window that
// already exists.
void glfwWindowHint(int hint, int value) { glfw_library::api().glfwWindowHint(hint, value); }
int glfwWindowShouldClose(GLFWwindow* window) { return glfw_library::api().glfwWindowShouldClose(window); }
void glfwSetWindowShouldClose(GLFWwindow* window, int value) { glfw_library::api().glfwSetWindowShouldClose(window, value); }
// The declaration reads from the inside out: a function that takes a display, an event number and
// a converter `proc`, and returns a pointer to a converter of the same type. The result is the
// converter that was installed before, which the caller needs to put it back.
Bool (*XESetWireToEvent(Display* display, int event_number,
                        Bool (*proc)(Display*, XEvent*, xEvent*)))(Display*, XEvent*, xEvent*) {
    return x11_library::api().XESetWireToEvent(display, event_number, proc);
}
// With `only_if_exists` true the result is None for a name nobody has interned yet; with false the
// atom is created.
Atom XInternAtom(Display* display, const char* name, Bool only_if_exists) {
    return x11_library::api().XInternAtom(display, name, only_if_exists);
}
// Each lock needs its XUnlockDisplay on the same thread, or other threads using this display stay
// blocked.
void XLockDisplay(Display* display) { x11_library::api().XLockDisplay(display); }
// `n` counts items, not bytes. With format 32 Xlib reads the data as an array of long, so on a
// 64-bit system two items take 16 bytes in memory although 8 are sent; an array of 32-bit integers
// would be misread.
int XChangeProperty(Display* display, Window w, Atom property, Atom type, int format, int mode,
                    const unsigned char* data, int n) {
    return x11_library::api().XChangeProperty(display, w, property, type, format, mode, data, n);
}
int XCloseDisplay(Display* display) { return x11_library::api().XCloseDisplay(display); }
Window XCreateSimpleWindow(Display* display, Window parent, int x, int y, unsigned int width, unsigned int height,
                           unsigned int border_width, unsigned long border, unsigned long background) {
    return x11_library::api().XCreateSimpleWindow(display, parent, x, y, width, height, border_width, border,
                                                  background);
}
int XDestroyWindow(Display* display, Window w) { return x11_library::api().XDestroyWindow(display, w); }
// Zero means the server lacks the extension for big requests, and XMaxRequestSize is then the
// limit to use. Both count units of four bytes: 65535 units are 262140 bytes, request header
// included.
long XExtendedMaxRequestSize(Display* display) { return x11_library::api().XExtendedMaxRequestSize(display); }
// Requests wait in a client-side buffer. Without a flush, one sent just before a pause may not
// reach the server until a later call empties the buffer.
int XFlush(Display* display) { return x11_library::api().XFlush(display); }
int XGetErrorText(Display* display, int code, char* buffer, int length) {
    return x11_library::api().XGetErrorText(display, code, buffer, length);
}
// None when no window owns the selection. Asking after XSetSelectionOwner is how a caller learns
// whether its claim was accepted.
Window XGetSelectionOwner(Display* display, Atom selection) {
    return x11_library::api().XGetSelectionOwner(display, selection);
}
long XMaxRequestSize(Display* display) { return x11_library::api().XMaxRequestSize(display); }
// Blocks while the queue is empty, so a loop that must not hang asks XPending first.
int XNextEvent(Display* display, XEvent* event) { return x11_library::api().XNextEvent(display, event); }
// A null name takes the display from the DISPLAY variable, and a null result means no connection.
// A connection opened here is separate from GLFW's and is the caller's to close.
Display* XOpenDisplay(const char* name) { return x11_library::api().XOpenDisplay(name); }
int XPending(Display* display) { return x11_library::api().XPending(display); }
// The mask replaces this client's earlier one for the window instead of adding to it. On a window
// made by GLFW over the same connection, leaving out GLFW's bits would cut off its events.
int XSelectInput(Display* display, Window w, long mask) { return x11_library::api().XSelectInput(display, w, mask); }
Status XSendEvent(Display* display, Window w, Bool propagate, long mask, XEvent* event) {
    return x11_library::api().XSendEvent(display, w, propagate, mask, event);
}
// One handler serves the whole process, GLFW's connection included. Errors arrive some time after
// the request that caused them, so restoring the returned handler too early lets a late error
// reach the wrong one.
XErrorHandler XSetErrorHandler(XErrorHandler handler) { return x11_library::api().XSetErrorHandler(handler); }
int XSetSelectionOwner(Display* display, Atom selection, Window owner, Time time) {
    return x11_library::api().XSetSelectionOwner(display, selection, owner, time);
}
// Not a library function: it reads the error text from load() directly and calls no X function.
// The string is returned by value, so the caller holds its own copy.
std::string x11_library_error() { return x11_library::load().error; }
void XUnlockDisplay(Display* display) { x11_library::api().XUnlockDisplay(display); }
// glTexImage2D and glTexParameteri act on the texture bound here, so binding comes before them.
void glBindTexture(GLenum target, GLuint texture) { gl_library::api().glBindTexture(target, texture); }
void glClear(GLbitfield mask) { gl_library::api().glClear(mask); }
void glClearColor(GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha) {
    gl_library::api().glClearColor(red, green, blue, alpha);
}
void glDeleteTextures(GLsizei n, const GLuint* textures) { gl_library::api().glDeleteTextures(n, textures); }
void glGenTextures(GLsizei n, GLuint* textures) { gl_library::api().glGenTextures(n, textures); }
// Sets how rows are laid out in memory for glReadPixels and glTexImage2D. At the default alignment
// of 4, a row of 5 pixels of 3 bytes takes 16 bytes, not 15; a tightly packed buffer needs
// alignment 1.
void glPixelStorei(GLenum pname, GLint param) { gl_library::api().glPixelStorei(pname, param); }
void glReadBuffer(GLenum mode) { gl_library::api().glReadBuffer(mode); }
// Writes into the caller's buffer without knowing its size, so that must fit the width, height,
// format and pack alignment. Rows come bottom first.
void glReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, GLvoid* pixels) {
    gl_library::api().glReadPixels(x, y, width, height, format, type, pixels);
}
void glTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height, GLint border, GLenum format, GLenum type, const GLvoid* pixels) {
    gl_library::api().glTexImage2D(target, level, internalFormat, width, height, border, format, type, pixels);
}
void glTexParameteri(GLenum target, GLenum pname, GLint param) {
    gl_library::api().glTexParameteri(target, pname, param);
}
void glViewport(GLint x, GLint y, GLsizei width, GLsizei height) { gl_library::api().glViewport(x, y, width, height); }
void FT_Add_Default_Modules(FT_Library library) { freetype_library::api().FT_Add_Default_Modules(library); }
FT_Error FT_Done_Face(FT_Face face) { return freetype_library::api().FT_Done_Face(face); }
FT_Error FT_Done_FreeType(FT_Library library) { return freetype_library::api().FT_Done_FreeType(library); }
FT_Error FT_Done_Library(FT_Library library) { return freetype_library::api().FT_Done_Library(library); }
// Frees what FT_Get_MM_Var allocated, and needs the library object the face was made from.
FT_Error FT_Done_MM_Var(FT_Library library, FT_MM_Var* amaster) {
    return freetype_library::api().FT_Done_MM_Var(library, amaster);
}
// Zero is the glyph for a missing character, so it doubles as the sign that the face does not
// cover the code.
FT_UInt FT_Get_Char_Index(FT_Face face, FT_ULong charcode) {
    return freetype_library::api().FT_Get_Char_Index(face, charcode);
}
FT_Error FT_Get_MM_Var(FT_Face face, FT_MM_Var** amaster) {
    return freetype_library::api().FT_Get_MM_Var(face, amaster);
}
// Changes the glyph now in the slot, so it belongs after FT_Load_Glyph and, for an outline, before
// FT_Render_Glyph. The next load overwrites the slot and the effect with it.
void FT_GlyphSlot_Embolden(FT_GlyphSlot slot) { freetype_library::api().FT_GlyphSlot_Embolden(slot); }
void FT_GlyphSlot_Oblique(FT_GlyphSlot slot) { freetype_library::api().FT_GlyphSlot_Oblique(slot); }
FT_Error FT_Init_FreeType(FT_Library* alibrary) { return freetype_library::api().FT_Init_FreeType(alibrary); }
FT_Error FT_Load_Glyph(FT_Face face, FT_UInt glyph_index, FT_Int32 load_flags) {
    return freetype_library::api().FT_Load_Glyph(face, glyph_index, load_flags);
}
FT_Error FT_New_Library(FT_Memory memory, FT_Library* alibrary) {
    return freetype_library::api().FT_New_Library(memory, alibrary);
}
// FreeType does not copy the font bytes: the buffer must stay in place and unchanged until
// FT_Done_Face.
FT_Error FT_New_Memory_Face(FT_Library library, const FT_Byte* file_base, FT_Long file_size, FT_Long face_index, FT_Face* aface) {
    return freetype_library::api().FT_New_Memory_Face(library, file_base, file_size, face_index, aface);
}
FT_Error FT_Render_Glyph(FT_GlyphSlot slot, FT_Render_Mode render_mode) {
    return freetype_library::api().FT_Render_Glyph(slot, render_mode);
}
FT_Error FT_Request_Size(FT_Face face, FT_Size_Request req) {
    return freetype_library::api().FT_Request_Size(face, req);
}
FT_Error FT_Select_Charmap(FT_Face face, FT_Encoding encoding) {
    return freetype_library::api().FT_Select_Charmap(face, encoding);
}
FcCharSet* FcCharSetCreate() { return fontconfig_library::api().FcCharSetCreate(); }
void FcCharSetDestroy(FcCharSet* fcs) { fontconfig_library::api().FcCharSetDestroy(fcs); }
FcBool FcCharSetHasChar(const FcCharSet* fcs, FcChar32 ucs4) {
    return fontconfig_library::api().FcCharSetHasChar(fcs, ucs4);
}
// Adds the characters of `b` to `a`, so `a` must be a set the caller may change, such as one from
// FcCharSetCreate.
FcBool FcCharSetMerge(FcCharSet* a, const FcCharSet* b, FcBool* changed) {
    return fontconfig_library::api().FcCharSetMerge(a, b, changed);
}
// FcFontMatch expects a pattern that has been through this call and then FcDefaultSubstitute;
// otherwise the user's font rules and the default values are missing from the match.
FcBool FcConfigSubstitute(FcConfig* config, FcPattern* p, FcMatchKind kind) {
    return fontconfig_library::api().FcConfigSubstitute(config, p, kind);
}
void FcDefaultSubstitute(FcPattern* pattern) { fontconfig_library::api().FcDefaultSubstitute(pattern); }
// The set is the caller's to free with FcFontSetDestroy, which also releases the patterns in it.
FcFontSet* FcFontList(FcConfig* config, FcPattern* p, FcObjectSet* os) {
    return fontconfig_library::api().FcFontList(config, p, os);
}
FcPattern* FcFontMatch(FcConfig* config, FcPattern* p, FcResult* result) {
    return fontconfig_library::api().FcFontMatch(config, p, result);
}
void FcFontSetDestroy(FcFontSet* s) { fontconfig_library::api().FcFontSetDestroy(s); }
FcBool FcInit() { return fontconfig_library::api().FcInit(); }
FcPattern* FcNameParse(const FcChar8* name) { return fontconfig_library::api().FcNameParse(name); }
void FcObjectSetDestroy(FcObjectSet* os) { fontconfig_library::api().FcObjectSetDestroy(os); }
FcBool FcPatternAddBool(FcPattern* p, const char* object, FcBool b) {
    return fontconfig_library::api().FcPatternAddBool(p, object, b);
}
FcBool FcPatternAddInteger(FcPattern* p, const char* object, int i) {
    return fontconfig_library::api().FcPatternAddInteger(p, object, i);
}
FcBool FcPatternAddString(FcPattern* p, const char* object, const FcChar8* s) {
    return fontconfig_library::api().FcPatternAddString(p, object, s);
}
FcPattern* FcPatternCreate() { return fontconfig_library::api().FcPatternCreate(); }
void FcPatternDestroy(FcPattern* p) { fontconfig_library::api().FcPatternDestroy(p); }
// The set still belongs to the pattern, so the caller must not destroy it, nor use it once the
// pattern is gone.
FcResult FcPatternGetCharSet(const FcPattern* p, const char* object, int n, FcCharSet** c) {
    return fontconfig_library::api().FcPatternGetCharSet(p, object, n, c);
}
FcResult FcPatternGetDouble(const FcPattern* p, const char* object, int n, double* d) {
    return fontconfig_library::api().FcPatternGetDouble(p, object, n, d);
}
FcResult FcPatternGetInteger(const FcPattern* p, const char* object, int n, int* i) {
    return fontconfig_library::api().FcPatternGetInteger(p, object, n, i);
}
// The string is owned by the pattern too: copy it before FcPatternDestroy. `n` picks among several
// values of one property, from 0 up, and the result code tells when there are no more.
FcResult FcPatternGetString(const FcPattern* p, const char* object, int n, FcChar8** s) {
    return fontconfig_library::api().FcPatternGetString(p, object, n, s);
}
// The two scales differ: fontconfig's regular 80 becomes 400 and its bold 200 becomes 700.
int FcWeightToOpenType(int fc_weight) { return fontconfig_library::api().FcWeightToOpenType(fc_weight); }
// The list form takes variable arguments; fontconfig has a va_list form.
FcObjectSet* FcObjectSetBuild(const char* first, ...) {
    // C++ cannot pass `...` on to another variadic function, so the arguments travel as a va_list.
    // For the call (FC_FAMILY, FC_FILE, nullptr), `first` is FC_FAMILY and the list holds FC_FILE
    // and the null that ends it; without that null the reading runs past the arguments.
    va_list va;
    va_start(va, first);
    // Kept in a variable because va_end has to run before the function returns. The caller frees
    // the set with FcObjectSetDestroy.
    FcObjectSet* set = fontconfig_library::api().FcObjectSetVaBuild(first, va);
    va_end(va);
    return set;
}
