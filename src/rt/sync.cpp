// Queues of the async semaphore and notifier.
#include "rt/sync.h"

#include <vector>

namespace rt {

namespace detail {

bool WaitList::remove(const Waiter* w) {
    for (auto it = waiters.begin(); it != waiters.end(); ++it) {
        if (it->get() == w) {
            waiters.erase(it);
            return true;
        }
    }
    return false;
}

Grant::~Grant() {
    if (home) home->give();
}

void WaitList::give() {
    std::shared_ptr<Waiter> next;
    {
        std::lock_guard lk(m);
        if (waiters.empty()) {
            ++permits;
            return;
        }
        next = std::move(waiters.front());
        waiters.pop_front();
    }
    // A waiter destroyed at shutdown refuses it; the grant then offers it
    // on by itself.
    next->complete({}, Grant(shared_from_this()));
}

void ParkingService::park(const std::shared_ptr<Waiter>& w) {
    bool late;
    {
        std::lock_guard lk(m_);
        late = down_;
        if (!late) parked_[w.get()] = w;
    }
    if (late) w->drop();
}

void ParkingService::unpark(const Waiter* w) {
    std::lock_guard lk(m_);
    parked_.erase(w);
}

void ParkingService::shutdown() {
    std::map<const Waiter*, std::weak_ptr<Waiter>> all;
    {
        std::lock_guard lk(m_);
        down_ = true;
        all.swap(parked_);
    }
    // Without our lock: a dropped task's destructors may release permits
    // and so complete other waiters.
    for (auto& [_, weak] : all)
        if (auto w = weak.lock()) w->drop();
}

void CancelWait::operator()(asio::cancellation_type) {
    auto l = list.lock();
    auto w = waiter.lock();
    if (!l || !w) return;
    {
        std::lock_guard lk(l->m);
        if (!l->remove(w.get())) return;  // already served: it owns the permit
    }
    w->complete(asio::error::operation_aborted);
}

}  // namespace detail

Permit& Permit::operator=(Permit&& o) noexcept {
    if (this != &o) {
        release();
        list_ = std::move(o.list_);
    }
    return *this;
}

void Permit::release() {
    auto l = std::move(list_);
    list_.reset();
    if (l) l->give();
}

void Semaphore::release() { list_->give(); }

Semaphore::Semaphore(std::size_t permits) : list_(std::make_shared<detail::WaitList>()) { list_->permits = permits; }

asio::awaitable<Permit> Semaphore::acquire() {
    co_await detail::wait_in(list_, [](detail::WaitList& l) {
        if (l.permits == 0 || !l.waiters.empty()) return false;
        --l.permits;
        return true;
    });
    co_return Permit(list_);
}

std::optional<Permit> Semaphore::try_acquire() {
    std::lock_guard lk(list_->m);
    if (list_->permits == 0 || !list_->waiters.empty()) return std::nullopt;
    --list_->permits;
    return Permit(list_);
}

std::size_t Semaphore::available() const {
    std::lock_guard lk(list_->m);
    return list_->permits;
}

std::size_t Semaphore::waiting() const {
    std::lock_guard lk(list_->m);
    return list_->waiters.size();
}

Notifier::Notifier() : list_(std::make_shared<detail::WaitList>()) {}

asio::awaitable<void> Notifier::wait() {
    co_await detail::wait_in(list_, [](detail::WaitList&) { return false; });
}

void Notifier::notify_all() {
    std::list<std::shared_ptr<detail::Waiter>> now;
    {
        std::lock_guard lk(list_->m);
        now.swap(list_->waiters);
    }
    for (auto& w : now) w->complete({});
}

std::size_t Notifier::waiting() const {
    std::lock_guard lk(list_->m);
    return list_->waiters.size();
}

}  // namespace rt
