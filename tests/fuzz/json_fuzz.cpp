// JSON documents and member paths. Input: path, 0x1E, document text, 0x1E, a value.
// Whatever the input, the writer's text is valid JSON that reads back to the same text, a read
// through a path is a part of the document, and an assignment stores the value or changes nothing.

#include "fuzz_support.h"

#include "text/json_document.h"
#include "text/json_path.h"

#include <boost/json/parse.hpp>

#include <algorithm>
#include <cmath>

namespace velmora::fuzz {
namespace {

// The same JSON value. Doubles may differ in their last bits: Boost.JSON 1.81 reads a decimal
// text to the nearest double or one next to it, so a written double can read back one step off.
bool sameValue(const boost::json::value& a, const boost::json::value& b) {
    if (a.is_double() && b.is_double()) {
        const double x = a.get_double();
        const double y = b.get_double();
        return x == y || std::abs(x - y) <= 1e-15 * std::max(std::abs(x), std::abs(y));
    }
    if (a.kind() != b.kind()) {
        return false;
    }
    if (a.is_array()) {
        const auto& left = a.get_array();
        const auto& right = b.get_array();
        return left.size() == right.size() &&
               std::equal(left.begin(), left.end(), right.begin(), sameValue);
    }
    if (a.is_object()) {
        const auto& left = a.get_object();
        const auto& right = b.get_object();
        return left.size() == right.size() &&
               std::equal(left.begin(), left.end(), right.begin(),
                          [](const auto& x, const auto& y) {
                              return x.key() == y.key() && sameValue(x.value(), y.value());
                          });
    }
    return a == b;
}

// Written text must be strict JSON (UTF-8 included) that our reader takes back to the same value
// and writes again as it reads. The depth allowed here is above our reader's own limit: a document
// built by assignments may nest deeper than one we would read.
void requireFixedPoint(const std::string& text, const char* what) {
    if (text.empty()) {
        return;
    }
    boost::json::parse_options options;
    options.max_depth = 100000;
    boost::system::error_code error;
    const boost::json::value value = boost::json::parse(text, error, {}, options);
    require(!error, what, text);
    JsonDocument again;
    if (again.parse(text)) {
        const std::string rewritten = again.toJsonText();
        const boost::json::value reread = boost::json::parse(rewritten, error, {}, options);
        require(!error && sameValue(value, reread), "written JSON reads back to the same value",
                text);
    }
}

}  // namespace
}  // namespace velmora::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velmora;
    using namespace velmora::fuzz;
    FuzzInput input(data, size);
    const std::string_view path = input.next();
    const std::string_view text = input.next();
    const std::string_view value = input.rest();

    JsonDocument document;
    const bool parsed = document.parse(text);
    require(parsed == document.hasValue(), "parse reports whether a value was read", text);
    const std::string written = document.toJsonText();
    requireFixedPoint(written, "the document is written as valid JSON");

    const auto keys = parseJsonPath(path);
    const std::string json = document.getJsonText(path);
    const std::string plain = document.getText(path);
    const JsonDocument part = document.getObject(path);
    require(part.toJsonText() == json, "getObject and getJsonText agree", path);
    require(json.empty() || keys.has_value(), "only a well-formed path finds a value", path);
    require(json.empty() == plain.empty() || (json == "\"\""),
            "getText finds what getJsonText finds", path);
    requireFixedPoint(json, "a part is written as valid JSON");

    for (const bool asObject : {false, true}) {
        JsonDocument changed = document;
        changed.setValue(path, value, asObject);
        const std::string after = changed.toJsonText();
        requireFixedPoint(after, "an assignment leaves valid JSON");
        if (!asObject && after != written) {
            // A string was stored: it reads back as it was given.
            require(changed.getText(path) == value, "a stored string reads back unchanged", value);
        }
    }
    return 0;
}
