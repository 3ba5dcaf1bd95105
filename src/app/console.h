// Query consoles: the pure parts that decide what a console runs, explains
// or shows. The operations that change the application live on
// QuilvaneApp (console_*.cpp); the tasks in console_task.h.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/tab.h"
#include "dialect.h"
#include "mcp.h"  // check_read_only: whether a rerun would repeat a change

namespace config {
enum class Driver : std::uint8_t;
}
namespace safety {
struct Report;
}

namespace app::console {

// What a console without a saved connection says when asked to work.
inline constexpr std::string_view kChooseConnection = "Choose a connection for this console first.";
// The status line while a console's staged edits are written.
inline constexpr std::string_view kSavingChanges = "Saving changes\u2026";

// The widget id of a console's editor: "sql_editor" and the console id.
std::string editor_id(std::uint64_t console);

// The selection when it holds more than blanks, else the whole text.
std::string selected_or_all(const QueryTab& tab);
// The selection when it holds more than blanks, else the statement around
// the editor's cursor (the one before it when the cursor sits between two).
std::string statement_at_cursor(const QueryTab& tab, Dialect dialect);

// The parts of an explorer node key ("h:<id>/d:<database>/s:<schema>/…");
// a later part of a kind replaces an earlier one.
struct NodeKey {
    std::optional<std::string> connection, database, schema;
};
NodeKey parse_node_key(std::string_view key);

// The default schema of a new table where the node names none; none for
// ODBC and MongoDB.
std::optional<std::string> default_schema(config::Driver driver, const std::string& database,
                                          const std::string& user);

// "Saved 1 row", "Saved 3 rows".
std::string saved_text(std::uint64_t rows);

}  // namespace app::console

namespace app::workspace {

// The labelled row sets of a dry-run report, in the order shown.
std::vector<std::pair<std::string, const db::ResultSet*>> dry_row_sets(const safety::Report& report);

}  // namespace app::workspace
