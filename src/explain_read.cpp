// The plan readers for answers that are not JSON: MySQL's tree text and
// classic table, SQL Server's showplan XML, and the plan-table rows of
// SQLite, Oracle and Snowflake. They never fail on odd input: what can't be
// read is left absent.
#include <charconv>
#include <cmath>
#include <map>
#include <set>

#include <pugixml.hpp>

#include "explain.h"
#include "pretty.h"
#include "strutil.h"

namespace explain {

// Turns plan answers in text, XML and table rows into PlanNode trees. There are two ways to a
// tree: the tree-text and showplan readers nest nodes as they go and keep the unfinished ones on a
// stack, while the plan-table readers make flat PlanRow values that tree_from_rows joins by id
// afterwards. The classic MySQL table needs neither, as each row is a node of its own. Figures are
// read through number(), so a malformed one ends up absent instead of zero.
std::optional<double> number(std::string_view t) {
    // from_chars doesn't accept a leading plus, so it is removed: "+5" is 5. "+-5" keeps its plus
    // and is therefore rejected.
    if (t.starts_with('+') && !t.substr(1).starts_with('-')) t.remove_prefix(1);
    if (t.empty()) return std::nullopt;
    double v = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // The whole text must be used up, so "12 rows" is no number. from_chars also accepts "inf" and
    // "nan", which the last test turns away.
    if (ec != std::errc() || end != t.data() + t.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

namespace {

using strutil::trim;

// The number written directly after the first occurrence of key.
std::optional<double> after(std::string_view text, std::string_view key) {
    auto at = text.find(key);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view rest = text.substr(at + key.size());
    std::size_t n = 0;
    // Signs and "e" belong to the run so that "1e+6" is read whole. A run that isn't one number,
    // or is empty, gives nothing.
    while (n < rest.size() && (std::isdigit(static_cast<unsigned char>(rest[n])) || rest[n] == '+' ||
                               rest[n] == '-' || rest[n] == '.' || rest[n] == 'e'))
        ++n;
    return number(rest.substr(0, n));
}

// A node whose children may still follow, with the width of the white space before its arrow.
struct Open {
    std::size_t indent;
    PlanNode node;
};

// The stack must not be empty. The node is taken off before it is stored, because the entry then
// on top is its parent; if there is none, the node is a root.
void close_top(std::vector<Open>& stack, std::vector<PlanNode>& roots) {
    PlanNode done = std::move(stack.back().node);
    stack.pop_back();
    (stack.empty() ? roots : stack.back().node.children).push_back(std::move(done));
}

PlanNode tree_node(std::string_view rest) {
    PlanNode n;
    std::string_view head = rest, figures;
    // Two blanks before the parenthesis separate the description from the figures. A condition
    // such as "Filter: (a > 1)" has only one and stays in the label.
    if (auto at = rest.find("  ("); at != std::string_view::npos) {
        head = rest.substr(0, at);
        figures = rest.substr(at);
    }
    if (auto on = head.find(" on "); on != std::string_view::npos) {
        n.label = std::string(trim(head.substr(0, on)));
        n.detail = std::string(trim(head.substr(on + 4)));
    } else {
        n.label = std::string(trim(head));
    }
    std::string_view estimate = figures, measured;
    // Both groups contain "rows=", so they are split before searching; otherwise a node with
    // measured figures only would show them as its estimate.
    if (auto at = figures.find("(actual"); at != std::string_view::npos) {
        estimate = figures.substr(0, at);
        measured = figures.substr(at);
    }
    n.cost = after(estimate, "cost=");
    n.est_rows = after(estimate, "rows=");
    if (!measured.empty()) {
        // Measured figures are averages per loop. From "(actual time=0.02..0.05 rows=3 loops=2)"
        // come 6 rows and 0.1 ms; the number after the dots is the time to the last row.
        double loops = after(measured, "loops=").value_or(1);
        n.loops = loops;
        if (auto rows = after(measured, "rows=")) n.actual_rows = *rows * loops;
        if (auto ms = after(measured, "..")) n.actual_ms = *ms * loops;
    }
    return n;
}

std::optional<std::size_t> column(const db::ResultSet& rs, std::string_view name) {
    for (std::size_t i = 0; i < rs.columns.size(); ++i)
        if (strutil::iequals_ascii(rs.columns[i], name)) return i;
    return std::nullopt;
}

// The cell of that column in the row; nothing when the column is missing or the cell NULL.
std::optional<std::string_view> cell(const db::ResultSet& rs, std::size_t row, std::string_view name) {
    auto c = column(rs, name);
    // A column can be in the header while the rows are narrower, so the width is checked before
    // the cell is read.
    if (!c || *c >= rs.rows.width()) return std::nullopt;
    return rs.cell(row, *c);
}

// The same, also nothing when the text is empty.
std::optional<std::string> text(const db::ResultSet& rs, std::size_t row, std::string_view name) {
    auto v = cell(rs, row, name);
    if (!v || v->empty()) return std::nullopt;
    return std::string(*v);
}

std::optional<double> number_at(const db::ResultSet& rs, std::size_t row, std::string_view name) {
    auto v = cell(rs, row, name);
    return v ? number(*v) : std::nullopt;
}

// A missing column, a NULL and an empty text add no property, so callers can list columns without
// testing for them.
void prop(PlanNode& n, const db::ResultSet& rs, std::size_t row, const char* key, std::string_view col) {
    if (auto v = text(rs, row, col)) n.props.emplace_back(key, std::move(*v));
}

// A document may put a namespace prefix on its names: "p:RelOp" is compared as "RelOp".
std::string_view local_name(std::string_view name) {
    auto colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

pugi::xml_attribute attribute(const pugi::xml_node& e, std::string_view name) {
    for (auto a : e.attributes())
        if (local_name(a.name()) == name) return a;
    // An empty attribute tests false and has "" as its value, so callers may read it without a
    // check.
    return {};
}

std::optional<double> attr_number(const pugi::xml_node& e, std::string_view name) {
    auto a = attribute(e, name);
    return a ? number(a.value()) : std::nullopt;
}

// Strips brackets at the ends only: "[dbo]" becomes "dbo". parse_snowflake uses it on id lists as
// well.
std::string unbracket(std::string_view s) {
    while (!s.empty() && (s.front() == '[' || s.front() == ']')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == '[' || s.back() == ']')) s.remove_suffix(1);
    return std::string(s);
}

// What the start (or the empty form) of one showplan element does.
void showplan_element(const pugi::xml_node& e, std::vector<PlanNode>& open, bool& analyzed) {
    std::string_view name = local_name(e.name());
    // There is one such element per thread, and they belong to the innermost open RelOp. Rows and
    // executions are added up, but threads run side by side, so the longest time counts: 4 and 6
    // rows in 10 and 12 ms give 10 rows in 12 ms.
    if (name == "RunTimeCountersPerThread" && !open.empty()) {
        PlanNode& n = open.back();
        if (auto v = attr_number(e, "ActualRows")) n.actual_rows = n.actual_rows.value_or(0) + *v;
        if (auto v = attr_number(e, "ActualElapsedms")) n.actual_ms = std::max(n.actual_ms.value_or(0), *v);
        if (auto v = attr_number(e, "ActualExecutions")) n.loops = n.loops.value_or(0) + *v;
        analyzed = true;
    } else if (name == "Object" && !open.empty() && !open.back().detail) {
        std::string d;
        for (const char* part : {"Schema", "Table"})
            if (auto a = attribute(e, part)) {
                if (!d.empty()) d += ".";
                d += unbracket(a.value());
            }
        if (auto a = attribute(e, "Index")) d += " using " + unbracket(a.value());
        if (!d.empty()) open.back().detail = std::move(d);
    }
}

PlanNode relop(const pugi::xml_node& e) {
    PlanNode n;
    auto physical = attribute(e, "PhysicalOp");
    n.label = physical.value();
    // The logical operation is shown only where it adds something, such as "Inner Join" on a "Hash
    // Match".
    if (auto logical = attribute(e, "LogicalOp"); logical && (!physical || n.label != logical.value()))
        n.props.emplace_back("Logical", logical.value());
    n.est_rows = attr_number(e, "EstimateRows");
    // This cost includes the operators below, which is what Plan::share expects.
    n.cost = attr_number(e, "EstimatedTotalSubtreeCost");
    return n;
}

}  // namespace

TreeText parse_tree_text(std::string_view all) {
    TreeText out;
    // Indents grow from the bottom of the stack to the top, so the entries are the ancestors of
    // the next deeper line.
    std::vector<Open> stack;
    while (!all.empty()) {
        auto lf = all.find('\n');
        std::string_view line = all.substr(0, lf);
        all = lf == std::string_view::npos ? std::string_view{} : all.substr(lf + 1);
        if (line.ends_with('\r') && lf != std::string_view::npos) line.remove_suffix(1);
        std::size_t indent = 0;
        while (indent < line.size() && strutil::is_space(line[indent])) ++indent;
        std::string_view content = trim(line);
        // Closing every node at the same or a deeper indent leaves the parent on top. With indents
        // 0, 4, 4 the third line closes the second and becomes another child of the first.
        if (content.starts_with("-> ")) {
            while (!stack.empty() && stack.back().indent >= indent) close_top(stack, out.roots);
            stack.push_back({indent, tree_node(content.substr(3))});
        } else if (!content.empty() && !stack.empty()) {
            // A line without an arrow continues the node read last, for example a condition that
            // spans lines. Such lines before the first node are dropped.
            stack.back().node.props.emplace_back("", std::string(content));
        }
    }
    while (!stack.empty()) close_top(stack, out.roots);
    // Root times already include their children, so adding up the roots gives the total. It stays
    // absent when nothing was measured.
    for (const auto& r : out.roots)
        if (r.actual_ms) out.execution_ms = out.execution_ms.value_or(0) + *r.actual_ms;
    return out;
}

PlanNode parse_table(const db::ResultSet& rs, std::size_t row) {
    PlanNode n;
    // "ALL" is spelled out, and another type such as "ref" gives "Access: ref". Rows without a
    // type fall back to select_type, then to "Step".
    if (auto type = text(rs, row, "type")) n.label = *type == "ALL" ? "Full table scan" : "Access: " + *type;
    else n.label = text(rs, row, "select_type").value_or("Step");
    n.detail = text(rs, row, "table");
    n.est_rows = number_at(rs, row, "rows");
    n.actual_rows = number_at(rs, row, "r_rows");
    prop(n, rs, row, "Index", "key");
    prop(n, rs, row, "Possible indexes", "possible_keys");
    prop(n, rs, row, "Compared with", "ref");
    prop(n, rs, row, "Extra", "Extra");
    return n;
}

std::expected<Showplan, std::string> parse_showplan(std::string_view xml) {
    pugi::xml_document doc;
    // Attribute values stay as the document writes them: no entities decoded,
    // no white space or line ends changed.
    auto read = doc.load_buffer(xml.data(), xml.size(), pugi::parse_minimal, pugi::encoding_utf8);
    if (!read) return std::unexpected(std::string("Couldn't read the plan: ") + read.description());
    Showplan out;
    std::vector<PlanNode> open;
    // Walked in document order with an explicit stack, so a deep document
    // can't exhaust the call stack; a RelOp closes when its subtree is done.
    struct Step {
        pugi::xml_node node;
        bool closing;
    };
    std::vector<Step> todo;
    // Children are pushed last to first, so the first is popped first and document order is kept.
    for (auto c = doc.last_child(); c; c = c.previous_sibling()) todo.push_back({c, false});
    while (!todo.empty()) {
        Step s = todo.back();
        todo.pop_back();
        if (s.node.type() != pugi::node_element) continue;
        bool is_relop = local_name(s.node.name()) == "RelOp";
        // This second visit comes after everything below the RelOp was handled, so the last open
        // node is the one that belongs to it.
        if (s.closing) {
            PlanNode done = std::move(open.back());
            open.pop_back();
            (open.empty() ? out.roots : open.back().children).push_back(std::move(done));
            continue;
        }
        // The closing step is pushed before the children and so is popped after them. Elements
        // between two RelOps make no node, so a RelOp ends up under the nearest RelOp above it.
        if (is_relop) {
            open.push_back(relop(s.node));
            todo.push_back({s.node, true});
        } else {
            showplan_element(s.node, open, out.analyzed);
        }
        for (auto c = s.node.last_child(); c; c = c.previous_sibling()) todo.push_back({c, false});
    }
    // The raw text is for display only; if it can't be formatted, it is kept as received.
    auto pretty = pretty::beautify(xml);
    out.raw = pretty ? std::move(pretty->text) : std::string(xml);
    return out;
}

PlanRow parse_sqlite(const db::ResultSet& rs, std::size_t row) {
    PlanRow r;
    r.id = std::string(cell(rs, row, "id").value_or(""));
    // SQLite marks a top-level step with parent 0, which is no row's id.
    if (auto p = text(rs, row, "parent"); p && *p != "0") r.parent = std::move(*p);
    std::string_view detail = cell(rs, row, "detail").value_or("");
    r.node.label = std::string(detail);
    auto blank = detail.find(' ');
    std::string_view first = detail.substr(0, blank);
    // "SEARCH orders USING INDEX i (a=?)" is split into the label "SEARCH", the detail "orders"
    // and the rest as a property without a key. Other steps keep their whole text as the label.
    if (blank != std::string_view::npos && (first == "SEARCH" || first == "SCAN")) {
        std::string_view rest = detail.substr(blank + 1);
        auto second = rest.find(' ');
        r.node.label = std::string(first);
        r.node.detail = std::string(rest.substr(0, second));
        if (second != std::string_view::npos) r.node.props.emplace_back("", std::string(rest.substr(second + 1)));
    }
    return r;
}

PlanRow parse_oracle(const db::ResultSet& rs, std::size_t row) {
    PlanRow r;
    r.id = std::string(cell(rs, row, "id").value_or(""));
    r.parent = text(rs, row, "parent_id");
    std::string operation(cell(rs, row, "operation").value_or(""));
    auto options = text(rs, row, "options");
    // Oracle splits the name of a step: "TABLE ACCESS" with the option "FULL" gives "TABLE ACCESS
    // FULL".
    r.node.label = options ? operation + " " + *options : operation;
    if (auto name = text(rs, row, "object_name")) {
        auto owner = text(rs, row, "object_owner");
        r.node.detail = owner ? *owner + "." + *name : *name;
    }
    r.node.cost = number_at(rs, row, "cost");
    r.node.est_rows = number_at(rs, row, "cardinality");
    prop(r.node, rs, row, "Access", "access_predicates");
    prop(r.node, rs, row, "Filter", "filter_predicates");
    return r;
}

std::optional<PlanRow> parse_snowflake(const db::ResultSet& rs, std::size_t row) {
    auto operation = text(rs, row, "operation");
    if (!operation) return std::nullopt;
    PlanRow r;
    r.node.label = std::move(*operation);
    r.node.detail = text(rs, row, "objects");
    prop(r.node, rs, row, "Expressions", "expressions");
    prop(r.node, rs, row, "Partitions assigned", "partitionsAssigned");
    prop(r.node, rs, row, "Partitions total", "partitionsTotal");
    prop(r.node, rs, row, "Bytes assigned", "bytesAssigned");
    r.id = std::string(cell(rs, row, "id").value_or(""));
    // The parents come as a list, but a node can hang in one place only, so the first is used:
    // "[3, 4]" gives "3". An empty list leaves the row at the top.
    if (auto parents = cell(rs, row, "parentOperators")) {
        std::string first = unbracket(*parents);
        std::string_view p = trim(std::string_view(first).substr(0, first.find(',')));
        if (!p.empty()) r.parent = std::string(p);
    }
    return r;
}

std::vector<PlanNode> tree_from_rows(std::vector<PlanRow> rows) {
    std::set<std::string> ids;
    for (const auto& r : rows) ids.insert(r.id);
    std::map<std::string, std::vector<std::size_t>> children;  // parent id -> rows, in row order
    std::vector<std::size_t> tops;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // A row whose parent isn't among the rows becomes a root, so it isn't lost when the parent
        // was left out.
        if (!rows[i].parent || !ids.contains(*rows[i].parent)) tops.push_back(i);
        else children[*rows[i].parent].push_back(i);
    }
    // Built bottom-up from an explicit order: each row is reached once from
    // its top-level row, so rows in a cycle are never reached.
    std::vector<bool> placed(rows.size(), false);
    std::vector<std::size_t> order;  // pre-order
    std::vector<std::size_t> todo(tops.rbegin(), tops.rend());
    while (!todo.empty()) {
        std::size_t i = todo.back();
        todo.pop_back();
        // Rows that share an id also share their children, so a row can be pushed more than once;
        // the first visit counts.
        if (placed[i]) continue;
        placed[i] = true;
        order.push_back(i);
        if (auto it = children.find(rows[i].id); it != children.end())
            for (auto k = it->second.rbegin(); k != it->second.rend(); ++k) todo.push_back(*k);
    }
    // Each row's children are the ones it reached first; in reverse
    // pre-order every row comes after its descendants, so a child is
    // complete when its parent takes it.
    std::vector<std::vector<std::size_t>> kids(rows.size());
    std::vector<bool> seen(rows.size(), false);
    for (std::size_t i : order) {
        seen[i] = true;
        if (auto it = children.find(rows[i].id); it != children.end())
            for (std::size_t k : it->second)
                if (!seen[k]) kids[i].push_back(k), seen[k] = true;
    }
    // With 2 and 3 under 1, and 4 under 2, the order is 1, 2, 4, 3. Backwards, 2 takes 4 before 1
    // takes 2 and 3. The other way round, 2 would be moved away without its child.
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        for (std::size_t k : kids[*it]) rows[*it].node.children.push_back(std::move(rows[k].node));
    std::vector<PlanNode> out;
    // Top-level rows are in no list of children, so none of them has been moved from yet.
    for (std::size_t i : tops) out.push_back(std::move(rows[i].node));
    return out;
}

std::string raw_table(const db::ResultSet& rs) {
    std::string out = strutil::join(rs.columns, " | ");
    for (std::size_t r = 0; r < rs.row_count(); ++r) {
        out += '\n';
        for (std::size_t c = 0; c < rs.columns.size(); ++c) {
            if (c) out += " | ";
            // A column the rows are too narrow for is written as NULL, like a real NULL, so each
            // line has as many cells as the header.
            auto v = c < rs.rows.width() ? rs.cell(r, c) : std::nullopt;
            out += v ? *v : std::string_view("NULL");
        }
    }
    return out;
}

}  // namespace explain
