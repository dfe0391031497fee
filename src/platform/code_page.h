#pragma once

#include <string>
#include <string_view>

// Conversion between the code pages that cross the program's boundaries and UTF-16LE, the pivot
// every conversion goes through. Both directions are total: bad input is replaced, never an error,
// so the same bytes give the same text on every platform.
namespace velmora {

enum class CodePage {
    Utf8 = 65001,
    Gbk = 936,
};

// Decodes bytes in the code page `from` into UTF-16LE (no byte-order mark, no terminating unit).
// Each byte that does not start a valid character of `from` (a stray or truncated sequence, an
// overlong form or a surrogate in UTF-8, a lead byte without its trail in GBK) becomes one U+FFFD.
std::string toUtf16le(std::string_view bytes, CodePage from);

// Encodes UTF-16LE into the code page `to`. A character GBK cannot express becomes '?', a
// surrogate pair counting as one character. A lone surrogate becomes U+FFFD in UTF-8 and '?' in
// GBK. An odd byte at the end is a truncated unit and is replaced the same way.
std::string fromUtf16le(std::string_view utf16le, CodePage to);

}  // namespace velmora
