/*
 * Holds one JSON value and reads or changes it through member paths. An access splits its path
 * into keys with parseJsonPath, walks from value_ one key at a time, then turns what it finds into
 * text or assigns under the last key's parent. An empty value_ means the document has no value,
 * and the getters give the same empty result for that, a malformed path and a JSON null. storage_
 * is set at construction and kept through assignment, so new values are built in it.
 */
#include "text/json_document.h"

#include "platform/diagnostic_log.h"

#include "text/json_path.h"
#include "text/json_text.h"

#include <boost/json/parse.hpp>

#include <span>

namespace velmora {
namespace {

namespace json = boost::json;

// Strict JSON only; the depth limit keeps hostile input from exhausting the stack of the
// recursive writer.
std::optional<json::value> parseStrict(std::string_view text, const json::storage_ptr& storage) {
    json::parse_options options;
    options.max_depth = 64;
    boost::system::error_code error;
    // Syntax errors come back in error, but running out of memory still throws, so callers need
    // their own catch.
    json::value value = json::parse(text, error, storage, options);
    if (error) {
        return std::nullopt;
    }
    return value;
}

// One step of a JavaScript member access: objects by key, arrays by index. Value is json::value
// or const json::value.
template <typename Value>
Value* member(Value& parent, const std::string& key) {
    if (auto* object = parent.if_object()) {
        const auto it = object->find(key);
        return it == object->end() ? nullptr : &it->value();
    }
    if (auto* array = parent.if_array()) {
        // A key that is no canonical index finds nothing in an array, so "list.length" is simply
        // missing.
        const auto index = arrayIndexOf(key);
        return index && *index < array->size() ? &(*array)[*index] : nullptr;
    }
    return nullptr;
}

// Stops with null at the first key that is absent. With no keys it returns root itself, which
// setValue relies on when the path names a root member.
template <typename Value>
Value* resolve(Value& root, std::span<const std::string> keys) {
    Value* current = &root;
    for (const std::string& key : keys) {
        current = member(*current, key);
        if (current == nullptr) {
            return nullptr;
        }
    }
    return current;
}

// The value at the path, or nothing when the path is malformed, missing or ends at null.
const json::value* find(const std::optional<json::value>& root, std::string_view path) {
    if (!root) {
        return nullptr;
    }
    const auto keys = parseJsonPath(path);
    if (!keys) {
        return nullptr;
    }
    const json::value* found = resolve(*root, std::span<const std::string>(*keys));
    return found != nullptr && !found->is_null() ? found : nullptr;
}

std::string jsonText(const json::value& value) {
    std::string text;
    appendJsonText(text, value);
    return text;
}

void assign(json::value& parent, const std::string& key, json::value&& value) {
    if (json::object* object = parent.if_object()) {
        object->insert_or_assign(key, std::move(value));  // a new member goes last
        return;
    }
    if (json::array* array = parent.if_array()) {
        // With two elements, index 1 replaces, index 2 appends, and index 3 is ignored because it
        // would leave a gap.
        const auto index = arrayIndexOf(key);
        if (index && *index < array->size()) {
            (*array)[*index] = std::move(value);
        } else if (index && *index == array->size()) {
            array->push_back(std::move(value));
        }
    }
    // Strings, numbers, booleans and null take no members.
}

}  // namespace

JsonDocument::JsonDocument() : value_(json::object()) {}

// storage_ is declared before value_ and so initialised first; value_ reads it here, after the
// parameter has been moved from.
JsonDocument::JsonDocument(json::storage_ptr storage)
    : storage_(std::move(storage)), value_(json::object(storage_)) {}

// storage_ is left default-constructed, so a copy of an arena document does not depend on that
// arena.
JsonDocument::JsonDocument(const JsonDocument& other) {
    if (other.value_) {
        value_.emplace(*other.value_, storage_);
    }
}

// Moves when both use the same resource and copies otherwise (Boost.JSON decides), so a value
// never keeps pointing into another document's arena.
JsonDocument::JsonDocument(JsonDocument&& other) {
    // The source's optional stays engaged even after a real move, so hasValue() on a moved-from
    // document still says true.
    if (other.value_) {
        value_.emplace(std::move(*other.value_), storage_);
    }
}

JsonDocument& JsonDocument::operator=(const JsonDocument& other) {
    // emplace destroys the old value before building the new one, so self-assignment would read a
    // destroyed value.
    if (this != &other) {
        if (other.value_) {
            value_.emplace(*other.value_, storage_);
        } else {
            value_.reset();
        }
    }
    return *this;
}

JsonDocument& JsonDocument::operator=(JsonDocument&& other) {
    if (this != &other) {
        if (other.value_) {
            // Passing storage_ matters: moving the whole optional into an empty value_ would take
            // over the other document's resource.
            value_.emplace(std::move(*other.value_), storage_);
        } else {
            value_.reset();
        }
    }
    return *this;
}

bool JsonDocument::parse(std::string_view text) {
    try {
        // Dropping the old value first means a failed parse cannot leave earlier data readable.
        value_.reset();
        std::optional<json::value> parsed = parseStrict(text, storage_);
        if (parsed && !parsed->is_null()) {
            value_ = std::move(parsed);
        }
    } catch (...) {
        diag::caught("reading a JSON document");
        value_.reset();
    }
    return value_.has_value();
}

std::string JsonDocument::toJsonText() const {
    try {
        return value_ ? jsonText(*value_) : std::string();
    } catch (...) {
        diag::caught("writing a JSON document");
        return {};
    }
}

// The path and the new value are worked out before the document is touched, so a malformed path or
// text returns with nothing changed.
void JsonDocument::setValue(std::string_view path, std::string_view text, bool asObject) {
    try {
        const auto keys = parseJsonPath(path);
        if (!keys) {
            return;
        }
        json::value value(storage_);
        if (!asObject) {
            value = json::string(text, storage_);
        } else if (text.empty()) {
            // Empty text is not valid JSON and would fail in parseStrict, hence its own branch.
            value = json::object(storage_);
        } else if (auto parsed = parseStrict(text, storage_)) {
            // The text "null" parses, so a JSON null is stored here, which the getters then read
            // as missing.
            value = std::move(*parsed);
        } else {
            return;
        }
        // Only a one-key path may start a new root. The root is then an object even for "[0]",
        // which stores a member named "0"; "a.b" has no parent to go into and is dropped below.
        if (!value_ && keys->size() == 1) {
            value_.emplace(json::object(storage_));
        }
        if (!value_) {
            return;
        }
        // A successful parseJsonPath yields at least one key, so size() - 1 cannot wrap. For
        // "data.list[2]" the walk covers data and list, and "2" is left for assign.
        const std::span<const std::string> all(*keys);
        if (json::value* parent = resolve(*value_, all.first(all.size() - 1))) {
            assign(*parent, keys->back(), std::move(value));
        }
    } catch (...) {
        // Allocation failure: the document keeps what it had.
        diag::caught("changing a JSON document");
    }
}

std::string JsonDocument::getJsonText(std::string_view path) const {
    try {
        const json::value* found = find(value_, path);
        return found ? jsonText(*found) : std::string();
    } catch (...) {
        diag::caught("reading a JSON value");
        return {};
    }
}

std::string valueText(const json::value& value) {
    if (value.is_null()) {
        return {};
    }
    // Strings are taken out before jsonText, which would add quotes and escapes.
    if (const json::string* string = value.if_string()) {
        return std::string(*string);
    }
    if (const double* number = value.if_double()) {
        return jsNumberText(*number);  // also out-of-range literals, read as Infinity
    }
    return jsonText(value);  // numbers, booleans, objects and arrays as their JSON text
}

std::string JsonDocument::getText(std::string_view path, bool asJson) const {
    if (asJson) {
        return getJsonText(path);
    }
    try {
        const json::value* found = find(value_, path);
        return found == nullptr ? std::string() : valueText(*found);
    } catch (...) {
        diag::caught("reading a JSON value");
        return {};
    }
}

// Any kind of value can become the new root, not just an object: a path to a string gives a
// document whose root is that string. The copy lives in the default resource, independent of this
// document's storage_.
JsonDocument JsonDocument::getObject(std::string_view path) const {
    JsonDocument copy;
    try {
        const json::value* found = find(value_, path);
        if (found != nullptr) {
            copy.value_.emplace(*found, copy.storage_);
        } else {
            // The default constructor gave copy an empty object, so it must be reset for a miss to
            // show as no value.
            copy.value_.reset();
        }
    } catch (...) {
        diag::caught("copying a JSON value");
        copy.value_.reset();
    }
    return copy;
}

// Unlike a failed parse, this leaves a value in place: hasValue() is true afterwards, and paths
// can be assigned at once.
void JsonDocument::clear() {
    value_.emplace(json::object(storage_));
}

std::string jsNumberText(double number) {
    std::string text;
    appendJsNumber(text, number);
    return text;
}

}  // namespace velmora
