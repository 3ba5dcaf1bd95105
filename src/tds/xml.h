// An XML value and the schema its column declared; every value of one
// column shares the same schema object.
#pragma once
#include <memory>
#include <string>

#include "tds/codec/type_info.h"

namespace tds {

struct XmlData {
    std::string data;
    std::shared_ptr<const codec::XmlSchema> schema;

    void set_schema(std::shared_ptr<const codec::XmlSchema> s) { schema = std::move(s); }
    const std::string& to_string() const { return data; }
    bool operator==(const XmlData& o) const { return data == o.data && schema == o.schema; }
};

}  // namespace tds
