// The JSON, Markdown, HTML and XML writers.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "er.h"
#include "export.h"
#include "grid/json_view.h"

namespace export_data {

namespace {

// Decides the right alignment in Markdown and the "num" class in HTML, so both formats treat the
// same columns as numbers.
bool numeric(db::ValueKind k) { return k == db::ValueKind::Integer || k == db::ValueKind::Float; }

// Returns the text quoted and escaped as a JSON string. The replace handler puts U+FFFD in place
// of invalid UTF-8; the library's default handler would throw and end the export.
std::string json_string(std::string_view s) {
    return nlohmann::json(std::string(s)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Makes a value fit in one cell of a Markdown table: a bare pipe would start a new cell and a line
// break would end the row. The ampersand is escaped as well, so a stored "&lt;" is shown as those
// four characters and not as "<".
std::string markdown_escape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '|': out += "\\|"; break;
        case '*': out += "\\*"; break;
        case '`': out += "\\`"; break;
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '\r':
            // Skips the line feed of a CR LF pair, so "a\r\nb" gives one <br> and not two.
            if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
            out += "<br>";
            break;
        case '\n': out += "<br>"; break;
        default: out.push_back(c);
        }
    }
    return out;
}

}  // namespace

const std::string_view kHtmlStyle =
    "table{border-collapse:collapse;font:14px -apple-system,'Segoe UI',Helvetica,Arial,sans-serif}"
    "th,td{border:1px solid #c8c8c8;padding:4px 8px;text-align:left;vertical-align:top}th{background:#f0f0f0}"
    "td.num{text-align:right;font-variant-numeric:tabular-nums}td.null{color:#999;font-style:italic}";

// Writes an array with one object per row, each put into the sink as soon as it is built.
// Separators go before an item, not after it, so no trailing comma can appear whatever cells or
// rows are left out.
void write_json(std::span<const std::string> columns, std::span<const db::ValueKind> kinds, std::span<const Row> rows,
                Sink& out) {
    if (rows.empty()) {
        out.put("[]\n");
        return;
    }
    // A repeated name keeps the place of its first column and the value of its last.
    std::vector<std::pair<std::string, std::vector<std::size_t>>> keys;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        // Names are compared in their raw form through the first column of each group; the escaped
        // form is kept as the key to print. Columns id, name, id give the groups id {0, 2} and
        // name {1}.
        auto same = std::find_if(keys.begin(), keys.end(), [&](const auto& k) { return columns[k.second[0]] == columns[c]; });
        if (same != keys.end()) same->second.push_back(c);
        else keys.push_back({json_string(columns[c]), {c}});
    }
    std::string text = "[\n";
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const Row& row = rows[r];
        text += r ? ",\n  {" : "  {";
        bool first = true;
        for (const auto& [key, places] : keys) {
            // Takes the last column of the name that this row really has. For id {0, 2} a row of
            // three cells uses cell 2, a row of two falls back to cell 0, and a name with no cell
            // at all is left out of the object.
            auto last = std::find_if(places.rbegin(), places.rend(), [&](std::size_t c) { return c < row.size(); });
            if (last == places.rend()) continue;
            std::size_t c = *last;
            text += first ? "\n    " : ",\n    ";
            first = false;
            text += key;
            text += ": ";
            auto cell = row[c] ? std::optional<std::string_view>(*row[c]) : std::nullopt;
            nlohmann::json v = grid::json::json_value(kind_at(kinds, c), cell);
            // A number or string result implies that the cell has a value, so *cell may be read in
            // these two branches; NULL takes the dump below.
            if (v.is_number()) text += *cell;  // the stored digits, not a re-printed double
            else if (v.is_string()) text += json_string(*cell);
            else text += v.dump();
        }
        text += first ? "}" : "\n  }";
        // The first put also carries the opening bracket, which is still in the buffer from before
        // the loop.
        out.put(text);
        text.clear();
    }
    out.put("\n]\n");
}

// Goes over the rows twice, first to measure and then to write, because the header line already
// needs the final widths. Lengths are those of the escaped text, counted in code points.
void write_markdown(std::span<const std::string> columns, std::span<const db::ValueKind> kinds,
                    std::span<const Row> rows, Sink& out) {
    std::vector<std::size_t> width(columns.size());
    for (std::size_t c = 0; c < columns.size(); ++c) width[c] = char_count(markdown_escape(columns[c]));
    for (const Row& row : rows)
        for (std::size_t c = 0; c < std::min(row.size(), columns.size()); ++c)
            if (row[c]) width[c] = std::max(width[c], char_count(markdown_escape(*row[c])));
    // At least 3 leaves room for the dashes of the rule line, and at most 40 keeps one long value
    // from padding every row. A 60-character cell is written whole and merely sticks out of its
    // column.
    for (auto& w : width) w = std::clamp<std::size_t>(w, 3, 40);
    std::string line;
    auto put_cell = [&](std::size_t c, std::string_view text) {
        line += c ? " | " : "| ";
        std::size_t n = char_count(text);
        // The comparison comes first because the sizes are unsigned: a text longer than the column
        // would otherwise give a huge pad.
        std::size_t pad = n < width[c] ? width[c] - n : 0;
        bool right = numeric(kind_at(kinds, c));
        if (right) line.append(pad, ' ');
        line += text;
        if (!right) line.append(pad, ' ');
    };
    auto end_line = [&] {
        line += " |\n";
        out.put(line);
        line.clear();
    };
    for (std::size_t c = 0; c < columns.size(); ++c) put_cell(c, markdown_escape(columns[c]));
    end_line();
    for (std::size_t c = 0; c < columns.size(); ++c) {
        line += c ? " | " : "| ";
        // The colon marks right alignment and takes the place of one dash, so a column of width 5
        // gets "----:" and stays in line with its cells.
        if (numeric(kind_at(kinds, c))) line.append(width[c] - 1, '-') += ':';
        else line.append(width[c], '-');
    }
    end_line();
    for (const Row& row : rows) {
        // Cells past the names have no width of their own: written as they are.
        for (std::size_t c = 0; c < row.size(); ++c) {
            // NULL becomes an empty cell, so in Markdown it looks the same as an empty string.
            std::string text = row[c] ? markdown_escape(*row[c]) : std::string();
            if (c < columns.size()) put_cell(c, text);
            else line += " | " + text;
        }
        end_line();
    }
}

void write_html_table(std::span<const std::string> columns, std::span<const db::ValueKind> kinds,
                      std::span<const Row> rows, Sink& out) {
    std::string text = "<table>\n<thead>\n<tr>";
    for (const auto& name : columns) text += "<th>" + er::xml(name) + "</th>";
    text += "</tr>\n</thead>\n<tbody>\n";
    out.put(text);
    for (const Row& row : rows) {
        text = "<tr>";
        for (std::size_t c = 0; c < row.size(); ++c) {
            // The class sets a missing value apart from a cell whose text happens to be "NULL".
            if (!row[c]) {
                text += "<td class=\"null\">NULL</td>";
                continue;
            }
            text += numeric(kind_at(kinds, c)) ? "<td class=\"num\">" : "<td>";
            std::string escaped = er::xml(*row[c]);
            // Line breaks are turned into tags only after escaping; done earlier, the <br> itself
            // would be escaped and show up as text.
            for (char ch : escaped) {
                if (ch == '\n') text += "<br>";
                else text.push_back(ch);
            }
            text += "</td>";
        }
        text += "</tr>\n";
        out.put(text);
    }
    out.put("</tbody>\n</table>\n");
}

void write_html(std::string_view title, std::span<const std::string> columns, std::span<const db::ValueKind> kinds,
                std::span<const Row> rows, Sink& out) {
    out.put("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>" + er::xml(title) +
            "</title>\n<style>");
    out.put(kHtmlStyle);
    out.put("</style>\n</head>\n<body>\n");
    write_html_table(columns, kinds, rows, out);
    out.put("</body>\n</html>\n");
}

// XML 1.0 doesn't allow most control characters even as character references, so they are removed
// and not escaped.
std::string xml_escape(std::string_view text) {
    std::string kept;
    kept.reserve(text.size());
    // The cast matters where char is signed: bytes of multi-byte UTF-8 characters would be
    // negative, count as below 32 and be dropped.
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 32 || c == '\t' || c == '\n' || c == '\r') kept.push_back(c);
    return er::xml(kept);
}

// Column names go into an attribute and not into the element name, so names with blanks or a
// leading digit need no changing. They are escaped once, ahead of the rows.
void write_xml(std::span<const std::string> columns, std::span<const Row> rows, Sink& out) {
    out.put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<data>\n");
    std::vector<std::string> names;
    for (const auto& c : columns) names.push_back(xml_escape(c));
    std::string text;
    for (const Row& row : rows) {
        text = "  <row>\n";
        // Cells past the last name are dropped, since there is no name to write for them.
        for (std::size_t c = 0; c < std::min(row.size(), names.size()); ++c) {
            text += "    <column name=\"" + names[c];
            // NULL is an empty element marked null="true", while an empty string is an element
            // with no text, so a reader can tell them apart.
            if (row[c]) text += "\">" + xml_escape(*row[c]) + "</column>\n";
            else text += "\" null=\"true\"/>\n";
        }
        text += "  </row>\n";
        out.put(text);
    }
    out.put("</data>\n");
}

}  // namespace export_data
