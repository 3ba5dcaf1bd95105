#include "db/error.h"

#include <cstdio>

namespace db {

DbErrorKind DbError::kind_of_sqlstate(std::string_view code) {
    if (code.size() == 5) {
        if (code == "57014" || code == "HY008") return DbErrorKind::Cancelled;
        if (code == "57P01" || code == "57P02" || code == "57P03") return DbErrorKind::ConnectionLost;
    }
    if (code.size() < 2) return DbErrorKind::Sql;
    if (code.starts_with("28")) return DbErrorKind::Authentication;
    if (code.starts_with("08")) return DbErrorKind::ConnectionLost;
    return DbErrorKind::Sql;
}

DbError DbError::prefixed(std::string_view prefix) const& {
    DbError e = *this;
    e.message.insert(0, prefix);
    return e;
}

DbError DbError::prefixed(std::string_view prefix) && {
    message.insert(0, prefix);
    return std::move(*this);
}

std::string human_count(double x) {
    char buf[64];
    if (x >= 1e9) std::snprintf(buf, sizeof buf, "%.1fG", x / 1e9);
    else if (x >= 1e6) std::snprintf(buf, sizeof buf, "%.1fM", x / 1e6);
    else if (x >= 1e3) std::snprintf(buf, sizeof buf, "%.1fK", x / 1e3);
    else std::snprintf(buf, sizeof buf, "%.0f", x);
    return buf;
}

std::string quote_literal(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('\'');
    for (char c : text) {
        if (c == '\'') out.push_back('\'');
        out.push_back(c);
    }
    out.push_back('\'');
    return out;
}

std::string not_one_row(std::uint64_t count, std::string_view statement) {
    std::string out = "An edit matched " + std::to_string(count) +
                      " rows instead of one, so no changes were saved (the row may have changed or been deleted since it was read): ";
    out.append(statement);
    return out;
}

}  // namespace db
