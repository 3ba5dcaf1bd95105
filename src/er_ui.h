// The ER diagram window: toolbar, canvas with zoom, pan, search, dragging
// and selection, and the SVG and PNG export of what it shows.
#pragma once
#include <imgui.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/context.h"
#include "er.h"
#include "file_panel.h"
#include "menu.h"

namespace er {

namespace act {
struct Reload {
    bool operator==(const Reload&) const = default;
};
// The table's own schema comes along: a table of another schema must not be
// looked up in the window's.
struct OpenTable {
    std::string schema, name;
    bool operator==(const OpenTable&) const = default;
};
}  // namespace act
using ErAction = std::variant<act::Reload, act::OpenTable>;

// The diagram's colours in the current visual style.
Palette palette_of(const ImGuiStyle& style);

// The text an export leaves in the window: (text, success).
struct Message {
    std::string text;
    bool ok = false;
};

struct ErWindow : Model {
    std::optional<std::size_t> dragging;
    std::string search;
    std::optional<Message> message;
    app::ContextPtr ctx;  // repaints; none in tests that draw by hand
    // Runs an export off the frame; none runs it at once (tests).
    std::function<void(std::function<void()>)> background;
    file_panel::Panel files{"diagram"};

    using Model::Model;

    struct Shown {
        std::optional<ErAction> action;
        bool closed = false;
        bool focused = false;
    };
    // In the dialog host's window "er_diagram".
    Shown show(std::vector<menu::Command>& edits);
    std::string title() const;
    // One frame of the body inside the current window.
    std::optional<ErAction> contents();

    // Writes the diagram as `kind` to `path` off the frame; the result comes
    // back into `message`.
    void export_to(ExportKind kind, const std::string& path);
    // The name the save panel suggests.
    std::string suggested_name(ExportKind kind) const;

    // Index of the table a search text finds: equal names first, then names
    // containing it; lower-cased, trimmed, schema not compared.
    std::optional<std::size_t> find(std::string_view text) const;

    // Where the canvas was last drawn (screen units).
    ImVec2 canvas_min, canvas_size;
    std::optional<std::size_t> hovered;

private:
    struct Requests {
        bool fit = false;
        float zoom = 1.0f;
        bool arrange = false;
        bool search = false;
        std::optional<ExportKind> export_kind;
        std::optional<ErAction> action;
    };
    void toolbar(Requests& r);
    void canvas(Diagram& d, Requests& r);
    void draw(const Diagram& d, ImDrawList* dl, const Palette& p) const;
    std::optional<std::size_t> hit(const Diagram& d, ImVec2 screen) const;
    void take_finished_export();

    struct Done {
        std::mutex mu;
        std::optional<Message> message;
    };
    std::shared_ptr<Done> done_ = std::make_shared<Done>();
    bool drag_moved_ = false;
    unsigned panel_owner_ = 0;
    std::optional<ExportKind> asked_;
};

}  // namespace er
