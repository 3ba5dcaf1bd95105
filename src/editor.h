// The code editor widget: a UTF-8 buffer with byte offsets, a cursor and a
// selection, undo steps, colouring kept per line, drawn with the GUI
// toolkit's draw lists. Only the visible lines are drawn each frame and an
// edit re-colours from its line onward until the lexer's line states meet
// the old ones again or the lines in view end (the rest waits until it is
// shown), so a script of many megabytes stays quick to type in.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dialect.h"
#include "mql/lex.h"
#include "pretty.h"
#include "sql_highlight.h"
#include "theme.h"

namespace editor {

using Color = editor_theme::Color;

// What colours the text. SQL and the shell language are coloured line by
// line; the others colour the whole text again after a change (they hold
// single values, not scripts).
enum class Language : std::uint8_t { Plain, Sql, Shell, Json, JsonPart, Xml, ShellValue };

// The value kinds of the beautifier coloured as such.
Language language_of(pretty::PrettyKind kind);

// A run of one line: bytes [start, end) relative to the line's start.
struct Span {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    Color color;
};

// Anchor and caret as byte offsets; no selection when they are equal.
struct Cursor {
    std::size_t anchor = 0;
    std::size_t caret = 0;
    std::size_t lo() const { return anchor < caret ? anchor : caret; }
    std::size_t hi() const { return anchor < caret ? caret : anchor; }
    bool empty() const { return anchor == caret; }
    friend bool operator==(const Cursor&, const Cursor&) = default;
};

struct Edit {
    std::size_t pos = 0;
    std::string removed;
    std::string inserted;
};

// One undo step: its edits in the order they were made, and the cursor
// before the first and after the last.
struct Step {
    std::vector<Edit> edits;
    Cursor before;
    Cursor after;
    bool typing = false;  // typed characters may join it
};

// The colours of the whole text, line by line.
class Colouring {
public:
    // Colours a long text's first lines only; colour_lines colours the
    // others as they are shown.
    void reset(std::string_view text, Language lang, Dialect dialect, const Theme& theme);
    // After text[pos, pos + removed) was replaced by `inserted` bytes.
    void edited(std::string_view text, std::size_t pos, std::size_t removed, std::size_t inserted);

    // The end of the lines the editor shows: an edit colours from its line
    // on until the lexer's state meets the earlier colouring, but not past
    // them; the lines after are left for colour_lines. Without a view an
    // edit colours as far as it must.
    void set_view(std::size_t last) { view_last_ = last; }
    // Colours the lines before `last` that an edit left for later.
    void colour_lines(std::string_view text, std::size_t last);
    // Lines from here on wait for colour_lines.
    std::size_t coloured_to() const { return coloured_to_; }

    std::size_t line_count() const { return starts_.size(); }
    std::size_t line_start(std::size_t line) const { return starts_[line]; }
    // End of the line's text, before its line break. A line ends where the
    // language's lexer ends one: at a line feed, and for the shell language
    // also at a lone carriage return, U+2028 and U+2029, for PostgreSQL and
    // DuckDB at a lone carriage return (it ends a "--" comment there).
    std::size_t line_end(std::string_view text, std::size_t line) const;
    std::size_t line_of(std::size_t offset) const;
    const std::vector<Span>& spans(std::size_t line) const { return spans_[line]; }
    Language language() const { return lang_; }

    // Lines coloured again by the last reset or edit (for tests and benchmarks).
    std::size_t last_recoloured() const { return recoloured_; }
    // Bytes the lexer, the comment depth count and the searches for a
    // body's closing tag went over in the last reset, edit or colour_lines
    // (for tests: it must stay linear in the text).
    std::size_t last_work() const { return work_; }

private:
    // Where the lexer may start again at a line that begins inside a
    // string, a quoted name or a comment: the token's start, and the
    // opening that, put before the line, makes the lexer read it as that
    // token's rest (the token's first `len` bytes, or "/*" `depth` times).
    // None (len and depth 0) where that doesn't hold. In the shell language
    // `no_regex` tells that the token follows one after which a slash is
    // division, not a regular expression. A line inside a dollar-quoted
    // body reads on from the body's tag (`tag` bytes at `body`) with the
    // rest of the fields telling the code's state inside it (none: between
    // tokens); `closed` tells whether the body closed when it was lexed,
    // which decides whether its lines are code or a string. A line inside
    // a body nested in that one reads on from both tags, the nested one's
    // (`tag2` bytes at `body2`, `closed2`) after the outer's.
    struct Resume {
        std::size_t from = 0;
        std::uint8_t len = 0;
        bool no_regex = false;
        std::uint32_t depth = 0;
        std::size_t body = 0;
        std::uint8_t tag = 0;
        bool closed = false;
        std::size_t body2 = 0;
        std::uint8_t tag2 = 0;
        bool closed2 = false;
    };
    // A dollar-quoted body: where its tag begins, the tag's length, whether
    // it closes; and the same of a body nested in it (tag2 0: none).
    struct Body {
        std::size_t at = 0;
        std::size_t tag = 0;
        bool closed = false;
        std::size_t at2 = 0;
        std::size_t tag2 = 0;
        bool closed2 = false;
    };
    void colour_all(std::string_view text);
    void colour_sql(std::string_view text, std::size_t first, std::size_t last_changed);
    void put(std::size_t from_line, std::size_t to_line, std::size_t a, std::size_t b, Color c);
    // The length of the line break at text[i], or 0.
    std::size_t break_at(std::string_view text, std::size_t i) const;
    // Lexes lines [s, e] as one window: whether each line after s starts
    // between tokens, and where the others may be lexed from again.
    void window_states(std::string_view text, std::size_t s, std::size_t e, std::vector<std::uint8_t>& fresh,
                       std::vector<Resume>& resume);
    std::size_t run_on(std::string_view text, std::size_t e) const;
    bool resumable(std::size_t line) const {
        return clean_[line] || resume_[line].len || resume_[line].depth || resume_[line].tag;
    }
    // Where the first `tag` at or after `pos` begins, npos for none.
    std::size_t find_tag(std::string_view text, std::string_view tag, std::size_t pos);
    void tag_edited(std::string_view text, std::size_t pos, std::size_t removed, std::size_t inserted);
    bool body_closes(std::string_view text, std::size_t at, std::size_t tag) {
        return find_tag(text, text.substr(at, tag), at + tag) != std::string_view::npos;
    }
    // Whether the body at `at2` nested in the one at `at` closes inside it
    // (anywhere after it when the outer one doesn't close).
    bool nested_closes(std::string_view text, std::size_t at, std::size_t tag, std::size_t at2, std::size_t tag2);
    // Where to colour again from when whether a body closes is no longer as it was lexed.
    std::optional<std::size_t> body_changed(std::string_view text, const Body& b);
    void respan(std::string_view text, std::size_t s, std::size_t from, std::size_t stop,
                const std::vector<std::uint8_t>& fresh, const std::vector<Resume>& resume);
    void shell_states(std::string_view text, std::size_t s, std::size_t e, std::vector<std::uint8_t>& fresh,
                      std::vector<Resume>& resume);
    void shell_respan(std::string_view text, std::size_t from, std::size_t stop);
    std::string_view next_punct(std::string_view text, std::size_t pos);
    std::size_t closing(std::string_view text, std::size_t pos, char kind);
    void paint(std::string_view text, std::size_t a, std::size_t b, Color c);

    enum class Breaks : std::uint8_t { Feed, Return, Shell };
    Breaks breaks_ = Breaks::Feed;
    std::size_t view_last_ = SIZE_MAX;
    std::size_t coloured_to_ = 1;
    bool window_open_ = false;  // the last window's last token runs on past it
    // Where a body nested in the dollar-quoted body the window ends in
    // closes, past the window, when the window ends inside it: its colours
    // are code only because it closes, so the window must reach that far.
    // Otherwise the window ends with the outer body's tag, so its lines are
    // coloured as the closed body's code.
    std::optional<std::size_t> dollar_end_;
    std::optional<Body> window_body_;  // the body the last window ends inside
    // The body the first line not yet coloured begins inside: the lines
    // above that it began on are coloured as code when it closes and as a
    // string when it doesn't, so an edit below that changes which colours
    // them again.
    std::optional<Body> open_body_;
    // The last answers of `find_tag`, for two tags (a body's and one nested
    // in it): no tag in [from, at), one at `at` (npos: none to the end).
    // Kept over edits that leave them true.
    struct TagSearch {
        std::string tag;
        std::size_t from = 0, at = 0;
        bool valid = false;
    };
    TagSearch tags_[2];
    std::size_t tag_last_ = 0;  // the one asked last

    Language lang_ = Language::Plain;
    Dialect dialect_{};
    Theme theme_;
    std::vector<std::size_t> starts_{0};
    std::vector<std::vector<Span>> spans_{1};
    // The line starts between tokens (for the shell language 1 where a slash
    // would start a regular expression, 2 where it wouldn't; for MySQL 3
    // where a statement has begun).
    std::vector<std::uint8_t> clean_{1};
    std::vector<std::uint8_t> significant_{0};  // shell: the line holds a token that isn't space or a comment
    std::vector<Resume> resume_{1};
    std::string window_;           // the text the last window lexed, its opening first
    std::vector<mql::lex::Token> shell_tokens_;  // its tokens, for the shell language
    std::size_t window_from_ = 0;  // the text offset of the window's first line
    std::size_t opening_ = 0;      // bytes of the opening before it
    std::size_t recoloured_ = 0;
    std::size_t work_ = 0;
    // The last answer of `closing`: from close_from_ on, what kind closes at close_at_.
    char close_kind_ = 0;
    std::size_t close_from_ = 0, close_at_ = 0;
};

// Everything the editor keeps between frames, reachable by its widget id.
class State {
public:
    State() = default;

    const std::string& text() const { return text_; }
    const Cursor& cursor() const { return cursor_; }
    std::string_view selected() const;

    // A new text with no undo history (loading a console, showing a value).
    void set_text(std::string_view text);
    // The colouring the text is drawn with; colours again when it differs.
    void set_language(Language lang, Dialect dialect, const Theme& theme);

    // Replaces [start, end) as one undo step and puts the cursor there.
    void replace(std::size_t start, std::size_t end, std::string_view with, Cursor after);
    // The whole text as one undo step.
    void replace_all(std::string_view with, Cursor after);
    void set_cursor(Cursor c);

    // Closes the current undo step: the next change starts a new one.
    void undo_point() { close_step_ = true; }
    bool undo();
    bool redo();
    std::size_t undo_depth() const { return undo_.size(); }
    std::size_t redo_depth() const { return redo_.size(); }

    // Typing at the cursor: replaces the selection, joining the current
    // typing step.
    void type(std::string_view chars);
    void backspace();
    void delete_forward();

    const Colouring& colouring() const { return colouring_; }
    // The lines before `last` are about to be drawn: where later edits
    // colour to, and coloured now where an edit left them for later.
    void show_lines(std::size_t last);

    // Widget state kept here so that it survives frames.
    bool focused = false;
    bool focus_request = false;
    bool dragging = false;  // a press in the text is selecting
    float want_x = -1.0f;          // column kept while moving up and down
    std::optional<float> scroll_to;  // vertical scroll wanted next frame
    bool caret_into_view = false;
    float widest = 0.0f;  // widest line: the horizontal scroll extent
    // The text version and font size `widest` was measured for.
    std::uint64_t widest_version = ~0ull;
    float widest_size = 0.0f;
    // Row starts of the wrapped text, for the text version and width they were cut for.
    std::vector<std::size_t> wrapped;
    std::uint64_t wrap_version = ~0ull;
    float wrap_width = 0.0f;

    // Counts changes of the text.
    std::uint64_t version() const { return version_; }

private:
    friend struct Access;
    void apply(std::size_t pos, std::size_t removed, std::string_view inserted);
    void record(Edit e, Cursor before, Cursor after, bool typing);

    std::string text_;
    std::uint64_t version_ = 0;
    Cursor cursor_;
    std::vector<Step> undo_;
    std::vector<Step> redo_;
    bool close_step_ = true;
    Colouring colouring_;
    Language lang_ = Language::Plain;
    Dialect dialect_{};
    std::optional<Theme> theme_;
};

// The editor state of a widget id, made on first use; none when never shown.
State& state(std::string_view id);
State* find(std::string_view id);
void forget(std::string_view id);

// Problem ranges underlined, marked ranges tinted (byte offsets).
using Marks = sql_highlight::Marks;

struct Options {
    Language language = Language::Plain;
    Dialect dialect{};
    const Theme* theme = nullptr;  // none: plain text in the style's text colour
    Marks marks;
    std::string hint;
    bool read_only = false;
    bool wrap = false;  // cut lines at the editor's width
    float font_size = 0.0f;  // 0: the current font's size
    // Size of the editor; 0 takes what is left of the window in that direction.
    float width = 0.0f;
    float height = 0.0f;
};

// A screen rectangle (pixels).
struct Rect {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool contains(float x, float y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};

struct Output {
    bool changed = false;   // the text changed this frame
    bool focused = false;   // has the keyboard focus after this frame
    bool hovered = false;
    std::optional<std::size_t> hover_offset;  // byte offset under the pointer
    bool secondary_clicked = false;
    Rect rect;   // the editor's visible area
    Rect caret;  // the caret's row, at the caret's left edge, zero wide
};

// A key press (toolkit key index) that a widget drawn over the editor acts
// on this frame: the editor does not see it.
void take_key(int key_index);

// Draws the editor of `id` inside a scrolling child region.
Output show(std::string_view id, const Options& options);
Output show(State& st, std::string_view id, const Options& options);

// The coloured sections of lines [first, last) as a text layout, with the
// marks applied as the SQL colouring applies them.
sql_highlight::LayoutJob layout(const State& st, std::size_t first, std::size_t last, const Marks& marks,
                                const Theme& theme, sql_highlight::Font font);

// Byte offset moved by one character (code point) in UTF-8.
std::size_t next_char(std::string_view text, std::size_t pos);
std::size_t prev_char(std::string_view text, std::size_t pos);
// Word moves: over spaces, then over a run of word or of other characters.
std::size_t next_word(std::string_view text, std::size_t pos);
std::size_t prev_word(std::string_view text, std::size_t pos);
// Characters (code points) before a byte offset, and the byte offset of a character index.
std::size_t char_index(std::string_view text, std::size_t pos);
std::size_t byte_offset(std::string_view text, std::size_t chars);

}  // namespace editor
