// The "compare_tables" tool: two tables found by name, their structures
// compared; only the rows that differ are written.
#include "compare.h"
#include "mcp.h"
#include "strutil.h"

namespace mcp {

namespace {

// The side's name and description as one text; null for a missing side.
Json side_text(const std::optional<compare::Side>& s) {
    if (!s) return nullptr;
    return std::string(strutil::trim(s->name + " " + s->text));
}

Json differing(const std::vector<compare::Row>& rows) {
    Json out = Json::array();
    for (const auto& r : rows) {
        if (r.diff == compare::Diff::Same) continue;
        Json e;
        e["difference"] = std::string(compare::to_string(r.diff));
        e["left"] = side_text(r.left);
        e["right"] = side_text(r.right);
        out.push_back(std::move(e));
    }
    return out;
}

}  // namespace

asio::awaitable<ToolOutcome> Server::compare(config::ConnectionConfig c, std::string database, std::string other,
                                             Json args) {
    auto find_left = object(c, database, args, "table");
    auto left = co_await std::move(find_left);
    if (!left) co_return std::unexpected(left.error());
    auto read_left = db::relation_details(left->session, left->schema, left->object);
    auto left_details = co_await std::move(read_left);
    if (!left_details) co_return std::unexpected(left_details.error());

    // The first table's schema is not carried over: the second is looked up
    // in "other_schema", its own dotted prefix or its database's default.
    Json second = args.is_object() ? args : Json::object();
    second.erase("schema");
    if (auto s = arg(args, "other_schema")) second["schema"] = *s;
    auto find_right = object(c, other, std::move(second), "other_table");
    auto right = co_await std::move(find_right);
    if (!right) co_return std::unexpected(right.error());
    auto read_right = db::relation_details(right->session, right->schema, right->object);
    auto right_details = co_await std::move(read_right);
    if (!right_details) co_return std::unexpected(right_details.error());

    auto cmp = compare::compare(*left_details, *right_details);
    Json r;
    r["left"] = left->schema + "." + left->object.name;
    r["right"] = right->schema + "." + right->object.name;
    r["differences"] = cmp.differences();
    r["columns"] = differing(cmp.columns);
    r["indexes"] = differing(cmp.indexes);
    r["keys"] = differing(cmp.keys);
    co_return r;
}

}  // namespace mcp
