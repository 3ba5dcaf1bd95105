// The export window's side of the application: opening it on the active
// console's result, the rows it is handed each frame, its copy and save
// results, and the output kind remembered in the settings.
#include <imgui.h>

#include <filesystem>
#include <fstream>

#include "app/app.h"
#include "app/tasks.h"
#include "mock_data.h"
#include "db/credentials.h"
#include "export.h"
#include "native_window.h"
#include "overloaded.h"
#include "platform/clipboard.h"
#include "settings.h"
#include "strutil.h"

namespace app {

namespace fs = std::filesystem;

namespace {

// The user's downloads folder as the desktop names it (user-dirs.dirs),
// else ~/Downloads; none when neither is a folder.
std::optional<fs::path> downloads_folder() {
    auto env = db::credentials::Env::process();
    if (!env.home) return std::nullopt;
    std::error_code ec;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    fs::path dirs = (xdg && *xdg ? fs::path(xdg) : *env.home / ".config") / "user-dirs.dirs";
    std::ifstream in(dirs);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.starts_with("XDG_DOWNLOAD_DIR=")) continue;
        std::string v = line.substr(17);
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        if (v.starts_with("$HOME")) v = env.home->string() + v.substr(5);
        if (!v.empty() && v.front() == '/' && fs::is_directory(v, ec)) return fs::path(v);
    }
    if (fs::is_directory(*env.home / "Downloads", ec)) return *env.home / "Downloads";
    return std::nullopt;
}

// The console the window exports, while it still holds a result.
const QueryTab* source_tab(const std::vector<QueryTab>& tabs, const std::string& source) {
    for (auto& t : tabs)
        if (std::to_string(t.id) == source) return t.outcome && t.outcome->result ? &t : nullptr;
    return nullptr;
}

}  // namespace

// The grid's column order before its filter, the grid's row order, and the
// table its edits go to.
namespace {

template <class Rows>
export_data::Preview preview_of(const db::ResultSet& r, const Rows& row_order, const std::string& title,
                                bool alphabetical, bool key_first, std::size_t limit) {
    export_data::Preview p;
    const std::vector<std::size_t> cols = grid::column_order(r, alphabetical, key_first);
    // The grid's order when it covers the result, else the result's own.
    const bool ordered = row_order.size() == r.row_count();
    const std::size_t count = std::min(limit, r.row_count());
    p.more = r.more;
    p.target.dialect = r.dialect;
    // The table every editable column writes to; none when no column can be
    // edited or they write to different tables.
    const db::EditTarget* table = nullptr;
    bool one_table = true;
    for (std::size_t c : cols) {
        p.columns.push_back(r.columns[c]);
        p.kinds.push_back(c < r.kinds.size() ? r.kinds[c] : db::ValueKind{});
        std::string quoted = r.dialect.quote_ident(r.columns[c]);
        if (c < r.edit.size())
            if (auto* e = std::get_if<std::shared_ptr<const db::EditTarget>>(&r.edit[c]); e && *e) {
                quoted = (*e)->column;
                if (!table) table = e->get();
                else one_table = one_table && table->table == (*e)->table;
            }
        p.target.columns.push_back(std::move(quoted));
    }
    if (table && one_table) {
        p.target.table = table->table;
        // A key matched in part could change many rows: every key column or none.
        for (auto& [name, at] : table->key) {
            auto k = std::find(cols.begin(), cols.end(), at);
            if (k == cols.end()) {
                p.target.key.clear();
                break;
            }
            p.target.key.push_back(static_cast<std::size_t>(k - cols.begin()));
        }
    } else {
        p.target.table = r.dialect.quote_ident(title);
    }
    p.total = r.row_count();
    p.rows.reserve(count);
    for (std::size_t n = 0; n < count; ++n) {
        const std::size_t i = ordered ? row_order[n] : n;
        export_data::Row row;
        row.reserve(cols.size());
        for (std::size_t c : cols) {
            auto v = r.cell(i, c);
            row.push_back(v ? std::optional<std::string>(std::string(*v)) : std::nullopt);
        }
        p.rows.push_back(std::move(row));
    }
    return p;
}

}  // namespace

export_data::Preview export_preview(const QueryTab& t, const settings::Settings* s, std::size_t limit) {
    return preview_of(*t.outcome->result, t.grid.row_order, t.title,
                      s && s->data.column_order == settings::ColumnOrder::Alphabetical, s && s->data.primary_key_first,
                      limit);
}

ExportSource export_source(const QueryTab& t, const settings::Settings* s) {
    return {*t.outcome->result, t.grid.shared_order(), t.title,
            s && s->data.column_order == settings::ColumnOrder::Alphabetical, s && s->data.primary_key_first};
}

export_data::Preview export_preview(const ExportSource& from, std::size_t limit) {
    return preview_of(from.result, from.row_order, from.title, from.alphabetical, from.key_first, limit);
}

namespace {

// The status line's end: that rows were left behind, when they were.
std::string fetched_only(bool more) {
    return more ? " (" + std::string(export_data::kFetchedOnly) + ")" : std::string();
}

asio::awaitable<Msg> export_task(export_data::ExportDialog chosen, std::shared_ptr<const ExportSource> from,
                                 msg::ExportWritten m) {
    // Named before the await, as rt::blocking asks.
    auto job = [chosen = std::move(chosen), from, path = m.path] {
        return chosen.write_file(export_preview(*from), path);
    };
    auto written = co_await rt::blocking(std::move(job));
    if (!written) m.result = std::unexpected(std::move(written.error()));
    else m.result = std::move(*written);
    co_return m;
}

asio::awaitable<Msg> copy_task(export_data::ExportDialog chosen, std::shared_ptr<const ExportSource> from,
                               msg::ExportWritten m) {
    auto job = [chosen = std::move(chosen), from] { return chosen.clipboard(export_preview(*from)); };
    auto rendered = co_await rt::blocking(std::move(job));
    if (!rendered) m.result = std::unexpected(std::move(rendered.error()));
    else if (!*rendered) m.result = std::unexpected(std::move(rendered->error()));
    else m.copied = std::make_shared<const export_data::Clipboard>(std::move(**rendered));
    co_return m;
}

// What a second Copy or Export to File says while one is on its way (an
// empty path is the clipboard).
std::string still_busy(const std::string& path) {
    if (path.empty()) return "Still copying to the clipboard\u2026";
    return "Still writing " + path + "\u2026";
}

}  // namespace

fs::path export_folder(const settings::Settings* s) {
    std::error_code ec;
    if (s && s->export_dir) {
        fs::path p = db::credentials::expand_home(*s->export_dir);
        if (fs::is_directory(p, ec)) return fs::absolute(p, ec).lexically_normal();
    }
    if (auto downloads = downloads_folder()) return *downloads;
    // Always a whole path, so the file doesn't land wherever the program was started from.
    if (auto home = db::credentials::Env::process().home; home && fs::is_directory(*home, ec)) return *home;
    return fs::current_path(ec);
}

void QuilvaneApp::open_export() {
    if (active_tab >= tabs.size()) return;
    const QueryTab& t = tabs[active_tab];
    if (!t.outcome || !t.outcome->result) return;
    const std::string source = std::to_string(t.id);
    settings::ExportExtractor kind = settings ? settings->export_extractor : settings::ExportExtractor::Csv;
    std::size_t preset = settings ? static_cast<std::size_t>(settings->csv_format) : 0;
    std::vector<settings::CsvFormat> presets = settings ? settings->csv_formats : settings::CsvFormat::builtin();
    native_window::open(
        "export_data", export_dialog, [&](const export_data::ExportDialog& d) { return d.source == source; },
        [&] {
            return export_data::ExportDialog::make(source, t.title, std::move(presets), kind, preset,
                                                   export_folder(settings.get()));
        });
}

void QuilvaneApp::remember_extractor() {
    if (settings && export_dialog) {
        settings->export_extractor = export_dialog->extractor.kind;
        if (export_dialog->extractor.kind == settings::ExportExtractor::Csv)
            settings->csv_format = export_dialog->extractor.preset;
    }
    settings_changed();
}

void QuilvaneApp::remember_used_extractor() {
    if (!settings || !export_dialog) return;
    const export_data::Extractor& e = export_dialog->extractor;
    if (settings->export_extractor == e.kind &&
        (e.kind != settings::ExportExtractor::Csv || settings->csv_format == std::uint64_t(e.preset)))
        return;
    remember_extractor();
}

void QuilvaneApp::export_window() {
    if (!export_dialog) return;
    export_data::ExportDialog& d = *export_dialog;
    const QueryTab* tab = source_tab(tabs, d.source);
    // The result it exported is gone: nothing left to show.
    if (!tab) {
        export_dialog.reset();
        return;
    }
    // Only the rows a frame shows are copied out of the result.
    const export_data::Preview p = export_preview(*tab, settings.get(), d.shown_rows());
    auto out = d.show(p, pending_edits);
    if (out.focused) focused = Focused::Export;
    if (out.closed && std::holds_alternative<export_data::act::Nothing>(out.action)) out.action = export_data::act::Close{};
    std::visit(overloaded{
                   [&](export_data::act::Nothing&) {},
                   [&](export_data::act::Close&) { export_dialog.reset(); },
                   [&](export_data::act::FormatsChanged&) {
                       if (!settings) return;
                       settings->csv_formats = d.presets;
                       remember_extractor();
                   },
                   [&](export_data::act::Copy&) { copy_export(*tab); },
                   [&](export_data::act::WriteFile& w) { save_export(std::move(w.path)); },
               },
               out.action);
}

void QuilvaneApp::copy_export(const QueryTab& tab) {
    if (!export_dialog) return;
    if (export_writing) {
        status = still_busy(*export_writing);
        return;
    }
    // Like a file, the text is rendered on the blocking pool from a snapshot
    // of the result; the clipboard takes it when it arrives.
    auto from = std::make_shared<const ExportSource>(export_source(tab, settings.get()));
    export_data::ExportDialog chosen = *export_dialog;
    chosen.window.reset();
    msg::ExportWritten m{export_dialog->source, std::string(), from->result.row_count(), from->result.more, {}, {}};
    export_writing = std::string();
    status = "Copying " + mock_data::group_digits(m.rows) + " rows to the clipboard\u2026";
    platform::prepare_clipboard();
    spawn_task(*runtime_, sender_, ctx_, copy_task(std::move(chosen), std::move(from), m), answer_failure(m));
}

void QuilvaneApp::save_export(std::string path) {
    if (!export_dialog) return;
    std::error_code ec;
    if (fs::exists(path, ec)) {
        // The first button is what closing the dialog answers.
        dialogs.show({platform::Level::Warning, "Replace File",
                      "\u201C" + path + "\u201D already exists. Do you want to replace it?",
                      {"Cancel", "Replace"},
                      [this, path, source = export_dialog->source](int answer) {
                          if (answer == 1 && export_dialog && export_dialog->source == source) write_export(path);
                      }});
        return;
    }
    write_export(std::move(path));
}

void QuilvaneApp::write_export(std::string path) {
    if (!export_dialog) return;
    const QueryTab* tab = source_tab(tabs, export_dialog->source);
    if (!tab) return;
    if (export_writing) {
        status = still_busy(*export_writing);
        return;
    }
    // Reading the rows out, rendering and writing them would hold the frame
    // on a big result: all three go to the blocking pool, on a copy of the
    // result and the chosen output.
    auto from = std::make_shared<const ExportSource>(export_source(*tab, settings.get()));
    export_data::ExportDialog chosen = *export_dialog;
    chosen.window.reset();
    msg::ExportWritten m{export_dialog->source, path, from->result.row_count(), from->result.more, {}};
    export_writing = path;
    status = "Exporting " + mock_data::group_digits(m.rows) + " rows to " + path + "\u2026";
    spawn_task(*runtime_, sender_, ctx_, export_task(std::move(chosen), std::move(from), m), answer_failure(m));
}

void QuilvaneApp::export_written(msg::ExportWritten& m) {
    if (export_writing == m.path) export_writing.reset();
    const bool ours = export_dialog && export_dialog->source == m.source;
    if (m.path.empty()) {
        // A copy for the clipboard; a failure leaves the window open.
        if (!m.result || !m.copied) {
            status = m.result ? std::string("Copy failed") : m.result.error();
            return;
        }
        const export_data::Clipboard& c = *m.copied;
        // The texts go as they are, sharing the message's copy.
        std::shared_ptr<const std::string> text(m.copied, &c.text);
        if (c.html) {
            // The desktop's clipboard takes the HTML; when it can't, the plain text goes.
            std::shared_ptr<const std::string> html(m.copied, &*c.html);
            if (!platform::copy_html(std::move(html), text)) platform::set_clipboard_text(std::move(text));
            status = "Copied " + std::to_string(m.rows) + " rows to the clipboard as a table" + fetched_only(m.more);
        } else {
            platform::set_clipboard_text(std::move(text));
            status = "Copied " + std::to_string(m.rows) + " rows to the clipboard" + fetched_only(m.more);
        }
        if (ours) {
            remember_used_extractor();
            export_dialog.reset();
        } else {
            settings_changed();
        }
        return;
    }
    if (!m.result) {
        // The window stays open for another try; the dialog says why, and
        // the line goes with the user's next click or key.
        status = "Export failed";
        status_until_input = status;
        dialogs.show({platform::Level::Error, "Export failed", m.path + "\n\n" + m.result.error(), {"OK"}, {}});
        return;
    }
    status = "Exported " + std::to_string(m.rows) + " rows to " + m.path + fetched_only(m.more);
    if (settings) settings->export_dir = fs::path(m.path).parent_path().string();
    // The kind is that of the window it was written from, while it is open.
    if (ours) remember_used_extractor();
    else settings_changed();
    if (ours) export_dialog.reset();
}

}  // namespace app
