// The application's side of chart pictures: the rendered window's pixels,
// read when a chart asked for them.
#include <GL/gl.h>
#include <imgui.h>

#include "app/app.h"
#include "chart_ui.h"

namespace app {

void QuilvaneApp::after_render() {
    const bool answered = chart::answer_screenshots([] {
        chart::Screenshot shot;
        const ImGuiIO& io = ImGui::GetIO();
        shot.width = static_cast<int>(io.DisplaySize.x * io.DisplayFramebufferScale.x);
        shot.height = static_cast<int>(io.DisplaySize.y * io.DisplayFramebufferScale.y);
        shot.pixels_per_point = io.DisplayFramebufferScale.x;
        if (shot.width <= 0 || shot.height <= 0) return chart::Screenshot{};
        std::vector<unsigned char> rows(static_cast<std::size_t>(shot.width) * shot.height * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, shot.width, shot.height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
        // GL counts rows from the bottom.
        const std::size_t stride = static_cast<std::size_t>(shot.width) * 4;
        shot.rgba.resize(rows.size());
        for (int y = 0; y < shot.height; ++y)
            std::copy_n(&rows[(shot.height - 1 - y) * stride], stride, &shot.rgba[y * stride]);
        return shot;
    });
    // The chart takes its answer in the next frame, even when nothing else moves.
    if (answered && ctx_) ctx_->request_repaint();
}

}  // namespace app
