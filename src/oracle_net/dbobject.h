// Values of user-defined object and collection types.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "oracle_net/constants.h"

namespace oracle_net {

struct Value;

enum class CollectionType : std::uint8_t { IndexBy = 1, NestedTable = 2, Varray = 3 };

struct DbObject {
    std::string type_name;
    // Attribute names are stored upper-cased.
    std::map<std::string, Value> values;
    std::vector<Value> elements;
    bool is_collection = false;

    // DbObject::new
    explicit DbObject(std::string type_name = {});
    DbObject(const DbObject&);
    DbObject(DbObject&&) noexcept;
    DbObject& operator=(const DbObject&);
    DbObject& operator=(DbObject&&) noexcept;
    ~DbObject();

    void set(std::string_view name, Value v);
    const Value* get(std::string_view name) const;
};

struct ObjectAttribute {
    std::string name;
    OracleType oracle_type = OracleType::Varchar;
};

struct DbObjectType {
    std::string schema;
    std::string name;
    std::vector<ObjectAttribute> attributes;
    std::optional<std::string> package_name;
    bool is_collection = false;
    CollectionType collection_type = CollectionType::NestedTable;
    // Absent: the elements are VARCHAR.
    std::optional<OracleType> element_type;

    static DbObjectType collection(std::string schema, std::string name, CollectionType type,
                                   std::optional<OracleType> element_type);
    // schema.name or schema.package.name
    std::string qualified_name() const;
};

}  // namespace oracle_net
