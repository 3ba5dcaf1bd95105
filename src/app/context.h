// The shared handle of the main window's drawing context, as tasks see it:
// they can ask for a repaint (now or after a delay) from any thread. The
// frame reads dropped files, files dragged over the window and the close
// request through it too.
#pragma once
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace app {

class Context {
public:
    using Clock = std::chrono::steady_clock;

    // Thread-safe; wakes the event loop at once.
    void request_repaint();
    // Thread-safe; the earliest pending deadline wins.
    void request_repaint_after(std::chrono::milliseconds delay);

    // The event loop's side.
    void set_waker(std::function<void()> wake);
    std::optional<Clock::time_point> take_deadline();
    std::uint64_t repaint_count() const { return repaints_.load(); }

    void add_dropped(std::vector<std::string> paths);
    std::vector<std::string> take_dropped();

    // Set by the window while the desktop drags files over it, for the
    // explorer's drop overlay.
    void set_files_dragged_over(bool on) { files_over_.store(on); }
    bool files_dragged_over() const { return files_over_.load(); }

    void request_close() { close_.store(true); request_repaint(); }
    bool close_requested() const { return close_.load(); }

private:
    std::mutex mu_;
    std::function<void()> wake_;
    std::optional<Clock::time_point> deadline_;
    std::vector<std::string> dropped_;
    std::atomic<std::uint64_t> repaints_{0};
    std::atomic<bool> close_{false};
    std::atomic<bool> files_over_{false};
};

using ContextPtr = std::shared_ptr<Context>;

}  // namespace app
