// The tool windows and whether this build has each one. Every entry that
// opens a tool (menu commands, context menus, toolbar buttons) asks here:
// while a tool isn't built its entries are disabled and say so on hover.
// Finishing a tool means switching it on in `built` and nowhere else.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tools {

enum class Tool : std::uint8_t {
    SaveQuery, SavedQueries, Export, Import, TableDesigner, DdlDialog, MockData, TableCopy, Dump, Compare,
    DataCompare, Diagram, Chart, AiAssistant,
};

bool built(Tool t);
// What the hover text calls the tool, as the subject of its sentence.
std::string_view name(Tool t);
// "Export isn't available in this version" while the tool isn't built.
std::optional<std::string> unavailable(Tool t);
std::optional<std::string> unavailable(std::optional<Tool> t);

}  // namespace tools
