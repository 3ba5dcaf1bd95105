// Display text of cells, the tints of their states, and column widths.
#include "grid/cells.h"

#include <algorithm>
#include <cmath>

#include "grid/value_view.h"

namespace grid {

// The cut comes first, so the loop handles at most kMaxCellChars characters however long the value
// is. "a\r\nb\tc" reads "a↵b⇥c".
std::string display(std::string_view text) {
    std::string_view head = first_chars(text, kMaxCellChars);
    std::string out;
    // U+2028 and U+2029 end lines too (E2 80 A8/A9): their E2 lead byte is looked for.
    if (head.find_first_of("\r\n\t\xE2") == std::string_view::npos) {
        // With no byte to replace, the text is copied in one go.
        out.assign(head);
    } else {
        // A mark takes three bytes where a tab or line feed took one, so the 8 spare bytes cover
        // four such marks before the string has to grow.
        out.reserve(head.size() + 8);
        for (std::size_t i = 0; i < head.size(); ++i) {
            char c = head[i];
            // The pair is tested before a lone "\r", or "\r\n" would show two marks for one line
            // end.
            if (c == '\r' && i + 1 < head.size() && head[i + 1] == '\n') {
                out += "\xE2\x86\xB5";  // ↵
                ++i;
            } else if (c == '\r' || c == '\n') {
                out += "\xE2\x86\xB5";
            } else if (c == '\xE2' && i + 2 < head.size() && head[i + 1] == '\x80' &&
                       (head[i + 2] == '\xA8' || head[i + 2] == '\xA9')) {
                out += "\xE2\x86\xB5";
                i += 2;
            } else if (c == '\t') {
                out += "\xE2\x87\xA5";  // ⇥
            } else {
                // Other characters with an E2 lead byte, such as "€" (E2 82 AC), end up here and
                // are copied byte by byte, unchanged.
                out.push_back(c);
            }
        }
    }
    // The byte lengths tell whether something was cut: a value of exactly 300 characters gets no
    // "…".
    if (head.size() < text.size()) out += "\xE2\x80\xA6";  // …
    return out;
}

// The result is a view, so the text behind it must outlive it.
std::string_view hover_text(std::string_view text) { return first_chars(text, kMaxHoverChars); }

std::string label_text(db::ValueKind kind, std::string_view value) {
    if (kind == db::ValueKind::Boolean) {
        if (value == "t") return "true";
        if (value == "f") return "false";
    }
    return display(value);
}

std::size_t row_width(const db::Rows& rows, std::size_t row) {
    std::size_t widest = 0;
    for (std::size_t c = 0; c < rows.width(); ++c) {
        auto v = rows.cell(row, c);
        // 6 is the length of "<null>", the text natural_widths measures for a NULL.
        std::size_t n = v ? char_count(first_chars(*v, 40)) : 6;
        widest = std::max(widest, n);
    }
    return widest;
}

float row_number_width(std::size_t rows, float digit) {
    std::size_t digits = 1;
    // Counts divisions by ten: 1000 goes 100, 10, 1 and gives 4 digits, while 0 to 9 keep the
    // initial 1.
    for (std::size_t n = rows; n >= 10; n /= 10) ++digits;
    // For 12345 rows and a digit 10 points wide, the first term is 8 * 5 + 14 = 54 and the second
    // 50 + 10 = 60, so 60 is used. With digit 0 the second term is 10 and the first one wins.
    const float n = static_cast<float>(digits);
    // The cell pads its text by 4 points on each side.
    return std::max(8.0f * n + 14.0f, std::ceil(digit * n) + 8.0f + 2.0f);
}

Tints tints(bool dark) {
    // The braces fill Tints by position: staged, added, deleted, match. Being premultiplied, no
    // colour channel may exceed its alpha, the fourth number.
    if (dark) return {{41, 30, 7, 45}, {11, 28, 14, 40}, {39, 12, 11, 45}, {47, 39, 12, 50}};
    return {{63, 47, 11, 70}, {16, 42, 21, 60}, {47, 15, 13, 55}, {85, 67, 0, 90}};
}

std::string header_text(const db::ResultSet& result, std::size_t column) {
    const std::string& name = result.columns[column];
    // key_positions may be shorter than the column list; a column past its end counts as no key.
    // The name itself is read unchecked, so `column` must be a valid index.
    bool key = column < result.key_positions.size() && result.key_positions[column].has_value();
    return key ? std::string(kKeyMark) + name : name;
}

std::vector<float> natural_widths(const db::ResultSet& result, const Measure& body, const Measure& mono,
                                  float cell_margin, float limit) {
    const std::size_t m = result.columns.size();
    // Measured with the fetch as a rule; rows added since are looked at here.
    db::Longest longest = result.longest;
    // `longest` is a local copy, so a stale measurement is redone here without touching the const
    // result.
    if (longest.rows != result.row_count() || longest.columns.size() != result.rows.width())
        db::measure_longest(result.rows, longest);
    std::vector<float> widths(m);
    for (std::size_t c = 0; c < m; ++c) {
        float header = body(header_text(result, c));
        float value = 0;
        if (c < longest.columns.size()) {
            const db::Longest::Column& col = longest.columns[c];
            for (std::size_t i = 0; i < col.count; ++i) {
                auto v = result.cell(col.top[i].row, c);
                // Values are measured as display() shows them, with the marks and the cut, not as
                // they are stored.
                value = std::max(value, mono(v ? display(*v) : std::string("<null>")));
            }
        }
        // Header 100, value 90 and margin 18 give max(106, 90) + 18 = 124.
        float w = std::max(1.06f * header, value) + cell_margin;
        // The inner max keeps the upper bound from falling below 40, which std::clamp does not
        // allow.
        widths[c] = std::clamp(w, 40.0f, std::max(40.0f, limit));
    }
    return widths;
}

std::vector<float> fit_widths(const db::ResultSet& result, const Measure& body, const Measure& mono,
                              const FitInput& in) {
    const std::size_t m = result.columns.size();
    float available = in.available_width - in.row_number_width -
                      (in.item_spacing_x + 2.0f) * static_cast<float>(m + 1) - in.scrollbar_width - 24.0f;
    // With 8 point digits and 1000 points available the cap is min(360, 400) = 360. A narrow view
    // can make `available` small or negative; the cap then stays at 160 and the passes below don't
    // run.
    float cap = std::max(std::min(45.0f * in.digit_width, 0.4f * available), 160.0f);
    float limit = 2.5f * cap;
    std::vector<float> natural = natural_widths(result, body, mono, 2.0f * in.item_spacing_x + 10.0f, limit);
    std::vector<float> fitted(m);
    float spare = available;
    for (std::size_t c = 0; c < m; ++c) {
        fitted[c] = std::min(natural[c], cap);
        spare -= fitted[c];
    }
    // Room a column can't use goes to the others in the next pass. With 100 spare and two columns
    // short by 20 and 200, the first pass gives 20 and 50, the second the remaining 30 to the
    // wider one.
    for (int pass = 0; pass < 4 && spare > 1.0f; ++pass) {
        std::size_t growable = 0;
        for (std::size_t c = 0; c < m; ++c) growable += fitted[c] < natural[c];
        if (growable == 0) break;
        float share = spare / static_cast<float>(growable);
        for (std::size_t c = 0; c < m; ++c) {
            if (fitted[c] >= natural[c]) continue;
            float grow = std::min(share, natural[c] - fitted[c]);
            fitted[c] += grow;
            spare -= grow;
        }
    }
    return fitted;
}

}  // namespace grid
