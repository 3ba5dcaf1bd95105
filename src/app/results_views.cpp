// The results pane's hosted views over the console's grid: the JSON view
// in place of the table, and the value viewer docked beside it. Both stage
// what the user changes through the grid, like edits in the table.
#include <imgui.h>

#include "app/app.h"
#include "grid/value_view.h"
#include "grid/view.h"
#include "settings.h"

namespace app {

namespace {

grid::json::Source source_of(const db::ResultSet& rs, const grid::GridState& g) {
    return grid::json::Source{
        rs, g.row_order, g.edits, g.added, g.deleted,
        [&rs, &g](std::size_t row, std::size_t column) -> std::optional<std::string> {
            auto e = g.cell_editable(rs, row, column);
            if (auto* why = std::get_if<std::string>(&e)) return *why;
            return std::nullopt;
        },
        [&rs](std::size_t row, std::size_t column) { return grid::same_cells(rs, row, column); }};
}

void stage_all(db::ResultSet& rs, grid::GridState& g, const std::vector<grid::json::Change>& changes) {
    for (auto& c : changes) g.stage(rs, c.row, c.column, c.value);
}

}  // namespace

grid::GridAction QuilvaneApp::json_result(QueryTab& t, const Theme& theme) {
    db::ResultSet& rs = *t.outcome->result;
    grid::GridState& g = t.grid;
    g.take_sorted(rs);
    if (g.row_order.size() != rs.row_count()) g.resort(rs);
    g.submit_held = grid::json::submit_held(t.json_doc);
    grid::GridAction action = grid::edit_bar(rs, g, false);
    auto src = source_of(rs, g);
    // This result's own columns in the grid's order: the columns the table
    // drew last may belong to an earlier result, or to none yet.
    const bool alphabetical = settings && settings->data.column_order == settings::ColumnOrder::Alphabetical;
    const auto columns = grid::column_order(rs, alphabetical, settings && settings->data.primary_key_first);
    grid::json::keep(t.json_doc, grid::json::json_key(g.generation, g.version, g.row_order, columns, g.edits), src,
                     columns);
    if (auto changes = grid::json::show(t.json_doc, src, columns, g.generation, g.saving, theme)) {
        stage_all(rs, g, *changes);
        // The text already says what was staged: it is not generated again.
        t.json_doc.doc_key = grid::json::json_key(g.generation, g.version, g.row_order, columns, g.edits);
    }
    g.submit_held = grid::json::submit_held(t.json_doc);
    return action;
}

bool QuilvaneApp::value_panel(QueryTab* t, const Theme& theme, bool docked) {
    if (!value_viewer) value_viewer = std::make_shared<grid::ValueView>();
    if (!t || !t->outcome || !t->outcome->result) {
        grid::Selection none;
        return grid::value_view(nullptr, none, 0, false, docked, *value_viewer, theme).pin_clicked;
    }
    db::ResultSet& rs = *t->outcome->result;
    grid::GridState& g = t->grid;
    auto src = source_of(rs, g);
    grid::Selection sel{g.anchor, g.cursor, &g.visible_columns};
    auto r = grid::value_view(&src, sel, g.generation, g.saving, docked, *value_viewer, theme);
    stage_all(rs, g, r.stage);
    return r.pin_clicked;
}

}  // namespace app
