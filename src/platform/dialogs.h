// Message dialogs. The desktop here has no native alert that can block a
// frame, so a dialog is queued and shown through the dialog host like every
// other window; what the caller would have done after the answer is stored
// as a continuation and run when the user answers. Closing the window (or
// Escape) answers with the first button. Tests install an answerer that
// replies at once.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "menu.h"

namespace platform {

enum class Level : unsigned char { Info, Warning, Error };

struct MessageDialog {
    Level level = Level::Info;
    std::string title;
    std::string text;
    std::vector<std::string> buttons{"OK"};      // left to right; the last is the default
    std::function<void(int answer)> then;        // index of the chosen button
};

// Answers a dialog without showing it; returns the button index, or
// nothing to let the dialog be shown.
using Answerer = std::function<std::optional<int>(const MessageDialog&)>;

class Dialogs {
public:
    void show(MessageDialog d);
    // Shows the oldest pending dialog in the window "message_dialog"; call
    // once per frame with the pending edit commands.
    void draw(std::vector<menu::Command>& edits);
    bool empty() const { return pending_.empty(); }
    std::size_t size() const { return pending_.size(); }
    const MessageDialog* front() const { return pending_.empty() ? nullptr : &pending_.front(); }
    // Answers the oldest dialog (what a click on its button does).
    void answer(int button);
    void set_answerer(Answerer a) { answerer_ = std::move(a); }

private:
    std::vector<MessageDialog> pending_;
    Answerer answerer_;
};

}  // namespace platform
