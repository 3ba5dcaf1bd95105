// The import window in headless frames over fixture files: the panel that
// opens by itself, reading off the frame, the reading options, the new
// table and the mapping onto a chosen one, problems and skipping them, the
// preview cells, the footer's messages and progress.
#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "file_panel.h"
#include "import_ui.h"
#include "rt/runtime.h"
#include "support/imgui_headless.h"
#include "support/peers.h"

namespace {

using namespace import;
namespace fs = std::filesystem;

db::ColumnInfo col(std::string name, std::string type, bool not_null = false) {
    db::ColumnInfo c;
    c.name = std::move(name);
    c.data_type = std::move(type);
    c.not_null = not_null;
    return c;
}

// With into_table the dialog gets a chosen table but not its columns. Those come through show() as
// RelationDetails, and until then it asks for no file.
ImportDialog dialog(bool into_table = false) {
    ImportDialog d;
    d.connection_id = "conn-1";
    d.database = "shop";
    d.schema = "public";
    d.dialect = Dialect::Postgres;
    if (into_table) d.chosen_table = db::DbObject{.schema = "public", .name = "people"};
    return d;
}

// Answers every file panel with the next path (nothing once they run out)
// and keeps what was asked.
struct Answers {
    std::vector<std::string> paths;
    std::vector<file_panel::Request> asked;
    Answers() {
        // The answerer keeps a pointer to this object, so an Answers must stay where it was built
        // and not be copied or moved.
        file_panel::set_answerer([this](const file_panel::Request& r) -> std::optional<std::vector<std::string>> {
            asked.push_back(r);
            // The request is stored before the check, so asked.size() counts from one. With a
            // single path the first request gets paths[0], and the second finds 2 > 1 and gets
            // nothing, like a cancelled panel.
            if (asked.size() > paths.size()) return std::nullopt;
            return std::vector<std::string>{paths[asked.size() - 1]};
        });
    }
    // Takes the lambda out before the object it points to goes away. It clears whatever answerer
    // is set, so two Answers must not overlap.
    ~Answers() { file_panel::set_answerer({}); }
};

// Drives one dialog through headless frames. It holds the dialog by reference, so the dialog must
// outlive it, and the draw lambda holds this, so it can't be moved either.
struct Shown {
    ui_test::Headless ui;
    ImportDialog& d;
    const db::RelationDetails* details = nullptr;
    std::optional<ImportAction> last;
    std::vector<menu::Command> edits;
    // Each drawn frame overwrites last, so an action is seen only until the next frame.
    ui_test::Draw draw = [this] { last = d.show(edits, details).action; };

    // The first frame is drawn right here. Whatever the dialog needs for it, such as the panel's
    // answers, the dialect or the details, must be set before a Shown is made.
    explicit Shown(ImportDialog& dialog, const db::RelationDetails* det = nullptr) : d(dialog), details(det) {
        ui.frame(draw);
    }
    // Frames until the read in flight has landed; a busy machine may take
    // its time, so the bound is a minute.
    void settle() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        // A finished read is taken in by drawing, so waiting without frames would not end the
        // loop.
        while (d.reading() && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            ui.frame(draw);
        }
        // A fatal assertion in a helper leaves only the helper. The test that called settle() runs
        // on after a timeout, with the failure recorded.
        ASSERT_FALSE(d.reading());
        ui.frames(2, draw);
    }
    // Texts are given without spaces: the button Import 3 Rows is looked up as Import3Rows. The
    // part after ### names the window for ImGui whatever the title says. The point returned is the
    // middle of the text.
    std::optional<ImVec2> in(std::string_view panel, std::string_view text) {
        return ui_test::find_text(text, d.title() + "###import_data/" + std::string(panel));
    }
    // Presses and releases over a point and returns the action reported on release. An empty
    // result means that the click caused no action. A missing text also gives an empty result but
    // fails the test here, so EXPECT_FALSE on a click can't pass just because its button wasn't
    // found.
    std::optional<ImportAction> click(std::optional<ImVec2> at) {
        EXPECT_TRUE(at);
        if (!at) return std::nullopt;
        std::optional<ImportAction> got;
        ui.move(*at, draw);
        ui.frame([&] {
            ImGui::GetIO().MouseDown[0] = true;
            draw();
        });
        ui.frame([&] {
            ImGui::GetIO().MouseDown[0] = false;
            draw();
            // ImGui's buttons answer on release, and the frame after this one overwrites last, so
            // the action is kept now.
            if (last) got = last;
        });
        // One more frame lets the dialog act on the click, such as starting the read of a file
        // just chosen.
        ui.frame(draw);
        return got;
    }
};

struct Files {
    peers::TempDir dir;
    std::string write(std::string_view name, std::string_view text) {
        // Binary mode keeps line ends and odd bytes as the test wrote them. The temporary stream
        // has closed by the time the path is returned.
        std::ofstream(dir / name, std::ios::binary) << text;
        return (dir / name).string();
    }
};

// A new-table window over a file holding `text`, read and settled.
struct Opened {
    // The order of these members matters: they are destroyed from the last to the first, so shown
    // goes before the dialog it refers to, and the answerer stays until both are gone.
    Files files;
    Answers answers;
    ImportDialog d = dialog();
    std::unique_ptr<Shown> shown;
    explicit Opened(std::string_view text, Dialect dialect = Dialect::Postgres) {
        // The path and the dialect have to be in place before Shown is made, since its constructor
        // draws the frame that opens the panel.
        answers.paths = {files.write("data.csv", text)};
        d.dialect = dialect;
        shown = std::make_unique<Shown>(d);
        shown->settle();
    }
};

TEST(ImportWindow, PanelOpensByItselfAndTheFileIsReadOffTheFrame) {
    Files f;
    Answers a;
    a.paths = {f.write("people.csv", "id,full name\n1,Ann\n2,Bob\n3,Cy\n")};
    auto d = dialog();
    // Reads wait until the test has seen them running.
    auto hold = rt::global().hold_blocking();
    // The constructor's frame asks for the file and starts the read, which the hold keeps from
    // finishing.
    Shown s(d);
    ASSERT_EQ(a.asked.size(), 1u);
    EXPECT_FALSE(a.asked[0].save);
    ASSERT_EQ(a.asked[0].filters.size(), 2u);
    EXPECT_EQ(a.asked[0].filters[0].name, "CSV and text");
    EXPECT_EQ(a.asked[0].filters[0].extensions, (std::vector<std::string>{"csv", "tsv", "txt", "tab"}));
    EXPECT_EQ(a.asked[0].filters[1].extensions, std::vector<std::string>{"*"});
    // The read lands in a later frame.
    EXPECT_TRUE(d.reading());
    EXPECT_FALSE(d.file);
    // Had the read not been held, it could land before the checks above and make them fail now and
    // then.
    hold.release();
    s.settle();
    ASSERT_TRUE(d.file && d.plan);
    EXPECT_TRUE(s.in("import_body", "3rows·UTF-8"));
    EXPECT_TRUE(s.in("import_body", "full_name"));  // the proposed column name
    EXPECT_TRUE(s.in("import_footer", "Import3Rows"));
    EXPECT_TRUE(std::holds_alternative<act::Import>(*s.click(s.in("import_footer", "Import3Rows"))));
    EXPECT_TRUE(std::holds_alternative<act::Cancel>(*s.click(s.in("import_footer", "Cancel"))));
    EXPECT_EQ(a.asked.size(), 1u) << "the panel opens by itself once";
}

TEST(ImportWindow, FooterMessages) {
    Files f;
    // An empty footer text means that the message isn't looked up by wording; the plan's own
    // problem is checked instead.
    struct Case {
        const char* what;
        std::vector<std::string> answers;
        const char* footer;
        bool red;
    };
    const std::string good = f.write("ok.csv", "a,b\n1,2\n");
    const std::vector<Case> cases = {
        {"no choice", {}, "Chooseafiletoimport", false},
        {"unreadable", {(f.dir / "missing.csv").string()}, "Couldn'tread", true},
        {"duplicate names", {f.write("dup.csv", "a,A\n1,2\n")}, "", false},
    };
    for (const auto& c : cases) {
        Answers a;
        a.paths = c.answers;
        auto d = dialog();
        Shown s(d);
        s.settle();
        if (*c.footer) {
            auto at = s.in("import_footer", c.footer);
            EXPECT_TRUE(at) << c.what;
            // The comparison with the red colour is itself compared with c.red, so a plain message
            // drawn in red fails just as an error drawn in another colour does.
            EXPECT_EQ(ui_test::text_color(c.footer, d.title() + "###import_data/import_footer") == IM_COL32(220, 80, 70, 255),
                      c.red)
                << c.what;
        }
        // The duplicate names case gets this far: a and A differ only in case, and the plan counts
        // them as a clash.
        if (d.plan) {
            // A plan problem shows in the footer and holds the import back.
            auto problem = d.plan->problem();
            ASSERT_TRUE(problem) << c.what;
            // The finder wants text without spaces, so they are taken out of the message. Only its
            // first twelve characters are looked for, which still match when a longer message
            // wraps.
            std::string bare;
            for (char ch : *problem)
                if (ch != ' ') bare += ch;
            EXPECT_TRUE(s.in("import_footer", bare.substr(0, 12))) << c.what;
            EXPECT_FALSE(s.click(s.in("import_footer", "Import1Rows"))) << c.what;
        }
    }
    // A failed read keeps the file already open.
    Answers a;
    // The panel that opens by itself gets the good file, and the click on Choose File below gets
    // the missing one.
    a.paths = {good, (f.dir / "missing.csv").string()};
    auto d = dialog();
    Shown s(d);
    s.settle();
    auto hold = rt::global().hold_blocking();
    s.click(s.in("import_body", "ChooseFile"));
    // The click's last frame took the choice and drew the read running.
    EXPECT_TRUE(d.reading());
    EXPECT_TRUE(s.in("import_body", "Reading"));
    hold.release();
    s.settle();
    ASSERT_TRUE(d.error);
    EXPECT_TRUE(d.error->starts_with("Couldn't read "));
    // The error and the earlier file stand side by side: the failed read replaced neither the file
    // nor its path.
    ASSERT_TRUE(d.file);
    EXPECT_EQ(d.file->path, good);
}

// A database's error runs to several lines: the footer wraps it left of the
// buttons and grows to show its DETAIL line.
TEST(ImportWindow, LongErrorsWrapBesideTheButtonsAndShowWhole) {
    Answers a;
    auto d = dialog();
    Shown s(d);
    s.settle();
    // With no path to answer, the dialog has no file. The error is set by hand, as no database
    // takes part in this test.
    d.error = "Importing failed at row 2: duplicate key value violates unique constraint \"imp1_pkey\" on table "
              "\"imp1\" of schema \"public\" while the rows were written\nDETAIL: Key (id)=(1) already exists.";
    // The height of wrapped text is known once it has been laid out, so the footer gets a few
    // frames to grow before it is measured.
    s.ui.frames(3, s.draw);
    const std::string footer = d.title() + "###import_data/import_footer";
    EXPECT_TRUE(s.in("import_footer", "DETAIL:Key(id)=(1)alreadyexists."));
    const auto cut = ui_test::cut_texts(footer);
    // cut.front() is safe on an empty list here, because gtest evaluates the streamed message only
    // when the check fails.
    EXPECT_TRUE(cut.empty()) << cut.front();
    const auto cancel = s.in("import_footer", "Cancel");
    // These are the last words before the DETAIL line, so they sit where the long first paragraph
    // ends.
    const auto end = s.in("import_footer", "werewritten");
    ASSERT_TRUE(cancel && end);
    EXPECT_LT(end->x, cancel->x - 40) << "the error runs under Cancel";
}

TEST(ImportWindow, OptionChangesReadTheFileAgain) {
    Opened o("a;b\n 1 ; x \n2;y\n");
    auto& d = o.d;
    auto& s = *o.shown;
    // The test never sets a separator; the semicolon was found from the file's text.
    EXPECT_EQ(d.options.separator, ';');
    ASSERT_EQ(d.file->header.size(), 2u);

    // The hold keeps the second read running long enough for reading() to be seen as true.
    auto hold = rt::global().hold_blocking();
    s.click(s.in("import_body", "Comma"));
    EXPECT_TRUE(d.reading()) << "parsed again off the frame";
    hold.release();
    s.settle();
    EXPECT_EQ(d.options.separator, ',');
    EXPECT_EQ(d.plan->options.separator, ',');
    // The heading line holds no comma, so under the comma it is one column named a;b.
    EXPECT_EQ(d.file->header, std::vector<std::string>{"a;b"});

    s.click(s.in("import_body", "Semicolon"));
    s.settle();
    // Trimming is on by default, so this click turns it off.
    s.click(s.in("import_body", "Trimspaces"));
    s.settle();
    EXPECT_FALSE(d.plan->options.trim);

    s.click(s.in("import_body", "Firstrowhascolumnnames"));
    s.settle();
    EXPECT_FALSE(d.plan->options.header);
    // Three records instead of two, because the heading line now counts as data.
    EXPECT_EQ(d.file->rows.size(), 3u);
}

TEST(ImportWindow, ExistingTableWaitsForDetailsAndMapsByHeader) {
    Files f;
    Answers a;
    a.paths = {f.write("p.csv", "name,id,extra\nAnn,1,z\n")};
    auto d = dialog(true);
    Shown s(d);
    // A second frame shows that the dialog goes on waiting, and didn't merely put the panel off by
    // one frame.
    s.ui.frame(s.draw);
    EXPECT_TRUE(a.asked.empty()) << "no panel before the table's details";
    EXPECT_TRUE(s.in("import_body", "Loadingthetable"));
    db::RelationDetails det;
    det.columns = {col("id", "integer", true), col("name", "text")};
    // Shown keeps only the pointer, so det must live for as long as frames are drawn.
    s.details = &det;
    s.ui.frame(s.draw);
    EXPECT_EQ(a.asked.size(), 1u);
    s.settle();
    auto* e = std::get_if<Target::Existing>(&d.plan->target.v);
    ASSERT_TRUE(e);
    EXPECT_TRUE(s.in("import_body", "Intopeople"));
    // The file's order is name, id, extra and the table's is id, name, so matching by position
    // would pair them wrongly. By heading, name and id find their columns, and extra has no
    // partner and is set to Skip.
    EXPECT_TRUE(s.in("import_body", "name(text)"));
    EXPECT_TRUE(s.in("import_body", "id(integer)"));
    EXPECT_TRUE(s.in("import_body", "Skip"));
    EXPECT_EQ(d.title(), "Import Data \u2014 people");
}

TEST(ImportWindow, ProblemsAndSkippingThem) {
    // The second record has three values under two headings, which makes it the bad one of three.
    Opened o("a,b\n1,2\n3,4,5\n6,7\n");
    auto& d = o.d;
    auto& s = *o.shown;
    EXPECT_TRUE(s.in("import_body", "1of3rowscan'tbeimportedastheyare:"));
    // The button already counts the two good rows, yet a click on it does nothing until the bad
    // one is dealt with.
    EXPECT_FALSE(s.click(s.in("import_footer", "Import2Rows"))) << "bad rows hold the import back";
    s.click(s.in("import_body", "Skiptheserowsandimporttheother2"));
    EXPECT_TRUE(d.plan->skip_problem_rows);
    auto got = s.click(s.in("import_footer", "Import2Rows"));
    ASSERT_TRUE(got);
    EXPECT_TRUE(std::holds_alternative<act::Import>(*got));
}

// A problem line longer than the window is wide wraps: its end is on the
// screen, not cut at the window's edge.
TEST(ImportWindow, LongProblemLinesWrap) {
    // The piece is 26 characters long, so the loop stops after seven of them, at 182.
    std::string name;
    while (name.size() < 160) name += "a_column_with_a_long_name_";
    // The zero byte is added as a string of its own, since inside a literal it would end the text
    // there. It makes the second record the bad one.
    Opened o("id," + name + "\n1,x\n2,a" + std::string(1, '\0') + "b\n");
    auto& s = *o.shown;
    ASSERT_TRUE(s.in("import_body", "1of2rowscan'tbeimportedastheyare:"));
    EXPECT_TRUE(s.in("import_body", "holdsthecharacterU+0000")) << "the problem's end is cut off";
}

// Short records are told among the problems; importing them filled takes
// them out of the bad rows and keeps their lines in sight.
TEST(ImportWindow, ShortRowsAreToldAndCanBeFilled) {
    Opened o("a,b\n1,2\n3\n6,7\n");
    auto& d = o.d;
    auto& s = *o.shown;
    EXPECT_TRUE(s.in("import_body", "1of3rowscan'tbeimportedastheyare:"));
    EXPECT_TRUE(s.in("import_body", "Line3:1valueswherethefilehas2columns"));
    EXPECT_FALSE(s.click(s.in("import_footer", "Import2Rows")));
    s.click(s.in("import_body", "Importthe1shortrowswiththeirmissingvaluesempty"));
    EXPECT_TRUE(d.plan->fill_short_rows);
    s.ui.frames(2, s.draw);
    EXPECT_FALSE(s.in("import_body", "1of3rowscan'tbeimportedastheyare:"));
    EXPECT_TRUE(s.in("import_body", "1rowshavefewervaluesthanthefilehascolumns:"));
    EXPECT_TRUE(s.in("import_body", "Line3:1valueswherethefilehas2columns"));
    // The filled row counts again, so the button goes from two rows to three and the import is let
    // through.
    auto got = s.click(s.in("import_footer", "Import3Rows"));
    ASSERT_TRUE(got);
    EXPECT_TRUE(std::holds_alternative<act::Import>(*got));
}

TEST(ImportWindow, NewTableColumnsCanBeLeftOutAndBack) {
    Opened o("Full Name,age\nAnn,31\n", Dialect::Oracle);
    auto& d = o.d;
    auto& s = *o.shown;
    auto& n = std::get<Target::New>(d.plan->target.v);
    ASSERT_TRUE(n.columns[1]);
    // The proposal is copied before the name is changed. Ticking the box again must bring the
    // proposal back and not the edited column, and the new name is what tells the two apart.
    const NewColumn proposed = *n.columns[1];
    n.columns[1]->name = "changed";
    // The check box of the second file column: under the "Import" heading.
    auto age = s.in("import_body", "age");
    ASSERT_TRUE(age);
    auto heading = s.in("import_body", "Import");
    ASSERT_TRUE(heading);
    // The heading's middle less half its width is the column's left edge. A check box is a square
    // of one frame height, so half of that further right is its middle.
    const float box_x = heading->x - ImGui::CalcTextSize("Import").x / 2 + ImGui::GetFrameHeight() / 2;
    s.click(ImVec2(box_x, age->y));
    // A column left out is an empty optional in its place, so the later columns keep their index.
    EXPECT_FALSE(n.columns[1]);
    EXPECT_TRUE(s.in("import_body", "leftout"));
    s.click(ImVec2(box_x, age->y));
    ASSERT_TRUE(n.columns[1]);
    EXPECT_EQ(*n.columns[1], proposed) << "ticked again: the proposal, upper-cased for Oracle";
    EXPECT_EQ(n.columns[1]->name, "AGE");
}

TEST(ImportWindow, TypeChoicesAndEncodingLabel) {
    // The byte E9 opens a sequence of three bytes in UTF-8, but a line end follows, so the text
    // can't be read as UTF-8.
    Opened o("id,note\n1,caf\xe9\n");  // a Latin-1 byte
    auto& s = *o.shown;
    EXPECT_TRUE(s.in("import_body", "1rows·Latin-1"));
    EXPECT_TRUE(s.in("import_body", "Line2isn'tvalidUTF-8,sothewholefileisreadasLatin-1(Windows-1252):"))
        << "said above the preview";
    auto& n = std::get<Target::New>(o.d.plan->target.v);
    ASSERT_TRUE(n.columns[0]);
    const std::string before = n.columns[0]->type;
    // The arrow right of the first row's type field lists the dialect's types.
    auto type = s.in("import_body", before);
    ASSERT_TRUE(type);
    // Back from the middle of the text to the field's left edge: half the text's width and then
    // the frame's padding.
    const float field_left = type->x - ImGui::CalcTextSize(before.c_str()).x / 2 - ImGui::GetStyle().FramePadding.x;
    // From the left edge the steps are the field's width of 180, a gap of 2 and half of the square
    // arrow button. A change to the layout of that row has to be followed here.
    s.click(ImVec2(field_left + 180 + 2 + ImGui::GetFrameHeight() / 2, type->y));
    // ImGui draws a combo's list in a window of its own whose name begins with ##Combo, so it
    // isn't found in the import body.
    auto choice = ui_test::find_text("doubleprecision", "##Combo");
    ASSERT_TRUE(choice);
    s.click(choice);
    EXPECT_EQ(n.columns[0]->type, "double precision");
}

// Calls preview_cell directly, without a window. A value is trimmed first, then an empty one
// becomes NULL, and then the column's type or its NOT NULL can refuse it. A single space for the
// needed column goes through all of this and ends as a refused NULL.
TEST(ImportWindow, PreviewCells) {
    ImportPlan plan;
    plan.dialect = Dialect::Postgres;
    const Loaded num{0, "n", "integer", false};
    const Loaded needed{0, "n", "text", true};
    const Loaded text{0, "t", "text", false};
    struct Case {
        ImportOptions options;
        // A reference to one of the columns above, which therefore have to outlive the cases.
        const Loaded& column;
        std::string value;
        std::string shown;
        bool null, refused;
    };
    const std::string hundred(100, 'x');
    const std::vector<Case> cases = {
        {{}, text, hundred, std::string(40, 'x'), false, false},
        {{}, text, "  pad  ", "pad", false, false},
        {{.trim = false}, text, "  pad  ", "  pad  ", false, false},
        {{}, num, "12", "12", false, false},
        {{}, num, "twelve", "twelve", false, true},
        {{}, text, "", "NULL", true, false},
        {{}, needed, " ", "NULL", true, true},
        {{.empty_is_null = false}, text, "", "", false, false},
        {{}, text, std::string(45, 'e') , std::string(40, 'e'), false, false},
    };
    for (const auto& c : cases) {
        plan.options = c.options;
        auto cell = preview_cell(plan, c.column, c.value);
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->text, c.shown) << c.value;
        EXPECT_EQ(cell->null, c.null) << c.value;
        EXPECT_EQ(cell->refused, c.refused) << c.value;
    }
    // Characters, not bytes.
    std::string wide;
    for (int i = 0; i < 50; ++i) wide += "é";
    // The loop left the last case's options in the plan.
    plan.options = {};
    // Forty characters of two bytes each make 80 bytes. A cut after 40 bytes would show only
    // twenty of them.
    EXPECT_EQ(preview_cell(plan, text, wide)->text.size(), 80u);
}

TEST(ImportWindow, RunningShowsProgressAndHoldsEverything) {
    Opened o("a\n1\n2\n");
    auto& d = o.d;
    auto& s = *o.shown;
    auto counter = std::make_shared<std::atomic<std::uint64_t>>(5);
    // The counter stands at 5 of 10, which is half, and half of 2,000 rows is 1,000.
    d.running = Running{counter, 10, 2000};
    s.ui.frame(s.draw);
    EXPECT_TRUE(s.in("import_footer", "1,000of2,000rows"));
    counter->store(99);  // past the end: held to the whole
    s.ui.frame(s.draw);
    EXPECT_TRUE(s.in("import_footer", "2,000of2,000rows"));
    EXPECT_FALSE(s.click(s.in("import_footer", "Import2Rows")));
    // Even Cancel gives no action while the job runs.
    EXPECT_FALSE(s.click(s.in("import_footer", "Cancel")));
    s.click(s.in("import_body", "Tab"));
    EXPECT_FALSE(d.reading()) << "the body is disabled while the job runs";
    // Without a counter and with a total of zero the label must still come out, and without
    // dividing by that zero.
    EXPECT_EQ(progress_label(Running{nullptr, 0, 7}), "0 of 7 rows");
}

}  // namespace
