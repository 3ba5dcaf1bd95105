// Running SQL on an Oracle session: statements without rows, queries paged
// up to a row limit with their LOB cells read out, and whole console
// scripts with their message lines.
#include <chrono>
#include <limits>

#include "db/oracle.h"
#include "sql_lex.h"
#include "strutil.h"

namespace db::oracle {

namespace on = oracle_net;

namespace {

// Rows asked for by each follow-up fetch; the first batch comes with the query itself.
constexpr std::uint32_t kPage = 500;
constexpr const char* kNoEditing = "editing Oracle results isn't supported yet";

// The statement's words, comments and opening brackets skipped.
std::vector<std::string_view> leading_words(std::string_view sql, std::size_t n) {
    // Brackets are skipped only before the first word, so "(SELECT" yields SELECT. Anything else
    // that isn't a word ends the list, which can therefore be shorter than n. The views point into
    // sql, which must outlive them.
    std::vector<std::string_view> out;
    for (const auto& t : sql_lex::tokens(sql, Dialect::Oracle)) {
        if (t.is_comment() || (out.empty() && t.kind == sql_lex::Kind::Open)) continue;
        if (t.kind != sql_lex::Kind::Word) break;
        out.push_back(t.text(sql));
        if (out.size() == n) break;
    }
    return out;
}

// Expects upper case, as first_keyword returns it; "insert" would not match.
bool is_dml(std::string_view word) {
    return word == "INSERT" || word == "UPDATE" || word == "DELETE" || word == "MERGE";
}

// Blocks and calls can write too; without a COMMIT after them their
// changes die with the session.
bool is_block(std::string_view word) { return word == "BEGIN" || word == "DECLARE" || word == "CALL"; }

std::optional<DbError> refuse_placeholder(std::string_view sql) {
    auto p = placeholder(sql);
    if (!p) return std::nullopt;
    return DbError("The statement has the bind placeholder " + *p +
                       ", and the console sends no bind values: write the value into the SQL",
                   DbErrorKind::Sql);
}

std::string plural(std::uint64_t n) { return n == 1 ? "" : "s"; }

// A cell that needs no further call to the server; nullopt for LOB
// locators, which must be read.
std::optional<std::optional<std::string>> ready_cell(const on::Value& v, bool binary) {
    // The two optionals say different things. An empty outer one means that the LOB must still be
    // read from the server; a set outer one with an empty inner one is a finished NULL cell.
    auto* lob = std::get_if<on::LobValue>(&v.v);
    if (!lob) return display(v);
    if (auto* in = std::get_if<on::LobValue::Inline>(&lob->v)) {
        // The data came along with the row. Binary data is shown as hex; text goes through
        // lossy_utf8 because its bytes need not be valid UTF-8.
        std::string_view bytes(reinterpret_cast<const char*>(in->data.data()), in->data.size());
        if (binary) return std::optional<std::string>(hex(bytes));
        return std::optional<std::string>(strutil::lossy_utf8(bytes));
    }
    // An empty LOB is an empty string, not a NULL, and the two stay apart in the result.
    if (std::holds_alternative<on::LobValue::Empty>(lob->v)) return std::optional<std::string>(std::string());
    // This is a set outer value around an empty inner one. Returning std::nullopt here would send
    // the caller looking for a locator that isn't there.
    if (std::holds_alternative<on::LobValue::Null>(lob->v)) return std::optional<std::string>();
    return std::nullopt;
}

}  // namespace

// Text with no leading word, such as a lone comment, gives an empty string.
std::string first_keyword(std::string_view sql) {
    auto w = leading_words(sql, 1);
    return w.empty() ? std::string() : strutil::ascii_upper(w[0]);
}

// Two words are needed for ALTER alone: ALTER SESSION takes the PL/SQL path, while ALTER TABLE is
// executed like other statements. A bracketed query, (SELECT 1 FROM dual), still routes as a
// query.
Route route(std::string_view sql) {
    auto w = leading_words(sql, 2);
    std::string first = w.empty() ? std::string() : strutil::ascii_upper(w[0]);
    if (first == "SELECT" || first == "WITH") return Route::Query;
    if (is_block(first) || (first == "ALTER" && w.size() > 1 && strutil::ascii_upper(w[1]) == "SESSION"))
        return Route::Plsql;
    return Route::Execute;
}

std::optional<std::string> placeholder(std::string_view sql) {
    // Trigger bodies refer to :NEW and :OLD, which are no binds.
    if (on::statement_kind(sql) == on::StatementKind::Ddl) return std::nullopt;
    // Works on tokens and not on characters, so a colon inside a literal such as 'HH24:MI' isn't
    // taken for a bind.
    auto toks = sql_lex::tokens(sql, Dialect::Oracle);
    for (std::size_t i = 0; i < toks.size(); ++i) {
        const auto& t = toks[i];
        auto text = t.text(sql);
        // :name lexes as one word; :1 and :"name" as a colon and its neighbour.
        if (t.kind == sql_lex::Kind::Word && text.size() > 1 && text[0] == ':') {
            // For :rec.name the placeholder reported is :rec; without a dot, substr takes the
            // whole word.
            auto dot = text.find('.');
            return std::string(text.substr(0, dot));
        }
        // The neighbour must touch the colon: :1 is reported, a colon followed by a space and 1 is
        // not.
        if (text == ":" && i + 1 < toks.size() && toks[i + 1].start == t.end &&
            (toks[i + 1].kind == sql_lex::Kind::Number || toks[i + 1].kind == sql_lex::Kind::QuotedIdent))
            return std::string(sql.substr(t.start, toks[i + 1].end - t.start));
    }
    return std::nullopt;
}

// Each statement is copied out, so the list doesn't depend on the script's text staying alive.
std::vector<std::string> split_script(std::string_view script) {
    std::vector<std::string> out;
    for (auto r : sql_lex::split(script, Dialect::Oracle, true))
        out.emplace_back(script.substr(r.start, r.end - r.start));
    return out;
}

// The permit is held until the statement has finished, because all work of the session shares one
// connection.
asio::awaitable<std::expected<std::uint64_t, DbError>> OraSession::exec(std::string sql) {
    auto permit = co_await gate.lock();
    co_return co_await exec_held(std::move(sql));
}

// For callers that already hold the gate, as exec does; it takes no permit itself.
asio::awaitable<std::expected<std::uint64_t, DbError>> OraSession::exec_held(std::string sql) {
    if (auto refused = refuse_placeholder(sql)) co_return std::unexpected(std::move(*refused));
    if (route(sql) == Route::Plsql) {
        auto r = co_await conn.execute_plsql(std::move(sql));
        if (!r) co_return std::unexpected(err(std::move(r).error()));
        co_return r->row_count;
    }
    auto r = co_await conn.execute(std::move(sql));
    if (!r) co_return std::unexpected(err(std::move(r).error()));
    (void)co_await conn.close_cursors(std::vector<std::uint16_t>(1, r->cursor_id));
    // The result of the close above is dropped on purpose: the statement has already succeeded,
    // and its row count is what the caller asked for. Leaving cursors open would add up against
    // the server's limit per session.
    co_return r->row_count;
}

asio::awaitable<std::expected<Selected, DbError>> OraSession::select(std::string sql, std::size_t limit) {
    // Checked before the gate is taken, so a statement that can't run doesn't wait for one that is
    // running.
    if (auto refused = refuse_placeholder(sql)) co_return std::unexpected(std::move(*refused));
    // Held through every page and LOB read below, since those use the same connection and cursor.
    auto permit = co_await gate.lock();
    constexpr auto kText = on::ReplyReader::Form::Text;
    auto first = co_await conn.query(std::move(sql), {}, kText);
    if (!first) co_return std::unexpected(err(std::move(first).error()));
    // Columns and cursor are copied out because the first result is moved into batch below, and
    // later fetches still need both.
    const std::vector<on::ColumnInfo> columns = first->columns;
    const std::uint16_t cursor = first->cursor_id;
    const std::size_t width = columns.size();
    Selected out;
    out.names.reserve(width);
    for (const auto& c : columns) out.names.push_back(c.name);
    out.kinds = column_kinds(columns);
    out.rows.set_width(width);

    on::QueryResult batch = std::move(*first);
    for (;;) {
        // Strings and numbers come as text already; other values are kept
        // by the reader and turned into cells here.
        const on::TextCells& cells = batch.cells;
        // Kept values lie in a list of their own, in cell order, so this index restarts with each
        // batch and must advance for every kept cell met.
        std::size_t kept = 0;
        for (std::size_t r = 0; r < cells.rows(); ++r) {
            // Tested before a row is begun: with a limit of 2 and a batch of 3 rows, two are
            // stored and the third just sets more.
            if (out.rows.size() >= limit) {
                out.more = true;
                break;
            }
            out.rows.begin_row();
            auto [first_cell, last_cell] = cells.row(r);
            // Runs to the longer of the column count and the row's own cells. A short row is
            // filled up with NULLs; the extra cells of a long one are walked without output, so
            // that kept stays in step.
            for (std::size_t i = 0; i < width || first_cell + i < last_cell; ++i) {
                const std::size_t at = first_cell + i;
                if (at >= last_cell) {
                    out.rows.add_null();
                    continue;
                }
                // One number carries both the flags and the end of the cell's text, so the flags
                // are tested before the span is used.
                const std::uint64_t e = cells.ends[at];
                if (!(e & on::TextCells::kKept)) {
                    if (i >= width) continue;
                    if (e & on::TextCells::kNull) {
                        out.rows.add_null();
                        continue;
                    }
                    auto [b, end] = cells.span_of(at);
                    out.rows.add_cell(std::string_view(cells.text).substr(b, end - b));
                    continue;
                }
                // Advance first, skip second: a kept cell beyond the width still uses up its
                // entry, or the next kept cell would show the wrong value.
                const on::Value& v = cells.kept[kept++];
                if (i >= width) continue;
                if (auto* s = std::get_if<std::string>(&v.v)) {
                    out.rows.add_cell(*s);
                    continue;
                }
                auto type = columns[i].oracle_type;
                bool binary = type == on::OracleType::Blob || type == on::OracleType::Bfile;
                if (auto cell = ready_cell(v, binary)) {
                    out.rows.add(*cell);
                    continue;
                }
                // LOB locators are read one by one, under the gate.
                const auto& loc = std::get<on::LobValue::Locator>(std::get<on::LobValue>(v.v).v).locator;
                // A LOB that can't be read puts the error text in its cell, and the rest of the
                // query goes on.
                if (binary) {
                    auto b = co_await conn.read_blob(loc);
                    out.rows.add_cell(b ? hex(std::string_view(reinterpret_cast<const char*>(b->data()), b->size()))
                                        : "<BLOB: " + b.error().to_string() + ">");
                } else {
                    auto t = co_await conn.read_clob(loc);
                    out.rows.add_cell(t ? *t : "<CLOB: " + t.error().to_string() + ">");
                }
            }
        }
        if (!batch.has_more_rows) break;
        if (out.rows.size() >= limit) {
            // One row tells whether "more" is true; reading on would not.
            auto probe = co_await conn.fetch_more(cursor, columns, 1, kText);
            // A failed probe also counts as more, since nothing then shows that the rows already
            // read are all of them.
            if (!probe || probe->cells.rows() != 0) out.more = true;
            break;
        }
        auto next = co_await conn.fetch_more(cursor, columns, kPage, kText);
        // Rows read so far are dropped with the error. The cursor is closed first, because this
        // return skips the close after the loop.
        if (!next) {
            (void)co_await conn.close_cursors(std::vector<std::uint16_t>(1, cursor));
            co_return std::unexpected(err(std::move(next).error()));
        }
        // Replaces the batch that cells refers to, which is why that reference is bound anew on
        // each turn.
        batch = std::move(*next);
    }
    (void)co_await conn.close_cursors(std::vector<std::uint16_t>(1, cursor));
    out.rows.shrink_to_fit();
    co_return out;
}

// The largest size_t stands for no limit, so the whole result is held in memory: meant for results
// of modest size. Just the message of an error survives.
asio::awaitable<std::expected<TextRows, std::string>> OraSession::rows(std::string sql) {
    auto r = co_await select(std::move(sql), std::numeric_limits<std::size_t>::max());
    if (!r) co_return std::unexpected(std::move(r).error().message);
    TextRows out;
    out.reserve(r->rows.size());
    for (std::size_t i = 0; i < r->rows.size(); ++i) out.push_back(r->rows.row_copy(i));
    co_return out;
}

asio::awaitable<std::expected<QueryOutcome, DbError>> run_script(OraSession& s, gate::Text script,
                                                                 std::size_t limit, bool commit) {
    const auto start = std::chrono::steady_clock::now();
    auto statements = split_script(script.str());
    QueryOutcome out;
    for (std::size_t i = 0; i < statements.size(); ++i) {
        // A script of one statement gets no prefix; in a longer one the second statement's lines
        // start with "Statement 2: ".
        std::string prefix = statements.size() < 2 ? std::string() : "Statement " + std::to_string(i + 1) + ": ";
        std::string& sql = statements[i];
        // Taken now, because sql is moved away when it is sent and the word is still needed for
        // the commit and the message.
        std::string word = first_keyword(sql);
        if (route(sql) == Route::Query) {
            auto r = co_await s.select(std::move(sql), limit);
            // The first failure ends the script, and the caller gets the error in place of earlier
            // messages and rows.
            if (!r) co_return std::unexpected(std::move(r).error().prefixed(prefix));
            std::size_t n = r->rows.size();
            out.messages.push_back(prefix + std::to_string(n) + " row" + plural(n) +
                                   (r->more ? " (more not fetched)" : ""));
            ResultSet set;
            set.columns = std::move(r->names);
            set.kinds = std::move(r->kinds);
            // One entry per column, so this has to follow the move that fills set.columns.
            set.edit.assign(set.columns.size(), EditEntry(std::string(kNoEditing)));
            set.rows = std::move(r->rows);
            set.more = r->more;
            set.dialect = Dialect::Oracle;
            // A later query replaces the result of an earlier one; the messages still tell the row
            // count of each.
            out.result = std::move(set);
            continue;
        }
        auto r = co_await s.exec(std::move(sql));
        if (!r) co_return std::unexpected(std::move(r).error().prefixed(prefix));
        // Each writing statement is committed by itself, so a failure further down doesn't undo
        // it. DDL isn't listed because Oracle commits it on its own.
        if (commit && (is_dml(word) || is_block(word))) {
            auto c = co_await s.exec("COMMIT");
            if (!c) co_return std::unexpected(std::move(c).error().prefixed(prefix));
        }
        if (is_dml(word))
            out.messages.push_back(prefix + std::to_string(*r) + " row" + plural(*r) + " affected");
        else
            out.messages.push_back(prefix + word + " completed");
    }
    out.elapsed = std::chrono::steady_clock::now() - start;
    co_return out;
}

asio::awaitable<std::expected<QueryOutcome, DbError>> run_script_read_only(OraSession& s, gate::Text script,
                                                                           std::size_t limit) {
    // Oracle takes SET TRANSACTION only as the first statement of a transaction, so it goes ahead
    // of the script. The script then runs with commit off: a COMMIT added after a block would end
    // the read-only transaction early.
    if (auto begun = co_await s.exec("SET TRANSACTION READ ONLY"); !begun) co_return std::unexpected(std::move(begun).error());
    auto out = co_await run_script(s, std::move(script), limit, false);
    // Ended at once: a read-only transaction lasts until its end, and
    // until then every query sees the data as it was at its start.
    auto ended = co_await s.exec("ROLLBACK");
    // When both fail, the script's own error is the one returned, as it came first and says more.
    if (out && !ended) co_return std::unexpected(std::move(ended).error());
    co_return out;
}

}  // namespace db::oracle
