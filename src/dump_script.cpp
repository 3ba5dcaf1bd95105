// Keeping a plain SQL script's psql commands (\! and the like) from running
// when it is restored: the filter that leaves out the script's own
// \restrict and \unrestrict lines, and, for a psql without \restrict, the
// scan that finds a command psql would run.
#include <algorithm>

#include "dump.h"

namespace dump {

namespace {

// "\restrict KEY" or "\unrestrict KEY" alone on its line, as pg_dump
// writes them; a line feed or carriage return may follow.
bool pair_line(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.remove_suffix(1);
    std::string_view key;
    if (line.starts_with("\\restrict ")) key = line.substr(10);
    else if (line.starts_with("\\unrestrict ")) key = line.substr(12);
    else return false;
    while (!key.empty() && (key.front() == ' ' || key.front() == '\t')) key.remove_prefix(1);
    if (key.empty()) return false;
    for (char c : key)
        if (c == ' ' || c == '\t' || c == '\\' || c == '\'' || c == '"') return false;
    return true;
}

// A pair line is short: a line starting with a backslash is held this far.
constexpr std::size_t kHeldLine = 512;

bool ident_char(char c) {
    auto u = static_cast<unsigned char>(c);
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
           u >= 0x80;
}

}  // namespace

std::string PairFilter::take(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (holding_) {
            std::size_t nl = bytes.find('\n', i);
            std::size_t end = nl == std::string_view::npos ? bytes.size() : nl + 1;
            held_.append(bytes.substr(i, end - i));
            i = end;
            if (nl != std::string_view::npos) {
                // Left out, its line feed kept so that psql's line numbers match the file's.
                out += pair_line(held_) ? std::string("\n") : held_;
                held_.clear();
                holding_ = false;
                at_start_ = true;
            } else if (held_.size() > kHeldLine) {
                out += held_;
                held_.clear();
                holding_ = false;
                at_start_ = false;
            }
            continue;
        }
        if (at_start_ && bytes[i] == '\\') {
            holding_ = true;
            continue;
        }
        std::size_t nl = bytes.find('\n', i);
        std::size_t end = nl == std::string_view::npos ? bytes.size() : nl + 1;
        out.append(bytes.substr(i, end - i));
        at_start_ = nl != std::string_view::npos;
        i = end;
    }
    return out;
}

std::string PairFilter::finish() {
    std::string out = holding_ && !pair_line(held_) ? held_ : std::string();
    held_.clear();
    holding_ = false;
    return out;
}

// ---- the scan ----

namespace {

// Readings of one script rarely pass a handful; a script that keeps more
// apart is refused rather than followed without end.
constexpr std::size_t kMaxReadings = 64;

}  // namespace

void CommandScan::take(std::string_view bytes) {
    for (char c : bytes) {
        if (found) return;
        for (std::size_t i = 0; i < branches_.size() && !found; ++i) step(branches_[i], c);
        if (!forks_.empty()) {
            for (auto& f : forks_) branches_.push_back(std::move(f));
            forks_.clear();
        }
        if (branches_.size() > 1) {
            // Readings that have come back together are followed once.
            std::vector<Branch> kept;
            for (auto& b : branches_)
                if (std::find(kept.begin(), kept.end(), b) == kept.end()) kept.push_back(std::move(b));
            branches_ = std::move(kept);
            if (branches_.size() > kMaxReadings && !found) found = ScriptCommand{line_no_, "", std::string(kTooManyReadings)};
        }
        if (c == '\n') {
            ++line_no_;
            raw_.clear();
        } else if (raw_.size() < 4096) {
            raw_ += c;
        }
        prev2_ = prev_;
        prev_ = c;
    }
}

std::optional<ScriptCommand> CommandScan::finish() {
    for (auto& b : branches_) {
        if (found) break;
        if (b.state == State::LineStart && !b.held.empty() && !pair_line(b.held)) replay(b);
        if (!found && b.state == State::Name) found = ScriptCommand{b.command_line, "\\" + b.name};
    }
    return found;
}

void CommandScan::replay(Branch& b) {
    std::string held = std::move(b.held);
    b.held.clear();
    b.state = State::Normal;
    for (char c : held) {
        if (found) return;
        step(b, c);
    }
}

void CommandScan::line_start(Branch& b) { b.state = State::LineStart; }

// A word of the statement, as psql's own lexer counts identifiers: it
// tells COPY ... FROM STDIN, after which psql reads data, and the BEGIN ...
// END of a function's body, inside which ";" ends no statement.
void CommandScan::word_done(Branch& b) {
    if (b.word.empty()) return;
    std::string w = std::move(b.word);
    b.word.clear();
    if (w[0] >= '0' && w[0] <= '9') return;  // a number
    if (b.words == 0) b.copy = w == "copy" ? Copy::Copy : Copy::None;
    else if (b.copy == Copy::From && b.paren == 0) b.copy = w == "stdin" ? Copy::Stdin : Copy::Copy;
    else if (b.copy == Copy::Copy && b.paren == 0 && w == "from") b.copy = Copy::From;
    if (b.words < b.heads.size() &&
        (w == "create" || w == "function" || w == "procedure" || w == "or" || w == "replace"))
        b.heads[b.words] = w[0];
    ++b.words;
    const auto& h = b.heads;
    const bool routine = h[0] == 'c' && (h[1] == 'f' || h[1] == 'p' || (h[1] == 'o' && h[2] == 'r' &&
                                                                       (h[3] == 'f' || h[3] == 'p')));
    if (routine && b.paren == 0) {
        if (w == "begin") ++b.begin_depth;
        else if (w == "case" && b.begin_depth > 0) ++b.begin_depth;
        else if (w == "end" && b.begin_depth > 0) --b.begin_depth;
    }
}

// The ";" that ends a statement: a COPY ... FROM STDIN has psql read the
// lines after this one as its data.
void CommandScan::statement_end(Branch& b) {
    b.copy_rest = b.copy == Copy::Stdin;
    b.copy = Copy::None;
    b.words = 0;
    b.heads = {};
    b.begin_depth = 0;
    b.paren = 0;
    b.statement_empty = true;
}

// The "-" or "/" read before c opened no comment: it was part of a statement.
void CommandScan::no_comment(Branch& b, char c) {
    b.statement_empty = false;
    b.state = State::Normal;
    step(b, c);
}

void CommandScan::step(Branch& b, char c) {
    switch (b.state) {
    case State::LineStart:
        // A line starting with a backslash is held whole: a pair line is
        // left out before psql sees it.
        if (b.held.empty() && c != '\\') {
            b.state = State::Normal;
            step(b, c);
            return;
        }
        if (c == '\n') {
            if (pair_line(b.held)) {
                b.held.clear();
                line_start(b);
                return;
            }
            replay(b);
            if (!found) step(b, c);
            return;
        }
        b.held += c;
        if (b.held.size() > kHeldLine) replay(b);
        return;
    case State::Normal:
        if (c == '\n') {
            word_done(b);
            // psql reads what follows as data, up to a line "\.".
            if (b.copy_rest) {
                b.copy_rest = false;
                b.state = State::CopyData;
            } else {
                line_start(b);
            }
            return;
        }
        // What psql would do with more of the COPY's line isn't followed.
        if (b.copy_rest && c != ' ' && c != '\t' && c != '\r') {
            found = ScriptCommand{line_no_, "", "text after a COPY ... FROM STDIN on its line"};
            return;
        }
        if (ident_char(c) && !(c == '$' && !ident_char(prev_))) {
            if (b.word.size() < 16) b.word += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            b.statement_empty = false;
            return;
        }
        // E'', B'', X'' and N'' are strings, not words.
        if (c == '\'' && (b.word == "e" || b.word == "b" || b.word == "x" || b.word == "n")) b.word.clear();
        word_done(b);
        if (c == '(') ++b.paren;
        if (c == ')' && b.paren > 0) --b.paren;
        if (c == ';' && b.paren == 0 && b.begin_depth > 0) {
            // A psql before 14 ends the statement here all the same.
            Branch ended = b;
            statement_end(ended);
            forks_.push_back(std::move(ended));
        }
        if (c == '\\') {
            b.state = State::Name;
            b.name.clear();
            b.command_line = line_no_;
            return;
        }
        // A comment leaves a statement as empty as it was.
        if (c == ';' && b.paren == 0 && b.begin_depth == 0) statement_end(b);
        else if (c != ' ' && c != '\t' && c != '\r' && c != '-' && c != '/') b.statement_empty = false;
        if (c == '\'')
            b.state = (prev_ == 'E' || prev_ == 'e') && !ident_char(prev2_) ? State::Escaped : State::Quoted;
        else if (c == '"') b.state = State::Ident;
        else if (c == '-') b.state = State::Dash;
        else if (c == '/') b.state = State::Slash;
        else if (c == '$' && !ident_char(prev_)) {
            b.state = State::DollarOpen;
            b.tag.clear();
        }
        return;
    case State::Name:
        // Any command but a left-out pair line is one psql would run.
        if (((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) && b.name.size() < 32) {
            b.name += c;
            return;
        }
        if (b.name.empty() && c != '\n' && c != ' ' && c != '\t' && c != '\r') b.name += c;
        found = ScriptCommand{b.command_line, "\\" + b.name};
        return;
    case State::Quoted:
        // With standard_conforming_strings off, which a script can set in
        // ways no scan sees (set_config, a function, a role's default), the
        // backslash escapes what follows: both readings go on.
        if (c == '\\') {
            Branch escaped = b;
            escaped.state = State::EscapedNext;
            forks_.push_back(std::move(escaped));
        } else if (c == '\'') {
            b.state = State::QuotedEnd;
        }
        return;
    case State::Escaped:
        if (c == '\\') {
            // After a byte above ASCII the backslash may end a character of
            // the client encoding (Shift JIS, Big5, GBK) and escape nothing.
            if (static_cast<unsigned char>(prev_) >= 0x80) forks_.push_back(b);
            b.state = State::EscapedNext;
        } else if (c == '\'') {
            b.state = State::EscapedEnd;
        }
        return;
    case State::EscapedNext: b.state = State::Escaped; return;
    case State::Ident:
        if (c == '"') b.state = State::IdentEnd;
        return;
    case State::QuotedEnd:
    case State::EscapedEnd:
    case State::IdentEnd: {
        // A doubled quote stays inside; anything else follows the closed text.
        const char quote = b.state == State::IdentEnd ? '"' : '\'';
        if (c == quote) {
            b.state = b.state == State::QuotedEnd   ? State::Quoted
                      : b.state == State::EscapedEnd ? State::Escaped
                                                     : State::Ident;
            return;
        }
        b.state = State::Normal;
        step(b, c);
        return;
    }
    case State::Dash:
        if (c == '-') {
            b.state = State::LineComment;
            return;
        }
        no_comment(b, c);
        return;
    case State::LineComment:
        if (c == '\n') line_start(b);
        return;
    case State::Slash:
        if (c == '*') {
            b.state = State::Block;
            b.depth = 1;
            b.block_prev = '\0';
            return;
        }
        no_comment(b, c);
        return;
    case State::Block:
        if (b.block_prev == '/' && c == '*') {
            ++b.depth;
            b.block_prev = '\0';  // "/*/" opens, it doesn't close
        } else if (b.block_prev == '*' && c == '/') {
            if (--b.depth == 0) b.state = State::Normal;
            b.block_prev = '\0';
        } else {
            b.block_prev = c;
        }
        return;
    case State::DollarOpen:
        if (c == '$') {
            b.state = State::Dollar;
            b.closing.clear();
            return;
        }
        if (ident_char(c) && c != '$' && !(b.tag.empty() && c >= '0' && c <= '9')) {
            b.tag += c;
            return;
        }
        b.state = State::Normal;
        step(b, c);
        return;
    case State::Dollar: {
        const std::string delim = "$" + b.tag + "$";
        b.closing += c;
        if (b.closing.size() > delim.size()) b.closing.erase(0, b.closing.size() - delim.size());
        if (b.closing == delim) b.state = State::Normal;
        return;
    }
    case State::CopyData:
        if (c == '\n') {
            std::string_view l = raw_;
            if (l.ends_with('\r')) l.remove_suffix(1);
            if (l == "\\.") {
                b.statement_empty = true;
                line_start(b);
            }
        }
        return;
    }
}

std::expected<std::optional<ScriptCommand>, std::string> psql_command(const std::filesystem::path& script) {
    CommandScan scan;
    auto read = read_pieces(script, [&](std::string_view piece) {
        scan.take(piece);
        return !scan.found;
    });
    if (!read) return std::unexpected(read.error());
    return scan.finish();
}

}  // namespace dump
