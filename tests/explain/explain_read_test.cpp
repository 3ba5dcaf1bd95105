// The plan readers over answers written here in each engine's documented
// shape: JSON (PostgreSQL, DuckDB), MySQL tree text and classic table,
// showplan XML, and the plan rows of SQLite, Oracle and Snowflake.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "explain.h"

namespace {

using explain::PlanNode;
using Cells = std::vector<std::optional<std::string>>;
using Json = nlohmann::ordered_json;

// Builds a db::ResultSet by hand, one Cells per row, with std::nullopt standing for a NULL cell.
// Every row should have as many cells as there are column names.
db::ResultSet result(std::vector<std::string> columns, std::vector<Cells> rows) {
    db::ResultSet rs;
    // The row store takes its width from columns.size(), so this has to come before the names are
    // moved into rs.columns; afterwards the size of the moved-from vector could no longer be
    // relied on.
    rs.rows = db::Rows(columns.size());
    rs.columns = std::move(columns);
    for (auto& r : rows) rs.rows.push_row(r);
    return rs;
}

// The shape of an answer that carries its whole plan in one value: a single row with a single
// column named plan.
db::ResultSet one_cell(std::string text) { return result({"plan"}, {{std::move(text)}}); }

// Property names in the order the reader stored them, duplicates included, so that a test can
// check the ranking apart from the values.
std::vector<std::string> keys(const PlanNode& n) {
    std::vector<std::string> out;
    for (auto& [k, v] : n.props) out.push_back(k);
    return out;
}

TEST(ExplainJson, PostgresNodes) {
    // Totals over loops, labels from join and modify nodes, the detail, and
    // the ranked properties with the quiet ones gone.
    auto n = explain::parse_postgres::node(Json::parse(R"J({
        "Node Type": "Index Scan", "Relation Name": "orders", "Alias": "o", "Index Name": "orders_pkey",
        "Output": ["o.id", "o.total"], "Shared Hit Blocks": 4, "Filter": "(total > 10)", "Custom": true,
        "Index Cond": "(id = 1)", "Plan Rows": 5, "Total Cost": 8.25, "Startup Cost": 0.1,
        "Actual Rows": 10, "Actual Loops": 3, "Actual Total Time": 2.5, "Workers": {"n": 1}, "Nothing": null})J"));
    EXPECT_EQ(n.label, "Index Scan");
    EXPECT_EQ(n.detail, "orders o using orders_pkey");
    // The JSON gives rows and time per loop, and the node keeps totals: 10 rows * 3 loops = 30,
    // and 2.5 ms * 3 = 7.5 ms below. The estimate isn't multiplied and stays at 5.
    EXPECT_EQ(n.actual_rows, 30);
    EXPECT_EQ(n.loops, 3);
    EXPECT_DOUBLE_EQ(*n.actual_ms, 7.5);
    EXPECT_EQ(n.est_rows, 5);
    EXPECT_EQ(n.cost, 8.25);
    // The order is the reader's ranking, not the document's: Index Cond is written last of these
    // yet comes first. The unranked Custom follows the known ones. The block counter, the startup
    // cost, the nested Workers object and the null leave no property.
    EXPECT_EQ(keys(n), (std::vector<std::string>{"Index Cond", "Filter", "Output", "Custom"}));
    // An array becomes one string, its items joined with a comma and a space.
    EXPECT_EQ(n.props[2].second, "o.id, o.total");
    EXPECT_EQ(n.props[3].second, "true");

    // One node and what it should read as. An empty optional means that the field must be absent,
    // which is different from zero or an empty string.
    struct Case {
        const char* json;
        const char* label;
        std::optional<std::string> detail;
        std::optional<double> rows, ms;
    };
    // An inner hash join drops its join type while a nested loop keeps it, and an alias equal to
    // the relation name isn't repeated. Without Actual Loops the figures count once, so 10 rows
    // stay 10. In the last case values of the wrong JSON type are treated as missing: the string
    // "10" isn't taken for a number.
    const Case cases[] = {
        {R"J({"Node Type": "Hash Join", "Join Type": "Inner"})J", "Hash Join", std::nullopt, {}, {}},
        {R"J({"Node Type": "Hash Join", "Join Type": "Left"})J", "Hash Join Left", std::nullopt, {}, {}},
        {R"J({"Node Type": "Nested Loop", "Join Type": "Inner"})J", "Nested Loop Inner", std::nullopt, {}, {}},
        {R"J({"Node Type": "ModifyTable", "Operation": "Insert", "Relation Name": "t"})J", "Insert", "t", {}, {}},
        {R"J({"Node Type": "Index Scan", "Relation Name": "orders", "Alias": "orders", "Index Name": "i"})J",
         "Index Scan", "orders using i", {}, {}},
        {R"J({"Node Type": "Bitmap Index Scan", "Index Name": "i"})J", "Bitmap Index Scan", "i", {}, {}},
        {R"J({"Node Type": "CTE Scan", "CTE Name": "x", "Alias": "y"})J", "CTE Scan", "x y", {}, {}},
        {R"J({"Node Type": "Seq Scan", "Actual Rows": 10, "Actual Total Time": 2.5})J", "Seq Scan", std::nullopt, 10, 2.5},
        {R"J({"Node Type": 7, "Relation Name": 3, "Actual Rows": "10"})J", "", std::nullopt, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto m = explain::parse_postgres::node(Json::parse(c.json));
        EXPECT_EQ(m.label, c.label);
        EXPECT_EQ(m.detail, c.detail);
        EXPECT_EQ(m.actual_rows, c.rows);
        EXPECT_EQ(m.actual_ms, c.ms);
    }
}

TEST(ExplainJson, DuckDbNodes) {
    // The input repeats the key Table, pads the operator's name with spaces and mixes the two
    // spellings operator_name and name, so one node covers all of these.
    auto n = explain::parse_duckdb::node(Json::parse(R"J({
        "operator_name": "  HASH_JOIN ", "operator_timing": 0.002, "operator_cardinality": 7,
        "extra_info": {"Join Type": "INNER", "Table": "a", "Conditions": ["x = y", "z = w"], "Table": "b",
                       "Estimated Cardinality": "~1234", "Flag": true},
        "children": [{"name": "SCAN", "operator_timing": 0.001, "extra_info": {"Estimated Cardinality": "~1,234"}},
                     {"name": "SCAN", "operator_timing": 0.0005}, {"name": "PROJECTION"}]})J"));
    EXPECT_EQ(n.label, "HASH_JOIN");
    // Of the two Table entries the later one, b, becomes the detail, and neither shows up among
    // the properties.
    EXPECT_EQ(n.detail, "b");
    // The leading tilde is dropped before the number is read, so "~1234" gives 1234.
    EXPECT_EQ(n.est_rows, 1234);
    EXPECT_EQ(n.actual_rows, 7);
    // Timings are in seconds per operator, and the node holds milliseconds including its children:
    // 0.002 + 0.001 + 0.0005 s = 3.5 ms. The third child has no timing and adds nothing.
    EXPECT_DOUBLE_EQ(*n.actual_ms, 3.5);
    // The estimate has moved to est_rows and the table to detail, so what remains is in document
    // order, with the boolean written as text.
    EXPECT_EQ(n.props, (std::vector<std::pair<std::string, std::string>>{
                           {"Join Type", "INNER"}, {"Conditions", "x = y, z = w"}, {"Flag", "true"}}));
    ASSERT_EQ(n.children.size(), 3u);
    EXPECT_FALSE(n.children[0].est_rows);  // the comma stays, so it isn't a number
    // An operator without a timing has no time at all, rather than a time of zero.
    EXPECT_FALSE(n.children[2].actual_ms);
    EXPECT_FALSE(n.cost);
    EXPECT_FALSE(n.loops);
}

TEST(ExplainParse, WholeAnswersAndTheirFailures) {
    // One whole answer for explain::parse. For a failure just the first four fields count; for a
    // plan, error stays empty and the remaining fields are compared.
    struct Case {
        Dialect d;
        db::ResultSet rows;
        bool analyze;
        std::string error;  // empty: a plan
        std::size_t roots = 0;
        bool analyzed = false;
        std::optional<double> planning, execution;
    };
    // The usual PostgreSQL answer: an array of one object, with the plan's own times beside the
    // tree.
    const std::string pg = R"J([{"Plan": {"Node Type": "Result"}, "Planning Time": 0.5, "Execution Time": 1.25}])J";
    // A plan counts as analyzed when the caller asked for it or when the answer shows it: an
    // Execution Time key (even with the unreadable "x"), a DuckDB latency, or an r_rows column.
    // DuckDB's nameless outer object is a wrapper, so its children become the roots and 0.25 s of
    // latency reads as 250 ms; without children there is no plan. A NULL cell, no rows and no
    // columns all give the same error.
    const Case cases[] = {
        {Dialect::Postgres, one_cell(pg), false, "", 1, true, 0.5, 1.25},
        {Dialect::Postgres, one_cell(R"J({"Plan": {}, "Execution Time": "x"})J"), false, "", 1, true, {}, {}},
        {Dialect::Postgres, one_cell(R"J([{"Plan": {}}])J"), true, "", 1, true, {}, {}},
        {Dialect::Postgres, one_cell("[]"), false, "Couldn't read the plan"},
        {Dialect::Postgres, one_cell("[1]"), false, "Couldn't read the plan"},
        {Dialect::Postgres, result({"plan"}, {{std::nullopt}}), false, "The database returned no plan"},
        {Dialect::Postgres, result({"plan"}, {}), false, "The database returned no plan"},
        {Dialect::Postgres, result({}, {}), false, "The database returned no plan"},
        {Dialect::DuckDb, result({"explain_key", "explain_value"}, {{"physical_plan", R"J([{"name": "A"}, {"name": "B"}])J"}}),
         false, "", 2, false},
        {Dialect::DuckDb, one_cell(R"J({"latency": 0.25, "children": [{"name": "A"}]})J"), false, "", 1, true, {}, 250},
        {Dialect::DuckDb, one_cell(R"J({"latency": 0.25})J"), true, "The database returned no plan"},
        {Dialect::DuckDb, one_cell("3"), false, "Couldn't read the plan"},
        {Dialect::MySql, one_cell("-> Rows fetched before execution  (cost=0..0 rows=1)"), false, "", 1, false},
        {Dialect::MySql, one_cell("no nodes here\nnor here"), false, "The database returned no plan"},
        {Dialect::MySql, result({"id", "table", "r_rows"}, {{"1", "t", "3"}, {"2", "u", "4"}}), false, "", 2, true},
        {Dialect::MySql, result({"id", "table"}, {}), false, "The database returned no plan"},
        {Dialect::MsSql, result({"x"}, {{"<ShowPlanXML><RelOp PhysicalOp='Scan'/></ShowPlanXML>"}, {std::nullopt}}),
         false, "", 1, false},
        {Dialect::MsSql, result({"x"}, {{"1"}}), false, "The database returned no plan"},
        {Dialect::MsSql, one_cell("<ShowPlanXML><RelOp></ShowPlanXML>"), false, "Couldn't read the plan: "},
        {Dialect::Odbc, one_cell("x"), false, "Explain isn't available over ODBC"},
        {Dialect::Mongo, one_cell("x"), false, "MongoDB plans come from .explain()"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.d));
        // The row count is tested first because some cases have no rows, and the cell next because
        // it may be NULL; just then is it dereferenced for the trace.
        SCOPED_TRACE(c.rows.row_count() && c.rows.cell(0, 0) ? std::string(*c.rows.cell(0, 0)) : "");
        auto plan = explain::parse(c.d, c.rows, c.analyze);
        if (!c.error.empty()) {
            ASSERT_FALSE(plan);
            // The expected error is a prefix, since the parser may append the reason for the
            // failure.
            EXPECT_TRUE(plan.error().starts_with(c.error)) << plan.error();
            // An expected text ending in a colon and a space promises such a reason, so the real
            // message has to be longer than the prefix.
            if (c.error.ends_with(": ")) EXPECT_GT(plan.error().size(), c.error.size());
            continue;
        }
        ASSERT_TRUE(plan) << plan.error();
        EXPECT_EQ(plan->roots.size(), c.roots);
        EXPECT_EQ(plan->analyzed, c.analyzed);
        // These compare optionals, so a case that leaves the times empty also checks that the
        // parser didn't fill in a zero.
        EXPECT_EQ(plan->planning_ms, c.planning);
        EXPECT_EQ(plan->execution_ms, c.execution);
    }
    // The raw text is the answer laid out with two-space indents, in document order.
    auto plan = explain::parse(Dialect::Postgres, one_cell(R"J([{"Plan":{"Node Type":"Result","A":1}}])J"), false);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->raw, "[\n  {\n    \"Plan\": {\n      \"Node Type\": \"Result\",\n      \"A\": 1\n    }\n  }\n]");
    auto table = explain::parse(Dialect::MySql, result({"id", "table"}, {{"1", std::nullopt}}), false);
    ASSERT_TRUE(table);
    // A tabular answer has no text of its own, so raw is put together from it: the column names,
    // then a line per row, with NULL spelled out and no newline after the last row.
    EXPECT_EQ(table->raw, "id | table\n1 | NULL");
}

TEST(ExplainTreeText, NodesFiguresAndNesting) {
    // The indent of each arrow sets the depth: four spaces make a child of the first line, eight a
    // grandchild, and none starts a new root. The text also mixes in a CRLF line end, an estimate
    // written as 1e1, a node that never ran and a line without an arrow.
    const std::string text =
        "-> Nested loop inner join  (cost=4.5 rows=10) (actual time=0.010..0.045 rows=10 loops=3)\r\n"
        "    -> Filter: (o.total > 10)  (cost=0.35 rows=1e1)\n"
        "        -> Table scan on orders  (cost=0.35 rows=10) (never executed)\n"
        "            Extra words on their own line\n"
        "    -> Index lookup on c using PRIMARY (id=o.cid)  (actual time=0.35..1.25 rows=1)\n"
        "-> Second root\n";
    // The added first line has no arrow and no node before it to belong to, so it is dropped
    // instead of becoming a root.
    auto t = explain::parse_tree_text("a line before any node\n" + text);
    ASSERT_EQ(t.roots.size(), 2u);
    const PlanNode& join = t.roots[0];
    EXPECT_EQ(join.label, "Nested loop inner join");
    // The label is split at " on ", as in "Table scan on orders". This line has none, so it stays
    // whole and there is no detail.
    EXPECT_FALSE(join.detail);
    EXPECT_EQ(join.cost, 4.5);
    EXPECT_EQ(join.est_rows, 10);
    EXPECT_EQ(join.loops, 3);
    // Rows are given per loop here too: 10 * 3 = 30.
    EXPECT_EQ(join.actual_rows, 30);
    // Of the range 0.010..0.045 the upper end is the time to the last row; times 3 loops it makes
    // 0.135 ms.
    EXPECT_DOUBLE_EQ(*join.actual_ms, 0.135);
    ASSERT_EQ(join.children.size(), 2u);
    const PlanNode& filter = join.children[0];
    // The parentheses of the condition stay in the label; what is cut off is the trailing group
    // with the cost and rows figures.
    EXPECT_EQ(filter.label, "Filter: (o.total > 10)");
    EXPECT_EQ(filter.est_rows, 10);
    ASSERT_EQ(filter.children.size(), 1u);
    const PlanNode& scan = filter.children[0];
    EXPECT_EQ(scan.label, "Table scan");
    EXPECT_EQ(scan.detail, "orders");
    EXPECT_EQ(scan.cost, 0.35);
    // "never executed" means no measurement, so loops and rows stay absent while the estimates are
    // still read.
    EXPECT_FALSE(scan.loops);
    EXPECT_FALSE(scan.actual_rows);
    // A line without an arrow belongs to the node above it and is kept as a property with an empty
    // name.
    EXPECT_EQ(scan.props, (std::vector<std::pair<std::string, std::string>>{{"", "Extra words on their own line"}}));
    const PlanNode& lookup = join.children[1];
    EXPECT_EQ(lookup.label, "Index lookup");
    EXPECT_EQ(lookup.detail, "c using PRIMARY (id=o.cid)");
    EXPECT_EQ(lookup.loops, 1);  // a measured node always counts its loops
    EXPECT_EQ(lookup.actual_rows, 1);
    EXPECT_EQ(lookup.actual_ms, 1.25);
    EXPECT_EQ(t.roots[1].label, "Second root");
    // The text states no overall time. The plan's execution time equals that of the measured root,
    // the same 0.135 ms; the second root has no figures.
    EXPECT_DOUBLE_EQ(*t.execution_ms, 0.135);
    // A range where a single figure is looked for doesn't read.
    auto odd = explain::parse_tree_text("-> Scan  (cost=0.35..1.25 rows=2)");
    EXPECT_FALSE(odd.roots.at(0).cost);
    // With estimates alone there is no execution time.
    EXPECT_FALSE(odd.execution_ms);
}

TEST(ExplainTable, ClassicMysqlRows) {
    // The header has TABLE in capitals on purpose: columns are found by name without regard to
    // case. The four rows go from a full scan, through an indexed access, to a row without a table
    // and one with hardly anything in it.
    auto rs = result({"id", "select_type", "TABLE", "type", "possible_keys", "key", "ref", "rows", "r_rows", "Extra"},
                     {{"1", "SIMPLE", "orders", "ALL", std::nullopt, std::nullopt, std::nullopt, "10", "9.5", "Using where"},
                      {"1", "SIMPLE", "c", "ref", "PRIMARY,ix", "ix", "o.cid", "x", std::nullopt, ""},
                      {"1", "SIMPLE", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                       std::nullopt, "No tables used"},
                      {"1", std::nullopt, "", "", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                       std::nullopt}});
    // The node expected from the row at the same index in rs, so the two lists must keep the same
    // order and length.
    struct Want {
        const char* label;
        std::optional<std::string> detail;
        std::optional<double> est, actual;
        std::vector<std::pair<std::string, std::string>> props;
    };
    // The label falls back step by step: the access type, then select_type, then plain "Step". The
    // "x" under rows isn't a number and leaves no estimate, and empty cells count as missing, so
    // the second row has no Extra. Index comes before Possible indexes although the columns are
    // the other way round.
    const Want want[] = {
        {"Full table scan", "orders", 10, 9.5, {{"Extra", "Using where"}}},
        {"Access: ref", "c", {}, {}, {{"Index", "ix"}, {"Possible indexes", "PRIMARY,ix"}, {"Compared with", "o.cid"}}},
        {"SIMPLE", std::nullopt, {}, {}, {{"Extra", "No tables used"}}},
        {"Step", std::nullopt, {}, {}, {}},
    };
    for (std::size_t r = 0; r < std::size(want); ++r) {
        SCOPED_TRACE(r);
        auto n = explain::parse_table(rs, r);
        EXPECT_EQ(n.label, want[r].label);
        EXPECT_EQ(n.detail, want[r].detail);
        EXPECT_EQ(n.est_rows, want[r].est);
        EXPECT_EQ(n.actual_rows, want[r].actual);
        EXPECT_EQ(n.props, want[r].props);
    }
}

TEST(ExplainShowplan, NestedOperatorsAndThreadCounters) {
    // Written in the shape SQL Server's statistics XML takes: a parallel
    // operator reports one counter element per thread.
    const std::string xml = R"J(<?xml version="1.0" encoding="utf-16"?>
<ShowPlanXML xmlns="http://schemas.microsoft.com/sqlserver/2004/07/showplan" Version="1.564">
 <BatchSequence><Batch><Statements><StmtSimple StatementText="select &lt; 1">
  <QueryPlan>
   <RunTimeInformation><RunTimeCountersPerThread Thread="0" ActualRows="99"/></RunTimeInformation>
   <RelOp NodeId="0" PhysicalOp="Hash Match" LogicalOp="Inner Join" EstimateRows="12.5" EstimatedTotalSubtreeCost="0.0331">
    <RunTimeInformation>
     <RunTimeCountersPerThread Thread="1" ActualRows="4" ActualElapsedms="7" ActualExecutions="1"/>
     <RunTimeCountersPerThread Thread="2" ActualRows="6" ActualElapsedms="9" ActualExecutions="1"/>
     <RunTimeCountersPerThread Thread="0" ActualRows="x"/>
    </RunTimeInformation>
    <Hash>
     <RelOp NodeId="1" PhysicalOp="Clustered Index Scan" LogicalOp="Clustered Index Scan" EstimateRows="3">
      <IndexScan><Object Database="[db]" Schema="[dbo]" Table="[orders]" Index="[PK_orders]"/>
       <Object Table="[other]"/></IndexScan>
     </RelOp>
     <sp:RelOp xmlns:sp="urn:x" PhysicalOp="Table Scan" EstimateRows="abc"/>
     <RelOp PhysicalOp="Filter" LogicalOp="Filter"><Predicate ScalarString="a &amp; b"/><Object Table="t&amp;u"/></RelOp>
    </Hash>
   </RelOp>
  </QueryPlan>
 </StmtSimple></Statements></Batch></BatchSequence>
</ShowPlanXML>)J";
    // The utf-16 declaration doesn't get in the way, although the text is handed over as a plain
    // byte string.
    auto p = explain::parse_showplan(xml);
    ASSERT_TRUE(p) << p.error();
    EXPECT_TRUE(p->analyzed);
    // The statement and batch elements around the operators make no nodes; the outermost RelOp is
    // the root.
    ASSERT_EQ(p->roots.size(), 1u);
    const PlanNode& hash = p->roots[0];
    EXPECT_EQ(hash.label, "Hash Match");
    // The logical name is a property because it differs from the physical one. For the Clustered
    // Index Scan below both are the same and nothing is added.
    EXPECT_EQ(hash.props, (std::vector<std::pair<std::string, std::string>>{{"Logical", "Inner Join"}}));
    EXPECT_EQ(hash.est_rows, 12.5);
    EXPECT_EQ(hash.cost, 0.0331);
    // The threads give 4 + 6 = 10. The unreadable "x" adds nothing, and the 99 stands outside
    // every operator, so it isn't counted.
    EXPECT_EQ(hash.actual_rows, 10);  // the threads' rows summed
    EXPECT_EQ(hash.actual_ms, 9);     // the longest thread
    // The executions of the two threads that report them, 1 + 1; the counter without the attribute
    // adds none.
    EXPECT_EQ(hash.loops, 2);
    // The children are found through the Hash element in between, and the one written as sp:RelOp
    // counts too, so the namespace prefix doesn't matter.
    ASSERT_EQ(hash.children.size(), 3u);
    // Brackets are stripped and the database name is left out. The first Object names the table;
    // the second, [other], is ignored.
    EXPECT_EQ(hash.children[0].detail, "dbo.orders using PK_orders");
    EXPECT_TRUE(hash.children[0].props.empty());
    EXPECT_EQ(hash.children[1].label, "Table Scan");
    EXPECT_FALSE(hash.children[1].est_rows);
    EXPECT_EQ(hash.children[2].detail, "t&amp;u");  // attributes as the document writes them
    EXPECT_NE(p->raw.find("\n"), std::string::npos);

    // Counters outside any operator don't make a plan measured.
    auto plain = explain::parse_showplan("<ShowPlanXML><RunTimeCountersPerThread ActualRows='1'/><RelOp/></ShowPlanXML>");
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->analyzed);
    EXPECT_EQ(plain->roots.size(), 1u);
    // Unclosed elements have to come back as an error with the XML reader's reason, not as a
    // partial tree.
    auto broken = explain::parse_showplan("<ShowPlanXML><RelOp>");
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().starts_with("Couldn't read the plan: ")) << broken.error();
}

TEST(ExplainRows, SqliteOracleSnowflakeIntoTrees) {
    // SQLite, as EXPLAIN QUERY PLAN answers (child rows may come first).
    auto lite = result({"id", "parent", "notused", "detail"},
                       {{"7", "2", "0", "SEARCH t USING INDEX i (a=?)"},
                        {"2", "0", "0", "SCAN t"},
                        {"9", "0", "0", "USE TEMP B-TREE FOR ORDER BY"},
                        {"11", "40", "0", "SCAN"}});
    auto plan = explain::parse(Dialect::Sqlite, lite, false);
    ASSERT_TRUE(plan) << plan.error();
    // Row 7 comes before its parent, row 2, and is still placed under it, so rows can't be
    // attached in one pass as they arrive. The roots keep the order of the answer: 2, 9 and 11.
    ASSERT_EQ(plan->roots.size(), 3u);
    EXPECT_EQ(plan->roots[0].label, "SCAN");
    EXPECT_EQ(plan->roots[0].detail, "t");
    ASSERT_EQ(plan->roots[0].children.size(), 1u);
    const PlanNode& search = plan->roots[0].children[0];
    EXPECT_EQ(search.label, "SEARCH");
    // Whatever follows the table's name is kept under an empty property name, like the extra lines
    // of the tree text.
    EXPECT_EQ(search.props, (std::vector<std::pair<std::string, std::string>>{{"", "USING INDEX i (a=?)"}}));
    // Just a detail that opens with SCAN or SEARCH is split into operator and table here; other
    // steps stay whole as the label.
    EXPECT_EQ(plan->roots[1].label, "USE TEMP B-TREE FOR ORDER BY");
    EXPECT_FALSE(plan->roots[1].detail);
    EXPECT_EQ(plan->roots[2].label, "SCAN");  // no table after it: one label; its parent names no row
    EXPECT_FALSE(plan->analyzed);

    // Oracle's plan_table rows as the explain script selects them.
    auto ora = result({"ID", "PARENT_ID", "OPERATION", "OPTIONS", "OBJECT_OWNER", "OBJECT_NAME", "COST", "CARDINALITY",
                       "ACCESS_PREDICATES", "FILTER_PREDICATES"},
                      {{"0", std::nullopt, "SELECT STATEMENT", std::nullopt, std::nullopt, std::nullopt, "3", "1",
                        std::nullopt, std::nullopt},
                       {"1", "0", "TABLE ACCESS", "BY INDEX ROWID", "SCOTT", "EMP", "2", "1", std::nullopt, "\"SAL\">10"},
                       {"2", "1", "INDEX", "UNIQUE SCAN", std::nullopt, "PK_EMP", "1", "1", "\"ID\"=1", ""}});
    auto o = explain::parse(Dialect::Oracle, ora, false);
    ASSERT_TRUE(o) << o.error();
    // Here the root is the row with a NULL parent, and 0 is a real row id: row 1 names it and
    // lands under SELECT STATEMENT. In the SQLite answer a parent of 0 stood for the top level.
    ASSERT_EQ(o->roots.size(), 1u);
    EXPECT_EQ(o->roots[0].label, "SELECT STATEMENT");
    EXPECT_EQ(o->roots[0].cost, 3);
    const PlanNode& access = o->roots[0].children.at(0);
    EXPECT_EQ(access.label, "TABLE ACCESS BY INDEX ROWID");
    // The owner is put before the object's name when there is one; the index below has none and
    // shows as PK_EMP alone.
    EXPECT_EQ(access.detail, "SCOTT.EMP");
    EXPECT_EQ(access.props, (std::vector<std::pair<std::string, std::string>>{{"Filter", "\"SAL\">10"}}));
    const PlanNode& index = access.children.at(0);
    EXPECT_EQ(index.detail, "PK_EMP");
    // The empty filter cell of this row gives no property, just as a NULL does.
    EXPECT_EQ(index.props, (std::vector<std::pair<std::string, std::string>>{{"Access", "\"ID\"=1"}}));

    // Snowflake's tabular plan: a row without an operation is skipped, the
    // first of several parents is taken, and a cycle is dropped.
    auto sf = result({"step", "id", "parentOperators", "operation", "objects", "expressions", "partitionsTotal",
                      "partitionsAssigned", "bytesAssigned"},
                     {{std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, "2", "1", "9"},
                      {"1", "0", std::nullopt, "Result", std::nullopt, "T.A", std::nullopt, std::nullopt, std::nullopt},
                      {"1", "1", "[0]", "Filter", std::nullopt, "T.A > 1", std::nullopt, std::nullopt, std::nullopt},
                      {"1", "2", "[1, 0]", "TableScan", "DB.S.T", "A", "4", "2", "1024"},
                      {"1", "5", "[6]", "Loop", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
                      {"1", "6", "[5]", "Back", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}});
    auto s = explain::parse(Dialect::Snowflake, sf, false);
    ASSERT_TRUE(s) << s.error();
    ASSERT_EQ(s->roots.size(), 1u);
    // Three nodes remain out of six rows: the totals row has no operation, and rows 5 and 6 name
    // each other as parent, so no root leads to them. all() returns pointers into the plan, here a
    // temporary copy, so just the count is used before it goes away.
    EXPECT_EQ(explain::Plan(*s).all().size(), 3u);
    const PlanNode& scan = s->roots[0].children.at(0).children.at(0);
    EXPECT_EQ(scan.label, "TableScan");
    EXPECT_EQ(scan.detail, "DB.S.T");
    // The objects cell has become the detail. The rest follows the reader's order, with the
    // assigned partitions before the total although the columns come the other way round.
    EXPECT_EQ(scan.props, (std::vector<std::pair<std::string, std::string>>{
                              {"Expressions", "A"}, {"Partitions assigned", "2"}, {"Partitions total", "4"},
                              {"Bytes assigned", "1024"}}));
    EXPECT_FALSE(scan.cost);
}

TEST(ExplainPlan, AllShareAndShortNumbers) {
    explain::Plan p;
    // The tree is built from the leaf up because children are stored by value: a node is copied
    // into its parent, and a later change to the local variable wouldn't reach the plan.
    PlanNode leaf{.label = "leaf", .cost = 30, .actual_ms = 1};
    PlanNode heavy{.label = "heavy", .cost = 20, .actual_ms = 1};  // its children cost more than itself
    heavy.children = {leaf};
    PlanNode root{.label = "root", .cost = 100, .actual_ms = 4};
    root.children = {heavy, PlanNode{.label = "bare"}};
    p.roots = {root, PlanNode{.label = "second", .cost = 100}};
    auto all = p.all();
    std::vector<std::string> order;
    for (auto* n : all) order.push_back(n->label);
    // all() walks depth first, each parent before its children and the roots in order. The indexes
    // into all below depend on this.
    EXPECT_EQ(order, (std::vector<std::string>{"root", "heavy", "leaf", "bare", "second"}));
    // A share is a node's own part, its cost less that of its direct children, over the sum of the
    // roots: (100 - 20) / (100 + 100) = 0.4. The child without a cost takes nothing off.
    EXPECT_DOUBLE_EQ(*p.share(*all[0]), 0.4);
    // 20 - 30 would be negative, so the share stops at zero.
    EXPECT_EQ(p.share(*all[1]), 0.0);
    // A leaf has nothing to subtract: 30 / 200 = 0.15.
    EXPECT_DOUBLE_EQ(*p.share(*all[2]), 0.15);
    // A node without a figure has no share, which is not the same as a share of zero.
    EXPECT_FALSE(p.share(*all[3]));
    p.analyzed = true;  // now by time: only the first root has one
    // By time the total is 4 ms, and the root's own part is 4 - 1 = 3 ms, so 0.75. For heavy, 1 -
    // 1 leaves zero.
    EXPECT_DOUBLE_EQ(*p.share(*all[0]), 0.75);
    EXPECT_EQ(p.share(*all[1]), 0.0);
    EXPECT_FALSE(p.share(*all[3]));
    // Replacing the roots destroys the nodes that the pointers in all refer to, so they must not
    // be used from here on.
    p.roots = {PlanNode{.label = "none"}};
    // With no figures anywhere there is no total to divide by, and the answer is empty.
    EXPECT_FALSE(p.share(p.roots[0]));

    struct Case {
        double x;
        const char* text;
    };
    // Below the K range whole numbers print bare, so 9999 stays as it is, and fractions get two
    // decimals. K has one decimal, M and G two. The unit is picked before rounding, which is why
    // 999999 gives 1000.0K and not 1.00M. The sign doesn't affect the choice, and the exact tie
    // -0.125 rounds to the even digit, -0.12.
    const Case cases[] = {{42, "42"},          {2.5, "2.50"},          {15000, "15.0K"}, {12345, "12.3K"},
                          {999999, "1000.0K"}, {-2500000, "-2.50M"},   {1.2e9, "1.20G"}, {9999, "9999"},
                          {0, "0"},            {-0.125, "-0.12"}};
    for (const auto& c : cases) EXPECT_EQ(explain::short_number(c.x), c.text) << c.x;
}

}  // namespace
