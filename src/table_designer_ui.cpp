// The table designer's window: the table's name and comment, the tab bar,
// the Columns, Keys, Indexes and Checks tabs, the SQL panel and the footer.
#include "table_designer_ui.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cfloat>

#include "complete.h"
#include "ddl.h"
#include "footer_ui.h"
#include "form.h"
#include "platform/fonts.h"
#include "strutil.h"

namespace table_designer {

namespace {

const ImVec4 kRed(220 / 255.f, 80 / 255.f, 70 / 255.f, 1);

// Labels are measured with this same call as they are drawn with, so a width taken from
// CalcTextSize matches the text on screen.
std::string sym(std::string_view s) { return platform::fold_symbols(s); }

// Refers to the item submitted last, so it must directly follow its widget; an EndDisabled between
// them adds no item. Disabled items are let through because several tips explain why a cell can't
// be changed.
void hover(const char* text) {
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", text);
}

// The text goes in as an argument and not as the format, so a percent sign in a column name is
// printed as it stands.
void weak_italic(std::string_view text) { ImGui::TextDisabled("%s", sym(text).c_str()); }

// A weak label with a line through it: a column or item marked for removal.
void struck(std::string_view text) {
    const std::string t = sym(text);
    ImGui::TextDisabled("%s", t.c_str());
    // The rectangle is that of the text just drawn, so it has to be read before any other item.
    // With a top of 100 and a bottom of 116 the line runs at 108.
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    const float y = (a.y + b.y) * 0.5f;
    ImGui::GetWindowDrawList()->AddLine(ImVec2(a.x, y), ImVec2(b.x, y), ImGui::GetColorU32(ImGuiCol_TextDisabled), 1);
}

// Edits the string in place and returns true in a frame where the text changed, which means on
// every keystroke and not once at the end. A width of -FLT_MIN stretches the field to the right
// edge of its cell.
bool field(const char* id, std::string& text, const char* hint, float width) {
    ImGui::SetNextItemWidth(width);
    return ImGui::InputTextWithHint(id, hint, &text);
}

// A name field at least `least` wide and wider for a longer name (up to
// `most`), so a generated key or index name shows whole.
bool name_field(const char* id, std::string& text, const char* hint, float least, float most) {
    // The upper bound is raised to `least` where needed, because std::clamp requires low <= high.
    // In a narrow card with a least of 220 and a most of 180, both bounds become 220 and the field
    // is 220 wide.
    const float need = ImGui::CalcTextSize(text.c_str()).x + 2 * ImGui::GetStyle().FramePadding.x + 4;
    return field(id, text, hint, std::clamp(need, least, std::max(least, most)));
}

// A framed box around one item, as wide as the room there is.
template <class Body>
void card(Body&& body) {
    // The box's height is known only once the body has been laid out, yet the box must lie behind
    // it. So the body is drawn into channel 1, the frame afterwards into channel 0, and the merge
    // puts channel 0 underneath. An ImDrawList's channels don't nest, so a body must not split
    // this same list.
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    dl->ChannelsSplit(2);
    dl->ChannelsSetCurrent(1);
    ImGui::SetCursorScreenPos(ImVec2(top.x + 8, top.y + 6));
    // The group makes the whole body count as one item, so that GetItemRectMax after EndGroup
    // gives the bottom of everything in it and not of the last widget alone.
    ImGui::BeginGroup();
    ImGui::PushItemWidth(width - 16);
    // The body gets the width inside the 8 pixel margins: with 600 available it lays itself out in
    // 584.
    body(width - 16);
    ImGui::PopItemWidth();
    ImGui::EndGroup();
    const float bottom = ImGui::GetItemRectMax().y + 6;
    dl->ChannelsSetCurrent(0);
    dl->AddRectFilled(top, ImVec2(top.x + width, bottom), ImGui::GetColorU32(ImGuiCol_FrameBg, 0.5f), 8);
    dl->AddRect(top, ImVec2(top.x + width, bottom), ImGui::GetColorU32(ImGuiCol_Border), 8);
    dl->ChannelsMerge();
    // Moves back to the card's left edge below the frame. The Dummy then submits an item there,
    // which makes the window's content reach past the frame and leaves a gap before the next card.
    ImGui::SetCursorScreenPos(ImVec2(top.x, bottom));
    ImGui::Dummy(ImVec2(width, 4));
}

// The one-row card of an item marked for removal; true when "↺ Keep" is pressed.
bool removed_card(std::string_view label, std::string_view name) {
    // The body runs before card returns, so the button's result is in `keep` by the time it is
    // returned.
    bool keep = false;
    card([&](float) {
        struck(std::string(label) + " " + std::string(name));
        ImGui::SameLine();
        keep = ImGui::SmallButton(sym("\u21BA Keep").c_str());
    });
    return keep;
}

// A key or index that goes with a dropped column: struck through, with
// what brings it back.
void goes_card(std::string_view label, std::string_view name, std::string_view column) {
    // Nothing is marked on the entry itself. The callers ask goes_with again in each frame, so
    // once the column is kept the entry is editable again with its edits intact.
    card([&](float) {
        struck(std::string(label) + " " + std::string(name));
        // A wrap position of 0 wraps at the window's right edge; without it the sentence would run
        // on in one line.
        ImGui::PushTextWrapPos(0);
        weak_italic("Dropped with the column " + std::string(column) + ", which it lists. Keep the column to keep it.");
        ImGui::PopTextWrapPos();
    });
}

// Counts by the entry's own mark only, so one that merely goes with a dropped column is still
// included.
template <class T>
std::size_t live_count(const std::vector<Item<T>>& items) {
    return static_cast<std::size_t>(std::ranges::count_if(items, [](const auto& i) { return !i.removed; }));
}

// Deleting an item added here drops it; an existing one is marked.
template <class T>
void delete_item(std::vector<Item<T>>& items, std::optional<std::size_t> at) {
    // `at` is empty in a frame where no delete button was pressed. The tabs call this after their
    // loops, because an erase inside one would shift the entries still to be drawn.
    if (!at || *at >= items.size()) return;
    // A stored entry stays in the list so that its card can offer Keep. One added here has nothing
    // in the database to drop, so it simply disappears.
    if (items[*at].stored) items[*at].removed = true;
    else items.erase(items.begin() + static_cast<std::ptrdiff_t>(*at));
}

// ---- the Columns tab ----

void columns_tab(Design& d) {
    ImGui::Dummy(ImVec2(0, 4));
    const bool comments = has_comments(d.dialect);
    const bool auto_offered = d.dialect != Dialect::Odbc;
    // Columns can be moved only while the table is new; an existing table has a stored name and
    // gets no arrows.
    const bool reorder = !d.stored_name;
    // What the buttons and the name field ask for is only noted during the loop and applied after
    // the table ends. Erasing or swapping at once would leave the reference `c` and the index `i`
    // pointing at another column in the middle of its row.
    std::optional<std::size_t> remove;
    std::optional<std::pair<std::size_t, std::size_t>> move;
    std::optional<std::pair<std::string, std::string>> rename;
    const auto suggestions = ddl::type_suggestions(d.dialect);

    // The type field is as wide as the longest type it offers or holds, so
    // "character varying" shows whole; name, default and comment share the
    // rest of the row, so the last column stays inside the window.
    const ImGuiStyle& st = ImGui::GetStyle();
    float type_w = 0;
    for (std::string_view t : suggestions) type_w = std::max(type_w, ImGui::CalcTextSize(std::string(t).c_str()).x);
    for (const Col& c : d.columns) type_w = std::max(type_w, ImGui::CalcTextSize(c.data_type.c_str()).x);
    // With a frame padding of 4, a longest type of 150 gives 160, while one of 90 gives 100 and is
    // raised to 130. Very long types stop at 260 and scroll within the field.
    type_w = std::clamp(type_w + 2 * st.FramePadding.x + 2, 130.0f, 260.0f);
    const float arrow_w = 16;

    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(5, 3));
    // Nine columns, matching the nine setups below. Rows fill them by position, so a cell that
    // stays empty still needs its TableNextColumn, or what follows would land under the wrong
    // heading.
    if (ImGui::BeginTable("designer_columns", 9, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
        ImGui::TableSetupColumn("pk", ImGuiTableColumnFlags_WidthFixed);
        ImGui::TableSetupColumn("name", ImGuiTableColumnFlags_WidthStretch, 1.2f);
        ImGui::TableSetupColumn("type", ImGuiTableColumnFlags_WidthFixed, type_w + 2 + arrow_w);
        ImGui::TableSetupColumn("not null", ImGuiTableColumnFlags_WidthFixed);
        ImGui::TableSetupColumn("default", ImGuiTableColumnFlags_WidthStretch, 0.8f);
        ImGui::TableSetupColumn("auto", ImGuiTableColumnFlags_WidthFixed);
        // Without comments the column remains, empty and unstretched, so the order and delete
        // cells keep their positions in every dialect.
        ImGui::TableSetupColumn("comment", comments ? ImGuiTableColumnFlags_WidthStretch : ImGuiTableColumnFlags_WidthFixed,
                                comments ? 1.0f : 0.0f);
        // The order column also holds a deleted column's Keep button: as wide
        // as the widest of them from the start, so marking a column for
        // deletion moves nothing and the button shows where it first appears.
        auto small = [&](const char* label) { return ImGui::CalcTextSize(sym(label).c_str()).x + 2 * st.FramePadding.x; };
        float order_w = 0;
        if (reorder) order_w = small("\u2191") + 2 + small("\u2193");
        // Only a stored column can be marked for removal, one added here being erased instead, so
        // room for Keep is needed only when a stored column exists.
        if (std::ranges::any_of(d.columns, [](const Col& c) { return c.stored.has_value(); }))
            order_w = std::max(order_w, small("\u21BA Keep"));
        ImGui::TableSetupColumn("order", ImGuiTableColumnFlags_WidthFixed, order_w);
        ImGui::TableSetupColumn("delete", ImGuiTableColumnFlags_WidthFixed, small("\U0001F5D1"));
        auto head = [](const char* text, const char* tip = nullptr) {
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(sym(text).c_str());
            if (tip) hover(tip);
        };
        // The headings are an ordinary row and not TableHeadersRow, so the names passed to
        // TableSetupColumn don't appear on screen.
        ImGui::TableNextRow();
        head("\U0001F511", "Primary key");
        head("Name");
        head("Type");
        head("Not null");
        head("Default");
        head("Auto", "Numbered by the database (identity / auto-increment)");
        head(comments ? "Comment" : "");
        head("");
        head("");

        for (std::size_t i = 0; i < d.columns.size(); ++i) {
            Col& c = d.columns[i];
            ImGui::TableNextRow();
            // The widgets' labels repeat from row to row, and the row's index keeps their ids
            // apart. The name wouldn't do: it changes while it is being typed, and the field would
            // lose its focus.
            ImGui::PushID(static_cast<int>(i));
            if (c.removed) {
                // As tall as a row of fields, so the rows below stay put.
                ImGui::TableNextColumn();
                ImGui::Dummy(ImVec2(0, ImGui::GetFrameHeight()));
                ImGui::TableNextColumn();
                ImGui::AlignTextToFramePadding();
                struck(c.name);
                ImGui::TableNextColumn();
                ImGui::AlignTextToFramePadding();
                struck(c.data_type);
                // Steps over not null, default, auto and comment; the next call then reaches the
                // order column, where Keep belongs.
                for (int k = 0; k < 4; ++k) ImGui::TableNextColumn();
                ImGui::TableNextColumn();
                if (ImGui::SmallButton(sym("\u21BA Keep").c_str())) c.removed = false;
                hover("Don't delete this column");
                ImGui::TableNextColumn();
                ImGui::PopID();
                continue;
            }
            ImGui::TableNextColumn();
            ImGui::Checkbox("##dcol_pk", &c.primary_key);
            hover("Primary key");

            ImGui::TableNextColumn();
            // The field overwrites the name in place, so the old one is copied first for
            // carry_rename. Typing an x after "id" notes the pair "id", "idx" in that same frame,
            // and the keys and indexes follow letter by letter.
            const std::string before = c.name;
            if (field("##dcol_name", c.name, "column_name", -FLT_MIN)) rename = std::pair{before, c.name};

            ImGui::TableNextColumn();
            // Covers the type field, the arrow and the popup together, so a generated column's
            // type can't be changed through the list either.
            ImGui::BeginDisabled(c.generated);
            field("##dcol_ty", c.data_type, "type", type_w);
            if (c.generated) hover("The database fills this column in");
            ImGui::SameLine(0, 2);
            if (ImGui::ArrowButtonEx("##dcol_types_open", ImGuiDir_Down, ImVec2(arrow_w, ImGui::GetFrameHeight())))
                ImGui::OpenPopup("dcol_types");
            // Applies to the next window begun, so it must stay directly before BeginPopup. It
            // caps the list at 360 pixels high, and a longer one scrolls.
            ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(FLT_MAX, 360));
            if (ImGui::BeginPopup("dcol_types")) {
                for (std::string_view s : suggestions) {
                    const std::string t(s);
                    // The current type is highlighted whatever its ASCII case or surrounding
                    // spaces. A type with arguments, such as varchar(20), doesn't match a plain
                    // varchar.
                    if (ImGui::Selectable(t.c_str(), strutil::iequals_ascii(strutil::trim(c.data_type), s))) {
                        // Replaces the whole text, including a length or precision typed before.
                        c.data_type = t;
                        ImGui::CloseCurrentPopup();
                    }
                }
                ImGui::EndPopup();
            }
            ImGui::EndDisabled();

            // Why a cell can't be changed, on hover.
            const char* filled = "The database fills this column in";
            ImGui::TableNextColumn();
            ImGui::BeginDisabled(c.generated || c.primary_key);
            // The box works on a copy. A primary key column shows a tick without not_null being
            // set, so unticking the key later brings back the column's own setting: with not_null
            // false the box shows ticked and greyed, then empty again.
            bool shown = c.not_null || c.primary_key;
            if (ImGui::Checkbox("##dcol_nn", &shown)) c.not_null = shown;
            ImGui::EndDisabled();
            if (c.generated) hover(filled);
            else if (c.primary_key) hover("A primary key column is always NOT NULL");

            ImGui::TableNextColumn();
            // Only the field is disabled. Text typed before Auto was ticked stays in default_ and
            // is there again when Auto is unticked.
            ImGui::BeginDisabled(c.generated || c.auto_number);
            field("##dcol_default", c.default_, "none", -FLT_MIN);
            ImGui::EndDisabled();
            if (c.generated) hover(filled);
            else if (c.auto_number) hover("A numbered column takes no default");

            ImGui::TableNextColumn();
            // Numbering can be chosen only for a column added here. A stored column shows the word
            // "auto" if the database fills it in and an empty cell otherwise.
            if (!c.stored) {
                ImGui::BeginDisabled(!auto_offered);
                ImGui::Checkbox("##dcol_auto", &c.auto_number);
                ImGui::EndDisabled();
                if (!auto_offered) hover("ODBC has no portable way to number rows");
            } else if (c.generated) {
                ImGui::TextDisabled("auto");
            }

            ImGui::TableNextColumn();
            if (comments) field("##dcol_comment", c.comment, "", -FLT_MIN);

            ImGui::TableNextColumn();
            if (reorder) {
                // The first row can't go up and the last can't go down, which keeps both indexes
                // of the pair inside the list.
                ImGui::BeginDisabled(i == 0);
                if (ImGui::SmallButton(sym("\u2191").c_str())) move = std::pair{i - 1, i};
                ImGui::EndDisabled();
                ImGui::SameLine(0, 2);
                ImGui::BeginDisabled(i + 1 == d.columns.size());
                if (ImGui::SmallButton(sym("\u2193").c_str())) move = std::pair{i, i + 1};
                ImGui::EndDisabled();
            }

            ImGui::TableNextColumn();
            if (ImGui::SmallButton(sym("\U0001F5D1").c_str())) remove = i;
            hover("Delete this column");
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    // Outside the `if`, because the padding was pushed whether or not BeginTable returned true.
    ImGui::PopStyleVar();

    if (remove) {
        // A stored column stays in the list, struck through and with its Keep button; one added
        // here is erased for good.
        if (d.columns[*remove].stored) d.columns[*remove].removed = true;
        else d.columns.erase(d.columns.begin() + static_cast<std::ptrdiff_t>(*remove));
    }
    if (move) std::swap(d.columns[move->first], d.columns[move->second]);
    // Works by name and not by index, so it doesn't matter that columns may have been erased or
    // swapped just above.
    if (rename) carry_rename(d, rename->first, rename->second);

}

// ---- the Keys, Indexes and Checks tabs ----

void keys_tab(Design& d, const complete::Catalog* catalog) {
    ImGui::Dummy(ImVec2(0, 4));
    const auto pk = d.pk_columns();
    if (pk.empty())
        weak_italic("No primary key: tick \U0001F511 on the Columns tab to make one.");
    else
        weak_italic("Primary key: " + strutil::join(pk, ", ") + " (set with \U0001F511 on the Columns tab)");
    ImGui::Dummy(ImVec2(0, 6));

    // Built once per frame, before the cards, and shared by all the foreign keys on the tab.
    const auto targets = fk_targets(d, catalog);
    const auto names = d.column_names();
    const auto offered = ddl::offered_actions(d.dialect);
    std::optional<std::size_t> remove;
    for (std::size_t i = 0; i < d.keys.size(); ++i) {
        auto& item = d.keys[i];
        KeyDef& k = item.def;
        const bool foreign = k.kind == db::KeyKind::Foreign;
        ImGui::PushID(static_cast<int>(i));
        // The entry's own mark is looked at first, so a key deleted by hand keeps its Keep button
        // even when a column it lists is dropped as well. Each early `continue` has to pop the id
        // itself.
        if (item.removed) {
            if (removed_card(foreign ? "Foreign key" : "Unique key", k.name)) item.removed = false;
            ImGui::PopID();
            continue;
        }
        if (auto gone = d.goes_with(item)) {
            goes_card(foreign ? "Foreign key" : "Unique key", k.name, *gone);
            ImGui::PopID();
            continue;
        }
        card([&](float width) {
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(foreign ? "Foreign key" : "Unique key");
            ImGui::SameLine();
            name_field("##dkey_name", k.name, "", 220, width * 0.6f);
            const std::string bin = sym("\U0001F5D1");
            // Inside a group SameLine counts from the group's left edge, so this sets the bin
            // flush with the card's right side. In a width of 584, with a symbol 14 wide and a
            // padding of 4, it starts at 562.
            ImGui::SameLine(width - ImGui::CalcTextSize(bin.c_str()).x - ImGui::GetStyle().FramePadding.x * 2);
            if (ImGui::SmallButton(bin.c_str())) remove = i;
            hover("Delete this key");
            ImGui::TextDisabled("Columns");
            ddl::pick_boxes(names, k.columns);
            // Leaves the body only: card still draws its frame and the PopID below still runs. The
            // same holds for the other returns in this lambda.
            if (!foreign) return;

            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted("References");
            ImGui::SameLine();
            ddl::ref_table_combo("##dkey_ref", 260, "Choose a table\u2026", k.ref_table, k.ref_columns, targets,
                                 !catalog);
            ImGui::SameLine();
            ImGui::TextUnformatted("On delete");
            ImGui::SameLine();
            ddl::action_combo("##dkey_del", k.on_delete, offered, 110);
            // Oracle has no ON UPDATE clause, so the choice isn't offered and a key added here
            // keeps its initial no_action.
            if (d.dialect != Dialect::Oracle) {
                ImGui::SameLine();
                ImGui::TextUnformatted("On update");
                ImGui::SameLine();
                ddl::action_combo("##dkey_upd", k.on_update, offered, 110);
            }
            if (!k.ref_table) return;
            // Schema and name must both match, since two schemas can hold tables of the same name.
            const auto found = std::ranges::find_if(targets, [&](const ddl::RefTable& t) {
                return t.schema == k.ref_table->first && t.name == k.ref_table->second;
            });
            // When the referenced table isn't among the targets its columns aren't known here, so
            // no boxes are drawn and ref_columns stays as it is.
            if (found == targets.end()) return;
            ImGui::TextDisabled("Referenced columns");
            // This table and the referenced one often share column names such as "id". The extra
            // id level keeps these boxes apart from the key's own boxes above.
            ImGui::PushID("ref");
            ddl::pick_boxes(found->columns, k.ref_columns);
            ImGui::PopID();
        });
        ImGui::PopID();
    }
    delete_item(d.keys, remove);
}

// One such part is enough: {"email", "lower(email)"} gives true, as does a part that begins with
// "<", while {"email", "city"} gives false.
bool over_expressions(const IndexDef& ix) {
    return std::ranges::any_of(ix.columns, [](const std::string& c) {
        return c.find('(') != std::string::npos || c.starts_with('<');
    });
}

void indexes_tab(Design& d) {
    ImGui::Dummy(ImVec2(0, 4));
    const auto names = d.column_names();
    std::optional<std::size_t> remove;
    for (std::size_t i = 0; i < d.indexes.size(); ++i) {
        auto& item = d.indexes[i];
        IndexDef& ix = item.def;
        ImGui::PushID(static_cast<int>(i));
        if (item.removed) {
            if (removed_card("Index", ix.name)) item.removed = false;
            ImGui::PopID();
            continue;
        }
        // Comes after the check for the index's own mark, in the same order as on the Keys tab.
        if (auto gone = d.goes_with(item)) {
            goes_card("Index", ix.name, *gone);
            ImGui::PopID();
            continue;
        }
        card([&](float width) {
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted("Index");
            ImGui::SameLine();
            name_field("##dix_name", ix.name, "", 220, width * 0.6f);
            ImGui::SameLine();
            ImGui::Checkbox("Unique", &ix.unique);
            const std::string bin = sym("\U0001F5D1");
            ImGui::SameLine(width - ImGui::CalcTextSize(bin.c_str()).x - ImGui::GetStyle().FramePadding.x * 2);
            if (ImGui::SmallButton(bin.c_str())) remove = i;
            hover("Delete this index");
            // The boxes can offer only plain column names, so an index over expressions shows its
            // definition as text. Its name and Unique can still be edited and it can be deleted;
            // the return skips just the boxes.
            if (over_expressions(ix)) {
                ImGui::TextDisabled("%s", ix.definition.value_or("").c_str());
                return;
            }
            ImGui::TextDisabled("Columns");
            ddl::pick_boxes(names, ix.columns);
        });
        ImGui::PopID();
    }
    delete_item(d.indexes, remove);
}

void checks_tab(Design& d) {
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::TextDisabled("Each check is a condition every row must meet, e.g. price >= 0 or status IN ('new', 'done').");
    ImGui::Dummy(ImVec2(0, 4));
    std::optional<std::size_t> remove;
    for (std::size_t i = 0; i < d.checks.size(); ++i) {
        auto& item = d.checks[i];
        ImGui::PushID(static_cast<int>(i));
        // There is no goes_with step as for keys and indexes: a check is free text with no list of
        // columns to look up.
        if (item.removed) {
            if (removed_card("Check", item.def.name)) item.removed = false;
            ImGui::PopID();
            continue;
        }
        card([&](float width) {
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted("Check");
            ImGui::SameLine();
            name_field("##dck_name", item.def.name, "name (optional)", 180, width * 0.4f);
            ImGui::SameLine();
            // What is left of the card after the name field, with 40 held back for the delete
            // button. For a width of 584, a cursor 300 into the window and a content margin of 8
            // that is 252, and the field becomes 260. In a narrow card it stops shrinking at 80.
            const float rest = width - (ImGui::GetCursorScreenPos().x - ImGui::GetWindowPos().x) +
                               ImGui::GetWindowContentRegionMin().x - 40;
            field("##dck_expr", item.def.expr, "price >= 0", std::max(80.0f, rest + 8));
            ImGui::SameLine();
            if (ImGui::SmallButton(sym("\U0001F5D1").c_str())) remove = i;
            hover("Delete this check");
        });
        ImGui::PopID();
    }
    delete_item(d.checks, remove);
}

// The tab's add buttons, below its scroll area so that they stay in reach
// however many rows the tab holds.
// True when a row was added (the tab then scrolls to it).
bool add_buttons(Design& d, Tab tab) {
    // Comparing the total before and after tells whether any button added an entry, without each
    // case having to report it.
    const std::size_t before = d.columns.size() + d.keys.size() + d.indexes.size() + d.checks.size();
    switch (tab) {
        case Tab::Columns:
            if (ImGui::Button(sym("\u2795 Add Column").c_str())) {
                // `stored` stays absent, which is what marks the column as added here: deleting it
                // erases it, and its Auto box is offered.
                Col c;
                c.data_type = std::string(ddl::default_text_type(d.dialect));
                d.columns.push_back(std::move(c));
            }
            break;
        case Tab::Keys: {
            auto add = [&](db::KeyKind kind, std::string_view suffix) {
                // The number counts unique and foreign keys together, marked ones included. On a
                // table called orders the first key added may be orders_key1 and a foreign key
                // after it orders_fkey2.
                KeyDef k{.name = new_item_name(d, suffix, d.keys.size()), .kind = kind};
                d.keys.push_back({std::move(k), std::nullopt, false});
            };
            if (ImGui::Button(sym("\u2795 Unique Key").c_str())) add(db::KeyKind::Unique, "_key");
            ImGui::SameLine();
            if (ImGui::Button(sym("\u2795 Foreign Key").c_str())) add(db::KeyKind::Foreign, "_fkey");
            break;
        }
        case Tab::Indexes:
            if (ImGui::Button(sym("\u2795 Index").c_str())) {
                IndexDef ix{.name = new_item_name(d, "_idx", d.indexes.size())};
                d.indexes.push_back({std::move(ix), std::nullopt, false});
            }
            break;
        case Tab::Checks:
            // A check starts without a name, and an empty name is valid: it means an unnamed
            // check.
            if (ImGui::Button(sym("\u2795 Check").c_str())) d.checks.push_back({CheckDef{}, std::nullopt, false});
            break;
    }
    return d.columns.size() + d.keys.size() + d.indexes.size() + d.checks.size() != before;
}

}  // namespace

// ---- derived values ----

bool has_comments(Dialect d) {
    // Decides whether the window shows comment fields, for the table as well as for its columns.
    // In the other dialects nothing here edits a comment.
    return d == Dialect::Postgres || d == Dialect::Snowflake || d == Dialect::MySql || d == Dialect::Oracle ||
           d == Dialect::DuckDb;
}

// The table being designed comes first, with its columns as edited so far, so a foreign key can
// refer to its own table even before that exists. While the name is empty there is no such entry
// and the catalog's tables pass unfiltered.
std::vector<ddl::RefTable> fk_targets(const Design& design, const complete::Catalog* catalog) {
    std::vector<ddl::RefTable> out;
    const std::string self(strutil::trim(design.name));
    if (!self.empty()) out.push_back({design.schema, self, design.column_names()});
    // Leaves out the catalog's entry for this same table; otherwise it would be listed twice, the
    // second time with the columns the catalog knows and not the edited ones.
    for (auto& t : ddl::ref_tables(catalog))
        if (self.empty() || t.schema != design.schema || t.name != self) out.push_back(std::move(t));
    return out;
}

// A count of zero is left off: "Keys" for 0, "Keys (3)" for 3.
std::string counted(std::string_view label, std::size_t live) {
    std::string out(label);
    if (live) out += " (" + std::to_string(live) + ")";
    return out;
}

// For a table called orders, the suffix "_idx" and no indexes yet this gives orders_idx1, or
// ORDERS_IDX1 on Oracle. Without a table name it starts from the word "table", giving table_idx1.
std::string new_item_name(const Design& design, std::string_view suffix, std::size_t existing) {
    std::string word(strutil::trim(design.name));
    if (word.empty()) word = "table";
    std::string name = word + std::string(suffix) + std::to_string(existing + 1);
    return design.dialect == Dialect::Oracle ? strutil::ascii_upper(name) : name;
}

// Replaces whole entries that equal the old name, so an index part like lower(email) is left alone
// when email is renamed. Only `def` changes, and `stored` keeps the names the catalog reported.
// Check expressions stay as typed.
void carry_rename(Design& design, const std::string& from, const std::string& to) {
    auto carry = [&](std::vector<std::string>& cols) { std::ranges::replace(cols, from, to); };
    for (auto& k : design.keys) carry(k.def.columns);
    for (auto& ix : design.indexes) carry(ix.def.columns);
}

// ---- the window ----

TableDesigner TableDesigner::new_table(std::string connection, std::string database, std::string schema,
                                       Dialect dialect) {
    // `schema` is copied here because the design takes it by move on the next line.
    TableDesigner t{.connection = std::move(connection), .database = std::move(database), .schema = schema,
                    .dialect = dialect};
    t.design = Design::new_table(dialect, std::move(schema));
    return t;
}

TableDesigner TableDesigner::existing(std::string connection, std::string database, db::DbObject table,
                                      Dialect dialect) {
    // Taken out before `table` is moved into `target`. The design stays unset, and until it is
    // filled in contents shows the loading line and offers nothing to run.
    std::string schema = table.schema;
    return TableDesigner{.connection = std::move(connection), .database = std::move(database),
                         .schema = std::move(schema), .target = std::move(table), .dialect = dialect};
}

// For an existing table the title uses the name it was opened with, so it doesn't change while a
// new name is being typed.
std::string TableDesigner::title() const {
    return target ? "Modify Table \u2014 " + target->name : "New Table \u2014 " + schema;
}

// A designer for a new table answers only to a request without a table, and one for an existing
// table only to that table's id; the connection must match in both cases.
bool TableDesigner::is_for(std::string_view connection_id, const std::optional<db::ObjId>& table) const {
    if (connection_id != connection) return false;
    if (!target) return !table;
    return table && *table == target->id();
}

native_window::WindowOutput<std::optional<DesignerAction>> TableDesigner::show(std::vector<menu::Command>& edits,
                                                                              const complete::Catalog* catalog) {
    auto out = native_window::show("table_designer", title(), {1000, 720}, edits, [&] { return contents(catalog); });
    // Closing the window wins over whatever a button returned in the same frame.
    if (out.closed) out.action = DesignerAction{DesignerAction::Kind::Close};
    return out;
}

std::optional<DesignerAction> TableDesigner::contents(const complete::Catalog* catalog) {
    std::optional<DesignerAction> out;
    // Tells three states apart: empty while the design is still loading, an error when a check
    // refuses it, and otherwise the list, which is empty when nothing has changed.
    std::optional<Statements> statements;
    // Worked out once, before the widgets are drawn. The SQL panel and the footer's buttons
    // therefore use the same statements, and an edit made further down shows in them from the next
    // frame.
    if (design) statements = design->statements();
    const bool runnable = statements && *statements && !(*statements)->empty() && !busy;
    const bool is_new = !target;

    const ImGuiStyle& st = ImGui::GetStyle();
    // The footer's message wraps in a few lines at most above the buttons.
    std::string note;
    footer_ui::Tone tone = footer_ui::Tone::Dimmed;
    // A failure reported from outside comes before the design's own problem, and that before the
    // hint that nothing has changed.
    if (error) note = *error, tone = footer_ui::Tone::Failed;
    else if (statements && !*statements) note = statements->error();
    else if (statements && (*statements)->empty()) note = "No changes yet";
    // Keeps at least one line of height even when the note is empty, so the layout doesn't jump
    // when a short message comes or goes.
    const float note_h = std::max(ImGui::GetTextLineHeightWithSpacing(), footer_ui::message_height(note));
    const float footer_h = 4 + note_h + ImGui::GetFrameHeightWithSpacing() + 4;
    ImGuiStorage* store = ImGui::GetStateStorage();
    const ImGuiID sql_key = ImGui::GetID("designer_sql_height");
    float sql_h = store->GetFloat(sql_key, 150.0f);
    const float avail = ImGui::GetContentRegionAvail().y;
    // The inner max keeps the range valid in a low window: with 150 available and a footer of 60
    // the upper bound would be -30 and is raised to 20. With 720 available the panel may grow to
    // 540, which leaves 120 for the design.
    sql_h = std::clamp(sql_h, 20.0f, std::max(20.0f, avail - footer_h - 120));

    // The design: name, comment, tab bar and the current tab.
    // Below it: the SQL panel's edge, the panel and the footer, each after a gap.
    const float below = footer_h + sql_h + 6 + 3 * st.ItemSpacing.y;
    ImGui::BeginChild("designer_central", ImVec2(0, std::max(60.0f, avail - below)));
    if (!design) {
        form::spinner(6);
        ImGui::SameLine();
        ImGui::TextUnformatted(sym("Loading the table\u2026").c_str());
    } else {
        Design& d = *design;
        form::section("Table", [&](form::Form&) {
            if (ImGui::BeginTable("designer_table", 2, ImGuiTableFlags_SizingFixedFit)) {
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                ImGui::AlignTextToFramePadding();
                ImGui::TextUnformatted("Name");
                ImGui::TableNextColumn();
                // Focus goes to the next widget, so this must come just before the name field. It
                // applies only to a new table with an empty name and while no other item is in
                // use, so it doesn't pull the cursor out of another field.
                if (!d.stored_name && d.name.empty() && !ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
                field("##designer_name", d.name, "new_table", 320);
                if (has_comments(dialect)) {
                    ImGui::TableNextRow();
                    ImGui::TableNextColumn();
                    ImGui::AlignTextToFramePadding();
                    ImGui::TextUnformatted("Comment");
                    ImGui::TableNextColumn();
                    field("##designer_comment", d.comment, "", 480);
                }
                ImGui::EndTable();
            }
        });
        // An existing SQLite table keeps the notice's room from the first
        // frame: a change that brings the notice must not push the rows
        // down under the pointer. Unneeded, it is drawn fully transparent.
        if (dialect == Dialect::Sqlite && d.stored_name) {
            // Read once into a local, so that the push and the pop of the alpha value can't
            // disagree.
            const bool needed = d.sqlite_needs_rebuild();
            if (!needed) ImGui::PushStyleVar(ImGuiStyleVar_Alpha, 0.0f);
            form::footnote(
                "SQLite can't make these changes in place, so the table is rebuilt: a new table is created, the rows "
                "copied into it and the triggers recreated.");
            if (!needed) ImGui::PopStyleVar();
        }
        ImGui::Dummy(ImVec2(0, 6));
        // Each tab carries its enum value and not its position, so leaving Indexes out doesn't
        // change what the tabs after it select.
        std::vector<form::Tab> tabs{{"\u25A4", static_cast<int>(Tab::Columns), "Columns"},
                                    {"\U0001F511", static_cast<int>(Tab::Keys), counted("Keys", live_count(d.keys))}};
        if (dialect != Dialect::Snowflake)
            tabs.push_back({"\u2630", static_cast<int>(Tab::Indexes), counted("Indexes", live_count(d.indexes))});
        tabs.push_back({"\u2714", static_cast<int>(Tab::Checks), counted("Checks", live_count(d.checks))});
        // Without an Indexes tab in the bar, a selection still pointing at it would show a tab
        // that can't be seen as chosen, so it falls back to Columns.
        if (dialect == Dialect::Snowflake && tab == Tab::Indexes) tab = Tab::Columns;
        int current = static_cast<int>(tab);
        form::tab_bar(current, tabs);
        tab = static_cast<Tab>(current);
        // A row just added is scrolled into sight below the others.
        ImGuiStorage* central = ImGui::GetStateStorage();
        // The flag is set after the scroll area has closed and read inside it in the next frame.
        // It therefore belongs to the surrounding child, and both storage and id are taken before
        // the scroll area begins.
        const ImGuiID added_key = ImGui::GetID("designer_added");
        // A negative height leaves that much free at the bottom: the row of add buttons, the small
        // gap above it and the spacing between them.
        ImGui::BeginChild("designer_scroll", ImVec2(0, -(ImGui::GetFrameHeight() + 2 * st.ItemSpacing.y + 4)));
        switch (tab) {
            case Tab::Columns: columns_tab(d); break;
            case Tab::Keys: keys_tab(d, catalog); break;
            case Tab::Indexes: indexes_tab(d); break;
            case Tab::Checks: checks_tab(d); break;
        }
        // At this point the cursor is below the last row, so 1.0 aligns the end of the list with
        // the bottom of the area. Clearing the flag makes it happen once; otherwise the user
        // couldn't scroll away.
        if (central->GetBool(added_key)) {
            ImGui::SetScrollHereY(1.0f);
            central->SetBool(added_key, false);
        }
        ImGui::EndChild();
        ImGui::Dummy(ImVec2(0, 4));
        // The tab has already been drawn in this frame, so the new row first appears in the next
        // one and the scrolling has to wait for it.
        if (add_buttons(d, tab)) central->SetBool(added_key, true);
    }
    ImGui::EndChild();

    // The SQL panel's top edge drags its height.
    ImGui::InvisibleButton("##designer_sql_edge", ImVec2(-FLT_MIN, 6));
    if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
    // Dragging up gives a negative delta and enlarges the panel: 150 with a delta of -10 becomes
    // 160. The new height counts from the next frame, where the clamp above also applies the upper
    // limit.
    if (ImGui::IsItemActive()) store->SetFloat(sql_key, std::max(20.0f, sql_h - ImGui::GetIO().MouseDelta.y));

    ImGui::BeginChild("designer_sql", ImVec2(0, sql_h), true);
    ImGui::TextUnformatted("SQL");
    std::string text;
    if (statements) {
        // The problem is written as an SQL comment, so the panel's text doesn't read as a
        // statement.
        if (!*statements) text = "-- " + statements->error();
        else if ((*statements)->empty()) text = "-- No changes yet";
        else text = design->script(**statements);
    }
    // Long lines scroll sideways instead of running past the panel's edge.
    ImGui::BeginChild("designer_sql_scroll", ImVec2(0, 0), false, ImGuiWindowFlags_HorizontalScrollbar);
    ImGui::TextUnformatted(text.c_str(), text.c_str() + text.size());
    ImGui::EndChild();
    ImGui::EndChild();

    // Footer.
    ImGui::BeginChild("designer_footer", ImVec2(0, 0), false, ImGuiWindowFlags_NoScrollbar);
    ImGui::Dummy(ImVec2(0, 4));
    if (!note.empty()) footer_ui::message("designer_message", note, tone);
    else ImGui::NewLine();
    // While busy, `runnable` is false and both run buttons are greyed, but Cancel stays available.
    if (busy) {
        form::spinner(6);
        ImGui::SameLine();
        ImGui::TextUnformatted(sym(is_new ? "Creating\u2026" : "Saving\u2026").c_str());
        ImGui::SameLine();
    }
    ImGui::BeginDisabled(!runnable);
    // The second test also guards the dereference below: `statements` may be unset or hold an
    // error, and only `runnable` establishes that it holds a list.
    if (ImGui::Button("Open in Console") && runnable)
        out = DesignerAction{DesignerAction::Kind::OpenInConsole, {}, design->script(**statements)};
    ImGui::EndDisabled();
    hover("Put the SQL in a new console to review or change it");
    const char* primary = is_new ? "Create Table" : "Save Changes";
    const float primary_w = ImGui::CalcTextSize(primary).x + st.FramePadding.x * 2;
    const float cancel_w = ImGui::CalcTextSize("Cancel").x + st.FramePadding.x * 2;
    // Sets the two buttons against the right edge. With a content edge at 980, widths of 100 and
    // 60 and a spacing of 8, Cancel starts at 812.
    ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - primary_w - cancel_w - st.ItemSpacing.x);
    if (ImGui::Button("Cancel")) out = DesignerAction{DesignerAction::Kind::Close};
    ImGui::SameLine();
    ImGui::BeginDisabled(!runnable);
    // Passes the statements on as separate entries, unlike the console action, which takes them
    // joined into one script. Nothing is executed here; the caller acts on the returned value.
    if (ImGui::Button(primary) && runnable) out = DesignerAction{DesignerAction::Kind::Execute, **statements, {}};
    ImGui::EndDisabled();
    ImGui::EndChild();
    return out;
}

}  // namespace table_designer
