// What the desktop's drag-and-drop messages say about files dragged over
// the main window. GLFW reports only the drop, so the window watches the
// messages on its own X connection (app/xdnd_watch.cpp) and reads them here.
#pragma once
#include <optional>

namespace app::xdnd {

// The message types of a drag, as the X server numbers them on this display.
struct Atoms {
    unsigned long enter = 0, position = 0, leave = 0, drop = 0;
};

// The fields of an X client message that matter here.
struct Message {
    unsigned long window = 0;
    unsigned long message_type = 0;
    int format = 0;
};

// true: files entered or move over `window`; false: they left it or were
// dropped; nothing: a message of another kind or for another window.
std::optional<bool> files_over(const Message& m, const Atoms& atoms, unsigned long window);

}  // namespace app::xdnd
