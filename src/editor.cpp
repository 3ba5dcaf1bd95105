// The code editor widget; see editor.h.
#include "editor.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "mql/highlight.h"
#include "sql_lex.h"
#include "motion.h"
#include "platform/modal.h"

namespace editor {

Language language_of(pretty::PrettyKind kind) {
    switch (kind) {
    case pretty::PrettyKind::Json: return Language::Json;
    case pretty::PrettyKind::JsonPart: return Language::JsonPart;
    case pretty::PrettyKind::Xml: return Language::Xml;
    case pretty::PrettyKind::Shell: return Language::ShellValue;
    }
    return Language::Plain;
}

// ---- Characters and words ------------------------------------------------

static bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::size_t next_char(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return text.size();
    ++pos;
    while (pos < text.size() && continuation(text[pos])) ++pos;
    return pos;
}

std::size_t prev_char(std::string_view text, std::size_t pos) {
    if (pos == 0) return 0;
    pos = std::min(pos, text.size()) - 1;
    while (pos > 0 && continuation(text[pos])) --pos;
    return pos;
}

static bool word_byte(char c) {
    auto u = static_cast<unsigned char>(c);
    return u >= 0x80 || u == '_' || (u >= '0' && u <= '9') || ((u | 0x20) >= 'a' && (u | 0x20) <= 'z');
}
static bool space_byte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t next_word(std::string_view text, std::size_t pos) {
    std::size_t n = text.size();
    while (pos < n && space_byte(text[pos])) ++pos;
    if (pos >= n) return n;
    bool w = word_byte(text[pos]);
    while (pos < n && !space_byte(text[pos]) && word_byte(text[pos]) == w) ++pos;
    return pos;
}

std::size_t prev_word(std::string_view text, std::size_t pos) {
    pos = std::min(pos, text.size());
    while (pos > 0 && space_byte(text[pos - 1])) --pos;
    if (pos == 0) return 0;
    bool w = word_byte(text[pos - 1]);
    while (pos > 0 && !space_byte(text[pos - 1]) && word_byte(text[pos - 1]) == w) --pos;
    return pos;
}

// ---- Colouring -----------------------------------------------------------

std::size_t Colouring::break_at(std::string_view text, std::size_t i) const {
    char c = text[i];
    if (c == '\n') return 1;
    if (breaks_ == Breaks::Feed) return 0;
    if (c == '\r') return i + 1 < text.size() && text[i + 1] == '\n' ? 0 : 1;
    if (breaks_ == Breaks::Shell && c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
        (text[i + 2] == '\xA8' || text[i + 2] == '\xA9'))
        return 3;
    return 0;
}

std::size_t Colouring::line_end(std::string_view text, std::size_t line) const {
    std::size_t ls = starts_[line];
    if (line + 1 >= starts_.size()) {
        std::size_t e = text.size();
        if (e > ls && text[e - 1] == '\r') --e;
        return e;
    }
    std::size_t e = starts_[line + 1];
    char before = text[e - 1];
    if (before == '\n') {
        --e;
        if (e > ls && text[e - 1] == '\r') --e;
    } else if (before == '\r') {
        --e;
    } else {
        e -= 3;  // U+2028 or U+2029
    }
    return e;
}

std::size_t Colouring::line_of(std::size_t offset) const {
    auto it = std::upper_bound(starts_.begin(), starts_.end(), offset);
    return static_cast<std::size_t>(it - starts_.begin()) - 1;
}

void Colouring::reset(std::string_view text, Language lang, Dialect dialect, const Theme& theme) {
    lang_ = lang;
    dialect_ = dialect;
    theme_ = theme;
    breaks_ = lang == Language::Shell ? Breaks::Shell
              : lang == Language::Sql && (dialect == Dialect::Postgres || dialect == Dialect::DuckDb) ? Breaks::Return
                                                                                                       : Breaks::Feed;
    starts_.assign(1, 0);
    if (breaks_ == Breaks::Feed) {
        for (const char* p = text.data(); (p = static_cast<const char*>(
                                               std::memchr(p, '\n', text.data() + text.size() - p)));) {
            ++p;
            starts_.push_back(static_cast<std::size_t>(p - text.data()));
        }
    } else {
        for (std::size_t i = 0; i < text.size(); ++i)
            if (std::size_t k = break_at(text, i)) starts_.push_back(i + k);
    }
    spans_.assign(starts_.size(), {});
    clean_.assign(starts_.size(), 0);
    clean_[0] = 1;
    resume_.assign(starts_.size(), {});
    significant_.assign(starts_.size(), 0);
    close_kind_ = 0;
    work_ = 0;
    open_body_.reset();
    for (TagSearch& ts : tags_) ts.valid = false;
    colour_all(text);
}

// Appends [a, b) to the lines it covers, from `from_line` on.
void Colouring::put(std::size_t from_line, std::size_t to_line, std::size_t a,
                    std::size_t b, Color c) {
    std::size_t line = from_line;
    while (line + 1 < to_line && starts_[line + 1] <= a) ++line;
    while (a < b && line < to_line) {
        std::size_t ls = starts_[line];
        std::size_t le = line + 1 < starts_.size() ? starts_[line + 1] : b;
        std::size_t e = std::min(b, le);
        if (e > a) {
            auto& v = spans_[line];
            auto s = static_cast<std::uint32_t>(a - ls), t = static_cast<std::uint32_t>(e - ls);
            // Neighbours of one colour merge, which halves the spans of a script.
            if (!v.empty() && v.back().end == s && v.back().color == c)
                v.back().end = t;
            else
                v.push_back(Span{s, t, c});
        }
        a = e;
        if (a >= le) ++line;
    }
}

void Colouring::colour_all(std::string_view text) {
    std::size_t n = starts_.size();
    for (auto& v : spans_) v.clear();
    recoloured_ = n;
    coloured_to_ = n;
    if (lang_ == Language::Plain) return;
    if (lang_ == Language::Sql || lang_ == Language::Shell) {
        // A long text is coloured as it is shown: opening one costs its
        // first lines, and the rest is coloured line by line as for a
        // scroll, to the same colours.
        constexpr std::size_t kHead = 64 << 10;
        coloured_to_ = 0;
        colour_lines(text, text.size() <= kHead ? n : line_of(kHead) + 1);
        return;
    }
    sql_highlight::LayoutJob job;
    sql_highlight::Font font;
    if (lang_ == Language::Json)
        job = pretty::highlight(text, pretty::PrettyKind::Json, font, theme_);
    else if (lang_ == Language::JsonPart)
        job = pretty::highlight(text, pretty::PrettyKind::JsonPart, font, theme_);
    else if (lang_ == Language::Xml)
        job = pretty::highlight(text, pretty::PrettyKind::Xml, font, theme_);
    else
        job = pretty::highlight(text, pretty::PrettyKind::Shell, font, theme_);
    std::size_t line = 0;
    for (const auto& s : job.sections) {
        while (line + 1 < n && starts_[line + 1] <= s.start) ++line;
        put(line, n, s.start, std::min(s.end, text.size()), s.format.color);
    }
}

void Colouring::window_states(std::string_view text, std::size_t s, std::size_t e, std::vector<std::uint8_t>& fresh,
                              std::vector<Resume>& resume) {
    if (lang_ == Language::Shell) {
        window_body_.reset();
        shell_states(text, s, e, fresh, resume);
        return;
    }
    thread_local std::vector<sql_lex::Token> toks;
    const std::size_t n = starts_.size();
    const std::size_t ws = starts_[s];
    const std::size_t we = e + 1 < n ? starts_[e + 1] : text.size();
    // A line inside a token is lexed with the token's opening before it.
    window_.clear();
    const Resume r0 = clean_[s] ? Resume{} : resume_[s];
    if (r0.tag) window_.append(text.substr(r0.body, r0.tag));
    const std::size_t tag_bytes = window_.size();
    // A space after a nested body's tag: the outer tag can't then be read
    // across it and the line's first bytes.
    if (r0.tag2) window_.append(text.substr(r0.body2, r0.tag2)).append(" ");
    const std::size_t tag2_bytes = window_.size();
    if (r0.len) window_.append(text.substr(r0.from, r0.len));
    for (std::uint32_t d = 0; d < r0.depth; ++d) window_.append("/*");
    // A MySQL line inside a statement: a stand-in token begins one, so that
    // a DELIMITER there is read as the word it is.
    if (clean_[s] == 3) window_.append("0\n");
    opening_ = window_.size();
    window_from_ = ws;
    window_.append(text.substr(ws, we - ws));
    sql_lex::tokens(window_, dialect_, toks);
    work_ += window_.size();
    auto at = [&](std::size_t w) {  // window to text
        return w < tag_bytes ? r0.body : w < tag2_bytes ? r0.body2 : w < opening_ ? r0.from : w - opening_ + ws;
    };
    fresh.assign(e + 1 - s, 1);
    resume.assign(e + 1 - s, {});
    const bool nest = dialect_ == Dialect::Postgres || dialect_ == Dialect::DuckDb || dialect_ == Dialect::MsSql;
    std::size_t j = 0;
    // MySQL's lexer carries more than the token it is in: an executed
    // versioned comment, a terminator set by DELIMITER, and whether a
    // statement has begun (a DELIMITER line counts only between statements).
    // A line starts afresh only where all of them are as at the start.
    bool in_exec = false, in_statement = false;
    std::string_view terminator = ";";
    auto follow = [&](const sql_lex::Token& t) {
        std::string_view tt = t.text(window_);
        if (t.kind == sql_lex::Kind::BlockComment) {
            if (tt == "*/") in_exec = false;
            else if ((tt.starts_with("/*!") || tt.starts_with("/*M!") || tt.starts_with("/*m!")) && !tt.ends_with("*/"))
                in_exec = true;
        } else if (t.kind == sql_lex::Kind::BatchSeparator) {
            if (auto d = sql_lex::delimiter_set(tt)) terminator = *d;
            in_statement = false;
        } else if (t.kind != sql_lex::Kind::LineComment) {
            in_statement = !(t.kind == sql_lex::Kind::Semicolon && tt == terminator);
        }
    };
    const bool mysql = dialect_ == Dialect::MySql;
    // A comment's depth at a line is counted on from the line before, not
    // from its start again: a long comment stays linear.
    struct DepthCount {
        std::size_t token = SIZE_MAX, at = 0, depth = 0;
    };
    DepthCount outer_depth, inner_depth, nested_depth;
    // How a line that begins at `ls` of `buf` inside token t (the k-th) is
    // lexed again: its opening's length or comment depth in rr, none when it can't be.
    auto token_resume = [&](const sql_lex::Token& t, std::size_t k, std::string_view buf, std::size_t ls,
                            DepthCount& dc, Resume& rr) {
        std::string_view tt = t.text(buf);
        // A Unicode-escape name may run on past its quote (UESCAPE '!').
        bool unicode = tt.size() > 1 && (tt[0] | 0x20) == 'u' && tt[1] == '&';
        if ((t.kind == sql_lex::Kind::String || t.kind == sql_lex::Kind::QuotedIdent) && !tt.starts_with('$') &&
            !unicode) {
            std::size_t q = tt.find_first_of("'\"`[");
            if (q == std::string_view::npos) return;
            // Oracle's q'<x>...<x>' closes with the line break itself when x is one.
            if (dialect_ == Dialect::Oracle && tt[q] == '\'' && q > 0 && (tt[q - 1] | 0x20) == 'q') return;
            if (q + 1 < 16) rr.len = static_cast<std::uint8_t>(q + 1);
        } else if (t.kind == sql_lex::Kind::BlockComment) {
            if (dc.token != k) {
                dc.token = k;
                dc.at = t.start;
                dc.depth = 0;
            }
            std::size_t p = dc.at;
            for (; p + 1 < ls; ++p) {
                if (buf[p] == '/' && buf[p + 1] == '*' && (dc.depth == 0 || nest)) {
                    ++dc.depth;
                    ++p;
                } else if (buf[p] == '*' && buf[p + 1] == '/') {
                    --dc.depth;
                    ++p;
                }
            }
            work_ += p - dc.at;
            dc.at = p;
            if (dc.depth > 0 && dc.depth <= UINT32_MAX) rr.depth = static_cast<std::uint32_t>(dc.depth);
        }
    };
    // The code inside a dollar-quoted body, lexed once per body when a line
    // begins inside it: the body of token `inner_of`, from window offset
    // inner_base (its tag's end) to its close or the window's end.
    thread_local std::vector<sql_lex::Token> inner, nested;
    std::size_t inner_of = SIZE_MAX, inner_base = 0, inner_tag = 0, ij = 0;
    std::size_t nested_of = SIZE_MAX, nested_base = 0, nj = 0;
    bool inner_closed = false, nested_closed = false;
    auto lex_body = [&](std::size_t k, std::size_t tag) {
        if (inner_of == k) return;
        const sql_lex::Token& t = toks[k];
        inner_of = k;
        inner_base = t.start + tag;
        inner_tag = tag;
        nested_of = SIZE_MAX;
        const std::size_t inner_end = t.unterminated ? t.end : t.end - tag;
        sql_lex::tokens(std::string_view(window_).substr(inner_base, inner_end - inner_base), dialect_, inner);
        work_ += inner_end - inner_base;
        ij = 0;
        inner_depth = DepthCount{};
        // Asked from the body's start, so that every later question about
        // it finds the answer kept.
        inner_closed = !t.unterminated || (we < text.size() && find_tag(text, t.text(window_).substr(0, tag),
                                                                        at(t.start) + tag) != std::string_view::npos);
    };
    // The same for a body nested in that one: the body of inner token k,
    // from window offset nested_base.
    auto lex_nested = [&](std::size_t k, std::size_t tag) {
        if (nested_of == k) return;
        const sql_lex::Token& t = inner[k];
        nested_of = k;
        nested_base = inner_base + t.start + tag;
        const std::size_t nested_end = inner_base + (t.unterminated ? t.end : t.end - tag);
        sql_lex::tokens(std::string_view(window_).substr(nested_base, nested_end - nested_base), dialect_, nested);
        work_ += nested_end - nested_base;
        nj = 0;
        nested_depth = DepthCount{};
        const sql_lex::Token& outer = toks[inner_of];
        nested_closed = !t.unterminated || (outer.unterminated && we < text.size() &&
                                            nested_closes(text, at(outer.start), inner_tag, at(inner_base + t.start), tag));
    };
    for (std::size_t i = s + 1; i <= e; ++i) {
        std::size_t ls = starts_[i] - ws + opening_;
        while (j < toks.size() && toks[j].end <= ls) {
            if (mysql) follow(toks[j]);
            ++j;
        }
        if (!(j < toks.size() && toks[j].start < ls)) {
            if (mysql) {
                std::size_t k = ls;
                while (k < window_.size() && (window_[k] == ' ' || window_[k] == '\t')) ++k;
                bool delimiter_like = window_.size() - k >= 9 && sql_lex::word_is(std::string_view(window_).substr(k, 9), "DELIMITER");
                if (in_exec || terminator != ";" || (in_statement && delimiter_like)) fresh[i - s] = 0;
                else if (in_statement) fresh[i - s] = 3;
            }
            continue;
        }
        fresh[i - s] = 0;
        // MySQL's versioned comments and user@host names make a token more
        // than its opening; a dollar-quoted body is coloured as code.
        const sql_lex::Token& t = toks[j];
        std::string_view tt = t.text(window_);
        Resume& rr = resume[i - s];
        rr.from = at(t.start);
        if (mysql) {
            // A plain comment between statements reads on from "/*" as any
            // other, and a string or quoted name outside an executed comment
            // with the default terminator from its quote (which begins a
            // statement, as the whole token did); what else the lexer
            // carries here isn't known from a line.
            bool plain = t.kind == sql_lex::Kind::BlockComment && !in_exec && !in_statement && terminator == ";" &&
                         !tt.starts_with("/*!") && !tt.starts_with("/*M!") && !tt.starts_with("/*m!");
            bool quoted = (t.kind == sql_lex::Kind::String || t.kind == sql_lex::Kind::QuotedIdent) && !in_exec &&
                          terminator == ";";
            std::string_view rest = std::string_view(window_).substr(ls);
            if (!quoted && (!plain || rest.starts_with('!') || rest.starts_with("M!") || rest.starts_with("m!")))
                continue;
        }
        // A token that began before the window starts with its opening in
        // the window too, so it is read below as any other.
        std::optional<std::size_t> tag = t.kind == sql_lex::Kind::String ? sql_lex::dollar_tag_len(tt) : std::nullopt;
        if (!tag) {
            token_resume(t, j, window_, ls, outer_depth, rr);
            continue;
        }
        // Inside a dollar-quoted body: the body's code is lexed as such, and
        // the line reads on from the tag with that code's state.
        if (*tag > UINT8_MAX || ls < t.start + *tag) continue;
        lex_body(j, *tag);
        const std::size_t il = ls - inner_base;
        // A line that begins with the body's close is inside the token that
        // runs to it: an edit that breaks the close lets that token run on.
        while (ij < inner.size() && inner[ij].end <= il && !(inner[ij].unterminated && inner[ij].end == il)) ++ij;
        Resume ir;
        if (ij < inner.size() && inner[ij].start < il) {
            const sql_lex::Token& it = inner[ij];
            const std::string_view ib = std::string_view(window_).substr(inner_base);
            std::optional<std::size_t> tag2 =
                it.kind == sql_lex::Kind::String ? sql_lex::dollar_tag_len(it.text(ib)) : std::nullopt;
            if (tag2) {
                // In a body nested in it: read on from both tags. One nested
                // deeper is no place to start again.
                if (*tag2 > UINT8_MAX || il < it.start + *tag2) continue;
                lex_nested(ij, *tag2);
                const std::size_t nl = ls - nested_base;
                while (nj < nested.size() && nested[nj].end <= nl && !(nested[nj].unterminated && nested[nj].end == nl))
                    ++nj;
                if (nj < nested.size() && nested[nj].start < nl) {
                    const sql_lex::Token& nt = nested[nj];
                    const std::string_view nb = std::string_view(window_).substr(nested_base);
                    if (nt.kind == sql_lex::Kind::String && sql_lex::dollar_tag_len(nt.text(nb))) continue;
                    token_resume(nt, nj, nb, nl, nested_depth, ir);
                    if (!ir.len && !ir.depth) continue;
                    ir.from = at(nested_base + nt.start);
                }
                ir.body2 = at(inner_base + it.start);
                ir.tag2 = static_cast<std::uint8_t>(*tag2);
                ir.closed2 = nested_closed;
            } else {
                token_resume(it, ij, ib, il, inner_depth, ir);
                if (!ir.len && !ir.depth) continue;
                ir.from = at(inner_base + it.start);
            }
        }
        ir.body = rr.from;
        ir.tag = static_cast<std::uint8_t>(*tag);
        ir.closed = inner_closed;
        rr = ir;
    }
    // Whether the window's last token runs on past it.
    window_open_ = we < text.size() && !toks.empty() && toks.back().unterminated;
    dollar_end_.reset();
    window_body_.reset();
    if (window_open_) {
        std::string_view last = toks.back().text(window_);
        if (std::optional<std::size_t> tag = sql_lex::dollar_tag_len(last); tag && toks.back().kind == sql_lex::Kind::String) {
            // The body runs on past the window; no tag closes it inside it.
            const std::string tag_text(last.substr(0, *tag));
            const std::size_t close = find_tag(text, tag_text, at(toks.back().start) + *tag);
            window_body_ = Body{at(toks.back().start), *tag, close != std::string_view::npos};
            if (close != std::string_view::npos) {
                lex_body(toks.size() - 1, *tag);
                // A body nested in it that the window ends inside: one that
                // doesn't close before the outer body does is a string to the
                // outer close, as the window colours it; one that does is code,
                // and closes at the window's end too.
                std::optional<std::size_t> n;
                if (!inner.empty() && inner.back().unterminated && inner.back().kind == sql_lex::Kind::String)
                    n = sql_lex::dollar_tag_len(inner.back().text(std::string_view(window_).substr(inner_base)));
                if (!n) {
                    window_.append(tag_text);  // closes where the text does, as far as the window's lines go
                } else {
                    const std::size_t at2 = at(inner_base + inner.back().start);
                    const std::string tag2_text(text.substr(at2, *n));
                    const bool closes2 = nested_closes(text, window_body_->at, *tag, at2, *n);
                    window_body_->at2 = at2;
                    window_body_->tag2 = *n;
                    window_body_->closed2 = closes2;
                    bool deeper = false;  // the window ends in a body nested in that one too
                    if (closes2) {
                        lex_nested(inner.size() - 1, *n);
                        deeper = !nested.empty() && nested.back().unterminated &&
                                 nested.back().kind == sql_lex::Kind::String &&
                                 sql_lex::dollar_tag_len(nested.back().text(std::string_view(window_).substr(nested_base)));
                    }
                    // Nested deeper, the window must reach the nested body's close.
                    if (deeper) {
                        dollar_end_ = find_tag(text, tag2_text, at2 + *n) + *n;
                    } else {
                        // A space between, so that the outer tag isn't read across the nested one's end.
                        if (closes2) window_.append(tag2_text).append(" ");
                        window_.append(tag_text);
                    }
                }
            }
        }
    }
}

// A long body's close is searched for once: the answer is kept over edits
// that leave it true, and a search from further back reads only what it
// hadn't read. Two are kept, so that a body and one nested in it don't
// search over each other's.
std::size_t Colouring::find_tag(std::string_view text, std::string_view tag, std::size_t pos) {
    constexpr std::size_t npos = std::string_view::npos;
    for (std::size_t k = 0; k < std::size(tags_); ++k) {
        TagSearch& ts = tags_[k];
        if (!ts.valid || ts.tag != tag || pos > text.size()) continue;
        if (pos >= ts.from && (ts.at == npos || pos <= ts.at)) {
            tag_last_ = k;
            return ts.at;
        }
        if (pos < ts.from) {
            const std::size_t lim = std::min(text.size(), ts.from + tag.size() - 1);
            const std::size_t f = text.substr(0, lim).find(tag, pos);
            work_ += lim - pos;
            if (f != npos) ts.at = f;
            ts.from = pos;
            tag_last_ = k;
            return ts.at;
        }
    }
    const std::size_t f = text.find(tag, pos);
    work_ += (f == npos ? text.size() : f + tag.size()) - std::min(pos, text.size());
    // The one not asked last gives way (or one holding the same tag).
    std::size_t k = 1 - tag_last_;
    for (std::size_t i = 0; i < std::size(tags_); ++i)
        if (!tags_[i].valid || tags_[i].tag == tag) k = i;
    tags_[k] = TagSearch{std::string(tag), pos, f, true};
    tag_last_ = k;
    return f;
}

bool Colouring::nested_closes(std::string_view text, std::size_t at, std::size_t tag, std::size_t at2,
                              std::size_t tag2) {
    const std::size_t f = find_tag(text, text.substr(at2, tag2), at2 + tag2);
    if (f == std::string_view::npos) return false;
    const std::size_t c = find_tag(text, text.substr(at, tag), at + tag);
    return c == std::string_view::npos || f + tag2 <= c;
}

std::optional<std::size_t> Colouring::body_changed(std::string_view text, const Body& b) {
    if (body_closes(text, b.at, b.tag) != b.closed) return b.at;
    if (b.tag2 && nested_closes(text, b.at, b.tag, b.at2, b.tag2) != b.closed2) return b.at2;
    return std::nullopt;
}

// After text[pos, pos + removed) was replaced by `inserted` bytes: a tag
// can only have come to be beside them.
void Colouring::tag_edited(std::string_view text, std::size_t pos, std::size_t removed, std::size_t inserted) {
    constexpr std::size_t npos = std::string_view::npos;
    const std::ptrdiff_t delta = static_cast<std::ptrdiff_t>(inserted) - static_cast<std::ptrdiff_t>(removed);
    for (TagSearch& ts : tags_) {
        if (!ts.valid) continue;
        const std::size_t len = ts.tag.size();
        if (pos + removed <= ts.from) {
            ts.from += delta;
            if (ts.at != npos) ts.at += delta;
            continue;
        }
        if (ts.at != npos && pos >= ts.at + len) continue;
        if (pos < ts.from || (ts.at != npos && pos + removed > ts.at)) {
            ts.valid = false;
            continue;
        }
        const std::size_t lo = std::max(ts.from, pos + 1 >= len ? pos + 1 - len : 0);
        const std::size_t hi = std::min(text.size(), pos + inserted + len - 1);
        const std::size_t f = lo < hi ? text.substr(0, hi).find(ts.tag, lo) : npos;
        work_ += hi > lo ? hi - lo : 0;
        if (ts.at != npos) ts.at += delta;
        if (f != npos && (ts.at == npos || f < ts.at)) ts.at = f;
    }
}

// A shell line that ends in a backslash runs a string or a regular
// expression on over its break: a window ending there takes the lines it
// runs on to, or the lexer would read the slash before as division.
std::size_t Colouring::run_on(std::string_view text, std::size_t e) const {
    if (lang_ != Language::Shell) return e;
    while (e + 1 < starts_.size()) {
        const std::size_t le = line_end(text, e);
        if (le == starts_[e] || text[le - 1] != '\\') break;
        ++e;
    }
    return e;
}

// Whether a slash after the token starts a regular expression, as the
// shell lexer decides it (after trivia the token before counts).
static bool regex_after(std::string_view text, const mql::lex::Token& t, bool before) {
    using mql::lex::TokenKind;
    std::string_view tt = t.text(text);
    switch (t.kind) {
    case TokenKind::Space:
    case TokenKind::LineComment:
    case TokenKind::BlockComment: return before;
    case TokenKind::Ident: return tt == "in" || tt == "of" || tt == "new" || tt == "return" || tt == "typeof";
    case TokenKind::Punct: return tt != ")" && tt != "]" && tt != "}";
    default: return false;
    }
}

// The shell language's window: a line starts afresh between tokens or in
// white space, with the lexer's one bit of context (whether a slash starts
// a regular expression), which a ")" before the window sets; a line inside
// a string or a block comment reads on from its quote or "/*".
void Colouring::shell_states(std::string_view text, std::size_t s, std::size_t e, std::vector<std::uint8_t>& fresh,
                             std::vector<Resume>& resume) {
    using mql::lex::TokenKind;
    const std::size_t n = starts_.size();
    const std::size_t ws = starts_[s];
    const std::size_t we = e + 1 < n ? starts_[e + 1] : text.size();
    window_.clear();
    const Resume r0 = clean_[s] ? Resume{0, 0, clean_[s] == 2, 0} : resume_[s];
    if (r0.no_regex) window_.push_back(')');
    if (r0.len) window_.append(text.substr(r0.from, r0.len));
    // A string's colour takes its second character ("$ is a name): the
    // opening holds a stand-in for it, so that the line's own doesn't count.
    if (r0.len == 2 && text[r0.from] != '/') window_.back() = text[r0.from + 1] == '$' ? '$' : '_';
    opening_ = window_.size();
    window_from_ = ws;
    window_.append(text.substr(ws, we - ws));
    shell_tokens_ = mql::lex::tokens(window_);
    const std::vector<mql::lex::Token>& toks = shell_tokens_;
    work_ += window_.size();
    auto at = [&](std::size_t w) { return w < opening_ ? r0.from : w - opening_ + ws; };
    fresh.assign(e + 1 - s, 1);
    resume.assign(e + 1 - s, {});
    std::size_t j = 0;
    bool regex = true;  // after the tokens before j
    for (std::size_t i = s + 1; i <= e; ++i) {
        std::size_t ls = starts_[i] - ws + opening_;
        while (j < toks.size() && toks[j].end <= ls) regex = regex_after(window_, toks[j++], regex);
        if (j >= toks.size() || toks[j].start >= ls || toks[j].kind == TokenKind::Space) {
            fresh[i - s] = regex ? 1 : 2;
            continue;
        }
        fresh[i - s] = 0;
        const mql::lex::Token& t = toks[j];
        Resume& rr = resume[i - s];
        rr.from = at(t.start);
        rr.no_regex = !regex;
        if (t.kind == TokenKind::BlockComment) rr.len = 2;
        else if (t.kind == TokenKind::Str) rr.len = 2;
    }
    const mql::lex::Token* last = toks.empty() ? nullptr : &toks.back();
    window_open_ = we < text.size() && last && last->end == window_.size() &&
                   (last->kind == TokenKind::BlockComment || last->kind == TokenKind::Str);
    dollar_end_.reset();
}

// The text of the first token at or after `pos` that isn't space or a
// comment, if it is punctuation (empty for none or another token), with the
// lexer inside nothing at `pos`. A long comment is passed by a search for
// its end, not lexed: typing "/*" costs the view, not the text after it.
std::string_view Colouring::next_punct(std::string_view text, std::size_t pos) {
    using mql::lex::TokenKind;
    for (std::size_t chunk = 256; pos < text.size();) {
        std::string_view part = text.substr(pos, chunk);
        const std::vector<mql::lex::Token> toks = mql::lex::tokens(part);
        work_ += part.size();
        const bool whole = pos + part.size() == text.size();
        for (std::size_t k = 0; k < toks.size(); ++k) {
            const mql::lex::Token& t = toks[k];
            if (mql::lex::is_trivia(t.kind)) continue;
            std::string_view tt = t.text(part);
            // Cut short, a slash may have been a comment's start.
            if (k + 1 == toks.size() && !whole && tt.starts_with('/')) break;
            return t.kind == TokenKind::Punct ? text.substr(pos + t.start, tt.size()) : std::string_view("x");
        }
        if (whole) return {};
        const mql::lex::Token& last = toks.back();
        std::string_view lt = last.text(part);
        if (last.kind == TokenKind::BlockComment && !(lt.size() >= 4 && lt.ends_with("*/"))) {
            std::size_t close = closing(text, pos + last.start + 2, '*');
            if (close == std::string_view::npos) return {};
            pos = close;
            chunk = 256;
            continue;
        }
        // Only blanks, comments and a cut-off slash so far: read on from the last token.
        pos += last.start > 0 ? last.start : part.size();
        chunk *= 2;
    }
    return {};
}

// Where the comment ('*') or string (its quote) that `pos` is inside ends:
// past its "*/" or closing quote (npos for a comment that doesn't close; a
// string ends at the text's end or, unless it is a backtick one, at a line
// break). A long comment or template string is passed by a search, not
// lexed, and the last answer is kept until the text changes: scrolling
// through one asks again from each line of it.
std::size_t Colouring::closing(std::string_view text, std::size_t pos, char kind) {
    if (close_kind_ == kind && pos >= close_from_ && (close_at_ == std::string_view::npos || pos < close_at_))
        return close_at_;
    std::size_t at = std::string_view::npos;
    if (kind == '*') {
        at = text.find("*/", pos);
        if (at != std::string_view::npos) at += 2;
    } else if (kind == '`') {
        // A backtick after an odd run of backslashes is escaped.
        for (std::size_t p = pos; (p = text.find('`', p)) != std::string_view::npos; ++p) {
            std::size_t run = 0;
            while (p - run > pos && text[p - run - 1] == '\\') ++run;
            if (run % 2 == 0) {
                at = p + 1;
                break;
            }
        }
        if (at == std::string_view::npos) at = text.size();
    } else {
        at = text.size();
        for (std::size_t p = pos; p < text.size(); ++p) {
            char c = text[p];
            if (c == kind) {
                at = p + 1;
                break;
            }
            if (c == '\\') {
                ++p;
                continue;
            }
            if (c == '\n' || c == '\r') {
                at = p;
                break;
            }
        }
        work_ += at - pos;
    }
    work_ += 16;
    close_kind_ = kind;
    close_from_ = pos;
    close_at_ = at;
    return at;
}

// Colours lines [from, stop) of the shell window lexed last. The last
// names in it take their colour from what follows, which may lie past the
// window.
void Colouring::shell_respan(std::string_view text, std::size_t from, std::size_t stop) {
    using mql::lex::TokenKind;
    const std::size_t end = (stop < starts_.size() ? starts_[stop] : text.size()) - window_from_ + opening_;
    const std::size_t begin = starts_[from] - window_from_ + opening_;
    const std::size_t we = window_from_ + window_.size() - opening_;
    // The window's tokens as shell_states made them just before.
    const std::vector<mql::lex::Token>& toks = shell_tokens_;
    std::size_t last_sig = SIZE_MAX;
    for (std::size_t k = toks.size(); k-- > 0 && last_sig == SIZE_MAX;)
        if (!mql::lex::is_trivia(toks[k].kind)) last_sig = k;
    // What follows the window counts only for a name or string it ends with.
    std::string_view after;
    if (last_sig != SIZE_MAX && toks[last_sig].start < end && we < text.size() &&
        (toks[last_sig].kind == TokenKind::Ident || toks[last_sig].kind == TokenKind::Str)) {
        const mql::lex::Token& last = toks.back();
        std::string_view lt = last.text(window_);
        std::size_t pos = we;
        if (last.end == window_.size() && last.kind == TokenKind::BlockComment && !(lt.size() >= 4 && lt.ends_with("*/"))) {
            std::size_t close = closing(text, we, '*');
            pos = close == std::string_view::npos ? text.size() : close;
        } else if (last.end == window_.size() && last.kind == TokenKind::Str) {
            pos = closing(text, we, lt[0]);
        }
        after = next_punct(text, pos);
    }
    std::vector<Color> colours(toks.size());
    std::string_view next = after;
    for (std::size_t k = toks.size(); k-- > 0;) {
        if (toks[k].start < end) colours[k] = mql::highlight::token_color(window_, toks[k], next, theme_);
        if (!mql::lex::is_trivia(toks[k].kind))
            next = toks[k].kind == TokenKind::Punct ? toks[k].text(window_) : std::string_view();
    }
    for (std::size_t i = from; i < stop; ++i) significant_[i] = 0;
    std::size_t line = from;
    for (std::size_t k = 0; k < toks.size() && toks[k].start < end; ++k) {
        std::size_t a = std::max(toks[k].start, begin), b = std::min(toks[k].end, end);
        if (b <= a) continue;
        a = a - opening_ + window_from_;
        b = b - opening_ + window_from_;
        while (line + 1 < stop && starts_[line + 1] <= a) ++line;
        if (!mql::lex::is_trivia(toks[k].kind) && toks[k].start >= begin) significant_[line] = 1;
        put(line, stop, a, b, colours[k]);
    }
    // A whole text's tokens are not kept past its colouring.
    if (shell_tokens_.capacity() > 65536) std::vector<mql::lex::Token>().swap(shell_tokens_);
}

// Colours lines [from, stop) of the window lexed last, which began at line s.
void Colouring::respan(std::string_view text, std::size_t s, std::size_t from, std::size_t stop,
                       const std::vector<std::uint8_t>& fresh, const std::vector<Resume>& resume) {
    for (std::size_t i = s + 1; i < stop; ++i) {
        clean_[i] = fresh[i - s];
        resume_[i] = resume[i - s];
    }
    for (std::size_t i = from; i < stop; ++i) spans_[i].clear();
    if (lang_ == Language::Shell) {
        shell_respan(text, from, stop);
        return;
    }
    const std::size_t end = (stop < starts_.size() ? starts_[stop] : text.size()) - window_from_ + opening_;
    const std::size_t begin = starts_[from] - window_from_ + opening_;
    // The whole window is lexed: a body it ends inside closes with the tag
    // put at its end, so its lines are coloured as the body's code.
    work_ += window_.size();
    std::size_t line = from;
    sql_highlight::color_range(window_, 0, window_.size(), dialect_, theme_, [&](std::size_t a, std::size_t b, Color c) {
        a = std::max(a, begin);
        b = std::min(b, end);
        if (b <= a) return;
        a = a - opening_ + window_from_;
        b = b - opening_ + window_from_;
        while (line + 1 < stop && starts_[line + 1] <= a) ++line;
        put(line, stop, a, b, c);
    });
}

// Colours from line `first` onward: the lexer restarts at the nearest line
// before it that began between tokens, and stops at the first line after
// `last_changed` that begins between tokens both before and after the edit,
// since from such a line on the text lexes exactly as it did. With a view,
// it stops at the view's end at the latest: the lines after wait until
// they are shown, so a quote opened at the top of a long script costs the
// lines in view, not the whole script.
void Colouring::colour_sql(std::string_view text, std::size_t first, std::size_t last_changed) {
    const std::size_t n = starts_.size();
    recoloured_ = 0;
    // The lines of a dollar-quoted body are code when it closes and a
    // string when it doesn't: an edit that changes which colours its lines
    // above the edit again, from the body's start.
    bool reopened = false;
    if (first >= coloured_to_) {
        // Waits for colour_lines, unless it changes the body the coloured lines end in.
        std::optional<std::size_t> changed = open_body_ ? body_changed(text, *open_body_) : std::nullopt;
        if (!changed) return;
        first = line_of(*changed);
        last_changed = coloured_to_ - 1;
        reopened = true;
    }
    std::size_t s = first;
    while (s > 0 && !resumable(s)) --s;
    while (lang_ == Language::Sql && !clean_[s] && resume_[s].tag) {
        const Resume& r = resume_[s];
        std::optional<std::size_t> changed =
            body_changed(text, Body{r.body, r.tag, r.closed, r.body2, r.tag2, r.closed2});
        if (!changed) break;
        s = line_of(*changed);
        while (s > 0 && !resumable(s)) --s;
        reopened = true;
    }
    // A shell name's colour depends on the token after it (a colon, a "("):
    // the line of the last token before the edit that isn't space or a
    // comment is coloured again too, with the window when it is the line
    // before, else on its own (the lines between are blank or comments).
    std::size_t prior = SIZE_MAX;
    // A shell string over many lines is one colour, which its end decides:
    // where the window starts inside one, its lines above are painted again.
    std::size_t string_from = SIZE_MAX;
    if (lang_ == Language::Shell && !clean_[s] && resume_[s].len == 2 && text[resume_[s].from] != '/')
        string_from = resume_[s].from;
    const std::size_t window_first = s;
    if (lang_ == Language::Shell) {
        std::size_t l = s;
        while (l > 0 && !significant_[l - 1]) --l;
        if (l > 0 && l == s && resumable(l - 1)) s = l - 1;
        else if (l > 0) prior = l - 1;
    }
    // Lines before it may be coloured: the view's, and none that waits to be shown.
    std::size_t cap = std::min({n, std::max(view_last_, last_changed + 1), std::max(coloured_to_, last_changed + 1)});
    auto grow = [&](std::size_t e) { return std::min(cap - 1, e + std::max<std::size_t>(e - s + 1, 64)); };
    std::size_t e = std::min(cap - 1, last_changed + 2);
    std::vector<std::uint8_t> fresh;
    std::vector<Resume> resume;
    std::size_t stop = n;
    bool met = false;
    for (;;) {
        e = run_on(text, e);
        cap = std::max(cap, e + 1);
        window_states(text, s, e, fresh, resume);
        if (dollar_end_) {
            // The window ends in a dollar-quoted body that closes later: it must reach the close.
            std::size_t close_line = line_of(*dollar_end_ - 1);
            cap = std::max(cap, close_line + 1);
            if (e < close_line) {
                e = close_line;
                continue;
            }
        }
        const bool at_cap = e == cap - 1;
        if (window_open_ && !at_cap) {
            e = grow(e);  // a long string or comment: look further
            continue;
        }
        for (std::size_t i = std::max(s + 1, last_changed + 1); i <= e && i < coloured_to_; ++i) {
            if (fresh[i - s] && fresh[i - s] == clean_[i]) {
                stop = i;
                met = true;
                break;
            }
        }
        if (met || e == n - 1) break;
        if (at_cap) {
            stop = cap;
            break;
        }
        e = grow(e);
    }
    if (!met) open_body_ = stop < n ? window_body_ : std::nullopt;
    // The lines before the edit keep their colours, unless the edit is in
    // a token that colours them by what follows.
    const std::size_t from = lang_ == Language::Shell ? s : resumable(first) && !reopened ? first : s;
    respan(text, s, from, stop, fresh, resume);
    if (!met) coloured_to_ = stop;
    recoloured_ = stop - from;
    if (prior != SIZE_MAX) {
        // That line may itself begin inside a token the lexer can't resume
        // (a regular expression over lines): its window starts where it can.
        std::size_t ps = prior;
        while (ps > 0 && !resumable(ps)) --ps;
        window_states(text, ps, run_on(text, prior), fresh, resume);
        respan(text, ps, prior, prior + 1, fresh, resume);
        ++recoloured_;
        // A string that line ends in runs on: its other lines take its colour.
        const std::size_t next = prior + 1;
        if (next < window_first && !clean_[next] && resume_[next].len == 2 && text[resume_[next].from] != '/' &&
            !spans_[prior].empty()) {
            std::size_t end = closing(text, starts_[next], text[resume_[next].from]);
            if (end != std::string_view::npos && end <= starts_[window_first]) paint(text, starts_[next], end, spans_[prior].back().color);
        }
    }
    if (string_from != SIZE_MAX && !spans_[window_first].empty() && spans_[window_first].front().start == 0) {
        const Color c = spans_[window_first].front().color;
        if (window_first > 0 && (spans_[window_first - 1].empty() || spans_[window_first - 1].back().color != c))
            paint(text, string_from, starts_[window_first], c);
    }
}

// Gives bytes [a, b) the colour c, keeping the other spans of their lines;
// neighbours of one colour merge, as a fresh colouring makes them.
void Colouring::paint(std::string_view text, std::size_t a, std::size_t b, Color c) {
    for (std::size_t line = line_of(a); line < starts_.size() && starts_[line] < b; ++line) {
        const std::size_t ls = starts_[line];
        const std::size_t le = line + 1 < starts_.size() ? starts_[line + 1] : text.size();
        const auto lo = static_cast<std::uint32_t>(std::max(a, ls) - ls), hi = static_cast<std::uint32_t>(std::min(b, le) - ls);
        std::vector<Span> out;
        auto add = [&](Span sp) {
            if (sp.start >= sp.end) return;
            if (!out.empty() && out.back().end == sp.start && out.back().color == sp.color) out.back().end = sp.end;
            else out.push_back(sp);
        };
        bool placed = false;
        for (const Span& sp : spans_[line]) {
            if (sp.start < lo) add(Span{sp.start, std::min(sp.end, lo), sp.color});
            if (!placed && sp.end > lo) {
                add(Span{lo, hi, c});
                placed = true;
            }
            if (sp.end > hi) add(Span{std::max(sp.start, hi), sp.end, sp.color});
        }
        if (!placed) add(Span{lo, hi, c});
        spans_[line] = std::move(out);
        ++recoloured_;
    }
}

void Colouring::colour_lines(std::string_view text, std::size_t last) {
    last = std::min(last, starts_.size());
    recoloured_ = 0;
    work_ = 0;
    if ((lang_ != Language::Sql && lang_ != Language::Shell) || last <= coloured_to_) return;
    std::size_t s = coloured_to_ > 0 ? coloured_to_ - 1 : 0;
    while (s > 0 && !resumable(s)) --s;
    std::vector<std::uint8_t> fresh;
    std::vector<Resume> resume;
    last = run_on(text, last - 1) + 1;
    window_states(text, s, last - 1, fresh, resume);
    while (dollar_end_ && line_of(*dollar_end_ - 1) >= last) {
        last = line_of(*dollar_end_ - 1) + 1;
        window_states(text, s, last - 1, fresh, resume);
    }
    open_body_ = last < starts_.size() ? window_body_ : std::nullopt;
    respan(text, s, coloured_to_, last, fresh, resume);
    recoloured_ = last - coloured_to_;
    coloured_to_ = last;
}

void Colouring::edited(std::string_view text, std::size_t pos, std::size_t removed, std::size_t inserted) {
    // The line breaks from the start of the line before the edit to just
    // past it are found again: a carriage return beside the edit may join a
    // line feed or come apart from one.
    const std::size_t from = starts_[line_of(pos > 0 ? pos - 1 : 0)];
    const std::size_t old_to = pos + removed + 1, new_to = std::min(pos + inserted + 1, text.size());
    const std::ptrdiff_t delta = static_cast<std::ptrdiff_t>(inserted) - static_cast<std::ptrdiff_t>(removed);
    auto lo = std::upper_bound(starts_.begin(), starts_.end(), from);
    auto hi = std::upper_bound(lo, starts_.end(), old_to);
    const std::size_t a = static_cast<std::size_t>(lo - starts_.begin());
    const std::size_t b = static_cast<std::size_t>(hi - starts_.begin());
    std::vector<std::size_t> added;
    for (std::size_t i = from; i < new_to; ++i)
        if (std::size_t k = break_at(text, i); k && i + k <= pos + inserted + 1) added.push_back(i + k);
    starts_.erase(lo, hi);
    spans_.erase(spans_.begin() + a, spans_.begin() + b);
    clean_.erase(clean_.begin() + a, clean_.begin() + b);
    resume_.erase(resume_.begin() + a, resume_.begin() + b);
    significant_.erase(significant_.begin() + a, significant_.begin() + b);
    for (std::size_t i = a; i < starts_.size(); ++i) {
        starts_[i] += delta;
        if (resume_[i].from >= pos + removed) resume_[i].from += delta;
        if (resume_[i].tag && resume_[i].body >= pos + removed) resume_[i].body += delta;
        if (resume_[i].tag2 && resume_[i].body2 >= pos + removed) resume_[i].body2 += delta;
    }
    if (open_body_ && open_body_->at >= pos + removed) open_body_->at += delta;
    if (open_body_ && open_body_->tag2 && open_body_->at2 >= pos + removed) open_body_->at2 += delta;
    starts_.insert(starts_.begin() + a, added.begin(), added.end());
    spans_.insert(spans_.begin() + a, added.size(), {});
    clean_.insert(clean_.begin() + a, added.size(), 0);
    resume_.insert(resume_.begin() + a, added.size(), {});
    significant_.insert(significant_.begin() + a, added.size(), 0);
    if (coloured_to_ >= b) coloured_to_ = coloured_to_ - (b - a) + added.size();
    else coloured_to_ = std::min(coloured_to_, a);
    coloured_to_ = std::max<std::size_t>(coloured_to_, 1);
    const std::size_t la = a - 1, last = la + added.size();
    work_ = 0;
    close_kind_ = 0;
    tag_edited(text, pos, removed, inserted);
    if (lang_ == Language::Sql || lang_ == Language::Shell) {
        colour_sql(text, la, last);
    } else if (lang_ == Language::Plain) {
        recoloured_ = 0;
    } else {
        colour_all(text);
    }
}

// ---- State ---------------------------------------------------------------

std::string_view State::selected() const {
    return std::string_view(text_).substr(cursor_.lo(), cursor_.hi() - cursor_.lo());
}

void State::set_text(std::string_view text) {
    text_.assign(text);
    ++version_;
    cursor_ = {};
    undo_.clear();
    redo_.clear();
    close_step_ = true;
    if (theme_) colouring_.reset(text_, lang_, dialect_, *theme_);
    else colouring_.reset(text_, Language::Plain, dialect_, Theme{});
}

void State::set_language(Language lang, Dialect dialect, const Theme& theme) {
    if (theme_ && lang == lang_ && dialect == dialect_ && theme_->name == theme.name &&
        theme_->foreground == theme.foreground && theme_->keyword == theme.keyword &&
        theme_->background == theme.background)
        return;
    lang_ = lang;
    dialect_ = dialect;
    theme_ = theme;
    ++version_;
    colouring_.reset(text_, lang_, dialect_, theme);
}

void State::show_lines(std::size_t last) {
    colouring_.set_view(last);
    colouring_.colour_lines(text_, last);
}

void State::apply(std::size_t pos, std::size_t removed, std::string_view inserted) {
    text_.replace(pos, removed, inserted);
    ++version_;
    colouring_.edited(text_, pos, removed, inserted.size());
}

static Cursor clamp(Cursor c, std::size_t n) { return Cursor{std::min(c.anchor, n), std::min(c.caret, n)}; }

void State::record(Edit e, Cursor before, Cursor after, bool typing) {
    redo_.clear();
    if (!close_step_ && typing && !undo_.empty() && undo_.back().typing) {
        Step& st = undo_.back();
        const Edit& last = st.edits.back();
        // Typed characters right after the last ones, with nothing removed, grow that edit.
        if (e.removed.empty() && last.pos + last.inserted.size() == e.pos) {
            st.edits.back().inserted += e.inserted;
        } else {
            st.edits.push_back(std::move(e));
        }
        st.after = after;
        return;
    }
    undo_.push_back(Step{{std::move(e)}, before, after, typing});
    close_step_ = !typing;
}

void State::replace(std::size_t start, std::size_t end, std::string_view with, Cursor after) {
    start = std::min(start, text_.size());
    end = std::clamp(end, start, text_.size());
    Cursor before = cursor_;
    Edit e{start, text_.substr(start, end - start), std::string(with)};
    apply(start, end - start, with);
    cursor_ = clamp(after, text_.size());
    close_step_ = true;
    record(std::move(e), before, cursor_, false);
    close_step_ = true;
    caret_into_view = true;
}

void State::replace_all(std::string_view with, Cursor after) { replace(0, text_.size(), with, after); }

void State::set_cursor(Cursor c) {
    cursor_ = clamp(c, text_.size());
    close_step_ = true;
    caret_into_view = true;
}

bool State::undo() {
    if (undo_.empty()) return false;
    Step st = std::move(undo_.back());
    undo_.pop_back();
    for (auto it = st.edits.rbegin(); it != st.edits.rend(); ++it)
        apply(it->pos, it->inserted.size(), it->removed);
    cursor_ = clamp(st.before, text_.size());
    redo_.push_back(std::move(st));
    close_step_ = true;
    caret_into_view = true;
    return true;
}

bool State::redo() {
    if (redo_.empty()) return false;
    Step st = std::move(redo_.back());
    redo_.pop_back();
    for (const Edit& e : st.edits) apply(e.pos, e.removed.size(), e.inserted);
    cursor_ = clamp(st.after, text_.size());
    undo_.push_back(std::move(st));
    close_step_ = true;
    caret_into_view = true;
    return true;
}

void State::type(std::string_view chars) {
    Cursor before = cursor_;
    std::size_t a = cursor_.lo(), b = cursor_.hi();
    Edit e{a, text_.substr(a, b - a), std::string(chars)};
    if (b > a) close_step_ = true;  // replacing a selection starts its own step
    apply(a, b - a, chars);
    cursor_ = Cursor{a + chars.size(), a + chars.size()};
    record(std::move(e), before, cursor_, true);
    caret_into_view = true;
}

void State::backspace() {
    std::size_t a = cursor_.lo(), b = cursor_.hi();
    if (a == b) {
        if (a == 0) return;
        a = prev_char(text_, a);
    }
    replace(a, b, {}, Cursor{a, a});
}

void State::delete_forward() {
    std::size_t a = cursor_.lo(), b = cursor_.hi();
    if (a == b) {
        if (b >= text_.size()) return;
        b = next_char(text_, b);
    }
    replace(a, b, {}, Cursor{a, a});
}

// ---- Registry ------------------------------------------------------------

// Touched only on the user-interface thread, as every widget state is.
static std::unordered_map<std::string, std::unique_ptr<State>>& registry() {
    static std::unordered_map<std::string, std::unique_ptr<State>> states;
    return states;
}

State& state(std::string_view id) {
    auto& slot = registry()[std::string(id)];
    if (!slot) slot = std::make_unique<State>();
    return *slot;
}

State* find(std::string_view id) {
    auto it = registry().find(std::string(id));
    return it == registry().end() ? nullptr : it->second.get();
}

void forget(std::string_view id) { registry().erase(std::string(id)); }

// ---- Layout value ----------------------------------------------------------

sql_highlight::LayoutJob layout(const State& st, std::size_t first, std::size_t last, const Marks& marks,
                                const Theme& theme, sql_highlight::Font font) {
    sql_highlight::LayoutJob job;
    const Colouring& c = st.colouring();
    last = std::min(last, c.line_count());
    if (first >= last) return job;
    std::string_view text = st.text();
    std::size_t a = c.line_start(first);
    std::size_t b = last < c.line_count() ? c.line_start(last) : text.size();
    job.text.assign(text.substr(a, b - a));
    sql_highlight::Marks shifted;
    auto shift = [&](const std::vector<sql_lex::Range>& in, std::vector<sql_lex::Range>& out) {
        for (auto r : in)
            if (r.end > a && r.start < b) out.push_back({std::max(r.start, a) - a, std::min(r.end, b) - a});
    };
    shift(marks.problems, shifted.problems);
    shift(marks.marked, shifted.marked);
    const Color bg = sql_highlight::marked_background(theme);
    for (std::size_t line = first; line < last; ++line) {
        std::size_t ls = c.line_start(line) - a;
        const auto& spans = c.spans(line);
        if (spans.empty()) {
            std::size_t le = (line + 1 < c.line_count() ? c.line_start(line + 1) : text.size()) - a;
            if (le > ls) sql_highlight::append_section(job, ls, le, theme.foreground, font, shifted, bg);
            continue;
        }
        for (const Span& s : spans) sql_highlight::append_section(job, ls + s.start, ls + s.end, s.color, font, shifted, bg);
    }
    return job;
}

// ---- Drawing and input ---------------------------------------------------

namespace {

ImU32 im(Color c) { return IM_COL32(c.r, c.g, c.b, c.a); }

struct Metrics {
    ImFont* font;
    float size;
    float scale;
    float line_h;
};

// Width of text[a, b) on one line.
float width(const Metrics& m, std::string_view text, std::size_t a, std::size_t b) {
    if (b <= a) return 0.0f;
    return m.font->CalcTextSizeA(m.size, FLT_MAX, 0.0f, text.data() + a, text.data() + b).x;
}

// Byte offset on [a, b) nearest to x (from the line's left edge).
std::size_t offset_at(const Metrics& m, std::string_view text, std::size_t a, std::size_t b, float x) {
    float pos = 0.0f;
    std::size_t i = a;
    while (i < b) {
        std::size_t j = next_char(text, i);
        j = std::min(j, b);
        float w = width(m, text, i, j);
        if (x < pos + w * 0.5f) return i;
        pos += w;
        i = j;
    }
    return b;
}

// Visual rows: the lines themselves, or the lines cut at the wrap width.
struct RowMap {
    const Colouring& col;
    std::string_view text;
    const std::vector<std::size_t>* wrapped;  // row starts; none: one row per line

    std::size_t count() const { return wrapped ? wrapped->size() : col.line_count(); }
    std::size_t start(std::size_t r) const { return wrapped ? (*wrapped)[r] : col.line_start(r); }
    std::size_t line(std::size_t r) const { return wrapped ? col.line_of(start(r)) : r; }
    std::size_t end(std::size_t r) const {
        std::size_t le = col.line_end(text, line(r));
        if (wrapped && r + 1 < wrapped->size() && (*wrapped)[r + 1] <= le) return (*wrapped)[r + 1];
        return le;
    }
    // A caret at a wrap point stands at the start of the next row.
    std::size_t row_of(std::size_t offset) const {
        if (!wrapped) return col.line_of(offset);
        auto it = std::upper_bound(wrapped->begin(), wrapped->end(), offset);
        return static_cast<std::size_t>(it - wrapped->begin()) - 1;
    }
};

// Row starts of the text cut at `wrap` points, after the last space that fits when there is one.
void wrap_rows(const Metrics& m, const Colouring& col, std::string_view text, float wrap, std::vector<std::size_t>& rows) {
    rows.clear();
    for (std::size_t line = 0; line < col.line_count(); ++line) {
        std::size_t rs = col.line_start(line), le = col.line_end(text, line);
        rows.push_back(rs);
        float x = 0.0f;
        std::size_t space = 0;
        for (std::size_t i = rs; i < le;) {
            std::size_t j = next_char(text, i);
            float w = width(m, text, i, j);
            if (x + w > wrap && i > rs) {
                std::size_t cut = space > rs && space <= i ? space : i;
                rows.push_back(cut);
                rs = cut;
                space = 0;
                x = width(m, text, rs, i);
            }
            x += w;
            if (text[i] == ' ') space = j;
            i = j;
        }
    }
}

int taken_frame = -1;
std::vector<int> taken_keys;

bool pressed(ImGuiKey k) {
    int idx = ImGui::GetKeyIndex(k);
    if (taken_frame == ImGui::GetFrameCount() &&
        std::find(taken_keys.begin(), taken_keys.end(), idx) != taken_keys.end())
        return false;
    return ImGui::IsKeyPressed(idx, true);
}

std::string utf8(ImWchar c) {
    char buf[5] = {};
    unsigned v = c;
    if (v < 0x80) {
        buf[0] = static_cast<char>(v);
    } else if (v < 0x800) {
        buf[0] = static_cast<char>(0xC0 | (v >> 6));
        buf[1] = static_cast<char>(0x80 | (v & 0x3F));
    } else {
        buf[0] = static_cast<char>(0xE0 | (v >> 12));
        buf[1] = static_cast<char>(0x80 | ((v >> 6) & 0x3F));
        buf[2] = static_cast<char>(0x80 | (v & 0x3F));
    }
    return buf;
}

// Keyboard commands; true when the text changed.
bool keys(State& st, const Metrics& m, bool read_only, float page_h) {
    ImGuiIO& io = ImGui::GetIO();
    const bool cmd = io.ConfigMacOSXBehaviors ? io.KeySuper : io.KeyCtrl;
    const bool word = io.ConfigMacOSXBehaviors ? io.KeyAlt : io.KeyCtrl;
    const bool shift = io.KeyShift;
    const std::string& t = st.text();
    const Colouring& col = st.colouring();
    Cursor c = st.cursor();
    bool changed = false;

    auto move_to = [&](std::size_t pos, bool keep_x = false) {
        st.set_cursor(Cursor{shift ? c.anchor : pos, pos});
        if (!keep_x) st.want_x = -1.0f;
    };
    auto vertical = [&](long lines) {
        std::size_t line = col.line_of(c.caret);
        if (st.want_x < 0) st.want_x = width(m, t, col.line_start(line), c.caret);
        long target = static_cast<long>(line) + lines;
        if (target < 0) {
            move_to(0, true);
            return;
        }
        if (target >= static_cast<long>(col.line_count())) {
            move_to(t.size(), true);
            return;
        }
        auto tl = static_cast<std::size_t>(target);
        move_to(offset_at(m, t, col.line_start(tl), col.line_end(t, tl), st.want_x), true);
    };

    if (pressed(ImGuiKey_LeftArrow)) {
        if (!shift && !c.empty()) move_to(c.lo());
        else move_to(word ? prev_word(t, c.caret) : prev_char(t, c.caret));
    } else if (pressed(ImGuiKey_RightArrow)) {
        if (!shift && !c.empty()) move_to(c.hi());
        else move_to(word ? next_word(t, c.caret) : next_char(t, c.caret));
    } else if (pressed(ImGuiKey_UpArrow)) {
        vertical(-1);
    } else if (pressed(ImGuiKey_DownArrow)) {
        vertical(1);
    } else if (pressed(ImGuiKey_PageUp)) {
        vertical(-static_cast<long>(std::max(1.0f, page_h / m.line_h)));
    } else if (pressed(ImGuiKey_PageDown)) {
        vertical(static_cast<long>(std::max(1.0f, page_h / m.line_h)));
    } else if (pressed(ImGuiKey_Home)) {
        move_to(cmd ? 0 : col.line_start(col.line_of(c.caret)));
    } else if (pressed(ImGuiKey_End)) {
        move_to(cmd ? t.size() : col.line_end(t, col.line_of(c.caret)));
    } else if (cmd && pressed(ImGuiKey_A)) {
        st.set_cursor(Cursor{0, t.size()});
    } else if (cmd && (pressed(ImGuiKey_C) || pressed(ImGuiKey_X))) {
        bool cut = pressed(ImGuiKey_X);
        if (!c.empty()) {
            ImGui::SetClipboardText(std::string(st.selected()).c_str());
            if (cut && !read_only) {
                st.replace(c.lo(), c.hi(), {}, Cursor{c.lo(), c.lo()});
                changed = true;
            }
        }
    } else if (cmd && pressed(ImGuiKey_V)) {
        const char* clip = ImGui::GetClipboardText();
        if (clip && !read_only) {
            std::string_view s(clip);
            st.replace(c.lo(), c.hi(), s, Cursor{c.lo() + s.size(), c.lo() + s.size()});
            changed = true;
        }
    } else if (cmd && pressed(ImGuiKey_Z)) {
        if (!read_only) changed = shift ? st.redo() : st.undo();
    } else if (cmd && pressed(ImGuiKey_Y)) {
        if (!read_only) changed = st.redo();
    } else if (!read_only && pressed(ImGuiKey_Backspace)) {
        std::size_t before = t.size();
        if (word && c.empty()) st.set_cursor(Cursor{prev_word(t, c.caret), c.caret});
        st.backspace();
        changed = st.text().size() != before;
    } else if (!read_only && pressed(ImGuiKey_Delete)) {
        std::size_t before = t.size();
        if (word && c.empty()) st.set_cursor(Cursor{next_word(t, c.caret), c.caret});
        st.delete_forward();
        changed = st.text().size() != before;
    } else if (!read_only && (pressed(ImGuiKey_Enter) || pressed(ImGuiKey_KeyPadEnter))) {
        // A new line keeps the indentation of the one it breaks.
        std::size_t ls = col.line_start(col.line_of(c.lo()));
        std::size_t k = ls;
        while (k < c.lo() && (t[k] == ' ' || t[k] == '\t')) ++k;
        st.undo_point();
        st.type("\n" + t.substr(ls, k - ls));
        st.undo_point();
        changed = true;
    } else if (!read_only && pressed(ImGuiKey_Tab)) {
        st.type("\t");
        changed = true;
    }

    if (!cmd && !io.InputQueueCharacters.empty()) {
        std::string typed;
        for (ImWchar ch : io.InputQueueCharacters)
            if (ch >= 0x20 && ch != 0x7F) typed += utf8(ch);
        if (!typed.empty() && !read_only) {
            // A space or punctuation after a word closes the typing step, so undo goes word by word.
            bool boundary = typed.size() == 1 && !word_byte(typed[0]);
            st.type(typed);
            if (boundary) st.undo_point();
            changed = true;
        }
    }
    if (!io.InputQueueCharacters.empty()) io.InputQueueCharacters.resize(0);
    return changed;
}

}  // namespace

void take_key(int key_index) {
    if (taken_frame != ImGui::GetFrameCount()) {
        taken_frame = ImGui::GetFrameCount();
        taken_keys.clear();
    }
    taken_keys.push_back(key_index);
}

std::size_t char_index(std::string_view text, std::size_t pos) {
    pos = std::min(pos, text.size());
    std::size_t n = 0;
    for (std::size_t i = 0; i < pos; ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++n;
    return n;
}

std::size_t byte_offset(std::string_view text, std::size_t chars) {
    std::size_t pos = 0;
    while (chars > 0 && pos < text.size()) {
        pos = next_char(text, pos);
        --chars;
    }
    return pos;
}

Output show(std::string_view id, const Options& options) { return show(state(id), id, options); }

Output show(State& st, std::string_view id, const Options& o) {
    Output out;
    ImGuiIO& io = ImGui::GetIO();
    Theme plain;
    if (o.theme) {
        st.set_language(o.language, o.dialect, *o.theme);
    } else {
        ImVec4 tc = ImGui::GetStyleColorVec4(ImGuiCol_Text);
        auto ch = [](float f) { return static_cast<std::uint8_t>(std::clamp(f, 0.0f, 1.0f) * 255.0f + 0.5f); };
        plain.foreground = Color{ch(tc.x), ch(tc.y), ch(tc.z), 255};
        plain.selection = Color{60, 100, 170, 160};
        plain.cursor = plain.foreground;
        st.set_language(Language::Plain, o.dialect, plain);
    }
    const Theme& theme = o.theme ? *o.theme : plain;

    Metrics m;
    m.font = ImGui::GetFont();
    m.size = o.font_size > 0.0f ? o.font_size : ImGui::GetFontSize();
    m.scale = m.size / m.font->FontSize;
    m.line_h = std::floor(m.size * 1.25f + 0.5f);

    ImVec2 avail = ImGui::GetContentRegionAvail();
    ImVec2 size(o.width > 0 ? o.width : avail.x, o.height > 0 ? o.height : avail.y);
    size.x = std::max(size.x, 20.0f);
    size.y = std::max(size.y, m.line_h + 8.0f);

    // The widest line sets the sideways extent. It is measured again when
    // the text or the font changes, so a long line that is gone (formatted,
    // deleted) takes its scroll bar and scroll with it; and both extents go
    // to the child before it opens, so its scroll bars are right in the
    // frame that first shows a new text. A very long text is measured as
    // its lines are drawn instead.
    if (!o.wrap) {
        const Colouring& c = st.colouring();
        const std::string& t = st.text();
        if (st.widest_version != st.version() || st.widest_size != m.size) {
            st.widest_version = st.version();
            st.widest_size = m.size;
            st.widest = 0.0f;
            if (t.size() <= (std::size_t{1} << 20))
                for (std::size_t i = 0; i < c.line_count(); ++i)
                    st.widest = std::max(st.widest, width(m, t, c.line_start(i), c.line_end(t, i)));
        }
        ImGui::SetNextWindowContentSize(
            ImVec2(st.widest + 2 * m.size, static_cast<float>(c.line_count()) * m.line_h + 4.0f));
    }

    std::string child_id(id);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, o.theme ? ImGui::ColorConvertU32ToFloat4(im(theme.background))
                                                     : ImGui::GetStyleColorVec4(ImGuiCol_FrameBg));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(4, 4));
    // The arrows, Space and Enter are the editor's: the toolkit's keyboard
    // navigation must not move out of it (Left onto a tab, whose Space then
    // switches the console).
    ImGui::BeginChild(child_id.c_str(), size, false,
                      ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysUseWindowPadding |
                          ImGuiWindowFlags_NoNavInputs);
    ImGui::PopStyleVar();

    const Colouring& col = st.colouring();
    const std::string& text = st.text();
    const float pad = 4.0f;
    const float scroll_y = ImGui::GetScrollY();
    const float scroll_x = ImGui::GetScrollX();
    const ImVec2 win_pos = ImGui::GetWindowPos();
    const ImVec2 win_size = ImGui::GetWindowSize();
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float gutter = 2.0f;
    const ImVec2 view = ImGui::GetContentRegionAvail();
    const float gap = gutter + m.size;  // room for the caret after the longest row
    if (o.wrap && (st.wrap_version != st.version() || st.wrap_width != view.x)) {
        wrap_rows(m, col, text, std::max(view.x - gap, m.size), st.wrapped);
        st.wrap_version = st.version();
        st.wrap_width = view.x;
    }
    const RowMap rows{col, text, o.wrap ? &st.wrapped : nullptr};
    const float total_h = static_cast<float>(rows.count()) * m.line_h + pad;
    float content_w = o.wrap ? view.x : std::max(view.x, st.widest > 0 ? st.widest + 2 * m.size : 0.0f);
    // At least the visible area, so a click below the last line still lands in the text.
    ImGui::InvisibleButton("##text", ImVec2(content_w, std::max(total_h, view.y)), ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    // The padding around the text counts as the text; the scroll bars don't.
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 inner_max(win_pos.x + win_size.x - (ImGui::GetScrollMaxY() > 0 ? style.ScrollbarSize : 0.0f),
                           win_pos.y + win_size.y - (ImGui::GetScrollMaxX() > 0 ? style.ScrollbarSize : 0.0f));
    const bool hovered = ImGui::IsItemHovered() ||
                         (ImGui::IsWindowHovered() && ImGui::IsMouseHoveringRect(win_pos, inner_max, false));
    out.hovered = hovered;

    auto hit = [&](ImVec2 p) -> std::size_t {
        float y = std::max(0.0f, p.y - origin.y);
        auto row = static_cast<std::size_t>(y / m.line_h);
        if (row >= rows.count()) return text.size();
        return offset_at(m, text, rows.start(row), rows.end(row), p.x - origin.x - gutter);
    };
    if (hovered) {
        out.hover_offset = hit(io.MousePos);
        ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);
    }

    // Pointer.
    if (hovered && ImGui::IsMouseClicked(0)) {
        st.focused = true;
        std::size_t at = *out.hover_offset;
        if (ImGui::IsMouseDoubleClicked(0)) {
            std::size_t a = at, b = at;
            while (a > 0 && word_byte(text[a - 1])) --a;
            while (b < text.size() && word_byte(text[b])) ++b;
            st.set_cursor(Cursor{a, b});
        } else {
            st.set_cursor(Cursor{io.KeyShift ? st.cursor().anchor : at, at});
        }
        st.want_x = -1.0f;
        st.caret_into_view = false;
        st.dragging = !ImGui::IsMouseDoubleClicked(0);
    }
    if (!ImGui::IsMouseDown(0)) st.dragging = false; else if (st.dragging && ImGui::IsMouseDragging(0)) {
        st.set_cursor(Cursor{st.cursor().anchor, hit(io.MousePos)});
        st.want_x = -1.0f;
    }
    if (hovered && ImGui::IsMouseClicked(1)) {
        out.secondary_clicked = true;
        st.focused = true;
    }
    if (!hovered && (ImGui::IsMouseClicked(0) || ImGui::IsMouseClicked(1))) st.focused = false;
    if (st.focus_request) {
        st.focused = true;
        st.focus_request = false;
        // The toolkit's focus comes along: its keyboard navigation would
        // otherwise act on the keys in the window that had it.
        ImGui::SetWindowFocus();
    }

    // Keyboard; not while a modal stands over the editor.
    if (st.focused && !platform::modal_above()) {
        ImGui::CaptureKeyboardFromApp(true);
        out.changed = keys(st, m, o.read_only, win_size.y);
    }
    out.focused = st.focused;

    // Keep the caret in view after it moved by keys or by an edit.
    if (st.caret_into_view) {
        st.caret_into_view = false;
        std::size_t row = rows.row_of(st.cursor().caret);
        float y = static_cast<float>(row) * m.line_h;
        float view_h = win_size.y - 2 * pad;
        if (y < scroll_y) ImGui::SetScrollY(y);
        else if (y + m.line_h > scroll_y + view_h) ImGui::SetScrollY(y + m.line_h - view_h);
        float x = width(m, text, rows.start(row), st.cursor().caret);
        float view_w = win_size.x - 2 * pad;
        if (x < scroll_x) ImGui::SetScrollX(std::max(0.0f, x - m.size * 2));
        else if (x + m.size > scroll_x + view_w) ImGui::SetScrollX(x + m.size * 4 - view_w);
    }
    if (st.scroll_to) {
        ImGui::SetScrollY(*st.scroll_to);
        st.scroll_to.reset();
    }

    // Drawing: the visible lines only.
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float clip_l = win_pos.x, clip_r = win_pos.x + win_size.x;
    const float top = win_pos.y, bottom = win_pos.y + win_size.y;
    std::size_t first = static_cast<std::size_t>(std::max(0.0f, (top - origin.y) / m.line_h));
    std::size_t last = std::min(rows.count(), static_cast<std::size_t>(std::max(0.0f, (bottom - origin.y) / m.line_h)) + 1);
    const Cursor cur = st.cursor();
    const ImU32 sel_col = im(theme.selection);
    const Color mark_bg = sql_highlight::marked_background(theme);
    float widest = 0.0f;

    if (text.empty() && !o.hint.empty()) {
        ImVec4 weak = ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled);
        dl->AddText(m.font, m.size, ImVec2(origin.x + gutter, origin.y), ImGui::ColorConvertFloat4ToU32(weak),
                    o.hint.c_str());
    }

    if (first < last) st.show_lines(rows.line(last - 1) + 1);
    for (std::size_t row = first; row < last; ++row) {
        const std::size_t line = rows.line(row);
        const std::size_t ls = rows.start(row);
        const std::size_t le = rows.end(row);
        const std::size_t line_start = col.line_start(line);
        const float y = origin.y + static_cast<float>(row) * m.line_h;
        const float x0 = origin.x + gutter;
        const float ty = y + (m.line_h - m.size) * 0.5f;
        // Selection behind the text; a selected line feed shows as a little extra.
        if (!cur.empty() && cur.lo() <= le + 1 && cur.hi() >= ls && !(cur.hi() == ls && row > 0 && cur.lo() < ls)) {
            std::size_t a = std::max(cur.lo(), ls), b = std::min(cur.hi(), le);
            float xa = x0 + width(m, text, ls, a), xb = x0 + width(m, text, ls, b);
            if (cur.hi() > le && le == col.line_end(text, line)) xb += m.size * 0.4f;
            if (xb > xa) dl->AddRectFilled(ImVec2(xa, y), ImVec2(xb, y + m.line_h), sel_col);
        }
        float x = x0;
        auto draw_run = [&](std::size_t a, std::size_t b, Color c) {
            a = std::max(a, ls);
            b = std::min(b, le);
            if (a >= b) return;
            float w = width(m, text, a, b);
            if (x + w >= clip_l && x <= clip_r) {
                for (const auto& r : o.marks.marked)
                    if (sql_highlight::overlaps(r, a, b)) {
                        dl->AddRectFilled(ImVec2(x, y), ImVec2(x + w, y + m.line_h), im(mark_bg));
                        break;
                    }
                dl->AddText(m.font, m.size, ImVec2(x, ty), im(c), text.data() + a, text.data() + b);
                for (const auto& r : o.marks.problems)
                    if (sql_highlight::overlaps(r, a, b)) {
                        float uy = y + m.line_h - 1.5f;
                        dl->AddLine(ImVec2(x, uy), ImVec2(x + w, uy), im(sql_highlight::kProblemColor),
                                    sql_highlight::kProblemWidth);
                        break;
                    }
            }
            x += w;
        };
        const auto& spans = col.spans(line);
        if (spans.empty()) draw_run(ls, le, theme.foreground);
        for (const Span& s : spans) {
            if (x > clip_r) break;
            if (line_start + s.end <= ls) continue;
            draw_run(line_start + s.start, line_start + s.end, s.color);
        }
        widest = std::max(widest, x - x0);
        // The caret.
        if (st.focused && cur.caret >= ls && cur.caret <= le && rows.row_of(cur.caret) == row) {
            bool on = io.ConfigInputTextCursorBlink ? motion::caret_on() : true;
            if (on || ImGui::GetIO().InputQueueCharacters.Size) {
                float cx = x0 + width(m, text, ls, cur.caret);
                dl->AddLine(ImVec2(cx, y + 1), ImVec2(cx, y + m.line_h - 1), im(theme.cursor), 1.5f);
            }
        }
    }
    st.widest = std::max(st.widest, widest);
    {
        std::size_t row = rows.row_of(std::min(cur.caret, text.size()));
        float cy = origin.y + static_cast<float>(row) * m.line_h;
        float cx = origin.x + gutter + width(m, text, rows.start(row), std::min(cur.caret, text.size()));
        out.caret = Rect{cx, cy, cx, cy + m.line_h};
        out.rect = Rect{win_pos.x, win_pos.y, win_pos.x + win_size.x, win_pos.y + win_size.y};
    }

    ImGui::EndChild();
    ImGui::PopStyleColor();
    return out;
}

}  // namespace editor
