// The dialog that asks for the table name a result is pinned under in the
// Local database. The application core owns its state and runs the pin.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace local {

enum class PinAction : std::uint8_t { Cancel, Pin };

struct PinDialog {
    std::string name;
    std::string label;  // where the rows come from
    std::optional<std::string> error;
    std::uint64_t tab = 0;
    std::uint64_t rows = 0;
    std::uint64_t columns = 0;
    bool replace = false;
    bool more = false;
    bool busy = false;

    bool can_pin() const;
    // "Copy 1,234 rows and 2 columns from … into the Local connection …"
    std::string heading() const;
    // One frame of the dialog's contents.
    std::optional<PinAction> contents();
};

}  // namespace local
