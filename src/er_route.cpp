// Relation lines: a shortest path over a grid of channels between the boxes
// that bends as little as it can and shuns segments earlier lines took.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <queue>

#include "er.h"

namespace er {

namespace {

constexpr float margin = 14, base_merge = 0.5f, stub_length = 26, grid_merge = 0.01f, index_tolerance = 0.005f;
constexpr float inside_margin = 0.01f, bend_cost = 60, reuse_cost = 40, stale = 0.01f;
constexpr float fallback_gap = 52, fallback_detour = 39;
constexpr float inf = std::numeric_limits<float>::infinity();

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
    std::size_t state;
    float priority;
    bool operator<(const Open& o) const { return std::strong_order(priority, o.priority) < 0; }
};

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
    base_x = channels(std::move(base_x));
    base_y = channels(std::move(base_y));
    std::ranges::sort(base_x, float_less);
    std::ranges::sort(base_y, float_less);
    const bool over_cap = base_x.size() * base_y.size() > max_grid_points;

    std::map<Key, int> used;
    std::vector<Route> out;
    for (std::size_t ri = 0; ri < relations.size(); ++ri) {
        const Relation& rel = relations[ri];
        const Table& A = tables[rel.from];
        const Table& B = tables[rel.to];
        const auto [y1, y2] = port_rows(*this, rel);
        const Port starts[2] = {{{A.pos.x, y1}, -1}, {{A.pos.x + A.size.x, y1}, 1}};
        const Port ends[2] = {{{B.pos.x, y2}, -1}, {{B.pos.x + B.size.x, y2}, 1}};

        Route route;
        bool found = false;
        std::vector<float> xs, ys;
        if (!over_cap) {
            xs = with_ports(base_x, {starts[0].stub().x, starts[1].stub().x, ends[0].stub().x, ends[1].stub().x});
            ys = with_ports(base_y, {starts[0].point.y, starts[1].point.y, ends[0].point.y, ends[1].point.y});
        }
        const std::size_t nx = xs.size(), ny = ys.size(), cells = nx * ny;
        if (!over_cap && cells <= max_grid_points) {
            std::vector<char> in(cells, 0), hblock(cells, 0), vblock(cells, 0);
            for (const Rect& o : obstacles) {
                const std::size_t i0 = index_of(xs, o.x0), i1 = std::min(index_of(xs, o.x1), nx - 1);
                const std::size_t j0 = index_of(ys, o.y0), j1 = std::min(index_of(ys, o.y1), ny - 1);
                for (std::size_t j = j0; j <= j1 && j < ny; ++j)
                    for (std::size_t i = i0; i <= i1; ++i) {
                        const std::size_t c = j * nx + i;
                        const bool across_x = o.x0 < xs[i] && xs[i] < o.x1, across_y = o.y0 < ys[j] && ys[j] < o.y1;
                        if (across_x && across_y) in[c] = 1;
                        if (i < i1 && across_y && xs[i] >= o.x0 - 0.01f && xs[i + 1] <= o.x1 + 0.01f) hblock[c] = 1;
                        if (j < j1 && across_x && ys[j] >= o.y0 - 0.01f && ys[j + 1] <= o.y1 + 0.01f) vblock[c] = 1;
                    }
            }
            auto cell_of = [&](Vec2 p) { return index_of(ys, p.y) * nx + index_of(xs, p.x); };

            struct Target {
                std::size_t cell;
                const Port* port;
            };
            std::vector<Target> targets;
            for (const Port& p : ends)
                if (!inside(obstacles, p.stub())) targets.push_back({cell_of(p.stub()), &p});
            auto estimate = [&](std::size_t c) {
                float best = inf;
                for (const auto& t : targets)
                    best = std::min(best, std::abs(xs[c % nx] - xs[t.cell % nx]) + std::abs(ys[c / nx] - ys[t.cell / nx]));
                return best;
            };

            const std::size_t states = cells * 2, no_state = states;
            std::vector<float> cost(states, inf);
            std::vector<std::size_t> prev(states, no_state);
            std::vector<std::uint8_t> began(states, 0);
            std::priority_queue<Open> open;
            if (!targets.empty())
                for (std::uint8_t k = 0; k < 2; ++k) {
                    if (inside(obstacles, starts[k].stub())) continue;
                    const std::size_t s = cell_of(starts[k].stub()) * 2;
                    cost[s] = 0;
                    began[s] = k;
                    open.push({s, -estimate(s / 2)});
                }
            while (!open.empty()) {
                const Open top = open.top();
                open.pop();
                const std::size_t s = top.state, c = s / 2, dir = s % 2;
                if (cost[s] + estimate(c) + stale < -top.priority) continue;
                auto hit = std::ranges::find_if(targets, [&](const Target& t) { return t.cell == c; });
                if (hit != targets.end()) {
                    std::vector<std::size_t> path;
                    for (std::size_t at = s; at != no_state; at = prev[at]) path.push_back(at);
                    std::ranges::reverse(path);
                    const Port& from = starts[began[s]];
                    std::vector<Vec2> raw{from.point};
                    for (std::size_t at : path) raw.push_back({xs[at / 2 % nx], ys[at / 2 / nx]});
                    raw.push_back(hit->port->point);
                    route = {simplify(raw), from.side, hit->port->side};
                    found = true;
                    break;
                }
                const std::size_t i = c % nx, j = c / nx;
                auto relax = [&](std::size_t n, std::size_t d, float len) {
                    if (in[n]) return;
                    const Vec2 a{xs[i], ys[j]}, b{xs[n % nx], ys[n / nx]};
                    auto u = used.find(segment(a, b));
                    const float c2 = cost[s] + len + (d != dir ? bend_cost : 0) +
                                     (u == used.end() ? 0 : reuse_cost * static_cast<float>(u->second));
                    const std::size_t ns = n * 2 + d;
                    if (c2 < cost[ns]) {
                        cost[ns] = c2;
                        prev[ns] = s;
                        began[ns] = began[s];
                        open.push({ns, -(c2 + estimate(n))});
                    }
                };
                if (i + 1 < nx && !hblock[c]) relax(c + 1, 0, xs[i + 1] - xs[i]);
                if (i > 0 && !hblock[c - 1]) relax(c - 1, 0, xs[i] - xs[i - 1]);
                if (j + 1 < ny && !vblock[c]) relax(c + nx, 1, ys[j + 1] - ys[j]);
                if (j > 0 && !vblock[c - nx]) relax(c - nx, 1, ys[j] - ys[j - 1]);
            }
        }
        if (!found) route = simple_route(ri);
        for (std::size_t k = 0; k + 1 < route.points.size(); ++k) ++used[segment(route.points[k], route.points[k + 1])];
        out.push_back(std::move(route));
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
