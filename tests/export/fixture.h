// One small result holding what trips writers up: NULLs, quotes, separators,
// line breaks, '|', '<', '&', control characters, long and non-ASCII text.
#pragma once
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "export.h"

namespace export_fixture {

using db::ValueKind;
using export_data::Preview;
using export_data::Row;

// Supplies one in-memory result and compares an exporter's text byte for byte with a stored file.
// Some cells contradict their column's kind on purpose of coverage, such as "abc" and "inf" under
// Float, so writers meet values they cannot convert.
inline Preview result() {
    Preview p;
    p.columns = {"id", "name", "price", "ok", "at", "note"};
    p.kinds = {ValueKind::Integer, ValueKind::Text, ValueKind::Float, ValueKind::Boolean, ValueKind::DateTime};
    p.rows = {
        {"1", "O'Brien, \"Bob\"", "12.50", "t", "2024-02-29 13:45:00", "a|b <c> & d"},
        {"2", std::nullopt, "1e3", "false", "2024-03-01", std::nullopt},
        {"3", "line one\nline two\r\nthree", "abc", "yes", "2024-03-01T10:00:00.25+02:00", "bell\a tab\t*x* `y` \\z"},
        {"4", "Zoë 東京 ünïcödé", "-0.5", "1", std::nullopt, std::string(50, 'L')},
        {"5", "", "inf", std::nullopt, "not a date", "; DROP TABLE t; --"},
    };
    p.target = {"\"people\"", {"id", "name", "price", "ok", "at", "note"}, {0}, Dialect::Postgres};
    return p;
}

// Compares with tests/export/golden/<name>; QUILVANE_UPDATE_GOLDEN=1 rewrites it.
inline void golden(const std::string& name, const std::string& text) {
    std::string path = std::string(EXPORT_TEST_DIR) + "/golden/" + name;
    // The variable only has to exist, whatever its value. In this mode nothing is compared, so the
    // test passes with any text.
    if (std::getenv("QUILVANE_UPDATE_GOLDEN")) {
        std::ofstream(path, std::ios::binary) << text;
        return;
    }
    // Binary mode on both sides keeps the \r\n inside cells from being translated.
    std::ifstream in(path, std::ios::binary);
    // Ends this helper only; the calling test carries on.
    ASSERT_TRUE(in) << "missing golden file " << path;
    std::stringstream want;
    want << in.rdbuf();
    EXPECT_EQ(text, want.str()) << "differs from " << path;
}

}  // namespace export_fixture
