// Opening an Oracle session: the wire client's settings from the saved
// connection, the login, what the session reads and sets right after it,
// and cancelling a running statement from a second connection.
#include "db/oracle.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <charconv>
#include <chrono>

#include "config.h"
#include "db/ssh.h"
#include "db/tns.h"
#include "rt/asio.h"
#include "strutil.h"

namespace db::oracle {

namespace {

using config::ConnectionConfig;

// Returns an owned copy, so the result doesn't depend on the argument staying alive or unmoved.
std::string trim(std::string_view s) { return std::string(strutil::trim(s)); }

// A plain overwrite just before clear could be dropped by the optimiser; OPENSSL_cleanse is not.
// It must run before clear, after which size() is 0 and nothing would be overwritten. Other copies
// of the secret are untouched, so each holder wipes its own.
void wipe(std::string& secret) {
    if (!secret.empty()) OPENSSL_cleanse(secret.data(), secret.size());
    secret.clear();
}

// tnsnames.ora is a file: read off the async workers.
asio::awaitable<std::expected<tns::Target, std::string>> resolve_alias(const ConnectionConfig& c) {
    // The job carries its own copy of the settings, because it runs outside this coroutine and
    // must not lean on the caller's reference.
    auto job = [copy = c] { return tns::resolve(copy); };
    auto r = co_await rt::blocking(std::move(job));
    if (!r) co_return std::unexpected(std::move(r.error()));
    co_return std::move(*r);
}

bool tunnelled(const ConnectionConfig& c) { return c.ssh.enabled || c.tunnel_port.has_value(); }

// A huge setting would overflow the nanosecond count.
constexpr std::uint64_t kMaxConnectSecs = 1'000'000'000;

// Digits with an optional leading "+", within 32 bits.
std::optional<std::uint32_t> session_number(std::string_view text) {
    // from_chars accepts no plus sign, so one is removed first: "+12" gives 12, while "++12" fails
    // the digit test below.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
        return std::nullopt;
    std::uint32_t v = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // Text of digits can still be too large: "4294967296" is one past 32 bits and gives nullopt.
    if (ec != std::errc() || p != text.data() + text.size()) return std::nullopt;
    return v;
}

// An optional sign and digits, within 64 bits.
std::optional<std::int64_t> serial_number(std::string_view text) {
    // from_chars takes a minus sign by itself but not a plus, hence this step.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::int64_t v = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // Requiring the end of the text refuses "12x", which would otherwise read as 12.
    if (ec != std::errc() || p != text.data() + text.size()) return std::nullopt;
    return v;
}

// The serial number lookup and the cancel itself, on the second connection.
asio::awaitable<std::expected<void, std::string>> cancel_on(oracle_net::Connection& conn, std::uint32_t sid) {
    // The cancel handle carries just the SID, and the CANCEL SQL statement below names the serial
    // number too, so it is looked up now. The SID is a number by this point, so nothing but digits
    // enters the statement.
    auto found = co_await conn.query("SELECT serial# FROM v$session WHERE sid = " + std::to_string(sid));
    if (!found) co_return std::unexpected(err(std::move(found.error())).message);
    const char* ended = "the session has ended";
    // No row for the SID means that the session is no longer there to cancel.
    if (found->rows.empty() || found->rows.front().values.empty() || found->rows.front().values.front().is_null())
        co_return std::unexpected(std::string(ended));
    auto serial = serial_number(found->rows.front().values.front().to_string());
    if (!serial) co_return std::unexpected(std::string(ended));
    // For SID 123 and serial number 4567 this sends ALTER SYSTEM CANCEL SQL '123, 4567'. Both
    // parts were parsed to integers first, so the quoted text can't hold anything else.
    auto done = co_await conn.execute_plsql("ALTER SYSTEM CANCEL SQL '" + std::to_string(sid) + ", " +
                                            std::to_string(*serial) + "'");
    if (!done) co_return std::unexpected(err(std::move(done.error())).message);
    co_return std::expected<void, std::string>{};
}

}  // namespace

// An explicit name wins and is used untrimmed, then the connection's database, then FREEPDB1. With
// no override, a database of " SALES " gives SALES and one of blanks gives FREEPDB1.
std::string service_name(const ConnectionConfig& c, const std::string& override_name) {
    if (!override_name.empty()) return override_name;
    std::string db = trim(c.database);
    return db.empty() ? std::string("FREEPDB1") : db;
}

// The service argument counts just for a connection without an alias; an alias brings its own
// host, port and service. The user name is trimmed, the password is passed exactly as stored.
asio::awaitable<std::expected<oracle_net::Config, DbError>> wire_config(const ConnectionConfig& c, std::string service) {
    const std::string alias = trim(c.oracle_tns_alias);
    std::string user = trim(c.user);
    oracle_net::Config cfg;
    bool tcps = false;
    if (!alias.empty()) {
        // The alias names its own address, which would bypass the tunnel.
        if (tunnelled(c)) co_return std::unexpected(DbError(ssh::kAliasWithTunnel));
        auto target = co_await resolve_alias(c);
        if (!target) co_return std::unexpected(DbError(std::move(target.error())));
        // When the alias gives a SID, target->service holds that SID. The listener looks up SIDs
        // and service names separately, so the two need different constructors.
        cfg = target->sid ? oracle_net::Config::with_sid(target->host, target->port, target->service, user, c.password)
                          : oracle_net::Config::make(target->host, target->port, target->service, user, c.password);
        tcps = target->tcps;
    } else {
        auto [host, port] = c.endpoint();
        cfg = oracle_net::Config::make(std::move(host), port, std::move(service), user, c.password);
    }
    // Zero becomes one second, and 2,000,000,000 is cut to 1,000,000,000.
    cfg.connect_timeout = std::chrono::seconds(std::clamp<std::uint64_t>(c.connect_timeout_secs, 1, kMaxConnectSecs));
    using config::SslMode;
    // An alias that asks for TCPS turns TLS on whatever the SSL mode says. Without it, modes other
    // than these three connect without TLS.
    if (tcps || c.ssl_mode == SslMode::Require || c.ssl_mode == SslMode::VerifyCa || c.ssl_mode == SslMode::VerifyFull) {
        oracle_net::TlsConfig tls;
        if (std::string ca = trim(c.ssl_root_cert); !ca.empty()) tls = std::move(tls).with_ca_cert(std::move(ca));
        // Through a tunnel the socket goes to 127.0.0.1, but the certificate
        // must still name the server the user configured.
        if (c.tunnel_port && alias.empty()) {
            std::string host = trim(c.host);
            tls.server_name = host.empty() ? std::string("localhost") : host;
        }
        cfg = std::move(cfg).tls_config(std::move(tls));
    }
    co_return cfg;
}

// Both connect and cancel come through here, so the second connection gets the same address,
// timeout and TLS settings as the first. The settings are held by reference across the awaits: the
// caller must keep them alive until this finishes.
asio::awaitable<std::expected<oracle_net::Connection, DbError>> open(const ConnectionConfig& c, std::string service) {
    auto cfg = co_await wire_config(c, std::move(service));
    if (!cfg) co_return std::unexpected(std::move(cfg.error()));
    auto conn = co_await oracle_net::Connection::connect_with_config(std::move(*cfg));
    if (!conn) co_return std::unexpected(err(std::move(conn.error())));
    co_return std::move(*conn);
}

asio::awaitable<std::expected<std::shared_ptr<OraSession>, DbError>> connect(ConnectionConfig c, std::string database) {
    std::string service;
    // With an alias the database argument is ignored and the session records the service the alias
    // names. The alias is resolved again inside wire_config, which needs the address; this pass is
    // for the name.
    if (!trim(c.oracle_tns_alias).empty()) {
        if (tunnelled(c)) co_return std::unexpected(DbError(ssh::kAliasWithTunnel));
        auto target = co_await resolve_alias(c);
        if (!target) co_return std::unexpected(DbError(std::move(target.error())));
        service = target->service;
    } else {
        service = service_name(c, database);
    }
    auto conn = co_await open(c, service);
    if (!conn) co_return std::unexpected(std::move(conn.error()));
    // The settings move into the session's cancel record only after open has finished with its
    // reference to them. From here on they are read through s->cancel.config.
    auto record = std::make_unique<ConnectionConfig>(std::move(c));
    auto s = std::make_shared<OraSession>(std::move(*conn), service, OraCancel(service, "", std::move(record)));
    auto sid = co_await s->rows("SELECT SYS_CONTEXT('USERENV', 'SID') FROM dual");
    if (!sid) co_return std::unexpected(DbError(std::move(sid.error())));
    // A missing SID doesn't fail the login: the id stays empty and a later cancel answers that it
    // is unknown.
    if (!sid->empty() && !sid->front().empty() && sid->front().front()) s->cancel.session_id = *sid->front().front();
    // Runs ahead of the user's init_sql, so a date format set there takes effect over this one.
    auto dates = co_await s->exec("ALTER SESSION SET NLS_DATE_FORMAT = 'YYYY-MM-DD HH24:MI:SS'");
    if (!dates) co_return std::unexpected(std::move(dates.error()));
    // The first statement that fails fails the whole connect, so no session is handed out with
    // half of its setup done.
    for (auto& statement : split_script(s->cancel.config->init_sql)) {
        auto r = co_await s->exec(std::move(statement));
        if (!r) co_return std::unexpected(std::move(r.error()));
    }
    co_return s;
}

OraCancel::OraCancel() = default;
OraCancel::OraCancel(std::string service, std::string session_id, std::unique_ptr<ConnectionConfig> config)
    : service(std::move(service)), session_id(std::move(session_id)), config(std::move(config)) {}
// Moving leaves the other handle with a null config, so its destructor has nothing to wipe.
OraCancel::OraCancel(OraCancel&&) noexcept = default;
// Written out because a defaulted move would free the old settings without wiping them. The self
// check matters: assigning a handle to itself would otherwise erase its own secrets.
OraCancel& OraCancel::operator=(OraCancel&& other) noexcept {
    if (this != &other) {
        if (config) {
            wipe(config->password);
            wipe(config->ssh.secret);
        }
        service = std::move(other.service);
        session_id = std::move(other.session_id);
        config = std::move(other.config);
    }
    return *this;
}
// A cancel handle stays with its query tab long after the run: the
// secrets it copied go when it does.
OraCancel::~OraCancel() {
    if (!config) return;
    wipe(config->password);
    wipe(config->ssh.secret);
}

// Copies the settings in full, so the handle can outlive the session. If the session has no
// record, neither has the handle, and cancel refuses it.
OraCancel OraSession::cancel_handle() const {
    auto record = cancel.config ? std::make_unique<ConnectionConfig>(*cancel.config) : nullptr;
    return OraCancel(cancel.service, cancel.session_id, std::move(record));
}

asio::awaitable<std::expected<void, std::string>> cancel(const OraCancel& c) {
    // The id is parsed before anything is opened, so an unusable one costs no login.
    auto sid = session_number(c.session_id);
    if (!sid || !c.config) co_return std::unexpected(std::string("this session's id is unknown"));
    auto conn = co_await open(*c.config, c.service);
    if (!conn) co_return std::unexpected(std::move(conn.error().message));
    // The outcome is kept instead of returned at once, so that the close and the wipe below also
    // happen after a failed cancel.
    auto outcome = co_await cancel_on(*conn, *sid);
    co_await conn->close();
    // The connection carries its own copy of the password, apart from the one in the handle.
    wipe(conn->config.password);
    // ORA-01031 is a missing privilege; ORA-00942 is what V$SESSION gives a user who may not see
    // it. Both get the same advice, and other errors pass through unchanged.
    if (!outcome && (outcome.error().find("ORA-01031") != std::string::npos ||
                     outcome.error().find("ORA-00942") != std::string::npos))
        co_return std::unexpected(
            std::string("cancelling a statement needs access to V$SESSION and the ALTER SYSTEM privilege"));
    co_return outcome;
}

}  // namespace db::oracle
