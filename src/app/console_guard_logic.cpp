// What the production guard asks before work on a Production connection.
#include <variant>

#include "app/console_guard.h"
#include "config.h"
#include "safety.h"
#include "strutil.h"

namespace app::guard {

namespace {

// A schema change is what turns a one-click confirmation into one where a name must be typed.
bool any_schema_change(const std::vector<safety::Concern>& cs) {
    for (auto& c : cs)
        if (std::holds_alternative<safety::SchemaChange>(c)) return true;
    return false;
}

// One line per concern, in the order the safety reader reports them; no concerns give no lines.
std::vector<std::string> describe_all(const std::vector<safety::Concern>& cs) {
    std::vector<std::string> lines;
    for (auto& c : cs) lines.push_back(safety::describe(c));
    return lines;
}

}  // namespace

// The result is never empty, so a schema prompt has a reason to show even when the reader finds
// none.
std::vector<std::string> guard_lines(std::string_view sql, config::Driver driver, Dialect dialect) {
    auto lines = describe_all(safety::concerns(sql, driver, dialect));
    if (lines.empty()) lines.emplace_back("A schema change");
    return lines;
}

std::string expected_text(const config::ConnectionConfig& c, const std::string& database) {
    // These engines open a file, so the connection's display name is asked for even when a
    // database name is given.
    bool file = c.driver == config::Driver::Sqlite || c.driver == config::Driver::DuckDb;
    if (!file && !strutil::is_blank(database)) return database;
    return c.display_name();
}

std::optional<GuardPrompt> run_prompt(const config::ConnectionConfig& c, const std::string& database,
                                      std::string text, std::uint64_t console, bool after_dry_run,
                                      Dialect dialect) {
    if (c.environment != config::Environment::Production) return std::nullopt;
    auto cs = safety::concerns(text, c.driver, dialect);
    // Without concerns the text may run at once, except after a dry run: the real change is then
    // confirmed in any case.
    if (!after_dry_run && cs.empty()) return std::nullopt;
    GuardPrompt p;
    p.connection = c.id;
    p.lines = describe_all(cs);
    if (after_dry_run) p.lines.insert(p.lines.begin(), "Make the change you dry-ran");
    // Asks for typing after a dry run or for a schema change; with other concerns expected stays
    // empty and a click is enough.
    if (after_dry_run || any_schema_change(cs)) p.expected = expected_text(c, database);
    // Has to be worked out before the next line moves text away. A dry run isn't offered again to
    // someone who has just made one.
    bool offered = !after_dry_run && safety::plan(text, c.driver, dialect).has_value();
    p.guarded.work = Guarded::Run{std::move(text), console, after_dry_run, offered};
    return p;
}

// Differs from run_prompt in that there is no dry run, so no concerns means no prompt, and only a
// schema change asks for typing.
std::optional<GuardPrompt> explain_prompt(const config::ConnectionConfig& c, const std::string& database,
                                          std::string statement, std::uint64_t console, Dialect dialect) {
    if (c.environment != config::Environment::Production) return std::nullopt;
    auto cs = safety::concerns(statement, c.driver, dialect);
    if (cs.empty()) return std::nullopt;
    GuardPrompt p;
    p.connection = c.id;
    p.lines = describe_all(cs);
    if (any_schema_change(cs)) p.expected = expected_text(c, database);
    // The statement is moved only now, after concerns has read it.
    p.guarded.work = Guarded::Explain{std::move(statement), console};
    return p;
}

// Spaces around the typed text are forgiven, case is not: " sales " confirms "sales", "Sales"
// doesn't.
bool matches(const GuardPrompt& p) { return !p.expected || strutil::trim(p.typed) == *p.expected; }

std::string_view confirm_label(const GuardPrompt& p) {
    // Only a console run has labels of its own. One that needs typing, for a schema change, gets
    // the plain "Run", as do the other kinds of work.
    if (auto* r = std::get_if<Guarded::Run>(&p.guarded.work)) {
        if (r->after_dry_run) return "Make Change";
        if (!p.expected) return "Run Anyway";
    }
    return "Run";
}

}  // namespace app::guard
