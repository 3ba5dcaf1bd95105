// Value beautifier. JSON is checked by the JSON reader and then re-laid out
// by one linear pass that copies strings and numbers exactly as typed, so
// big numbers and escapes survive; the same pass also re-indents JSON that
// was cut off. XML goes through pugixml's reader and indenting writer.
#include "pretty.h"
#include "strutil.h"

#include <algorithm>
#include <vector>

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "mql/format.h"
#include "mql/highlight.h"
#include "mql/value.h"

namespace pretty {

namespace {

bool is_json_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_number_char(char c) {
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}

using strutil::trim;
using strutil::valid_utf8;

// Indentation grows with depth on every line, so deep or very long texts
// could blow up far past their own size: both are bounded, and past the
// bounds the text is shown as it is.
constexpr std::size_t max_depth = 128;
constexpr std::size_t max_output = 8 * max_input;

void indent(std::string& out, std::size_t depth) {
    out.push_back('\n');
    out.append(depth * 2, ' ');
}

// The single pass over JSON text; also the layout of complete documents.
std::optional<Pretty> json_pass(std::string_view s, bool complete) {
    std::string out;
    out.reserve(s.size() + s.size() / 4);
    std::vector<char> closers;
    bool comma = false;
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        char c = s[i];
        if (is_json_space(c)) {
            ++i;
        } else if (c == '"') {
            std::size_t j = i + 1;
            while (j < n && s[j] != '"') j += s[j] == '\\' ? 2 : 1;
            j = std::min(j + 1, n);
            out.append(s.substr(i, j - i));
            i = j;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            std::size_t j = i + 1;
            while (j < n && is_number_char(s[j])) ++j;
            out.append(s.substr(i, j - i));
            i = j;
        } else if (c == ':') {
            out.append(": ");
            ++i;
        } else if (c == '{' || c == '[') {
            char closer = c == '{' ? '}' : ']';
            out.push_back(c);
            std::size_t j = i + 1;
            while (j < n && is_json_space(s[j])) ++j;
            if (j < n && s[j] == closer) {
                out.push_back(closer);
                i = j + 1;
            } else {
                if (closers.size() >= max_depth) return std::nullopt;
                closers.push_back(closer);
                indent(out, closers.size());
                i = i + 1;
            }
        } else if (c == '}' || c == ']') {
            if (closers.empty() || closers.back() != c) return std::nullopt;
            closers.pop_back();
            indent(out, closers.size());
            out.push_back(c);
            ++i;
        } else if (c == ',') {
            if (closers.empty()) return std::nullopt;
            out.push_back(',');
            indent(out, closers.size());
            comma = true;
            ++i;
            if (out.size() > max_output) return std::nullopt;
        } else {
            std::size_t j = i;
            while (j < n && is_letter(s[j])) ++j;
            std::string_view word = s.substr(i, j - i);
            bool literal = word == "true" || word == "false" || word == "null";
            bool cut_off = !word.empty() && j == n &&
                           (std::string_view("true").starts_with(word) || std::string_view("false").starts_with(word) ||
                            std::string_view("null").starts_with(word));
            if (literal || cut_off) {
                out.append(word);
                i = j;
                continue;
            }
            if (comma && !closers.empty())
                return Pretty{PrettyKind::JsonPart, with_tail(std::move(out), s.substr(i), closers.size())};
            return std::nullopt;
        }
    }
    if (complete) return Pretty{PrettyKind::Json, std::move(out)};
    if (!closers.empty()) return Pretty{PrettyKind::JsonPart, std::move(out)};
    return std::nullopt;
}

struct StringWriter : pugi::xml_writer {
    std::string out;
    void write(const void* data, std::size_t size) override { out.append(static_cast<const char*>(data), size); }
};

std::optional<Pretty> xml(std::string_view s) {
    pugi::xml_document doc;
    // Comments, processing instructions, the declaration and the doctype are
    // kept; whitespace-only text between tags is dropped and text trimmed.
    unsigned opts = pugi::parse_full | pugi::parse_trim_pcdata;
    auto res = doc.load_buffer(s.data(), s.size(), opts, pugi::encoding_utf8);
    if (!res) return std::nullopt;
    bool element = false;
    for (pugi::xml_node n = doc.first_child(); n && !element; n = n.next_sibling())
        element = n.type() == pugi::node_element;
    if (!element) return std::nullopt;
    StringWriter w;
    doc.save(w, "  ", pugi::format_indent | pugi::format_no_declaration, pugi::encoding_utf8);
    while (!w.out.empty() && (w.out.back() == '\n' || w.out.back() == '\r')) w.out.pop_back();
    if (!valid_utf8(w.out)) return std::nullopt;
    return Pretty{PrettyKind::Xml, std::move(w.out)};
}

// The deepest bracket nesting outside quotes, stopping once past `limit`.
std::size_t nesting(std::string_view s, std::size_t limit) {
    std::size_t depth = 0, deepest = 0;
    char quote = 0;
    for (std::size_t i = 0; i < s.size() && deepest <= limit; ++i) {
        char c = s[i];
        if (quote) {
            if (c == '\\') ++i;
            else if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '{' || c == '[' || c == '(') {
            deepest = std::max(deepest, ++depth);
        } else if ((c == '}' || c == ']' || c == ')') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

std::optional<Pretty> shell(std::string_view s) {
    // The shell reader descends once per bracket: deep text stays as it is.
    if (nesting(s, max_depth) > max_depth) return std::nullopt;
    if (!mql::value::parse(s)) return std::nullopt;
    auto f = mql::format::format(s);
    if (!f) return std::nullopt;
    return Pretty{PrettyKind::Shell, std::move(*f)};
}

}  // namespace

std::string with_tail(std::string out, std::string_view rest, std::size_t depth) {
    while (!out.empty() && (out.back() == ' ' || out.back() == '\n')) out.pop_back();
    indent(out, depth);
    out.append(trim(rest));
    return out;
}

std::optional<Pretty> beautify(std::string_view text) {
    if (text.size() > max_input) return std::nullopt;
    std::string_view s = trim(text);
    if (s.empty()) return std::nullopt;
    if (s.front() == '<') return xml(s);
    if (s.front() != '{' && s.front() != '[') return std::nullopt;
    if (nlohmann::json::accept(s)) return json_pass(s, true);
    if (auto r = shell(s)) return r;
    return json_pass(s, false);
}

// ---------------------------------------------------------------- colours

namespace {

using sql_highlight::Color;
using sql_highlight::LayoutJob;

struct Painter {
    LayoutJob& job;
    sql_highlight::Font font;
    void operator()(std::size_t a, std::size_t b, Color c) const {
        if (a >= b) return;
        job.sections.push_back(sql_highlight::Section{a, b, sql_highlight::TextFormat{font, c}});
    }
};

void colour_xml(std::string_view s, const Theme& th, const Painter& paint) {
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
        if (s.substr(i).starts_with("<!--")) {
            auto e = s.find("-->", i + 4);
            std::size_t end = e == std::string_view::npos ? n : e + 3;
            paint(i, end, th.comment);
            i = end;
        } else if (s[i] == '<') {
            auto e = s.find('>', i);
            std::size_t end = e == std::string_view::npos ? n : e + 1;
            std::size_t j = i + 1;
            if (j < end && s[j] == '/') ++j;
            while (j < end && s[j] != ' ' && s[j] != '\t' && s[j] != '\n' && s[j] != '\r' && s[j] != '/' &&
                   s[j] != '>')
                ++j;
            paint(i, j, th.keyword);
            for (;;) {
                std::size_t q = j;
                while (q < end && s[q] != '"' && s[q] != '\'') ++q;
                if (q >= end) break;
                paint(j, q, th.type);
                std::size_t close = s.find(s[q], q + 1);
                std::size_t vend = (close == std::string_view::npos || close >= end) ? end : close + 1;
                paint(q, vend, th.string);
                j = vend;
            }
            paint(j, end, th.keyword);
            i = end;
        } else {
            auto e = s.find('<', i);
            std::size_t end = e == std::string_view::npos ? n : e;
            paint(i, end, th.foreground);
            i = end;
        }
    }
}

void colour_json(std::string_view s, const Theme& th, const Painter& paint) {
    const std::size_t n = s.size();
    const Color punct = th.operator_.value_or(th.foreground);
    std::size_t i = 0;
    while (i < n) {
        char c = s[i];
        if (c == '"') {
            std::size_t j = i + 1;
            while (j < n && s[j] != '"') j += s[j] == '\\' ? 2 : 1;
            j = std::min(j + 1, n);
            std::size_t k = j;
            while (k < n && is_json_space(s[k])) ++k;
            paint(i, j, k < n && s[k] == ':' ? th.quoted_name : th.string);
            i = j;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            std::size_t j = i + 1;
            while (j < n && is_number_char(s[j])) ++j;
            paint(i, j, th.number);
            i = j;
        } else if (is_letter(c)) {
            std::size_t j = i + 1;
            while (j < n && is_letter(s[j])) ++j;
            paint(i, j, th.keyword);
            i = j;
        } else if (c == ',' || c == ':' || c == '[' || c == ']' || c == '{' || c == '}') {
            paint(i, i + 1, punct);
            ++i;
        } else {
            // A run of other characters is one section: same colour, and a
            // character of several bytes is never split.
            std::size_t j = i + 1;
            while (j < n) {
                char d = s[j];
                if (d == '"' || d == '-' || (d >= '0' && d <= '9') || is_letter(d) || d == ',' || d == ':' ||
                    d == '[' || d == ']' || d == '{' || d == '}')
                    break;
                ++j;
            }
            paint(i, j, th.foreground);
            i = j;
        }
    }
}

}  // namespace

LayoutJob highlight(std::string_view text, PrettyKind kind, sql_highlight::Font font, const Theme& theme) {
    if (kind == PrettyKind::Shell) return mql::highlight::highlight_marked(text, font, theme, sql_highlight::Marks{});
    LayoutJob job;
    job.text = std::string(text);
    Painter paint{job, font};
    if (kind == PrettyKind::Xml) colour_xml(text, theme, paint);
    else colour_json(text, theme, paint);
    return job;
}

}  // namespace pretty
