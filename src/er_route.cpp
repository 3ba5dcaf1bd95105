// Relation lines: a shortest path over a grid of channels between the boxes
// that bends as little as it can and shuns segments earlier lines took.
#include <algorithm>
#include <array>
#include <bitset>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <span>

#include "er.h"

namespace er {

namespace {

constexpr float margin = 14, base_merge = 0.5f, stub_length = 26, grid_merge = 0.01f, index_tolerance = 0.005f;
constexpr float inside_margin = 0.01f, bend_cost = 60, reuse_cost = 40, stale = 0.01f;
constexpr float fallback_gap = 52, fallback_detour = 39;
constexpr float inf = std::numeric_limits<float>::infinity();
// Past the cap: how much the quick and the coarse search weigh their
// estimates, the largest grid a quick search is given, and the number of
// boxes past which its grid has no middle lines.
constexpr float quick_weight = 2, coarse_weight = 2;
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

// The plane cut into square cells, each with the boxes that touch it: a
// line of a large diagram finds the few boxes near it without looking at
// every one, and the cells are also the coarse grid its corridor is first
// searched on.
class Plane {
public:
    // Cells of 128 units, larger for a diagram spread so wide that they
    // would be too many.
    static constexpr float least_side = 128;
    static constexpr std::size_t most_cells = 1 << 20;

    explicit Plane(const std::vector<Rect>& boxes) : boxes_(boxes), seen_(boxes.size(), 0) {
        float x0 = inf, y0 = inf, x1 = -inf, y1 = -inf;
        for (const Rect& r : boxes) x0 = std::min(x0, r.x0), y0 = std::min(y0, r.y0), x1 = std::max(x1, r.x1), y1 = std::max(y1, r.y1);
        if (boxes.empty()) x0 = y0 = x1 = y1 = 0;
        // A ring of free cells round the boxes, for lines that go round the outside.
        for (;; side_ *= 2) {
            ox_ = x0 - 2 * side_, oy_ = y0 - 2 * side_;
            cols_ = static_cast<std::size_t>((x1 - ox_) / side_) + 3, rows_ = static_cast<std::size_t>((y1 - oy_) / side_) + 3;
            if (static_cast<double>(cols_) * static_cast<double>(rows_) <= most_cells) break;
        }
        start_.assign(cols_ * rows_ + 1, 0);
        for (const Rect& r : boxes) each_cell(r, [&](std::size_t c) { ++start_[c + 1]; });
        for (std::size_t c = 0; c < cols_ * rows_; ++c) start_[c + 1] += start_[c];
        items_.resize(start_.back());
        std::vector<std::uint32_t> fill(start_.begin(), start_.end() - 1);
        for (std::uint32_t k = 0; k < boxes.size(); ++k) each_cell(boxes[k], [&](std::size_t c) { items_[fill[c]++] = k; });
        // How much of each cell the boxes cover: the corridor keeps to open channels.
        load_.assign(cols_ * rows_, 0);
        for (const Rect& r : boxes)
            each_cell(r, [&](std::size_t c) {
                const float cx = ox_ + static_cast<float>(c % cols_) * side_, cy = oy_ + static_cast<float>(c / cols_) * side_;
                const float w = std::min(r.x1, cx + side_) - std::max(r.x0, cx), h = std::min(r.y1, cy + side_) - std::max(r.y0, cy);
                if (load_[c] == inf) return;
                if (w >= side_ && h >= side_) load_[c] = inf;  // no line passes this cell
                else if (w > 0 && h > 0) load_[c] = std::min(load_[c] + w * h / (side_ * side_), 1.0f);
            });
    }
    float side() const { return side_; }
    std::size_t cols() const { return cols_; }
    std::size_t rows() const { return rows_; }
    std::size_t col(float x) const { return clamp((x - ox_) / side_, cols_); }
    std::size_t row(float y) const { return clamp((y - oy_) / side_, rows_); }
    std::size_t cell(Vec2 p) const { return row(p.y) * cols_ + col(p.x); }
    float load(std::size_t c) const { return load_[c]; }
    Rect bounds(std::size_t c) const {
        const float x = ox_ + static_cast<float>(c % cols_) * side_, y = oy_ + static_cast<float>(c / cols_) * side_;
        return {x, y, x + side_, y + side_};
    }
    std::span<const std::uint32_t> at(std::size_t c) const { return {items_.data() + start_[c], items_.data() + start_[c + 1]}; }

    bool inside(Vec2 p) const {
        for (std::uint32_t k : at(cell(p))) {
            const Rect& r = boxes_[k];
            if (p.x > r.x0 + inside_margin && p.x < r.x1 - inside_margin && p.y > r.y0 + inside_margin &&
                p.y < r.y1 - inside_margin)
                return true;
        }
        return false;
    }
    // Strictly inside a box; the step to (xb, ya) or (xa, yb) runs through one.
    template <std::uint8_t Inside, std::uint8_t Right, std::uint8_t Down>
    std::uint8_t flags(float xa, float ya, float xb, float yb) const {
        std::uint8_t f = 0;
        const std::size_t r0 = row(ya), c0 = col(xa);
        for (std::size_t c = c0, c1 = col(xb); c <= c1; ++c)
            for (std::uint32_t k : at(r0 * cols_ + c)) {
                const Rect& o = boxes_[k];
                if (!(o.y0 < ya && ya < o.y1)) continue;
                if (o.x0 < xa && xa < o.x1) f |= Inside;
                if (xb > xa && xa < o.x1 && xb > o.x0) f |= Right;
            }
        if (yb > ya)
            for (std::size_t r = r0, r1 = row(yb); r <= r1; ++r)
                for (std::uint32_t k : at(r * cols_ + c0)) {
                    const Rect& o = boxes_[k];
                    if (o.x0 < xa && xa < o.x1 && ya < o.y1 && yb > o.y0) f |= Down;
                }
        return f;
    }
    // The flags the whole diagram's grid gives a point (xa, ya) whose next
    // lines are xb and yb (or none): inside a box, or a step to the next
    // line that starts at or in a box's edge and ends in or at its other
    // edge, within the tolerance that finds a value among the lines.
    template <std::uint8_t Inside, std::uint8_t Right, std::uint8_t Down>
    std::uint8_t exact_flags(float xa, float ya, std::optional<float> xb, std::optional<float> yb) const {
        std::uint8_t f = 0;
        const std::size_t r0 = row(ya), c0 = col(xa);
        for (std::size_t c = c0, c1 = col(xa + 2 * index_tolerance); c <= c1; ++c)
            for (std::uint32_t k : at(r0 * cols_ + c)) {
                const Rect& o = boxes_[k];
                if (!(o.y0 < ya && ya < o.y1)) continue;
                if (o.x0 < xa && xa < o.x1) f |= Inside;
                if (xb && xa >= o.x0 - index_tolerance && xa < o.x1 - index_tolerance && *xb <= o.x1 + 0.01f) f |= Right;
            }
        if (yb)
            for (std::size_t r = r0, r1 = row(ya + 2 * index_tolerance); r <= r1; ++r)
                for (std::uint32_t k : at(r * cols_ + c0)) {
                    const Rect& o = boxes_[k];
                    if (o.x0 < xa && xa < o.x1 && ya >= o.y0 - index_tolerance && ya < o.y1 - index_tolerance &&
                        *yb <= o.y1 + 0.01f)
                        f |= Down;
                }
        return f;
    }
    // The boxes that touch `area`, in index order.
    std::vector<Rect> within(const Rect& area) {
        std::vector<std::uint32_t> found;
        ++round_;
        for (std::size_t r = row(area.y0), r1 = row(area.y1); r <= r1; ++r)
            for (std::size_t c = col(area.x0), c1 = col(area.x1); c <= c1; ++c)
                for (std::uint32_t k : at(r * cols_ + c)) {
                    if (seen_[k] == round_) continue;
                    seen_[k] = round_;
                    const Rect& b = boxes_[k];
                    if (b.x1 >= area.x0 && b.x0 <= area.x1 && b.y1 >= area.y0 && b.y0 <= area.y1) found.push_back(k);
                }
        return sorted_boxes(found);
    }
    // The boxes that touch any of the cells, in index order.
    std::vector<Rect> within(std::span<const std::uint32_t> cells) {
        std::vector<std::uint32_t> found;
        ++round_;
        for (std::uint32_t c : cells)
            for (std::uint32_t k : at(c))
                if (seen_[k] != round_) seen_[k] = round_, found.push_back(k);
        return sorted_boxes(found);
    }
    std::size_t size() const { return boxes_.size(); }

private:
    static std::size_t clamp(float v, std::size_t n) {
        return std::min(static_cast<std::size_t>(std::max(v, 0.0f)), n - 1);
    }
    template <class F>
    void each_cell(const Rect& r, F&& f) const {
        for (std::size_t y = row(r.y0), y1 = row(r.y1); y <= y1; ++y)
            for (std::size_t x = col(r.x0), x1 = col(r.x1); x <= x1; ++x) f(y * cols_ + x);
    }
    std::vector<Rect> sorted_boxes(std::vector<std::uint32_t>& found) const {
        std::ranges::sort(found);
        std::vector<Rect> out;
        out.reserve(found.size());
        for (std::uint32_t k : found) out.push_back(boxes_[k]);
        return out;
    }

    const std::vector<Rect>& boxes_;
    float side_ = least_side;
    float ox_ = 0, oy_ = 0;
    std::size_t cols_ = 1, rows_ = 1;
    std::vector<std::uint32_t> start_, items_;
    std::vector<float> load_;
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

// How often earlier lines of one run took each segment: an open-addressing
// table, as a search asks for every step it looks at, and a filter of the
// segments' end points, which answers most of them.
class Uses {
public:
    void add(Vec2 a, Vec2 b) {
        const Key k = segment(a, b);
        if ((size_ + 1) * 2 > slots_.size()) grow();
        Slot& s = slot(k);
        if (s.count == 0) {
            s.key = k;
            ++size_;
            ends_[end(k[0], k[1])] = true;
            ends_[end(k[2], k[3])] = true;
        }
        ++s.count;
    }
    int count(const Key& k) const {
        if (!ends_[end(k[0], k[1])] || !ends_[end(k[2], k[3])]) return 0;
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t at = KeyHash{}(k) & mask;; at = (at + 1) & mask)
            if (slots_[at].count == 0 || slots_[at].key == k) return slots_[at].count;
    }
private:
    struct Slot {
        Key key;
        int count = 0;
    };
    static std::size_t end(std::int32_t x, std::int32_t y) {
        const std::uint64_t h = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(x)) << 32 | static_cast<std::uint32_t>(y)) *
                                0x9E3779B97F4A7C15ull;
        return static_cast<std::size_t>(h >> (64 - filter_bits));
    }
    Slot& slot(const Key& k) {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t at = KeyHash{}(k) & mask;; at = (at + 1) & mask)
            if (slots_[at].count == 0 || slots_[at].key == k) return slots_[at];
    }
    void grow() {
        std::vector<Slot> old(std::max<std::size_t>(1024, slots_.size() * 2));
        old.swap(slots_);
        for (const Slot& s : old)
            if (s.count) slot(s.key) = s;
    }
    static constexpr int filter_bits = 17;
    std::vector<Slot> slots_;
    std::size_t size_ = 0;
    std::bitset<std::size_t{1} << filter_bits> ends_;
};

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

// A search's cells, kept from line to line in one array. An entry counts
// only when its stamp is the current search's, so nothing is cleared
// between searches, and the pages of cells no search reached are never
// touched.
class Workspace {
public:
    enum : std::uint8_t { inside_cell = 1, right_blocked = 2, down_blocked = 4, known = 8 };
    static constexpr std::uint32_t no_state = (1u << 31) - 1;
    struct State {
        float cost;
        std::uint32_t prev : 31;
        std::uint32_t began : 1;  // the start port the path began at
    };
    struct Entry {
        std::uint32_t stamp;
        std::uint8_t flags;
        float right, down;  // reuse cost of the step to the right / downward
        State state[2];     // reached by a horizontal / vertical step
    };
    std::vector<Open> open;

    void begin(std::size_t cells) {
        ++stamp_;
        cells_.grow(cells);
        open.clear();
    }
    // The entry of cell c, made when there is none.
    Entry& get(std::size_t c) {
        Entry& e = cells_[c];
        if (e.stamp != stamp_) e = {stamp_, 0, 0, 0, {{inf, no_state, 0}, {inf, no_state, 0}}};
        return e;
    }

private:
    std::uint32_t stamp_ = 0;
    Zeroed<Entry> cells_;
};

// The plane cells a line's search may enter.
struct Corridor {
    std::vector<std::uint32_t> stamp;  // per plane cell
    std::uint32_t round = 0;
    std::vector<std::uint32_t> cells;
    std::vector<std::uint32_t> path;  // the coarse run itself
    bool holds(std::size_t c) const { return stamp[c] == round; }
};

// One line's shortest path over the grid of `xs` and `ys` around the
// plane's boxes. The exact search covers the whole diagram; the quick one a
// corridor or window of it, with an estimate that also counts a bend still
// needed and weighs the estimate more than the cost so far, which finds a
// short path with few bends after looking at far fewer cells.
std::optional<Route> search(const std::vector<float>& xs, const std::vector<float>& ys, const Plane& plane, bool quick,
                const Corridor* corridor, const Port (&starts)[2], const Port (&ends)[2], Uses& used, Workspace& w) {
    const std::size_t nx = xs.size(), ny = ys.size(), cells = nx * ny;
    if (nx == 0 || ny == 0) return {};
    w.begin(cells);
    auto free = [&](Vec2 p) { return !plane.inside(p); };
    // A cell's flags and reuse costs are worked out when the search first
    // looks at the cell: it looks at few of its grid's cells. Outside the
    // corridor a cell counts as inside a box.
    auto lazy = [&](Workspace::Entry& e, std::size_t c) {
        const std::size_t i = c % nx, j = c / nx;
        const float xa = xs[i], xb = i + 1 < nx ? xs[i + 1] : xa, ya = ys[j], yb = j + 1 < ny ? ys[j + 1] : ya;
        if (corridor && !corridor->holds(plane.cell({xa, ya}))) {
            e.flags = Workspace::inside_cell | Workspace::known;
            return;
        }
        using W = Workspace;
        e.flags = (quick ? plane.flags<W::inside_cell, W::right_blocked, W::down_blocked>(xa, ya, xb, yb)
                         : plane.exact_flags<W::inside_cell, W::right_blocked, W::down_blocked>(
                               xa, ya, i + 1 < nx ? std::optional(xb) : std::nullopt,
                               j + 1 < ny ? std::optional(yb) : std::nullopt)) |
                  W::known;
        // A step pays for the earlier segment whose truncated ends are exactly its own.
        if (xb > xa) e.right = reuse_cost * static_cast<float>(used.count(segment({xa, ya}, {xb, ya})));
        if (yb > ya) e.down = reuse_cost * static_cast<float>(used.count(segment({xa, ya}, {xa, yb})));
    };
    // A cell's entry with its flags; a reference only until the next call.
    auto cell = [&](std::size_t c) -> Workspace::Entry& {
        Workspace::Entry& e = w.get(c);
        if (!(e.flags & Workspace::known)) lazy(e, c);
        return e;
    };
    auto cell_of = [&](Vec2 p) { return index_of(ys, p.y) * nx + index_of(xs, p.x); };

    struct Target {
        std::size_t cell;
        const Port* port;
        float x, y;  // the cell's point
    };
    std::vector<Target> targets;
    for (const Port& p : ends)
        if (free(p.stub())) {
            const std::size_t c = cell_of(p.stub());
            targets.push_back({c, &p, xs[c % nx], ys[c / nx]});
        }
    if (targets.empty()) return std::nullopt;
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

    constexpr std::uint32_t no_state = Workspace::no_state;
    auto push = [&](Open o) {
        w.open.push_back(o);
        std::push_heap(w.open.begin(), w.open.end());
    };
    bool any_start = false;
    for (std::uint8_t k = 0; k < 2; ++k) {
        if (!free(starts[k].stub())) continue;
        const auto s = static_cast<std::uint32_t>(cell_of(starts[k].stub()) * 2);
        if (corridor && !corridor->holds(plane.cell({xs[s / 2 % nx], ys[s / 2 / nx]}))) continue;
        w.get(s / 2).state[s % 2] = {0, no_state, k};
        push({s, -estimate(xs[s / 2 % nx], ys[s / 2 / nx], 0)});
        any_start = true;
    }
    if (!any_start) return std::nullopt;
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
            for (std::uint32_t at = s; at != no_state; at = w.get(at / 2).state[at % 2].prev) path.push_back(at);
            std::ranges::reverse(path);
            const Port& from = starts[current.began];
            std::vector<Vec2> raw{from.point};
            for (std::uint32_t at : path) raw.push_back({xs[at / 2 % nx], ys[at / 2 / nx]});
            raw.push_back(hit->port->point);
            return Route{simplify(raw), from.side, hit->port->side};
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

// The cheapest run of plane cells from a start stub's cell to an end stub's,
// found before the fine search of a large diagram's line: a step costs more
// through cells the boxes cover more, a bend as much as a fine one. The
// corridor is that run widened by `widen` cells on every side.
class Coarse {
public:
    bool find(const Plane& plane, std::span<const std::size_t> from, std::span<const std::size_t> to, std::size_t widen,
              Corridor& out) {
        const std::size_t cols = plane.cols(), n = cols * plane.rows();
        if (cost_.size() < n * 2) cost_.assign(n * 2, inf), prev_.assign(n * 2, 0), stamp_.assign(n * 2, 0);
        if (out.stamp.size() < n) out.stamp.assign(n, 0);
        ++round_;
        open_.clear();
        auto estimate = [&](std::size_t c) {
            float best = inf;
            for (std::size_t t : to) {
                const float dx = std::abs(static_cast<float>(c % cols) - static_cast<float>(t % cols));
                const float dy = std::abs(static_cast<float>(c / cols) - static_cast<float>(t / cols));
                best = std::min(best, (dx + dy) * plane.side() * coarse_weight);
            }
            return best;
        };
        auto cost = [&](std::size_t s) { return stamp_[s] == round_ ? cost_[s] : inf; };
        auto push = [&](std::size_t s, float c, std::uint32_t from_state) {
            stamp_[s] = round_, cost_[s] = c, prev_[s] = from_state;
            open_.push_back({static_cast<std::uint32_t>(s), -(c + estimate(s / 2)), c});
            std::push_heap(open_.begin(), open_.end());
        };
        const auto none = std::numeric_limits<std::uint32_t>::max();
        for (std::size_t c : from) push(c * 2, 0, none);
        while (!open_.empty()) {
            std::pop_heap(open_.begin(), open_.end());
            const Open top = open_.back();
            open_.pop_back();
            const std::size_t s = top.state, c = s / 2, dir = s % 2;
            if (cost(s) + stale < top.cost) continue;
            if (std::ranges::find(to, c) != to.end()) {
                mark(plane, s, widen, out);
                return true;
            }
            const std::size_t i = c % cols, j = c / cols;
            auto step = [&](std::size_t next, std::size_t d) {
                const float load = plane.load(next);
                if (load == inf && std::ranges::find(to, next) == to.end()) return;
                const float c2 = top.cost + plane.side() * (1 + (load == inf ? 1 : load)) + (d != dir ? bend_cost : 0);
                if (c2 < cost(next * 2 + d)) push(next * 2 + d, c2, static_cast<std::uint32_t>(s));
            };
            if (i + 1 < cols) step(c + 1, 0);
            if (i > 0) step(c - 1, 0);
            if (j + 1 < plane.rows()) step(c + cols, 1);
            if (j > 0) step(c - cols, 1);
        }
        return false;
    }

private:
    void mark(const Plane& plane, std::size_t s, std::size_t widen, Corridor& out) const {
        ++out.round;
        out.cells.clear();
        out.path.clear();
        const std::size_t cols = plane.cols(), rows = plane.rows();
        for (std::size_t at = s;; at = prev_[at]) {
            const std::size_t c = at / 2, i = c % cols, j = c / cols;
            out.path.push_back(static_cast<std::uint32_t>(c));
            for (std::size_t y = j > widen ? j - widen : 0; y <= std::min(j + widen, rows - 1); ++y)
                for (std::size_t x = i > widen ? i - widen : 0; x <= std::min(i + widen, cols - 1); ++x)
                    if (out.stamp[y * cols + x] != out.round) {
                        out.stamp[y * cols + x] = out.round;
                        out.cells.push_back(static_cast<std::uint32_t>(y * cols + x));
                    }
            if (prev_[at] == std::numeric_limits<std::uint32_t>::max()) break;
        }
    }

    std::vector<float> cost_;
    std::vector<std::uint32_t> prev_, stamp_;
    std::vector<Open> open_;
    std::uint32_t round_ = 0;
};

// The grid lines of the boxes that touch `area`, clipped to it, and of the
// line's own ports.
std::pair<std::vector<float>, std::vector<float>> lines_in(const Rect& area, const std::vector<Rect>& near,
                                                             const std::array<float, 4>& port_x,
                                                             const std::array<float, 4>& port_y) {
    std::vector<float> bx{area.x0, area.x1}, by{area.y0, area.y1};
    for (const Rect& r : near) {
        bx.insert(bx.end(), {std::max(r.x0, area.x0), std::min(r.x1, area.x1)});
        by.insert(by.end(), {std::max(r.y0, area.y0), std::min(r.y1, area.y1)});
    }
    // Among many boxes the grid has their edges alone: lines may run along
    // every box's margin, and a path takes half the steps.
    const bool coarse = near.size() > coarse_boxes;
    return {window_lines(std::move(bx), port_x, !coarse), window_lines(std::move(by), port_y, !coarse)};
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
    // once per line: each line is first searched on the plane's coarse
    // cells, then on the grid of the boxes along that corridor; when no
    // path lies there, over a window around its two boxes, widened until
    // one does.
    const bool local = base_x.size() * base_y.size() > max_grid_points;
    Plane plane(obstacles);

    Uses used;
    Workspace work;
    Coarse coarse;
    Corridor corridor;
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
                route = search(xs, ys, plane, false, nullptr, starts, ends, used, work);
        } else {
            std::vector<std::size_t> from, to;
            for (const Port& p : starts)
                if (!plane.inside(p.stub())) from.push_back(plane.cell(p.stub()));
            for (const Port& p : ends)
                if (!plane.inside(p.stub())) to.push_back(plane.cell(p.stub()));
            // A stub in a box at either end: no grid holds a path.
            if (!from.empty() && !to.empty()) {
                for (std::size_t widen : {1, 3}) {
                    if (!coarse.find(plane, from, to, widen, corridor)) break;
                    Rect area{inf, inf, -inf, -inf};
                    for (std::uint32_t c : corridor.cells) {
                        const Rect b = plane.bounds(c);
                        area = {std::min(area.x0, b.x0), std::min(area.y0, b.y0), std::max(area.x1, b.x1),
                                std::max(area.y1, b.y1)};
                    }
                    // The grid has the lines of the boxes on the run itself: a
                    // path takes fewer steps, and the widest corridor has all.
                    const std::vector<Rect> near = plane.within(widen < 3 ? corridor.path : corridor.cells);
                    const auto [xs, ys] = lines_in(area, near, port_x, port_y);
                    if (xs.size() * ys.size() > max_window_points) break;
                    route = search(xs, ys, plane, true, &corridor, starts, ends, used, work);
                    if (route) break;
                }
                const Rect& a = obstacles[rel.from];
                const Rect& b = obstacles[rel.to];
                const Rect both{std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
                for (float pad = 2 * (stub_length + margin); !route; pad *= 4) {
                    const Rect area{both.x0 - pad, both.y0 - pad, both.x1 + pad, both.y1 + pad};
                    const std::vector<Rect> near = plane.within(area);
                    const auto [xs, ys] = lines_in(area, near, port_x, port_y);
                    if (xs.size() * ys.size() > max_window_points) break;
                    route = search(xs, ys, plane, true, nullptr, starts, ends, used, work);
                    // Done when the window held the whole diagram.
                    if (near.size() == obstacles.size()) break;
                }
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
