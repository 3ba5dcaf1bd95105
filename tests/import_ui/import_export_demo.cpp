// The main window with the import window (a file with problem rows), the
// export window (HTML kind) or the CSV Formats editor over it, for the
// documentation's pictures (scripts/docs-import-export-screenshots.sh).
//   import_export_demo import|export|formats FOLDER
#include <fstream>
#include <string>

#include "app/app.h"
#include "app/window.h"
#include "export_ui.h"
#include "import_ui.h"

namespace {

// Fills forty rows from the loop counter, so the picture comes out alike on each run. For i = 1
// the row is 1001, Grace Hopper, 7.50, 2026-03-02. The day is i % 28 + 1, so it stays within 01 to
// 28, and the zero is put in front while i % 28 is below 9.
export_data::Preview orders() {
    export_data::Preview p;
    p.columns = {"id", "customer", "total", "placed"};
    p.kinds = {db::ValueKind::Integer, db::ValueKind::Text, db::ValueKind::Float, db::ValueKind::Text};
    const char* names[] = {"Ada Lovelace", "Grace Hopper", "Edsger Dijkstra", "Barbara Liskov", "Donald Knuth"};
    for (int i = 1; i <= 40; ++i)
        p.rows.push_back({std::to_string(1000 + i), std::string(names[i % 5]), std::to_string(i * 7) + ".50",
                          "2026-03-" + std::string(i % 28 < 9 ? "0" : "") + std::to_string(i % 28 + 1)});
    // These names carry their SQL quotes already, while p.columns holds the bare ones. Both lists
    // keep the same order.
    p.target = {"\"orders\"", {"\"id\"", "\"customer\"", "\"total\"", "\"placed\""}, {0}, Dialect::Postgres};
    return p;
}

class Demo final : public app::WindowApp {
public:
    // ctx is copied into the app rather than moved, because the import branch below needs it
    // again.
    Demo(app::ContextPtr ctx, std::string mode, const std::string& folder)
        : a_(std::make_unique<app::QuilvaneApp>(ctx)), mode_(std::move(mode)) {
        a_->sidebar_shown = false;
        if (mode_ == "import") {
            const std::string path = folder + "/customers.csv";
            // The temporary stream closes at the end of this statement, so the file is complete
            // before read_file opens it. The folder must exist. Row 3 has a word where the others
            // have a date, and row 5 has five values under four headings.
            std::ofstream(path) << "id,name,joined,credit\n1,Ada Lovelace,2026-01-04,120.50\n2,Grace Hopper,2026-02-11,80\n"
                                   "3,Edsger Dijkstra,soon,15\n4,Barbara Liskov,2026-03-01,\n5,Donald Knuth,2026-03-09,42,extra\n"
                                   "6,Alan Kay,2026-03-12,7.25\n";
            import_.connection_id = "demo";
            import_.schema = "public";
            import_.dialect = Dialect::Postgres;
            import_.pick_on_open = false;
            import::set_runtime(import_, nullptr, ctx);
            import_.read_file(path, nullptr);
        } else {
            // A mode other than import lands here, and one other than export gets the CSV kind.
            export_ = export_data::ExportDialog::make("demo", "orders", settings::CsvFormat::builtin(),
                                                      mode_ == "export" ? settings::ExportExtractor::Html
                                                                        : settings::ExportExtractor::Csv,
                                                      0, folder);
            if (mode_ == "formats") {
                // The formats editor works on export_.presets, so the dialog has to be made first.
                export_.window = std::make_shared<export_data::ExportWindowState>();
                export_.window->formats = export_data::FormatsDialog::make(export_.presets, 0);
            }
        }
    }
    bool before_frame() override { return a_->before_frame(); }
    void clear_color(float rgba[4]) const override { a_->clear_color(rgba); }
    void ui() override {
        // The main window is drawn first and the dialog after it, in the same frame.
        a_->ui();
        std::vector<menu::Command> edits;
        if (mode_ == "import") import_.show(edits, nullptr);
        else export_.show(preview_, edits);
    }
    void after_frame() override { a_->after_frame(); }

private:
    std::unique_ptr<app::QuilvaneApp> a_;
    std::string mode_;
    import::ImportDialog import_;
    export_data::ExportDialog export_;
    export_data::Preview preview_ = orders();
};

}  // namespace

int main(int argc, char** argv) {
    // The mode and the folder are both required; the mode's spelling isn't checked.
    if (argc < 3) return 2;
    app::WindowOptions opt;
    const std::string mode = argv[1], folder = argv[2];
    return app::run_window(opt, [&](app::ContextPtr ctx) -> std::unique_ptr<app::WindowApp> {
        return std::make_unique<Demo>(std::move(ctx), mode, folder);
    });
}
