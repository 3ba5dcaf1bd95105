// The JSON view of a result; see json_view.h.
#include "grid/json_view.h"

#include <imgui.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "editor.h"
#include "mql/bson.h"
#include "mql/cells.h"
#include "mql/format.h"
#include "mql/value.h"

namespace grid::json {

using nlohmann::json;

// Writes a result as JSON text and turns edited text back into cell changes. keep builds the text
// through json_text when its key changes and remembers the staged edits it was made with; show
// draws it, and after a keystroke hands the new text to json_changes, which matches it against the
// rows by position and the columns by name. Text that fails this yields no changes of its own: the
// error is kept in parse_error, and back_to_made produces the changes that return the staged edits
// to that snapshot. MongoDB results go through the BSON parser and renderer, others through
// nlohmann::json.
static constexpr std::string_view kDeleted = "its row is marked for deletion";
static constexpr std::string_view kUnknown = "column details are unknown for this query";

// A staged edit hides the stored value even when it is empty: an entry without text is a staged
// NULL, while no entry at all means the stored cell shows. A view of a staged text points into the
// edits, so it must not be kept across a change to them.
std::optional<std::string_view> Source::current(std::size_t row, std::size_t column) const {
    auto it = edits.find({row, column});
    if (it != edits.end()) return it->second ? std::optional<std::string_view>(*it->second) : std::nullopt;
    return result.cell(row, column);
}

std::string_view kind_noun(db::ValueKind kind) {
    switch (kind) {
    case db::ValueKind::Text: return "strings";
    case db::ValueKind::Integer:
    case db::ValueKind::Float: return "numbers";
    case db::ValueKind::Boolean: return "true / false";
    case db::ValueKind::DateTime: return "dates";
    case db::ValueKind::Other: return "values";
    }
    return "values";
}

std::string rows_array(const std::vector<std::string>& rows) {
    if (rows.empty()) return "[]";
    std::string out = "[\n  ";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i) out += ",\n  ";
        out += rows[i];
    }
    out += "\n]";
    return out;
}

// Length of the white space (ASCII or a Unicode space character) at `i`, or 0.
static std::size_t blank_at(std::string_view t, std::size_t i) {
    unsigned char c = static_cast<unsigned char>(t[i]);
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') return 1;
    if (c < 0x80) return 0;
    // Reads past the end give 0, which matches none of the continuation bytes tested below, so a
    // sequence cut off at the end of the text counts as no white space.
    auto byte = [&](std::size_t k) { return i + k < t.size() ? static_cast<unsigned char>(t[i + k]) : 0; };
    if (c == 0xC2 && (byte(1) == 0x85 || byte(1) == 0xA0)) return 2;
    if (c == 0xE1 && byte(1) == 0x9A && byte(2) == 0x80) return 3;  // U+1680
    if (c == 0xE2 && byte(1) == 0x80) {
        unsigned char d = byte(2);
        if ((d >= 0x80 && d <= 0x8A) || d == 0xA8 || d == 0xA9 || d == 0xAF) return 3;  // U+2000-200A, 2028, 2029, 202F
    }
    if (c == 0xE2 && byte(1) == 0x81 && byte(2) == 0x9F) return 3;  // U+205F
    if (c == 0xE3 && byte(1) == 0x80 && byte(2) == 0x80) return 3;  // U+3000
    return 0;
}

// Lays out the text token by token without parsing it, so number spellings and string escapes
// survive unchanged. `expanded` holds one flag per open bracket, saying whether its contents go on
// separate lines, and its size is the depth. With every_level false only the outermost bracket is
// spread: [{"a":1,"b":2}] becomes "[", then an indented {"a": 1, "b": 2}, then "]" on a line of
// its own.
std::string reformat(std::string_view t, bool every_level) {
    std::string out;
    out.reserve(t.size() + t.size() / 4);
    std::vector<bool> expanded;
    auto newline = [&](std::size_t depth) {
        out += '\n';
        out.append(2 * depth, ' ');
    };
    std::size_t i = 0;
    while (i < t.size()) {
        if (std::size_t n = blank_at(t, i)) {
            i += n;
            continue;
        }
        char c = t[i];
        if (c == '"') {
            std::size_t j = i + 1;
            while (j < t.size() && t[j] != '"') j += t[j] == '\\' ? 2 : 1;
            j = std::min(j + 1, t.size());
            out.append(t.substr(i, j - i));
            i = j;
            continue;
        }
        if (c == '[' || c == '{') {
            // Looks past white space for the matching closer, so that "[ ]" comes out as "[]"
            // instead of being spread over two lines.
            std::size_t k = i + 1;
            while (k < t.size()) {
                std::size_t n = blank_at(t, k);
                if (!n) break;
                k += n;
            }
            char closer = c == '[' ? ']' : '}';
            if (k < t.size() && t[k] == closer) {
                out += c;
                out += closer;
                i = k + 1;
                continue;
            }
            bool spread = every_level || expanded.empty();
            expanded.push_back(spread);
            out += c;
            if (spread) newline(expanded.size());
            ++i;
            continue;
        }
        // The flag is popped before the line break so that the closer lines up with the line that
        // opened it. A closer with nothing open falls through and is copied as it is.
        if ((c == ']' || c == '}') && !expanded.empty()) {
            bool spread = expanded.back();
            expanded.pop_back();
            if (spread) newline(expanded.size());
            out += c;
            ++i;
            continue;
        }
        if (c == ',') {
            out += ',';
            if (!expanded.empty() && expanded.back()) newline(expanded.size());
            else out += ' ';
            ++i;
            continue;
        }
        if (c == ':') {
            out += ": ";
            ++i;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

// Text that can't be formatted or parsed, or in the compact case isn't an array, comes back
// unchanged. The compact layout renders each array element anew and gives each its own line, so it
// doesn't keep the spelling of the input.
std::string relayout_documents(std::string_view text, bool indented) {
    if (indented) {
        auto f = mql::format::format(text);
        return f ? *f : std::string(text);
    }
    auto v = mql::value::parse(text);
    if (!v || v->type() != BSON_TYPE_ARRAY) return std::string(text);
    std::vector<std::string> rows;
    v->doc().each([&](std::string_view, const bson_value_t& e) { rows.push_back(mql::value::render(e)); });
    return rows_array(rows);
}

// Turns an edited JSON value into the text to stage. A boolean takes the spelling the stored cell
// uses, so false over a stored "t" becomes "f" and over "1" becomes "0"; a NULL or any other
// stored text gives "true" or "false". Strings lose their quotes, while numbers, arrays and
// objects are staged as JSON.
std::optional<std::string> cell_text(const json& v, std::optional<std::string_view> stored) {
    if (v.is_null()) return std::nullopt;
    if (v.is_boolean()) {
        bool b = v.get<bool>();
        std::string_view s = stored.value_or("");
        if (s == "TRUE" || s == "FALSE") return b ? "TRUE" : "FALSE";
        if (s == "1" || s == "0") return b ? "1" : "0";
        if (s == "t" || s == "f") return b ? "t" : "f";
        return b ? "true" : "false";
    }
    if (v.is_string()) return v.get<std::string>();
    // The replace handler substitutes invalid UTF-8; the default strict one would throw.
    return v.dump(-1, ' ', false, json::error_handler_t::replace);
}

// A JSON number exactly as JSON writes one.
static bool json_number(std::string_view s) {
    std::size_t i = 0, n = s.size();
    auto digits = [&] {
        std::size_t from = i;
        while (i < n && s[i] >= '0' && s[i] <= '9') ++i;
        return i > from;
    };
    if (i < n && s[i] == '-') ++i;
    // A leading zero must stand alone: for "007" the scan stops after the first 0 and the final
    // length test fails, so the cell is shown as a string and keeps its zeros.
    if (i < n && s[i] == '0') ++i;
    else if (!digits()) return false;
    if (i < n && s[i] == '.') {
        ++i;
        if (!digits()) return false;
    }
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
        if (!digits()) return false;
    }
    return i == n;
}

// A cell whose text doesn't suit its column's kind falls back to a string, for instance "NaN" in a
// float column or "yes" in a boolean one. json_changes compares edited values with this function's
// result, so a change here affects both what is shown and what counts as an edit.
json json_value(db::ValueKind kind, std::optional<std::string_view> cell) {
    if (!cell) return nullptr;
    std::string_view s = *cell;
    switch (kind) {
    case db::ValueKind::Integer:
    case db::ValueKind::Float:
        if (json_number(s)) return json::parse(s, nullptr, false);
        break;
    case db::ValueKind::Boolean:
        if (s == "1" || s == "t" || s == "true" || s == "TRUE") return true;
        if (s == "0" || s == "f" || s == "false" || s == "FALSE") return false;
        break;
    default: break;
    }
    return std::string(s);
}

static db::ValueKind kind_of(const db::ResultSet& r, std::size_t column) {
    return column < r.kinds.size() ? r.kinds[column] : db::ValueKind::Other;
}

static std::string json_quoted(std::string_view s) {
    return json(std::string(s)).dump(-1, ' ', false, json::error_handler_t::replace);
}

// A row or column beyond the recorded types gives Other and not Missing. The difference matters to
// json_text, which writes an empty cell as null for Other but leaves the field out for Missing.
static mql::cells::CellType stored_type(const db::ResultSet& r, std::size_t row, std::size_t column) {
    if (r.mongo && row < r.mongo->types.size() && column < r.mongo->types[row].size()) return r.mongo->types[row][column];
    return mql::cells::CellType::Other;
}

// Builds each row on one line first and applies the layout to the whole array at the end. Rows
// follow row_order and fields follow `columns`, and json_changes relies on that same row order to
// find its way back.
std::string json_text(const Source& src, const std::vector<std::size_t>& columns, bool indented) {
    const db::ResultSet& r = src.result;
    std::vector<std::string> rows;
    rows.reserve(src.row_order.size());
    for (std::size_t row : src.row_order) {
        if (r.mongo) {
            mql::bson::Doc d;
            for (std::size_t c : columns) {
                auto v = src.current(row, c);
                auto type = stored_type(r, row, c);
                if (!v) {
                    if (type != mql::cells::CellType::Missing) d.append(r.columns[c], mql::bson::Value::null());
                    continue;
                }
                auto value = mql::cells::cell_value(kind_of(r, c), type, *v);
                // A text that can't be turned into the cell's BSON type is still shown, as a
                // string.
                d.append(r.columns[c], value ? *value : mql::bson::Value::str(*v));
            }
            std::string out;
            mql::value::write_doc(out, d);
            rows.push_back(std::move(out));
            continue;
        }
        std::string out = "{";
        bool first = true;
        for (std::size_t c : columns) {
            if (!first) out += ", ";
            first = false;
            out += json_quoted(r.columns[c]);
            out += ": ";
            auto cell = src.current(row, c);
            json v = json_value(kind_of(r, c), cell);
            if (v.is_number()) out += *cell;  // the stored digits, not a re-printed double
            else out += v.dump(-1, ' ', false, json::error_handler_t::replace);
        }
        out += "}";
        rows.push_back(std::move(out));
    }
    std::string text = rows_array(rows);
    if (!indented) return r.mongo ? relayout_documents(text, false) : text;
    return r.mongo ? relayout_documents(text, true) : reformat(text, true);
}

// List lengths go in before their items so that a boundary can't shift unnoticed: rows {1} with
// columns {2, 3} and rows {1, 2} with columns {3} feed different sequences. A staged NULL adds a
// 0, while a staged empty text adds a 1 and a length of 0, so the two differ as well.
std::uint64_t json_key(std::uint64_t generation, std::uint64_t version, const std::vector<std::size_t>& row_order,
                       const std::vector<std::size_t>& columns, const Edits& edits) {
    // FNV-1a over the numbers and the staged texts.
    std::uint64_t h = 0xcbf29ce484222325ull;
    auto mix = [&](std::uint64_t v) {
        for (int i = 0; i < 8; ++i) {
            h ^= (v >> (8 * i)) & 0xFF;
            h *= 0x100000001b3ull;
        }
    };
    auto mix_text = [&](std::string_view s) {
        mix(s.size());
        for (unsigned char c : s) {
            h ^= c;
            h *= 0x100000001b3ull;
        }
    };
    mix(generation);
    mix(version);
    mix(row_order.size());
    for (auto r : row_order) mix(r);
    mix(columns.size());
    for (auto c : columns) mix(c);
    mix(edits.size());
    for (const auto& [cell, v] : edits) {
        mix(cell.first);
        mix(cell.second);
        mix(v ? 1 : 0);
        if (v) mix_text(*v);
    }
    return h;
}

static std::expected<json, std::string> parse_json(std::string_view text) {
    try {
        return json::parse(text);
    } catch (const json::exception& e) {
        return std::unexpected(std::string("Not valid JSON: ") + e.what());
    }
}

static std::string curly(std::string_view s) { return "\u201c" + std::string(s) + "\u201d"; }

// The order matters: deletion overrides everything, and an added row is judged by its column
// alone, without asking cell_reason. An empty result means the cell may be written, which is also
// the answer when no cell_reason is set.
std::optional<std::string> write_reason(const Source& src, std::size_t row, std::size_t column) {
    if (src.deleted.contains(row)) return std::string(kDeleted);
    if (src.added.contains(row)) {
        const db::ResultSet& r = src.result;
        if (column >= r.edit.size()) return std::string(kUnknown);
        if (auto* why = std::get_if<std::string>(&r.edit[column])) return *why;
        return std::nullopt;
    }
    return src.cell_reason ? src.cell_reason(row, column) : std::nullopt;
}

// NULL equals only NULL; it differs from an empty text.
static bool same(std::optional<std::string_view> a, const std::optional<std::string>& b) {
    return a.has_value() == b.has_value() && (!a || *a == *b);
}

// The MongoDB half of json_changes. The k-th document belongs to row_order[k], so the counts must
// agree before anything is compared. The first problem ends the whole call with an error, and
// changes gathered from earlier documents are dropped with it.
static std::expected<std::vector<Change>, std::string> document_changes(const Source& src,
                                                                        const std::vector<std::size_t>& columns,
                                                                        std::string_view text) {
    const db::ResultSet& r = src.result;
    auto parsed = mql::value::parse(text);
    if (!parsed) return std::unexpected(parsed.error());
    if (parsed->type() != BSON_TYPE_ARRAY) return std::unexpected("The JSON must be an array of documents");
    std::vector<mql::bson::Value> docs;
    parsed->doc().each([&](std::string_view, const bson_value_t& v) { docs.push_back(mql::bson::Value::from(v)); });
    if (docs.size() != src.row_order.size())
        return std::unexpected("The JSON has " + std::to_string(docs.size()) + " documents and the results " +
                               std::to_string(src.row_order.size()) +
                               "; documents can't be added or removed here");
    std::vector<Change> changes;
    for (std::size_t k = 0; k < docs.size(); ++k) {
        std::string name = "Document " + std::to_string(k + 1);
        if (docs[k].type() != BSON_TYPE_DOCUMENT) return std::unexpected(name + " isn't a document ({…})");
        mql::bson::Doc d = docs[k].doc();
        std::optional<std::string> stray;
        d.each([&](std::string_view key, const bson_value_t&) {
            // Once an unknown field is found the remaining ones are passed over, so the message
            // names the first.
            if (stray) return;
            bool known = std::any_of(columns.begin(), columns.end(), [&](std::size_t c) { return r.columns[c] == key; });
            if (!known) stray = std::string(key);
        });
        if (stray) return std::unexpected(name + ": " + curly(*stray) + " isn't a field of the results; add fields with an update");
        std::size_t row = src.row_order[k];
        for (std::size_t c : columns) {
            const std::string& col = r.columns[c];
            db::ValueKind kind = kind_of(r, c);
            std::optional<std::string> value;
            auto stored = r.cell(row, c);
            if (auto v = d.get(col)) {
                bson_type_t t = v->type();
                // A null skips the type check and leaves `value` empty, so it can be staged for a
                // column of any kind.
                if (t != BSON_TYPE_NULL) {
                    bool fits = true;
                    switch (kind) {
                    case db::ValueKind::Integer:
                    case db::ValueKind::Float:
                        fits = t == BSON_TYPE_DOUBLE || t == BSON_TYPE_INT32 || t == BSON_TYPE_INT64;
                        break;
                    case db::ValueKind::Boolean: fits = t == BSON_TYPE_BOOL; break;
                    case db::ValueKind::DateTime: fits = t == BSON_TYPE_DATE_TIME; break;
                    case db::ValueKind::Text: fits = t == BSON_TYPE_UTF8; break;
                    case db::ValueKind::Other: break;
                    }
                    if (!fits)
                        return std::unexpected(name + ": " + curly(col) + " holds " + std::string(kind_noun(kind)) +
                                               " in these results, so it can only be set to one here; to change its "
                                               "type, use an update");
                    value = mql::cells::cell_text(v->raw(), kind);
                }
            } else if (stored_type(r, row, c) != mql::cells::CellType::Missing && !src.added.contains(row)) {
                return std::unexpected(name + ": " + curly(col) +
                                       " is missing; fields can't be removed here (set it to null, or use $unset "
                                       "in an update)");
            }
            // Permission is checked only after this, so a cell that can't be edited causes no
            // error as long as its value is left alone.
            if (same(src.current(row, c), value)) continue;
            std::optional<std::string> why;
            if (src.deleted.contains(row)) why = std::string(kDeleted);
            else if (c >= r.edit.size()) why = std::string(kUnknown);
            else if (auto* w = std::get_if<std::string>(&r.edit[c])) why = *w;
            if (why) return std::unexpected(name + ": " + curly(col) + " can't be edited: " + *why);
            (void)stored;
            changes.push_back(Change{row, c, std::move(value)});
        }
    }
    return changes;
}

std::expected<std::vector<Change>, std::string> json_changes(const Source& src, const std::vector<std::size_t>& columns,
                                                             std::string_view text) {
    const db::ResultSet& r = src.result;
    if (r.mongo) return document_changes(src, columns, text);
    auto parsed = parse_json(text);
    if (!parsed) return std::unexpected(parsed.error());
    const json& doc = *parsed;
    if (!doc.is_array()) return std::unexpected("The JSON must be an array of rows");
    if (doc.size() != src.row_order.size())
        return std::unexpected("The JSON has " + std::to_string(doc.size()) + " rows and the results " +
                               std::to_string(src.row_order.size()) + "; rows can't be added or removed here");
    std::vector<Change> changes;
    for (std::size_t k = 0; k < doc.size(); ++k) {
        const json& obj = doc[k];
        std::string name = "Row " + std::to_string(k + 1);
        if (!obj.is_object()) return std::unexpected(name + " isn't an object");
        for (const auto& [key, _] : obj.items()) {
            bool known = std::any_of(columns.begin(), columns.end(), [&](std::size_t c) { return r.columns[c] == key; });
            if (!known) return std::unexpected(name + ": " + curly(key) + " isn't a column of the results");
        }
        std::size_t row = src.row_order[k];
        for (std::size_t c : columns) {
            const std::string& col = r.columns[c];
            auto it = obj.find(col);
            if (it == obj.end()) return std::unexpected(name + ": " + curly(col) + " is missing");
            db::ValueKind kind = kind_of(r, c);
            auto stored = r.cell(row, c);
            auto current = src.current(row, c);
            std::optional<std::string> value;
            // Values are compared as JSON, and on a match the original text is taken back instead
            // of a re-printed one. A stored "1.50" parses as 1.5, so 1.5 in the editor yields
            // "1.50" again and no change if nothing was staged. Going back to the stored value
            // skips write_reason, since it only takes an edit away.
            if (*it == json_value(kind, stored)) {
                if (stored) value = std::string(*stored);
            } else if (*it == json_value(kind, current)) {
                if (current) value = std::string(*current);
            } else {
                if (auto why = write_reason(src, row, c))
                    return std::unexpected(name + ": " + curly(col) + " can't be edited: " + *why);
                // Passes the stored value and not the staged one, so a boolean follows the
                // spelling found in the database.
                value = cell_text(*it, stored);
            }
            if (!same(current, value)) changes.push_back(Change{row, c, std::move(value)});
        }
    }
    // A cell returned to its stored value while another cell showing the same
    // table value stays changed: staging it would undo that other change.
    if (src.same_cells) {
        std::vector<Change> kept;
        for (const Change& ch : changes) {
            // Only returns to the stored value can be dropped; a change to something else is kept
            // whatever the other cells hold.
            if (!same(r.cell(ch.row, ch.column), ch.value)) {
                kept.push_back(ch);
                continue;
            }
            bool other_differs = false;
            for (auto [orow, ocol] : src.same_cells(ch.row, ch.column)) {
                if (orow == ch.row && ocol == ch.column) continue;
                auto o = std::find_if(changes.begin(), changes.end(),
                                      [&](const Change& x) { return x.row == orow && x.column == ocol; });
                // A cell absent from `changes` keeps its current value, so a staged edit decides
                // for it. Say two cells show one table value, stored "Ann" and staged "Bob" in
                // both. Text with "Bobby" in the first and "Ann" in the second drops the second's
                // return to "Ann"; with "Ann" in both, neither differs and both returns are kept.
                bool differs = o != changes.end() ? !same(r.cell(orow, ocol), o->value) : src.edits.contains({orow, ocol});
                if (differs) {
                    other_differs = true;
                    break;
                }
            }
            if (!other_differs) kept.push_back(ch);
        }
        changes = std::move(kept);
    }
    return changes;
}

// Duplicate names make the view read-only because an object's fields are looked up by name, so two
// equal ones couldn't be told apart. One writable column is enough to open the text for editing;
// cells that can't be written are then refused one by one in json_changes.
std::optional<std::string> read_only_reason(const db::ResultSet& r, const std::vector<std::size_t>& columns, bool saving) {
    if (saving) return "changes are being saved";
    for (std::size_t i = 0; i < columns.size(); ++i)
        for (std::size_t j = i + 1; j < columns.size(); ++j)
            if (r.columns[columns[i]] == r.columns[columns[j]])
                return "more than one column is named " + curly(r.columns[columns[i]]);
    if (columns.empty()) return "no column can be edited";
    bool any = std::any_of(columns.begin(), columns.end(), [&](std::size_t c) {
        return c < r.edit.size() && std::holds_alternative<std::shared_ptr<const db::EditTarget>>(r.edit[c]);
    });
    if (!any) {
        std::size_t c = columns.front();
        if (c >= r.edit.size()) return std::string(kUnknown);
        // No column passed the test above, so an index within range holds a reason here and not a
        // target.
        return std::get<std::string>(r.edit[c]);
    }
    return std::nullopt;
}

// With an unchanged key this returns at once, so text the user is typing isn't overwritten and the
// rows aren't serialized again. The key is recorded for an oversized result too, which saves
// building that text on the next call only to discard it.
void keep(JsonDoc& doc, std::uint64_t key, const Source& src, const std::vector<std::size_t>& columns) {
    if (doc.doc_key == key) return;
    std::string text = json_text(src, columns, doc.indented);
    if (text.size() > kMaxText) {
        doc.too_large = true;
        doc.doc_text.clear();
    } else {
        doc.too_large = false;
        doc.doc_text = std::move(text);
    }
    doc.doc_key = key;
    doc.made_with = src.edits;
    doc.parse_error.reset();
}

// Lists what it takes to return the staged edits to the snapshot in made_with. Both sets of cells
// are visited, since an edit may have been added, altered or removed since then. If a cell stored
// as "5" had no edit in the snapshot and now has "57" staged, the change sets it back to "5"; a
// cell that had an edit gets that earlier value.
std::vector<Change> back_to_made(const JsonDoc& doc, const Source& src) {
    std::set<std::pair<std::size_t, std::size_t>> cells;
    for (const auto& e : src.edits) cells.insert(e.first);
    for (const auto& e : doc.made_with) cells.insert(e.first);
    std::vector<Change> out;
    for (const auto& cell : cells) {
        const auto now = src.edits.find(cell);
        const auto made = doc.made_with.find(cell);
        if (now != src.edits.end() && made != doc.made_with.end() && now->second == made->second) continue;
        std::optional<std::string> value;
        if (made != doc.made_with.end()) value = made->second;
        else if (auto stored = src.result.cell(cell.first, cell.second)) value = std::string(*stored);
        out.push_back(Change{cell.first, cell.second, std::move(value)});
    }
    return out;
}

std::optional<std::string> submit_held(const JsonDoc& doc) {
    if (!doc.parse_error) return std::nullopt;
    return "The JSON text isn't applied until it is fixed, so there is nothing of it to submit: fix it or Revert";
}

// The text is parsed first because neither layout function reports broken input. On failure the
// text and the `indented` flag stay as they were and only the error is set, so the user's typing
// isn't lost. The flag also decides the layout when keep next builds the text.
void relayout(JsonDoc& doc, bool indented, bool mongo) {
    if (mongo) {
        auto v = mql::value::parse(doc.doc_text);
        if (!v) {
            doc.parse_error = v.error();
            return;
        }
        doc.doc_text = relayout_documents(doc.doc_text, indented);
    } else {
        auto parsed = parse_json(doc.doc_text);
        if (!parsed) {
            doc.parse_error = parsed.error();
            return;
        }
        doc.doc_text = reformat(doc.doc_text, indented);
    }
    doc.indented = indented;
    doc.parse_error.reset();
}

// Returns changes only in a frame where the editor's text changed, and then possibly an empty
// list, when the text matches what is already staged. The caller has to apply them, as nothing
// here writes to the edits.
std::optional<std::vector<Change>> show(JsonDoc& doc, const Source& src, const std::vector<std::size_t>& columns,
                                        std::uint64_t generation, bool saving, const Theme& theme) {
    const bool mongo = src.result.mongo != nullptr;
    ImVec4 weak = ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled);
    if (doc.too_large) {
        ImGui::TextColored(weak, "These results are too large to show as JSON. Export… can save them as a JSON file.");
        return std::nullopt;
    }
    std::optional<std::string> reason = read_only_reason(src.result, columns, saving);
    if (!doc.editor) doc.editor = std::make_shared<editor::State>();
    editor::State& st = *doc.editor;

    std::optional<bool> layout;
    if (ImGui::Button("Beautify")) layout = true;
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Indent the JSON, with every value on its own line");
    ImGui::SameLine();
    if (ImGui::Button("Compact")) layout = false;
    if (ImGui::IsItemHovered()) ImGui::SetTooltip(mongo ? "One document per line" : "One row per line");
    ImGui::SameLine();
    if (ImGui::Button("Copy")) ImGui::SetClipboardText(doc.doc_text.c_str());
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Copy the JSON as shown");
    ImGui::SameLine();
    ImGui::TextColored(weak, "|");
    ImGui::SameLine();
    if (reason) ImGui::TextColored(weak, "Read-only: %s.", reason->c_str());
    else ImGui::TextColored(weak, "Edits are staged until you Submit.");
    // Runs before the editor's text is compared with the document's, so the new layout appears in
    // the same frame.
    if (layout) relayout(doc, *layout, mongo);
    if (doc.parse_error) {
        ImGui::PushTextWrapPos(0);
        ImGui::TextColored(ImVec4(220 / 255.f, 80 / 255.f, 70 / 255.f, 1), "%s. Changes here aren't applied until this is fixed.",
                           doc.parse_error->c_str());
        ImGui::PopTextWrapPos();
    }

    // The editor's text follows the document's whenever they part (a new
    // generation of the text, a layout change), never while the user types.
    if (st.text() != doc.doc_text) {
        st.set_language(mongo ? editor::Language::ShellValue : editor::Language::Json, Dialect{}, theme);
        st.set_text(doc.doc_text);
    }
    editor::Options o;
    o.language = mongo ? editor::Language::ShellValue : editor::Language::Json;
    o.theme = &theme;
    o.read_only = reason.has_value();
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 4.0f);
    editor::Output out = editor::show(st, "json_text" + std::to_string(generation), o);
    ImGui::PopStyleVar();
    if (!out.changed) return std::nullopt;
    // Copied back even when the text turns out to be invalid. Otherwise the comparison above would
    // find a difference in the next frame and replace what was just typed.
    doc.doc_text = st.text();
    auto changes = json_changes(src, columns, doc.doc_text);
    if (!changes) {
        doc.parse_error = changes.error();
        // What an earlier keystroke staged on the way here isn't what the
        // text says now: nothing of it stays.
        auto back = back_to_made(doc, src);
        if (back.empty()) return std::nullopt;
        return back;
    }
    doc.parse_error.reset();
    return std::move(*changes);
}

}  // namespace grid::json
