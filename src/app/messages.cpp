// Applying the results of background tasks, oldest first, at the start of
// each frame. A message whose owner is gone or has moved on is dropped.
#include <cctype>
#include <cmath>
#include <cstdio>

#include "app/app.h"
#include "overloaded.h"
#include "app/text.h"
#include "db/session.h"

namespace app {

std::string duration_text(std::chrono::nanoseconds elapsed) {
    double ms = std::chrono::duration<double, std::milli>(elapsed).count();
    char buf[64];
    if (ms < 1000) {
        std::snprintf(buf, sizeof buf, "%.0f ms", ms);
    } else if (ms < 60000) {
        std::snprintf(buf, sizeof buf, "%.2f s", ms / 1000);
    } else {
        auto secs = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
        std::snprintf(buf, sizeof buf, "%lldm %02llds", static_cast<long long>(secs / 60),
                      static_cast<long long>(secs % 60));
    }
    return buf;
}

namespace {

QueryTab* find_run(std::vector<QueryTab>& tabs, std::uint64_t id, std::uint64_t run) {
    for (auto& t : tabs)
        if (t.id == id && t.run == run) return &t;
    return nullptr;
}

QueryTab* find_tab(std::vector<QueryTab>& tabs, std::uint64_t id) {
    for (auto& t : tabs)
        if (t.id == id) return &t;
    return nullptr;
}

}  // namespace

void QuilvaneApp::process_messages() {
    while (auto m = receiver_.try_recv()) apply(std::move(*m));
}

void QuilvaneApp::drop_catalog_if_schema_changed(const QueryTab& tab) {
    std::string lower = tab.editor;
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    bool changes = false;
    for (const char* w : {"create ", "alter ", "drop ", "rename "})
        if (lower.find(w) != std::string::npos) changes = true;
    if (changes) catalogs.erase({tab.conn_id, tab.database});
}

void QuilvaneApp::apply(Msg m) {
    if (apply_explorer(m)) return;
    std::visit(
        overloaded{
            [&](msg::TaskFailed& f) {
                dialogs.show({platform::Level::Error, "Something went wrong", f.message, {"OK"}, {}});
            },
            [&](msg::CancelReady& c) {
                if (auto* t = find_run(tabs, c.tab, c.run)) t->cancel = std::move(c.handle);
            },
            [&](msg::QueryFinished& q) {
                QueryTab* t = find_run(tabs, q.tab, q.run);
                if (!t) return;
                t->running = false;
                t->cancel.reset();
                if (!q.result) {
                    switch (q.result.error().kind) {
                        case db::DbErrorKind::ConnectionLost: status = "Connection lost: run the query again to reconnect"; break;
                        case db::DbErrorKind::Cancelled: status = "Query cancelled"; break;
                        default: status = "Query failed"; break;
                    }
                    t->message = q.result.error().message;
                    return;
                }
                db::QueryOutcome& o = *q.result;
                std::string took = duration_text(o.elapsed);
                if (o.result)
                    status = std::to_string(o.result->row_count()) + " row(s) in " + took;
                else
                    status = (o.messages.empty() ? std::string("Done") : o.messages.back()) + " in " + took;
                drop_catalog_if_schema_changed(*t);
                t->message.reset();
                t->outcome = std::move(o);
            },
            [&](msg::DdlLoaded& d) {
                QueryTab* t = find_tab(tabs, d.tab);
                if (!t) return;
                if (d.result) {
                    t->editor = std::move(*d.result);
                } else {
                    std::string text = "-- Could not load DDL:\n-- ";
                    for (char c : d.result.error()) {
                        text += c;
                        if (c == '\n') text += "-- ";
                    }
                    t->editor = std::move(text);
                }
            },
            // The rest belong to windows and panels that report through
            // their own handlers; without an owner open they have no effect.
            [&](auto&) {},
        },
        m);
}

}  // namespace app
