// The generator proposed for a column from its name, type, flags and table.
#include "mock_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace mock_data;

namespace {

// A case names only the members it sets, as in {.unique = true}, and the rest stay false. C++
// wants designated initializers in declaration order, so moving auto_ above unique would stop
// {.unique = true, .auto_ = true} from compiling.
struct Flags {
    bool unique = false, nullable = false, auto_ = false, fk = false;
};

// Filled by position. A row that stops after want still expects from, to and values to be empty,
// because the loop compares all three for every case. A row that sets flags or a table has to
// spell out the three strings before them.
struct Case {
    std::string name, type;
    Gen want;
    std::string from = "", to = "", values = "";
    Flags flags = {};
    std::string table = "items";
};

TEST(MockSuggest, ByNameAndType) {
    // A fixed day keeps the expected ranges constant. The shipped_on and created_at rows end on it
    // and begin 1095 days (3 x 365) earlier, on 2021-03-01. The birth_year range, 1990 to 2026,
    // doesn't follow it.
    const std::int64_t today = days_from_civil(2024, 2, 29);
    // Neighbouring rows often differ in one thing, which pins down what wins. The column published
    // is Boolean until unique makes it Code, and geometry is Null when nullable but Words when
    // not. A prefix such as is or has counts only before an underscore or a capital: hasRole is
    // Boolean, hasrole and island are plain integers. A new row is most useful beside the one it
    // contrasts with.
    const std::vector<Case> cases = {
        {"id", "serial", Gen::Default, "", "", "", {.unique = true, .auto_ = true}},
        {"email", "varchar(80)", Gen::Reference, "", "", "", {.fk = true}},
        {"id", "bigint", Gen::Sequence, "", "", "", {.unique = true}},
        // Booleans by name.
        {"is_active", "int", Gen::Boolean},
        {"isActive", "smallint", Gen::Boolean},
        {"hasRole", "int", Gen::Boolean},
        {"can_edit", "int", Gen::Boolean},
        {"Deleted", "int", Gen::Boolean},
        {"published", "varchar(5)", Gen::Boolean},
        {"published", "varchar(5)", Gen::Code, "", "", "", {.unique = true}},
        // A key with no telling name gets codes, which differ in every row.
        {"c", "char(2)", Gen::Code, "", "", "", {.unique = true}},
        {"misc", "text", Gen::Code, "", "", "", {.unique = true}},
        {"island", "int", Gen::Integer, "1", "1000"},
        {"is", "int", Gen::Integer, "1", "1000"},
        {"hasrole", "int", Gen::Integer, "1", "1000"},
        // Integer ranges, capped by a declared precision.
        {"age", "smallint", Gen::Integer, "18", "90"},
        {"age", "number(2)", Gen::Integer, "18", "90"},
        {"age", "number(1)", Gen::Integer, "9", "9"},
        {"age", "numeric(0,0)", Gen::Integer, "0", "0"},
        {"birth_year", "int", Gen::Integer, "1990", "2026"},
        {"price_cents", "bigint", Gen::Integer, "100", "100000"},
        {"Quantity", "int", Gen::Integer, "1", "20"},
        {"stock", "int", Gen::Integer, "1", "20"},
        {"stars", "int", Gen::Integer, "1", "5"},
        {"level", "tinyint unsigned", Gen::Integer, "0", "100"},
        {"level", "int(11)", Gen::Integer, "1", "1000"},
        // Other numbers.
        {"price", "numeric(10,2)", Gen::Decimal, "1", "1000"},
        {"salary", "money", Gen::Decimal, "1", "150000"},
        {"income", "float", Gen::Decimal, "0", "150000"},
        {"ratio", "real", Gen::Decimal, "0", "1000"},
        {"flag", "boolean", Gen::Boolean},
        // Dates, times and the rest of the classes.
        {"birth_date", "date", Gen::Date, "1950-01-01", "2005-12-31"},
        {"dob", "date", Gen::Date, "1950-01-01", "2005-12-31"},
        {"shipped_on", "date", Gen::Date, "2021-03-01", "2024-02-29"},
        {"created_at", "timestamptz", Gen::Timestamp, "2021-03-01", "2024-02-29"},
        {"opens", "time", Gen::Time},
        {"key", "uuid", Gen::Uuid},
        {"doc", "jsonb", Gen::Same, "", "", "{}"},
        {"photo", "bytea", Gen::Null},
        // Enumerations.
        {"size", "enum('S','M','L')", Gen::OneOf, "", "", "S, M, L"},
        {"kind", " ENUM('it''s', '' ,x) ", Gen::OneOf, "", "", "it's, , x"},
        {"kind", "Enum('a')", Gen::Words, "1", "3"},
        // The text rules in order.
        {"mailing_address", "text", Gen::Email},
        {"First Name", "text", Gen::FirstName},
        {"fname", "text", Gen::FirstName},
        {"surname", "text", Gen::LastName},
        {"last", "text", Gen::LastName},
        {"login", "text", Gen::UserName},
        {"tel", "text", Gen::Phone},
        {"mobile_no", "text", Gen::Phone},
        {"supplier", "text", Gen::Company},
        {"street", "text", Gen::Street},
        {"town", "text", Gen::City},
        {"nation", "text", Gen::Country},
        {"zip", "text", Gen::PostalCode},
        {"order_code", "text", Gen::Code},
        {"ref", "text", Gen::Code},
        {"homepage", "text", Gen::Url},
        {"guid", "text", Gen::Uuid},
        {"author", "text", Gen::FullName},
        {"owner", "text", Gen::FullName},
        {"name", "text", Gen::FullName, "", "", "", {}, "Users"},
        {"name", "text", Gen::Title, "1", "3", "", {}, "products"},
        {"title", "text", Gen::Title, "1", "3", "", {}, "users"},
        {"status", "varchar(10)", Gen::OneOf, "", "", "active, inactive, pending"},
        {"order_status", "varchar(10)", Gen::Words, "1", "3"},
        {"bio", "text", Gen::Words, "8", "20"},
        {"misc", "text", Gen::Words, "1", "3"},
        {"misc", "geometry", Gen::Null, "", "", "", {.nullable = true}},
        {"misc", "geometry", Gen::Words, "1", "3"},
        {"misc", "text", Gen::Words, "1", "3", "", {.nullable = true}},
    };
    for (const auto& c : cases) {
        ColumnPlan col;
        col.name = c.name;
        col.type = c.type;
        // The class is worked out from the type text, so each case runs class_of and suggest
        // together and a failure can come from either.
        col.class_ = class_of(c.type);
        col.unique = c.flags.unique;
        col.nullable = c.flags.nullable;
        col.auto_ = c.flags.auto_;
        // With a foreign key set, the email column is expected to be a Reference, not an Email:
        // the key outranks the name.
        if (c.flags.fk) col.fk = std::pair<std::size_t, std::size_t>{0, 0};
        // The answer is written into col itself, whose gen, from, to and values are read back
        // below.
        suggest(col, c.table, today);
        std::string where = c.name + " " + c.type + " in " + c.table;
        // Generators are compared by label, so two that shared a label would pass for each other
        // here.
        EXPECT_EQ(label(col.gen), label(c.want)) << where;
        EXPECT_EQ(col.from, c.from) << where;
        EXPECT_EQ(col.to, c.to) << where;
        EXPECT_EQ(col.values, c.values) << where;
    }
}

}  // namespace
