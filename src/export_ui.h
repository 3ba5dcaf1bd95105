// The export window's small pieces that tests and the CSV Formats editor
// reach: the footer's row count, the copy button's hover text, and the
// numbered preview of the output text.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "export.h"

struct ImFont;

namespace export_data {

// "1 row", "0 rows", "12 rows".
std::string rows_label(std::size_t rows);
std::string_view copy_hint(settings::ExportExtractor kind);
// The preview's lines: split at line feeds (a final one makes no empty
// line), tabs shown as "→" and carriage returns as "␍".
std::vector<std::string> split_lines(std::string_view text);
// The text as a numbered, striped grid that scrolls both ways.
void preview_ui(std::string_view text, ImFont* font);

}  // namespace export_data
