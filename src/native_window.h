// The dialog host: every dialog and tool window is an ImGui window drawn
// inside the main window's frame, by its owner's call of `show` each frame
// while its slot is filled. All of them get their title, size and minimum
// size the same way, close by their close button or Escape (reported, never
// done by the host), and take the Edit menu's commands while they have the
// keyboard focus.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "menu.h"

namespace settings {
enum class ThemeMode : std::uint8_t;
}

namespace native_window {

template <class A>
struct WindowOutput {
    A action{};
    bool focused = false;
    bool closed = false;
};

struct Size {
    float width = 0, height = 0;
};

// The id that names a window: its text hashed the way the toolkit hashes it.
using ViewportId = std::uint32_t;
ViewportId viewport_id(std::string_view id);
inline constexpr ViewportId kMainViewport = 0;

// The window that has the keyboard focus this frame: a dialog's id, or the
// main window (also while the menu bar is open, which takes no focus here).
ViewportId focused_viewport();

struct Frame {
    bool visible = false;
    bool focused = false;
    bool closed = false;
};
// The non-template halves of show(); a begin is always matched by end().
Frame begin(std::string_view id, std::string_view title, Size size, std::vector<menu::Command>& edits);
void end();

template <class Body>
auto show(std::string_view id, std::string_view title, Size size, std::vector<menu::Command>& edits, Body&& body) {
    using R = std::invoke_result_t<Body&>;
    using A = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
    WindowOutput<A> out;
    Frame f = begin(id, title, size, edits);
    if (f.visible) {
        if constexpr (std::is_void_v<R>) body();
        else out.action = body();
    }
    end();
    out.focused = f.focused;
    out.closed = f.closed;
    return out;
}

// Asks for the window to come to the front (in its next show).
void bring_to_front(std::string_view id);
// The window (shown in this frame) is to be answered first: in the next
// frame it stays above the other windows, which are drawn disabled and
// asked to the front bring it instead.
void answer_first(std::string_view id);

// Fills an empty slot; otherwise brings the window to the front and keeps
// the open one when keep() says so, or replaces it.
template <class D, class Keep, class Make>
void open(std::string_view id, std::optional<D>& slot, Keep&& keep, Make&& make) {
    if (!slot) {
        slot.emplace(make());
        return;
    }
    bring_to_front(id);
    if (keep(*slot)) return;
    slot.emplace(make());
}

// Makes the current window follow the theme preference: the look changes
// in the first frame a window sees a preference it has not seen before.
void sync_theme(settings::ThemeMode preference);
// The toolkit's colours for a preference ("System": the desktop's GTK
// theme when it names a light one, else dark).
void apply_theme(settings::ThemeMode preference);

// Queues the edit events for that window's focused text field; they reach
// it one per frame, starting with the window's next take_input().
void deliver_edits(ViewportId viewport, const std::vector<menu::EditEvent>& events);
// Hands the pending edit commands to the window with the focus: true when
// it was that window (the list is then empty).
bool take_edits(ViewportId viewport, std::vector<menu::Command>& edits);
// Feeds one queued event to that window's text field (called before its
// contents are drawn).
void take_input(ViewportId viewport);
// True while events wait for a later frame.
bool input_pending();
// True when a window that appeared this frame was laid out unseen: the
// next frame shows it, so one must follow.
bool settling();
// True when a window drew this frame laid out other than in the frame
// before (or appeared in it): the frame loop shows the next frame instead,
// a few times at most, so a window is first seen settled.
bool unsettled();
// Whether the frame just drawn, after `unshown` frames held back in a row,
// is held back too and the next one drawn at once. A frame placed for last
// frame's widths is never shown while another try can mend it: data
// arriving frame after frame can misplace several in a row. One that only
// differs from the frame before waits a few at most after the last
// misplaced one, should it never settle.
bool hold_back(int unshown);
// Called once at the end of every frame: puts injected keys back and
// remembers each window's last active text field.
void end_frame();

}  // namespace native_window
