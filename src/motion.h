#pragma once
// Whether what the program draws may move by itself: spinners turning, a
// progress bar sweeping. Under the end-to-end tests nothing does (they
// wait for the screen to hold still), so the start-up holds it still when
// QUILVANE_STILL is set; the caret's blink goes with it.

#include <imgui.h>

#include <cmath>

namespace motion {

inline bool held = false;

inline void hold(bool still) { held = still; }

// The time that spinners turn by: the toolkit's, or a fixed one when held.
inline double clock() { return held ? 0.0 : ImGui::GetTime(); }

// A blinking caret is on for 0.8 s of every 1.2 s. One drawn asks for a
// frame at its next turn (the event loop would sleep through it, leaving
// the caret as the last frame left it): the earliest such turn, in the
// toolkit's time, until the loop takes it.
inline double caret_turn = 0;

inline bool caret_on() {
    const double t = ImGui::GetTime();
    const double phase = std::fmod(t, 1.2);
    const double turn = t - phase + (phase < 0.8 ? 0.8 : 1.2);
    if (caret_turn == 0 || turn < caret_turn) caret_turn = turn;
    return phase < 0.8;
}

// The turn asked for in the frame just drawn, 0 for none; cleared.
inline double take_caret_turn() {
    const double t = caret_turn;
    caret_turn = 0;
    return t;
}

}  // namespace motion
