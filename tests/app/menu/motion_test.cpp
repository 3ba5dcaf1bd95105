#include "motion.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "app/workspace.h"
#include "form.h"
#include "support/imgui_headless.h"

namespace {

// Every vertex of the last frame, in order: equal for two frames that
// draw the same.
std::vector<float> vertices() {
    std::vector<float> v;
    const ImDrawData* d = ImGui::GetDrawData();
    for (int i = 0; d && i < d->CmdListsCount; ++i)
        for (const ImDrawVert& x : d->CmdLists[i]->VtxBuffer) v.insert(v.end(), {x.pos.x, x.pos.y});
    return v;
}

struct Spinner {
    const char* name;
    std::function<void()> draw;
};

// Spinners turn with time, unless held still: then two frames half a
// second apart draw the same.
TEST(Motion, SpinnersTurnUnlessHeldStill) {
    const Spinner spinners[] = {
        {"form", [] { form::spinner(7); }},
        {"toolbar", [] { app::workspace::spinner(); }},
    };
    for (const Spinner& s : spinners) {
        for (bool held : {false, true}) {
            SCOPED_TRACE(std::string(s.name) + (held ? " held" : " turning"));
            motion::hold(held);
            ui_test::Headless ui;
            auto draw = [&] {
                ImGui::Begin("w");
                s.draw();
                ImGui::End();
            };
            ui.frames(3, draw);  // the window sized
            const std::vector<float> before = vertices();
            ui.wait(0.5f, draw);
            EXPECT_EQ(vertices() == before, held);
        }
    }
    motion::hold(false);
}

}  // namespace
