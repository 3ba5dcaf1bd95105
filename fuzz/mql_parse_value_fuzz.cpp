// Fuzzes reading one shell value: parse, evaluate to BSON, write it back as
// shell text, and read that text again.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "mql/parse.h"
#include "mql/value.h"

namespace {

bool has_regex(const bson_value_t& v) {
    if (v.value_type == BSON_TYPE_REGEX) return true;
    if (v.value_type != BSON_TYPE_DOCUMENT && v.value_type != BSON_TYPE_ARRAY) return false;
    bool found = false;
    mql::bson::doc_of(v).each([&](std::string_view, const bson_value_t& x) { found = found || has_regex(x); });
    return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto e = mql::parse::parse_value(text);
    if (!e) {
        if (e.error().start > text.size() || e.error().end > text.size() || e.error().start > e.error().end) std::abort();
        (void)e.error().located(text);
        return 0;
    }
    if (e->start > e->end || e->end > text.size()) std::abort();
    auto v = mql::value::to_bson(*e);
    if (!v) return 0;
    std::string shell = mql::value::render(*v);
    auto back = mql::value::parse(shell);
    if (!back) {
        // Patterns built from strings (a line feed, an open class) needn't
        // read back as regex literals; everything else must.
        if (has_regex(v->raw())) return 0;
        std::abort();
    }
    // Writing is a fixed point after one round.
    if (mql::value::render(*back) != mql::value::render(*mql::value::parse(mql::value::render(*back)))) std::abort();
    return 0;
}
