// The main window as the program starts it (a fresh configuration, the
// start page), run by bench_first_frame: it reports when the first frame
// is on screen and the resident memory after the first frames, then closes.
#include <memory>

#include "app/app.h"
#include "app/window.h"
#include "db/odbc.h"
#include "first_frame.h"

namespace {

class Timed : public app::WindowApp {
public:
    explicit Timed(app::ContextPtr ctx) : ctx_(ctx), app_(std::make_unique<app::QuilvaneApp>(ctx)) {}
    void ui() override {
        app_->ui();
        ctx_->request_repaint();
    }
    bool before_frame() override {
        // The first frame rendered has been swapped since (a frame laid
        // out unseen is neither).
        if (rendered_ && first_ == 0) first_ = first_frame::since_launch_ms();
        if (frames_ == first_frame::kFrames) {
            first_frame::report(first_);
            ctx_->request_close();
        }
        ++frames_;
        return app_->before_frame();
    }
    void after_frame() override { app_->after_frame(); }
    void after_render() override {
        rendered_ = true;
        app_->after_render();
    }
    void clear_color(float rgba[4]) const override { app_->clear_color(rgba); }

private:
    app::ContextPtr ctx_;
    std::unique_ptr<app::QuilvaneApp> app_;
    int frames_ = 0;
    bool rendered_ = false;
    double first_ = 0;
};

}  // namespace

int main() {
    db::odbc::init_config_path();
    return app::run_window(app::main_window_options(), [](app::ContextPtr ctx) -> std::unique_ptr<app::WindowApp> {
        return std::make_unique<Timed>(std::move(ctx));
    });
}
