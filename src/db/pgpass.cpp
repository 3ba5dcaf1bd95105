// libpq's password file: five colon-separated fields per line, "*" as a
// wildcard, backslash escapes. The file is only read, never changed.
#include "db/pgpass.h"

#include <sys/stat.h>

#include "config.h"

namespace db::pgpass {

namespace fs = std::filesystem;
using credentials::Env;
using credentials::trim;

std::optional<fs::path> path(std::string_view pgpass_file, const Env& env) {
    std::string_view chosen = trim(pgpass_file);
    if (!chosen.empty()) return credentials::expand_home(chosen, env);
    if (auto v = env.get_nonempty("PGPASSFILE")) return fs::path(*v);
    if (env.home) return *env.home / ".pgpass";
    return std::nullopt;
}

std::string display_path(const config::ConnectionConfig& cfg, const Env& env) {
    auto p = path(cfg.pgpass_file, env);
    if (!p) return "~/.pgpass";
    return credentials::tilde(*p, env);
}

// The host setting may hold several names: "a, ,/tmp" gives "a" and "localhost". Blank pieces are
// dropped, and a socket folder is looked up as localhost.
std::vector<std::string> hosts(std::string_view host) {
    std::vector<std::string> out;
    while (true) {
        auto comma = host.find(',');
        std::string_view piece = trim(host.substr(0, comma));
        if (!piece.empty()) out.emplace_back(piece.front() == '/' ? std::string_view("localhost") : piece);
        if (comma == std::string_view::npos) break;
        host.remove_prefix(comma + 1);
    }
    // An empty setting still yields one name, so lookup has a host to try.
    if (out.empty()) out.emplace_back("localhost");
    return out;
}

namespace {

struct Line {
    std::size_t number;
    std::vector<std::string> fields;
};

// Splits one line into at most five fields; past the fourth separator every
// colon belongs to the password.
std::vector<std::string> split_fields(std::string_view line) {
    std::vector<std::string> fields(1);
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (c == '\\') {
            // A backslash takes the next character literally, so "\:" puts a colon in the field
            // instead of ending it. A lone backslash at the end of the line is dropped.
            if (i + 1 < line.size()) fields.back() += line[++i];
        } else if (c == ':' && fields.size() < 5) {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

// Blank lines, comments and lines with fewer than five fields are skipped but still counted, so
// the number kept matches what an editor shows.
std::vector<Line> parse(std::string_view text) {
    std::vector<Line> lines;
    std::size_t number = 0;
    while (true) {
        auto nl = text.find('\n');
        if (nl == std::string_view::npos && text.empty()) break;
        std::string_view line = text.substr(0, nl);
        ++number;
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::string_view t = trim(line);
        // The trimmed copy serves this test only. The fields come from the untrimmed line, so that
        // spaces in a password survive.
        if (!t.empty() && t.front() != '#') {
            auto fields = split_fields(line);
            if (fields.size() == 5) lines.push_back({number, std::move(fields)});
        }
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return lines;
}

bool field_matches(const std::string& field, std::string_view value) { return field == "*" || field == value; }

}  // namespace

Outcome lookup(const config::ConnectionConfig& cfg, std::string_view database, const Env& env) {
    auto p = path(cfg.pgpass_file, env);
    if (!p) return Missing{};
    struct stat st{};
    if (::stat(p->c_str(), &st) != 0) return Missing{};
    // Opening a FIFO would wait for a writer; a folder reads as missing.
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return NotRegular{};
    // One permission bit for group or others is enough: 0640 & 077 is 040 and is refused, while
    // 0600 gives 0 and passes.
    if (st.st_mode & 077) return Unsafe{};
    auto text = credentials::read_file(*p);
    if (!text || !credentials::valid_utf8(*text)) return Missing{};

    auto lines = parse(*text);
    std::string port = std::to_string(cfg.port);
    std::string_view user = trim(cfg.user);
    // Hosts form the outer loop, so a line for the first host wins over an earlier line in the
    // file that matches just the second. For one host the first matching line decides.
    for (const auto& host : hosts(cfg.host)) {
        for (const auto& l : lines) {
            const auto& f = l.fields;
            if (field_matches(f[0], host) && field_matches(f[1], port) && field_matches(f[2], database) &&
                field_matches(f[3], user))
                return Found{f[4], l.number};
        }
    }
    return NoMatch{};
}

std::string note(const Outcome& outcome, const config::ConnectionConfig& cfg, std::string_view database,
                 const Env& env) {
    std::string shown = display_path(cfg, env);
    if (std::holds_alternative<Missing>(outcome)) return shown + " doesn't exist";
    if (std::holds_alternative<NotRegular>(outcome)) return shown + " was ignored because it is not a regular file";
    if (std::holds_alternative<Unsafe>(outcome))
        return shown + " was ignored because other users can read it; run: chmod 600 " + shown;
    if (std::holds_alternative<NoMatch>(outcome)) {
        // The message names the first host as typed, so "a,b" with port 5432 shows as "a:5432:"
        // followed by the database and user.
        std::string_view first = cfg.host;
        first = trim(first.substr(0, first.find(',')));
        return "no line in " + shown + " matches " + std::string(first) + ":" + std::to_string(cfg.port) + ":" +
               std::string(database) + ":" + std::string(trim(cfg.user));
    }
    return {};
}

}  // namespace db::pgpass
