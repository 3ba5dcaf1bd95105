// SQL Server: SqlPackage exports a whole database to a .bacpac file and
// imports one. The tool takes its sign-in only inside the connection-string
// argument; the log shows that argument masked.
#include "dump.h"
#include "strutil.h"

namespace dump {

namespace {

using config::SslMode;

// Decodes the code point that starts at s[i] (no validation beyond length).
char32_t code_point_at(std::string_view s, std::size_t i, std::size_t* len) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    // A sequence cut off by the end of the text counts as one byte, so the loop below never reads
    // past the end.
    if (i + n > s.size()) n = 1;
    // The masks strip the length bits from the lead byte. For U+3000, stored as E3 80 80, 0xE3 &
    // 0x0F is 3, and two shifts by 6 make 0x3000.
    char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    *len = n;
    return cp;
}

// Exactly the code points with Unicode's White_Space property; the zero-width space U+200B isn't
// among them.
bool unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The text must not be empty, since its first byte is read and size() - 1 would wrap; cs_value
// returns before calling it in that case.
bool space_at_an_end(std::string_view s) {
    std::size_t len = 0;
    if (unicode_space(code_point_at(s, 0, &len))) return true;
    // Steps back over continuation bytes (10xxxxxx) to the last character's lead byte: for "a" and
    // U+3000, from index 3 to 1.
    std::size_t last = s.size() - 1;
    while (last > 0 && (static_cast<unsigned char>(s[last]) & 0xC0) == 0x80) --last;
    return unicode_space(code_point_at(s, last, &len));
}

}  // namespace

std::string cs_value(std::string_view text) {
    if (text.empty()) return {};
    // A bare ";" would end the value early, and spaces at the ends would be dropped when the
    // string is parsed, so either one forces quotes.
    if (text.find_first_of("\"';=") == std::string_view::npos && !space_at_an_end(text)) return std::string(text);
    std::string out = "\"";
    for (char c : text) {
        out += c;
        // Inside the quotes a double quote is written twice: a;b"c becomes "a;b""c".
        if (c == '"') out += '"';
    }
    return out + "\"";
}

std::string mssql_connection_string(const config::ConnectionConfig& cfg, std::string_view database) {
    auto [host, port] = cfg.endpoint();
    std::vector<std::string> parts;
    parts.push_back("Server=" + cs_value("tcp:" + host + "," + std::to_string(port)));
    parts.push_back("Initial Catalog=" + cs_value(database));
    if (cfg.auth == config::AuthSource::Kerberos) {
        parts.push_back("Integrated Security=true");
    } else {
        parts.push_back("User ID=" + cs_value(strutil::trim(cfg.user)));
        // Unlike the user name, the password isn't trimmed: spaces at its ends may belong to it,
        // and cs_value's quotes keep them.
        parts.push_back("Password=" + cs_value(cfg.password));
    }
    parts.push_back(std::string("Encrypt=") + (cfg.ssl_mode == SslMode::Disable ? "False" : "True"));
    // Modes other than Disable and these two still encrypt but accept the server's certificate
    // unchecked.
    const bool verify = cfg.ssl_mode == SslMode::VerifyCa || cfg.ssl_mode == SslMode::VerifyFull;
    parts.push_back(std::string("TrustServerCertificate=") + (verify ? "False" : "True"));
    // Through a tunnel Server names 127.0.0.1; the certificate names the host.
    if (cfg.tunnel_port && verify) parts.push_back("HostNameInCertificate=" + cs_value(strutil::trim(cfg.host)));
    auto app = strutil::trim(cfg.application_name);
    parts.push_back("Application Name=" + cs_value(app.empty() ? "Quilvane" : app));
    // Zero or less leaves the key out, so the tool's own default applies.
    if (cfg.connect_timeout_secs > 0) parts.push_back("Connect Timeout=" + std::to_string(cfg.connect_timeout_secs));
    return strutil::join(parts, ";");
}

std::expected<std::vector<Step>, std::string> plan_mssql(const Checked& c) {
    const Request& r = c.request;
    if (!std::holds_alternative<scope::Database>(r.scope)) return std::unexpected("SqlPackage dumps a whole database");
    const std::string ext = c.path.extension().string();
    // The comparison ignores ASCII case, so "Sales.BACPAC" passes.
    if (!strutil::iequals_ascii(ext, ".bacpac"))
        return std::unexpected(r.restore ? "SqlPackage restores .bacpac files"
                                         : "SqlPackage saves .bacpac files: end the file's name with .bacpac");
    const std::string file = c.path.string();
    Step s;
    s.env = {{"DACFX_TELEMETRY_OPTOUT", "1"}};
    if (!r.restore) {
        s.label = "Dumping " + r.database + " to " + file;
        s.program = c.tools.folder / c.tools.dump;
        // Each option is one element of args, so spaces or quotes in the path or connection string
        // need no shell quoting here.
        s.args = {"/Action:Export", "/TargetFile:" + file,
                  "/SourceConnectionString:" + mssql_connection_string(c.connection, r.database)};
    } else {
        s.label = "Restoring " + file + " into " + c.target;
        s.program = c.tools.folder / c.tools.restore;
        s.args = {"/Action:Import", "/SourceFile:" + file,
                  "/TargetConnectionString:" + mssql_connection_string(c.connection, c.target)};
    }
    return std::vector<Step>{std::move(s)};
}

}  // namespace dump
