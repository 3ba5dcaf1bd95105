// The saved-queries panel of the sidebar and the Save Query dialog. Both
// only draw and say what the user chose; the application carries it out,
// so neither ever changes the library.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "native_window.h"
#include "saved.h"

struct ImFont;

namespace saved {

// A query's connection label ("Shop › sales"), none when its connection is gone.
using Labeler = std::function<std::optional<std::string>(const SavedQuery&)>;

struct BrowserAction {
    enum class Kind : std::uint8_t { Run, Open, Edit, Delete, CopySql, Commit, ShowFolder };
    Kind kind = Kind::Run;
    std::string value;  // the query id; the message for Commit; empty for ShowFolder
    bool operator==(const BrowserAction&) const = default;
};

struct Browser {
    std::string search;
    std::optional<std::string> tag_filter;       // none: every tag
    std::optional<std::string> selected;         // a query id
    std::optional<std::string> commit_message;   // none: the Commit box is closed

    // One frame of the panel in the current window; `mono` draws the SQL
    // tooltip (none: the current font).
    std::optional<BrowserAction> ui(const Library& library, const Labeler& label, ImFont* mono = nullptr);
};

// Whether a query shows under the search text and the tag filter.
bool passes(const SavedQuery& q, std::string_view search, const std::optional<std::string>& tag);
// "⎇ main · 3 changes", "⎇ main · no changes".
std::string git_line(const GitStatus& git);

struct SaveAction {
    enum class Kind : std::uint8_t { Pending, Cancel, Save, SaveAsNew };
    Kind kind = Kind::Pending;
    SavedQuery query;  // the finished query, for Save and SaveAsNew
};

struct SaveDialog {
    SavedQuery query;     // the working copy
    std::string tags;     // as typed, separated by commas
    std::string target;   // where the query runs, shown read only
    bool editing = false; // it updates a query of the library

    // A dialog on a copy of q, its tags joined with ", ".
    static SaveDialog make(SavedQuery q, std::string target, bool editing);
    // The query to store: the name trimmed, the tags read from `tags`.
    SavedQuery finished() const;
    bool can_save() const;
    // The library's tags not typed yet, in the library's order.
    std::vector<std::string> suggestions(const std::vector<std::string>& library_tags) const;
    // Appends a suggested tag to `tags`.
    void add_tag(std::string_view tag);
    std::string title() const { return editing ? "Update Saved Query" : "Save Query"; }

    // One frame of the dialog's contents; `mono` draws the SQL.
    SaveAction contents(const std::vector<std::string>& library_tags, ImFont* mono = nullptr);
    // The dialog in its window "save_query", 560 x 520; closing the window
    // counts as Cancel.
    native_window::WindowOutput<SaveAction> show(std::vector<menu::Command>& edits,
                                                 const std::vector<std::string>& library_tags, ImFont* mono = nullptr);
};

}  // namespace saved
