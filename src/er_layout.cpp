// Box sizes and positions: linked tables in layered groups, unlinked ones in
// a grid, everything packed into shelves.
#include <algorithm>
#include <cmath>
#include <deque>
#include <numeric>

#include "er.h"
#include "strutil.h"

namespace er {

namespace {

// Turns tables and relations into box sizes and positions. Diagram::layout drives the work: it
// sizes the boxes, builds neighbour lists, finds connected groups, has layered arrange each one
// (after clusters has cut up a large one), sets unlinked tables in a grid and joins all blocks
// with pack. Sizes come first because the later steps read them. Positions stay relative to their
// block until the last pack; then they are written to the tables and the lines are routed. Ties
// fall back on a fixed earlier order, so equal input gives an equal picture.
constexpr float header = 26, row_height = 19, rows_top = 29, rows_bottom = 3;
// row_extra is the room svg takes beside the texts of a row: 27 before the name, 9 after the type
// and 18 between them. title_extra is 9 on either side. A box held at max_width can be narrower
// than its texts.
constexpr float title_extra = 18, row_extra = 54, min_width = 130, max_width = 380;
// The smallest group that is split: 12 tables stay in one piece, 13 go through clusters.
constexpr std::size_t split_size = 13;
constexpr float layer_gap = 110, column_gap = 60, vertical_gap = 30;
constexpr int passes = 6;
constexpr float group_gap = 70, diagram_gap = 140;

// Compares bytes, not by locale, so the order is the same on every machine; "Zoo" comes before
// "apple".
bool name_less(const std::string& a, const std::string& b) { return a < b; }

}  // namespace

// The pointers lead into t.columns and hold only until that vector changes or goes away.
std::vector<const Column*> Diagram::rows(const Table& t) const {
    std::vector<const Column*> out;
    if (detail == Detail::TableNames) return out;
    for (const auto& c : t.columns)
        if (detail == Detail::AllColumns || c.pk || c.fk) out.push_back(&c);
    return out;
}

// Reads detail and pos, so it is meaningful once layout has set them. With the box at y 100, its
// second row gives 100 + 29 + 1.5 * 19 = 157.5 and the header 113.
float Diagram::row_y(std::size_t table, std::optional<std::string_view> column) const {
    const Table& t = tables[table];
    if (column) {
        auto shown = rows(t);
        for (std::size_t k = 0; k < shown.size(); ++k)
            if (strutil::iequals_ascii(shown[k]->name, *column))
                return t.pos.y + rows_top + (static_cast<float>(k) + 0.5f) * row_height;
    }
    return t.pos.y + header / 2;
}

Block pack(const std::vector<Block>& blocks, float gap) {
    Block out;
    if (blocks.empty()) return out;
    float widest = 0, area = 0;
    for (const auto& b : blocks) {
        widest = std::max(widest, b.size.x);
        area += b.size.x * b.size.y;
    }
    // Three blocks of 100 by 100 with gap 70: the limit is 1.6 * 173.2 = 277, two blocks end at
    // 270, and the third starts a new shelf at (0, 170). The limit is never below the widest
    // block, so each block fits on a shelf of its own.
    const float limit = std::max(widest, std::sqrt(area) * 1.6f);
    float x = 0, top = 0, shelf = 0, width = 0;
    for (const auto& b : blocks) {
        if (x > 0 && x + b.size.x > limit) {
            top += shelf + gap;
            x = 0;
            shelf = 0;
        }
        for (const auto& [i, p] : b.tables) out.tables.push_back({i, Vec2{p.x + x, p.y + top}});
        // Taken before the gap is added to x, so the block's width has no gap at its end.
        width = std::max(width, x + b.size.x);
        x += b.size.x + gap;
        shelf = std::max(shelf, b.size.y);
    }
    out.size = {width, top + shelf};
    return out;
}

// From each table the walk follows the first successor until there is none; tables whose walks end
// at the same root form one part. With A to B to C, all three end at C and stay together.
std::vector<std::vector<std::size_t>> Diagram::clusters(const std::vector<std::size_t>& group,
                                                        const Links& succ) const {
    std::vector<std::size_t> roots;
    std::vector<char> on_walk(tables.size(), 0);
    for (std::size_t m : group) {
        std::vector<std::size_t> walk{m};
        on_walk[m] = 1;
        std::size_t at = m;
        // The second test ends a walk that runs into a cycle. If A and B reference each other, the
        // walk from A ends at B and the one from B at A, so they land in different parts.
        while (!succ[at].empty() && !on_walk[succ[at].front()]) {
            at = succ[at].front();
            on_walk[at] = 1;
            walk.push_back(at);
        }
        // Clears only what this walk touched, which leaves the flags ready for the next one.
        for (std::size_t w : walk) on_walk[w] = 0;
        roots.push_back(at);
    }
    // Parts in order of first appearance, then sorted stably by their root's name.
    std::vector<std::size_t> part_roots;
    std::vector<std::vector<std::size_t>> parts;
    for (std::size_t k = 0; k < group.size(); ++k) {
        auto it = std::ranges::find(part_roots, roots[k]);
        if (it == part_roots.end()) {
            part_roots.push_back(roots[k]);
            parts.push_back({group[k]});
        } else parts[static_cast<std::size_t>(it - part_roots.begin())].push_back(group[k]);
    }
    std::vector<std::size_t> order(parts.size());
    std::iota(order.begin(), order.end(), 0);
    // part_roots and parts run in parallel, so one order of indexes serves both.
    std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) {
        return name_less(tables[part_roots[a]].name, tables[part_roots[b]].name);
    });
    std::vector<std::vector<std::size_t>> out;
    for (std::size_t k : order) out.push_back(std::move(parts[k]));
    return out;
}

// Members must have their sizes. succ and pred cover the whole diagram; links that leave the
// members are skipped, which is what lets one part of a split group be arranged by itself.
Block Diagram::layered(const std::vector<std::size_t>& members, const Links& succ, const Links& pred) const {
    const std::size_t n = tables.size();
    constexpr int none = -1;
    // This and the vectors below are indexed by table, not by position among the members.
    std::vector<int> slot(n, none);  // member position, or none
    for (std::size_t k = 0; k < members.size(); ++k) slot[members[k]] = static_cast<int>(k);

    // Successor edges without cycles: a depth-first walk drops the edges
    // back onto the walk.
    std::vector<std::vector<std::size_t>> kept(n);
    std::vector<char> mark(n, 0);  // 0 unvisited, 1 on the walk, 2 finished
    std::vector<std::pair<std::size_t, std::size_t>> stack;
    for (std::size_t m : members) {
        if (mark[m]) continue;
        mark[m] = 1;
        stack.push_back({m, 0});
        while (!stack.empty()) {
            auto& [t, next] = stack.back();
            if (next == succ[t].size()) {
                mark[t] = 2;
                stack.pop_back();
                continue;
            }
            std::size_t s = succ[t][next++];
            // With A to B and B to A, a walk from A keeps the first link and drops the second.
            // What is kept has no cycle, so the depth walk below comes to an end.
            if (slot[s] == none || mark[s] == 1) continue;
            kept[t].push_back(s);
            if (mark[s] == 0) {
                mark[s] = 1;
                // A push can move the stack's storage and leave t and next dangling, so it is the
                // last step of the round.
                stack.push_back({s, 0});
            }
        }
    }

    // Depth: the longest kept path to a member that references none.
    std::vector<int> depth(n, -1);
    // With A to B, B to C and A to C, C gets 0, B 1 and A 2. A table waits on the walk until its
    // kept successors have their depths, and only then takes its own.
    for (std::size_t m : members) {
        if (depth[m] >= 0) continue;
        std::vector<std::pair<std::size_t, std::size_t>> walk{{m, 0}};
        while (!walk.empty()) {
            auto& [t, next] = walk.back();
            if (next < kept[t].size()) {
                std::size_t s = kept[t][next++];
                if (depth[s] < 0) walk.push_back({s, 0});
                continue;
            }
            int d = 0;
            for (std::size_t s : kept[t]) d = std::max(d, depth[s] + 1);
            depth[t] = d;
            walk.pop_back();
        }
    }
    int layer_count = 0;
    for (std::size_t m : members) layer_count = std::max(layer_count, depth[m] + 1);
    // No layer is empty, since a table at depth d has a kept successor at d - 1. The divisions by
    // layer size rely on this.
    std::vector<std::vector<std::size_t>> layers(static_cast<std::size_t>(layer_count));
    for (std::size_t m : members) layers[static_cast<std::size_t>(depth[m])].push_back(m);

    std::vector<float> rank(n, 0);
    auto rank_layer = [&](const std::vector<std::size_t>& layer) {
        // A place as a share of the layer, from 0 to below 1, so that layers of different sizes
        // compare: the third of four has 0.5.
        for (std::size_t j = 0; j < layer.size(); ++j)
            rank[layer[j]] = static_cast<float>(j) / static_cast<float>(layer.size());
    };
    for (const auto& l : layers) rank_layer(l);

    const int L = layer_count;
    // Sweeps alternate between rising and falling depth. Each orders a layer by the mean rank of
    // its neighbours on the side the sweep comes from, which tends to reduce crossing lines. The
    // layer that a sweep starts from keeps its order.
    for (int p = 0; L > 1 && p < passes; ++p) {
        const bool down = p % 2 == 0;
        for (int step = 0; step < L - 1; ++step) {
            const int d = down ? step + 1 : L - 2 - step;
            auto& layer = layers[static_cast<std::size_t>(d)];
            std::vector<std::pair<float, std::size_t>> keyed;
            for (std::size_t j = 0; j < layer.size(); ++j) {
                const std::size_t t = layer[j];
                float sum = 0;
                int count = 0;
                auto add = [&](const std::vector<std::size_t>& list) {
                    for (std::size_t o : list) {
                        if (slot[o] == none) continue;
                        if (down ? depth[o] < d : depth[o] > d) {
                            sum += rank[o];
                            ++count;
                        }
                    }
                };
                // A kept successor is less deep, but a dropped link leads to a deeper table. So
                // both lists are read and the depth decides which side a neighbour is on.
                add(succ[t]);
                add(pred[t]);
                // With no neighbour on that side, the table's present place is its key.
                const float key = count ? sum / static_cast<float>(count)
                                        : static_cast<float>(j) / static_cast<float>(layer.size());
                keyed.push_back({key, t});
            }
            std::ranges::stable_sort(keyed, [](const auto& a, const auto& b) {
                return std::strong_order(a.first, b.first) < 0;
            });
            for (std::size_t j = 0; j < layer.size(); ++j) layer[j] = keyed[j].second;
            // Renewed at once, because the next layer of the same sweep reads these ranks.
            rank_layer(layer);
        }
    }

    // Columns: a tall layer wraps into several.
    float tallest = 0, area = 0;
    for (std::size_t m : members) {
        tallest = std::max(tallest, tables[m].size.y);
        area += tables[m].size.x * tables[m].size.y;
    }
    // Four boxes of 200 by 100 give 1.1 * 282.8 = 311. If three of them share a layer, two make a
    // column 230 high and the third, which would make it 360, starts another.
    const float limit = std::max(tallest, std::sqrt(area) * 1.1f);
    struct Col {
        std::vector<std::size_t> boxes;
        float height = 0, width = 0;
        bool first = false;
    };
    std::vector<Col> cols;
    for (const auto& layer : layers) {
        bool first = true;
        for (std::size_t t : layer) {
            const Vec2 s = tables[t].size;
            // The first table of a layer opens a column whatever the height, so layers never share
            // one; it also keeps cols.back() from being called on an empty list.
            if (first || (!cols.back().boxes.empty() && cols.back().height + vertical_gap + s.y > limit)) {
                cols.push_back({});
                cols.back().first = first;
                first = false;
            }
            Col& c = cols.back();
            c.height += (c.boxes.empty() ? 0 : vertical_gap) + s.y;
            c.width = std::max(c.width, s.x);
            c.boxes.push_back(t);
        }
    }
    float H = 0;
    for (const auto& c : cols) H = std::max(H, c.height);
    Block out;
    float x = 0;
    for (std::size_t k = 0; k < cols.size(); ++k) {
        // The wider gap parts two layers, the narrower one the columns of a single layer.
        if (k > 0) x += cols[k].first ? layer_gap : column_gap;
        // Centres the column against the tallest one.
        float y = (H - cols[k].height) * 0.5f;
        for (std::size_t t : cols[k].boxes) {
            out.tables.push_back({t, Vec2{x, y}});
            y += tables[t].size.y + vertical_gap;
        }
        x += cols[k].width;
    }
    out.size = {x, H};
    return out;
}

void Diagram::layout(Detail d, const Measure& measure) {
    // Set before anything else because rows, called below, reads it.
    detail = d;
    for (auto& t : tables) {
        const std::string title = t.other_schema ? t.schema + "." + t.name : t.name;
        float w = measure(title) * 1.06f + title_extra;
        auto shown = rows(t);
        for (const Column* c : shown) w = std::max(w, measure(c->name) + measure(c->data_type) + row_extra);
        // rows_bottom counts twice, above the first row and below the last: three rows give 26 +
        // 57 + 6 = 89.
        const float h = shown.empty() ? header : header + row_height * static_cast<float>(shown.size()) + 2 * rows_bottom;
        t.size = {std::clamp(w, min_width, max_width), h};
    }

    const std::size_t n = tables.size();
    Links succ(n), pred(n);
    for (const auto& r : relations) {
        // Two foreign keys between the same tables in the same direction count as one link, so
        // they don't weigh double in the ordering. The relations themselves stay, and each gets
        // its route.
        if (r.from == r.to || std::ranges::find(succ[r.from], r.to) != succ[r.from].end()) continue;
        succ[r.from].push_back(r.to);
        pred[r.to].push_back(r.from);
    }

    // Connected groups, breadth first; members by name.
    std::vector<char> grouped(n, 0);
    std::vector<std::vector<std::size_t>> groups, multi;
    std::vector<std::size_t> singles;
    for (std::size_t i = 0; i < n; ++i) {
        if (grouped[i]) continue;
        std::vector<std::size_t> g;
        std::deque<std::size_t> queue{i};
        grouped[i] = 1;
        while (!queue.empty()) {
            std::size_t t = queue.front();
            queue.pop_front();
            g.push_back(t);
            for (const auto* list : {&succ[t], &pred[t]})
                for (std::size_t o : *list)
                    if (!grouped[o]) {
                        // Marked when queued, not when taken out, so a table linked twice enters
                        // the queue once.
                        grouped[o] = 1;
                        queue.push_back(o);
                    }
        }
        // This order carries on into clusters and into the first order of each layer.
        std::ranges::stable_sort(g, [&](std::size_t a, std::size_t b) { return name_less(tables[a].name, tables[b].name); });
        groups.push_back(std::move(g));
    }
    for (auto& g : groups) {
        if (g.size() >= 2) multi.push_back(std::move(g));
        else singles.push_back(g.front());
    }
    // Larger groups come first; groups of equal size keep the order in which they were found.
    std::ranges::stable_sort(multi, [](const auto& a, const auto& b) { return a.size() > b.size(); });
    std::ranges::sort(singles);

    std::vector<Block> blocks;
    for (const auto& g : multi) {
        if (g.size() < split_size) {
            blocks.push_back(layered(g, succ, pred));
            continue;
        }
        // The parts are packed into one block, so a split group stays together, with its parts
        // closer to each other than to other groups.
        std::vector<Block> parts;
        for (const auto& part : clusters(g, succ)) parts.push_back(layered(part, succ, pred));
        blocks.push_back(pack(parts, group_gap));
    }

    if (!singles.empty()) {
        // About one and a half times as many columns as rows: 6 tables give 3 columns and 2 rows.
        const auto c = std::max<std::size_t>(
            1, static_cast<std::size_t>(std::ceil(std::sqrt(1.5 * static_cast<double>(singles.size())))));
        float widest = 0;
        for (std::size_t t : singles) widest = std::max(widest, tables[t].size.x);
        // One cell width for the whole grid lines up its columns; a row is as high as its tallest
        // box.
        const float cell = widest + column_gap;
        Block grid;
        float top = 0;
        for (std::size_t start = 0; start < singles.size(); start += c) {
            const std::size_t end = std::min(singles.size(), start + c);
            float tall = 0;
            for (std::size_t k = start; k < end; ++k) {
                grid.tables.push_back({singles[k], Vec2{static_cast<float>(k - start) * cell, top}});
                tall = std::max(tall, tables[singles[k]].size.y);
            }
            grid.size.x = std::max(grid.size.x, static_cast<float>(end - start) * cell - column_gap);
            top += tall + vertical_gap;
        }
        // The loop adds a gap after the last row too, and it is taken off here.
        grid.size.y = top - vertical_gap;
        blocks.push_back(std::move(grid));
    }

    // Each table is in exactly one group and so in one block, which means every position is
    // replaced here. Routing reads the positions and has to follow.
    for (const auto& [i, p] : pack(blocks, diagram_gap).tables) tables[i].pos = p;
    route_all();
}

}  // namespace er
