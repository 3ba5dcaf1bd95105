// The left side panel: a strip of two tabs, Databases and Saved Queries,
// and below it the panel of the chosen tab.
#pragma once
#include <functional>

namespace app {

class QuilvaneApp;

// Draws the sidebar's contents into the current window.
void sidebar_ui(QuilvaneApp& app);

// One framed tab of a tab strip around `contents`; returns what it returns.
bool tab_frame(const std::function<bool()>& contents);

}  // namespace app
