#include "app/context.h"

#include <utility>

namespace app {

void Context::request_repaint() {
    repaints_.fetch_add(1);
    std::function<void()> wake;
    {
        std::lock_guard lk(mu_);
        deadline_ = Clock::now();
        wake = wake_;
    }
    if (wake) wake();
}

void Context::request_repaint_after(std::chrono::milliseconds delay) {
    auto when = Clock::now() + delay;
    std::function<void()> wake;
    {
        std::lock_guard lk(mu_);
        if (deadline_ && *deadline_ <= when) return;
        deadline_ = when;
        wake = wake_;
    }
    // Wake the loop so it recomputes how long to sleep.
    if (wake) wake();
}

void Context::set_waker(std::function<void()> wake) {
    std::lock_guard lk(mu_);
    wake_ = std::move(wake);
}

std::optional<Context::Clock::time_point> Context::take_deadline() {
    std::lock_guard lk(mu_);
    auto d = deadline_;
    if (d && *d <= Clock::now()) deadline_.reset();
    return d;
}

void Context::add_dropped(std::vector<std::string> paths) {
    {
        std::lock_guard lk(mu_);
        for (auto& p : paths) dropped_.push_back(std::move(p));
    }
    request_repaint();
}

std::vector<std::string> Context::take_dropped() {
    std::lock_guard lk(mu_);
    return std::exchange(dropped_, {});
}

}  // namespace app
