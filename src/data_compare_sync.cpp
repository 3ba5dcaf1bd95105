// What a finished data compare gives: the sync script and the differences file.
#include <algorithm>
#include <utility>

#include "data_compare.h"
#include "copy_table.h"
#include "persist.h"
#include "rt/asio.h"

namespace data_compare {

namespace {

// Turns values and keys into SQL text for one direction of the sync. It holds the plan by
// reference, so it must not outlive it, and sync_script fills names right after building it,
// before key_predicate reads them.
struct Script {
    const Plan& plan;
    bool to_right;
    Dialect target;
    std::vector<std::string> names;  // quoted target-side names, plan order

    int source_side() const { return to_right ? 0 : 1; }
    int target_side() const { return to_right ? 1 : 0; }
    const std::string& target_name(const Column& c) const { return to_right ? c.right_name : c.left_name; }
    const std::string& target_type(const Column& c) const { return to_right ? c.right_type : c.left_type; }

    // The value of column i as read from side s, as a literal for the target column.
    std::expected<std::string, std::string> literal(std::size_t i, int s, const std::optional<std::string>& v) const {
        // A missing value becomes the bare keyword, which suits VALUES and SET but not a
        // comparison.
        if (!v) return "NULL";
        const Column& c = plan.columns[i];
        const Source& from = plan.source(s);
        // The target column's type decides how the literal is written, while the type on side s,
        // in that side's dialect, tells how the text was read.
        auto lit = copy_table::literal_typed(target, mock_data::class_of(target_type(c)), target_type(c), *v,
                                             copy_table::read_class(from.dialect, s == 0 ? c.left_type : c.right_type));
        if (!lit) return std::unexpected(target_name(c) + ": " + lit.error());
        return lit;
    }

    // Builds the WHERE text from the target's own row, such as a = 1 AND b IS NULL for a key of
    // two columns whose second value is missing. The plan needs at least one key column, or the
    // text is empty.
    std::expected<std::string, std::string> key_predicate(const Row& row) const {
        std::string out;
        for (std::size_t k : plan.key) {
            if (!out.empty()) out += " AND ";
            // NULL gets its own form because = NULL is not true for any row in SQL. The at() call
            // throws if the row is shorter than the key position.
            if (!row.at(k)) {
                out += names[k] + " IS NULL";
                continue;
            }
            auto lit = literal(k, target_side(), row[k]);
            if (!lit) return lit;
            out += names[k] + " = " + *lit;
        }
        return out;
    }
};

// What opens and what closes one transaction in the engine's own words.
// Oracle has no BEGIN: a block rolls back everything when any part fails.
// An ODBC source's engine is unknown, so its statements go as they are.
std::pair<std::string, std::string> transaction_lines(Dialect d) {
    switch (d) {
    case Dialect::Postgres:
    case Dialect::Sqlite:
    case Dialect::Snowflake: return {"BEGIN;\n", "COMMIT;\n"};
    case Dialect::DuckDb: return {"BEGIN TRANSACTION;\n", "COMMIT;\n"};
    case Dialect::MySql: return {"START TRANSACTION;\n", "COMMIT;\n"};
    // Without XACT_ABORT, SQL Server can undo just the failing statement for some errors and carry
    // on to the COMMIT.
    case Dialect::MsSql: return {"SET XACT_ABORT ON;\nBEGIN TRANSACTION;\n", "COMMIT TRANSACTION;\n"};
    // RAISE passes the error on after the rollback, so the failure still shows; the lone slash
    // tells SQL*Plus to run the block.
    case Dialect::Oracle: return {"BEGIN\n", "  COMMIT;\nEXCEPTION\n  WHEN OTHERS THEN\n    ROLLBACK;\n    RAISE;\nEND;\n/\n"};
    default: return {};
    }
}

std::string repeated_refusal(const std::string& table, std::uint64_t count) {
    return "The key columns don't identify one row: " + table + " has " + mock_data::group_digits(count) +
           " rows with a repeated key. Choose key columns that are unique.";
}

}  // namespace

// Writes the statements that turn the target into the source: the right table is the target when
// to_right is set. It gives a whole script or an error: a truncated outcome, a repeated key on
// either side or one value without a literal ends it with no partial text.
std::expected<std::string, std::string> sync_script(const Plan& plan, const Outcome& outcome, bool to_right) {
    if (outcome.truncated)
        return std::unexpected("There are more than " + mock_data::group_digits(kMaxDiffs) +
                               " differences: too many to write as a script");
    const Source& target = to_right ? plan.right : plan.left;
    const Source& source = to_right ? plan.left : plan.right;
    // Repeated keys were paired in arrival order, but an UPDATE or DELETE by
    // key would hit every row of the key: the target's rows are named first.
    for (int s : {to_right ? 1 : 0, to_right ? 0 : 1})
        if (outcome.repeated[s] > 0)
            return std::unexpected(repeated_refusal(plan.source(s).table, outcome.repeated[s]));

    Script sc{plan, to_right, target.dialect, {}};
    for (const auto& c : plan.columns) sc.names.push_back(target.dialect.quote_ident(sc.target_name(c)));
    const std::string target_name = target.dialect.qualified(target.schema, target.table);
    const std::string source_name = source.dialect.qualified(source.schema, source.table);
    std::string all_names;
    for (const auto& n : sc.names) all_names += (all_names.empty() ? "" : ", ") + n;

    std::vector<std::string> inserts, updates, deletes;
    // The side a row is present on picks the statement. With to_right, a row found only on the
    // left becomes an INSERT and one found only on the right a DELETE; the other direction swaps
    // the two.
    for (const auto& d : outcome.rows) {
        const auto& src = to_right ? d.left : d.right;
        const auto& tgt = to_right ? d.right : d.left;
        if (src && !tgt) {
            std::string values;
            for (std::size_t i = 0; i < plan.columns.size(); ++i) {
                // A row shorter than the plan is filled up with NULL.
                auto lit = sc.literal(i, sc.source_side(), i < src->size() ? (*src)[i] : std::nullopt);
                if (!lit) return std::unexpected(lit.error());
                values += (i ? ", " : "") + *lit;
            }
            inserts.push_back("INSERT INTO " + target_name + " (" + all_names + ") VALUES (" + values + ")");
        } else if (src && tgt) {
            std::string sets;
            // The entries of changed are positions in plan.columns, so they index the names and
            // the row alike.
            for (std::size_t i : d.changed) {
                auto lit = sc.literal(i, sc.source_side(), src->at(i));
                if (!lit) return std::unexpected(lit.error());
                sets += (sets.empty() ? "" : ", ") + sc.names[i] + " = " + *lit;
            }
            auto where = sc.key_predicate(*tgt);
            if (!where) return std::unexpected(where.error());
            updates.push_back("UPDATE " + target_name + " SET " + sets + " WHERE " + *where);
        } else if (tgt) {
            auto where = sc.key_predicate(*tgt);
            if (!where) return std::unexpected(where.error());
            deletes.push_back("DELETE FROM " + target_name + " WHERE " + *where);
        }
    }

    auto counted = [](std::size_t n, std::string_view what) {
        return std::to_string(n) + " " + std::string(what) + (n == 1 ? "" : "s");
    };
    std::string out = "-- Makes " + target_name + " match " + source_name + " (" + counted(inserts.size(), "insert") +
                      ", " + counted(updates.size(), "update") + ", " + counted(deletes.size(), "delete") + ")\n\n";
    // SQL Server takes explicit values for an identity column only while IDENTITY_INSERT is on,
    // and refuses the setting for a table without such a column. Updates and deletes don't need
    // it. It is turned off again below because a session can have it on for one table at a time.
    const bool identity = target.dialect == Dialect::MsSql && !inserts.empty() &&
                          std::ranges::any_of(plan.columns, [&](const Column& c) {
                              return to_right ? c.right_identity : c.left_identity;
                          });
    // With nothing to change, the script is the heading comment alone, with no empty transaction.
    if (inserts.empty() && updates.empty() && deletes.empty()) return out;
    // Deletes first and inserts last, so a unique value that moves from a
    // removed row to an added one is free when it is written again; and all
    // of it in one transaction, so a failure leaves the table as it was.
    const auto [begin, end] = transaction_lines(target.dialect);
    out += begin;
    if (identity) out += "SET IDENTITY_INSERT " + target_name + " ON;\n";
    const std::string indent = target.dialect == Dialect::Oracle ? "  " : "";
    for (const auto* list : {&deletes, &updates, &inserts})
        for (const auto& s : *list) out += indent + s + ";\n";
    if (identity) out += "SET IDENTITY_INSERT " + target_name + " OFF;\n";
    out += end;
    return out;
}

std::string csv_name(const Plan& plan) { return plan.left.table + "-vs-" + plan.right.table + "-differences.csv"; }

// Key columns take one field and the others two. With key id and a column name, the header is
// difference,id,name (left),name (right), and the row loop below must write its fields in the same
// order. A truncated outcome is exported with the rows it kept.
std::string csv_text(const Plan& plan, const Outcome& outcome) {
    auto is_key = [&](std::size_t i) { return std::ranges::find(plan.key, i) != plan.key.end(); };
    std::string out = csv::field("difference");
    for (std::size_t i = 0; i < plan.columns.size(); ++i) {
        const Column& c = plan.columns[i];
        if (is_key(i)) out += "," + csv::field(c.left_name);
        else out += "," + csv::field(c.left_name + " (left)") + "," + csv::field(c.right_name + " (right)");
    }
    out += "\r\n";
    auto cell = [](const std::optional<Row>& row, std::size_t i) {
        // An absent side, a short row and NULL all give an empty field.
        if (!row || i >= row->size() || !(*row)[i]) return std::string();
        return csv::field(*(*row)[i]);
    };
    for (const auto& d : outcome.rows) {
        out += d.kind == Kind::Changed ? "changed" : d.kind == Kind::OnlyLeft ? "only left" : "only right";
        for (std::size_t i = 0; i < plan.columns.size(); ++i) {
            // The key comes from whichever side has the row, so a row found in one table still
            // shows its key.
            if (is_key(i)) out += "," + cell(d.left ? d.left : d.right, i);
            else out += "," + cell(d.left, i) + "," + cell(d.right, i);
        }
        out += "\r\n";
    }
    return out;
}

// Builds and writes the text on the blocking pool and returns the message to show, for success and
// failure alike. The shared outcome stays alive in the lambda even if the window drops it
// meanwhile. The path is copied there, not moved, because the message needs it afterwards.
asio::awaitable<std::string> save_csv(Plan plan, std::shared_ptr<const Outcome> outcome, std::filesystem::path path) {
    auto write = [plan = std::move(plan), outcome = std::move(outcome), path]() -> std::expected<void, std::string> {
        auto w = persist::write_atomic(path, csv_text(plan, *outcome), false);
        if (!w) return std::unexpected(w.error());
        return {};
    };
    auto r = co_await rt::blocking(std::move(write));
    std::string shown = persist::shown(path);
    std::string why;
    // There are two layers of failure: the blocking task itself, then the write it carried out.
    if (!r) why = r.error();
    else if (!*r) why = r->error();
    else co_return "Saved " + shown;
    // The writer names the path itself; the message names it once.
    if (why.starts_with(shown + ": ")) why.erase(0, shown.size() + 2);
    co_return "\u26A0 Couldn't save " + shown + ": " + why;
}

}  // namespace data_compare
