// Column values: the dispatch on the type info, and the debug text that the
// conversion errors show.
#include "tds/codec/column_data.h"

#include <charconv>
#include <cstdio>

#include "overloaded.h"

namespace tds::codec {

// The enum value is the index, so the names must stay in the order of Kind. A new kind needs its
// name at the same position, or the lookup returns a wrong one or runs off the end.
const char* to_string(Kind k) {
    static const char* names[] = {"U8",     "I16",      "I32",     "I64",      "F32",           "F64",
                                  "Bit",    "String",   "Guid",    "Binary",   "Numeric",       "Xml",
                                  "DateTime", "SmallDateTime", "Time", "Date", "DateTime2", "DateTimeOffset"};
    return names[static_cast<int>(k)];
}

namespace {

// Escapes quotes, backslashes and control characters, so the text stays on one line. Bytes from
// 0x80 up pass unchanged, which keeps UTF-8 intact.
std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (u < 0x20 || u == 0x7F) {
            char tmp[12];
            std::snprintf(tmp, sizeof tmp, "\\u{%x}", u);
            out += tmp;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

template <class F>
std::string float_text(F v) {
    char buf[64];
    // Gives the shortest digits that read back as the same value, whatever the locale.
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, r.ptr);
    // Whole numbers get a ".0" so that they still look like floats: 1 becomes "1.0". Text with an
    // exponent stays as it is, and the "n" in the search set does the same for "nan" and "inf".
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
    return s;
}

std::string payload_debug(const ColumnData::Payload& p) {
    // The exact overloads win over the generic one at the end, which takes the remaining
    // alternatives and needs each of them to have debug(). A new payload type without it does not
    // compile.
    return std::visit(
        overloaded{
            [](std::monostate) { return std::string(); },
            [](std::uint8_t v) { return std::to_string(v); },
            [](std::int16_t v) { return std::to_string(v); },
            [](std::int32_t v) { return std::to_string(v); },
            [](std::int64_t v) { return std::to_string(v); },
            [](float v) { return float_text(v); },
            [](double v) { return float_text(v); },
            [](bool v) { return std::string(v ? "true" : "false"); },
            [](const std::string& v) { return quoted(v); },
            [](const Guid& g) {
                // The text is 36 characters plus the closing zero, and the bytes appear in the
                // order they are stored.
                char b[40];
                std::snprintf(b, sizeof b,
                              "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", g[0], g[1],
                              g[2], g[3], g[4], g[5], g[6], g[7], g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15]);
                return std::string(b);
            },
            [](const std::vector<std::uint8_t>& v) {
                std::string s = "[";
                for (std::size_t i = 0; i < v.size(); ++i) s += (i ? ", " : "") + std::to_string(v[i]);
                return s + "]";
            },
            [](const Numeric& n) { return n.debug(); },
            [](const XmlData& x) {
                std::string schema = "None";
                if (x.schema)
                    schema = "Some(XmlSchema { db_name: " + quoted(x.schema->db_name) +
                             ", owner: " + quoted(x.schema->owner) + ", collection: " + quoted(x.schema->collection) +
                             " })";
                return "XmlData { data: " + quoted(x.data) + ", schema: " + schema + " }";
            },
            [](const auto& t) { return t.debug(); },
        },
        p);
}

}  // namespace

std::string ColumnData::debug() const {
    std::string k = to_string(kind);
    // The kind is printed even without a value: a null I32 gives "I32(None)", the value 5 gives
    // "I32(Some(5))".
    if (is_null()) return k + "(None)";
    return k + "(Some(" + payload_debug(value) + "))";
}

}  // namespace tds::codec
