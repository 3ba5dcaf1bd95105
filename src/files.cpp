// Shared folders and path resolution, the file tool definitions, and the
// dispatcher that runs a tool by name.
#include "files.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "chart.h"
#include "db/credentials.h"
#include "strutil.h"

namespace files {

namespace fs = std::filesystem;

namespace detail {

// A missing key, a value of another type and arguments that aren't an object all give nullopt, so
// callers can't tell them apart. An empty string still comes back as a value.
std::optional<std::string> text_arg(const Json& args, std::string_view key) {
    if (!args.is_object()) return std::nullopt;
    auto it = args.find(key);
    if (it == args.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// Yields nullopt for -1, 2.5 or "3" just as for a missing key; 0 comes back as 0.
std::optional<std::uint64_t> count_arg(const Json& args, std::string_view key) {
    if (!args.is_object()) return std::nullopt;
    auto it = args.find(key);
    if (it == args.end()) return std::nullopt;
    if (it->is_number_unsigned()) return it->get<std::uint64_t>();
    // A whole number can also be stored as signed, as one built from a C++ int is, so the unsigned
    // test above isn't enough. The sign is checked before the cast, which would turn -1 into a
    // huge count.
    if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(it->get<std::int64_t>());
    return std::nullopt;
}

// The error names the key, as in "to is required". Blank text passes here and is refused by
// resolve.
std::expected<Resolved, std::string> path_arg(const std::vector<SharedFolder>& folders, const Json& args,
                                              std::string_view key, bool change, const Guard& guard, Last last) {
    auto text = text_arg(args, key);
    if (!text) return std::unexpected(std::string(key) + " is required");
    return resolve(folders, *text, change, guard, last);
}

// Lists the names in an open folder while leaving the caller's descriptor open. A folder that
// can't be read gives an empty list, the same as an empty folder.
std::vector<std::string> entries(int folder_fd) {
    std::vector<std::string> out;
    // fdopendir takes over the descriptor it gets and closedir closes it, so it is handed a copy.
    const int own = ::fcntl(folder_fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return out;
    DIR* d = ::fdopendir(own);
    // When fdopendir fails it hasn't taken the copy over, so the copy is closed here.
    if (!d) {
        ::close(own);
        return out;
    }
    // The copy shares the position of the original: from the start.
    ::rewinddir(d);
    while (auto* e = ::readdir(d)) {
        std::string_view n = e->d_name;
        // Other names that start with a dot, such as ".git", stay in the list.
        if (n != "." && n != "..") out.emplace_back(n);
    }
    ::closedir(d);
    // readdir promises no order. Sorting by bytes makes the result repeatable, with "B" before
    // "a".
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> entries(const fs::path& folder) {
    // O_DIRECTORY makes the open fail on a plain file, which then gives an empty list.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return {};
    auto out = entries(fd);
    ::close(fd);
    return out;
}

// Takes the error number as an argument because errno may be overwritten by the next library call;
// callers save it first.
std::string os_error(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }

std::string shown(const fs::path& p) { return strutil::lossy_utf8(p.native()); }

// Compares text only, so both paths must already be canonical, and the root must have no slash at
// its end unless it is "/". A root counts as inside itself.
bool inside(const fs::path& path, const fs::path& root) {
    const std::string& p = path.native();
    const std::string& r = root.native();
    // "/" already ends in the slash that the last test looks for: for "/etc" that test would see
    // the "e" at index 1 and say no.
    if (r == "/") return !p.empty() && p[0] == '/';
    if (p.compare(0, r.size(), r) != 0) return false;
    // The prefix must end at a whole name. With root "/a/b", "/a/b/c" is inside, but "/a/bc"
    // isn't, since its next character is "c".
    return p.size() == r.size() || p[r.size()] == '/';
}

}  // namespace detail

using detail::os_error;
using detail::shown;

namespace {

// Also the answer when folders are listed in the settings but none of them can be resolved, since
// resolve looks at what roots() returns.
const char* const no_folders =
    "No folders are shared with AI assistants. The user can share one in Quilvane: Settings \u203a AI Engines \u203a "
    "Files.";

// The path's names, "." and empty ones left out; ".." kept for the caller.
std::vector<std::string> names_of(std::string_view p) {
    std::vector<std::string> out;
    std::size_t i = 0;
    // "/a//./b/" gives "a" and "b". A slash at the end leaves no trace in the result, so resolve
    // goes back to the full text when that slash matters.
    while (i <= p.size()) {
        std::size_t j = p.find('/', i);
        if (j == std::string_view::npos) j = p.size();
        auto name = p.substr(i, j - i);
        // ".." can't be cancelled against the name before it here: if that name is a link, ".."
        // leads to the parent of the link's target.
        if (!name.empty() && name != ".") out.emplace_back(name);
        i = j + 1;
    }
    return out;
}

// Builds an absolute path from the first `count` names: "a", "b", "c" with 2 gives "/a/b". `count`
// must not exceed the number of names.
std::string joined(const std::vector<std::string>& names, std::size_t count) {
    if (count == 0) return "/";
    std::string out;
    for (std::size_t k = 0; k < count; ++k) out += "/" + names[k];
    return out;
}

// Follows every link and "..", so the whole path has to exist; otherwise the errno of realpath is
// returned. realpath allocates the buffer, which is freed once copied.
std::expected<fs::path, int> canonical(const std::string& p) {
    char* real = ::realpath(p.c_str(), nullptr);
    if (!real) return std::unexpected(errno);
    fs::path out(real);
    std::free(real);
    return out;
}

}  // namespace

// Reads the settings file on each call, so an edit to the shares counts from the next call. A file
// that can't be read or parsed means no shares.
std::vector<SharedFolder> shared() {
    std::vector<SharedFolder> out;
    auto text = strutil::read_file(settings::settings_path());
    if (!text) return out;
    auto s = settings::from_json(*text);
    if (!s) return out;
    for (auto& f : s->ai.shared_folders)
        if (!strutil::is_blank(f.path)) out.push_back(f);
    return out;
}

// Folders that can't be resolved, such as deleted ones, are skipped, so the result can be shorter
// than the input. The order is kept because resolve relies on it: the first root takes relative
// paths, and the later of two equal roots decides.
std::vector<Root> roots(const std::vector<SharedFolder>& folders) {
    std::vector<Root> out;
    for (const auto& f : folders) {
        auto trimmed = strutil::trim(f.path);
        // A NUL would cut the path short at the system call.
        if (trimmed.empty() || trimmed.find('\0') != std::string_view::npos) continue;
        // Links in the share's own path are followed too. If "/data" links to "/mnt/d", the root
        // is "/mnt/d", which is what resolved paths below it start with.
        auto c = canonical(db::credentials::expand_home(trimmed).native());
        if (c) out.push_back({std::move(*c), f.allow_changes});
    }
    return out;
}

std::expected<Resolved, std::string> resolve(const std::vector<SharedFolder>& folders, std::string_view path,
                                             bool change) {
    return resolve(folders, path, change, Guard::process());
}

// Turns the given text into a canonical path plus the root that holds it, or a message saying why
// not. The access checks come after links and ".." are resolved, so they judge the real location
// and not the spelling.
std::expected<Resolved, std::string> resolve(const std::vector<SharedFolder>& folders, std::string_view path,
                                             bool change, const Guard& guard, Last last) {
    auto rs = roots(folders);
    if (rs.empty()) return std::unexpected(std::string(no_folders));
    const std::string given(strutil::trim(path));
    if (given.empty()) return std::unexpected(std::string("path is required"));
    const std::string invalid = given + " isn't a valid path";
    // The system would read the text only up to a NUL: refused, not cut.
    if (given.find('\0') != std::string::npos) return std::unexpected(invalid);

    std::string full = db::credentials::expand_home(given).native();
    // A relative path goes below the first root that could be resolved: "a.txt" with "/srv/docs"
    // becomes "/srv/docs/a.txt".
    if (full.empty() || full[0] != '/') full = rs.front().path.native() + "/" + full;

    // The longest part that exists; a dangling link counts as existing.
    std::vector<std::string> names = names_of(full);
    std::size_t count = names.size();
    std::vector<std::string> missing;
    struct stat st{};
    // Drops names from the end until the rest exists. For "/srv/docs/new/x.txt" with only
    // "/srv/docs" present, count goes from 4 to 2 and missing holds "x.txt", "new", deepest first.
    // With stat instead of lstat, a dangling link would pass for a name that is still free.
    while (::lstat(joined(names, count).c_str(), &st) != 0) {
        // A ".." behind a missing folder has nothing to resolve against, so "/a/none/../b" is
        // refused when "none" doesn't exist.
        if (count == 0 || names[count - 1] == "..") return std::unexpected(invalid);
        missing.push_back(names[count - 1]);
        --count;
    }
    // A link kept as itself: its folder is made canonical, its own name is not.
    // "link/" and "link/." ask for what the link leads to, as the system reads them.
    if (last == Last::Keep && missing.empty() && count > 0 && S_ISLNK(st.st_mode) &&
        std::string_view(full).substr(full.rfind('/') + 1) == names[count - 1]) {
        // Moving the link's name to missing lets canonical see just the folder, and the loop below
        // puts the name back. st still describes the full path here, because nothing was missing.
        missing.push_back(names[count - 1]);
        --count;
    }
    auto base = canonical(joined(names, count));
    // Reached, for instance, by a dangling link, which lstat finds but realpath can't follow.
    if (!base) return std::unexpected(given + ": " + os_error(base.error()));
    fs::path resolved = std::move(*base);
    // Backwards, because the deepest name was stored first.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (*it == "." || *it == "..") return std::unexpected(invalid);
        resolved /= *it;
    }

    // The longest matching root is the innermost one, and its setting decides: with "/srv" open to
    // changes and "/srv/docs" read-only, a file in "/srv/docs" is read-only. On equal length the
    // later entry wins.
    const Root* chosen = nullptr;
    for (const auto& r : rs)
        if (detail::inside(resolved, r.path) && (!chosen || r.path.native().size() >= chosen->path.native().size()))
            chosen = &r;
    if (!chosen) {
        std::vector<std::string> listed;
        for (const auto& r : rs) listed.push_back(shown(r.path));
        return std::unexpected(shown(resolved) + " isn't in a folder shared with AI assistants (shared: " +
                               strutil::join(listed, ", ") + ")");
    }
    const std::string read_only =
        " is shared read-only. The user can allow changes in Quilvane: Settings \u203a AI Engines \u203a Files.";
    if (change && !chosen->allow_changes) return std::unexpected(shown(chosen->path) + read_only);
    // A change to a folder holding a read-only share would move or remove
    // that share's files along with it.
    if (change)
        for (auto r = rs.begin(); r != rs.end(); ++r) {
            // The resolved folder itself was already judged through `chosen`; just the roots
            // strictly below it matter here. Changing "/srv" is refused while "/srv/docs" is
            // shared read-only.
            if (r->path == resolved || !detail::inside(r->path, resolved)) continue;
            // Of one folder listed twice, the later entry decides.
            auto last = std::find_if(rs.rbegin(), rs.rend(), [&](const Root& o) { return o.path == r->path; });
            if (!last->allow_changes)
                return std::unexpected(shown(resolved) + " holds " + shown(r->path) + ", which" + read_only);
        }
    // The guard is asked last and sees the canonical path; its reason becomes the error text.
    if (auto why = guard.refusal(resolved, change)) return std::unexpected(std::move(*why));
    // `chosen` points into the local `rs`, so the root's path is copied into the result.
    return Resolved{std::move(resolved), chosen->path};
}

// Times before 1970 give nullopt, and fractions of a second are dropped.
std::optional<std::string> modified(const struct stat& st) {
    if (st.st_mtim.tv_sec < 0) return std::nullopt;
    return chart::format_date(static_cast<double>(st.st_mtim.tv_sec), 0) + " UTC";
}

// ---- definitions ----

namespace schema {

// A null description leaves the key out of the schema.
Json text(const char* description) {
    Json s;
    s["type"] = "string";
    if (description) s["description"] = description;
    return s;
}

Json object(std::vector<std::pair<const char*, Json>> props, std::vector<const char*> required) {
    // Made an object explicitly: with no properties, a default Json would be written as null
    // instead of {}.
    Json p = Json::object();
    for (auto& [k, v] : props) p[k] = std::move(v);
    Json s;
    s["type"] = "object";
    s["properties"] = std::move(p);
    // With nothing required, the key is left out instead of being an empty array.
    if (!required.empty()) {
        Json r = Json::array();
        for (auto* k : required) r.push_back(k);
        s["required"] = std::move(r);
    }
    return s;
}

}  // namespace schema

namespace {

using schema::text;

// Without a maximum, the schema states just the lower bound of 1.
Json count_schema(std::optional<int> maximum, const std::string& description) {
    Json s;
    s["type"] = "integer";
    s["minimum"] = 1;
    if (maximum) s["maximum"] = *maximum;
    s["description"] = description;
    return s;
}

// Used just in the description of max_lines: changing it alters what the assistant is told, not
// how many lines are read.
constexpr int default_lines = 2000;

}  // namespace

// Built anew on each call. The last field is true for the tools that change files: write, create,
// move and delete. A new tool needs its name here, in call_with and in describe; listed here
// alone, it makes call return nullopt.
std::vector<FileToolSpec> specs() {
    // Built ahead of the list because text() can't add the enum; it is moved into write_file's
    // schema below and is empty after that.
    Json mode = text("create (the default), overwrite or append");
    mode["enum"] = Json::array({"create", "overwrite", "append"});
    std::vector<FileToolSpec> out;
    out.push_back({"list_shared_folders", "List shared folders",
                   "The folders on the user's computer shared with assistants, and whether each allows changes. Only "
                   "files in these folders can be read or changed.",
                   schema::object({}, {}), false});
    out.push_back({"list_directory", "List a folder",
                   "Files and folders in a shared folder (or a folder inside one), with sizes and modification times.",
                   schema::object({{"path", text("Absolute path, ~/\u2026, or relative to the first shared folder "
                                                "(default: that folder)")},
                           {"depth", count_schema(4, "Levels to list (default 1)")}},
                          {}),
                   false});
    out.push_back({"read_file", "Read a text file",
                   "Read a text file (SQL, CSV, JSON, Markdown, \u2026), by lines. Long files come in parts: use "
                   "start_line to continue.",
                   schema::object({{"path", text("The file")},
                           {"start_line", count_schema(std::nullopt, "First line (default 1)")},
                           {"max_lines", count_schema(std::nullopt, "Lines to read (default " +
                                                                        std::to_string(default_lines) + ")")}},
                          {"path"}),
                   false});
    out.push_back({"file_info", "File info",
                   "Whether a path is a file or folder, its size and modification time, and whether it can be changed.",
                   schema::object({{"path", text("The file or folder")}}, {"path"}), false});
    out.push_back({"search_files", "Search files",
                   "Find files under a folder by name (wildcards * and ?) and optionally by text they contain "
                   "(case-insensitive), with the matching lines.",
                   schema::object({{"path", text("Folder to search (default: the first shared folder)")},
                           {"name", text("File name pattern, e.g. *.sql (default *)")},
                           {"contains", text("Only files containing this text")}},
                          {}),
                   false});
    out.push_back({"write_file", "Write a file",
                   "Write text to a file in a folder that allows changes. mode \"create\" (the default) makes a new "
                   "file and fails if it exists; \"overwrite\" replaces it; \"append\" adds to the end. Missing "
                   "folders are made.",
                   schema::object({{"path", text("The file")}, {"content", text("The text to write")}, {"mode", std::move(mode)}},
                          {"path", "content"}),
                   true});
    out.push_back({"create_folder", "Make a folder",
                   "Make a folder (and any missing folders above it) in a folder that allows changes.",
                   schema::object({{"path", text("The new folder")}}, {"path"}), true});
    out.push_back({"move_path", "Move or rename",
                   "Move or rename a file or folder, within folders that allow changes. Fails if the destination "
                   "exists.",
                   schema::object({{"from", text("What to move")}, {"to", text("Its new path")}}, {"from", "to"}),
                   true});
    out.push_back({"delete_path", "Delete", "Delete a file, or an empty folder, in a folder that allows changes.",
                   schema::object({{"path", text("The file or empty folder")}}, {"path"}), true});
    return out;
}

// ---- calls ----

namespace {

// Checks against specs(), so there is no second list of names to keep in step.
bool is_file_tool(std::string_view name) {
    for (const auto& s : specs())
        if (s.name == name) return true;
    return false;
}

}  // namespace

// Works on the folders it is given and doesn't read the settings. A name it doesn't know gives
// nullopt, so the caller can try other tools.
std::optional<Outcome> call_with(const std::vector<SharedFolder>& folders, std::string_view name, const Json& args) {
    if (name == "list_shared_folders") return tool::list_shared_folders(folders);
    if (name == "list_directory") return tool::list_directory(folders, args);
    if (name == "read_file") return tool::read_file(folders, args);
    if (name == "file_info") return tool::file_info(folders, args);
    if (name == "search_files") return tool::search_files(folders, args);
    if (name == "write_file") return tool::write_file(folders, args);
    if (name == "create_folder") return tool::create_folder(folders, args);
    if (name == "move_path") return tool::move_path(folders, args);
    if (name == "delete_path") return tool::delete_path(folders, args);
    return std::nullopt;
}

std::optional<Outcome> call(std::string_view name, const Json& args) {
    // Tested first so that calls meant for other tools don't read the settings file.
    if (!is_file_tool(name)) return std::nullopt;
    return call_with(shared(), name, args);
}

// Goes by the name and arguments alone: paths appear as they were given, not resolved, and the
// wording is the same whether or not the call succeeded.
std::optional<std::string> describe(std::string_view name, const Json& args) {
    // Arguments may lack even a required key, so "?" stands in for it.
    auto a = [&](std::string_view key) { return detail::text_arg(args, key).value_or("?"); };
    if (name == "read_file") return "Read " + a("path");
    if (name == "file_info") return "Looked at " + a("path");
    // The path is optional for this tool, so leaving it out gets a phrase instead of "?".
    if (name == "list_directory") return "Listed " + detail::text_arg(args, "path").value_or("the shared folder");
    if (name == "search_files") {
        auto what = detail::text_arg(args, "contains");
        // The text searched for comes before the name pattern: "total" within "*.sql" reads
        // "Searched for total". With neither it reads "Searched for files".
        if (!what) what = detail::text_arg(args, "name");
        return "Searched for " + what.value_or("files");
    }
    if (name == "write_file") return "Wrote " + a("path");
    if (name == "create_folder") return "Made the folder " + a("path");
    if (name == "move_path") return "Moved " + a("from") + " to " + a("to");
    if (name == "delete_path") return "Deleted " + a("path");
    if (name == "list_shared_folders") return std::string("Looked at the shared folders");
    return std::nullopt;
}

}  // namespace files
