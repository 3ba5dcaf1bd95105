// Dumps and restores through the engines' own command-line tools: the
// request the dump window hands over, the steps a job runs, the planner per
// engine, the command line shown in the log with secrets masked, and the
// search for the tools on this machine. Planning starts no process and
// writes no file; it only looks at the file system (whether a file exists,
// a dump file's first bytes).
#pragma once
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "config.h"
#include "db/credentials.h"

namespace rt {
class Runtime;
}

namespace dump {

// What a dump covers.
namespace scope {
struct Database {
    bool operator==(const Database&) const = default;
};
struct Schema {
    std::string name;
    bool operator==(const Schema&) const = default;
};
struct Table {
    std::string schema, name;
    bool operator==(const Table&) const = default;
};
}  // namespace scope

// A struct rather than an alias so that the explorer's actions can name it
// without this header.
struct Scope : std::variant<scope::Database, scope::Schema, scope::Table> {
    using variant::variant;
};

enum class Content : std::uint8_t { StructureAndData, StructureOnly, DataOnly };
enum class PgFormat : std::uint8_t { Custom, Plain, Directory, Tar };
enum class TableExists : std::uint8_t { Skip, Append, Truncate, Replace };
enum class SqliteFormat : std::uint8_t { Copy, Script };

// One job as the dump window sets it up. Texts are kept as typed; the
// planner trims where it matters.
struct Request {
    std::string database;
    std::string file;
    std::string target;
    std::string directory = "DATA_PUMP_DIR";
    std::string from_schema;
    Scope scope;
    bool restore = false;
    SqliteFormat sqlite_format = SqliteFormat::Copy;
    bool no_owner = false;
    bool clean = false;
    bool single_transaction = true;
    bool routines = true;
    bool create_database = false;
    bool reuse_file = false;
    Content content = Content::StructureAndData;
    PgFormat pg_format = PgFormat::Custom;
    TableExists table_exists = TableExists::Skip;
    config::Driver driver = config::Driver::Postgres;
};

// How a script reaches psql's standard input.
enum class ScriptGuard : std::uint8_t {
    None,
    PairLeftOut,  // the script's own \restrict and \unrestrict lines (pg_dump's) are left out
    Restricted,   // the same, after psql's \restrict with a fresh random key: no backslash command runs
};

// Which client's commands the input is scanned for.
enum class ScriptScan : std::uint8_t { None, Psql, MySql, Sqlite };

// One run of one tool.
struct Step {
    std::string label;
    std::filesystem::path program;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;  // set in the child, in order
    std::vector<std::string> env_remove;                   // dropped before env is applied
    std::vector<std::pair<std::filesystem::path, std::string>> files;  // written 0600 before the start
    std::optional<std::filesystem::path> input;   // fed to standard input
    std::optional<std::filesystem::path> output;  // receives standard output
    std::optional<std::int32_t> warn_code;        // "finished, but with errors"
    ScriptGuard script_guard = ScriptGuard::None;  // for psql's input
    // The plan's scan of the input, run again over the bytes as they are fed:
    // the tool gets only bytes that were scanned, whatever the file became.
    ScriptScan scan = ScriptScan::None;

    bool operator==(const Step&) const = default;
};

// The tools found for one engine.
struct Toolkit {
    std::filesystem::path folder;
    std::string version;  // as the dump tool reports it; empty when unknown
    std::string_view dump, restore, client;
    bool mariadb = false;  // the MySQL-family tools are MariaDB's
    // The MySQL-family client lists --sandbox, which stops a restored
    // script from running shell or file commands.
    bool sandbox = false;
    // psql knows \restrict, which keeps a restored script's backslash
    // commands (\! and the like) from running.
    bool psql_restrict = false;

    // The tools the job needs that aren't usable in folder, each named once.
    std::vector<std::string> missing(bool restore) const;
};

// The steps of one job, or the message that stops it. The connection has its
// password filled in and, behind an SSH tunnel, its tunnel port set.
std::expected<std::vector<Step>, std::string> plan(
    const Request& request, const config::ConnectionConfig& connection, const Toolkit& tools,
    const std::filesystem::path& private_dir,
    const db::credentials::Env& env = db::credentials::Env::process());

// What a dump covers, for labels and the window's title.
std::string describe_scope(const Request& request);
// Why the engine can't be dumped here; nothing when it can.
std::optional<std::string> unsupported(config::Driver driver);
// The file with its extension replaced (given without the dot; empty removes it).
std::string with_extension(std::string_view file, std::string_view extension);
// A name fit to propose as a file name.
std::string sanitize(std::string_view name);

// What the engine planners get once plan's common checks passed: the file
// trimmed with "~/" expanded, and the trimmed target.
struct Checked {
    const Request& request;
    const config::ConnectionConfig& connection;
    const Toolkit& tools;
    std::filesystem::path path;
    std::string target;
    const db::credentials::Env& env;
};
std::expected<std::vector<Step>, std::string> plan_postgres(const Checked& c);
std::expected<std::vector<Step>, std::string> plan_mysql(const Checked& c);
std::expected<std::vector<Step>, std::string> plan_sqlite(const Checked& c);
std::expected<std::vector<Step>, std::string> plan_mssql(const Checked& c);
std::expected<std::vector<Step>, std::string> plan_oracle(const Checked& c, const std::filesystem::path& private_dir);

// Engine helpers the planners share with their tests.
std::string pg_pattern(std::string_view name);
std::string pg_dbname(std::string_view name);
// Up to max bytes from the start of a file; nothing when it can't be opened
// or read.
std::optional<std::string> file_head(const std::filesystem::path& path, std::size_t max);
// A custom, directory or tar archive for pg_restore rather than an SQL script.
bool pg_archive(const std::filesystem::path& path);
std::string sqlite_arg(std::string_view text);
// The file starts with SQLite's 16-byte header.
bool sqlite_database(const std::filesystem::path& path);
std::string cs_value(std::string_view text);
std::string mssql_connection_string(const config::ConnectionConfig& connection, std::string_view database);
std::string ora_file(std::string_view text);
std::string ora_names(const std::vector<std::string>& names, std::string_view separator);

// The mask that stands for a secret in everything shown.
inline constexpr std::string_view mask = "\u2022\u2022\u2022\u2022";
// The secrets of a job, to mask in all it shows: the password and the SSH
// secret, each when not empty, and the password as a SQL Server connection
// string quotes it when that differs (doubled quotes would hide it from a
// plain search).
std::vector<std::string> secrets(const config::ConnectionConfig& connection);
// The text with every secret longer than 2 bytes masked, longest first.
std::string redact(std::string_view text, const std::vector<std::string>& secrets);
// One word as a POSIX shell reads it back unchanged.
std::string shell_word(std::string_view word);
// Each argument masked, then quoted.
std::vector<std::string> command_line(const std::vector<std::string>& args, const std::vector<std::string>& secrets);
// The line the log shows for a step: the tool's name, its masked and quoted
// arguments, and "< input" or "> output" when the step has them.
std::string shown_command(const Step& step, const std::vector<std::string>& secrets);

// The folders searched for the tools, in order, repeats dropped.
std::vector<std::filesystem::path> search_dirs(const std::optional<std::string>& tools_folder,
                                               const db::credentials::Env& env = db::credentials::Env::process());
// The folders a pattern names; only its first "*" is a wildcard. Newest
// name first.
std::vector<std::filesystem::path> glob_dirs(std::string_view pattern);
// The leading number of a version, 0 when there is none.
std::uint32_t major(std::string_view version);
// Looks for the engine's tools and asks the dump tool its version. Blocks:
// it runs the tools it finds.
std::expected<Toolkit, std::string> find_tools(config::Driver driver, const std::optional<std::string>& tools_folder,
                                               const db::credentials::Env& env = db::credentials::Env::process());

// The result of the latest search, shared with the window that shows it:
// empty while a search runs.
struct ToolSlot {
    std::mutex mutex;
    std::optional<std::expected<Toolkit, std::string>> result;
};
// Empties the slot and searches on a thread of its own, which fills the slot
// and then calls done (a repaint request). Returns at once.
void search_in_background(config::Driver driver, std::optional<std::string> tools_folder,
                          std::shared_ptr<ToolSlot> slot, std::function<void()> done);

// ---- psql scripts ----

// Passes a script on with its own "\restrict KEY" and "\unrestrict KEY"
// lines left out (their line feeds kept, so psql's line numbers are the
// file's): under the program's own \restrict they would stop the restore,
// and a psql without \restrict doesn't know them.
class PairFilter {
public:
    std::string take(std::string_view bytes);
    // What is still held at the end of the script.
    std::string finish();

private:
    std::string held_;
    bool holding_ = false;
    bool at_start_ = true;
};

// A backslash command psql would run: its line (from 1) and name.
struct ScriptCommand {
    std::uint64_t line = 0;
    std::string name;
    // Not a command but text the scan can't read as the client would: what
    // it is. The script is refused all the same.
    std::string why;
    bool operator==(const ScriptCommand&) const = default;
};

// Finds the first backslash command psql would run in a script fed through
// PairFilter: outside quotes, dollar quotes, comments and COPY data. Errs
// towards finding one: a backslash it can't place counts. A script can
// change how psql reads its strings (standard_conforming_strings, a client
// encoding whose characters end in a backslash byte), so every reading
// that such a change allows is followed at once.
class CommandScan {
public:
    void take(std::string_view bytes);
    std::optional<ScriptCommand> finish();
    std::optional<ScriptCommand> found;

private:
    enum class State : std::uint8_t {
        LineStart, Normal, Name, Quoted, QuotedEnd, Escaped, EscapedNext, EscapedEnd, Ident, IdentEnd,
        Dash, LineComment, Slash, Block, DollarOpen, Dollar, CopyData,
    };
    // How far a statement reads as COPY ... FROM STDIN.
    enum class Copy : std::uint8_t { None, Copy, From, Stdin };
    // One reading of the script so far.
    struct Branch {
        State state = State::LineStart;
        std::uint64_t command_line = 0;
        std::string held;  // a line starting with a backslash, until its end
        std::string name, tag, closing;
        char block_prev = '\0';
        int depth = 0;
        bool statement_empty = true;
        // The statement's words so far, as psql counts them.
        std::string word;
        std::uint32_t words = 0;
        std::array<char, 4> heads{};  // first letters of CREATE [OR REPLACE] FUNCTION|PROCEDURE
        int paren = 0, begin_depth = 0;
        Copy copy = Copy::None;
        bool copy_rest = false;  // after a COPY ... FROM STDIN's ";", on its line
        bool operator==(const Branch&) const = default;
    };
    void word_done(Branch& b);
    void statement_end(Branch& b);
    void step(Branch& b, char c);
    void no_comment(Branch& b, char c);
    void replay(Branch& b);
    void line_start(Branch& b);

    std::vector<Branch> branches_{Branch{}};
    std::vector<Branch> forks_;  // readings split off by the current byte
    std::uint64_t line_no_ = 1;
    std::string raw_;  // the current line so far, capped
    char prev_ = '\n', prev2_ = '\n';
};

// Reads a file to its end a piece at a time, handing each piece to `take`
// until it returns false; a failure to open or read names the file.
std::expected<void, std::string> read_pieces(const std::filesystem::path& path,
                                             const std::function<bool(std::string_view)>& take);

// The scan of a whole file; a message when it can't be read.
std::expected<std::optional<ScriptCommand>, std::string> psql_command(const std::filesystem::path& script);

// ---- mysql, mariadb and sqlite3 scripts ----

// Finds the first command the mysql or mariadb client would run itself in a
// restored script: a short "\x" form outside quotes and comments, or a long
// form (system, source, tee, pager, ...) that starts a statement, or one of
// those that reach the machine's files at the start of any line; and LOAD
// DATA LOCAL, which would send a local file. DELIMITER
// and USE, which dumps write, are followed; "\-" (the sandbox) is allowed.
// The client reads backslashes in quotes as the session's sql_mode says:
// the restore starts it without NO_BACKSLASH_ESCAPES, and from a statement
// that may change the mode to one the scan can't be sure of (not a literal
// without the flag, or the value saved from a mode known to be without it)
// both readings are followed.
class MyCommandScan {
public:
    void take(std::string_view bytes);
    std::optional<ScriptCommand> finish();
    std::optional<ScriptCommand> found;

private:
    enum class State : std::uint8_t {
        Normal, Word, Quoted, QuotedNext, Backslash, Dash, DashDash, LineComment, Slash, BlockOpen, BlockM, Block,
        Hint, DelimiterArg,
    };
    // How far a statement has read as LOAD DATA: its version gate, LOAD, DATA or XML.
    enum class Load : std::uint8_t { None, Gate, Load, Data };
    // A line's first word, read whatever the branches make of the line.
    enum class First : std::uint8_t { Blank, Word, Backslash, Done };
    // A statement's first words and strings, enough to read a SET of sql_mode.
    struct Token {
        char kind = 'p';  // 'w' a word (lower case), 's' a string, 'p' a sign
        std::string text;
        bool operator==(const Token&) const = default;
    };
    struct Branch {
        State state = State::Normal;
        char quote = 0;
        bool escapes_known = true;  // neither NO_BACKSLASH_ESCAPES nor ANSI_QUOTES for sure
        bool conditional = false;   // inside a "/*!" versioned comment
        std::vector<Token> tokens;
        bool tokens_full = false, mentions_mode = false;
        std::vector<std::string> saved_modes;  // user variables holding a mode known to be without the flag
        std::string delimiter = ";";
        std::string tail;  // the last bytes outside quotes and comments, for the delimiter
        std::string word, arg;
        std::uint64_t word_line = 0;
        bool statement_empty = true, line_start = true, word_starts = false, word_at_line = false;
        bool arg_started = false;
        char block_prev = 0, block_prev2 = 0, last = 0;
        Load load = Load::None;
        bool operator==(const Branch&) const = default;
    };
    void step(Branch& b, char c);
    void first_word(char c);
    void first_done(char c);
    void normal(Branch& b, char c);
    void end_word(Branch& b, char c);
    static void token(Branch& b, char kind, std::string text);
    static void statement_end(Branch& b);

    std::vector<Branch> branches_{Branch{}};
    std::vector<Branch> forks_;
    std::uint64_t line_no_ = 1;
    First first_state_ = First::Blank;
    std::string first_word_;
};

// What a scan names for a script read more ways than it follows at once.
inline constexpr std::string_view kTooManyReadings = "text that can be read in too many ways";

// What MyCommandScan names for a LOAD DATA LOCAL or LOAD XML LOCAL statement.
inline constexpr std::string_view kLoadLocal = "LOAD DATA LOCAL";

// Finds the first sqlite3 dot-command in a restored script outside the few
// that only change how output looks (.bail, .echo, .headers, .mode, ...):
// the shell's safe mode lets .trace, .testcase and others write files. A
// dot-command is a line that starts a statement with a dot; a harmless one
// holding a quote or a comment is refused too, as SQL would read it
// differently were the statement not where the scan thinks.
class SqliteCommandScan {
public:
    void take(std::string_view bytes);
    std::optional<ScriptCommand> finish();
    std::optional<ScriptCommand> found;

private:
    enum class State : std::uint8_t { Normal, Quoted, Bracket, Dash, LineComment, Slash, Block, Dot };
    void step(char c);
    void dot_done();

    State state_ = State::Normal;
    char quote_ = 0, block_prev_ = 0;
    bool line_start_ = true, statement_empty_ = true;
    std::string line_;  // the current line so far, capped
    std::string dot_;   // a dot-command's line after the dot
    std::uint64_t line_no_ = 1, dot_line_ = 0;
};

// The scans of a whole file; a message when it can't be read.
std::expected<std::optional<ScriptCommand>, std::string> mysql_command(const std::filesystem::path& script);
// The client's --init-command that makes the scan's first reading true.
// Neither NO_BACKSLASH_ESCAPES nor ANSI_QUOTES, alone or in a mode that
// holds it.
inline constexpr std::string_view kMyEscapesOn =
    "--init-command=SET SESSION sql_mode = TRIM(BOTH ',' FROM "
    "REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(CONCAT(',', @@sql_mode, ','), "
    "',NO_BACKSLASH_ESCAPES,', ','), ',ANSI_QUOTES,', ','), ',ANSI,', ','), ',DB2,', ','), ',MAXDB,', ','), "
    "',MSSQL,', ','), ',ORACLE,', ','), ',POSTGRESQL,', ','))";
std::expected<std::optional<ScriptCommand>, std::string> sqlite_command(const std::filesystem::path& script);

// ---- running a job ----

// What every step's EDITOR, VISUAL and PAGER (and psql's own) name: a
// program that does nothing.
inline constexpr std::string_view kNoProgram = "/usr/bin/true";

// The job's log, oldest line first.
struct Log {
    std::mutex mutex;
    std::vector<std::string> lines;
};
// Empty while the job runs; then success or the message that ended it.
struct OutcomeSlot {
    std::mutex mutex;
    std::optional<std::expected<void, std::string>> value;
};

// What the runner and its threads write, shared with the window.
struct Shared {
    std::vector<std::string> secrets;  // masked in every logged line
    std::shared_ptr<Log> log = std::make_shared<Log>();
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<std::uint64_t>> fed = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::function<void()> repaint;

    // Appends one line, trailing line ends removed and secrets masked.
    void say(std::string_view line) const;
};

// The window's record of the running or last job.
struct Job {
    std::optional<std::filesystem::path> dump_file;  // the file or folder a dump writes, for its size
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::duration> elapsed;  // set when the result is taken
    std::shared_ptr<Log> log = std::make_shared<Log>();
    std::shared_ptr<OutcomeSlot> outcome = std::make_shared<OutcomeSlot>();
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<std::uint64_t>> fed = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::uint64_t input_size = 0;  // bytes of the file a restore feeds; 0 when unknown
    bool taken = false;

    bool running() const;
    // True or false once, when the job has ended; nothing before or after.
    std::optional<bool> take_finished(std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
    std::vector<std::string> log_lines() const;
    std::optional<std::string> failure() const;  // the message of a failed job
};

// The record a new job starts with: the size of the file a restore feeds,
// or the path a dump writes (none for Oracle, whose file is on the server).
Job new_job(const Request& request, const db::credentials::Env& env = db::credentials::Env::process());

// A job's private temporary folder (0700); removed with its contents when
// the object goes.
class PrivateDir {
public:
    static std::expected<PrivateDir, std::string> make();
    PrivateDir(PrivateDir&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    PrivateDir& operator=(PrivateDir&&) = delete;
    ~PrivateDir();
    const std::filesystem::path& path() const { return path_; }

private:
    explicit PrivateDir(std::filesystem::path p) : path_(std::move(p)) {}
    std::filesystem::path path_;
};

// Runs the steps in order as child processes; the first failure ends the
// job with its message. Blocks: call it on the blocking pool.
std::expected<void, std::string> run_steps(const std::vector<Step>& steps, const Shared& shared);

// The dump task: the password from the connection's source, the SSH
// tunnel, the private folder, the plan and the steps, all off the calling
// thread; the result lands in the job's outcome, then repaint runs.
// Returns at once.
void start(rt::Runtime& runtime, config::ConnectionConfig connection, Request request, Toolkit tools, const Job& job,
           std::function<void()> repaint);

// Bytes of a file, or of a folder's direct entries; nothing when the path
// can't be examined.
std::optional<std::uint64_t> output_size(const std::filesystem::path& path);
// "999 bytes", "1.5 MB": powers of 1000, up to TB.
std::string format_bytes(std::uint64_t n);

// Tests make the runner's check on a child fail: the function stands in for
// waitpid (an empty one restores it).
void set_child_poll(std::function<int(int pid, int* status, int options)> poll);
// For tests: called with each piece of a restore's input before it is fed;
// what it throws is the feeder's failure. Empty for none.
void set_feed_hook(std::function<void(std::string_view piece)> hook);

}  // namespace dump
