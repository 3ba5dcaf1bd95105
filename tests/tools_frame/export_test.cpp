// Saving an export: the Replace File question comes before anything is
// written, the file is written off the frame behind a busy line, and a
// write that fails keeps the window open behind an "Export failed" dialog.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "settings.h"
#include "tools_open/tools_testing.h"

namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& f) {
    std::ifstream in(f);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ToolsFrame, ExportAsksBeforeReplacingAndReportsAFailedWrite) {
    tools_test::Program p;
    auto& a = p.a();
    const std::size_t i = a.new_tab("pg", p.db("pg"), "fruit", "select 1");
    db::ResultSet rs;
    rs.columns = {"name"};
    rs.rows = db::Rows(1);
    rs.rows.begin_row();
    rs.rows.add_cell("apple");
    p.tab(i).outcome = db::QueryOutcome{{}, {}, std::move(rs), {}};
    p.tab(i).grid.reset(&*p.tab(i).outcome->result);
    a.active_tab = i;
    a.open_export();
    ASSERT_TRUE(a.export_dialog);
    a.export_dialog->set_extractor(settings::ExportExtractor::Csv, 0);

    // Any answer but Replace: nothing written, nothing started, window open.
    const fs::path out = p.dir / "fruit.csv";
    std::ofstream(out) << "old";
    a.status = "Ready";
    for (std::optional<int> answer : {std::optional<int>(0), std::optional<int>()}) {
        p.answer = answer;
        p.asked.clear();
        a.save_export(out.string());
        ASSERT_EQ(p.asked.size(), 1u);
        EXPECT_EQ(p.asked[0], "Replace File: \u201C" + out.string() + "\u201D already exists. Do you want to replace it?");
        p.frame();
        EXPECT_EQ(contents(out), "old");
        EXPECT_TRUE(a.export_dialog);
        EXPECT_EQ(a.status, "Ready");
    }

    // A folder that isn't there: the error dialog, and the window stays.
    const fs::path nowhere = p.dir / "missing" / "fruit.csv";
    p.asked.clear();
    a.save_export(nowhere.string());
    ASSERT_TRUE(p.pump([&] { return a.status != "Exporting 1 rows to " + nowhere.string() + "\u2026"; }));
    EXPECT_EQ(a.status, "Export failed");
    ASSERT_EQ(p.asked.size(), 1u);
    EXPECT_TRUE(p.asked[0].starts_with("Export failed: " + nowhere.string() + "\n\n")) << p.asked[0];
    EXPECT_TRUE(a.export_dialog);
    EXPECT_FALSE(fs::exists(nowhere));

    // Replace writes it, and the window closes.
    p.answer = 1;
    a.save_export(out.string());
    ASSERT_TRUE(p.pump([&] { return !a.export_dialog; }));
    EXPECT_EQ(a.status, "Exported 1 rows to " + out.string());
    EXPECT_NE(contents(out).find("apple"), std::string::npos) << contents(out);
}

}  // namespace
