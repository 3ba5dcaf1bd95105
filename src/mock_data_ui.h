// The "Generate Data" window: the plan of one table shown and edited in
// place (rows to add, a generator and its settings per column, the share
// left empty), a preview of the first rows made afresh every frame, and the
// two results, adding the rows or opening their INSERT script in a console.
// It never touches the database: loading and inserting are the
// application's tasks, whose results it is handed.
#pragma once
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "db/catalog.h"
#include "dialect.h"
#include "menu.h"
#include "mock_data_plan.h"
#include "native_window.h"

namespace mock_data {

// The most rows the preview shows, and the most a console is handed.
inline constexpr std::uint64_t kPreviewRows = 8;
inline constexpr std::uint64_t kConsoleRows = 1000;
inline constexpr std::uint64_t kMaxRows = 100000;

struct MockAction {
    enum class Kind : std::uint8_t { OpenInConsole, Insert, Cancel };
    Kind kind = Kind::Cancel;
    std::string text;  // the script, for OpenInConsole
};

struct MockDialog {
    std::string connection;
    std::string database;
    std::string schema;
    db::DbObject table;
    Dialect dialect;
    std::optional<Plan> plan;
    std::optional<std::string> error;
    // None while prepare runs; its data or its error text after.
    std::optional<std::expected<Prepared, std::string>> prepared;
    std::optional<std::chrono::steady_clock::time_point> started;
    bool preparing = false;
    bool running = false;

    // Why the rows can't be made now, if anything stops them.
    std::optional<std::string> problem() const;
    // One frame in the window's own native window; closing it is Cancel.
    native_window::WindowOutput<std::optional<MockAction>> show(std::vector<menu::Command>& edits);
    // One frame into the current window's area.
    std::optional<MockAction> contents();
};

// The Columns section, one column's Settings cell and the preview grid;
// the first two change the plan in place.
void columns_section(Plan& plan, const Prepared* prepared);
void settings_cell(ColumnPlan& column, std::size_t index, const Plan& plan, const Prepared* prepared);
void preview_table(const Plan& plan, const std::vector<GeneratedRow>& rows);

// The statements as one script for a console: an empty line between them,
// each ending with ";".
std::string console_script(const std::vector<std::string>& statements);
// A preview cell: 40 characters at most, then "…".
std::string preview_text(const std::string& text);

}  // namespace mock_data
