// Staging values, the inline editor, added and deleted rows, revert and
// commit.
#include "grid/state.h"

#include <gtest/gtest.h>

#include "grid/grid_testing.h"
#include "mql/cells.h"

using namespace grid_testing;
using grid::GridState;

namespace {

std::vector<Row> all_rows(const db::ResultSet& r) {
    std::vector<Row> out;
    for (std::size_t i = 0; i < r.row_count(); ++i) out.push_back(r.rows.row_copy(i));
    return out;
}

TEST(GridStaged, StagingAndTypingBack) {
    auto r = result({"id", "name"}, {{"1", "ann"}, {"2", std::nullopt}});
    editable(r);
    GridState g;
    g.reset(&r);
    g.stage(r, 0, 1, "bob");
    g.stage(r, 1, 1, std::nullopt);  // NULL over NULL: nothing staged
    EXPECT_EQ(g.edit_count(), 1u);
    EXPECT_EQ(g.current_value(r, 0, 1), "bob");
    // Staging the stored value again removes the edit instead of keeping one that changes nothing.
    g.stage(r, 0, 1, "ann");
    EXPECT_EQ(g.edit_count(), 0u);
    g.stage(r, 1, 1, "NULL");  // the four letters, not NULL
    EXPECT_EQ(g.edits.at({1, 1}), "NULL");
    // While a save runs, staging and adding rows do nothing: the one edit left is the "NULL"
    // above.
    g.saving = true;
    g.stage(r, 0, 1, "x");
    g.add_row(r);
    EXPECT_EQ(g.edit_count(), 1u);
    EXPECT_EQ(r.row_count(), 2u);
}

TEST(GridStaged, RepeatedRowOfAJoinIsStagedInEveryCopy) {
    // customer id, name, order number: the customer shows twice.
    auto r = result({"cid", "name", "ord"}, {{"7", "ann", "1"}, {"8", "bob", "2"}, {"7", "ann", "3"}});
    editable(r, "public.c");
    r.edit[2] = std::string("its table's primary key isn't in the result");
    GridState g;
    g.reset(&r);
    // Rows 0 and 2 have the same key, cid 7, and so show one table row; both copies must show the
    // new name.
    g.stage(r, 0, 1, "anna");
    EXPECT_EQ(g.edits.size(), 2u);
    EXPECT_EQ(g.edits.at({2, 1}), "anna");
    EXPECT_EQ(g.edit_count(), 2u);
    auto sql = g.update_statements(r);
    ASSERT_TRUE(sql) << sql.error();
    // Two staged cells give one statement. Its WHERE holds the old name beside the key, so a row
    // that has been renamed in the meantime isn't matched.
    EXPECT_EQ(*sql, std::vector<std::string>{"UPDATE public.c SET name = 'anna' WHERE cid = '7' AND name = 'ann' AND "
                                             "name::text COLLATE \"C\" IN ('ann', rtrim('ann', ' '))"});
    // Written straight into the map, because stage would change both copies and they could never
    // disagree.
    g.edits[{2, 1}] = "other";
    EXPECT_EQ(g.update_statements(r).error(), "“name” is given two different values for the same row");
}

TEST(GridStaged, EditabilityAndInlineEditor) {
    auto r = result({"id", "name", "calc"}, {{"1", "a\nb", "0"}, {std::nullopt, "x", "0"}, {"3", "c", "0"}});
    editable(r);
    r.edit.pop_back();  // no edit information for "calc"
    GridState g;
    g.reset(&r);
    g.visible_columns = {0, 1, 2};
    // The value has a line break, so the answer is to show it in the data view and not to open the
    // inline editor.
    EXPECT_TRUE(std::holds_alternative<grid::GridAction::ViewData>(g.start_inline(r, 0, 1).value));
    EXPECT_FALSE(g.inline_edit);
    g.start_inline(r, 1, 1);
    EXPECT_EQ(g.notice, "“name” can't be edited: no table row is behind it (the join found no match).");
    g.start_inline(r, 2, 2);
    EXPECT_EQ(g.notice, "“calc” can't be edited: column details are unknown for this query.");
    g.start_inline(r, 2, 1);
    EXPECT_FALSE(g.notice);
    ASSERT_TRUE(g.inline_edit);
    EXPECT_EQ(g.inline_edit->text, "c");
    g.delete_rows(r, {2});
    EXPECT_EQ(std::get<std::string>(g.cell_editable(r, 2, 1)), "its row is marked for deletion");

    // Reading order, no wrap-around; row 1 has no key, row 2 is deleted.
    g.deleted.clear();
    // With the mark cleared, row 2 can be edited again. Going forward from {0, 1}, calc is skipped
    // for want of edit information and row 1 for its NULL key, which leads to {2, 0}; going back
    // from there gives {0, 1}.
    EXPECT_EQ(g.next_editable(r, 0, 1, true), (grid::Position{2, 0}));
    EXPECT_EQ(g.next_editable(r, 2, 0, false), (grid::Position{0, 1}));
    EXPECT_FALSE(g.next_editable(r, 2, 1, true));
    EXPECT_FALSE(g.next_editable(r, 0, 0, false));
}

TEST(GridStaged, AddDeleteRevertAndCount) {
    auto r = result({"id", "name"}, {{"1", "a"}, {"2", "b"}});
    editable(r);
    auto before = all_rows(r);
    GridState g;
    g.reset(&r);
    g.add_row(r);
    g.add_row(r);
    EXPECT_EQ(g.focus_row, 3u);
    EXPECT_EQ(g.row_order, (std::vector<std::size_t>{0, 1, 2, 3}));
    g.stage(r, 2, 1, "first");
    g.stage(r, 3, 1, "second");
    g.stage(r, 3, 0, "9");
    g.stage(r, 0, 1, "A");
    g.delete_rows(r, {1});
    EXPECT_EQ(g.edit_count(), 4u);  // one edit, two added rows, one deletion

    // Dropping the first added row: the second takes its place and values.
    g.delete_rows(r, {2});
    EXPECT_EQ(r.row_count(), 3u);
    EXPECT_EQ(g.added, (std::set<std::size_t>{2}));
    EXPECT_EQ(g.edits.at({2, 1}), "second");
    EXPECT_EQ(g.edits.at({2, 0}), "9");
    EXPECT_EQ(g.focus_row, 2u);

    // Marking discards the row's edits; unmarking does not bring them back.
    g.delete_rows(r, {0});
    EXPECT_FALSE(g.edits.contains({0, 1}));

    // Also drops the added row still left, which brings the row count back to two.
    g.revert(r);
    EXPECT_EQ(all_rows(r), before);
    EXPECT_EQ(g.edit_count(), 0u);
    EXPECT_EQ(g.row_order, (std::vector<std::size_t>{0, 1}));

    // Two tables: no rows are added or deleted.
    r.edit[1] = std::make_shared<const db::EditTarget>(db::EditTarget{"public.o", "name", {{"id", 0}}});
    g.add_row(r);
    g.delete_rows(r, {0});
    EXPECT_EQ(g.edit_count(), 0u);
}

TEST(GridStaged, CommitTakesTheEditsIntoTheResult) {
    auto r = result({"id", "name"}, {{"1", "a"}, {"2", "b"}, {"3", "c"}});
    editable(r);
    GridState g;
    g.reset(&r);
    auto version = g.version;
    g.stage(r, 0, 1, std::nullopt);
    g.stage(r, 2, 1, "C");
    g.delete_rows(r, {1});
    EXPECT_FALSE(g.commit_edits(r));
    EXPECT_EQ(all_rows(r), (std::vector<Row>{{"1", std::nullopt}, {"3", "C"}}));
    EXPECT_EQ(g.version, version + 1);
    g.add_row(r);
    g.stage(r, 2, 1, "new");
    // Here a row was added, unlike in the first commit, and the return value tells the two apart.
    // The id nobody filled in stays NULL in the committed row.
    EXPECT_TRUE(g.commit_edits(r));
    EXPECT_EQ(all_rows(r).back(), (Row{std::nullopt, "new"}));
    EXPECT_TRUE(g.added.empty());
}

TEST(GridStaged, MongoCommitRetypesCells) {
    using mql::cells::CellType;
    auto r = result({"_id", "age", "name"}, {{"1", "41", "x"}});
    r.kinds = {db::ValueKind::Integer, db::ValueKind::Text, db::ValueKind::Text};
    auto meta = std::make_shared<mql::cells::MongoMeta>();
    meta->types = {{CellType::Int32, CellType::Int32, CellType::String}};
    r.mongo = meta;
    auto t = std::make_shared<const db::EditTarget>(db::EditTarget{"people", "age", {{"_id", 0}}});
    r.edit = {std::string("_id can't be changed"), t, t};
    GridState g;
    g.reset(&r);
    g.add_row(r);  // documents can't be added
    EXPECT_EQ(r.row_count(), 1u);
    g.stage(r, 0, 1, "hello");
    g.stage(r, 0, 2, std::nullopt);
    // The new values no longer fit Int32 and String, so the commit gives the cells other types. It
    // does so in a new MongoMeta put in r.mongo, leaving the one `meta` points to unchanged for
    // others that share it.
    g.commit_edits(r);
    EXPECT_EQ(r.mongo->types[0][1], CellType::String);
    EXPECT_EQ(r.mongo->types[0][2], CellType::Null);
    EXPECT_EQ(meta->types[0][1], CellType::Int32);  // the shared copy stays
}

}  // namespace
