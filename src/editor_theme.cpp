// Editor colour themes: notation, built-ins, the themes folder and VS Code import.
#include "editor_theme.h"

#include <locale.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cwctype>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "config.h"
#include "persist.h"

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace editor_theme {

namespace {

// Decodes the UTF-8 character at i; its code point and length (1 for a bad byte).
std::pair<char32_t, std::size_t> decode(std::string_view s, std::size_t i) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) return {b, 1};
    std::size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
    if (len == 0 || i + len > s.size()) return {0xFFFD, 1};
    char32_t cp = b & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) {
        auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) return {0xFFFD, 1};
        cp = (cp << 6) | (c & 0x3F);
    }
    return {cp, len};
}

bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Byte length of the white-space character at i, or 0.
std::size_t space_at(std::string_view s, std::size_t i) {
    auto [cp, len] = decode(s, i);
    return is_unicode_space(cp) ? len : 0;
}

std::string_view trim(std::string_view s) {
    std::size_t b = 0;
    while (b < s.size()) {
        auto n = space_at(s, b);
        if (!n) break;
        b += n;
    }
    s.remove_prefix(b);
    // Walk back to the start of the last character before testing it.
    while (!s.empty()) {
        std::size_t start = s.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        if (space_at(s, start) != s.size() - start) break;
        s.remove_suffix(s.size() - start);
    }
    return s;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Letters and digits of every script count, as the locale's wide classes say.
bool is_alnum(char32_t c) {
    if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    static locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (!utf8) return false;
    return ::iswalnum_l(static_cast<wint_t>(c), utf8) != 0;
}

// ---- theme files -------------------------------------------------------------

const char* const required_colors[] = {"background", "foreground", "keyword", "type", "string",
                                       "number",     "comment",    "quoted_name", "selection", "cursor"};

Color Theme::*color_member(std::string_view key) {
    if (key == "background") return &Theme::background;
    if (key == "foreground") return &Theme::foreground;
    if (key == "keyword") return &Theme::keyword;
    if (key == "type") return &Theme::type;
    if (key == "string") return &Theme::string;
    if (key == "number") return &Theme::number;
    if (key == "comment") return &Theme::comment;
    if (key == "quoted_name") return &Theme::quoted_name;
    if (key == "selection") return &Theme::selection;
    return &Theme::cursor;
}

// "<msg> at keyword, line 4 column 23"; an empty key names the whole file.
std::string located(const persist::StrictJson& doc, std::string_view key, std::string msg) {
    persist::JsonPath root;
    return key.empty() ? doc.located(root, std::move(msg)) : doc.located(root.key(key), std::move(msg));
}

std::expected<Color, std::string> file_color(const persist::StrictJson& doc, const json& v, std::string_view key) {
    if (!v.is_string()) return std::unexpected(located(doc, key, persist::invalid_type(v, "a color string")));
    const auto& text = v.get_ref<const std::string&>();
    auto c = parse_color(text);
    if (!c) return std::unexpected(located(doc, key, "not a color: " + text));
    return *c;
}

// ---- VS Code import ----------------------------------------------------------

// Copies the string literal that opens at i (a double quote) to out, an
// escaped character together with its backslash; returns the index of its
// closing quote (or the end of the text).
std::size_t copy_string(std::string_view s, std::size_t i, std::string& out) {
    out += s[i++];
    while (i < s.size()) {
        char c = s[i];
        out += c;
        if (c == '"') return i;
        if (c == '\\' && i + 1 < s.size()) out += s[++i];
        ++i;
    }
    return s.size();
}

// Drops // and /* */ comments outside strings.
std::string strip_comments(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '"') {
            i = copy_string(s, i, out);
        } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
            auto nl = s.find('\n', i + 2);
            if (nl == std::string_view::npos) break;
            i = nl - 1;  // the line feed itself is copied next
        } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
            auto end = s.find("*/", i + 2);
            if (end == std::string_view::npos) break;
            i = end + 1;
        } else {
            out += c;
        }
    }
    return out;
}

// Drops a comma outside strings whose next non-blank character closes an
// object or array.
std::string strip_trailing_commas(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '"') {
            i = copy_string(s, i, out);
            continue;
        }
        if (c == ',') {
            std::size_t j = i + 1;
            while (j < s.size()) {
                auto n = space_at(s, j);
                if (!n) break;
                j += n;
            }
            if (j < s.size() && (s[j] == '}' || s[j] == ']')) continue;
        }
        out += c;
    }
    return out;
}

struct Rule {
    std::string scope;
    std::string foreground;
};

std::string last_word(std::string_view selector) {
    std::string_view word;
    std::size_t i = 0;
    while (i < selector.size()) {
        while (i < selector.size()) {
            auto n = space_at(selector, i);
            if (!n) break;
            i += n;
        }
        std::size_t start = i;
        while (i < selector.size() && !space_at(selector, i)) i += decode(selector, i).second;
        if (i > start) word = selector.substr(start, i - start);
    }
    return std::string(word);
}

// The colour for the first candidate scope that a rule gives a usable colour.
std::optional<Color> lookup(const std::vector<Rule>& rules, std::initializer_list<std::string_view> candidates,
                            Color background) {
    for (auto cand : candidates) {
        const Rule* best = nullptr;
        for (const auto& r : rules) {
            bool match = cand == r.scope ||
                         (cand.size() > r.scope.size() && cand.starts_with(r.scope) && cand[r.scope.size()] == '.');
            if (match && (!best || r.scope.size() >= best->scope.size())) best = &r;
        }
        if (best)
            if (auto c = parse_color(best->foreground, background)) return c;
    }
    return std::nullopt;
}

}  // namespace

// ---- colours -----------------------------------------------------------------------

std::optional<Color> parse_color(std::string_view text, std::optional<Color> background) {
    auto t = trim(text);
    if (t.empty() || t[0] != '#') return std::nullopt;
    std::uint8_t v[4] = {0, 0, 0, 255};
    std::size_t count = 0;
    if (t.size() == 4 || t.size() == 5) {
        for (std::size_t i = 1; i < t.size(); ++i) {
            int d = hex_digit(t[i]);
            if (d < 0) return std::nullopt;
            v[count++] = static_cast<std::uint8_t>(d * 17);
        }
    } else if (t.size() == 7 || t.size() == 9) {
        for (std::size_t i = 1; i < t.size(); i += 2) {
            int hi = hex_digit(t[i]), lo = hex_digit(t[i + 1]);
            if (hi < 0 || lo < 0) return std::nullopt;
            v[count++] = static_cast<std::uint8_t>(hi * 16 + lo);
        }
    } else {
        return std::nullopt;
    }
    Color c{v[0], v[1], v[2], 255};
    if (count == 4 && v[3] != 255 && background) {
        float a = static_cast<float>(v[3]) / 255.0f;
        auto blend = [a](std::uint8_t fg, std::uint8_t bg) {
            float x = static_cast<float>(fg) * a + static_cast<float>(bg) * (1.0f - a);
            return static_cast<std::uint8_t>(std::min(std::round(x), 255.0f));
        };
        c.r = blend(v[0], background->r);
        c.g = blend(v[1], background->g);
        c.b = blend(v[2], background->b);
    }
    return c;
}

std::string hex(Color c) {
    static const char digits[] = "0123456789abcdef";
    std::string out = "#";
    for (std::uint8_t x : {c.r, c.g, c.b}) {
        out += digits[x >> 4];
        out += digits[x & 15];
    }
    return out;
}

std::optional<std::string> hex_opt(const std::optional<Color>& c) {
    if (!c) return std::nullopt;
    return hex(*c);
}

Theme theme(std::string_view name, bool dark, const std::string_view (&ui)[4], const std::string_view (&syntax)[6]) {
    auto color = [](std::string_view text) {
        auto c = parse_color(text);
        if (!c) throw std::logic_error("built-in theme color");
        return *c;
    };
    Theme t;
    t.name = std::string(name);
    t.dark = dark;
    t.background = color(ui[0]);
    t.foreground = color(ui[1]);
    t.selection = color(ui[2]);
    t.cursor = color(ui[3]);
    t.keyword = color(syntax[0]);
    t.type = color(syntax[1]);
    t.string = color(syntax[2]);
    t.number = color(syntax[3]);
    t.comment = color(syntax[4]);
    t.quoted_name = color(syntax[5]);
    t.builtin = true;
    return t;
}

std::vector<Theme> builtins() {
    struct Row {
        std::string_view name;
        bool dark;
        std::string_view ui[4];
        std::string_view syntax[6];
    };
    static const Row rows[] = {
        {"Darcula", true, {"#2b2b2b", "#d4d4d4", "#214283", "#bbbbbb"},
         {"#cc7a32", "#9cdcfe", "#6aab73", "#6897bb", "#808080", "#c77dbb"}},
        {"IntelliJ Light", false, {"#ffffff", "#202020", "#a6d2ff", "#000000"},
         {"#0033b3", "#006e7a", "#067d17", "#1750eb", "#8c8c8c", "#871094"}},
        {"Solarized Dark", true, {"#002b36", "#839496", "#073642", "#93a1a1"},
         {"#859900", "#b58900", "#2aa198", "#d33682", "#586e75", "#268bd2"}},
        {"Solarized Light", false, {"#fdf6e3", "#657b83", "#eee8d5", "#586e75"},
         {"#859900", "#b58900", "#2aa198", "#d33682", "#93a1a1", "#268bd2"}},
        {"Dracula", true, {"#282a36", "#f8f8f2", "#44475a", "#f8f8f2"},
         {"#ff79c6", "#8be9fd", "#f1fa8c", "#bd93f9", "#6272a4", "#50fa7b"}},
        {"One Dark", true, {"#282c34", "#abb2bf", "#3e4451", "#528bff"},
         {"#c678dd", "#e5c07b", "#98c379", "#d19a66", "#5c6370", "#e06c75"}},
        {"One Light", false, {"#fafafa", "#383a42", "#e5e5e6", "#526fff"},
         {"#a626a4", "#c18401", "#50a14f", "#986801", "#a0a1a7", "#e45649"}},
        {"Monokai", true, {"#272822", "#f8f8f2", "#49483e", "#f8f8f0"},
         {"#f92672", "#66d9ef", "#e6db74", "#ae81ff", "#75715e", "#a6e22e"}},
        {"Nord", true, {"#2e3440", "#d8dee9", "#434c5e", "#d8dee9"},
         {"#81a1c1", "#8fbcbb", "#a3be8c", "#b48ead", "#616e88", "#88c0d0"}},
        {"Gruvbox Dark", true, {"#282828", "#ebdbb2", "#504945", "#ebdbb2"},
         {"#fb4934", "#fabd2f", "#b8bb26", "#d3869b", "#928374", "#83a598"}},
        {"Gruvbox Light", false, {"#fbf1c7", "#3c3836", "#d5c4a1", "#3c3836"},
         {"#9d0006", "#b57614", "#79740e", "#8f3f71", "#928374", "#076678"}},
        {"Tokyo Night", true, {"#1a1b26", "#a9b1d6", "#33467c", "#c0caf5"},
         {"#bb9af7", "#2ac3de", "#9ece6a", "#ff9e64", "#565f89", "#7aa2f7"}},
        {"GitHub Dark", true, {"#0d1117", "#c9d1d9", "#264f78", "#c9d1d9"},
         {"#ff7b72", "#ffa657", "#a5d6ff", "#79c0ff", "#8b949e", "#d2a8ff"}},
        {"GitHub Light", false, {"#ffffff", "#24292f", "#b6d6fd", "#24292f"},
         {"#cf222e", "#953800", "#0a3069", "#0550ae", "#6e7781", "#8250df"}},
        {"Catppuccin Mocha", true, {"#1e1e2e", "#cdd6f4", "#45475a", "#f5e0dc"},
         {"#cba6f7", "#f9e2af", "#a6e3a1", "#fab387", "#7f849c", "#89b4fa"}},
        {"Catppuccin Latte", false, {"#eff1f5", "#4c4f69", "#ccd0da", "#dc8a78"},
         {"#8839ef", "#df8e1d", "#40a02b", "#fe640b", "#8c8fa1", "#1e66f5"}},
        {"Pastel Night", true, {"#2a2a2a", "#ffffff", "#4a4a5a", "#ffffff"},
         {"#ecaac7", "#b398ee", "#95cf9c", "#e6a57c", "#8a8a8a", "#ffffff"}},
    };
    std::vector<Theme> out;
    out.reserve(std::size(rows));
    for (const auto& r : rows) out.push_back(theme(r.name, r.dark, r.ui, r.syntax));
    out.back().function = parse_color("#e6a57c");
    out.back().operator_ = parse_color("#ecaac7");
    return out;
}

std::string safe_file_name(std::string_view name) {
    std::string out;
    for (std::size_t i = 0; i < name.size();) {
        auto [cp, len] = decode(name, i);
        if (is_alnum(cp) || cp == ' ' || cp == '-' || cp == '_' || cp == '.') out.append(name.substr(i, len));
        else out += '_';
        i += len;
    }
    return out;
}

// ---- theme files ---------------------------------------------------------------------

std::string to_file(const Theme& t) {
    json o = json::object();
    o["name"] = t.name;
    o["dark"] = t.dark;
    for (const char* key : required_colors) o[key] = hex(t.*color_member(key));
    if (auto f = hex_opt(t.function)) o["function"] = *f;
    if (auto f = hex_opt(t.operator_)) o["operator"] = *f;
    return o.dump(2, ' ', false, json::error_handler_t::replace);
}

std::expected<Theme, std::string> from_file(std::string_view text) {
    auto doc = persist::StrictJson::parse(text);
    if (!doc) return std::unexpected(doc.error());
    const json& v = doc->value();
    if (!v.is_object()) return std::unexpected(located(*doc, "", persist::invalid_type(v, "struct Theme")));
    for (const auto& k : doc->repeated(v)) {
        bool known = k == "name" || k == "dark" || k == "function" || k == "operator";
        for (const char* key : required_colors) known = known || k == key;
        if (known) return std::unexpected(located(*doc, "", "duplicate field `" + k + "`"));
    }
    Theme t;
    auto need = [&](const char* key) -> const json* {
        auto it = v.find(key);
        return it == v.end() ? nullptr : &*it;
    };
    const json* name = need("name");
    if (!name) return std::unexpected(located(*doc, "", "missing field `name`"));
    if (!name->is_string()) return std::unexpected(located(*doc, "name", persist::invalid_type(*name, "a string")));
    t.name = name->get<std::string>();
    const json* dark = need("dark");
    if (!dark) return std::unexpected(located(*doc, "", "missing field `dark`"));
    if (!dark->is_boolean()) return std::unexpected(located(*doc, "dark", persist::invalid_type(*dark, "a boolean")));
    t.dark = dark->get<bool>();
    for (const char* key : required_colors) {
        const json* c = need(key);
        if (!c) return std::unexpected(located(*doc, "", "missing field `" + std::string(key) + "`"));
        auto color = file_color(*doc, *c, key);
        if (!color) return std::unexpected(color.error());
        t.*color_member(key) = *color;
    }
    for (const char* key : {"function", "operator"}) {
        const json* c = need(key);
        if (!c || c->is_null()) continue;
        auto color = file_color(*doc, *c, key);
        if (!color) return std::unexpected(color.error());
        (key[0] == 'f' ? t.function : t.operator_) = *color;
    }
    t.builtin = false;
    return t;
}

// ---- the library ------------------------------------------------------------------------

fs::path themes_folder() { return config::app_file("themes"); }

Library Library::load() { return load_from(themes_folder()); }

Library Library::load_from(const fs::path& folder) {
    Library lib;
    lib.folder = folder;
    lib.themes = builtins();
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return lib;
    std::vector<fs::path> paths;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const auto& p = it->path();
        if (p.extension() == ".json") paths.push_back(p);
    }
    std::sort(paths.begin(), paths.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().native() < b.filename().native(); });
    for (const auto& p : paths) {
        std::string file = persist::display(p.filename());
        auto text = persist::read_bytes(p);
        if (!text) {
            lib.problems.emplace_back(file, text.error());
            continue;
        }
        auto t = from_file(*text);
        if (!t) {
            lib.problems.emplace_back(file, t.error());
            continue;
        }
        bool taken = std::any_of(lib.themes.begin(), lib.themes.end(),
                                 [&](const Theme& x) { return x.name == t->name; });
        if (taken) {
            lib.problems.emplace_back(file, "a theme named " + t->name + " is already loaded");
            continue;
        }
        lib.themes.push_back(std::move(*t));
    }
    return lib;
}

const Theme& Library::for_mode(std::string_view dark_name, std::string_view light_name, bool dark) const {
    std::string_view want = dark ? dark_name : light_name;
    for (const auto& t : themes)
        if (t.name == want) return t;
    std::string_view fallback = dark ? "Darcula" : "IntelliJ Light";
    for (const auto& t : themes)
        if (t.name == fallback) return t;
    return themes.front();
}

fs::path Library::file_for(std::string_view name) const {
    // Names that map to one stem share "<stem>.json", "<stem> 2.json", ...;
    // each keeps its own file, wherever a gap left by a removal lies.
    std::string stem = safe_file_name(name);
    auto candidate = [&](std::uint64_t n) {
        return folder / (n == 1 ? stem + ".json" : stem + " " + std::to_string(n) + ".json");
    };
    std::vector<std::uint64_t> taken;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string file = it->path().filename().native();
        if (file == stem + ".json") {
            taken.push_back(1);
        } else if (file.starts_with(stem + " ") && file.ends_with(".json")) {
            std::string digits = file.substr(stem.size() + 1, file.size() - stem.size() - 6);
            std::uint64_t n = 0;
            auto [end, err] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
            if (err == std::errc() && end == digits.data() + digits.size() && n >= 2 && digits[0] != '0')
                taken.push_back(n);
        }
    }
    std::sort(taken.begin(), taken.end());
    for (auto n : taken) {
        auto held = persist::read_json<Theme>(candidate(n), from_file);
        if (held && held->first.name == name) return candidate(n);
    }
    std::uint64_t free = 1;
    for (auto n : taken)
        if (n == free) ++free;
    return candidate(free);
}

std::expected<void, std::string> Library::add(Theme t) {
    for (const auto& b : themes)
        if (b.builtin && b.name == t.name) return std::unexpected(t.name + " is a built-in theme's name");
    t.builtin = false;
    std::string bytes;
    try {
        bytes = to_file(t);
    } catch (const std::exception& e) {
        return std::unexpected(persist::json_error(e));
    }
    auto w = persist::write_atomic(file_for(t.name), bytes, false);
    if (!w) return std::unexpected(w.error());
    std::erase_if(themes, [&](const Theme& x) { return !x.builtin && x.name == t.name; });
    themes.push_back(std::move(t));
    return {};
}

std::expected<void, std::string> Library::remove(std::string_view name) {
    fs::path p = file_for(name);
    std::error_code ec;
    if (fs::exists(fs::symlink_status(p, ec))) {
        if (!fs::remove(p, ec) || ec) return std::unexpected(ec ? ec.message() : std::string("could not delete"));
    }
    std::erase_if(themes, [&](const Theme& x) { return !x.builtin && x.name == name; });
    return {};
}

// ---- VS Code import ----------------------------------------------------------------------

std::expected<Theme, std::string> from_vscode(std::string_view text, std::string_view fallback_name) {
    std::string clean = strip_trailing_commas(strip_comments(text));
    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(clean);
    } catch (const std::exception& e) {
        return std::unexpected("This isn't a Visual Studio Code theme file: " + persist::json_error(e));
    }

    const nlohmann::json* colors = nullptr;
    if (doc.is_object()) {
        auto it = doc.find("colors");
        if (it != doc.end() && it->is_object()) colors = &*it;
    }
    auto color_text = [&](const char* key) -> std::optional<std::string> {
        if (!colors) return std::nullopt;
        auto it = colors->find(key);
        if (it == colors->end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };

    std::vector<Rule> rules;
    std::optional<std::string> default_fg;
    const nlohmann::json* token_colors = nullptr;
    if (doc.is_object()) {
        auto it = doc.find("tokenColors");
        if (it != doc.end()) token_colors = &*it;
    }
    if (token_colors && token_colors->is_string()) {
        return std::unexpected("This theme keeps its colors in another file (" + token_colors->get<std::string>() +
                               "); import that file instead");
    } else if (token_colors && token_colors->is_array()) {
        for (const auto& el : *token_colors) {
            if (!el.is_object()) continue;
            auto s = el.find("settings");
            if (s == el.end() || !s->is_object()) continue;
            auto f = s->find("foreground");
            if (f == s->end() || !f->is_string()) continue;
            std::string fg = f->get<std::string>();
            auto scope = el.find("scope");
            std::vector<std::string> selectors;
            if (scope != el.end() && scope->is_string()) {
                std::string_view all = scope->get_ref<const std::string&>();
                for (;;) {
                    auto comma = all.find(',');
                    selectors.emplace_back(trim(all.substr(0, comma)));
                    if (comma == std::string_view::npos) break;
                    all.remove_prefix(comma + 1);
                }
            } else if (scope != el.end() && scope->is_array()) {
                for (const auto& x : *scope)
                    if (x.is_string()) selectors.emplace_back(trim(x.get_ref<const std::string&>()));
            } else {
                default_fg = fg;
                continue;
            }
            for (const auto& sel : selectors) {
                std::string word = last_word(sel);
                if (!word.empty()) rules.push_back({word, fg});
            }
        }
    } else if (doc.is_object() && doc.contains("include")) {
        return std::unexpected("This theme builds on another theme file (\"include\"); import that one instead");
    }

    std::optional<bool> dark;
    if (doc.is_object()) {
        auto it = doc.find("type");
        if (it != doc.end() && it->is_string()) {
            const auto& ty = it->get_ref<const std::string&>();
            if (ty == "dark" || ty == "hc" || ty == "hcDark") dark = true;
            else if (ty == "light" || ty == "hcLight") dark = false;
        }
    }
    Color background;
    if (auto bg = color_text("editor.background"); bg && parse_color(*bg)) background = *parse_color(*bg);
    else background = *parse_color(dark == false ? "#ffffff" : "#1e1e1e");
    if (!dark) {
        float lum = (0.2126f * background.r + 0.7152f * background.g + 0.0722f * background.b) / 255.0f;
        dark = lum < 0.5f;
    }
    if (rules.empty()) return std::unexpected("This theme has no syntax colors (tokenColors)");

    auto with_bg = [&](const std::optional<std::string>& t) -> std::optional<Color> {
        return t ? parse_color(*t, background) : std::nullopt;
    };
    Theme t;
    t.dark = *dark;
    t.background = background;
    if (auto c = with_bg(color_text("editor.foreground"))) t.foreground = *c;
    else if (auto d = with_bg(default_fg)) t.foreground = *d;
    else t.foreground = *parse_color(*dark ? "#d4d4d4" : "#202020");
    if (auto c = with_bg(color_text("editor.selectionBackground"))) t.selection = *c;
    else t.selection = *parse_color(*dark ? "#264f78" : "#add6ff");

    std::string_view name;
    if (doc.is_object()) {
        auto it = doc.find("name");
        if (it != doc.end() && it->is_string()) name = trim(it->get_ref<const std::string&>());
    }
    t.name = std::string(name.empty() ? trim(fallback_name) : name);

    t.keyword = lookup(rules, {"keyword.other.DML.sql", "keyword.other.sql", "keyword.control", "keyword",
                               "storage.modifier"},
                       background)
                    .value_or(t.foreground);
    t.type = lookup(rules, {"storage.type.sql", "storage.type", "support.type", "entity.name.type"}, background)
                 .value_or(t.foreground);
    t.string = lookup(rules, {"string.quoted.single.sql", "string.quoted.single", "string"}, background)
                   .value_or(t.foreground);
    t.number = lookup(rules, {"constant.numeric"}, background).value_or(t.foreground);
    t.comment = lookup(rules, {"comment.line.double-dash.sql", "comment.line", "comment"}, background)
                    .value_or(t.foreground);
    t.quoted_name = lookup(rules, {"variable.other", "variable", "entity.name.function", "support.function",
                                   "entity.name"},
                           background)
                        .value_or(t.foreground);
    t.function = lookup(rules, {"entity.name.function", "support.function"}, background);
    t.operator_ = lookup(rules, {"keyword.operator.sql", "keyword.operator"}, background);

    if (auto c = color_text("editorCursor.foreground"); c && parse_color(*c)) t.cursor = *parse_color(*c);
    else t.cursor = t.foreground;
    t.builtin = false;
    return t;
}

}  // namespace editor_theme
