// Mock data generator. This part holds the SQL type classifier the data
// tools share, and the small number helpers that go with it.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace mock_data {

enum class Class : std::uint8_t {
    Integer = 0,
    OtherNumber = 1,
    Boolean = 2,
    Date = 3,
    DateTime = 4,
    Time = 5,
    Uuid = 6,
    Json = 7,
    Binary = 8,
    Text = 9,
    Other = 10,
};

// The broad class of a column type name of any engine.
Class class_of(std::string_view type_name);

// Precision and scale from the first parenthesised part of a type text.
std::pair<std::optional<std::uint32_t>, std::optional<std::uint32_t>> precision_scale(std::string_view type_text);

// 1234567 -> "1,234,567".
std::string group_digits(std::uint64_t n);

}  // namespace mock_data
