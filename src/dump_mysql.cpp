// MySQL and MariaDB: mysqldump or mariadb-dump, and the mysql or mariadb
// client. The password travels in MYSQL_PWD, never as an argument.
#include <array>

#include "dump.h"
#include "strutil.h"

namespace dump {

namespace {

using config::SslMode;

// The connection arguments every step starts with. --no-defaults comes
// first: the tools read no option file that could add to or override them.
std::vector<std::string> my_args(const Checked& c) {
    const auto& cfg = c.connection;
    const bool mariadb = c.tools.mariadb;
    auto [host, port] = cfg.endpoint();
    std::vector<std::string> a = {"--no-defaults",
                                  "--host=" + host,
                                  "--port=" + std::to_string(port),
                                  "--user=" + std::string(strutil::trim(cfg.user)),
                                  "--protocol=TCP",
                                  "--default-character-set=utf8mb4"};
    static constexpr std::array<const char*, 5> modes{"DISABLED", "PREFERRED", "REQUIRED", "VERIFY_CA",
                                                       "VERIFY_IDENTITY"};
    const bool off = cfg.ssl_mode == SslMode::Disable;
    const bool verify = cfg.ssl_mode == SslMode::VerifyCa || cfg.ssl_mode == SslMode::VerifyFull;
    if (!mariadb) a.push_back(std::string("--ssl-mode=") + modes[static_cast<std::size_t>(cfg.ssl_mode)]);
    else if (off) a.push_back("--skip-ssl");
    else a.insert(a.end(), {"--ssl", verify ? "--ssl-verify-server-cert" : "--skip-ssl-verify-server-cert"});
    if (off) return a;
    auto file = [&](const char* option, const std::string& value) {
        auto v = strutil::trim(value);
        if (!v.empty()) a.push_back(std::string(option) + "=" + db::credentials::expand_home(v, c.env).string());
    };
    file("--ssl-ca", cfg.ssl_root_cert);
    file("--ssl-cert", cfg.ssl_client_cert);
    file("--ssl-key", cfg.ssl_client_key);
    return a;
}

Step my_step(const Checked& c, std::string label, std::string_view tool) {
    Step s;
    s.label = std::move(label);
    s.program = c.tools.folder / tool;
    s.args = my_args(c);
    s.env_remove = {"MYSQL_PWD"};
    if (!c.connection.password.empty()) s.env.emplace_back("MYSQL_PWD", c.connection.password);
    return s;
}

}  // namespace

std::expected<std::vector<Step>, std::string> plan_mysql(const Checked& c) {
    const Request& r = c.request;
    const std::string file = c.path.string();
    if (!r.restore) {
        Step s = my_step(c, "Dumping " + describe_scope(r) + " to " + file, c.tools.dump);
        s.args.insert(s.args.end(), {"--verbose", "--single-transaction", "--no-tablespaces", "--result-file=" + file});
        if (!c.tools.mariadb) {
            s.args.push_back("--set-gtid-purged=OFF");
            // MySQL's dump tool asks a MariaDB server for statistics it lacks.
            if (c.connection.driver == config::Driver::MariaDb) s.args.push_back("--column-statistics=0");
        }
        if (r.content == Content::StructureOnly) s.args.push_back("--no-data");
        if (r.content == Content::DataOnly) s.args.insert(s.args.end(), {"--no-create-info", "--skip-triggers"});
        if (r.content != Content::DataOnly && r.routines && std::holds_alternative<scope::Database>(r.scope))
            s.args.insert(s.args.end(), {"--routines", "--events"});
        // The names are operands whatever they look like: a table named
        // "--result-file=…" is not an option.
        s.args.push_back("--");
        s.args.push_back(r.database);
        if (auto* t = std::get_if<scope::Table>(&r.scope)) s.args.push_back(t->name);
        return std::vector<Step>{std::move(s)};
    }

    std::vector<Step> steps;
    if (r.create_database) {
        Step s = my_step(c, "Creating database " + c.target, c.tools.client);
        std::string name;
        for (char ch : c.target) {
            name += ch;
            if (ch == '`') name += '`';
        }
        s.args.push_back("--local-infile=0");
        s.args.push_back("--execute=CREATE DATABASE `" + name + "`");
        steps.push_back(std::move(s));
    }
    // The script comes from a file: the client's own commands in it
    // (system, tee, source, and edit and connect, which --sandbox still
    // allows) must not reach this machine's shell, files or another server.
    // A script holding one is refused by its line on every path, before
    // anything of it runs, and the bytes fed are scanned again; LOAD DATA
    // LOCAL likewise.
    auto found = mysql_command(c.path);
    if (!found) return std::unexpected(found.error());
    if (*found && (*found)->name == kLoadLocal)
        return std::unexpected("Line " + std::to_string((*found)->line) + " of " + file +
                               " holds LOAD DATA LOCAL, which would send a file of this machine to the server: "
                               "take it out of the script to restore it.");
    const std::string client(c.tools.client);
    if (*found && !(*found)->why.empty())
        return std::unexpected("Line " + std::to_string((*found)->line) + " of " + file + " holds " + (*found)->why +
                               ", which " + client + " may read another way: take it out of the script to restore it.");
    if (*found && !c.tools.sandbox)
        return std::unexpected("Line " + std::to_string((*found)->line) + " of " + file + " holds the " + client +
                               " command " + (*found)->name + ", and this " + client +
                               " has no --sandbox to keep it from running: restore it with a newer client.");
    if (*found)
        return std::unexpected("Line " + std::to_string((*found)->line) + " of " + file + " holds the " + client +
                               " command " + (*found)->name +
                               ", which could start a program or reach another server: take it out of the script to "
                               "restore it.");
    Step s = my_step(c, "Restoring " + file + " into " + c.target, c.tools.client);
    // No LOAD DATA LOCAL sends a file, whichever the server asks for.
    s.args.push_back("--local-infile=0");
    if (c.tools.sandbox) s.args.push_back("--sandbox");
    s.args.push_back(std::string(kMyEscapesOn));  // the reading the scan was sure of
    s.args.push_back("--database=" + c.target);
    s.input = c.path;
    s.scan = ScriptScan::MySql;
    steps.push_back(std::move(s));
    return steps;
}

}  // namespace dump
