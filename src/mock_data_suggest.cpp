// The first guess of a generator for each column, from its name, its type
// and its table, so that one press gives plausible rows.
#include "mock_data.h"
#include "strutil.h"

#include <algorithm>
#include <initializer_list>

namespace mock_data {
namespace {

using Words = std::initializer_list<std::string_view>;

// Matches a word anywhere in the key, so "billingcity" is caught by "city" and plurals need no
// entry of their own. A key may hold words from several lists, which makes the order of the
// callers' tests part of the result.
bool contains_any(std::string_view key, Words words) {
    return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return key.find(w) != key.npos; });
}
// Compares the whole key, for words too short or too common to look for inside others: "tel" as a
// substring would also catch "hotel".
bool equals_any(std::string_view key, Words words) {
    return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return key == w; });
}

bool capital(char c) { return c >= 'A' && c <= 'Z'; }

// Takes the name as written as well as the key, because the prefix tests need the underscore or
// the capital that the key has lost. "is_active" and "isActive" pass, while "island" doesn't, its
// third letter being small.
bool boolean_name(std::string_view name, std::string_view key) {
    // The size tests keep name[2] and, further down, name[3] inside the text.
    if (name.size() >= 3) {
        std::string l = strutil::ascii_lower(name);
        if (l.starts_with("is_")) return true;
        if (name.size() > 3 && (l.starts_with("has_") || l.starts_with("can_"))) return true;
        if (name.starts_with("is") && capital(name[2])) return true;
        if (name.size() > 3 && name.starts_with("has") && capital(name[3])) return true;
    }
    return equals_any(key, {"active", "enabled", "disabled", "deleted", "archived", "visible", "hidden",
                            "published", "verified", "approved", "locked", "flag", "featured", "available",
                            "confirmed", "paid", "shipped", "completed", "done", "admin", "blocked", "banned",
                            "public", "private", "draft"});
}

// Expects the table name in lower case. The words are found inside it, so "users" and
// "customer_contacts" both count as tables of people.
bool person_table(std::string_view table) {
    return contains_any(table, {"user", "customer", "client", "employee", "person", "people", "contact", "author",
                                "member", "student", "teacher", "staff", "patient", "account", "owner", "driver",
                                "guest", "subscriber", "player", "admin", "manager", "agent", "doctor", "artist"});
}

// The values of enum('a','b'), or nothing for any other type.
std::optional<std::string> enum_values(std::string_view type) {
    std::string_view t = strutil::trim(type);
    if (!(t.starts_with("enum(") || t.starts_with("ENUM(")) || t.size() <= 5 || !t.ends_with(")")) return std::nullopt;
    // Cuts the five characters of the opening and the closing parenthesis: of the 13 characters of
    // enum('a','b'), the 7 of 'a','b' remain.
    std::string_view inner = t.substr(5, t.size() - 6);
    std::string out;
    std::size_t start = 0;
    while (true) {
        std::size_t comma = inner.find(',', start);
        std::string_view piece = strutil::trim(inner.substr(start, comma == inner.npos ? inner.npos : comma - start));
        while (piece.starts_with('\'')) piece.remove_prefix(1);
        while (piece.ends_with('\'')) piece.remove_suffix(1);
        std::string value;
        // A quote inside an SQL literal is written twice and is kept once here: it''s becomes
        // it's.
        for (std::size_t i = 0; i < piece.size(); ++i) {
            value.push_back(piece[i]);
            if (piece[i] == '\'' && i + 1 < piece.size() && piece[i + 1] == '\'') ++i;
        }
        // The start is 0 for the first piece alone, so the separator goes between values and never
        // in front: 'a','b' gives "a, b", the same form as the list written by hand for "status".
        if (start) out += ", ";
        out += value;
        if (comma == inner.npos) break;
        start = comma + 1;
    }
    return out;
}

// The bounds are texts whose meaning depends on the generator: numbers for Integer or Decimal,
// dates for Date and Timestamp.
void set_range(ColumnPlan& col, Gen g, std::string from, std::string to) {
    col.gen = g;
    col.from = std::move(from);
    col.to = std::move(to);
}

// The first match wins, so narrow words must stay above the broad ones they contain: "username"
// and "companyname" both hold "name", and "emailaddress" holds "address". An enum type goes before
// every name, since only its listed values fit the column.
void text_rules(ColumnPlan& col, std::string_view key, std::string_view table) {
    if (auto values = enum_values(col.type)) {
        col.gen = Gen::OneOf;
        col.values = *values;
    } else if (contains_any(key, {"email", "mail"})) {
        col.gen = Gen::Email;
    } else if (contains_any(key, {"firstname", "givenname", "forename"}) || equals_any(key, {"fname", "first"})) {
        col.gen = Gen::FirstName;
    } else if (contains_any(key, {"lastname", "surname", "familyname"}) || equals_any(key, {"lname", "last"})) {
        col.gen = Gen::LastName;
    } else if (contains_any(key, {"username", "login", "handle", "nickname"})) {
        col.gen = Gen::UserName;
    } else if (contains_any(key, {"phone", "mobile", "fax"}) || equals_any(key, {"tel", "cell"})) {
        col.gen = Gen::Phone;
    } else if (contains_any(key, {"company", "organization", "organisation", "employer", "vendor", "supplier",
                                  "business"})) {
        col.gen = Gen::Company;
    } else if (contains_any(key, {"street", "address"})) {
        col.gen = Gen::Street;
    } else if (contains_any(key, {"city", "town"})) {
        col.gen = Gen::City;
    } else if (contains_any(key, {"country", "nation"})) {
        col.gen = Gen::Country;
    } else if (contains_any(key, {"zip", "postal", "postcode"})) {
        // Has to come before the Code test below, which takes any key ending in "code" and would
        // claim "postalcode" and "zipcode".
        col.gen = Gen::PostalCode;
    } else if (contains_any(key, {"sku", "barcode", "serial", "partnumber", "partno"}) || key.ends_with("code") ||
               equals_any(key, {"reference", "ref"})) {
        col.gen = Gen::Code;
    } else if (contains_any(key, {"url", "website", "homepage", "link"})) {
        col.gen = Gen::Url;
    } else if (contains_any(key, {"uuid", "guid"})) {
        col.gen = Gen::Uuid;
    } else if (contains_any(key, {"author", "contact"})) {
        col.gen = Gen::FullName;
    } else if (contains_any(key, {"owner"}) || (contains_any(key, {"name"}) && person_table(table))) {
        // The table decides what a bare "name" means: a person's full name in "customers", a title
        // in "products".
        col.gen = Gen::FullName;
    } else if (contains_any(key, {"name", "title", "label", "headline"})) {
        set_range(col, Gen::Title, "1", "3");
    } else if (key == "status") {
        col.gen = Gen::OneOf;
        col.values = "active, inactive, pending";
    } else if (contains_any(key, {"description", "notes", "note", "comment", "summary", "bio", "body", "content",
                                  "message"})) {
        set_range(col, Gen::Words, "8", "20");
    } else if (col.nullable && col.class_ == Class::Other) {
        // Nothing is known of what text such a type accepts, but a nullable column takes NULL
        // whatever its type.
        col.gen = Gen::Null;
    } else if (col.unique) {
        // A key's values must differ in every row: a few words soon repeat
        // (in a short column at once), numbered codes don't.
        col.gen = Gen::Code;
    } else {
        set_range(col, Gen::Words, "1", "3");
    }
}

void integer_range(ColumnPlan& col, std::string_view key) {
    std::int64_t from = 1, to = 1000;
    if (contains_any(key, {"age"})) from = 18, to = 90;
    else if (contains_any(key, {"year"})) from = 1990, to = 2026;
    else if (contains_any(key, {"cents", "pennies"})) from = 100, to = 100000;
    else if (contains_any(key, {"qty", "quantity"})) from = 1, to = 20;
    else if (contains_any(key, {"count", "stock"})) from = 1, to = 20;
    else if (contains_any(key, {"rating", "stars", "score"})) from = 1, to = 5;
    else if (strutil::ascii_lower(col.type).starts_with("tinyint")) from = 0, to = 100;
    // A declared precision caps the range: number(2) holds at most 99.
    if (auto p = precision_scale(strutil::ascii_lower(col.type)).first; p && *p <= 17) {
        // Ten to the power of the precision, so cap - 1 is the largest number with that many
        // digits. Up to 17 digits this fits 64 bits; longer precisions need no cap, as no range
        // above goes past 100000.
        std::int64_t cap = 1;
        for (std::uint32_t i = 0; i < *p; ++i) cap *= 10;
        to = std::min(to, cap - 1);
        // Keeps the range from turning upside down: a "year" column of number(2) starts as 1990 to
        // 2026, the upper bound falls to 99, and the lower one follows it to 99.
        from = std::min(from, to);
    }
    set_range(col, Gen::Integer, std::to_string(from), std::to_string(to));
}

}  // namespace

// Expects the column's type, class, key and nullability to be filled in already, and writes only
// the generator and its settings. The day comes from the caller, so the same input gives the same
// suggestion.
void suggest(ColumnPlan& col, std::string_view table_name, std::int64_t today) {
    std::string key;
    // Different spellings meet in one key: "First-Name", "first_name" and "firstName" all become
    // "firstname".
    for (char c : strutil::ascii_lower(col.name))
        if (c != ' ' && c != '-' && c != '_') key.push_back(c);
    std::string table = strutil::ascii_lower(table_name);

    // Goes before all else: a Default column is left out of the INSERT, whereas an integer key the
    // database numbers itself would otherwise get a Sequence.
    if (col.auto_) {
        col.gen = Gen::Default;
        return;
    }
    // Only a value from the referenced rows satisfies the foreign key, so neither name nor type is
    // consulted.
    if (col.fk) {
        col.gen = Gen::Reference;
        return;
    }
    switch (col.class_) {
    case Class::Integer:
        // Uniqueness outranks the name: two boolean values would run out at the third row, while a
        // sequence differs in every row.
        if (col.unique) col.gen = Gen::Sequence;
        else if (boolean_name(col.name, key)) col.gen = Gen::Boolean;
        else integer_range(col, key);
        return;
    case Class::OtherNumber:
        // The bounds are chosen separately: "salary" gets 1 to 150000, "income" 0 to 150000,
        // "price" 1 to 1000 and an unmatched name 0 to 1000.
        set_range(col, Gen::Decimal,
                  contains_any(key, {"price", "amount", "cost", "total", "salary"}) ? "1" : "0",
                  contains_any(key, {"salary", "income"}) ? "150000" : "1000");
        return;
    case Class::Boolean: col.gen = Gen::Boolean; return;
    case Class::Date:
        // Birth dates have a fixed span; other dates cover the 1095 days, three times 365, that
        // end today.
        if (contains_any(key, {"birth", "born", "dob"})) set_range(col, Gen::Date, "1950-01-01", "2005-12-31");
        else set_range(col, Gen::Date, format_date(today - 1095), format_date(today));
        return;
    case Class::DateTime: set_range(col, Gen::Timestamp, format_date(today - 1095), format_date(today)); return;
    case Class::Time: col.gen = Gen::Time; return;
    case Class::Uuid: col.gen = Gen::Uuid; return;
    case Class::Json:
        col.gen = Gen::Same;
        col.values = "{}";
        return;
    case Class::Binary: col.gen = Gen::Null; return;
    case Class::Text:
        // A unique text column skips the flag test for the same reason as a unique integer.
        if (!col.unique && boolean_name(col.name, key)) {
            col.gen = Gen::Boolean;
            return;
        }
        text_rules(col, key, table);
        return;
    case Class::Other: text_rules(col, key, table); return;
    }
}

}  // namespace mock_data
