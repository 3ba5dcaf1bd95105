// The window framework: one GLFW window with an OpenGL 3 context and Dear
// ImGui, running frames until the window closes. Frames are drawn on input
// and on repaint requests from the Context; an idle window sleeps.
#pragma once
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "app/context.h"
#include "app_icon.h"

struct ImFontAtlas;

namespace app {

struct WindowOptions {
    std::string title = "Quilvane";
    int width = 1280, height = 800;          // logical points
    int min_width = 800, min_height = 500;
    // The window's icon, asked for once the first frame is on screen (it
    // must be there: null stops the program); none when not given.
    const app_icon::Image* (*icon)() = nullptr;
    // The font atlas, made while the window opens, for the toolkit's
    // context; asked for (and owned) once the window is there. None, or
    // null: the toolkit's own.
    ImFontAtlas* (*fonts)() = nullptr;
    std::string ini_path;                     // window layout; empty: none
    float ini_save_seconds = 30.0f;
};

// What the framework calls on the application it created.
class WindowApp {
public:
    virtual ~WindowApp() = default;
    virtual void ui() = 0;
    // Before each frame; true when the font atlas was rebuilt.
    virtual bool before_frame() { return false; }
    // The window's close button was pressed: true lets the window close.
    virtual bool may_close() { return true; }
    // After a frame is rendered, with its draw data.
    virtual void after_frame() {}
    // After the frame is rendered into the back buffer and before it is
    // shown: the moment the window's pixels can be read.
    virtual void after_render() {}
    virtual void clear_color(float rgba[4]) const {
        rgba[0] = rgba[1] = rgba[2] = 8.0f / 255.0f;
        rgba[3] = 180.0f / 255.0f;
    }
};

using Creator = std::function<std::unique_ptr<WindowApp>(ContextPtr)>;

// The main window's options: the fonts and the icon (both started now, on
// threads of their own) and the layout file in the program's private
// folder, which is created here.
WindowOptions main_window_options();

// Runs until the window closes; returns 0, or 1 with the reason on stderr.
int run_window(const WindowOptions& options, const Creator& creator);

// Writes the current context's window layout to path as a private (0600)
// file, like every other file of the program's folder; true when written.
bool save_layout(const std::string& path);

}  // namespace app
