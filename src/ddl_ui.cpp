// The DDL dialog's window, its three forms and the column statement.
#include "ddl_ui.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cfloat>

#include "complete.h"
#include "footer_ui.h"
#include "form.h"
#include "platform/fonts.h"
#include "strutil.h"

namespace ddl {

namespace {

// Applied to literals with characters outside ASCII, such as the ellipsis in "Running…", before
// ImGui draws them.
std::string sym(std::string_view s) { return platform::fold_symbols(s); }

// Returns an owned copy, so the result doesn't depend on the text the view points at.
std::string trimmed(std::string_view s) { return std::string(strutil::trim(s)); }

// Asked both by column_form(), which shows the Comment row, and by column_sql(), which writes the
// COMMENT ON statement. Keeping one list stops the form from offering a comment the statement
// would drop.
bool column_comments(Dialect d) {
    return d == Dialect::Postgres || d == Dialect::Snowflake || d == Dialect::Oracle || d == Dialect::DuckDb;
}

// Oracle folds unquoted names to upper case, so its proposals are upper case and the other
// dialects' are lower case: a table Orders proposes orders_pkey, or ORDERS_PKEY on Oracle.
std::string cased(Dialect d, std::string name) {
    name = strutil::ascii_lower(name);
    return d == Dialect::Oracle ? strutil::ascii_upper(name) : name;
}

// True only in a frame where the user changed the text. The forms rely on this to tell a typed
// name from a proposed one, since assigning the string in code doesn't count as an edit.
bool name_field(const char* id, std::string& text) {
    ImGui::SetNextItemWidth(form::field_width().value_or(240.0f));
    return ImGui::InputText(id, &text);
}

}  // namespace

// Fields not named in the initializer keep their defaults, so the dialog starts idle, without an
// error and with empty specs.
DdlDialog DdlDialog::make(DdlKind kind, std::string connection, std::string database, Target target,
                          db::DbObject object) {
    DdlDialog d{.target = std::move(target), .connection = std::move(connection), .database = std::move(database),
                .object = std::move(object), .kind = kind};
    // SQLite starts on Unique because key_form() disables the other two kinds there; starting on
    // Primary would select a choice the user can't make.
    d.key.kind = d.target.dialect == Dialect::Sqlite ? db::KeyKind::Unique : db::KeyKind::Primary;
    return d;
}

std::string DdlDialog::title() const {
    // Indexed by the value of DdlKind, so the words must stay in the order Column, Index, Key.
    static constexpr std::string_view words[] = {"New Column", "New Index", "New Key"};
    return std::string(words[static_cast<int>(kind)]) + " \u2014 " + target.table;
}

// Checks run in form order and the first failure is returned as the sentence shown in place of the
// SQL. Fields are trimmed first, so one holding only spaces counts as empty. The name is quoted;
// type and default are SQL already and go in as typed.
Sql DdlDialog::column_sql() const {
    const Dialect d = target.dialect;
    const std::string name = trimmed(column_name), type = trimmed(column_type), def = trimmed(column_default);
    const std::string note = trimmed(column_comment);
    if (name.empty()) return std::unexpected("Enter a column name");
    if (type.empty()) return std::unexpected("Choose a data type");
    if (d == Dialect::Sqlite && not_null && def.empty())
        return std::unexpected("SQLite needs a default value to add a NOT NULL column");
    // Oracle and SQL Server take ADD without the word COLUMN.
    const bool short_add = d == Dialect::Oracle || d == Dialect::MsSql;
    std::string out = "ALTER TABLE " + target.table_sql() + (short_add ? " ADD " : " ADD COLUMN ") +
                      d.quote_ident(name) + " " + type;
    // Oracle's grammar wants DEFAULT before NOT NULL, so the default is written on one side or the
    // other of that clause. With type integer, default 0 and not null, Oracle gets "integer
    // DEFAULT 0 NOT NULL" and the rest "integer NOT NULL DEFAULT 0".
    if (d == Dialect::Oracle && !def.empty()) out += " DEFAULT " + def;
    if (not_null) out += " NOT NULL";
    if (d != Dialect::Oracle && !def.empty()) out += " DEFAULT " + def;
    out += ";";
    if (column_comments(d) && !note.empty()) {
        // Opens the literal here and closes it when it is appended. Quotes inside are doubled:
        // it's becomes 'it''s'.
        std::string literal = "'";
        for (char c : note) {
            literal.push_back(c);
            if (c == '\'') literal.push_back(c);
        }
        // A second statement on its own line; contents() counts that line break when it sizes the
        // preview.
        out += "\nCOMMENT ON COLUMN " + target.table_sql() + "." + d.quote_ident(name) + " IS " + literal + "';";
    }
    return out;
}

// Recomputed from the current fields on each call and changes nothing, so contents() can call it
// every frame.
Sql DdlDialog::preview() const {
    switch (kind) {
        case DdlKind::Index: return index.sql(target);
        case DdlKind::Key: return key.sql(target);
        case DdlKind::Column: break;
    }
    return column_sql();
}

// Kind, connection and table must all match: a New Index dialog doesn't serve a New Key request on
// the same table.
bool DdlDialog::is_for(DdlKind k, std::string_view connection_id, const db::ObjId& table) const {
    return k == kind && connection_id == connection && table == object.id();
}

// Columns are joined in index order: orders with customer_id and created_at proposes
// orders_customer_id_created_at_idx, ending in _key instead when unique. With no column ticked it
// is orders_idx.
std::string index_name(const Target& t, const IndexSpec& spec) {
    std::string name = t.table;
    for (const auto& c : spec.columns) name += "_" + c;
    name += spec.unique ? "_key" : "_idx";
    return cased(t.dialect, std::move(name));
}

// A table has at most one primary key, so that name leaves the columns out: orders_pkey. Others
// include them: orders_customer_id_fkey for a foreign key, orders_customer_id_key for a unique
// one.
std::string key_name(const Target& t, const KeySpec& spec) {
    std::string name = t.table;
    if (spec.kind != db::KeyKind::Primary)
        for (const auto& c : spec.columns) name += "_" + c;
    name += spec.kind == db::KeyKind::Primary ? "_pkey" : spec.kind == db::KeyKind::Unique ? "_key" : "_fkey";
    return cased(t.dialect, std::move(name));
}

// A null catalog gives an empty list, the same as a catalog without tables; key_form() passes
// !catalog separately so the drop-down can tell loading from empty.
std::vector<RefTable> ref_tables(const complete::Catalog* catalog) {
    std::vector<RefTable> out;
    if (!catalog) return out;
    for (const auto& t : catalog->tables) {
        if (t.kind == 'v') continue;
        RefTable r{t.schema, t.name, {}};
        for (const auto& [name, _] : t.columns) r.columns.push_back(name);
        out.push_back(std::move(r));
    }
    return out;
}

// Oracle has neither RESTRICT nor SET DEFAULT, and SQL Server has no RESTRICT. The views must
// refer to static text, because action_combo() stores the chosen one in the key, which outlives
// the returned vector.
std::vector<std::string_view> offered_actions(Dialect d) {
    if (d == Dialect::Oracle) return {"NO ACTION", "CASCADE", "SET NULL"};
    if (d == Dialect::MsSql) return {"NO ACTION", "CASCADE", "SET NULL", "SET DEFAULT"};
    return {actions.begin(), actions.end()};
}

void column_picker(std::string_view title, const std::vector<std::string>* available, std::vector<std::string>& chosen) {
    // The key form can draw two pickers in one frame whose boxes may have the same labels; the
    // title in the ID stack keeps their clicks apart.
    ImGui::PushID(std::string(title).c_str());
    form::section(title, [&](form::Form& f) {
        f.divider();
        ImGui::Dummy(ImVec2(0, 6));
        // Null means still loading, while an empty list simply draws no boxes. Earlier ticks in
        // `chosen` are kept either way.
        if (!available) {
            form::spinner(6);
            ImGui::SameLine();
            ImGui::TextUnformatted(sym("Loading columns\u2026").c_str());
        } else {
            ImGui::SetWindowFontScale(0.9f);
            ImGui::TextDisabled("Tick columns in the order they should appear.");
            // The scale belongs to the window, not to the one text, so without this reset the
            // boxes below would shrink too.
            ImGui::SetWindowFontScale(1.0f);
            pick_boxes(*available, chosen);
        }
        ImGui::Dummy(ImVec2(0, 6));
    });
    ImGui::PopID();
}

void pick_boxes(const std::vector<std::string>& available, std::vector<std::string>& chosen) {
    for (std::size_t i = 0; i < available.size(); ++i) {
        const std::string& name = available[i];
        const auto at = std::ranges::find(chosen, name);
        bool on = at != chosen.end();
        // With a, b, c available and b then a ticked, the boxes read "2. a", "1. b" and "c". ImGui
        // hides what follows "##"; the index there separates columns of equal name. `at` must be
        // read before the click below changes `chosen` and invalidates it.
        const std::string label =
            (on ? std::to_string(at - chosen.begin() + 1) + ". " + name : name) + "##pick" + std::to_string(i);
        // The width the checkbox will take: the square box, the gap and the visible part of the
        // label. It is needed before drawing to decide whether the box still fits on the row.
        const float w = ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x +
                        ImGui::CalcTextSize(label.c_str(), nullptr, true).x;
        if (i) form::same_line_if_fits(w);
        if (ImGui::Checkbox(label.c_str(), &on)) {
            if (on) chosen.push_back(name);
            else std::erase(chosen, name);
        }
    }
}

void ref_table_combo(const char* id, float width, std::string_view none,
                     std::optional<std::pair<std::string, std::string>>& ref_table,
                     std::vector<std::string>& ref_columns, const std::vector<RefTable>& tables, bool loading) {
    const std::string face = ref_table ? ref_table->first + "." + ref_table->second : sym(none);
    ImGui::SetNextItemWidth(width);
    // Applies to the next window begun, the drop-down list, so it must come right before
    // BeginCombo. Long lists scroll beyond a height of 320.
    ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(FLT_MAX, 320));
    // EndCombo may only be called when BeginCombo returned true, hence the early return.
    if (!ImGui::BeginCombo(id, face.c_str())) return;
    if (loading) {
        form::spinner(6);
        ImGui::SameLine();
        ImGui::TextUnformatted(sym("Loading tables\u2026").c_str());
    }
    for (std::size_t i = 0; i < tables.size(); ++i) {
        const RefTable& t = tables[i];
        const bool cur = ref_table && ref_table->first == t.schema && ref_table->second == t.name;
        // Distinct tables can share a label: schema "a.b" with table "c" and schema "a" with table
        // "b.c" both read a.b.c.
        ImGui::PushID(static_cast<int>(i));
        // Picking the current table again does nothing, so the referenced columns already ticked
        // survive.
        if (ImGui::Selectable((t.schema + "." + t.name).c_str(), cur) && !cur) {
            ref_table = std::pair{t.schema, t.name};
            ref_columns.clear();
        }
        ImGui::PopID();
    }
    ImGui::EndCombo();
}

// `chosen` becomes a view of the picked entry's text, so the texts in `offered` must outlive the
// key, though the vector need not.
void action_combo(const char* id, std::string_view& chosen, const std::vector<std::string_view>& offered,
                  float width) {
    // Never narrower than its longest action ("NO ACTION") needs.
    float text = 0;
    for (std::string_view a : offered) text = std::max(text, ImGui::CalcTextSize(std::string(a).c_str()).x);
    ImGui::SetNextItemWidth(std::max(width, text + ImGui::GetFrameHeight() + 2 * ImGui::GetStyle().FramePadding.x));
    if (ImGui::BeginCombo(id, std::string(chosen).c_str())) {
        for (std::string_view a : offered)
            if (ImGui::Selectable(std::string(a).c_str(), a == chosen)) chosen = a;
        ImGui::EndCombo();
    }
}

// ---- the forms ----

void DdlDialog::column_form() {
    const Dialect d = target.dialect;
    form::section("Column", [&](form::Form& f) {
        f.row("Name", [&] {
            // Focus goes to the widget drawn next, so this must precede the field. It stops once a
            // name is typed, and the active-item test keeps it from pulling focus away while the
            // user is working in another field.
            if (column_name.empty() && !ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
            form::text_field("##ddl_column_name", column_name, "new_column");
        });
        f.row("Type", [&] {
            ImGui::SetNextItemWidth(160);
            // The grey "text" is only a hint: left empty, the field still makes column_sql() ask
            // for a data type.
            ImGui::InputTextWithHint("##ddl_column_type", "text", &column_type);
            ImGui::SameLine();
            // As wide as its own label needs.
            ImGui::SetNextItemWidth(ImGui::CalcTextSize("Common types").x + ImGui::GetFrameHeight() +
                                    2 * ImGui::GetStyle().FramePadding.x);
            if (ImGui::BeginCombo("##ddl_types", "Common types")) {
                for (std::string_view s : type_suggestions(d)) {
                    const std::string t(s);
                    // The mark ignores case and surrounding spaces, so a typed " TEXT " marks a
                    // suggestion spelled text. Picking one replaces the whole field, including any
                    // length typed after the type.
                    if (ImGui::Selectable(t.c_str(), strutil::iequals_ascii(strutil::trim(column_type), s)))
                        column_type = t;
                }
                ImGui::EndCombo();
            }
        });
        f.row("Not null", [&] { form::toggle("##ddl_not_null", not_null); });
        f.row_with_hint("Default", "An SQL expression, e.g. 0, 'none', now()",
                        [&] { form::text_field("##ddl_column_default", column_default, ""); });
        if (column_comments(d))
            f.row("Comment", [&] { form::text_field("##ddl_column_comment", column_comment, ""); });
    });
}

void DdlDialog::index_form(const std::vector<std::string>* columns) {
    const Dialect d = target.dialect;
    static constexpr std::string_view methods[] = {"btree", "hash", "gin", "gist", "brin", "spgist"};
    form::section("Index", [&](form::Form& f) {
        f.row("Unique", [&] { form::toggle("##ddl_unique", index.unique); });
        if (d == Dialect::Postgres) {
            f.row_with_hint("Method", "btree suits most indexes", [&] {
                // An empty method is shown as btree, PostgreSQL's default, but stays empty until
                // the user picks an entry.
                const std::string_view current = index.method.empty() ? "btree" : std::string_view(index.method);
                ImGui::SetNextItemWidth(130);
                if (ImGui::BeginCombo("##ddl_method", std::string(current).c_str())) {
                    for (std::string_view m : methods)
                        if (ImGui::Selectable(std::string(m).c_str(), m == current)) index.method = std::string(m);
                    ImGui::EndCombo();
                }
            });
            f.row_with_hint("Concurrently", "Don't block writes while building",
                            [&] { form::toggle("##ddl_concurrently", index.concurrently); });
        }
        if (d != Dialect::MySql && d != Dialect::Oracle && d != Dialect::MsSql)
            f.row("If not exists", [&] { form::toggle("##ddl_if_not_exists", index.if_not_exists); });
        // DuckDB refuses partial indexes, as MySQL and Oracle do.
        if (d != Dialect::MySql && d != Dialect::Oracle && d != Dialect::DuckDb)
            f.row_with_hint("Where", "Optional: index only matching rows", [&] {
                form::text_field("##ddl_where", index.predicate, "deleted_at IS NULL");
            });
    });
    column_picker("Columns", columns, index.columns);
    // Runs after the picker and the Unique toggle, so the proposal includes this frame's clicks.
    // Once the name is typed it is left alone, even if the user then empties it.
    if (!index.name_edited) index.name = index_name(target, index);
    form::section("Name", [&](form::Form& f) {
        f.row("Index name", [&] {
            if (name_field("##ddl_index_name", index.name)) index.name_edited = true;
        });
    });
}

void DdlDialog::key_form(const std::vector<std::string>* columns, const complete::Catalog* catalog) {
    const Dialect d = target.dialect;
    const bool lite = d == Dialect::Sqlite;
    form::section("Key", [&](form::Form& f) {
        f.row("Kind", [&] {
            struct Choice {
                const char* label;
                db::KeyKind kind;
                const char* refusal;
            };
            static constexpr Choice choices[] = {
                {"Primary key", db::KeyKind::Primary,
                 "SQLite can't add a primary key to an existing table; the table has to be recreated."},
                {"Unique", db::KeyKind::Unique, nullptr},
                {"Foreign key", db::KeyKind::Foreign,
                 "SQLite can't add a foreign key to an existing table; the table has to be recreated."},
            };
            for (std::size_t i = 0; i < std::size(choices); ++i) {
                const Choice& c = choices[i];
                if (i) ImGui::SameLine();
                // A refusal text marks a kind that SQLite can't add; on other dialects it is
                // ignored and each kind can be picked.
                const bool off = lite && c.refusal;
                ImGui::BeginDisabled(off);
                // A Selectable without a width fills the rest of the row, which would leave no
                // room for the next choice beside it.
                const float w = ImGui::CalcTextSize(c.label).x + ImGui::GetStyle().FramePadding.x * 2;
                if (ImGui::Selectable(c.label, key.kind == c.kind, 0, ImVec2(w, 0)) && !off) key.kind = c.kind;
                ImGui::EndDisabled();
                // ImGui reports disabled items as not hovered unless this flag is given, and the
                // tooltip is meant for exactly those.
                if (off && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", c.refusal);
            }
        });
    });
    if (lite) form::footnote("SQLite can only add unique keys to an existing table (as a unique index).");
    column_picker("Columns", columns, key.columns);
    if (key.kind == db::KeyKind::Foreign) {
        // Rebuilt each frame, and kept in this scope because the picker below receives a pointer
        // into it.
        const auto tables = ref_tables(catalog);
        const auto offered = offered_actions(d);
        form::section("References", [&](form::Form& f) {
            f.row("Table", [&] {
                ref_table_combo("##ddl_ref_table", 240, "Choose\u2026", key.ref_table, key.ref_columns, tables, !catalog);
            });
            f.row("On delete", [&] { action_combo("##ddl_on_delete", key.on_delete, offered); });
            // Oracle has no ON UPDATE clause, so no row is offered for it.
            if (d != Dialect::Oracle)
                f.row("On update", [&] { action_combo("##ddl_on_update", key.on_update, offered); });
        });
        // Tested after the drop-down, so a table picked in this frame shows its columns at once.
        // Referenced columns pair with the key's columns by position: key (a, b) with x then y
        // ticked maps a to x and b to y.
        if (key.ref_table) {
            const auto found = std::ranges::find_if(tables, [&](const RefTable& t) {
                return t.schema == key.ref_table->first && t.name == key.ref_table->second;
            });
            // A table not found in the list, as while the catalog is null, passes null and shows
            // the loading line.
            column_picker("Referenced columns", found == tables.end() ? nullptr : &found->columns, key.ref_columns);
        }
    }
    // Follows the kind as well as the columns: switching from Unique to Foreign turns
    // orders_customer_id_key into orders_customer_id_fkey.
    if (!key.name_edited) key.name = key_name(target, key);
    form::section("Name", [&](form::Form& f) {
        f.row("Key name", [&] {
            if (name_field("##ddl_key_name", key.name)) key.name_edited = true;
        });
    });
}

// ---- the window ----

native_window::WindowOutput<std::optional<DdlAction>> DdlDialog::show(std::vector<menu::Command>& edits,
                                                                     const std::vector<std::string>* columns,
                                                                     const complete::Catalog* catalog) {
    auto out = native_window::show("ddl_dialog", title(), {600, 620}, edits, [&] { return contents(columns, catalog); });
    // Closing the window replaces whatever contents() returned in the same frame.
    if (out.closed) out.action = DdlAction{DdlAction::Kind::Close};
    return out;
}

std::optional<DdlAction> DdlDialog::contents(const std::vector<std::string>* columns, const complete::Catalog* catalog) {
    std::optional<DdlAction> out;
    // Built before the forms draw, so an edit shows in the statement one frame later. The preview
    // and both buttons use this one value, so what is run is the text on display.
    const Sql sql = preview();
    const bool runnable = sql.has_value() && !busy;
    const ImGuiStyle& st = ImGui::GetStyle();

    // A failure wraps in a few lines at most above the buttons.
    const float footer_h =
        4 + (error ? footer_ui::message_height(*error) : 0) + ImGui::GetFrameHeightWithSpacing() + 8;
    // A negative height leaves that much free at the bottom, so the form scrolls while the message
    // and buttons stay in view.
    ImGui::BeginChild("ddl_scroll", ImVec2(0, -footer_h));
    switch (kind) {
        case DdlKind::Column: column_form(); break;
        case DdlKind::Index: index_form(columns); break;
        case DdlKind::Key: key_form(columns, catalog); break;
    }
    form::section("SQL", [&](form::Form& f) {
        f.divider();
        ImGui::Dummy(ImVec2(0, 6));
        if (!sql) {
            ImGui::TextDisabled("%s", sql.error().c_str());
        } else {
            // ImGui edits through a pointer to a mutable string, so it gets a copy; read-only
            // still lets the user select and copy the text.
            std::string text = *sql;
            // One line more than the text has: a single statement gets two lines, one with a
            // COMMENT ON below it gets three.
            const float h = ImGui::GetTextLineHeight() * (2 + static_cast<float>(std::ranges::count(text, '\n')));
            ImGui::InputTextMultiline("##ddl_sql", &text, ImVec2(-FLT_MIN, h + st.FramePadding.y * 2),
                                      ImGuiInputTextFlags_ReadOnly);
        }
        ImGui::Dummy(ImVec2(0, 6));
    });
    ImGui::EndChild();

    ImGui::BeginChild("ddl_footer", ImVec2(0, 0), false, ImGuiWindowFlags_NoScrollbar);
    ImGui::Dummy(ImVec2(0, 4));
    if (error) footer_ui::message("ddl_message", *error, footer_ui::Tone::Failed);
    if (busy) {
        form::spinner(6);
        ImGui::SameLine();
        ImGui::TextUnformatted(sym("Running\u2026").c_str());
        ImGui::SameLine();
    }
    ImGui::BeginDisabled(!runnable);
    // `runnable` also guards the dereference: *sql may only be read when the preview holds a
    // statement.
    if (ImGui::Button("Open in Console") && runnable) out = DdlAction{DdlAction::Kind::OpenInConsole, *sql};
    ImGui::EndDisabled();
    if (runnable && ImGui::IsItemHovered()) ImGui::SetTooltip("Put the SQL in a new console to review or change it");
    const float exec_w = ImGui::CalcTextSize("Execute").x + st.FramePadding.x * 2;
    const float cancel_w = ImGui::CalcTextSize("Cancel").x + st.FramePadding.x * 2;
    // Right-aligns the pair. With a right edge of 580, widths of 60 and 56 and spacing 8, Cancel
    // starts at 456 and Execute at 520, ending at 580.
    ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - exec_w - cancel_w - st.ItemSpacing.x);
    // Outside the disabled blocks, so the dialog can be dismissed while a statement runs or when
    // none can be made.
    if (ImGui::Button("Cancel")) out = DdlAction{DdlAction::Kind::Close};
    ImGui::SameLine();
    ImGui::BeginDisabled(!runnable);
    if (ImGui::Button("Execute") && runnable) out = DdlAction{DdlAction::Kind::Execute, *sql};
    ImGui::EndDisabled();
    ImGui::EndChild();
    return out;
}

}  // namespace ddl
