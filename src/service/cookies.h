#pragma once

#include <string>
#include <string_view>

// Cookie texts are name=value pairs joined by "; ".
namespace velmora {

// The cookies of the "Set-Cookie" lines (name matched with its case) of a raw response header
// block, attributes after the first ";" dropped, joined by "; ".
std::string parseSetCookies(std::string_view responseHeaders);

// The old cookies with the new ones merged in: blanks are removed, a new cookie replaces the old
// one of the same name (case matters) or is appended, cookies whose text ends in "=deleted" are
// left out and repeated entries are kept once.
std::string mergeCookies(std::string_view oldCookies, std::string_view newCookies);

}  // namespace velmora
