// One catalog object in the explorer: its row, and for relations the
// columns, keys, indexes and check constraints of its cached details.
#include <algorithm>
#include <cmath>

#include "app/explorer.h"
#include "platform/fonts.h"
#include "app/explorer_menu.h"
#include "menu.h"
#include "app/explorer_panel.h"
#include "complete.h"
#include "config.h"
#include "settings.h"
#include "strutil.h"

namespace app::explorer {

namespace {

using db::ObjKind;
namespace act = action;

// Draws one catalog object as a tree row and, under an opened relation, the groups holding its
// columns, keys, indexes and check constraints. object_node reads the expanded keys, cached
// details and picks from the app and appends actions for clicks and menus to the caller's list
// instead of carrying them out. Opening a relation that has no cache entry asks for its details;
// later frames find that entry loading, failed or loaded and draw what it allows. The helpers turn
// catalog records into labels, hints and hover texts.
struct Glyph {
    const char* text;
    std::uint8_t r, g, b;
};

// Without a default label, a compiler that warns about unhandled enumerators can point out a new
// kind; until it gets a case it shows as the grey dot below.
Glyph glyph(ObjKind k) {
    switch (k) {
    case ObjKind::Table: return {"⊞", 90, 150, 220};
    case ObjKind::PartitionedTable: return {"⊟", 90, 150, 220};
    case ObjKind::View: return {"◻", 120, 180, 120};
    case ObjKind::MatView: return {"◼", 120, 180, 120};
    case ObjKind::ForeignTable: return {"🔗", 180, 140, 220};
    case ObjKind::Sequence: return {"#", 200, 160, 80};
    case ObjKind::Function: return {"ƒ", 220, 130, 90};
    case ObjKind::Procedure: return {"λ", 220, 130, 90};
    case ObjKind::Type: return {"τ", 150, 150, 150};
    case ObjKind::Index: return {"☰", 160, 160, 200};
    case ObjKind::Trigger: return {"⚡", 220, 180, 60};
    }
    return {"·", 150, 150, 150};
}

Icon colored(const char* text, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return Icon{text, IM_COL32(r, g, b, 255)};
}

// Carries no colour of its own; the flag makes tree_row_with_badge draw it in the disabled text
// colour.
Icon weak(const char* text) { return Icon{text, std::nullopt, true}; }

std::string joined(const std::vector<std::string>& names) { return strutil::join(names, ", "); }

// Lines the text up with the icons of rows at the same depth: 14 pixels a level, then 16 for the
// 12 pixel triangle and its 4 pixel gap. Depth 3 gives 3 * 14 + 16 = 58.
void none_row(unsigned depth) {
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::round((static_cast<float>(depth) * 14 + 16) * 32) / 32);
    ImGui::AlignTextToFramePadding();
    ImGui::TextDisabled("none");
    log_item("none");
}

// The text goes through "%s" because catalog comments and definitions may contain percent signs.
void hover(const TreeRowResponse& r, const std::string& text) {
    if (r.hovered && !text.empty()) ImGui::SetTooltip("%s", platform::fold_symbols(text).c_str());
}

}  // namespace

// Routines carry their detail in the label, so overloads that share a name but differ in detail
// can be told apart.
std::string object_label(const db::DbObject& o) {
    if (o.kind == ObjKind::Function || o.kind == ObjKind::Procedure) return o.name + o.detail;
    return o.name;
}

// The conditional tests the whole || expression: relations and types show their detail as a hint,
// other kinds show none.
std::string object_hint(const db::DbObject& o) {
    return explorer_menu::is_relation(o.kind) || o.kind == ObjKind::Type ? o.detail : std::string();
}

// The title reads like "Main › sales › public.orders"; an embedded driver leaves out the database,
// giving "Main › public.orders".
compare::TableRef table_ref(const Host& h, const std::string& database, const std::string& schema,
                          const db::DbObject& o) {
    const auto& c = h.config;
    std::string title = c.display_name() + " › ";
    if (!explorer_menu::is_embedded(c.driver)) title += database + " › ";
    title += schema + "." + o.name;
    return compare::TableRef{c.id, database, schema, o, std::move(title)};
}

// The result points into the given vector, which must outlive it and stay unchanged while the
// pointers are used.
std::vector<const db::ColumnInfo*> ordered_columns(const std::vector<db::ColumnInfo>& columns, bool alphabetical,
                                                   bool primary_key_first) {
    std::vector<const db::ColumnInfo*> out;
    out.reserve(columns.size());
    if (alphabetical && columns.size() >= 2) {
        // Each name lower-cased once; equal names keep their table order.
        std::vector<std::pair<std::string, std::size_t>> keys;
        keys.reserve(columns.size());
        for (std::size_t i = 0; i < columns.size(); ++i) keys.emplace_back(complete::lower_utf8(columns[i].name), i);
        // Pairs compare by name and then by index, so the plain sort needs no stability: b, A, a
        // sorts as (a,1), (a,2), (b,0).
        std::sort(keys.begin(), keys.end());
        for (auto& k : keys) out.push_back(&columns[k.second]);
    } else {
        for (auto& c : columns) out.push_back(&c);
    }
    // Stable, so the order chosen above survives on both sides: a, id, b, k with id and k as the
    // key becomes id, k, a, b.
    if (primary_key_first && out.size() >= 2)
        std::stable_partition(out.begin(), out.end(), [](const db::ColumnInfo* c) { return c->primary_key; });
    return out;
}

std::string column_hint(const db::ColumnInfo& c) { return c.data_type + (c.not_null ? " not null" : ""); }

// Default and comment appear only when present, the comment set off by a blank line.
std::string column_hover(const db::ColumnInfo& c) {
    std::string s = c.name + " " + c.data_type;
    if (c.default_) s += "\ndefault " + *c.default_;
    if (c.comment) s += "\n\n" + *c.comment;
    return s;
}

// A foreign key without a known target still gets a hint, such as "(customer_id) → ?".
std::string key_hint(const db::KeyInfo& k) {
    switch (k.kind) {
    case db::KeyKind::Primary: return "PK (" + joined(k.columns) + ")";
    case db::KeyKind::Unique: return "unique (" + joined(k.columns) + ")";
    case db::KeyKind::Foreign: return "(" + joined(k.columns) + ") → " + k.references.value_or("?");
    }
    return {};
}

// Primary takes precedence over unique. With no columns listed the prefix stands alone, and
// trimming turns "PK " into "PK".
std::string index_hint(const db::IndexInfo& i) {
    std::string prefix = i.primary ? "PK " : i.unique ? "unique " : "";
    if (i.columns.empty()) return std::string(strutil::trim(prefix));
    return prefix + "(" + joined(i.columns) + ")";
}

void object_node(QuilvaneApp& app, const Host& h, const std::string& database, const std::string& schema,
                 const db::DbObject& o, unsigned depth, std::vector<Action>& actions) {
    const auto& c = h.config;
    const std::string key = object_key(c.id, database, schema, o.id());
    const bool open = app.expanded.contains(key);
    const bool relation = explorer_menu::is_relation(o.kind);
    auto it = app.details.find({c.id, database, o.id().to_string()});
    // Null means the cache holds nothing for this object, which is different from an entry that is
    // still loading.
    const auto* e = it == app.details.end() ? nullptr : &it->second;
    compare::TableRef ref = table_ref(h, database, schema, o);
    bool picked = std::ranges::any_of(app.picks, [&](auto& p) { return p && p->same(ref); });
    Glyph g = glyph(o.kind);
    // Other kinds get no working triangle, so they never report a toggle. A picked table is
    // highlighted even when another node is selected.
    auto r = tree_row_with_badge(depth, relation, open, picked || app.selected_node == key,
                                 colored(g.text, g.r, g.g, g.b), object_label(o), std::nullopt, object_hint(o),
                                 e && std::holds_alternative<Loading>(*e));
    if (o.comment) hover(r, *o.comment);
    if (r.clicked) {
        // Ctrl-click changes the pick and leaves the selection alone; on an object that is not a
        // relation, Ctrl makes no difference.
        if (ImGui::GetIO().KeyCtrl && relation) {
            actions.push_back(act::TogglePick{std::make_shared<compare::TableRef>(ref)});
        } else {
            actions.push_back(act::SelectNode{key});
            if (relation) {
                actions.push_back(act::PickTable{std::make_shared<compare::TableRef>(ref)});
                actions.push_back(act::OpenTable{c.id, database, schema, o.name});
            }
        }
    }
    // Relations are left out because a plain click already opens them.
    if (r.double_clicked && !relation) actions.push_back(act::ShowDdl{c.id, database, schema, o});
    if (r.toggled) {
        actions.push_back(act::ToggleNode{key});
        // open is the state before this click, so the request goes out only when the node is being
        // opened. A failed entry counts as cached: reopening shows its error without asking again.
        if (!open && !e) actions.push_back(act::LoadDetails{c.id, database, schema, o});
    }
    // Shared by the object and its child rows. The label is made the last item again, since a hint
    // or spinner may have been drawn after it.
    auto menu_for = [&](const TreeRowResponse& row, std::optional<ddl::DropItem> drop) {
        as_last_item(row);
        if (menu::begin_context_item("##menu")) {
            explorer_menu::ObjectMenuInput in{&h, database, schema, o, ref, &app.picks, std::move(drop)};
            explorer_menu::show(explorer_menu::object_menu(in), actions);
            ImGui::EndPopup();
        }
    };
    menu_for(r, explorer_menu::is_table(o.kind) ? std::optional(ddl::DropItem::table()) : std::nullopt);
    if (!open || !e) return;
    if (auto* f = std::get_if<Failed>(e)) {
        error_row(depth + 1, f->message);
        return;
    }
    auto* dp = std::get_if<std::shared_ptr<db::RelationDetails>>(e);
    // An entry that is still loading ends here as well; the spinner on the object's row is its
    // only sign.
    if (!dp || !*dp) return;
    const db::RelationDetails& d = **dp;

    // One child group's header; true when its rows are to be drawn.
    auto header = [&](const char* label, std::size_t count, bool open_by_default) {
        std::string gkey = key + "/" + label;
        // The expanded set records departures from the default. For columns, open by default, a
        // stored key means closed; for keys, closed by default, it means open.
        bool gopen = open_by_default != app.expanded.contains(gkey);
        ImGui::PushID(label);
        auto hr = tree_row_with_badge(depth + 1, true, gopen, false, weak("🗀"), label, std::nullopt,
                                      std::to_string(count), false);
        if (hr.toggled || hr.clicked) actions.push_back(act::ToggleNode{gkey});
        menu_for(hr, std::nullopt);
        ImGui::PopID();
        return gopen;
    };
    const unsigned rows = depth + 2;

    bool alphabetical = app.settings && app.settings->data.column_order == settings::ColumnOrder::Alphabetical;
    // Primary key columns come first when there are no settings to ask.
    bool pk_first = app.settings ? app.settings->data.primary_key_first : true;
    if (header("columns", d.columns.size(), true)) {
        auto cols = ordered_columns(d.columns, alphabetical, pk_first);
        for (std::size_t i = 0; i < cols.size(); ++i) {
            const db::ColumnInfo& col = *cols[i];
            ImGui::PushID(static_cast<int>(i));
            auto cr = tree_row_with_badge(rows, false, false, false,
                                          col.primary_key ? colored("🔑", 220, 180, 60) : weak("·"), col.name,
                                          std::nullopt, column_hint(col), false);
            hover(cr, column_hover(col));
            if (cr.double_clicked) actions.push_back(act::CopyText{col.name});
            menu_for(cr, ddl::DropItem::column(col.name));
            ImGui::PopID();
        }
    }
    // The flag is tested before header is called, so other kinds do not even get the group's row.
    const bool keyed = o.kind == ObjKind::Table || o.kind == ObjKind::PartitionedTable || o.kind == ObjKind::ForeignTable;
    if (keyed && header("keys", d.keys.size(), false)) {
        if (d.keys.empty()) none_row(depth + 2);
        for (std::size_t i = 0; i < d.keys.size(); ++i) {
            const db::KeyInfo& k = d.keys[i];
            Icon icon = k.kind == db::KeyKind::Primary  ? colored("🔑", 220, 180, 60)
                        : k.kind == db::KeyKind::Unique ? weak("🔑")
                                                        : colored("🔗", 90, 150, 220);
            ImGui::PushID(static_cast<int>(i));
            auto kr = tree_row_with_badge(rows, false, false, false, icon, k.name, std::nullopt, key_hint(k), false);
            hover(kr, k.definition);
            if (kr.double_clicked) actions.push_back(act::CopyText{k.definition});
            menu_for(kr, ddl::DropItem::key(k.name, k.kind));
            ImGui::PopID();
        }
    }
    // Materialized views have this group but no keys group, and foreign tables the reverse.
    // Snowflake connections do not get it for any kind.
    const bool indexed = (o.kind == ObjKind::Table || o.kind == ObjKind::PartitionedTable || o.kind == ObjKind::MatView) &&
                         c.driver != config::Driver::Snowflake;
    if (indexed && header("indexes", d.indexes.size(), false)) {
        if (d.indexes.empty()) none_row(depth + 2);
        for (std::size_t i = 0; i < d.indexes.size(); ++i) {
            const db::IndexInfo& ix = d.indexes[i];
            // Tells the drop item whether a primary or unique key bears the index's name; a
            // foreign key of that name does not count.
            bool backs = std::ranges::any_of(d.keys, [&](const db::KeyInfo& k) {
                return k.kind != db::KeyKind::Foreign && k.name == ix.name;
            });
            ImGui::PushID(static_cast<int>(i));
            auto ir = tree_row_with_badge(rows, false, false, false, colored("☰", 160, 160, 200), ix.name,
                                          std::nullopt, index_hint(ix), false);
            hover(ir, ix.definition);
            if (ir.double_clicked) actions.push_back(act::CopyText{ix.definition});
            menu_for(ir, ddl::DropItem::index(ix.name, backs));
            ImGui::PopID();
        }
    }
    // Left out altogether when there are no checks, unlike keys and indexes, so it needs no "none"
    // row.
    if (!d.checks.empty() && header("constraints", d.checks.size(), false)) {
        for (std::size_t i = 0; i < d.checks.size(); ++i) {
            ImGui::PushID(static_cast<int>(i));
            auto cr = tree_row_with_badge(rows, false, false, false, weak("•"), d.checks[i].first, std::nullopt, "",
                                          false);
            hover(cr, d.checks[i].second);
            menu_for(cr, std::nullopt);
            ImGui::PopID();
        }
    }
}

}  // namespace app::explorer
