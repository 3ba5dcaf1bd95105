// Statement analysis without a server round trip: the kind by the first
// keyword, and the bind placeholders outside literals and comments. The SQL
// lexer's Oracle dialect decides what is a literal or a comment, so q-quoted
// strings and nested quoting read as the editor shows them.
#include "oracle_net/statement.h"

#include <algorithm>
#include <locale>

#include "dialect.h"
#include "oracle_net/text.h"
#include "sql_lex.h"

namespace oracle_net {

namespace {

using text::decode;
using text::is_white;
using text::is_letter;
using text::upper;

// The placeholder whose colon is at `colon`; `end` is where scanning goes on.
std::optional<std::string> placeholder_at(std::string_view s, std::size_t colon, std::size_t& end) {
    // White space may stand between the colon and the name, so ": id" is a placeholder too. Until
    // a name is recognised, `end` stays just past the colon, and a failed attempt such as the :=
    // of an assignment consumes nothing more.
    std::size_t i = colon + 1;
    end = i;
    std::size_t len = 1;
    while (i < s.size() && is_white(decode(s, i, len))) i += len;
    if (i >= s.size()) return std::nullopt;
    char32_t first = decode(s, i, len);
    if (first == '"') {
        std::size_t close = s.find('"', i + 1);
        // Without a closing quote the name runs to the end of the text.
        std::size_t stop = close == std::string_view::npos ? s.size() : close;
        end = close == std::string_view::npos ? s.size() : close + 1;
        // An empty quoted name is no placeholder, but `end` has already moved past its closing
        // quote, so scanning does not stop at it again.
        if (stop == i + 1) return std::nullopt;
        // A quoted name keeps its case and loses its quotes, unlike the plain names below.
        return std::string(s.substr(i + 1, stop - i - 1));
    }
    // A numbered placeholder takes ASCII digits only: ":12ab" gives "12", and scanning goes on at
    // the a.
    if (first >= '0' && first <= '9') {
        std::size_t j = i;
        while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
        end = j;
        return std::string(s.substr(i, j - i));
    }
    // A plain name must begin with a letter; _, $ and # are accepted only after it.
    if (!is_letter(first)) return std::nullopt;
    std::size_t j = i;
    while (j < s.size()) {
        char32_t c = decode(s, j, len);
        if (!(text::is_alnum(c) || c == '_' || c == '$' || c == '#')) break;
        // Steps by the decoded length, since a letter may take several bytes.
        j += len;
    }
    end = j;
    // Upper case makes :id and :ID the same name, which the duplicate check in find_placeholders
    // relies on.
    return upper(s.substr(i, j - i));
}

}  // namespace

StatementKind statement_kind(std::string_view sql) {
    auto toks = sql_lex::tokens(sql, Dialect::Oracle);
    for (const auto& t : toks) {
        // Skipping opening parentheses lets "(SELECT ..." count as a query.
        if (t.is_comment() || t.kind == sql_lex::Kind::Open) continue;
        // The first token that remains decides. If it is not a word, or is a word absent from the
        // table, the kind is Other, as it is for empty text.
        if (t.kind != sql_lex::Kind::Word) return StatementKind::Other;
        std::string w = upper(t.text(sql));
        struct Entry {
            const char* word;
            StatementKind kind;
        };
        static constexpr Entry table[] = {
            {"SELECT", StatementKind::Query},   {"WITH", StatementKind::Query},    {"INSERT", StatementKind::Dml},
            {"UPDATE", StatementKind::Dml},     {"DELETE", StatementKind::Dml},    {"MERGE", StatementKind::Dml},
            {"CREATE", StatementKind::Ddl},     {"DROP", StatementKind::Ddl},      {"ALTER", StatementKind::Ddl},
            {"TRUNCATE", StatementKind::Ddl},   {"GRANT", StatementKind::Ddl},     {"REVOKE", StatementKind::Ddl},
            {"ANALYZE", StatementKind::Ddl},    {"COMMENT", StatementKind::Ddl},   {"AUDIT", StatementKind::Ddl},
            {"BEGIN", StatementKind::PlSql},    {"DECLARE", StatementKind::PlSql}, {"CALL", StatementKind::PlSql},
        };
        for (const auto& e : table)
            if (w == e.word) return e.kind;
        return StatementKind::Other;
    }
    return StatementKind::Other;
}

std::vector<BindInfo> find_placeholders(std::string_view sql, StatementKind kind) {
    std::vector<BindInfo> out;
    // Colons in DDL are not binds: a trigger body, for instance, refers to :NEW and :OLD.
    if (kind == StatementKind::Ddl) return out;
    auto toks = sql_lex::tokens(sql, Dialect::Oracle);
    // A placeholder may extend beyond the token that holds its colon. `resume` carries its end
    // into the following tokens so that no part of it is scanned twice.
    std::size_t resume = 0;
    for (const auto& t : toks) {
        if (t.is_comment() || t.kind == sql_lex::Kind::String || t.kind == sql_lex::Kind::QuotedIdent) continue;
        for (std::size_t i = std::max(t.start, resume); i < t.end; ++i) {
            if (sql[i] != ':' || i + 1 >= sql.size()) continue;
            std::size_t end = i + 1;
            auto name = placeholder_at(sql, i, end);
            resume = end;
            if (name) {
                // PL/SQL lists a repeated name once, other kinds list every occurrence: with :a
                // and :A in the text, a query yields A twice and a block yields it once. The order
                // is that of first appearance.
                bool dup = kind == StatementKind::PlSql &&
                           std::any_of(out.begin(), out.end(), [&](const BindInfo& b) { return b.name == *name; });
                if (!dup) out.push_back(BindInfo{std::move(*name)});
            }
            // The loop's ++i then lands on `end`. For :ab at position 10, end is 13 and i becomes
            // 12, so scanning continues at 13.
            i = end - 1;
        }
    }
    return out;
}

Statement Statement::make(std::string text) {
    Statement s;
    // The bytes are copied before the text is moved from; the other way round they could come out
    // empty.
    s.sql_bytes.assign(text.begin(), text.end());
    s.sql = std::move(text);
    s.parse();
    return s;
}

void Statement::parse() {
    // The kind has to be set first, because find_placeholders uses it to skip DDL and to merge
    // repeated names.
    kind = statement_kind(sql);
    binds = find_placeholders(sql, kind);
}

// The copy keeps cursor_id, executed and the columns, which is what lets it run again on the
// cursor already open.
Statement Statement::clone_for_reuse() const {
    Statement s = *this;
    s.requires_define = false;
    return s;
}

std::string debug_text(const ColumnInfo& c) {
    // Optional members print as Some(...) or None, so an absent name differs from an empty one.
    // Names go in without escaping.
    auto opt = [](const std::optional<std::string>& v) { return v ? "Some(\"" + *v + "\")" : std::string("None"); };
    auto b = [](bool v) { return std::string(v ? "true" : "false"); };
    return "ColumnInfo { name: \"" + c.name + "\", oracle_type: " + std::string(to_string(c.oracle_type)) +
           ", data_size: " + std::to_string(c.data_size) + ", buffer_size: " + std::to_string(c.buffer_size) +
           ", precision: " + std::to_string(c.precision) + ", scale: " + std::to_string(c.scale) +
           ", nullable: " + b(c.nullable) + ", csfrm: " + std::to_string(c.csfrm) +
           ", type_schema: " + opt(c.type_schema) + ", type_name: " + opt(c.type_name) +
           ", domain_schema: " + opt(c.domain_schema) + ", domain_name: " + opt(c.domain_name) +
           ", is_json: " + b(c.is_json) + ", is_oson: " + b(c.is_oson) + ", vector_dimensions: " +
           (c.vector_dimensions ? "Some(" + std::to_string(*c.vector_dimensions) + ")" : "None") +
           ", vector_format: " + (c.vector_format ? "Some(" + std::to_string(*c.vector_format) + ")" : "None") +
           ", element_type: " +
           (c.element_type ? "Some(" + std::string(to_string(*c.element_type)) + ")" : std::string("None")) + " }";
}

}  // namespace oracle_net
