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
        if (changes_mode(st, dialect))
            return shown(st) + " would make the session writable, and this connection is read-only";
    }
    return std::nullopt;
}

std::optional<std::string> writes(std::string_view script, Dialect d, bool engine_says_unknown) {
    for (std::string_view st : safety::script_statements(script, d)) {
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
        bool known_read = listed(first, kFirstWords);
        if (!known_read && !(engine_says_unknown && !listed(first, kVerbs))) return "refused: " + first;
        for (std::size_t i = 0; i < words.size(); ++i) {
            if (!listed(words[i], kRefused) || std::ranges::find(read_calls, starts[i]) != read_calls.end()) continue;
            return "refused: " + words[i];
        }
        if (first == "EXPLAIN")
            for (std::string_view w : {"ANALYZE", "ANALYSE"})
                if (listed(w, words)) return "refused: " + std::string(w);
        if (known_read) {
            if (auto read = safety::read_statement(st, d)) {
                bool changes = read->kind != safety::Kind::Read || read->writes_in_with || !read->nested.empty() ||
                               read->unread || read->effect;
                const std::string& verb = read->nested.empty() ? read->verb : read->nested.front().verb;
                if (changes) return "refused: " + (verb.empty() ? first : verb);
            }
        }
        // A query that passes the words may still call a function whose
        // effects the read-only transaction can't hold back.
        if (auto why = sql_effects::escaping(st, d)) return why;
    }
    return std::nullopt;
}

}  // namespace read_only
