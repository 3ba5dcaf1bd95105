// The texts the assistant's model is told about a console's run and about
// a catalog, and what one tool call of the model comes to.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "config.h"
#include "dialect.h"

namespace complete {
struct Catalog;
}

namespace app {

struct QueryTab;

// A tool's answer for the model.
struct AiToolDone {
    std::string content;
    bool is_error = false;
};
// A run_sql call whose query runs in a console (or waits to start there).
struct AiToolRun {
    std::uint64_t console = 0;
    std::uint64_t run = 0;
    bool started = true;
};
// Not yet: the same call is tried again next frame.
struct AiToolWait {};
using AiToolOutcome = std::variant<AiToolDone, AiToolRun, AiToolWait>;

// What the model is told about the console's last run: (text, is-error).
std::pair<std::string, bool> summarize_run(const QueryTab& console);
// The dialect, the schemas and the tables with their columns.
std::string describe_catalog(const complete::Catalog& catalog, std::optional<std::string_view> schema);
// Why SQL the model wrote must wait for the user's "Run" on this engine:
// anything that is not plainly a query, or a query calling anything but a
// built-in known only to read. None for such a query. Asked before the
// console's session is at hand, so MySQL text is read every way its
// session could read it. `dialect` is the one the server reads (see
// host_dialect): an ODBC source on MySQL or MariaDB reads as MySQL.
std::optional<std::string> ai_sql_changes(std::string_view sql, config::Driver driver, Dialect dialect);

}  // namespace app
