// X protocol errors, which Xlib's own handler answers by ending the process.
#pragma once

namespace platform {

// Makes every X error of the process a line in the log instead: a client
// that destroys its window before the clipboard's answer reaches it is no
// reason to lose the user's work. Called once the window exists; nothing
// without an X library.
void log_x_errors();

}  // namespace platform
