#pragma once

#include <boost/json/storage_ptr.hpp>
#include <boost/json/value.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// One JSON value read and written through JavaScript-style member paths:
//   "code", "data.userId", "data['a.b']", "sl['2-5']", "[0]", "data.list[2].name".
// Nothing throws to the caller: a missing or null path reads as empty text or a document without
// a value. Strict JSON only; outside text is never evaluated as code.
class JsonDocument {
public:
    JsonDocument();  // the value is an empty object

    // The same, its values kept in the given memory resource. For a short-lived document read on
    // a busy path: with a monotonic arena, parsing costs no heap allocation per node and nothing
    // is freed node by node. The document must not outlive the resource; copies and moves hold
    // their values in the ordinary heap (or, when assigned to, in the target's resource).
    explicit JsonDocument(boost::json::storage_ptr storage);

    JsonDocument(const JsonDocument& other);
    JsonDocument(JsonDocument&& other);
    JsonDocument& operator=(const JsonDocument& other);
    JsonDocument& operator=(JsonDocument&& other);
    ~JsonDocument() = default;

    // Replaces the value with the parsed text; true when the result is neither null nor missing.
    // Text that does not parse, empty text and "null" leave the document without a value.
    bool parse(std::string_view text);

    // Compact JSON, member order kept, numbers as JavaScript prints them (406, 2.5, -40);
    // empty text when there is no value.
    std::string toJsonText() const;

    // Assigns at the path. asObject false: the text is stored as a string. asObject true: the text
    // is parsed as JSON (empty text stores an empty object; text that does not parse stores
    // nothing). The path's parent must exist (an object, or an array when the last key is an
    // index up to its size); a new member goes last. A document without a value gets an empty
    // object first when the path names a root member.
    void setValue(std::string_view path, std::string_view text, bool asObject = false);

    // The value at the path as compact JSON (a string in its double quotes); empty when missing
    // or null.
    std::string getJsonText(std::string_view path) const;

    // A string as the plain string, a number as its decimal text, a boolean as "true"/"false",
    // an object or array as its JSON text; empty when missing or null. With asJson the same as
    // getJsonText.
    std::string getText(std::string_view path, bool asJson = false) const;

    // A new document holding a copy of the value at the path; without a value when missing or
    // null.
    JsonDocument getObject(std::string_view path) const;

    // The value becomes an empty object.
    void clear();

    bool hasValue() const { return value_.has_value(); }
    const boost::json::value* value() const { return value_ ? &*value_ : nullptr; }

private:
    boost::json::storage_ptr storage_;
    std::optional<boost::json::value> value_;
};

// One value as getText reads it: a string as the plain string, a number as its decimal text, a
// boolean as "true"/"false", an object or array as its JSON text, null as empty text.
std::string valueText(const boost::json::value& value);

// How JavaScript prints a number: shortest round-trip digits, no trailing zeros, exponent form
// only below 1e-6 or from 1e21 on ("142.5", "-40", "1e+21"); "NaN", "Infinity", "-Infinity".
std::string jsNumberText(double number);

}  // namespace velmora
