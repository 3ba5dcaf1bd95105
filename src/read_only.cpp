#include "read_only.h"

#include <algorithm>
#include <array>
#include <vector>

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

}  // namespace

std::optional<std::string> refusal(std::string_view script, Dialect dialect) {
    for (std::string_view st : sql_lex::statements(script, dialect)) {
        if (changes_mode(st, dialect))
            return shown(st) + " would make the session writable, and this connection is read-only";
    }
    return std::nullopt;
}

}  // namespace read_only
