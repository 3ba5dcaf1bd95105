// The explorer panel: its header, filter and tree of connections,
// databases, schemas and object groups, the row shapes the object nodes
// share, and reordering connections by dragging them.
#include "app/explorer_panel.h"

#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>

#include "app/explorer.h"
#include "app/explorer_menu.h"
#include "menu.h"
#include "complete.h"
#include "config.h"
#include "form.h"
#include "conn_dialog.h"
#include "db/catalog.h"
#include "db/odbc.h"
#include "db/pool.h"
#include "info_draw.h"
#include "motion.h"
#include "platform/fonts.h"
#include "strutil.h"

namespace app::explorer {

// Lays out the explorer and walks its tree each frame, from connections through databases and
// schemas to object groups and the objects in them. Each level draws its row with
// tree_row_with_badge, reads what is cached, and queues actions for clicks, loads and menus;
// explorer_ui applies them in order once drawing is over. Whether a node is open comes from the
// app's expanded keys, and missing data is requested rather than fetched here. While row_log is
// set, rows and notes also record their labels and positions there; null turns that off.
RowLog* row_log = nullptr;

// Returns the first row, in drawing order, whose label is exactly equal, so of two objects with
// the same name the upper one is found. Labels are stored before symbols are folded.
const RowLog::Row* RowLog::find(std::string_view label) const {
    for (auto& r : rows)
        if (r.label == label) return &r;
    return nullptr;
}

// Has to follow directly after the item it describes, because the position comes from ImGui's last
// item. Hint, depth and the other centres keep their defaults.
void log_item(std::string label) {
    if (!row_log) return;
    RowLog::Row r;
    r.label = std::move(label);
    ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    r.label_center = ImVec2((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f);
    row_log->rows.push_back(std::move(r));
}

namespace {

using config::Driver;
namespace act = action;

constexpr float kIndent = 14.0f;
// The drag source and tree_body must use the same type name, or the dragged row would not be
// recognised.
constexpr const char* kPayload = "DraggedConnection";

// Rounds to steps of 1/32 pixel, which a float can hold exactly: 10.02 * 32 = 320.64 becomes 321,
// giving 10.03125.
float round32(float v) { return std::round(v * 32.0f) / 32.0f; }

using explorer_menu::is_embedded;
using explorer_menu::is_schemaless;

// Folds three cases into null: no entry, still loading and failed. Callers that must tell them
// apart look at the entry itself.
template <class T>
const T* loaded(const Loadable<T>* l) {
    return l ? std::get_if<T>(l) : nullptr;
}

// Looks up without inserting. Null means no entry exists, which callers take as the sign that a
// load may be requested.
template <class K, class V>
const V* entry(const std::map<K, V>& m, const K& k) {
    auto it = m.find(k);
    return it == m.end() ? nullptr : &it->second;
}

// The dummy reserves the square, then the arc is drawn over it. It spans 4.5 radians, about 258
// degrees, and the gap makes the turning visible.
void spinner(float size) {
    ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(size, size));
    float r = size * 0.35f;
    ImVec2 c(p.x + size * 0.5f, p.y + size * 0.5f);
    float t = static_cast<float>(motion::clock()) * 6.0f;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PathArcTo(c, r, t, t + 4.5f, 16);
    dl->PathStroke(ImGui::GetColorU32(ImGuiCol_Text), 0, 2.0f);
}

// The popup of a row's context menu, attached to its label.
template <class Build>
void context_menu(const TreeRowResponse& r, std::vector<Action>& actions, Build build) {
    // The badge, hint or spinner may have become the last item, so the label is put back for the
    // popup to attach to. build runs only while the popup is open, which spares making a menu for
    // each row in each frame.
    as_last_item(r);
    if (menu::begin_context_item("##menu")) {
        explorer_menu::show(build(), actions);
        ImGui::EndPopup();
    }
}

// The weak italic line of an empty schema; the toolkit's font has no
// italic, so the weak colour carries it.
void weak_note(unsigned depth, const char* text) {
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + round32(static_cast<float>(depth) * kIndent));
    ImGui::TextDisabled("%s", text);
    log_item(text);
}

}  // namespace

// Cuts at the first newline and drops a carriage return before it, so "a\r\nb" gives "a". A
// message without a newline is returned unchanged.
std::string first_line(std::string_view message) {
    auto nl = message.find('\n');
    if (nl == std::string_view::npos) return std::string(message);
    std::string_view line = message.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return std::string(line);
}

// Prepared once for a whole pass over a schema, since name_matches expects its needle already
// trimmed and lower-cased.
std::string filter_needle(std::string_view filter) { return complete::lower_utf8(strutil::trim(filter)); }

// An empty needle matches any name; otherwise it may occur anywhere, so "der" finds "Orders".
bool name_matches(std::string_view name, const std::string& needle) {
    return needle.empty() || complete::lower_utf8(name).find(needle) != std::string::npos;
}

// Overwrites ImGui's record of the last item with the saved label, so that calls such as
// BeginDragDropSource act on the label and not on what was drawn after it.
void as_last_item(const TreeRowResponse& r) {
    ImGui::SetLastItemData(r.label.ID, r.label.InFlags, r.label.StatusFlags, r.label.Rect);
}

// Draws triangle, icon, label, badge, hint and spinner on one line and reports what was clicked,
// changing no app state. The inner IDs are the same for each row, so the caller must have pushed
// an ID of its own first.
TreeRowResponse tree_row_with_badge(unsigned depth, bool expandable, bool open, bool selected, const Icon& icon,
                                    const std::string& label,
                                    const std::optional<std::pair<std::string, std::string>>& badge,
                                    const std::string& hint, bool loading) {
    TreeRowResponse out;
    ImGuiStyle& style = ImGui::GetStyle();
    // Narrows the horizontal gap to 4 pixels for this row. It is popped near the end, so a return
    // added in between would leave the style stack unbalanced.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, style.ItemSpacing.y));
    const float frame_h = ImGui::GetFrameHeight();
    // Kept because the triangle is moved down to its centred place: with a frame height of 20, (20
    // - 12) * 0.5 puts it 4 pixels lower.
    const float line_y = ImGui::GetCursorPosY();
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + round32(static_cast<float>(depth) * kIndent));
    RowLog::Row logged;

    // The triangle's square, empty when there is nothing to open.
    ImGui::SetCursorPosY(line_y + (frame_h - 12) * 0.5f);
    ImVec2 tri = ImGui::GetCursorScreenPos();
    // Submitted for leaves too, so that their icons line up with those of expandable rows; a click
    // on a leaf's square is ignored.
    if (ImGui::InvisibleButton("##toggle", ImVec2(12, 12)) && expandable) out.toggled = true;
    if (expandable)
        ImGui::RenderArrow(ImGui::GetWindowDrawList(), ImVec2(tri.x + 1, tri.y + 1),
                           ImGui::GetColorU32(ImGuiCol_Text), open ? ImGuiDir_Down : ImGuiDir_Right, 0.7f);
    logged.triangle_center = ImVec2(tri.x + 6, tri.y + 6);

    ImGui::SameLine();
    // SameLine goes back to the triangle's lowered position, so the row's own height has to be
    // restored.
    ImGui::SetCursorPosY(line_y);
    ImGui::AlignTextToFramePadding();
    std::string icon_text = platform::fold_symbols(icon.text);
    // The weak flag wins over a colour if an icon has both.
    if (icon.weak) ImGui::TextDisabled("%s", icon_text.c_str());
    else if (icon.color) {
        ImGui::PushStyleColor(ImGuiCol_Text, *icon.color);
        ImGui::TextUnformatted(icon_text.c_str());
        ImGui::PopStyleColor();
    } else {
        ImGui::TextUnformatted(icon_text.c_str());
    }

    // The label: a button whose frame shows only when hovered or selected.
    ImGui::SameLine();
    std::string shown = platform::fold_symbols(label);
    ImVec2 text = ImGui::CalcTextSize(shown.c_str());
    ImVec2 size(text.x + style.FramePadding.x * 2, frame_h);
    ImVec2 pos = ImGui::GetCursorScreenPos();
    bool pressed = ImGui::InvisibleButton("##label", size);
    // Saved before badge, hint and spinner replace it as the last item; as_last_item later puts it
    // back for menus and dragging.
    out.label = GImGui->LastItemData;
    out.hovered = ImGui::IsItemHovered();
    out.clicked = pressed;
    // True on the second press, whereas clicked is set on release, so a double click also brings
    // ordinary clicks with it.
    out.double_clicked = out.hovered && ImGui::IsMouseDoubleClicked(0);
    // Painted before the text so that it lies beneath it. A held button's colour takes precedence
    // over hover and selection.
    if (out.hovered || selected) {
        ImGuiCol col = selected ? (out.hovered ? ImGuiCol_HeaderHovered : ImGuiCol_Header) : ImGuiCol_ButtonHovered;
        if (ImGui::IsItemActive()) col = ImGuiCol_HeaderActive;
        ImGui::GetWindowDrawList()->AddRectFilled(pos, ImVec2(pos.x + size.x, pos.y + size.y),
                                                  ImGui::GetColorU32(col), style.FrameRounding);
    }
    // The invisible button draws nothing itself, so the text is placed by hand, inset by the frame
    // padding that was added to its size.
    ImGui::GetWindowDrawList()->AddText(ImVec2(pos.x + style.FramePadding.x, pos.y + style.FramePadding.y),
                                        ImGui::GetColorU32(ImGuiCol_Text), shown.c_str());
    logged.label_center = ImVec2(pos.x + size.x * 0.5f, pos.y + size.y * 0.5f);

    if (badge) {
        ImGui::SameLine();
        ImGui::TextDisabled("%s", badge->first.c_str());
        logged.badge_center = ImVec2((ImGui::GetItemRectMin().x + ImGui::GetItemRectMax().x) * 0.5f,
                                     (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) * 0.5f);
        if (ImGui::IsItemHovered()) {
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            ImGui::SetTooltip("%s", badge->second.c_str());
        }
        if (ImGui::IsItemClicked(0)) out.badge_clicked = true;
    }
    if (!hint.empty()) {
        ImGui::SameLine();
        ImGui::TextDisabled("%s", platform::fold_symbols(hint).c_str());
    }
    if (loading) {
        ImGui::SameLine();
        spinner(frame_h);
    }
    ImGui::PopStyleVar();
    // The label is logged as given, not in its folded form, so lookups use the original name. The
    // badge's centre is set only if there was a badge.
    if (row_log) {
        logged.label = label;
        logged.hint = hint;
        logged.depth = depth;
        logged.expandable = expandable;
        row_log->rows.push_back(std::move(logged));
    }
    return out;
}

// Shows the first line only and keeps the full message for the tooltip. At depth 1 the text starts
// at 14 + 16 = 30 pixels, level with the icons of that depth.
void error_row(unsigned depth, const std::string& message) {
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + round32(static_cast<float>(depth) * kIndent + 16));
    ImGui::AlignTextToFramePadding();
    std::string line = platform::fold_symbols("⚠ " + first_line(message));
    ImGui::TextColored(ImVec4(220 / 255.0f, 80 / 255.0f, 70 / 255.0f, 1.0f), "%s", line.c_str());
    log_item("⚠ " + first_line(message));
    // Still refers to the error text, since log_item reads the last item without adding one.
    if (ImGui::IsItemHovered()) form::wrapped_tooltip(message);
}

// Gives a badge only when something is hidden, such as "(3 of 10)". Oracle counts schemas, the
// other drivers databases; a choice that covers the whole list gives none.
std::optional<std::pair<std::string, std::string>> host_badge(const QuilvaneApp& app, const Host& h) {
    const auto& c = h.config;
    auto of = [](std::size_t shown, std::size_t n) {
        return "(" + std::to_string(shown) + " of " + std::to_string(n) + ")";
    };
    if (c.driver == Driver::Oracle) {
        auto f = app.filtered_schemas(c.id);
        if (!f || f->second.empty()) return std::nullopt;
        // The local variable hides the function of the same name, hence the qualified call.
        std::size_t shown = explorer::shown(f->second, c.explorer_schemas).size();
        if (shown < f->second.size()) return std::pair{of(shown, f->second.size()), "Choose the schemas to show"};
        return std::nullopt;
    }
    const auto* names = h.databases ? loaded(&*h.databases) : nullptr;
    // An empty choice means that no database is filtered out, so there is nothing to count.
    if (!names || names->empty() || c.explorer_databases.empty()) return std::nullopt;
    std::size_t shown = explorer::shown(*names, c.explorer_databases).size();
    if (shown < names->size()) return std::pair{of(shown, names->size()), "Choose the databases to show"};
    return std::nullopt;
}

// The built-in connection is recognised by its id before the driver is looked at, so it gets its
// own text and not the one for embedded drivers.
std::string host_hover(const config::ConnectionConfig& c) {
    if (c.id == "local")
        return "Local DuckDB database (" + c.path +
               "): drop CSV, Parquet or JSON files here to query them, and pin results from other connections to "
               "join them";
    if (is_embedded(c.driver)) return std::string(conn_dialog::driver_label(c.driver)) + " · " + c.path;
    if (c.driver == Driver::Odbc) {
        // What names the source only: the string may hold a password.
        std::string out = "ODBC";
        // Key names are compared without regard to case but shown as written: "dsn=Sales;uid=x"
        // gives "ODBC · dsn=Sales".
        for (const auto& a : db::odbc::attributes(c.odbc_connection_string))
            for (std::string_view k : {"DSN", "DRIVER", "SERVER", "DATABASE"})
                if (strutil::iequals_ascii(a.key, k)) out += " · " + std::string(a.key) + "=" + a.value;
        return out;
    }
    return c.user + "@" + c.host + ":" + std::to_string(c.port) + "/" + c.database +
           "  ssl=" + std::string(conn_dialog::ssl_mode_label(c.ssl_mode));
}

// Draws a connection's row and, when it is open, what lies below. The position is its index in
// app.hosts and is passed on to the menu. The row relies on the ID that tree_body pushes.
void host_node(QuilvaneApp& app, const Host& h, std::size_t position, std::vector<Action>& actions) {
    const auto& c = h.config;
    const std::string key = host_key(c.id);
    const bool open = app.expanded.contains(key);
    const bool selected = app.selected_node == key;
    const bool connected = app.pool_ && app.pool_->is_connected(c.id);
    ImU32 color = IM_COL32(c.color[0], c.color[1], c.color[2], 255);
    auto badge = host_badge(app, h);
    bool loading = h.databases && std::holds_alternative<Loading>(*h.databases);
    auto r = tree_row_with_badge(0, true, open, selected, Icon{connected ? "⏺" : "○", color}, c.display_name(), badge,
                                 h.server_version.value_or(""), loading);
    // A choice is offered only when there is a list to choose from, so the Oracle schemas or the
    // databases must be at hand.
    if (r.badge_clicked) {
        if (c.driver == Driver::Oracle) {
            if (auto f = app.filtered_schemas(c.id)) actions.push_back(act::ChooseSchemas{c.id, f->first});
        } else if (h.databases && loaded(&*h.databases)) {
            actions.push_back(act::ChooseDatabases{c.id});
        }
    }
    if (r.hovered) ImGui::SetTooltip("%s", platform::fold_symbols(host_hover(c)).c_str());
    if (r.clicked) actions.push_back(act::SelectNode{key});
    if (r.clicked || r.toggled) {
        // A closed connection with no database list yet is connected instead of toggled. In the
        // other cases a click anywhere on the label or the triangle opens or closes it.
        if (!h.databases && !open) actions.push_back(act::Connect{c.id});
        else actions.push_back(act::ToggleNode{key});
    }
    context_menu(r, actions, [&] {
        return explorer_menu::connection_menu(h, connected, position, app.hosts.size(), app.filtered_schemas(c.id));
    });
    // Dragging the row moves the connection.
    as_last_item(r);
    if (r.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    // ImGui's own preview is turned off because tree_body draws one beside the pointer.
    if (ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceNoPreviewTooltip)) {
        // ImGui copies these bytes, and no terminator is among them, so tree_body rebuilds the id
        // from pointer and size.
        ImGui::SetDragDropPayload(kPayload, c.id.data(), c.id.size());
        ImGui::EndDragDropSource();
    }
    if (!open || !h.databases) return;
    // A list that is still loading matches neither branch and draws nothing; the spinner on the
    // connection's row stands for it.
    std::visit(
        [&](auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, Failed>) {
                error_row(1, v.message);
            } else if constexpr (std::is_same_v<V, std::vector<std::string>>) {
                for (const std::string& d : v) {
                    ImGui::PushID(d.c_str());
                    // Embedded drivers get no database row: their schemas hang directly under the
                    // connection at depth 1. If the schemas have no entry yet, nothing is drawn or
                    // requested here.
                    if (is_embedded(c.driver)) {
                        if (auto* s = entry(app.schemas, std::pair{c.id, d})) {
                            if (auto* f = std::get_if<Failed>(s)) error_row(1, f->message);
                            else if (auto* list = loaded(s))
                                for (auto& schema : *list) schema_node(app, h, d, schema, 1, actions);
                        }
                    } else if (c.explorer_databases.empty() ||
                               std::ranges::find(c.explorer_databases, d) != c.explorer_databases.end()) {
                        database_node(app, h, d, actions);
                    }
                    ImGui::PopID();
                }
            }
        },
        *h.databases);
}

// Draws one database and, when it is open, its schemas or, for drivers without schemas, its object
// groups. The caller has pushed the database name as ID.
void database_node(QuilvaneApp& app, const Host& h, const std::string& database, std::vector<Action>& actions) {
    const auto& c = h.config;
    const std::string key = database_key(c.id, database);
    const bool open = app.expanded.contains(key);
    const auto* e = entry(app.schemas, std::pair{c.id, database});
    bool loading = e && std::holds_alternative<Loading>(*e);
    auto r = tree_row_with_badge(1, true, open, app.selected_node == key, Icon{"🗄"}, database, std::nullopt,
                                 database == c.database ? "default" : "", loading);
    if (r.clicked) actions.push_back(act::SelectNode{key});
    if (r.clicked || r.toggled) {
        actions.push_back(act::ToggleNode{key});
        // open still holds the state before the click, so only opening asks for schemas. An
        // existing entry, even a failed one, prevents a second request.
        if (!e && !open && !is_schemaless(c.driver)) actions.push_back(act::LoadSchemas{c.id, database});
    }
    context_menu(r, actions, [&] { return explorer_menu::database_menu(h, database, e); });
    if (!open) return;
    // Without a schema level the database's name takes the schema's place in keys and lookups.
    // Passing depth 1 puts the groups at depth 2, where schemas would otherwise be.
    if (is_schemaless(c.driver)) {
        schema_contents(app, h, database, database, 1, actions);
        return;
    }
    if (!e) return;
    if (auto* f = std::get_if<Failed>(e)) error_row(2, f->message);
    else if (auto* list = loaded(e))
        for (auto& schema : *list) {
            // Only Oracle filters here; an empty choice lets any schema through.
            if (c.driver == Driver::Oracle && !c.explorer_schemas.empty() &&
                std::ranges::find(c.explorer_schemas, schema) == c.explorer_schemas.end())
                continue;
            schema_node(app, h, database, schema, 2, actions);
        }
}

// Serves both layouts: depth 1 under an embedded connection, depth 2 under a database. It pushes
// its own ID because callers draw several schemas in a loop.
void schema_node(QuilvaneApp& app, const Host& h, const std::string& database, const std::string& schema,
                 unsigned depth, std::vector<Action>& actions) {
    const auto& c = h.config;
    const std::string key = schema_key(c.id, database, schema);
    const bool open = app.expanded.contains(key);
    const auto* e = entry(app.objects, std::tuple{c.id, database, schema});
    bool loading = e && std::holds_alternative<Loading>(*e);
    ImGui::PushID(schema.c_str());
    auto r = tree_row_with_badge(depth, true, open, app.selected_node == key, Icon{"🗀"}, schema, std::nullopt, "",
                                 loading);
    if (r.clicked) actions.push_back(act::SelectNode{key});
    if (r.clicked || r.toggled) {
        actions.push_back(act::ToggleNode{key});
        // Sent along with the toggle, so loading starts as the node opens instead of waiting for
        // schema_contents to notice the gap in a later frame.
        if (!e && !open) actions.push_back(act::LoadObjects{c.id, database, schema});
    }
    context_menu(r, actions, [&] {
        return explorer_menu::schema_menu(h, database, schema, entry(app.schemas, std::pair{c.id, database}));
    });
    if (open) schema_contents(app, h, database, schema, depth, actions);
    ImGui::PopID();
}

// Draws the groups of an open schema and, in open groups, the objects whose names pass the filter.
// Long lists stay cheap because closed rows outside the view are replaced by blank space of equal
// height.
void schema_contents(QuilvaneApp& app, const Host& h, const std::string& database, const std::string& schema,
                     unsigned depth, std::vector<Action>& actions) {
    const auto& c = h.config;
    const auto* e = entry(app.objects, std::tuple{c.id, database, schema});
    if (!e) {
        // Asked for again every frame until the loader marks it loading:
        // an open schema whose objects were forgotten reloads by itself.
        actions.push_back(act::LoadObjects{c.id, database, schema});
        return;
    }
    if (std::holds_alternative<Loading>(*e)) return;
    if (auto* f = std::get_if<Failed>(e)) {
        error_row(depth + 1, f->message);
        return;
    }
    // std::get would throw on another alternative, so the loading and failed cases must be dealt
    // with above.
    const auto& groups = *std::get<std::shared_ptr<db::SchemaObjects>>(*e);
    const std::string needle = filter_needle(app.explorer_filter);
    const std::string skey = schema_key(c.id, database, schema);
    // Open objects change a row's height; without any, a hidden row needs
    // no key at all.
    const std::string object_prefix = skey + "/o:";
    // The set is ordered, so the first key not below the prefix tells whether any key starts with
    // it. This holds only while object_key builds its keys with the same "/o:" prefix; otherwise
    // open objects would be taken for closed ones.
    auto first_open = app.expanded.lower_bound(object_prefix);
    const bool any_open = first_open != app.expanded.end() && first_open->starts_with(object_prefix);
    // The height a closed row takes, its spacing included. Skipping counts on closed rows having
    // exactly this height.
    const float pitch = ImGui::GetFrameHeightWithSpacing();
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    const ImRect clip = ImGui::GetCurrentWindow()->ClipRect;
    bool drawn = false;
    // Declared outside the loop so that clearing it for each group can reuse its memory.
    std::vector<const db::DbObject*> matches;
    for (std::size_t gi = 0; gi < groups.size(); ++gi) {
        const db::ObjectGroup& g = groups[gi];
        matches.clear();
        for (auto& o : g.objects)
            if (name_matches(o.name, needle)) matches.push_back(&o);
        // A group with nothing to show gets no row, and the count beside a shown group is that of
        // the matches, not of its whole content.
        if (matches.empty()) continue;
        drawn = true;
        const std::string gkey = group_key(c.id, database, schema, g.label);
        // The tables group is open by default, so there a stored key means closed; for other
        // groups it means open.
        const bool open = app.expanded.contains(gkey) != (g.label == db::group::tables);
        ImGui::PushID(static_cast<int>(gi));
        auto r = tree_row_with_badge(depth + 1, true, open, false, Icon{"🗀", std::nullopt, true}, g.label,
                                     std::nullopt, std::to_string(matches.size()),
                                     app.refreshing_groups.contains(gkey));
        if (r.clicked || r.toggled) actions.push_back(act::ToggleNode{gkey});
        context_menu(r, actions, [&] { return explorer_menu::group_menu(c.id, database, schema, g.label, c.read_only); });
        if (open) {
            // Rows outside the view are skipped in runs; only what shows is drawn.
            std::size_t skipped = 0;
            auto flush = [&] {
                // ImGui adds one spacing after the dummy, so one is taken off: three rows at a
                // pitch of 24 with spacing 4 need 3 * 24 - 4 = 68, and the added 4 makes 72.
                if (skipped) ImGui::Dummy(ImVec2(1, static_cast<float>(skipped) * pitch - spacing));
                skipped = 0;
            };
            for (std::size_t i = 0; i < matches.size(); ++i) {
                const db::DbObject& o = *matches[i];
                // An open object is drawn even when out of view, since its height depends on its
                // children and cannot be reckoned from the pitch.
                bool object_open = any_open && app.expanded.contains(object_key(c.id, database, schema, o.id()));
                if (!object_open) {
                    // The cursor has not moved for rows skipped so far, so their height is added:
                    // five skipped rows at a pitch of 24 put this one 120 pixels below it.
                    float y = ImGui::GetCursorScreenPos().y + static_cast<float>(skipped) * pitch;
                    if (y + pitch < clip.Min.y || y > clip.Max.y) {
                        ++skipped;
                        continue;
                    }
                }
                // The pending blank space must go in first, or this row would be drawn too high.
                flush();
                // The index counts skipped rows as well, so scrolling does not change a row's ID.
                ImGui::PushID(static_cast<int>(i));
                object_node(app, h, database, schema, o, depth + 2, actions);
                ImGui::PopID();
            }
            // Rows skipped at the end still need their space, otherwise the scroll range would
            // shrink and what follows would move up.
            flush();
        }
        ImGui::PopID();
    }
    if (!drawn) weak_note(depth + 2, needle.empty() ? "empty" : "no matches");
}

namespace {

// The tree body: every connection, its subtree, and the drop line of a
// connection being dragged.
void tree_body(QuilvaneApp& app, std::vector<Action>& actions) {
    // Read directly instead of through a drop target, so that the line and the preview can follow
    // the pointer over whole subtrees.
    const ImGuiPayload* payload = ImGui::GetDragDropPayload();
    std::optional<std::string> dragged;
    if (payload && payload->IsDataType(kPayload))
        dragged = std::string(static_cast<const char*>(payload->Data), static_cast<std::size_t>(payload->DataSize));
    const ImGuiIO& io = ImGui::GetIO();
    const bool pointer = ImGui::IsMousePosValid();
    bool released = false;
    // Covers the five mouse buttons ImGui tracks, so letting go of any of them can end the drag.
    for (int b = 0; b < 5; ++b) released = released || ImGui::IsMouseReleased(b);
    const ImVec2 mouse = io.MousePos;

    std::optional<std::pair<std::size_t, float>> target;  // position, line y
    float last_end = 0;
    for (std::size_t k = 0; k < app.hosts.size(); ++k) {
        const Host& h = app.hosts[k];
        float start = ImGui::GetCursorScreenPos().y;
        ImGui::PushID(h.config.id.c_str());
        host_node(app, h, k, actions);
        ImGui::PopID();
        float end = ImGui::GetCursorScreenPos().y;
        last_end = end;
        // The span includes the open subtree, and its middle decides. From 100 to 180, a pointer
        // at 130 inserts before this connection and one at 150 after it.
        if (dragged && pointer && !target && mouse.y >= start && mouse.y < end) {
            if (mouse.y < (start + end) * 0.5f) target = std::pair{k, start};
            else target = std::pair{k + 1, end};
        }
    }
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImRect panel = window->Rect();
    // Below the last connection the drop goes to the end of the list, provided the pointer is
    // still within the panel.
    if (dragged && pointer && !target && !app.hosts.empty() && mouse.y >= last_end && panel.Contains(mouse))
        target = std::pair{app.hosts.size(), last_end};
    if (target) {
        ImGui::GetWindowDrawList()->AddLine(ImVec2(panel.Min.x, target->second), ImVec2(panel.Max.x, target->second),
                                            ImGui::GetColorU32(ImGuiCol_DragDropTarget), 2.0f);
        // The dragged connection may have been removed meanwhile; then no preview is drawn.
        auto it = std::ranges::find_if(app.hosts, [&](const Host& h) { return h.config.id == *dragged; });
        if (it != app.hosts.end()) {
            ImGui::SetNextWindowPos(ImVec2(mouse.x + 12, mouse.y + 4));
            ImGui::Begin("dragged_connection", nullptr,
                         ImGuiWindowFlags_Tooltip | ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs |
                             ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings);
            ImGui::TextUnformatted(platform::fold_symbols(it->config.display_name()).c_str());
            ImGui::End();
        }
        if (released) {
            // The position counts the list with the dragged connection still in it: 0 is before
            // the first, hosts.size() after the last.
            actions.push_back(act::MoveConnection{*dragged, target->first});
            // No drop target accepts this payload, so the drag is ended by hand.
            ImGui::ClearDragDrop();
        }
    }

    // Empty state: nothing but the built-in Local connection.
    if (std::ranges::all_of(app.hosts, [](const Host& h) { return h.config.id == "local"; })) {
        ImGui::Dummy(ImVec2(0, 20));
        const float w = ImGui::GetContentRegionAvail().x;
        const char* none = "No connections yet";
        // Centres the text; in a panel narrower than the text the offset stays at 0 instead of
        // turning negative.
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (w - ImGui::CalcTextSize(none).x) * 0.5f));
        ImGui::TextDisabled("%s", none);
        log_item(none);
        std::string add = platform::fold_symbols("➕ Add connection");
        float bw = ImGui::CalcTextSize(add.c_str()).x + ImGui::GetStyle().FramePadding.x * 2;
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (w - bw) * 0.5f));
        if (ImGui::Button(add.c_str())) app.open_conn_dialog(config::ConnectionConfig::make_default(), true);
        log_item("➕ Add connection");
    }
}

}  // namespace

void drop_overlay(ImVec2 min, ImVec2 max) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The false keeps this rectangle from being cut to the current clip area. Called inside the
    // tree's child window, the overlay can therefore also cover the header and filter above it.
    dl->PushClipRect(min, max, false);
    dl->AddRectFilled(min, max, info_draw::scale(ImGui::GetColorU32(ImGuiCol_Header), 0.35f), 4.0f);
    dl->AddRect(ImVec2(min.x + 1, min.y + 1), ImVec2(max.x - 1, max.y - 1), ImGui::GetColorU32(ImGuiCol_DragDropTarget),
                4.0f, 0, 2.0f);
    const std::string_view text = "Drop CSV, Parquet or JSON files\nto query them in Local";
    const float px = info_draw::text_px(15);
    const ImVec2 size = info_draw::text_size(text, 15);
    // Each line centred on its own, the block centred in the area.
    float y = (min.y + max.y - size.y) * 0.5f;
    std::size_t start = 0;
    // The last line ends at text.size(), which sets start one past it and stops the loop. For
    // "ab\ncd" the lines are 0 to 2 and 3 to 5, then start is 6.
    while (start <= text.size()) {
        std::size_t end = std::min(text.find('\n', start), text.size());
        std::string_view line = text.substr(start, end - start);
        const ImVec2 ls = info_draw::text_size(line, 15);
        dl->AddText(ImGui::GetFont(), px, ImVec2(std::round((min.x + max.x - ls.x) * 0.5f), std::round(y)),
                    info_draw::strong(), line.data(), line.data() + line.size());
        y += px;
        start = end + 1;
    }
    dl->PopClipRect();
}

void explorer_panel(QuilvaneApp& app, std::vector<Action>& actions) {
    // The whole panel, for the overlay shown while files are dragged over the window.
    const ImVec2 panel_min = ImGui::GetCursorScreenPos();
    // Read before any item is placed; later the cursor and the remaining space would no longer
    // describe the whole panel.
    const ImVec2 panel_avail = ImGui::GetContentRegionAvail();
    // Header: the title on the left, "new connection" at the right end.
    const float w = panel_avail.x;
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Connections");
    std::string plus = platform::fold_symbols("➕");
    float bw = ImGui::CalcTextSize(plus.c_str()).x + ImGui::GetStyle().FramePadding.x * 2;
    // Places the button so that its right edge meets the panel's, or at offset 0 when the panel is
    // narrower than the button.
    ImGui::SameLine(std::max(0.0f, ImGui::GetCursorStartPos().x + w - bw));
    if (ImGui::Button((plus + "##new_connection").c_str()))
        app.open_conn_dialog(config::ConnectionConfig::make_default(), true);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("New connection");

    ImGui::SetNextItemWidth(-1);
    std::string hint = platform::fold_symbols("🔍 Filter objects");
    // Edits the app's filter in place. The tree is drawn afterwards, so schema_contents uses the
    // new text in the same frame.
    ImGui::InputTextWithHint("##explorer_filter", hint.c_str(), &app.explorer_filter);
    ImGui::Separator();

    ImGui::BeginChild("##explorer_tree", ImVec2(0, 0), false, ImGuiWindowFlags_HorizontalScrollbar);
    tree_body(app, actions);
    // Drawn from inside the tree's child window so that it lies over the rows.
    if (app.context() && app.context()->files_dragged_over())
        drop_overlay(panel_min, ImVec2(panel_min.x + panel_avail.x, panel_min.y + panel_avail.y));
    ImGui::EndChild();
}

// Actions wait until the tree is drawn because the node functions hold references into the app's
// hosts and caches, which a change in the middle of the walk could invalidate. They run in the
// order they were queued.
void explorer_ui(QuilvaneApp& app) {
    std::vector<Action> actions;
    explorer_panel(app, actions);
    for (auto& a : actions) app.apply(std::move(a));
}

}  // namespace app::explorer
