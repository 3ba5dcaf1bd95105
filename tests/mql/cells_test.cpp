#include "mql/cells.h"

#include <gtest/gtest.h>

#include "mql/value.h"

using namespace mql::cells;
using db::ValueKind;
using mql::bson::Doc;

namespace {

std::vector<Doc> docs(std::initializer_list<std::string_view> texts) {
    std::vector<Doc> out;
    for (auto t : texts) {
        auto v = mql::value::parse(t);
        EXPECT_TRUE(v) << t;
        out.push_back(v->doc());
    }
    return out;
}

std::string cell(const db::ResultSet& rs, std::size_t r, std::size_t c) {
    auto v = rs.cell(r, c);
    return v ? std::string(*v) : "NULL";
}

std::string reason(const db::ResultSet& rs, std::size_t c) {
    auto* s = std::get_if<std::string>(&rs.edit[c]);
    return s ? *s : "";
}

TEST(Cells, ColumnsIdFirstAndMissingCells) {
    auto rs = result_set(docs({"{a: 1}", "{_id: 5, b: 2, a: 3}"}), FromCollection{"orders"}, true);
    EXPECT_EQ(rs.columns, (std::vector<std::string>{"_id", "a", "b"}));
    EXPECT_EQ(cell(rs, 0, 0), "NULL");
    EXPECT_EQ(cell(rs, 0, 2), "NULL");
    EXPECT_EQ(cell(rs, 1, 0), "5");
    EXPECT_EQ(rs.mongo->types[0], (std::vector<CellType>{CellType::Missing, CellType::Int32, CellType::Missing}));
    EXPECT_TRUE(rs.more);
    EXPECT_EQ(rs.dialect, Dialect::Mongo);
    EXPECT_EQ(rs.key_positions, (std::vector<std::optional<std::uint32_t>>{0, std::nullopt, std::nullopt}));
    EXPECT_EQ(reason(rs, 0), "_id can't be changed");
    auto* target = std::get_if<std::shared_ptr<const db::EditTarget>>(&rs.edit[2]);
    ASSERT_TRUE(target && *target);
    EXPECT_EQ((*target)->table, "orders");
    EXPECT_EQ((*target)->column, "b");
    EXPECT_EQ((*target)->key, (std::vector<std::pair<std::string, std::size_t>>{{"_id", 0}}));
}

TEST(Cells, KindsAndTexts) {
    struct Case {
        std::vector<std::string_view> values;  // values of field v, "-" for absent
        ValueKind kind;
        std::vector<std::string> texts;
    } cases[] = {
        {{"1", "2.5", "null"}, ValueKind::Integer, {"1", "2.5", "NULL"}},
        {{"2.5", "NumberLong(7)"}, ValueKind::Integer, {"2.5", "7"}},
        {{"1.0", "2.5"}, ValueKind::Float, {"1.0", "2.5"}},
        {{"'x'", "5"}, ValueKind::Other, {"\"x\"", "5"}},
        {{"null", "undefined"}, ValueKind::Other, {"NULL", "NULL"}},
        {{"'a'", "-"}, ValueKind::Text, {"a", "NULL"}},
        {{"true", "false"}, ValueKind::Boolean, {"true", "false"}},
        {{"true", "1"}, ValueKind::Other, {"true", "1"}},
        {{"ISODate('2024-05-01')", "new Date(253402300800000)"}, ValueKind::DateTime, {"2024-05-01T00:00:00Z", "new Date(253402300800000)"}},
        {{"ISODate('2024-05-01')", "'x'"}, ValueKind::Other, {"ISODate(\"2024-05-01T00:00:00Z\")", "\"x\""}},
        {{"{x: {y: [1, {z: 2}]}}", "[1, [2]]"}, ValueKind::Other, {"{\"x\": {\"y\": [1, {\"z\": 2}]}}", "[1, [2]]"}},
        {{"ObjectId('507f1f77bcf86cd799439011')"}, ValueKind::Other, {"ObjectId(\"507f1f77bcf86cd799439011\")"}},
        {{"NaN", "Infinity", "1e21"}, ValueKind::Float, {"NaN", "Infinity", "1e21"}},
    };
    for (auto& c : cases) {
        std::vector<Doc> rows;
        for (auto v : c.values) {
            std::string text = v == "-" ? "{_id: 1}" : "{_id: 1, v: " + std::string(v) + "}";
            rows.push_back(mql::value::parse(text)->doc());
        }
        auto rs = result_set(rows, FromCollection{"c"}, false);
        ASSERT_EQ(rs.columns.size(), 2u) << c.values[0];
        EXPECT_EQ(rs.kinds[1], c.kind) << c.values[0];
        for (std::size_t r = 0; r < c.texts.size(); ++r) EXPECT_EQ(cell(rs, r, 1), c.texts[r]) << c.values[r];
    }
}

TEST(Cells, NestedDocumentsAndArraysAreOneCellOfTypeOther) {
    auto rs = result_set(docs({"{_id: 1, doc: {a: {b: 1}}, arr: [1, {c: [2]}]}"}), FromCollection{"c"}, false);
    EXPECT_EQ(rs.columns, (std::vector<std::string>{"_id", "doc", "arr"}));
    EXPECT_EQ(rs.mongo->types[0], (std::vector<CellType>{CellType::Int32, CellType::Other, CellType::Other}));
    EXPECT_EQ(rs.kinds, (std::vector<ValueKind>{ValueKind::Integer, ValueKind::Other, ValueKind::Other}));
    EXPECT_EQ(cell(rs, 0, 1), "{\"a\": {\"b\": 1}}");
    EXPECT_EQ(cell(rs, 0, 2), "[1, {\"c\": [2]}]");
}

TEST(Cells, EditReasons) {
    auto no_id = result_set(docs({"{a: 1}", "{b: 2}"}), FromCollection{"c"}, false);
    for (std::size_t c = 0; c < 2; ++c) EXPECT_EQ(reason(no_id, c), "the results don't include _id");
    auto elsewhere = result_set(docs({"{_id: 1, a: 1}"}), NotEditable{"the documents are in another database than the console's"}, false);
    for (std::size_t c = 0; c < 2; ++c) EXPECT_EQ(reason(elsewhere, c), "the documents are in another database than the console's");
    auto empty = result_set({}, FromCollection{"c"}, false);
    EXPECT_TRUE(empty.columns.empty());
    EXPECT_EQ(empty.row_count(), 0u);
}

TEST(Cells, CellValue) {
    struct Case {
        ValueKind kind;
        CellType old;
        std::string text, want;  // shell text, or "ERR message"
    } cases[] = {
        {ValueKind::Text, CellType::String, " a b ", "\" a b \""},
        {ValueKind::Boolean, CellType::Boolean, "  TRUE ", "true"},
        {ValueKind::Boolean, CellType::Boolean, "f", "false"},
        {ValueKind::Boolean, CellType::Boolean, "0", "false"},
        {ValueKind::Boolean, CellType::Boolean, "Yes", "ERR “yes” isn't true or false"},
        {ValueKind::Boolean, CellType::Boolean, "", "ERR “” isn't true or false"},
        {ValueKind::Integer, CellType::Int64, "7", "NumberLong(7)"},
        {ValueKind::Integer, CellType::Int32, " 7 ", "7"},
        {ValueKind::Integer, CellType::Double, "7", "7.0"},
        {ValueKind::Integer, CellType::Double, "NumberLong(7)", "7.0"},
        {ValueKind::Float, CellType::Null, "7", "7.0"},
        {ValueKind::Float, CellType::Missing, "7", "7.0"},
        {ValueKind::Integer, CellType::Null, "7", "7"},
        {ValueKind::Integer, CellType::Int32, "2.5", "2.5"},
        {ValueKind::Integer, CellType::Int32, "x", "ERR “x” isn't a number"},
        {ValueKind::Integer, CellType::Int32, "'7'", "ERR “'7'” isn't a number"},
        {ValueKind::DateTime, CellType::Date, "2024-05-01", "ISODate(\"2024-05-01T00:00:00Z\")"},
        {ValueKind::DateTime, CellType::Date, "new Date(0)", "ISODate(\"1970-01-01T00:00:00Z\")"},
        {ValueKind::DateTime, CellType::Date, "soon", "ERR “soon” isn't a date (such as 2024-05-01T10:00:00Z)"},
        {ValueKind::Other, CellType::Other, "{a: [1]}", "{\"a\": [1]}"},
        {ValueKind::Other, CellType::Other, "{a: ", "ERR Expected a value but the text ended (line 1, column 4)"},
    };
    for (auto& c : cases) {
        auto v = cell_value(c.kind, c.old, c.text);
        EXPECT_EQ(v ? mql::value::render(*v) : "ERR " + v.error(), c.want) << c.text;
    }
}

TEST(Cells, TypeAfterEdit) {
    EXPECT_EQ(type_after_edit(ValueKind::Integer, CellType::Int32, std::nullopt), CellType::Null);
    EXPECT_EQ(type_after_edit(ValueKind::Integer, CellType::Int32, "x"), CellType::Other);
    EXPECT_EQ(type_after_edit(ValueKind::Integer, CellType::Int64, "7"), CellType::Int64);
    EXPECT_EQ(type_after_edit(ValueKind::Float, CellType::Null, "7"), CellType::Double);
    EXPECT_EQ(type_after_edit(ValueKind::Text, CellType::String, "x"), CellType::String);
    EXPECT_EQ(type_after_edit(ValueKind::DateTime, CellType::Date, "2024-05-01"), CellType::Date);
}

}  // namespace
