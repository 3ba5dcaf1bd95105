// The application's side of the saved queries: opening one in a console,
// the Save Query dialog, what the sidebar's panel asks for, and the folder
// watched for outside changes. Git and the folder check run on the blocking
// pool; their answers come back as SavedFolderChecked.
#include <imgui.h>

#include <algorithm>
#include <map>

#include "app/app.h"
#include "app/console.h"
#include "app/tasks.h"
#include "fonts.h"
#include "platform/os.h"
#include "saved.h"
#include "strutil.h"

namespace app {

namespace {

using namespace std::chrono_literals;

// The shortest time between the starts of two folder checks. It is also the repaint delay used
// when the next check is overdue because one is still running.
constexpr auto kCheckEvery = 3s;

// The pointer leads into lib.queries and must not be kept across a change to that vector. That is
// why open_saved copies the query it finds, and why the delete prompt remembers only the id.
const saved::SavedQuery* find_query(const saved::Library& lib, std::string_view id) {
    for (const auto& q : lib.queries)
        if (q.id == id) return &q;
    return nullptr;
}

// "Shop › sales" for a connection that exists, else none.
std::optional<std::string> target_of(const std::vector<Host>& hosts, const std::string& conn_id,
                                     const std::string& database) {
    for (const Host& h : hosts)
        if (h.config.id == conn_id) return h.config.display_name() + " \u203A " + database;
    // An unknown connection gives none instead of a text, so that each caller chooses its own
    // wording, such as "No connection" in the dialog.
    return std::nullopt;
}

// Takes either line ending: "ab\r\ncd" is cut at the newline to "ab\r" and then loses the carriage
// return. Text without a newline is returned whole, because find then gives npos.
std::string first_line(std::string_view text) {
    std::string_view line = text.substr(0, text.find('\n'));
    if (line.ends_with('\r')) line.remove_suffix(1);
    return std::string(line);
}

// git add, then git commit, then the status the panel shows.
asio::awaitable<Msg> commit_task(std::filesystem::path folder, std::uint64_t signature, std::string message) {
    // The job holds its own copies because it runs on another thread, while folder is still needed
    // here for the answer.
    auto job = [folder, message] {
        std::string text;
        // -A stages deletions as well as new and changed files. The "." after "--" keeps both git
        // commands to the directory they run in, so changes staged elsewhere in the repository
        // stay out of the commit. A failed add skips the commit.
        if (auto add = saved::git_commit(folder, {"add", "-A", "--", "."}); !add) {
            text = "Git commit failed: " + add.error();
        } else if (auto done = saved::git_commit(folder, {"commit", "-m", message, "--", "."}); !done) {
            text = "Git commit failed: " + done.error();
        } else {
            text = done->empty() ? "Committed" : first_line(*done);
        }
        // The status is read after a failure too, since a failed commit may follow an add that has
        // already staged files.
        return std::make_pair(std::move(text), saved::git_status(folder));
    };
    auto r = co_await rt::blocking(std::move(job));
    // The commit text is set on both paths below. saved_folder_checked relies on that to tell a
    // commit's answer from a periodic check's.
    msg::SavedFolderChecked m{folder, signature, nullptr, std::nullopt};
    if (!r) {
        m.commit = "Git commit failed: " + r.error();
    } else {
        m.commit = std::move(r->first);
        // The git status travels as an Unchanged check, so a commit's answer goes through the same
        // apply call as a periodic one.
        m.result = std::make_shared<saved::FolderCheck>(saved::FolderCheck{saved::FolderCheck::Unchanged{std::move(r->second)}});
    }
    co_return m;
}

// A job that fails leaves result null. The message is still sent, because its arrival is what lets
// the next check start.
asio::awaitable<Msg> check_task(std::filesystem::path folder, std::uint64_t signature) {
    auto job = [folder, signature] { return saved::Library::check(folder, signature); };
    auto r = co_await rt::blocking(std::move(job));
    msg::SavedFolderChecked m{folder, signature, nullptr, std::nullopt};
    if (r) m.result = std::make_shared<saved::FolderCheck>(std::move(*r));
    co_return m;
}

}  // namespace

// Loads the library on the first call and hands out the same object afterwards, so callers may
// hold the reference while they work and their changes are seen by the next caller.
saved::Library& QuilvaneApp::saved_queries() {
    // A damaged JSON file is moved aside and reported with the start-up problems.
    if (!saved_library) saved_library = std::make_unique<saved::Library>(saved::Library::load());
    return *saved_library;
}

// A tab already linked to this query is reused, so opening it twice gives one console. Either way
// the tab ends up with the stored SQL, title and link. An id that is no longer in the library does
// nothing.
void QuilvaneApp::open_saved(const std::string& id, bool run) {
    const saved::SavedQuery* found = find_query(saved_queries(), id);
    if (!found) return;
    // A copy, so that nothing below depends on the library's vector staying as it is.
    const saved::SavedQuery q = *found;
    auto linked = std::find_if(tabs.begin(), tabs.end(), [&](const QueryTab& t) { return t.saved_id == id; });
    std::size_t i = 0;
    if (linked != tabs.end()) {
        i = static_cast<std::size_t>(linked - tabs.begin());
        active_tab = i;
    } else {
        i = new_tab(q.conn_id, q.database, q.name, q.sql);
    }
    QueryTab& t = tabs[i];
    t.editor = q.sql;
    t.title = q.name.empty() ? "Saved Query" : q.name;
    t.saved_id = q.id;
    // A run is started only when the connection still exists. Otherwise the tab's connection is
    // cleared, and the message asks for a new one even if a run was requested.
    if (find_host(q.conn_id)) {
        t.conn_id = q.conn_id;
        t.database = q.database;
        if (run) run_tab_checked(i, q.sql, false);
    } else {
        t.conn_id.clear();
        t.message = "The connection this query was saved with no longer exists. Choose one above, then Run.";
    }
    if (ctx_) ctx_->request_repaint();
}

namespace {

// Fills the dialog's slot, or brings the open one forward and keeps it
// when it already serves the same console or the same query's details.
void open_dialog(QuilvaneApp& a, saved::SaveDialog d, std::optional<std::uint64_t> tab) {
    native_window::open(
        "save_query", a.save_query_slot,
        [&](const SaveQuerySlot& open) {
            // A console's dialog is matched by its tab, a details dialog by its query. Without the
            // !open.tab test, asking for a query's details would match a dialog that a console had
            // opened for that same query.
            return tab ? open.tab == tab : (!open.tab && open.dialog.query.id == d.query.id);
        },
        [&] { return SaveQuerySlot{std::move(d), tab}; });
}

// After the library was written: a failure goes to the status line, and a
// folder's git status is read again at the next frame.
void written(QuilvaneApp& a, std::expected<void, std::string> r) {
    if (!r) a.status = "Could not save queries: " + r.error();
    // A default time point lies far in the past, so the period test in check_saved_folder passes
    // without waiting.
    if (a.saved_queries().folder) a.last_saved_check = {};
}

}  // namespace

// Saves the selection if there is one, otherwise the whole editor text. Nothing is written here:
// the dialog is filled in, and save_query_window stores the query once the user confirms.
void QuilvaneApp::save_query() {
    if (active_tab >= tabs.size()) return;
    QueryTab& t = tabs[active_tab];
    const std::string text(strutil::trim(console::selected_or_all(t)));
    if (text.empty()) {
        status = "Nothing to save: the editor is empty";
        return;
    }
    const saved::Library& lib = saved_queries();
    // A tab can be linked to a query that has left the library. base is then null, and the text is
    // offered as a new query.
    const saved::SavedQuery* base = t.saved_id ? find_query(lib, *t.saved_id) : nullptr;
    // Starting from the stored query keeps its id, name and other details. Only the SQL,
    // connection and database are then taken from the console.
    saved::SavedQuery q = base ? *base : saved::SavedQuery::make_default();
    if (!base) q.name = t.table ? t.title : saved::suggest_name(text);
    q.sql = text;
    q.conn_id = t.conn_id;
    q.database = t.database;
    std::string target = target_of(hosts, t.conn_id, t.database).value_or("No connection");
    open_dialog(*this, saved::SaveDialog::make(std::move(q), std::move(target), base != nullptr), t.id);
}

void QuilvaneApp::save_query_window() {
    if (!save_query_slot) return;
    const std::vector<std::string> tags = saved_queries().tags();
    auto out = save_query_slot->dialog.show(pending_edits, tags, settings::text_font(settings::TextStyle::Monospace));
    if (out.focused) focused = Focused::SaveQuery;
    using K = saved::SaveAction::Kind;
    // Pending means that the user has not decided yet, so the slot stays and the dialog is drawn
    // again next frame.
    if (out.action.kind == K::Pending) return;
    // Read before the reset, which destroys the slot that holds it.
    const std::optional<std::uint64_t> tab = save_query_slot->tab;
    save_query_slot.reset();
    if (out.action.kind == K::Cancel) return;
    saved::SavedQuery q = std::move(out.action.query);
    if (out.action.kind == K::SaveAsNew) {
        // Stored beside the query it came from, which stays as it was.
        const saved::SavedQuery fresh = saved::SavedQuery::make_default();
        q.id = fresh.id;
        q.created = fresh.created;
    }
    // Links the console to what was saved, which after Save As New is the new copy. If the tab was
    // closed meanwhile none matches, and the query is stored all the same.
    for (QueryTab& t : tabs)
        if (tab && t.id == *tab) {
            t.saved_id = q.id;
            t.title = q.name;
        }
    // Set before saving, so that a failure reported by written replaces it. It must also come
    // before upsert, which is given q by move.
    status = "Saved \u201C" + q.name + "\u201D";
    saved::Library& lib = saved_queries();
    lib.upsert(std::move(q));
    written(*this, lib.save());
}

void QuilvaneApp::saved_ui() {
    // emplace keeps the first host for a repeated id, the same one target_of would find.
    std::map<std::string, std::string> names;
    for (const Host& h : hosts) names.emplace(h.config.id, h.config.display_name());
    const saved::Labeler label = [&](const saved::SavedQuery& q) -> std::optional<std::string> {
        auto it = names.find(q.conn_id);
        if (it == names.end()) return std::nullopt;
        return it->second + " \u203A " + q.database;
    };
    if (auto a = saved_browser.ui(saved_queries(), label, settings::text_font(settings::TextStyle::Monospace)))
        saved_action(std::move(*a));
}

void QuilvaneApp::saved_action(saved::BrowserAction a) {
    using K = saved::BrowserAction::Kind;
    saved::Library& lib = saved_queries();
    // These kinds need no stored query at this point: open_saved looks the id up itself, and for
    // Commit the value is the commit message. The kinds in the second switch share the lookup
    // between the two.
    switch (a.kind) {
        case K::Run: open_saved(a.value, true); return;
        case K::Open: open_saved(a.value, false); return;
        case K::Commit:
            if (!lib.folder) return;
            spawn_task(runtime(), sender(), ctx_, commit_task(*lib.folder, lib.signature, std::move(a.value)));
            return;
        case K::ShowFolder: {
            if (!lib.folder) return;
            const std::string path = lib.folder->string();
            auto r = folder_opener ? folder_opener(path) : platform::open_path(path);
            if (!r) status = "Could not show the folder: " + r.error();
            return;
        }
        default: break;
    }
    const saved::SavedQuery* q = find_query(lib, a.value);
    if (!q) return;
    switch (a.kind) {
        case K::Edit:
            open_dialog(*this,
                        saved::SaveDialog::make(*q, target_of(hosts, q->conn_id, q->database).value_or("No connection"),
                                                true),
                        std::nullopt);
            break;
        case K::CopySql: ImGui::SetClipboardText(q->sql.c_str()); break;
        case K::Delete: {
            // The answer comes in a later frame, so the callback keeps the id and fetches the
            // library again instead of holding q.
            const std::string id = q->id;
            dialogs.show({platform::Level::Warning, "Delete Saved Query",
                          "Delete the saved query \u201C" + q->name + "\u201D? This can't be undone.",
                          {"Cancel", "Delete"}, [this, id](int answer) {
                              // Answers count from zero in button order: 0 is Cancel and 1 is
                              // Delete.
                              if (answer != 1) return;
                              saved::Library& lib = saved_queries();
                              lib.remove(id);
                              for (QueryTab& t : tabs)
                                  if (t.saved_id == id) t.saved_id.reset();
                              written(*this, lib.save());
                          }});
            break;
        }
        default: break;
    }
}

void QuilvaneApp::check_saved_folder() {
    const saved::Library& lib = saved_queries();
    if (!lib.folder) return;
    const auto now = std::chrono::steady_clock::now();
    // One check at a time: a slow one delays the next instead of piling up behind it.
    if (!saved_check_running && now - last_saved_check > kCheckEvery) {
        last_saved_check = now;
        saved_check_running = true;
        const std::filesystem::path folder = *lib.folder;
        const std::uint64_t signature = lib.signature;
        // A check that failed still clears the in-flight mark.
        spawn_task(runtime(), sender(), ctx_, check_task(folder, signature), [folder, signature](const std::string&) {
            return std::optional<Msg>(msg::SavedFolderChecked{folder, signature, nullptr, std::nullopt});
        });
    }
    // Watched while the user does nothing: the next frame comes just after
    // the next check is due, so an outside edit shows within one period.
    const auto due = last_saved_check + kCheckEvery + 20ms;
    if (ctx_)
        ctx_->request_repaint_after(due > now ? std::chrono::duration_cast<std::chrono::milliseconds>(due - now)
                                              : std::chrono::milliseconds(kCheckEvery));
}

void QuilvaneApp::saved_folder_checked(msg::SavedFolderChecked& m) {
    // Only a periodic check clears the mark. A commit can finish while a check is still running
    // and must not let a second one start.
    if (m.commit) status = *m.commit;
    else saved_check_running = false;
    if (!m.result) return;
    // apply comes first in the condition so that it also runs for a commit, whose own status text
    // is then left standing.
    if (saved_queries().apply(m.folder, m.signature, std::move(*m.result)) && !m.commit)
        status = "Saved queries changed in their folder: reloaded";
}

}  // namespace app
