#include "tools.h"

namespace tools {

bool built(Tool t) {
    switch (t) {
        case Tool::SaveQuery: case Tool::SavedQueries: case Tool::Dump: case Tool::TableDesigner: case Tool::DdlDialog:
        case Tool::Export: case Tool::Import: case Tool::MockData: case Tool::Diagram: case Tool::TableCopy:
        case Tool::AiAssistant: case Tool::Compare: case Tool::DataCompare:
            return true;
        case Tool::Chart:
            return true;
    }
    return false;
}

std::string_view name(Tool t) {
    switch (t) {
        case Tool::SaveQuery: return "Saving queries";
        case Tool::SavedQueries: return "The saved-queries browser";
        case Tool::Export: return "Export";
        case Tool::Import: return "Import";
        case Tool::TableDesigner: return "The table designer";
        case Tool::DdlDialog: return "Adding columns, indexes and keys";
        case Tool::MockData: return "Generating data";
        case Tool::TableCopy: return "Copying tables";
        case Tool::Dump: return "Dump and restore";
        case Tool::Compare: return "Comparing table structure";
        case Tool::DataCompare: return "Comparing table data";
        case Tool::Diagram: return "The ER diagram";
        case Tool::Chart: return "The chart view";
        case Tool::AiAssistant: return "The AI assistant";
    }
    return {};
}

std::optional<std::string> unavailable(Tool t) {
    if (built(t)) return std::nullopt;
    return std::string(name(t)) + " isn't available in this version";
}

std::optional<std::string> unavailable(std::optional<Tool> t) {
    return t ? unavailable(*t) : std::nullopt;
}

}  // namespace tools
