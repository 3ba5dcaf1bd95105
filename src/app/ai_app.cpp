// The application's side of the AI assistant: the keys read at start-up and
// written back after the settings change (keychain jobs: the Secret Service
// may hold a call for its unlock prompt), the requests to the models and
// the model lists started as tasks, and their results applied. A result
// carries the chat's generation or the list's signature from when it was
// asked for; one that no longer matches is dropped.
#include "ai.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "ai_ui.h"
#include "app/ai_glue.h"
#include "app/app.h"
#include "app/host_dialect.h"
#include "app/prefs.h"
#include "app/tasks.h"
#include "complete.h"
#include "db/keychain.h"
#include "files.h"
#include "mcp.h"
#include "overloaded.h"
#include "settings.h"
#include "sql_effects.h"
#include "strutil.h"

namespace app {

namespace {

// Linear search by id. The pointer leads into the settings' engine vector, so use it before that
// vector can change. It is null when no engine has the id, which callers test first.
settings::AiEngine* find_engine(settings::Settings& s, std::string_view id) {
    for (auto& e : s.ai.engines)
        if (e.id == id) return &e;
    return nullptr;
}

// Engine and turns come in by value: the coroutine owns them while it is suspended, whatever
// happens to the settings or the chat meanwhile. The generation is only carried through, for
// apply_ai to compare.
asio::awaitable<Msg> reply_task(ai::AiEngine engine, std::vector<ai::Turn> turns, std::uint64_t generation) {
    // Copied before the engine is moved into the request, since the message still needs the id
    // afterwards.
    std::string id = engine.id;
    auto r = co_await ai::complete(std::move(engine), std::move(turns));
    msg::AiReplied m{std::move(id), generation, std::unexpected(std::string())};
    if (r) m.result = std::make_shared<ai::Reply>(std::move(*r));
    else m.result = std::unexpected(std::move(r.error()));
    co_return m;
}

asio::awaitable<Msg> models_task(ai::AiEngine engine, std::string fingerprint) {
    std::string id = engine.id;
    auto r = co_await ai::list_models(std::move(engine));
    msg::ModelsListed m{std::unexpected(std::string()), std::move(id), std::move(fingerprint)};
    if (r) m.result = std::make_shared<const std::vector<ai::ModelInfo>>(std::move(*r));
    else m.result = std::unexpected(std::move(r.error()));
    co_return m;
}

}  // namespace

// With no engines there is nothing to read, so the keys count as loaded at once and the first
// settings change can save straight away. Otherwise that flag is set only when the job's AiKeys
// message is applied.
void QuilvaneApp::ai_start() {
    ai_state = std::make_unique<ai::AiState>();
    ai_keys = std::make_shared<ai::KeyStore>();
    ai_state->sync(settings->ai.engines);
    if (settings->ai.engines.empty()) {
        ai_keys_loaded = true;
        return;
    }
    // The job captures copies and shared owners, never `this`. A null `keychain` means the
    // system's own is used.
    keychain_job([engines = settings->ai.engines, store = ai_keys, kc = keychain, sender = sender_,
                  ctx = ctx_]() mutable {
        settings::AiSettings read;
        read.engines = std::move(engines);
        ai::load_keys(read, kc ? *kc : db::keychain::system());
        *store = ai::KeyStore::make(read.engines);
        msg::AiKeys m;
        for (auto& e : read.engines) m.loaded[e.id] = std::move(e.api_key);
        sender.send(std::move(m));
        if (ctx) ctx->request_repaint();
    });
}

// Until the start-up read has arrived, the engines may still lack keys the keychain holds, so
// nothing is synced yet. Only a flag is set, and several early changes end in one sync when
// apply_ai calls here again.
void QuilvaneApp::ai_settings_applied() {
    if (!ai_state) return;
    ai_state->sync(settings->ai.engines);
    if (!ai_keys_loaded) {
        ai_keys_sync_pending = true;
        return;
    }
    keychain_job([engines = settings->ai.engines, store = ai_keys, kc = keychain, sender = sender_,
                  ctx = ctx_, round = settings_round]() mutable {
        auto r = store->sync(engines, kc ? *kc : db::keychain::system());
        // These are the job's own copies of the keys. They are wiped before the result is looked
        // at, so that success and failure both clear them.
        for (auto& e : engines) wipe(e.api_key);
        if (r) return;
        // Sent on failure only. The loaded map is empty and the error set, so apply_ai goes no
        // further than the status line; the round tells it whether the failure belongs to the
        // newest change.
        sender.send(msg::AiKeys{{}, std::move(r.error()), round});
        if (ctx) ctx->request_repaint();
    });
}

// Takes two kinds of message: the keys read at start-up, and a failed save, which is known by its
// save_error and leaves keys and flags alone.
void QuilvaneApp::apply_ai(msg::AiKeys& m) {
    if (m.save_error) {
        // A later step of the same change (the time zone, the settings file)
        // spoke after it, and a newer change saves the keys again.
        if (m.settings_round == settings_round && !settings_round_later_text)
            status = "Could not save an AI key to the keychain: " + *m.save_error;
        return;
    }
    // A key typed before the keychain answered stands.
    for (auto& e : settings->ai.engines)
        if (auto it = m.loaded.find(e.id); it != m.loaded.end() && e.api_key.empty()) e.api_key = it->second;
    // Clears the message's copies, including keys that were not taken over because one was already
    // typed or the engine is gone.
    for (auto& [id, key] : m.loaded) wipe(key);
    // Must be set before the call below: ai_settings_applied tests it and would otherwise just
    // mark the sync as pending again.
    ai_keys_loaded = true;
    if (std::exchange(ai_keys_sync_pending, false)) ai_settings_applied();
}

// Sends all turns the chat holds, so the new user turn or tool results must already be pushed;
// ai_panel and ai_step_chat both do that first. An engine that isn't ready gets a note instead of
// a request, and the turns stay in the chat.
void QuilvaneApp::ai_request(const std::string& engine_id) {
    settings::AiEngine* engine = find_engine(*settings, engine_id);
    ai::Chat* chat = ai_state ? ai_state->find(engine_id) : nullptr;
    if (!engine || !chat) return;
    if (auto problem = ai::engine_problem(*engine)) {
        chat->busy = ai::busy::Idle{};
        chat->note = "\u26A0 " + *problem;
        return;
    }
    chat->busy = ai::busy::Waiting{};
    spawn_task(runtime(), sender(), ctx_, reply_task(*engine, chat->turns, chat->generation));
}

// Replaces whatever list the engine had with a Loading entry. The signature is stored beside it,
// and a result is accepted only while the two are equal.
void QuilvaneApp::ai_list_models(const std::string& engine_id) {
    settings::AiEngine* engine = find_engine(*settings, engine_id);
    if (!engine || !ai_state) return;
    std::string fingerprint = ai::list_signature(*engine);
    // The signature is copied here and moved into the task on the next line, so the two lines
    // can't change places.
    ai_state->models[engine_id] = {fingerprint, ai::model_list::Loading{}};
    spawn_task(runtime(), sender(), ctx_, models_task(*engine, std::move(fingerprint)));
}

void QuilvaneApp::apply_ai(msg::ModelsListed& m) {
    if (!ai_state) return;
    auto it = ai_state->models.find(m.engine_id);
    // The engine's provider, address or key changed since: a newer list is on its way.
    if (it == ai_state->models.end() || it->second.first != m.fingerprint) return;
    if (m.result) it->second.second = ai::model_list::Loaded{**m.result};
    else it->second.second = ai::model_list::Failed{m.result.error()};
}

// On success the reply's turn joins the transcript and its tool calls, if there are some, become
// the chat's Tools state, which ai_step then works off. On failure only the note changes; the
// turns stay as they were sent.
void QuilvaneApp::apply_ai(msg::AiReplied& m) {
    ai::Chat* chat = ai_state ? ai_state->find(m.engine_id) : nullptr;
    // Stopped or started anew since this request went out.
    if (!chat || chat->generation != m.generation) return;
    chat->busy = ai::busy::Idle{};
    if (!m.result) {
        chat->note = "\u26A0 " + m.result.error();
        return;
    }
    ai::Reply& reply = **m.result;
    std::visit(overloaded{
                   [&](ai::stop::MaxTokens&) { chat->note = "The reply was cut off at the output limit."; },
                   [&](ai::stop::Declined& d) { chat->note = "\u26A0 " + d.message; },
                   // A finished turn or tool calls: the turn itself is what the panel shows.
                   [](ai::stop::EndTurn&) {},
                   [](ai::stop::ToolUse&) {},
               },
               reply.stop);
    // Collected before the turn is moved into the transcript on the next line.
    auto calls = reply.turn.tool_uses();
    chat->turns.push_back(std::move(reply.turn));
    // Whatever the stop: a cut-off reply's tool calls still need answers.
    if (!calls.empty()) chat->busy = ai::busy::Tools{std::move(calls), {}, std::nullopt};
}

// ---- the assistant's consoles and tool calls ------------------------------------

// What tool calls wait for outside the frame: the user's answer to a
// question (none while the dialog is open) and file tools running on the
// blocking pool, each under its tool-use id.
struct AiWaits {
    // Three states per call: no entry means the user was not asked yet, an empty optional means
    // the dialog is open, and a value is the answer, true for "Run". ai_tool tells its passes
    // apart by this.
    std::map<std::string, std::optional<bool>> answers;
    // Shared by the frame, which polls it, and the task's callback, which fills it; the mutex
    // guards `done`. The callback holds its own shared_ptr, so the job outlives its map entry if
    // need be.
    struct FileJob {
        std::mutex mutex;
        std::optional<AiToolDone> done;
    };
    std::map<std::string, std::shared_ptr<FileJob>> files;
};

namespace {

// Limits on what a tool result hands to the model. Rows and characters are cut exactly; the two
// byte limits are tested after a whole row or table is written, so the text can run over by the
// last one.
constexpr std::size_t kRowsShown = 100;
constexpr std::size_t kCellChars = 200;
constexpr std::size_t kRunBytes = 20000;
constexpr std::size_t kCatalogBytes = 40000;

// Shortens one cell to kCellChars characters, counted as UTF-8 code points and not bytes. Tabs and
// line breaks become blanks because summarize_run uses them to separate columns and rows.
std::string cell_text(std::string_view v) {
    std::string out;
    std::size_t chars = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(v[i]);
        // Counts only bytes that start a character; continuation bytes look like 10xxxxxx. For
        // "é", 0xC3 gives 0xC0 and counts, while 0xA9 gives 0x80 and is just copied.
        if ((c & 0xC0) != 0x80) {
            // Tested at the start of a character, so a cut never splits one. A cell of exactly 200
            // characters comes back whole; the 201st brings the ellipsis instead.
            if (chars == kCellChars) return out + "\u2026";
            ++chars;
        }
        out.push_back(c == '\t' || c == '\n' || c == '\r' ? ' ' : v[i]);
    }
    return out;
}

ai::Json text_or_null(const std::optional<std::string>& s) { return s ? ai::Json(*s) : ai::Json(nullptr); }

// The model writes the input, so its shape can't be relied on: an input that is no object, a
// missing key and a value that is no string all count as absent.
std::optional<std::string> string_arg(const ai::Json& input, const char* key) {
    auto it = input.is_object() ? input.find(key) : input.end();
    if (it != input.end() && it->is_string()) return it->get<std::string>();
    return std::nullopt;
}

// Built on the first call and kept for the life of the program, so the names in files::specs() are
// read once.
const std::set<std::string>& file_tool_names() {
    static const std::set<std::string> names = [] {
        std::set<std::string> out;
        for (auto& spec : files::specs()) out.insert(spec.name);
        return out;
    }();
    return names;
}

// The result is nested, and each layer is unwrapped in turn: the blocking job itself failed, no
// file tool has that name, the tool reported an error, or there is JSON to return. The first three
// go back to the model as errors.
asio::awaitable<AiToolDone> file_task(std::string name, ai::Json input) {
    // Captures copies, since `name` is still needed below for the unknown-tool text.
    auto job = [name, input] { return files::call(name, input); };
    auto r = co_await rt::blocking(std::move(job));
    if (!r) co_return AiToolDone{r.error(), true};
    if (!*r) co_return AiToolDone{"Unknown tool \u201C" + name + "\u201D.", true};
    if (!**r) co_return AiToolDone{(*r)->error(), true};
    co_return AiToolDone{(**r)->dump(2), false};
}

}  // namespace

// Turns what the tab shows after a run into text for the model; the bool marks an error. A tab
// message wins over an outcome.
std::pair<std::string, bool> summarize_run(const QueryTab& console) {
    if (console.message) return {*console.message, true};
    if (!console.outcome) return {"The query produced no result.", false};
    const db::QueryOutcome& o = *console.outcome;
    std::string text;
    if (o.result) {
        const db::ResultSet& rs = *o.result;
        const std::size_t n = rs.row_count();
        // With 250 rows fetched and more on the server, the first line reads "250 rows (more
        // available), first 100 shown". The column names follow, then the rows, separated by tabs.
        text = std::to_string(n) + " row" + (n == 1 ? "" : "s");
        if (rs.more) text += " (more available)";
        if (n > kRowsShown) text += ", first " + std::to_string(kRowsShown) + " shown";
        text += "\n" + strutil::join(rs.columns, "\t") + "\n";
        for (std::size_t r = 0; r < std::min(n, kRowsShown); ++r) {
            for (std::size_t c = 0; c < rs.columns.size(); ++c) {
                if (c) text += '\t';
                auto v = rs.cell(r, c);
                text += v ? cell_text(*v) : "NULL";
            }
            // Measured once the row is complete, so a row is never cut in the middle.
            const bool full = text.size() >= kRunBytes;
            text += '\n';
            if (full) {
                text += "\u2026 (output truncated)\n";
                break;
            }
        }
    } else if (o.messages.empty()) {
        text = "Done.\n";
    }
    // Messages and notices follow the rows and are added even when the row output was truncated.
    for (auto& m : o.messages) text += m + "\n";
    for (auto& n : o.notices) text += "NOTICE: " + n + "\n";
    return {std::string(strutil::trim_end(text)), false};
}

// Writes one line per table, such as "public.orders: id integer, total numeric". The heading lists
// all schemas even when one is asked for, so a filter that matches nothing still shows the names
// to choose from.
std::string describe_catalog(const complete::Catalog& catalog, std::optional<std::string_view> schema) {
    std::string text = "Dialect: " + std::string(catalog.dialect.name()) + ". Schemas: " +
                       strutil::join(catalog.schemas, ", ") + ".\n";
    for (const complete::Table& t : catalog.tables) {
        if (schema && !strutil::iequals_ascii(t.schema, *schema)) continue;
        text += t.schema + "." + t.name;
        text += t.kind == 'v' ? " (view)" : t.kind == 'm' ? " (materialized view)" : t.kind == 'f' ? " (foreign table)" : "";
        text += ": ";
        for (std::size_t i = 0; i < t.columns.size(); ++i) {
            if (i) text += ", ";
            text += t.columns[i].first + " " + t.columns[i].second;
        }
        text += '\n';
        // Checked after each listed table, so the last line is whole. Tables skipped by the schema
        // filter don't count towards the size.
        if (text.size() > kCatalogBytes) {
            text += "\u2026 (more tables; ask for one schema)\n";
            break;
        }
    }
    return text;
}

// Gives a reason why the SQL may do more than read, or nothing for a plain query. A reason does
// not refuse the SQL: ai_tool only takes it as the sign to ask the user. For MongoDB the read-only
// check alone decides.
std::optional<std::string> ai_sql_changes(std::string_view sql, config::Driver driver, Dialect dialect) {
    if (auto refused = mcp::check_read_only(sql, driver, dialect)) return refused;
    if (driver == config::Driver::MongoDb) return std::nullopt;
    // DuckDB reads a file named where a table goes, with no call to see.
    if (auto file = mcp::file_read(sql, driver)) return file;
    // A query may still call a function with effects (setval, a function of
    // the database's own that deletes): only built-ins known to read pass.
    if (auto name = sql_effects::unlisted(sql, dialect)) return "It calls " + *name + ".";
    return std::nullopt;
}

bool QuilvaneApp::ai_console_tab(std::uint64_t tab_id) const {
    if (!ai_state) return false;
    return std::any_of(ai_state->chats.begin(), ai_state->chats.end(),
                       [&](const ai::Chat& c) { return c.console == tab_id; });
}

// Finds the chat's console by tab id, or opens one and remembers its id. A console the user closed
// no longer matches, so a new one takes its place. The returned index holds only until the tabs
// change.
std::size_t QuilvaneApp::ai_console(const std::string& engine_id, bool activate) {
    ai::Chat* chat = ai_state ? ai_state->find(engine_id) : nullptr;
    if (chat && chat->console)
        for (std::size_t i = 0; i < tabs.size(); ++i)
            if (tabs[i].id == *chat->console) {
                if (activate) active_tab = i;
                return i;
            }
    auto [conn, database] = default_console_target();
    std::string title = "AI";
    if (settings::AiEngine* e = find_engine(*settings, engine_id)) title = e->name;
    const bool had = !tabs.empty();
    const std::size_t before = active_tab;
    std::size_t i = new_tab(std::move(conn), std::move(database), title + " Console", {});
    // Keeps the tab the user was on in front. The old index still names it only if the new tab was
    // placed after it; when there were no tabs before, the new one stays active.
    if (!activate && had && before < i) active_tab = before;
    if (chat) chat->console = tabs[i].id;
    return i;
}

// Called again with the same call for as long as it returns AiToolWait, so each branch must cope
// with repeated passes; what has to last between them is kept in ai_waits under the call's id.
// AiToolRun means a query was handed to a console and ai_step_chat watches it; AiToolDone is the
// answer.
AiToolOutcome QuilvaneApp::ai_tool(const std::string& engine_id, const ai::ToolUse& call) {
    if (!ai_waits) ai_waits = std::make_shared<AiWaits>();
    const ai::Json& input = call.input;
    // The file tools run on the blocking pool; the call waits for them.
    if (file_tool_names().contains(call.name)) {
        // The first pass creates an empty entry and starts the task; later passes find the job and
        // only look whether it is done, so the tool runs once per call.
        auto& job = ai_waits->files[call.id];
        if (!job) {
            job = std::make_shared<AiWaits::FileJob>();
            rt::spawn(runtime(), file_task(call.name, input), [job, ctx = ctx_](rt::Result<AiToolDone> r) {
                {
                    std::lock_guard lock(job->mutex);
                    job->done = r ? std::move(*r) : AiToolDone{r.error(), true};
                }
                if (ctx) ctx->request_repaint();
            });
            return AiToolWait{};
        }
        std::optional<AiToolDone> done;
        {
            std::lock_guard lock(job->mutex);
            done = std::move(job->done);
        }
        if (!done) return AiToolWait{};
        // The result was moved out under the lock before this. `job` refers into the map and must
        // not be used after the erase.
        ai_waits->files.erase(call.id);
        return std::move(*done);
    }
    auto missing_sql = AiToolDone{"Missing \"sql\".", true};
    if (call.name == "run_sql") {
        auto sql = string_arg(input, "sql");
        if (!sql) return missing_sql;
        // SQL from the model may have been steered by text it read: all but a
        // plain query waits for the user's "Run", as does everything when asked.
        if (auto asked = ai_waits->answers.find(call.id); asked != ai_waits->answers.end()) {
            if (!asked->second) return AiToolWait{};
            const bool run = *asked->second;
            // An answer serves once. The value is copied before its entry is erased, and the same
            // id would be asked about anew.
            ai_waits->answers.erase(asked);
            if (!run) return AiToolDone{"The user chose not to run this SQL.", true};
        } else {
            // The console is found or opened without being brought to the front; that waits until
            // the SQL is really going to run.
            const QueryTab& target = tabs[ai_console(engine_id, false)];
            const Host* h = find_host(target.conn_id);
            // With confirm_sql on, every statement is asked about. Otherwise it takes a
            // connection, whose driver and dialect the check needs, and a reason from
            // ai_sql_changes.
            if (settings->ai.confirm_sql || (h && ai_sql_changes(*sql, h->config.driver, host_dialect(h)))) {
                // The entry must exist before the dialog can answer, as the callback writes only
                // to one it finds. It also keeps the next pass from opening a second dialog.
                ai_waits->answers[call.id] = std::nullopt;
                std::string where = h ? tab_target(target) : "No connection";
                // Button 1 is "Run"; every other answer counts as no. The callback owns a share of
                // ai_waits and a copy of the id, so it depends on neither this call nor the chat.
                dialogs.show({platform::Level::Warning, "Run SQL from the AI?",
                              "The assistant wants to run on " + where + ":\n\n" + *sql,
                              {"Don't Run", "Run"},
                              [waits = ai_waits, id = call.id](int answer) {
                                  if (auto it = waits->answers.find(id); it != waits->answers.end())
                                      it->second = answer == 1;
                              }});
                return AiToolWait{};
            }
        }
        const std::size_t i = ai_console(engine_id, true);
        tabs[i].editor = *sql;
        tabs[i].show_output = false;
        // Noted before the run is tried: the id shows whether a guard raised below concerns this
        // console, and the run number whether a run has begun.
        const std::uint64_t id = tabs[i].id, run_before = tabs[i].run;
        run_tab_checked(i, *sql, false);
        // The statement is held for the user's decision. The call is answered at once, as an
        // error, so that the model carries on without sending the statement again.
        if (guard)
            if (auto* r = std::get_if<Guarded::Run>(&guard->guarded.work); r && r->console == id)
                return AiToolDone{"This is a Production connection, so Quilvane is asking the user before running "
                                  "this statement. Don't run it again; the user decides.",
                                  true};
        QueryTab& t = tabs[i];
        // The run number goes along so that ai_step_chat can tell this run from a later one in the
        // same tab.
        if (t.running) return AiToolRun{t.id, t.run, true};
        // Still waiting for the connection's password from the keychain.
        if (!t.message && t.run == run_before && find_host(t.conn_id)) return AiToolRun{t.id, t.run, false};
        return AiToolDone{t.message.value_or("The SQL could not be run."), true};
    }
    if (call.name == "set_console_sql") {
        auto sql = string_arg(input, "sql");
        if (!sql) return missing_sql;
        // Replaces the editor's text and runs nothing.
        tabs[ai_console(engine_id, true)].editor = *sql;
        return AiToolDone{"The SQL is in the console for the user to review.", false};
    }
    if (call.name == "get_schema") {
        const QueryTab& t = tabs[ai_console(engine_id, false)];
        if (t.conn_id.empty() || !find_host(t.conn_id))
            return AiToolDone{"The console has no connection. Use set_target first.", true};
        const std::string conn = t.conn_id, database = t.database;
        // Repeated on each pass while the catalog is on its way. An entry that is missing, or
        // neither loaded nor failed, makes the call wait for another pass.
        ensure_catalog(conn, database);
        auto it = catalogs.find({conn, database});
        if (it == catalogs.end()) return AiToolWait{};
        if (auto* loaded = std::get_if<std::shared_ptr<const complete::Catalog>>(&it->second)) {
            auto schema = string_arg(input, "schema");
            return AiToolDone{describe_catalog(**loaded, schema ? std::optional<std::string_view>(*schema) : std::nullopt),
                              false};
        }
        if (auto* failed = std::get_if<Failed>(&it->second)) return AiToolDone{failed->message, true};
        return AiToolWait{};
    }
    if (call.name == "set_target") {
        const std::string name = string_arg(input, "connection").value_or("");
        const Host* host = nullptr;
        // The display name is trimmed and compared without regard to ASCII case; the first match
        // wins. A missing "connection" argument became an empty name above.
        for (const Host& h : hosts)
            if (strutil::iequals_ascii(strutil::trim(h.config.display_name()), name)) {
                host = &h;
                break;
            }
        if (!host) return AiToolDone{"No connection named \u201C" + name + "\u201D.", true};
        const std::string database = string_arg(input, "database").value_or(host->config.default_database());
        const std::string conn = host->config.id, shown = host->config.display_name();
        QueryTab& t = tabs[ai_console(engine_id, false)];
        // Changes the console's target only; later run_sql and get_schema calls read it from the
        // tab.
        t.conn_id = conn;
        t.database = database;
        return AiToolDone{"The console now targets " + shown + " \u203A " + database + ".", false};
    }
    if (call.name == "get_console") {
        const QueryTab& t = tabs[ai_console(engine_id, false)];
        auto dialect = [](const Host& h) { return std::string(dialect_of(h.config.driver).name()); };
        const Host* h = find_host(t.conn_id);
        ai::Json out = ai::Json::object();
        out["connection"] = text_or_null(h ? std::optional(h->config.display_name()) : std::nullopt);
        out["dialect"] = text_or_null(h ? std::optional(dialect(*h)) : std::nullopt);
        out["database"] = t.database;
        out["sql"] = t.editor;
        ai::Json all = ai::Json::array();
        for (const Host& host : hosts) {
            ai::Json one = ai::Json::object();
            one["name"] = host.config.display_name();
            one["dialect"] = dialect(host);
            ai::Json dbs = ai::Json::array();
            // The list is there only once the host's databases have been read. Until then, or if
            // that failed, the default database stands in, so each connection names at least one.
            const auto* names = host.databases ? std::get_if<std::vector<std::string>>(&*host.databases) : nullptr;
            if (names)
                for (auto& d : *names) dbs.push_back(d);
            else
                dbs.push_back(host.config.default_database());
            one["databases"] = std::move(dbs);
            all.push_back(std::move(one));
        }
        out["available_connections"] = std::move(all);
        return AiToolDone{out.dump(2), false};
    }
    return AiToolDone{"Unknown tool \u201C" + call.name + "\u201D.", true};
}

// Moves each chat with open tool calls one step on. The ids are copied first because a step
// changes chats and may start a request, which shouldn't happen while the loop goes over them.
void QuilvaneApp::ai_step() {
    if (!ai_state) return;
    std::vector<std::string> ids;
    bool busy = false;
    for (auto& c : ai_state->chats) {
        if (std::holds_alternative<ai::busy::Tools>(c.busy)) ids.push_back(c.engine_id);
        busy = busy || !std::holds_alternative<ai::busy::Idle>(c.busy);
    }
    for (auto& id : ids) ai_step_chat(id);
    // The panel's spinner turns while a request or a tool call is on its way.
    if (busy && ctx_) ctx_->request_repaint_after(std::chrono::milliseconds(100));
}

// One step: settle the query that is running, then work through the queue until a call has to
// wait, and once it is empty send all results back to the model.
void QuilvaneApp::ai_step_chat(const std::string& engine_id) {
    ai::Chat* chat = ai_state ? ai_state->find(engine_id) : nullptr;
    auto* busy = chat ? std::get_if<ai::busy::Tools>(&chat->busy) : nullptr;
    if (!busy) return;
    // The state is taken out and the chat left Idle meanwhile. Each path that has to wait must
    // therefore go through put_back, or the remaining calls and results are lost.
    ai::busy::Tools state = std::move(*busy);
    chat->busy = ai::busy::Idle{};
    const std::uint64_t generation = chat->generation;
    // Looks the chat up again instead of using the old pointer. If the generation has changed
    // since, the chat was stopped or started anew and the state is dropped.
    auto put_back = [&] {
        ai::Chat* c = ai_state->find(engine_id);
        if (c && c->generation == generation) c->busy = std::move(state);
    };
    auto add = [&](const std::string& id, AiToolDone d) {
        state.results.push_back(ai::ToolResult{id, std::move(d.content), d.is_error});
    };

    if (state.run && state.running) {
        ai::busy::PendingRun& p = *state.run;
        auto t = std::find_if(tabs.begin(), tabs.end(), [&](const QueryTab& q) { return q.id == p.console; });
        std::optional<AiToolDone> done;
        if (t == tabs.end()) {
            done = AiToolDone{"The console was closed before the query finished.", true};
        } else {
            // A run that was waiting for its password shows up as a new run number. With p.run 4
            // and not started, a tab at run 5 sets started and p.run to 5; the query is then over
            // once the tab stops running or moves past 5.
            if (!p.started && t->run != p.run) {
                p.started = true;
                p.run = t->run;
            }
            // Not begun yet: a message on the tab means it never will, and becomes the answer.
            // Without one the wait goes on.
            if (!p.started) {
                if (t->message) done = AiToolDone{*t->message, true};
            } else if (!(t->running && t->run == p.run)) {
                auto [text, error] = summarize_run(*t);
                done = AiToolDone{std::move(text), error};
            }
        }
        if (!done) return put_back();
        add(*state.running, std::move(*done));
        // Both are cleared together, so that a later step doesn't add a second result for the same
        // call.
        state.run.reset();
        state.running.reset();
    }

    while (!state.queue.empty()) {
        // A copy, because the queue's front is erased below while the call's id is still needed.
        ai::ToolUse call = state.queue.front();
        AiToolOutcome out = ai_tool(engine_id, call);
        // The call stays at the front of the queue, so the next step asks for it again under the
        // same id.
        if (std::holds_alternative<AiToolWait>(out)) return put_back();
        state.queue.erase(state.queue.begin());
        // One query at a time: the calls behind it stay queued until its result is in, which keeps
        // the results in the order of the calls.
        if (auto* run = std::get_if<AiToolRun>(&out)) {
            state.running = call.id;
            state.run = ai::busy::PendingRun{run->console, run->run, run->started};
            return put_back();
        }
        add(call.id, std::get<AiToolDone>(std::move(out)));
    }

    // Looked up afresh, since the tools ran in between; the results of a chat stopped meanwhile
    // are not sent.
    chat = ai_state->find(engine_id);
    if (!chat || chat->generation != generation) return;
    ai::Turn answers;
    answers.role = ai::Role::User;
    // All results go into a single user turn, one for each call of the reply, before the model is
    // asked to go on.
    answers.blocks = std::move(state.results);
    chat->turns.push_back(std::move(answers));
    ai_request(engine_id);
}

void QuilvaneApp::ai_panel() {
    if (!ai_state || !settings) return;
    std::vector<ai::PanelAction> actions = ai::panel(*ai_state, settings->ai);
    for (ai::PanelAction& a : actions) {
        std::visit(overloaded{
                       [&](ai::action::Send& s) {
                           ai::Chat* chat = ai_state->find(s.engine_id);
                           if (!chat) return;
                           // Empties the input field even when only blanks were typed; nothing is
                           // sent then.
                           std::string prompt(strutil::trim(std::exchange(chat->input, std::string())));
                           if (prompt.empty()) return;
                           chat->note.reset();
                           chat->remember(prompt);
                           chat->turns.push_back(ai::Turn::user_text(prompt));
                           ai_request(s.engine_id);
                       },
                       [&](ai::action::StopChat& s) {
                           if (ai::Chat* chat = ai_state->find(s.engine_id)) chat->stop();
                       },
                       [&](ai::action::NewChat& n) {
                           ai::Chat* chat = ai_state->find(n.engine_id);
                           if (!chat) return;
                           // Makes a reply still on its way, and tool state taken out by a step,
                           // fail the generation check, so neither ends up in the emptied chat.
                           // The chat's console is kept and serves the new conversation too.
                           ++chat->generation;
                           chat->turns.clear();
                           chat->busy = ai::busy::Idle{};
                           chat->note.reset();
                       },
                       [&](ai::action::UseInConsole& u) { tabs[ai_console(u.engine_id, true)].editor = u.text; },
                       [&](ai::action::ListModels& l) { ai_list_models(l.engine_id); },
                       [&](ai::action::SetModel& m) {
                           if (settings::AiEngine* e = find_engine(*settings, m.engine_id)) {
                               e->model = m.model;
                               save_settings();
                           }
                       },
                       [&](ai::action::OpenSettings&) {
                           if (prefs) prefs->open_ai();
                       },
                       [&](ai::action::HidePanel&) {
                           settings->ai.panel_visible = false;
                           save_settings();
                       },
                   },
                   a);
    }
}

}  // namespace app
