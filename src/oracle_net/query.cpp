// The query, fetch and close-cursor calls. A reply spread over several DATA
// packets is read as it arrives: the reader goes on from its last whole
// message instead of starting again at the first byte.
#include <algorithm>

#include "oracle_net/bind.h"
#include "oracle_net/execute.h"
#include "oracle_net/log.h"
#include "oracle_net/packet.h"
#include "oracle_net/stream.h"
#include "oracle_net/transport.h"

namespace oracle_net {

namespace {

constexpr auto kMarker = static_cast<std::uint8_t>(PacketType::Marker);
constexpr std::size_t kKeptReplyBuffer = std::size_t(4) << 20;

using PayloadParser = Result<QueryResult> (*)(std::span<const std::uint8_t>);

// A DATA reply parsed once all of it is in: it may span packets.
asio::awaitable<Result<QueryResult>> parse_whole(ConnectionInner& in, const Bytes& p, PayloadParser parse) {
    // Drops the packet header but keeps the data flags. It is a copy because receive_more extends
    // it with the packets that follow.
    std::vector<std::uint8_t> payload(p.begin() + kHeaderLen, p.end());
    for (;;) {
        auto r = parse(payload);
        // An underflow alone asks for another packet, and `parse` then starts again from the first
        // byte. If no packet follows, that underflow is the result.
        if (r || !r.error().is<Error::BufferUnderflow>()) co_return r;
        ORA_CO_TRY(more, co_await in.receive_more(payload));
        if (!more) co_return r;
    }
}

// The server broke off a call: reset, then read its answer with `parse`.
// The first reply (the break) stands in where no answer comes.
asio::awaitable<Result<QueryResult>> break_reply(ConnectionInner& in, const Bytes& first, PayloadParser parse) {
    constexpr auto kData = static_cast<std::uint8_t>(PacketType::Data);
    // Reads the break packet itself as the reply. A parse that finds no error still becomes one,
    // because the call was broken off.
    auto first_reply = [&]() -> Result<QueryResult> {
        auto r = parse(first.span().subspan(kHeaderLen));
        if (r) return std::unexpected(Error::Protocol{"the server broke off the call without an error"});
        return r;
    };
    ORA_CO_CHECK(co_await in.send(marker_packet(kMarkerReset, in.large_sdu)));
    // The fifth marker that is not a reset ends the wait: the count goes 5, 4, 3, 2, 1, 0. This
    // keeps a server that goes on sending breaks from holding the call forever.
    int breaks = 5;
    for (bool reset = false; !reset;) {
        auto p = co_await in.receive();
        if (!p) {
            // The exchange stopped halfway, so the connection is flagged closed before the error
            // is passed up.
            in.closed->store(true);
            co_return std::unexpected(
                Error::Protocol{"Server closed connection during error handling: " + p.error().to_string()});
        }
        if (p->size() <= kHeaderLen) co_return first_reply();
        // The answer may come without a reset marker before it; it is then read right away and the
        // second loop is not needed.
        if ((*p)[4] == kData) co_return co_await parse_whole(in, *p, parse);
        if ((*p)[4] != kMarker) co_return first_reply();
        // The marker's kind is at offset 10, so a shorter packet has none to look at and is passed
        // over without using up a try.
        if (p->size() < 11) continue;
        if ((*p)[10] == kMarkerReset)
            reset = true;
        else if (--breaks == 0)
            co_return std::unexpected(Error::Protocol{"Server rejected operation (multiple BREAK markers)"});
    }
    // The reset has been confirmed. Markers still under way are skipped until the DATA packet with
    // the answer arrives.
    for (;;) {
        auto p = co_await in.receive();
        if (!p) {
            in.closed->store(true);
            co_return std::unexpected(Error::OracleError{
                0, "Server rejected the operation and closed the connection. This may happen when binding a "
                   "temporary LOB to an INSERT statement. Try using a different approach (e.g., DBMS_LOB "
                   "procedures)."});
        }
        if (p->size() <= kHeaderLen) co_return first_reply();
        if ((*p)[4] == kMarker) continue;
        if ((*p)[4] == kData) co_return co_await parse_whole(in, *p, parse);
        co_return std::unexpected(Error::Protocol{"Unexpected packet type " + std::to_string((*p)[4]) + " after reset"});
    }
}

// A break on a call other than an execute: the answer is the server's
// error, never a success.
asio::awaitable<Error> break_error(ConnectionInner& in, const Bytes& first) {
    // parse_error_response reads the answer. The function yields an Error rather than a Result, so
    // callers can't take the call for a success.
    auto r = co_await break_reply(in, first, parse_error_response);
    if (r) co_return Error::Protocol{"the server broke off the call without an error"};
    co_return std::move(r).error();
}

// Sends `request` and reads the reply to its end.
asio::awaitable<Result<QueryResult>> exchange(ConnectionInner& in, Bytes request, ReplyReader reader,
                                              const char* empty_text) {
    // The caller must hold the connection lock for the whole exchange: replies are read in
    // sequence, and the buffer below is shared by all calls on the connection.
    ORA_CO_CHECK(co_await in.send(std::move(request)));
    ORA_CO_TRY(reply, co_await in.receive());
    if (reply.size() <= kHeaderLen) co_return std::unexpected(Error::Protocol{empty_text});
    if (reply[4] == kMarker) co_return std::unexpected(co_await break_error(in, reply));
    // The connection's buffer, kept from call to call: a reply of many
    // packets grows it once, not on every fetch.
    auto& payload = in.reply_buffer;
    if (payload.capacity() > kKeptReplyBuffer) payload = {};
    // The reader remembers a position in this payload, so until the loop ends the bytes may be
    // added to but not dropped or moved forward.
    payload.assign(reply.begin() + kHeaderLen, reply.end());
    for (;;) {
        ORA_CO_TRY(done, reader.resume(payload));
        if (done) co_return std::move(*done);
        ORA_CO_TRY(more, co_await in.receive_more(payload));
        // No packet follows although the last message is not whole: the underflow kept by the
        // reader says what was lacking.
        if (!more) co_return std::unexpected(reader.shortfall());
    }
}

// Puts the waiting cursor closes in front of the execute in the same packet. Sequence numbers are
// drawn in the order of writing, so the closes get the lower one. The list of closes is left as it
// is; the caller clears it through sent_pending_closes.
Result<Bytes> build_execute(ConnectionInner& in, ExecuteMessage& m) {
    return data_request(in.large_sdu, [&](WriteBuffer& w) -> Result<void> {
        ORA_CHECK(in.write_pending_closes(w));
        m.sequence = in.next_sequence_number();
        return m.write(w, in.capabilities);
    });
}

asio::awaitable<Result<QueryResult>> run_execute(ConnectionInner& in, ExecuteMessage& m, const Statement& st,
                                                 const char* empty_text, ReplyReader::Form form) {
    ORA_CO_TRY(request, build_execute(in, m));
    ReplyReader reader(ReplyReader::Kind::Query, in.capabilities.field_version, st.columns, form);
    auto res = co_await exchange(in, std::move(request), std::move(reader), empty_text);
    // Cleared only after build_execute has written the list into the request; any earlier and the
    // closes would be lost.
    in.sent_pending_closes();
    co_return res;
}

// One column of these types is enough to make execute_query_with_params run its second round.
bool needs_define(const std::vector<ColumnInfo>& cols) {
    return std::any_of(cols.begin(), cols.end(), [](const ColumnInfo& c) {
        switch (c.oracle_type) {
            case OracleType::Clob:
            case OracleType::Blob:
            case OracleType::Bfile:
            case OracleType::Json:
            case OracleType::Vector: return true;
            default: return false;
        }
    });
}

// The cache's copy of the text's statement, if it has one free.
asio::awaitable<std::optional<Statement>> cached_statement(SharedInner& shared, const std::string& sql,
                                                           const char* message) {
    // Takes the lock itself and gives it back before logging, so the caller must not hold it.
    // Without a statement cache the answer is empty, and the caller builds a new statement.
    std::optional<Statement> cached;
    {
        auto permit = co_await shared.lock.lock();
        if (auto& cache = shared.inner.statement_cache) cached = cache->get(sql);
    }
    if (cached && log_enabled())
        log_event(LogEvent{LogLevel::Trace, "lanthorn::connection", message,
                           {{"sql", sql}, {"cursor_id", std::to_string(cached->cursor_id)}}});
    co_return cached;
}

// Failures of the transport, after which the connection can't be used. Errors reported by the
// server and protocol errors are not among them, so callers leave the connection open on those.
bool breaks_connection(const Error& e) {
    return e.is<Error::Io>() || e.is<Error::ConnectionTimeout>() || e.is<Error::ConnectionRefused>() ||
           e.is<Error::ConnectionClosed>() || e.is<Error::Connection>();
}

}  // namespace

Result<void> ConnectionInner::write_pending_closes(WriteBuffer& w) {
    // Nothing to close writes no bytes and uses up no sequence number.
    if (!statement_cache || statement_cache->cursors_to_close().empty()) return {};
    return write_close_cursors(w, statement_cache->cursors_to_close(), next_sequence_number(), capabilities);
}

void ConnectionInner::sent_pending_closes() {
    // The list returned is dropped on purpose: write_pending_closes has already put these cursors
    // in a request.
    if (statement_cache) statement_cache->take_cursors_to_close();
}

asio::awaitable<Result<QueryResult>> Connection::execute_query_with_params(const Statement& statement,
                                                                           std::vector<Value> binds,
                                                                           ReplyReader::Form form) {
    ExecuteMessage m(statement, ExecuteOptions::query());
    if (!binds.empty()) m.set_bind_values(std::move(binds));
    // Held over both rounds, so that no other call gets between the first execute and the define
    // on the same cursor. Callers must not hold the lock already.
    auto permit = co_await inner->lock.lock();
    auto& in = inner->inner;
    ORA_CO_TRY(first, co_await run_execute(in, m, statement, "Empty query response", form));
    // One round is enough when the statement was defined before or no column needs it.
    if (statement.requires_define || !needs_define(first.columns)) co_return first;

    // LOB, JSON and VECTOR columns come back as values only after the
    // columns are defined: a second round on the same cursor.
    Statement defined = statement;
    // The second round runs on the cursor and columns the first reply gave. It carries no binds,
    // and its reply replaces the first one, whose rows are dropped.
    defined.columns = first.columns;
    defined.cursor_id = first.cursor_id;
    defined.executed = true;
    defined.requires_define = true;
    defined.no_prefetch = true;
    ExecuteMessage dm(defined, ExecuteOptions::query());
    co_return co_await run_execute(in, dm, defined, "Empty define response", form);
}

asio::awaitable<Result<QueryResult>> Connection::query(std::string sql, std::vector<Value> binds,
                                                      ReplyReader::Form form) {
    ORA_CO_CHECK(co_await ensure_ready());
    auto cached = co_await cached_statement(*inner, sql, "Using cached statement");
    // Moving the statement out does not empty the optional: `cached` still tests true below and
    // goes on telling that the text came from the cache.
    Statement st = cached ? std::move(*cached) : Statement::make(sql);
    auto res = co_await execute_query_with_params(st, std::move(binds), form);
    // A re-executed cursor is not described again.
    if (res && res->columns.empty() && cached && !st.columns.empty()) res->columns = st.columns;
    {
        // The lock is taken anew for the bookkeeping; execute_query_with_params has given its own
        // back by now.
        auto permit = co_await inner->lock.lock();
        if (auto& cache = inner->inner.statement_cache) {
            // A reply with cursor id 0 or the cached id ran on the cached cursor. With cached
            // cursor 7, replies 0 and 7 come here, while 9 goes to the next branch and is stored
            // as a new cursor.
            if (res && cached && (res->cursor_id == 0 || res->cursor_id == st.cursor_id)) {
                cache->return_statement(sql);
                // While rows are left, the cursor must stay in use, because fetch_more goes on
                // reading from it.
                if (!res->has_more_rows) cache->mark_cursor_closed(sql);
            } else if (res) {
                // A text parsed again (its cached cursor was closed) keeps
                // the new cursor, so it is not left open unrecorded.
                if (res->cursor_id != 0 && st.kind != StatementKind::Ddl) {
                    Statement keep = st;
                    keep.cursor_id = res->cursor_id;
                    keep.executed = true;
                    keep.requires_define = false;
                    // Kept so that a later run, whose reply describes no columns, can fill them in
                    // from the cache.
                    keep.columns = res->columns;
                    cache->put(sql, std::move(keep));
                    if (!res->has_more_rows) cache->mark_cursor_closed(sql);
                }
            } else if (cached) {
                // A failed run must give the entry back too, or it would stay taken and not be
                // free for the next use of this text. Its cursor no longer counts as in use.
                cache->return_statement(sql);
                cache->mark_cursor_closed(sql);
            }
        }
    }
    // Done after the block above has released the lock, and only for transport errors; a plain SQL
    // error leaves the connection usable.
    if (!res && breaks_connection(res.error())) mark_closed();
    co_return res;
}

// The caller passes the columns of the original query, as the reader needs them to decode the
// rows. The lock is held from building the request to the end of the reply, so no other call can
// take packets that belong to this one.
asio::awaitable<Result<QueryResult>> Connection::fetch_more(std::uint16_t cursor_id, std::vector<ColumnInfo> columns,
                                                            std::uint32_t num_rows, ReplyReader::Form form) {
    ORA_CO_CHECK(co_await ensure_ready());
    auto permit = co_await inner->lock.lock();
    auto& in = inner->inner;
    FetchMessage m{cursor_id, num_rows};
    ORA_CO_TRY(request, m.build_request_with_sdu(in.capabilities, in.large_sdu));
    ReplyReader reader(ReplyReader::Kind::Fetch, in.capabilities.field_version, std::move(columns), form);
    reader.expect_rows(num_rows);
    co_return co_await exchange(in, std::move(request), std::move(reader), "Empty fetch response");
}

asio::awaitable<Result<void>> Connection::close_cursors(std::vector<std::uint16_t> ids) {
    // Id 0 stands for no cursor. If nothing else was passed, no request is sent and cursors
    // waiting in the cache keep waiting.
    std::erase(ids, 0);
    if (ids.empty()) co_return Result<void>{};
    ORA_CO_CHECK(co_await ensure_ready());
    auto permit = co_await inner->lock.lock();
    auto& in = inner->inner;
    if (auto& cache = in.statement_cache) {
        // Closed here: no cache entry may run these again, and the ones the
        // cache was about to close go along.
        for (auto id : ids) cache->forget_cursor(id);
        for (auto id : cache->take_cursors_to_close())
            if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    }
    ORA_CO_TRY(request, data_request(in.large_sdu, [&](WriteBuffer& w) -> Result<void> {
        // The closes come first, then a second call in the same packet. Each draws its own
        // sequence number, and the numbers must follow the order of writing.
        ORA_CHECK(write_close_cursors(w, ids, in.next_sequence_number(), in.capabilities));
        ORA_CHECK(w.write_u8(3));
        ORA_CHECK(w.write_u8(147));
        ORA_CHECK(w.write_u8(in.next_sequence_number()));
        // From field version 18 on, the call carries one more number, sent as zero.
        if (in.capabilities.field_version >= 18) ORA_CHECK(w.write_ub8(0));
        return {};
    }));
    ORA_CO_CHECK(co_await in.send(std::move(request)));
    ORA_CO_TRY(reply, co_await in.receive());
    // A marker means the server broke off the call; break_error resets the session and fetches the
    // reason, so the next call does not find it in the stream.
    if (reply.size() > kHeaderLen && reply[4] == kMarker) co_return std::unexpected(co_await break_error(in, reply));
    co_return Result<void>{};
}

asio::awaitable<Result<QueryResult>> Connection::execute(std::string sql, std::vector<Value> binds) {
    ORA_CO_CHECK(co_await ensure_ready());
    auto cached = co_await cached_statement(*inner, sql, "Using cached statement (execute)");
    Statement st = cached ? std::move(*cached) : Statement::make(sql);
    // Only a starting value, as a Result has to hold something; both branches below replace it.
    Result<QueryResult> res = std::unexpected(Error::ConnectionNotReady{});
    // Queries take the lock inside execute_query_with_params, so it is taken here only in the
    // other branch. Taking it for both would make a query wait for itself.
    if (st.kind == StatementKind::Query) {
        res = co_await execute_query_with_params(st, std::move(binds));
    } else {
        ExecuteMessage m(st, ExecuteOptions::exec());
        if (!binds.empty()) m.set_bind_values(std::move(binds));
        auto permit = co_await inner->lock.lock();
        auto& in = inner->inner;
        // The lambda catches the early exits of the macros: a failed send or receive ends up in
        // `res` instead of leaving execute, so the cache entry is still given back below.
        res = co_await [&]() -> asio::awaitable<Result<QueryResult>> {
            ORA_CO_TRY(request, build_execute(in, m));
            ORA_CO_CHECK(co_await in.send(std::move(request)));
            // Cleared once the send succeeded; if it fails, the closes stay listed and can go out
            // with a later request.
            in.sent_pending_closes();
            ORA_CO_TRY(reply, co_await in.receive());
            if (reply.size() <= kHeaderLen) co_return std::unexpected(Error::Protocol{"Empty DML response"});
            // A break is the server's refusal: its error, never a success.
            if (reply[4] == kMarker) co_return co_await break_reply(in, reply, parse_dml_response);
            co_return co_await parse_whole(in, reply, parse_dml_response);
        }();
    }
    {
        auto permit = co_await inner->lock.lock();
        if (auto& cache = inner->inner.statement_cache) {
            // True only for a query that succeeded and has rows left to fetch; its cursor must not
            // be marked closed.
            bool open_rows = res && st.kind == StatementKind::Query && res->has_more_rows;
            if (cached) cache->return_statement(sql);
            // Stores the cursor when the text is new to the cache or ran on another cursor than
            // the cached one: cached 7 and reply 9 stores 9, cached 7 and reply 7 stores nothing.
            // DDL is never stored.
            if (res && res->cursor_id != 0 && st.kind != StatementKind::Ddl &&
                (!cached || res->cursor_id != st.cursor_id)) {
                Statement keep = st;
                keep.cursor_id = res->cursor_id;
                keep.executed = true;
                keep.requires_define = false;
                cache->put(sql, std::move(keep));
            }
            // Comes after put, so that a newly stored entry is marked too. A failed run is marked
            // only if it came from the cache, as otherwise there is no entry.
            if ((res || cached) && !open_rows) cache->mark_cursor_closed(sql);
        }
    }
    // A read that failed leaves the stream at an unknown place.
    if (!res && breaks_connection(res.error())) mark_closed();
    co_return res;
}

asio::awaitable<Result<PlsqlResult>> Connection::execute_plsql(std::string sql, std::vector<BindParam> params) {
    ORA_CO_CHECK(co_await ensure_ready());
    // PL/SQL does not go through the statement cache: the statement is made anew for each call.
    Statement st = Statement::make(std::move(sql));
    std::vector<Value> values;
    std::vector<BindMetadata> meta;
    for (const auto& p : params) {
        // An output bind sends a placeholder whatever value it holds, and an input without a value
        // sends a default Value. Each parameter adds one value and one metadata entry, so both
        // lists stay in bind order; the value goes first because the metadata is worked out from
        // it.
        values.push_back(p.direction == kBindOut ? p.placeholder_value() : p.value.value_or(Value()));
        meta.push_back(bind_metadata_for(p, values.back()));
    }
    ExecuteMessage m(st, ExecuteOptions::exec());
    if (!values.empty()) m.set_bind_values(std::move(values));
    m.set_bind_metadata(std::move(meta));
    auto permit = co_await inner->lock.lock();
    auto& in = inner->inner;
    ORA_CO_TRY(request, build_execute(in, m));
    ORA_CO_CHECK(co_await in.send(std::move(request)));
    in.sent_pending_closes();
    ORA_CO_TRY(reply, co_await in.receive());
    if (reply.size() <= kHeaderLen) co_return std::unexpected(Error::Protocol{"Empty PL/SQL response"});
    if (reply[4] == kMarker) co_return std::unexpected(co_await break_error(in, reply));
    // The whole reply is read, however many packets it takes, so none is
    // left for the next call.
    std::vector<std::uint8_t> payload(reply.begin() + kHeaderLen, reply.end());
    // The reader only refers to `params`, which lives in this coroutine as a by-value parameter
    // and so lasts as long as the reader.
    PlsqlReader reader(in.capabilities.field_version, params);
    for (;;) {
        ORA_CO_TRY(done, reader.resume(payload));
        if (done) co_return std::move(*done);
        ORA_CO_TRY(more, co_await in.receive_more(payload));
        if (!more) {
            // A reply that stops between two messages counts as complete, with row count 0, as in
            // parse_plsql_response; one cut inside a message is an error.
            if (reader.at_message_end()) co_return reader.finish(0);
            co_return std::unexpected(reader.shortfall());
        }
    }
}

}  // namespace oracle_net
