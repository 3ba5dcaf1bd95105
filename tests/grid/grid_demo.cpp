// A window showing one made-up result in the grid, for the documentation's
// screenshots (scripts/docs-grid-screenshots.sh):
//   grid_demo rows        100,000 rows with a find, a selection and edits
//   grid_demo transposed  200 rows shown transposed
//   grid_demo wide        300 columns
#include <imgui.h>

#include <cstdio>
#include <string>

#include "app/window.h"
#include "grid/view.h"
#include "platform/fonts.h"
#include "settings.h"

namespace {

// The row builder indexes these with % 8 and % 10, so those numbers must change along with the
// lengths.
const char* kCities[] = {"Lyon", "Porto", "Tallinn", "Kraków", "Ghent", "Bergen", "Aarhus", "Turin"};
const char* kNames[] = {"Ada", "Grace", "Linus", "Barbara", "Edsger", "Frances", "Ken", "Radia", "Donald", "Margaret"};

// Each value is worked out from the row's index, with no clock or random source, so repeated runs
// show the same data.
db::ResultSet people(std::size_t n) {
    db::ResultSet r;
    r.columns = {"id", "name", "email", "city", "balance", "active", "created_at", "note"};
    r.kinds = {db::ValueKind::Integer, db::ValueKind::Text, db::ValueKind::Text, db::ValueKind::Text,
               db::ValueKind::Float, db::ValueKind::Boolean, db::ValueKind::DateTime, db::ValueKind::Text};
    // The store is made for a fixed number of columns, so the names have to be filled in first.
    // Each row then adds exactly one cell or NULL per column, in column order.
    r.rows = db::Rows(r.columns.size());
    for (std::size_t i = 0; i < n; ++i) {
        std::string name = kNames[i % 10];
        char balance[32], date[32];
        // The multiplication scatters the amounts so that neighbours differ: row 0 gets -3000.00
        // and row 1 gets 7919 / 7 - 3000 = -1868.71. The highest possible is 11285.57.
        std::snprintf(balance, sizeof balance, "%.2f", static_cast<double>((i * 7919) % 100000) / 7.0 - 3000);
        // Days stop at 28, so every month and day pair is a real date.
        std::snprintf(date, sizeof date, "2024-%02zu-%02zu 09:%02zu:00", i % 12 + 1, i % 28 + 1, i % 60);
        r.rows.begin_row();
        r.rows.add_cell(std::to_string(i + 1));
        r.rows.add_cell(name + " " + std::string(1, static_cast<char>('A' + i % 26)) + ".");
        r.rows.add_cell(name + std::to_string(i) + "@example.org");
        // Cities come in runs of three: rows 0 to 2 are Lyon, 3 to 5 Porto, and Lyon returns at
        // row 24.
        r.rows.add_cell(kCities[(i / 3) % 8]);
        r.rows.add_cell(balance);
        r.rows.add_cell(i % 4 == 0 ? "f" : "t");
        r.rows.add_cell(date);
        // The NULL test goes first, so row 7, which meets both conditions, is NULL. Rows 0 and 14
        // get the two-line text.
        if (i % 5 == 2) r.rows.add_null();
        else r.rows.add_cell(i % 7 == 0 ? "first line\nsecond line" : "regular customer since 2019");
    }
    for (std::size_t c = 0; c < r.columns.size(); ++c) {
        auto t = std::make_shared<db::EditTarget>();
        t->table = "public.customers";
        t->column = "\"" + r.columns[c] + "\"";
        t->key = {{"\"id\"", 0}};
        r.edit.push_back(std::shared_ptr<const db::EditTarget>(std::move(t)));
    }
    r.key_positions.assign(r.columns.size(), std::nullopt);
    r.key_positions[0] = 0u;
    return r;
}

db::ResultSet wide(std::size_t columns, std::size_t rows) {
    db::ResultSet r;
    for (std::size_t c = 0; c < columns; ++c) {
        char name[16];
        std::snprintf(name, sizeof name, "metric_%03zu", c + 1);
        r.columns.push_back(name);
        r.kinds.push_back(c % 3 == 0 ? db::ValueKind::Integer : db::ValueKind::Float);
    }
    r.rows = db::Rows(columns);
    for (std::size_t i = 0; i < rows; ++i) {
        r.rows.begin_row();
        for (std::size_t c = 0; c < columns; ++c) {
            // The NULLs run diagonally: columns 0, 17 and 34 in row 0, then one further left in
            // each row below. The test on c % 3 repeats the one that chose the kinds, so Integer
            // columns hold whole numbers.
            if ((i + c) % 17 == 0) r.rows.add_null();
            else if (c % 3 == 0) r.rows.add_cell(std::to_string((i + 1) * (c + 3)));
            else r.rows.add_cell(std::to_string((i * 31 + c * 7) % 1000) + "." + std::to_string((i + c) % 100));
        }
    }
    return r;
}

// The constructor prepares the result and the grid's state once, and each frame draws those same
// members, so what the grid changes in its state carries over to the next frame.
class Demo : public app::WindowApp {
public:
    Demo(std::string mode, grid::ViewStyle style) : style_(style) {
        if (mode == "wide") {
            result_ = wide(300, 60);
            grid_.reset(&result_);
        } else {
            // Any mode but “wide” lands here. An unknown word therefore shows the 100,000 rows,
            // without the find, edits and selection below.
            result_ = people(mode == "transposed" ? 200 : 100'000);
            grid_.reset(&result_);
            grid_.transposed = mode == "transposed";
            if (mode == "rows") {
                grid_.find.pattern.text = "Lyon";
                grid_.stage(result_, 4, 1, std::string("Ada Lovelace"));
                grid_.stage(result_, 5, 4, std::string("0.00"));
                grid_.deleted.insert(7);
                // Anchor and cursor are opposite corners: rows 9 to 11 by columns 1 to 3, nine
                // cells from name to city.
                grid_.anchor = grid::Position{9, 1};
                grid_.cursor = grid::Position{11, 3};
            }
        }
    }
    void ui() override {
        // Position and size apply to the next Begin, so they are set before it, and on each frame
        // so that the grid follows a resized window.
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("Results", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        grid::show(result_, grid_, data_, style_);
        ImGui::End();
    }

private:
    db::ResultSet result_;
    grid::GridState grid_;
    settings::DataSettings data_;
    grid::ViewStyle style_;
};

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "rows";
    app::WindowOptions opt;
    opt.title = "Quilvane grid";
    return app::run_window(opt, [&](app::ContextPtr) -> std::unique_ptr<app::WindowApp> {
        grid::ViewStyle style;
        ImGuiIO& io = ImGui::GetIO();
        // Latin text, and the marks of cut values, line ends and tabs.
        static const ImWchar mono_glyphs[] = {0x20, 0x24F, 0x2026, 0x2026, 0x21B5, 0x21B5, 0x21E5, 0x21E5, 0};
        // Without this font style.mono keeps its initial value and the symbols are skipped too,
        // having nothing to merge into. The glyph ranges are static because ImGui keeps the
        // pointer and reads it when the atlas is built.
        if (auto f = platform::font_file("DejaVu Sans Mono", true)) {
            style.mono = io.Fonts->AddFontFromFileTTF(f->c_str(), 14.0f, nullptr, mono_glyphs);
            // The bars' symbols (the row buttons, the find arrows), as the program merges them.
            ImFontConfig merge;
            // Merging adds glyphs to the font added last, so these files must follow the
            // monospaced one and come before the bold one.
            merge.MergeMode = true;
            for (auto& s : platform::symbol_font_files(platform::symbol_glyph_ranges()))
                io.Fonts->AddFontFromFileTTF(s.c_str(), 14.0f, &merge, platform::symbol_glyph_ranges());
        }
        if (auto f = platform::font_file("DejaVu Sans", false, true)) {
            style.bold = io.Fonts->AddFontFromFileTTF(f->c_str(), 15.0f);
            // The key and sort marks of the headers.
            static const ImWchar marks[] = {0x23F6, 0x23F7, 0x26BF, 0x26BF, 0};
            ImFontConfig merge;
            merge.MergeMode = true;
            for (auto& s : platform::symbol_font_files())
                io.Fonts->AddFontFromFileTTF(s.c_str(), 15.0f, &merge, marks);
        }
        // The atlas is built after the last font is added, so that it holds the merged symbols as
        // well.
        io.Fonts->Build();
        return std::make_unique<Demo>(mode, style);
    });
}
