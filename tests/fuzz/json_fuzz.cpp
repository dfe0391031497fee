// JSON documents and member paths. Input: path, 0x1E, document text, 0x1E, a value.
// Whatever the input, the writer's text is valid JSON that reads back to the same text, a read
// through a path is a part of the document, and an assignment stores the value or changes nothing.

#include "fuzz_support.h"

#include "text/json_document.h"
#include "text/json_path.h"

#include <boost/json/parse.hpp>

namespace velmora::fuzz {
namespace {

// Written text must be strict JSON (UTF-8 included) and be a fixed point of read and write. The
// depth allowed here is above our reader's own limit: a document built by assignments may nest
// deeper than one we would read.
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
        require(again.toJsonText() == text, "written JSON reads back to the same text", text);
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
