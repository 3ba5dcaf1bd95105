// Saved queries as a folder of .sql files: the file format, listing, names,
// and saving without ever overwriting or deleting a file edited elsewhere.
#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "chart.h"
#include "complete.h"
#include "config.h"
#include "persist.h"
#include "saved.h"
#include "strutil.h"

namespace saved {

namespace fs = std::filesystem;

namespace {

// Byte length of the character at i, judged by its lead byte; i must be inside s. A stray
// continuation byte counts as 1, so callers always advance, and a character cut off by the end is
// clamped: 0xE2 with one byte after it gives 2.
std::size_t char_len(std::string_view s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    const std::size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    return std::min(n, s.size() - i);
}

// The first `limit` characters, and whether there were more.
std::pair<std::string_view, bool> first_chars(std::string_view s, std::size_t limit) {
    std::size_t i = 0;
    for (std::size_t n = 0; i < s.size() && n < limit; ++n) i += char_len(s, i);
    return {s.substr(0, i), i < s.size()};
}

// The views point into s. A final newline adds no empty line: "a\n" gives one line, "a\n\nb"
// three. A '\r' is dropped only in front of a newline.
std::vector<std::string_view> lines_of(std::string_view s) {
    std::vector<std::string_view> out;
    while (!s.empty()) {
        const auto nl = s.find('\n');
        std::string_view line = s.substr(0, nl);
        if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        out.push_back(line);
        if (nl == std::string_view::npos) break;
        s.remove_prefix(nl + 1);
    }
    return out;
}

std::string utc_text(std::uint64_t secs) {
    const double t = static_cast<double>(secs);
    // For 90061 seconds this is 3661, printed as T01:01:01Z.
    const std::uint64_t of_day = secs % 86400;
    char buf[16];
    std::snprintf(buf, sizeof buf, "T%02u:%02u:%02uZ", unsigned(of_day / 3600), unsigned(of_day / 60 % 60),
                  unsigned(of_day % 60));
    return chart::format_date(t, 1e9) + buf;
}

// Gives 0 when the file can't be examined or is dated before 1970.
std::uint64_t modified_secs(const fs::path& p) {
    struct stat st{};
    if (::stat(p.c_str(), &st) != 0 || st.st_mtim.tv_sec < 0) return 0;
    return static_cast<std::uint64_t>(st.st_mtim.tv_sec);
}

std::optional<std::string> name_of(const std::vector<config::ConnectionConfig>& conns, std::string_view id) {
    for (const auto& c : conns)
        if (c.id == id) return c.display_name();
    return std::nullopt;
}

// Compares bytes, not times, so a file that was merely touched counts as unchanged. A missing file
// does too, as there is no edit to lose. One that can't be read for another reason counts as
// changed, because its content is unknown.
bool changed_outside(const Stored& entry) {
    auto now_there = strutil::read_file(entry.path);
    if (!now_there) return now_there.error() != std::errc::no_such_file_or_directory;
    return *now_there != entry.text;
}

// A file that is already gone is no failure. Others are collected, not returned, so the save goes
// on with the remaining queries.
void remove_old_file(const fs::path& path, std::vector<std::string>& failures) {
    std::error_code ec;
    if (!fs::remove(path, ec) && ec && ec != std::errc::no_such_file_or_directory)
        failures.push_back(persist::display(path) + ": " + ec.message());
}

// Tries "stem.sql", then "stem (2).sql", "stem (3).sql" and so on. A name is passed over when
// another query's file had it before this save, when this save has claimed it, or when something
// on disk has it that isn't this query's own file.
fs::path free_file_path(const fs::path& dir, const std::string& stem, const std::string& id,
                        const std::map<std::string, Stored>& before, const std::vector<fs::path>& claimed) {
    const auto own = before.find(id);
    for (std::uint64_t n = 1;; ++n) {
        const fs::path candidate = dir / (n == 1 ? stem + ".sql" : stem + " (" + std::to_string(n) + ").sql");
        const bool others = std::any_of(before.begin(), before.end(), [&](const auto& e) {
            return e.first != id && e.second.path == candidate;
        });
        if (others || std::find(claimed.begin(), claimed.end(), candidate) != claimed.end()) continue;
        std::error_code ec;
        // symlink_status looks at the link itself, so a dangling link still counts as taken.
        const bool exists = fs::exists(fs::symlink_status(candidate, ec));
        if (exists && !(own != before.end() && own->second.path == candidate)) continue;
        return candidate;
    }
}

fs::path dir_of(const fs::path& file, const fs::path& folder) {
    return file.has_parent_path() ? file.parent_path() : folder;
}

}  // namespace

// Turns a query name into a file name without its extension. Each character outside the kept set
// becomes one '-', however many bytes it has: "Sales: Q1/Q2" gives "Sales- Q1-Q2".
std::string file_stem(std::string_view name) {
    std::string out;
    for (std::size_t i = 0; i < name.size();) {
        const std::size_t n = char_len(name, i);
        const std::string_view ch = name.substr(i, n);
        const bool keep = complete::is_alnum(complete::first_char(ch)) ||
                          (n == 1 && std::string_view(" -_.,()&+").find(ch[0]) != std::string_view::npos);
        out += keep ? ch : std::string_view("-");
        i += n;
    }
    // A leading dot would make the file hidden, and sql_files would skip it on the next load. A
    // name of dots alone ends up empty and falls back to "query".
    std::string_view s = strutil::trim(out);
    while (!s.empty() && s.front() == '.') s.remove_prefix(1);
    while (!s.empty() && s.back() == '.') s.remove_suffix(1);
    s = first_chars(s, 80).first;
    return s.empty() ? "query" : std::string(s);
}

std::vector<std::string> parse_tags(std::string_view text) {
    std::vector<std::string> out;
    for (std::size_t start = 0;;) {
        const auto comma = text.find(',', start);
        const std::string_view piece =
            strutil::trim(text.substr(start, comma == std::string_view::npos ? comma : comma - start));
        // "a, A,,b" gives a and b: empty pieces are dropped and the first spelling wins.
        if (!piece.empty() &&
            std::none_of(out.begin(), out.end(), [&](const std::string& t) { return strutil::iequals_ascii(t, piece); }))
            out.emplace_back(piece);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return out;
}

// Takes the first line that is neither blank nor a "--" comment, cut to 48 characters: "--
// monthly\n\nSELECT 1" gives "SELECT 1".
std::string suggest_name(std::string_view sql) {
    for (std::string_view line : lines_of(sql)) {
        line = strutil::trim(line);
        if (line.empty()) continue;
        if (first_chars(line, 1).second && line.starts_with("--")) continue;
        auto [kept, more] = first_chars(line, 48);
        return std::string(kept) + (more ? "…" : "");
    }
    return "Query";
}

std::string to_file(const SavedQuery& q, const std::optional<std::string>& connection_name) {
    std::string out;
    auto line = [&](std::string_view key, std::string_view value) {
        std::string l = "-- " + std::string(key) + ": " + std::string(value);
        // An empty value leaves "-- description:" without a trailing space; from_file still reads
        // that as an empty value.
        out += strutil::trim_end(l);
        out += '\n';
    };
    const auto name_lines = lines_of(q.name);
    // Only the first line of the name is kept, because a second one would break the header.
    line("name", name_lines.empty() ? std::string_view() : name_lines.front());
    // One header line per line of text; from_file joins them again with newlines.
    for (std::string_view d : lines_of(q.description)) line("description", d);
    if (!q.tags.empty()) line("tags", strutil::join(q.tags, ", "));
    if (connection_name) line("connection", *connection_name);
    if (!q.conn_id.empty()) line("connection-id", q.conn_id);
    if (!q.database.empty()) line("database", q.database);
    line("id", q.id);
    line("created", utc_text(q.created));
    line("updated", utc_text(q.updated));
    // This blank line ends the header, so SQL that itself begins with "-- name: x" is not read as
    // part of it. from_file removes just this line and the final newline, which keeps the SQL's
    // own.
    out += '\n';
    out += q.sql;
    out += '\n';
    return out;
}

ParsedFile from_file(std::string_view bytes, std::string_view relative, std::uint64_t modified) {
    ParsedFile out;
    SavedQuery& q = out.query;
    q = SavedQuery::make_default();
    // A fallback for files without an id line. Being built from the path, it stays the same from
    // load to load until the file moves.
    q.id = "file:" + std::string(relative);
    const auto slash = relative.rfind('/');
    const std::string_view file = slash == std::string_view::npos ? relative : relative.substr(slash + 1);
    const auto dot = file.rfind('.');
    q.name = std::string(dot == std::string_view::npos || dot == 0 ? file : file.substr(0, dot));
    q.created = q.updated = modified;

    // With the byte order mark left in place, the first line would not start with "-- " and the
    // header would be missed.
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')) text += bytes[i];

    static constexpr std::string_view known[] = {"name",          "description", "tags",    "connection",
                                                 "connection-id", "database",    "id",      "created",
                                                 "updated"};
    std::vector<std::string> description;
    std::string_view rest = text;
    bool consumed = false;
    auto time_of = [&](std::string_view v) -> std::uint64_t {
        // Text that isn't a date falls back to the file's time. The bounds matter because casting
        // a negative or too large double to an unsigned integer is undefined.
        const auto t = chart::parse_date(v);
        if (!t) return modified;
        return *t <= 0 ? 0 : *t >= 1.8e19 ? UINT64_MAX : static_cast<std::uint64_t>(*t);
    };
    while (!rest.empty()) {
        const auto nl = rest.find('\n');
        const std::string_view line = rest.substr(0, nl);
        if (line.empty() || !line.starts_with("-- ")) break;
        // The first colon ends the key, so values such as times may hold colons themselves.
        const auto colon = line.find(':', 3);
        if (colon == std::string_view::npos) break;
        const std::string_view key = strutil::trim(line.substr(3, colon - 3));
        // An ordinary comment such as "-- Note: check totals" ends the header here and stays in
        // the SQL.
        if (std::find(std::begin(known), std::end(known), key) == std::end(known)) break;
        std::string_view value = line.substr(colon + 1);
        // Drops just the one space to_file adds, so an indented description line keeps its indent.
        if (value.starts_with(' ')) value.remove_prefix(1);
        // A repeated key overwrites the earlier value, except for description, whose lines add up.
        // The last branch takes "updated" because it is the one known key left; a new key needs a
        // branch before it.
        if (key == "id") q.id = value;
        else if (key == "name") q.name = value;
        else if (key == "database") q.database = value;
        else if (key == "connection-id") q.conn_id = value;
        else if (key == "tags") q.tags = parse_tags(value);
        else if (key == "connection") out.connection_name = std::string(value);
        else if (key == "description") description.emplace_back(value);
        else if (key == "created") q.created = time_of(value);
        else q.updated = time_of(value);
        consumed = true;
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        if (nl == std::string_view::npos) break;
    }
    q.description = strutil::join(description, "\n");
    // Only a file with a header loses a blank line here; in plain SQL a leading blank line belongs
    // to the query.
    if (consumed && rest.starts_with('\n')) rest.remove_prefix(1);
    if (rest.ends_with('\n')) rest.remove_suffix(1);
    q.sql = rest;
    return out;
}

std::vector<fs::path> sql_files(const fs::path& folder) {
    std::vector<fs::path> out;
    std::vector<fs::path> stack{folder};
    std::set<fs::path> visited;
    while (!stack.empty()) {
        const fs::path dir = std::move(stack.back());
        stack.pop_back();
        std::error_code ec;
        const fs::path canonical = fs::canonical(dir, ec);
        // Resolved paths are remembered, so a link back to a parent folder can't loop. A folder
        // that can't be resolved is skipped.
        if (ec || !visited.insert(canonical).second) continue;
        fs::directory_iterator it(dir, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            const fs::path& p = it->path();
            const std::string name = p.filename().string();
            if (name.starts_with('.')) continue;
            // Has its own error code, so an entry whose type can't be read doesn't end the listing
            // of its folder.
            std::error_code kind;
            if (fs::is_directory(p, kind)) {
                stack.push_back(p);
                continue;
            }
            const auto dot = name.rfind('.');
            if (dot != std::string::npos && strutil::iequals_ascii(std::string_view(name).substr(dot + 1), "sql"))
                out.push_back(p);
        }
    }
    // The order must not depend on the disk: load_folder lets the first file with a given id keep
    // it.
    std::sort(out.begin(), out.end());
    return out;
}

Library load_folder(const fs::path& folder) {
    Library lib;
    lib.folder = folder;
    const auto conns = config::load_connections();
    for (const fs::path& path : sql_files(folder)) {
        auto bytes = strutil::read_file(path);
        // A skipped file never enters `stored`, so a save neither rewrites nor deletes it, and
        // free_file_path avoids its name.
        if (!bytes || !strutil::valid_utf8(*bytes)) continue;
        std::string rel = path.lexically_relative(folder).generic_string();
        if (rel.empty() || rel.starts_with("..")) rel = path.generic_string();
        std::replace(rel.begin(), rel.end(), '\\', '/');
        ParsedFile parsed = from_file(*bytes, rel, modified_secs(path));
        SavedQuery& q = parsed.query;
        // When the file's connection id isn't configured here, the first connection with the same
        // display name takes its place.
        if (!name_of(conns, q.conn_id) && parsed.connection_name) {
            for (const auto& c : conns)
                if (c.display_name() == *parsed.connection_name) {
                    q.conn_id = c.id;
                    break;
                }
        }
        // For example, a copied file repeats the id of its source. The later path gets an id of
        // its own, so both queries show up.
        if (lib.stored.contains(q.id)) q.id = "file:" + rel;
        // Stored after the id and connection were settled, so it equals the query in the list and
        // the next save sees no change. It must also come before the move below.
        lib.stored[q.id] = Stored{path, q, std::move(*bytes)};
        lib.queries.push_back(std::move(q));
    }
    std::stable_sort(lib.queries.begin(), lib.queries.end(),
                     [](const SavedQuery& a, const SavedQuery& b) { return a.updated > b.updated; });
    lib.signature = signature(folder);
    return lib;
}

std::expected<void, std::string> save_folder(Library& lib) {
    const fs::path folder = *lib.folder;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(persist::display(folder) + ": " + ec.message());

    const auto conns = config::load_connections();
    // The state at the start, kept apart because lib.stored is updated while files are written.
    const std::map<std::string, Stored> before = lib.stored;
    std::map<std::string, Stored> fresh;
    // Paths this save has written or has to leave alone.
    std::vector<fs::path> claimed;
    std::vector<std::string> notes, failures;

    for (const SavedQuery& q : lib.queries) {
        const auto old = before.find(q.id);
        const Stored* entry = old == before.end() ? nullptr : &old->second;
        // An unchanged query isn't written, and its file isn't even read, so an outside edit to it
        // survives.
        if (entry && entry->query == q) {
            claimed.push_back(entry->path);
            fresh[q.id] = *entry;
            continue;
        }
        // Both versions are kept: the edited file stays as it is, and the query goes into a new
        // file beside it under a new id.
        if (entry && changed_outside(*entry)) {
            SavedQuery copy = q;
            copy.id = persist::new_uuid();
            copy.name = q.name + " (conflicting copy)";
            const fs::path path =
                free_file_path(dir_of(entry->path, folder), file_stem(copy.name), copy.id, before, claimed);
            auto written = persist::write_atomic(path, to_file(copy, name_of(conns, copy.conn_id)), false);
            if (!written) return std::unexpected(written.error());
            notes.push_back("\u201C" + q.name + "\u201D was changed outside Quilvane, so your version was saved as " +
                            persist::display(path));
            claimed.push_back(path);
            claimed.push_back(entry->path);
            // Keeps the id in `fresh`, so the deletion pass below skips the edited file.
            fresh[q.id] = *entry;
            continue;
        }
        const std::string stem = file_stem(q.name);
        fs::path path;
        if (entry) {
            const std::string old_stem = entry->path.stem().string();
            // A query "Report" stored as "Report (2).sql" stays there; comparing the stems alone
            // would look for a new name at every change.
            if (old_stem == stem || old_stem.starts_with(stem + " (")) path = entry->path;
            else path = free_file_path(dir_of(entry->path, folder), stem, q.id, before, claimed);
        } else {
            path = free_file_path(folder, stem, q.id, before, claimed);
        }
        std::string text = to_file(q, name_of(conns, q.conn_id));
        auto written = persist::write_atomic(path, text, false);
        if (!written) return std::unexpected(written.error());
        // The old file goes only after the new one is written, so a failed write still leaves a
        // copy on disk.
        if (entry && path != entry->path) remove_old_file(entry->path, failures);
        claimed.push_back(path);
        Stored now_stored{path, q, std::move(text)};
        // Known at once: a save that stops at a later file must not take
        // this one for an outside edit next time.
        lib.stored[q.id] = now_stored;
        fresh[q.id] = std::move(now_stored);
    }

    // What is left here was stored before but is no longer in the library, so its file is deleted,
    // unless its content was changed outside.
    for (const auto& [id, entry] : before) {
        if (fresh.contains(id) || std::find(claimed.begin(), claimed.end(), entry.path) != claimed.end()) continue;
        if (changed_outside(entry))
            notes.push_back(persist::display(entry.path) + " was changed outside Quilvane, so it wasn't deleted");
        else
            remove_old_file(entry.path, failures);
    }

    if (notes.empty()) {
        lib.stored = std::move(fresh);
        // Taken after the writes, so the next folder check doesn't see them as outside changes.
        lib.signature = signature(folder);
        if (failures.empty()) return {};
        return std::unexpected("an old query file couldn't be removed, so it will show up again: " +
                               strutil::join(failures, "; "));
    }
    // A note means the disk holds something the list doesn't, so the whole library is read again.
    // load_from leaves the git status empty, so the last one is carried over.
    std::optional<GitStatus> git = std::move(lib.git);
    lib = Library::load_from(folder);
    lib.git = std::move(git);
    notes.insert(notes.end(), failures.begin(), failures.end());
    // Returned as an error so that the caller can show the notes, although the queries have been
    // written.
    return std::unexpected(strutil::join(notes, "; "));
}

}  // namespace saved
