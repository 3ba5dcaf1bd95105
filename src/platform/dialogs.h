// Message dialogs. The desktop here has no native alert that can block a
// frame, so a dialog is queued and drawn as an ImGui modal; what the caller
// would have done after the answer is stored as a continuation and run
// when the user answers. Tests install an answerer that replies at once.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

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
    // Draws the oldest pending dialog as a modal; call once per frame.
    void draw();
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
