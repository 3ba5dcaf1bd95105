// Formatting the active console's SQL or MongoDB shell text in place, as one
// undo step of its editor.
#include "app/app.h"
#include "app/host_dialect.h"
#include "app/console.h"
#include "editor.h"
#include "mql/format.h"
#include "settings.h"
#include "sql_format.h"
#include "strutil.h"

namespace app {

void QuilvaneApp::format_sql() {
    if (active_tab >= tabs.size()) return;
    QueryTab& t = tabs[active_tab];
    Host* h = find_host(t.conn_id);
    bool mongo = h && h->config.driver == config::Driver::MongoDb;
    Dialect d = host_dialect(h);

    editor::State& st = editor::state(console::editor_id(t.id));
    if (st.text() != t.editor) st.set_text(t.editor);
    editor::Cursor sel = st.cursor();
    std::size_t lo = sel.empty() ? 0 : sel.lo();
    std::size_t hi = sel.empty() ? st.text().size() : sel.hi();
    std::string_view part = std::string_view(st.text()).substr(lo, hi - lo);
    if (strutil::is_blank(part)) {
        status = "Nothing to format";
        return;
    }
    // The session's sql_mode or standard_conforming_strings isn't known
    // here: the text is formatted only where every setting reads it alike.
    auto formatted = mongo ? mql::format::format(part)
                           : sql_format::format_any_session(part, d, settings ? settings->format : sql_format::FormatSettings{});
    if (!formatted) {
        status = formatted.error();
        return;
    }
    if (*formatted == part) {
        status = "Already formatted";
        return;
    }
    bool whole = lo == 0 && hi == st.text().size();
    std::size_t end = lo + formatted->size();
    editor::Cursor after = whole ? editor::Cursor{end, end} : editor::Cursor{lo, end};
    st.undo_point();
    st.replace(lo, hi, *formatted, after);
    st.focus_request = true;
    t.editor = st.text();
    status = std::string(whole ? "Formatted the " : "Formatted the selected ") + (mongo ? "MQL" : "SQL");
}

}  // namespace app
