// PostgreSQL: pg_dump, pg_restore and psql. Every connection setting goes
// through libpq's environment, so no host, user or password is an argument;
// the operands follow "--", so no name or file is read as an option.
#include <array>

#include "dump.h"
#include "strutil.h"

namespace dump {

namespace {

using config::SslMode;

// The step with the libpq environment and no arguments yet.
Step pg_step(const Checked& c, std::string label, std::string_view tool, std::string_view database,
             bool read_only) {
    const auto& cfg = c.connection;
    Step s;
    s.label = std::move(label);
    s.program = c.tools.folder / tool;
    // A service or password file must not add to or override what the
    // connection says; PGPASSWORD comes back below when there is one.
    s.env_remove = {"PGSERVICE", "PGSERVICEFILE", "PGPASSWORD", "PGPASSFILE"};
    // child_env replaces an inherited variable of the same name, so what is set here wins over the
    // user's environment. Removal comes before setting, which is why PGPASSWORD can be in both
    // lists.
    auto set = [&](std::string name, std::string value) { s.env.emplace_back(std::move(name), std::move(value)); };

    std::string host(strutil::trim(cfg.host));
    set("PGHOST", host.empty() ? "localhost" : host);
    // The real host stays in PGHOST for the certificate check.
    if (cfg.tunnel_port) set("PGHOSTADDR", "127.0.0.1");
    set("PGPORT", std::to_string(cfg.tunnel_port ? *cfg.tunnel_port : cfg.port));
    set("PGUSER", std::string(strutil::trim(cfg.user)));
    if (!cfg.password.empty()) set("PGPASSWORD", cfg.password);
    set("PGDATABASE", std::string(database));
    if (auto app = strutil::trim(cfg.application_name); !app.empty()) set("PGAPPNAME", std::string(app));
    if (cfg.connect_timeout_secs > 0) set("PGCONNECT_TIMEOUT", std::to_string(cfg.connect_timeout_secs));
    // Indexed by the value of ssl_mode, so the order must follow SslMode; the same goes for the
    // channel binding table below.
    static constexpr std::array<const char*, 5> modes{"disable", "prefer", "require", "verify-ca", "verify-full"};
    set("PGSSLMODE", modes[static_cast<std::size_t>(cfg.ssl_mode)]);
    // No shell expands these values, so a leading ~ is resolved here. A blank path sets nothing.
    auto file = [&](const char* name, const std::string& value) {
        auto v = strutil::trim(value);
        if (!v.empty()) set(name, db::credentials::expand_home(v, c.env).string());
    };
    file("PGSSLROOTCERT", cfg.ssl_root_cert);
    file("PGSSLCERT", cfg.ssl_client_cert);
    file("PGSSLKEY", cfg.ssl_client_key);
    if (cfg.ssl_mode != SslMode::Disable && cfg.direct_tls) set("PGSSLNEGOTIATION", "direct");
    if (cfg.target_session == config::TargetSession::ReadWrite) set("PGTARGETSESSIONATTRS", "read-write");
    static constexpr std::array<const char*, 3> binding{"disable", "prefer", "require"};
    set("PGCHANNELBINDING", binding[static_cast<std::size_t>(cfg.channel_binding)]);
    std::string options(strutil::trim(cfg.options));
    // Appended last because the server lets a later -c override an earlier one of the same name,
    // so the user's own options can't undo it. With no other options the text starts with a space,
    // which the trim below removes.
    if (read_only) options += " -c default_transaction_read_only=on";
    options = std::string(strutil::trim(options));
    if (!options.empty()) set("PGOPTIONS", options);
    return s;
}

// Shared by pg_dump and pg_restore, which take the same switches. Both refuse --clean together
// with --data-only, so clean is passed over for data only; --if-exists is valid only along with
// --clean.
void content_args(const Request& r, std::vector<std::string>& args) {
    if (r.content == Content::StructureOnly) args.push_back("--schema-only");
    if (r.content == Content::DataOnly) args.push_back("--data-only");
    if (r.no_owner) args.insert(args.end(), {"--no-owner", "--no-privileges"});
    if (r.clean && r.content != Content::DataOnly) args.insert(args.end(), {"--clean", "--if-exists"});
}

}  // namespace

// Inside double quotes * and ? lose their wildcard meaning and case is kept, so the pattern
// matches just this name. An embedded double quote is doubled: a"b* becomes "a""b*". The same form
// is a valid SQL identifier, which CREATE DATABASE below relies on.
std::string pg_pattern(std::string_view name) {
    std::string out = "\"";
    for (char ch : name) {
        out += ch;
        if (ch == '"') out += '"';
    }
    return out + "\"";
}

std::string pg_dbname(std::string_view name) {
    std::string out = "dbname='";
    for (char ch : name) {
        if (ch == '\\') out += "\\\\";
        else if (ch == '\'') out += "\\'";
        else out += ch;
    }
    return out + "'";
}

// Decides between pg_restore and psql by content, whatever the file's extension. False also covers
// a file whose head can't be read and a folder without toc.dat; the caller then treats the path as
// a script.
bool pg_archive(const std::filesystem::path& path) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return std::filesystem::is_regular_file(path / "toc.dat", ec);
    auto bytes = file_head(path, 512);
    if (!bytes) return false;
    std::string_view head = *bytes;
    if (head.starts_with("PGDMP")) return true;
    // The tar magic sits at offset 257 and is 5 bytes long, so at least 262 bytes are needed. The
    // size test comes first because substr throws when its start is past the end.
    return head.size() >= 262 && head.substr(257, 5) == "ustar";
}

// A dump is one step; a restore is one or two, creation first. run_steps ends at the first
// failure, so nothing is restored when creation fails. A script refused below fails the whole
// plan, so the database isn't created either.
std::expected<std::vector<Step>, std::string> plan_postgres(const Checked& c) {
    const Request& r = c.request;
    const std::string file = c.path.string();
    if (!r.restore) {
        // The dump is the one step opened read-only; the others have to write.
        Step s = pg_step(c, "Dumping " + describe_scope(r) + " to " + file, c.tools.dump, r.database, true);
        // Indexed by the value of r.pg_format, so the letters must keep that enum's order.
        static constexpr std::array<char, 4> letters{'c', 'p', 'd', 't'};
        s.args = {"--verbose", std::string("--format=") + letters[static_cast<std::size_t>(r.pg_format)],
                  "--file=" + file};
        content_args(r, s.args);
        if (auto* sc = std::get_if<scope::Schema>(&r.scope)) s.args.push_back("--schema=" + pg_pattern(sc->name));
        // The dot stays outside the quotes, so only it separates schema from table: "s"."a.b" is
        // table a.b in schema s.
        if (auto* t = std::get_if<scope::Table>(&r.scope))
            s.args.push_back("--table=" + pg_pattern(t->schema) + "." + pg_pattern(t->name));
        s.args.insert(s.args.end(), {"--", pg_dbname(r.database)});
        return std::vector<Step>{std::move(s)};
    }

    std::vector<Step> steps;
    if (r.create_database) {
        // Connects to the database the window was opened for: the target
        // doesn't exist yet.
        Step s = pg_step(c, "Creating database " + c.target, c.tools.client, r.database, false);
        // --no-psqlrc keeps the user's startup file from altering the session. The statement goes
        // alone in its --command, since CREATE DATABASE can't run inside a transaction block.
        s.args = {"--no-psqlrc", "--set=ON_ERROR_STOP=1", "--command=CREATE DATABASE " + pg_pattern(c.target), "--",
                  pg_dbname(r.database)};
        steps.push_back(std::move(s));
    }
    std::string label = "Restoring " + file + " into " + c.target;
    if (pg_archive(c.path)) {
        Step s = pg_step(c, std::move(label), c.tools.restore, c.target, false);
        // Without --exit-on-error pg_restore carries on past a failed statement and only counts
        // the errors at the end.
        s.args = {"--verbose", "--exit-on-error"};
        content_args(r, s.args);
        if (r.single_transaction) s.args.push_back("--single-transaction");
        // The operand of pg_restore is the archive, so the database has to go in --dbname.
        s.args.insert(s.args.end(), {"--dbname=" + pg_dbname(c.target), "--", file});
        steps.push_back(std::move(s));
    } else {
        // A script runs as it is: the owner, clean and content options are
        // pg_restore's and don't apply. Its psql commands never run: under
        // \restrict where psql has it, else a script holding one is refused.
        ScriptGuard guard = ScriptGuard::Restricted;
        if (!c.tools.psql_restrict) {
            // Two layers: the outer one is an error from the scan itself, the inner one is empty
            // when the script holds no command.
            auto found = psql_command(c.path);
            if (!found) return std::unexpected(found.error());
            // A filled why means the scan met something psql may read differently, so it is tested
            // before the plain case, which reports the command's name.
            if (*found && !(*found)->why.empty())
                return std::unexpected("Line " + std::to_string((*found)->line) + " of " + file + " holds " +
                                       (*found)->why +
                                       ", which psql may read another way, and this psql has no \\restrict to keep "
                                       "its commands from running: restore it with a newer psql.");
            if (*found)
                return std::unexpected("Line " + std::to_string((*found)->line) + " of " + file +
                                       " holds the psql command " + (*found)->name +
                                       ", and this psql has no \\restrict to keep it from running: restore it with a "
                                       "newer psql.");
            guard = ScriptGuard::PairLeftOut;
        }
        Step s = pg_step(c, std::move(label), c.tools.client, c.target, false);
        s.script_guard = guard;
        // Without ON_ERROR_STOP psql goes on after a failed statement and exits with 0, and
        // run_step would report the restore as done. --echo-errors puts the failed statement in
        // the log.
        s.args = {"--no-psqlrc", "--set=ON_ERROR_STOP=1", "--echo-errors"};
        if (r.single_transaction) s.args.push_back("--single-transaction");
        s.args.insert(s.args.end(), {"--", pg_dbname(c.target)});
        s.input = c.path;
        // Without \restrict the scan is the only guard, so feed repeats it over the bytes it
        // sends, in case the file changed after the check above.
        if (guard != ScriptGuard::Restricted) s.scan = ScriptScan::Psql;
        steps.push_back(std::move(s));
    }
    return steps;
}

}  // namespace dump
