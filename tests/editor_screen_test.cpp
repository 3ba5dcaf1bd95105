// A window showing the editor with a coloured SQL script beside the value
// viewer's coloured JSON, for screenshots:
//   QUILVANE_EDITOR_DEMO=1 scripts/screenshot.sh docs/editor.png -- build/tests/test_editor --gtest_filter=EditorScreen.*
// Skipped unless that variable is set (it needs a display).
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "editor.h"
#include "editor_theme.h"
#include "grid/value_view.h"

namespace {

// The raw string starts right after the parenthesis, so byte 0 is the first dash. The cursor and
// mark offsets in the test count bytes from there, so a change to this text moves what they cover.
constexpr const char* kScript = R"(-- Orders of the last week, largest first
WITH recent AS (
    SELECT o.id, o.customer_id, o.total, o.placed_at
    FROM orders AS o
    WHERE o.placed_at > now() - INTERVAL '7 days'
)
SELECT c.name, count(*) AS orders, sum(r.total)::numeric(12, 2) AS spent
FROM recent r
JOIN customers c ON c.id = r.customer_id
WHERE c.country = 'NO' AND r.total > 100.5
GROUP BY c.name
ORDER BY spent DESC
LIMIT 20;

/* A block comment
   over two lines */
UPDATE customers SET vip = true WHERE id IN (SELECT customer_id FROM recent);
)";

TEST(EditorScreen, SqlAndJson) {
    // Comes before any GLFW call, so a run without a display never reaches glfwInit. Only a null
    // result skips: a variable set to an empty string still opens the window.
    if (!std::getenv("QUILVANE_EDITOR_DEMO")) GTEST_SKIP() << "set QUILVANE_EDITOR_DEMO to show the window";
    ASSERT_TRUE(glfwInit());
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    GLFWwindow* win = glfwCreateWindow(1280, 800, "Editor", nullptr, nullptr);
    ASSERT_TRUE(win);
    glfwMakeContextCurrent(win);
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // Without an ini file ImGui neither loads nor saves window layout, so earlier runs cannot
    // change the picture.
    io.IniFilename = nullptr;
    const char* mono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
    if (std::filesystem::exists(mono)) io.Fonts->AddFontFromFileTTF(mono, 16.0f);
    ImGui::StyleColorsDark();
    ImGui_ImplGlfw_InitForOpenGL(win, true);
    ImGui_ImplOpenGL3_Init("#version 130");

    // A local that outlives the loop, because the options below hold a pointer to it in every
    // frame.
    Theme theme = editor_theme::builtins().front();
    editor::State& sql = editor::state("sql_editor1");
    sql.set_language(editor::Language::Sql, Dialect::Postgres, theme);
    sql.set_text(kScript);
    // Both offsets fall in the line "SELECT c.name, count(*)", which starts at byte 185. They
    // differ, so a selection shows rather than a bare caret.
    sql.set_cursor({203, 214});

    db::ResultSet r;
    r.columns = {"id", "profile"};
    r.kinds = {db::ValueKind::Integer, db::ValueKind::Other};
    r.rows = db::Rows(2);
    r.rows.push_row({"7", R"({"name":"Ada","tags":["vip","no"],"score":9.5,"active":true,"address":null})"});
    std::vector<std::size_t> order{0}, visible{0, 1};
    grid::json::Edits edits;
    std::set<std::size_t> none;
    grid::json::Source src{r, order, edits, none, none, {}, {}};
    grid::ValueView view;
    editor::Marks marks;
    // Bytes 300 to 309 lie in the JOIN line, which starts at byte 272.
    marks.problems.push_back({300, 309});
    marks.marked.push_back({40, 46});

    // Ends after 600 frames even if nobody closes the window, about ten seconds where swaps wait
    // for a 60 Hz display.
    for (int frame = 0; frame < 600 && !glfwWindowShouldClose(win); ++frame) {
        glfwPollEvents();
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(760, 800));
        ImGui::Begin("Console", nullptr, ImGuiWindowFlags_NoDecoration);
        editor::Options o;
        o.language = editor::Language::Sql;
        o.theme = &theme;
        o.marks = marks;
        o.hint = "-- Write SQL here, then press \u2318Return";
        sql.focused = true;
        editor::show(sql, "sql_editor1", o);
        ImGui::End();
        // 770 + 510 fills the window's width of 1280, leaving a gap of 10 beside the 760 wide
        // console.
        ImGui::SetNextWindowPos(ImVec2(770, 0));
        ImGui::SetNextWindowSize(ImVec2(510, 800));
        ImGui::Begin("View Data", nullptr, ImGuiWindowFlags_NoCollapse);
        grid::value_view(&src, {{{0, 1}}, {{0, 1}}, &visible}, 1, false, true, view, theme);
        ImGui::End();
        ImGui::Render();
        int w, h;
        // The viewport is in pixels, which on a scaled display can outnumber the 1280 by 800 asked
        // for.
        glfwGetFramebufferSize(win, &w, &h);
        glViewport(0, 0, w, h);
        glClearColor(0.1f, 0.1f, 0.12f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        glfwSwapBuffers(win);
    }
    // The backends go first, while the ImGui and OpenGL contexts they release their resources from
    // still exist.
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
    glfwDestroyWindow(win);
    glfwTerminate();
}

}  // namespace
