#pragma once
// A loopback Oracle server that answers by the SQL text it receives, for
// session-level tests. Each connection logs in (CONNECT, negotiation,
// O5LOGON), then every execute, PL/SQL, re-execute and fetch request is
// answered from a table of SQL → answer: rows (paged by the client's fetch
// sizes), an affected-row count, a server error, a break, or a hang-up.
// Several connections may be open at once (a second one for a cancel).
//
//   oracle_sql_fake::Server db;
//   db.on("SELECT id FROM t", oracle_sql_fake::Rows{{{"ID", 2, 22}}, {{"1"}, {"2"}}});
//   db.on("UPDATE t SET x = 1", oracle_sql_fake::Affected{3});
//   ... connect to 127.0.0.1:db.port() as scott/tiger ...
//   EXPECT_EQ(db.sql(), (std::vector<std::string>{"SELECT id FROM t", ...}));
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <tuple>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "support/oracle_ttc.h"

namespace oracle_sql_fake {

using Bytes = std::vector<std::uint8_t>;
using Column = oracle_fake::ttc::Column;

// A value image already in wire form (oracle_fake::ttc::number, lob, ...).
struct Raw {
    Bytes image;
};
// NULL, text (NUMBER columns take it as a decimal), or an image.
using Cell = std::variant<std::nullptr_t, std::string, Raw>;
using Row = std::vector<Cell>;

struct Rows {
    std::vector<Column> columns;
    std::vector<Row> rows;
    // Rows made on demand after `rows` (large results): row i of `generated`.
    std::function<Row(std::size_t)> generate;
    std::size_t generated = 0;
    // A fetch that would start at this row (or later) is answered by a break.
    std::optional<std::size_t> break_at;
    // Each page's row bytes are made once and sent again as they are when
    // the same rows are asked for again (benchmarks: the fake's own work
    // stays out of what they measure).
    bool keep_pages = false;

    std::size_t size() const { return rows.size() + generated; }
};
struct Affected {
    std::uint64_t count = 0;
};
// A server error; the message as the server sends it ("ORA-00942: ...").
struct Fail {
    std::uint32_t code = 942;
    std::string message = "ORA-00942: table or view does not exist";
    std::uint16_t offset = 0;  // where in the statement the fault is
};
// The server interrupts the call: break, reset, then this error. With
// `until`, the call first hangs until a statement starting with that text
// arrives (on another connection, such as a cancel's) or the server stops.
struct Break {
    std::uint32_t code = 1013;
    std::string message = "ORA-01013: user requested cancel of current operation";
    std::optional<std::string> until;
};
// The connection is cut without an answer.
struct Hangup {};
using Answer = std::variant<Rows, Affected, Fail, Break, Hangup>;

// How replies are cut into DATA packets: by the session data unit (as a
// server does), in three pieces, or one byte per packet.
enum class Split : std::uint8_t { Sdu, Three, OneByte };

enum class Call : std::uint8_t { Query, Execute, Plsql, Define, Reexecute, Fetch, CloseCursors, Logoff, LobRead };

// One request as the fake understood it.
struct Request {
    std::size_t connection = 0;  // 0 for the first connection, 1, ...
    Call call = Call::Execute;
    std::string sql;             // for re-executes and fetches the cursor's text
    std::uint32_t rows = 0;      // rows asked for (prefetch or fetch size)
};

class Server {
public:
    explicit Server(std::string password = "tiger", std::uint32_t sdu = 8192);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    std::uint16_t port() const { return port_; }
    const std::string& password() const { return password_; }

    // Later rules win over earlier ones; a `once` rule is used up by one
    // request. Text not matched: queries fail with ORA-00942, anything
    // else affects 0 rows.
    void on(std::string sql, Answer a);
    void on(std::function<bool(std::string_view)> match, Answer a);
    void once(std::string sql, Answer a);
    void once(std::function<bool(std::string_view)> match, Answer a);
    // What a LOB read of this locator (as put in a row with ttc::lob)
    // returns; an unknown locator gets ORA-22922.
    void lob(Bytes locator, Bytes content);

    // Every SQL text executed (parsed or run again on its cursor), from all
    // connections, in order.
    std::vector<std::string> sql() const;
    std::vector<Request> requests() const;
    std::size_t connections() const;
    // What the fake could not understand; empty in a good test.
    std::vector<std::string> failures() const;
    // Cuts every open connection (the server itself keeps listening).
    void drop_connections();
    // For the replies of the login (after ACCEPT) and of every call.
    void split(Split s);

private:
    struct Rule {
        std::function<bool(std::string_view)> match;
        std::shared_ptr<const Answer> answer;
        bool once = false;
        bool used = false;
    };
    struct Conn;

    void accept_loop();
    void serve(std::shared_ptr<Conn> c);
    void talk(Conn& c);
    std::shared_ptr<const Answer> answer_for(const std::string& sql);
    void record(Request r);
    void fail(std::string why);

    std::string password_;
    std::uint32_t sdu_;
    Split split_ = Split::Sdu;
    int listen_fd_ = -1;
    std::uint16_t port_ = 0;
    mutable std::mutex m_;
    std::condition_variable arrived_;  // a statement came in, or the server stops
    bool stop_ = false;
    std::vector<Rule> rules_;
    std::vector<std::pair<Bytes, Bytes>> lobs_;
    // Kept pages: (answer, first row, end row) → the answer (held, so its
    // address is not reused) and the rows' bytes.
    std::map<std::tuple<const void*, std::size_t, std::size_t>,
             std::pair<std::shared_ptr<const Answer>, std::shared_ptr<const Bytes>>>
        pages_;
    std::vector<std::string> sql_;
    std::vector<Request> requests_;
    std::vector<std::string> failures_;
    std::vector<std::shared_ptr<Conn>> conns_;
    std::vector<std::thread> threads_;
    std::thread acceptor_;
};

}  // namespace oracle_sql_fake
