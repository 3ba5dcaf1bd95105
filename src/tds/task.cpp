// Frame recycling for decoder tasks: size classes of 64 bytes, a bounded
// free list per thread. A frame freed on another thread joins that thread's
// list, which is fine for plain heap memory.
#include "tds/task.h"

#include <new>

namespace tds::detail {

namespace {

constexpr std::size_t kGrain = 64;
constexpr std::size_t kClasses = 32;  // frames up to 2 KiB are recycled
constexpr std::size_t kKeep = 64;

struct Node {
    Node* next;
};

struct FreeLists {
    Node* head[kClasses] = {};
    std::size_t count[kClasses] = {};
    ~FreeLists() {
        for (auto* h : head)
            while (h) {
                Node* n = h->next;
                ::operator delete(h);
                h = n;
            }
    }
};

thread_local FreeLists lists;

}  // namespace

void* frame_alloc(std::size_t n) {
    std::size_t c = (n + kGrain - 1) / kGrain;
    if (c >= kClasses) return ::operator new(n);
    if (Node* h = lists.head[c]) {
        lists.head[c] = h->next;
        --lists.count[c];
        return h;
    }
    return ::operator new(c * kGrain);
}

void frame_free(void* p, std::size_t n) noexcept {
    std::size_t c = (n + kGrain - 1) / kGrain;
    if (c >= kClasses || lists.count[c] >= kKeep) {
        ::operator delete(p);
        return;
    }
    auto* node = static_cast<Node*>(p);
    node->next = lists.head[c];
    lists.head[c] = node;
    ++lists.count[c];
}

}  // namespace tds::detail
