// Import plans: a new table proposed from the file, an existing table
// matched by header or position, rematching after re-reading, the plan's
// problems, the row check and the steps a job runs.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "import.h"

using namespace import;

namespace {

CsvFile parsed(std::string text, char sep = ';', bool header = true, std::string path = "/data/My Customers.csv") {
    CsvFile f{.path = path, .text = std::move(text)};
    f.reparse(sep, header);
    return f;
}

db::ColumnInfo col(std::string name, std::string type, bool not_null = false, bool generated = false) {
    db::ColumnInfo c;
    c.name = std::move(name);
    c.data_type = std::move(type);
    c.not_null = not_null;
    c.generated = generated;
    return c;
}

db::RelationDetails customers() {
    db::RelationDetails d;
    d.columns = {col("serial_no", "bigint", true, true), col("id", "integer", true), col("name", "text"),
                 col("created", "timestamp")};
    return d;
}

ImportDialog dialog(Dialect d, std::optional<db::DbObject> table = std::nullopt) {
    ImportDialog dlg;
    dlg.connection_id = "c1";
    dlg.database = "db";
    dlg.schema = "sales";
    dlg.dialect = d;
    dlg.chosen_table = std::move(table);
    return dlg;
}

db::DbObject customers_object() {
    db::DbObject o;
    o.schema = "sales";
    o.name = "customers";
    o.oid = 7;
    return o;
}

std::vector<std::optional<std::size_t>> mapping(const ImportPlan& p) {
    return std::get<Target::Existing>(p.target.v).mapping;
}

TEST(ImportPlan, NewTableFromFile) {
    const CsvFile f = parsed("Id;Full Name;Price;Born;Note\n1;Ann;1.5;2000-01-02;\n2;Ben;22.25;1999-12-31;x\n");
    struct Case {
        Dialect::Value d;
        std::string table;
        std::vector<std::optional<NewColumn>> columns;
    };
    const std::vector<Case> cases = {
        {Dialect::Postgres,
         "my_customers",
         {NewColumn{"id", "bigint"}, NewColumn{"full_name", "text"}, NewColumn{"price", "numeric"},
          NewColumn{"born", "date"}, NewColumn{"note", "text"}}},
        {Dialect::Oracle,
         "MY_CUSTOMERS",
         {NewColumn{"ID", "NUMBER(19)"}, NewColumn{"FULL_NAME", "VARCHAR2(50)"}, NewColumn{"PRICE", "NUMBER(4,2)"},
          NewColumn{"BORN", "DATE"}, NewColumn{"NOTE", "VARCHAR2(50)"}}},
    };
    for (const auto& c : cases) {
        ImportPlan p = ImportPlan::build(f, "sales", c.d, {.separator = ';'}, std::nullopt);
        const auto& t = std::get<Target::New>(p.target.v);
        EXPECT_EQ(t.table, c.table);
        EXPECT_EQ(t.columns, c.columns);
        EXPECT_FALSE(p.skip_problem_rows);
    }

    // Only the loaded columns, in file order, nullable, without a key.
    ImportPlan p = ImportPlan::build(f, "sales", Dialect::Postgres, {.separator = ';'}, std::nullopt);
    std::get<Target::New>(p.target.v).columns[1].reset();
    auto sql = p.create_statements();
    ASSERT_TRUE(sql) << sql.error();
    EXPECT_EQ(*sql, std::vector<std::string>{"CREATE TABLE sales.my_customers (\n    id bigint,\n    price numeric,\n"
                                             "    born date,\n    note text\n)"});
}

// MySQL's new table: every name quoted whatever the word, in utf8mb4, and
// its widest VARCHARs made TEXT where the row would pass 65,535 bytes.
TEST(ImportPlan, MySqlNewTable) {
    const CsvFile f = parsed("blob;in`t;Rows\n1;a;2024-01-05 10:00:00.25\n");
    ImportPlan p = ImportPlan::build(f, "sales", Dialect::MySql, {.separator = ';'}, std::nullopt);
    auto sql = p.create_statements();
    ASSERT_TRUE(sql) << sql.error();
    EXPECT_EQ(*sql, std::vector<std::string>{"CREATE TABLE `sales`.`my_customers` (\n    `blob` BIGINT,\n"
                                             "    `in_t` VARCHAR(50),\n    `rows` DATETIME(2)\n) DEFAULT CHARSET=utf8mb4"});

    std::string header, row;
    for (int i = 0; i < 20; ++i) {
        header += (i ? ";c" : "c") + std::to_string(i);
        row += (i ? ";" : "") + std::string(300, 'x');
    }
    const CsvFile wide = parsed(header + "\n" + row + "\n");
    ImportPlan w = ImportPlan::build(wide, "sales", Dialect::MySql, {.separator = ';'}, std::nullopt);
    const auto& cols = std::get<Target::New>(w.target.v).columns;
    ASSERT_EQ(cols.size(), 20u);
    for (std::size_t i = 0; i < cols.size(); ++i) EXPECT_EQ(cols[i]->type, i < 4 ? "TEXT" : "VARCHAR(1000)") << i;
}

TEST(ImportPlan, ExistingTableMatched) {
    const auto details = customers();
    const std::pair<std::string, db::RelationDetails> existing{"customers", details};
    auto plan = [&](std::string text, bool header) {
        ImportOptions o{.separator = ';', .header = header};
        return ImportPlan::build(parsed(std::move(text), ';', header), "sales", Dialect::Postgres, o, existing);
    };
    using M = std::vector<std::optional<std::size_t>>;
    // The generated column is not offered; positions are into the importable columns.
    EXPECT_EQ(std::get<Target::Existing>(plan("Id;Name\n", true).target.v).columns,
              (std::vector<TableColumn>{{"id", "integer", true}, {"name", "text", false}, {"created", "timestamp", false}}));
    EXPECT_EQ(mapping(plan("Id;Name\n1;a\n", true)), (M{0, 1}));
    EXPECT_EQ(mapping(plan("N.A.M.E;Serial No;CREATED;x\n", true)), (M{1, std::nullopt, 2, std::nullopt}));
    EXPECT_EQ(mapping(plan("Id;Name\n1;a\n", false)), (M{0, 1}));
    EXPECT_EQ(mapping(plan("1;a;b;c\n", false)), (M{0, 1, 2, std::nullopt}));

    db::RelationDetails other;
    other.columns = {col("email", "text"), col("nr", "int"), col("customer_id", "int")};
    ImportPlan p = ImportPlan::build(parsed("E-mail;Nr.;Customer ID;CUSTOMERID\n"), "s", Dialect::Postgres,
                                     {.separator = ';'}, std::pair{std::string("t"), other});
    EXPECT_EQ(mapping(p), (M{0, 1, 2, 2}));
    EXPECT_EQ(p.problem(), "Two file columns go into customer_id");
    EXPECT_EQ(p.create_statements(), std::vector<std::string>{});
}

TEST(ImportPlan, Problems) {
    const CsvFile f = parsed("a;b\n1;2\n");
    auto base = [&] { return ImportPlan::build(f, "s", Dialect::Postgres, {.separator = ';'}, std::nullopt); };
    auto cols = [](ImportPlan& p) -> auto& { return std::get<Target::New>(p.target.v).columns; };
    EXPECT_EQ(base().problem(), std::nullopt);
    struct Case {
        std::function<void(ImportPlan&)> edit;
        std::string message;
    };
    const std::vector<Case> cases = {
        {[&](ImportPlan& p) { cols(p)[0].reset(), cols(p)[1].reset(); }, "Choose at least one column to import"},
        {[&](ImportPlan& p) { cols(p)[1]->name = "  "; }, "Every imported column needs a name"},
        {[&](ImportPlan& p) { cols(p)[1]->type = ""; }, "b: choose a type"},
        {[&](ImportPlan& p) { cols(p)[1]->name = "A"; }, "Two file columns go into A"},
        {[&](ImportPlan& p) { std::get<Target::New>(p.target.v).table = " "; }, "Enter a name for the new table"},
        // A column problem comes before the table's name.
        {[&](ImportPlan& p) { std::get<Target::New>(p.target.v).table = "", cols(p)[0]->type = " "; }, "a: choose a type"},
    };
    for (const auto& c : cases) {
        ImportPlan p = base();
        c.edit(p);
        EXPECT_EQ(p.problem(), c.message);
        // A plan with a problem never yields steps.
        ImportDialog dlg = dialog(Dialect::Postgres);
        dlg.use_file(f, nullptr);
        dlg.plan = p;
        EXPECT_EQ(dlg.steps(), std::unexpected(c.message));
    }
    // Headers that give the same name.
    EXPECT_EQ(ImportPlan::build(parsed("Name;name\n"), "s", Dialect::Postgres, {.separator = ';'}, std::nullopt).problem(),
              "Two file columns go into name");
}

TEST(ImportPlan, RereadRematches) {
    ImportDialog dlg = dialog(Dialect::MySql);
    dlg.use_file(parsed("id; Name ;score\n1;a;10\n2; b ;20\n"), nullptr);
    EXPECT_EQ(dlg.options, (ImportOptions{.separator = ';'}));
    EXPECT_EQ(literal_rows(*dlg.plan, *dlg.file),
              (std::vector<std::vector<std::string>>{{"1", "'a'", "10"}, {"2", "'b'", "20"}}));
    const Checked* first = dlg.checked();
    EXPECT_EQ(dlg.checked(), first);  // cached while nothing changes

    // An edit of the plan is seen by the next check.
    auto& cols = std::get<Target::New>(dlg.plan->target.v).columns;
    cols[0]->name = "key";
    cols[2]->type = "VARCHAR(5)";
    cols[1].reset();
    EXPECT_EQ(dlg.checked()->lines, (std::vector<std::uint64_t>{2, 3}));
    EXPECT_EQ(literal_rows(*dlg.plan, *dlg.file), (std::vector<std::vector<std::string>>{{"1", "'10'"}, {"2", "'20'"}}));

    // Another separator: one column; back again: the edits are gone.
    dlg.options.separator = ',';
    dlg.reread();
    EXPECT_EQ(std::get<Target::New>(dlg.plan->target.v).columns,
              (std::vector<std::optional<NewColumn>>{NewColumn{"id_name_score", "VARCHAR(50)"}}));
    dlg.options.separator = ';';
    dlg.reread();
    EXPECT_EQ(std::get<Target::New>(dlg.plan->target.v).columns,
              (std::vector<std::optional<NewColumn>>{NewColumn{"id", "BIGINT"}, NewColumn{"name", "VARCHAR(50)"},
                                                     NewColumn{"score", "BIGINT"}}));
    // Without trimming the values keep their blanks.
    dlg.options.trim = false;
    dlg.reread();
    EXPECT_EQ(dlg.plan->options, dlg.options);
    EXPECT_EQ(literal_rows(*dlg.plan, *dlg.file)[1], (std::vector<std::string>{"2", "' b '", "20"}));
    // Without a header row the names are numbered.
    dlg.options.header = false;
    dlg.reread();
    EXPECT_EQ(std::get<Target::New>(dlg.plan->target.v).columns[0], (NewColumn{"column1", "VARCHAR(50)"}));
    EXPECT_EQ(dlg.checked()->lines.size(), 3u);
}

// The check with the literals of the rows it lets through.
struct CheckedRows : Checked {
    std::vector<std::vector<std::string>> rows;
};

TEST(ImportPlan, RowChecks) {
    db::RelationDetails details;
    details.columns = {col("id", "integer", true), col("price", "numeric(8,2)"), col("name", "varchar(20)")};
    auto checked = [&](std::string text, ImportOptions o, bool fill_short = false) {
        ImportDialog dlg = dialog(Dialect::Postgres, customers_object());
        dlg.use_file(parsed(std::move(text)), &details);
        dlg.options = o;
        dlg.reread();
        dlg.plan->fill_short_rows = fill_short;
        return CheckedRows{*dlg.checked(), literal_rows(*dlg.plan, *dlg.file)};
    };
    const ImportOptions on{.separator = ';'};
    const ImportOptions keep_empty{.separator = ';', .empty_is_null = false};

    const std::string text = "id;price;name\n1;2.5;a\n2;abc;b;extra\n3\n;1;x\n\"4\"z;1;y\n";
    CheckedRows c = checked(text, on);
    EXPECT_EQ(c.rows, (std::vector<std::vector<std::string>>{{"1", "2.5", "'a'"}}));
    EXPECT_EQ(c.bad_rows, 4u);
    EXPECT_EQ(c.messages, (std::vector<std::string>{
                              "Line 3: 4 values where the file has 3 columns",
                              "Line 3, price: \u201c" "abc\u201d isn't a number",
                              "Line 4: 1 values where the file has 3 columns",
                              "Line 5, id: can't be empty",
                              "Line 6: text after a closing quote",
                          }));
    EXPECT_EQ(c.short_rows, 1u);
    EXPECT_EQ(c.short_messages, std::vector<std::string>{"Line 4: 1 values where the file has 3 columns"});
    // Filled when asked: the short row's missing values are empty, and it
    // is still told.
    c = checked(text, on, true);
    EXPECT_EQ(c.rows, (std::vector<std::vector<std::string>>{{"1", "2.5", "'a'"}, {"3", "NULL", "NULL"}}));
    EXPECT_EQ(c.bad_rows, 3u);
    EXPECT_EQ(c.short_rows, 1u);
    EXPECT_EQ(c.short_messages, std::vector<std::string>{"Line 4: 1 values where the file has 3 columns"});
    // Filled short rows give empty values: refused for a number when empty isn't NULL.
    c = checked("id;price;name\n3\n", keep_empty, true);
    EXPECT_EQ(c.rows, std::vector<std::vector<std::string>>{});
    EXPECT_EQ(c.messages, (std::vector<std::string>{"Line 2, price: \u201c\u201d isn't a number"}));
    // The header's own problem counts one bad row.
    c = checked("\"id\"x;price\n1;2\n", on);
    EXPECT_EQ(c.bad_rows, 1u);
    EXPECT_EQ(c.messages, std::vector<std::string>{"Line 1: text after a closing quote"});
    EXPECT_EQ(c.rows.size(), 1u);

    // A thousand bad rows: all counted, five told.
    std::string many = "id;price\n";
    for (int i = 0; i < 1000; ++i) many += std::to_string(i) + ";\"1;DROP TABLE t\"\n";
    for (int i = 0; i < 1000; ++i) many += std::to_string(i) + ";" + std::to_string(i) + "\n";
    c = checked(many, on);
    EXPECT_EQ(c.bad_rows, 1000u);
    EXPECT_EQ(c.messages.size(), 5u);
    EXPECT_EQ(c.messages[4], "Line 6, price: \u201c1;DROP TABLE t\u201d isn't a number");
    EXPECT_EQ(c.rows.size(), 1000u);
}

// A big file is proposed types and checked in parts at once: what one
// part sees late must still decide, and messages stay in file order.
TEST(ImportPlan, BigFileInParts) {
    std::string text = "a;b;name\n";
    for (int i = 1; i <= 30000; ++i) {
        const std::string a = i == 29000 ? "1.25" : std::to_string(i);
        const std::string b = i == 4 || i == 20000 ? "x" : std::to_string(i);
        text += a + ";" + b + ";n" + std::to_string(i) + "\n";
    }
    const CsvFile f = parsed(text);
    // The one decimal and the two texts are far from the file's start.
    EXPECT_EQ(column_types(Dialect::MySql, f), (std::vector<std::string>{"DECIMAL(7,2)", "VARCHAR(50)", "VARCHAR(50)"}));
    EXPECT_EQ(column_type(Dialect::MySql, f, 0), "DECIMAL(7,2)");

    db::RelationDetails details;
    details.columns = {col("a", "numeric(8,2)"), col("b", "integer"), col("name", "text")};
    ImportDialog dlg = dialog(Dialect::Postgres, customers_object());
    dlg.use_file(f, &details);
    const Checked* c = dlg.checked();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->bad_rows, 2u);
    EXPECT_EQ(c->messages, (std::vector<std::string>{"Line 5, b: \u201cx\u201d isn't a whole number",
                                                     "Line 20001, b: \u201cx\u201d isn't a whole number"}));
    EXPECT_EQ(c->lines.size(), 29998u);
    EXPECT_EQ(c->lines.back(), 30001u);
}

TEST(ImportPlan, Steps) {
    std::string text = "id;name\n";
    for (int i = 1; i <= 250; ++i) text += std::to_string(i) + ";n" + std::to_string(i) + "\n";
    text += "7;bad;extra\n8;bad;extra\n9;bad;extra\n";
    const CsvFile f = parsed(text);
    db::RelationDetails details;
    details.columns = {col("id", "bigint"), col("name", "text")};

    struct Case {
        Dialect::Value d;
        bool existing;
        std::size_t creates, inserts;
        std::optional<std::string> drop;
    };
    const std::vector<Case> cases = {
        {Dialect::Postgres, false, 1, 3, {}},
        {Dialect::Sqlite, false, 1, 3, {}},
        {Dialect::MsSql, false, 1, 3, {}},
        {Dialect::DuckDb, false, 1, 3, {}},
        {Dialect::MySql, false, 1, 3, "DROP TABLE `sales`.`my_customers`"},
        {Dialect::Snowflake, false, 1, 3, "DROP TABLE \"sales\".\"my_customers\""},
        {Dialect::Oracle, false, 1, 3, "DROP TABLE SALES.MY_CUSTOMERS PURGE"},
        {Dialect::Odbc, false, 1, 250, "DROP TABLE \"sales\".\"my_customers\""},
        {Dialect::Postgres, true, 0, 3, {}},
        {Dialect::MySql, true, 0, 3, {}},
        {Dialect::Oracle, true, 0, 3, {}},
        {Dialect::Odbc, true, 0, 250, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(Dialect(c.d).name()) + (c.existing ? " existing" : " new"));
        ImportDialog dlg = dialog(c.d, c.existing ? std::optional(customers_object()) : std::nullopt);
        if (c.d == Dialect::Oracle) dlg.schema = "SALES";
        dlg.use_file(f, c.existing ? &details : nullptr);
        // The window's check, made as it shows the file, decides before anything runs.
        ASSERT_TRUE(dlg.checked());
        EXPECT_EQ(dlg.steps(), std::unexpected(std::string("3 row(s) have problems; fix the file or choose to skip them")));
        dlg.plan->skip_problem_rows = true;
        auto s = dlg.steps();
        ASSERT_TRUE(s) << s.error();
        EXPECT_EQ(s->rows, 250u);
        ASSERT_EQ(s->count(), c.creates + c.inserts);
        for (std::size_t i = 0; i < c.creates; ++i) EXPECT_TRUE(s->statements[i].starts_with("CREATE TABLE"));
        // Only the good rows go in: the last one is row 250. Engines with a bulk path take
        // the rows themselves instead of INSERT statements.
        EXPECT_EQ(s->stream.has_value(), db::has_bulk_path(c.d));
        if (s->stream) {
            // Read from the file a batch at a time: 100, 100 and 50 rows.
            std::vector<db::Cell> cells, last;
            std::vector<std::size_t> batches;
            for (std::size_t n; (n = s->stream->next(cells).value_or(0)) != 0;) {
                batches.push_back(n);
                last.assign(cells.end() - 2, cells.end());
            }
            EXPECT_EQ(batches, (std::vector<std::size_t>{100, 100, 50}));
            EXPECT_EQ(last, (std::vector<db::Cell>{{db::Cell::Kind::Number, "250"}, {db::Cell::Kind::Text, "n250"}}));
        } else {
            const std::string& last = s->statements.back();
            EXPECT_NE(last.find("'n250'"), std::string::npos);
            EXPECT_EQ(last.find("bad"), std::string::npos);
        }
        EXPECT_EQ(s->cleanup.has_value(), c.drop.has_value());
        if (s->cleanup && c.drop) {
            EXPECT_EQ(s->cleanup->creates, c.creates);
            EXPECT_EQ(s->cleanup->drop, *c.drop);
        }
        EXPECT_EQ(s->engine_query.has_value(), c.existing && c.d == Dialect::MySql);
    }
    // 100, 100 and 50 rows to an INSERT where there is no bulk path.
    ImportDialog dlg = dialog(Dialect::MsSql);
    dlg.use_file(f, nullptr);
    dlg.plan->skip_problem_rows = true;
    auto s = dlg.steps();
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->statements[1].starts_with("INSERT INTO sales.my_customers (id, name) VALUES\n    (1, N'n1'),"));
    EXPECT_TRUE(s->statements[2].starts_with("INSERT INTO sales.my_customers (id, name) VALUES\n    (101, N'n101'),"));
    EXPECT_TRUE(s->statements[3].ends_with("(250, N'n250')"));

    EXPECT_EQ(dialog(Dialect::Postgres).steps(), std::unexpected(std::string("Choose a file to import")));
    EXPECT_EQ(dialog(Dialect::Postgres).checked(), nullptr);
}

// With no check made before, the engines that take rows in bulk check
// them as they load, each record read once: the good rows go a batch at a
// time, and a refused row fails the load (which rolls it back) with every
// problem told, once every row was checked; skipped, they're counted.
TEST(ImportPlan, RowsCheckedAsTheyLoad) {
    std::string text = "id;name\n";
    for (int i = 1; i <= 250; ++i) {
        text += std::to_string(i) + ";n" + std::to_string(i) + "\n";
        if (i == 5 || i == 150) text += "x;bad\n";
    }
    text += "9;bad;extra\n";
    const std::string refused =
        "3 row(s) have problems; fix the file or choose to skip them\n\n"
        "Line 7, id: \u201cx\u201d isn't a whole number\n"
        "Line 153, id: \u201cx\u201d isn't a whole number\n"
        "Line 254: 3 values where the file has 2 columns";
    for (Dialect::Value d : {Dialect::Postgres, Dialect::Sqlite, Dialect::MySql, Dialect::DuckDb}) {
        for (bool skip : {false, true}) {
            SCOPED_TRACE(std::string(Dialect(d).name()) + (skip ? " skipping" : " refusing"));
            ImportDialog dlg = dialog(d);
            dlg.use_file(parsed(text), nullptr);
            std::get<Target::New>(dlg.plan->target.v).columns[0]->type = "bigint";
            dlg.plan->skip_problem_rows = skip;
            auto s = dlg.steps();
            ASSERT_TRUE(s) << s.error();
            ASSERT_TRUE(s->stream && s->check);
            EXPECT_EQ(s->check->packet_limited, d == Dialect::MySql);
            std::vector<db::Cell> cells;
            std::vector<std::size_t> batches;
            std::optional<std::string> failure;
            std::size_t row = 0;
            for (;;) {
                auto n = s->stream->next(cells);
                if (!n) {
                    failure = n.error();
                    break;
                }
                if (*n == 0) break;
                batches.push_back(*n);
                for (std::size_t i = 0; i < *n; ++i, ++row)
                    ASSERT_EQ(cells[2 * i], (db::Cell{db::Cell::Kind::Number, std::to_string(row + 1)}));
            }
            EXPECT_EQ(s->check->found.bad_rows, 3u);
            if (skip) {
                EXPECT_EQ(failure, std::nullopt);
                EXPECT_EQ(batches, (std::vector<std::size_t>{100, 100, 50}));
            } else {
                // Nothing after the first refused row goes to the engine.
                EXPECT_EQ(batches, (std::vector<std::size_t>{5}));
                EXPECT_EQ(failure, refused);
            }
        }
    }
    // A row over the server's message limit fails the load as it is met.
    ImportDialog dlg = dialog(Dialect::MySql);
    dlg.use_file(parsed("id;name\n1;short\n2;" + std::string(6000, 'x') + "\n"), nullptr);
    auto s = dlg.steps();
    ASSERT_TRUE(s);
    s->check->packet = 8192;
    std::vector<db::Cell> cells;
    EXPECT_EQ(s->stream->next(cells),
              std::unexpected(std::string("Line 3: its values take 6001 bytes, more than the server takes in one "
                                          "message (max_allowed_packet is 8192 bytes)")));
}

// The rows taken in bulk, a batch at a time: values read in place and
// values read out of quotes side by side in one batch keep their cells.
TEST(ImportPlan, BulkRowsKeepTheirValues) {
    std::string text = "id;name\n";
    std::vector<std::string> names;
    for (int i = 1; i <= 250; ++i) {
        names.push_back(i % 3 == 0 ? "n;" + std::to_string(i) + "\n\"" : "n" + std::to_string(i));
        text += std::to_string(i) + ";" + (i % 3 == 0 ? "\"n;" + std::to_string(i) + "\n\"\"\"" : names.back()) + "\n";
    }
    ImportDialog dlg = dialog(Dialect::DuckDb);
    dlg.use_file(parsed(text), nullptr);
    auto s = dlg.steps();
    ASSERT_TRUE(s) << s.error();
    ASSERT_TRUE(s->stream);
    std::vector<db::Cell> cells;
    std::size_t row = 0;
    for (std::size_t n; (n = s->stream->next(cells).value_or(0)) != 0;) {
        ASSERT_EQ(cells.size(), 2 * n);
        for (std::size_t i = 0; i < n; ++i, ++row) {
            EXPECT_EQ(cells[2 * i], (db::Cell{db::Cell::Kind::Number, std::to_string(row + 1)}));
            EXPECT_EQ(cells[2 * i + 1], (db::Cell{db::Cell::Kind::Text, names[row]}));
        }
    }
    EXPECT_EQ(row, 250u);
}

TEST(ImportPlan, WindowRecord) {
    ImportDialog dlg = dialog(Dialect::Postgres, customers_object());
    EXPECT_EQ(dlg.table_name(), "");
    dlg.error = "Couldn't read x: gone";
    dlg.use_file(parsed("id;name\n1;a\n"), nullptr);  // details not loaded: a new table
    EXPECT_TRUE(std::holds_alternative<Target::New>(dlg.plan->target.v));
    EXPECT_EQ(dlg.table_name(), "my_customers");
    EXPECT_EQ(dlg.error, std::nullopt);
    const auto details = customers();
    dlg.use_file(parsed("id;name\n1;a\n"), &details);
    EXPECT_EQ(dlg.table_name(), "customers");

    db::ObjId other = customers_object().id();
    other.oid = 8;
    EXPECT_TRUE(dlg.is_for("c1", customers_object().id()));
    EXPECT_FALSE(dlg.is_for("c1", other));
    EXPECT_FALSE(dlg.is_for("c1", std::nullopt));
    EXPECT_FALSE(dlg.is_for("c2", customers_object().id()));
    EXPECT_TRUE(dialog(Dialect::Postgres).is_for("c1", std::nullopt));
}

}  // namespace

// A big file is checked for NULs only where its parse saw one: a NUL far
// into it, or one in its last bytes, is a problem of its line; without
// one every row is good.
TEST(ImportPlan, NulsInABigFileAreFound) {
    std::string text = "name;qty\n";
    for (int i = 0; i < 200'000; ++i) text += "plum" + std::to_string(i) + ";" + std::to_string(i) + "\n";
    auto checked = [](const CsvFile& f) {
        return check(ImportPlan::build(f, "sales", Dialect::DuckDb, {.separator = ';'}, std::nullopt), f);
    };
    const CsvFile clean = parsed(text);
    EXPECT_FALSE(clean.nuls);
    EXPECT_EQ(checked(clean).bad_rows, 0u);
    std::string middle = text;
    middle[middle.find(";", text.size() / 3 + 5000) - 1] = '\0';  // a name far from a part's ends
    const std::string end = text + "pear;4" + '\0' + "\n";
    for (const auto& [with, column] : {std::pair{middle, "name"}, std::pair{end, "qty"}}) {
        const CsvFile f = parsed(with);
        EXPECT_TRUE(f.nuls);
        const Checked c = checked(f);
        EXPECT_EQ(c.bad_rows, 1u);
        ASSERT_EQ(c.messages.size(), 1u);
        EXPECT_TRUE(c.messages[0].ends_with(std::string(column) + ": holds the character U+0000")) << c.messages[0];
    }
}
