// GLFW's X11 handles and the Xlib calls the window makes itself, declared
// without GLFW's native header (which wants the XRandR headers too). The
// functions are forwarded to the libraries opened on first use
// (gui_libraries.cpp).
#pragma once
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <X11/Xlib.h>
#include <X11/Xlibint.h>

extern "C" {
Display* glfwGetX11Display(void);
Window glfwGetX11Window(GLFWwindow* window);
}

// Why libX11 can't be used, or empty: callers outside the window (the
// clipboard's owner) ask before their first X call.
#include <string>
std::string x11_library_error();
