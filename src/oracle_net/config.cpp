// Connection settings and the connect descriptor.
#include "oracle_net/config.h"

#include <string_view>

namespace oracle_net {

// Gathers the connection settings and turns them into the two texts used to reach the server, a
// host:port address and a connect descriptor. The service variant decides between SERVICE_NAME and
// SID, both when checking and when building. build_connect_string() runs check() first, so host,
// target and port are checked before they are pasted in.
Config Config::make(std::string host, std::uint16_t port, std::string service_name, std::string username,
                    std::string password) {
    Config c;
    c.service = ServiceName{std::move(service_name)};
    c.host = std::move(host);
    c.port = port;
    c.username = std::move(username);
    c.password = std::move(password);
    return c;
}

Config Config::with_sid(std::string host, std::uint16_t port, std::string sid, std::string username,
                        std::string password) {
    Config c = make(std::move(host), port, {}, std::move(username), std::move(password));
    // Replaces the ServiceName that make() stored, so the variant now holds a Sid.
    c.service = Sid{std::move(sid)};
    return c;
}

Config Config::tls_config(TlsConfig t) && {
    tls = std::move(t);
    use_tls = true;
    // Moves the whole object out, so the Config this was called on no longer holds its settings.
    return std::move(*this);
}

std::string Config::socket_addr() const { return host + ":" + std::to_string(port); }

namespace {

bool descriptor_safe(std::string_view v) {
    // unsigned char matters: as signed values, bytes from 0x80 up, as in UTF-8 names, would be
    // negative and fail the < 0x20 test.
    for (unsigned char c : v) {
        if (c == '(' || c == ')' || c == '=' || c == '"' || c == '\'' || c < 0x20 || c == 0x7F) return false;
    }
    return true;
}

Result<void> check_field(std::string_view field, std::string_view value) {
    if (descriptor_safe(value)) return {};
    return std::unexpected(Error::InvalidConnectionString{
        "the " + std::string(field) + " must not contain parentheses, \"=\", quotes or control characters"});
}

}  // namespace

Result<void> Config::check() const {
    ORA_CHECK(check_field("host", host));
    if (auto* s = std::get_if<ServiceName>(&service)) {
        ORA_CHECK(check_field("service name", s->name));
    } else {
        ORA_CHECK(check_field("SID", std::get<Sid>(service).sid));
    }
    if (port == 0) return std::unexpected(Error::InvalidConnectionString{"the port must not be 0"});
    return {};
}

Result<std::string> Config::build_connect_string() const {
    ORA_CHECK(check());
    std::string address = std::string("(ADDRESS=(PROTOCOL=") + (use_tls ? "TCPS" : "TCP") + ")(HOST=" + host +
                          ")(PORT=" + std::to_string(port) + "))";
    std::string target;
    if (auto* s = std::get_if<ServiceName>(&service))
        target = "(SERVICE_NAME=" + s->name + ")";
    else
        target = "(SID=" + std::get<Sid>(service).sid + ")";
    // Host db1, port 1521 and service orcl without TLS give
    // (DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=db1)(PORT=1521))(CONNECT_DATA=(SERVICE_NAME=orcl))).
    return "(DESCRIPTION=" + address + "(CONNECT_DATA=" + target + "))";
}

}  // namespace oracle_net
