// The production guard's pending confirmation: the reasons shown, what must
// be typed, and the work held back until the user answers.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "dialect.h"

namespace config {
struct ConnectionConfig;
enum class Driver : std::uint8_t;
}  // namespace config
namespace db {
struct DbObject;
}

namespace app {

// The kinds of work held back (outside Guarded so that they are complete
// types when the variant is made).
namespace guarded {
struct Run {
    std::string text;
    std::uint64_t console = 0;
    bool after_dry_run = false;
    bool dry_run_offered = false;
};
struct Ddl {
    std::string conn_id, database, schema;
    std::shared_ptr<db::DbObject> object;
    std::string sql;
};
struct Design {
    std::vector<std::string> statements;
    std::string conn_id, database, schema;
    std::shared_ptr<db::DbObject> object;  // none for a new table
};
// Explain Analyze executes the statement, so it is held back like a run.
struct Explain {
    std::string statement;
    std::uint64_t console = 0;
};
}  // namespace guarded

struct Guarded {
    using Run = guarded::Run;
    using Ddl = guarded::Ddl;
    using Design = guarded::Design;
    using Explain = guarded::Explain;
    using Work = std::variant<Run, Ddl, Design, Explain>;
    Work work;
};

struct GuardPrompt {
    std::string connection;  // id of the guarded connection
    std::vector<std::string> lines;
    std::string typed;
    std::optional<std::string> expected;  // none: a click confirms
    Guarded guarded;
};

enum class GuardAnswer : std::uint8_t { None, Confirm, DryRun, Cancel };

namespace guard {

// The reasons for a schema change; "A schema change" when none is found.
std::vector<std::string> guard_lines(std::string_view sql, config::Driver driver, Dialect dialect);
// What must be typed: the database as stored, or the connection's display
// name for the file engines and a blank database.
std::string expected_text(const config::ConnectionConfig& c, const std::string& database);
// The prompt a console's text needs on this connection; none when it may
// run at once (not Production, or nothing to confirm). It decides before the
// console's session is at hand, so MySQL text is read every way that
// session could read it. `dialect` is the one the server reads (see
// host_dialect): an ODBC source on MySQL or MariaDB reads as MySQL.
std::optional<GuardPrompt> run_prompt(const config::ConnectionConfig& c, const std::string& database,
                                      std::string text, std::uint64_t console, bool after_dry_run,
                                      Dialect dialect);
// The same check for Explain Analyze of a statement.
std::optional<GuardPrompt> explain_prompt(const config::ConnectionConfig& c, const std::string& database,
                                          std::string statement, std::uint64_t console, Dialect dialect);
bool matches(const GuardPrompt& p);
std::string_view confirm_label(const GuardPrompt& p);

}  // namespace guard

}  // namespace app
