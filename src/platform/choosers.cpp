/*
 * Shows a file or folder dialog by running zenity or, where that isn't found, kdialog, and reading
 * the path it prints. Both public choosers go through ask, where a request without filters means a
 * folder. An installed answerer takes over before any program is looked for. It sits in one
 * process-wide object without a lock, so set it while no other thread is asking.
 */
#include "platform/choosers.h"

#include <unistd.h>

#include <cstdlib>

#include "platform/child.h"

namespace platform {

namespace {

ChooserAnswerer& answerer() {
    static ChooserAnswerer a;
    return a;
}

std::optional<std::string> find_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/" + name;
        // Empty parts of PATH are skipped: "/usr/bin::/bin" is searched as two folders, without
        // the current one.
        if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return std::nullopt;
}

// Runs the program without a shell and returns its first output line when
// it exits with 0 (the choosers exit with 1 on Cancel).
std::optional<std::string> run(const std::vector<std::string>& argv) {
    child::Command c{.argv = argv};
    // Its warnings go where ours do.
    c.err = child::Stream::inherit;
    auto ran = child::run(c);
    if (!ran || !ran->ok()) return std::nullopt;
    std::string out = std::move(ran->out);
    // The path is printed with a newline after it, which would otherwise become part of the file
    // name.
    if (auto nl = out.find('\n'); nl != std::string::npos) out.resize(nl);
    if (out.empty()) return std::nullopt;
    return out;
}

std::optional<std::filesystem::path> ask(const ChooserRequest& r) {
    if (answerer()) return answerer()(r);
    const bool folder = r.filters.empty();
    if (auto zenity = find_program("zenity")) {
        std::vector<std::string> argv{*zenity, "--file-selection", "--modal", "--title=" + r.title};
        if (folder) argv.push_back("--directory");
        for (auto& f : r.filters) {
            // A filter CSV with csv and tsv becomes "CSV | *.csv *.tsv" here and "CSV (*.csv
            // *.tsv)" for kdialog below.
            std::string spec = "--file-filter=" + f.name + " |";
            for (auto& e : f.extensions) spec += e == "*" ? " *" : " *." + e;
            argv.push_back(spec);
        }
        if (auto p = run(argv)) return std::filesystem::path(*p);
        // Cancel ends here; going on to kdialog would show a second dialog to someone who has just
        // closed the first.
        return std::nullopt;
    }
    if (auto kdialog = find_program("kdialog")) {
        std::vector<std::string> argv{*kdialog, "--title", r.title};
        if (folder) {
            argv.insert(argv.end(), {"--getexistingdirectory", "."});
        } else {
            std::string filter;
            for (auto& f : r.filters) {
                if (!filter.empty()) filter += "\n";
                std::string pats;
                for (auto& e : f.extensions) pats += (pats.empty() ? "" : " ") + (e == "*" ? std::string("*") : "*." + e);
                filter += f.name + " (" + pats + ")";
            }
            argv.insert(argv.end(), {"--getopenfilename", ".", filter});
        }
        if (auto p = run(argv)) return std::filesystem::path(*p);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> choose_file(const std::string& title, const std::vector<FileFilter>& filters) {
    // An empty list gets a catch-all filter, because passed on as it is it would ask for a folder.
    return ask({title, filters.empty() ? std::vector<FileFilter>{{"All files", {"*"}}} : filters});
}

std::optional<std::filesystem::path> choose_folder(const std::string& title) { return ask({title, {}}); }

void set_chooser_answerer(ChooserAnswerer a) { answerer() = std::move(a); }

}  // namespace platform
