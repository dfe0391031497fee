#pragma once

#include <string>
#include <string_view>

namespace velmora {

// Percent-decoding of feed data: "%hh" (either case) becomes that byte; a "%" not followed by two
// hexadecimal digits is copied unchanged; "+" stays "+". With fromUtf8 the result goes through
// utf8ToGbk.
std::string urlDecode(std::string_view text, bool fromUtf8 = false);

// A query value for the service: the GBK bytes of the UTF-8 text, percent-encoded except for the
// RFC 3986 unreserved characters (A-Z a-z 0-9 - . _ ~).
std::string encodeQueryValue(std::string_view utf8);

}  // namespace velmora
