// Completion: tokens, name resolution, sources, context and ranking.
#include <gtest/gtest.h>

#include "complete.h"
#include "complete_context.h"
#include "complete_lists.h"

using namespace complete;

namespace {

Catalog shop(std::vector<std::string> path = {"public"}) {
    Catalog c;
    c.schemas = {"public", "audit", "sales"};
    c.search_path = std::move(path);
    c.tables = {
        {"public", "users", {{"id", "integer"}, {"name", "text"}, {"user_id", "integer"}}, 'r'},
        {"audit", "users", {{"id", "bigint"}, {"at", "timestamp"}}, 'r'},
        {"public", "orders", {{"id", "integer"}, {"customer_id", "integer"}, {"total", "numeric"}}, 'r'},
        {"public", "customers", {{"id", "integer"}, {"email", "text"}}, 'r'},
        {"sales", "customers", {{"cid", "integer"}}, 'r'},
        {"public", "recent", {{"id", "integer"}}, 'm'},
        {"public", "Big Table", {{"Odd Col", "text"}}, 'v'},
    };
    c.dialect = Dialect::Postgres;
    return c;
}

std::vector<std::string> labels(const Suggestions& l) {
    std::vector<std::string> out;
    for (const auto& s : l) out.push_back(s.label);
    return out;
}

bool has(const Suggestions& l, std::string_view label, Kind k) {
    for (const auto& s : l)
        if (s.label == label && s.kind == k) return true;
    return false;
}

// The list at the "|" of text.
Result at_bar(std::string_view marked, const Catalog* cat, bool explicit_request = false) {
    std::string text(marked);
    auto c = text.find('|');
    text.erase(c, 1);
    return sql_complete(text, c, cat, Dialect::Postgres, explicit_request);
}

}  // namespace

TEST(CompleteTokens, WordsPunctLiteralsAndComments) {
    auto t = tokenize("a.b>=1 -- x", Dialect::Postgres);
    ASSERT_EQ(t.size(), 6u);
    EXPECT_EQ(t[0], (Token{0, 1, Token::Word{"a", false}}));
    EXPECT_EQ(t[1], (Token{1, 2, Token::Punct{'.'}}));
    EXPECT_EQ(t[2], (Token{2, 3, Token::Word{"b", false}}));
    EXPECT_EQ(t[3], (Token{3, 4, Token::Punct{'>'}}));
    EXPECT_EQ(t[4], (Token{4, 5, Token::Punct{'='}}));
    EXPECT_EQ(t[5], (Token{5, 6, Token::Literal{}}));

    auto q = tokenize("\"My Table\" MyTable", Dialect::Postgres);
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0], (Token{0, 10, Token::Word{"My Table", true}}));
    EXPECT_EQ(q[1], (Token{11, 18, Token::Word{"mytable", false}}));
}

TEST(CompleteCatalog, ResolveSchemaThenSearchPathThenAny) {
    Catalog c = shop();
    EXPECT_EQ(c.resolve(std::nullopt, "USERS"), &c.tables[0]);
    EXPECT_EQ(c.resolve("AUDIT", "users"), &c.tables[1]);
    EXPECT_EQ(c.resolve("nope", "users"), nullptr);
    EXPECT_EQ(c.resolve(std::nullopt, "missing"), nullptr);

    Catalog audit_first = shop({"audit", "public"});
    EXPECT_EQ(audit_first.resolve(std::nullopt, "users"), &audit_first.tables[1]);
    Catalog none = shop({});
    EXPECT_EQ(none.resolve(std::nullopt, "users"), &none.tables[0]);
    // The search path compares exactly; the any-schema step still finds it.
    Catalog cased = shop({"Public"});
    EXPECT_EQ(cased.resolve(std::nullopt, "customers"), &cased.tables[3]);
    cased.tables[3].schema = "Public";
    EXPECT_EQ(cased.resolve(std::nullopt, "customers"), &cased.tables[3]);
}

TEST(CompleteSources, TablesViewsAndSchemas) {
    Catalog c = shop();
    Suggestions l;
    add_tables(c, l);
    ASSERT_EQ(l.size(), 10u);
    EXPECT_EQ(l[0], (Suggestion{"users", "users", "public", {}, {}, {}, Kind::Table}));
    EXPECT_EQ(l[1], (Suggestion{"audit.users", "audit.users", "audit", {}, {}, {}, Kind::Table}));
    EXPECT_EQ(l[5].kind, Kind::View);  // materialized view
    EXPECT_EQ(mark(l[5].kind), "\u25fb");
    EXPECT_EQ(l[6], (Suggestion{"Big Table", "\"Big Table\"", "public", {}, {}, {}, Kind::View}));
    EXPECT_EQ(l[7], (Suggestion{"public", "public", "schema", {}, {}, {}, Kind::Schema}));

    Catalog bare = shop({});
    Suggestions q;
    add_tables(bare, q);
    EXPECT_EQ(q[0].label, "public.users");
    EXPECT_EQ(q[6].label, "public.Big Table");
    EXPECT_EQ(q[6].insert, "public.\"Big Table\"");

    Catalog empty;
    Suggestions e;
    add_tables(empty, e);
    add_path_columns(empty, e);
    add_ref_columns(empty, {{"users", {}, {}}}, e);
    EXPECT_TRUE(e.empty());
}

TEST(CompleteSources, Columns) {
    Catalog c = shop();
    Suggestions two;
    add_ref_columns(c, {{"users", {}, "u"}, {"orders", {}, "o"}, {"nothing", {}, {}}}, two);
    ASSERT_EQ(two.size(), 6u);
    EXPECT_EQ(two[0], (Suggestion{"id", "id", "u \u00b7 integer", {}, {}, {}, Kind::Column}));
    EXPECT_EQ(two[3], (Suggestion{"id", "id", "o \u00b7 integer", {}, {}, {}, Kind::Column}));
    Suggestions one;
    add_ref_columns(c, {{"users", std::string("audit"), {}}}, one);
    EXPECT_EQ(one[0].detail, "bigint");
    Suggestions named;
    add_ref_columns(c, {{"users", {}, {}}, {"orders", {}, {}}}, named);
    EXPECT_EQ(named[0].detail, "users \u00b7 integer");

    Suggestions path;
    add_path_columns(c, path);
    EXPECT_EQ(labels(path), (std::vector<std::string>{"id", "name", "user_id", "customer_id", "total", "email",
                                                      "Odd Col"}));
    EXPECT_EQ(path[0].detail, "users \u00b7 integer");
    EXPECT_EQ(path[6].insert, "\"Odd Col\"");
    Suggestions none;
    Catalog bare = shop({});
    add_path_columns(bare, none);
    EXPECT_TRUE(none.empty());
}

TEST(CompleteSources, Qualified) {
    Catalog c = shop();
    std::vector<TableRef> refs = {{"orders", {}, "u"}, {"ghost", {}, "g"}};
    struct Case {
        std::vector<std::string> path;
        std::vector<std::string> want;
    } cases[] = {
        {{"u"}, {"id", "customer_id", "total"}},  // the alias wins over the schema-less name
        {{"g"}, {}},                               // unresolved reference: then schema, then table name
        {{"sales"}, {"customers"}},                // a schema lists its tables unqualified
        {{"customers"}, {"id", "email"}},
        {{"SALES", "Customers"}, {"cid"}},
        {{"public", "nope"}, {}},
        {{"a", "b", "c"}, {}},
    };
    for (const auto& k : cases) {
        Suggestions l;
        qualified(c, k.path, refs, l);
        EXPECT_EQ(labels(l), k.want) << k.path[0];
    }
    Suggestions l;
    qualified(c, {"sales"}, {}, l);
    EXPECT_EQ(l[0].detail, "sales");
    EXPECT_EQ(l[0].kind, Kind::Table);
}

TEST(CompleteSources, KeywordCaseAndLists) {
    EXPECT_EQ(keyword_case("SELECT", "s"), "select");
    EXPECT_EQ(keyword_case("select", "S"), "SELECT");
    EXPECT_EQ(keyword_case("Select", "Se"), "SELECT");
    EXPECT_EQ(keyword_case("SELECT", ""), "select");
    EXPECT_EQ(keyword_case("SELECT", "1"), "select");
    EXPECT_EQ(keyword_case("select", "\u00c9"), "SELECT");

    struct Case {
        Dialect d;
        std::size_t keywords, functions;
        std::string_view first_kw, last_kw, first_fn, last_fn;
    } cases[] = {
        {Dialect::Postgres, 76, 54, "SELECT", "WINDOW", "count", "gen_random_uuid"},
        {Dialect::Sqlite, 93, 56, "SELECT", "FULL JOIN", "count", "sqlite_version"},
        {Dialect::Snowflake, 125, 126, "ALL", "WITH", "ABS", "ZEROIFNULL"},
        {Dialect::MySql, 97, 80, "ADD", "WITH", "ABS", "YEAR"},
        {Dialect::Oracle, 162, 67, "ACCESS", "WITH", "ABS", "JSON_ARRAYAGG"},
        {Dialect::MsSql, 205, 63, "ADD", "XACT_ABORT", "ABS", "YEAR"},
        {Dialect::Odbc, 68, 17, "ALL", "WITH", "ABS", "UPPER"},
        {Dialect::DuckDb, 120, 83, "SELECT", "TRY_CAST", "count", "typeof"},
    };
    for (const auto& k : cases) {
        auto kw = keyword_list(k.d);
        auto fn = function_list(k.d);
        EXPECT_EQ(kw.size(), k.keywords) << k.d.name();
        EXPECT_EQ(fn.size(), k.functions) << k.d.name();
        EXPECT_EQ(kw.front(), k.first_kw);
        EXPECT_EQ(kw.back(), k.last_kw);
        EXPECT_EQ(fn.front(), k.first_fn);
        EXPECT_EQ(fn.back(), k.last_fn);
    }
    EXPECT_TRUE(keyword_list(Dialect::Mongo).empty());

    Suggestions l;
    add_functions(l, "", Dialect::Snowflake);
    EXPECT_EQ(l[0], (Suggestion{"abs()", "abs", {}, {}, {}, {}, Kind::Function}));
    add_keywords(l, "S", Dialect::Postgres);
    EXPECT_EQ(l[126], (Suggestion{"SELECT", "SELECT", {}, {}, {}, {}, Kind::Keyword}));
}

TEST(CompleteContext, References) {
    struct Case {
        std::string_view sql;
        std::vector<TableRef> want;
    } cases[] = {
        {"select * from a x join b y on x.id = y.id", {{"a", {}, "x"}, {"b", {}, "y"}}},
        {"select * from s.t as q, u, \"V\" \"Al\" where", {{"t", "s", "q"}, {"u", {}, {}}, {"V", {}, "Al"}}},
        {"select * from a where x in (select 1 from b)", {{"a", {}, {}}, {"b", {}, {}}}},
        {"select * from (select 1) z", {}},
        {"insert into t values (1)", {{"t", {}, {}}}},
        {"update t set x = 1", {{"t", {}, {}}}},
        {"select * from a left join b on true", {{"a", {}, {}}, {"b", {}, {}}}},
    };
    for (const auto& k : cases) EXPECT_EQ(references(tokenize(k.sql, Dialect::Postgres)), k.want) << k.sql;
}

TEST(CompleteContext, Positions) {
    Catalog c = shop();
    struct Case {
        std::string_view text;
        std::vector<std::string> want;  // leading labels of the list
        bool explicit_request = false;
    } cases[] = {
        {"select * from a x join b y on |", {}},                                 // nothing typed
        {"select o.| from orders o", {"id", "total", "customer_id"}},             // alias after the cursor
        {"select audit.| from x", {"users"}},                                     // schema: its tables
        {"select public.customers.e|", {"email"}},
        {"select a.b.c.|", {}},
        {"insert into cu|", {"customers", "sales.customers"}},
        {"select 'ab|c' from users", {}, true},
        {"select 'abc'| from users", {}},
        {"select 1; select * from users where nam|", {"name"}},
        {"|", {"users", "orders", "customers"}, true},
    };
    for (const auto& k : cases) {
        auto r = at_bar(k.text, &c, k.explicit_request);
        auto got = labels(r.list);
        if (got.size() > k.want.size()) got.resize(k.want.size());
        EXPECT_EQ(got, k.want) << k.text;
    }

    auto upd = at_bar("update orders set cu|", &c);
    EXPECT_EQ(labels(upd.list), (std::vector<std::string>{"customer_id", "current_date()", "current_timestamp()"}));
    EXPECT_EQ(upd.replace_start, 18u);
    EXPECT_EQ(upd.replace_end, 20u);

    auto start = at_bar("s|", &c);
    EXPECT_TRUE(has(start.list, "select", Kind::Keyword));
    EXPECT_TRUE(has(start.list, "sales", Kind::Schema));
    EXPECT_TRUE(has(start.list, "sales.customers", Kind::Table));
    EXPECT_TRUE(has(at_bar("S|", &c).list, "SELECT", Kind::Keyword));

    // Only the second statement's references count.
    auto two = at_bar("select * from orders; select * from users where i|", &c);
    EXPECT_EQ(labels(two.list)[0], "id");
    EXPECT_EQ(two.list[0].detail, "integer");

    auto loading = at_bar("sel|", nullptr);
    EXPECT_TRUE(loading.loading);
    EXPECT_EQ(labels(loading.list), (std::vector<std::string>{"select"}));
    EXPECT_TRUE(at_bar("select|", &c).list.empty());  // typed in full: nothing left to offer
}

TEST(CompleteRank, ScoresOrderDedupeAndLimit) {
    auto s = [](std::string label, Kind k) { return Suggestion{label, label, {}, {}, {}, {}, k}; };
    Suggestions l = {s("order", Kind::Keyword), s("user_id", Kind::Column), s("users", Kind::Table),
                     s("sales.users", Kind::Table), s("us", Kind::Keyword), s("user_id", Kind::Column),
                     s("Users", Kind::Table), s("xuser", Kind::Column)};
    rank(l, "us");
    EXPECT_EQ(labels(l), (std::vector<std::string>{"user_id", "Users", "users", "sales.users", "us", "xuser"}));

    Suggestions contains = {s("order", Kind::Keyword), s("user_id", Kind::Column), s("xer", Kind::Schema)};
    rank(contains, "er");
    EXPECT_EQ(labels(contains), (std::vector<std::string>{"user_id"}));
    Suggestions single = {s("user_id", Kind::Column), s("sum", Kind::Function)};
    rank(single, "e");
    EXPECT_TRUE(single.empty());

    Suggestions many;
    for (int i = 0; i < 80; ++i) many.push_back(s("c" + std::to_string(100 + i), Kind::Column));
    rank(many, "");
    ASSERT_EQ(many.size(), 50u);
    EXPECT_EQ(many.back().label, "c149");

    Suggestions exact = {s("SELECT", Kind::Keyword)};
    rank(exact, "select");
    EXPECT_TRUE(exact.empty());
}

// The catalog's tables are ranked before they are built: the list is the one
// ranking every table and schema built would give, ties and repeats included.
TEST(CompleteRank, CatalogTablesRankAsIfBuilt) {
    Catalog c = shop();
    c.schemas.push_back("ärchiv");
    c.tables.push_back({"ärchiv", "Übersicht", {}, 'r'});
    c.tables.push_back({"sales", "users", {}, 'v'});
    for (int i = 0; i < 70; ++i) {
        c.tables.push_back({"public", "t_" + std::to_string(i % 35), {}, 'r'});
        c.tables.push_back({"sales", "t_" + std::to_string(i), {}, i % 3 ? 'r' : 'v'});
    }
    const std::vector<std::vector<std::string>> paths = {{"public"}, {}, {"sales", "public"}};
    const std::string typed[] = {"", "u", "us", "USERS", "er", "t_", "t_1", "sa", "ü", "übe", "_3", "zz"};
    for (const auto& path : paths) {
        c.search_path = path;
        for (const std::string& t : typed) {
            SCOPED_TRACE("path " + std::to_string(path.size()) + " typed " + t);
            for (bool statement_start : {false, true}) {
                std::string text = statement_start ? t : "select * from " + t;
                Result r = sql_complete(text, text.size(), &c, Dialect::Postgres, true);
                Suggestions all;
                if (statement_start) add_keywords(all, t, Dialect::Postgres);
                add_tables(c, all);
                rank(all, t);
                EXPECT_EQ(r.list, all);
            }
        }
    }
}
