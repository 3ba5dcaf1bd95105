// The yardstick for the first frame: a bare ImGui + GLFW + OpenGL 3 window
// of the same size with the toolkit's built-in font, drawing one window of
// text, run by bench_first_frame.
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <GL/gl.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include "first_frame.h"

// Sets up the window, GL context and ImGui backends, draws a fixed number of frames, and reports
// the time taken after the first one before tearing everything down.
int main() {
    if (!glfwInit()) return 1;
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    GLFWwindow* win = glfwCreateWindow(1280, 800, "Bare", nullptr, nullptr);
    if (!win) return 1;
    glfwMakeContextCurrent(win);
    glfwSwapInterval(1);
    ImGui::CreateContext();
    // Null stops ImGui loading or saving its ini file, so no run starts from a layout left by
    // another.
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::StyleColorsDark();
    ImGui_ImplGlfw_InitForOpenGL(win, true);
    ImGui_ImplOpenGL3_Init("#version 330");
    double first = 0;
    for (int frame = 0; frame < first_frame::kFrames; ++frame) {
        // Read at the top of the second pass, so it covers frame 0 up to the return of its buffer
        // swap.
        if (frame == 1) first = first_frame::since_launch_ms();
        glfwPollEvents();
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        ImGui::NewFrame();
        ImGui::Begin("Window");
        ImGui::TextUnformatted("Hello");
        ImGui::End();
        ImGui::Render();
        int w, h;
        glfwGetFramebufferSize(win, &w, &h);
        glViewport(0, 0, w, h);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        glfwSwapBuffers(win);
    }
    first_frame::report(first);
    // Deletes GL objects, so the window's context must still be current; both backends go before
    // the ImGui context.
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
    glfwDestroyWindow(win);
    glfwTerminate();
    return 0;
}
