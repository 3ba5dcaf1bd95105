// The import window's pieces that tests reach: where its reads run, the
// progress text and how one preview cell shows.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "app/context.h"
#include "import.h"

namespace rt {
class Runtime;
}

namespace import {

// The runtime whose blocking pool reads the file (the global one when
// none) and the context to wake when a read ends.
void set_runtime(ImportDialog& d, rt::Runtime* runtime, app::ContextPtr ctx);

// "1,200 of 5,000 rows" while the job runs.
std::string progress_label(const Running& r);

struct PreviewCell {
    std::string text;      // the first 40 characters, or "NULL"
    bool null = false;     // shown in weak italics
    bool refused = false;  // shown in red: can't go into the column
};
// A value as the row check sees it.
std::optional<PreviewCell> preview_cell(const ImportPlan& plan, const Loaded& column, std::string_view value);

}  // namespace import
