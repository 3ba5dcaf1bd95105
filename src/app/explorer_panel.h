// The explorer tree of the sidebar's Databases tab: the rows of
// connections, databases, schemas, object groups and objects, drawn anew
// every frame from the explorer model. Drawing changes nothing but the
// filter text; every intent is pushed as an Action and applied after the
// whole panel is drawn.
#pragma once
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/action.h"
#include "app/app.h"
#include "app/explorer_refs.h"

namespace app::explorer {

// What one row reported this frame. `label` is the label button as the
// toolkit last saw it, so that a hover text, a context menu or a drag can
// be attached to it after the row's other parts were drawn.
struct TreeRowResponse {
    ImGuiLastItemData label{};
    bool hovered = false;
    bool toggled = false;
    bool clicked = false;
    bool double_clicked = false;
    bool badge_clicked = false;
};

// An icon: text in a colour (none: the normal text colour).
struct Icon {
    std::string text;
    std::optional<ImU32> color;
    bool weak = false;
};

TreeRowResponse tree_row_with_badge(unsigned depth, bool expandable, bool open, bool selected, const Icon& icon,
                                    const std::string& label,
                                    const std::optional<std::pair<std::string, std::string>>& badge,
                                    const std::string& hint, bool loading);
// A loader's failure below its node: the first line, the whole text on hover.
void error_row(unsigned depth, const std::string& message);
// Makes the row's label the toolkit's last item again.
void as_last_item(const TreeRowResponse& r);

// The panel: header, filter, the tree; the collected actions are applied.
void explorer_ui(QuilvaneApp& app);
// The same without applying: what the tree pushed is appended to `actions`.
void explorer_panel(QuilvaneApp& app, std::vector<Action>& actions);
// Covers `min`–`max` with the note on dropping files (the panel shows it
// while files are dragged over the window).
void drop_overlay(ImVec2 min, ImVec2 max);

void host_node(QuilvaneApp& app, const Host& h, std::size_t position, std::vector<Action>& actions);
void database_node(QuilvaneApp& app, const Host& h, const std::string& database, std::vector<Action>& actions);
void schema_node(QuilvaneApp& app, const Host& h, const std::string& database, const std::string& schema,
                 unsigned depth, std::vector<Action>& actions);
void schema_contents(QuilvaneApp& app, const Host& h, const std::string& database, const std::string& schema,
                     unsigned depth, std::vector<Action>& actions);
void object_node(QuilvaneApp& app, const Host& h, const std::string& database, const std::string& schema,
                 const db::DbObject& object, unsigned depth, std::vector<Action>& actions);

// The badge of a connection row: ("(2 of 5)", hint), when it hides some.
std::optional<std::pair<std::string, std::string>> host_badge(const QuilvaneApp& app, const Host& h);
// The hover text of a connection row.
std::string host_hover(const config::ConnectionConfig& c);
// The filter as it is compared: trimmed, lower-cased.
std::string filter_needle(std::string_view filter);
bool name_matches(std::string_view name, const std::string& needle);

// Object rows: their texts, and the order of a table's columns.
std::string object_label(const db::DbObject& o);
std::string object_hint(const db::DbObject& o);
// The compare tools' name of the object: "Name › db › schema.name"
// (embedded engines leave the database out).
compare::TableRef table_ref(const Host& h, const std::string& database, const std::string& schema,
                          const db::DbObject& o);
std::vector<const db::ColumnInfo*> ordered_columns(const std::vector<db::ColumnInfo>& columns, bool alphabetical,
                                                   bool primary_key_first);
std::string column_hint(const db::ColumnInfo& c);
std::string column_hover(const db::ColumnInfo& c);
std::string key_hint(const db::KeyInfo& k);
std::string index_hint(const db::IndexInfo& i);

// The first line of a message, without a carriage return before its break.
std::string first_line(std::string_view message);

// Rows drawn in the last frame, for tests that click them: label, and the
// centres of the label and of the open/close triangle. Off unless set;
// whoever sets it empties it before each frame.
struct RowLog {
    struct Row {
        std::string label, hint;
        unsigned depth = 0;
        bool expandable = false;
        ImVec2 label_center, triangle_center, badge_center;
    };
    std::vector<Row> rows;
    const Row* find(std::string_view label) const;
};
extern RowLog* row_log;
// Adds a line of text (an error, a note, a tab) centred on the last item.
void log_item(std::string label);

}  // namespace app::explorer
