// The design model, its derived views, its checks and its CREATE, ALTER and
// SQLite rebuild statements.
#include "table_designer.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <set>

#include "sql_lex.h"
#include "strutil.h"

namespace table_designer {

namespace {

// Returns an owned copy, so the result may outlive the text it was cut from.
std::string trimmed(std::string_view s) { return std::string(strutil::trim(s)); }

// The length test comes first, so a text shorter than the prefix is a plain no. Only ASCII letters
// are matched without regard to case.
bool starts_with_ci(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && strutil::iequals_ascii(text.substr(0, prefix.size()), prefix);
}

// The match is exact, case included, unlike the duplicate test in problem(), which folds case.
bool contains(const std::vector<std::string>& list, std::string_view name) {
    return std::ranges::find(list, name) != list.end();
}

// The referential action the definition text names after `phrase`; none
// named, or one not known, is NO ACTION.
std::string_view action_after(const std::string& upper, std::string_view phrase) {
    // `upper` must already be in upper case, and `phrase` ends in a space so that what follows
    // starts right at the action. For "ON DELETE CASCADE ON UPDATE SET NULL" and "ON DELETE ", the
    // rest is "CASCADE ON UPDATE SET NULL", which starts with CASCADE. The view returned comes
    // from ddl's own constants, not from `upper`, so the caller may let that string go.
    const auto at = upper.find(phrase);
    if (at == std::string::npos) return ddl::no_action;
    std::string_view rest = std::string_view(upper).substr(at + phrase.size());
    rest = rest.substr(0, rest.find(phrase));
    for (std::string_view a : ddl::actions)
        if (rest.starts_with(a)) return a;
    return ddl::no_action;
}

// `name` as a whole word of `text`, ignoring case: no letter, digit or "_"
// on either side.
bool mentions(std::string_view text, std::string_view name) {
    // An empty name would be found at every position, so it counts as not mentioned.
    if (name.empty()) return false;
    const std::string t = strutil::ascii_lower(text), n = strutil::ascii_lower(name);
    auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    // The search moves on by one character after a refused hit, so a later whole word is still
    // found. In "price_net > price" the name "price" is refused at 0, where "_" follows, and
    // accepted at 12. The test is purely textual: a word inside a string literal counts as a
    // mention too.
    for (auto at = t.find(n); at != std::string::npos; at = t.find(n, at + 1)) {
        const bool before = at > 0 && word(t[at - 1]);
        const bool after = at + n.size() < t.size() && word(t[at + n.size()]);
        if (!before && !after) return true;
    }
    return false;
}

// Tells an index entry such as lower(email) from a plain column name. Such an entry can't be
// quoted as an identifier or looked up in renames(), so callers treat it apart.
bool is_expression(std::string_view column) { return column.find('(') != std::string_view::npos || column.starts_with('<'); }

}  // namespace

std::string strip_parens(std::string_view text) {
    std::string_view t = strutil::trim(text);
    // Each pass peels one outer pair, but only if its two ends belong together: "((a > 0))"
    // becomes "a > 0", while "(a) OR (b)" stays as it is. A first "(" and a last ")" mean at least
    // two characters, so the size minus 2 below can't wrap around.
    while (!t.empty() && t.front() == '(' && t.back() == ')') {
        int depth = 0;
        bool quoted = false;
        for (std::size_t i = 0; i < t.size(); ++i) {
            const char c = t[i];
            // Parentheses inside '...' don't count. A doubled quote flips the flag twice and so
            // leaves it as it was.
            if (c == '\'') quoted = !quoted;
            if (quoted) continue;
            if (c == '(') ++depth;
            // Depth back at zero before the last character means the first "(" closes early, so
            // the outer characters aren't a pair and the text is returned whole.
            if (c == ')' && --depth == 0 && i + 1 < t.size()) return std::string(t);
        }
        t = strutil::trim(t.substr(1, t.size() - 2));
    }
    return std::string(t);
}

// ---- building a design ----

Design Design::new_table(Dialect dialect, std::string schema) {
    // Neither the table nor its column gets a stored side here. That is what later sends
    // statements() to CREATE and makes the column count as new.
    Design d{.dialect = dialect, .schema = std::move(schema)};
    Col id;
    id.name = "id";
    switch (dialect) {
    case Dialect::Postgres: id.data_type = "bigint"; break;
    case Dialect::Sqlite: id.data_type = "INTEGER"; break;
    case Dialect::Snowflake: id.data_type = "NUMBER(38,0)"; break;
    case Dialect::MySql: id.data_type = "BIGINT"; break;
    case Dialect::Oracle:
        // Oracle folds unquoted names to upper case, so this is the spelling that a plain query
        // for id finds.
        id.name = "ID";
        id.data_type = "NUMBER(19)";
        break;
    case Dialect::MsSql: id.data_type = "bigint"; break;
    case Dialect::Odbc: id.data_type = "INTEGER"; break;
    case Dialect::DuckDb: id.data_type = "BIGINT"; break;
    case Dialect::Mongo: break;
    }
    id.not_null = id.primary_key = true;
    // Plain ODBC has no portable way to number rows.
    id.auto_number = dialect != Dialect::Odbc;
    d.columns.push_back(std::move(id));
    return d;
}

Design Design::from_table(Dialect dialect, std::string schema, std::string table,
                          const std::optional<std::string>& comment, const db::RelationDetails& details) {
    Design d{.dialect = dialect, .schema = std::move(schema), .name = table};
    // The key's columns are gathered before the column loop, which needs them to set each
    // primary_key flag.
    std::vector<std::string> pk;
    for (const auto& k : details.keys)
        if (k.kind == db::KeyKind::Primary) pk.insert(pk.end(), k.columns.begin(), k.columns.end());

    for (const auto& c : details.columns) {
        Col col;
        col.name = c.name;
        col.data_type = c.data_type;
        col.default_ = c.default_.value_or("");
        col.comment = c.comment.value_or("");
        col.not_null = c.not_null;
        col.primary_key = contains(pk, c.name);
        // SQLite numbers only its AUTOINCREMENT key itself; a rebuild makes it so again.
        col.auto_number = dialect == Dialect::Sqlite && c.generated && col.primary_key;
        // The snapshot is taken once the definition fields are filled, so an untouched column
        // compares equal to it. Every later question of what changed is a comparison with this
        // copy, and only the ColumnDef part goes into it.
        col.stored = static_cast<const ColumnDef&>(col);
        col.generated = c.generated;
        d.columns.push_back(std::move(col));
    }

    for (const auto& k : details.keys) {
        // The primary key is held by the columns' flags and stored_pk_name, not in `keys`, so it
        // must not be listed here a second time.
        if (k.kind == db::KeyKind::Primary) continue;
        KeyDef def{.name = k.name, .kind = k.kind, .columns = k.columns};
        if (k.target) {
            def.ref_table = std::pair{k.target->schema, k.target->table};
            def.ref_columns = k.target->columns;
        }
        // The actions are read from the definition text, raised to upper case first because
        // action_after() matches its phrases exactly. An empty definition gives NO ACTION for
        // both.
        const std::string upper = strutil::ascii_upper(k.definition);
        def.on_delete = action_after(upper, "ON DELETE ");
        def.on_update = action_after(upper, "ON UPDATE ");
        d.keys.push_back(Item<KeyDef>::existing(std::move(def)));
    }

    for (const auto& ix : details.indexes) {
        // Indexes that back a key, or that the engine made itself, go with their key.
        if (ix.primary) continue;
        if (std::ranges::any_of(details.keys, [&](const db::KeyInfo& k) { return k.name == ix.name; })) continue;
        if (ix.name.size() > 16 && ix.name.starts_with("sqlite_autoindex_")) continue;
        if (dialect == Dialect::Sqlite && !starts_with_ci(ix.definition, "CREATE")) continue;
        IndexDef def{.name = ix.name, .columns = ix.columns, .unique = ix.unique};
        // An empty text is left unset, because create_index() and rebuild_statements() take a set
        // definition as one they can repeat word for word.
        if (!ix.definition.empty()) def.definition = ix.definition;
        d.indexes.push_back(Item<IndexDef>::existing(std::move(def)));
    }

    for (const auto& [cname, clause] : details.checks) {
        // The condition is kept without its keyword and outer parentheses: "CHECK ((a > 0))" loses
        // its first five characters, then strip_parens() leaves "a > 0". The writers put CHECK and
        // one pair back. A clause that doesn't start with CHECK is passed over.
        const std::string_view c = strutil::trim(clause);
        if (!starts_with_ci(c, "CHECK")) continue;
        CheckDef def{.name = cname, .expr = strip_parens(c.substr(5))};
        // The SQLite reader makes these names up; they aren't in the database.
        if (dialect == Dialect::Sqlite && cname.size() > 5 && cname.starts_with("check_")) def.name.clear();
        d.checks.push_back(Item<CheckDef>::existing(std::move(def)));
    }

    // Both sides start out equal, so a comment statement is written only after an edit.
    d.comment = d.stored_comment = comment.value_or("");
    d.stored_name = std::move(table);
    d.triggers = details.triggers;
    for (const auto& k : details.keys)
        if (k.kind == db::KeyKind::Primary) {
            // The name is needed to drop the primary key later. Without one, alter_statements()
            // falls back to pk_name().
            d.stored_pk_name = k.name;
            break;
        }
    return d;
}

// ---- derived views ----

std::vector<const Col*> Design::live() const {
    // The pointers lead into `columns`, so they hold only as long as that vector isn't resized or
    // destroyed.
    std::vector<const Col*> out;
    for (const auto& c : columns)
        if (!c.removed) out.push_back(&c);
    return out;
}

std::vector<std::string> Design::column_names() const {
    std::vector<std::string> out;
    for (const Col* c : live()) out.push_back(c->name);
    return out;
}

// The names come in the order of the design's columns, not in an order of the key's own.
// orig_pk_columns() follows the same order, so the two lists can be compared.
std::vector<std::string> Design::pk_columns() const {
    std::vector<std::string> out;
    for (const Col* c : live())
        if (c->primary_key) out.push_back(c->name);
    return out;
}

// Removed columns are included on purpose, under their stored names: this is the key as the
// database has it now.
std::vector<std::string> Design::orig_pk_columns() const {
    std::vector<std::string> out;
    for (const auto& c : columns)
        if (c.stored && c.stored->primary_key) out.push_back(c.stored->name);
    return out;
}

// Columns that kept their name are in the map too, so a name missing from it means that the column
// was removed or isn't a stored one. With id kept, a renamed to b and c removed, the map is id to
// id and a to b.
std::map<std::string, std::string> Design::renames() const {
    std::map<std::string, std::string> out;
    for (const Col* c : live())
        if (c->stored) out[c->stored->name] = c->name;
    return out;
}

// Names without a surviving column are left out silently: with a renamed to b and c removed, {a,
// c} becomes {b}. A caller that must notice the loss has to compare sizes as well. Index
// expressions drop out the same way, since they aren't column names.
std::vector<std::string> Design::mapped(const std::vector<std::string>& names) const {
    const auto r = renames();
    std::vector<std::string> out;
    for (const auto& n : names)
        if (auto it = r.find(n); it != r.end()) out.push_back(it->second);
    return out;
}

std::vector<std::string> Design::cols(const std::vector<std::string>& names) const {
    std::vector<std::string> out;
    for (const auto& n : names) out.push_back(dialect.quote_ident(n));
    return out;
}

// ---- checks ----

std::optional<std::string> Design::problem() const {
    // The checks run in a fixed order and the first failure is the answer. Later ones lean on
    // earlier ones: past the column loop, there is at least one live column and each has a name
    // and a type.
    if (strutil::trim(name).empty()) return "Enter a table name";
    const auto cols = live();
    if (cols.empty()) return "A table needs at least one column";

    std::set<std::string> seen;
    for (const Col* c : cols) {
        const std::string n = trimmed(c->name);
        if (n.empty()) return "Every column needs a name";
        if (strutil::trim(c->data_type).empty()) return n + ": choose a data type";
        // Names are compared trimmed and in lower case, so "Name" and " name " count as the same
        // column.
        if (!seen.insert(strutil::ascii_lower(n)).second) return "There are two columns named " + n;
    }

    const auto numbered = std::ranges::count_if(cols, [](const Col* c) { return c->auto_number; });
    if (numbered > 1) return "Only one column can be numbered automatically";
    // SQLite accepts AUTOINCREMENT only on a column declared INTEGER PRIMARY KEY.
    // create_statements() relies on this check: it writes the key inside that column and leaves
    // out the separate PRIMARY KEY line. The count of 1 guarantees that the search below finds its
    // column.
    if (numbered == 1 && dialect == Dialect::Sqlite) {
        const Col* c = *std::ranges::find_if(cols, [](const Col* c) { return c->auto_number; });
        if (!c->primary_key || pk_columns().size() != 1 || !strutil::iequals_ascii(strutil::trim(c->data_type), "integer"))
            return "SQLite numbers rows automatically only for an INTEGER column that is the whole primary key";
    }

    const auto names = column_names();
    for (const auto& k : keys) {
        // A stored key the user didn't touch is passed over, even when one of its columns was
        // removed: without_dependents() drops it along with the column.
        if (k.removed || (k.stored && k.def == *k.stored)) continue;
        const KeyDef& d = k.def;
        const std::string label = (d.kind == db::KeyKind::Foreign ? "Foreign key " : "Unique key ") + d.name;
        if (d.columns.empty()) return label + ": choose its columns";
        for (const auto& c : d.columns)
            if (!contains(names, c)) return label + ": there's no column " + c;
        if (d.kind != db::KeyKind::Foreign) continue;
        if (!d.ref_table) return label + ": choose the table it refers to";
        // In SQLite, a foreign key that names no referenced columns refers to the other table's
        // primary key, so an empty list is complete there. Otherwise the two lists pair up one to
        // one: two columns with one referenced column is refused.
        const bool sqlite_default = dialect == Dialect::Sqlite && d.ref_columns.empty();
        if (!sqlite_default && d.ref_columns.size() != d.columns.size())
            return label + ": choose " + std::to_string(d.columns.size()) + " referenced column(s)";
    }

    for (const auto& ix : indexes) {
        if (ix.removed || ix.stored) continue;
        if (strutil::trim(ix.def.name).empty()) return "Every index needs a name";
        if (ix.def.columns.empty()) return "Index " + ix.def.name + ": choose its columns";
    }

    for (const auto& ck : checks)
        if (!ck.removed && strutil::trim(ck.def.expr).empty()) return "Check " + ck.def.name + ": enter a condition";

    // Triggers matter only to a rebuild, which drops the table together with its triggers and
    // makes them again from their old text.
    if (sqlite_needs_rebuild()) return trigger_problem();
    return std::nullopt;
}

std::optional<std::string> Design::trigger_problem() const {
    // words[i] holds the words of triggers[i], so each trigger is read once however many columns
    // changed.
    std::vector<std::vector<std::string>> words;
    for (const auto& [tname, text] : triggers) {
        std::vector<std::string> list;
        for (const auto& t : sql_lex::tokens(text, Dialect::Sqlite)) {
            // Past an unclosed quote or comment the word list can't be relied on, so the whole
            // change is refused rather than a use of a column missed.
            if (t.unterminated)
                return "Trigger " + tname +
                       " couldn't be read, and these changes rebuild the table. Drop the trigger, or make the changes "
                       "another way.";
            using sql_lex::Kind;
            // Strings are collected as well as quoted names, because SQLite reads a quoted string
            // as an identifier in some places. Both are unquoted so that they compare with a bare
            // column name.
            if (t.kind == Kind::Word || t.kind == Kind::Number || t.kind == Kind::Param)
                list.emplace_back(t.text(text));
            else if (t.kind == Kind::QuotedIdent || t.kind == Kind::String)
                list.push_back(sql_lex::unquote(t.text(text)));
        }
        words.push_back(std::move(list));
    }
    for (const auto& c : columns) {
        // A new column has no stored name that an old trigger could use, and a column kept under
        // the same name can't break one.
        if (!c.stored || (!c.removed && c.name == c.stored->name)) continue;
        for (std::size_t i = 0; i < triggers.size(); ++i) {
            // Words are matched without regard to the table they belong to, so a column of the
            // same name elsewhere in the trigger counts as a use too.
            const bool used = std::ranges::any_of(
                words[i], [&](const std::string& w) { return strutil::iequals_ascii(w, c.stored->name); });
            if (!used) continue;
            const std::string head = "Trigger " + triggers[i].first + " uses column " + c.stored->name;
            if (c.removed) return head + ", which is removed. Change or drop the trigger first.";
            return head +
                   ", which is renamed, and these changes rebuild the table. Save the rename on its own first, or drop "
                   "the trigger.";
        }
    }
    return std::nullopt;
}

bool Design::sqlite_needs_rebuild() const {
    // A table not yet stored is simply created, and other engines change theirs in place.
    if (!stored_name || dialect != Dialect::Sqlite) return false;
    // New, removed and edited items all count as changed. Keys and checks are part of SQLite's
    // CREATE TABLE text, so any such change asks for a new table. Indexes have statements of their
    // own and aren't tested here.
    auto changed = [](const auto& item) { return item.removed || !item.stored || !(item.def == *item.stored); };
    if (std::ranges::any_of(keys, changed) || std::ranges::any_of(checks, changed)) return true;
    // Mapping the old key through the renames keeps a plain rename from looking like a new key. A
    // removed key column slips past this test: with key (a, b) and b removed, both sides are {a}.
    // The test on removed columns below catches that case.
    if (pk_columns() != mapped(orig_pk_columns())) return true;

    const auto orig_pk = orig_pk_columns();
    // `n` is a stored name, so it is looked up in the stored definitions, not the edited ones.
    // SQLite's DROP COLUMN refuses a column that an index, a key or a check uses, and such a
    // removal needs a rebuild instead.
    auto in_keys = [&](const std::string& n) {
        return std::ranges::any_of(keys, [&](const auto& k) { return k.stored && contains(k.stored->columns, n); }) ||
               std::ranges::any_of(indexes, [&](const auto& i) { return i.stored && contains(i.stored->columns, n); }) ||
               std::ranges::any_of(checks, [&](const auto& ck) { return ck.stored && mentions(ck.stored->expr, n); });
    };
    for (const auto& c : columns) {
        if (!c.stored) {
            // ADD COLUMN in SQLite can't take a primary key, nor a NOT NULL column without a
            // default, as the existing rows would have no value for it. Any other new column goes
            // in with a plain ALTER.
            if (c.primary_key || c.auto_number || (c.not_null && strutil::trim(c.default_).empty())) return true;
            continue;
        }
        if (c.removed) {
            if (contains(orig_pk, c.stored->name) || in_keys(c.stored->name)) return true;
            continue;
        }
        // SQLite has no ALTER for these three in the statements used here. A changed name isn't
        // tested, since RENAME COLUMN covers it.
        if (c.data_type != c.stored->data_type || c.not_null != c.stored->not_null ||
            c.default_ != c.stored->default_)
            return true;
    }
    return false;
}

// ---- statements ----

namespace {

// The first removed column that the stored or the edited column list names
// (an expression entry by mentioning it).
template <class T>
std::optional<std::string> removed_column_of(const std::vector<Col>& columns, const Item<T>& item) {
    for (const auto& c : columns) {
        // A column added and removed before saving was never in the database, so nothing stored
        // can depend on it.
        if (!c.removed || !c.stored) continue;
        const std::string& gone = c.stored->name;
        auto lists = [&](const std::vector<std::string>& names) {
            return std::ranges::any_of(names, [&](const std::string& n) {
                // A plain entry must equal the name; an expression must hold it as a whole word.
                // So lower(name) goes with the column name, but lower(name_en) doesn't.
                return n == gone || ((n.find('(') != std::string::npos) && mentions(n, gone));
            });
        };
        if ((item.stored && lists(item.stored->columns)) || lists(item.def.columns)) return gone;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> Design::goes_with(const Item<KeyDef>& key) const { return removed_column_of(columns, key); }
std::optional<std::string> Design::goes_with(const Item<IndexDef>& index) const {
    return removed_column_of(columns, index);
}

std::expected<Design, std::string> Design::without_dependents() const {
    // The marks go on a copy, so the design being edited keeps its own state, and restoring a
    // removed column leaves its keys and indexes as they were.
    Design d = *this;
    for (auto& k : d.keys)
        if (goes_with(k)) k.removed = true;
    for (auto& ix : d.indexes)
        if (goes_with(ix)) ix.removed = true;
    for (const auto& c : columns) {
        if (!c.removed || !c.stored) continue;
        const std::string& gone = c.stored->name;
        for (auto& ck : d.checks) {
            if (ck.removed) continue;
            // The stored text uses the old column names and the edited text may use the new ones,
            // so both are searched. A new check has just the one text.
            const std::string& expr = ck.stored ? ck.stored->expr : ck.def.expr;
            if (!mentions(expr, gone) && !mentions(ck.def.expr, gone)) continue;
            // Dropping a check that also guards columns that stay would
            // quietly loosen their rule: the user decides.
            for (const Col* other : live()) {
                // Each text is searched under the names that fit it: the edited one for the
                // present name, the stored one for the stored name. With a removed, the check "a <
                // b" is refused because b stays, while "a > 0" finds no other column and is
                // dropped further down.
                const bool named = mentions(ck.def.expr, other->name) ||
                                   (other->stored && mentions(expr, other->stored->name));
                if (!named) continue;
                const std::string label = ck.def.name.empty() ? "(" + trimmed(ck.def.expr) + ")" : ck.def.name;
                return std::unexpected("Check " + label + " uses " + gone + " and " + other->name +
                                       ", so dropping " + gone + " would break it. Change or drop the check first.");
            }
            ck.removed = true;
        }
    }
    return d;
}

Statements Design::statements() const {
    // The order matters: the design is checked as the user left it, then whatever depends on
    // removed columns is marked, and the statements are built from that marked copy, so none of
    // them keeps a key or index on a column that goes.
    if (auto p = problem()) return std::unexpected(*p);
    auto full = without_dependents();
    if (!full) return std::unexpected(std::move(full.error()));
    const Design& d = *full;
    // No stored name means the table doesn't exist yet. SQLite tables are rebuilt only when ALTER
    // can't make the change.
    auto list = !d.stored_name            ? d.create_statements(d.name)
                : d.sqlite_needs_rebuild() ? d.rebuild_statements()
                                           : d.alter_statements();
    if (!list) return list;
    std::vector<std::string> out;
    // Definitions and triggers copied word for word may end in ";" or line breaks. They are cut
    // off here because script() adds its own separator, and a statement with nothing left is
    // dropped.
    for (auto& s : *list) {
        while (!s.empty() && (s.back() == ';' || strutil::is_space(s.back()))) s.pop_back();
        if (!s.empty()) out.push_back(std::move(s));
    }
    return out;
}

Statements Design::create_statements(std::string_view table) const {
    // The table's name is a parameter so that rebuild_statements() can create the table under a
    // temporary one. That caller also relies on CREATE TABLE being the first statement of the
    // result, with indexes and comments after it.
    const ddl::Target target{schema, std::string(table), dialect};
    const auto cols_live = live();
    const bool inline_pk =
        dialect == Dialect::Sqlite && std::ranges::any_of(cols_live, [](const Col* c) { return c->auto_number; });

    std::vector<std::string> lines;
    for (const Col* c : cols_live) lines.push_back(column_sql(*c, inline_pk && c->auto_number));
    // With the key written inside its column this line must be left out, or the table would
    // declare two primary keys.
    if (const auto pk = pk_columns(); !pk.empty() && !inline_pk) lines.push_back("PRIMARY KEY (" + target.cols(pk) + ")");
    for (const auto& k : keys) {
        if (k.removed) continue;
        auto body = key_spec(k).body(target);
        if (!body) return std::unexpected(body.error());
        lines.push_back(constraint_name(dialect, k.def.name) + *body);
    }
    for (const auto& ck : checks)
        if (!ck.removed) lines.push_back(constraint_name(dialect, ck.def.name) + "CHECK (" + trimmed(ck.def.expr) + ")");

    std::string create = "CREATE TABLE " + target.table_sql() + " (\n    " + strutil::join(lines, ",\n    ") + "\n)";
    const std::string note = trimmed(comment);
    // MySQL takes comments inside CREATE TABLE, here for the table and in column_sql() for the
    // columns. The engines listed further down need COMMENT ON statements once the table exists.
    if (dialect == Dialect::MySql && !note.empty()) create += " COMMENT = " + mysql_comment(note);

    std::vector<std::string> out{std::move(create)};
    for (const auto& ix : indexes) {
        if (ix.removed) continue;
        auto sql = create_index(target, ix);
        if (!sql) return std::unexpected(sql.error());
        out.push_back(std::move(*sql));
    }
    const bool comment_statements = dialect == Dialect::Postgres || dialect == Dialect::Snowflake ||
                                    dialect == Dialect::Oracle || dialect == Dialect::DuckDb;
    if (comment_statements) {
        if (!note.empty()) out.push_back(table_comment(note, target));
        for (const Col* c : cols_live)
            if (!strutil::trim(c->comment).empty()) out.push_back(column_comment(dialect, target, *c));
    }
    return out;
}

// The clauses are joined in a fixed order. A self-numbering SQLite key comes out as the quoted id
// followed by INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT.
std::string Design::column_sql(const Col& col, bool inline_pk) const {
    std::string out = dialect.quote_ident(strutil::trim(col.name)) + " " + trimmed(col.data_type);
    if (col.auto_number) switch (dialect) {
        case Dialect::Postgres:
        case Dialect::Oracle: out += " GENERATED BY DEFAULT AS IDENTITY"; break;
        case Dialect::Snowflake: out += " AUTOINCREMENT"; break;
        case Dialect::MySql: out += " AUTO_INCREMENT"; break;
        case Dialect::MsSql: out += " IDENTITY(1,1)"; break;
        default: break;  // SQLite numbers through its inline primary key
        }
    // A column that numbers itself takes no DEFAULT, so one entered for it is left out.
    if (const auto def = trimmed(col.default_); !def.empty() && !col.auto_number) out += " DEFAULT " + def;
    // A key column is written NOT NULL even when its own flag is off.
    if (col.not_null || col.primary_key) out += " NOT NULL";
    if (inline_pk) out += " PRIMARY KEY AUTOINCREMENT";
    if (const auto note = trimmed(col.comment); dialect == Dialect::MySql && !note.empty())
        out += " COMMENT " + mysql_comment(note);
    return out;
}

// COMMENT takes a plain '...' literal only (no hex, no introducer), read
// by the session's sql_mode.
std::string Design::mysql_comment(std::string_view text) const {
    std::string out = "'";
    out.reserve(text.size() + 2);
    for (char c : text) {
        out.push_back(c);
        // A quote is doubled in either mode. A backslash is doubled only while MySQL treats it as
        // an escape: it's C:\tmp becomes 'it''s C:\\tmp', or keeps its single backslash under
        // NO_BACKSLASH_ESCAPES.
        if (c == '\'' || (c == '\\' && !no_backslash_escapes)) out.push_back(c);
    }
    return out + "'";
}

std::string Design::pk_name(Dialect dialect, std::string_view table) {
    // Serves as the name of a new primary key and as the guess for an old one whose name isn't
    // known. For the table orders it gives ORDERS_PK on Oracle, PK_orders on SQL Server and
    // orders_pkey by default. MySQL calls every primary key PRIMARY.
    switch (dialect) {
    case Dialect::MySql: return "PRIMARY";
    case Dialect::Oracle: return strutil::ascii_upper(std::string(table) + "_PK");
    case Dialect::MsSql: return "PK_" + std::string(table);
    default: return std::string(table) + "_pkey";
    }
}

std::string Design::constraint_name(Dialect dialect, std::string_view name) {
    const std::string_view n = strutil::trim(name);
    // Names starting "sqlite_" are SQLite's own and can't be given.
    if (n.empty() || n.starts_with("sqlite_")) return "";
    // The trailing space lets callers put the constraint's body straight after it. An empty result
    // leaves the naming to the engine.
    return "CONSTRAINT " + dialect.quote_ident(n) + " ";
}

namespace {

// COMMENT ON takes a plain literal on every engine that has it.
std::string comment_literal(std::string_view comment) {
    // Blank text gives '' rather than nothing, which is how alter_statements() clears a comment.
    std::string out = "'";
    for (char c : strutil::trim(comment)) {
        out.push_back(c);
        if (c == '\'') out.push_back(c);
    }
    return out + "'";
}

}  // namespace

std::string Design::table_comment(std::string_view comment, const ddl::Target& target) {
    return "COMMENT ON TABLE " + target.table_sql() + " IS " + comment_literal(comment);
}

std::string Design::column_comment(Dialect dialect, const ddl::Target& target, const Col& col) {
    return "COMMENT ON COLUMN " + target.table_sql() + "." + dialect.quote_ident(strutil::trim(col.name)) + " IS " +
           comment_literal(col.comment);
}

ddl::Sql Design::create_index(const ddl::Target& target, const Item<IndexDef>& index) {
    const IndexDef& d = index.def;
    // An expression can't be rebuilt from its parts: the catalog's statement is.
    if (d.definition && std::ranges::any_of(d.columns, is_expression)) return *d.definition;
    // An index of plain columns is written from its parts, so an edited name, column list or
    // uniqueness takes effect even when an old definition is at hand.
    ddl::IndexSpec spec{.name = d.name, .columns = d.columns, .name_edited = true, .unique = d.unique};
    return spec.sql(target);
}

// Both ways of writing a key start here: as a line of CREATE TABLE through body(), and as a
// statement of its own through sql().
ddl::KeySpec Design::key_spec(const Item<KeyDef>& key) {
    const KeyDef& d = key.def;
    return ddl::KeySpec{.name = d.name,
                        .kind = d.kind,
                        .columns = d.columns,
                        .ref_table = d.ref_table,
                        .ref_columns = d.ref_columns,
                        .on_delete = d.on_delete,
                        .on_update = d.on_update,
                        .name_edited = true};
}

std::string Design::script(const std::vector<std::string>& statements) const {
    // GO ends a batch in SQL Server's client tools and must stand on a line of its own. Two
    // statements A and B give "A;", "GO", an empty line and "B;", so the last one gets no GO.
    return strutil::join(statements, dialect == Dialect::MsSql ? ";\nGO\n\n" : ";\n\n") + ";\n";
}

std::string_view d_name(Dialect d) {
    // The dialect's value is the index, so the names must stay in the order of those values, and a
    // new dialect needs its entry here.
    static constexpr std::array<std::string_view, 9> names = {
        "PostgreSQL", "SQLite", "Snowflake", "MySQL", "Oracle", "SQL Server", "ODBC", "DuckDB", "MongoDB"};
    return names[d.value];
}

// ---- changing an existing table ----

namespace {

// These engines take COMMENT ON statements. create_statements() tests for the same four, so the
// two lists need to change together.
bool has_comments(Dialect d) {
    return d == Dialect::Postgres || d == Dialect::Snowflake || d == Dialect::Oracle || d == Dialect::DuckDb;
}

bool check_changed(const Item<CheckDef>& c) {
    // Reads the stored side without testing it, so callers must first make sure there is one.
    return c.def.name != c.stored->name || c.def.expr != c.stored->expr;
}

// Collects statements until the first refusal, which then is the result.
struct Script {
    std::vector<std::string> out;
    std::optional<std::string> error;

    // False means that a statement was refused, and the caller must then stop and return done().
    // Later calls would go on returning false, as the error stays set.
    bool add(ddl::Sql sql) {
        if (!sql) error = std::move(sql.error());
        else out.push_back(std::move(*sql));
        return !error;
    }
    // Callable only on an expiring Script, because it moves the list or the error out.
    Statements done() && {
        if (error) return std::unexpected(std::move(*error));
        return std::move(out);
    }
};

}  // namespace

Statements Design::alter_statements() const {
    if (dialect == Dialect::Mongo) return std::unexpected("A MongoDB collection has no table definition to change");
    const std::string new_name = trimmed(name);
    const std::string old_name = stored_name.value_or(new_name);
    // The table may be renamed halfway through. Everything dropped before that point is addressed
    // by old_t, and everything changed or added after it by new_t. Moving a step across the rename
    // means changing its target too.
    const ddl::Target old_t{schema, old_name, dialect}, new_t{schema, new_name, dialect};
    const std::string table = new_t.table_sql();
    const auto quote = [&](std::string_view n) { return dialect.quote_ident(n); };
    Script s;
    using ddl::DropItem;

    // A key that only follows a column rename is the same key.
    const auto key_changed = [&](const Item<KeyDef>& k) {
        if (!k.stored) return false;
        // The stored columns are put under their present names before comparing. A unique key on
        // a, with a renamed to b, maps to b and equals the edited key, so nothing is written for
        // it.
        KeyDef was = *k.stored;
        was.columns = mapped(was.columns);
        return !(was == k.def);
    };
    // An index of expressions can't be compared by its columns: its name and
    // uniqueness decide.
    const auto index_changed = [&](const Item<IndexDef>& ix) {
        // A new index counts as changed, whereas key_changed() says no for a new key. That is why
        // the code adding keys tests `stored` itself and the code adding indexes doesn't.
        if (!ix.stored) return true;
        if (ix.def.name != ix.stored->name || ix.def.unique != ix.stored->unique) return true;
        if (std::ranges::any_of(ix.def.columns, is_expression)) return false;
        return mapped(ix.stored->columns) != ix.def.columns;
    };
    const auto foreign = [](db::KeyKind k) { return k == db::KeyKind::Foreign; };

    // Foreign keys go first: a unique key may be what one of them refers to.
    std::vector<const Item<KeyDef>*> dropped_keys;
    // Keys aren't altered in place: an edited one is dropped here and added again near the end.
    for (const auto& k : keys)
        if (k.stored && (k.removed || key_changed(k))) dropped_keys.push_back(&k);
    std::ranges::stable_partition(dropped_keys, [&](const auto* k) { return foreign(k->stored->kind); });
    for (const auto* k : dropped_keys)
        if (!s.add(DropItem::key(k->stored->name, k->stored->kind).sql(old_t))) return std::move(s).done();

    for (const auto& c : checks) {
        if (!c.stored || !(c.removed || check_changed(c))) continue;
        if (c.stored->name.empty()) return std::unexpected("An unnamed check can't be changed on this database");
        s.out.push_back("ALTER TABLE " + old_t.table_sql() + " DROP CONSTRAINT " + quote(c.stored->name));
    }

    for (const auto& ix : indexes)
        if (ix.stored && (ix.removed || index_changed(ix)) &&
            !s.add(DropItem::index(ix.stored->name, false).sql(old_t)))
            return std::move(s).done();

    const auto orig_pk = orig_pk_columns();
    const auto kept_pk = mapped(orig_pk);
    // The size test catches a key that lost a column. With key (a, b) and b removed, pk_columns()
    // and kept_pk are both {a}, but one name against the former two shows the change.
    const bool pk_changed = pk_columns() != kept_pk || kept_pk.size() != orig_pk.size();
    if (pk_changed && !orig_pk.empty() &&
        !s.add(DropItem::key(stored_pk_name.value_or(pk_name(dialect, old_name)), db::KeyKind::Primary).sql(old_t)))
        return std::move(s).done();

    // Columns are dropped after the keys, checks and indexes, so that none of those still holds on
    // to them.
    for (const auto& c : columns)
        if (c.removed && c.stored && !s.add(DropItem::column(c.stored->name).sql(old_t))) return std::move(s).done();

    if (new_name != old_name) {
        if (dialect == Dialect::MySql)
            s.out.push_back("RENAME TABLE " + old_t.table_sql() + " TO " + table);
        else if (dialect == Dialect::MsSql)
            s.out.push_back("EXEC sp_rename " + dialect.string_literal(old_t.table_sql()) + ", " +
                            dialect.string_literal(new_name));
        else
            s.out.push_back("ALTER TABLE " + old_t.table_sql() + " RENAME TO " + quote(new_name));
    }

    for (const Col* c : live()) {
        if (!c->stored) continue;
        const ColumnDef& was = *c->stored;
        // Both sides are compared trimmed, so stray spaces around a type or default don't cause a
        // statement.
        const std::string cname = trimmed(c->name), type = trimmed(c->data_type), def = trimmed(c->default_);
        const std::string qn = quote(cname);
        const bool renamed = cname != was.name;
        const bool retyped = type != trimmed(was.data_type);
        const bool renulled = c->not_null != was.not_null;
        const bool redefaulted = def != trimmed(was.default_);
        const bool recommented = trimmed(c->comment) != trimmed(was.comment);
        if (c->generated && (retyped || renulled || redefaulted))
            return std::unexpected(cname + " is filled in by the database; only its name and comment can change");

        // MySQL restates the whole column in one statement.
        if (dialect == Dialect::MySql) {
            if (!(renamed || retyped || renulled || redefaulted || recommented)) continue;
            // CHANGE COLUMN replaces the whole definition, and column_sql() has no generation
            // clause to restate for such a column, so even a new name or comment is refused here.
            if (c->generated)
                return std::unexpected(cname +
                                       " is auto-increment or generated; change it in a console with its full definition");
            // The key flag is cleared on a copy so that NOT NULL follows the not_null flag alone.
            // Renaming qty to amount restates it all: CHANGE COLUMN qty amount INT NOT NULL, with
            // the names quoted.
            Col plain = *c;
            plain.primary_key = false;
            s.out.push_back("ALTER TABLE " + table + " CHANGE COLUMN " + quote(was.name) + " " +
                            column_sql(plain, false));
            continue;
        }

        // The rename comes before the other changes because they address the column by its new
        // name.
        if (renamed) {
            if (dialect == Dialect::MsSql)
                s.out.push_back("EXEC sp_rename " + dialect.string_literal(table + "." + quote(was.name)) + ", " +
                                dialect.string_literal(cname) + ", 'COLUMN'");
            else
                s.out.push_back("ALTER TABLE " + table + " RENAME COLUMN " + quote(was.name) + " TO " + qn);
        }

        const std::string alter = "ALTER TABLE " + table + " ALTER COLUMN " + qn;
        const std::string nullability = alter + (c->not_null ? " SET" : " DROP") + " NOT NULL";
        switch (dialect) {
        case Dialect::Postgres:
        case Dialect::DuckDb:
            // USING casts the values already there.
            if (retyped) s.out.push_back(alter + " TYPE " + type + " USING " + qn + "::" + type);
            if (renulled) s.out.push_back(nullability);
            if (redefaulted) s.out.push_back(def.empty() ? alter + " DROP DEFAULT" : alter + " SET DEFAULT " + def);
            break;
        case Dialect::Snowflake:
            if (retyped) s.out.push_back(alter + " SET DATA TYPE " + type);
            if (renulled) s.out.push_back(nullability);
            if (redefaulted && !def.empty())
                return std::unexpected("Snowflake can't give an existing column (" + cname + ") a new default");
            if (redefaulted) s.out.push_back(alter + " DROP DEFAULT");
            break;
        case Dialect::Oracle: {
            const std::string modify = "ALTER TABLE " + table + " MODIFY (" + qn;
            if (retyped) s.out.push_back(modify + " " + type + ")");
            // Oracle has no DROP DEFAULT, so a removed default is set to NULL instead.
            if (redefaulted) s.out.push_back(modify + " DEFAULT " + (def.empty() ? "NULL" : def) + ")");
            // Written only on a real change, because Oracle refuses NOT NULL on a column that
            // already has it.
            if (renulled) s.out.push_back(modify + (c->not_null ? " NOT NULL)" : " NULL)"));
            break;
        }
        case Dialect::MsSql:
            // ALTER COLUMN in SQL Server sets type and nullability together, so either change
            // restates both. Leaving the second out could turn a NOT NULL column nullable.
            if (retyped || renulled) s.out.push_back(alter + " " + type + (c->not_null ? " NOT NULL" : " NULL"));
            if (redefaulted) {
                // A default is a constraint with a name of its own in SQL Server and a column can
                // have just one, so the old one goes before a new one is added.
                s.out.push_back(ddl::mssql_drop_default(table, cname));
                if (!def.empty()) s.out.push_back("ALTER TABLE " + table + " ADD DEFAULT " + def + " FOR " + qn);
            }
            break;
        default:
            if (retyped || renulled || redefaulted)
                return std::unexpected("Changing a column's type, nullability or default isn't supported over " +
                                       std::string(d_name(dialect)));
        }

        if (!recommented) continue;
        if (has_comments(dialect))
            s.out.push_back(column_comment(dialect, new_t, *c));
        else if (!strutil::is_blank(c->comment) || !strutil::is_blank(was.comment))
            return std::unexpected(std::string(d_name(dialect)) + " columns have no comments");
    }

    const bool short_add = dialect == Dialect::Oracle || dialect == Dialect::MsSql;
    // New columns come after the drops and renames, so one may take a name that has just become
    // free. The key isn't written with the column but added below.
    for (const Col* c : live()) {
        if (c->stored) continue;
        s.out.push_back("ALTER TABLE " + table + (short_add ? " ADD " : " ADD COLUMN ") + column_sql(*c, false));
        if (has_comments(dialect) && !strutil::is_blank(c->comment))
            s.out.push_back(column_comment(dialect, new_t, *c));
    }

    // The key is made once all its columns exist under their final names. Its name is built from
    // the new table name, whatever the old key was called.
    if (const auto pk = pk_columns(); pk_changed && !pk.empty()) {
        const ddl::KeySpec key{
            .name = pk_name(dialect, new_name), .kind = db::KeyKind::Primary, .columns = pk, .name_edited = true};
        if (!s.add(key.sql(new_t))) return std::move(s).done();
    }

    // Unique keys first: a foreign key may refer to one of them.
    std::vector<const Item<KeyDef>*> added_keys;
    for (const auto& k : keys)
        if (!k.removed && (!k.stored || key_changed(k))) added_keys.push_back(&k);
    std::ranges::stable_partition(added_keys, [&](const auto* k) { return !foreign(k->def.kind); });
    for (const auto* k : added_keys)
        if (!s.add(key_spec(*k).sql(new_t))) return std::move(s).done();

    for (const auto& c : checks)
        if (!c.removed && (!c.stored || check_changed(c)))
            s.out.push_back("ALTER TABLE " + table + " ADD " + constraint_name(dialect, c.def.name) + "CHECK (" +
                            trimmed(c.def.expr) + ")");

    for (const auto& ix : indexes)
        if (!ix.removed && index_changed(ix) && !s.add(create_index(new_t, ix))) return std::move(s).done();

    // A cleared comment differs from the stored one as well, and is written as ''.
    if (const std::string note = trimmed(comment); note != trimmed(stored_comment)) {
        if (has_comments(dialect))
            s.out.push_back(table_comment(note, new_t));
        else if (dialect == Dialect::MySql)
            s.out.push_back("ALTER TABLE " + table + " COMMENT = " + mysql_comment(note));
        else
            return std::unexpected(std::string(d_name(dialect)) + " tables have no comments");
    }
    return std::move(s).done();
}

namespace {

// A trigger of a table outside "main" names its schema before its own name,
// or SQLite would make it in "main" (or "temp").
std::string trigger_in(std::string_view schema, std::string_view text) {
    const Dialect lite = Dialect::Sqlite;
    if (strutil::iequals_ascii(schema, "main")) return std::string(text);
    auto skip_space = [&](std::size_t i) {
        while (i < text.size() && strutil::is_space(text[i])) ++i;
        return i;
    };
    std::size_t at = skip_space(0);
    // The words are tried in the order the grammar puts them, and one that isn't there is skipped.
    // `at` ends up behind the last one found, where the schema goes: for the schema aux, CREATE
    // TRIGGER t1 AFTER INSERT becomes CREATE TRIGGER "aux".t1 AFTER INSERT.
    for (std::string_view word : {"CREATE", "TEMP", "TEMPORARY", "TRIGGER", "IF", "NOT", "EXISTS"}) {
        const std::size_t from = skip_space(at), end = from + word.size();
        if (end >= text.size() || !starts_with_ci(text.substr(from), word)) continue;
        // A keyword must be followed by a space or an opening quote. So TEMP isn't taken from
        // TEMPORARY, and a trigger named iffy isn't read as IF.
        const char next = text[end];
        if (strutil::is_space(next) || next == '"' || next == '[' || next == '`') at = end;
    }
    return std::string(strutil::trim_end(text.substr(0, at))) + " " + lite.quote_ident(schema) + "." +
           std::string(text.substr(skip_space(at)));
}

}  // namespace

Statements Design::rebuild_statements() const {
    const Dialect lite = Dialect::Sqlite;
    const std::string new_name = trimmed(name);
    const std::string old_name = stored_name.value_or(new_name);
    const std::string temp = new_name + "_new";
    // Only the first statement, CREATE TABLE, is used from this list. Its index statements name
    // the temporary table, so the indexes are written again at the end.
    auto created = create_statements(temp);
    if (!created) return created;

    // The two lists run in step, new name against old. New columns are left out and get their
    // default or NULL, and removed ones aren't copied. With a renamed to b and c added, the copy
    // inserts into (b) and selects a.
    std::vector<std::string> to, from;
    for (const Col* c : live())
        if (c->stored) {
            to.push_back(lite.quote_ident(trimmed(c->name)));
            from.push_back(lite.quote_ident(c->stored->name));
        }

    // defer_foreign_keys puts off the foreign key checks until the transaction commits, so
    // dropping a table that others refer to doesn't fail midway. SQLite resets it at that point,
    // so the whole list has to run in one transaction.
    std::vector<std::string> out = {
        "PRAGMA defer_foreign_keys = ON",
        std::move(created->front()),
        "INSERT INTO " + lite.qualified(schema, temp) + " (" + strutil::join(to, ", ") + ") SELECT " +
            strutil::join(from, ", ") + " FROM " + lite.qualified(schema, old_name),
        "DROP TABLE " + lite.qualified(schema, old_name),
        // Views and other tables' triggers still name the table just dropped;
        // a rename that checks them would refuse.
        "PRAGMA legacy_alter_table = ON",
        // Under its old name first, whatever the new one: the triggers are
        // made for that name, and a rename after them carries them, views and
        // other tables' keys and triggers along.
        "ALTER TABLE " + lite.qualified(schema, temp) + " RENAME TO " + lite.quote_ident(old_name),
        "PRAGMA legacy_alter_table = OFF",
    };
    // Dropping the old table took its triggers with it. They are made again after the rows are
    // copied, so the copy doesn't set them off.
    for (const auto& [_, text] : triggers) out.push_back(trigger_in(schema, text));
    if (new_name != old_name)
        out.push_back("ALTER TABLE " + lite.qualified(schema, old_name) + " RENAME TO " + lite.quote_ident(new_name));

    // The indexes come last and are made for the final table name. Their old names are free by
    // now, since the old indexes went with the dropped table.
    const ddl::Target target{schema, new_name, lite};
    for (const auto& ix : indexes) {
        if (ix.removed) continue;
        const IndexDef& d = ix.def;
        // A stored text names the old table and the old columns.
        const bool as_stored = ix.stored && d == *ix.stored && new_name == old_name && mapped(d.columns) == d.columns;
        // The stored text is preferred where it still fits, because it keeps what the parts don't
        // carry, such as a WHERE clause. An index whose column was renamed, or whose table was, is
        // written from its parts instead unless it holds an expression.
        if ((as_stored || std::ranges::any_of(d.columns, is_expression)) && d.definition) {
            out.push_back(*d.definition);
            continue;
        }
        auto sql = create_index(target, ix);
        if (!sql) return std::unexpected(sql.error());
        out.push_back(std::move(*sql));
    }
    return out;
}

}  // namespace table_designer
