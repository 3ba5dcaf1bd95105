// Relation lines: a shortest path over a grid of channels between the boxes
// that bends as little as it can and shuns segments earlier lines took.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <unordered_map>

#include "er.h"

namespace er {

namespace {

constexpr float margin = 14, base_merge = 0.5f, stub_length = 26, grid_merge = 0.01f, index_tolerance = 0.005f;
constexpr float inside_margin = 0.01f, bend_cost = 60, reuse_cost = 40, stale = 0.01f;
constexpr float fallback_gap = 52, fallback_detour = 39;
constexpr float inf = std::numeric_limits<float>::infinity();
// Past the cap: how much the quick search weighs its estimate, and the
// largest window it searches.
constexpr float quick_weight = 2;
constexpr std::size_t max_window_points = 1'000'000;
constexpr std::size_t coarse_boxes = 40;

struct Rect {
    float x0, y0, x1, y1;
};

struct Port {
    Vec2 point;
    float side;
    Vec2 stub() const { return {point.x + side * stub_length, point.y}; }
};

using Key = std::array<std::int32_t, 4>;
Key segment(Vec2 a, Vec2 b) {
    Key k{static_cast<std::int32_t>(a.x), static_cast<std::int32_t>(a.y), static_cast<std::int32_t>(b.x),
          static_cast<std::int32_t>(b.y)};
    if (k[2] < k[0] || (k[2] == k[0] && k[3] < k[1])) k = {k[2], k[3], k[0], k[1]};
    return k;
}

bool float_less(float a, float b) { return std::strong_order(a, b) < 0; }

// Sorted values without those closer than `merge` to the last one kept.
std::vector<float> merged(const std::vector<float>& sorted, float merge) {
    std::vector<float> kept;
    kept.reserve(sorted.size());
    for (float x : sorted)
        if (kept.empty() || std::abs(x - kept.back()) >= merge) kept.push_back(x);
    return kept;
}

void sort_merge(std::vector<float>& v, float merge) {
    std::ranges::sort(v, float_less);
    v = merged(v, merge);
}

// The sorted channel lines with a line's own few added: a merge, not a
// sort of the whole list for every line.
std::vector<float> with_ports(const std::vector<float>& sorted, std::array<float, 4> ports) {
    std::ranges::sort(ports, float_less);
    std::vector<float> all(sorted.size() + ports.size());
    std::ranges::merge(sorted, ports, all.begin(), float_less);
    return merged(all, grid_merge);
}

// Kept edge lines, then the middle of each two neighbours.
std::vector<float> channels(std::vector<float> v) {
    sort_merge(v, base_merge);
    const std::size_t n = v.size();
    for (std::size_t k = 0; k + 1 < n; ++k) v.push_back((v[k] + v[k + 1]) / 2);
    return v;
}

std::size_t index_of(const std::vector<float>& v, float x) {
    return static_cast<std::size_t>(std::ranges::lower_bound(v, x - index_tolerance) - v.begin());
}

bool inside(const std::vector<Rect>& obstacles, Vec2 p) {
    return std::ranges::any_of(obstacles, [&](const Rect& r) {
        return p.x > r.x0 + inside_margin && p.x < r.x1 - inside_margin && p.y > r.y0 + inside_margin &&
               p.y < r.y1 - inside_margin;
    });
}

std::vector<Vec2> simplify(const std::vector<Vec2>& raw) {
    std::vector<Vec2> out;
    for (Vec2 p : raw) {
        if (!out.empty() && std::hypot(p.x - out.back().x, p.y - out.back().y) < 0.01f) continue;
        if (out.size() >= 2) {
            const Vec2 a = out[out.size() - 2], b = out.back();
            if ((std::abs(a.x - b.x) < 0.01f && std::abs(b.x - p.x) < 0.01f) ||
                (std::abs(a.y - b.y) < 0.01f && std::abs(b.y - p.y) < 0.01f))
                out.pop_back();
        }
        out.push_back(p);
    }
    return out;
}

// The rows a line leaves and enters at: the first column on each side.
std::pair<float, float> port_rows(const Diagram& d, const Relation& r) {
    auto first = [](const std::vector<std::string>& v) {
        return v.empty() ? std::nullopt : std::optional<std::string_view>(v.front());
    };
    return {d.row_y(r.from, first(r.from_columns)), d.row_y(r.to, first(r.to_columns))};
}

struct Open {
    std::uint32_t state;
    float priority;
    float cost = 0;  // the quick search breaks ties toward the entry further along
    bool operator<(const Open& o) const {
        // Priorities are never NaN, and a zero one is always -0: the plain
        // order is the total order here.
        if (priority != o.priority) return priority < o.priority;
        return cost < o.cost;
    }
};

using Bucket = std::int64_t;
constexpr float bucket_side = 512;

// The square cells of the plane a rectangle touches.
template <class F>
void for_buckets(float x0, float y0, float x1, float y1, F&& f) {
    const auto c0 = static_cast<Bucket>(std::floor(x0 / bucket_side)), c1 = static_cast<Bucket>(std::floor(x1 / bucket_side));
    const auto r0 = static_cast<Bucket>(std::floor(y0 / bucket_side)), r1 = static_cast<Bucket>(std::floor(y1 / bucket_side));
    for (auto y = r0; y <= r1; ++y)
        for (auto x = c0; x <= c1; ++x) f(y * 1'000'003 + x);
}

// Boxes by the cells of the plane they touch, so that a line of a large
// diagram finds the few boxes near it without looking at every one.
class BoxIndex {
public:
    explicit BoxIndex(const std::vector<Rect>& boxes) : boxes_(boxes), seen_(boxes.size(), 0) {
        for (std::size_t k = 0; k < boxes.size(); ++k)
            for_buckets(boxes[k].x0, boxes[k].y0, boxes[k].x1, boxes[k].y1, [&](Bucket b) { cells_[b].push_back(k); });
    }
    // The boxes that touch `area`, in index order.
    std::vector<Rect> within(const Rect& area) {
        ++round_;
        std::vector<std::size_t> found;
        for_buckets(area.x0, area.y0, area.x1, area.y1, [&](Bucket b) {
            auto it = cells_.find(b);
            if (it == cells_.end()) return;
            for (std::size_t k : it->second) {
                if (seen_[k] == round_) continue;
                seen_[k] = round_;
                const Rect& r = boxes_[k];
                if (r.x1 >= area.x0 && r.x0 <= area.x1 && r.y1 >= area.y0 && r.y0 <= area.y1) found.push_back(k);
            }
        });
        std::ranges::sort(found);
        std::vector<Rect> out;
        out.reserve(found.size());
        for (std::size_t k : found) out.push_back(boxes_[k]);
        return out;
    }

private:
    const std::vector<Rect>& boxes_;
    std::unordered_map<Bucket, std::vector<std::size_t>> cells_;
    std::vector<std::uint32_t> seen_;
    std::uint32_t round_ = 0;
};

struct KeyHash {
    std::size_t operator()(const Key& k) const {
        std::uint64_t h = 1469598103934665603ull;
        for (std::int32_t v : k) h = (h ^ static_cast<std::uint32_t>(v)) * 1099511628211ull;
        return static_cast<std::size_t>(h);
    }
};

// How often earlier lines of one run took each segment. A search asks for
// the segments near its grid once, rather than once per step it tries.
class Uses {
public:
    void add(Vec2 a, Vec2 b) {
        const Key k = segment(a, b);
        auto [it, fresh] = ids_.try_emplace(k, keys_.size());
        if (fresh) {
            keys_.push_back(k);
            counts_.push_back(0);
            seen_.push_back(0);
            const std::size_t id = it->second;
            for_buckets(static_cast<float>(k[0]), static_cast<float>(std::min(k[1], k[3])), static_cast<float>(k[2]),
                        static_cast<float>(std::max(k[1], k[3])), [&](Bucket b) { buckets_[b].push_back(id); });
        }
        ++counts_[it->second];
    }
    // f(key, count) for every segment; with an area, at least those that
    // may touch it.
    template <class F>
    void each(const Rect* area, F&& f) {
        if (!area) {
            for (std::size_t k = 0; k < keys_.size(); ++k) f(keys_[k], counts_[k]);
            return;
        }
        ++round_;
        for_buckets(area->x0 - 1, area->y0 - 1, area->x1 + 1, area->y1 + 1, [&](Bucket b) {
            auto it = buckets_.find(b);
            if (it == buckets_.end()) return;
            for (std::size_t k : it->second)
                if (seen_[k] != round_) {
                    seen_[k] = round_;
                    const Key& s = keys_[k];
                    // A step's two ends lie in the area, and so must the segment's.
                    auto out = [&](std::int32_t x, std::int32_t y) {
                        return static_cast<float>(x) + 1 < area->x0 || static_cast<float>(x) - 1 > area->x1 ||
                               static_cast<float>(y) + 1 < area->y0 || static_cast<float>(y) - 1 > area->y1;
                    };
                    if (out(s[0], s[1]) || out(s[2], s[3])) continue;
                    f(s, counts_[k]);
                }
        });
    }

private:
    std::unordered_map<Key, std::size_t, KeyHash> ids_;
    std::vector<Key> keys_;
    std::vector<int> counts_;
    std::vector<std::uint32_t> seen_;
    std::unordered_map<Bucket, std::vector<std::size_t>> buckets_;
    std::uint32_t round_ = 0;
};

// The grid values truncated toward zero, as segment keys take them; sorted,
// since truncation keeps the order.
std::vector<std::int32_t> truncated(const std::vector<float>& v) {
    std::vector<std::int32_t> out(v.size());
    for (std::size_t k = 0; k < v.size(); ++k) out[k] = static_cast<std::int32_t>(v[k]);
    return out;
}

// The indexes of the grid values that truncate to k: neighbours.
std::pair<std::size_t, std::size_t> truncating_to(const std::vector<std::int32_t>& t, std::int32_t k) {
    const auto r = std::ranges::equal_range(t, k);
    return {static_cast<std::size_t>(r.begin() - t.begin()), static_cast<std::size_t>(r.end() - t.begin())};
}

// An array whose elements start as zero bytes: the allocator's fresh pages
// are zero already, so a large grid costs only the pages a search touches.
template <class T>
class Zeroed {
public:
    void grow(std::size_t n) {
        if (n <= size_) return;
        n = std::max(n, size_ * 2);
        data_.reset(static_cast<T*>(std::calloc(n, sizeof(T))));
        if (!data_) throw std::bad_alloc();
        size_ = n;
    }
    T& operator[](std::size_t k) { return data_.get()[k]; }
    const T& operator[](std::size_t k) const { return data_.get()[k]; }

private:
    struct Free {
        void operator()(T* p) const { std::free(p); }
    };
    std::unique_ptr<T, Free> data_;
    std::size_t size_ = 0;
};

// A search's cells, kept from line to line. An entry counts only when its
// stamp is the current search's, so nothing is cleared between searches.
// The exact search reaches most cells of its grid and keeps them in one
// array; the quick one reaches few cells of a large window and keeps them
// in a small hash table, where they stay in the cache.
class Workspace {
public:
    enum : std::uint8_t { inside_cell = 1, right_blocked = 2, down_blocked = 4, known = 8 };
    struct State {
        float cost;
        std::uint32_t prev;
        std::uint8_t began;
    };
    struct Entry {
        std::uint32_t stamp, cell;
        std::uint8_t flags;
        float right, down;  // reuse cost of the step to the right / downward
        State state[2];     // reached by a horizontal / vertical step
    };
    std::vector<Open> open;
    std::vector<std::uint32_t> bucket_start, bucket_fill, bucket_items;

    void begin(std::size_t cells, bool sparse) {
        ++stamp_;
        sparse_ = sparse;
        if (sparse) {
            entries_.clear();
            if (capacity_ == 0) resize_index(std::size_t{1} << 14);
        } else {
            dense_.grow(cells);
            mark_stamp_.grow(cells);
            marks_.grow(cells);
        }
        open.clear();
    }
    Entry* find(std::size_t c) {
        if (!sparse_) return dense_[c].stamp == stamp_ ? &dense_[c] : nullptr;
        for (std::size_t k = slot(c);; k = (k + 1) & (capacity_ - 1)) {
            const Slot& e = index_[k];
            if (e.stamp != stamp_) return nullptr;
            if (e.cell == c) return &entries_[e.entry];
        }
    }
    // The entry of cell c, made when there is none; a reference from an
    // earlier call may not outlive this one.
    Entry& get(std::size_t c) {
        if (!sparse_) {
            Entry& e = dense_[c];
            if (e.stamp != stamp_) {
                e = fresh(c);
                if (mark_stamp_[c] == stamp_) e.flags = marks_[c];
            }
            return e;
        }
        for (std::size_t k = slot(c);; k = (k + 1) & (capacity_ - 1)) {
            Slot& e = index_[k];
            if (e.stamp == stamp_ && e.cell == c) return entries_[e.entry];
            if (e.stamp != stamp_) {
                if ((entries_.size() + 1) * 2 > capacity_) {
                    resize_index(capacity_ * 2);
                    return get(c);
                }
                e = {stamp_, static_cast<std::uint32_t>(c), static_cast<std::uint32_t>(entries_.size())};
                return entries_.emplace_back(fresh(c));
            }
        }
    }

    // The full grid's flags, set before the search reads any entry: kept
    // apart, as they are set for every cell of every box.
    void mark(std::size_t c, std::uint8_t f) {
        if (mark_stamp_[c] != stamp_) mark_stamp_[c] = stamp_, marks_[c] = 0;
        marks_[c] |= f;
    }

private:
    struct Slot {
        std::uint32_t stamp, cell, entry;
    };
    Entry fresh(std::size_t c) const {
        return {stamp_, static_cast<std::uint32_t>(c), 0, 0, 0, {{inf, 0, 0}, {inf, 0, 0}}};
    }
    std::size_t slot(std::size_t c) const {
        return static_cast<std::size_t>((static_cast<std::uint64_t>(c) * 0x9E3779B97F4A7C15ull) >> shift_);
    }
    void resize_index(std::size_t capacity) {
        index_ = Zeroed<Slot>();
        index_.grow(capacity);
        capacity_ = capacity;
        shift_ = 64 - std::countr_zero(capacity);
        for (std::uint32_t n = 0; n < entries_.size(); ++n) {
            std::size_t at = slot(entries_[n].cell);
            while (index_[at].stamp == stamp_) at = (at + 1) & (capacity_ - 1);
            index_[at] = {stamp_, entries_[n].cell, n};
        }
    }

    std::uint32_t stamp_ = 0;
    bool sparse_ = false;
    Zeroed<Entry> dense_;
    Zeroed<std::uint32_t> mark_stamp_;
    Zeroed<std::uint8_t> marks_;
    Zeroed<Slot> index_;
    std::vector<Entry> entries_;
    std::size_t capacity_ = 0;
    int shift_ = 64;
};

struct Searched {
    std::optional<Route> route;
    bool no_ends = false;  // no usable start or end stub: no grid holds a path
};

// One line's shortest path over the grid of `xs` and `ys` around
// `obstacles`. The exact search covers the whole diagram; the quick one a
// window `area` of it, with an estimate that also counts a bend still
// needed and weighs the estimate more than the cost so far, which finds a
// short path with few bends after looking at far fewer cells.
Searched search(const std::vector<float>& xs, const std::vector<float>& ys, const std::vector<Rect>& obstacles,
                const Rect* area, const Port (&starts)[2], const Port (&ends)[2], Uses& used, Workspace& w) {
    const bool quick = area != nullptr;
    const std::size_t nx = xs.size(), ny = ys.size(), cells = nx * ny;
    if (nx == 0 || ny == 0) return {};
    w.begin(cells, quick);
    // A window's boxes by the buckets of it they touch: the quick search
    // works out a cell's flags when it first looks at the cell, as it
    // looks at few of a large window's cells.
    const float side = 256;
    std::size_t bw = 1, bh = 1;
    auto bucket_span = [&](float lo, float hi, float origin, std::size_t n) {
        // Truncation is the floor here, as negative offsets are clamped first.
        auto at = [&](float v) {
            return std::min(static_cast<std::size_t>(std::max((v - origin) * (1 / side), 0.0f)), n - 1);
        };
        return std::pair{at(lo), at(hi)};
    };
    if (quick) {
        bw = static_cast<std::size_t>(std::ceil((area->x1 - area->x0) / side)) + 1;
        bh = static_cast<std::size_t>(std::ceil((area->y1 - area->y0) / side)) + 1;
        w.bucket_start.assign(bw * bh + 1, 0);
        auto each_bucket = [&](const Rect& o, auto&& f) {
            const auto [c0, c1] = bucket_span(o.x0, o.x1, area->x0, bw);
            const auto [r0, r1] = bucket_span(o.y0, o.y1, area->y0, bh);
            for (std::size_t r = r0; r <= r1; ++r)
                for (std::size_t c = c0; c <= c1; ++c) f(r * bw + c);
        };
        for (const Rect& o : obstacles) each_bucket(o, [&](std::size_t b) { ++w.bucket_start[b + 1]; });
        for (std::size_t b = 0; b < bw * bh; ++b) w.bucket_start[b + 1] += w.bucket_start[b];
        w.bucket_items.resize(w.bucket_start.back());
        w.bucket_fill.assign(w.bucket_start.begin(), w.bucket_start.end() - 1);
        for (std::uint32_t k = 0; k < obstacles.size(); ++k)
            each_bucket(obstacles[k], [&](std::size_t b) { w.bucket_items[w.bucket_fill[b]++] = k; });
    }
    // Strictly inside a box; a step that runs through a box's inside.
    auto lazy_flags = [&](std::size_t c) {
        const std::size_t i = c % nx, j = c / nx;
        const float xa = xs[i], xb = i + 1 < nx ? xs[i + 1] : xa, ya = ys[j], yb = j + 1 < ny ? ys[j + 1] : ya;
        const auto [c0, c1] = bucket_span(xa, xb, area->x0, bw);
        const auto [r0, r1] = bucket_span(ya, yb, area->y0, bh);
        std::uint8_t f = 0;
        for (std::size_t r = r0; r <= r1; ++r)
            for (std::size_t q = c0; q <= c1; ++q)
                for (std::uint32_t at = w.bucket_start[r * bw + q]; at < w.bucket_start[r * bw + q + 1]; ++at) {
                    const Rect& o = obstacles[w.bucket_items[at]];
                    const bool across_x = o.x0 < xa && xa < o.x1, across_y = o.y0 < ya && ya < o.y1;
                    if (across_x && across_y) f |= Workspace::inside_cell;
                    if (across_y && xb > xa && xa < o.x1 && xb > o.x0) f |= Workspace::right_blocked;
                    if (across_x && yb > ya && ya < o.y1 && yb > o.y0) f |= Workspace::down_blocked;
                }
        return static_cast<std::uint8_t>(f | Workspace::known);
    };
    // A cell's entry with its flags; a reference only until the next call.
    auto cell = [&](std::size_t c) -> Workspace::Entry& {
        Workspace::Entry& e = w.get(c);
        if (quick && !(e.flags & Workspace::known)) e.flags = lazy_flags(c);
        return e;
    };
    for (const Rect& o : quick ? std::span<const Rect>() : std::span<const Rect>(obstacles)) {
        const std::size_t i0 = index_of(xs, o.x0), i1 = std::min(index_of(xs, o.x1), nx - 1);
        const std::size_t j0 = index_of(ys, o.y0), j1 = std::min(index_of(ys, o.y1), ny - 1);
        for (std::size_t j = j0; j <= j1 && j < ny; ++j)
            for (std::size_t i = i0; i <= i1; ++i) {
                const std::size_t c = j * nx + i;
                const bool across_x = o.x0 < xs[i] && xs[i] < o.x1, across_y = o.y0 < ys[j] && ys[j] < o.y1;
                std::uint8_t f = 0;
                if (across_x && across_y) f |= Workspace::inside_cell;
                if (i < i1 && across_y && xs[i] >= o.x0 - 0.01f && xs[i + 1] <= o.x1 + 0.01f) f |= Workspace::right_blocked;
                if (j < j1 && across_x && ys[j] >= o.y0 - 0.01f && ys[j + 1] <= o.y1 + 0.01f) f |= Workspace::down_blocked;
                if (f) w.mark(c, f);
            }
    }
    // A step pays for the earlier segment whose truncated ends are exactly
    // its own; marked on the grid's steps here once.
    const std::vector<std::int32_t> tx = truncated(xs), ty = truncated(ys);
    used.each(area, [&](const Key& k, int count) {
        const float extra = reuse_cost * static_cast<float>(count);
        if (k[1] == k[3]) {
            const auto [j0, j1] = truncating_to(ty, k[1]);
            const auto [i0, i1] = j0 < j1 ? truncating_to(tx, k[0]) : std::pair<std::size_t, std::size_t>{};
            for (std::size_t i = i0; i < i1; ++i)
                if (i + 1 < nx && tx[i + 1] == k[2])
                    for (std::size_t j = j0; j < j1; ++j) w.get(j * nx + i).right = extra;
        }
        if (k[0] == k[2]) {
            const auto [i0, i1] = truncating_to(tx, k[0]);
            const auto [j0, j1] = i0 < i1 ? truncating_to(ty, k[1]) : std::pair<std::size_t, std::size_t>{};
            for (std::size_t j = j0; j < j1; ++j)
                if (j + 1 < ny && ty[j + 1] == k[3])
                    for (std::size_t i = i0; i < i1; ++i) w.get(j * nx + i).down = extra;
        }
    });
    auto cell_of = [&](Vec2 p) { return index_of(ys, p.y) * nx + index_of(xs, p.x); };

    struct Target {
        std::size_t cell;
        const Port* port;
        float x, y;  // the cell's point
    };
    std::vector<Target> targets;
    for (const Port& p : ends)
        if (!inside(obstacles, p.stub())) {
            const std::size_t c = cell_of(p.stub());
            targets.push_back({c, &p, xs[c % nx], ys[c / nx]});
        }
    if (targets.empty()) return {std::nullopt, true};
    auto estimate = [&](float x, float y, std::size_t dir) {
        float best = inf;
        for (const auto& t : targets) {
            if (!quick) {
                best = std::min(best, std::abs(x - t.x) + std::abs(y - t.y));
                continue;
            }
            // Off both axes, or off the axis it is heading along: not reached without a bend.
            const float dx = std::abs(x - t.x), dy = std::abs(y - t.y);
            const bool bend = (dx > 0.01f && dy > 0.01f) || (dir == 0 ? dy > 0.01f : dx > 0.01f);
            best = std::min(best, quick_weight * (dx + dy + (bend ? bend_cost : 0)));
        }
        return best;
    };

    const std::uint32_t no_state = std::numeric_limits<std::uint32_t>::max();
    auto push = [&](Open o) {
        w.open.push_back(o);
        std::push_heap(w.open.begin(), w.open.end());
    };
    bool any_start = false;
    for (std::uint8_t k = 0; k < 2; ++k) {
        if (inside(obstacles, starts[k].stub())) continue;
        const auto s = static_cast<std::uint32_t>(cell_of(starts[k].stub()) * 2);
        w.get(s / 2).state[s % 2] = {0, no_state, k};
        push({s, -estimate(xs[s / 2 % nx], ys[s / 2 / nx], 0)});
        any_start = true;
    }
    if (!any_start) return {std::nullopt, true};
    while (!w.open.empty()) {
        std::pop_heap(w.open.begin(), w.open.end());
        const Open top = w.open.back();
        w.open.pop_back();
        const std::uint32_t s = top.state;
        const std::size_t c = s / 2, dir = s % 2;
        const Workspace::State current = w.get(c).state[dir];
        const float here = current.cost;
        const std::size_t i = c % nx, j = c / nx;
        // An outdated entry: the quick search pushed its cost along, and
        // the estimate of a cell is always the same.
        if (quick ? here + stale < top.cost : here + estimate(xs[i], ys[j], dir) + stale < -top.priority) continue;
        auto hit = std::ranges::find_if(targets, [&](const Target& t) { return t.cell == c; });
        if (hit != targets.end()) {
            std::vector<std::uint32_t> path;
            for (std::uint32_t at = s; at != no_state; at = w.find(at / 2)->state[at % 2].prev) path.push_back(at);
            std::ranges::reverse(path);
            const Port& from = starts[current.began];
            std::vector<Vec2> raw{from.point};
            for (std::uint32_t at : path) raw.push_back({xs[at / 2 % nx], ys[at / 2 / nx]});
            raw.push_back(hit->port->point);
            return {Route{simplify(raw), from.side, hit->port->side}};
        }
        const Workspace::Entry me = cell(c);
        auto relax = [&](Workspace::Entry& e, std::size_t n, float x, float y, std::size_t d, float len, float extra) {
            if (e.flags & Workspace::inside_cell) return;
            const float c2 = here + len + (d != dir ? bend_cost : 0) + extra;
            Workspace::State& next = e.state[d];
            if (c2 < next.cost) {
                next = {c2, s, current.began};
                push({static_cast<std::uint32_t>(n * 2 + d), -(c2 + estimate(x, y, d)), quick ? c2 : 0.0f});
            }
        };
        if (i + 1 < nx && !(me.flags & Workspace::right_blocked)) relax(cell(c + 1), c + 1, xs[i + 1], ys[j], 0, xs[i + 1] - xs[i], me.right);
        if (i > 0) {
            Workspace::Entry& e = cell(c - 1);
            if (!(e.flags & Workspace::right_blocked)) relax(e, c - 1, xs[i - 1], ys[j], 0, xs[i] - xs[i - 1], e.right);
        }
        if (j + 1 < ny && !(me.flags & Workspace::down_blocked)) relax(cell(c + nx), c + nx, xs[i], ys[j + 1], 1, ys[j + 1] - ys[j], me.down);
        if (j > 0) {
            Workspace::Entry& e = cell(c - nx);
            if (!(e.flags & Workspace::down_blocked)) relax(e, c - nx, xs[i], ys[j - 1], 1, ys[j] - ys[j - 1], e.down);
        }
    }
    return {};
}

// A window's grid lines: its boxes' edges, with the middle of each two
// neighbours when asked, and the line's own ports. Coordinates here are
// never NaN, so the plain order serves.
std::vector<float> window_lines(std::vector<float> edges, std::array<float, 4> ports, bool midpoints) {
    std::ranges::sort(edges);
    std::vector<float> kept = merged(edges, base_merge);
    if (midpoints) {
        std::vector<float> mids;
        mids.reserve(kept.size());
        for (std::size_t k = 0; k + 1 < kept.size(); ++k) mids.push_back((kept[k] + kept[k + 1]) / 2);
        edges.resize(kept.size() + mids.size());
        std::ranges::merge(kept, mids, edges.begin());
        kept.swap(edges);
    }
    std::ranges::sort(ports);
    std::vector<float> all(kept.size() + ports.size());
    std::ranges::merge(kept, ports, all.begin());
    return merged(all, grid_merge);
}

std::vector<float> sorted_channels(std::vector<float> v) {
    v = channels(std::move(v));
    std::ranges::sort(v, float_less);
    return v;
}

}  // namespace

Route Diagram::simple_route(std::size_t relation) const {
    const Relation& r = relations[relation];
    const Table& a = tables[r.from];
    const Table& b = tables[r.to];
    const auto [y1, y2] = port_rows(*this, r);
    const float a_right = a.pos.x + a.size.x, b_right = b.pos.x + b.size.x;
    if (b_right + fallback_gap < a.pos.x) {
        const float m = (b_right + a.pos.x) / 2;
        return {{{a.pos.x, y1}, {m, y1}, {m, y2}, {b_right, y2}}, -1, 1};
    }
    if (a_right + fallback_gap < b.pos.x) {
        const float m = (a_right + b.pos.x) / 2;
        return {{{a_right, y1}, {m, y1}, {m, y2}, {b.pos.x, y2}}, 1, -1};
    }
    const float v = std::max(a_right, b_right) + fallback_detour;
    return {{{a_right, y1}, {v, y1}, {v, y2}, {b_right, y2}}, 1, 1};
}

void Diagram::route_all() {
    std::vector<Rect> obstacles;
    std::vector<float> base_x, base_y;
    for (const auto& t : tables) {
        Rect r{t.pos.x - margin, t.pos.y - margin, t.pos.x + t.size.x + margin, t.pos.y + t.size.y + margin};
        obstacles.push_back(r);
        base_x.insert(base_x.end(), {r.x0, r.x1});
        base_y.insert(base_y.end(), {r.y0, r.y1});
    }
    // Sorted once; the channels are far wider apart than the grid's merge,
    // so each line's ports only ever add lines to them.
    base_x = sorted_channels(std::move(base_x));
    base_y = sorted_channels(std::move(base_y));
    // Past the cap one grid over the whole diagram is too large to search
    // once per line: each line is searched over a window around its two
    // boxes, with the channels of the boxes found there, and the window is
    // widened when no path lies inside it.
    const bool local = base_x.size() * base_y.size() > max_grid_points;
    std::optional<BoxIndex> index;
    if (local) index.emplace(obstacles);

    Uses used;
    Workspace work;
    std::vector<Route> out;
    out.reserve(relations.size());
    for (std::size_t ri = 0; ri < relations.size(); ++ri) {
        const Relation& rel = relations[ri];
        const Table& A = tables[rel.from];
        const Table& B = tables[rel.to];
        const auto [y1, y2] = port_rows(*this, rel);
        const Port starts[2] = {{{A.pos.x, y1}, -1}, {{A.pos.x + A.size.x, y1}, 1}};
        const Port ends[2] = {{{B.pos.x, y2}, -1}, {{B.pos.x + B.size.x, y2}, 1}};
        const std::array<float, 4> port_x = {starts[0].stub().x, starts[1].stub().x, ends[0].stub().x,
                                             ends[1].stub().x};
        const std::array<float, 4> port_y = {starts[0].point.y, starts[1].point.y, ends[0].point.y, ends[1].point.y};

        std::optional<Route> route;
        if (!local) {
            const auto xs = with_ports(base_x, port_x), ys = with_ports(base_y, port_y);
            if (xs.size() * ys.size() <= max_grid_points)
                route = search(xs, ys, obstacles, nullptr, starts, ends, used, work).route;
        } else {
            const Rect& a = obstacles[rel.from];
            const Rect& b = obstacles[rel.to];
            const Rect both{std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
            for (float pad = 2 * (stub_length + margin);; pad *= 4) {
                const Rect area{both.x0 - pad, both.y0 - pad, both.x1 + pad, both.y1 + pad};
                const std::vector<Rect> near = index->within(area);
                std::vector<float> bx{area.x0, area.x1}, by{area.y0, area.y1};
                // The grid ends at the window's edges: past them lie boxes
                // the search does not know of.
                for (const Rect& r : near) {
                    bx.insert(bx.end(), {std::max(r.x0, area.x0), std::min(r.x1, area.x1)});
                    by.insert(by.end(), {std::max(r.y0, area.y0), std::min(r.y1, area.y1)});
                }
                // A window of many boxes is searched on their edges alone:
                // lines may run along every box's margin, and the path
                // takes half the steps.
                const bool coarse = near.size() > coarse_boxes;
                const auto xs = window_lines(std::move(bx), port_x, !coarse);
                const auto ys = window_lines(std::move(by), port_y, !coarse);
                if (xs.size() * ys.size() > max_window_points) break;
                Searched s = search(xs, ys, near, &area, starts, ends, used, work);
                route = std::move(s.route);
                // Done when found, when a stub lies in a box (so no window
                // has a path), or when the window held the whole diagram.
                if (route || s.no_ends || near.size() == obstacles.size()) break;
            }
        }
        if (!route) route = simple_route(ri);
        for (std::size_t k = 0; k + 1 < route->points.size(); ++k) used.add(route->points[k], route->points[k + 1]);
        out.push_back(std::move(*route));
    }
    routes = std::move(out);
}

std::vector<std::pair<Vec2, Vec2>> route_marks(const Route& route, float z) {
    if (route.points.empty()) return {};
    const Vec2 s = route.points.front(), e = route.points.back();
    const float a = route.start_side, b = route.end_side, h = 6 * z;
    const Vec2 tip{s.x + a * 12 * z, s.y};
    return {{tip, {s.x, s.y - h}},
            {tip, {s.x, s.y}},
            {tip, {s.x, s.y + h}},
            {{s.x + a * 16 * z, s.y - h}, {s.x + a * 16 * z, s.y + h}},
            {{e.x + b * 9 * z, e.y - h}, {e.x + b * 9 * z, e.y + h}},
            {{e.x + b * 13 * z, e.y - h}, {e.x + b * 13 * z, e.y + h}}};
}

}  // namespace er
