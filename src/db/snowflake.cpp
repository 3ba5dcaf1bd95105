// Snowflake statements over the SQL API: opening a session, submitting SQL,
// following an answer through its polls and result partitions, errors to
// DbError, cancel, and the session layer's script, dry-run and edit forms.
#include "db/snowflake.h"

#include <charconv>

#include <nlohmann/json.hpp>

#include "config.h"
#include "db/run.h"
#include "db/run_batches.h"
#include "db/snowflake_text.h"
#include "net/http.h"
#include "persist.h"
#include "rt/asio.h"
#include "safety.h"
#include "strutil.h"

namespace db::snowflake {

namespace {

using Json = nlohmann::json;
using Rows = std::vector<std::vector<std::optional<std::string>>>;

constexpr std::string_view kNoStatusUrl = "Snowflake didn't say where to check the statement";
constexpr std::string_view kCancelled = "The statement was cancelled";
constexpr std::string_view kNotEditable = "editing Snowflake results isn't supported yet";
constexpr std::string_view kEditOk = "QZT_OK";
constexpr std::string_view kEditNotOne = "QZT_NOT_ONE_ROW ";

const std::string* str(const Json& j, const char* key) {
    if (!j.is_object()) return nullptr;
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

// The first n characters (not bytes) of UTF-8 text.
std::string first_chars(std::string_view s, std::size_t n) {
    std::size_t i = 0;
    for (std::size_t chars = 0; i < s.size() && chars < n; ++chars) {
        ++i;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    }
    return std::string(s.substr(0, i));
}

// A poll address must stay on the session's own host: one leading "/",
// nothing that could name another host or user, no blanks or controls.
bool is_status_path(std::string_view p) {
    if (!p.starts_with('/') || p.starts_with("//")) return false;
    if (p.find('@') != std::string_view::npos || p.find("://") != std::string_view::npos) return false;
    return std::none_of(p.begin(), p.end(), [](char c) {
        auto u = static_cast<unsigned char>(c);
        return u <= 0x20 || u == 0x7F || c == '\\';
    });
}

// Whether an http:// address (without the scheme) names this computer.
bool loopback(std::string_view rest) {
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (authority.find('@') != std::string_view::npos) return false;
    std::string_view host;
    if (authority.starts_with('[')) host = authority.substr(0, authority.find(']') + 1);
    else host = authority.substr(0, authority.find(':'));
    if (ascii_lower(host) == "localhost" || host == "[::1]") return true;
    if (!host.starts_with("127.")) return false;
    int dots = 0;
    for (char c : host) {
        if (c == '.') ++dots;
        else if (c < '0' || c > '9') return false;
    }
    return dots == 3 && !host.ends_with('.');
}

std::vector<std::optional<std::string>> parse_row(const Json& row) {
    std::vector<std::optional<std::string>> out;
    if (!row.is_array()) return out;
    out.reserve(row.size());
    for (const auto& cell : row) {
        if (cell.is_null()) out.emplace_back();
        else if (cell.is_string()) out.emplace_back(cell.get<std::string>());
        else out.emplace_back(cell.dump());
    }
    return out;
}

void append_rows(Rows& rows, const Json& answer) {
    if (!answer.is_object()) return;
    auto it = answer.find("data");
    if (it == answer.end() || !it->is_array()) return;
    for (const auto& row : *it) rows.push_back(parse_row(row));
}

// Empties the running-statement slot when a submission ends, however it ends.
struct ClearRunning {
    Inner& inner;
    ~ClearRunning() { inner.clear_running(); }
};

std::string message_of(const Json& answer, std::string_view body) {
    const std::string* message = str(answer, "message");
    const std::string* state = str(answer, "sqlState");
    if (message && state) return *message + " [" + *state + "]";
    if (message) return *message;
    return first_chars(body, 500);
}

// The path to poll: a path as given, or an absolute address on the
// session's own host cut to its path.
std::optional<std::string> status_path(const Inner& in, std::string_view url) {
    if (url.starts_with(in.base) && url.substr(in.base.size()).starts_with('/')) url.remove_prefix(in.base.size());
    if (!is_status_path(url)) return std::nullopt;
    return std::string(url);
}

// Statuses with which the service asks the client to slow down and retry.
bool asks_to_retry(int status) { return status == 429 || status == 503 || status == 504; }

// Waits before a retry in short steps, so a cancel ends the wait at once.
asio::awaitable<bool> pause_unless_cancelled(const Inner& in, std::chrono::milliseconds d) {
    using namespace std::chrono_literals;
    const auto until = std::chrono::steady_clock::now() + d;
    while (!in.cancel_requested()) {
        const auto left = until - std::chrono::steady_clock::now();
        if (left <= 0ms) co_return true;
        co_await rt::sleep(std::min<std::chrono::steady_clock::duration>(left, 50ms));
    }
    co_return false;
}

asio::awaitable<std::expected<Json, DbError>> finish(Inner& in, net::Request req) {
    const auto start = std::chrono::steady_clock::now();
    int retried = 0;
    for (;;) {
        auto resp = co_await in.client->send(req);
        if (!resp) {
            auto& e = resp.error();
            if (e.failure == net::Failure::Connect)
                co_return std::unexpected(DbError("Could not connect to Snowflake: " + e.text, DbErrorKind::ConnectionLost));
            co_return std::unexpected(
                DbError(e.text, e.failure == net::Failure::Lost ? DbErrorKind::ConnectionLost : DbErrorKind::Other));
        }
        const std::string body = strutil::lossy_utf8(resp->body);
        Json answer = Json::parse(body, nullptr, false);
        if (answer.is_discarded()) answer = nullptr;
        if (const std::string* h = str(answer, "statementHandle")) in.set_running(*h);
        const int status = resp->status;
        if (asks_to_retry(status) && retried < in.timing.retries) {
            if (!co_await pause_unless_cancelled(in, in.timing.retry_first * (1 << retried)))
                co_return std::unexpected(DbError::cancelled(std::string(kCancelled)));
            ++retried;
            // The same request id: the service runs a resubmitted statement once.
            if (req.method == "POST" && !req.url.ends_with("&retry=true")) req.url += "&retry=true";
            continue;
        }
        retried = 0;
        if (status == 202) {
            const std::string* url = str(answer, "statementStatusUrl");
            auto path = url ? status_path(in, *url) : std::nullopt;
            if (!path) co_return std::unexpected(DbError(std::string(kNoStatusUrl)));
            const auto elapsed = std::chrono::steady_clock::now() - start;
            co_await rt::sleep(elapsed < in.timing.fast_for ? in.timing.poll_fast : in.timing.poll_slow);
            auto next = in.request("GET", *path);
            if (!next) co_return std::unexpected(DbError(std::move(next.error())));
            req = std::move(*next);
            continue;
        }
        if (status == 200) co_return answer;
        if (status == 401 || status == 403)
            co_return std::unexpected(DbError("Snowflake refused the sign-in (" + net::status_text(status) +
                                                  "): " + message_of(answer, body),
                                              DbErrorKind::Authentication));
        const std::string* state = str(answer, "sqlState");
        co_return std::unexpected(
            DbError(message_of(answer, body), state ? DbError::kind_of_sqlstate(*state) : DbErrorKind::Sql));
    }
}

asio::awaitable<std::expected<Json, DbError>> get(Inner& in, std::string path) {
    auto req = in.request("GET", path);
    if (!req) co_return std::unexpected(DbError(std::move(req.error())));
    co_return co_await finish(in, std::move(*req));
}

asio::awaitable<std::expected<RawResult, DbError>> read_result(Inner& in, Json answer, std::size_t limit) {
    RawResult r;
    const Json* meta = nullptr;
    if (answer.is_object())
        if (auto it = answer.find("resultSetMetaData"); it != answer.end() && it->is_object()) meta = &*it;
    if (meta)
        if (auto it = meta->find("rowType"); it != meta->end() && it->is_array())
            for (const auto& col : *it) {
                const std::string* name = str(col, "name");
                const std::string* type = str(col, "type");
                r.names.push_back(name ? *name : "?");
                r.types.push_back(ascii_lower(type ? *type : "text"));
            }
    append_rows(r.rows, answer);
    r.total = r.rows.size();
    std::size_t partitions = 1;
    if (meta) {
        if (auto it = meta->find("numRows"); it != meta->end() && it->is_number_unsigned()) r.total = it->get<std::uint64_t>();
        if (auto it = meta->find("partitionInfo"); it != meta->end() && it->is_array()) partitions = it->size();
    }
    const std::string* h = str(answer, "statementHandle");
    const std::string handle = h ? *h : std::string();
    for (std::size_t p = 1; p < partitions && r.rows.size() < limit && !handle.empty(); ++p) {
        auto part = co_await get(in, "/api/v2/statements/" + handle + "?partition=" + std::to_string(p));
        if (!part) co_return std::unexpected(std::move(part.error()));
        // A part that can't be read fails the result: its rows must not just go missing.
        if (!part->is_object() || !part->contains("data") || !(*part)["data"].is_array())
            co_return std::unexpected(
                DbError("Snowflake sent part " + std::to_string(p + 1) +
                        " of the result in a form that couldn't be read"));
        append_rows(r.rows, *part);
    }
    if (r.rows.size() > limit) r.rows.resize(limit);
    co_return r;
}

ResultSet result_set(const RawResult& r) {
    ResultSet rs;
    rs.columns = r.names;
    for (const auto& t : r.types) rs.kinds.push_back(value_kind(t));
    rs.kinds.resize(rs.columns.size(), ValueKind::Other);
    rs.edit.assign(rs.columns.size(), EditEntry(std::string(kNotEditable)));
    rs.rows.set_width(rs.columns.size());
    for (auto& row : display_rows(r.rows, r.types)) {
        row.resize(rs.columns.size());
        rs.rows.push_row(row);
    }
    rs.rows.shrink_to_fit();
    rs.more = r.total > r.rows.size();
    rs.dialect = Dialect::Snowflake;
    return rs;
}

std::string count_line(std::uint64_t total) { return std::to_string(total) + " row" + (total == 1 ? "" : "s"); }

QueryOutcome outcome(const std::vector<RawResult>& results, std::chrono::steady_clock::time_point start) {
    QueryOutcome out;
    for (std::size_t i = 0; i < results.size(); ++i) {
        std::string prefix = results.size() == 1 ? "" : "Statement " + std::to_string(i + 1) + ": ";
        out.messages.push_back(prefix + count_line(results[i].total));
    }
    if (!results.empty()) out.result = result_set(results.back());
    out.elapsed = std::chrono::steady_clock::now() - start;
    return out;
}

// A statement as the middle of a multi-statement text: its own trailing
// semicolons dropped, and the separator on a line of its own, so a
// trailing line comment can't swallow it.
std::string joined(const std::vector<std::string>& statements, std::string_view indent = "") {
    std::string out;
    for (const auto& s : statements) out += std::string(indent) + trimmed_statement(s) + "\n" + std::string(indent) + ";\n";
    return out;
}

}  // namespace

std::string literal(std::string_view text) { return Dialect(Dialect::Snowflake).string_literal(text); }

asio::awaitable<std::expected<std::vector<RawResult>, DbError>> execute(const SfSession& s, std::string sql,
                                                                        std::size_t limit, bool single) {
    Inner& in = *s.inner;
    in.forget_cancel();  // one meant for an earlier submission
    ClearRunning clear{in};
    // One statement goes as a single-statement request: a multi-statement
    // request needs a warehouse in the session, which a user may not have.
    single = single || safety::script_statements(sql, Dialect::Snowflake).size() <= 1;
    nlohmann::ordered_json body;
    body["statement"] = std::move(sql);
    body["parameters"] = {{"MULTI_STATEMENT_COUNT", single ? "1" : "0"}};
    if (!s.database.empty()) body["database"] = s.database;
    if (!s.schema.empty()) body["schema"] = s.schema;
    if (!in.warehouse.empty()) body["warehouse"] = in.warehouse;
    if (!in.role.empty()) body["role"] = in.role;
    // Asynchronous, so the statement's handle (which Cancel needs) comes back
    // at once instead of when the statement ends or 45 seconds have passed.
    auto req = in.request("POST", "/api/v2/statements?requestId=" + persist::new_uuid() + "&async=true");
    if (!req) co_return std::unexpected(DbError(std::move(req.error())));
    req->headers.push_back({"Content-Type", "application/json"});
    req->body = body.dump(-1, ' ', false, Json::error_handler_t::replace);
    auto answer = co_await finish(in, std::move(*req));
    if (!answer) co_return std::unexpected(std::move(answer.error()));
    std::vector<RawResult> results;
    if (auto it = answer->is_object() ? answer->find("statementHandles") : answer->end();
        answer->is_object() && it != answer->end() && it->is_array()) {
        for (const auto& h : *it) {
            if (!h.is_string()) continue;
            auto each = co_await get(in, "/api/v2/statements/" + h.get<std::string>());
            if (!each) co_return std::unexpected(std::move(each.error()));
            auto r = co_await read_result(in, std::move(*each), limit);
            if (!r) co_return std::unexpected(std::move(r.error()));
            results.push_back(std::move(*r));
        }
        co_return results;
    }
    auto r = co_await read_result(in, std::move(*answer), limit);
    if (!r) co_return std::unexpected(std::move(r.error()));
    results.push_back(std::move(*r));
    co_return results;
}

asio::awaitable<std::expected<SfSession, DbError>> connect(config::ConnectionConfig c, std::string database,
                                                           Timing timing) {
    const std::string account = account_host(c.host);
    if (account.empty()) co_return std::unexpected(DbError("Enter the Snowflake account identifier."));
    const std::string_view host = trim_unicode(c.host);
    const bool plain_http = host.starts_with("http://");
    const std::string account_server = account + "." + account_domain(c.host);
    if (!plain_http && !plain_host_name(account_server))
        co_return std::unexpected(DbError("The Snowflake account identifier can hold only letters, digits, \".\", "
                                          "\"_\" and \"-\"."));
    const std::string user = stored_name(c.user);
    Auth auth;
    switch (c.snowflake_auth) {
    case config::SnowflakeAuth::ConnectionsToml: co_return std::unexpected(DbError("connections.toml wasn't read"));
    case config::SnowflakeAuth::KeyPair: {
        if (user.empty()) co_return std::unexpected(DbError("Enter the Snowflake user name."));
        auto key = read_private_key(c.private_key_path, c.password);
        if (!key) co_return std::unexpected(DbError(std::move(key.error())));
        auto fp = public_key_fingerprint(*key);
        if (!fp) co_return std::unexpected(DbError(std::move(fp.error())));
        const std::string part = jwt_account(account);
        auth = KeyPairAuth{part + "." + user + "." + *fp, part + "." + user, std::move(*key)};
        break;
    }
    case config::SnowflakeAuth::AccessToken:
    case config::SnowflakeAuth::OAuth: {
        std::string token(trim_unicode(c.password));
        if (token.empty()) co_return std::unexpected(DbError("Enter the token."));
        auth = TokenAuth{std::move(token), c.snowflake_auth == config::SnowflakeAuth::OAuth ? "OAUTH"
                                                                                         : "PROGRAMMATIC_ACCESS_TOKEN"};
        break;
    }
    }
    std::string base;
    if (plain_http) {
        std::string_view rest = host.substr(7);
        // The token would cross the network in the clear.
        if (!loopback(rest))
            co_return std::unexpected(DbError(
                "A plain http:// address is only accepted for this computer (localhost or 127.0.0.1); use https:// "
                "for the Snowflake account"));
        while (rest.ends_with('/')) rest.remove_suffix(1);
        base = "http://" + std::string(rest);
    } else {
        base = "https://" + account_server;
    }
    const auto secs = std::max<std::uint64_t>(c.connect_timeout_secs, 1);
    // Locals, not temporaries: g++ 12 mishandles temporaries that share a
    // full-expression with co_await.
    auto executor = co_await asio::this_coro::executor;
    net::ClientOptions options{"Quilvane/0.1.0", std::chrono::seconds(std::min<std::uint64_t>(secs, 86400))};
    auto client = net::Client::make(executor, std::move(options));
    if (!client) co_return std::unexpected(DbError(std::move(client.error())));
    auto inner = std::make_shared<Inner>();
    inner->base = std::move(base);
    inner->warehouse = stored_name(c.warehouse);
    inner->role = stored_name(c.role);
    inner->auth = std::move(auth);
    inner->client = std::move(*client);
    inner->timing = std::move(timing);
    SfSession session{stored_name(database), stored_name(c.schema), std::move(inner)};
    auto probe = co_await execute(session, "SELECT 1", 1);
    if (!probe) co_return std::unexpected(std::move(probe.error()));
    co_return session;
}

asio::awaitable<std::expected<Rows, std::string>> query(const SfSession& s, std::string sql) {
    auto r = co_await execute(s, std::move(sql), kNoLimit, true);
    if (!r) co_return std::unexpected(std::move(r.error().message));
    if (r->empty()) co_return Rows{};
    co_return display_rows(std::move(r->back().rows), r->back().types);
}

asio::awaitable<std::expected<std::vector<std::map<std::string, std::string>>, std::string>> show(const SfSession& s,
                                                                                                 std::string sql) {
    auto r = co_await execute(s, std::move(sql), kNoLimit, true);
    if (!r) co_return std::unexpected(std::move(r.error().message));
    if (r->empty()) co_return std::unexpected(std::string("No result"));
    const RawResult& last = r->back();
    std::vector<std::map<std::string, std::string>> out;
    for (const auto& row : last.rows) {
        std::map<std::string, std::string> m;
        for (std::size_t i = 0; i < row.size() && i < last.names.size(); ++i)
            m[ascii_lower(last.names[i])] = row[i].value_or("");
        out.push_back(std::move(m));
    }
    co_return out;
}

asio::awaitable<std::expected<QueryOutcome, DbError>> run_query(const SfSession& s, gate::Text script,
                                                                std::size_t limit) {
    const auto start = std::chrono::steady_clock::now();
    auto results = co_await execute(s, std::move(script).take(), limit);
    if (!results) co_return std::unexpected(std::move(results.error()));
    co_return outcome(*results, start);
}

std::optional<std::string> dry_run_refusal(const std::vector<std::string>& statements) {
    for (const auto& text : statements)
        for (const auto& st : safety::statements(safety::script_statements(text, Dialect::Snowflake), Dialect::Snowflake)) {
            if (st.kind == safety::Kind::SchemaChange || st.verb == "UNDROP")
                return st.verb + " commits on its own on Snowflake, so it can't be dry-run";
            if (st.verb == "BEGIN" || st.verb == "START" || st.verb == "COMMIT" || st.verb == "ROLLBACK")
                return st.verb + " controls the transaction that Dry Run rolls back, so it can't be dry-run";
        }
    return std::nullopt;
}

asio::awaitable<std::expected<std::vector<QueryOutcome>, DbError>> dry_run(const SfSession& s, gate::Texts texts,
                                                                           std::size_t limit) {
    const std::vector<std::string> statements = gate::strings(std::move(texts));
    if (auto refused = dry_run_refusal(statements)) co_return std::unexpected(DbError::sql(std::move(*refused)));
    // One request: the SQL API keeps an explicit transaction only within
    // the request that opened it, so nothing here outlives the request, and
    // nothing in it commits.
    const auto start = std::chrono::steady_clock::now();
    auto results = co_await execute(s, "BEGIN TRANSACTION;\n" + joined(statements) + "ROLLBACK;", limit);
    if (!results) co_return std::unexpected(std::move(results.error()));
    std::vector<QueryOutcome> out;
    for (std::size_t i = 1; i + 1 < results->size(); ++i) out.push_back(outcome({(*results)[i]}, start));
    co_return out;
}

std::string edit_block(const std::vector<std::string>& statements, bool check_one_row) {
    std::string block = "DECLARE\n  qzt_rows INTEGER DEFAULT 0;\nBEGIN\n  BEGIN TRANSACTION;\n";
    for (std::size_t i = 0; i < statements.size(); ++i) {
        block += joined({statements[i]}, "  ");
        if (!check_one_row) continue;
        block += "  qzt_rows := COALESCE(SQLROWCOUNT, 0);\n"
                 "  IF (qzt_rows <> 1) THEN\n"
                 "    ROLLBACK;\n"
                 "    RETURN '" + std::string(kEditNotOne) + std::to_string(i + 1) + " ' || qzt_rows;\n"
                 "  END IF;\n";
    }
    block += "  COMMIT;\n  RETURN '" + std::string(kEditOk) +
             "';\nEXCEPTION\n  WHEN OTHER THEN\n    ROLLBACK;\n    RAISE;\nEND;";
    return "EXECUTE IMMEDIATE " + literal(block);
}

std::expected<void, std::string> edit_answer(const std::vector<std::string>& statements,
                                             std::optional<std::string_view> answer) {
    if (answer == kEditOk) return {};
    if (answer && answer->starts_with(kEditNotOne)) {
        std::string_view rest = answer->substr(kEditNotOne.size());
        const auto space = rest.find(' ');
        std::size_t index = 0;
        std::int64_t count = 0;
        auto a = std::from_chars(rest.data(), rest.data() + std::min(space, rest.size()), index);
        if (space != std::string_view::npos) std::from_chars(rest.data() + space + 1, rest.data() + rest.size(), count);
        if (a.ec == std::errc() && index >= 1 && index <= statements.size())
            return std::unexpected(not_one_row(count < 0 ? 0 : static_cast<std::uint64_t>(count), statements[index - 1]));
    }
    return std::unexpected(std::string(
        "Snowflake gave no clear answer to the edit, so check whether the changes were saved"));
}

asio::awaitable<std::expected<std::uint64_t, std::string>> apply_updates(const SfSession& s, gate::Writes writes,
                                                                         bool check_one_row) {
    const std::vector<std::string>& statements = writes.statements();
    if (!check_one_row) {
        // One request: the API keeps an explicit transaction only within it.
        std::string text = "BEGIN;\n";
        for (std::size_t i = 0; i < statements.size(); ++i) text += (i ? ";\n" : "") + statements[i];
        text += ";\nCOMMIT;";
        auto r = co_await execute(s, std::move(text), 0);
        if (!r) co_return std::unexpected(std::move(r.error().message));
        co_return statements.size();
    }
    // One statement that checks each count and commits everything or
    // nothing: separate BEGIN, statement and ROLLBACK requests would each
    // commit on their own.
    auto r = co_await execute(s, edit_block(statements, check_one_row), 1, true);
    if (!r) co_return std::unexpected(std::move(r.error().message));
    std::optional<std::string_view> answer;
    if (!r->empty() && !r->back().rows.empty() && !r->back().rows[0].empty() && r->back().rows[0][0])
        answer = *r->back().rows[0][0];
    if (auto ok = edit_answer(statements, answer); !ok) co_return std::unexpected(std::move(ok.error()));
    co_return statements.size();
}

asio::awaitable<std::expected<BatchesRun, std::string>> apply_batches(const SfSession& s, gate::Writer writer,
                                                                      BatchTarget target, NextBatchInto next,
                                                                      Between between) {
    const Dialect d = Dialect::Snowflake;
    const std::string into = d.qualified(target.schema, target.table);
    std::string tag;
    for (char c : persist::new_uuid())
        if (c != '-') tag.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c);
    const std::string staging = d.qualified(target.schema, "QUILVANE_ROWS_" + tag);
    std::string names;
    for (const auto& c : target.columns) names += (names.empty() ? "" : ", ") + d.quote_ident(c);
    auto make = std::make_shared<NextBatchInto>(std::move(next));

    // The staging table takes the target's column types and nothing else:
    // no default of the target (a sequence, say) runs for rows that may
    // never arrive.
    auto made_table = co_await execute(
        s, "CREATE TRANSIENT TABLE " + staging + " AS SELECT " + names + " FROM " + into + " WHERE 1 = 0", 0, true);
    if (!made_table) {
        // No table can be made here: the whole list in one request, heard
        // as done once it is made, since nothing stops it after that.
        struct All {
            std::vector<std::string> statements;
            std::uint64_t batches = 0;
        };
        auto job = [make, into]() -> std::expected<All, std::string> {
            All all;
            for (;; ++all.batches) {
                auto batch = (*make)(into);
                if (!batch) return std::unexpected(std::move(batch.error()));
                if (!*batch) return all;
                for (auto& statement : **batch) all.statements.push_back(std::move(statement));
            }
        };
        auto all = co_await rt::blocking(std::move(job));
        if (!all) co_return std::unexpected(std::move(all.error()));
        if (!*all) co_return std::unexpected(std::move(all->error()));
        if (between && !between((*all)->batches)) co_return std::unexpected(std::string(kStoppedBetween));
        auto writes = writer.admit(std::move((*all)->statements));
        if (!writes) co_return std::unexpected(std::move(writes.error()));
        auto applied = co_await apply_updates(s, std::move(*writes), false);
        if (!applied) co_return std::unexpected(std::move(applied.error()));
        co_return BatchesRun{*applied, {}};
    }
    RunStatement one = [&s](std::string statement, std::uint64_t) -> asio::awaitable<std::expected<void, std::string>> {
        auto r = co_await execute(s, std::move(statement), 0, true);
        if (!r) co_return std::unexpected(std::move(r.error().message));
        co_return std::expected<void, std::string>{};
    };
    auto ran = run_each_batch([make, staging] { return (*make)(staging); }, std::move(one), std::move(between));
    auto all = co_await std::move(ran);
    std::optional<std::string> failure;
    std::uint64_t statements = 0;
    if (all) statements = *all;
    else failure = std::move(all.error());
    // One statement, so all of the rows arrive or none.
    if (!failure) {
        auto moved = co_await execute(
            s, "INSERT INTO " + into + " (" + names + ") SELECT " + names + " FROM " + staging, 0, true);
        if (!moved) failure = std::move(moved.error().message);
    }
    // A table left behind stays in the user's schema: say so, with why.
    std::string left;
    if (auto dropped = co_await execute(s, "DROP TABLE IF EXISTS " + staging, 0, true); !dropped)
        left = "The table " + staging + " that gathered the rows could not be dropped: " + dropped.error().message;
    if (failure) co_return std::unexpected(left.empty() ? std::move(*failure) : *failure + "\n\n" + left);
    co_return BatchesRun{statements, std::move(left)};
}

asio::awaitable<std::expected<void, std::string>> SfCancel::cancel() const {
    if (!inner) co_return std::expected<void, std::string>{};
    inner->request_cancel();
    auto handle = inner->running();
    if (!handle) co_return std::expected<void, std::string>{};
    auto req = inner->request("POST", "/api/v2/statements/" + *handle + "/cancel");
    if (!req) co_return std::unexpected(std::move(req.error()));
    // The API takes JSON only; without this curl would label the empty body a form.
    req->headers.push_back({"Content-Type", "application/json"});
    auto resp = co_await inner->client->send(std::move(*req));
    if (!resp) co_return std::unexpected(std::move(resp.error().text));
    if (resp->status != 200) {
        const std::string body = strutil::lossy_utf8(resp->body);
        Json answer = Json::parse(body, nullptr, false);
        if (answer.is_discarded()) answer = nullptr;
        co_return std::unexpected("Snowflake didn't cancel the statement (" + net::status_text(resp->status) +
                                  "): " + message_of(answer, body));
    }
    co_return std::expected<void, std::string>{};
}

}  // namespace db::snowflake
