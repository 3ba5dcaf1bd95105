// Object and collection values.
#include "oracle_net/dbobject.h"

#include "oracle_net/row.h"

namespace oracle_net {

namespace {

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

}  // namespace

DbObject::DbObject(std::string name) : type_name(std::move(name)) {}
DbObject::DbObject(const DbObject&) = default;
DbObject::DbObject(DbObject&&) noexcept = default;
DbObject& DbObject::operator=(const DbObject&) = default;
DbObject& DbObject::operator=(DbObject&&) noexcept = default;
DbObject::~DbObject() = default;

void DbObject::set(std::string_view name, Value v) { values[upper(name)] = std::move(v); }

const Value* DbObject::get(std::string_view name) const {
    auto it = values.find(upper(name));
    return it == values.end() ? nullptr : &it->second;
}

DbObjectType DbObjectType::collection(std::string schema, std::string name, CollectionType type,
                                      std::optional<OracleType> element_type) {
    DbObjectType t;
    t.schema = std::move(schema);
    t.name = std::move(name);
    t.is_collection = true;
    t.collection_type = type;
    t.element_type = element_type;
    return t;
}

std::string DbObjectType::qualified_name() const {
    if (package_name) return schema + "." + *package_name + "." + name;
    return schema + "." + name;
}

}  // namespace oracle_net
