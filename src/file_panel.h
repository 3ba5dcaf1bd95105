// The program's own file panel: a modal browser over the file system, drawn
// inside the window that asked for it, standing in for a desktop file
// panel. Every window keeps its own, so one window's frame never closes the
// panel of another. Tests answer panels without drawing them.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace file_panel {

struct Filter {
    std::string name;
    std::vector<std::string> extensions;  // "*" for every file
};

struct Request {
    std::string title;  // empty: "Open", or "Save As" for a save
    bool save = false;
    bool folder = false;  // a folder is chosen, not files
    bool many = false;    // several files at once
    std::vector<Filter> filters;
    std::string suggested_name;
    // Empty or not a folder: the folder this kind of window chose from last,
    // else the home folder.
    std::string start_folder;
};

// Answers every panel without showing it: the chosen paths, or nothing for
// a cancel. An empty function shows the panels again.
using Answerer = std::function<std::optional<std::vector<std::string>>(const Request&)>;
void set_answerer(Answerer a);

class Panel {
public:
    // `kind` names the kind of window it belongs to: panels of one kind
    // start in the folder the last of them chose from.
    explicit Panel(std::string kind = "main");
    ~Panel();
    Panel(Panel&&) noexcept;
    Panel& operator=(Panel&&) noexcept;

    // Opens the panel for the widget or operation `owner`; an open panel is replaced.
    void open(unsigned owner, Request request);
    // The paths chosen for `owner`, once; nothing while none were chosen.
    std::optional<std::vector<std::string>> take(unsigned owner);
    // Draws the open panel, if any; once per frame in the window it belongs to.
    void draw();
    bool is_open() const { return state_ != nullptr; }

    struct State;

private:
    std::string kind_;
    std::unique_ptr<State> state_;
    std::optional<std::pair<unsigned, std::vector<std::string>>> choice_;
};

// The panel of the window being drawn: the one a `Using` names, else the
// panel shared by windows that have none of their own.
Panel& current();

// Makes `p` the current panel for as long as it lives.
class Using {
public:
    explicit Using(Panel& p);
    ~Using();
    Using(const Using&) = delete;
    Using& operator=(const Using&) = delete;

private:
    Panel* previous_;
};

}  // namespace file_panel
