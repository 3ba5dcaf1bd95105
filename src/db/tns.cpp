// tnsnames.ora reader. Only what gives one address is read: the first
// host, port, protocol and service name or SID under each alias. Malformed
// text never fails; it is skipped.
#include "db/tns.h"

#include "config.h"

namespace db::tns {

namespace fs = std::filesystem;
using credentials::Env;
using credentials::trim;

static bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
static char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::optional<fs::path> path(const config::ConnectionConfig& cfg, const Env& env) {
    std::string_view chosen = trim(cfg.oracle_tns_file);
    if (!chosen.empty()) return credentials::expand_home(chosen, env);
    std::vector<fs::path> candidates;
    if (auto v = env.get_nonempty("TNS_ADMIN")) candidates.push_back(fs::path(*v) / "tnsnames.ora");
    if (auto v = env.get_nonempty("ORACLE_HOME")) candidates.push_back(fs::path(*v) / "network/admin/tnsnames.ora");
    if (env.home) candidates.push_back(*env.home / ".oracle/network/admin/tnsnames.ora");
    for (const auto& c : candidates) {
        std::error_code ec;
        if (fs::symlink_status(c, ec).type() != fs::file_type::not_found && !ec) return c;
    }
    if (candidates.empty()) return std::nullopt;
    return candidates.front();
}

std::pair<std::optional<Node>, std::size_t> parse_node(std::string_view text, std::size_t open) {
    std::size_t i = open + 1;
    std::size_t stop = text.find_first_of(")=", i);
    if (stop == std::string_view::npos) return {std::nullopt, text.size()};
    if (text[stop] == ')') return {std::nullopt, stop + 1};

    Node node;
    for (char c : trim(text.substr(i, stop - i))) node.keyword += upper(c);
    i = stop + 1;
    std::optional<std::size_t> value_start;
    while (i < text.size()) {
        char c = text[i];
        if (c == ')') {
            if (value_start) {
                std::string_view v = trim(text.substr(*value_start, i - *value_start));
                if (!v.empty()) node.children.push_back(Node{true, {}, std::string(v), {}});
            }
            return {std::move(node), i + 1};
        }
        if (c == '(') {
            auto [child, next] = parse_node(text, i);
            if (child) node.children.push_back(std::move(*child));
            i = next;
            continue;
        }
        if (!is_ws(c) && !value_start) value_start = i;
        ++i;
    }
    // An unclosed element ends at the end of the text.
    return {std::move(node), text.size()};
}

std::optional<std::string> find(const Node& node, std::string_view keyword) {
    if (node.is_value) return std::nullopt;
    if (node.keyword == keyword && !node.children.empty() && node.children.front().is_value)
        return node.children.front().value;
    for (const auto& child : node.children)
        if (auto v = find(child, keyword)) return v;
    return std::nullopt;
}

static std::optional<Target> to_target(const Node& node) {
    Target t;
    auto host = find(node, "HOST");
    if (!host) return std::nullopt;
    t.host = *host;
    if (auto port = find(node, "PORT"))
        if (auto p = credentials::parse_port(*port)) t.port = *p;
    if (auto proto = find(node, "PROTOCOL")) t.tcps = credentials::iequals_ascii(*proto, "tcps");
    if (auto service = find(node, "SERVICE_NAME")) {
        t.service = *service;
    } else if (auto sid = find(node, "SID")) {
        t.service = *sid;
        t.sid = true;
    } else {
        return std::nullopt;
    }
    return t;
}

// Every "#" starts a comment to the end of its line, even inside a value.
static std::string drop_comments(std::string_view text) {
    std::string out;
    bool first = true;
    while (true) {
        auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = line.substr(0, line.find('#'));
        if (!first) out += '\n';
        out.append(line);
        first = false;
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return out;
}

Aliases parse(std::string_view raw) {
    const std::string text = drop_comments(raw);
    Aliases out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t i = pos;
        while (i < text.size() && text[i] != '=') {
            if (text[i] == '(') pos = i + 1;
            ++i;
        }
        if (i >= text.size()) break;

        std::vector<std::string> names;
        std::string_view list = std::string_view(text).substr(pos, i - pos);
        while (true) {
            auto comma = list.find(',');
            std::string_view name = trim(list.substr(0, comma));
            if (!name.empty()) names.emplace_back(name);
            if (comma == std::string_view::npos) break;
            list.remove_prefix(comma + 1);
        }

        std::size_t j = i + 1;
        while (j < text.size() && is_ws(text[j])) ++j;
        if (j >= text.size() || text[j] != '(') {
            pos = j;
            continue;
        }
        auto [node, next] = parse_node(text, j);
        pos = next;
        if (!node) continue;
        if (auto target = to_target(*node))
            for (auto& n : names) out.emplace_back(std::move(n), *target);
    }
    return out;
}

std::expected<Aliases, std::string> aliases(const config::ConnectionConfig& cfg, const Env& env) {
    auto p = path(cfg, env);
    if (!p)
        return std::unexpected(
            std::string("no tnsnames.ora found: set TNS_ADMIN, or choose the file on the connection's General tab"));
    auto text = credentials::read_file(*p);
    if (!text || !credentials::valid_utf8(*text)) return std::unexpected(credentials::tilde(*p, env) + " doesn't exist");
    return parse(*text);
}

std::expected<Target, std::string> resolve(const config::ConnectionConfig& cfg, const Env& env) {
    std::string alias(trim(cfg.oracle_tns_alias));
    auto all = aliases(cfg, env);
    if (!all) return std::unexpected(all.error());
    for (const auto& [name, target] : *all)
        if (credentials::iequals_ascii(name, alias)) return target;
    return std::unexpected("tnsnames.ora has no alias \"" + alias + "\"");
}

}  // namespace db::tns
