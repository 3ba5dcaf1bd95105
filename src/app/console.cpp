// What a console takes from its editor, the explorer key it starts from,
// the dry-run row sets and the read-only test that keeps Refresh from
// repeating a change.
#include "app/console.h"

#include <algorithm>
#include <cctype>

#include "config.h"
#include "editor.h"
#include "mql/parse.h"
#include "safety.h"
#include "sql_lex.h"
#include "strutil.h"

namespace app::console {

namespace {

// The editor state of the console while it shows the console's text; a
// state left from other text says nothing about this one.
const editor::State* editor_state(const QueryTab& tab) {
    const editor::State* st = editor::find(editor_id(tab.id));
    // Caret and selection are positions in the editor's own text, so they can be applied to
    // tab.editor only when the two are equal. On null, the callers fall back to the whole text or
    // to position 0.
    return st && st->text() == tab.editor ? st : nullptr;
}

std::optional<std::string> nonblank_selection(const editor::State* st) {
    // The state and its cursor are tested before the selection is read. A selection of blanks
    // counts as none, so running with two spaces selected runs the whole text.
    if (!st || st->cursor().empty()) return std::nullopt;
    std::string_view sel = st->selected();
    if (strutil::is_blank(sel)) return std::nullopt;
    return std::string(sel);
}

}  // namespace

std::string editor_id(std::uint64_t console) { return "sql_editor" + std::to_string(console); }

std::string selected_or_all(const QueryTab& tab) {
    if (auto sel = nonblank_selection(editor_state(tab))) return *sel;
    return tab.editor;
}

std::string statement_at_cursor(const QueryTab& tab, Dialect dialect) {
    const editor::State* st = editor_state(tab);
    if (auto sel = nonblank_selection(st)) return *sel;
    // Without a usable editor state the caret counts as 0.
    std::size_t cursor = st ? st->cursor().caret : 0;
    const std::string& text = tab.editor;
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    if (dialect == Dialect::Mongo) {
        ranges = mql::parse::statement_ranges(text);
    } else {
        for (auto r : sql_lex::split(text, dialect, true)) ranges.emplace_back(r.start, r.end);
    }
    if (ranges.empty()) return {};
    auto pick = ranges.front();
    // The ranges are in text order, so the last one that starts at or before the caret wins. With
    // starts at 0 and 10, a caret at 9 picks the first and one at 10 the second; a caret before
    // every start keeps the first.
    for (auto& r : ranges)
        if (r.first <= cursor) pick = r;
    return text.substr(pick.first, pick.second - pick.first);
}

// "h:7/d:shop" gives connection 7 and database shop and leaves schema unset. Parts with another
// prefix are skipped.
NodeKey parse_node_key(std::string_view key) {
    NodeKey k;
    while (true) {
        std::size_t slash = key.find('/');
        std::string_view part = key.substr(0, slash);
        // A bare "d:" passes this test and sets an empty name, which differs from a part that is
        // absent.
        if (part.size() >= 2) {
            std::string rest(part.substr(2));
            if (part.starts_with("h:")) k.connection = rest;
            else if (part.starts_with("d:")) k.database = rest;
            else if (part.starts_with("s:")) k.schema = rest;
        }
        if (slash == std::string_view::npos) break;
        key.remove_prefix(slash + 1);
    }
    return k;
}

std::optional<std::string> default_schema(config::Driver driver, const std::string& database,
                                          const std::string& user) {
    using config::Driver;
    switch (driver) {
        case Driver::Postgres: return "public";
        case Driver::Sqlite: case Driver::DuckDb: return "main";
        case Driver::Snowflake: return "PUBLIC";
        // For these two drivers the database itself serves as the schema.
        case Driver::MySql: case Driver::MariaDb: return database;
        case Driver::Oracle: {
            std::string u(strutil::trim(user));
            // Oracle folds unquoted names to upper case, so " scott " becomes "SCOTT". The cast to
            // unsigned char is needed because toupper is undefined for other negative values.
            for (auto& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            return u;
        }
        case Driver::MsSql: return "dbo";
        case Driver::Odbc: case Driver::MongoDb: return std::nullopt;
    }
    return std::nullopt;
}

std::string saved_text(std::uint64_t rows) {
    return "Saved " + std::to_string(rows) + " row" + (rows == 1 ? "" : "s");
}

}  // namespace app::console

namespace app::workspace {

// The pointers lead into report, so they hold only while it stays alive and unchanged. The list is
// empty when the report has no rows that suit its kind.
std::vector<std::pair<std::string, const db::ResultSet*>> dry_row_sets(const safety::Report& report) {
    std::vector<std::pair<std::string, const db::ResultSet*>> sets;
    const db::ResultSet* before = report.before ? &*report.before : nullptr;
    const db::ResultSet* after = report.after ? &*report.after : nullptr;
    switch (report.kind) {
        case safety::Kind::Update:
            if (before) sets.emplace_back("Before", before);
            if (after) sets.emplace_back("After", after);
            break;
        case safety::Kind::Delete:
            // One set is enough for a delete: the rows before it, or those after it only when the
            // first are absent.
            if (before || after) sets.emplace_back("Rows to delete", before ? before : after);
            break;
        default:
            if (after) sets.emplace_back("Changed rows", after);
            break;
    }
    return sets;
}

}  // namespace app::workspace
