// Keeping a plain SQL script's psql commands (\! and the like) from running
// when it is restored: the filter that leaves out the script's own
// \restrict and \unrestrict lines, and, for a psql without \restrict, the
// scan that finds a command psql would run.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

void CommandScan::take(std::string_view bytes) {
    for (char c : bytes) {
        if (found) return;
        step(c);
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
    if (!found && state_ == State::LineStart && !held_.empty() && !pair_line(held_)) replay();
    if (!found && state_ == State::Name) found = ScriptCommand{command_line_, "\\" + name_};
    return found;
}

void CommandScan::replay() {
    std::string held = std::move(held_);
    held_.clear();
    state_ = State::Normal;
    for (char c : held) {
        if (found) return;
        step(c);
    }
}

void CommandScan::line_start() {
    state_ = State::LineStart;
    clean_start_ = statement_empty_;
}

// The "-" or "/" read before c opened no comment: it was part of a statement.
void CommandScan::no_comment(char c) {
    statement_empty_ = false;
    state_ = State::Normal;
    step(c);
}

void CommandScan::step(char c) {
    switch (state_) {
    case State::LineStart:
        // A line starting with a backslash is held whole: a pair line is
        // left out before psql sees it.
        if (held_.empty() && c != '\\') {
            state_ = State::Normal;
            step(c);
            return;
        }
        if (c == '\n') {
            if (pair_line(held_)) {
                held_.clear();
                line_start();
                return;
            }
            replay();
            if (!found) step(c);
            return;
        }
        held_ += c;
        if (held_.size() > kHeldLine) replay();
        return;
    case State::Normal:
        if (c == '\n') {
            // pg_dump's "COPY name (columns) FROM stdin;" alone on its line:
            // psql reads what follows as data, up to a line "\.".
            std::string_view l = raw_;
            while (!l.empty() && (l.back() == '\r' || l.back() == ' ')) l.remove_suffix(1);
            bool copy = clean_start_ && l.starts_with("COPY ") && l.ends_with(" FROM stdin;");
            if (copy) state_ = State::CopyData;
            else line_start();
            return;
        }
        if (c == '\\') {
            state_ = State::Name;
            name_.clear();
            command_line_ = line_no_;
            return;
        }
        // A comment leaves a statement as empty as it was.
        if (c == ';') statement_empty_ = true;
        else if (c != ' ' && c != '\t' && c != '\r' && c != '-' && c != '/') statement_empty_ = false;
        if (c == '\'')
            state_ = (prev_ == 'E' || prev_ == 'e') && !ident_char(prev2_) ? State::Escaped : State::Quoted;
        else if (c == '"') state_ = State::Ident;
        else if (c == '-') state_ = State::Dash;
        else if (c == '/') state_ = State::Slash;
        else if (c == '$' && !ident_char(prev_)) {
            state_ = State::DollarOpen;
            tag_.clear();
        }
        return;
    case State::Name:
        // Any command but a left-out pair line is one psql would run.
        if (((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) && name_.size() < 32) {
            name_ += c;
            return;
        }
        if (name_.empty() && c != '\n' && c != ' ' && c != '\t' && c != '\r') name_ += c;
        found = ScriptCommand{command_line_, "\\" + name_};
        return;
    case State::Quoted:
        if (c == '\'') state_ = State::QuotedEnd;
        return;
    case State::Escaped:
        if (c == '\\') state_ = State::EscapedNext;
        else if (c == '\'') state_ = State::EscapedEnd;
        return;
    case State::EscapedNext: state_ = State::Escaped; return;
    case State::Ident:
        if (c == '"') state_ = State::IdentEnd;
        return;
    case State::QuotedEnd:
    case State::EscapedEnd:
    case State::IdentEnd: {
        // A doubled quote stays inside; anything else follows the closed text.
        const char quote = state_ == State::IdentEnd ? '"' : '\'';
        if (c == quote) {
            state_ = state_ == State::QuotedEnd ? State::Quoted : state_ == State::EscapedEnd ? State::Escaped
                                                                                              : State::Ident;
            return;
        }
        state_ = State::Normal;
        step(c);
        return;
    }
    case State::Dash:
        if (c == '-') {
            state_ = State::LineComment;
            return;
        }
        no_comment(c);
        return;
    case State::LineComment:
        if (c == '\n') line_start();
        return;
    case State::Slash:
        if (c == '*') {
            state_ = State::Block;
            depth_ = 1;
            block_prev_ = '\0';
            return;
        }
        no_comment(c);
        return;
    case State::Block:
        if (block_prev_ == '/' && c == '*') {
            ++depth_;
            block_prev_ = '\0';  // "/*/" opens, it doesn't close
        } else if (block_prev_ == '*' && c == '/') {
            if (--depth_ == 0) state_ = State::Normal;
            block_prev_ = '\0';
        } else {
            block_prev_ = c;
        }
        return;
    case State::DollarOpen:
        if (c == '$') {
            state_ = State::Dollar;
            closing_.clear();
            return;
        }
        if (ident_char(c) && c != '$' && !(tag_.empty() && c >= '0' && c <= '9')) {
            tag_ += c;
            return;
        }
        state_ = State::Normal;
        step(c);
        return;
    case State::Dollar: {
        const std::string delim = "$" + tag_ + "$";
        closing_ += c;
        if (closing_.size() > delim.size()) closing_.erase(0, closing_.size() - delim.size());
        if (closing_ == delim) state_ = State::Normal;
        return;
    }
    case State::CopyData:
        if (c == '\n') {
            std::string_view l = raw_;
            if (l.ends_with('\r')) l.remove_suffix(1);
            if (l == "\\.") {
                statement_empty_ = true;
                line_start();
            }
        }
        return;
    }
}

std::expected<std::optional<ScriptCommand>, std::string> psql_command(const std::filesystem::path& script) {
    int fd = ::open(script.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected("Could not read " + script.string() + ": " + std::strerror(errno));
    CommandScan scan;
    std::string buf(256 * 1024, '\0');
    for (;;) {
        ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int e = errno;
            ::close(fd);
            return std::unexpected("Could not read " + script.string() + ": " + std::strerror(e));
        }
        if (n == 0) break;
        scan.take(std::string_view(buf.data(), static_cast<std::size_t>(n)));
        if (scan.found) break;
    }
    ::close(fd);
    return scan.finish();
}

}  // namespace dump
