// Delimited text by preset, file names, and the export window's rendering.
#include "export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <re2/re2.h>

namespace export_data {

namespace {

// Decodes the code point at `i` and moves past it; a stray byte counts as
// one character of its own.
char32_t next_char(std::string_view s, std::size_t& i) {
    auto b = static_cast<unsigned char>(s[i]);
    // The lead byte's high bits give the length: 0xC3 >> 5 is 6, so two bytes. A byte that can't
    // start a character gets length 1, so the caller's loop always advances. `i` must be below the
    // size on entry.
    std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
    // A sequence cut off by the end of the text is taken one byte at a time, which keeps the loop
    // below from reading past the end.
    if (i + n > s.size()) n = 1;
    char32_t c = n == 1 ? b : n == 2 ? (b & 0x1f) : n == 3 ? (b & 0x0f) : (b & 0x07);
    for (std::size_t k = 1; k < n; ++k) {
        auto cont = static_cast<unsigned char>(s[i + k]);
        // A broken sequence gives up only its first byte, so the byte that interrupted it is
        // decoded afresh on the next call.
        if ((cont >> 6) != 2) {
            n = 1;
            c = b;
            break;
        }
        // Each continuation byte adds six bits: 0xC3 0xA9 gives (3 << 6) | 0x29 = 0xE9.
        c = (c << 6) | (cont & 0x3f);
    }
    i += n;
    return c;
}

// These are Unicode's white-space code points, including the no-break space 0xA0; the zero-width
// space 0x200B is not one of them.
bool unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

bool contains(std::string_view hay, std::string_view needle) {
    // An empty needle counts as absent, since find() would report it at position 0 and every value
    // would then seem to need quotes.
    return !needle.empty() && hay.find(needle) != std::string_view::npos;
}

void append_replaced(std::string& out, std::string_view text, std::string_view from, std::string_view to) {
    std::size_t start = 0;
    // `from` must not be empty, or the search would never move forward. Inserted text is not
    // searched again, so doubling a quote can't loop on its own output.
    for (std::size_t at; (at = text.find(from, start)) != std::string_view::npos; start = at + from.size()) {
        out.append(text, start, at - start);
        out.append(to);
    }
    out.append(text, start);
}

void append_field(std::string& out, const CsvFormat& f, std::optional<std::string_view> value) {
    if (!value) {
        // A null is written bare, without trimming, quotes or escaping, whatever the quote mode.
        out += f.null_text;
        return;
    }
    std::string_view v = f.trim ? trim_white(*value) : *value;
    // With no opening mark or with quoting off, the value goes out unescaped, even if it holds a
    // separator.
    if (f.quotes.empty() || f.quotes[0].open.empty() || f.quote_values == QuoteMode::Never) {
        out += v;
        return;
    }
    // Only the first quote pair is used for writing.
    const Quote& q = f.quotes[0];
    if (f.quote_values == QuoteMode::WhenNeeded) {
        // Besides separators, line breaks and quote marks, outer white space calls for quotes, and
        // so does text equal to null_text: with null_text "NULL", the word NULL is quoted while a
        // real null stays bare.
        bool needed = contains(v, f.value_separator) || contains(v, f.row_separator) ||
                      v.find_first_of("\r\n") != std::string_view::npos || contains(v, q.open) ||
                      contains(v, q.close) || trim_white(v).size() != v.size() || v == f.null_text;
        if (!needed) {
            out += v;
            return;
        }
    }
    // A missing closing mark falls back to the opening one, which is known not to be empty here,
    // as append_replaced requires.
    const std::string& close = q.close.empty() ? q.open : q.close;
    out += q.open;
    if (q.escape == Escape::Duplicate) {
        // Only the closing mark is doubled, as it alone could end the field early: with [ and ],
        // a]b becomes [a]]b].
        append_replaced(out, v, close, close + close);
    } else {
        std::string doubled;
        // Backslashes are doubled first. In the other order, the backslash added before a closing
        // mark would be doubled as well and no longer escape it.
        append_replaced(doubled, v, "\\", "\\\\");
        append_replaced(out, doubled, close, "\\" + close);
    }
    out += close;
}

std::optional<std::string_view> cell_at(const Row& row, std::size_t c) {
    if (!row[c]) return std::nullopt;
    // The view points into the row's own text, so it is valid only while the row is.
    return std::string_view(*row[c]);
}

}  // namespace

db::ValueKind kind_at(std::span<const db::ValueKind> kinds, std::size_t column) {
    // The list of kinds may be shorter than the row; columns beyond it count as Other.
    return column < kinds.size() ? kinds[column] : db::ValueKind::Other;
}

std::size_t char_count(std::string_view text) {
    std::size_t n = 0;
    // next_char moves `i` by a whole character while the loop header counts it, so this yields
    // characters rather than bytes.
    for (std::size_t i = 0; i < text.size(); ++n) next_char(text, i);
    return n;
}

// Returns a view into `text`, so the caller's text must outlive it. Text made only of white space
// gives an empty view.
std::string_view trim_white(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t i = begin;
        if (!unicode_space(next_char(text, i))) break;
        begin = i;
    }
    std::size_t end = begin, i = begin;
    while (i < text.size())
        if (!unicode_space(next_char(text, i))) end = i;
    return text.substr(begin, end - begin);
}

// Writes what is still buffered but can't report a failure, so a caller that needs the result must
// call flush() first. The file is not closed here and must still be open.
FileSink::~FileSink() { flush(); }

void FileSink::put(std::string_view text) {
    if (failed_) return;
    buffer_.append(text);
    // Text is gathered up to 1 MiB before it is written, which spares a write for each short line.
    if (buffer_.size() >= (1u << 20)) flush();
}

bool FileSink::flush() {
    // A short write makes the failure permanent: put() then drops its text, and the first errno is
    // kept for the caller.
    if (!failed_ && !buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) {
        failed_ = true;
        error_ = errno;
    }
    // Cleared after a failure too, so the destructor has nothing left to retry.
    buffer_.clear();
    return !failed_;
}

std::string field(const CsvFormat& f, std::optional<std::string_view> value) {
    std::string out;
    append_field(out, f, value);
    return out;
}

void write(const CsvFormat& f, std::span<const std::string> columns, std::span<const Row> rows, Sink& out) {
    std::string line;
    // Each line, the last included, ends with the row suffix and the row separator.
    auto finish = [&] {
        line += f.row_suffix;
        line += f.row_separator;
        out.put(line);
    };
    if (f.header) {
        line = f.row_prefix;
        for (std::size_t c = 0; c < columns.size(); ++c) {
            if (c) line += f.value_separator;
            append_field(line, f, columns[c]);
        }
        finish();
    }
    for (const Row& row : rows) {
        // Assigning the prefix drops the previous line but lets its storage be reused.
        line = f.row_prefix;
        for (std::size_t c = 0; c < row.size(); ++c) {
            if (c) line += f.value_separator;
            append_field(line, f, cell_at(row, c));
        }
        finish();
    }
}

std::string write(const CsvFormat& f, std::span<const std::string> columns, std::span<const Row> rows) {
    StringSink s;
    write(f, columns, rows, s);
    return std::move(s.text());
}

std::string file_name(std::string_view base) {
    // Static, so the pattern is compiled only on the first call.
    static const re2::RE2 kept(R"([\pL\pN _.\-])");
    std::string out;
    for (std::size_t i = 0; i < base.size();) {
        std::size_t start = i;
        next_char(base, i);
        std::string_view one = base.substr(start, i - start);
        // Tested a character at a time, so each rejected one gives one underscore however many
        // bytes it has: "a/b:c" becomes "a_b_c".
        if (re2::RE2::FullMatch(one, kept)) out += one;
        else out += '_';
    }
    return std::string(trim_white(out));
}

std::string_view extension(const Extractor& e, std::span<const CsvFormat> presets) {
    using K = settings::ExportExtractor;
    switch (e.kind) {
    case K::Csv: {
        if (presets.empty()) return "txt";
        // An index past the end falls back to the last preset. The empty list is handled first
        // because size() - 1 would wrap around.
        const std::string& sep = presets[std::min(e.preset, presets.size() - 1)].value_separator;
        return sep == "," ? "csv" : sep == "\t" ? "tsv" : "txt";
    }
    case K::Json: return "json";
    case K::SqlInserts:
    case K::SqlUpdates: return "sql";
    case K::Markdown: return "md";
    case K::Html: return "html";
    case K::Xml: return "xml";
    case K::Excel: return "xlsx";
    }
    return "txt";
}

ExportDialog ExportDialog::make(std::string source, std::string name, std::vector<CsvFormat> presets,
                                settings::ExportExtractor kind, std::size_t preset,
                                const std::filesystem::path& folder) {
    ExportDialog d;
    d.source = std::move(source);
    // Must come before the next line, which clamps the index to the size of the list finally
    // chosen.
    d.presets = presets.empty() ? CsvFormat::builtin() : std::move(presets);
    d.extractor = {kind, kind == settings::ExportExtractor::Csv ? std::min(preset, d.presets.size() - 1) : preset};
    // Reads d.presets because the parameter may have been moved from, and uses `name` before it is
    // moved below.
    std::string file = file_name(name) + "." + std::string(extension(d.extractor, d.presets));
    d.path = (folder / file).string();
    d.name = std::move(name);
    return d;
}

void ExportDialog::set_extractor(settings::ExportExtractor kind, std::size_t preset) {
    extractor = {kind, preset};
    std::filesystem::path p(path);
    // An empty path or one ending in a slash has no name to change and stays as it is.
    if (!p.has_filename()) return;
    // Only the last extension is replaced, and the dot is supplied here: "a.b.csv" becomes
    // "a.b.json" for JSON.
    p.replace_extension(extension(extractor, presets));
    path = p.string();
}

std::string ExportDialog::extractor_name(const Extractor& e) const {
    using K = settings::ExportExtractor;
    switch (e.kind) {
    case K::Csv: return e.preset < presets.size() ? presets[e.preset].name : std::string();
    case K::Json: return "JSON";
    case K::SqlInserts: return "SQL Inserts";
    case K::SqlUpdates: return "SQL Updates";
    case K::Markdown: return "Markdown Table";
    case K::Html: return "HTML Table";
    case K::Xml: return "XML";
    case K::Excel: return "Excel (xlsx)";
    }
    return {};
}

std::string ExportDialog::table_name(const Preview& p) const {
    // A table name set in the dialog wins even when it is blank; the preview's name is used only
    // when none is set.
    return std::string(trim_white(table ? *table : p.target.table));
}

namespace {

// A temporary file beside `target`, named after it so a stray one is recognisable.
std::expected<std::pair<std::filesystem::path, int>, std::string> temp_beside(const std::filesystem::path& target) {
    // Staying in the target's folder keeps both names on one file system, which the later rename
    // needs.
    std::filesystem::path dir = target.parent_path();
    std::string tmpl = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
    // mkstemp writes the final name over the X's in `tmpl`, so `tmpl` must be read after the call.
    // It creates the file for its owner alone, hence the wider mode set next. The caller owns the
    // descriptor and the file.
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0) return std::unexpected(std::string("Couldn't write ") + dir.string() + ": " + std::strerror(errno));
    ::fchmod(fd, 0644);
    return std::pair{std::filesystem::path(tmpl), fd};
}

std::expected<void, std::string> move_into_place(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code ec;
    std::filesystem::rename(from, to, ec);
    if (!ec) return {};
    // The message is saved first because the cleanup below reuses `ec`.
    std::string why = ec.message();
    std::filesystem::remove(from, ec);
    return std::unexpected("Couldn't write " + to.string() + ": " + why);
}

std::expected<Bytes, std::string> workbook_bytes(const Preview& p, std::span<const Row> rows, std::string_view name) {
    auto tmp = temp_beside(std::filesystem::temp_directory_path() / "quilvane-export.xlsx");
    if (!tmp) return std::unexpected(tmp.error());
    ::close(tmp->second);
    auto written = write_xlsx(tmp->first, p.columns, p.kinds, rows, name);
    Bytes bytes;
    if (written) {
        std::FILE* f = std::fopen(tmp->first.c_str(), "rb");
        if (f) {
            std::uint8_t buf[65536];
            for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.insert(bytes.end(), buf, buf + n);
            std::fclose(f);
        }
    }
    std::error_code ec;
    // The temporary file is removed before either return, so a failed workbook leaves nothing
    // behind.
    std::filesystem::remove(tmp->first, ec);
    if (!written) return std::unexpected(written.error());
    return bytes;
}

}  // namespace

std::expected<void, std::string> ExportDialog::render(const Preview& p, std::size_t limit, Sink& out) const {
    using K = settings::ExportExtractor;
    // `limit` may exceed the number of rows, as when everything is asked for; the smaller of the
    // two is used.
    std::span<const Row> rows(p.rows.data(), std::min(limit, p.rows.size()));
    switch (extractor.kind) {
    case K::Csv: {
        const auto& list = presets.empty() ? CsvFormat::builtin() : presets;
        write(list[std::min(extractor.preset, list.size() - 1)], p.columns, rows, out);
        return {};
    }
    case K::Json: write_json(p.columns, p.kinds, rows, out); return {};
    case K::SqlInserts: write_inserts(table_name(p), p.target, p.kinds, rows, out); return {};
    // The updates writer can refuse, so its result is passed on. A failed write to the sink
    // doesn't show in this return value; write_file asks its FileSink for that.
    case K::SqlUpdates: return write_updates(table_name(p), p.target, p.kinds, rows, out);
    case K::Markdown: write_markdown(p.columns, p.kinds, rows, out); return {};
    case K::Html: write_html(name, p.columns, p.kinds, rows, out); return {};
    case K::Xml: write_xml(p.columns, rows, out); return {};
    case K::Excel: {
        auto bytes = workbook_bytes(p, rows, name);
        if (!bytes) return std::unexpected(bytes.error());
        out.put({reinterpret_cast<const char*>(bytes->data()), bytes->size()});
        return {};
    }
    }
    return {};
}

std::expected<Output, std::string> ExportDialog::render(const Preview& p, std::size_t limit) const {
    // The workbook's bytes are returned directly instead of being copied through a text sink.
    if (extractor.kind == settings::ExportExtractor::Excel) {
        auto bytes = workbook_bytes(p, std::span<const Row>(p.rows.data(), std::min(limit, p.rows.size())), name);
        if (!bytes) return std::unexpected(bytes.error());
        return Output{std::move(*bytes)};
    }
    StringSink s;
    if (auto r = render(p, limit, s); !r) return std::unexpected(r.error());
    return Output{std::move(s.text())};
}

std::expected<std::string, std::string> ExportDialog::preview_text(const Preview& p) const {
    if (extractor.kind == settings::ExportExtractor::Excel) {
        // The workbook itself is never built for a preview.
        if (auto refused = excel_limits(p.row_count(), 0)) return std::unexpected(*refused);
        StringSink s;
        write_markdown(p.columns, p.kinds, std::span<const Row>(p.rows.data(), std::min(kPreviewRows, p.rows.size())), s);
        return std::move(s.text());
    }
    auto out = render(p, kPreviewRows);
    if (!out) return std::unexpected(out.error());
    // Excel has already returned above, so the output always holds text here.
    return std::get<std::string>(std::move(*out));
}

std::expected<Clipboard, std::string> ExportDialog::clipboard(const Preview& p) const {
    using K = settings::ExportExtractor;
    // A lambda, so the tab-separated text is built only for the HTML and Excel cases that call it.
    // It takes all rows and ignores the chosen preset.
    auto tsv = [&] { return write(CsvFormat::with_separator("TSV", "\t"), p.columns, p.rows); };
    if (extractor.kind == K::Html) {
        StringSink html;
        html.put("<style>");
        html.put(kHtmlStyle);
        html.put("</style>\n");
        write_html_table(p.columns, p.kinds, p.rows, html);
        return Clipboard{tsv(), std::move(html.text())};
    }
    if (extractor.kind == K::Excel) return Clipboard{tsv(), std::nullopt};
    StringSink s;
    if (auto r = render(p, kAllRows, s); !r) return std::unexpected(r.error());
    return Clipboard{std::move(s.text()), std::nullopt};
}

// Everything goes to a temporary file that is renamed over the target only on success, so a failed
// export leaves an existing file as it was.
std::expected<void, std::string> ExportDialog::write_file(const Preview& p, const std::filesystem::path& target) const {
    auto tmp = temp_beside(target);
    if (!tmp) return std::unexpected(tmp.error());
    if (extractor.kind == settings::ExportExtractor::Excel) {
        ::close(tmp->second);
        auto written = write_xlsx(tmp->first, p.columns, p.kinds, p.rows, name);
        if (!written) {
            std::error_code ec;
            std::filesystem::remove(tmp->first, ec);
            return written;
        }
        ::chmod(tmp->first.c_str(), 0644);
        return move_into_place(tmp->first, target);
    }
    std::FILE* f = ::fdopen(tmp->second, "wb");
    // A successful fdopen hands the descriptor to `f`, and fclose then closes it; on failure it
    // still has to be closed by hand.
    if (!f) {
        ::close(tmp->second);
        std::error_code ec;
        std::filesystem::remove(tmp->first, ec);
        return std::unexpected("Couldn't write " + target.string() + ": " + std::strerror(errno));
    }
    std::expected<void, std::string> rendered;
    bool ok;
    int saved = 0;
    {
        // The inner block ends the sink before fclose, since its destructor may still write to
        // `f`. The explicit flush is what makes a failed last write visible.
        FileSink sink(f);
        rendered = render(p, kAllRows, sink);
        ok = sink.flush();
        saved = sink.error();
    }
    // fclose can fail while writing out stdio's own buffer. Its error is recorded only if nothing
    // failed earlier, so the first cause is the one reported.
    if (std::fclose(f) != 0 && ok) ok = false, saved = errno;
    if (!ok || !rendered) {
        std::error_code ec;
        std::filesystem::remove(tmp->first, ec);
        // A refusal from the renderer takes precedence over a write error. EIO stands in when no
        // error number was recorded.
        if (!rendered) return rendered;
        return std::unexpected("Couldn't write " + target.string() + ": " + std::strerror(saved ? saved : EIO));
    }
    return move_into_place(tmp->first, target);
}

}  // namespace export_data
