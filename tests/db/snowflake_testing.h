// Answers of the fake SQL API and a connection record pointing at it.
#pragma once
#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

#include "config.h"
#include "support/fake_sql_api.h"

namespace sftest {

using Json = nlohmann::json;
using Cols = std::vector<std::pair<std::string, std::string>>;  // name, type

// A finished statement's answer; `patch` is merged over it.
inline std::string result(const Cols& cols, Json rows, Json patch = Json::object()) {
    Json j;
    j["resultSetMetaData"]["rowType"] = Json::array();
    for (const auto& [name, type] : cols) j["resultSetMetaData"]["rowType"].push_back({{"name", name}, {"type", type}});
    j["resultSetMetaData"]["numRows"] = rows.size();
    j["data"] = std::move(rows);
    j.merge_patch(patch);
    return j.dump();
}

inline fake::Reply ok(std::string body) { return fake::Reply{200, std::move(body)}; }
inline fake::Reply one_row() { return ok(result({{"1", "fixed"}}, Json::array({Json::array({"1"})}))); }

// The "statement" text of a submission (empty for other requests).
inline std::string statement_of(const fake::Recorded& r) {
    auto j = Json::parse(r.body, nullptr, false);
    return j.is_object() && j.contains("statement") && j["statement"].is_string() ? j["statement"].get<std::string>()
                                                                                  : std::string();
}

inline config::ConnectionConfig record(const fake::SqlApi& api) {
    config::ConnectionConfig c;
    c.driver = config::Driver::Snowflake;
    c.host = api.base() + "/";
    c.user = "someone";
    c.password = " tok-123 ";
    c.snowflake_auth = config::SnowflakeAuth::AccessToken;
    c.warehouse = "wh";
    c.role = "\"Analyst\"";
    c.schema = "sales";
    return c;
}

}  // namespace sftest
