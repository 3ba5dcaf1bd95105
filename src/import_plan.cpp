// The import plan: where the file's columns go, its problems, the CREATE
// statements of a new table, the check of every row, and the window
// record's cached check and steps.
#include <algorithm>
#include <set>

#include "complete.h"
#include "db/mysql_types.h"
#include "import.h"
#include "mql/lex.h"
#include "overloaded.h"
#include "safety.h"
#include "strutil.h"
#include "table_designer.h"

namespace import {
namespace {

std::string column_name(Dialect d, std::string_view text) {
    std::string name = identifier(text);
    return d == Dialect::Oracle ? complete::upper_utf8(name) : name;
}

// Lower case, letters and digits only: 'Customer ID', 'customer_id' and
// 'CUSTOMERID' all match.
std::string match_key(std::string_view name) {
    const std::string lower = complete::lower_utf8(name);
    std::string out;
    for (std::size_t i = 0; i < lower.size();) {
        const auto ch = mql::lex::char_at(lower, i);
        const char c = lower[i];
        const bool ascii_alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (ascii_alnum || (ch.cp >= 0x80 && complete::is_alnum(ch.cp))) out.append(lower, i, ch.len);
        i += ch.len;
    }
    return out;
}

// The longest name the engine takes, counted in bytes or in characters;
// 0 for no limit.
struct NameLimit {
    std::size_t size = 0;
    bool bytes = false;
};

NameLimit name_limit(Dialect d) {
    switch (d) {
    case Dialect::Postgres: return {63, true};
    case Dialect::Oracle: return {128, true};
    case Dialect::MySql: return {64, false};
    case Dialect::MsSql: return {128, false};
    case Dialect::Snowflake: return {255, false};
    case Dialect::Sqlite:
    case Dialect::DuckDb:
    case Dialect::Odbc:
    case Dialect::Mongo: return {};
    }
    return {};
}

// The longest start of the name, cut between characters, that fits `room`.
std::string cut_name(std::string_view name, NameLimit limit, std::size_t room) {
    std::size_t end = 0, used = 0;
    while (end < name.size()) {
        const std::size_t len = mql::lex::char_at(name, end).len;
        const std::size_t cost = limit.bytes ? len : 1;
        if (used + cost > room) break;
        used += cost;
        end += len;
    }
    return std::string(name.substr(0, end));
}

bool fits(std::string_view name, NameLimit limit) {
    if (!limit.size) return true;
    return (limit.bytes ? name.size() : mql::lex::char_count(name)) <= limit.size;
}

// The name cut to the engine's limit.
std::string fit_name(Dialect d, std::string name) {
    const NameLimit limit = name_limit(d);
    return fits(name, limit) ? name : cut_name(name, limit, limit.size);
}

// Names past the engine's limit are cut to it, and a cut name that meets
// another gets a number at its end ("_2", "_3", …) within the limit; names
// that fit are left as they are, duplicates too.
void fit_names(Dialect d, std::vector<std::optional<NewColumn>>& columns) {
    const NameLimit limit = name_limit(d);
    if (!limit.size) return;
    std::set<std::string> taken;
    for (const auto& c : columns)
        if (c && fits(c->name, limit)) taken.insert(complete::lower_utf8(c->name));
    for (auto& c : columns) {
        if (!c || fits(c->name, limit)) continue;
        std::string cut = cut_name(c->name, limit, limit.size);
        for (int n = 2; taken.contains(complete::lower_utf8(cut)); ++n) {
            const std::string tail = "_" + std::to_string(n);
            cut = cut_name(c->name, limit, limit.size - tail.size()) + tail;
        }
        taken.insert(complete::lower_utf8(cut));
        c->name = std::move(cut);
    }
}

// MySQL's rows hold at most 65,535 bytes of their columns, a VARCHAR(n)
// counting as 4n + 2 in utf8mb4 (TEXT as a pointer of a few bytes): the
// widest proposed VARCHARs become TEXT until the table fits, so that a file
// of many text columns still gets a table.
void fit_mysql_row(std::vector<std::optional<NewColumn>>& columns) {
    constexpr std::size_t kRowLimit = 65535, kOther = 12;
    auto varchar = [](const std::string& type) -> std::optional<std::size_t> {
        if (!type.starts_with("VARCHAR(") || !type.ends_with(")")) return std::nullopt;
        return std::stoul(type.substr(8, type.size() - 9));
    };
    auto total = [&] {
        std::size_t bytes = 0;
        for (const auto& c : columns)
            if (c) bytes += varchar(c->type) ? 4 * *varchar(c->type) + 2 : kOther;
        return bytes;
    };
    while (total() > kRowLimit) {
        std::optional<NewColumn>* widest = nullptr;
        for (auto& c : columns)
            if (c && varchar(c->type) && (!widest || *varchar(c->type) > *varchar((*widest)->type))) widest = &c;
        if (!widest) return;
        (*widest)->type = "TEXT";
    }
}

}  // namespace

ImportPlan ImportPlan::build(const CsvFile& file, std::string schema, Dialect dialect, ImportOptions options,
                             const std::optional<std::pair<std::string, db::RelationDetails>>& existing) {
    ImportPlan plan{.schema = std::move(schema), .options = options, .dialect = dialect};
    if (existing) {
        Target::Existing target{.table = existing->first};
        for (const auto& c : existing->second.columns)
            if (!c.generated) target.columns.push_back({c.name, c.data_type, c.not_null});
        plan.target.v = std::move(target);
    } else {
        plan.target.v = Target::New{.table = fit_name(dialect, column_name(dialect, file.path.stem().string()))};
    }
    return rematched(std::move(plan), file);
}

ImportPlan ImportPlan::rematched(ImportPlan plan, const CsvFile& file) {
    const auto& header = file.header;
    std::visit(overloaded{
                   [&](Target::New& t) {
                       std::vector<std::string> types = column_types(plan.dialect, file, plan.options.trim);
                       t.columns.clear();
                       for (std::size_t i = 0; i < header.size(); ++i)
                           t.columns.push_back(NewColumn{column_name(plan.dialect, header[i]), std::move(types[i])});
                       fit_names(plan.dialect, t.columns);
                       if (plan.dialect == Dialect::MySql) fit_mysql_row(t.columns);
                   },
                   [&](Target::Existing& t) {
                       t.mapping.assign(header.size(), std::nullopt);
                       std::vector<std::string> keys;
                       for (const auto& c : t.columns) keys.push_back(match_key(c.name));
                       for (std::size_t i = 0; i < header.size(); ++i) {
                           if (!plan.options.header) {
                               if (i < t.columns.size()) t.mapping[i] = i;
                               continue;
                           }
                           const std::string key = match_key(header[i]);
                           for (std::size_t k = 0; k < keys.size(); ++k)
                               if (keys[k] == key) {
                                   t.mapping[i] = k;
                                   break;
                               }
                       }
                   },
               },
               plan.target.v);
    return plan;
}

std::vector<Loaded> ImportPlan::loaded() const {
    std::vector<Loaded> out;
    std::visit(overloaded{
                   [&](const Target::New& t) {
                       for (std::size_t i = 0; i < t.columns.size(); ++i)
                           if (const auto& c = t.columns[i]) out.push_back({i, c->name, c->type, false});
                   },
                   [&](const Target::Existing& t) {
                       for (std::size_t i = 0; i < t.mapping.size(); ++i)
                           if (const auto& m = t.mapping[i]; m && *m < t.columns.size()) {
                               const TableColumn& c = t.columns[*m];
                               out.push_back({i, c.name, c.type, c.required});
                           }
                   },
               },
               target.v);
    return out;
}

const std::string& ImportPlan::table() const {
    return std::visit([](const auto& t) -> const std::string& { return t.table; }, target.v);
}

std::optional<std::string> ImportPlan::problem() const {
    const auto cols = loaded();
    if (cols.empty()) return "Choose at least one column to import";
    std::set<std::string> seen;
    for (const Loaded& c : cols) {
        if (strutil::is_blank(c.name)) return "Every imported column needs a name";
        // An existing SQLite column with no declared type takes any value.
        const bool any_value = dialect == Dialect::Sqlite && std::holds_alternative<Target::Existing>(target.v);
        if (strutil::is_blank(c.type) && !any_value) return c.name + ": choose a type";
        if (!seen.insert(complete::lower_utf8(c.name)).second) return "Two file columns go into " + c.name;
    }
    if (std::holds_alternative<Target::New>(target.v) && strutil::is_blank(table()))
        return "Enter a name for the new table";
    return std::nullopt;
}

std::expected<std::vector<std::string>, std::string> ImportPlan::create_statements() const {
    if (std::holds_alternative<Target::Existing>(target.v)) return std::vector<std::string>{};
    // Only the loaded columns, all nullable and without a key: the
    // designer's proposed id column is not kept.
    auto design = table_designer::Design::new_table(dialect, schema);
    design.name = table();
    design.columns.clear();
    for (const Loaded& c : loaded()) {
        table_designer::Col col;
        col.name = c.name;
        col.data_type = c.type;
        design.columns.push_back(std::move(col));
    }
    auto statements = design.statements();
    if (!statements || dialect != Dialect::MySql) return statements;
    // The same table with every name quoted, since a header may be any of
    // the server's reserved words, and in utf8mb4 whatever the database's
    // default character set.
    std::string create = "CREATE TABLE " + db::mysql::qualified_name(schema, table()) + " (\n    ";
    bool first = true;
    for (const Loaded& c : loaded()) {
        if (!first) create += ",\n    ";
        first = false;
        create += db::mysql::quote_name(strutil::trim(c.name)) + " " + std::string(strutil::trim(c.type));
    }
    create += "\n)";
    return std::vector<std::string>{db::mysql::with_utf8mb4(std::move(create))};
}

// ---- The window's record ----

ImportPlan reparsed(CsvFile& file, ImportPlan plan, const ImportOptions& options) {
    file.reparse(options.separator, options.header);
    plan.options = options;
    return ImportPlan::rematched(std::move(plan), file);
}

void ImportDialog::use(CsvFile opened, ImportPlan built) {
    options = built.options;
    file = std::move(opened);
    plan = std::move(built);
    check.reset();
    error.reset();
}

void ImportDialog::use_file(CsvFile opened, const db::RelationDetails* details) {
    std::optional<std::pair<std::string, db::RelationDetails>> existing;
    if (chosen_table && details) existing.emplace(chosen_table->name, *details);
    const ImportOptions detected{.separator = detect_delimiter(opened.text)};
    ImportPlan built = ImportPlan::build(opened, schema, dialect, detected, existing);
    use(std::move(opened), std::move(built));
}

void ImportDialog::reread() {
    if (file && plan) plan = reparsed(*file, std::move(*plan), options);
}

namespace {

// Whether the dialog's cached check was made for its plan as it stands.
bool check_holds(const ImportDialog& d) {
    return d.plan && d.check && d.check->first.target == d.plan->target && d.check->first.options == d.plan->options &&
           d.check->first.fill_short_rows == d.plan->fill_short_rows;
}

}  // namespace

const Checked* ImportDialog::checked() {
    if (!file || !plan) return nullptr;
    if (check_holds(*this)) return &check->second;
    check.emplace(*plan, import::check(*plan, *file));
    return &check->second;
}

std::expected<ImportSteps, std::string> ImportDialog::steps() {
    if (!file || !plan) return std::unexpected("Choose a file to import");
    // Where the engine takes rows in bulk and no check was asked for yet,
    // the rows are checked as they load, each record read once: a refused
    // row fails the load, which rolls back, and the failure tells them. Not
    // into an existing MySQL table, whose storage engine may keep the rows
    // sent before the refused one.
    const bool may_keep = plan->dialect == Dialect::MySql && std::holds_alternative<Target::Existing>(plan->target.v);
    if (db::has_bulk_path(plan->dialect) && !may_keep && !check_holds(*this)) return steps_checked_beside();
    const Checked* c = checked();
    if (auto p = plan->problem()) return std::unexpected(*p);
    if (c->header_problem) return std::unexpected(*c->header_problem);
    if (c->bad_rows != 0 && !plan->skip_problem_rows) return std::unexpected(problem_rows_message(*c, false));
    auto creates = plan->create_statements();
    if (!creates) return std::unexpected(creates.error());

    ImportSteps steps{.statements = std::move(*creates), .rows = c->lines.size()};
    const Dialect d = plan->dialect;
    const std::string table = d.qualified(plan->schema, plan->table());
    std::vector<std::string> names;
    for (const Loaded& l : plan->loaded()) names.push_back(l.name);
    const std::size_t n_creates = steps.statements.size();
    if (db::has_bulk_path(d)) {
        steps.stream = db::RowStream{plan->schema, plan->table(), std::move(names), good_rows(*plan, *file)};
        steps.file = file_load(*plan, *file, *c);
        steps.file_changed = file->text.change_check();
    } else {
        for (auto& s : mock_data::insert_batches(d, table, names, literal_rows(*plan, *file)))
            steps.statements.push_back(std::move(s));
    }

    const bool is_new = std::holds_alternative<Target::New>(plan->target.v);
    const bool keeps_ddl = d == Dialect::Snowflake || d == Dialect::MySql || d == Dialect::Oracle || d == Dialect::Odbc;
    if (is_new && keeps_ddl) {
        const std::string dropped = d == Dialect::MySql ? db::mysql::qualified_name(plan->schema, plan->table()) : table;
        steps.cleanup = Cleanup{n_creates, "DROP TABLE " + dropped + (d == Dialect::Oracle ? " PURGE" : "")};
    }
    // The server ends a session sent a message over its packet limit: a
    // row that can't fit is told before anything runs.
    if (d == Dialect::MySql && c->widest_bytes) steps.widest = WidestRow{c->widest_bytes, c->widest_line};
    if (!is_new && d == Dialect::MySql)
        steps.engine_query = safety::engine_query(
            plan->schema.empty() ? "DATABASE()" : d.string_literal(plan->schema), plan->table());
    return steps;
}

std::expected<ImportSteps, std::string> ImportDialog::steps_checked_beside() {
    if (auto p = plan->problem()) return std::unexpected(*p);
    auto check = std::make_shared<LoadCheck>();
    check->refuse = !plan->skip_problem_rows;
    const Dialect d = plan->dialect;
    check->packet_limited = d == Dialect::MySql;
    std::vector<std::string> names;
    for (const Loaded& l : plan->loaded()) names.push_back(l.name);
    db::RowStream stream{plan->schema, plan->table(), std::move(names), checked_rows(*plan, *file, check)};
    if (check->found.header_problem) return std::unexpected(*check->found.header_problem);
    auto creates = plan->create_statements();
    if (!creates) return std::unexpected(creates.error());

    ImportSteps steps{.statements = std::move(*creates), .stream = std::move(stream), .check = check,
                      .rows = file->rows.size()};
    // Rows left out can't be the reader's: it takes every record.
    if (!plan->skip_problem_rows) steps.file = file_load_beside(*plan, *file);
    steps.file_changed = file->text.change_check();
    // A new MySQL table is dropped again when its rows fail.
    if (d == Dialect::MySql)
        steps.cleanup = Cleanup{steps.statements.size(), "DROP TABLE " + db::mysql::qualified_name(plan->schema, plan->table())};
    return steps;
}

std::string ImportDialog::table_name() const { return plan ? plan->table() : std::string(); }

bool ImportDialog::is_for(std::string_view conn, const std::optional<db::ObjId>& table) const {
    if (connection_id != conn || chosen_table.has_value() != table.has_value()) return false;
    return !table || chosen_table->id() == *table;
}

}  // namespace import
