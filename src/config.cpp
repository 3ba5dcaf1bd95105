// The connection record's JSON form, its derived texts, the connections file
// and pasted PostgreSQL connection strings.
//
// Reading is strict on purpose: a value of the wrong type or an unknown
// enumeration name fails the record, and with it the whole file, so that the
// recovery in persist keeps the damaged file and uses the backup instead of
// silently dropping a connection.
#include "config.h"
#include "db/pq_library.h"

#include "enum_names.h"
#include "persist.h"
#include "strutil.h"

#include <libpq-fe.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <type_traits>
#include <variant>

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

// ---- enumeration names -------------------------------------------------

template <>
struct EnumNames<config::Driver> {
    // These names are the file format: write_member stores them and read_value looks them up.
    // Renaming one makes saved connections that use it fail to load, and one failed record fails
    // the whole file.
    static constexpr std::string_view v[] = {"Postgres", "Sqlite", "Snowflake", "MySql", "Oracle",
                                             "MsSql",    "Odbc",   "MariaDb",   "DuckDb", "MongoDb"};
};
template <>
struct EnumNames<config::SslMode> {
    // These spellings are the record's own. The libpq forms, such as "verify-ca", are translated
    // separately in apply_connection_string.
    static constexpr std::string_view v[] = {"Disable", "Prefer", "Require", "VerifyCa", "VerifyFull"};
};
template <>
struct EnumNames<config::AuthSource> {
    // Used by the auth key of a connection, which is also accepted under the older-style spelling
    // pg_auth when reading.
    static constexpr std::string_view v[] = {"Password", "PgPass",   "OptionFile", "LoginPath",
                                             "Command",  "Kerberos", "NoPassword"};
};
template <>
struct EnumNames<config::Environment> {
    static constexpr std::string_view v[] = {"None", "Development", "Staging", "Production"};
};
template <>
struct EnumNames<config::SnowflakeAuth> {
    static constexpr std::string_view v[] = {"AccessToken", "KeyPair", "OAuth", "ConnectionsToml"};
};
template <>
struct EnumNames<config::TargetSession> {
    static constexpr std::string_view v[] = {"Any", "ReadWrite"};
};
template <>
struct EnumNames<config::ChannelBinding> {
    static constexpr std::string_view v[] = {"Disable", "Prefer", "Require"};
};
template <>
struct EnumNames<config::SshAuth> {
    // A separate list from AuthSource: the tunnel and the connection both have a key called auth,
    // and the type of the member decides which names are valid.
    static constexpr std::string_view v[] = {"Agent", "KeyFile", "Password"};
};

namespace config {

namespace {

using strutil::trim;

// An environment variable's value when it is set and valid UTF-8.
std::optional<std::string> env_text(const char* name) {
    // The text is copied at once because the pointer belongs to the environment and a later change
    // to it could invalidate it. A variable that is set but empty still yields a value.
    const char* v = std::getenv(name);
    if (!v || !strutil::valid_utf8(v)) return std::nullopt;
    return std::string(v);
}

// ---- strict JSON reading ---------------------------------------------------

std::unexpected<std::string> wrong(const json& v, std::string_view expected) {
    return std::unexpected(persist::invalid_type(v, expected));
}

using Status = std::expected<void, std::string>;

// This overload set is chosen by the field's type in read_member. Each overload writes to out only
// on success and returns the bare reason; read_member adds the position in the text.
Status read_value(const json& v, std::string& out) {
    if (!v.is_string()) return wrong(v, "a string");
    out = v.get<std::string>();
    return {};
}

Status read_value(const json& v, bool& out) {
    if (!v.is_boolean()) return wrong(v, "a boolean");
    out = v.get<bool>();
    return {};
}

template <class U>
Status read_unsigned(const json& v, U& out, std::string_view expected) {
    // This accepts signed and unsigned integers but not floating-point numbers, so 5432.0 is
    // refused even though its value is whole.
    if (!v.is_number_integer()) return wrong(v, expected);
    if (v.is_number_unsigned()) {
        auto x = v.get<std::uint64_t>();
        // The range is checked before the cast, which would otherwise wrap: 70000 stored in a
        // 16-bit port would become 4464.
        if (x > std::numeric_limits<U>::max())
            return std::unexpected("invalid value: integer `" + v.dump() + "`, expected " + std::string(expected));
        out = static_cast<U>(x);
        return {};
    }
    auto x = v.get<std::int64_t>();
    // The negative test must come first, because the cast to unsigned would turn -1 into a huge
    // number. The error quotes the value as it was written.
    if (x < 0 || static_cast<std::uint64_t>(x) > std::numeric_limits<U>::max())
        return std::unexpected("invalid value: integer `" + v.dump() + "`, expected " + std::string(expected));
    out = static_cast<U>(x);
    return {};
}

Status read_value(const json& v, std::uint16_t& out) { return read_unsigned(v, out, "a port number from 0 to 65535"); }
Status read_value(const json& v, std::uint64_t& out) { return read_unsigned(v, out, "a non-negative integer"); }

Status read_value(const json& v, std::vector<std::string>& out) {
    if (!v.is_array()) return wrong(v, "an array of strings");
    // Collected in a local list so that a wrong element halfway through leaves the field with its
    // previous contents.
    std::vector<std::string> list;
    for (const auto& e : v) {
        if (!e.is_string()) return wrong(e, "a string");
        list.push_back(e.get<std::string>());
    }
    out = std::move(list);
    return {};
}

Status read_value(const json& v, std::array<std::uint8_t, 3>& out) {
    if (!v.is_array()) return wrong(v, "an array of three integers from 0 to 255");
    // The length is tested before the loop indexes v[0] to v[2], and extra elements are an error
    // rather than ignored.
    if (v.size() != 3)
        return std::unexpected("invalid length " + std::to_string(v.size()) +
                               ", expected an array of three integers from 0 to 255");
    std::array<std::uint8_t, 3> c{};
    for (std::size_t i = 0; i < 3; ++i) {
        // The element type is an 8-bit integer, so read_unsigned itself enforces the upper bound:
        // 255 passes and 256 fails.
        auto r = read_unsigned(v[i], c[i], "an integer from 0 to 255");
        if (!r) return r;
    }
    out = c;
    return {};
}

template <class E>
    requires std::is_enum_v<E>
Status read_value(const json& v, E& out) {
    // Points at the text inside v, either its string value or its single key, so no copy is made.
    // v outlives the lookup below.
    const std::string* name = nullptr;
    if (v.is_string()) {
        name = v.get_ptr<const std::string*>();
    } else if (v.is_object() && v.size() == 1 && v.begin().value().is_null()) {
        // The externally tagged form {"Name": null}.
        name = &v.begin().key();
    } else {
        return wrong(v, "a value name");
    }
    // The lookup decides whether the name is known; an unknown one is an error and never falls
    // back to a default.
    if (auto e = enum_from_name<E>(*name)) {
        out = *e;
        return {};
    }
    return std::unexpected(unknown_name_text<E>());
}

// ---- the key tables ------------------------------------------------------

template <class R>
using Member = std::variant<std::string R::*, bool R::*, std::uint16_t R::*, std::uint64_t R::*,
                            std::vector<std::string> R::*, std::array<std::uint8_t, 3> R::*, Driver R::*,
                            SslMode R::*, AuthSource R::*, Environment R::*, SnowflakeAuth R::*,
                            TargetSession R::*, ChannelBinding R::*, SshAuth R::*, SshTunnel R::*>;

// Ties a JSON key to a pointer to member. The variant remembers the field's type, so reading and
// writing can both run from one table. A field of a new type needs an alternative in Member and a
// matching read_value overload.
template <class R>
struct Key {
    std::string_view name;
    Member<R> member;
};

using C = ConnectionConfig;
// The order matters twice. It is the order of keys in the written file, and in the positional
// array form element i belongs to entry i, so moving an entry changes how such arrays are read.
// The password and tunnel_port fields have no entry and are therefore never written by to_json or
// connections_json.
const Key<C> connection_keys[] = {
    {"id", &C::id},
    {"name", &C::name},
    {"driver", &C::driver},
    {"path", &C::path},
    {"create_if_missing", &C::create_if_missing},
    {"busy_timeout_ms", &C::busy_timeout_ms},
    {"host", &C::host},
    {"port", &C::port},
    {"database", &C::database},
    {"user", &C::user},
    {"save_password", &C::save_password},
    {"ssl_mode", &C::ssl_mode},
    {"ssl_root_cert", &C::ssl_root_cert},
    {"ssl_client_cert", &C::ssl_client_cert},
    {"ssl_client_key", &C::ssl_client_key},
    {"direct_tls", &C::direct_tls},
    {"application_name", &C::application_name},
    {"connect_timeout_secs", &C::connect_timeout_secs},
    {"keepalives", &C::keepalives},
    {"keepalives_idle_secs", &C::keepalives_idle_secs},
    {"target_session", &C::target_session},
    {"channel_binding", &C::channel_binding},
    {"options", &C::options},
    {"snowflake_auth", &C::snowflake_auth},
    {"private_key_path", &C::private_key_path},
    {"warehouse", &C::warehouse},
    {"role", &C::role},
    {"odbc_connection_string", &C::odbc_connection_string},
    {"auth", &C::auth},
    {"pgpass_file", &C::pgpass_file},
    {"mysql_option_file", &C::mysql_option_file},
    {"mysql_login_path", &C::mysql_login_path},
    {"password_command", &C::password_command},
    {"snowflake_connection", &C::snowflake_connection},
    {"snowflake_config_file", &C::snowflake_config_file},
    {"mongo_uri", &C::mongo_uri},
    {"mongo_auth_db", &C::mongo_auth_db},
    {"oracle_tns_alias", &C::oracle_tns_alias},
    {"oracle_tns_file", &C::oracle_tns_file},
    {"mcp_enabled", &C::mcp_enabled},
    {"mcp_allow_writes", &C::mcp_allow_writes},
    {"init_sql", &C::init_sql},
    {"ssh", &C::ssh},
    {"read_only", &C::read_only},
    {"show_all_databases", &C::show_all_databases},
    {"show_system_schemas", &C::show_system_schemas},
    {"show_template_databases", &C::show_template_databases},
    {"explorer_databases", &C::explorer_databases},
    {"explorer_schemas", &C::explorer_schemas},
    {"default_row_limit", &C::default_row_limit},
    {"max_fetch_rows", &C::max_fetch_rows},
    {"color", &C::color},
    {"environment", &C::environment},
};
// Makes a change to the table a deliberate one: adding or removing an entry stops the build until
// the count is updated too.
static_assert(std::size(connection_keys) == 53);

using S = SshTunnel;
// The same rules of order apply as for the connection keys. The tunnel's secret has no entry, so
// it isn't part of the JSON, while save_secret is.
const Key<S> ssh_keys[] = {
    {"enabled", &S::enabled},   {"host", &S::host},
    {"port", &S::port},         {"user", &S::user},
    {"auth", &S::auth},         {"key_file", &S::key_file},
    {"agent_socket", &S::agent_socket}, {"save_secret", &S::save_secret},
    {"secret_command", &S::secret_command}, {"keepalive_secs", &S::keepalive_secs},
};
static_assert(std::size(ssh_keys) == 10);

// Declared ahead because the two writers call each other: a record writes its members, and the ssh
// member is itself a record.
template <class R>
json write_record(const R& r, std::span<const Key<R>> keys);

template <class R>
json write_member(const R& r, const Member<R>& m) {
    // The visitor is compiled once for each alternative of Member, and the constexpr branches
    // select the JSON form from the field's type.
    return std::visit(
        [&](auto ptr) -> json {
            const auto& v = r.*ptr;
            using T = std::remove_cvref_t<decltype(v)>;
            // Enumerations are written by name and not by number, in the form that read_value
            // accepts back.
            if constexpr (std::is_enum_v<T>) return std::string(enum_name(v));
            else if constexpr (std::is_same_v<T, SshTunnel>) return write_record<SshTunnel>(v, ssh_keys);
            else if constexpr (std::is_same_v<T, std::array<std::uint8_t, 3>>) return json::array({v[0], v[1], v[2]});
            else return json(v);
        },
        m);
}

template <class R>
json write_record(const R& r, std::span<const Key<R>> keys) {
    json obj = json::object();
    // The JSON type is the ordered one, so keys stay in table order and the same record gives the
    // same text each time.
    for (const auto& k : keys) obj[std::string(k.name)] = write_member(r, k.member);
    return obj;
}

template <class R>
Status read_record(const persist::StrictJson& p, const json& v, R& out, std::span<const Key<R>> keys,
                   std::string_view alias_of, std::string_view alias, const persist::JsonPath& path);

template <class R>
Status read_member(const persist::StrictJson& p, const json& v, R& r, const Member<R>& m,
                   const persist::JsonPath& path) {
    return std::visit(
        [&](auto ptr) -> Status {
            auto& field = r.*ptr;
            using T = std::remove_cvref_t<decltype(field)>;
            if constexpr (std::is_same_v<T, SshTunnel>) {
                // A nested object is read over fresh tunnel defaults, not over the field's present
                // value. For example, an ssh object holding only host gets the default user and
                // port. The field is replaced only when the whole object was read.
                SshTunnel ssh = SshTunnel::make_default();
                auto st = read_record<SshTunnel>(p, v, ssh, ssh_keys, "", "", path);
                if (st) field = std::move(ssh);
                // An error from the nested record already carries its position, so it is passed on
                // unchanged instead of being located a second time.
                return st;
            } else {
                auto st = read_value(v, field);
                // Here a plain reason from read_value gets its place in the text, from the path
                // built up by the callers.
                if (!st) return std::unexpected(p.located(path, st.error()));
                return st;
            }
        },
        m);
}

// Reads an object (or the positional array form) over the record's current
// values, which are the defaults; keys missing from the text keep them.
// alias names a second spelling of the key alias_of.
template <class R>
Status read_record(const persist::StrictJson& p, const json& v, R& out, std::span<const Key<R>> keys,
                   std::string_view alias_of, std::string_view alias, const persist::JsonPath& path) {
    // Errors about the record as a whole are located at the record's own path, not at one of its
    // keys.
    auto fail = [&](const std::string& msg) { return std::unexpected(p.located(path, msg)); };
    if (v.is_array()) {
        // A shorter array is fine: the fields past its end keep their defaults. Only one longer
        // than the table is refused.
        if (v.size() > keys.size())
            return fail("invalid length " + std::to_string(v.size()) + ", expected at most " +
                        std::to_string(keys.size()) + " elements");
        for (std::size_t i = 0; i < v.size(); ++i) {
            // On failure the members before this one have already been changed, so callers must
            // not use out after an error.
            auto st = read_member(p, v[i], out, keys[i].member, path.index(i));
            if (!st) return st;
        }
        return {};
    }
    if (!v.is_object()) return fail(persist::invalid_type(v, "an object"));
    // A repeated key is an error only if the record knows it. The message names the main key even
    // when the alias was the one repeated, so two pg_auth keys are reported as a duplicate auth.
    for (const auto& k : p.repeated(v)) {
        bool is_alias = !alias.empty() && k == alias;
        bool known = is_alias;
        for (const auto& key : keys) known = known || key.name == k;
        if (known) return fail("duplicate field `" + (is_alias ? std::string(alias_of) : k) + "`");
    }
    if (!alias.empty() && v.contains(std::string(alias)) && v.contains(std::string(alias_of)))
        return fail("duplicate field `" + std::string(alias_of) + "`");
    // The loop runs over the table and not over the object, so keys the table doesn't have are
    // skipped without an error.
    for (const auto& k : keys) {
        std::string_view name = k.name;
        auto it = v.find(std::string(name));
        if (it == v.end() && name == alias_of && !alias.empty()) {
            // The name is switched as well as the iterator so that an error points to the key that
            // is really in the text.
            name = alias;
            it = v.find(std::string(alias));
        }
        if (it == v.end()) continue;
        auto st = read_member(p, *it, out, k.member, path.key(name));
        if (!st) return st;
    }
    return {};
}

Status read_connection(const persist::StrictJson& p, const json& v, ConnectionConfig& out,
                       const persist::JsonPath& path) {
    // Defaults go in first because read_record fills in only the keys it finds. A record without
    // an id therefore keeps the fresh one made here, and gets a different one on the next read
    // unless it is saved.
    out = ConnectionConfig::make_default();
    return read_record<C>(p, v, out, connection_keys, "auth", "pg_auth", path);
}

// The replace handler swaps invalid UTF-8 for the replacement character; the library's default
// handler would throw. An indent of -1 gives a single line.
std::string dump(const json& v, int indent) { return v.dump(indent, ' ', false, json::error_handler_t::replace); }

// ---- derived texts -----------------------------------------------------------

// The last component of a path as Rust-like tools see it: none for an empty
// path, a root, "." or "..".
std::optional<std::string> file_name(std::string_view path) {
    // Trailing slashes are removed first, because the standard library reports an empty filename
    // for a path that ends in one. "/data/sales/" gives "sales", while a lone "/" is kept and then
    // rejected as a root.
    std::string text(path);
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    fs::path p(text);
    auto name = p.filename().native();
    if (name.empty() || name == "." || name == ".." || p == p.root_path()) return std::nullopt;
    return strutil::lossy_utf8(name);
}

std::optional<std::string> file_stem(std::string_view path) {
    auto name = file_name(path);
    if (!name) return std::nullopt;
    auto dot = name->rfind('.');
    // A dot in first place doesn't start an extension, so ".duckdb" stays whole. Otherwise only
    // the last extension goes: "sales.2024.db" gives "sales.2024".
    if (dot == std::string::npos || dot == 0) return name;
    return name->substr(0, dot);
}

// The explicit database field wins, then the path part of the URI, then "test", which is also
// MongoDB's customary default.
std::string mongo_default_database(const ConnectionConfig& c) {
    auto db = trim(c.database);
    if (!db.empty()) return std::string(db);
    auto uri = trim(c.mongo_uri);
    auto scheme = uri.find("://");
    // Without "://" there is nothing to take apart, and the empty rest leads to the fallback at
    // the end.
    std::string_view rest = scheme == std::string_view::npos ? std::string_view() : uri.substr(scheme + 3);
    auto slash = rest.find('/');
    if (slash != std::string_view::npos) {
        auto after = rest.substr(slash + 1);
        auto q = after.find('?');
        auto name = after.substr(0, q);
        if (!name.empty()) return std::string(name);
    }
    return "test";
}

// Walks the pieces between semicolons and returns the value of the first DSN or DRIVER key,
// whichever comes earlier. Keys are compared in upper case, so "dsn" and "Dsn" match too.
std::string odbc_label(std::string_view conn) {
    std::size_t start = 0;
    // Equality is allowed so that a text ending in a semicolon, or an empty one, gives one last
    // empty piece; the break below then ends the loop.
    while (start <= conn.size()) {
        auto end = conn.find(';', start);
        auto piece = conn.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        auto eq = piece.find('=');
        if (eq != std::string_view::npos) {
            std::string key(trim(piece.substr(0, eq)));
            for (auto& ch : key)
                if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
            if (key == "DSN" || key == "DRIVER") {
                auto value = trim(piece.substr(eq + 1));
                while (!value.empty() && (value.front() == '{' || value.front() == '}')) value.remove_prefix(1);
                while (!value.empty() && (value.back() == '{' || value.back() == '}')) value.remove_suffix(1);
                // Braces are gone by now, so a driver given as a library path is cut to its last
                // component: "Driver={/usr/lib/libx.so}" gives "libx.so".
                auto slash = value.rfind('/');
                if (slash != std::string_view::npos) value.remove_prefix(slash + 1);
                return std::string(value);
            }
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return "ODBC";
}

std::string mongo_label(const ConnectionConfig& c) {
    auto uri = trim(c.mongo_uri);
    auto scheme = uri.find("://");
    std::string_view rest = scheme == std::string_view::npos ? std::string_view() : uri.substr(scheme + 3);
    // The path and options are cut off before the search for "@", so an "@" inside them can't be
    // taken for the end of the user part.
    rest = rest.substr(0, rest.find_first_of("/?"));
    auto at = rest.rfind('@');
    if (at != std::string_view::npos) rest.remove_prefix(at + 1);
    if (!trim(c.user).empty()) return c.user + "@" + std::string(rest);
    return std::string(rest);
}

// ---- connection strings ------------------------------------------------------

struct ConninfoFree {
    // The array returned by PQconninfoParse belongs to libpq and must be released with its own
    // function, not with delete or free.
    void operator()(PQconninfoOption* o) const { PQconninfoFree(o); }
};

std::optional<std::uint64_t> parse_decimal(std::string_view s) {
    std::uint64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole text has to be digits. "54x" stops early and fails, as do an empty text, a minus
    // sign and a number too large for 64 bits.
    if (ec != std::errc() || p != s.data() + s.size() || s.empty()) return std::nullopt;
    return v;
}

}  // namespace

// ---- enumerations ---------------------------------------------------------------

std::string_view to_string(Driver v) { return enum_name(v); }
std::string_view to_string(SslMode v) { return enum_name(v); }
std::string_view to_string(AuthSource v) { return enum_name(v); }
std::string_view to_string(Environment v) { return enum_name(v); }
std::string_view to_string(SnowflakeAuth v) { return enum_name(v); }
std::string_view to_string(TargetSession v) { return enum_name(v); }
std::string_view to_string(ChannelBinding v) { return enum_name(v); }
std::string_view to_string(SshAuth v) { return enum_name(v); }

template <class E>
std::optional<E> parse(std::string_view name) {
    // The template stays in this source file, so each enumeration that callers parse needs an
    // explicit instantiation below; without one, the link fails.
    return enum_from_name<E>(name);
}
template std::optional<Driver> parse<Driver>(std::string_view);
template std::optional<SslMode> parse<SslMode>(std::string_view);
template std::optional<AuthSource> parse<AuthSource>(std::string_view);
template std::optional<Environment> parse<Environment>(std::string_view);
template std::optional<SnowflakeAuth> parse<SnowflakeAuth>(std::string_view);
template std::optional<TargetSession> parse<TargetSession>(std::string_view);
template std::optional<ChannelBinding> parse<ChannelBinding>(std::string_view);
template std::optional<SshAuth> parse<SshAuth>(std::string_view);

// ---- the record ---------------------------------------------------------------

std::string whoami_user() {
    // Tried in order, and the last answer is a fixed name, so callers never have to handle a
    // missing user.
    if (auto u = env_text("USER")) return *u;
    if (auto u = env_text("USERNAME")) return *u;
    return "postgres";
}

SshTunnel SshTunnel::make_default() {
    SshTunnel s;
    s.user = whoami_user();
    return s;
}

std::string ssh_text(const SshTunnel& s) {
    // Text fields are written as JSON strings, so quotes, commas and line breaks inside a value
    // can't be mistaken for the punctuation between fields.
    auto q = [](const std::string& t) { return dump(json(t), -1); };
    std::string out = "SshTunnel { enabled: ";
    out += s.enabled ? "true" : "false";
    out += ", host: " + q(s.host);
    out += ", port: " + std::to_string(s.port);
    out += ", user: " + q(s.user);
    out += ", auth: " + std::string(to_string(s.auth));
    out += ", key_file: " + q(s.key_file);
    out += ", agent_socket: " + q(s.agent_socket);
    out += ", secret: " + q(s.secret);
    out += ", save_secret: ";
    out += s.save_secret ? "true" : "false";
    out += ", secret_command: " + q(s.secret_command);
    out += ", keepalive_secs: " + std::to_string(s.keepalive_secs) + " }";
    return out;
}

ConnectionConfig ConnectionConfig::make_default() {
    ConnectionConfig c;
    // Each call makes a new id, so two default records are never meant to compare as the same
    // connection.
    c.id = persist::new_uuid();
    c.user = whoami_user();
    c.ssh = SshTunnel::make_default();
    return c;
}

ConnectionConfig ConnectionConfig::local() {
    ConnectionConfig c = make_default();
    // The fixed id replaces the generated one. load_connections looks for exactly this text to
    // tell whether the list already has the built-in entry.
    c.id = "local";
    c.name = "Local";
    c.driver = Driver::DuckDb;
    c.path = persist::display(app_file("local.duckdb"));
    // The database file may not exist yet when the connection is first used.
    c.create_if_missing = true;
    c.color = {224, 161, 43};
    return c;
}

// Uses the name given by the user if it is more than blanks, and otherwise derives one from the
// fields that matter to the driver.
std::string ConnectionConfig::display_name() const {
    if (!trim(name).empty()) return name;
    switch (driver) {
        case Driver::Sqlite:
        case Driver::DuckDb:
            if (auto f = file_name(path)) return *f;
            // Only reached when the path has no usable last component, for example when it is
            // empty or a root.
            return driver == Driver::Sqlite ? "SQLite database" : "DuckDB database";
        case Driver::Snowflake: return user + "@" + host;
        case Driver::Odbc: return odbc_label(odbc_connection_string);
        case Driver::MongoDb:
            if (!trim(mongo_uri).empty()) return mongo_label(*this);
            // Without a URI, a MongoDB connection is described by user, host and port like the
            // server drivers below.
            break;
        default: break;
    }
    return user + "@" + host + ":" + std::to_string(port);
}

std::string ConnectionConfig::default_database() const {
    switch (driver) {
        case Driver::Sqlite: return "main";
        case Driver::MongoDb: return mongo_default_database(*this);
        case Driver::DuckDb: {
            auto p = trim(path);
            // DuckDB names an in-memory database "memory" and a file database after its file.
            // "/data/sales.duckdb" therefore gives "sales".
            if (p.empty() || p == ":memory:") return "memory";
            if (auto stem = file_stem(p)) return *stem;
            return "main";
        }
        default: return database;
    }
}

std::pair<std::string, std::uint16_t> ConnectionConfig::endpoint() const {
    // An open tunnel replaces the real server: callers connect to the local end on this machine,
    // and host and port are used only when no tunnel port is set.
    if (tunnel_port) return {"127.0.0.1", *tunnel_port};
    auto h = trim(host);
    return {h.empty() ? std::string("localhost") : std::string(h), port};
}

// Works in two phases: everything that can be refused is parsed into locals first, and the fields
// are assigned only after the last check. Keep new checks above the first assignment, or a refused
// string would leave the record half changed. Options the string doesn't name mostly keep the
// record's present values.
std::expected<void, std::string> ConnectionConfig::apply_connection_string(std::string_view text) {
    // Has to come before the first libpq call below; if the library reports a problem, its text
    // becomes the error.
    if (auto why = db::pq::library_error()) return std::unexpected(*why);
    std::string trimmed(trim(text));
    char* err = nullptr;
    std::unique_ptr<PQconninfoOption, ConninfoFree> opts(PQconninfoParse(trimmed.c_str(), &err));
    if (!opts) {
        // libpq leaves the message null when it ran out of memory. Otherwise the message is its
        // allocation and goes back through PQfreemem after being copied.
        std::string msg = err ? err : "out of memory";
        if (err) PQfreemem(err);
        while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
        return std::unexpected(msg);
    }
    std::map<std::string, std::string, std::less<>> given;
    // The array ends with an entry whose keyword is null. PQconninfoParse fills in only what the
    // string contains, so a null value means the option wasn't given.
    for (auto* o = opts.get(); o->keyword; ++o)
        if (o->val) given[o->keyword] = o->val;
    auto get = [&](std::string_view k) -> const std::string* {
        auto it = given.find(k);
        return it == given.end() ? nullptr : &it->second;
    };

    // libpq checks values only when connecting; check here what the record
    // keeps, with libpq's own wording, so a bad value changes nothing.
    SslMode mode = SslMode::Prefer;
    if (auto* s = get("sslmode")) {
        if (*s == "disable") mode = SslMode::Disable;
        else if (*s == "prefer") mode = SslMode::Prefer;
        else if (*s == "require") mode = SslMode::Require;
        else if (*s == "verify-ca") mode = SslMode::VerifyCa;
        else if (*s == "verify-full") mode = SslMode::VerifyFull;
        else return std::unexpected("invalid sslmode value: \"" + *s + "\"");
    }
    std::optional<std::uint16_t> new_port;
    if (auto* p = get("port")) {
        // libpq allows a list of ports, one for each host, but the record has a single port field,
        // so the first is used: "5433,5434" gives 5433. An empty first element leaves the port as
        // it is.
        auto first = std::string_view(*p).substr(0, std::string_view(*p).find(','));
        first = trim(first);
        if (!first.empty()) {
            auto v = parse_decimal(first);
            if (!v || *v > 65535) return std::unexpected("invalid port number: \"" + std::string(first) + "\"");
            new_port = static_cast<std::uint16_t>(*v);
        }
    }
    // Has three outcomes: an error for text that isn't an integer, an empty optional when the
    // option is absent, and otherwise the number. That is why the results are dereferenced twice
    // further down.
    auto int_option = [&](std::string_view key) -> std::expected<std::optional<std::int64_t>, std::string> {
        auto* t = get(key);
        if (!t) return std::nullopt;
        auto s = trim(*t);
        std::int64_t v = 0;
        auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        if (s.empty() || ec != std::errc() || p != s.data() + s.size())
            return std::unexpected("invalid integer value \"" + *t + "\" for connection option \"" +
                                   std::string(key) + "\"");
        return v;
    };
    auto timeout = int_option("connect_timeout");
    if (!timeout) return std::unexpected(timeout.error());
    auto keepalive_flag = int_option("keepalives");
    if (!keepalive_flag) return std::unexpected(keepalive_flag.error());
    auto keepalive_idle = int_option("keepalives_idle");
    if (!keepalive_idle) return std::unexpected(keepalive_idle.error());

    // A setting that guards the connection and has no field in the record is
    // refused rather than dropped: a saved connection must never be less safe
    // than the text it came from.
    auto not_kept = [](std::string_view what) {
        return std::unexpected("the connection string sets " + std::string(what) +
                               ", which a saved connection can't keep; nothing was changed");
    };
    static constexpr std::string_view unkept[] = {
        "sslpassword", "sslcrl",      "sslcrldir",  "sslsni",   "sslcompression", "ssl_min_protocol_version",
        "ssl_max_protocol_version", "sslcertmode", "requirepeer", "require_auth", "gssencmode", "gssdelegation",
        "krbsrvname",  "gsslib"};
    // The mere presence of one of these options is enough to refuse the string, whatever its
    // value.
    for (auto key : unkept)
        if (get(key)) return not_kept(key);

    std::optional<ChannelBinding> new_binding;
    if (auto* b = get("channel_binding")) {
        if (*b == "disable") new_binding = ChannelBinding::Disable;
        else if (*b == "prefer") new_binding = ChannelBinding::Prefer;
        else if (*b == "require") new_binding = ChannelBinding::Require;
        else return std::unexpected("invalid channel_binding value: \"" + *b + "\"");
    }
    std::optional<TargetSession> new_target;
    if (auto* t = get("target_session_attrs")) {
        if (*t == "any") new_target = TargetSession::Any;
        else if (*t == "read-write") new_target = TargetSession::ReadWrite;
        else if (*t == "read-only" || *t == "primary" || *t == "standby" || *t == "prefer-standby")
            return not_kept("target_session_attrs=" + *t);
        else return std::unexpected("invalid target_session_attrs value: \"" + *t + "\"");
    }
    std::optional<bool> new_direct;
    if (auto* n = get("sslnegotiation")) {
        if (*n == "direct") new_direct = true;
        else if (*n == "postgres") new_direct = false;
        else return std::unexpected("invalid sslnegotiation value: \"" + *n + "\"");
    }

    // From here on nothing can be refused, and the fields are changed one by one.
    if (auto* h = get("host")) {
        std::string joined;
        std::string_view rest = *h;
        for (;;) {
            auto comma = rest.find(',');
            // Each host is trimmed and empty ones are dropped, so " a, ,b" becomes "a,b". A list
            // with nothing left keeps the present host.
            auto piece = trim(rest.substr(0, comma));
            if (!piece.empty()) {
                if (!joined.empty()) joined += ',';
                joined += piece;
            }
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
        if (!joined.empty()) host = joined;
    }
    if (new_port) port = *new_port;
    if (auto* u = get("user")) user = *u;
    // Percent-encoding in a URI can produce any bytes, so the password is brought to valid UTF-8
    // before it is stored.
    if (auto* p = get("password")) password = strutil::lossy_utf8(*p);
    if (auto* d = get("dbname")) database = *d;
    if (auto* o = get("options")) options = *o;
    if (auto* a = get("application_name")) application_name = *a;
    // Zero and negative timeouts mean no limit in libpq; here they leave the record's own timeout
    // in place. The test also makes the cast to unsigned sound.
    if (*timeout && **timeout > 0) connect_timeout_secs = static_cast<std::uint64_t>(**timeout);
    if (auto* r = get("sslrootcert")) ssl_root_cert = *r;
    if (auto* c = get("sslcert")) ssl_client_cert = *c;
    if (auto* k = get("sslkey")) ssl_client_key = *k;
    if (auto* f = get("passfile")) pgpass_file = *f;
    if (*keepalive_flag) keepalives = **keepalive_flag != 0;
    // Negative values are raised to zero before the cast, since -1 would otherwise become the
    // largest 64-bit number.
    if (*keepalive_idle) keepalives_idle_secs = static_cast<std::uint64_t>(std::max<std::int64_t>(**keepalive_idle, 0));
    if (new_binding) channel_binding = *new_binding;
    if (new_target) target_session = *new_target;
    if (new_direct) direct_tls = *new_direct;
    // Unlike the fields above, this one is set even if the string has no sslmode. It then becomes
    // Prefer, which is also libpq's default.
    ssl_mode = mode;
    return {};
}

// ---- JSON text forms ------------------------------------------------------------

std::string to_json(const ConnectionConfig& c) { return dump(write_record<C>(c, connection_keys), -1); }

std::expected<ConnectionConfig, std::string> from_json(std::string_view text) {
    auto p = persist::StrictJson::parse(text);
    if (!p) return std::unexpected(p.error());
    ConnectionConfig c;
    // Starts from the empty path because the record is the root of the text, so errors are located
    // by key alone.
    auto st = read_connection(*p, p->value(), c, persist::JsonPath());
    if (!st) return std::unexpected(st.error());
    return c;
}

std::string connections_json(const std::vector<ConnectionConfig>& list) {
    json arr = json::array();
    for (const auto& c : list) arr.push_back(write_record<C>(c, connection_keys));
    // Indented for people who open the file, unlike the single-line form of to_json.
    return dump(arr, 2);
}

std::expected<std::vector<ConnectionConfig>, std::string> parse_connections(std::string_view bytes) {
    auto p = persist::StrictJson::parse(bytes);
    if (!p) return std::unexpected(p.error());
    const json& list = p->value();
    if (!list.is_array()) return wrong(list, "an array of connections");
    std::vector<ConnectionConfig> out;
    out.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        ConnectionConfig c;
        // The index goes into the path so that an error tells which connection is wrong. The first
        // failure discards the records already read, as a partial list must not be taken for the
        // complete one.
        auto st = read_connection(*p, list[i], c, persist::JsonPath().index(i));
        if (!st) return std::unexpected(st.error());
        out.push_back(std::move(c));
    }
    return out;
}

// ---- the connections file -------------------------------------------------------

fs::path app_file(std::string_view name) {
    fs::path base;
    // A relative XDG_CONFIG_HOME is ignored, as the XDG base directory convention asks.
    if (auto x = env_text("XDG_CONFIG_HOME"); x && fs::path(*x).is_absolute()) {
        base = *x;
    } else {
        std::string home;
        // HOME wins over the account database, so a changed HOME also moves the files. If neither
        // names a directory, the current one is used.
        if (const char* h = std::getenv("HOME"); h && *h) home = h;
        else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir) home = pw->pw_dir;
        base = home.empty() ? fs::path(".") : fs::path(home) / ".config";
    }
    return base / "Quilvane" / std::string(name);
}

fs::path connections_path() {
    // This moves only the connections file. Other files named through app_file, such as the
    // built-in database, stay in the usual directory.
    if (auto p = env_text("QUILVANE_CONFIG")) return fs::path(*p);
    return app_file("connections.json");
}

std::vector<ConnectionConfig> load_connections() {
    auto loaded = persist::load_json<std::vector<ConnectionConfig>>(connections_path(), "Connections",
                                                                    parse_connections);
    // If nothing could be loaded, the list starts empty and the code below still adds the built-in
    // connection, so callers never get an empty list.
    std::vector<ConnectionConfig> list = loaded ? std::move(*loaded) : std::vector<ConnectionConfig>{};
    for (auto& c : list) {
        if (c.id == "local") {
            // The driver, path and creation flag of the built-in entry are set again on each load,
            // so edits to them in the file have no lasting effect and the path follows a moved
            // configuration directory. Its other fields, such as name and color, keep their saved
            // values.
            c.driver = Driver::DuckDb;
            c.path = persist::display(app_file("local.duckdb"));
            c.create_if_missing = true;
            return list;
        }
    }
    // Added at the front, ahead of the user's own connections. It is only in memory until the list
    // is next saved.
    list.insert(list.begin(), ConnectionConfig::local());
    return list;
}

std::expected<persist::Written, std::string> save_connections(const std::vector<ConnectionConfig>& list) {
    std::string bytes;
    try {
        // The complete text is made before the file is touched, so a failure while building it
        // leaves the present file as it was.
        bytes = connections_json(list);
    } catch (const std::exception& e) {
        return std::unexpected(persist::json_error(e));
    }
    return persist::write_atomic(connections_path(), bytes, true);
}

}  // namespace config
