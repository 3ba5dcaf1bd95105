// An unbounded multi-producer, single-consumer channel. Senders never
// block; a send after the receiver is gone is dropped and reported false.
#pragma once
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace app {

template <class T>
class Channel {
    struct State {
        std::mutex mu;
        std::deque<T> queue;
        bool receiver_alive = true;
    };

public:
    class Sender {
    public:
        bool send(T value) const {
            std::lock_guard lk(s_->mu);
            if (!s_->receiver_alive) return false;
            s_->queue.push_back(std::move(value));
            return true;
        }

    private:
        friend class Channel;
        explicit Sender(std::shared_ptr<State> s) : s_(std::move(s)) {}
        std::shared_ptr<State> s_;
    };

    class Receiver {
    public:
        Receiver(Receiver&&) = default;
        Receiver& operator=(Receiver&&) = default;
        ~Receiver() {
            if (!s_) return;
            std::lock_guard lk(s_->mu);
            s_->receiver_alive = false;
            s_->queue.clear();
        }
        std::optional<T> try_recv() {
            std::lock_guard lk(s_->mu);
            if (s_->queue.empty()) return std::nullopt;
            T v = std::move(s_->queue.front());
            s_->queue.pop_front();
            return v;
        }

    private:
        friend class Channel;
        explicit Receiver(std::shared_ptr<State> s) : s_(std::move(s)) {}
        std::shared_ptr<State> s_;
    };

    static std::pair<Sender, Receiver> make() {
        auto s = std::make_shared<State>();
        return {Sender(s), Receiver(s)};
    }
};

}  // namespace app
