// The structure comparison: pairing by name then signature, signatures and
// side texts, expression normalisation per dialect, and counts.
#include <gtest/gtest.h>

#include "compare.h"

using namespace compare;
using db::ColumnInfo;
using db::IndexInfo;
using db::KeyInfo;
using db::KeyKind;

namespace {

// A missing `def` and an empty one are different inputs: the first leaves default_ without a
// value, the second stores "". The column test feeds one against the other and expects Same.
ColumnInfo col(std::string name, std::string type, bool not_null = false, std::optional<std::string> def = {}) {
    ColumnInfo c;
    c.name = std::move(name);
    c.data_type = std::move(type);
    c.not_null = not_null;
    c.default_ = std::move(def);
    return c;
}

IndexInfo idx(std::string name, std::vector<std::string> cols, bool unique = false,
              std::optional<std::string> where = {}, bool primary = false) {
    IndexInfo i;
    i.name = std::move(name);
    i.columns = std::move(cols);
    i.unique = unique;
    i.filter = std::move(where);
    i.primary = primary;
    // Differently named indexes get different definitions, so the renamed ix_a and ix_b can only
    // come out as Same while the comparison leaves this field out. Built from i.name because
    // `name` has already been moved from.
    i.definition = "ignored " + i.name;
    return i;
}

// `refs` is the target as one text, such as "public.customers (id)". The primary and unique keys
// in these tests leave it without a value.
KeyInfo key(std::string name, KeyKind kind, std::vector<std::string> cols, std::optional<std::string> refs = {}) {
    KeyInfo k;
    k.name = std::move(name);
    k.kind = kind;
    k.columns = std::move(cols);
    k.references = std::move(refs);
    return k;
}

// "name:diff:name" per row, "-" for a missing side.
std::string shape(const std::vector<Row>& rows) {
    std::string s;
    for (auto& r : rows) {
        // The space goes before each row but the first, so an empty list gives "" and the string
        // shows the row order as well as the pairing.
        if (!s.empty()) s += " ";
        s += (r.left ? r.left->name : "-") + ":" + std::string(to_string(r.diff)) + ":" + (r.right ? r.right->name : "-");
    }
    return s;
}

db::RelationDetails table(std::vector<ColumnInfo> c, std::vector<IndexInfo> i = {}, std::vector<KeyInfo> k = {},
                          Dialect d = Dialect::Postgres) {
    db::RelationDetails r;
    r.columns = std::move(c);
    r.indexes = std::move(i);
    r.keys = std::move(k);
    r.dialect = d;
    return r;
}

}  // namespace

TEST(Structure, ColumnsPairByNameOnly) {
    struct Case {
        const char* what;
        std::vector<ColumnInfo> left, right;
        std::string want;
    };
    // Each `want` fixes pairing and order together. In the twin case id takes ID, the first right
    // name that matches without case, and Id is left over as a right-only row. In the last case z
    // stands first on the right and still comes after y, because rows follow the left order and
    // unmatched right columns are appended.
    const std::vector<Case> cases = {
        {"empty", {}, {}, ""},
        {"case of the name", {col("CustomerId", "int")}, {col("customerid", "int")}, "CustomerId:Same:customerid"},
        {"case of the type", {col("a", "VARCHAR(20)")}, {col("a", "varchar(20)")}, "a:Same:a"},
        {"another name of the type", {col("a", "int4")}, {col("a", "integer")}, "a:Changed:a"},
        {"nullability", {col("a", "int", true)}, {col("a", "int")}, "a:Changed:a"},
        {"default spacing and case", {col("a", "ts", false, "NOW()")}, {col("a", "ts", false, "now ( )")}, "a:Same:a"},
        {"default literal case", {col("a", "text", false, "'Active'")}, {col("a", "text", false, "'active'")},
         "a:Changed:a"},
        {"missing and empty default", {col("a", "int", false, "")}, {col("a", "int")}, "a:Same:a"},
        {"renamed column: no signature pass", {col("a", "int")}, {col("b", "int")}, "a:OnlyLeft:- -:OnlyRight:b"},
        {"first case-twin wins", {col("id", "int")}, {col("ID", "int"), col("Id", "int")},
         "id:Same:ID -:OnlyRight:Id"},
        {"right-only rows come last", {col("x", "int"), col("y", "int")}, {col("z", "int"), col("y", "int")},
         "x:OnlyLeft:- y:Same:y -:OnlyRight:z"},
    };
    for (const auto& c : cases) {
        // The qualifier is needed: after `using namespace compare` a bare `compare` would find
        // both the namespace and the function and be ambiguous, while a name before :: is never
        // taken for a function.
        auto r = compare::compare(table(c.left), table(c.right));
        EXPECT_EQ(shape(r.columns), c.want) << c.what;
        // table() was given columns alone, so rows in the other two lists would have come from
        // nowhere.
        EXPECT_TRUE(r.indexes.empty() && r.keys.empty()) << c.what;
    }
}

TEST(Structure, IndexesAndKeysPairBySignatureToo) {
    struct Case {
        const char* what;
        std::vector<IndexInfo> li, ri;
        std::vector<KeyInfo> lk, rk;
        std::string indexes, keys;
    };
    // ix_a and ix_b share no name, but both reduce to a unique index over email, tenant, so the
    // signature joins them as Same. Column order counts: a, b against b, a pair by name and come
    // out Changed. Both foreign keys reduce to orders (id), since the schema is dropped. pk and uq
    // cover the same column, yet Primary|id| and Unique|id| differ, so they stay apart.
    const std::vector<Case> cases = {
        {"renamed index", {idx("ix_a", {"Email", "Tenant"}, true)}, {idx("ix_b", {"email", "tenant"}, true)}, {}, {},
         "ix_a:Same:ix_b", ""},
        {"column order", {idx("i", {"a", "b"})}, {idx("i", {"b", "a"})}, {}, {}, "i:Changed:i", ""},
        {"partial against full", {idx("i", {"a"}, false, "a > 0")}, {idx("i", {"a"})}, {}, {}, "i:Changed:i", ""},
        {"predicate spacing", {idx("i", {"a"}, false, "A>0")}, {idx("i", {"a"}, false, "a > 0")}, {}, {},
         "i:Same:i", ""},
        {"foreign key to another schema", {}, {}, {key("fk", KeyKind::Foreign, {"o"}, "a.orders (id)")},
         {key("fk2", KeyKind::Foreign, {"o"}, "b.orders (id)")}, "", "fk:Same:fk2"},
        {"quoted reference", {}, {}, {key("fk", KeyKind::Foreign, {"c"}, R"("public"."Customers" ("Id"))")},
         {key("fk", KeyKind::Foreign, {"c"}, "public.customers (id)")}, "", "fk:Same:fk"},
        {"same name, other kind", {}, {}, {key("k", KeyKind::Primary, {"id"})}, {key("k", KeyKind::Unique, {"id"})},
         "", "k:Changed:k"},
        {"unpaired both ways", {}, {}, {key("pk", KeyKind::Primary, {"id"})}, {key("uq", KeyKind::Unique, {"id"})},
         "", "pk:OnlyLeft:- -:OnlyRight:uq"},
    };
    for (const auto& c : cases) {
        auto r = compare::compare(table({}, c.li, c.lk), table({}, c.ri, c.rk));
        EXPECT_EQ(shape(r.indexes), c.indexes) << c.what;
        EXPECT_EQ(shape(r.keys), c.keys) << c.what;
    }
}

TEST(Structure, SignaturesAndSideTexts) {
    // The name is not part of a column's signature, as columns pair by name alone. The type is
    // lowered and the default goes through the same spacing as NormalizeExprPerDialect checks.
    EXPECT_EQ(column_sig(col("a", "INTEGER", true, "NOW()"), Dialect::Postgres), "integer|true|now ( )");
    EXPECT_EQ(index_sig(idx("u", {"Email", "Tenant"}, true), Dialect::Postgres), "false|true|email, tenant|");
    EXPECT_EQ(key_sig(key("pk", KeyKind::Primary, {"Id"})), "Primary|id|");
    EXPECT_EQ(key_sig(key("fk", KeyKind::Foreign, {"c"}, "public.customers (id)")), "Foreign|c|customers (id)");
    // A reference without a column list still yields a signature: the whole text stands as the
    // table and nothing follows the bracket.
    EXPECT_EQ(key_sig(key("fk", KeyKind::Foreign, {"c"}, "weird")), "Foreign|c|weird (");

    // Side texts are meant for reading, so unlike signatures they keep the case of names, types
    // and literals.
    EXPECT_EQ(column_side(col("Name", "varchar(20)", true, "'x'")), (Side{"Name", "varchar(20) NOT NULL DEFAULT 'x'"}));
    EXPECT_EQ(column_side(col("n", "int")).text, "int");
    // This index is both unique and primary, and only PRIMARY is shown.
    EXPECT_EQ(index_side(idx("p", {"a", "b"}, true, {}, true)).text, "PRIMARY (a, b)");
    EXPECT_EQ(index_side(idx("u", {"a"}, true, "a IS NOT NULL")).text, "UNIQUE (a) WHERE a IS NOT NULL");
    EXPECT_EQ(index_side(idx("i", {"a"})).text, "(a)");
    EXPECT_EQ(key_side(key("pk", KeyKind::Primary, {"a", "b"})).text, "PRIMARY KEY (a, b)");
    EXPECT_EQ(key_side(key("u", KeyKind::Unique, {"a"})).text, "UNIQUE (a)");
    EXPECT_EQ(key_side(key("f", KeyKind::Foreign, {"a"}, "public.t (id)")).text, "FOREIGN KEY (a) → public.t (id)");
    // A foreign key without a known target still gets its line, with ? in the target's place.
    EXPECT_EQ(key_side(key("f", KeyKind::Foreign, {"a"})).text, "FOREIGN KEY (a) → ?");
}

TEST(Structure, NormalizeExprPerDialect) {
    struct Case {
        std::string text;
        Dialect d;
        std::string want;
    };
    // Tokens are joined by single spaces and lowered, so NOW() becomes now ( ). Quoted text and
    // the block comment keep their case. Which marks quote a name depends on the dialect: double
    // quotes in PostgreSQL, backticks in MySQL, brackets in SQL Server. The last case shows that
    // lowering reaches beyond ASCII.
    const std::vector<Case> cases = {
        {"", Dialect::Postgres, ""},
        {"NOW()", Dialect::Postgres, "now ( )"},
        {"  nextval( 'Seq'::REGCLASS )", Dialect::Postgres, "nextval ( 'Seq' :: regclass )"},
        {R"("Col" + 1)", Dialect::Postgres, R"("Col" + 1)"},
        {"`Col` = 'A' /* Keep */ -- DROP", Dialect::MySql, "`Col` = 'A' /* Keep */ -- drop"},
        {"[Col] IS NULL", Dialect::MsSql, "[Col] is null"},
        // MySQL reads "..." as a string: its case stays.
        {R"(IF(a,"Yes",'No'))", Dialect::MySql, R"(if ( a , "Yes" , 'No' ))"},
        {"ÄBC", Dialect::Postgres, "äbc"},
    };
    // The cases carry no label, so a failure prints the input itself.
    for (const auto& c : cases) EXPECT_EQ(normalize_expr(c.text, c.d), c.want) << c.text;
}

TEST(Structure, DifferencesCountOverTheThreeLists) {
    auto l = table({col("a", "int"), col("b", "int")}, {idx("i", {"a"})}, {key("pk", KeyKind::Primary, {"a"})});
    auto r = table({col("a", "int"), col("b", "bigint"), col("c", "int")}, {idx("i", {"a"})}, {});
    auto c = compare::compare(l, r);
    EXPECT_EQ(c.differences(), 3u);  // b changed, c only right, pk only left
    // The lists are not empty here, so zero shows that Same rows are left out of the count.
    EXPECT_EQ(compare::compare(l, l).differences(), 0u);
    EXPECT_EQ(compare::compare(table({}), table({})).differences(), 0u);
}

TEST(Structure, TableRefSame) {
    db::DbObject t{.schema = "public", .name = "orders", .oid = 7};
    TableRef a{"c1", "shop", "public", t, "Shop › shop › public.orders"};
    TableRef b = a;
    // same() leaves out the label and the reference's own schema, so changing both must not break
    // the match. table.schema stays as it was.
    b.label = "other";
    b.schema = "elsewhere";
    EXPECT_TRUE(a.same(b));
    // The unary + turns each captureless lambda into a plain function pointer. Without it every
    // lambda has its own type and the braced list has no common element type to deduce. The last
    // change also shows that table names match with case, unlike column names in the comparison.
    for (auto change : {+[](TableRef& r) { r.conn_id = "c2"; }, +[](TableRef& r) { r.database = "shop2"; },
                        +[](TableRef& r) { r.table.oid = 8; }, +[](TableRef& r) { r.table.kind = db::ObjKind::View; },
                        +[](TableRef& r) { r.table.name = "Orders"; }}) {
        // A fresh copy each time, so every change has to break the match on its own.
        TableRef c = a;
        change(c);
        EXPECT_FALSE(a.same(c));
    }
}
