// SQL syntax colouring into a text-layout value of our own: the text cut
// into sections, each with a font and a format. The editor draws it with
// the GUI toolkit's draw lists; nothing here depends on the toolkit.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dialect.h"
#include "sql_lex.h"
#include "theme.h"

namespace sql_highlight {

using Color = editor_theme::Color;

// Ranges to draw over the colours: problems are underlined, marked ranges tinted.
struct Marks {
    std::vector<sql_lex::Range> problems;
    std::vector<sql_lex::Range> marked;
};

enum class FontFamily : std::uint8_t { Monospace, Proportional };

struct Font {
    FontFamily family = FontFamily::Monospace;
    float size = 14.0f;
    friend bool operator==(const Font&, const Font&) = default;
};

struct Underline {
    float width = 0.0f;
    Color color;
    friend bool operator==(const Underline&, const Underline&) = default;
};

struct TextFormat {
    Font font;
    Color color;
    Color background{0, 0, 0, 0};  // transparent
    std::optional<Underline> underline;
    friend bool operator==(const TextFormat&, const TextFormat&) = default;
};

// One run of the job's text: bytes [start, end) drawn with one format.
struct Section {
    std::size_t start = 0;
    std::size_t end = 0;
    TextFormat format;
};

struct LayoutJob {
    std::string text;
    std::vector<Section> sections;
    std::optional<float> wrap_width;  // none: no wrapping; the caller sets it
    std::size_t max_rows = 0;         // 0: no row limit

    std::string_view section_text(const Section& s) const {
        return std::string_view(text).substr(s.start, s.end - s.start);
    }
};

// Receives each coloured range of the text, in text order.
using Sink = std::function<void(std::size_t start, std::size_t end, Color color)>;

// Problem underline: 1.5 points in red 235, 80, 70.
inline constexpr Color kProblemColor{235, 80, 70, 255};
inline constexpr float kProblemWidth = 1.5f;

// The theme's selection tint for marked ranges (each channel times 0.55).
Color marked_background(const Theme& theme);

LayoutJob highlight_marked(std::string_view text, Dialect dialect, Font font, const Theme& theme,
                           const Marks& marks);
// The same into `job`, reusing its text and section buffers: the editor
// keeps one job and re-colours on every change.
void highlight_marked(LayoutJob& job, std::string_view text, Dialect dialect, Font font, const Theme& theme,
                      const Marks& marks);

void color_range(std::string_view text, std::size_t start, std::size_t end, Dialect dialect,
                 const Theme& theme, const Sink& sink);

// Whether a section [start, end) is decorated by a mark range (overlap, not touch).
inline bool overlaps(sql_lex::Range r, std::size_t start, std::size_t end) {
    return r.start < end && start < r.end;
}

// Appends a section for [start, end) with the given colour, decorated by
// the marks the way highlight_marked does. The MongoDB colouring shares it.
void append_section(LayoutJob& job, std::size_t start, std::size_t end, Color color, Font font,
                    const Marks& marks, Color marked_bg);

}  // namespace sql_highlight
