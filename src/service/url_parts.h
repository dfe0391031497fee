#pragma once

#include <string>
#include <string_view>

// The pieces of a service URL as the request layer reads them.
namespace velmora {

// The host of the URL, lower-cased. A URL without "https://" is read as "http://" (put in front
// when it does not contain it). Unless keepPort, everything from the first ":" of the host on is
// removed.
std::string urlHost(std::string_view url, bool keepPort = false);

// The number after the last ":" of the host when there is one; otherwise 443 for a URL beginning
// with "https" (any case), else 80.
int urlPort(std::string_view url);

// Everything from the first "/" after the host to the end (path and query, unchanged); "/" when
// there is none.
std::string urlPath(std::string_view url);

}  // namespace velmora
