// What the menu bar's commands do. A command whose tool window isn't in
// this build says so in the status text (its menu entry is disabled too).
#include <algorithm>

#include "about.h"
#include "app/app.h"
#include "app/console.h"
#include "app/prefs.h"
#include "app/workspace.h"
#include "app_icon.h"
#include "grid/reasons.h"
#include "licences.h"
#include "native_window.h"
#include "persist.h"
#include "platform/os.h"
#include "settings.h"

namespace app {

using menu::Command;

namespace {

// Where rows can be added or deleted: the result's one table, or why not.
grid::Editable rows_target(const QueryTab& t) {
    // An outcome can be present without a result, so both are tested before the result is
    // dereferenced below.
    if (!t.outcome || !t.outcome->result) return std::string(grid::reason::kNotEditable);
    // While this flag is on, menu_state reports the rows as not editable. The text has no capital
    // or full stop because AddRow sets it between "A row can't be added: " and a full stop.
    if (t.grid.saving) return std::string("changes are being saved");
    return t.grid.row_table(*t.outcome->result);
}

// Null means that rows can be edited. Otherwise the pointer leads into e, so a caller that reads
// the text must keep the Editable in a variable, as AddRow does with target; a temporary will do
// only for a null test, as in menu_state.
const std::string* refusal(const grid::Editable& e) { return std::get_if<std::string>(&e); }

}  // namespace

// Returns true when it has put a message in status, not when the save worked. A failed save and a
// save whose backup failed both give true; a save with nothing to report, or no settings at all,
// gives false and leaves status as it was.
bool QuilvaneApp::save_settings() {
    if (!settings) return false;
    if (auto r = settings->save(); !r) status = "Could not save preferences: " + r.error();
    else if (!r->backup_error.empty()) status = "Preferences saved, but Quilvane " + r->backup_error;
    else return false;
    return true;
}

// A host displayed as Shop with the user reader gives "Shop as reader"; an id that matches no host
// gives an empty string.
std::string QuilvaneApp::prompt_line(const std::string& conn_id) const {
    for (auto& h : hosts)
        if (h.config.id == conn_id) return h.config.display_name() + " as " + h.config.user;
    return {};
}

// Gathers the flags from the front console, the picks, the sidebar and the settings. Without a
// front console or settings, the fields that depend on them keep the defaults of MenuState.
menu::MenuState QuilvaneApp::menu_state() const {
    menu::MenuState s;
    const QueryTab* t = active_tab < tabs.size() ? &tabs[active_tab] : nullptr;
    s.console_open = t != nullptr;
    if (t) {
        s.query_running = t->running;
        s.has_result = t->outcome && t->outcome->result.has_value();
        s.transpose = t->grid.transposed;
        s.json_view = t->grid.json_view;
        s.has_edits = t->grid.edit_count() > 0;
        // Asks the same question as AddRow, so the flag and the command agree on when a row can be
        // added.
        s.rows_editable = !refusal(rows_target(*t));
    }
    // Only the count is tested here; execute also checks that both picks hold a table before it
    // dereferences them.
    s.compare_ready = picks.size() == 2;
    // sidebar keeps its last value while it is hidden, so both flags need sidebar_shown as well;
    // without it a hidden explorer would still count as shown.
    s.explorer_shown = sidebar_shown && sidebar == Sidebar::Explorer;
    s.saved_shown = sidebar_shown && sidebar == Sidebar::Saved;
    if (settings) {
        s.view_data = settings->data.view_data;
        s.ai_panel = settings->ai.panel_visible;
        s.theme = static_cast<std::uint8_t>(settings->theme);
    }
    return s;
}

// Carries out one command on the state as it is now. A refusal is told in status, or in the grid's
// notice for adding and deleting rows; several cases simply do nothing when the console, result or
// settings they need are absent.
void QuilvaneApp::execute(Command c) {
    // Null when active_tab lies past the end, as it does with no console open. The cases that use
    // tab test it first.
    QueryTab* tab = active_tab < tabs.size() ? &tabs[active_tab] : nullptr;
    switch (c) {
        case Command::NewTable:
            if (auto target = new_table_target()) {
                auto& [conn, database, schema] = *target;
                // The host is looked up only for its read_only flag, and the refusal comes before
                // open_new_table is called.
                if (Host* h = find_host(conn); h && h->config.read_only) status = "This connection is read-only";
                else open_new_table(conn, database, schema);
            } else {
                status = "Select a schema (or a table in it) in the explorer to make a new table there";
            }
            break;
        case Command::ImportCsv:
            if (auto target = new_table_target()) {
                auto& [conn, database, schema] = *target;
                // An import writes to the database too, so it meets the same refusal as a new
                // table.
                if (Host* h = find_host(conn); h && h->config.read_only) status = "This connection is read-only";
                else open_import(conn, database, schema, std::nullopt);
            } else {
                status = "Select a schema or table in the explorer to import a file there";
            }
            break;
        case Command::ExportCsv: open_export(); break;
        case Command::CompareTables:
        case Command::CompareData:
            // The two picks, in the order they were picked: the first is the left side.
            if (picks.size() != 2 || !picks[0] || !picks[1]) {
                status = "Pick two tables in the explorer (Ctrl-click the second) to compare them";
            } else if (c == Command::CompareTables) {
                open_compare(*picks[0], *picks[1]);
            } else {
                open_data_compare(*picks[0], *picks[1]);
            }
            break;
        case Command::CloseTab:
            // A question with the keys closes as its own close button does
            // (its first answer), not the window it stands over.
            if (!dialogs.empty() && native_window::focused_viewport() == native_window::viewport_id("message_dialog")) {
                dialogs.answer(0);
                break;
            }
            // What has the focus closes; a window with a job running stays.
            switch (focused) {
                case Focused::Main:
                    // The index is copied into the predicate, so the test keeps meaning the same
                    // position even if active_tab changes during the call.
                    if (active_tab < tabs.size()) close_consoles([front = active_tab](std::size_t n) { return n == front; });
                    break;
                case Focused::ConnDialog: conn_dialog_slot.reset(); break;
                case Focused::Prefs:
                    if (prefs) prefs->open = false;
                    break;
                case Focused::SaveQuery: save_query_slot.reset(); break;
                case Focused::Designer: designer.reset(); break;
                case Focused::Ddl: ddl_dialog.reset(); break;
                case Focused::ValuePanel:
                    if (settings) {
                        // The value panel has no slot to reset here: a setting decides whether it
                        // shows, so closing it means turning that setting off and saving it.
                        settings->data.view_data = false;
                        save_settings();
                    }
                    break;
                case Focused::Pin:
                    if (pin_dialog && !pin_dialog->busy) pin_dialog.reset();
                    break;
                case Focused::Debugger: close_debugger_if(); break;
                case Focused::About:
                    // The icon is released first because its handle is reached through the window,
                    // which the next line destroys.
                    if (about_window && about_window->icon) app_icon::release(*about_window->icon);
                    about_window.reset();
                    break;
                case Focused::Licenses: licenses_window.reset(); break;
                case Focused::Mock:
                    close_mock(true);
                    break;
                case Focused::Import:
                    if (import_dialog && !import_dialog->running) import_dialog.reset();
                    break;
                case Focused::Copy:
                    if (copy_dialog && !copy_dialog->progress) copy_dialog.reset();
                    break;
                case Focused::Dump:
                    if (dump_window && !dump_window->running()) dump_window.reset();
                    break;
                case Focused::Er: er_window.reset(); break;
                case Focused::Compare: compare_window.reset(); break;
                case Focused::DataCompare:
                    // As its own Close: a running comparison is told to stop.
                    if (data_compare_window && data_compare_window->job) data_compare_window->job->stop = true;
                    // The reset comes after the stop flag is set, since the job is reached through
                    // the window.
                    data_compare_window.reset();
                    break;
                case Focused::Export:
                    // The dialog goes only when close_front returns true, so it can handle the
                    // command itself and stay open.
                    if (export_dialog && export_dialog->close_front()) export_dialog.reset();
                    break;
                default: break;
            }
            break;
        case Command::NewConnection:
            open_conn_dialog(config::ConnectionConfig::make_default(), true);
            break;
        case Command::Quit: ask_quit(); break;
        case Command::Undo: case Command::Redo: case Command::Cut: case Command::Copy: case Command::Paste:
        case Command::SelectAll:
            // Editing commands are not carried out here. They wait in this queue, which window
            // passes such as conn_dialog_window and compare_window_pass hand to their windows.
            pending_edits.push_back(c);
            break;
        case Command::ToggleAiPanel:
            if (settings) {
                settings->ai.panel_visible = !settings->ai.panel_visible;
                save_settings();
            }
            break;
        case Command::ToggleExplorer:
        case Command::ShowSavedQueries: {
            Sidebar want = c == Command::ToggleExplorer ? Sidebar::Explorer : Sidebar::Saved;
            // Asking for the part already on show hides the sidebar; asking for the other part
            // switches to it without hiding. With the explorer showing, ShowSavedQueries once
            // gives the saved queries, and a second time hides the sidebar.
            if (sidebar_shown && sidebar == want) {
                sidebar_shown = false;
            } else {
                sidebar_shown = true;
                sidebar = want;
            }
            break;
        }
        case Command::ToggleViewData:
            if (!settings) break;
            // Three cases. A hidden panel is shown, pinned whatever it was before. A pinned panel,
            // or a separate window that has the focus, is hidden. A separate window without the
            // focus is only brought to the front, so it takes a second press, once it has the
            // focus, to hide it.
            if (!settings->data.view_data) {
                settings->data.view_data = true;
                settings->data.value_panel_pinned = true;
                save_settings();
            } else if (settings->data.value_panel_pinned ||
                       native_window::focused_viewport() == native_window::viewport_id("view_data_window")) {
                settings->data.view_data = false;
                save_settings();
            } else {
                native_window::bring_to_front("view_data_window");
            }
            break;
        case Command::ToggleTranspose:
            // This flag and the JSON one live in the console's own grid, so switching them leaves
            // the other consoles and the saved settings alone.
            if (tab) tab->grid.transposed = !tab->grid.transposed;
            break;
        case Command::ToggleJsonView:
            if (tab) tab->grid.json_view = !tab->grid.json_view;
            break;
        case Command::CollapseExplorer:
            expanded.clear();
            break;
        case Command::RefreshExplorer:
            refresh_explorer();
            break;
        case Command::OpenSqlite:
            open_sqlite();
            break;
        case Command::ThemeSystem: case Command::ThemeLight: case Command::ThemeDark:
            if (settings) {
                settings->theme = c == Command::ThemeSystem  ? settings::ThemeMode::System
                                  : c == Command::ThemeLight ? settings::ThemeMode::Light
                                                             : settings::ThemeMode::Dark;
                settings_changed();
            }
            break;
        case Command::ZoomIn: case Command::ZoomOut: case Command::ZoomReset:
            if (settings) {
                if (c == Command::ZoomReset) {
                    // These are also the sizes that bring back the one-point gap between interface
                    // and editor after the limits have closed it.
                    settings->ui_size = 13;
                    settings->editor_size = 14;
                } else {
                    float d = c == Command::ZoomIn ? 1.0f : -1.0f;
                    // Each size is held between 8 and 36 on its own. From 13 and 14, five steps
                    // out give 8 and 9, and a sixth gives 8 and 8; a step in then gives 9 and 9.
                    settings->ui_size = std::clamp(settings->ui_size + d, 8.0f, 36.0f);
                    settings->editor_size = std::clamp(settings->editor_size + d, 8.0f, 36.0f);
                }
                settings_changed();
            }
            break;
        case Command::Settings:
            if (prefs) prefs->show_window();
            break;
        case Command::NextTab:
            // The test for an empty list also prevents a remainder by zero. With three tabs, going
            // on from index 2 gives 3 % 3 = 0, the first tab.
            if (!tabs.empty()) active_tab = (active_tab + 1) % tabs.size();
            break;
        case Command::PrevTab:
            // The size is added before 1 is taken away, so the sum never goes below zero. With
            // three tabs, index 0 gives (0 + 3 - 1) % 3 = 2, the last tab.
            if (!tabs.empty()) active_tab = (active_tab + tabs.size() - 1) % tabs.size();
            break;
        case Command::NewConsole: new_console(); break;
        case Command::SaveQuery: save_query(); break;
        case Command::FormatSql: format_sql(); break;
        case Command::Run:
            // A console that is still running ignores the command, so no second request is started
            // over the first.
            if (tab && !tab->running) run_tab_checked(active_tab, console::selected_or_all(*tab), false);
            break;
        case Command::Cancel: cancel_tab(active_tab); break;
        case Command::Explain: case Command::ExplainAnalyze: explain_tab(active_tab, c == Command::ExplainAnalyze); break;
        case Command::DryRun: dry_run_tab(active_tab); break;
        case Command::SubmitChanges: submit_edits(active_tab); break;
        case Command::RevertChanges:
            // The grid takes the result as the state to go back to, so without one there is
            // nothing to revert.
            if (tab && tab->outcome && tab->outcome->result) tab->grid.revert(*tab->outcome->result);
            break;
        case Command::AddRow: {
            if (!tab || !tab->outcome || !tab->outcome->result) break;
            auto target = rows_target(*tab);
            // target is a named variable because why points into it and is read when the notice is
            // built.
            if (auto* why = refusal(target)) tab->grid.notice = "A row can't be added: " + *why + ".";
            else tab->grid.add_row(*tab->outcome->result);
            break;
        }
        case Command::DeleteRows: {
            if (!tab || !tab->outcome || !tab->outcome->result) break;
            auto rows = tab->grid.selected_rows();
            auto target = tab->grid.row_table(*tab->outcome->result);
            // An empty selection is reported before the question whether the table can be edited,
            // so the user is told the simplest thing to do first. Rows are deleted only when both
            // tests pass.
            if (rows.empty()) tab->grid.notice = "Select the rows to delete first.";
            else if (auto* why = refusal(target)) tab->grid.notice = "Rows can't be deleted: " + *why + ".";
            else tab->grid.delete_rows(*tab->outcome->result, rows);
            break;
        }
        case Command::Find:
            if (!tab) break;
            // The search works on the grid, so the result view is chosen before the focus is
            // requested for its find field.
            workspace::choose_view(*tab, workspace::View::Result);
            tab->grid.find.focus_request = true;
            break;
        case Command::About: show_about(); break;
        case Command::ReportIssue: compose_mail(false); break;
        case Command::RequestFeature: compose_mail(true); break;
        case Command::PostgresDocs:
            if (auto r = platform::open_path("https://www.postgresql.org/docs/current/"); !r) status = r.error();
            break;
        default:
            // Every command has its case above.
            break;
    }
}

}  // namespace app
