// Result columns and rows as the query stream hands them out. Rows share
// their result set's column list.
#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "tds/codec/column_data.h"
#include "tds/codec/type_info.h"

namespace tds {

struct Column {
    std::string name;
    codec::ColumnType column_type = codec::ColumnType::Null;
    bool operator==(const Column&) const = default;
};

using Columns = std::shared_ptr<const std::vector<Column>>;

struct Row {
    std::vector<codec::ColumnData> values;
    Columns columns;
    std::size_t result_index = 0;

    // The values alone; the reference to the column list goes with the row.
    std::vector<codec::ColumnData> into_values() && {
        columns.reset();
        return std::move(values);
    }
};

}  // namespace tds
