/*
 * Draws the saved-queries panel and the Save Query dialog with ImGui, rebuilding both from state
 * on each frame. Browser::ui takes the library as const and changes only its own view state: the
 * search text, tag filter, selection and commit message. Whatever the user asks for goes back to
 * the caller as at most one action per frame. The dialog works on its own copy of a query: make
 * fills it, contents edits it, and finished turns it back into a query once Save, Update or Save
 * as New is pressed. Helpers that look at the last item or act on the next one depend on being
 * called directly after or before their field.
 */
#include "saved_ui.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cfloat>

#include "complete.h"
#include "db/credentials.h"
#include "form.h"
#include "menu.h"
#include "platform/fonts.h"
#include "platform/keys.h"
#include "strutil.h"

namespace saved {

namespace {

// ImGui wants channels from 0 to 1, so the 8-bit values are divided as floats: 80 / 255.f is about
// 0.31, where an integer division would give 0.
const ImVec4 kNew(80 / 255.f, 170 / 255.f, 90 / 255.f, 1);
const ImVec4 kChanged(220 / 255.f, 150 / 255.f, 60 / 255.f, 1);

// Tags match without regard to ASCII case, so "Finance" equals "finance"; other letters have to
// match exactly.
bool has_tag(const std::vector<std::string>& tags, std::string_view tag) {
    return std::any_of(tags.begin(), tags.end(), [&](const std::string& t) { return strutil::iequals_ascii(t, tag); });
}

// The first n characters (code points) of s.
std::string_view first_chars(std::string_view s, std::size_t n) {
    // i stands at the start of a character on each pass: one step takes the lead byte, the inner
    // loop its continuation bytes (10xxxxxx), so the cut never splits a character. With "né!" and
    // n = 2, i goes to 1, then over both bytes of é to 3. The result is a view into s and must not
    // outlive it.
    std::size_t i = 0;
    for (std::size_t chars = 0; i < s.size() && chars < n; ++chars) {
        ++i;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    }
    return s.substr(0, i);
}

// The folder's last component; the whole path when it has none.
std::string folder_name(const std::filesystem::path& folder) {
    std::filesystem::path p = folder;
    // A path ending in a slash has an empty last component: "/a/queries/" becomes "/a/queries",
    // which gives "queries". The root is left as it is and ends up returned whole.
    if (!p.has_filename() && p.has_parent_path() && p != p.root_path()) p = p.parent_path();
    std::string name = p.filename().string();
    return name.empty() ? folder.string() : name;
}

// A multi-line field has no hint of its own: the hint is drawn over it while it's empty.
void multiline_hint(const std::string& text, const char* hint) {
    if (!text.empty()) return;
    // The rectangle is that of the last item, so this has to be called right after the field; the
    // frame padding puts the hint where typed text would begin.
    const ImVec2 at = ImGui::GetItemRectMin();
    const ImGuiStyle& st = ImGui::GetStyle();
    ImGui::GetWindowDrawList()->AddText(ImVec2(at.x + st.FramePadding.x, at.y + st.FramePadding.y),
                                        ImGui::GetColorU32(ImGuiCol_TextDisabled), hint);
}

// While the text is empty and nothing else is being typed in, the next field takes the keyboard.
void focus_while_empty(const std::string& text) {
    // The focus goes to the next item submitted, so the call has to come directly before the
    // field. Without the check for an active item it would pull the keyboard out of another field
    // on each frame.
    if (text.empty() && !ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
}

void hover(const char* text) {
    // Concerns the last item drawn. The text goes through "%s" because it can hold a path, where a
    // percent sign must not be read as a format.
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

}  // namespace

// The tag and the search must both hold, while the search needs only one of name, description, SQL
// or a tag to contain it. Both sides are lowercased and the search is trimmed, so " REV " finds
// "Monthly revenue"; a blank search lets everything through.
bool passes(const SavedQuery& q, std::string_view search, const std::optional<std::string>& tag) {
    if (tag && !has_tag(q.tags, *tag)) return false;
    const std::string needle = complete::lower_utf8(strutil::trim(search));
    if (needle.empty()) return true;
    auto in = [&](std::string_view s) { return complete::lower_utf8(s).find(needle) != std::string::npos; };
    return in(q.name) || in(q.description) || in(q.sql) || std::any_of(q.tags.begin(), q.tags.end(), in);
}

// On branch main, one changed file ends the line in "main · 1 change", two in "2 changes" and none
// in "no changes".
std::string git_line(const GitStatus& git) {
    const std::size_t n = git.files.size();
    std::string line = "\u2387 " + git.branch + " \u00B7 ";
    if (n == 0) return line + "no changes";
    return line + std::to_string(n) + " change" + (n == 1 ? "" : "s");
}

// label tells where a query runs; when it gives nothing, or no labeler is set, the row says the
// connection is deleted and Run is disabled in its menu.
std::optional<BrowserAction> Browser::ui(const Library& library, const Labeler& label, ImFont* mono) {
    using K = BrowserAction::Kind;
    std::optional<BrowserAction> out;
    auto act = [&](K k, std::string value) {
        // The first request of a frame wins and later ones are dropped, so the order of the
        // widgets below is also their priority; the Return key comes last.
        if (!out) out = BrowserAction{k, std::move(value)};
    };
    // A field that Return leaves this frame was still being typed in.
    const bool was_typing = ImGui::IsAnyItemActive();

    if (library.folder) {
        // The folder, as a frameless button that shows it in the file manager.
        ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
        const std::string folder_label = platform::fold_symbols("\U0001F5C0 " + folder_name(*library.folder));
        if (ImGui::Button(folder_label.c_str())) act(K::ShowFolder, {});
        ImGui::PopStyleColor();
        hover((db::credentials::tilde(*library.folder) + "\nClick to show it in the file manager").c_str());

        if (library.git) {
            ImGui::TextWrapped("%s", platform::fold_symbols(git_line(*library.git)).c_str());
            // The button needs changes to commit, but the field below depends on commit_message
            // alone: it appears in the same frame as the click and stays open if a later status
            // lists no files.
            if (!library.git->files.empty() && !commit_message) {
                // Beside the line when it fits, else below it: never cut off.
                const std::string label = platform::fold_symbols("Commit\u2026");
                form::same_line_if_fits(ImGui::CalcTextSize(label.c_str()).x + ImGui::GetStyle().FramePadding.x * 2);
                if (ImGui::SmallButton(label.c_str())) commit_message.emplace();
                hover("Commit the folder's changes to Git");
            }
        }
        if (commit_message) {
            focus_while_empty(*commit_message);
            // Room for two lines of text plus the padding above and below: with 16-pixel lines and
            // a padding of 3 that is 38.
            const float h = ImGui::GetTextLineHeight() * 2 + ImGui::GetStyle().FramePadding.y * 2;
            ImGui::InputTextMultiline("##commit_message", &*commit_message, ImVec2(-FLT_MIN, h));
            multiline_hint(*commit_message, "What changed");
            const bool can = !strutil::is_blank(*commit_message);
            ImGui::BeginDisabled(!can);
            const bool commit = ImGui::Button("Commit");
            ImGui::EndDisabled();
            ImGui::SameLine();
            const bool cancel = ImGui::Button("Cancel##commit");
            if (commit && can) {
                // The message is copied into the action before the reset destroys it.
                act(K::Commit, std::string(strutil::trim(*commit_message)));
                commit_message.reset();
            } else if (cancel) {
                commit_message.reset();
            }
        }
        ImGui::Dummy(ImVec2(0, 2));
    }

    ImGui::SetNextItemWidth(-FLT_MIN);
    ImGui::InputTextWithHint("##saved_search", platform::fold_symbols("\U0001F50D Search saved queries").c_str(),
                             &search);

    const std::vector<std::string> tags = library.tags();
    if (!tags.empty()) {
        // Chips sit closer together than other items; only the horizontal spacing changes, so
        // wrapped rows keep their usual distance.
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, ImGui::GetStyle().ItemSpacing.y));
        auto chip = [&](const std::string& text, bool on, bool first) {
            const std::string l = platform::fold_symbols(text);
            const float w = ImGui::CalcTextSize(l.c_str()).x;
            // The first chip starts the row, since there is no chip before it to stand beside. The
            // explicit width below matters too: a Selectable without one takes the rest of the
            // line, leaving no room for the next chip.
            if (!first) form::same_line_if_fits(w);
            return ImGui::Selectable(l.c_str(), on, 0, ImVec2(w, 0));
        };
        if (chip("All", !tag_filter, true)) tag_filter.reset();
        for (const std::string& t : tags) {
            // Clicking the chip that is already on takes the filter off again, as "All" does.
            const bool on = tag_filter && strutil::iequals_ascii(*tag_filter, t);
            if (chip("#" + t, on, false)) {
                if (on) tag_filter.reset();
                else tag_filter = t;
            }
        }
        ImGui::PopStyleVar();
    }
    ImGui::Separator();

    // The list scrolls in a child of its own that takes the remaining space, so the search field
    // and the chips stay in place.
    ImGui::BeginChild("saved_list", ImVec2(0, 0));
    if (library.queries.empty()) {
        ImGui::Dummy(ImVec2(0, 16));
        ImGui::TextDisabled("No saved queries yet");
        const std::string how =
            "Select SQL in a console and choose Save Query\u2026 (" + platform::shortcut_label("\u21E7\u2318S") + ")";
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
        ImGui::TextWrapped("%s", platform::fold_symbols(how).c_str());
        ImGui::PopStyleColor();
    } else {
        bool any = false;
        const float line = ImGui::GetTextLineHeight();
        for (std::size_t i = 0; i < library.queries.size(); ++i) {
            const SavedQuery& q = library.queries[i];
            if (!passes(q, search, tag_filter)) continue;
            any = true;
            const std::optional<std::string> where = label ? label(q) : std::nullopt;
            const std::string description(strutil::trim(q.description));
            // The name and connection lines are in each row; tags and description add one each.
            // This count must agree with the next_line calls below, or text is clipped or space
            // left over. With tags, no description and 16-pixel lines: 3 lines, so h = 8 + 48 + 4
            // = 60.
            const int lines = 2 + (q.tags.empty() ? 0 : 1) + (description.empty() ? 0 : 1);
            const ImVec2 pad(6, 4);
            const float gap = 2;
            const float h = pad.y * 2 + lines * line + (lines - 1) * gap;
            // ImGui asserts on an invisible button of zero width, which a very narrow panel could
            // otherwise ask for.
            const float w = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
            // Taken before the button moves the cursor; all drawing in the row is placed relative
            // to it.
            const ImVec2 top = ImGui::GetCursorScreenPos();

            // Each row uses the same "row" and "row_menu" names, so the index keeps their ids
            // apart.
            ImGui::PushID(static_cast<int>(i));
            // One invisible button covers the whole row and the texts are drawn over it. They take
            // no clicks themselves, so the row reacts as one item.
            const bool clicked = ImGui::InvisibleButton("row", ImVec2(w, h));
            const bool hovered = ImGui::IsItemHovered();
            if (clicked) selected = q.id;
            if (hovered && ImGui::IsMouseDoubleClicked(0)) {
                selected = q.id;
                act(K::Run, q.id);
            }
            // The menu's query is the selected one from the moment it opens.
            if (hovered && ImGui::IsMouseReleased(1)) selected = q.id;
            bool menu_open = false;
            // EndPopup stays inside this branch, because ImGui allows it only for a popup that was
            // begun.
            if (menu::begin_context_item("row_menu")) {
                menu_open = true;
                menu::Item run = menu::Item::make("\u25B6", "Run");
                run.shortcut = platform::shortcut_label("\u21A9");
                run.enabled = where.has_value();
                run.reason = "The connection this query was saved with no longer exists";
                if (run.show()) act(K::Run, q.id);
                if (menu::Item::make("\U0001F4DD", "Open Without Running").show()) act(K::Open, q.id);
                ImGui::Separator();
                if (menu::Item::make("\u270F", "Edit Details\u2026").show()) act(K::Edit, q.id);
                if (menu::Item::make("", "Copy SQL").show()) act(K::CopySql, q.id);
                ImGui::Separator();
                if (menu::Item::make("\U0001F5D1", "Delete\u2026").show()) act(K::Delete, q.id);
                ImGui::EndPopup();
            }

            ImDrawList* dl = ImGui::GetWindowDrawList();
            const ImVec2 bottom(top.x + w, top.y + h);
            if (selected == q.id) {
                // All four channels drop to 35 %, alpha included, for a fainter mark than the
                // plain header colour. It is drawn before the texts so that they lie on top.
                ImVec4 c = ImGui::GetStyleColorVec4(ImGuiCol_Header);
                dl->AddRectFilled(top, bottom, ImGui::GetColorU32(ImVec4(c.x * 0.35f, c.y * 0.35f, c.z * 0.35f, c.w * 0.35f)),
                                  6);
            }
            // Cuts long names and descriptions at the row's edge. Passing true intersects with the
            // clip already in force, so a half-scrolled row doesn't draw outside the list.
            ImGui::PushClipRect(top, bottom, true);
            float y = top.y + pad.y;
            // y is the top of the line to come: each call places the cursor there and then moves y
            // on. With top.y = 100 and 16-pixel lines the texts start at 104, 122 and 140.
            auto next_line = [&] {
                ImGui::SetCursorScreenPos(ImVec2(top.x + pad.x, y));
                y += line + gap;
            };
            next_line();
            ImGui::TextUnformatted(platform::fold_symbols(q.name).c_str());
            bool badge_hovered = false;
            // There is no badge when the library has no git status or the status doesn't list the
            // query's file. Untracked ('?') and added ('A') files count as new, other states, such
            // as a rename, as changed.
            if (auto state = library.git_change(q.id)) {
                const bool is_new = *state == '?' || *state == 'A';
                ImGui::SameLine();
                ImGui::TextColored(is_new ? kNew : kChanged, "%s", is_new ? "new" : "changed");
                // Read straight after the badge text, while that is still the last item; the
                // outline is drawn 3 pixels wider on either side.
                const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
                dl->AddRect(ImVec2(a.x - 3, a.y), ImVec2(b.x + 3, b.y), ImGui::GetColorU32(is_new ? kNew : kChanged), 4);
                if (ImGui::IsMouseHoveringRect(a, b)) {
                    // Keeps the SQL preview below from taking the place of the badge's own
                    // tooltip.
                    badge_hovered = true;
                    ImGui::SetTooltip("%s", is_new ? "Not committed to Git yet" : "Changed since the last Git commit");
                }
            }
            next_line();
            if (where) ImGui::TextDisabled("%s", platform::fold_symbols(*where).c_str());
            else ImGui::TextDisabled("%s", platform::fold_symbols("\u26A0 connection deleted").c_str());
            if (!q.tags.empty()) {
                std::string t;
                for (const auto& tag : q.tags) t += (t.empty() ? "#" : " #") + tag;
                next_line();
                ImGui::TextDisabled("%s", platform::fold_symbols(t).c_str());
            }
            if (!description.empty()) {
                next_line();
                ImGui::TextUnformatted(platform::fold_symbols(description).c_str());
            }
            ImGui::PopClipRect();
            if (hovered && !badge_hovered && !menu_open) {
                ImGui::BeginTooltip();
                // Without a monospaced font the current one is used; the pop below tests the same
                // pointer, so the font stack stays balanced.
                if (mono) ImGui::PushFont(mono);
                ImGui::PushTextWrapPos(ImGui::GetCursorPos().x + 420);
                // Limits the preview of a long query, counted in characters so that the cut leaves
                // valid UTF-8.
                const std::string_view sql = first_chars(q.sql, 1200);
                ImGui::TextUnformatted(sql.data(), sql.data() + sql.size());
                ImGui::PopTextWrapPos();
                if (mono) ImGui::PopFont();
                ImGui::EndTooltip();
            }
            ImGui::PopID();
            // The text lines have moved the cursor, so it is set back to the row's lower edge. The
            // empty item then makes ImGui count that position in the content height, which moving
            // the cursor alone doesn't do, and adds the spacing before the next row.
            ImGui::SetCursorScreenPos(ImVec2(top.x, bottom.y));
            ImGui::Dummy(ImVec2(0, 0));
        }
        if (!any) ImGui::TextDisabled("No matches");
    }
    // Return runs the selection while nothing is being typed in and the panel has the focus.
    if (selected && !was_typing && !ImGui::IsAnyItemActive() && ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows)) {
        const ImGuiIO& io = ImGui::GetIO();
        // Return with a modifier is not taken, and with repeat off a held key runs the query once.
        if (!io.KeyCtrl && !io.KeyShift && !io.KeyAlt && !io.KeySuper &&
            ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false))
            act(K::Run, *selected);
    }
    // Needed even when the child is clipped away, since ImGui pairs EndChild with each BeginChild.
    ImGui::EndChild();
    return out;
}

// ---- the Save Query dialog -------------------------------------------------

SaveDialog SaveDialog::make(SavedQuery q, std::string target, bool editing) {
    SaveDialog d;
    // The tags are joined before q is moved from on the next line. The dialog edits them as one
    // text, "reporting, finance", which finished() parses again.
    d.tags = strutil::join(q.tags, ", ");
    d.query = std::move(q);
    d.target = std::move(target);
    d.editing = editing;
    return d;
}

// Works on a copy, so the text being edited stays as typed. Only the name is trimmed and the tags
// replaced; description and SQL pass through unchanged.
SavedQuery SaveDialog::finished() const {
    SavedQuery q = query;
    q.name = std::string(strutil::trim(q.name));
    q.tags = parse_tags(tags);
    return q;
}

// A name is the one requirement; the SQL and the tags play no part in it.
bool SaveDialog::can_save() const { return !strutil::is_blank(query.name); }

// The library's tags that the field doesn't hold yet, in the library's order. The field is parsed
// anew on each call, so a tag leaves the offer once it is typed or added.
std::vector<std::string> SaveDialog::suggestions(const std::vector<std::string>& library_tags) const {
    const std::vector<std::string> typed = parse_tags(tags);
    std::vector<std::string> out;
    for (const auto& t : library_tags)
        if (!has_tag(typed, t)) out.push_back(t);
    return out;
}

void SaveDialog::add_tag(std::string_view tag) {
    // The comma is added only after existing text: adding "finance" to "reporting" gives
    // "reporting, finance", while a blank field gets no leading comma.
    if (!strutil::is_blank(tags)) tags += ", ";
    tags += tag;
}

SaveAction SaveDialog::contents(const std::vector<std::string>& library_tags, ImFont* mono) {
    using K = SaveAction::Kind;
    const ImGuiStyle& st = ImGui::GetStyle();
    // The footer's height is set aside first: the negative child height on the next line makes the
    // body end that far above the bottom, so the buttons stay visible while the body scrolls.
    const float footer = ImGui::GetFrameHeight() + 12 + st.ItemSpacing.y;
    ImGui::BeginChild("save_query_body", ImVec2(0, -footer));
    form::section("Details", [&](form::Form& f) {
        form::set_field_width(std::max(200.0f, ImGui::CalcItemWidth() - 140));
        f.row("Name", [&] {
            focus_while_empty(query.name);
            form::text_field("##name", query.name, "Monthly revenue by region");
        });
        f.row_with_hint("Tags", "Separate with commas", [&] { form::text_field("##tags", tags, "reporting, finance"); });
        // offer is a list of its own, so a click that adds a tag inside the loop doesn't change
        // what is being walked; the tag is gone from the offer on the next frame.
        if (auto offer = suggestions(library_tags); !offer.empty()) {
            ImGui::AlignTextToFramePadding();
            ImGui::TextDisabled("Add:");
            for (std::size_t i = 0; i < offer.size(); ++i) {
                const std::string l = platform::fold_symbols(offer[i]);
                form::same_line_if_fits(ImGui::CalcTextSize(l.c_str()).x + st.FramePadding.x * 2);
                // The index is the id, so two tags that are displayed alike still get separate
                // buttons.
                ImGui::PushID(static_cast<int>(i));
                if (ImGui::SmallButton(l.c_str())) add_tag(offer[i]);
                ImGui::PopID();
            }
        }
        f.divider();
        ImGui::TextUnformatted("Description");
        ImGui::InputTextMultiline("##description", &query.description,
                                  ImVec2(ImGui::CalcItemWidth(), ImGui::GetTextLineHeight() * 3 + st.FramePadding.y * 2));
        multiline_hint(query.description, platform::fold_symbols("What it answers, caveats, who uses it\u2026").c_str());
        f.row("Runs on", [&] { ImGui::TextUnformatted(platform::fold_symbols(target).c_str()); });
    });
    form::section("SQL", [&](form::Form&) {
        if (mono) ImGui::PushFont(mono);
        // With this flag Tab types a tab into the SQL instead of moving on to the next field.
        ImGui::InputTextMultiline("##sql", &query.sql, ImVec2(ImGui::CalcItemWidth(), 180),
                                  ImGuiInputTextFlags_AllowTabInput);
        if (mono) ImGui::PopFont();
    });
    ImGui::EndChild();

    // Footer: from the right, the primary button, Cancel, and Save as New when updating.
    ImGui::BeginChild("save_query_footer", ImVec2(0, 0));
    // ImGui adds the item spacing after the dummy, so taking it off here leaves a gap of 6 pixels
    // in all.
    ImGui::Dummy(ImVec2(0, 6 - st.ItemSpacing.y));
    const char* primary = editing ? "Update" : "Save";
    auto width = [&](const char* l) { return ImGui::CalcTextSize(l).x + st.FramePadding.x * 2; };
    // The row is measured before it is drawn so that it can end at the right edge: buttons of 50
    // and 60 with a spacing of 8 make 118, and in a width of 560 the row starts at 442. A button
    // added below has to be added to this sum too; a window narrower than the row starts it at 0.
    float row = width(primary) + st.ItemSpacing.x + width("Cancel");
    if (editing) row += st.ItemSpacing.x + width("Save as New");
    ImGui::SetCursorPosX(std::max(0.0f, ImGui::GetWindowContentRegionMax().x - row));
    const bool can = can_save();
    SaveAction out;
    if (editing) {
        ImGui::BeginDisabled(!can);
        if (ImGui::Button("Save as New") && can) out = {K::SaveAsNew, finished()};
        ImGui::EndDisabled();
        ImGui::SameLine();
    }
    // Takes effect only while nothing else was chosen in this frame, so it can't overwrite Save as
    // New.
    if (ImGui::Button("Cancel") && out.kind == K::Pending) out.kind = K::Cancel;
    ImGui::SameLine();
    ImGui::BeginDisabled(!can);
    if (ImGui::Button(primary) && can) out = {K::Save, finished()};
    ImGui::EndDisabled();
    ImGui::EndChild();
    return out;
}

native_window::WindowOutput<SaveAction> SaveDialog::show(std::vector<menu::Command>& edits,
                                                         const std::vector<std::string>& library_tags, ImFont* mono) {
    auto out = native_window::show("save_query", title(), {560, 520}, edits,
                                   [&] { return contents(library_tags, mono); });
    // Closing the window without pressing a button counts as Cancel; an action chosen in the same
    // frame is kept.
    if (out.closed && out.action.kind == SaveAction::Kind::Pending) out.action.kind = SaveAction::Kind::Cancel;
    return out;
}

}  // namespace saved
