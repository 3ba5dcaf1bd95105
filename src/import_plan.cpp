// The import plan: where the file's columns go, its problems, the CREATE
// statements of a new table, the check of every row, and the window
// record's cached check and steps.
#include <algorithm>
#include <set>

#include "complete.h"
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

std::string line_message(std::uint64_t line, std::string_view text) {
    return "Line " + std::to_string(line) + ": " + std::string(text);
}

std::string cell_message(std::uint64_t line, std::string_view column, std::string_view text) {
    return "Line " + std::to_string(line) + ", " + std::string(column) + ": " + std::string(text);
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
                       t.columns.clear();
                       std::vector<std::string_view> values;
                       for (std::size_t i = 0; i < header.size(); ++i) {
                           values.clear();
                           for (const auto& r : file.rows)
                               if (r.values.size() > i) values.push_back(r.values[i]);
                           t.columns.push_back(NewColumn{column_name(plan.dialect, header[i]),
                                                         infer_type(plan.dialect, values)});
                       }
                       fit_names(plan.dialect, t.columns);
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
        if (strutil::is_blank(c.type)) return c.name + ": choose a type";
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
    return design.statements();
}

Checked check(const ImportPlan& plan, const CsvFile& file) {
    Checked out;
    const auto cols = plan.loaded();
    std::vector<mock_data::Class> classes;
    for (const Loaded& c : cols) classes.push_back(mock_data::class_of(c.type));
    auto add = [&](std::string message) {
        if (out.messages.size() < 5) out.messages.push_back(std::move(message));
    };

    // Problems on lines that hold no data row (the header's); rows are in
    // line order.
    auto data_line = [&](std::uint64_t line) {
        auto it = std::ranges::lower_bound(file.rows, line, {}, &Record::line);
        return it != file.rows.end() && it->line == line;
    };
    for (const auto& p : file.problems)
        if (!data_line(p.line)) {
            ++out.bad_rows;
            add(line_message(p.line, p.text));
        }

    // Rows and problems are both in file order: one pass over each.
    auto problem = file.problems.begin();
    std::vector<std::string> messages;
    for (const auto& row : file.rows) {
        messages.clear();
        while (problem != file.problems.end() && problem->line < row.line) ++problem;
        if (problem != file.problems.end() && problem->line == row.line)
            messages.push_back(line_message(row.line, problem->text));
        if (row.values.size() > file.header.size())
            messages.push_back(line_message(row.line, std::to_string(row.values.size()) +
                                                          " values where the file has " +
                                                          std::to_string(file.header.size()) + " columns"));
        std::vector<std::string> literals;
        literals.reserve(cols.size());
        for (std::size_t k = 0; k < cols.size(); ++k) {
            std::string_view value;
            if (cols[k].position < row.values.size()) value = row.values[cols[k].position];
            if (plan.options.trim) value = strutil::trim(value);
            // The engines' clients end the statement's text at a NUL.
            if (value.find('\0') != std::string_view::npos) {
                messages.push_back(cell_message(row.line, cols[k].name, "holds the character U+0000"));
                continue;
            }
            if (value.empty() && plan.options.empty_is_null) {
                if (cols[k].required) messages.push_back(cell_message(row.line, cols[k].name, "can't be empty"));
                else literals.emplace_back("NULL");
                continue;
            }
            auto v = convert(value, classes[k], plan.dialect);
            if (!v) messages.push_back(cell_message(row.line, cols[k].name, v.error()));
            else if (messages.empty()) literals.push_back(v->sql(plan.dialect));
        }
        if (messages.empty()) {
            out.rows.push_back(std::move(literals));
            out.lines.push_back(row.line);
            continue;
        }
        ++out.bad_rows;
        if (out.messages.size() < 5)
            for (auto& m : messages) out.messages.push_back(std::move(m));
    }
    if (out.messages.size() > 5) out.messages.resize(5);
    return out;
}

namespace {

// "a, b" split at ", ".
std::vector<std::string_view> split_list(std::string_view text) {
    std::vector<std::string_view> out;
    for (std::size_t at = 0;;) {
        const std::size_t comma = text.find(", ", at);
        out.push_back(text.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at));
        if (comma == std::string_view::npos) return out;
        at = comma + 2;
    }
}

// The text between `open` and the first `close` after it.
std::optional<std::string_view> between(std::string_view text, std::string_view open, std::string_view close,
                                        std::size_t from = 0) {
    const std::size_t a = text.find(open, from);
    if (a == std::string_view::npos) return std::nullopt;
    const std::size_t b = text.find(close, a + open.size());
    if (b == std::string_view::npos) return std::nullopt;
    return text.substr(a + open.size(), b - a - open.size());
}

// The key's (column, value) pairs as the failure names them; a column left
// empty when only the value is named.
std::vector<std::pair<std::string, std::string>> named_key(std::string_view failure) {
    std::vector<std::pair<std::string, std::string>> out;
    // PostgreSQL: Key (a, b)=(1, x) already exists.
    if (auto cols = between(failure, "Key (", ")=(")) {
        const std::size_t at = failure.find(")=(") + 3;
        const std::size_t end = failure.find(") already exists", at);
        if (end == std::string_view::npos) return {};
        auto names = split_list(*cols);
        auto values = split_list(failure.substr(at, end - at));
        if (names.size() != values.size()) return {};
        for (std::size_t i = 0; i < names.size(); ++i) out.emplace_back(names[i], values[i]);
        return out;
    }
    // DuckDB: Duplicate key "a: 1, b: x" violates …
    if (auto pairs = between(failure, "Duplicate key \"", "\" violates")) {
        for (std::string_view pair : split_list(*pairs)) {
            const std::size_t colon = pair.find(": ");
            if (colon == std::string_view::npos) return {};
            out.emplace_back(pair.substr(0, colon), pair.substr(colon + 2));
        }
        return out;
    }
    // MySQL and MariaDB: Duplicate entry '1' for key 'PRIMARY'
    if (auto value = between(failure, "Duplicate entry '", "' for key")) out.emplace_back("", *value);
    return out;
}

}  // namespace

std::vector<std::uint64_t> lines_of_key(const ImportPlan& plan, const Checked& checked, std::string_view failure) {
    const auto key = named_key(failure);
    if (key.empty()) return {};
    const auto cols = plan.loaded();
    auto holds = [&](const std::vector<std::string>& row, std::size_t k, const std::string& value) {
        return k < row.size() && (row[k] == value || row[k] == plan.dialect.string_literal(value));
    };
    // Each named column's place among the imported ones; a value named
    // without its column is looked for in every column, and counts only
    // when one column alone holds it.
    std::vector<std::size_t> places;
    for (const auto& [name, value] : key) {
        if (name.empty()) continue;
        auto it = std::ranges::find_if(
            cols, [&](const Loaded& c) { return complete::lower_utf8(c.name) == complete::lower_utf8(name); });
        if (it == cols.end()) return {};
        places.push_back(static_cast<std::size_t>(it - cols.begin()));
    }
    std::vector<std::uint64_t> lines;
    if (places.empty()) {
        std::set<std::size_t> columns;
        for (std::size_t r = 0; r < checked.rows.size() && r < checked.lines.size(); ++r)
            for (std::size_t k = 0; k < cols.size(); ++k)
                if (holds(checked.rows[r], k, key[0].second)) {
                    columns.insert(k);
                    lines.push_back(checked.lines[r]);
                    break;
                }
        if (columns.size() != 1) return {};
        return lines;
    }
    for (std::size_t r = 0; r < checked.rows.size() && r < checked.lines.size(); ++r) {
        bool all = true;
        for (std::size_t i = 0; i < places.size() && all; ++i) all = holds(checked.rows[r], places[i], key[i].second);
        if (all) lines.push_back(checked.lines[r]);
    }
    return lines;
}

std::string naming_lines(const ImportPlan& plan, const Checked& checked, std::string failure) {
    const auto lines = lines_of_key(plan, checked, failure);
    if (lines.size() == 1) return failure + "\n\nLine " + std::to_string(lines[0]) + " of the file holds this key.";
    if (lines.size() > 1)
        return failure + "\n\nLines " + std::to_string(lines[0]) + " and " + std::to_string(lines[1]) +
               " of the file hold this key.";
    return failure;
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

const Checked* ImportDialog::checked() {
    if (!file || !plan) return nullptr;
    if (check && check->first.target == plan->target && check->first.options == plan->options) return &check->second;
    check.emplace(*plan, import::check(*plan, *file));
    return &check->second;
}

std::expected<ImportSteps, std::string> ImportDialog::steps() {
    const Checked* c = checked();
    if (!c) return std::unexpected("Choose a file to import");
    if (auto p = plan->problem()) return std::unexpected(*p);
    if (c->bad_rows != 0 && !plan->skip_problem_rows)
        return std::unexpected(std::to_string(c->bad_rows) + " row(s) have problems; fix the file or choose to skip them");
    auto creates = plan->create_statements();
    if (!creates) return std::unexpected(creates.error());

    ImportSteps steps{.statements = std::move(*creates), .rows = c->rows.size()};
    const Dialect d = plan->dialect;
    const std::string table = d.qualified(plan->schema, plan->table());
    std::vector<std::string> names;
    for (const Loaded& l : plan->loaded()) names.push_back(l.name);
    const std::size_t n_creates = steps.statements.size();
    if (db::has_bulk_path(d))
        steps.load = db::RowLoad{plan->schema, plan->table(), std::move(names), c->rows};
    else
        for (auto& s : mock_data::insert_batches(d, table, names, c->rows)) steps.statements.push_back(std::move(s));

    const bool is_new = std::holds_alternative<Target::New>(plan->target.v);
    const bool keeps_ddl = d == Dialect::Snowflake || d == Dialect::MySql || d == Dialect::Oracle || d == Dialect::Odbc;
    if (is_new && keeps_ddl)
        steps.cleanup = Cleanup{n_creates, "DROP TABLE " + table + (d == Dialect::Oracle ? " PURGE" : "")};
    if (!is_new && d == Dialect::MySql)
        steps.engine_query = safety::engine_query(
            plan->schema.empty() ? "DATABASE()" : d.string_literal(plan->schema), plan->table());
    return steps;
}

std::string ImportDialog::table_name() const { return plan ? plan->table() : std::string(); }

bool ImportDialog::is_for(std::string_view conn, const std::optional<db::ObjId>& table) const {
    if (connection_id != conn || chosen_table.has_value() != table.has_value()) return false;
    return !table || chosen_table->id() == *table;
}

}  // namespace import
