// Oracle: Data Pump (expdp, impdp) writes and reads the dump file on the
// server. Every parameter, the sign-in included, goes into a parameter file
// in the job's private folder; the tool gets only that file's path.
#include <algorithm>

#include "dump.h"
#include "strutil.h"

namespace dump {

// Letters, digits and % - . _ pass through bare, so exp%U.dmp stays as typed, and so does an empty
// text. Anything else puts the whole name in double quotes: my exp.dmp becomes "my exp.dmp". A
// double quote within the name is dropped, since it would end the quoting early.
std::string ora_file(std::string_view text) {
    auto plain = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '%' || c == '-' ||
               c == '.' || c == '_';
    };
    if (std::ranges::all_of(text, plain)) return std::string(text);
    std::string out = "\"";
    for (char c : text)
        if (c != '"') out += c;
    return out + "\"";
}

// Two layers of quoting: each name in double quotes, which keep its case, then the joined list in
// single quotes. {HR, Emp} with "." gives '"HR"."Emp"'. Both quote characters are dropped from the
// names, as either would close a layer.
std::string ora_names(const std::vector<std::string>& names, std::string_view separator) {
    std::vector<std::string> quoted;
    for (auto& n : names) {
        std::string q = "\"";
        for (char c : n)
            if (c != '"' && c != '\'') q += c;
        quoted.push_back(q + "\"");
    }
    return "'" + strutil::join(quoted, separator) + "'";
}

// Gives a single step for a dump or a restore. The parameter text is only held in the step here:
// run_step writes it into private_dir just before the tool starts and removes it afterwards, so
// that folder must outlive the run.
std::expected<std::vector<Step>, std::string> plan_oracle(const Checked& c, const std::filesystem::path& private_dir) {
    const Request& r = c.request;
    const auto& cfg = c.connection;
    const std::string file(strutil::trim(r.file));
    if (file.find_first_of("/\\") != std::string::npos)
        return std::unexpected("Enter just the file's name: Data Pump keeps it in the directory on the server");
    const std::string directory(strutil::trim(r.directory));
    if (directory.empty()) return std::unexpected("Enter the directory object (such as DATA_PUMP_DIR)");

    Step s;
    std::string identifier(strutil::trim(cfg.oracle_tns_alias));
    // An alias replaces host, port and service altogether. TNS_ADMIN names a folder, so only the
    // file's parent is passed: /etc/ora/tnsnames.ora gives /etc/ora. A bare file name has no
    // parent and sets nothing.
    if (!identifier.empty()) {
        if (auto tns = strutil::trim(cfg.oracle_tns_file); !tns.empty()) {
            auto parent = db::credentials::expand_home(tns, c.env).parent_path();
            if (!parent.empty()) s.env.emplace_back("TNS_ADMIN", parent.string());
        }
    } else {
        // Only these three modes ask for tcps. With Disable, host db1, port 1521 and no database,
        // the identifier is //db1:1521/FREEPDB1.
        const bool tls = cfg.ssl_mode == config::SslMode::Require || cfg.ssl_mode == config::SslMode::VerifyCa ||
                         cfg.ssl_mode == config::SslMode::VerifyFull;
        auto [host, port] = cfg.endpoint();
        std::string service(strutil::trim(cfg.database));
        identifier = std::string(tls ? "tcps://" : "//") + host + ":" + std::to_string(port) + "/" +
                     (service.empty() ? "FREEPDB1" : service);
    }
    // The sign-in is written in double quotes, which it can't escape.
    if (cfg.password.find('"') != std::string::npos)
        return std::unexpected("Data Pump can't sign in with a password that contains \"");

    std::vector<std::string> lines;
    // The value is itself in double quotes, so the pair around the password is doubled:
    // userid="u/""p@1""@//db1:1521/X". That keeps an @ or / in the password from being read as a
    // separator.
    lines.push_back("userid=\"" + std::string(strutil::trim(cfg.user)) + "/\"\"" + cfg.password + "\"\"@" + identifier +
                    "\"");
    lines.push_back("directory=" + ora_names({directory}, ""));
    lines.push_back("dumpfile=" + ora_file(file));
    // Only the last extension is replaced: exp.v2.dmp logs to exp.v2.log, and a name without a dot
    // just gains .log.
    const auto dot = file.rfind('.');
    lines.push_back("logfile=" + ora_file((dot == std::string::npos ? file : file.substr(0, dot)) + ".log"));
    if (r.content == Content::StructureOnly) lines.push_back("content=METADATA_ONLY");
    if (r.content == Content::DataOnly) lines.push_back("content=DATA_ONLY");
    const std::string target = c.target;
    if (!r.restore) {
        if (auto* sc = std::get_if<scope::Schema>(&r.scope)) lines.push_back("schemas=" + ora_names({sc->name}, ""));
        if (auto* t = std::get_if<scope::Table>(&r.scope))
            lines.push_back("tables=" + ora_names({t->schema, t->name}, "."));
        // Without this line expdp fails when the dump file already exists.
        if (r.reuse_file) lines.push_back("reuse_dumpfiles=YES");
        s.label = "Dumping " + describe_scope(r) + " to " + file + " in " + directory + " on the server";
        s.program = c.tools.folder / c.tools.dump;
    } else {
        const std::string from(strutil::trim(r.from_schema));
        // The comparison is exact, case included, because the names are quoted. From HR into
        // HR_TEST gives remap_schema='"HR":"HR_TEST"'; a blank or equal source restores the
        // target's own schema.
        if (!from.empty() && from != target) lines.push_back("remap_schema=" + ora_names({from, target}, ":"));
        else lines.push_back("schemas=" + ora_names({target}, ""));
        // Indexed by the value of r.table_exists, so the order here must follow that enum.
        static constexpr const char* actions[] = {"SKIP", "APPEND", "TRUNCATE", "REPLACE"};
        lines.push_back(std::string("table_exists_action=") + actions[static_cast<std::size_t>(r.table_exists)]);
        s.label = "Restoring " + file + " from " + directory + " on the server into " + target;
        s.program = c.tools.folder / c.tools.restore;
    }

    const std::filesystem::path par = private_dir / "datapump.par";
    s.args = {"parfile=" + par.string()};
    s.files.emplace_back(par, strutil::join(lines, "\n") + "\n");
    // run_step reports this exit status as finished with errors, not as stopped; the job still
    // counts as failed.
    s.warn_code = 5;
    return std::vector<Step>{std::move(s)};
}

}  // namespace dump
