// PostgreSQL sessions: configuration, connecting, errors, the request
// machinery over libpq's non-blocking API, cancel and set-up statements.
#include "db/postgres.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>

#include "config.h"
#include "db/credentials.h"
#include "db/pq_library.h"
#include "db/postgres_io.h"

namespace db::postgres {

namespace {

std::string trim(std::string_view s) { return std::string(credentials::trim(s)); }

std::string trim_end(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\r')) s.pop_back();
    return s;
}

// A missing result and a missing field both read as empty text, so callers test for emptiness
// alone.
std::string field(const PGresult* r, int code) {
    const char* v = r ? PQresultErrorField(r, code) : nullptr;
    return v ? v : "";
}

// libpq calls this while it reads input, with the Notices object registered in connect. A notice
// without severity and primary message falls back to the result's whole error text.
void receive_notice(void* arg, const PGresult* r) {
    auto* notices = static_cast<Notices*>(arg);
    std::string sev = field(r, PG_DIAG_SEVERITY);
    std::string msg = field(r, PG_DIAG_MESSAGE_PRIMARY);
    if (sev.empty() && msg.empty()) msg = trim_end(PQresultErrorMessage(r));
    notices->push(sev + ": " + msg);
}

// Failures raised inside libpq carry no SQLSTATE, so a broken connection is recognised by its
// wording.
bool looks_like_io(std::string_view text) {
    static constexpr std::string_view kIo[] = {"server closed the connection", "could not receive data",
                                               "could not send data", "Connection refused", "timeout expired",
                                               "connection to server", "no connection to the server",
                                               "Connection reset", "Broken pipe", "could not connect"};
    for (auto k : kIo)
        if (text.find(k) != std::string_view::npos) return true;
    return false;
}

}  // namespace

// ---- notices ----

void Notices::push(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
}

// Taking empties the list under the lock, so a line is handed out once; copy leaves the lines in
// place.
std::vector<std::string> Notices::take() {
    std::lock_guard lock(mutex_);
    return std::exchange(lines_, {});
}

std::vector<std::string> Notices::copy() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

// The destructor's body runs before the members are destroyed, so the notice receiver's target
// still exists while PQfinish closes the connection.
Conn::~Conn() {
    if (pg) PQfinish(pg);
}

// A session counts as closed when it has no connection, when a request was abandoned on it, or
// when libpq marks it bad. The check may read from the socket, which it does only if it gets the
// request lock at once.
bool PgSession::is_closed() const {
    if (!conn || !conn->pg || conn->abandoned) return true;
    // A request in flight reads the socket itself; an idle one may hold the
    // server's goodbye (or notices), which only a read brings in.
    if (auto permit = conn->lock.try_lock()) {
        if (PQstatus(conn->pg) == CONNECTION_OK && !PQisBusy(conn->pg)) {
            // Reading lets libpq notice that the server hung up, and the status below then turns
            // bad. Notifications that arrive with it are freed unread.
            PQconsumeInput(conn->pg);
            while (PGnotify* n = PQnotifies(conn->pg)) PQfreemem(n);
        }
    }
    return PQstatus(conn->pg) == CONNECTION_BAD;
}

// ---- configuration ----

std::string libpq_version() {
    // libpq encodes its version as major * 10000 + minor: 170002 gives "17.2".
    int v = PQlibVersion();
    return std::to_string(v / 10000) + "." + std::to_string(v % 10000);
}

// Builds the parameters other than TLS, which connect adds from build_tls. Blank settings are
// mostly left out, so that libpq's own defaults apply to them.
Params build_config(const config::ConnectionConfig& c, std::string_view database) {
    Params p;
    std::string hosts;
    std::string_view rest = c.host;
    while (true) {
        auto cut = rest.find(',');
        // Blank pieces vanish here: "a, ,b" becomes "a,b". libpq would read an empty entry as its
        // default host.
        std::string piece = trim(rest.substr(0, cut));
        if (!piece.empty()) {
            if (!hosts.empty()) hosts += ',';
            hosts += piece;
        }
        if (cut == std::string_view::npos) break;
        rest = rest.substr(cut + 1);
    }
    if (!hosts.empty()) p.emplace_back("host", hosts);
    // With a tunnel, libpq dials hostaddr and the tunnel's port, but keeps the name in host for
    // checking the server's certificate.
    if (c.tunnel_port) p.emplace_back("hostaddr", "127.0.0.1");
    p.emplace_back("port", std::to_string(c.tunnel_port ? *c.tunnel_port : c.port));
    p.emplace_back("user", c.user);
    if (!c.password.empty()) p.emplace_back("password", c.password);
    p.emplace_back("dbname", std::string(database));
    if (!c.application_name.empty()) p.emplace_back("application_name", c.application_name);
    // The user's options come first because the server applies repeated settings in order and the
    // last one wins. An own default_transaction_read_only=off therefore doesn't undo the read-only
    // switch.
    std::string options = trim(c.options);
    if (c.read_only) options += " -c default_transaction_read_only=on";
    // Pinned whatever the role or database sets, so '...' reads as the
    // standard says in every session this program opens.
    options += " -c standard_conforming_strings=on";
    // Without user options the text starts with the space of the first appended switch; trimming
    // removes it.
    options = trim(options);
    if (!options.empty()) p.emplace_back("options", options);
    // Zero means no limit, so the parameter is left out and connect sets no timeout of its own
    // either.
    if (c.connect_timeout_secs) p.emplace_back("connect_timeout", std::to_string(c.connect_timeout_secs));
    p.emplace_back("keepalives", c.keepalives ? "1" : "0");
    if (c.keepalives && c.keepalives_idle_secs) p.emplace_back("keepalives_idle", std::to_string(c.keepalives_idle_secs));
    p.emplace_back("target_session_attrs", c.target_session == config::TargetSession::ReadWrite ? "read-write" : "any");
    switch (c.channel_binding) {
    case config::ChannelBinding::Disable: p.emplace_back("channel_binding", "disable"); break;
    case config::ChannelBinding::Prefer: p.emplace_back("channel_binding", "prefer"); break;
    case config::ChannelBinding::Require: p.emplace_back("channel_binding", "require"); break;
    }
    return p;
}

// The label goes into the error text, so a failure tells which setting names the unreadable file.
// The path shown is the expanded one.
std::expected<std::string, std::string> read_file(std::string_view label, std::string_view path) {
    std::string resolved = credentials::expand_home(path).string();
    auto text = strutil::read_file(resolved);
    if (!text) return std::unexpected("Cannot read " + std::string(label) + " '" + resolved + "': " + text.error().message());
    return std::move(*text);
}

namespace {

// Returns the oldest queued error and empties the queue, so that leftovers don't show up in a
// later message. When OpenSSL queued nothing, the caller's text stands in.
std::string openssl_text(const char* none = "no PEM certificate found") {
    unsigned long e = ERR_get_error();
    ERR_clear_error();
    if (!e) return none;
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    return buf;
}

// Parses the first certificate in the text only, to reject a file that holds none before any
// connection is made. Validity and trust are not judged here.
std::expected<void, std::string> check_pem_certificate(const std::string& pem) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (!bio) return std::unexpected("Root certificate: out of memory");
    X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (!cert) return std::unexpected("Root certificate: " + openssl_text());
    X509_free(cert);
    return {};
}

// libpq reads the files only once the server has answered, and takes keys
// in more forms than the connector promises: both are checked here first.
std::expected<void, std::string> check_client_identity(std::string_view cert_path, std::string_view key_path) {
    auto cert_pem = read_file("client certificate", cert_path);
    if (!cert_pem) return std::unexpected(cert_pem.error());
    auto key_pem = read_file("client key", key_path);
    if (!key_pem) return std::unexpected(key_pem.error());
    const std::string prefix = "Client certificate/key (key must be PKCS#8 PEM): ";
    // Errors left on this thread by earlier OpenSSL calls would otherwise be reported as the
    // reason for a failure below.
    ERR_clear_error();
    BIO* bio = BIO_new_mem_buf(cert_pem->data(), static_cast<int>(cert_pem->size()));
    X509* cert = bio ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    if (!cert) return std::unexpected(prefix + openssl_text());
    // Only an unencrypted "PRIVATE KEY" block is PKCS#8 PEM.
    bio = BIO_new_mem_buf(key_pem->data(), static_cast<int>(key_pem->size()));
    PKCS8_PRIV_KEY_INFO* info = bio ? PEM_read_bio_PKCS8_PRIV_KEY_INFO(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    EVP_PKEY* key = info ? EVP_PKCS82PKEY(info) : nullptr;
    PKCS8_PRIV_KEY_INFO_free(info);
    // The key must parse and also belong to the certificate: the check compares the certificate's
    // public key with this one.
    const bool pair = key && X509_check_private_key(cert, key) == 1;
    // The reason is read from the error queue before anything else touches it. The fallback text
    // covers a key file that gave no queued error.
    std::string why = pair ? std::string() : openssl_text("no PKCS#8 private key found");
    EVP_PKEY_free(key);
    X509_free(cert);
    if (!pair) return std::unexpected(prefix + why);
    return {};
}

}  // namespace

// Reads and checks the certificate files before libpq sees their paths, so a bad file is reported
// by the name of its setting. The file reads block, which is why connect runs this away from the
// workers.
std::expected<Params, std::string> build_tls(const config::ConnectionConfig& c) {
    using config::SslMode;
    Params p;
    // Returns before the certificate settings are looked at, so a wrong path there doesn't stop a
    // connection without TLS.
    if (c.ssl_mode == SslMode::Disable) {
        p.emplace_back("sslmode", "disable");
        return p;
    }
    if (c.direct_tls && PQlibVersion() < 170000)
        return std::unexpected("Direct TLS needs libpq 17 or later; this build uses libpq " + libpq_version() +
                               ". Turn off direct TLS to connect with the standard TLS request.");
    switch (c.ssl_mode) {
    case SslMode::Prefer: p.emplace_back("sslmode", "prefer"); break;
    case SslMode::Require: p.emplace_back("sslmode", "require"); break;
    case SslMode::VerifyCa: p.emplace_back("sslmode", "verify-ca"); break;
    default: p.emplace_back("sslmode", "verify-full"); break;
    }
    std::string root = trim(c.ssl_root_cert);
    bool verifying = c.ssl_mode == SslMode::VerifyCa || c.ssl_mode == SslMode::VerifyFull;
    if (!root.empty()) {
        auto pem = read_file("root certificate", root);
        if (!pem) return std::unexpected(pem.error());
        // The file is checked in every mode that gets here, even in Prefer and Require, which
        // don't pass it on.
        if (auto ok = check_pem_certificate(*pem); !ok) return std::unexpected(ok.error());
        // libpq verifies the chain whenever it is given a root: only the
        // verifying modes get it, so Prefer and Require accept any certificate.
        if (verifying) p.emplace_back("sslrootcert", credentials::expand_home(root).string());
    }
    std::string cert = trim(c.ssl_client_cert), key = trim(c.ssl_client_key);
    // The two emptiness tests differ exactly when one of the settings is filled and the other
    // isn't.
    if (cert.empty() != key.empty()) return std::unexpected(std::string("Client certificate and client key must both be set"));
    if (!cert.empty()) {
        if (auto ok = check_client_identity(cert, key); !ok) return std::unexpected(ok.error());
        // libpq opens these paths as given and doesn't expand "~", so the expanded form is passed.
        p.emplace_back("sslcert", credentials::expand_home(cert).string());
        p.emplace_back("sslkey", credentials::expand_home(key).string());
    }
    if (c.direct_tls) p.emplace_back("sslnegotiation", "direct");
    return p;
}

// ---- errors ----

Failure failure_of(const PGconn* conn, const PGresult* res) {
    // The SQLSTATE decides the kind when there is one. Without it the failure came from the client
    // side, and the connection's status is asked before the wording. With no match the kind keeps
    // its default.
    Failure f;
    f.sqlstate = field(res, PG_DIAG_SQLSTATE);
    f.text = fmt_err(conn, res);
    if (!f.sqlstate.empty()) f.kind = DbError::kind_of_sqlstate(f.sqlstate);
    else if (conn && PQstatus(conn) == CONNECTION_BAD) f.kind = DbErrorKind::ConnectionLost;
    else if (f.text.find("password missing") != std::string::npos || f.text.find("no password supplied") != std::string::npos)
        f.kind = DbErrorKind::Authentication;
    else if (looks_like_io(f.text)) f.kind = DbErrorKind::ConnectionLost;
    return f;
}

std::string fmt_err(const pg_conn* conn, const pg_result* res) {
    std::string code = field(res, PG_DIAG_SQLSTATE);
    if (!code.empty()) {
        // The first line reads like: ERROR: relation "x" does not exist [42P01]. Detail, hint and
        // position follow on lines of their own, each only when the server sent it.
        std::string out = field(res, PG_DIAG_SEVERITY) + ": " + field(res, PG_DIAG_MESSAGE_PRIMARY) + " [" + code + "]";
        if (auto d = field(res, PG_DIAG_MESSAGE_DETAIL); !d.empty()) out += "\nDETAIL: " + d;
        if (auto h = field(res, PG_DIAG_MESSAGE_HINT); !h.empty()) out += "\nHINT: " + h;
        if (auto p = field(res, PG_DIAG_STATEMENT_POSITION); !p.empty()) out += "\nPOSITION: " + p;
        // A COPY's context names the line of its data that failed, which a
        // bulk load tells as the row of its source.
        if (auto c = field(res, PG_DIAG_CONTEXT); c.starts_with("COPY ")) out += "\nCONTEXT: " + c.substr(0, c.find('\n'));
        return out;
    }
    // Without a SQLSTATE the result's own message comes first, then the connection's. The fixed
    // sentence keeps the text from being empty.
    std::string text = res ? trim_end(PQresultErrorMessage(res)) : "";
    if (text.empty() && conn) text = trim_end(PQerrorMessage(conn));
    if (text.empty()) text = "The PostgreSQL client reported an error without a message";
    return text;
}

DbError err(const pg_conn* conn, const pg_result* res) { return failure_of(conn, res).error(); }

DbError connect_err(std::string_view message) {
    // Connecting runs with verbose errors so that the server's SQLSTATE shows
    // ("FATAL:  28P01: ..."); it is read and taken out, with the LOCATION lines.
    static const std::regex kCode(R"((FATAL|ERROR|PANIC):  ([0-9A-Z]{5}): )");
    std::string text;
    std::istringstream in{std::string(message)};
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("LOCATION:  ")) continue;
        if (!text.empty()) text += '\n';
        text += line;
    }
    text = trim_end(text);
    std::smatch m;
    // "FATAL:  28P01: password authentication failed" becomes "FATAL:  password authentication
    // failed", and 28P01 decides the kind. Only the first code found is taken out.
    if (std::regex_search(text, m, kCode)) {
        std::string code = m[2];
        text = m.prefix().str() + m[1].str() + ":  " + m.suffix().str();
        return DbError(text, DbError::kind_of_sqlstate(code));
    }
    if (text.find("no password supplied") != std::string::npos || text.find("password missing") != std::string::npos)
        return DbError(text, DbErrorKind::Authentication);
    // TLS failures also start with "connection to server", so text about SSL or certificates is
    // kept out of ConnectionLost and ends as Other.
    if (looks_like_io(text) && text.find("SSL") == std::string::npos && text.find("certificate") == std::string::npos)
        return DbError(text, DbErrorKind::ConnectionLost);
    return DbError(text, DbErrorKind::Other);
}

// An empty result tells the caller to ask the catalog. Type 16 gives Boolean, an unlisted type
// such as 600 gives Other, and 16400 gives no answer.
std::optional<ValueKind> builtin_kind(Oid t) {
    switch (t) {
    case 18: case 19: case 25: case 705: case 1042: case 1043: return ValueKind::Text;
    case 20: case 21: case 23: case 26: case 790: case 1700: return ValueKind::Integer;
    case 700: case 701: return ValueKind::Float;
    case 16: return ValueKind::Boolean;
    case 1082: case 1083: case 1114: case 1184: case 1186: case 1266: return ValueKind::DateTime;
    default:
        // Types made at initdb have fixed OIDs below 10000; the rest
        // (domains, enums, extension types) need the catalog.
        if (t < 10000) return ValueKind::Other;
        return std::nullopt;
    }
}

// ---- requests ----

Request::Request(std::shared_ptr<Conn> c, rt::Permit p) : conn_(std::move(c)), permit_(std::move(p)) {}

// A request dropped before it is done, for instance by cancellation, leaves replies that the next
// request would take for its own. The connection is therefore marked abandoned, and shutting the
// socket down ends the exchange while the descriptor stays open for PQfinish.
Request::~Request() {
    int fd = conn_->pg ? PQsocket(conn_->pg) : -1;
    if (sock_) {
        sock_->release();  // the socket is libpq's to close
        sock_.reset();
    }
    if (!done_) {
        conn_->abandoned = true;
        if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
    }
}

// Waits for the connection's lock and hands the permit to the Request, so one request runs at a
// time and the lock lasts as long as the object.
asio::awaitable<std::expected<std::unique_ptr<Request>, DbError>> Request::begin(std::shared_ptr<Conn> conn) {
    if (!conn || !conn->pg) co_return std::unexpected(DbError("There is no PostgreSQL connection", DbErrorKind::ConnectionLost));
    auto permit = co_await conn->lock.lock();
    // Tested after the lock is gained, because the request waited for may have been the one that
    // was abandoned.
    if (conn->abandoned)
        co_return std::unexpected(DbError("The connection was closed because an earlier request on it didn't finish",
                                          DbErrorKind::ConnectionLost));
    if (PQstatus(conn->pg) == CONNECTION_BAD) {
        std::string text = trim_end(PQerrorMessage(conn->pg));
        co_return std::unexpected(DbError(text.empty() ? "The connection to the server was lost" : text,
                                          DbErrorKind::ConnectionLost));
    }
    co_return std::unique_ptr<Request>(new Request(std::move(conn), std::move(permit)));
}

// Used where reading or writing failed. A kind that failure_of could not tell becomes
// ConnectionLost, while a more precise one is kept.
Failure Request::lost() const {
    Failure f = failure_of(pg(), nullptr);
    if (f.kind == DbErrorKind::Other) f.kind = DbErrorKind::ConnectionLost;
    return f;
}

// A zero timeout makes poll return at once. A hang-up or socket error also counts as readable, so
// that the following read reports it.
bool socket_readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

asio::awaitable<void> Request::wait(bool write) {
    int fd = PQsocket(pg());
    if (fd < 0) throw std::runtime_error("the connection has no socket");
    // The descriptor wrapper is kept between waits and rebuilt when libpq's socket number changes.
    // It is released first, since destroying it would close a socket that belongs to libpq.
    if (!sock_ || sock_->native_handle() != fd) {
        if (sock_) {
            sock_->release();
        }
        sock_.emplace(co_await asio::this_coro::executor, fd);
    }
    co_await sock_->async_wait(write ? asio::posix::stream_descriptor::wait_write
                                     : asio::posix::stream_descriptor::wait_read,
                               asio::use_awaitable);
}

// Uses the simple protocol, so the text may hold several statements separated by semicolons, each
// with its own result.
asio::awaitable<std::expected<void, Failure>> Request::send(const std::string& sql) {
    if (!PQsendQuery(pg(), sql.c_str())) co_return std::unexpected(failure_of(pg(), nullptr));
    co_return co_await flush();
}

asio::awaitable<std::expected<void, Failure>> Request::flush() {
    // PQflush gives 1 while data is left to send, 0 when the buffer is empty and -1 on failure.
    // Each 1 waits until the socket can take more.
    int f;
    while ((f = PQflush(pg())) == 1) co_await wait(true);
    if (f < 0) co_return std::unexpected(lost());
    co_return std::expected<void, Failure>{};
}

// Uses the extended protocol, which accepts a single statement. An absent value is passed as a
// null pointer, which libpq sends as NULL. Types are left to the server.
asio::awaitable<std::expected<void, Failure>> Request::send(const std::string& sql,
                                                            const std::vector<std::optional<std::string>>& params) {
    std::vector<const char*> values;
    values.reserve(params.size());
    // The pointers refer to the caller's strings. libpq copies the values into its send buffer
    // during the call, so they needn't outlive it.
    for (auto& p : params) values.push_back(p ? p->c_str() : nullptr);
    if (!PQsendQueryParams(pg(), sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                           nullptr, 0))
        co_return std::unexpected(failure_of(pg(), nullptr));
    co_return co_await flush();
}

// Returns the next result, or an empty pointer when the query is finished. Callers must go on
// until that empty pointer, or libpq refuses the next query. COPY states are dealt with inside and
// not returned.
asio::awaitable<std::expected<ResultPtr, Failure>> Request::next() {
    while (true) {
        while (PQisBusy(pg())) {
            const int fd = PQsocket(pg());
            if (fd < 0) co_return std::unexpected(lost());
            // Data that is already there is read without suspending the coroutine.
            if (!socket_readable(fd)) co_await wait(false);
            if (!PQconsumeInput(pg())) co_return std::unexpected(lost());
        }
        // PQgetResult would block while libpq is busy; the loop above has made sure that it isn't.
        ResultPtr r(PQgetResult(pg()));
        if (!r) co_return r;
        switch (PQresultStatus(r.r)) {
        case PGRES_COPY_IN:
            // Nothing here can feed COPY FROM STDIN: the server ends it with an error.
            PQputCopyEnd(pg(), "COPY FROM STDIN isn't supported here");
            if (auto f = co_await flush(); !f) co_return std::unexpected(f.error());
            continue;
        case PGRES_COPY_OUT: {
            // COPY TO STDOUT's data is read and dropped; its completion follows.
            while (true) {
                char* buf = nullptr;
                // A positive count is one row, 0 means that nothing has arrived yet, and a
                // negative count ends the copy. PQgetResult then gives the completion or the
                // error.
                int n = PQgetCopyData(pg(), &buf, 1);
                if (buf) PQfreemem(buf);
                if (n > 0) continue;
                if (n == 0) {
                    co_await wait(false);
                    if (!PQconsumeInput(pg())) co_return std::unexpected(lost());
                    continue;
                }
                break;
            }
            continue;
        }
        default: co_return r;
        }
    }
}

// Reads up to the end even after an error, so the connection is ready for another query. The first
// error is the one returned. With a null table the rows are dropped.
asio::awaitable<std::expected<void, Failure>> Request::results(Table* out) {
    std::optional<Failure> failed;
    while (true) {
        auto r = co_await next();
        if (!r) co_return std::unexpected(r.error());
        if (!*r) break;
        auto st = PQresultStatus(r->r);
        if (st == PGRES_TUPLES_OK && out) {
            int n = PQntuples(r->r), w = PQnfields(r->r);
            for (int i = 0; i < n; ++i) {
                auto& row = out->emplace_back();
                row.reserve(w);
                for (int j = 0; j < w; ++j) {
                    // An absent cell stands for NULL and differs from empty text. The length is
                    // passed explicitly instead of relying on the terminator.
                    if (PQgetisnull(r->r, i, j)) row.emplace_back();
                    else row.emplace_back(std::string(PQgetvalue(r->r, i, j), PQgetlength(r->r, i, j)));
                }
            }
        } else if ((st == PGRES_FATAL_ERROR || st == PGRES_BAD_RESPONSE) && !failed) {
            failed = failure_of(pg(), r->r);
        }
    }
    if (failed) co_return std::unexpected(std::move(*failed));
    co_return std::expected<void, Failure>{};
}

asio::awaitable<std::expected<void, Failure>> Request::exec(const std::string& sql) {
    if (auto s = co_await send(sql); !s) co_return s;
    co_return co_await results(nullptr);
}

// Rows of several results would be appended to one table. On an error the rows read so far are
// dropped.
asio::awaitable<std::expected<Table, Failure>> Request::rows(const std::string& sql,
                                                             const std::vector<std::optional<std::string>>& params) {
    if (auto s = co_await send(sql, params); !s) co_return std::unexpected(s.error());
    Table out;
    if (auto r = co_await results(&out); !r) co_return std::unexpected(r.error());
    co_return out;
}

// The session is taken by value, so the connection stays alive until the coroutine ends. The
// request is finished before the result is examined, so a failing statement doesn't count as an
// unfinished request.
asio::awaitable<std::expected<Table, std::string>> query(PgSession s, std::string sql,
                                                         std::vector<std::optional<std::string>> params) {
    auto req = co_await Request::begin(s.conn);
    if (!req) co_return std::unexpected(req.error().message);
    auto r = co_await (*req)->rows(sql, params);
    (*req)->finish();
    if (!r) co_return std::unexpected(r.error().text);
    co_return std::move(*r);
}

// ---- cancel ----

asio::awaitable<std::expected<void, std::string>> PgCancel::cancel() const {
    if (!token) co_return std::unexpected(std::string("This session has no cancel token"));
    // PQcancel opens its own connection and waits for it: a blocking job.
    auto job = [t = token]() -> std::expected<void, std::string> {
        // PQcancel writes its reason here on failure. Success means only that the request was
        // sent: the running query ends with an error of its own if the cancel arrives in time.
        char buf[256] = {};
        if (!PQcancel(t.get(), buf, sizeof buf)) return std::unexpected(trim_end(buf));
        return {};
    };
    auto r = co_await rt::blocking(std::move(job));
    // The outer result tells whether the blocking job ran, the inner one whether the cancel was
    // sent.
    if (!r) co_return std::unexpected(r.error());
    co_return std::move(*r);
}

// ---- connecting ----

namespace {

struct PgconnOwner {
    PGconn* pg = nullptr;
    ~PgconnOwner() {
        if (pg) PQfinish(pg);
    }
};

// One wait on a socket that stays libpq's.
asio::awaitable<void> wait_socket(int fd, bool write) {
    // The wrapper lives for one wait because libpq may open another socket between polls, for
    // example for the next host. Release is declared after it and so runs first, also when the
    // wait throws, and keeps the socket from being closed.
    asio::posix::stream_descriptor sd(co_await asio::this_coro::executor, fd);
    struct Release {
        asio::posix::stream_descriptor& s;
        ~Release() {
            s.release();
        }
    } release{sd};
    co_await sd.async_wait(write ? asio::posix::stream_descriptor::wait_write
                                 : asio::posix::stream_descriptor::wait_read,
                           asio::use_awaitable);
}

// Drives PQconnectPoll to its end; false on failure.
asio::awaitable<bool> poll_connect(PGconn* pg) {
    // libpq asks for the first wait to be for writing, as if PQconnectPoll had just asked for it.
    PostgresPollingStatusType st = PGRES_POLLING_WRITING;
    while (true) {
        if (st == PGRES_POLLING_OK) co_return true;
        if (st == PGRES_POLLING_FAILED) co_return false;
        // Asked anew in each round, since PQconnectPoll may have replaced the socket.
        int fd = PQsocket(pg);
        if (fd < 0) co_return false;
        co_await wait_socket(fd, st == PGRES_POLLING_WRITING);
        st = PQconnectPoll(pg);
    }
}

// Counts the commas of the host list: "a,b,c" gives 3. Without a host entry the count is 1.
std::size_t host_count(const Params& p) {
    for (auto& [k, v] : p)
        if (k == "host") return static_cast<std::size_t>(std::count(v.begin(), v.end(), ',')) + 1;
    return 1;
}

}  // namespace

// The steps are checking settings, loading libpq, reading certificates, connecting and running the
// init SQL. Once conn owns the handle, every early return closes the connection through its
// destructor.
asio::awaitable<std::expected<PgSession, DbError>> connect(config::ConnectionConfig c, std::string database) {
    Params params = build_config(c, database);
    bool has_host = false;
    for (auto& [k, v] : params) has_host |= k == "host" || k == "hostaddr";
    if (!has_host) co_return std::unexpected(DbError("invalid configuration: both host and hostaddr are missing"));
    // libpq is opened on first use, off the workers.
    auto opened = co_await rt::blocking([] { return db::pq::library_error(); });
    // Two failures are told apart: the blocking job itself failed, or it ran and returned an error
    // text from the library.
    if (!opened) co_return std::unexpected(DbError(std::move(opened.error())));
    if (*opened) co_return std::unexpected(DbError(std::move(**opened)));
    // The certificate files may sit on a stalled mount: read off the workers.
    auto tls_job = [c] { return build_tls(c); };
    auto tls_read = co_await rt::blocking(std::move(tls_job));
    if (!tls_read) co_return std::unexpected(DbError(std::move(tls_read.error())));
    auto& tls = *tls_read;
    if (!tls) co_return std::unexpected(DbError(tls.error()));
    params.insert(params.end(), tls->begin(), tls->end());

    // These arrays point into the strings of params, which must not change until
    // PQconnectStartParams has returned. The null entry at the end marks the length.
    std::vector<const char*> keys, values;
    for (auto& [k, v] : params) {
        keys.push_back(k.c_str());
        values.push_back(v.c_str());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);

    auto notices = std::make_shared<Notices>();
    auto conn = std::make_shared<Conn>();
    // The connection shares ownership of the notices because libpq keeps the raw pointer
    // registered below.
    conn->notices = notices;
    // The database name is never read as a connection string.
    conn->pg = PQconnectStartParams(keys.data(), values.data(), 0);
    if (!conn->pg) co_return std::unexpected(DbError("out of memory"));
    PQsetNoticeReceiver(conn->pg, receive_notice, notices.get());
    // Puts the SQLSTATE into the connection's error text, where connect_err looks for it. It is
    // set back once connected.
    PQsetErrorVerbosity(conn->pg, PQERRORS_VERBOSE);
    // Bad parameters fail at once without a socket, so this comes before the first wait.
    if (PQstatus(conn->pg) == CONNECTION_BAD) co_return std::unexpected(connect_err(PQerrorMessage(conn->pg)));

    // libpq applies connect_timeout only in its blocking connect; here it
    // bounds the whole attempt, once per host tried.
    bool ok = false;
    if (c.connect_timeout_secs) {
        // A limit of 10 s with three hosts allows 30 s in all. The time isn't divided: one slow
        // host may use up more than its 10 s.
        auto limit = std::chrono::seconds(c.connect_timeout_secs * host_count(params));
        auto r = co_await rt::with_timeout(poll_connect(conn->pg), limit);
        if (!r)
            co_return std::unexpected(DbError("timeout expired: the server didn't finish connecting within the "
                                              "Connect timeout (" + std::to_string(c.connect_timeout_secs) +
                                                  " s, Advanced page); check the host and port, or raise the timeout",
                                              DbErrorKind::ConnectionLost));
        ok = *r;
    } else {
        ok = co_await poll_connect(conn->pg);
    }
    if (!ok) co_return std::unexpected(connect_err(PQerrorMessage(conn->pg)));
    PQsetErrorVerbosity(conn->pg, PQERRORS_DEFAULT);
    // In this mode sending no longer blocks, and PQflush can return 1, which flush relies on.
    PQsetnonblocking(conn->pg, 1);

    PgSession s;
    // The token holds its own copy of the server's address and key, so cancelling needs neither
    // the connection nor its lock while a query runs.
    auto token = std::shared_ptr<pg_cancel>(PQgetCancel(conn->pg), [](PGcancel* t) {
        if (t) PQfreeCancel(t);
    });
    s.conn = conn;
    s.notices = notices;
    s.cancel = std::make_shared<PgCancel>(PgCancel{std::move(token)});

    // Sent as one simple query, so several statements are allowed, and their rows are dropped. A
    // failure makes the whole connect fail, and the new session closes.
    if (!trim(c.init_sql).empty()) {
        auto req = co_await Request::begin(conn);
        if (!req) co_return std::unexpected(req.error());
        auto r = co_await (*req)->exec(c.init_sql);
        (*req)->finish();
        if (!r) co_return std::unexpected(DbError::sql("Init SQL failed: " + r.error().text));
    }
    co_return s;
}

// ---- set-up statements ----

asio::awaitable<std::expected<void, std::string>> set_time_zone(PgSession s, std::optional<std::string> zone) {
    auto req = co_await Request::begin(s.conn);
    if (!req) co_return std::unexpected(req.error().message);
    std::expected<void, Failure> r;
    if (zone) {
        // SET takes no parameters, so set_config is used to pass the zone as a value without
        // quoting. The false makes it last for the session instead of the transaction.
        auto rows = co_await (*req)->rows("select set_config('TimeZone', $1, false)", arg(*zone));
        if (!rows) r = std::unexpected(rows.error());
    } else {
        // Without a zone the session goes back to the value it started with, which the role, the
        // database or the server may have set.
        r = co_await (*req)->exec("RESET TIME ZONE");
    }
    (*req)->finish();
    if (!r) co_return std::unexpected(r.error().text);
    co_return std::expected<void, std::string>{};
}

}  // namespace db::postgres
