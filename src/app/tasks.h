// Spawning background work that reports back as exactly one Msg. Include
// only where tasks are started: it pulls in Asio.
#pragma once
#include <functional>
#include <optional>
#include <string>

#include "app/channel.h"
#include "app/context.h"
#include "app/msg.h"
#include <asio/error.hpp>
#include <asio/system_error.hpp>

#include "rt/asio.h"

namespace app {

// Maps the failure text of a task that ended without its message to the
// owner's own message, so that the owner leaves its busy state (a tab
// marked running, a cache entry left loading).
using OnFailure = std::function<std::optional<Msg>(const std::string& failure)>;

// Runs the task on the runtime; a watcher sends its message (or TaskFailed
// when it threw or was cancelled, followed by the owner's failure message
// when on_failure gives one) and requests a repaint, in every case.
inline void spawn_task(rt::Runtime& runtime, Channel<Msg>::Sender sender, ContextPtr ctx,
                       asio::awaitable<Msg> task, OnFailure on_failure = {}) {
    rt::spawn(runtime, std::move(task),
              [sender = std::move(sender), ctx = std::move(ctx), on_failure = std::move(on_failure)](rt::Result<Msg> r) {
                  try {
                      if (r) {
                          sender.send(std::move(*r));
                      } else {
                          bool cancelled = r.error() == rt::kCancelledText;
                          std::string text = panic_message(cancelled, r.error());
                          sender.send(msg::TaskFailed{text});
                          if (on_failure)
                              if (auto m = on_failure(text)) sender.send(std::move(*m));
                      }
                  } catch (...) {
                      // The watcher itself must never fail; the repaint still goes out.
                  }
                  if (ctx) ctx->request_repaint();
              });
}

// The failure text of the exception being handled; call it in a catch.
inline std::string current_fault() {
    try {
        throw;
    } catch (const asio::system_error& e) {
        return panic_message(e.code() == asio::error::operation_aborted, e.what());
    } catch (const std::exception& e) {
        return panic_message(false, e.what());
    } catch (...) {
        return panic_message(false, "");
    }
}

// The outer half of a tool window's background run: the work runs as a task
// of its own and is awaited, so a fault or a cancellation inside it becomes
// the failure text instead of a lost answer.
template <class T>
asio::awaitable<Res<T>> inner_task(asio::awaitable<Res<T>> work) {
    std::string failure;
    try {
        auto ex = co_await asio::this_coro::executor;
        co_return co_await asio::co_spawn(ex, std::move(work), asio::use_awaitable);
    } catch (...) {
        failure = current_fault();
    }
    co_return std::unexpected(std::move(failure));
}

// The failure hook that answers the owner with its own message `m`, its
// result (or job outcome) being the failure text.
template <class M>
OnFailure answer_failure(M m) {
    return [m = std::move(m)](const std::string& failure) -> std::optional<Msg> {
        M failed = m;
        if constexpr (requires { failed.result; }) failed.result = std::unexpected(failure);
        else failed.outcome = msg::NothingDone{failure};
        return Msg{std::move(failed)};
    };
}

}  // namespace app
