// Field inference through aggregation stages. Every rule keeps the list's
// order, since that is the order completion offers the fields in.
#include "mql/pipeline.h"

#include <algorithm>
#include <optional>

#include "complete_context.h"  // the completion catalog

namespace mql::pipeline {

namespace {

bool is_doc(const bson_value_t& v) { return v.value_type == BSON_TYPE_DOCUMENT; }

std::optional<std::string_view> str_of(const bson_value_t& v) {
    if (v.value_type != BSON_TYPE_UTF8) return std::nullopt;
    return std::string_view(v.value.v_utf8.str, v.value.v_utf8.len);
}

// The string held by `key` in a document argument.
std::optional<std::string> entry_str(const bson_value_t& arg, std::string_view key) {
    if (!is_doc(arg)) return std::nullopt;
    auto v = bson::doc_of(arg).get(key);
    if (!v) return std::nullopt;
    auto s = str_of(v->raw());
    if (!s) return std::nullopt;
    return std::string(*s);
}

bool is_under(std::string_view name, std::string_view n) {
    return name == n || (name.size() > n.size() && name.starts_with(n) && name[n.size()] == '.');
}

void remove(Fields& fields, std::string_view n) {
    std::erase_if(fields, [&](const auto& f) { return is_under(f.first, n); });
}

std::vector<std::string> keys(const bson_value_t& v) {
    std::vector<std::string> out;
    if (!is_doc(v)) return out;
    bson::doc_of(v).each([&](std::string_view k, const bson_value_t&) { out.emplace_back(k); });
    return out;
}

bool is_number(const bson_value_t& v, double x) {
    switch (v.value_type) {
    case BSON_TYPE_INT32: return v.value.v_int32 == x;
    case BSON_TYPE_INT64: return static_cast<double>(v.value.v_int64) == x;
    case BSON_TYPE_DOUBLE: return v.value.v_double == x;
    default: return false;
    }
}
bool excludes(const bson_value_t& v) {
    return is_number(v, 0) || (v.value_type == BSON_TYPE_BOOL && !v.value.v_bool);
}
bool includes(const bson_value_t& v) {
    return is_number(v, 1) || (v.value_type == BSON_TYPE_BOOL && v.value.v_bool);
}

Fields project(const bson::Doc& projection, Fields fields) {
    bool all_excluded = true;
    std::optional<bool> id_excluded;
    projection.each([&](std::string_view k, const bson_value_t& v) {
        if (k == "_id") {
            if (!id_excluded) id_excluded = excludes(v);
            return;
        }
        if (!excludes(v)) all_excluded = false;
    });
    if (all_excluded) {
        projection.each([&](std::string_view k, const bson_value_t&) { remove(fields, k); });
        return fields;
    }
    Fields out;
    if (!id_excluded.value_or(false))
        for (const auto& f : fields)
            if (is_under(f.first, "_id")) out.push_back(f);
    projection.each([&](std::string_view k, const bson_value_t& v) {
        if (k == "_id") return;
        if (includes(v)) {
            for (const auto& f : fields)
                if (is_under(f.first, k)) out.push_back(f);
            if (std::none_of(out.begin(), out.end(), [&](const auto& f) { return f.first == k; }))
                out.emplace_back(std::string(k), "");
        } else {
            out.emplace_back(std::string(k), "from $project");
        }
    });
    return out;
}

const complete::Table* table(const complete::Catalog* catalog, std::string_view name) {
    if (!catalog) return nullptr;
    for (const auto& t : catalog->tables)
        if (t.name == name) return &t;
    return nullptr;
}

Fields replace_root(std::string_view stage, const bson_value_t& root, Fields fields) {
    if (auto s = str_of(root)) {
        if (s->starts_with("$") && !s->starts_with("$$")) return under(fields, s->substr(1));
        return fields;
    }
    if (!is_doc(root)) return fields;
    auto ks = keys(root);
    if (ks.empty() || std::any_of(ks.begin(), ks.end(), [](const auto& k) { return k.starts_with("$"); })) return fields;
    Fields out;
    for (auto& k : ks) out.emplace_back(std::move(k), "from " + std::string(stage));
    return out;
}

}  // namespace

void set(Fields& fields, std::string_view name, std::string_view type) {
    remove(fields, name);
    fields.emplace_back(std::string(name), std::string(type));
}

Fields under(const Fields& fields, std::string_view path) {
    Fields out;
    for (const auto& [n, t] : fields)
        if (n.size() > path.size() + 1 && n.starts_with(path) && n[path.size()] == '.')
            out.emplace_back(n.substr(path.size() + 1), t);
    return out;
}

std::vector<std::string> names(const bson_value_t& array) {
    std::vector<std::string> out;
    if (array.value_type != BSON_TYPE_ARRAY) return out;
    bson::doc_of(array).each([&](std::string_view, const bson_value_t& v) {
        if (auto s = str_of(v)) out.emplace_back(*s);
    });
    return out;
}

Fields apply(const bson::Doc& stage, Fields fields, const complete::Catalog* catalog) {
    bson_iter_t it;
    if (!bson_iter_init(&it, stage.get()) || !bson_iter_next(&it)) return fields;
    const std::string s(bson_iter_key(&it), bson_iter_key_len(&it));
    const bson_value_t& arg = *bson_iter_value(&it);
    const std::string from = "from " + s;

    if (s == "$project") {
        if (is_doc(arg)) return project(bson::doc_of(arg), std::move(fields));
    } else if (s == "$addFields" || s == "$set") {
        for (const auto& k : keys(arg)) set(fields, k, from);
    } else if (s == "$setWindowFields" || s == "$fill") {
        if (is_doc(arg))
            if (auto out = bson::doc_of(arg).get("output"); out && is_doc(out->raw()))
                for (const auto& k : keys(out->raw())) set(fields, k, from);
    } else if (s == "$unset") {
        if (auto one = str_of(arg)) remove(fields, *one);
        else
            for (const auto& n : names(arg)) remove(fields, n);
    } else if (s == "$group") {
        Fields out;
        for (auto& k : keys(arg)) {
            std::string type = k == "_id" ? "group key" : "from $group";
            out.emplace_back(std::move(k), std::move(type));
        }
        return out;
    } else if (s == "$bucket" || s == "$bucketAuto") {
        Fields out{{"_id", "bucket"}};
        std::vector<std::string> ks;
        if (is_doc(arg))
            if (auto o = bson::doc_of(arg).get("output"); o && is_doc(o->raw())) ks = keys(o->raw());
        if (ks.empty()) ks.emplace_back("count");
        for (auto& k : ks) out.emplace_back(std::move(k), from);
        return out;
    } else if (s == "$sortByCount") {
        return {{"_id", "group key"}, {"count", "from $sortByCount"}};
    } else if (s == "$count") {
        if (auto c = str_of(arg)) return {{std::string(*c), "from $count"}};
    } else if (s == "$facet") {
        Fields out;
        for (auto& k : keys(arg)) out.emplace_back(std::move(k), "array, from $facet");
        return out;
    } else if (s == "$lookup" || s == "$graphLookup") {
        if (auto as = entry_str(arg, "as")) {
            set(fields, *as, "array, from " + s);
            if (auto src = entry_str(arg, "from"))
                if (const auto* t = table(catalog, *src))
                    for (const auto& [n, ty] : t->columns) fields.emplace_back(*as + "." + n, ty);
        }
    } else if (s == "$unwind") {
        if (auto i = entry_str(arg, "includeArrayIndex")) set(fields, *i, "from $unwind");
    } else if (s == "$geoNear") {
        if (auto d = entry_str(arg, "distanceField")) set(fields, *d, "from $geoNear");
    } else if (s == "$replaceWith") {
        return replace_root(s, arg, std::move(fields));
    } else if (s == "$replaceRoot") {
        if (is_doc(arg))
            if (auto r = bson::doc_of(arg).get("newRoot")) return replace_root(s, r->raw(), std::move(fields));
    }
    return fields;
}

Fields fields_after(std::span<const bson::Doc> stages, Fields fields, const complete::Catalog* catalog) {
    for (const auto& st : stages) fields = apply(st, std::move(fields), catalog);
    return fields;
}

}  // namespace mql::pipeline
