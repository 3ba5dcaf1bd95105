// The console side of the editor inspections. Everything runs on the
// interface thread inside the frame: the analysis is quick and cached by a
// hash of the text and the catalog it was made with.
#include "app/console_inspect.h"

#include <imgui.h>

#include <algorithm>
#include <functional>
#include <utility>

#include "app/app.h"
#include "app/host_dialect.h"
#include "app/console.h"
#include "menu.h"
#include "app/console_view.h"
#include "app/workspace.h"
#include "platform/modal.h"
#include "inspect/inspect.h"
#include "settings.h"
#include "sql_format.h"
#include "strutil.h"

namespace app {

namespace {

using console::editor_id;

// The tab's completion catalog, once loaded; the cache keeps it alive.
const complete::Catalog* tab_catalog(const QuilvaneApp& app, const QueryTab& t) {
    // The raw pointer is good only while the cache holds the catalog, so it is fetched anew for
    // each use and not kept in the tab.
    return app.loaded_catalog(t.conn_id, t.database).get();
}

// A tab whose host isn't found counts as not MongoDB.
bool is_mongo(QuilvaneApp& app, const QueryTab& t) {
    Host* h = app.find_host(t.conn_id);
    return h && h->config.driver == config::Driver::MongoDb;
}

Dialect tab_dialect(QuilvaneApp& app, const QueryTab& t) {
    return host_dialect(app.find_host(t.conn_id));
}

// A replaced catalog is a new object, so its address keys it with the text.
std::uint64_t hash_of(std::string_view text, const complete::Catalog* cat) {
    std::uint64_t h = std::hash<std::string_view>{}(text);
    // The address is multiplied to spread its bits before it is mixed with the text's hash.
    return h ^ (reinterpret_cast<std::uintptr_t>(cat) * 0x9E3779B97F4A7C15ull) ^ 1;
}

// The tab's analysis of `text`, made again only when text or catalog changed.
std::shared_ptr<const inspect::Analysis> analysis_for(QueryTab& t, std::string_view text,
                                                      const complete::Catalog& cat) {
    std::uint64_t h = hash_of(text, &cat);
    // The analysis may also have been dropped by inspect_before, so a matching hash alone isn't
    // enough.
    if (!t.analysis || t.analysis_hash != h) {
        // A new object is made and the old one left untouched: whoever still holds the earlier
        // pointer keeps a complete analysis.
        t.analysis = std::make_shared<const inspect::Analysis>(inspect::analyze(text, cat));
        t.analysis_hash = h;
    }
    return t.analysis;
}

// The end counts as inside, so a caret just behind a name still finds it: a range of 7 to 10
// contains 10.
bool contains(const inspect::Range& r, std::size_t at) { return at >= r.first && at <= r.second; }

// The first symbol with an occurrence around `at` (both ends included).
const inspect::Symbol* symbol_at(const inspect::Analysis& a, std::size_t at, bool renamable) {
    // Where two names touch at `at`, the symbol listed first wins. The returned pointer leads into
    // the analysis, which the caller must keep alive.
    for (const auto& s : a.symbols) {
        // A table's name belongs to the database, so renaming covers only aliases and CTEs.
        if (renamable && s.kind == inspect::SymbolKind::Table) continue;
        for (const auto& r : s.occurrences)
            if (contains(r, at)) return &s;
    }
    return nullptr;
}

const char* kind_text(inspect::SymbolKind k) { return k == inspect::SymbolKind::Cte ? "CTE" : "Alias"; }

// The symbol must have at least one occurrence, which symbol_at guarantees by finding it through
// one. The first occurrence is kept so that apply_rename can find the symbol again.
void open_rename(QueryTab& t, const inspect::Symbol& s) {
    RenameState r;
    r.name = s.name;
    r.new_name = s.name;
    r.first = s.occurrences.front();
    r.kind = s.kind == inspect::SymbolKind::Cte ? RenameKind::Cte : RenameKind::Alias;
    t.rename = std::move(r);
}

// Replaces the whole text as one undo step, the caret kept inside it.
void replace_text(QueryTab& t, editor::State& st, const std::string& text) {
    editor::Cursor c = st.cursor();
    // The new text may be shorter: a caret at 50 in a text that shrinks to 40 moves to 40.
    c.anchor = std::min(c.anchor, text.size());
    c.caret = std::min(c.caret, text.size());
    // An undo point on each side keeps the replacement apart from the typing before and after it.
    st.undo_point();
    st.replace_all(text, c);
    st.undo_point();
    // The tab holds its own copy of the text, which has to follow the editor's.
    t.editor = st.text();
}

void apply_rename(QuilvaneApp& app, QueryTab& t, editor::State& st) {
    // Copied first because the reset on the next line destroys the state; the dialog is thus over
    // whether or not the rename succeeds.
    RenameState r = *t.rename;
    t.rename.reset();
    const complete::Catalog* cat = tab_catalog(app, t);
    const inspect::Symbol* sym = nullptr;
    // Declared outside the block because sym points into it and is used to the end of the
    // function.
    inspect::Analysis a;
    if (cat) {
        // Analyzed afresh from the editor's present text, so the ranges to be replaced fit it. The
        // symbol is recognised by its first range; if no alias or CTE starts its occurrences there
        // any more, nothing is renamed.
        a = inspect::analyze(st.text(), *cat);
        for (const auto& s : a.symbols)
            if (s.kind != inspect::SymbolKind::Table && !s.occurrences.empty() && s.occurrences.front() == r.first) {
                sym = &s;
                break;
            }
    }
    if (!sym) {
        app.status = "The name has changed since: nothing renamed";
        return;
    }
    std::string to(strutil::trim(r.new_name));
    replace_text(t, st, inspect::rename(st.text(), *sym, to, tab_dialect(app, t)));
    auto places = sym->occurrences;
    // unique removes only neighbouring duplicates, hence the sort. Occurrences (7,8), (20,21),
    // (7,8) are reported as 2 places.
    std::sort(places.begin(), places.end());
    places.erase(std::unique(places.begin(), places.end()), places.end());
    app.status = "Renamed " + r.name + " to " + to + " (" + std::to_string(places.size()) + " places)";
}

void rename_window(QuilvaneApp& app, QueryTab& t, editor::State& st) {
    if (!t.rename) return;
    const char* id = "###inspect_rename";
    const bool cte = t.rename->kind == RenameKind::Cte;
    // ImGui takes the window's identity from the part starting at "###" alone, so the title can
    // name the symbol while the IsPopupOpen test below uses the bare id.
    std::string title = std::string("Rename ") + (cte ? "CTE " : "Alias ") + t.rename->name + id;
    if (!ImGui::IsPopupOpen(id)) ImGui::OpenPopup(title.c_str());
    if (!platform::begin_modal(title.c_str(), nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    auto answer = console::rename_dialog(*t.rename, cte ? "CTE" : "alias");
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) answer = console::RenameAnswer::Close;
    // A rename answer that the present name doesn't allow is turned into None, which leaves the
    // dialog open.
    if (answer == console::RenameAnswer::Rename && !console::rename_enabled(*t.rename))
        answer = console::RenameAnswer::None;
    // Both branches clear t.rename, which tells inspect_after that the dialog is done.
    if (answer == console::RenameAnswer::Rename) apply_rename(app, t, st);
    else if (answer == console::RenameAnswer::Close) t.rename.reset();
    if (answer != console::RenameAnswer::None) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

}  // namespace

// Reads the tab's own text and shares its cached analysis with inspect_before, so nothing is
// analyzed twice while both texts agree. Null means out of range, no catalog yet, or MongoDB.
std::shared_ptr<const inspect::Analysis> QuilvaneApp::star_analysis(std::size_t index) {
    if (index >= tabs.size()) return nullptr;
    QueryTab& t = tabs[index];
    const complete::Catalog* cat = tab_catalog(*this, t);
    if (!cat || is_mongo(*this, t)) return nullptr;
    return analysis_for(t, t.editor, *cat);
}

namespace console {

// Comes before inspect_after in a frame: it leaves the analysis in the tab, where the tooltip,
// menu and rename key look for it.
editor::Marks inspect_before(QuilvaneApp& app, std::size_t index, const editor::State& st) {
    editor::Marks marks;
    if (index >= app.tabs.size()) return marks;
    QueryTab& t = app.tabs[index];
    const complete::Catalog* cat = tab_catalog(app, t);
    // Without settings the check is on.
    bool check = !app.settings || app.settings->check_sql_names;
    if (!check || !cat || is_mongo(app, t)) {
        // Dropping the analysis also switches off the tooltips and the rename entry points, which
        // would otherwise work from stale ranges.
        t.analysis.reset();
        return marks;
    }
    auto a = analysis_for(t, st.text(), *cat);
    // A script that arrives whole (opened, pasted, generated) may name
    // tables made since the catalog was read, by a sync script or another
    // session: the catalog is read again, once for each name it lacked.
    // Typing never asks, so a name half typed costs nothing.
    constexpr std::size_t kScript = 16;
    // Growth is measured from the last inspected size: from 100 bytes, 116 counts as a script and
    // 115 as typing. The line isn't reached while the catalog is missing, so a script opened
    // before it loaded still counts as new afterwards.
    const std::size_t before = std::exchange(t.inspected_bytes, st.text().size());
    if (st.text().size() >= before + kScript && !a->unknown_tables.empty()) {
        // The names already asked for are kept per connection and database, so a table that really
        // doesn't exist can't cause a reread each time.
        auto& asked = app.catalog_rereads[{t.conn_id, t.database}];
        bool fresh = false;
        // |= evaluates insert for every name, so all of them are recorded; a short-circuiting ||
        // would stop at the first new one.
        for (const auto& name : a->unknown_tables) fresh |= asked.insert(name).second;
        // The cache was what kept the catalog alive, so cat must not be used below this line; the
        // marks come from the analysis alone.
        if (fresh) app.catalogs.erase({t.conn_id, t.database});
    }
    for (const auto& p : a->problems) marks.problems.push_back({p.range.first, p.range.second});
    // Tables are included here, as marking changes nothing. A symbol that occurs once isn't
    // marked, having no other place to show.
    if (const inspect::Symbol* s = symbol_at(*a, st.cursor().caret, false); s && s->occurrences.size() > 1)
        for (const auto& r : s->occurrences) marks.marked.push_back({r.first, r.second});
    return marks;
}

// Returns whether there was something to rename at `at`, not whether the item was clicked;
// inspect_after closes its menu on false.
bool rename_menu_item(QuilvaneApp& app, std::size_t index, std::size_t at) {
    if (index >= app.tabs.size() || !app.tabs[index].analysis) return false;
    QueryTab& t = app.tabs[index];
    auto a = t.analysis;  // opening the dialog keeps what the item names
    const inspect::Symbol* s = symbol_at(*a, at, true);
    if (!s) return false;
    std::string label = std::string("Rename ") + kind_text(s->kind) + " " + s->name + "\u2026";
    if (ImGui::MenuItem(label.c_str(), "F2")) open_rename(t, *s);
    return true;
}

void inspect_after(QuilvaneApp& app, std::size_t index, editor::State& st, const editor::Output& out) {
    if (index >= app.tabs.size()) return;
    QueryTab& t = app.tabs[index];
    // The tab's id in the name gives each console its own popup.
    const std::string menu = "##inspect_menu" + std::to_string(t.id);
    if (t.analysis) {
        // The tooltip stays away while the menu is open. Its test leaves out the end of the range,
        // unlike the one for symbols, so it shows only over the marked characters.
        if (out.hover_offset && !ImGui::IsPopupOpen(menu.c_str()))
            for (const auto& p : t.analysis->problems)
                if (*out.hover_offset >= p.range.first && *out.hover_offset < p.range.second) {
                    ImGui::SetTooltip("%s", p.message.c_str());
                    break;
                }
        if (out.secondary_clicked && out.hover_offset && symbol_at(*t.analysis, *out.hover_offset, true)) {
            // The offset is stored because the menu stays open over many frames, while the click
            // is reported in one.
            t.menu_at = *out.hover_offset;
            menu::open_at_pointer(menu.c_str());
        }
        // The last argument turns off key repeat, and an open dialog isn't replaced by a second
        // one.
        if (out.focused && !t.rename && ImGui::IsKeyPressed(kRenameKey, false))
            if (const inspect::Symbol* s = symbol_at(*t.analysis, st.cursor().caret, true)) open_rename(t, *s);
    }
    if (ImGui::BeginPopup(menu.c_str())) {
        // The symbol is looked up again each frame; once the text no longer has one there, the
        // menu closes.
        if (!t.menu_at || !rename_menu_item(app, index, *t.menu_at)) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
    // The dialog takes the keys while it is open; the editor gets them back after.
    if (t.rename) {
        st.focused = false;
        rename_window(app, t, st);
        // The rename state is gone only once the dialog has been answered, so focus is asked for a
        // single time.
        if (!t.rename) st.focus_request = true;
    }
}

ExpandState expand_state(QuilvaneApp& app, std::size_t index) {
    // The dereference relies on expand_reason giving a reason for empty text.
    if (index >= app.tabs.size()) return {false, std::string(*workspace::expand_reason("", std::nullopt))};
    std::string_view text = app.tabs[index].editor;
    std::shared_ptr<const inspect::Analysis> a;
    // Text without any * is spared the analysis.
    if (text.find('*') != std::string_view::npos) a = app.star_analysis(index);
    std::optional<bool> known;
    // Three states go to expand_reason: empty when there is no analysis, true when at least one
    // star has its columns, false when none has. In the last case a star's own reason, if it has
    // one, is returned before the general one.
    if (a) {
        if (a->stars.empty()) text = {};  // the * is no star (a product, a comment)
        known = std::any_of(a->stars.begin(), a->stars.end(), [](const inspect::Star& s) { return s.columns.has_value(); });
        if (!*known)
            for (const auto& s : a->stars)
                if (!s.reason.empty()) return {false, s.reason};
    }
    auto why = workspace::expand_reason(text, known);
    if (why) return {false, std::string(*why)};
    return {true, {}};
}

void expand_stars(QuilvaneApp& app, std::size_t index) {
    // Asked again here, so a call while expanding isn't possible ends with the reason in the
    // status line.
    ExpandState can = expand_state(app, index);
    if (!can.enabled) {
        app.status = can.reason;
        return;
    }
    QueryTab& t = app.tabs[index];
    auto a = app.star_analysis(index);
    editor::State& st = editor::state(editor_id(t.id));
    // The stars' offsets were made from t.editor, so the editor must hold the same text before
    // they are applied to it.
    if (st.text() != t.editor) st.set_text(t.editor);
    const Dialect d = tab_dialect(app, t);
    const sql_format::FormatSettings fs = app.settings ? app.settings->format : sql_format::FormatSettings{};
    auto out = inspect::expand_stars(st.text(), a->stars,
                                     [&](std::string_view sql) { return sql_format::format_any_session(sql, d, fs); });
    if (!out) {
        app.status = "Nothing to expand";
        return;
    }
    // Counts only stars whose columns are known: with two known and one unknown the status says 2.
    auto known = std::count_if(a->stars.begin(), a->stars.end(), [](const inspect::Star& s) { return s.columns.has_value(); });
    replace_text(t, st, *out);
    app.status = known == 1 ? std::string("Expanded * into its columns")
                            : "Expanded " + std::to_string(known) + " *s into their columns";
}

}  // namespace console

}  // namespace app
