// Keeping a restored script's client commands from running where the tool
// has no fence of its own: the mysql or mariadb client without --sandbox
// (\!, system, source, tee and the like), and sqlite3, whose safe mode
// still lets .trace and .testcase write files.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "dump.h"

namespace dump {

namespace {

// As for psql's scan: a script that keeps more readings apart is refused.
constexpr std::size_t kMaxReadings = 64;

bool word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The client's own long commands, which it runs when one starts a
// statement; delimiter and use are followed instead.
bool client_command(std::string_view word) {
    static constexpr std::string_view names[] = {
        "charset", "clear",  "connect", "edit",     "ego",    "exit",   "go",     "help",     "nopager",
        "notee",   "nowarning", "pager", "print",   "prompt", "quit",   "rehash", "source",   "status",
        "system",  "tee",    "warnings", "resetconnection", "query_attributes", "ssl_session_data_print", "sandbox"};
    return std::ranges::find(names, lower(word)) != std::end(names);
}

// The client commands that reach this machine's shell, files or network,
// refused at the start of any line: were the scan wrong about a quote or a
// comment, the client could still take such a line for the command.
bool line_command(std::string_view word) {
    static constexpr std::string_view names[] = {"system", "source", "tee", "pager", "connect", "edit",
                                                 "ssl_session_data_print"};
    return std::ranges::find(names, lower(word)) != std::end(names);
}

// A mode that makes the client read backslashes in strings as plain
// characters: NO_BACKSLASH_ESCAPES, and ANSI_QUOTES (in double quotes)
// alone or in the modes that hold it.
bool plain_backslash_mode(std::string_view mode) {
    const std::string m = lower(mode);
    static constexpr std::string_view names[] = {"no_backslash_escapes", "ansi", "db2", "maxdb", "mssql", "oracle",
                                                 "postgresql"};
    return std::ranges::any_of(names, [&](std::string_view n) { return m.find(n) != std::string::npos; });
}

template <class Scan>
std::expected<std::optional<ScriptCommand>, std::string> scan_file(const std::filesystem::path& script) {
    Scan scan;
    auto read = read_pieces(script, [&](std::string_view piece) {
        scan.take(piece);
        return !scan.found;
    });
    if (!read) return std::unexpected(read.error());
    return scan.finish();
}

}  // namespace

std::expected<void, std::string> read_pieces(const std::filesystem::path& path,
                                             const std::function<bool(std::string_view)>& take) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected("Could not read " + path.string() + ": " + std::strerror(errno));
    std::string buf(256 * 1024, '\0');
    for (;;) {
        ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int e = errno;
            ::close(fd);
            return std::unexpected("Could not read " + path.string() + ": " + std::strerror(e));
        }
        if (n == 0 || !take(std::string_view(buf.data(), static_cast<std::size_t>(n)))) break;
    }
    ::close(fd);
    return {};
}

// ---- mysql and mariadb ----

void MyCommandScan::token(Branch& b, char kind, std::string text) {
    if (b.tokens_full) return;
    // A SET of sql_mode is short; longer statements need only their words' mention.
    if (b.tokens.size() >= 96) {
        b.tokens_full = true;
        return;
    }
    b.tokens.push_back({kind, std::move(text)});
}

// What the statement just ended does to the session's sql_mode, as far as
// backslashes go.
void MyCommandScan::statement_end(Branch& b) {
    const std::vector<Token> tokens = std::move(b.tokens);
    const bool full = b.tokens_full, mentions = b.mentions_mode;
    b.tokens.clear();
    b.tokens_full = b.mentions_mode = false;
    auto word = [&](std::size_t k, std::string_view w) {
        return k < tokens.size() && tokens[k].kind == 'w' && tokens[k].text == w;
    };
    auto sign = [](const Token& t, std::string_view x) { return t.kind == 'p' && t.text == x; };
    auto has_word = [](const std::vector<Token>& v, std::string_view w) {
        return std::ranges::any_of(v, [&](const Token& t) { return t.kind == 'w' && t.text == w; });
    };
    std::size_t i = 0;
    // "/*!40101 SET ...": the server version the code needs comes first.
    bool gated = false;
    if (!tokens.empty() && tokens[0].kind == 'w' && !tokens[0].text.empty() &&
        std::ranges::all_of(tokens[0].text, [](char c) { return c >= '0' && c <= '9'; })) {
        gated = tokens[0].text.size() > 5 || std::stoul(tokens[0].text) > 50700;
        i = 1;
    }
    // Prepared text can be built to set anything.
    if (word(i, "prepare") || word(i, "execute")) {
        b.escapes_known = false;
        return;
    }
    if (!mentions) return;
    if (full || !word(i, "set") || word(i + 1, "statement")) {
        b.escapes_known = false;
        return;
    }
    std::size_t end = tokens.size();
    while (end > i && (sign(tokens[end - 1], "*") || sign(tokens[end - 1], "/"))) --end;
    bool known = b.escapes_known;
    for (++i; i < end;) {
        // One assignment: the target up to "=" (or ":="), the value up to a "," outside brackets.
        const std::size_t t0 = i;
        while (i < end && !sign(tokens[i], "=")) ++i;
        if (i >= end) {
            known = false;
            break;
        }
        std::vector<Token> target(tokens.begin() + static_cast<std::ptrdiff_t>(t0),
                                  tokens.begin() + static_cast<std::ptrdiff_t>(i));
        if (!target.empty() && sign(target.back(), ":")) target.pop_back();
        const std::size_t v0 = ++i;
        int depth = 0;
        for (; i < end && !(depth == 0 && sign(tokens[i], ",")); ++i) {
            if (sign(tokens[i], "(")) ++depth;
            if (sign(tokens[i], ")")) --depth;
        }
        std::vector<Token> value(tokens.begin() + static_cast<std::ptrdiff_t>(v0),
                                 tokens.begin() + static_cast<std::ptrdiff_t>(i));
        if (i < end) ++i;
        if (target.size() == 2 && sign(target[0], "@") && target[1].kind == 'w') {
            // A user variable: it holds a known mode when it reads one.
            std::erase(b.saved_modes, target[1].text);
            const bool reads_mode = value.size() >= 3 && sign(value[0], "@") && sign(value[1], "@") &&
                                    value.back().kind == 'w' && value.back().text == "sql_mode" &&
                                    !has_word(value, "global");
            if (known && reads_mode) b.saved_modes.push_back(target[1].text);
            continue;
        }
        if (!has_word(target, "sql_mode")) continue;
        if (has_word(target, "global") || has_word(target, "persist") || has_word(target, "persist_only")) {
            known = false;
            continue;
        }
        if (value.size() == 1 && value[0].kind == 's') known = !plain_backslash_mode(value[0].text);
        else if (value.size() == 2 && sign(value[0], "@") && value[1].kind == 'w')
            known = std::ranges::find(b.saved_modes, value[1].text) != b.saved_modes.end();
        else
            known = false;
    }
    // Code for a newer server may not run: it can make the mode unsure, never sure.
    if (gated && !b.escapes_known) known = false;
    b.escapes_known = known;
}

void MyCommandScan::first_word(char c) {
    if (c == '\n') {
        first_done(c);
        first_word_.clear();
        first_state_ = First::Blank;
        return;
    }
    switch (first_state_) {
    case First::Blank:
        // The client skips what its character set calls a blank.
        if (c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f') return;
        if (c == '\\') first_state_ = First::Backslash;
        else if (word_char(c)) {
            first_state_ = First::Word;
            first_word_.assign(1, c);
        } else {
            first_state_ = First::Done;
        }
        return;
    case First::Word:
        if (word_char(c) && first_word_.size() < 64) {
            first_word_ += c;
            return;
        }
        first_done(c);
        return;
    case First::Backslash: first_done(c); return;
    case First::Done: return;
    }
}

void MyCommandScan::first_done(char c) {
    if (first_state_ == First::Word && line_command(first_word_)) found = ScriptCommand{line_no_, first_word_};
    // "\-" and "\N" are what the scan allows anywhere else too.
    if (first_state_ == First::Backslash && c != '-' && c != 'N')
        found = ScriptCommand{line_no_, std::string("\\") + (c == '\n' ? std::string() : std::string(1, c))};
    first_state_ = First::Done;
}

void MyCommandScan::take(std::string_view bytes) {
    for (char c : bytes) {
        if (found) return;
        first_word(c);
        if (found) return;
        for (std::size_t i = 0; i < branches_.size() && !found; ++i) step(branches_[i], c);
        if (!forks_.empty()) {
            for (auto& f : forks_) branches_.push_back(std::move(f));
            forks_.clear();
        }
        if (branches_.size() > 1) {
            std::vector<Branch> kept;
            for (auto& b : branches_)
                if (std::find(kept.begin(), kept.end(), b) == kept.end()) kept.push_back(std::move(b));
            branches_ = std::move(kept);
            if (branches_.size() > kMaxReadings && !found) found = ScriptCommand{line_no_, "", std::string(kTooManyReadings)};
        }
        if (c == '\n') ++line_no_;
    }
}

std::optional<ScriptCommand> MyCommandScan::finish() {
    // The end of the script ends a word or a command as a line feed would.
    if (!found) first_done('\n');
    for (std::size_t i = 0; i < branches_.size() && !found; ++i) {
        Branch& b = branches_[i];
        if (b.state == State::Word || b.state == State::Backslash || b.state == State::DelimiterArg) step(b, '\n');
    }
    return found;
}

void MyCommandScan::end_word(Branch& b, char c) {
    const std::string word = std::move(b.word);
    b.word.clear();
    b.state = State::Normal;
    token(b, 'w', lower(word));
    if (lower(word) == "sql_mode") b.mentions_mode = true;
    // LOAD DATA (or XML) ... LOCAL INFILE: the client would send a file of
    // this machine, whichever one the server then asks for.
    const std::string lw = lower(word);
    const bool gate = !lw.empty() && std::ranges::all_of(lw, [](char ch) { return ch >= '0' && ch <= '9'; });
    if (b.word_starts) b.load = gate ? Load::Gate : lw == "load" ? Load::Load : Load::None;
    else if (b.load == Load::Gate) b.load = lw == "load" ? Load::Load : Load::None;
    else if (b.load == Load::Load) b.load = lw == "data" || lw == "xml" ? Load::Data : Load::None;
    else if (b.load == Load::Data && lw == "infile") b.load = Load::None;
    else if (b.load == Load::Data && lw == "local") {
        found = ScriptCommand{b.word_line, std::string(kLoadLocal)};
        return;
    }
    if (b.word_starts) {
        const std::string l = lower(word);
        if (l == "delimiter") {
            b.state = State::DelimiterArg;
            b.arg.clear();
            b.arg_started = false;
            step(b, c);
            return;
        }
        if (client_command(word)) {
            found = ScriptCommand{b.word_line, word};
            return;
        }
    } else if (b.word_at_line && lower(word) == "delimiter") {
        // Inside a statement the client may still take a line starting with
        // DELIMITER as the command: both readings go on.
        Branch command = b;
        command.state = State::DelimiterArg;
        command.arg.clear();
        command.arg_started = false;
        step(command, c);
        if (!found) forks_.push_back(std::move(command));
    }
    b.statement_empty = false;
    normal(b, c);
}

void MyCommandScan::normal(Branch& b, char c) {
    const char before = b.last;
    b.last = c;
    // "*/" ends a versioned comment; the "/" may still open a comment.
    if (c == '/' && before == '*') b.conditional = false;
    if (c == '\n') {
        b.line_start = true;
        b.tail.clear();
        return;
    }
    const bool at_line = b.line_start && c != ' ' && c != '\t' && c != '\r';
    if (c != ' ' && c != '\t' && c != '\r') b.line_start = false;
    b.tail += c;
    if (b.tail.size() > b.delimiter.size()) b.tail.erase(0, b.tail.size() - b.delimiter.size());
    if (b.tail == b.delimiter) {
        statement_end(b);
        b.statement_empty = true;
        b.tail.clear();
        return;
    }
    if (space(c)) return;
    if (c == '\\') {
        b.state = State::Backslash;
        b.word_line = line_no_;
        return;
    }
    if (word_char(c)) {
        b.state = State::Word;
        b.word.assign(1, c);
        b.word_line = line_no_;
        b.word_starts = b.statement_empty;
        b.word_at_line = at_line;
        return;
    }
    if (c == '#' || c == '-' || c == '/' || c == '\'' || c == '"' || c == '`') b.tail.clear();
    if (c == '#') {
        b.state = State::LineComment;
        return;
    }
    if (c == '-') {
        b.state = State::Dash;
        return;
    }
    if (c == '/') {
        b.state = State::Slash;
        return;
    }
    b.statement_empty = false;
    if (c == '\'' || c == '"' || c == '`') {
        b.state = State::Quoted;
        b.quote = c;
        token(b, 's', "");
    } else {
        token(b, 'p', std::string(1, c));
    }
}

void MyCommandScan::step(Branch& b, char c) {
    if (b.state != State::Normal) b.last = 0;
    switch (b.state) {
    case State::Normal: normal(b, c); return;
    case State::Word:
        if (word_char(c) && b.word.size() < 64) {
            b.word += c;
            b.tail += c;
            if (b.tail.size() > b.delimiter.size()) b.tail.erase(0, b.tail.size() - b.delimiter.size());
            return;
        }
        end_word(b, c);
        return;
    case State::Backslash:
        // "\-" turns the sandbox on (mariadb-dump writes it first); "\N"
        // outside quotes is NULL. Any other is a command the client runs.
        if (c == '-' || c == 'N') {
            b.state = State::Normal;
            b.statement_empty = false;
            return;
        }
        found = ScriptCommand{b.word_line, std::string("\\") + (c == '\n' ? std::string() : std::string(1, c))};
        return;
    case State::Quoted:
        if (c == '\\') {
            // Under NO_BACKSLASH_ESCAPES the backslash is a plain character;
            // in backquotes the client's reading isn't certain either.
            if (!b.escapes_known || b.quote == '`') {
                Branch plain = b;
                if (!plain.tokens_full && !plain.tokens.empty() && plain.tokens.back().text.size() < 256)
                    plain.tokens.back().text += c;
                forks_.push_back(std::move(plain));
            }
            b.state = State::QuotedNext;
        } else if (c == b.quote) {
            b.state = State::Normal;
            b.tail.clear();
            // A name in backquotes is a word.
            if (c == '`' && !b.tokens_full && !b.tokens.empty()) {
                b.tokens.back().kind = 'w';
                b.tokens.back().text = lower(b.tokens.back().text);
                if (b.tokens.back().text == "sql_mode") b.mentions_mode = true;
            }
        } else {
            if (c == '\n') b.line_start = true;
            if (!b.tokens_full && !b.tokens.empty() && b.tokens.back().text.size() < 256) b.tokens.back().text += c;
        }
        return;
    case State::QuotedNext:
        // The escaped character stands for itself ("\O" is "O").
        b.state = State::Quoted;
        if (!b.tokens_full && !b.tokens.empty() && b.tokens.back().text.size() < 256) b.tokens.back().text += c;
        return;
    case State::Dash:
        if (c == '-') {
            b.state = State::DashDash;
            return;
        }
        b.statement_empty = false;
        b.state = State::Normal;
        token(b, 'p', "-");
        normal(b, c);
        return;
    case State::DashDash:
        // "-- " needs white space after it, "--x" is two minus signs; but
        // where a statement starts some clients take "--" for a comment
        // whatever follows: there both readings go on.
        if (space(c)) {
            b.state = State::LineComment;
            if (c == '\n') step(b, c);
            return;
        }
        if (b.statement_empty) {
            Branch comment = b;
            comment.state = State::LineComment;
            forks_.push_back(std::move(comment));
        }
        b.statement_empty = false;
        b.state = State::Normal;
        token(b, 'p', "-");
        token(b, 'p', "-");
        normal(b, c);
        return;
    case State::LineComment:
        if (c == '\n') {
            b.state = State::Normal;
            normal(b, c);
        }
        return;
    case State::Slash:
        if (c == '*') {
            b.state = State::BlockOpen;
            return;
        }
        // The "/" may end a delimiter such as "//".
        b.tail = "/";
        if (b.tail == b.delimiter) {
            statement_end(b);
            b.statement_empty = true;
            b.tail.clear();
        } else {
            b.statement_empty = false;
            token(b, 'p', "/");
        }
        b.state = State::Normal;
        normal(b, c);
        return;
    case State::BlockOpen:
        // "/*!" and "/*M!" hold code the client reads as any other, up to a
        // "*/". The statement is as empty as before: the words inside are
        // checked.
        if (c == '!') {
            b.state = State::Normal;
            b.conditional = true;
            return;
        }
        // "/*+" is a comment holding no strings, up to the first "*/";
        // inside a "/*!" it is a plain comment.
        if (c == '+' && !b.conditional) {
            b.state = State::Hint;
            b.conditional = false;
            b.block_prev = 0;
            return;
        }
        if (c == 'M') {
            b.state = State::BlockM;
            return;
        }
        b.state = State::Block;
        b.block_prev = 0;
        step(b, c);
        return;
    case State::BlockM:
        // Code as after "/*!", but a comment inside ends at its own "*/".
        if (c == '!') {
            b.state = State::Normal;
            return;
        }
        b.state = State::Block;
        b.block_prev = 0;
        step(b, c);
        return;
    case State::Block:
        if (b.block_prev == '*' && c == '/') {
            b.block_prev = 0;
            // Inside a versioned comment the first "*/" ends that one and
            // leaves this comment open.
            if (b.conditional) {
                b.conditional = false;
                return;
            }
            b.state = State::Normal;
            b.tail.clear();
            return;
        }
        // A "/*!" inside a comment starts a versioned one for the client;
        // "/*M!" there isn't followed.
        if (b.block_prev2 == '/' && b.block_prev == '*' && c == '!') b.conditional = true;
        if (b.block_prev2 == '/' && b.block_prev == '*' && c == 'M') {
            found = ScriptCommand{line_no_, "", "\"/*M\" inside a comment"};
            return;
        }
        b.block_prev2 = b.block_prev;
        b.block_prev = c;
        if (c == '\n') b.line_start = true;
        return;
    case State::Hint:
        if (b.block_prev == '*' && c == '/') {
            b.state = State::Normal;
            b.tail.clear();
            return;
        }
        // The client's reading of these inside a hint isn't followed.
        if (c == '\\') {
            found = ScriptCommand{line_no_, "", "a backslash inside a /*+ */ comment"};
            return;
        }
        if ((b.block_prev == '/' && c == '*') || (b.block_prev == '-' && c == '-') || c == '#') {
            found = ScriptCommand{line_no_, "", "a comment inside a /*+ */ comment"};
            return;
        }
        b.block_prev = c;
        if (c == '\n') b.line_start = true;
        return;
    case State::DelimiterArg:
        // The rest of the line: its first word is the new delimiter.
        if (c == '\n') {
            if (!b.arg.empty() && b.arg.find('\\') == std::string::npos) b.delimiter = b.arg;
            statement_end(b);
            b.statement_empty = true;
            b.state = State::Normal;
            b.tail.clear();
            normal(b, c);
            return;
        }
        if (c == ' ' || c == '\t' || c == '\r') {
            if (!b.arg.empty()) b.arg_started = true;
            return;
        }
        if (b.arg_started) return;
        if (b.arg.empty() && (c == '\'' || c == '"' || c == '`')) {
            // A quoted delimiter: not followed, so refused.
            found = ScriptCommand{b.word_line, "delimiter"};
            return;
        }
        if (b.arg.size() < 64) b.arg += c;
        return;
    }
}

// ---- sqlite3 ----

namespace {

// Dot-commands that change only how the shell shows things.
bool harmless_dot(std::string_view name) {
    static constexpr std::array<std::string_view, 11> names = {
        "bail", "changes", "echo", "headers", "mode", "nullvalue", "print", "separator", "timeout", "timer", "width"};
    return std::ranges::find(names, name) != names.end();
}

// A line of "go" or "/", followed by nothing but blanks or a comment, ends
// a statement in the shell as ";" does. Any comment counts, even one left
// open: reading a line as an end where the shell doesn't only finds more.
bool terminator_line(std::string_view l) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };
    while (!l.empty() && blank(l.front())) l.remove_prefix(1);
    if (l.starts_with('/')) l.remove_prefix(1);
    else if (l.size() >= 2 && (l[0] == 'g' || l[0] == 'G') && (l[1] == 'o' || l[1] == 'O')) l.remove_prefix(2);
    else return false;
    if (!l.empty() && !blank(l.front()) && !l.starts_with("--") && !l.starts_with("/*")) return false;
    while (!l.empty() && blank(l.front())) l.remove_prefix(1);
    return l.empty() || l.starts_with("--") || l.starts_with("/*");
}

}  // namespace

void SqliteCommandScan::take(std::string_view bytes) {
    for (char c : bytes) {
        if (found) return;
        step(c);
        if (c == '\n') {
            ++line_no_;
            line_.clear();
        } else if (line_.size() < 64) {
            line_ += c;
        }
    }
}

std::optional<ScriptCommand> SqliteCommandScan::finish() {
    if (!found && state_ == State::Dot) dot_done();
    return found;
}

void SqliteCommandScan::dot_done() {
    state_ = State::Normal;
    line_start_ = true;
    std::string_view d = dot_;
    while (!d.empty() && (d.back() == '\r' || d.back() == ' ' || d.back() == '\t')) d.remove_suffix(1);
    const std::size_t end = d.find_first_of(" \t");
    const std::string name(d.substr(0, end));
    const std::string_view args = end == std::string_view::npos ? std::string_view() : d.substr(end);
    // Names are matched whole: the shell also takes abbreviations, which
    // could stand for another command.
    const bool plain = args.find_first_of("'\"`[") == std::string_view::npos &&
                       args.find("--") == std::string_view::npos && args.find("/*") == std::string_view::npos;
    if (!harmless_dot(name) || !plain) found = ScriptCommand{dot_line_, "." + name};
}

void SqliteCommandScan::step(char c) {
    switch (state_) {
    case State::Normal:
        if (c == '\n') {
            if (terminator_line(line_)) statement_empty_ = true;
            line_start_ = true;
            return;
        }
        if (c == ' ' || c == '\t' || c == '\r') return;
        // The shell skips a line starting with "#" where a statement starts.
        if (line_start_ && statement_empty_ && c == '#' && line_.empty()) {
            state_ = State::LineComment;
            return;
        }
        if (line_start_ && statement_empty_ && c == '.') {
            state_ = State::Dot;
            dot_.clear();
            dot_line_ = line_no_;
            return;
        }
        line_start_ = false;
        if (c == ';') {
            statement_empty_ = true;
            return;
        }
        // Comments leave the statement as empty as it was.
        if (c == '-') {
            state_ = State::Dash;
            return;
        }
        if (c == '/') {
            state_ = State::Slash;
            return;
        }
        statement_empty_ = false;
        if (c == '\'' || c == '"' || c == '`') {
            state_ = State::Quoted;
            quote_ = c;
        } else if (c == '[') {
            state_ = State::Bracket;
        }
        return;
    case State::Dot:
        if (c == '\n') {
            dot_done();
            return;
        }
        if (dot_.size() < 4096) dot_ += c;
        return;
    case State::Quoted:
        // A doubled quote closes and opens again: the same state either way.
        if (c == quote_) state_ = State::Normal;
        return;
    case State::Bracket:
        if (c == ']') state_ = State::Normal;
        return;
    case State::Dash:
        if (c == '-') {
            state_ = State::LineComment;
            return;
        }
        statement_empty_ = false;
        state_ = State::Normal;
        step(c);
        return;
    case State::LineComment:
        if (c == '\n') {
            state_ = State::Normal;
            step(c);
        }
        return;
    case State::Slash:
        if (c == '*') {
            state_ = State::Block;
            block_prev_ = 0;
            return;
        }
        statement_empty_ = false;
        state_ = State::Normal;
        step(c);
        return;
    case State::Block:
        if (block_prev_ == '*' && c == '/') {
            state_ = State::Normal;
            return;
        }
        block_prev_ = c;
        return;
    }
}

std::expected<std::optional<ScriptCommand>, std::string> mysql_command(const std::filesystem::path& script) {
    return scan_file<MyCommandScan>(script);
}

std::expected<std::optional<ScriptCommand>, std::string> sqlite_command(const std::filesystem::path& script) {
    return scan_file<SqliteCommandScan>(script);
}

}  // namespace dump
