/*
 * Draws the application's start page with Dear ImGui and returns what the user picked on it.
 * StartPage::ui runs once per frame and hands one optional action by reference through the
 * sections; a section overwrites it only when something in it is clicked. The functions before the
 * drawing code turn data into display text and measures: ages, connection details with passwords
 * masked, page width, and the split between new and earlier releases. Sections draw at the current
 * ImGui cursor and space themselves with explicit gaps, so their order in ui is the page from top
 * to bottom. The icon texture and the open state of the earlier updates are kept between frames.
 */
#include "start_page.h"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "about.h"
#include "app_icon.h"
#include "menu.h"
#include "build_info.h"
#include "info_draw.h"
#include "platform/fonts.h"
#include "platform/keys.h"
#include "safety.h"
#include "strutil.h"

namespace app::start {

using namespace info_draw;

// Both times are in seconds. A time ahead of now counts as zero elapsed, so clock skew reads "just
// now". Each unit is cut down, not rounded: 5400 seconds is "1 hour ago" and 7200 is "2 hours
// ago". A month is taken as 30 days (2592000 seconds), so 45 days reads "1 month ago".
std::string ago(std::int64_t time, std::int64_t now) {
    const std::int64_t elapsed = std::max<std::int64_t>(0, now - time);
    if (now < 0 || elapsed < 60) return "just now";
    if (elapsed < 3600) return std::to_string(elapsed / 60) + " min ago";
    // The plural starts at two whole units, where the division first gives 2; the day and month
    // lines follow the same pattern.
    if (elapsed < 86400) return std::to_string(elapsed / 3600) + (elapsed >= 7200 ? " hours ago" : " hour ago");
    if (elapsed < 2592000) return std::to_string(elapsed / 86400) + (elapsed >= 172800 ? " days ago" : " day ago");
    return std::to_string(elapsed / 2592000) + (elapsed >= 5184000 ? " months ago" : " month ago");
}

// Compares a stored time with the system clock, in seconds since the epoch.
std::string ago(std::uint64_t time) {
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch()).count();
    // Capped before the cast, since a larger unsigned value would turn negative and read as very
    // old; capped, it lies in the future and gives "just now".
    return ago(static_cast<std::int64_t>(std::min<std::uint64_t>(time, INT64_MAX)), now);
}

// Copies an ODBC connection string and replaces the value of each pwd or password key with four
// bullets, whatever its length. The rest keeps its spelling, spaces and order.
// "DSN=x;PWD={a;b}}c};UID=me" becomes "DSN=x;PWD=••••;UID=me": the ';' inside the braces does not
// end the value.
std::string hide_odbc_password(std::string_view s) {
    std::string out;
    std::size_t i = 0;
    while (i < s.size()) {
        // One attribute: key=value up to a ';' outside braces.
        std::size_t eq = s.find_first_of("=;", i);
        // A piece with no '=' before the next ';' has no value to mask, so it is copied through
        // with its ';', or to the end of the text.
        if (eq == std::string_view::npos || s[eq] == ';') {
            std::size_t end = eq == std::string_view::npos ? s.size() : eq + 1;
            out.append(s.substr(i, end - i));
            i = end;
            continue;
        }
        // Spaces after the '=' are passed over so that a brace behind them is still seen as
        // opening a braced value.
        std::size_t j = eq + 1;
        while (j < s.size() && strutil::is_space(s[j])) ++j;
        if (j < s.size() && s[j] == '{') {
            // "}}" stands for one brace inside a braced value.
            for (++j; j < s.size(); ++j) {
                // On the closing brace the loop stops with j on it. An unclosed brace runs j to
                // the end of the text, so the whole remainder counts as the value.
                if (s[j] != '}') continue;
                if (j + 1 < s.size() && s[j + 1] == '}') ++j;
                else break;
            }
        }
        // Searching from j skips any ';' inside braces. With no ';' left the value reaches the
        // end.
        std::size_t end = s.find(';', std::min(j, s.size()));
        if (end == std::string_view::npos) end = s.size();
        // Trimmed and lowered for the comparison only, so " Pwd " is matched too; the output takes
        // the key as written.
        const std::string key = strutil::ascii_lower(strutil::trim(s.substr(i, eq - i)));
        out.append(s.substr(i, eq + 1 - i));
        if (key == "pwd" || key == "password") out += "\u2022\u2022\u2022\u2022";
        else out.append(s.substr(eq + 1, end - eq - 1));
        // The ';' is written back only where one was found, so the text gains no trailing
        // separator. The next line may step one past the end, which ends the loop.
        if (end < s.size()) out += ';';
        i = end + 1;
    }
    return out;
}

// The names must stay separated by the middle dot, because new_connection_subtitle counts the dots
// to get the number of engines.
std::string_view engines_line() {
    return "PostgreSQL \u00B7 MySQL \u00B7 MariaDB \u00B7 Oracle \u00B7 SQL Server \u00B7 SQLite \u00B7 DuckDB \u00B7 "
           "Snowflake \u00B7 MongoDB \u00B7 ODBC";
}

// One more than the number of dots: nine dots give n = 10 and "Any of ten database types". Numbers
// past the word list, from 13 on, are written in digits.
std::string new_connection_subtitle() {
    // Counted from the engines line, so the card never disagrees with it.
    std::size_t n = 1;
    const std::string_view line = engines_line();
    for (std::size_t at = line.find("\u00B7"); at != std::string_view::npos; at = line.find("\u00B7", at + 1)) ++n;
    static constexpr const char* words[] = {"no", "one", "two", "three", "four", "five", "six",
                                            "seven", "eight", "nine", "ten", "eleven", "twelve"};
    const std::string count = n < std::size(words) ? words[n] : std::to_string(n);
    return "Any of " + count + " database types";
}

namespace {

// A MongoDB connection string's hosts as written, without the user and
// password before them, and the database its path names.
std::string uri_detail(const config::ConnectionConfig& c) {
    std::string_view uri = strutil::trim(c.mongo_uri);
    const auto scheme = uri.find("://");
    std::string_view rest = scheme == std::string_view::npos ? std::string_view() : uri.substr(scheme + 3);
    std::string_view hosts = rest.substr(0, rest.find_first_of("/?"));
    if (auto at = hosts.rfind('@'); at != std::string_view::npos) hosts.remove_prefix(at + 1);
    std::string_view path;
    // A slash after the '?' belongs to the options and names no database. With no '?' the search
    // gives npos, which is larger than any slash position.
    if (auto slash = rest.find('/'); slash != std::string_view::npos && slash < rest.find('?')) {
        path = rest.substr(slash + 1);
        path = path.substr(0, path.find('?'));
    }
    std::string s(hosts);
    // The connection's own database field wins over the one named in the path.
    if (!c.database.empty()) s += "/" + c.database;
    else if (!path.empty()) s += "/" + std::string(path);
    return s;
}

}  // namespace

// The second line of a connection's row: the file path for file databases, the host alone for
// Snowflake, the masked string for ODBC, and host:port with an optional /database otherwise.
std::string conn_detail(const config::ConnectionConfig& c) {
    using config::Driver;
    switch (c.driver) {
        case Driver::Sqlite: case Driver::DuckDb: return c.path;
        case Driver::Snowflake: return c.host;
        case Driver::Odbc: return hide_odbc_password(c.odbc_connection_string);
        // The connection string is used instead of the host and port fields.
        case Driver::MongoDb:
            // A blank connection string, spaces included, falls through to host and port below.
            if (!strutil::trim(c.mongo_uri).empty()) return uri_detail(c);
            break;
        default: break;
    }
    std::string s = c.host + ":" + std::to_string(c.port);
    if (!c.database.empty()) s += "/" + c.database;
    return s;
}

// Keeps the content between 320 and 820 wide and centres it. 1000 available gives 820 with an
// indent of 90 before rounding; 300 gives 320 with no indent, so the content is then wider than
// the space.
Layout layout(float available) {
    Layout l;
    l.content_width = std::clamp(available - 48, 320.0f, 820.0f);
    l.indent = round32(std::max(0.0f, (available - l.content_width) * 0.5f));
    // quick_actions and lists test the same 600 against their width themselves, so a new threshold
    // has to be set in all three places.
    l.side_by_side = l.content_width >= 600;
    return l;
}

// Expects the newest release first. If the seen title is at index 2 of 5, releases 0 and 1 are new
// and 2 to 4 are earlier.
Seen split_releases(const std::vector<whats_new::Release>& releases, std::string_view seen) {
    for (std::size_t b = 0; b < releases.size(); ++b)
        if (releases[b].title == seen) return {b, b};
    // With no title seen yet, everything is new and nothing is earlier. A title that matches no
    // release falls to the last line instead: nothing is new and all of it is earlier.
    if (seen.empty()) return {releases.size(), releases.size()};
    return {0, 0};
}

namespace {

// These values index a Palette, so their order must match both colour lists in palette, and the
// array size must follow if a hue is added.
enum Hue { Blue, Green, Purple, Orange, Red, Teal };
using Palette = std::array<ImU32, 6>;

Palette palette(bool dark) {
    if (dark)
        return {IM_COL32(96, 160, 255, 255), IM_COL32(80, 200, 120, 255), IM_COL32(178, 132, 255, 255),
                IM_COL32(255, 168, 64, 255), IM_COL32(255, 110, 100, 255), IM_COL32(64, 200, 210, 255)};
    return {IM_COL32(30, 110, 230, 255), IM_COL32(30, 150, 80, 255), IM_COL32(130, 80, 220, 255),
            IM_COL32(215, 120, 20, 255), IM_COL32(210, 60, 50, 255), IM_COL32(20, 150, 160, 255)};
}

// The text cut to a width with "…" at its end.
std::string fit(std::string_view s, float size, float width) {
    if (text_size(s, size).x <= width) return std::string(s);
    std::size_t n = s.size();
    while (n > 0) {
        // Steps back one whole UTF-8 character: bytes of the form 10xxxxxx continue a character,
        // and cutting before one would leave a broken sequence in front of the ellipsis.
        do --n;
        while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80);
        std::string t = std::string(s.substr(0, n)) + "\u2026";
        if (text_size(t, size).x <= width) return t;
    }
    // Reached when even the ellipsis is too wide, or the text is empty and the width negative; the
    // result can then exceed the width.
    return "\u2026";
}

// Draws a rounded label with 7 units of padding at each side and 1 above and below, straight into
// the draw list. The closing Dummy claims that area, so layout and SameLine treat the pill as an
// item.
void pill(std::string_view s, ImU32 colour) {
    const ImVec2 ts = text_size(s, 11);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const ImVec2 q(p.x + ts.x + 14, p.y + ts.y + 2);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(p, q, scale(colour, 0.18f), 9);
    dl->AddRect(p, q, scale(colour, 0.6f), 9, 0, 1);
    dl->AddText(ImGui::GetFont(), text_px(11), ImVec2(p.x + 7, p.y + 1), colour, s.data(), s.data() + s.size());
    ImGui::Dummy(ImVec2(q.x - p.x, q.y - p.y));
}

// A pill standing on the line of a taller item just drawn.
void pill_beside(std::string_view s, ImU32 colour, float gap) {
    // Read before anything else is submitted, since these calls describe the last item; the pill
    // must therefore be asked for right after the item it belongs to.
    const float line_top = ImGui::GetItemRectMin().y, line_h = ImGui::GetItemRectSize().y;
    ImGui::SameLine(0, gap);
    const float h = text_size(s, 11).y + 2;
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, line_top + (line_h - h) * 0.5f));
    pill(s, colour);
}

// Text of several sizes and colours wrapped word by word at a width.
struct Span {
    std::string text;
    // A layout size, turned into pixels by text_px before it is measured or drawn.
    float size;
    ImU32 colour;
};

// The x position carries over from one span to the next, so differently styled spans flow as one
// paragraph. Spaces are the only break points, and wrapped lines start again at the left edge,
// under the first span.
void wrapped_spans(const std::vector<Span>& spans, float width) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImFont* f = ImGui::GetFont();
    float line_h = 0;
    // Every line gets the height of the largest span, which keeps line spacing even when sizes are
    // mixed.
    for (auto& s : spans) line_h = std::max(line_h, text_px(s.size) * 1.2f);
    float x = 0, y = 0;
    for (auto& s : spans) {
        const float px = text_px(s.size);
        std::size_t i = 0;
        while (i < s.text.size()) {
            // A word with the spaces after it.
            std::size_t j = s.text.find(' ', i);
            j = j == std::string::npos ? s.text.size() : s.text.find_first_not_of(' ', j);
            if (j == std::string::npos) j = s.text.size();
            const char* b = s.text.data() + i;
            const char* e = s.text.data() + j;
            const char* word_end = e;
            while (word_end > b && word_end[-1] == ' ') --word_end;
            // Measured without the trailing spaces, so a word that just fits is not pushed down by
            // the space behind it; the advance below does include them.
            const float w = f->CalcTextSizeA(px, FLT_MAX, 0, b, word_end).x;
            // The x > 0 test leaves a word wider than the whole width at the start of its line,
            // where it overruns, instead of adding an empty line before it.
            if (x > 0 && x + w > width) {
                x = 0;
                y += line_h;
            }
            // The 0.6 share of the spare height sets smaller text lower in the line: in a line of
            // 24, text of 20 starts at 2.4 and text of 10 at 8.4.
            dl->AddText(f, px, ImVec2(origin.x + x, origin.y + y + (line_h - px) * 0.6f), s.colour, b, e);
            x += f->CalcTextSizeA(px, FLT_MAX, 0, b, e).x;
            i = j;
        }
    }
    // The text went straight to the draw list, so this reserves its height for whatever follows.
    ImGui::Dummy(ImVec2(width, y + line_h));
}

void hero(std::uintptr_t icon, const Palette& pal, float width) {
    app_icon::draw(icon, 72);
    ImGui::SameLine(0, 10);
    ImGui::BeginGroup();
    ImGui::Dummy(ImVec2(0, 6));
    text(build_info::product, 30, strong());
    pill_beside("BETA", pal[Orange], 4);
    // 82 is the icon's 72 plus the gap of 10 after it.
    const float rest = std::max(40.0f, width - 82);
    wrapped_spans({{build_info::long_version(), 13, weak()}}, rest);
    ImGui::Dummy(ImVec2(0, 2));
    wrapped_spans({{std::string(engines_line()), 13, weak()}}, rest);
    ImGui::EndGroup();
    ImGui::Dummy(ImVec2(0, 14));
    // The colour strip; each segment a little wider than its share so no seam shows.
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const int order[] = {Blue, Teal, Green, Orange, Red, Purple};
    const float seg = width / 6;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (int i = 0; i < 6; ++i) {
        const float x0 = p.x + seg * i, x1 = std::min(p.x + width, x0 + seg + 0.5f);
        const ImDrawFlags corners = i == 0 ? ImDrawFlags_RoundCornersLeft
                                    : i == 5 ? ImDrawFlags_RoundCornersRight
                                             : ImDrawFlags_RoundCornersNone;
        dl->AddRectFilled(ImVec2(x0, p.y), ImVec2(x1, p.y + 4), pal[order[i]], i == 0 || i == 5 ? 2.0f : 0.0f,
                          corners);
    }
    ImGui::Dummy(ImVec2(width, 4));
}

// An invisible button takes the space and the clicks, and the rest is painted over its rectangle
// without adding items, so a SameLine after the card still refers to the whole card. The title
// serves as the ImGui ID, so cards in one window need different titles.
bool action_card(std::string_view icon, std::string_view title, std::string_view subtitle, ImU32 colour,
                 float width) {
    ImGui::PushID(title.data(), title.data() + title.size());
    const bool clicked = ImGui::InvisibleButton("##card", ImVec2(width, 72));
    ImGui::PopID();
    const bool hovered = ImGui::IsItemHovered();
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    const float mid = (a.y + b.y) * 0.5f;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(a, b, scale(colour, hovered ? 0.24f : 0.13f), 10);
    dl->AddRect(a, b, scale(colour, hovered ? 0.95f : 0.45f), 10, 0, 1);
    dl->AddCircleFilled(ImVec2(a.x + 32, mid), 18, colour, 32);
    const std::string glyph = platform::fold_symbols(icon);
    const ImVec2 gs = text_size(glyph, 17);
    dl->AddText(ImGui::GetFont(), text_px(17), ImVec2(a.x + 32 - gs.x * 0.5f, mid - gs.y * 0.5f),
                IM_COL32(255, 255, 255, 255), glyph.c_str());
    // A narrow card cuts its texts short rather than run past its edge;
    // its tooltip then shows them whole.
    const float room = width - 62 - 10;
    const std::string t = fit(title, 15.5f, room), s = fit(subtitle, 12, room);
    const ImVec2 ts = text_size(t, 15.5f), ss = text_size(s, 12);
    dl->AddText(ImGui::GetFont(), text_px(15.5f), ImVec2(a.x + 62, mid - 9 - ts.y * 0.5f), strong(), t.c_str());
    dl->AddText(ImGui::GetFont(), text_px(12), ImVec2(a.x + 62, mid + 11 - ss.y * 0.5f), weak(), s.c_str());
    if (hovered && (t != title || s != subtitle))
        ImGui::SetTooltip("%s", (std::string(title) + "\n" + std::string(subtitle)).c_str());
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    return clicked;
}

void quick_actions(float width, const Palette& pal, std::optional<StartAction>& result) {
    // Kept in a local because the card below holds only a pointer into it, which must stay valid
    // until the cards are drawn.
    const std::string engines_subtitle = new_connection_subtitle();
    struct Card {
        const char* icon;
        const char* title;
        const char* subtitle;
        Hue hue;
        StartAction action;
    };
    const Card cards[] = {
        {"\u2795", "New Connection", engines_subtitle.c_str(), Blue, NewConnection{}},
        {"\U0001F4DD", "New Query Console", "A blank SQL editor", Green, NewConsole{}},
        {"\U0001F5C4", "Open SQLite File", "Browse a database file", Purple, OpenSqliteFile{}},
    };
    const bool row = width >= 600;
    // Three cards with two gaps of 12: a width of 820 gives about 265 each.
    const float w = row ? (width - 24) / 3 : width;
    for (std::size_t i = 0; i < 3; ++i) {
        if (i > 0) {
            if (row) ImGui::SameLine(0, 12);
            else ImGui::Dummy(ImVec2(0, 12));
        }
        if (action_card(cards[i].icon, cards[i].title, cards[i].subtitle, pal[cards[i].hue], w))
            result = cards[i].action;
    }
}

void section_header(std::string_view title, std::size_t count, ImU32 colour) {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const ImVec2 ts = text_size(title, 15);
    const float h = std::max(18.0f, ts.y);
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(p.x, p.y + (h - 18) * 0.5f), ImVec2(p.x + 4, p.y + (h + 18) * 0.5f),
                                              colour, 2);
    ImGui::Dummy(ImVec2(4, h));
    ImGui::SameLine(0, 8);
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, p.y + (h - ts.y) * 0.5f));
    text(title, 15, strong());
    // A count of zero draws no pill.
    if (count > 0) pill_beside(std::to_string(count), colour, 8);
    // Returns to the left edge at a fixed height, so the header takes the same space with or
    // without the pill.
    ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + h));
    ImGui::Dummy(ImVec2(0, 6));
}

void empty_note(std::string_view s) {
    ImGui::Dummy(ImVec2(0, 4));
    text(s, 13, weak());
}

struct RowResponse {
    bool clicked = false;
    bool menu = false;
};

// Draws one row of the two lists, with a dot that is filled or hollow, and reports left and right
// clicks apart. The id must be unique within its window, because the inner button has the same
// label in each row.
RowResponse list_row(std::string_view id, ImU32 colour, bool filled, std::string_view title, std::string_view detail,
                     std::string_view tag, float width) {
    ImGui::PushID(id.data(), id.data() + id.size());
    RowResponse r;
    r.clicked = ImGui::InvisibleButton("##row", ImVec2(width, 44));
    // InvisibleButton answers to the left button by default, so the right one is asked for
    // separately, while the row is still the last item.
    r.menu = ImGui::IsItemClicked(ImGuiMouseButton_Right);
    ImGui::PopID();
    const bool hovered = ImGui::IsItemHovered();
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    const float mid = (a.y + b.y) * 0.5f;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (hovered) dl->AddRectFilled(a, b, scale(colour, 0.14f), 8);
    if (filled) dl->AddCircleFilled(ImVec2(a.x + 14, mid), 5.5f, colour, 20);
    else dl->AddCircle(ImVec2(a.x + 14, mid), 5, colour, 20, 1.6f);
    // The tag, when there is one, moves this limit left. In a row 400 wide the title has 400 - 24
    // - 10 - 30 = 336 without a tag; a tag text 60 wide starts its box at 316 and leaves 276.
    float right = b.x - 24;
    if (!tag.empty()) {
        const ImVec2 ts = text_size(tag, 11.5f);
        const ImVec2 q(b.x - 10, mid + ts.y * 0.5f + 3);
        const ImVec2 p(q.x - ts.x - 14, mid - ts.y * 0.5f - 3);
        dl->AddRectFilled(p, q, scale(colour, 0.16f), 9);
        dl->AddText(ImGui::GetFont(), text_px(11.5f), ImVec2(p.x + 7, p.y + 3), colour, tag.data(),
                    tag.data() + tag.size());
        right = p.x;
    }
    const float x = a.x + 30;
    const float max_w = std::max(40.0f, right - 10 - x);
    const std::string t = fit(title, 14, max_w);
    const float th = text_size(t, 14).y;
    if (!detail.empty()) {
        dl->AddText(ImGui::GetFont(), text_px(14), ImVec2(x, a.y + 5), strong(), t.c_str());
        const std::string d = fit(detail, 11.5f, max_w);
        dl->AddText(ImGui::GetFont(), text_px(11.5f), ImVec2(x, a.y + 25), weak(), d.c_str());
    } else {
        // With no detail the title is centred in the row.
        dl->AddText(ImGui::GetFont(), text_px(14), ImVec2(x, mid - th * 0.5f), strong(), t.c_str());
    }
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    return r;
}

// A filled dot marks a connected row. Each row's config pointer is dereferenced unchecked, so it
// must not be null.
void connections(std::span<const ConnRow> rows, const Palette& pal, float width, std::optional<StartAction>& result) {
    section_header("Connections", rows.size(), pal[Blue]);
    if (rows.empty()) empty_note("No connections yet. Add one with New Connection.");
    for (const ConnRow& row : rows) {
        const auto& c = *row.config;
        const ImU32 colour = IM_COL32(c.color[0], c.color[1], c.color[2], 255);
        auto r = list_row(c.id, colour, row.connected, c.display_name(), conn_detail(c), safety::engine_name(c.driver), width);
        if (r.clicked) result = Connect{c.id};
        // The connection's id makes the popup name differ per row; the same string must be used to
        // open the popup and to draw it.
        const std::string menu_id = "conn_menu##" + c.id;
        if (r.menu) menu::open_at_pointer(menu_id.c_str());
        // The page sets item spacing to zero, which would pack the menu entries together, so the
        // menu gets its own spacing. The pop below runs whether or not the popup is open.
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 4));
        if (ImGui::BeginPopup(menu_id.c_str())) {
            if (ImGui::MenuItem("Connect")) result = Connect{c.id};
            if (ImGui::MenuItem("Edit Connection\u2026")) result = EditConnection{c.id};
            ImGui::EndPopup();
        }
        ImGui::PopStyleVar();
    }
}

void saved_queries(std::span<const SavedQuery* const> recent, const NameLookup& name_of, const Palette& pal,
                   float width, std::optional<StartAction>& result) {
    section_header("Recent Saved Queries", recent.size(), pal[Orange]);
    if (recent.empty())
        empty_note("Save a query from a console (" + platform::shortcut_label("\u21E7\u2318S") + ") to find it here.");
    for (const SavedQuery* q : recent) {
        std::string detail;
        // The lookup may be an empty function, and it may find no name. The detail is then the
        // database alone, or empty if that is missing too.
        const auto name = name_of ? name_of(q->conn_id) : std::nullopt;
        if (name) detail = *name;
        if (!q->database.empty()) detail += name ? " \u00B7 " + q->database : q->database;
        if (list_row(q->id, pal[Orange], false, q->name, detail, ago(q->updated), width).clicked)
            result = OpenSavedQuery{q->id};
    }
}

void lists(std::span<const ConnRow> rows, std::span<const SavedQuery* const> recent, const NameLookup& name_of,
           const Palette& pal, float width, std::optional<StartAction>& result) {
    const bool two = width >= 600;
    // Two columns with a gap of 20: 820 gives 400 each.
    const float col = two ? (width - 20) / 2 : width;
    // Each list is a group, so SameLine can place the second beside the whole of the first and not
    // beside its last row.
    ImGui::BeginGroup();
    connections(rows, pal, col, result);
    ImGui::EndGroup();
    if (two) ImGui::SameLine(0, 20);
    else ImGui::Dummy(ImVec2(0, 20));
    ImGui::BeginGroup();
    saved_queries(recent, name_of, pal, col, result);
    ImGui::EndGroup();
}

// The button must remain the last item submitted here, because whats_new_section asks afterwards
// whether it is hovered to show a tooltip. The label is also the ImGui ID, so labels in one window
// must differ.
bool tinted_button(std::string_view label, ImU32 colour, float fill, float stroke) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::PushStyleColor(ImGuiCol_Button, scale(colour, fill));
    // Hover and press strengthen the fill by factors: 0.12 becomes 0.24 and 0.36.
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, scale(colour, fill * 2));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, scale(colour, fill * 3));
    ImGui::PushStyleColor(ImGuiCol_Border, scale(colour, stroke));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 14);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1);
    const std::string text = platform::fold_symbols(label);
    const bool clicked = ImGui::Button(text.c_str());
    // These counts must match the pushes above, two style values and five colours, or the styling
    // leaks into later items.
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(5);
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    return clicked;
}

void footer(const Palette& pal, float width, std::optional<StartAction>& result) {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddLine(p, ImVec2(p.x + width, p.y), ImGui::GetColorU32(ImGuiCol_Separator));
    ImGui::Dummy(ImVec2(width, 1));
    ImGui::Dummy(ImVec2(0, 8));
    if (tinted_button("\U0001F41E  Report Issue", pal[Red], 0.12f, 0.45f)) result = ReportIssue{};
    ImGui::SameLine(0, 10);
    if (tinted_button("\U0001F4A1  Request Feature", pal[Orange], 0.12f, 0.45f)) result = RequestFeature{};
    ImGui::SameLine(0, 10);
    if (tinted_button("\u2139  About Quilvane", pal[Teal], 0.12f, 0.45f)) result = About{};
}

// Prints one release as a title and a bullet list, in stronger colours and with a pill when it is
// new. Bullet, label, colon and text of an item go into one wrapped_spans call, so they wrap
// together; the colon appears only when both label and text exist.
void release(const whats_new::Release& r, bool is_new, const Palette& pal, float width) {
    const std::string title = r.title == "Unreleased" ? "In development" : r.title;
    text(title, 13, is_new ? strong() : weak());
    if (is_new) pill_beside("NEW", pal[Green], 6);
    ImGui::Dummy(ImVec2(0, 4));
    const ImU32 bullet = is_new ? pal[Green] : weak();
    const ImU32 label = is_new ? strong() : weak();
    const ImU32 body = is_new ? normal() : weak();
    for (auto& it : r.items) {
        const float indent = it.nested ? round32(22) : 0;
        std::vector<Span> spans{{"\u25CF  ", 9, bullet}};
        if (!it.label.empty()) {
            spans.push_back({it.label, 13.5f, label});
            if (!it.text.empty()) spans.push_back({": ", 13.5f, body});
        }
        if (!it.text.empty()) spans.push_back({it.text, 13.5f, body});
        if (indent > 0) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + indent);
        // The indent is taken off the width, so nested items end at the same right edge as the
        // others.
        wrapped_spans(spans, width - indent);
        ImGui::Dummy(ImVec2(0, 2));
    }
}

void whats_new_section(std::string_view seen, bool& show_earlier, const Palette& pal, float width,
                       std::optional<StartAction>& result) {
    const auto& releases = whats_new::releases();
    // Leaves before the draw list is split, so no split is left unmerged.
    if (releases.empty()) return;
    const Seen s = split_releases(releases, seen);
    // The header counts the items of the new releases, not the releases; with nothing new it is
    // zero and the pill disappears.
    std::size_t items = 0;
    for (std::size_t i = 0; i < s.unseen; ++i) items += releases[i].items.size();
    section_header("What's New", items, pal[Green]);

    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const float inner = width - 32;
    // The panel behind the text needs the height of the text, known only after drawing it. The
    // content therefore goes to channel 1 first and the background to channel 0 later, and the
    // merge puts channel 0 underneath. A draw list takes one such split at a time, so nothing
    // before ChannelsMerge may split it again.
    dl->ChannelsSplit(2);
    dl->ChannelsSetCurrent(1);
    ImGui::SetCursorScreenPos(ImVec2(top.x + 16, top.y + 12));
    ImGui::BeginGroup();
    // Makes the group at least the full inner width, even if its text is short.
    ImGui::Dummy(ImVec2(inner, 0));
    if (s.unseen > 0) {
        for (std::size_t i = 0; i < s.unseen; ++i) {
            if (i > 0) ImGui::Dummy(ImVec2(0, 10));
            release(releases[i], true, pal, inner);
        }
    } else {
        // This branch also covers a seen title that matches no release.
        const std::string newest = releases.front().title == "Unreleased" ? "this development build"
                                                                          : releases.front().title;
        ImGui::PushStyleColor(ImGuiCol_Text, weak());
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + inner);
        ImGui::TextUnformatted(("You're up to date with " + newest + ".").c_str());
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
    }
    ImGui::Dummy(ImVec2(0, 8));
    const float row_x = ImGui::GetCursorPosX();
    if (s.earlier_from < releases.size()) {
        const std::string label = std::string(show_earlier ? "\u23F7" : "\u23F5") + " Earlier updates (" +
                                  std::to_string(releases.size() - s.earlier_from) + ")";
        ImGui::PushStyleColor(ImGuiCol_Text, pal[Green]);
        ImGui::PushStyleColor(ImGuiCol_Button, IM_COL32(0, 0, 0, 0));
        // The flag lives in the page object, so the choice lasts between frames; the loop further
        // down already follows the new value in this frame.
        if (ImGui::Button(label.c_str())) show_earlier = !show_earlier;
        ImGui::PopStyleColor(2);
    }
    if (s.unseen > 0) {
        const char* got = "\u2714  Got it";
        // The button's width is worked out ahead from its text and frame padding, so that it can
        // be placed against the right edge.
        const float bw = ImGui::CalcTextSize(got).x + ImGui::GetStyle().FramePadding.x * 2;
        if (s.earlier_from < releases.size()) ImGui::SameLine();
        ImGui::SetCursorPosX(row_x + inner - bw);
        // Reports the newest title. Once that comes back as the seen one, split_releases finds it
        // at index 0: nothing is new and everything is earlier.
        if (tinted_button(got, pal[Green], 0.14f, 0.5f)) result = MarkWhatsNewSeen{releases.front().title};
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Mark these as read");
    }
    if (show_earlier)
        for (std::size_t i = s.earlier_from; i < releases.size(); ++i) {
            ImGui::Dummy(ImVec2(0, 10));
            release(releases[i], false, pal, inner);
        }
    ImGui::EndGroup();
    // Right after EndGroup the last item is the whole group; the added 12 repeats the padding at
    // the top.
    const float bottom = ImGui::GetItemRectMax().y + 12;
    dl->ChannelsSetCurrent(0);
    dl->AddRectFilled(top, ImVec2(top.x + width, bottom), scale(pal[Green], 0.06f), 10);
    dl->AddRect(top, ImVec2(top.x + width, bottom), scale(pal[Green], 0.30f), 10, 0, 1);
    dl->ChannelsMerge();
    // Moves on from the panel's lower edge rather than the group's, so the next section clears the
    // padding.
    ImGui::SetCursorScreenPos(ImVec2(top.x, bottom));
    ImGui::Dummy(ImVec2(width, 0));
}

void copyright(float width) {
    ImGui::PushStyleColor(ImGuiCol_Text, weak());
    // The wrap position is measured in window coordinates, so the cursor's own offset is added to
    // the width.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::TextUnformatted(
        (std::string(about::kNotice) + "  \u00B7  Beta: please report anything that looks wrong.").c_str());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

}  // namespace

// Returns the action picked in this frame, or nothing. The icon texture is made on the first call
// and reused afterwards.
std::optional<StartAction> StartPage::ui(std::span<const ConnRow> rows, std::span<const SavedQuery* const> recent,
                                         const NameLookup& name_of, std::string_view whats_new_seen) {
    if (!icon) icon = app_icon::make_texture();
    const Palette pal = palette(dark_mode());
    std::optional<StartAction> result;
    ImGui::BeginChild("##start_page", ImVec2(0, 0), false);
    // The page is laid out for a 13-point font in points of the layout;
    // the interface font is larger (96 dpi against 72), so it is scaled down.
    ImGui::SetWindowFontScale(72.0f / 96.0f);
    // With zero spacing, the Dummy and SameLine numbers in the sections are the exact gaps; any
    // other value would be added to each of them.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    const Layout l = layout(ImGui::GetContentRegionAvail().x);
    const float w = l.content_width;
    // The top margin is 8% of the window height, kept between 16 and 72: a height of 600 gives 48.
    ImGui::Dummy(ImVec2(0, round32(std::clamp(ImGui::GetWindowHeight() * 0.08f, 16.0f, 72.0f))));
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + l.indent);
    // The group fixes the indented x as the left edge, so each new line inside returns there;
    // without it only the first item would be indented.
    ImGui::BeginGroup();
    ImGui::Dummy(ImVec2(w, 0));
    hero(*icon, pal, w);
    ImGui::Dummy(ImVec2(0, 22));
    quick_actions(w, pal, result);
    ImGui::Dummy(ImVec2(0, 26));
    lists(rows, recent, name_of, pal, w, result);
    ImGui::Dummy(ImVec2(0, 28));
    footer(pal, w, result);
    ImGui::Dummy(ImVec2(0, 22));
    whats_new_section(whats_new_seen, show_earlier, pal, w, result);
    ImGui::Dummy(ImVec2(0, 18));
    copyright(w);
    ImGui::Dummy(ImVec2(0, 24));
    ImGui::EndGroup();
    ImGui::PopStyleVar();
    // EndChild must be called whatever BeginChild returned, so there is no early return between
    // the two.
    ImGui::EndChild();
    return result;
}

}  // namespace app::start
