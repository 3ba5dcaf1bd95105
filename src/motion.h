#pragma once
// Whether what the program draws may move by itself: spinners turning, a
// progress bar sweeping. Under the end-to-end tests nothing does (they
// wait for the screen to hold still), so the start-up holds it still when
// QUILVANE_STILL is set; the caret's blink goes with it.

#include <imgui.h>

namespace motion {

inline bool held = false;

inline void hold(bool still) { held = still; }

// The time that spinners turn by: the toolkit's, or a fixed one when held.
inline double clock() { return held ? 0.0 : ImGui::GetTime(); }

}  // namespace motion
