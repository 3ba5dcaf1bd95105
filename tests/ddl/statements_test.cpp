// Key, index and drop statements per dialect, the type suggestions, and the
// CREATE scripts of a design for every dialect, as text.
#include <gtest/gtest.h>

#include <functional>

#include "ddl.h"
#include "table_designer.h"

using namespace table_designer;
using ddl::DropItem;
using ddl::IndexSpec;
using ddl::KeySpec;
using ddl::Sql;
using ddl::Target;
using db::KeyKind;

namespace {

// The defaults give public.orders, and most expected texts below spell that name out, so changing
// a default breaks them. Oracle cases pass upper-case names instead, because Oracle folds unquoted
// names to upper case and a lower-case name comes out in quotes there.
Target at(Dialect d, std::string schema = "public", std::string table = "orders") {
    return Target{std::move(schema), std::move(table), d};
}
// Wraps a message as the error side of Sql, so one table column can hold either the wanted SQL or
// the wanted refusal. Two expected values are equal when both hold text or both hold an error and
// the contents match, so a statement that happens to read like the message still fails.
Sql no(std::string why) { return std::unexpected(std::move(why)); }

// The key has two columns of its own, so the number of referenced columns passed in decides the
// outcome: two match, while one or none lead to the count message from sql(). An action left at
// no_action adds no ON DELETE or ON UPDATE clause to the expected text.
KeySpec fk(std::vector<std::string> ref_columns, std::string_view on_delete = ddl::no_action,
           std::string_view on_update = ddl::no_action) {
    // Designated initialisers have to follow the order in which the members are declared, so
    // reordering KeySpec's members means reordering them here too.
    return KeySpec{.name = "fk", .kind = KeyKind::Foreign, .columns = {"a", "b"}, .ref_table = std::pair{"s", "parent"},
                   .ref_columns = std::move(ref_columns), .on_delete = on_delete, .on_update = on_update};
}

TEST(DdlStatements, KeysByDialect) {
    // One plain name and one with a space show that quoting is decided per name: a stays bare
    // while my col gets double quotes, or square brackets for SQL Server.
    const KeySpec uq{.name = "uq", .kind = KeyKind::Unique, .columns = {"a", "my col"}};
    const KeySpec pk{.name = "pk", .kind = KeyKind::Primary, .columns = {"id"}};
    // Both sides are finished results, so all the statements are built while the vector is filled,
    // before the first comparison runs.
    struct Case {
        Sql got, want;
    };
    // sql() gives a whole statement for an existing table, body() the clause that goes inside
    // CREATE TABLE. This is why SQLite refuses a foreign key through sql() but writes one through
    // body(). Some cases also fix which complaint wins: the foreign key with one column and
    // neither a table nor referenced columns breaks two rules, and the missing table is reported
    // rather than the count of 0 against 1. A name of two spaces counts as no name.
    const std::vector<Case> cases = {
        {uq.sql(at(Dialect::Postgres)), "ALTER TABLE public.orders ADD CONSTRAINT uq UNIQUE (a, \"my col\");"},
        {pk.sql(at(Dialect::MySql)), "ALTER TABLE public.orders ADD CONSTRAINT pk PRIMARY KEY (id);"},
        {uq.sql(at(Dialect::MsSql)), "ALTER TABLE [public].orders ADD CONSTRAINT uq UNIQUE (a, [my col]);"},
        {uq.sql(at(Dialect::Sqlite, "main")), "CREATE UNIQUE INDEX main.uq ON orders (a, \"my col\");"},
        {pk.sql(at(Dialect::Sqlite)),
         no("SQLite can't add a primary key to an existing table; the table has to be recreated.")},
        {fk({"x", "y"}).sql(at(Dialect::Sqlite)),
         no("SQLite can't add a foreign key to an existing table; the table has to be recreated.")},
        // DuckDB adds a primary key only; a unique key is a unique index there.
        {pk.sql(at(Dialect::DuckDb)), "ALTER TABLE public.orders ADD CONSTRAINT pk PRIMARY KEY (id);"},
        {uq.sql(at(Dialect::DuckDb)), "CREATE UNIQUE INDEX uq ON public.orders (a, \"my col\");"},
        {fk({"x", "y"}).sql(at(Dialect::DuckDb)),
         no("DuckDB can't add a foreign key to an existing table; the table has to be recreated.")},
        {KeySpec{.name = "  ", .kind = KeyKind::Unique, .columns = {"a"}}.sql(at(Dialect::Postgres)),
         no("Enter a key name")},
        {KeySpec{.name = "uq", .kind = KeyKind::Unique}.sql(at(Dialect::Postgres)), no("Choose at least one column")},
        {fk({"x", "y"}, "CASCADE", "SET NULL").sql(at(Dialect::Postgres)),
         "ALTER TABLE public.orders ADD CONSTRAINT fk FOREIGN KEY (a, b) REFERENCES s.parent (x, y) ON DELETE CASCADE "
         "ON UPDATE SET NULL;"},
        {fk({"x"}).sql(at(Dialect::Postgres)), no("Choose 2 referenced column(s) to match the key's 2")},
        {fk({}).sql(at(Dialect::MySql)), no("Choose 2 referenced column(s) to match the key's 2")},
        {KeySpec{.name = "fk", .kind = KeyKind::Foreign, .columns = {"a"}}.sql(at(Dialect::Postgres)),
         no("Choose the table the key references")},
        // Oracle and SQL Server lack some actions.
        {fk({"x", "y"}, "SET DEFAULT").sql(at(Dialect::Oracle)), no("Oracle doesn't support ON DELETE SET DEFAULT")},
        {fk({"x", "y"}, "CASCADE", "CASCADE").sql(at(Dialect::Oracle)),
         no("Oracle foreign keys have no ON UPDATE action")},
        {fk({"x", "y"}, "CASCADE").sql(at(Dialect::Oracle, "APP", "ORDERS")),
         "ALTER TABLE APP.ORDERS ADD CONSTRAINT \"fk\" FOREIGN KEY (\"a\", \"b\") REFERENCES \"s\".\"parent\" (\"x\", "
         "\"y\") ON DELETE CASCADE;"},
        {fk({"x", "y"}, ddl::no_action, "RESTRICT").sql(at(Dialect::MsSql)),
         no("SQL Server has no RESTRICT action; NO ACTION behaves the same")},
        // Inside CREATE TABLE SQLite refers to the other table by name alone,
        // and to its primary key when no columns are named.
        {fk({}, "CASCADE").body(at(Dialect::Sqlite)), "FOREIGN KEY (a, b) REFERENCES parent ON DELETE CASCADE"},
        {fk({"x"}).body(at(Dialect::Sqlite)), no("Choose 2 referenced column(s) to match the key's 2")},
        {fk({"x", "y"}).body(at(Dialect::Odbc)),
         "FOREIGN KEY (\"a\", \"b\") REFERENCES \"s\".\"parent\" (\"x\", \"y\")"},
    };
    // The zero-based position is the label of a failure, so inserting a case shifts the numbers
    // after it. EXPECT lets the remaining cases run after a mismatch.
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(cases[i].got, cases[i].want) << "case " << i;
}

TEST(DdlStatements, IndexesByDialect) {
    // The starting point for the variants below. Its btree method adds no USING clause to the
    // expected text, whereas gin does.
    const IndexSpec ix{.name = "ix", .columns = {"a", "b"}, .method = "btree", .unique = true};
    // Applies a change to a copy of ix and returns the copy, so the variants don't affect each
    // other and each lambda names just what differs from the base.
    auto with = [&](auto change) {
        IndexSpec s = ix;
        change(s);
        return s;
    };
    const IndexSpec gin = with([](IndexSpec& s) { s.method = "gin"; });
    // The spaces around the predicate test trimming: " a > 0 " has to come out as WHERE a > 0. The
    // predicate also makes this the variant that MySQL, Oracle and DuckDB refuse.
    const IndexSpec all = with([](IndexSpec& s) {
        s.predicate = " a > 0 ";
        s.concurrently = s.if_not_exists = true;
        s.unique = false;
    });
    // Has the two flags but no predicate, so dialects that refuse partial indexes still produce a
    // statement and show what becomes of the flags.
    const IndexSpec flags = with([](IndexSpec& s) { s.concurrently = s.if_not_exists = true; });
    struct Case {
        Sql got, want;
    };
    // Unsupported options are handled in two ways. The flags are left out quietly: MySQL, SQL
    // Server and Oracle drop both, and DuckDB keeps IF NOT EXISTS but drops CONCURRENTLY. A
    // predicate is an error instead, since an index without it would cover other rows than those
    // asked for. The schema also moves: SQLite writes it on the index and not on the table, Oracle
    // on both, and Postgres on the table.
    const std::vector<Case> cases = {
        {ix.sql(at(Dialect::Postgres)), "CREATE UNIQUE INDEX ix ON public.orders (a, b);"},
        {gin.sql(at(Dialect::Postgres)), "CREATE UNIQUE INDEX ix ON public.orders USING gin (a, b);"},
        {all.sql(at(Dialect::Postgres)),
         "CREATE INDEX CONCURRENTLY IF NOT EXISTS ix ON public.orders (a, b) WHERE a > 0;"},
        // DuckDB names no schema on an index: it goes where its table is.
        {flags.sql(at(Dialect::DuckDb)), "CREATE UNIQUE INDEX IF NOT EXISTS ix ON public.orders (a, b);"},
        {ix.sql(at(Dialect::Sqlite, "main")), "CREATE UNIQUE INDEX main.ix ON orders (a, b);"},
        {flags.sql(at(Dialect::MySql)), "CREATE UNIQUE INDEX ix ON public.orders (a, b);"},
        {flags.sql(at(Dialect::MsSql)), "CREATE UNIQUE INDEX ix ON [public].orders (a, b);"},
        {flags.sql(at(Dialect::Oracle, "APP", "ORDERS")), "CREATE UNIQUE INDEX APP.\"ix\" ON APP.ORDERS (\"a\", \"b\");"},
        {gin.sql(at(Dialect::Odbc)), "CREATE UNIQUE INDEX \"ix\" ON \"public\".\"orders\" USING gin (\"a\", \"b\");"},
        {all.sql(at(Dialect::MySql)), no("MySQL doesn't support partial (WHERE) indexes")},
        {all.sql(at(Dialect::Oracle)), no("Oracle doesn't support partial (WHERE) indexes")},
        {all.sql(at(Dialect::DuckDb)), no("DuckDB doesn't support partial (WHERE) indexes")},
        {ix.sql(at(Dialect::Snowflake)), no("Snowflake tables have no indexes.")},
        {with([](IndexSpec& s) { s.columns.clear(); }).sql(at(Dialect::Postgres)), no("Choose at least one column")},
        {with([](IndexSpec& s) { s.name = " "; }).sql(at(Dialect::Postgres)), no("Enter an index name")},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(cases[i].got, cases[i].want) << "case " << i;
}

// Besides the table of cases, this follows names with a quote in them through SQL Server's script.
// In o'rders the quote is doubled where the name sits in a string literal, giving [o''rders], and
// stays single in the last ALTER TABLE, where the brackets delimit it. The column am't likewise
// appears as N'am''t' in the lookup and as [am't] in the drop.
TEST(DdlStatements, DropsByDialect) {
    // Keeps the item and the dialect rather than a finished result, so that a failure can print
    // the kind, the name and the dialect.
    struct Case {
        DropItem item;
        Dialect dialect;
        Sql want;
    };
    // The flag passed to index() selects the form of the statement: with true, Postgres and SQL
    // Server drop a constraint on the table instead of an index. MySQL turns the name PRIMARY into
    // DROP PRIMARY KEY but still uses DROP INDEX for ix. For keys, MySQL needs a different
    // statement for each of the three kinds, and the primary key's own name, pk, doesn't appear in
    // it. In MongoDB a unique key is dropped as the index of that name.
    const std::vector<Case> cases = {
        {DropItem::table(), Dialect::Postgres, "DROP TABLE public.orders;"},
        {DropItem::table(), Dialect::Odbc, "DROP TABLE \"public\".\"orders\";"},
        {DropItem::column("amount"), Dialect::Postgres, "ALTER TABLE public.orders DROP COLUMN amount;"},
        {DropItem::column("my col"), Dialect::MySql, "ALTER TABLE public.orders DROP COLUMN `my col`;"},
        {DropItem::index("ix", false), Dialect::Postgres, "DROP INDEX public.ix;"},
        {DropItem::index("ix", false), Dialect::DuckDb, "DROP INDEX public.ix;"},
        {DropItem::index("orders_pkey", true), Dialect::Postgres,
         "ALTER TABLE public.orders DROP CONSTRAINT orders_pkey;"},
        {DropItem::index("PRIMARY", true), Dialect::MySql, "ALTER TABLE public.orders DROP PRIMARY KEY;"},
        {DropItem::index("ix", true), Dialect::MySql, "DROP INDEX ix ON public.orders;"},
        {DropItem::index("ix", false), Dialect::MsSql, "DROP INDEX ix ON [public].orders;"},
        {DropItem::index("ix", true), Dialect::MsSql, "ALTER TABLE [public].orders DROP CONSTRAINT ix;"},
        {DropItem::index("ix", false), Dialect::Sqlite, "DROP INDEX public.ix;"},
        {DropItem::index("sqlite_autoindex_orders_1", true), Dialect::Sqlite,
         no("SQLite made this index for a PRIMARY KEY or UNIQUE constraint; it can't be deleted on its own.")},
        // Only a name longer than the prefix is SQLite's own.
        {DropItem::index("sqlite_autoindex", false), Dialect::Sqlite, "DROP INDEX public.sqlite_autoindex;"},
        {DropItem::key("pk", KeyKind::Primary), Dialect::MySql, "ALTER TABLE public.orders DROP PRIMARY KEY;"},
        {DropItem::key("uq", KeyKind::Unique), Dialect::MySql, "DROP INDEX uq ON public.orders;"},
        {DropItem::key("fk", KeyKind::Foreign), Dialect::MySql, "ALTER TABLE public.orders DROP FOREIGN KEY fk;"},
        {DropItem::key("fk", KeyKind::Foreign), Dialect::Postgres, "ALTER TABLE public.orders DROP CONSTRAINT fk;"},
        {DropItem::key("pk", KeyKind::Primary), Dialect::Sqlite,
         no("SQLite can't remove a key from an existing table; the table has to be recreated.")},
        {DropItem::key("uq", KeyKind::Unique), Dialect::DuckDb,
         no("DuckDB can't remove a key from an existing table; the table has to be recreated.")},
        {DropItem::table(), Dialect::Mongo, "db.orders.drop()"},
        {DropItem::column("note"), Dialect::Mongo, "db.orders.updateMany({}, {$unset: {\"note\": \"\"}})"},
        {DropItem::index("by_day", false), Dialect::Mongo, "db.orders.dropIndex(\"by_day\")"},
        {DropItem::key("by_day", KeyKind::Unique), Dialect::Mongo, "db.orders.dropIndex(\"by_day\")"},
        {DropItem::index("_id_", false), Dialect::Mongo, no("The _id index can't be deleted")},
    };
    // The target is public.orders for all of these, which is why even the SQLite statements carry
    // the schema public.
    for (const auto& c : cases)
        EXPECT_EQ(c.item.sql(at(c.dialect)), c.want) << c.item.kind_name() << " " << c.item.name() << " "
                                                      << c.dialect.name();

    // SQL Server keeps a default as a constraint of its own: it goes first,
    // found by the table's text, which sits inside a literal twice over.
    EXPECT_EQ(DropItem::column("am't").sql(at(Dialect::MsSql, "dbo", "o'rders")),
              Sql("DECLARE @df sysname = (SELECT dc.name FROM sys.default_constraints dc JOIN sys.columns c ON "
                  "c.default_object_id = dc.object_id WHERE c.object_id = OBJECT_ID(N'dbo.[o''rders]') AND c.name = "
                  "N'am''t');\nDECLARE @sql nvarchar(max) = N'ALTER TABLE dbo.[o''rders] DROP CONSTRAINT ' + "
                  "QUOTENAME(@df);\nIF @df IS NOT NULL EXEC (@sql);\nALTER TABLE dbo.[o'rders] DROP COLUMN [am't];"));
}

// Checks the length and both ends of each list. A type added in the middle shows up through the
// count, but reordering the middle goes unnoticed.
TEST(DdlStatements, TypeSuggestions) {
    struct Case {
        Dialect dialect;
        std::size_t count;
        // Views are enough here because they point at string literals, which live as long as the
        // program.
        std::string_view first, last, text;
    };
    const std::vector<Case> cases = {
        {Dialect::Postgres, 21, "integer", "text[]", "text"},
        {Dialect::Sqlite, 8, "INTEGER", "DATETIME", "TEXT"},
        {Dialect::Snowflake, 16, "NUMBER(38,0)", "BINARY", "VARCHAR"},
        {Dialect::MySql, 16, "INT", "ENUM('a','b')", "VARCHAR(255)"},
        {Dialect::Oracle, 16, "NUMBER(10)", "JSON", "VARCHAR2(255)"},
        {Dialect::MsSql, 16, "int", "varbinary(max)", "nvarchar(255)"},
        {Dialect::Odbc, 11, "INTEGER", "TIMESTAMP", "VARCHAR(255)"},
        {Dialect::DuckDb, 19, "INTEGER", "MAP(VARCHAR, INTEGER)", "VARCHAR"},
    };
    for (const auto& c : cases) {
        auto list = ddl::type_suggestions(c.dialect);
        // Has to stop the test on a mismatch, because front() and back() on an empty list are
        // undefined.
        ASSERT_EQ(list.size(), c.count) << c.dialect.name();
        EXPECT_EQ(list.front(), c.first);
        EXPECT_EQ(list.back(), c.last);
        EXPECT_EQ(ddl::default_text_type(c.dialect), c.text) << c.dialect.name();
    }
    EXPECT_TRUE(ddl::type_suggestions(Dialect::Mongo).empty());
    // A dialect without suggestions still gets a default text type, so callers can't take an empty
    // list to mean an empty default.
    EXPECT_EQ(ddl::default_text_type(Dialect::Mongo), "TEXT");
}

// ---- CREATE scripts ----

Col column(std::string name, std::string type) {
    // The other fields keep Col's own defaults, which amount to a nullable column with no default
    // value: customer_id comes out as just "customer_id int".
    Col c;
    c.name = std::move(name);
    c.data_type = std::move(type);
    return c;
}

// A new table with an identity column, a defaulted commented column, a
// unique and a foreign key, a check and an index.
Design orders(Dialect d) {
    // The new table already holds its id column and primary key, so the columns pushed below
    // follow it in the script.
    Design x = Design::new_table(d, "app");
    x.name = "orders";
    // Tests trimming and escaping together: the text has to come out as 'it''s orders'. Postgres,
    // Snowflake, Oracle and DuckDB write it as a COMMENT ON statement, MySQL as a table option,
    // and the SQLite, SQL Server and ODBC scripts leave it out.
    x.comment = " it's orders ";
    // The column's line is written from the trimmed name and type, giving "note varchar(40)".
    Col note = column(" note ", " varchar(40) ");
    // A default is an SQL expression, so the quotes are part of the input and are copied, with
    // just the outer spaces removed. A comment is plain text, and the script adds its quotes and
    // doubles those inside.
    note.default_ = " 'n/a' ";
    note.not_null = true;
    note.comment = "the note's text";
    x.columns.push_back(note);
    x.columns.push_back(column("customer_id", "int"));
    // The inner braces fill the KeyDef part of the list's element, and any other members keep
    // their defaults.
    x.keys.push_back({KeyDef{.name = "uq_note", .kind = KeyKind::Unique, .columns = {" note "}}});
    // The referenced schema is given although SQLite's script must not show it: there the clause
    // reads REFERENCES customers (id). With on_update left unset, no ON UPDATE clause appears.
    x.keys.push_back({KeyDef{.name = "fk_customer",
                             .kind = KeyKind::Foreign,
                             .columns = {"customer_id"},
                             .ref_table = std::pair{"app", "customers"},
                             .ref_columns = {"id"},
                             .on_delete = "CASCADE"}});
    x.checks.push_back({CheckDef{.name = "positive", .expr = "customer_id > 0"}});
    // IndexesByDialect expects an error for a Snowflake index, so the design leaves it out there
    // to have a script to compare.
    if (d != Dialect::Snowflake) x.indexes.push_back({IndexDef{.name = "ix_customer", .columns = {"customer_id"}}});
    return x;
}

// Compares whole scripts, so the order of the pieces counts: columns, primary key, the other keys
// and checks inside the table, then the index, the table's comment and the column's comment.
TEST(DdlCreate, ScriptsForEveryDialect) {
    struct Case {
        Dialect dialect;
        std::string want;
    };
    // The raw strings are compared character for character, including indentation, blank lines and
    // the final newline. SQLite's id carries PRIMARY KEY AUTOINCREMENT on its own line, since
    // AUTOINCREMENT is allowed only there, and so the separate PRIMARY KEY line is missing.
    const std::vector<Case> cases = {
        {Dialect::Postgres, R"(CREATE TABLE app.orders (
    id bigint GENERATED BY DEFAULT AS IDENTITY NOT NULL,
    note varchar(40) DEFAULT 'n/a' NOT NULL,
    customer_id int,
    PRIMARY KEY (id),
    CONSTRAINT uq_note UNIQUE (" note "),
    CONSTRAINT fk_customer FOREIGN KEY (customer_id) REFERENCES app.customers (id) ON DELETE CASCADE,
    CONSTRAINT positive CHECK (customer_id > 0)
);

CREATE INDEX ix_customer ON app.orders (customer_id);

COMMENT ON TABLE app.orders IS 'it''s orders';

COMMENT ON COLUMN app.orders.note IS 'the note''s text';
)"},
        {Dialect::Sqlite, R"(CREATE TABLE app.orders (
    id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,
    note varchar(40) DEFAULT 'n/a' NOT NULL,
    customer_id int,
    CONSTRAINT uq_note UNIQUE (" note "),
    CONSTRAINT fk_customer FOREIGN KEY (customer_id) REFERENCES customers (id) ON DELETE CASCADE,
    CONSTRAINT positive CHECK (customer_id > 0)
);

CREATE INDEX app.ix_customer ON orders (customer_id);
)"},
        {Dialect::Snowflake, R"(CREATE TABLE "app"."orders" (
    "id" NUMBER(38,0) AUTOINCREMENT NOT NULL,
    "note" varchar(40) DEFAULT 'n/a' NOT NULL,
    "customer_id" int,
    PRIMARY KEY ("id"),
    CONSTRAINT "uq_note" UNIQUE (" note "),
    CONSTRAINT "fk_customer" FOREIGN KEY ("customer_id") REFERENCES "app"."customers" ("id") ON DELETE CASCADE,
    CONSTRAINT "positive" CHECK (customer_id > 0)
);

COMMENT ON TABLE "app"."orders" IS 'it''s orders';

COMMENT ON COLUMN "app"."orders"."note" IS 'the note''s text';
)"},
        {Dialect::MySql, R"(CREATE TABLE app.orders (
    id BIGINT AUTO_INCREMENT NOT NULL,
    note varchar(40) DEFAULT 'n/a' NOT NULL COMMENT 'the note''s text',
    customer_id int,
    PRIMARY KEY (id),
    CONSTRAINT uq_note UNIQUE (` note `),
    CONSTRAINT fk_customer FOREIGN KEY (customer_id) REFERENCES app.customers (id) ON DELETE CASCADE,
    CONSTRAINT positive CHECK (customer_id > 0)
) COMMENT = 'it''s orders';

CREATE INDEX ix_customer ON app.orders (customer_id);
)"},
        {Dialect::Oracle, R"(CREATE TABLE "app"."orders" (
    ID NUMBER(19) GENERATED BY DEFAULT AS IDENTITY NOT NULL,
    "note" varchar(40) DEFAULT 'n/a' NOT NULL,
    "customer_id" int,
    PRIMARY KEY (ID),
    CONSTRAINT "uq_note" UNIQUE (" note "),
    CONSTRAINT "fk_customer" FOREIGN KEY ("customer_id") REFERENCES "app"."customers" ("id") ON DELETE CASCADE,
    CONSTRAINT "positive" CHECK (customer_id > 0)
);

CREATE INDEX "app"."ix_customer" ON "app"."orders" ("customer_id");

COMMENT ON TABLE "app"."orders" IS 'it''s orders';

COMMENT ON COLUMN "app"."orders"."note" IS 'the note''s text';
)"},
        {Dialect::MsSql, R"(CREATE TABLE app.orders (
    id bigint IDENTITY(1,1) NOT NULL,
    note varchar(40) DEFAULT 'n/a' NOT NULL,
    customer_id int,
    PRIMARY KEY (id),
    CONSTRAINT uq_note UNIQUE ([ note ]),
    CONSTRAINT fk_customer FOREIGN KEY (customer_id) REFERENCES app.customers (id) ON DELETE CASCADE,
    CONSTRAINT positive CHECK (customer_id > 0)
);
GO

CREATE INDEX ix_customer ON app.orders (customer_id);
)"},
        {Dialect::Odbc, R"(CREATE TABLE "app"."orders" (
    "id" INTEGER NOT NULL,
    "note" varchar(40) DEFAULT 'n/a' NOT NULL,
    "customer_id" int,
    PRIMARY KEY ("id"),
    CONSTRAINT "uq_note" UNIQUE (" note "),
    CONSTRAINT "fk_customer" FOREIGN KEY ("customer_id") REFERENCES "app"."customers" ("id") ON DELETE CASCADE,
    CONSTRAINT "positive" CHECK (customer_id > 0)
);

CREATE INDEX "ix_customer" ON "app"."orders" ("customer_id");
)"},
        {Dialect::DuckDb, R"(CREATE TABLE app.orders (
    id BIGINT NOT NULL,
    note varchar(40) DEFAULT 'n/a' NOT NULL,
    customer_id int,
    PRIMARY KEY (id),
    CONSTRAINT uq_note UNIQUE (" note "),
    CONSTRAINT fk_customer FOREIGN KEY (customer_id) REFERENCES app.customers (id) ON DELETE CASCADE,
    CONSTRAINT positive CHECK (customer_id > 0)
);

CREATE INDEX ix_customer ON app.orders (customer_id);

COMMENT ON TABLE app.orders IS 'it''s orders';

COMMENT ON COLUMN app.orders.note IS 'the note''s text';
)"},
    };
    for (const auto& c : cases) {
        const Design d = orders(c.dialect);
        auto list = d.statements();
        // Stops before the result is dereferenced below, which would be undefined if it held an
        // error. The message is evaluated on failure alone, when there is an error to read.
        ASSERT_TRUE(list) << c.dialect.name() << ": " << list.error();
        // The statements come without separators; script() adds the semicolons and blank lines,
        // and GO for SQL Server, so the design that built the list also joins it.
        EXPECT_EQ(d.script(*list), c.want) << c.dialect.name();
    }
    // A new MongoDB design names no type, and says so.
    EXPECT_EQ(orders(Dialect::Mongo).statements(), Statements(std::unexpected("id: choose a data type")));
}

// Covers the parts that the full scripts don't reach: clashing column settings, constraint and key
// names, and how a list of statements is joined.
TEST(DdlCreate, ColumnPiecesAndScriptJoins) {
    Design pg = Design::new_table(Dialect::Postgres, "public");
    Col c = column("n", "int");
    // An identity column can't also have a default, so setting both shows which one wins.
    c.auto_number = true;
    c.default_ = "7";
    EXPECT_EQ(pg.column_sql(c, false), "n int GENERATED BY DEFAULT AS IDENTITY") << "it loses its default";
    // The default of 7 is still stored in the column, and it shows up again once numbering is off.
    c.auto_number = false;
    c.primary_key = true;
    // NOT NULL comes from primary_key here, as not_null was never set. The key itself isn't part
    // of the column's text; for Postgres it is a line of its own in CREATE TABLE.
    EXPECT_EQ(pg.column_sql(c, false), "n int DEFAULT 7 NOT NULL");

    // SQLite without an auto-numbered column keeps the PRIMARY KEY line.
    Design lite = Design::new_table(Dialect::Sqlite, "main");
    lite.name = "t";
    // The id of a new SQLite table is auto-numbered, which would pull the key into the column's
    // line.
    lite.columns[0].auto_number = false;
    EXPECT_EQ(lite.statements(), Statements(std::vector<std::string>{
                                     "CREATE TABLE main.t (\n    id INTEGER NOT NULL,\n    PRIMARY KEY (id)\n)"}));

    // Names SQLite makes up, and blank names, get no CONSTRAINT prefix.
    for (const char* n : {"", "  ", "sqlite_autoindex_t_1"})
        EXPECT_EQ(Design::constraint_name(Dialect::Postgres, n), "") << n;
    // The name is trimmed and its closing bracket doubled, so " a]b " becomes [a]]b]. The result
    // ends in a space, so the constraint's body can follow directly, and the empty result for a
    // blank name leaves no stray space.
    EXPECT_EQ(Design::constraint_name(Dialect::MsSql, " a]b "), "CONSTRAINT [a]]b] ");

    // MySQL's name ignores the table, Oracle's is put in upper case, SQL Server puts PK_ in front,
    // and DuckDB appends _pkey.
    EXPECT_EQ(Design::pk_name(Dialect::MySql, "t"), "PRIMARY");
    EXPECT_EQ(Design::pk_name(Dialect::Oracle, "Orders"), "ORDERS_PK");
    EXPECT_EQ(Design::pk_name(Dialect::MsSql, "t"), "PK_t");
    EXPECT_EQ(Design::pk_name(Dialect::DuckDb, "t"), "t_pkey");

    // A catalog's statement that already ends in ";" gets no second one, and
    // an expression index is written as the catalog gave it.
    Design x = Design::new_table(Dialect::Postgres, "public");
    x.name = "t";
    // With a definition present, the index isn't built from its columns, so lower(id) is not
    // quoted as if it were a column name. The ending " ; " is removed and script() adds a single
    // semicolon.
    x.indexes.push_back({IndexDef{.name = "lower_id",
                                  .columns = {"lower(id)"},
                                  .definition = "CREATE INDEX lower_id ON public.t USING btree (lower(id)) ; "}});
    auto list = x.statements();
    ASSERT_TRUE(list) << list.error();
    EXPECT_EQ(x.script(*list), "CREATE TABLE public.t (\n    id bigint GENERATED BY DEFAULT AS IDENTITY NOT NULL,\n"
                               "    PRIMARY KEY (id)\n);\n\nCREATE INDEX lower_id ON public.t USING btree (lower(id));\n");

    Design ms = Design::new_table(Dialect::MsSql, "dbo");
    // GO goes on a line of its own between two statements, and none follows the last.
    EXPECT_EQ(ms.script({"a", "b"}), "a;\nGO\n\nb;\n");
    // The ending is added even when there are no statements, so an empty list gives a semicolon
    // and a newline, not empty text.
    EXPECT_EQ(ms.script({}), ";\n");
    // This design was never given a table name, which shows that joining doesn't need one.
    EXPECT_EQ(pg.script({"a", "b"}), "a;\n\nb;\n");
}

// Fixes the starting design that the other DdlCreate tests build on; a changed id type or
// numbering here also changes their expected scripts.
TEST(DdlCreate, NewTablePerDialect) {
    struct Case {
        Dialect dialect;
        std::string name, type;
        bool numbered;
    };
    // Oracle's ID is in upper case and so needs no quotes in the script. MongoDB's empty type is
    // what makes statements() ask for a data type in ScriptsForEveryDialect. ODBC is the one
    // dialect here whose id isn't auto-numbered.
    const std::vector<Case> cases = {
        {Dialect::Postgres, "id", "bigint", true},       {Dialect::Sqlite, "id", "INTEGER", true},
        {Dialect::Snowflake, "id", "NUMBER(38,0)", true}, {Dialect::MySql, "id", "BIGINT", true},
        {Dialect::Oracle, "ID", "NUMBER(19)", true},      {Dialect::MsSql, "id", "bigint", true},
        {Dialect::Odbc, "id", "INTEGER", false},         {Dialect::DuckDb, "id", "BIGINT", true},
        {Dialect::Mongo, "id", "", true},
    };
    for (const auto& c : cases) {
        const Design d = Design::new_table(c.dialect, "s");
        // Guards the access to the first column below, which would be undefined on an empty list.
        ASSERT_EQ(d.columns.size(), 1u);
        const Col& id = d.columns[0];
        // Comparing tuples checks six fields at once and prints both sides on a mismatch. The last
        // three wanted values are the same for all dialects: not null, part of the primary key,
        // and nothing in stored.
        EXPECT_EQ(std::tuple(id.name, id.data_type, id.auto_number, id.not_null, id.primary_key, id.stored.has_value()),
                  std::tuple(c.name, c.type, c.numbered, true, true, false))
            << c.dialect.name();
        EXPECT_EQ(d.schema, "s");
        // One check covers both names: it fails if either of them is set on a new table.
        EXPECT_FALSE(d.stored_name || d.stored_pk_name);
    }
}

}  // namespace
