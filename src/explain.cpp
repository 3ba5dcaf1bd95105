// Explain scripts per dialect, the entry point that reads an answer into a
// plan, and the JSON readers (PostgreSQL, DuckDB). Explain Analyze executes
// the statement: where the engine cannot wrap it in a transaction that is
// rolled back, only statements that read are analyzed.
#include "explain.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "safety.h"
#include "strutil.h"

namespace explain {

namespace {

// Builds the text that asks an engine for a plan and turns the rows that come back into one Plan,
// whatever the engine. script() gives the normal text; in_transaction() and fallback_script() give
// the text for the two cases where that one doesn't fit. parse() passes the rows to
// read_by_dialect, which reads JSON here and leaves text, XML and table rows to the readers
// declared in explain.h. The node readers keep cost and time inclusive of a node's children,
// because Plan::share subtracts the children to find a node's own part. No state is kept between
// calls.
std::string_view trim_end_semicolons(std::string_view s) {
    while (!s.empty() && s.back() == ';') s.remove_suffix(1);
    return s;
}

using strutil::is_space;
using strutil::trim;

// Length of the Unicode white-space character (beyond ASCII) at the start, or 0.
std::size_t wide_space(std::string_view s) {
    // Each entry is a whole UTF-8 sequence of two or three bytes, so a caller that steps by the
    // returned length never lands inside a character.
    for (std::string_view sp : {"\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
                                "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
                                "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
                                "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"})
        if (s.starts_with(sp)) return sp.size();
    return 0;
}

// Shared by the refusals in script(), so the engines that have a plain plan only give the same
// advice.
constexpr std::string_view kNoAnalyze = "Explain Analyze isn't available for this database; use Explain Plan";

// Whether the statement only reads, as the run-safety reader sees it.
bool only_reads(std::string_view statement, Dialect d) {
    // A statement the reader can't make out counts as not reading, so the SQL Server branch of
    // script() refuses to run it.
    auto st = safety::read_statement(statement, d);
    return st && st->kind == safety::Kind::Read && !st->writes_in_with;
}

// Whether the reader sees a change (WITH ... UPDATE starts like a query).
bool changes_data(std::string_view statement, Dialect d) {
    // This is not the opposite of only_reads: a statement of kind Other, or one the reader can't
    // make out, gives false from both. The MySQL branch therefore also asks for a first word that
    // starts a query.
    auto st = safety::read_statement(statement, d);
    return st && ((st->kind != safety::Kind::Read && st->kind != safety::Kind::Other) || st->writes_in_with);
}

}  // namespace

bool starts_with_select(std::string_view s) {
    // Opening parentheses are skipped along with white space, so "((select 1) union ...)" is
    // judged by its "select".
    std::size_t i = 0;
    while (i < s.size()) {
        if (is_space(s[i]) || s[i] == '(') ++i;
        else if (std::size_t n = wide_space(s.substr(i))) i += n;
        else break;
    }
    std::size_t j = i;
    while (j < s.size() && !is_space(s[j]) && !wide_space(s.substr(j))) ++j;
    std::string word(s.substr(i, j - i));
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // bytes beyond ASCII have where char is signed.
    for (auto& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return word == "SELECT" || word == "TABLE" || word == "WITH";
}

std::expected<std::string, std::string> script(Dialect d, std::string_view statement, bool analyze) {
    // Trimmed on both sides of the semicolon step: " select 1 ; " becomes "select 1 ;", then
    // "select 1 ", then "select 1". The scripts below put their own text right after the
    // statement, so a semicolon left here would end it too early.
    std::string_view st = trim(trim_end_semicolons(trim(statement)));
    // Text made only of white space and closing semicolons also ends up here.
    if (st.empty()) return std::unexpected(std::string("There's no statement to explain"));
    if (d == Dialect::Odbc)
        return std::unexpected(std::string(analyze ? kNoAnalyze : "Explain isn't available over ODBC"));
    if (d == Dialect::Mongo) {
        if (analyze) return std::unexpected(std::string(kNoAnalyze));
        return std::unexpected(
            std::string("For MongoDB, add .explain() to the query: db.orders.find({\xE2\x80\xA6}).explain()"));
    }
    // The switch below doesn't look at analyze for these three. Without this refusal they would
    // return a plain plan for a request to analyze.
    if (analyze && (d == Dialect::Sqlite || d == Dialect::Snowflake || d == Dialect::Oracle))
        return std::unexpected(std::string(kNoAnalyze));
    // A second statement after the first would run for real, outside the
    // explain and outside any rolled-back transaction.
    if (safety::script_statements(st, d).size() > 1)
        return std::unexpected(std::string("Explain works on one statement: select it, or put the cursor in it"));
    std::string s(st);
    switch (d) {
        case Dialect::Postgres:
            // Analyzing really executes the statement, so its changes are rolled back. The plain
            // form only plans and needs no transaction.
            return analyze ? "BEGIN;\nEXPLAIN (ANALYZE, BUFFERS, FORMAT JSON) " + s + ";\nROLLBACK"
                           : "EXPLAIN (FORMAT JSON) " + s;
        case Dialect::DuckDb:
            return analyze ? "BEGIN;\nEXPLAIN (ANALYZE, FORMAT JSON) " + s + ";\nROLLBACK" : "EXPLAIN (FORMAT JSON) " + s;
        case Dialect::MySql:
            if (!analyze) return "EXPLAIN FORMAT=TREE " + s;
            // Both tests are needed, as there is no rollback here. "UPDATE t ..." fails the first,
            // while "WITH x AS (...) UPDATE t ..." passes it on its first word and is caught by
            // the second.
            if (!starts_with_select(s) || changes_data(s, d))
                return std::unexpected(std::string("MySQL can only analyze SELECT statements"));
            return "EXPLAIN ANALYZE " + s;
        case Dialect::Sqlite: return "EXPLAIN QUERY PLAN " + s;
        case Dialect::Snowflake: return "EXPLAIN USING TABULAR " + s;
        // Oracle writes the plan into plan_table instead of returning it, so it takes three
        // statements. The DELETE comes first to clear rows an earlier run left under the same id;
        // otherwise the SELECT would mix two plans. The column names selected here are the ones
        // parse_oracle looks up.
        case Dialect::Oracle: {
            const std::string id = "QUILVANE_EXPLAIN";
            return "DELETE FROM plan_table WHERE statement_id = '" + id + "';\nEXPLAIN PLAN SET STATEMENT_ID = '" + id +
                   "' FOR " + s +
                   ";\nSELECT id, parent_id, operation, options, object_owner, object_name, cost, cardinality, "
                   "access_predicates, filter_predicates FROM plan_table WHERE statement_id = '" +
                   id + "' ORDER BY id";
        }
        case Dialect::MsSql: {
            // STATISTICS XML executes the statement and its changes would stay.
            if (analyze && !only_reads(s, d))
                return std::unexpected(std::string(
                    "Explain Analyze runs the statement, so on SQL Server it works only on statements that read; "
                    "use Explain Plan"));
            // SQL Server wants SET SHOWPLAN_XML alone in its batch, hence the GO lines around the
            // statement. The closing OFF matters because the setting belongs to the session: left
            // on, later statements would return plans instead of running.
            std::string opt = analyze ? "STATISTICS XML" : "SHOWPLAN_XML";
            return "SET " + opt + " ON\nGO\n" + s + "\nGO\nSET " + opt + " OFF";
        }
        default: return std::unexpected(std::string(kNoAnalyze));
    }
}

// Gives nothing when the text from script() can be used as it is. The statement should be one
// script() has accepted, since emptiness and a second statement are checked only there.
std::optional<InTransaction> in_transaction(Dialect d, std::string_view statement, bool analyze) {
    if (!analyze) return std::nullopt;
    std::string s(trim(trim_end_semicolons(trim(statement))));
    if (d == Dialect::Postgres) {
        const std::string sp = "quilvane_explain";
        // ROLLBACK TO undoes the statement but keeps the savepoint, so RELEASE has to follow to
        // remove it. The same pair is the cleanup: after an error PostgreSQL refuses further work
        // in the transaction until it is rolled back, and going back to the savepoint revives it
        // with the user's earlier changes intact.
        return InTransaction{"SAVEPOINT " + sp + ";\nEXPLAIN (ANALYZE, BUFFERS, FORMAT JSON) " + s +
                                 ";\nROLLBACK TO SAVEPOINT " + sp + ";\nRELEASE SAVEPOINT " + sp,
                             "ROLLBACK TO SAVEPOINT " + sp + ";\nRELEASE SAVEPOINT " + sp};
    }
    // DuckDB has no savepoints, and a BEGIN inside its open transaction
    // aborts that transaction.
    if (d == Dialect::DuckDb)
        return InTransaction{
            // The cleanup stays empty because nothing is run.
            std::unexpected(std::string("Explain Analyze can't run inside an open transaction on DuckDB")), {}};
    return std::nullopt;
}

// The plain forms answer with the classic table instead of tree text. read_by_dialect tells the
// two apart by the number of columns, so it needn't know which script was run. Whether a statement
// may be analyzed is decided in script(), not here.
std::optional<std::string> fallback_script(Dialect d, std::string_view statement, bool analyze) {
    if (d != Dialect::MySql) return std::nullopt;
    std::string s(trim_end_semicolons(trim(statement)));
    return (analyze ? "ANALYZE " : "EXPLAIN ") + s;
}

namespace {

using Json = nlohmann::ordered_json;

// Used when the answer holds nothing to read; kUnreadable is for an answer that is there but
// doesn't have the shape of a plan.
constexpr std::string_view kNoPlan = "The database returned no plan";
constexpr std::string_view kUnreadable = "Couldn't read the plan";

// The result converts to the error of a std::expected with any value type, so readers of different
// types can share it.
std::unexpected<std::string> fail(std::string_view text) { return std::unexpected(std::string(text)); }

// Gives nothing for a missing key, for a value of another type such as the string "12", and for an
// o that isn't an object, where find returns end().
std::optional<double> json_number(const Json& o, const char* key) {
    auto it = o.find(key);
    if (it == o.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

std::optional<std::string> json_string(const Json& o, const char* key) {
    auto it = o.find(key);
    if (it == o.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// Never throws: text that isn't UTF-8 is written with replacement characters.
std::string compact(const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Strings go in without quotes and other values as compact JSON: ["a", 1] becomes "a, 1".
std::string joined(const Json& array) {
    std::string out;
    for (const auto& e : array) {
        if (!out.empty()) out += ", ";
        out += e.is_string() ? e.get<std::string>() : compact(e);
    }
    return out;
}

// The JSON answer laid out for reading, or the engine's text when it can't be written back.
std::string pretty_json(const Json& v, std::string_view cell) {
    // In its default mode dump throws on a string that isn't valid UTF-8. The raw text is only for
    // display, so that must not cost the user the plan.
    try {
        return v.dump(2);
    } catch (const std::exception&) {
        return std::string(cell);
    }
}

std::expected<Json, std::string> read_json(std::string_view cell) {
    // The parser's exception stops here and becomes the error text, which keeps the library's
    // description of where reading failed.
    try {
        return Json::parse(cell);
    } catch (const Json::exception& e) {
        return std::unexpected(std::string(kUnreadable) + ": " + e.what());
    }
}

// The single cell a JSON or tree-text answer is in.
std::expected<std::string_view, std::string> cell_at(const db::ResultSet& rows, std::optional<std::size_t> col) {
    // The column is checked against both the header and the width of the rows before the cell is
    // touched. The result is a view, not a copy, so the result set must outlive its use.
    if (!col || rows.row_count() == 0 || *col >= rows.columns.size() || *col >= rows.rows.width()) return fail(kNoPlan);
    auto v = rows.cell(0, *col);
    if (!v) return fail(kNoPlan);
    return *v;
}

// The empty case has to be taken first, since size() - 1 would wrap around to a huge index.
std::optional<std::size_t> last_column(const db::ResultSet& rows) {
    if (rows.columns.empty()) return std::nullopt;
    return rows.columns.size() - 1;
}

std::expected<Plan, std::string> read_postgres(std::string_view cell) {
    auto v = read_json(cell);
    if (!v) return std::unexpected(std::move(v.error()));
    // PostgreSQL wraps the plan in an array with one object. A bare object is accepted too, and an
    // empty array is kept as it is and fails the object test below.
    const Json& root = v->is_array() && !v->empty() ? (*v)[0] : *v;
    if (!root.is_object() || !root.contains("Plan")) return fail(kUnreadable);
    Plan plan;
    plan.roots.push_back(parse_postgres::node(root["Plan"]));
    plan.planning_ms = json_number(root, "Planning Time");
    plan.execution_ms = json_number(root, "Execution Time");
    // PostgreSQL reports an execution time only when it ran the statement, so the key itself tells
    // an analyzed plan from an estimate.
    plan.analyzed = root.contains("Execution Time");
    plan.raw = pretty_json(*v, cell);
    return plan;
}

std::expected<Plan, std::string> read_duckdb(std::string_view cell) {
    auto v = read_json(cell);
    if (!v) return std::unexpected(std::move(v.error()));
    Plan plan;
    // DuckDB answers a plain explain with an array of operators, and an analyzed one with an
    // object of totals whose children are the operators. That outer object is no operator, so it
    // gives the plan's figures and doesn't become a node.
    if (v->is_array()) {
        for (const auto& op : *v) plan.roots.push_back(parse_duckdb::node(op));
    } else if (v->is_object()) {
        if (auto it = v->find("children"); it != v->end() && it->is_array())
            for (const auto& op : *it) plan.roots.push_back(parse_duckdb::node(op));
        plan.analyzed = true;
        // The latency is in seconds: 0.25 becomes 250 ms.
        if (auto latency = json_number(*v, "latency")) plan.execution_ms = *latency * 1000;
    } else {
        return fail(kUnreadable);
    }
    plan.raw = pretty_json(*v, cell);
    return plan;
}

std::optional<std::size_t> column_named(const db::ResultSet& rows, std::string_view name) {
    for (std::size_t i = 0; i < rows.columns.size(); ++i)
        if (strutil::iequals_ascii(rows.columns[i], name)) return i;
    return std::nullopt;
}

// The reader may return nothing to drop a row from the tree, as parse_snowflake does; the raw text
// still shows that row. Readers that always give a row are wrapped in lambdas to fit the same
// signature.
template <class Reader>
Plan from_rows(const db::ResultSet& rows, Reader read) {
    std::vector<PlanRow> found;
    for (std::size_t r = 0; r < rows.row_count(); ++r)
        if (std::optional<PlanRow> row = read(rows, r)) found.push_back(std::move(*row));
    Plan plan;
    plan.roots = tree_from_rows(std::move(found));
    plan.raw = raw_table(rows);
    return plan;
}

std::expected<Plan, std::string> read_by_dialect(Dialect d, const db::ResultSet& rows) {
    switch (d) {
        case Dialect::Postgres: {
            auto cell = cell_at(rows, rows.columns.empty() ? std::nullopt : std::optional<std::size_t>(0));
            if (!cell) return std::unexpected(std::move(cell.error()));
            return read_postgres(*cell);
        }
        case Dialect::DuckDb: {
            // DuckDB puts a key column before the plan, so the plan is in the last one.
            auto cell = cell_at(rows, last_column(rows));
            if (!cell) return std::unexpected(std::move(cell.error()));
            return read_duckdb(*cell);
        }
        case Dialect::MySql: {
            Plan plan;
            // A single column means tree text. The classic table has many columns and goes on
            // below.
            if (rows.columns.size() == 1) {
                auto cell = cell_at(rows, 0);
                if (!cell) return std::unexpected(std::move(cell.error()));
                TreeText tree = parse_tree_text(*cell);
                plan.roots = std::move(tree.roots);
                plan.execution_ms = tree.execution_ms;
                // Tree text has a total time only if some root carried measured figures, so that
                // shows whether it was executed.
                plan.analyzed = tree.execution_ms.has_value();
                plan.raw = std::string(*cell);
                return plan;
            }
            // Each row of the classic table becomes a root, because nothing in it names a parent.
            for (std::size_t r = 0; r < rows.row_count(); ++r) plan.roots.push_back(parse_table(rows, r));
            plan.raw = raw_table(rows);
            // The r_rows column holds measured row counts, so it is there only when the statement
            // was executed.
            plan.analyzed = column_named(rows, "r_rows").has_value();
            return plan;
        }
        case Dialect::Sqlite:
            return from_rows(rows, [](const db::ResultSet& rs, std::size_t r) { return std::optional(parse_sqlite(rs, r)); });
        case Dialect::Oracle:
            return from_rows(rows, [](const db::ResultSet& rs, std::size_t r) { return std::optional(parse_oracle(rs, r)); });
        case Dialect::Snowflake: return from_rows(rows, parse_snowflake);
        case Dialect::MsSql: {
            if (rows.columns.empty() || rows.rows.width() == 0) return fail(kNoPlan);
            // Searched from the end, because with STATISTICS XML the statement's own rows can come
            // along with the plan. The test decrements after comparing, so an unsigned r is safe:
            // three rows are visited as 2, 1, 0, and with no rows the loop is never entered.
            for (std::size_t r = rows.row_count(); r-- > 0;) {
                auto v = rows.cell(r, 0);
                if (!v || v->find("ShowPlanXML") == std::string_view::npos) continue;
                auto read = parse_showplan(*v);
                if (!read) return std::unexpected(std::move(read.error()));
                Plan plan;
                plan.roots = std::move(read->roots);
                plan.raw = std::move(read->raw);
                plan.analyzed = read->analyzed;
                return plan;
            }
            return fail(kNoPlan);
        }
        case Dialect::Odbc: return fail("Explain isn't available over ODBC");
        case Dialect::Mongo: return fail("MongoDB plans come from .explain()");
    }
    return fail(kNoPlan);
}

// Keys that either went into the node's own fields or say little.
constexpr std::string_view kPgUsed[] = {
    "Node Type",   "Join Type",   "Relation Name",      "CTE Name",      "Function Name", "Alias",
    "Schema",      "Index Name",  "Plans",              "Plan Rows",     "Plan Width",    "Total Cost",
    "Startup Cost", "Actual Rows", "Actual Loops",      "Actual Total Time", "Actual Startup Time",
    "Parallel Aware", "Async Capable"};
// These are dropped as well. A key in neither list is shown, so a new PostgreSQL property appears
// without a change here.
constexpr std::string_view kPgQuiet[] = {
    "Disabled",           "Single Copy",         "Inner Unique",         "Partial Mode",
    "Startup Cost",       "Subplan Name",        "Scan Direction",       "Parent Relationship",
    "Local Hit Blocks",   "Local Read Blocks",   "Local Dirtied Blocks", "Local Written Blocks",
    "Shared Hit Blocks",  "Shared Read Blocks",  "Shared Dirtied Blocks", "Shared Written Blocks",
    "Temp Read Blocks",   "Temp Written Blocks"};

// The facts a reader looks for first come first.
int pg_rank(std::string_view key) {
    constexpr std::string_view ranked[] = {"Index Cond", "Hash Cond",  "Merge Cond", "Join Filter",
                                           "Filter",     "Recheck Cond", "Sort Key", "Group Key",
                                           "Rows Removed by Filter", "Strategy"};
    for (std::size_t i = 0; i < std::size(ranked); ++i)
        if (ranked[i] == key) return static_cast<int>(i);
    // One past the last index in ranked, so unranked keys sort after it. It has to grow with the
    // list: an eleventh entry would get rank 10 and tie with the rest.
    return 10;
}

template <std::size_t N>
bool listed(const std::string_view (&keys)[N], std::string_view key) {
    return std::find(std::begin(keys), std::end(keys), key) != std::end(keys);
}

}  // namespace

std::expected<Plan, std::string> parse(Dialect d, const db::ResultSet& rows, bool analyze) {
    auto plan = read_by_dialect(d, rows);
    if (!plan) return plan;
    // Only ever switched on, never off: several answers don't show whether the statement ran, but
    // the caller knows. Plan::share then measures by time instead of cost.
    if (analyze) plan->analyzed = true;
    // An answer that could be read but holds no operators is an error too, so a returned plan has
    // at least one root.
    if (plan->roots.empty()) return fail(kNoPlan);
    return plan;
}

namespace parse_postgres {

PlanNode node(const Json& o) {
    PlanNode n;
    if (!o.is_object()) return n;
    n.label = json_string(o, "Node Type").value_or("");
    // "ModifyTable" says little to a reader, so the operation, such as "Update", takes its place.
    if (n.label == "ModifyTable")
        if (auto op = json_string(o, "Operation")) n.label = *op;
    if (auto join = json_string(o, "Join Type")) {
        n.label += " " + *join;
        // "Hash Join" with the type "Inner" gives "Hash Join Inner", which is cut back to "Hash
        // Join"; "Hash Join Left" stays. The 11 is the length of " Join Inner", and each pass
        // shortens the label, so the loop ends.
        for (std::size_t at; (at = n.label.find(" Join Inner")) != std::string::npos;)
            n.label.replace(at, 11, " Join");
    }
    std::optional<std::string> name = json_string(o, "Relation Name");
    if (!name) name = json_string(o, "CTE Name");
    if (!name) name = json_string(o, "Function Name");
    // The table orders with the alias o reads "orders o". An alias equal to the name isn't
    // repeated, and one without a name is dropped.
    if (auto alias = json_string(o, "Alias"); alias && name && *alias != *name) *name += " " + *alias;
    // Gives "orders o using orders_pkey", or the index alone for a node that names no table.
    if (auto index = json_string(o, "Index Name")) n.detail = name ? *name + " using " + *index : *index;
    else n.detail = name;

    n.est_rows = json_number(o, "Plan Rows");
    n.cost = json_number(o, "Total Cost");
    n.loops = json_number(o, "Actual Loops");
    // PostgreSQL gives rows and time as averages per loop while PlanNode holds totals: 3 rows over
    // 1000 loops become 3000. A missing loop count is taken as 1.
    const double loops = n.loops.value_or(1);
    if (auto rows = json_number(o, "Actual Rows")) n.actual_rows = *rows * loops;
    if (auto ms = json_number(o, "Actual Total Time")) n.actual_ms = *ms * loops;

    for (const auto& [key, value] : o.items()) {
        // Nested objects are skipped; arrays, such as a list of sort keys, are joined into one
        // line.
        if (listed(kPgUsed, key) || listed(kPgQuiet, key) || value.is_null() || value.is_object()) continue;
        std::string text = value.is_string() ? value.get<std::string>() : value.is_array() ? joined(value) : compact(value);
        n.props.emplace_back(key, std::move(text));
    }
    // The sort must be stable so that keys of equal rank keep the engine's order, which the
    // ordered JSON type has preserved up to here.
    std::stable_sort(n.props.begin(), n.props.end(),
                     [](const auto& a, const auto& b) { return pg_rank(a.first) < pg_rank(b.first); });
    if (auto it = o.find("Plans"); it != o.end() && it->is_array())
        for (const auto& child : *it) n.children.push_back(node(child));
    return n;
}

}  // namespace parse_postgres

namespace parse_duckdb {

PlanNode node(const Json& o) {
    PlanNode n;
    if (!o.is_object()) return n;
    // Plain and analyzed answers name the operator under different keys; the first one that holds
    // a string is used.
    for (const char* key : {"name", "operator_name", "operator_type"})
        if (auto label = json_string(o, key)) {
            n.label = std::string(strutil::trim(*label));
            break;
        }
    if (auto extra = o.find("extra_info"); extra != o.end() && extra->is_object()) {
        for (const auto& [key, value] : extra->items()) {
            std::string text = value.is_string() ? value.get<std::string>() : value.is_array() ? joined(value) : compact(value);
            if (key == "Table") {
                n.detail = std::move(text);
            } else if (key == "Estimated Cardinality") {
                // The estimate may be marked as approximate: "~1000" is read as 1000.
                std::string_view t = text;
                while (t.starts_with('~')) t.remove_prefix(1);
                n.est_rows = number(strutil::trim(t));
            } else {
                n.props.emplace_back(key, std::move(text));
            }
        }
    }
    n.actual_rows = json_number(o, "operator_cardinality");
    if (auto it = o.find("children"); it != o.end() && it->is_array())
        for (const auto& child : *it) n.children.push_back(node(child));
    // DuckDB gives an operator's own time in seconds, so the children's totals are added to make
    // it inclusive like the other engines'. This has to come after the children are read. With
    // 0.002 s of its own and one child at 3 ms the node gets 5 ms, and Plan::share finds the 2 ms
    // again.
    if (auto timing = json_number(o, "operator_timing")) {
        double ms = *timing * 1000;
        for (const auto& c : n.children)
            if (c.actual_ms) ms += *c.actual_ms;
        n.actual_ms = ms;
    }
    return n;
}

}  // namespace parse_duckdb

namespace {

void collect(const PlanNode& n, std::vector<const PlanNode*>& out) {
    out.push_back(&n);
    for (const auto& c : n.children) collect(c, out);
}

}  // namespace

// The pointers lead into this plan's own nodes, so they hold only until those are changed or
// destroyed.
std::vector<const PlanNode*> Plan::all() const {
    std::vector<const PlanNode*> out;
    for (const auto& r : roots) collect(r, out);
    return out;
}

std::optional<double> Plan::share(const PlanNode& node) const {
    // Either measure covers a node together with everything below it. That is why the roots alone
    // add up to the whole plan.
    auto measure = [this](const PlanNode& n) { return analyzed ? n.actual_ms : n.cost; };
    double total = 0;
    for (const auto& r : roots)
        if (auto m = measure(r)) total += *m;
    auto own = measure(node);
    if (!own) return std::nullopt;
    // With a root cost of 100 and children of 30 and 50, 20 is left for the root itself, a share
    // of 0.2. Children without a figure take nothing away.
    double part = *own;
    for (const auto& c : node.children)
        if (auto m = measure(c)) part -= *m;
    // Written as a negation so that a total that isn't a number is turned away along with zero.
    if (!(total > 0)) return std::nullopt;
    // Children can add up to more than their parent, for instance when they ran in parallel. A
    // parent at 10 with children at 12 then counts as 0, not -2.
    return std::max(part, 0.0) / total;
}

std::string short_number(double x) {
    // The unit is chosen by size without the sign, so negative figures are shortened as well. From
    // 10000 on thousands are used: 9999 stays "9999" and 15000 becomes "15.0K".
    const double a = std::abs(x);
    char buf[64];
    if (a >= 1e9) std::snprintf(buf, sizeof buf, "%.2fG", x / 1e9);
    else if (a >= 1e6) std::snprintf(buf, sizeof buf, "%.2fM", x / 1e6);
    else if (a >= 1e4) std::snprintf(buf, sizeof buf, "%.1fK", x / 1e3);
    else if (x == std::trunc(x)) std::snprintf(buf, sizeof buf, "%.0f", x);
    else std::snprintf(buf, sizeof buf, "%.2f", x);
    return buf;
}

}  // namespace explain
