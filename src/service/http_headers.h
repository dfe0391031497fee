#pragma once

#include <string>
#include <string_view>

// The rules that turn a caller's extra header text into the header block of a request. Header
// texts are lines separated by CR LF.
namespace velmora {

inline constexpr std::string_view kDefaultUserAgent =
    "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

// 0 GET, 1 POST, 2 HEAD, 3 PUT, 4 OPTIONS, 5 DELETE, 6 TRACE, 7 CONNECT; any other value is 0.
int normaliseMethod(int method);
std::string_view methodText(int method);

// The user agent: the value of a "User-Agent:" line of the extra headers when there is one,
// otherwise kDefaultUserAgent. Never contains CR or LF.
std::string userAgentFor(std::string_view extraHeaders);

// Appends the standard headers the text lacks (each search ignoring case): Accept, Referer (the
// complete url), Accept-Language and, for POST only, Content-Type.
std::string completeRequestHeaders(std::string headers, std::string_view url, int method);

// Drops every line without ": " and spells each name with the first letter of every "-"-separated
// piece upper-cased ("content-type" -> "Content-Type"). A value that itself contains ": " is lost
// (the line keeps its name with an empty value). Lines are joined by CR LF, none at the end.
std::string normaliseRequestHeaders(std::string_view headers);

}  // namespace velmora
