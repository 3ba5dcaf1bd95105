#include "app/window.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <GL/gl.h>
#include <malloc.h>
#include <imgui.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/key_taps.h"
#include "app/xdnd_watch.h"
#include "app_icon.h"
#include "config.h"
#include "fonts.h"
#include "motion.h"
#include "native_window.h"
#include "persist.h"
#include "platform/x_errors.h"

namespace app {

WindowOptions main_window_options() {
    WindowOptions opt;
    // Opening the window keeps this thread in the window system for most
    // of the start: the fonts are listed and rasterised meanwhile.
    settings::prepare_fonts();
    opt.fonts = settings::prepared_atlas;
    // Decoded while the window opens; a damaged icon stops the program.
    app_icon::prepare();
    opt.icon = app_icon::image;
    // Owner-only: the folder holds connection strings and the window layout.
    (void)persist::create_private_folder(config::app_file(""));
    opt.ini_path = config::app_file("imgui.ini").string();
    return opt;
}

bool save_layout(const std::string& path) {
    size_t size = 0;
    const char* text = ImGui::SaveIniSettingsToMemory(&size);
    ImGui::GetIO().WantSaveIniSettings = false;
    return persist::write_atomic(path, std::string_view(text, size), false).has_value();
}

namespace {

void on_drop(GLFWwindow* win, int count, const char** paths) {
    auto* ctx = static_cast<Context*>(glfwGetWindowUserPointer(win));
    std::vector<std::string> v;
    for (int i = 0; i < count; ++i)
        if (paths[i] && *paths[i]) v.emplace_back(paths[i]);
    if (!ctx) return;
    // The drop ends the drag even if the desktop's own end of it was missed.
    ctx->set_files_dragged_over(false);
    if (!v.empty()) ctx->add_dropped(std::move(v));
}

KeyTaps key_taps;

void give(GLFWwindow* win, const KeyEvent& e) {
    switch (e.kind) {
    case KeyEvent::Kind::Char: ImGui_ImplGlfw_CharCallback(win, e.codepoint); break;
    case KeyEvent::Kind::Press: ImGui_ImplGlfw_KeyCallback(win, e.key, e.scancode, GLFW_PRESS, e.mods); break;
    case KeyEvent::Kind::Release: ImGui_ImplGlfw_KeyCallback(win, e.key, e.scancode, GLFW_RELEASE, e.mods); break;
    case KeyEvent::Kind::Repeat: ImGui_ImplGlfw_KeyCallback(win, e.key, e.scancode, GLFW_REPEAT, e.mods); break;
    }
}

void on_key(GLFWwindow* win, int key, int scancode, int action, int mods) {
    KeyEvent e;
    e.kind = action == GLFW_PRESS     ? KeyEvent::Kind::Press
             : action == GLFW_RELEASE ? KeyEvent::Kind::Release
                                      : KeyEvent::Kind::Repeat;
    e.key = key;
    e.scancode = scancode;
    e.mods = mods;
    if (key_taps.pass(e)) give(win, e);
}

void on_char(GLFWwindow* win, unsigned int c) {
    KeyEvent e;
    e.kind = KeyEvent::Kind::Char;
    e.codepoint = c;
    if (key_taps.pass(e)) give(win, e);
}

}  // namespace

int run_window(const WindowOptions& opt, const Creator& creator) {
    glfwSetErrorCallback([](int code, const char* text) { std::fprintf(stderr, "Quilvane: GLFW error %d: %s\n", code, text); });
    if (!glfwInit()) {
        std::fprintf(stderr, "Quilvane: the window system could not be started (is DISPLAY set?)\n");
        return 1;
    }
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    GLFWwindow* win = glfwCreateWindow(opt.width, opt.height, opt.title.c_str(), nullptr, nullptr);
    if (!win) {
        glfwTerminate();
        std::fprintf(stderr, "Quilvane: the main window could not be created\n");
        return 1;
    }
    glfwSetWindowSizeLimits(win, opt.min_width, opt.min_height, GLFW_DONT_CARE, GLFW_DONT_CARE);
    glfwMakeContextCurrent(win);
    glfwSwapInterval(1);
    // Only now: GLFW puts Xlib's default handler (which ends the process)
    // back while it makes the window.
    platform::log_x_errors();

    IMGUI_CHECKVERSION();
    // Taken before the context exists (see prepared_atlas).
    ImFontAtlas* fonts = opt.fonts ? opt.fonts() : nullptr;
    ImGui::CreateContext(fonts);
    ImGuiIO& io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    // Screen grabs taken a moment apart agree only while nothing moves by itself.
    motion::hold(std::getenv("QUILVANE_STILL") != nullptr);
    io.ConfigInputTextCursorBlink = !motion::held;
    // The layout is read and written here rather than by the toolkit,
    // which would create the file readable by everyone.
    io.IniFilename = nullptr;
    io.IniSavingRate = opt.ini_save_seconds;
    if (!opt.ini_path.empty()) ImGui::LoadIniSettingsFromDisk(opt.ini_path.c_str());
    ImGui::StyleColorsDark();
    ImGui_ImplGlfw_InitForOpenGL(win, true);
    glfwSetKeyCallback(win, on_key);
    glfwSetCharCallback(win, on_char);
    ImGui_ImplOpenGL3_Init("#version 330");
    // Images (the application icon) become textures of this GL context.
    app_icon::set_uploader(
        [](int w, int h, const unsigned char* rgba) -> std::uintptr_t {
            GLuint t = 0;
            glGenTextures(1, &t);
            glBindTexture(GL_TEXTURE_2D, t);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
            return t;
        },
        [](std::uintptr_t t) {
            GLuint id = static_cast<GLuint>(t);
            glDeleteTextures(1, &id);
        });

    auto ctx = std::make_shared<Context>();
    ctx->set_waker([] { glfwPostEmptyEvent(); });
    glfwSetWindowUserPointer(win, ctx.get());
    glfwSetDropCallback(win, on_drop);
    watch_drags(win, *ctx);

    {
        std::unique_ptr<WindowApp> app = creator(ctx);
        // A few frames after each input so that ImGui's two-frame widgets settle.
        int settle = 3;
        int unshown = 0;  // frames in a row laid out wrong and not shown
        bool icon_set = false;
        double blink_at = 0;  // when a caret drawn turns, in GLFW's time; 0: none
        while (!ctx->close_requested()) {
            if (glfwWindowShouldClose(win)) {
                if (app->may_close()) break;
                // Asked first: the answer closes the window, or not.
                glfwSetWindowShouldClose(win, GLFW_FALSE);
            }
            // A caret blinking wakes the loop when it turns.
            const double blink = blink_at > 0 ? std::max(0.0, blink_at - glfwGetTime()) : opt.ini_save_seconds;
            if (settle > 0) {
                glfwPollEvents();
            } else if (auto d = ctx->take_deadline()) {
                double wait = std::min(blink, std::chrono::duration<double>(*d - Context::Clock::now()).count());
                if (wait > 0) glfwWaitEventsTimeout(wait);
                else glfwPollEvents();
                settle = 1;
            } else {
                // Sleep until input or a repaint request; the ini is saved
                // on time by waking up at the saving rate at the latest.
                const double wait = std::min<double>(blink, opt.ini_save_seconds);
                if (wait > 0) glfwWaitEventsTimeout(wait);
                else glfwPollEvents();
                settle = 2;
            }
            if (settle > 0) --settle;
            if (app->before_frame()) {
                ImGui_ImplOpenGL3_DestroyFontsTexture();
                ImGui_ImplOpenGL3_CreateFontsTexture();
            }
            ImGui_ImplOpenGL3_NewFrame();
            // Once uploaded, the atlas's pixels live on the GPU only; what the
            // build and the start-up freed goes back to the system.
            if (io.Fonts->TexPixelsAlpha8 || io.Fonts->TexPixelsRGBA32) {
                io.Fonts->ClearTexData();
                malloc_trim(0);
            }
            const double frame_time = glfwGetTime();
            ImGui_ImplGlfw_NewFrame();
            ImGui::NewFrame();
            app->ui();
            ImGui::Render();
            const double turn = motion::take_caret_turn();
            blink_at = turn > 0 ? frame_time + (turn - ImGui::GetTime()) : 0;
            app->after_frame();
            // What waited for this frame to be done goes to the next one, at once.
            const std::vector<KeyEvent> held = key_taps.frame_done();
            for (const KeyEvent& e : held) give(win, e);
            if (!held.empty() || key_taps.waiting()) settle = std::max(settle, 1);
            // A frame whose rows were placed for last frame's widths, or
            // whose tool window moved since the last frame, isn't shown:
            // the next one, at once, is.
            if (native_window::hold_back(unshown)) {
                ++unshown;
                settle = std::max(settle, 1);
                continue;
            }
            unshown = 0;
            int fw, fh;
            glfwGetFramebufferSize(win, &fw, &fh);
            glViewport(0, 0, fw, fh);
            float c[4];
            app->clear_color(c);
            glClearColor(c[0], c[1], c[2], c[3]);
            glClear(GL_COLOR_BUFFER_BIT);
            ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
            app->after_render();
            glfwSwapBuffers(win);
            if (!icon_set && opt.icon) {
                icon_set = true;
                const app_icon::Image* icon = opt.icon();
                if (!icon) {
                    std::fprintf(stderr, "Quilvane: the built-in icon is damaged\n");
                    std::abort();
                }
                GLFWimage img{icon->width, icon->height, const_cast<unsigned char*>(icon->rgba.data())};
                glfwSetWindowIcon(win, 1, &img);
            }
            if (io.WantTextInput || ImGui::IsAnyMouseDown()) settle = 2;
            if (io.WantSaveIniSettings && !opt.ini_path.empty()) save_layout(opt.ini_path);
        }
        if (!opt.ini_path.empty()) save_layout(opt.ini_path);
        // The window goes from the screen now: what the application still
        // stops on its way out (statements cancelled, work left behind)
        // must not leave a dead window up.
        glfwHideWindow(win);
        glfwPollEvents();
        // The application (and its runtime) goes before the GL context.
    }
    ctx->set_waker({});
    app_icon::set_uploader(nullptr, nullptr);
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
    IM_DELETE(fonts);
    stop_watching_drags();
    glfwDestroyWindow(win);
    glfwTerminate();
    return 0;
}

}  // namespace app
