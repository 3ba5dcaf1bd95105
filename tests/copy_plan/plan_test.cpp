// Plans built from hand-written relation details: their columns, names,
// problems and notes, the page statements and the statements of the copy.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "copy_table.h"

using namespace copy_table;

namespace {

using D = Dialect;

// The arguments after the type are default, not null, primary key and generated, in that order. An
// absent default is nullopt, which differs from a default whose text is empty.
db::ColumnInfo col(std::string name, std::string type, std::optional<std::string> def = std::nullopt,
                   bool not_null = false, bool pk = false, bool generated = false) {
    return {.name = std::move(name), .data_type = std::move(type), .not_null = not_null, .default_ = std::move(def),
            .primary_key = pk, .generated = generated};
}

// public.orders: a serial key, text with a default, a binary column, a
// reference to itself and one to customers, a unique key with its index,
// an index on lower(email), a partial index and a check.
db::RelationDetails orders() {
    db::RelationDetails d;
    d.dialect = D::Postgres;
    // The nextval default is what marks id as numbering itself; the plan turns it into the
    // target's own way of numbering.
    d.columns = {col("id", "integer", "nextval('orders_id_seq'::regclass)", true, true),
                 col("email", "text", "'n/a'::text", true), col("doc", "bytea"), col("parent_id", "integer"),
                 col("customer_id", "bigint"), col("placed", "timestamp with time zone", "now()"),
                 col("total", "numeric(12,2)", "(0)")};
    // The foreign keys' ON DELETE and ON UPDATE rules stand only in the definition text, while
    // target holds just schema, table and columns.
    d.keys = {{.name = "orders_pkey", .kind = db::KeyKind::Primary, .columns = {"id"}},
              {.name = "orders_email_key", .kind = db::KeyKind::Unique, .columns = {"email"}},
              {.name = "orders_parent_fk",
               .kind = db::KeyKind::Foreign,
               .columns = {"parent_id"},
               .target = db::FkTarget{"public", "orders", {"id"}},
               .definition = "FOREIGN KEY (parent_id) REFERENCES orders(id) ON DELETE RESTRICT"},
              {.name = "orders_customer_fk",
               .kind = db::KeyKind::Foreign,
               .columns = {"customer_id"},
               .target = db::FkTarget{"public", "customers", {"id"}},
               .definition = "FOREIGN KEY (customer_id) REFERENCES customers(id) ON UPDATE CASCADE ON DELETE SET NULL"}};
    // The first two entries are the indexes behind the primary and unique keys. The copy gets
    // those through its constraints, so no CREATE INDEX may appear for them.
    d.indexes = {{.name = "orders_pkey", .columns = {"id"}, .primary = true, .unique = true},
                 {.name = "orders_email_key", .columns = {"email"}, .unique = true},
                 {.name = "orders_lower_email", .columns = {"lower(email)"}},
                 {.name = "orders_placed_ix", .columns = {"placed", "total"}},
                 {.name = "orders_open_ix", .columns = {"placed"}, .filter = "total > 0"}};
    d.checks = {{"orders_total_check", "CHECK ((total >= 0))"}};
    return d;
}

// The columns are translated last because names, types and defaults follow from the target set
// before. The schema is upper case for Oracle, where unquoted names fold that way, and main for
// SQLite and DuckDB, where that is the default schema.
CopyPlan plan_to(D target, std::string name = "orders_2024", bool same_place = false) {
    CopyPlan p = CopyPlan::make(D::Postgres, "public", "orders", "", orders());
    p.target_dialect = target;
    p.target_schema = target == D::Oracle ? "SHOP" : target == D::Sqlite || target == D::DuckDb ? "main" : "shop";
    p.target_table = std::move(name);
    p.same_place = same_place;
    p.columns = p.translated_columns();
    return p;
}

// The catalog lists an index's column in quotes where its engine quotes
// the name (dec on PostgreSQL): the index is copied on the bare name, and
// an expression still isn't.
TEST(CopyPlan, IndexColumnsTheCatalogQuotes) {
    db::RelationDetails d;
    d.dialect = D::Postgres;
    // The third name holds a quote character, which the catalog's quoted form doubles.
    d.columns = {col("id", "integer"), col("dec", "text"), col("a\"b", "text")};
    d.indexes = {{.name = "t_dec_ix", .columns = {"\"dec\"", "id"}},
                 {.name = "t_ab_ix", .columns = {"\"a\"\"b\""}},
                 {.name = "t_lower_ix", .columns = {"lower(\"dec\")"}}};
    CopyPlan p = CopyPlan::make(D::Postgres, "public", "t", "", d);
    p.target_dialect = D::MySql;
    p.target_schema = "shop";
    p.target_table = "t_copy";
    p.same_place = false;
    p.columns = p.translated_columns();
    auto specs = p.index_specs();
    // Two of the three indexes survive. The one on lower("dec") contains a quoted name but isn't
    // one, so it must not be mistaken for a column.
    ASSERT_EQ(specs.size(), 2u);
    EXPECT_EQ(specs[0].columns, (std::vector<std::string>{"dec", "id"}));
    // The doubled quote is undone along with the outer pair: "a""b" stands for the column a"b.
    EXPECT_EQ(specs[1].columns, std::vector<std::string>{"a\"b"});
    auto steps = p.steps();
    ASSERT_TRUE(steps) << steps.error();
    // The index name starts with the source table's name t, so that part is replaced: t_dec_ix
    // becomes t_copy_dec_ix.
    EXPECT_EQ(steps->after.front(), "CREATE INDEX `t_copy_dec_ix` ON `shop`.`t_copy` (`dec`, `id`)");
}

TEST(CopyPlan, ColumnsPerTarget) {
    CopyPlan my = plan_to(D::MySql);
    ASSERT_EQ(my.columns.size(), 7u);
    // Compares the whole struct, so fields not named here must hold their initial values. In
    // particular the nextval default is gone, its place taken by auto_number.
    EXPECT_EQ(my.columns[0], (CopyColumn{.source_name = "id", .source_type = "integer", .target_name = "id",
                                         .target_type = "INT", .not_null = true, .primary_key = true,
                                         .auto_number = true}));
    // The keyed text is bounded; its default is parenthesised for MySQL.
    EXPECT_EQ(my.columns[1].target_type, "VARCHAR(255)");
    EXPECT_EQ(my.columns[1].default_, "'n/a'");
    db::RelationDetails loose_email = orders();
    // Both the key and its index have to go before email counts as free text. The index on
    // lower(email) stays and doesn't bound the type, as it isn't on the column itself.
    std::erase_if(loose_email.keys, [](const db::KeyInfo& k) { return k.name == "orders_email_key"; });
    std::erase_if(loose_email.indexes, [](const db::IndexInfo& i) { return i.name == "orders_email_key"; });
    CopyPlan long_text = CopyPlan::make(D::Postgres, "public", "orders", "", loose_email);
    long_text.target_dialect = D::MySql;
    // MySQL can't index a text column of unbounded length without a prefix, hence VARCHAR(255)
    // above; without the key the full LONGTEXT is used. It also takes a default for such a type
    // only as an expression, hence the parentheses.
    EXPECT_EQ(long_text.translated_columns()[1].target_type, "LONGTEXT");
    EXPECT_EQ(long_text.translated_columns()[1].default_, "('n/a')");
    EXPECT_EQ(my.columns[5].default_, "CURRENT_TIMESTAMP");
    EXPECT_EQ(my.columns[6].default_, "0");
    EXPECT_EQ(plan_to(D::Sqlite).columns[0].target_type, "INTEGER");
    // An INTEGER primary key in SQLite numbers itself, so the plan needs no keyword for it. On
    // DuckDB the flag is off as well, but there the copy really has no numbering.
    EXPECT_FALSE(plan_to(D::Sqlite).columns[0].auto_number);
    EXPECT_FALSE(plan_to(D::DuckDb).columns[0].auto_number);
    EXPECT_EQ(plan_to(D::DuckDb).columns[0].target_type, "INTEGER");
    CopyPlan ora = plan_to(D::Oracle);
    // Lower-case PostgreSQL names become upper case, so that on Oracle both can be written without
    // quotes.
    EXPECT_EQ(ora.columns[4].target_name, "CUSTOMER_ID");
    EXPECT_EQ(ora.columns[1].target_type, "VARCHAR2(1000 CHAR)");
    CopyPlan mongo = plan_to(D::Mongo);
    // MongoDB's own key field is _id, so the single primary key column takes that name. Defaults
    // are dropped, as fields have none.
    EXPECT_EQ(mongo.columns[0].target_name, "_id");
    EXPECT_EQ(mongo.columns[1].default_, "");
    EXPECT_EQ(mongo.columns[2].target_type, "binData");

    // A two-column key never numbers itself.
    db::RelationDetails two = orders();
    // Only the key's column list changes; id still has its nextval default. The flag must
    // therefore depend on the key as a whole and not just on the default.
    two.keys[0].columns = {"id", "email"};
    CopyPlan p = CopyPlan::make(D::Postgres, "public", "orders", "", two);
    p.target_dialect = D::MySql;
    EXPECT_FALSE(p.translated_columns()[0].auto_number);
}

TEST(CopyPlan, SqlServerServerFilledColumns) {
    db::RelationDetails d;
    // The input marks id and total as generated but not ver. The plan has to tell three cases
    // apart: an identity that can be given values, a rowversion the server fills in, and a
    // computed column.
    d.columns = {col("id", "int identity", std::nullopt, true, true, true), col("ver", "rowversion", std::nullopt, true),
                 col("total", "AS (price * 2)", std::nullopt, false, false, true), col("price", "money")};
    d.keys = {{.name = "PK_t", .kind = db::KeyKind::Primary, .columns = {"id"}}};
    // No target is set, so this is a copy within SQL Server with the default name t_copy, as the
    // statements below show.
    CopyPlan same = CopyPlan::make(D::MsSql, "dbo", "t", "", d);
    EXPECT_TRUE(same.columns[0].auto_number);
    EXPECT_TRUE(same.columns[1].generated);
    // The source says not null, but the server fills a rowversion itself, so the plan drops the
    // condition along with the column's place in the insert.
    EXPECT_FALSE(same.columns[1].not_null);
    EXPECT_TRUE(same.columns[2].generated);
    // id is inserted even though the catalog calls it generated, because the copy must keep its
    // keys. ver and total are left to the server.
    EXPECT_EQ(same.insert_columns(), (std::vector<std::string>{"id", "price"}));
    EXPECT_EQ(same.notes(), Notes{});

    // Starts from the SQL Server plan, so the columns must be translated again; otherwise they
    // would keep the types and flags meant for SQL Server.
    CopyPlan pg = same;
    pg.target_dialect = D::Postgres;
    pg.columns = pg.translated_columns();
    // Other engines have no rowversion that fills itself, so the column becomes plain bytes and
    // receives the source's values like the rest.
    EXPECT_EQ(pg.columns[1].target_type, "bytea");
    EXPECT_FALSE(pg.columns[1].generated);
    EXPECT_EQ(pg.insert_columns(), (std::vector<std::string>{"id", "ver", "total", "price"}));
    // The expression doesn't travel: total arrives as an ordinary column holding the values
    // computed at the source, and the note tells the user so.
    EXPECT_EQ(pg.notes().computed, std::vector<std::string>{"total"});
    auto s = pg.steps();
    ASSERT_TRUE(s) << s.error();
    // The last argument false makes the number given the next one handed out. With a highest id of
    // 41 that is 42; an empty table gives COALESCE(NULL, 0) + 1, so numbering starts at 1.
    EXPECT_EQ(s->after.back(),
              "SELECT setval(pg_get_serial_sequence('dbo.t_copy', 'id'), COALESCE(MAX(id), 0) + 1, false) FROM dbo.t_copy");

    auto ms = same.steps();
    ASSERT_TRUE(ms) << ms.error();
    EXPECT_TRUE(ms->after.empty());
    // SQL Server refuses explicit values for an identity column unless this setting is on. The
    // pair holds the statement to run before the inserts and the one to run after them.
    EXPECT_EQ(ms->identity_insert,
              (std::pair<std::string, std::string>{"SET IDENTITY_INSERT dbo.t_copy ON", "SET IDENTITY_INSERT dbo.t_copy OFF"}));
    EXPECT_EQ(ms->drop, "DROP TABLE dbo.t_copy");
}

TEST(CopyPlan, ObjectNames) {
    CopyPlan p = plan_to(D::Postgres);
    // A leading source table name is swapped for the copy's; a name without it, such as pk_1, gets
    // the copy's name put in front. The match ignores case, as ORDERS_x shows.
    EXPECT_EQ(p.object_name("orders_pkey"), "orders_2024_pkey");
    EXPECT_EQ(p.object_name("pk_1"), "orders_2024_pk_1");
    EXPECT_EQ(p.object_name("ORDERS_x"), "orders_2024_x");
    struct Case {
        D::Value target;
        std::size_t limit;
    };
    // The untrimmed name has 70 + 1 + 80 = 151 characters, more than any limit here. PostgreSQL's
    // 63 already cuts into the table's part, while 128 leaves 57 of the sevens.
    for (auto [target, limit] : {Case{D::Postgres, 63}, Case{D::MySql, 64}, Case{D::MsSql, 128}, Case{D::Oracle, 128}}) {
        CopyPlan q = plan_to(target, std::string(70, 'n'));
        EXPECT_EQ(q.object_name(std::string(80, '7')), (std::string(70, 'n') + "_" + std::string(80, '7')).substr(0, limit));
    }
    // The same name as the source (folded): names stay as they are.
    CopyPlan ora = CopyPlan::make(D::Oracle, "HR", "EMP", "", {});
    ora.target_dialect = D::Postgres;
    ora.target_table = "emp";
    EXPECT_EQ(ora.object_name("EMP_NAME_IX"), "emp_name_ix");
    ora.target_table = "emp_copy";
    // EMP_NAME_IX is folded for PostgreSQL first and then has its table part replaced, giving
    // lower case throughout.
    EXPECT_EQ(ora.object_name("EMP_NAME_IX"), "emp_copy_name_ix");
}

// Each case alters a fresh, valid plan in one respect and names the exact message, or nullopt
// where the altered plan must still be accepted.
TEST(CopyPlan, Problems) {
    struct Case {
        std::function<void(CopyPlan&)> change;
        std::optional<std::string> want;
    };
    // Sets up a copy within the source's own database. The schema differs from public in case
    // only, so the check on names has to fold it to see the clash.
    auto same_place = [](CopyPlan& p) {
        p.target_dialect = D::Postgres;
        p.columns = p.translated_columns();
        p.same_place = true;
        p.target_schema = "PUBLIC";
    };
    // "Orders " clashes with orders because case and outer spaces don't count, while the same name
    // in another schema is fine. The two ODBC cases differ by copy_rows alone: a binary column
    // stands in the way of reading rows, not of copying the structure.
    const Case cases[] = {
        {[](CopyPlan& p) { p.target_table = "  "; }, "Enter a name for the copy"},
        {[&](CopyPlan& p) { same_place(p), p.target_table = "Orders "; }, "The copy needs a name of its own"},
        {[&](CopyPlan& p) { same_place(p), p.target_schema = "other", p.target_table = "orders"; }, std::nullopt},
        {[](CopyPlan& p) { p.source_dialect = D::Odbc; }, "Binary columns can't be read whole over ODBC; copy the structure only"},
        {[](CopyPlan& p) { p.source_dialect = D::Odbc, p.copy_rows = false; }, std::nullopt},
        {[](CopyPlan& p) { p.columns[3].target_type = ""; }, "parent_id: choose a data type"},
    };
    for (const auto& c : cases) {
        CopyPlan p = plan_to(D::MySql);
        c.change(p);
        EXPECT_EQ(p.problem(), c.want) << c.want.value_or("none");
    }
    // Columns 2 and 3 are doc and parent_id. The last case changes nothing and shows that the base
    // plan has no problem of its own, so the other messages come from the change made.
    const Case mongo[] = {
        {[](CopyPlan& p) { p.target_table = "system.x"; }, "MongoDB doesn't allow a collection named system.x"},
        {[](CopyPlan& p) { p.target_table = "a$b"; }, "MongoDB doesn't allow a collection named a$b"},
        {[](CopyPlan& p) { p.columns[2].target_name = " "; }, "Every field needs a name"},
        {[](CopyPlan& p) { p.columns[2].target_name = "a.b"; }, "a.b: field names can't start with $ or hold a ."},
        {[](CopyPlan& p) { p.columns[2].target_name = "a", p.columns[3].target_name = "a"; },
         "There are two fields named a"},
        {[](CopyPlan& p) { p.columns[3].target_type = "text"; },
         "parent_id: choose a type MongoDB has (string, int, long, double, decimal, bool, date, object, binData)"},
        {[](CopyPlan&) {}, std::nullopt},
    };
    for (const auto& c : mongo) {
        CopyPlan p = plan_to(D::Mongo);
        c.change(p);
        EXPECT_EQ(p.problem(), c.want) << c.want.value_or("none");
    }
}

TEST(CopyPlan, Notes) {
    CopyPlan p = plan_to(D::DuckDb);
    // The serial key loses nextval on DuckDB (no numbering there), and
    // the total's default survives.
    EXPECT_EQ(p.notes(), (Notes{{}, {"id"}}));
    // DATETIME keeps no zone: the plan names the zoned column.
    EXPECT_EQ(plan_to(D::MySql).notes(), (Notes{{}, {}, {"placed"}}));
    CopyPlan ms = plan_to(D::MsSql);
    // CURRENT_TIMESTAMP goes; 'n/a' stays.
    EXPECT_EQ(ms.columns[5].default_, "CURRENT_TIMESTAMP");
    // The ::text cast is PostgreSQL's own and is dropped; the N prefix marks a Unicode string for
    // SQL Server's nvarchar column.
    EXPECT_EQ(ms.columns[1].default_, "N'n/a'");
}

TEST(Paging, ModesAndPages) {
    CopyPlan p = plan_to(D::MySql);
    // Mode 1 pages by key value, and the second number is the key's position among the columns
    // read, which the copy uses to pick the next key from a row.
    EXPECT_EQ(p.paging(), (Paging{1, 0}));
    // Binary columns are read as hex text, so a page holds nothing but text cells; row_literals
    // turns the hex back into the target's binary literal.
    EXPECT_EQ(p.page_sql(std::nullopt, 0),
              "SELECT id, email, encode(doc, 'hex'), parent_id, customer_id, placed, total FROM public.orders "
              "ORDER BY id LIMIT 5000 OFFSET 0");
    // With a key given, the count of rows read no longer matters: 5000 is passed and OFFSET stays
    // 0. Applying both would skip 5000 rows that lie after the key.
    EXPECT_EQ(p.page_sql("17250", 5000),
              "SELECT id, email, encode(doc, 'hex'), parent_id, customer_id, placed, total FROM public.orders "
              "WHERE id > 17250 ORDER BY id LIMIT 5000 OFFSET 0");

    db::RelationDetails two;
    two.columns = {col("a", "nvarchar(10)", {}, true, true), col("b", "int", {}, true, true), col("v", "varbinary(max)")};
    two.keys = {{.name = "PK_x", .kind = db::KeyKind::Primary, .columns = {"a", "b"}}};
    CopyPlan ms = CopyPlan::make(D::MsSql, "dbo", "x y", "", two);
    // Mode 2 pages by offset, ordered by all key columns. The order has to be total, or rows could
    // repeat or go missing between pages.
    EXPECT_EQ(ms.paging().mode, 2);
    // Style 2 of CONVERT gives hex digits without a leading 0x, the same form the other engines
    // deliver.
    EXPECT_EQ(ms.page_sql(std::nullopt, 10000),
              "SELECT a, b, CONVERT(varchar(max), v, 2) FROM dbo.[x y] ORDER BY a, b OFFSET 10000 ROWS FETCH NEXT 5000 ROWS ONLY");

    db::RelationDetails text_key;
    text_key.columns = {col("ID", "VARCHAR2(36)", {}, true, true), col("DOC", "BLOB"), col("PIC", "BLOB")};
    text_key.keys = {{.name = "PK", .kind = db::KeyKind::Primary, .columns = {"ID"}}};
    CopyPlan ora = CopyPlan::make(D::Oracle, "HR", "DOCS", "", text_key);
    // A single key column isn't enough for mode 1: this one is text, so it can't be written as a
    // bare number in the next statement's condition.
    EXPECT_EQ(ora.paging().mode, 2);
    // In SQL, DBMS_LOB.SUBSTR returns a RAW, limited by default to 2000 bytes, so a longer value
    // would be cut without an error. The check below exists to find such rows first.
    EXPECT_EQ(ora.page_sql(std::nullopt, 0),
              "SELECT ID, RAWTOHEX(DBMS_LOB.SUBSTR(DOC, 2000, 1)), RAWTOHEX(DBMS_LOB.SUBSTR(PIC, 2000, 1)) FROM HR.DOCS "
              "ORDER BY ID OFFSET 0 ROWS FETCH NEXT 5000 ROWS ONLY");
    // Counts the rows where any binary column would be cut. The limit itself still fits: 2000
    // bytes pass and 2001 are counted.
    EXPECT_EQ(ora.oracle_blob_check(),
              "SELECT COUNT(*) FROM HR.DOCS WHERE DBMS_LOB.GETLENGTH(DOC) > 2000 OR DBMS_LOB.GETLENGTH(PIC) > 2000");
    // The source here is PostgreSQL, whose binary columns are read whole, so there is nothing to
    // check.
    EXPECT_EQ(p.oracle_blob_check(), std::nullopt);

    // No key, or ODBC: one statement.
    db::RelationDetails loose;
    loose.columns = {col("a", "int")};
    EXPECT_EQ(CopyPlan::make(D::Sqlite, "main", "t", "", loose).page_sql(std::nullopt, 0), "SELECT a FROM main.t");
    // The details do have a primary key, yet ODBC reads in one go: the driver's database isn't
    // known, so neither is its syntax for limiting rows.
    CopyPlan odbc = CopyPlan::make(D::Odbc, "", "t", "", orders());
    EXPECT_EQ(odbc.paging().mode, 0);
    EXPECT_FALSE(odbc.page_sql(std::nullopt, 0).contains("ORDER"));

    // A generated SQL Server key column doesn't count.
    db::RelationDetails gen;
    gen.columns = {col("v", "rowversion", {}, true, true), col("a", "int")};
    gen.keys = {{.name = "PK", .kind = db::KeyKind::Primary, .columns = {"v"}}};
    // The server fills v, so it can't serve as the copy's key; leaving it out leaves no key
    // column, and the table is read in one statement.
    EXPECT_EQ(CopyPlan::make(D::MsSql, "dbo", "g", "", gen).paging().mode, 0);

    CopyPlan trailing = plan_to(D::Postgres, "orders 2024 ");
    // The outer space is trimmed from the name, while the inner one stays and makes the quotes
    // necessary.
    EXPECT_EQ(trailing.table_sql(), "shop.\"orders 2024\"");
}

TEST(RowLiterals, CellsToLiterals) {
    CopyPlan p = plan_to(D::MsSql);
    // Cells stand in column order: id, email, doc, parent_id, customer_id, placed, total. The plan
    // has no other link between a cell and its column.
    auto row = p.row_literals({"7", "O'Brien", "0aFF", std::nullopt, "12", "2024-03-01 10:20:30.5+02:00", "1.50"});
    ASSERT_TRUE(row) << row.error();
    // The hex digits keep their case behind 0x. The date gets a T between its parts, a form SQL
    // Server reads the same under any language or date format setting.
    EXPECT_EQ(*row, (std::vector<std::string>{"7", "N'O''Brien'", "0x0aFF", "NULL", "12",
                                              "'2024-03-01T10:20:30.5+02:00'", "1.50"}));
    // A row shorter than the column list gives as many literals as it has cells and isn't padded.
    EXPECT_EQ(p.row_literals({"7", "x"})->size(), 2u);
    // Cells are checked before they become bare hex: one that isn't hex fails the whole row, and
    // the error names its column.
    EXPECT_EQ(p.row_literals({"7", "x", "zz"}).error(), "doc: \u201czz\u201d isn't binary data");
}

// The bulk path's cells made straight from the source's text stand for
// exactly the values of the literals they replace: same kind, same text,
// same refusal, for every pairing of source and target class that a value
// could be read differently under (padding, booleans as numbers, texts that
// look like numbers, quotes, hex).
TEST(RowCells, SameValuesAsTheLiterals) {
    const std::vector<Class> classes = {Class::Integer,  Class::OtherNumber, Class::Boolean, Class::Date,
                                        Class::DateTime, Class::Time,        Class::Text,    Class::Binary};
    // The text "NULL" and the backslash-N, which PostgreSQL's COPY reads as null by default, must
    // stay text, unlike the real null in front. 1e400 exceeds a double's range, and "0aFF" matters
    // where a binary column is involved.
    const std::vector<std::optional<std::string>> values = {
        std::nullopt, "", "42", " 42 ", "-0.5", "+1", "4.2e1", "1e400", "inf", "0x1F", "12.50 kg", "true", " Yes ",
        "off", "maybe", "it's", "''", "NULL", "2024-02-29", "2024-02-29 10:20:30.5+02:00", "0aFF", "\\N"};
    // The cell the bulk path reads from a literal, as kind and text.
    using Read = std::pair<db::Cell::Kind, std::string>;
    // An outer nullopt means the literal couldn't be read at all, an inner one that it is SQL
    // NULL. The kind is judged by spelling: bare TRUE or FALSE is a boolean, a leading quote means
    // text and the rest are numbers, so 'TRUE' in quotes counts as text.
    auto read_back = [](const std::string& literal) -> std::optional<Read> {
        auto value = db::literal_value(literal);
        if (!value) return std::nullopt;
        if (!*value) return Read{db::Cell::Kind::Null, ""};
        const db::Cell::Kind kind = literal == "TRUE" || literal == "FALSE" ? db::Cell::Kind::Bool
                                    : literal.starts_with('\'') || literal.starts_with("E'") ? db::Cell::Kind::Text
                                                                             : db::Cell::Kind::Number;
        return Read{kind, **value};
    };
    for (D target : {D::DuckDb, D::Sqlite, D::Postgres})
        for (Class from : classes)
            for (Class to : classes) {
                // A single column takes one pairing of classes at a time: 64 pairings less binary
                // to binary, over 22 values and three targets, come to 4158 comparisons.
                LiteralRules rules{.target = target, .columns = {{"c", "", from, to}}};
                if (from == Class::Binary && to == Class::Binary) {
                    // Bytes can't take the direct path, so the rules refuse it and the literals
                    // remain in use for such a column.
                    EXPECT_FALSE(rules.cells_fit(1));
                    continue;
                }
                ASSERT_TRUE(rules.cells_fit(1));
                // The width must match the column list exactly, or cells would be read under the
                // wrong column's rules.
                EXPECT_FALSE(rules.cells_fit(2));
                db::Rows rows(1);
                for (const auto& v : values) rows.push_row(std::vector<std::optional<std::string>>{v});
                for (std::size_t i = 0; i < rows.size(); ++i) {
                    const std::string what = std::string(target.name()) + " " + std::to_string(int(from)) + "->" +
                                             std::to_string(int(to)) + " " + values[i].value_or("(null)");
                    auto literals = rules.row(rows, i);
                    std::vector<db::Cell> cells;
                    // Holds text that had to be changed or built. A deque keeps the addresses of
                    // its strings as it grows at the end, and this one lives as long as the cells
                    // that may point into it.
                    std::deque<std::string> held;
                    auto made = rules.cells(rows, i, cells, held);
                    // Both paths must accept or refuse the same values. The row's error text is
                    // compared too, so a user sees one message whichever path ran.
                    ASSERT_EQ(made.has_value(), literals.has_value()) << what;
                    if (!literals) {
                        EXPECT_EQ(made.error(), literals.error()) << what;
                        continue;
                    }
                    ASSERT_EQ(cells.size(), 1u) << what;
                    // A literal that read_back can't read gives nullopt, which differs from any
                    // cell, so it fails the test instead of being skipped.
                    EXPECT_EQ(std::optional<Read>(Read{cells[0].kind, std::string(cells[0].text)}),
                              read_back(literals->at(0)))
                        << what << " literal " << literals->at(0);
                }
            }
    EXPECT_FALSE((LiteralRules{.target = D::MySql, .columns = {{"c", "", Class::Text, Class::Text}}}.cells_fit(1)));
}

// Every statement of a copy, per target, for the same source. DuckDB can't
// add the foreign keys afterwards, so its copy with keys is refused.
TEST(Steps, GoldenPerTarget) {
    struct Case {
        D::Value target;
        std::string_view script;
    };
    // The index on lower(email) appears for no target, and the partial one for PostgreSQL alone.
    // SQLite can't add constraints later, so its foreign keys stand inside CREATE TABLE.
    // Referential actions are cut to what the engine knows: SQL Server loses RESTRICT, its default
    // behaviour anyway, and Oracle loses ON UPDATE too. The line about the rows is a comment in
    // the script, since they travel through the program and not as SQL.
    const Case cases[] = {
        {D::Postgres, R"sql(CREATE TABLE shop.orders_2024 (
    id integer GENERATED BY DEFAULT AS IDENTITY NOT NULL,
    email text DEFAULT 'n/a'::text NOT NULL,
    doc bytea,
    parent_id integer,
    customer_id bigint,
    placed timestamp with time zone DEFAULT now(),
    total numeric(12,2) DEFAULT (0),
    PRIMARY KEY (id),
    CONSTRAINT orders_2024_email_key UNIQUE (email),
    CONSTRAINT orders_2024_total_check CHECK (total >= 0)
);

-- The rows of public.orders, read from the source a page at a time
CREATE INDEX orders_2024_placed_ix ON shop.orders_2024 (placed, total);

CREATE INDEX orders_2024_open_ix ON shop.orders_2024 (placed) WHERE total > 0;

ALTER TABLE shop.orders_2024 ADD CONSTRAINT orders_2024_parent_fk FOREIGN KEY (parent_id) REFERENCES shop.orders_2024 (id) ON DELETE RESTRICT;

ALTER TABLE shop.orders_2024 ADD CONSTRAINT orders_2024_customer_fk FOREIGN KEY (customer_id) REFERENCES shop.customers (id) ON DELETE SET NULL ON UPDATE CASCADE;

SELECT setval(pg_get_serial_sequence('shop.orders_2024', 'id'), COALESCE(MAX(id), 0) + 1, false) FROM shop.orders_2024;

)sql"},
        // Every name in backquotes: MariaDB reserves words others don't.
        {D::MySql, R"sql(CREATE TABLE `shop`.`orders_2024` (
    `id` INT AUTO_INCREMENT NOT NULL,
    `email` VARCHAR(255) DEFAULT 'n/a' NOT NULL,
    `doc` LONGBLOB,
    `parent_id` INT,
    `customer_id` BIGINT,
    `placed` DATETIME(6) DEFAULT CURRENT_TIMESTAMP,
    `total` DECIMAL(12,2) DEFAULT 0,
    PRIMARY KEY (`id`),
    CONSTRAINT `orders_2024_email_key` UNIQUE (`email`),
    CONSTRAINT `orders_2024_total_check` CHECK (total >= 0)
) DEFAULT CHARSET=utf8mb4;

-- The rows of public.orders, read from the source a page at a time
CREATE INDEX `orders_2024_placed_ix` ON `shop`.`orders_2024` (`placed`, `total`);

ALTER TABLE `shop`.`orders_2024` ADD CONSTRAINT `orders_2024_parent_fk` FOREIGN KEY (`parent_id`) REFERENCES `shop`.`orders_2024` (`id`) ON DELETE RESTRICT;

ALTER TABLE `shop`.`orders_2024` ADD CONSTRAINT `orders_2024_customer_fk` FOREIGN KEY (`customer_id`) REFERENCES `shop`.`customers` (`id`) ON DELETE SET NULL ON UPDATE CASCADE;

)sql"},
        {D::MsSql, R"sql(CREATE TABLE shop.orders_2024 (
    id int IDENTITY(1,1) NOT NULL,
    email nvarchar(450) DEFAULT N'n/a' NOT NULL,
    doc varbinary(max),
    parent_id int,
    customer_id bigint,
    placed datetimeoffset DEFAULT CURRENT_TIMESTAMP,
    total decimal(12,2) DEFAULT 0,
    PRIMARY KEY (id),
    CONSTRAINT orders_2024_email_key UNIQUE (email),
    CONSTRAINT orders_2024_total_check CHECK (total >= 0)
);
GO

-- The rows of public.orders, read from the source a page at a time
CREATE INDEX orders_2024_placed_ix ON shop.orders_2024 (placed, total);
GO

ALTER TABLE shop.orders_2024 ADD CONSTRAINT orders_2024_parent_fk FOREIGN KEY (parent_id) REFERENCES shop.orders_2024 (id);
GO

ALTER TABLE shop.orders_2024 ADD CONSTRAINT orders_2024_customer_fk FOREIGN KEY (customer_id) REFERENCES shop.customers (id) ON DELETE SET NULL ON UPDATE CASCADE;
GO

)sql"},
        {D::Oracle, R"sql(CREATE TABLE SHOP."orders_2024" (
    ID NUMBER(10) GENERATED BY DEFAULT AS IDENTITY NOT NULL,
    EMAIL VARCHAR2(1000 CHAR) DEFAULT 'n/a' NOT NULL,
    DOC BLOB,
    PARENT_ID NUMBER(10),
    CUSTOMER_ID NUMBER(19),
    PLACED TIMESTAMP WITH TIME ZONE DEFAULT CURRENT_TIMESTAMP,
    TOTAL NUMBER(12,2) DEFAULT 0,
    PRIMARY KEY (ID),
    CONSTRAINT "orders_2024_EMAIL_KEY" UNIQUE (EMAIL),
    CONSTRAINT "orders_2024_TOTAL_CHECK" CHECK (total >= 0)
);

-- The rows of public.orders, read from the source a page at a time
CREATE INDEX SHOP."orders_2024_PLACED_IX" ON SHOP."orders_2024" (PLACED, TOTAL);

ALTER TABLE SHOP."orders_2024" ADD CONSTRAINT "orders_2024_PARENT_FK" FOREIGN KEY (PARENT_ID) REFERENCES SHOP."orders_2024" (ID);

ALTER TABLE SHOP."orders_2024" ADD CONSTRAINT "orders_2024_CUSTOMER_FK" FOREIGN KEY (CUSTOMER_ID) REFERENCES SHOP.CUSTOMERS (ID) ON DELETE SET NULL;

ALTER TABLE SHOP."orders_2024" MODIFY (ID GENERATED BY DEFAULT AS IDENTITY (START WITH LIMIT VALUE));

)sql"},
        {D::Sqlite, R"sql(CREATE TABLE main.orders_2024 (
    id INTEGER NOT NULL,
    email TEXT DEFAULT 'n/a' NOT NULL,
    doc BLOB,
    parent_id INTEGER,
    customer_id INTEGER,
    placed DATETIME DEFAULT CURRENT_TIMESTAMP,
    total NUMERIC(12,2) DEFAULT 0,
    PRIMARY KEY (id),
    CONSTRAINT orders_2024_email_key UNIQUE (email),
    CONSTRAINT orders_2024_parent_fk FOREIGN KEY (parent_id) REFERENCES orders_2024 (id) ON DELETE RESTRICT,
    CONSTRAINT orders_2024_customer_fk FOREIGN KEY (customer_id) REFERENCES customers (id) ON DELETE SET NULL ON UPDATE CASCADE,
    CONSTRAINT orders_2024_total_check CHECK (total >= 0)
);

-- The rows of public.orders, read from the source a page at a time
CREATE INDEX main.orders_2024_placed_ix ON orders_2024 (placed, total);

)sql"},
    };
    for (const auto& c : cases) {
        auto s = plan_to(c.target).script();
        ASSERT_TRUE(s) << s.error();
        EXPECT_EQ(*s, c.script) << D(c.target).name();
    }
    CopyPlan duck = plan_to(D::DuckDb);
    // Foreign keys are copied unless turned off. The plan refuses outright instead of leaving them
    // out silently, so the caller has to decide.
    EXPECT_EQ(duck.script().error(), "DuckDB can't add a foreign key to an existing table; the table has to be recreated.");
    duck.copy_foreign_keys = false;
    auto s = duck.steps();
    ASSERT_TRUE(s) << s.error();
    // The partial index stays behind between different engines.
    EXPECT_EQ(s->after, std::vector<std::string>{"CREATE INDEX orders_2024_placed_ix ON main.orders_2024 (placed, total)"});
    EXPECT_EQ(s->drop, "DROP TABLE main.orders_2024");
    // PURGE bypasses Oracle's recycle bin, so an abandoned copy gives its space back at once.
    EXPECT_EQ(plan_to(D::Oracle).steps()->drop, "DROP TABLE SHOP.\"orders_2024\" PURGE");
    // Within one database the rows go over in one statement.
    CopyPlan here = plan_to(D::Postgres, "orders_2024", true);
    // With these off, nothing comes between creating the table, filling it and setting its
    // numbering, and the text searched for below can span all three.
    here.copy_indexes = here.copy_foreign_keys = here.copy_checks = false;
    auto script = here.script();
    ASSERT_TRUE(script) << script.error();
    EXPECT_FALSE(script->contains("-- The rows"));
    // The column list is spelled out on both sides, so values are matched by name and not by the
    // table's order. doc is copied directly here, without the detour through hex that paged
    // reading takes.
    EXPECT_TRUE(script->contains(
        "\n);\n\nINSERT INTO shop.orders_2024 (id, email, doc, parent_id, customer_id, placed, total) SELECT id, email, "
        "doc, parent_id, customer_id, placed, total FROM public.orders;\n\nSELECT setval("));
}

}  // namespace
