#include "read_only.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <vector>

#include "safety.h"
#include "sql_effects.h"
#include "sql_lex.h"
#include "strutil.h"

namespace read_only {

namespace {

using sql_lex::Kind;

constexpr std::array<std::string_view, 3> kModeSettings = {"default_transaction_read_only", "transaction_read_only",
                                                           "tx_read_only"};
constexpr std::array<std::string_view, 8> kReads = {"select", "show",    "table", "values",
                                                    "with",   "explain", "describe", "desc"};
// Code held in strings (DO bodies, EXECUTE '...', PREPARE ... FROM '...')
// is read too, this many strings deep.
constexpr int kStringDepth = 4;

// A name as the engine would look it up: unquoted, lower case, without
// MySQL's @@ and its scope ("@@session.tx_read_only").
std::string name_of(std::string_view text, Kind kind) {
    std::string n = strutil::ascii_lower(kind == Kind::QuotedIdent ? sql_lex::unquote(text) : std::string(text));
    n.erase(0, n.find_first_not_of('@'));
    if (auto dot = n.rfind('.'); dot != std::string::npos) n.erase(0, dot + 1);
    return n;
}

// The text inside a string literal: after its prefix and opening quote (or
// dollar tag), before the closing one.
std::string_view string_body(std::string_view text) {
    std::size_t open = text.find_first_of("'\"$");
    if (open == std::string_view::npos) return {};
    text.remove_prefix(open);
    std::size_t tag = sql_lex::dollar_tag_len(text).value_or(1);
    if (text.size() < 2 * tag) return text.substr(std::min(tag, text.size()));
    return text.substr(tag, text.size() - 2 * tag);
}

// The statement's words in order, those inside its strings included.
void collect(std::string_view text, Dialect d, int depth, std::vector<std::string>& words) {
    for (const auto& t : sql_lex::tokens(text, d)) {
        std::string_view s = t.text(text);
        switch (t.kind) {
        case Kind::Word:
        case Kind::QuotedIdent:
        case Kind::Param: words.push_back(name_of(s, t.kind)); break;
        case Kind::String:
            if (depth < kStringDepth) collect(string_body(s), d, depth + 1, words);
            break;
        default: break;
        }
    }
}

// Whether set_config's calls in the statement each name, as a literal, a
// setting other than the read-only mode: those change a setting, and only
// that. False when a name is computed, hidden, or is the mode.
bool sets_other_settings(std::string_view statement, Dialect d) {
    auto toks = sql_lex::tokens(statement, d);
    std::erase_if(toks, [](const sql_lex::Token& t) { return t.is_comment(); });
    bool any = false;
    for (std::size_t i = 0; i < toks.size(); ++i) {
        if (toks[i].kind == Kind::String) {
            std::vector<std::string> inner;
            collect(string_body(toks[i].text(statement)), d, 1, inner);
            if (std::find(inner.begin(), inner.end(), "set_config") != inner.end()) return false;
            continue;
        }
        if (toks[i].kind != Kind::Word && toks[i].kind != Kind::QuotedIdent) continue;
        if (name_of(toks[i].text(statement), toks[i].kind) != "set_config") continue;
        if (i + 2 >= toks.size() || toks[i + 1].kind != Kind::Open || toks[i + 2].kind != Kind::String) return false;
        std::string_view lit = toks[i + 2].text(statement);
        if (!lit.starts_with('\'') || lit.find('\\') != std::string_view::npos) return false;
        std::string name = strutil::ascii_lower(std::string(string_body(lit)));
        if (name.find('\'') != std::string::npos) return false;
        if (std::find(kModeSettings.begin(), kModeSettings.end(), name) != kModeSettings.end()) return false;
        any = true;
    }
    return any;
}

bool changes_mode(std::string_view statement, Dialect d) {
    std::optional<std::string> first;
    for (const auto& t : sql_lex::tokens(statement, d)) {
        if (t.is_comment()) continue;
        if (t.kind == Kind::Word) first = name_of(t.text(statement), t.kind);
        break;
    }
    std::vector<std::string> all;
    collect(statement, d, 0, all);
    if (std::find(all.begin(), all.end(), "set_config") != all.end()) return true;
    // A query may ask for the setting; only other statements can change it.
    if (first && std::find(kReads.begin(), kReads.end(), *first) != kReads.end()) return false;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (std::find(kModeSettings.begin(), kModeSettings.end(), all[i]) != kModeSettings.end()) return true;
        if (all[i] == "read" && i + 1 < all.size() && all[i + 1] == "write") return true;
    }
    return false;
}

// The statement as the message shows it: blanks squeezed, long ones cut.
std::string shown(std::string_view statement) {
    constexpr std::size_t kMost = 60;
    std::string out;
    for (char c : statement) {
        if (strutil::is_space(c)) {
            if (!out.empty() && out.back() != ' ') out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    if (out.size() > kMost) {
        std::size_t cut = kMost;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;  // whole characters
        out = out.substr(0, cut) + "\xE2\x80\xA6";
    }
    return out;
}

constexpr std::string_view kFirstWords[] = {"SELECT", "WITH", "SHOW", "DESC", "DESCRIBE", "EXPLAIN", "TABLE", "VALUES"};
constexpr std::string_view kRefused[] = {"INTO",   "DROP",   "CALL",   "EXEC",   "MERGE",   "ALTER",   "GRANT",   "INSERT",
                                         "UPDATE", "DELETE", "UPSERT", "CREATE", "REVOKE", "REPLACE", "EXECUTE", "TRUNCATE"};

// First words that begin a statement on some engine this program speaks to.
// A statement beginning with any other word is no statement at all: an
// engine that parses before it acts answers it with its own syntax error,
// which tells the client more than a refusal would.
constexpr std::string_view kVerbs[] = {
    "ABORT", "ALTER", "ANALYSE", "ANALYZE", "ASSOCIATE", "ATTACH", "AUDIT", "BACKUP", "BEGIN", "BINLOG", "BULK",
    "CACHE", "CALL", "CHANGE", "CHECK", "CHECKPOINT", "CHECKSUM", "CLONE", "CLOSE", "CLUSTER", "COMMENT", "COMMIT",
    "CONNECT", "COPY", "CREATE", "DBCC", "DEALLOCATE", "DECLARE", "DELETE", "DELIMITER", "DENY", "DESC", "DESCRIBE",
    "DETACH", "DISASSOCIATE", "DISCARD", "DISCONNECT", "DO", "DROP", "END", "EXEC", "EXECUTE", "EXPLAIN", "EXPORT",
    "FETCH", "FLASHBACK", "FLUSH", "FORCE", "FROM", "GET", "GO", "GRANT", "HANDLER", "HELP", "IF", "IMPORT",
    "INSERT", "INSTALL", "ITERATE", "KILL", "LEAVE", "LIST", "LISTEN", "LOAD", "LOCK", "LOOP", "MERGE", "MOVE",
    "NOAUDIT", "NOTIFY", "OPEN", "OPTIMIZE", "PIVOT", "PIVOT_LONGER", "PIVOT_WIDER", "PRAGMA", "PREPARE", "PRINT",
    "PURGE", "PUT", "RAISERROR", "REASSIGN", "REFRESH", "REINDEX", "RELEASE", "REMOVE", "RENAME", "REPAIR",
    "REPEAT", "REPLACE", "RESET", "RESIGNAL", "RESTART", "RESTORE", "RETURN", "REVERT", "REVOKE", "ROLLBACK",
    "SAVEPOINT", "SECURITY", "SELECT", "SET", "SHOW", "SHUTDOWN", "SIGNAL", "START", "STOP", "SUMMARIZE", "TABLE",
    "THROW", "TRUNCATE", "UNDROP", "UNINSTALL", "UNLISTEN", "UNLOAD", "UNLOCK", "UNPIVOT", "UPDATE", "UPSERT",
    "USE", "VACUUM", "VALUES", "WAITFOR", "WHILE", "WITH", "XA",
};

template <class List>
bool listed(std::string_view w, const List& list) {
    return std::find(std::begin(list), std::end(list), w) != std::end(list);
}

}  // namespace

std::optional<std::string> refusal(std::string_view script, Dialect dialect) {
    for (std::string_view st : sql_lex::statements(script, dialect)) {
        if (!changes_mode(st, dialect)) continue;
        if (sets_other_settings(st, dialect))
            return shown(st) + " changes a session setting through set_config(), which this read-only connection "
                               "refuses: set_config() can set the read-only mode too";
        return shown(st) + " would make the session writable, and this connection is read-only";
    }
    return std::nullopt;
}

namespace {

// Transaction control the fence holds: BEGIN, COMMIT, SAVEPOINT s and the
// like, every word one of these or a savepoint's name. A block (MariaDB's
// BEGIN NOT ATOMIC ... END), START SLAVE or COMMIT PREPARED is none.
constexpr std::string_view kTransactionVerbs[] = {"BEGIN", "START", "COMMIT", "ROLLBACK", "END", "ABORT", "SAVEPOINT",
                                                  "RELEASE"};
constexpr std::string_view kTransactionWords[] = {
    "BEGIN",     "START", "TRANSACTION", "TRAN",         "WORK",       "COMMIT",       "ROLLBACK",   "END",
    "ABORT",     "SAVEPOINT", "RELEASE", "TO",           "AND",        "NO",           "CHAIN",      "ISOLATION",
    "LEVEL",     "READ",  "ONLY",        "COMMITTED",    "UNCOMMITTED", "REPEATABLE",  "SERIALIZABLE", "DEFERRABLE",
    "NOT",       "WITH",  "CONSISTENT",  "SNAPSHOT",     "DEFERRED",   "IMMEDIATE",    "EXCLUSIVE",  "RELEASE"};

bool transaction_control(std::string_view st, Dialect d) {
    std::vector<std::string> words;
    for (const auto& t : sql_lex::tokens(st, d)) {
        if (t.is_comment()) continue;
        if (t.kind == Kind::Word) words.push_back(strutil::ascii_upper(t.text(st)));
        else if (t.kind == Kind::QuotedIdent && !words.empty()) words.push_back("\"");  // a savepoint's quoted name
        else if (t.kind != Kind::Comma && t.kind != Kind::Semicolon && t.kind != Kind::BatchSeparator) return false;
    }
    if (words.empty() || !listed(words.front(), kTransactionVerbs)) return false;
    if (words.front() == "START" && (words.size() < 2 || words[1] != "TRANSACTION")) return false;
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string& before = words[i - 1];
        if (before == "SAVEPOINT" || before == "TO" || before == "RELEASE") continue;  // the name
        if (!listed(words[i], kTransactionWords)) return false;
    }
    return true;
}

// PRAGMA [schema.]name [(args)]: a pragma that only reports, in its call or
// bare form (never `PRAGMA x = v`, which sets).
bool reads_pragma(const std::vector<sql_lex::Token>& toks, std::string_view st) {
    std::size_t i = 1;
    if (i + 1 < toks.size() && toks[i + 1].kind == Kind::Dot) i += 2;
    if (i >= toks.size() || (toks[i].kind != Kind::Word && toks[i].kind != Kind::QuotedIdent)) return false;
    if (!safety::reporting_pragma(name_of(toks[i].text(st), toks[i].kind))) return false;
    for (std::size_t k = i + 1; k < toks.size(); ++k)
        if (toks[k].kind == Kind::Operator) return false;
    return i + 1 == toks.size() || toks[i + 1].kind == Kind::Open || toks[i + 1].kind == Kind::Semicolon;
}

// EXPLAIN's options, and the first word of the statement it explains. On
// DuckDB EXPLAIN ANALYZE runs any statement, and on PostgreSQL it runs the
// writes it explains, so that statement is judged as if it stood alone.
constexpr std::string_view kExplainWords[] = {"EXPLAIN", "ANALYZE", "ANALYSE", "VERBOSE", "FORMAT", "JSON", "TEXT",
                                              "XML",     "YAML",    "TREE",    "TRADITIONAL", "EXTENDED",
                                              "PARTITIONS", "QUERY", "PLAN"};

std::optional<std::string> explained_first(const std::vector<sql_lex::Token>& toks, std::string_view st) {
    std::size_t i = 1;
    if (i < toks.size() && toks[i].kind == Kind::Open) {
        int depth = 0;
        for (; i < toks.size(); ++i) {
            if (toks[i].kind == Kind::Open) ++depth;
            else if (toks[i].kind == Kind::Close && --depth == 0) break;
        }
        ++i;
    }
    for (; i < toks.size(); ++i) {
        if (toks[i].kind == Kind::Operator) continue;
        if (toks[i].kind != Kind::Word) return std::string();
        std::string w = strutil::ascii_upper(toks[i].text(st));
        if (!listed(w, kExplainWords)) return w;
    }
    return std::nullopt;
}

std::optional<std::string> judge(std::string_view script, Dialect d, bool engine_says_unknown, bool transactions) {
    for (std::string_view st : safety::script_statements(script, d)) {
        if (transactions && transaction_control(st, d)) continue;
        std::vector<sql_lex::Token> toks = sql_lex::tokens(st, d);
        std::erase_if(toks, [](const sql_lex::Token& t) {
            return t.is_comment() || t.kind == Kind::BatchSeparator || t.kind == Kind::Semicolon;
        });
        if (toks.empty()) continue;
        // A name in brackets or quotes, a number: SQL Server takes such a
        // batch's start for a procedure to run, and no reader can say more.
        if (toks.front().kind != Kind::Word && toks.front().kind != Kind::Open)
            return "refused: a statement that begins with no plain word (" + shown(toks.front().text(st)) + ")";
        std::vector<std::size_t> read_calls;
        for (const auto& c : sql_effects::calls(st, d))
            if (sql_effects::reads_only(c, d)) read_calls.push_back(c.at);
        std::vector<std::string> words;
        std::vector<std::size_t> starts;
        for (const auto& t : sql_lex::tokens(st, d)) {
            if (t.kind != Kind::Word) continue;
            words.push_back(strutil::ascii_upper(t.text(st)));
            starts.push_back(t.start);
        }
        if (words.empty()) continue;
        const std::string& first = words.front();
        // EXPLAIN PLAN writes the plan it makes into a table (Oracle's, and
        // so ODBC's to Oracle).
        if (first == "EXPLAIN" && words.size() > 1 && words[1] == "PLAN")
            return "refused: EXPLAIN PLAN writes its plan into a table";
        const bool pragma = first == "PRAGMA" && (d == Dialect::Sqlite || d == Dialect::DuckDb) && reads_pragma(toks, st);
        bool known_read = listed(first, kFirstWords) || pragma || (first == "SUMMARIZE" && d == Dialect::DuckDb);
        if (!known_read && !(engine_says_unknown && !listed(first, kVerbs))) return "refused: " + first;
        for (std::size_t i = 0; i < words.size(); ++i) {
            if (!listed(words[i], kRefused) || std::ranges::find(read_calls, starts[i]) != read_calls.end()) continue;
            // CALL begins a statement and is nothing inside one: a column's name.
            if (words[i] == "CALL" && i > 0) continue;
            return "refused: " + words[i];
        }
        if (first == "EXPLAIN") {
            // It runs the statement: a query's too is refused, as it was.
            for (std::string_view w : {"ANALYZE", "ANALYSE"})
                if (listed(w, words)) return "refused: " + std::string(w);
            for (const auto& t : toks)  // ("analyze"), (U&"analyze")
                if (t.kind == Kind::QuotedIdent)
                    if (auto n = name_of(t.text(st), t.kind); n == "analyze" || n == "analyse")
                        return "refused: ANALYZE";
            // MySQL's EXPLAIN t describes the table t.
            if (auto w = explained_first(toks, st); w && (w->empty() || (listed(*w, kVerbs) && !listed(*w, kFirstWords))))
                return "refused: EXPLAIN of " + (w->empty() ? std::string("a statement with no plain word") : *w);
        }
        // A query that passes the words may still call a function whose
        // effects the read-only transaction can't hold back.
        if (auto why = sql_effects::escaping(st, d)) return why;
        if (known_read) {
            if (auto read = safety::read_statement(st, d)) {
                // A sequence or a setting a query changes is the fence's to
                // refuse, where there is one.
                const bool effect = read->effect && !(engine_says_unknown && !sql_effects::escaping(st, d));
                bool changes = read->kind != safety::Kind::Read || read->writes_in_with || !read->nested.empty() ||
                               read->unread || effect;
                const std::string& verb = read->nested.empty() ? read->verb : read->nested.front().verb;
                if (changes && read->kind == safety::Kind::Read && read->nested.empty() && !read->writes_in_with &&
                    !read->unread && read->effect)
                    return "refused: " + *read->effect;
                if (changes) return "refused: " + (verb.empty() ? first : verb);
            }
        }
        // A query that passes the words may still call a function whose
        // effects the read-only transaction can't hold back.
        if (auto why = sql_effects::escaping(st, d)) return why;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> writes(std::string_view script, Dialect d, bool engine_says_unknown) {
    return judge(script, d, engine_says_unknown, false);
}

// What each fence covers, and what the check adds on it:
//
//   Transaction (PostgreSQL's default_transaction_read_only, MySQL's and
//   MariaDB's SET SESSION TRANSACTION READ ONLY, an ODBC driver's read-only
//   statement): rows and the catalog inside a transaction, and so BEGIN,
//   COMMIT and savepoints run. Not covered, and refused by the check: the
//   statements outside any transaction (ALTER SYSTEM, VACUUM, CHECKPOINT,
//   COPY ... TO PROGRAM, SET GLOBAL, SET PERSIST, FLUSH, UNLOCK TABLES, KILL:
//   every first word but a query's), and the functions whose effects escape
//   the transaction (large objects, pg_reload_conf, pg_switch_wal, GET_LOCK,
//   the server's files: sql_effects::escaping).
//   File (SQLite's read-only file with its authorizer, DuckDB's read-only
//   database with external access off and its configuration locked): every
//   write to the file and to any other file. The check adds the same first
//   word rule and the function list, so what runs is what reads.
//   None (SQL Server, Snowflake, Oracle, whose read-only transaction ends at
//   DDL, and ODBC without a read-only statement): nothing. A text runs only
//   when every statement reads as a query; a first word no engine begins a
//   statement with is refused too, since the engine may take it for a
//   procedure's name.
std::optional<std::string> gate(std::string_view script, Dialect d, Fence fence) {
    if (auto why = judge(script, d, fence != Fence::None, fence != Fence::None)) return why;
    return refusal(script, d);
}

}  // namespace read_only
