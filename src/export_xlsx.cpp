// The xlsx workbook: one sheet with a bold, frozen header, typed cells,
// fitted widths and an autofilter, written row by row (constant memory).
#include <algorithm>
#include <charconv>
#include <cmath>

#include <xlsxwriter.h>

#include "export.h"
#include "export_xlsx_library.h"
#include "mock_data.h"

namespace export_data {

namespace {

// Empty text is refused too, because all_of alone would accept it. Only ASCII digits pass, so a
// sign, space or point fails the test.
bool digits_only(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The parse result isn't checked: text without a leading number gives 0, and trailing characters
// are ignored. Callers run digits_only and a length check first, which also keeps the value well
// inside int.
int to_int(std::string_view s) {
    int v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

// Empty parts are kept, so the result has at least one part and a trailing separator adds an empty
// one: "2024--05" split at '-' gives "2024", "" and "05". The parts are views into s and must not
// outlive its text.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        std::size_t at = s.find(sep, start);
        parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return parts;
        start = at + 1;
    }
}

// The month must already be 1 to 12, since it indexes the table; excel_datetime tests that earlier
// in the same condition. Century years are leap only when divisible by 400: February has 28 days
// in 1900 and 29 in 2000.
int days_in_month(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

// A finite number filling the whole trimmed text, or nothing.
std::optional<double> number(std::string_view text) {
    std::string_view t = trim_white(text);
    if (!reads_as_finite(t)) return std::nullopt;
    // from_chars takes a minus sign but no plus, so "+1.5" is parsed as "1.5".
    if (t.front() == '+') t.remove_prefix(1);
    double v = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // The parse must end exactly at the end of the text, and a value beyond a double's range, such
    // as 1e999, comes back as an error. Either way write_xlsx keeps the cell as text.
    if (ec != std::errc() || end != t.data() + t.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Cells with line breaks are measured by their widest line, not their total length, and the '\r'
// of a CRLF isn't counted: "ab\r\nabcd" gives 4.
std::size_t longest_line(std::string_view text) {
    std::size_t best = 0;
    for (std::string_view line : split(text, '\n')) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        best = std::max(best, char_count(line));
    }
    return best;
}

std::string writer_error(lxw_error e) { return lxw_strerror(e); }

// Freed without writing anything when the export stops part way.
struct Workbook {
    // Owned until workbook_close takes it over; write_xlsx then sets it to null so that the
    // destructor doesn't free it again.
    lxw_workbook* book = nullptr;
    ~Workbook() {
        if (book) lxw_workbook_free(book);
    }
};

}  // namespace

// Reads YYYY-MM-DD, alone or followed by 'T' or one space and HH:MM or HH:MM:SS with an optional
// fraction. Anything else gives nothing and write_xlsx falls back to text. That includes times
// with a zone: the 'Z' in "12:00:00Z" fails the seconds test, and "12:00:00+02:00" splits into
// four parts.
std::optional<ExcelDateTime> excel_datetime(std::string_view text) {
    std::string_view t = trim_white(text);
    std::size_t cut = t.find_first_of("T ");
    std::string_view date = t.substr(0, cut);
    auto d = split(date, '-');
    if (d.size() != 3 || d[0].size() != 4 || d[1].size() != 2 || d[2].size() != 2 || !digits_only(d[0]) ||
        !digits_only(d[1]) || !digits_only(d[2]))
        return std::nullopt;
    ExcelDateTime out{to_int(d[0]), to_int(d[1]), to_int(d[2])};
    // A workbook's calendar runs from 1900 to 9999.
    if (out.year < 1900 || out.month < 1 || out.month > 12 || out.day < 1 ||
        out.day > days_in_month(out.year, out.month))
        return std::nullopt;
    // A date alone returns before has_time is set, which is how write_xlsx knows to use the
    // date-only format.
    if (cut == std::string_view::npos) return out;
    auto parts = split(t.substr(cut + 1), ':');
    if (parts.size() < 2 || parts.size() > 3 || parts[0].size() != 2 || parts[1].size() != 2 ||
        !digits_only(parts[0]) || !digits_only(parts[1]))
        return std::nullopt;
    out.hour = to_int(parts[0]);
    out.minute = to_int(parts[1]);
    if (parts.size() == 3) {
        std::string_view s = parts[2];
        // Stricter than from_chars, which would also take an exponent or a minus sign: "1e1" would
        // otherwise pass as 10 seconds.
        if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; }))
            return std::nullopt;
        auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out.second);
        // Catches a second point: "5.1.2" passes the character test, but the parse stops after
        // "5.1".
        if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    }
    // Signs were ruled out above, so only upper bounds matter for hours and minutes. A leap second
    // such as 23:59:60 is refused and stays text.
    if (out.hour > 23 || out.minute > 59 || !(out.second >= 0 && out.second < 60)) return std::nullopt;
    out.has_time = true;
    return out;
}

// Drops the characters Excel forbids in sheet names and keeps at most 31 of the rest, so "a/b:c"
// becomes "abc". Dropped characters don't count towards the 31. Quotes at the ends are stripped
// after the cut, since the cut itself can leave one last.
std::string sheet_name(std::string_view base) {
    std::string kept;
    std::size_t chars = 0;
    for (std::size_t i = 0; i < base.size() && chars < 31;) {
        std::size_t start = i;
        char c = base[i];
        if (std::string_view("[]:*?/\\").find(c) != std::string_view::npos) {
            ++i;
            continue;
        }
        // Takes the UTF-8 continuation bytes (10xxxxxx) along with their lead byte, so a character
        // is counted once and never cut in half: "é" is C3 A9, and A9 >> 6 is 2.
        for (++i; i < base.size() && (static_cast<unsigned char>(base[i]) >> 6) == 2; ++i) {
        }
        kept.append(base.substr(start, i - start));
        ++chars;
    }
    std::string_view name = kept;
    while (!name.empty() && name.front() == '\'') name.remove_prefix(1);
    while (!name.empty() && name.back() == '\'') name.remove_suffix(1);
    name = trim_white(name);
    // A base made up only of dropped characters, such as "***", ends up here empty. The name is
    // copied because the view points into the local string.
    return name.empty() ? "Data" : std::string(name);
}

std::optional<std::string> excel_limits(std::size_t rows, std::size_t columns) {
    if (rows > kExcelRows)
        return "An Excel sheet holds at most " + mock_data::group_digits(kExcelRows) + " rows; this result has " +
               mock_data::group_digits(rows);
    if (columns > kExcelColumns)
        return "An Excel sheet holds at most " + std::to_string(kExcelColumns) + " columns; this result has " +
               std::to_string(columns);
    return std::nullopt;
}

// Size limits are checked before the library is opened or the file begun, so those refusals leave
// the path untouched. Then come the column widths, the header and the rows. A cell whose text
// doesn't fit its column's kind is written as text instead of failing the export.
std::expected<void, std::string> write_xlsx(const std::filesystem::path& path, std::span<const std::string> columns,
                                            std::span<const db::ValueKind> kinds, std::span<const Row> rows,
                                            std::string_view base) {
    if (auto refused = excel_limits(rows.size(), columns.size())) return std::unexpected(*refused);
    // No cell that long reads as a number, boolean or date, so every one
    // would be a text cell: refused before the workbook is begun.
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < rows[r].size(); ++c)
            if (const Cell& cell = rows[r][c]; cell && cell->size() > kExcelChars)
                if (std::size_t n = char_count(*cell); n > kExcelChars)
                    return std::unexpected("An Excel cell holds at most " + mock_data::group_digits(kExcelChars) +
                                           " characters; the value in row " + mock_data::group_digits(r + 1) +
                                           ", column \"" + (c < columns.size() ? columns[c] : std::string()) +
                                           "\" has " + mock_data::group_digits(n) +
                                           ". Export as CSV or JSON to keep it whole");

    // Constant memory: each row goes to disk as it is written, so rows must
    // come in order and the widths must be known before the first one.
    if (auto why = xlsx::library_error()) return std::unexpected(*why);
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    // From here on, every early return frees the workbook through this object's destructor.
    Workbook wb;
    wb.book = workbook_new_opt(path.c_str(), &options);
    if (!wb.book) return std::unexpected("Couldn't create the workbook");
    std::string sheet = sheet_name(base);
    if (lxw_error e = workbook_validate_sheet_name(wb.book, sheet.c_str()); e != LXW_NO_ERROR)
        return std::unexpected(writer_error(e));
    lxw_worksheet* ws = workbook_add_worksheet(wb.book, sheet.c_str());
    if (!ws) return std::unexpected("Couldn't add the worksheet");
    lxw_format* bold = workbook_add_format(wb.book);
    format_set_bold(bold);
    lxw_format* date_format = workbook_add_format(wb.book);
    format_set_num_format(date_format, "yyyy-mm-dd");
    lxw_format* datetime_format = workbook_add_format(wb.book);
    format_set_num_format(datetime_format, "yyyy-mm-dd hh:mm:ss");

    std::vector<std::size_t> width(columns.size());
    for (std::size_t c = 0; c < columns.size(); ++c) width[c] = char_count(columns[c]);
    // Only the first 1000 rows are measured, so a longer value further down doesn't widen its
    // column. The inner bound keeps a row with more cells than there are headers from indexing
    // past the widths.
    for (const Row& row : rows.first(std::min<std::size_t>(rows.size(), 1000)))
        for (std::size_t c = 0; c < std::min(row.size(), columns.size()); ++c)
            if (row[c]) width[c] = std::max(width[c], longest_line(*row[c]));
    for (std::size_t c = 0; c < columns.size(); ++c) {
        // Two characters of padding, then held between 6 and 60: a longest text of 3 gives 6, 20
        // gives 22 and 200 gives 60.
        double w = static_cast<double>(std::clamp<std::size_t>(width[c] + 2, 6, 60));
        if (lxw_error e = worksheet_set_column(ws, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c), w, nullptr);
            e != LXW_NO_ERROR)
            return std::unexpected(writer_error(e));
    }
    // Without columns, size() - 1 would wrap round to a huge number. The filter covers the header
    // in row 0 and the data down to row rows.size(), as the data starts one row lower.
    if (!columns.empty()) {
        worksheet_freeze_panes(ws, 1, 0);
        if (lxw_error e = worksheet_autofilter(ws, 0, 0, static_cast<lxw_row_t>(rows.size()),
                                               static_cast<lxw_col_t>(columns.size() - 1));
            e != LXW_NO_ERROR)
            return std::unexpected(writer_error(e));
    }

    for (std::size_t c = 0; c < columns.size(); ++c)
        if (lxw_error e = worksheet_write_string(ws, 0, static_cast<lxw_col_t>(c), columns[c].c_str(), bold);
            e != LXW_NO_ERROR)
            return std::unexpected(writer_error(e));

    for (std::size_t r = 0; r < rows.size(); ++r) {
        const Row& row = rows[r];
        auto sheet_row = static_cast<lxw_row_t>(r + 1);
        for (std::size_t c = 0; c < row.size(); ++c) {
            // A null writes nothing, so its cell stays blank.
            if (!row[c]) continue;
            const std::string& text = *row[c];
            auto col = static_cast<lxw_col_t>(c);
            // Starts as an error so that a kind with no typed write, or text that doesn't parse,
            // reaches the string write below.
            lxw_error typed = LXW_ERROR_PARAMETER_VALIDATION;  // set when a typed write took it
            switch (kind_at(kinds, c)) {
            case db::ValueKind::Float:
            case db::ValueKind::Integer:
                // Integers of 16 digits or more lose digits as doubles: they stay text.
                if (kind_at(kinds, c) == db::ValueKind::Integer &&
                    std::count_if(text.begin(), text.end(), [](char ch) { return ch >= '0' && ch <= '9'; }) >= 16)
                    break;
                // Floats have no digit limit, so a long one is rounded to the nearest double. Text
                // such as "NaN" gives no number and stays text.
                if (auto v = number(text)) typed = worksheet_write_number(ws, sheet_row, col, *v, nullptr);
                break;
            case db::ValueKind::Boolean:
                // Only these exact spellings become booleans; "True" or "yes" is written as text.
                if (text == "0" || text == "f" || text == "false" || text == "FALSE")
                    typed = worksheet_write_boolean(ws, sheet_row, col, 0, nullptr);
                else if (text == "1" || text == "t" || text == "true" || text == "TRUE")
                    typed = worksheet_write_boolean(ws, sheet_row, col, 1, nullptr);
                break;
            case db::ValueKind::DateTime:
                if (auto dt = excel_datetime(text)) {
                    // Excel stores dates as plain numbers, so the cell needs one of the two
                    // formats to show as a date.
                    lxw_datetime v{dt->year, dt->month, dt->day, dt->hour, dt->minute, dt->second};
                    typed = worksheet_write_datetime(ws, sheet_row, col, &v,
                                                     dt->has_time ? datetime_format : date_format);
                }
                break;
            default: break;
            }
            // A typed write that the library refuses also falls through to text; only a failed
            // text write ends the export.
            if (typed == LXW_NO_ERROR) continue;
            if (lxw_error e = worksheet_write_string(ws, sheet_row, col, text.c_str(), nullptr); e != LXW_NO_ERROR)
                return std::unexpected(writer_error(e));
        }
    }

    // The library assembles the xlsx file during this call, so a full disk or an unwritable path
    // may only show up here.
    lxw_error closed = workbook_close(wb.book);
    // Closing frees the workbook even when it fails, so the pointer is cleared before the result
    // is looked at.
    wb.book = nullptr;
    if (closed != LXW_NO_ERROR) return std::unexpected(writer_error(closed));
    return {};
}

}  // namespace export_data
