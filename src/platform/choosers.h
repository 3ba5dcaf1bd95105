// The desktop's file-open and folder dialogs. GLFW has none, so the
// desktop's own chooser program (zenity, else kdialog) is run and waited
// for, as a native modal dialog would be. Tests install an answerer.
#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;  // without the dot; "*" for all files
};

struct ChooserRequest {
    std::string title;
    std::vector<FileFilter> filters;  // empty: a folder is chosen
};

// The chosen path, or nothing when the user cancelled (or no chooser runs here).
std::optional<std::filesystem::path> choose_file(const std::string& title, const std::vector<FileFilter>& filters);
std::optional<std::filesystem::path> choose_folder(const std::string& title);

using ChooserAnswerer = std::function<std::optional<std::filesystem::path>(const ChooserRequest&)>;
// Replaces the desktop's dialogs (empty: back to them).
void set_chooser_answerer(ChooserAnswerer answerer);

}  // namespace platform
